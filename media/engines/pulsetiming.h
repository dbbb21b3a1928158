#pragma once

#include <cstdint>

// Where sound is on one wall clock, from a sound server's raw timing reports:
// which frame of a playback stream is being heard, and which frame of a capture
// stream holds the sound heard (or at the microphone) at a given moment.
// All times are microseconds.

struct StreamReport
{
    int64_t atUsec = 0; // when the report was current
    int64_t indexUsec = 0; // read index of a playback stream, write index of a capture, as time
    int64_t sinkUsec = 0; // the sink's latency; for a capture of a monitor, the monitored sink's
    int64_t sourceUsec = 0; // a capture's source latency
};

// The playback stream time being heard at `atUsec` while the stream plays.
int64_t heardStreamUsec(const StreamReport &playback, int64_t atUsec);
// The stream time heard, carried on from one report to the next, where each
// report alone is off by up to a server's cycle: by where in its cycle it was
// asked (a sawtooth of the cycle against the wall clock). Carried on, the
// clock keeps to the time the reports allow that is nearest their exact
// edge. It gives way to them by `giveWayPpm` of the time carried, so that a
// sink whose clock runs off the wall clock's rate is followed too. With an
// exact server (a cycle of 0) it says what the last report says.
class HeardStreamClock
{
public:
    static constexpr int64_t giveWayPpm = 200;
    // A sound card's clock runs off the wall clock's by less than this.
    static constexpr int64_t sinkClockPpm = 100;

    // A report that lags: the stream may be up to `cycleUsec` beyond it (a
    // capture's write index, which moves on once a cycle is in hand).
    void take(const StreamReport &playback, int64_t cycleUsec);
    // A report that leads: the stream heard may be up to a cycle short of it.
    // PipeWire's pulse server counts a playback's frames read when its graph
    // pulls them at a cycle's start, and they are heard over that cycle: a
    // report stamped just after the pull says a whole cycle more than is
    // heard, one stamped just before the next pull what is heard. The cycle
    // is the one the read index moves by, at most `maxCycleUsec`.
    void takeAhead(const StreamReport &playback, int64_t maxCycleUsec);
    // After the stream stopped moving (ran dry, made anew): the next report starts it again.
    void restart() { m_known = false; }
    bool known() const { return m_known; }
    // The stream time heard at `atUsec`; only once a report came.
    int64_t heardStreamUsec(int64_t atUsec) const { return m_heardUsec + (atUsec - m_atUsec); }
    // When the stream time `streamUsec` is (or was) heard; only once a report came.
    int64_t heardAtUsec(int64_t streamUsec) const { return m_atUsec + (streamUsec - m_heardUsec); }

private:
    bool m_known = false;
    int64_t m_atUsec = 0;
    int64_t m_heardUsec = 0;
    // Reports that lead: the times heard they allow at m_atUsec, the last's index.
    int64_t m_earliestUsec = 0;
    int64_t m_latestUsec = 0;
    int64_t m_indexUsec = 0;
    int64_t m_cycleUsec = 0; // the cycle reports that lead were seen to move by; 0: none yet
};

// When the playback stream time `streamUsec` is (or was) heard.
int64_t heardAtUsec(const StreamReport &playback, int64_t streamUsec);
// The capture stream time of the sound heard at `atUsec`; `heldUsec` is what
// the server holds for the capture beyond the report (the source output's buffer).
int64_t capturedStreamUsec(const StreamReport &capture, int64_t heldUsec, int64_t atUsec);

// Frames in a span of time, rounded to the nearest; negative spans stay negative.
int64_t usecToFrames(int64_t usec, int rate);

// On PipeWire's pulse server, which reports no latencies and moves in whole
// graph cycles, a capture lags its report by one cycle: the largest power of
// two within the lowest latency a node asks for (a stream's "node.latency",
// frames/rate, unless another client asks for less), in frames at the graph's
// rate. 0 when the latency does not read as frames/rate.
int64_t graphCycleUsec(const char *nodeLatency, uint32_t graphRate);
