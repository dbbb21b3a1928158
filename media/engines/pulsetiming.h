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
// The playback stream time being heard, carried on from one report to the
// next. PipeWire's pulse server moves a stream's read index once a graph
// cycle and stamps a report when it answers, so a report lags the stream by
// where in its cycle it was asked: the time heard then is at least what it
// says and less than a cycle more. Taken alone, each report is off by its own
// lag (a sawtooth of the cycle against the wall clock); carried on, the clock
// keeps to the latest time the reports allow. It gives way to them by
// `giveWayPpm` of the time carried, so that a sink whose clock runs slower than
// the wall clock is followed too. With an exact server (a cycle of 0) it says
// what the last report says.
class HeardStreamClock
{
public:
    static constexpr int64_t giveWayPpm = 200;

    // A report of the playing stream; the stream may be up to `cycleUsec` beyond it.
    void take(const StreamReport &playback, int64_t cycleUsec);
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
