#pragma once

#include "engines/pulsetiming.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Where a take begins and ends in its capture stream, from the sound server's
// timing reports alone: each round trip (the capture's report, and the song's
// when the take is placed against one) estimates the capture frame that holds
// the take's first; their median places the take. A capture that began after
// that frame is padded with silence at the start; a stop ends the take on the
// capture frame of the sound heard at the stop. Frames are the capture's. A
// take goes on in a new capture after its server was lost: the new capture's
// first kept frame is the take's next, where the take's clock puts it.
// Threads: the caller's; the pulse engine calls it with its main loop's lock.
class TakePlacement
{
public:
    // Round trips measured before the take is placed.
    static constexpr size_t roundTripsToPlace = 9;

    TakePlacement() = default;
    // A take recorded at `rate`, whose first frame holds, until a song says
    // otherwise, the sound at the microphone at `recordingStartUsec`, and that
    // already holds `takenFrames` frames of an earlier capture.
    TakePlacement(int rate, int64_t recordingStartUsec, int64_t takenFrames = 0);

    // The take's first frame holds the sound heard with the song's stream frame
    // `songFrame` (of a stream at `songRate`). The round trips place it by the
    // song's report `song`, asked with the capture's: on PipeWire the two lag
    // by the same part of a cycle, which their pair cancels. The take's clock
    // (its length at a stop by clock) goes by `heard`, the song's time heard
    // carried on from its reports (by `song` while it knows none), where one
    // report alone may lag a cycle.
    void startWith(const StreamReport &song, const HeardStreamClock &heard, int64_t songFrame,
                   int songRate);
    // The same with no song report asked with the capture's (a stop before the
    // first round trip): the take is placed by `heard`, which knows a report,
    // on the wall clock, as one without a song is.
    void startWith(const HeardStreamClock &heard, int64_t songFrame, int songRate);
    // What the server holds for the capture beyond its report: the source
    // output's buffer, and on PipeWire one graph cycle (graphCycleUsec).
    void holdBeyondReport(int64_t bufferUsec, int64_t cycleUsec);
    // On PipeWire, whose graph runs at `graphRate`: the server's write index
    // of the capture moves on in whole graph cycles, so the capture's reports
    // show the cycle the graph runs at, which other clients may have made
    // shorter or longer than the one the capture asked for, however late the
    // reports are read. Placing takes that cycle when the reports show one.
    void measureGraphCycle(uint32_t graphRate) { m_graphRate = graphRate; }
    // A capture report's write index, in capture frames.
    void reported(int64_t writeFrames);
    // On PipeWire, `frames` more of the capture were in hand at `atUsec`. The
    // server's reports hold the index of the graph's last cycle, stamped when
    // asked, so a take without a song (placed on the wall clock, with no song's
    // report of the same cycle to pair with) would land up to a cycle late.
    // The server hands the capture over at the ends of cycles, in fragments
    // that may leave part of a cycle for later: the deliveries, laid on the
    // graph's cycle by the soonest of them, and the one that left nothing
    // behind, say where the capture stood at a cycle's end. Such a take is
    // placed by that.
    void captured(int64_t atUsec, int64_t frames);
    // The cycle the reports show so far; 0 when they show none.
    int64_t measuredCycleUsec() const;
    // What the devices add beyond the reports, as calibrated for their pair:
    // the sound reaches the capture that much later, so the take's first and
    // last frames come that much later in it.
    void delayBeyondReports(int64_t delayUsec) { m_beyondUsec = delayUsec; }
    // One round trip's capture report; returns whether enough were measured to place.
    bool addRoundTrip(const StreamReport &capture);
    size_t roundTrips() const { return m_estimated; }
    // The take starts with a song after all: round trips measured before
    // were of the recording's start.
    void forgetRoundTrips() { m_estimated = 0; }

    // When the take's first frame is heard, as last measured.
    int64_t startAtUsec() const { return m_startAtUsec; }
    // The take frame that holds the sound heard at `atUsec`: the take keeps
    // this time while no capture runs.
    int64_t takeFrameAt(int64_t atUsec) const
    {
        return usecToFrames(atUsec - m_startAtUsec, m_rate);
    }

    // Places the take on the median of the round trips so far (on the
    // capture's first frame when there were none).
    void place();
    // Frames of silence before the capture's first frame (0 unless it began late).
    int64_t paddingFrames() const { return -std::min<int64_t>(m_firstFrame, 0); }
    int64_t firstFrame() const { return m_firstFrame; }

    // Every capture report, asked for or not: on PipeWire each lags the
    // capture by up to a cycle, so the capture's time is carried on from one
    // to the next (HeardStreamClock) for the take's end.
    void follow(const StreamReport &capture);
    // A stop at `stopUsec`, by the capture's reports: the take ends with the sound heard then.
    void stopAt(const StreamReport &capture, int64_t stopUsec);
    // A stop at `stopUsec` with no report to go by: by the take's clock.
    void stopByClock(int64_t stopUsec);
    int64_t endFrame() const { return m_endFrame; }

    // Of the capture frames [from, to), those that go to the take.
    struct Span
    {
        int64_t from;
        int64_t to;
    };
    Span kept(int64_t from, int64_t to) const;

private:
    int64_t captureFrame(const StreamReport &capture, int64_t atUsec) const;

    int m_rate = 0;
    int64_t m_startAtUsec = 0; // when the take's first frame is heard, as last measured
    int64_t m_startSongUsec = -1; // the song's time heard with it, when paired with the song
    // The same by the song's report paired with the round trips' (m_startAtUsec without one).
    int64_t m_pairedAtUsec = 0;
    int64_t m_bufferUsec = 0;
    int64_t m_cycleUsec = 0;
    int64_t m_beyondUsec = 0;
    int64_t m_takenFrames = 0;
    uint32_t m_graphRate = 0;
    std::array<int64_t, 48> m_reportedFrames {};
    size_t m_reported = 0;
    bool m_pairedWithSong = false;
    int64_t m_capturedFrames = 0;
    // When each delivery came, and the frames in hand after it.
    struct Delivery
    {
        int64_t atUsec;
        int64_t frames;
    };
    std::array<Delivery, 48> m_captured {};
    size_t m_capturedCount = 0;
    // The capture at the end of a cycle, as a report of that moment.
    std::optional<StreamReport> cycleEndReport(int64_t cycleUsec) const;
    std::array<int64_t, roundTripsToPlace> m_estimates {};
    size_t m_estimated = 0;
    int64_t m_firstFrame = 0;
    int64_t m_endFrame = INT64_MAX;
    // The capture's time, less what the server holds beyond its reports.
    HeardStreamClock m_captureClock;
};
