#pragma once

// The engine on a PulseAudio-protocol sound server (PulseAudio, or PipeWire's
// pulse server), through libpulse's threaded main loop: the connection
// (pulseconnection.cpp), playback (pulseplayback.cpp) and capture
// (pulsecapture.cpp), with the take's placement in takeplacement.cpp. Private
// to the pulse engine's source files, which alone include libpulse.
// Threads: the UI thread calls the AudioEngine functions; it holds the main
// loop's lock only while it issues requests and releases it while it waits
// for the answers, never longer than a timeout. The main loop thread runs
// every callback: it fills the playback streams from their sources, publishes
// the frame being heard, and hands captured sound to the targets, without
// allocating or touching a file (the buffers are sized when a stream starts).
// Each playing source has a stream of its own at its own rate and channel
// count, so the server mixes and converts; a stream exists only while its
// source plays, and the capture stream only while a recording runs.

#include "calibration/calibrationstore.h"
#include "engines/audioengine.h"
#include "engines/audioports.h"
#include "engines/pulseconnection.h"
#include "engines/pulsetiming.h"
#include "engines/takeplacement.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace pulseengine {

// The engine's tuning.
constexpr pa_usec_t connectTimeoutUsec = 500000;
// A hung server holds a request of the UI thread no longer than this.
constexpr pa_usec_t requestTimeoutUsec = 300000;
// Frames moved to or from a stream at a time.
constexpr size_t chunkFrames = 1024;
constexpr size_t maxPorts = 8;

// The frame heard is published this often while a stream plays steadily; the
// device carries it on at the source's rate in between. At a start, until
// the server has played the stream this long, and after an underrun, it is
// published every few milliseconds; at a stop and at the end, at once.
constexpr pa_usec_t reportUsec = 200000;
constexpr int64_t settleUsec = 250000;

// PipeWire's graph cycle is at most this many frames at the graph's rate;
// a playback's report there is ahead of the frame heard by less than a cycle.
constexpr int64_t pipewireMaxCycleFrames = 8192;

// Playback. A large server-side buffer keeps the wake-ups few; the server
// rewinds, so a new stream is heard at once and a corked one is silent at once.
constexpr pa_usec_t playbackBufferUsec = 1000000;
constexpr pa_usec_t playbackRequestUsec = 100000;
// A stream starts (and restarts after running dry) once this much is queued.
constexpr pa_usec_t playbackStartUsec = 20000;
// Frames kept after they were handed to the server, so that a stream made anew
// after a lost server starts at the frame due then.
constexpr double recentSeconds = 1.5;
// Between servers a song keeps time in silence; its source is taken this far
// ahead of the frame due, so the position runs on between ticks.
constexpr int64_t silentAheadUsec = 20000;
// A stream made anew after a lost server starts with this much silence, which
// it plays until the server plays the stream and the song goes on from there.
constexpr int64_t resumeLeadUsec = 50000;
// A song started this soon after a recording was started with it (the two
// calls of one click, however slow a loaded machine is between them; two
// clicks by hand are further apart); it then waits for the capture (at most
// awaitUsec) and begins with a longer lead, as sound in the first
// milliseconds after the capture starts may land off its place.
constexpr int64_t togetherUsec = 150000;
constexpr int64_t awaitUsec = 1000000;
constexpr pa_usec_t togetherLeadUsec = 50000;
// A stopped song's stream plays on this long before it is closed, and the
// position says the frame heard when it closes: Play of the same song from
// there within that time (Record pressed while the song plays: the song's
// Stop, the recorder's start and the song's Play) goes on in the same stream,
// with nothing held, repeated or skipped. A recording started within it
// holds it on until the Play, at most togetherUsec after the recording's start.
constexpr int64_t parkUsec = 12000;
// Every new stream begins with a short lead of silence: PulseAudio mixes a new
// stream in by rewinding what it had rendered, and the first milliseconds
// are lost where that was already delivered (the sink's monitor, a capture).
constexpr pa_usec_t leadUsec = 10000;

// Capture.
constexpr pa_usec_t captureFragmentUsec = 20000;
// Capture held back until the round trip is measured.
constexpr double holdSeconds = 4.0;
// The round trip is measured this often until the take is placed; the first
// reports after a stream starts are off while the server settles its latencies.
constexpr int64_t alignmentAskUsec = 40000;
// A recording this long without its server tells the user: a restart is over sooner.
constexpr int64_t serverGoneUsec = 2000000;

class PulseAudioEngine;

// What a playback and a capture have alike: a stream of floats at the port's
// rate and channel count (a file has at most as many as a stream, 32).
struct StreamPort
{
    PulseAudioEngine *engine = nullptr;
    pa_stream *stream = nullptr;
    pa_sample_spec spec {};
    size_t channels = 0;

    // The format for a port; false when no stream takes it.
    bool describe(PulseAudioEngine *owner, int rate, int portChannels);
};

struct Playback : StreamPort
{
    PlaybackSource *source = nullptr;
    int64_t pulled = 0; // frames taken from the source
    int64_t base = 0; // the source frame at this stream's frame 0
    int64_t written = 0; // frames written to this stream, the lead included
    int64_t lead = 0; // frames of silence this stream starts with
    // A song started with a recording waits until the capture runs, so the
    // take holds the song from its first frame; at most until the given time.
    const bool *awaitedCapture = nullptr;
    int64_t awaitUntilUsec = 0;
    int64_t heard = 0; // source frames heard
    int64_t heardAtUsec = -1; // when a playing stream's report last gave `heard`
    HeardStreamClock clock; // this stream's time heard, from its reports
    // Between servers the song keeps time in silence: the frame heard moves on
    // in real time from silentFrom, heard at silentSinceUsec (-1 while a
    // stream plays it); a new stream goes on with the frame due once it plays.
    int64_t silentFrom = 0;
    int64_t silentSinceUsec = -1;
    // What the position was last told: this play's frame, from when, and how
    // far it moves on from there.
    int64_t shownFirst = 0;
    int64_t shownPlaying = 0;
    std::chrono::steady_clock::time_point shownSince;
    int64_t startFrame = -1; // the source's frame at this play's start, as it counts them
    // Stopped, the stream playing on until the park's end: the source is no
    // longer touched and is kept only to know it again; `stopped` source
    // frames of this play are heard by then.
    pa_time_event *park = nullptr;
    int64_t stopped = 0;
    bool lost = false; // the stream is gone with its server: make it anew
    bool ended = false;
    bool draining = false;
    int64_t endAtUsec = -1; // when the last written frame is heard, once drained
    int64_t playsSinceUsec = -1; // since when the server plays the stream steadily
    pa_operation *drain = nullptr;
    std::vector<float> recent; // the last frames pulled, by source frame
    std::vector<float> chunk;
};

struct Capture : StreamPort
{
    enum class Alignment { Waiting, Asked, Done };
    // The round trip's three answers: the capture's timing, the song's, the capture's buffer.
    enum Request { CaptureTiming, AnchorTiming, OutputInfo, requestCount };
    RecordTarget *target = nullptr;
    int64_t startedAtUsec = 0;
    // The song the take is placed against, and its stream frame that the
    // take's first frame holds: the first frame of a song started with the
    // recording, or the frame heard when the recording started during a song.
    Playback *anchor = nullptr;
    int64_t anchorFrame = 0;
    Alignment alignment = Alignment::Waiting;
    int pendingReplies = 0;
    std::array<pa_operation *, requestCount> requests {};
    TakePlacement placement;
    int64_t nextAskUsec = 0;
    bool delivering = false;
    int64_t readFrames = 0; // capture frames read (below 0 while padding)
    int64_t taken = 0; // frames handed to the target: the take's length
    // Stopped, the capture runs on until the take holds this many frames (-1
    // while recording), or until the deadline, when silence ends it.
    int64_t endTaken = -1;
    int64_t endByUsec = 0;
    bool stopped() const { return endTaken >= 0; }
    int64_t lostAtUsec = -1; // when the capture's server was lost, while no capture runs
    std::vector<float> hold; // capture held back until the take is placed
    size_t heldFrames = 0;
    // The capture running now has handed over sound, held or to the take.
    bool gaveSound() const { return heldFrames > 0 || readFrames > 0; }
    std::vector<float> silence; // at the target's channel count
    // The delays kept per device pair beyond the server's reports, read when
    // the recording starts (none for a target that measures the round trip
    // itself), and which of them name the song's output (bit 1) and this
    // input (bit 2), as the server answers once the song plays.
    std::vector<StoredCalibration> calibrations;
    std::vector<uint8_t> pairMatches;
    std::array<pa_operation *, 2> deviceRequests {};
    bool devicesAsked = false;
};

class PulseAudioEngine final : public AudioEngine, private PulseConnection::Listener
{
public:
    PulseAudioEngine();
    ~PulseAudioEngine() override;
    // UI thread: waits for the first connection, or for its failure.
    bool waitForConnection(pa_usec_t timeout) { return m_connection.waitForConnection(timeout); }

    // UI thread, without the lock (each takes it).
    void startPlayback(PlaybackSource &source) override;
    void stopPlayback(PlaybackSource &source) override;
    void startCapture(RecordTarget &target) override;
    void stopCapture(RecordTarget &target) override;
    std::optional<int64_t> stopCaptureAtOnce(RecordTarget &target) override;
    void finishCapture(RecordTarget &target) override;
    bool microphoneAvailable() const override { return m_connection.connected(); }
    // UI thread, without the lock.
    std::optional<DefaultDevices> defaultDevices() override;

private:
    // Main loop thread, lock held.
    void connectionLost() override;
    pa_usec_t tick() override;
    // How soon the playback's next report is due.
    pa_usec_t nextReport(Playback &playback) const;

    // Playback; lock held, on either thread.
    void openPlayback(Playback &playback);
    void closePlayback(Playback &playback);
    // A playing stream is stopped, and parked while it plays out the park;
    // false when it cannot be (not yet heard, at its end).
    bool park(Playback &playback);
    // The parked stream plays on until `untilUsec` instead.
    void holdPark(Playback &playback, int64_t untilUsec);
    // Play of the source a parked stream was stopped at goes on in it.
    bool resumeParked(PlaybackSource &source);
    static void parkEnded(pa_mainloop_api *, pa_time_event *, const timeval *, void *playback);
    // The stream is closed and the slot freed; a take placed against it is
    // placed without it.
    void release(Playback &playback);
    static void playbackState(pa_stream *stream, void *playback);
    static void playbackWrite(pa_stream *, size_t, void *playback);
    static void playbackUnderflow(pa_stream *, void *playback);
    static void playbackDrained(pa_stream *, int, void *playback);
    void fill(Playback &playback);
    // Takes source frames up to `frame` (fewer when the source has no more),
    // keeping them among the recent ones; returns how many it took.
    size_t pullUpTo(Playback &playback, int64_t frame);
    // A song whose stream is gone keeps time in silence until a new stream
    // takes it over at the frame due then.
    void playSilently(Playback &playback);
    void keepTimeSilently(Playback &playback);
    // Main loop thread: whether the new stream plays, so that the song goes on in it.
    bool resumeOnNewStream(Playback &playback);
    // Publishes the frame heard now, and that the sound goes on from there in
    // real time while the stream plays, so the position moves between ticks.
    void publishHeard(Playback &playback);
    bool playing(const Playback &playback) const;
    int64_t leadFrames(int rate) const;
    // A playing stream's report, into the time heard it carries on.
    void takeReport(Playback &playback, const StreamReport &report) const;

    // Capture; lock held, on either thread.
    void openCapture(Capture &capture);
    void cancelRequests(Capture &capture);
    void closeCapture(Capture &capture);
    // A stopped capture that holds its last frame, or is out of time, ends.
    void endStopped(Capture &capture);
    static void captureRead(pa_stream *stream, size_t, void *capture);
    // Every capture report, asked for or not.
    static void captureReported(pa_stream *stream, void *capture);
    static void captureTimed(pa_stream *stream, int, void *capture);
    static void captureOutputInfo(pa_context *, const pa_source_output_info *info, int eol,
                                  void *capture);
    void askForAlignment(Capture &capture);
    void replyArrived(Capture &capture, Capture::Request request);
    void align(Capture &capture);
    // The take starts with the anchor song's frame, by the song's last report
    // when it was asked with the capture's round trip, else by the song's
    // time heard carried on from its reports.
    void startWithAnchor(Capture &capture, bool pairedWithRoundTrip);
    // A take stopped before it was placed ends by its clock at `stopUsec`,
    // before what the capture held goes to it: none of it beyond the stop.
    void place(Capture &capture, std::optional<int64_t> stopUsec = std::nullopt);
    void handOver(Capture &capture, const float *samples, size_t frames);
    // The take goes on in silence up to its frame `takeFrame`.
    void takeSilence(Capture &capture, int64_t takeFrame);
    // A capture whose server is gone: what it held goes to the take, which
    // keeps time in silence until a new capture goes on with it.
    void loseCapture(Capture &capture);

    // The devices of a capture's round trip (pulsedevices.cpp); lock held, on either thread.
    void askForDevices(Capture &capture);
    static void outputMatched(pa_context *, const pa_sink_info *info, int eol, void *capture);
    static void inputMatched(pa_context *, const pa_source_info *info, int eol, void *capture);
    // The delay kept for the capture's pair, once the server has named both devices.
    static int64_t delayBeyondReportsUsec(const Capture &capture);

    // Lock held: the stream's last timing report, false when it has none.
    static bool readReport(pa_stream *stream, const pa_sample_spec &spec, bool capture,
                           StreamReport &report);

    PulseConnection m_connection {*this};
    // The source stopped last, when, and the frame it goes on from: played
    // again from there at once, it is a song that goes on, not one that
    // starts with a recording.
    const PlaybackSource *m_lastStopped = nullptr;
    int64_t m_lastStoppedUsec = 0;
    int64_t m_lastStoppedFrame = -1;
    std::array<Playback, maxPorts> m_playbacks;
    std::array<Capture, maxPorts> m_captures;
};

} // namespace pulseengine
