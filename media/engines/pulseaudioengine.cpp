// The engine on a PulseAudio-protocol sound server (PulseAudio, or PipeWire's
// pulse server), through libpulse's threaded main loop.
// Threads: the UI thread calls the AudioEngine functions; it holds the main
// loop's lock only while it issues requests and releases it while it waits
// for the answers, never longer than a timeout. The main loop thread runs
// every callback: it fills the playback streams from their sources, publishes
// the frame being heard, and hands captured sound to the targets, without
// allocating or touching a file (the buffers are sized when a stream starts).
// Each playing source has a stream of its own at its own rate and channel
// count, so the server mixes and converts; a stream exists only while its
// source plays, and the capture stream only while a recording runs.

#include "engines/audioengine.h"
#include "engines/audioports.h"
#include "engines/pulsetiming.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr const char *applicationName = "Larkhaven";
constexpr const char *applicationIcon = "larkhaven";
// A large server-side buffer keeps the wake-ups few; the server rewinds, so a
// new stream is heard at once and a corked one is silent at once.
constexpr pa_usec_t playbackBufferUsec = 1000000;
constexpr pa_usec_t playbackRequestUsec = 100000;
// A stream starts (and restarts after running dry) once this much is queued.
constexpr pa_usec_t playbackStartUsec = 20000;
constexpr pa_usec_t captureFragmentUsec = 20000;
// The heard frame is published this often while something plays.
constexpr pa_usec_t tickUsec = 5000;
constexpr pa_usec_t connectTimeoutUsec = 500000;
constexpr pa_usec_t requestTimeoutUsec = 300000;
constexpr pa_usec_t reconnectUsec = 200000;
// Frames kept after they were handed to the server, so that a stream made anew
// after a lost server starts at the frame that was being heard.
constexpr double recentSeconds = 1.5;
// Every new stream begins with a short lead of silence: PulseAudio mixes a new
// stream in by rewinding what it had rendered, and the first milliseconds
// are lost where that was already delivered (the sink's monitor, a capture).
constexpr pa_usec_t leadUsec = 10000;
// A song started this soon after a recording was started with it (the two
// calls of one click, however slow a loaded machine is between them; two
// clicks by hand are further apart); it then waits for the capture (at most
// awaitUsec) and begins with a longer lead, as sound in the first
// milliseconds after the capture starts may land off its place.
constexpr int64_t togetherUsec = 150000;
constexpr int64_t awaitUsec = 1000000;
constexpr pa_usec_t togetherLeadUsec = 50000;
// Capture held back until the round trip is measured.
constexpr double holdSeconds = 4.0;
// The round trip is measured this often until the take is placed; the first
// reports after a stream starts are off while the server settles its latencies.
constexpr int64_t alignmentAskUsec = 40000;
constexpr size_t chunkFrames = 1024;
constexpr size_t maxPorts = 8;

int64_t nowUsec()
{
    timeval now {};
    return int64_t(pa_timeval_load(pa_gettimeofday(&now)));
}

class PulseAudioEngine;

pa_sample_spec floatSpec(int rate, size_t channels)
{
    return {PA_SAMPLE_FLOAT32NE, uint32_t(rate), uint8_t(channels)};
}

struct Playback
{
    PulseAudioEngine *engine = nullptr;
    PlaybackSource *source = nullptr;
    pa_stream *stream = nullptr;
    pa_sample_spec spec {};
    size_t channels = 0; // the source's: a file has at most as many as a stream (32)
    int64_t pulled = 0; // frames taken from the source
    int64_t base = 0; // the source frame at this stream's frame 0
    int64_t written = 0; // frames written to this stream, the lead included
    int64_t lead = 0; // frames of silence this stream starts with
    // A song started with a recording waits until the capture runs, so the
    // take holds the song from its first frame; at most until the given time.
    const bool *awaitedCapture = nullptr;
    int64_t awaitUntilUsec = 0;
    int64_t heard = 0; // source frames heard
    bool lost = false; // the stream is gone with its server: make it anew
    bool ended = false;
    bool draining = false;
    int64_t endAtUsec = -1; // when the last written frame is heard, once drained
    pa_operation *drain = nullptr;
    std::vector<float> recent; // the last frames pulled, by source frame
    std::vector<float> chunk;
};

struct Capture
{
    enum class Alignment { Waiting, Asked, Done };
    // The round trip's three answers: the capture's timing, the song's, the capture's buffer.
    enum Request { CaptureTiming, AnchorTiming, OutputInfo, requestCount };
    PulseAudioEngine *engine = nullptr;
    RecordTarget *target = nullptr;
    pa_stream *stream = nullptr;
    pa_sample_spec spec {};
    size_t channels = 0;
    int64_t startedAtUsec = 0;
    // The song the take is placed against, and its stream frame that the
    // take's first frame holds: the first frame of a song started with the
    // recording, or the frame heard when the recording started during a song.
    Playback *anchor = nullptr;
    int64_t anchorFrame = 0;
    // When the take's first frame is heard, as last measured; the recording's
    // start until a song sets it.
    int64_t startAtUsec = 0;
    Alignment alignment = Alignment::Waiting;
    int pendingReplies = 0;
    std::array<pa_operation *, requestCount> requests {};
    StreamReport report;
    StreamReport anchorReport;
    int64_t heldUsec = 0;
    // Estimates of the capture frame that becomes the take's first, one a round
    // trip; their median places the take (below 0, silence pads its start).
    std::array<int64_t, 9> estimates {};
    size_t estimated = 0;
    int64_t nextAskUsec = 0;
    int64_t firstFrame = 0;
    bool delivering = false;
    int64_t readFrames = 0;
    int64_t endFrame = INT64_MAX; // set by a stop: the capture frame it fell on
    std::vector<float> hold;
    size_t heldFrames = 0;
    std::vector<float> silence; // at the target's channel count
};

class PulseAudioEngine final : public AudioEngine
{
public:
    PulseAudioEngine();
    ~PulseAudioEngine() override;
    bool connected() const { return m_connected; }
    // UI thread: waits for the first connection, or for its failure.
    bool waitForConnection(pa_usec_t timeout);

    void startPlayback(PlaybackSource &source) override;
    void stopPlayback(PlaybackSource &source) override;
    void startCapture(RecordTarget &target) override;
    void stopCapture(RecordTarget &target) override;
    bool microphoneAvailable() const override { return m_connected; }

private:
    class Lock
    {
    public:
        explicit Lock(pa_threaded_mainloop *loop)
            : m_loop(loop)
        {
            pa_threaded_mainloop_lock(loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

    void connect();
    void dropContext();
    static void contextState(pa_context *context, void *engine);
    static void serverInfo(pa_context *, const pa_server_info *info, void *engine);
    void scheduleReconnect();
    void ensureTicking();
    static void tick(pa_mainloop_api *, pa_time_event *, const timeval *, void *engine);
    // UI thread, with the lock: each returns whether it came before the deadline.
    bool waitUntil(const std::function<bool()> &done, int64_t deadlineUsec);
    bool waitForOperation(pa_operation *operation, int64_t deadlineUsec);
    // A stream of the sample spec, with the program's name, icon and the role.
    pa_stream *newStream(const char *name, const char *role, const pa_sample_spec &spec) const;

    void openPlayback(Playback &playback);
    void closePlayback(Playback &playback);
    static void playbackState(pa_stream *stream, void *playback);
    static void playbackWrite(pa_stream *, size_t, void *playback);
    static void playbackUnderflow(pa_stream *, void *playback);
    static void playbackDrained(pa_stream *, int, void *playback);
    void fill(Playback &playback);
    // Publishes the frame heard now, and that the sound goes on from there in
    // real time while the stream plays, so the position moves between ticks.
    void publishHeard(Playback &playback);
    bool playing(const Playback &playback) const;
    // PipeWire does not rewind, so nothing of a new stream is lost there.
    int64_t leadFrames(int rate) const
    {
        return m_pipewire ? 0 : usecToFrames(int64_t(leadUsec), rate);
    }

    void openCapture(Capture &capture);
    void closeCapture(Capture &capture);
    static void captureRead(pa_stream *stream, size_t, void *capture);
    static void captureTimed(pa_stream *stream, int, void *capture);
    static void captureOutputInfo(pa_context *, const pa_source_output_info *info, int eol,
                                  void *capture);
    void askForAlignment(Capture &capture);
    void replyArrived(Capture &capture, Capture::Request request);
    void align(Capture &capture);
    void place(Capture &capture);
    void handOver(Capture &capture, const float *samples, size_t frames);
    bool readReport(pa_stream *stream, const pa_sample_spec &spec, bool capture,
                    StreamReport &report) const;

    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
    pa_context *m_context = nullptr;
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_failedOnce = false;
    // PipeWire's pulse server reports no latencies and moves in whole graph
    // cycles (its quantum), at its own rate.
    bool m_pipewire = false;
    uint32_t m_graphRate = 0;
    pa_time_event *m_tick = nullptr;
    bool m_ticking = false;
    pa_time_event *m_reconnect = nullptr;
    std::array<Playback, maxPorts> m_playbacks;
    std::array<Capture, maxPorts> m_captures;
};

PulseAudioEngine::PulseAudioEngine()
{
    m_loop = pa_threaded_mainloop_new();
    m_api = pa_threaded_mainloop_get_api(m_loop);
    pa_threaded_mainloop_set_name(m_loop, "larkhaven-sound");
    Lock lock(m_loop);
    connect();
    pa_threaded_mainloop_start(m_loop);
}

PulseAudioEngine::~PulseAudioEngine()
{
    {
        // Nothing here waits on the server, so a hung one cannot hold the close.
        Lock lock(m_loop);
        for (Playback &playback : m_playbacks)
            closePlayback(playback);
        for (Capture &capture : m_captures)
            closeCapture(capture);
        for (pa_time_event *event : {m_tick, m_reconnect})
            if (event)
                m_api->time_free(event);
        dropContext();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PulseAudioEngine::connect()
{
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, applicationName);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, applicationIcon);
    m_context = pa_context_new_with_proplist(m_api, applicationName, properties);
    pa_proplist_free(properties);
    pa_context_set_state_callback(m_context, contextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        scheduleReconnect();
    }
}

void PulseAudioEngine::dropContext()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_connected = false;
}

bool PulseAudioEngine::waitForConnection(pa_usec_t timeout)
{
    Lock lock(m_loop);
    waitUntil([this] { return m_connected || m_failedOnce; }, nowUsec() + int64_t(timeout));
    return m_connected;
}

void PulseAudioEngine::contextState(pa_context *context, void *engine)
{
    auto *self = static_cast<PulseAudioEngine *>(engine);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        self->m_connected = true;
        if (self->m_everConnected)
            std::fprintf(stderr, "larkhaven: the sound server is back.\n");
        self->m_everConnected = true;
        pa_operation_unref(pa_context_get_server_info(context, serverInfo, self));
        // Streams of a former connection are made anew on the next tick.
        self->ensureTicking();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        if (self->m_connected)
            std::fprintf(stderr, "larkhaven: the sound server was lost; trying again.\n");
        self->m_failedOnce = true;
        for (Playback &playback : self->m_playbacks)
            if (playback.source) {
                self->closePlayback(playback);
                playback.lost = true;
                playback.lead = self->leadFrames(int(playback.spec.rate));
            }
        for (Capture &capture : self->m_captures)
            if (capture.stream) {
                pa_stream_set_state_callback(capture.stream, nullptr, nullptr);
                pa_stream_set_read_callback(capture.stream, nullptr, nullptr);
                pa_stream_unref(capture.stream);
                capture.stream = nullptr;
            }
        self->dropContext();
        self->scheduleReconnect();
        break;
    default:
        break;
    }
    pa_threaded_mainloop_signal(self->m_loop, 0);
}

void PulseAudioEngine::serverInfo(pa_context *, const pa_server_info *info, void *engine)
{
    auto *self = static_cast<PulseAudioEngine *>(engine);
    if (info && info->server_name) {
        self->m_pipewire = std::strstr(info->server_name, "PipeWire") != nullptr;
        self->m_graphRate = info->sample_spec.rate;
    }
}

void PulseAudioEngine::scheduleReconnect()
{
    if (m_reconnect)
        return;
    timeval at {};
    pa_timeval_add(pa_gettimeofday(&at), reconnectUsec);
    m_reconnect = m_api->time_new(
        m_api, &at,
        [](pa_mainloop_api *api, pa_time_event *event, const timeval *, void *engine) {
            auto *self = static_cast<PulseAudioEngine *>(engine);
            api->time_free(event);
            self->m_reconnect = nullptr;
            if (!self->m_context)
                self->connect();
        },
        this);
}

void PulseAudioEngine::ensureTicking()
{
    if (m_ticking)
        return;
    m_ticking = true;
    timeval at {};
    pa_timeval_add(pa_gettimeofday(&at), tickUsec);
    if (m_tick)
        m_api->time_restart(m_tick, &at);
    else
        m_tick = m_api->time_new(m_api, &at, tick, this);
}

void PulseAudioEngine::tick(pa_mainloop_api *, pa_time_event *, const timeval *, void *engine)
{
    auto *self = static_cast<PulseAudioEngine *>(engine);
    bool busy = false;
    for (Playback &playback : self->m_playbacks) {
        // A song heard to its end rests corked, with nothing to publish.
        if (!playback.source || playback.ended)
            continue;
        busy = true;
        if (playback.lost && self->m_connected)
            self->openPlayback(playback);
        if (playback.stream) {
            if (pa_stream_writable_size(playback.stream)
                >= pa_usec_to_bytes(playbackRequestUsec, &playback.spec))
                self->fill(playback);
            self->publishHeard(playback);
        }
    }
    for (Capture &capture : self->m_captures) {
        // A placed capture runs on its own reads.
        if (!capture.target || (capture.stream && capture.alignment == Capture::Alignment::Done))
            continue;
        busy = true;
        if (!capture.stream && self->m_connected)
            self->openCapture(capture);
        if (capture.alignment == Capture::Alignment::Waiting)
            self->askForAlignment(capture);
    }
    self->m_ticking = busy;
    if (busy) {
        timeval at {};
        pa_timeval_add(pa_gettimeofday(&at), tickUsec);
        self->m_api->time_restart(self->m_tick, &at);
    }
}

bool PulseAudioEngine::waitUntil(const std::function<bool()> &done, int64_t deadlineUsec)
{
    timeval at {};
    pa_timeval_store(&at, pa_usec_t(deadlineUsec));
    pa_time_event *wake = m_api->time_new(
        m_api, &at,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
        },
        m_loop);
    while (!done() && nowUsec() < deadlineUsec)
        pa_threaded_mainloop_wait(m_loop);
    m_api->time_free(wake);
    return done();
}

bool PulseAudioEngine::waitForOperation(pa_operation *operation, int64_t deadlineUsec)
{
    if (!operation)
        return false;
    const bool done = waitUntil(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
        deadlineUsec);
    if (!done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
}

pa_stream *PulseAudioEngine::newStream(const char *name, const char *role,
                                       const pa_sample_spec &spec) const
{
    pa_channel_map map {};
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, applicationName);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, applicationIcon);
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, role);
    pa_stream *stream = pa_stream_new_with_proplist(m_context, name, &spec, &map, properties);
    pa_proplist_free(properties);
    return stream;
}

// The success callbacks of requests only wake the UI thread's wait.
void signalLoop(pa_stream *, int, void *loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}

// ---- playback

void PulseAudioEngine::startPlayback(PlaybackSource &source)
{
    Playback fresh;
    fresh.engine = this;
    fresh.source = &source;
    fresh.channels = size_t(source.sourceChannels());
    fresh.spec = floatSpec(source.sourceRate(), fresh.channels);
    if (!pa_sample_spec_valid(&fresh.spec)) {
        std::fprintf(stderr, "larkhaven: the sound server cannot play %zu channels at %d Hz.\n",
                     fresh.channels, source.sourceRate());
        return;
    }
    fresh.recent.resize(size_t(recentSeconds * source.sourceRate()) * fresh.channels);
    fresh.chunk.resize(chunkFrames * fresh.channels);
    Lock lock(m_loop);
    const auto slot = std::find_if(m_playbacks.begin(), m_playbacks.end(),
                                   [](const Playback &playback) { return !playback.source; });
    if (slot == m_playbacks.end())
        return;
    *slot = std::move(fresh);
    slot->lead = leadFrames(source.sourceRate());
    // A song started with a recording that has not yet been placed sets where
    // the take begins: the take's first frame holds the sound heard with its first.
    const int64_t now = nowUsec();
    for (Capture &capture : m_captures)
        if (capture.target && !capture.anchor && capture.estimated == 0
            && now - capture.startedAtUsec < togetherUsec) {
            capture.anchor = &*slot;
            slot->lead = usecToFrames(int64_t(togetherLeadUsec), source.sourceRate());
            capture.anchorFrame = slot->lead;
            slot->awaitedCapture = &capture.delivering;
            slot->awaitUntilUsec = now + awaitUsec;
        }
    slot->lost = true;
    if (m_connected)
        openPlayback(*slot);
    ensureTicking();
}

void PulseAudioEngine::stopPlayback(PlaybackSource &source)
{
    Lock lock(m_loop);
    for (Playback &playback : m_playbacks) {
        if (playback.source != &source)
            continue;
        if (playback.stream && !playback.ended && m_connected) {
            // The frame heard now is where the sound stops: the cork and the
            // flush make the server drop the rest at once.
            const int64_t deadline = nowUsec() + int64_t(requestTimeoutUsec);
            waitForOperation(pa_stream_update_timing_info(playback.stream, signalLoop, m_loop),
                             deadline);
            publishHeard(playback);
            pa_operation *cork = pa_stream_cork(playback.stream, 1, signalLoop, m_loop);
            pa_operation *flush = pa_stream_flush(playback.stream, signalLoop, m_loop);
            waitForOperation(cork, deadline);
            waitForOperation(flush, deadline);
        }
        source.reportQueued(size_t(playback.pulled - playback.heard));
        closePlayback(playback);
        for (Capture &capture : m_captures)
            if (capture.anchor == &playback)
                capture.anchor = nullptr;
        playback = Playback {};
    }
}

void PulseAudioEngine::openPlayback(Playback &playback)
{
    playback.lost = false;
    playback.base = playback.heard;
    playback.written = 0;
    playback.stream = newStream("Song", "music", playback.spec);
    if (!playback.stream) {
        playback.lost = true;
        return;
    }
    pa_stream_set_state_callback(playback.stream, playbackState, &playback);
    pa_stream_set_write_callback(playback.stream, playbackWrite, &playback);
    pa_stream_set_underflow_callback(playback.stream, playbackUnderflow, &playback);
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(pa_usec_to_bytes(playbackBufferUsec, &playback.spec));
    attributes.prebuf = uint32_t(pa_usec_to_bytes(playbackStartUsec, &playback.spec));
    attributes.minreq = uint32_t(pa_usec_to_bytes(playbackRequestUsec, &playback.spec));
    attributes.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(playback.stream, nullptr, &attributes, flags, nullptr, nullptr)
        < 0)
        closePlayback(playback);
}

void PulseAudioEngine::closePlayback(Playback &playback)
{
    if (playback.drain) {
        pa_operation_cancel(playback.drain);
        pa_operation_unref(playback.drain);
        playback.drain = nullptr;
    }
    playback.draining = false;
    if (!playback.stream)
        return;
    pa_stream_set_state_callback(playback.stream, nullptr, nullptr);
    pa_stream_set_write_callback(playback.stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(playback.stream, nullptr, nullptr);
    pa_stream_disconnect(playback.stream);
    pa_stream_unref(playback.stream);
    playback.stream = nullptr;
}

void PulseAudioEngine::playbackState(pa_stream *stream, void *playback)
{
    auto &self = *static_cast<Playback *>(playback);
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED) {
        // Made anew by the tick; the context's end handles a lost server.
        self.lost = true;
        self.lead = self.engine->leadFrames(int(self.spec.rate));
    }
}

void PulseAudioEngine::playbackWrite(pa_stream *stream, size_t, void *playback)
{
    auto &self = *static_cast<Playback *>(playback);
    const size_t frameBytes = self.channels * sizeof(float);
    size_t frames = pa_stream_writable_size(stream);
    if (frames == size_t(-1))
        return;
    frames /= frameBytes;
    if (self.awaitedCapture && !*self.awaitedCapture && nowUsec() < self.awaitUntilUsec)
        return;
    self.awaitedCapture = nullptr;
    const int64_t recentFrames = int64_t(self.recent.size() / self.channels);
    while (frames > 0 && !self.ended) {
        const size_t wanted = std::min(frames, chunkFrames);
        // The source frame to write next.
        const int64_t next = self.base + self.written - self.lead;
        size_t got = 0;
        if (self.written < self.lead) {
            got = size_t(std::min<int64_t>(int64_t(wanted), self.lead - self.written));
            std::fill_n(self.chunk.begin(), got * self.channels, 0.0f);
        } else if (next < self.pulled) {
            // Frames handed out before the stream was made anew.
            got = size_t(std::min<int64_t>(int64_t(wanted), self.pulled - next));
            for (size_t frame = 0; frame < got; ++frame)
                std::copy_n(self.recent.begin()
                                + std::ptrdiff_t(size_t((next + int64_t(frame)) % recentFrames)
                                                 * self.channels),
                            self.channels,
                            self.chunk.begin() + std::ptrdiff_t(frame * self.channels));
        } else {
            got = self.source->pull(self.chunk.data(), wanted);
            for (size_t frame = 0; frame < got; ++frame)
                std::copy_n(
                    self.chunk.begin() + std::ptrdiff_t(frame * self.channels), self.channels,
                    self.recent.begin()
                        + std::ptrdiff_t(size_t((self.pulled + int64_t(frame)) % recentFrames)
                                         * self.channels));
            self.pulled += int64_t(got);
        }
        if (got == 0)
            break;
        pa_stream_write(stream, self.chunk.data(), got * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        self.written += int64_t(got);
        frames -= got;
    }
}

void PulseAudioEngine::fill(Playback &playback)
{
    playbackWrite(playback.stream, 0, &playback);
}

void PulseAudioEngine::playbackUnderflow(pa_stream *, void *playback)
{
    const auto &self = *static_cast<Playback *>(playback);
    if (!self.source->exhausted())
        self.engine->countUnderrun();
}

void PulseAudioEngine::playbackDrained(pa_stream *stream, int, void *playback)
{
    auto &self = *static_cast<Playback *>(playback);
    pa_operation_unref(self.drain);
    self.drain = nullptr;
    // Everything is with the sink: the rest is heard within its latency.
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) < 0 || negative)
        latency = 0;
    self.endAtUsec = nowUsec() + int64_t(latency);
}

bool PulseAudioEngine::playing(const Playback &playback) const
{
    const pa_timing_info *timing
        = playback.stream ? pa_stream_get_timing_info(playback.stream) : nullptr;
    return timing && timing->playing && !timing->read_index_corrupt && timing->read_index > 0;
}

void PulseAudioEngine::publishHeard(Playback &playback)
{
    // From the server's last report on, the stream plays in real time; before
    // the server plays it, nothing is heard.
    StreamReport report;
    const auto since = std::chrono::steady_clock::now();
    const bool streamPlays = playing(playback);
    if (streamPlays && readReport(playback.stream, playback.spec, false, report)) {
        const int64_t streamFrames = std::clamp(
            usecToFrames(heardStreamUsec(report, nowUsec()), int(playback.spec.rate)),
            playback.lead, std::max(playback.lead, playback.written));
        playback.heard = std::max(playback.heard, playback.base + streamFrames - playback.lead);
    }
    PlaybackSource &source = *playback.source;
    const bool allWritten = playback.base + playback.written - playback.lead >= playback.pulled;
    if (source.exhausted() && allWritten) {
        if (!playback.draining) {
            playback.draining = true;
            playback.drain = pa_stream_drain(playback.stream, playbackDrained, &playback);
        }
        if (playback.endAtUsec >= 0 && nowUsec() >= playback.endAtUsec)
            playback.heard = playback.pulled;
    }
    const size_t unheard = size_t(playback.pulled - playback.heard);
    source.reportHeard(unheard, streamPlays && !playback.ended ? unheard : 0, since);
    if (playback.heard >= playback.pulled && source.exhausted()) {
        // The end was heard: the stream rests corked until the source stops.
        playback.ended = true;
        pa_operation_unref(pa_stream_cork(playback.stream, 1, nullptr, nullptr));
    }
}

// ---- capture

void PulseAudioEngine::startCapture(RecordTarget &target)
{
    Capture fresh;
    fresh.engine = this;
    fresh.target = &target;
    fresh.channels = size_t(target.targetChannels());
    fresh.spec = floatSpec(target.targetRate(), fresh.channels);
    if (!pa_sample_spec_valid(&fresh.spec))
        return;
    fresh.hold.resize(size_t(holdSeconds * target.targetRate()) * fresh.channels);
    fresh.silence.assign(chunkFrames * fresh.channels, 0.0f);
    fresh.startedAtUsec = nowUsec();
    fresh.startAtUsec = fresh.startedAtUsec;
    Lock lock(m_loop);
    const auto slot = std::find_if(m_captures.begin(), m_captures.end(),
                                   [](const Capture &capture) { return !capture.target; });
    if (slot == m_captures.end())
        return;
    *slot = std::move(fresh);
    for (Playback &playback : m_playbacks)
        if (playback.stream && !playback.ended) {
            // The song's position shows this frame now, and the take starts with it.
            publishHeard(playback);
            slot->anchor = &playback;
            slot->anchorFrame = playback.heard - playback.base + playback.lead;
            break;
        }
    if (m_connected)
        openCapture(*slot);
    ensureTicking();
}

void PulseAudioEngine::stopCapture(RecordTarget &target)
{
    const int64_t stopAt = nowUsec();
    // A hung server holds the stop no longer than this.
    const int64_t deadline = stopAt + int64_t(requestTimeoutUsec);
    Lock lock(m_loop);
    for (Capture &capture : m_captures) {
        if (capture.target != &target)
            continue;
        const auto placed = [&] { return capture.alignment == Capture::Alignment::Done; };
        if (capture.stream && waitUntil([&] { return placed() || !capture.stream; }, deadline)
            && capture.stream) {
            // The take ends with the sound heard at the stop; it reaches the
            // stream within a fragment or two.
            StreamReport report;
            pa_operation *update = pa_stream_update_timing_info(capture.stream, signalLoop, m_loop);
            if (waitForOperation(update, deadline) && capture.stream
                && readReport(capture.stream, capture.spec, true, report))
                capture.endFrame = usecToFrames(
                    capturedStreamUsec(report, capture.heldUsec, stopAt), int(capture.spec.rate));
            waitUntil([&] { return capture.readFrames >= capture.endFrame || !capture.stream; },
                      deadline);
        }
        if (!placed())
            place(capture); // a short recording, on the round trips measured so far
        for (Playback &playback : m_playbacks)
            if (playback.awaitedCapture == &capture.delivering)
                playback.awaitedCapture = nullptr;
        closeCapture(capture);
        capture = Capture {};
    }
}

void PulseAudioEngine::openCapture(Capture &capture)
{
    capture.stream = newStream("Recording", "production", capture.spec);
    if (!capture.stream)
        return;
    pa_stream_set_read_callback(capture.stream, captureRead, &capture);
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(pa_usec_to_bytes(captureFragmentUsec, &capture.spec));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(capture.stream, nullptr, &attributes, flags) < 0)
        closeCapture(capture);
}

void PulseAudioEngine::closeCapture(Capture &capture)
{
    for (pa_operation *&request : capture.requests)
        if (request) {
            pa_operation_cancel(request);
            pa_operation_unref(request);
            request = nullptr;
        }
    if (!capture.stream)
        return;
    pa_stream_set_read_callback(capture.stream, nullptr, nullptr);
    pa_stream_disconnect(capture.stream);
    pa_stream_unref(capture.stream);
    capture.stream = nullptr;
}

void PulseAudioEngine::captureRead(pa_stream *stream, size_t, void *capture)
{
    auto &self = *static_cast<Capture *>(capture);
    const size_t frameBytes = self.channels * sizeof(float);
    const void *data = nullptr;
    size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        // A hole in the capture (no data) is silence.
        const auto *samples = static_cast<const float *>(data);
        const size_t frames = bytes / frameBytes;
        self.delivering = true;
        if (self.alignment == Capture::Alignment::Done) {
            self.engine->handOver(self, samples, frames);
        } else {
            // Held until the round trip says which frame the take starts with.
            const size_t kept
                = std::min(frames, self.hold.size() / self.channels - self.heldFrames);
            float *to = self.hold.data() + self.heldFrames * self.channels;
            if (samples)
                std::copy_n(samples, kept * self.channels, to);
            else
                std::fill_n(to, kept * self.channels, 0.0f);
            self.heldFrames += kept;
        }
        pa_stream_drop(stream);
    }
}

// Capture frames [readFrames, readFrames + frames) arrive; those from
// firstFrame up to endFrame go to the take.
void PulseAudioEngine::handOver(Capture &capture, const float *samples, size_t frames)
{
    const int64_t first = capture.readFrames;
    capture.readFrames += int64_t(frames);
    const int64_t from = std::max(first, capture.firstFrame);
    const int64_t to = std::min(capture.readFrames, capture.endFrame);
    for (int64_t frame = from; frame < to;) {
        const size_t count = size_t(std::min<int64_t>(to - frame, int64_t(chunkFrames)));
        const float *chunk
            = samples ? samples + size_t(frame - first) * capture.channels : capture.silence.data();
        capture.target->push(chunk, count);
        frame += int64_t(count);
    }
    pa_threaded_mainloop_signal(m_loop, 0);
}

bool PulseAudioEngine::readReport(pa_stream *stream, const pa_sample_spec &spec, bool capture,
                                  StreamReport &report) const
{
    const pa_timing_info *timing = pa_stream_get_timing_info(stream);
    if (!timing || (capture ? timing->write_index_corrupt : timing->read_index_corrupt))
        return false;
    report.atUsec = int64_t(pa_timeval_load(&timing->timestamp));
    report.indexUsec = int64_t(
        pa_bytes_to_usec(uint64_t(capture ? timing->write_index : timing->read_index), &spec));
    report.sinkUsec = int64_t(timing->sink_usec);
    report.sourceUsec = capture ? int64_t(timing->source_usec) : 0;
    return true;
}

void PulseAudioEngine::askForAlignment(Capture &capture)
{
    if (!capture.stream || pa_stream_get_state(capture.stream) != PA_STREAM_READY
        || nowUsec() < capture.nextAskUsec)
        return;
    if (capture.anchor && !playing(*capture.anchor)) {
        // A song that does not get going within half the hold no longer sets the start.
        if (capture.heldFrames < capture.hold.size() / capture.channels / 2)
            return;
        capture.anchor = nullptr;
    }
    // Asked for back to back, so the reports are close in time.
    capture.alignment = Capture::Alignment::Asked;
    auto &requests = capture.requests;
    requests[Capture::CaptureTiming]
        = pa_stream_update_timing_info(capture.stream, captureTimed, &capture);
    if (capture.anchor)
        requests[Capture::AnchorTiming]
            = pa_stream_update_timing_info(capture.anchor->stream, captureTimed, &capture);
    requests[Capture::OutputInfo] = pa_context_get_source_output_info(
        m_context, pa_stream_get_index(capture.stream), captureOutputInfo, &capture);
    capture.pendingReplies = int(std::count_if(requests.begin(), requests.end(),
                                               [](pa_operation *request) { return request; }));
    if (capture.pendingReplies == 0)
        capture.alignment = Capture::Alignment::Waiting;
}

void PulseAudioEngine::captureTimed(pa_stream *stream, int, void *capture)
{
    auto &self = *static_cast<Capture *>(capture);
    self.engine->replyArrived(
        self, stream == self.stream ? Capture::CaptureTiming : Capture::AnchorTiming);
}

void PulseAudioEngine::captureOutputInfo(pa_context *, const pa_source_output_info *info, int eol,
                                         void *capture)
{
    auto &self = *static_cast<Capture *>(capture);
    if (info) {
        self.heldUsec = int64_t(info->buffer_usec);
        if (self.engine->m_pipewire)
            self.heldUsec += graphCycleUsec(pa_proplist_gets(info->proplist, "node.latency"),
                                            self.engine->m_graphRate);
    }
    if (eol != 0)
        self.engine->replyArrived(self, Capture::OutputInfo);
}

void PulseAudioEngine::replyArrived(Capture &capture, Capture::Request request)
{
    pa_operation_unref(capture.requests[request]);
    capture.requests[request] = nullptr;
    if (--capture.pendingReplies == 0)
        align(capture);
}

void PulseAudioEngine::align(Capture &capture)
{
    // Until the capture delivers, its report only extrapolates: asked again later.
    if (!readReport(capture.stream, capture.spec, true, capture.report)
        || capture.report.indexUsec == 0) {
        capture.alignment = Capture::Alignment::Waiting;
        return;
    }
    // Without a song, the take starts with the sound at the microphone when
    // the recording started; with one, with the sound heard with its first frame.
    if (capture.anchor && capture.anchor->stream
        && readReport(capture.anchor->stream, capture.anchor->spec, false, capture.anchorReport))
        capture.startAtUsec
            = heardAtUsec(capture.anchorReport,
                          int64_t(pa_bytes_to_usec(uint64_t(capture.anchorFrame)
                                                       * pa_frame_size(&capture.anchor->spec),
                                                   &capture.anchor->spec)));
    const int64_t startAt = capture.startAtUsec;
    const int64_t estimate = usecToFrames(
        capturedStreamUsec(capture.report, capture.heldUsec, startAt), int(capture.spec.rate));
    capture.estimates[capture.estimated++] = estimate;
    capture.nextAskUsec = nowUsec() + alignmentAskUsec;
    if (capture.estimated < capture.estimates.size()) {
        capture.alignment = Capture::Alignment::Waiting;
        return;
    }
    place(capture);
}

void PulseAudioEngine::place(Capture &capture)
{
    auto estimates = capture.estimates;
    const auto median = estimates.begin() + std::ptrdiff_t(capture.estimated / 2);
    std::nth_element(estimates.begin(), median,
                     estimates.begin() + std::ptrdiff_t(capture.estimated));
    capture.firstFrame = capture.estimated > 0 ? *median : 0;
    capture.alignment = Capture::Alignment::Done;
    // A capture that began late is padded with silence at the start.
    const int64_t late = -std::min<int64_t>(capture.firstFrame, 0);
    capture.readFrames = -late;
    handOver(capture, nullptr, size_t(late));
    handOver(capture, capture.hold.data(), capture.heldFrames);
}

} // namespace

std::unique_ptr<AudioEngine> createPulseAudioEngine(bool evenWithoutServer)
{
    auto engine = std::make_unique<PulseAudioEngine>();
    if (!engine->waitForConnection(connectTimeoutUsec) && !evenWithoutServer)
        return nullptr;
    return engine;
}
