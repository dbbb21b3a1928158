// The playback stream time heard, carried on from reports as servers give
// them: no sound server runs here. A model stands for the server: a stream
// that plays from wall time 0 on a sink whose clock may run off the wall
// clock's rate. An exact server (PulseAudio) reports the time heard with its
// sink latency; PipeWire's pulse server moves the read index once a graph
// cycle and stamps the report when it answers, so each report lags the
// stream by where in its cycle it was asked.

#include "engines/pulsetiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace {

struct ServerModel
{
    int64_t cycleUsec; // 0: exact reports
    int64_t cyclePhaseUsec; // the stream time at which a cycle starts, modulo the cycle
    int64_t sinkUsec; // the sink latency reported
    double sinkPpm; // how much faster than the wall clock the sink plays

    int64_t heardAt(int64_t wallUsec) const
    {
        return int64_t(std::llround(double(wallUsec) * (1.0 + sinkPpm / 1e6)));
    }

    StreamReport reportAt(int64_t wallUsec) const
    {
        StreamReport report;
        report.atUsec = wallUsec;
        report.sinkUsec = sinkUsec;
        int64_t heard = heardAt(wallUsec);
        if (cycleUsec > 0) {
            // The read index stands where the cycle begun last left it.
            const int64_t intoCycle
                = ((heard - cyclePhaseUsec) % cycleUsec + cycleUsec) % cycleUsec;
            heard -= intoCycle;
        }
        report.indexUsec = heard + sinkUsec;
        return report;
    }
};

// When libpulse asks for a report of a stream with automatic timing updates:
// 10 ms after it starts, the interval doubling up to 1.5 s (as a probe on
// PipeWire 0.3.65 saw them).
std::vector<int64_t> automaticReportTimes(int64_t untilUsec)
{
    std::vector<int64_t> times {3'217};
    for (int64_t interval = 10'000; times.back() < untilUsec;
         interval = std::min<int64_t>(interval * 2, 1'500'000))
        times.push_back(times.back() + interval + 137);
    return times;
}

struct ClockCase
{
    const char *name;
    ServerModel server;
    int64_t playsUsec;
    int64_t toleranceUsec; // from the third second on
};

void PrintTo(const ClockCase &clockCase, std::ostream *out)
{
    *out << clockCase.name;
}

class HeardStreamClockTest : public testing::TestWithParam<ClockCase>
{
};

// The engine publishes the time heard about every 200 ms (its main loop's
// tick, a little late by the load) from the last report in, and on PipeWire
// asks for the next one then; libpulse's own reports come in between. The
// device carries the time on at the wall clock's rate from one publish to the next.
TEST_P(HeardStreamClockTest, FollowsTheStreamWithoutDriftOrJumps)
{
    const ClockCase &clockCase = GetParam();
    const ServerModel &server = clockCase.server;
    const int64_t cycleBoundUsec = server.cycleUsec > 0 ? 170'667 : 0;
    constexpr int64_t answerUsec = 180; // from the ask to the server's stamp
    std::vector<int64_t> reportTimes = automaticReportTimes(clockCase.playsUsec);
    HeardStreamClock clock;
    int64_t lastUsec = 0;
    int64_t lastShown = 0;
    int64_t worstError = 0;
    int64_t worstStepBack = 0;
    for (int64_t now = 50'321, tick = 0; now < clockCase.playsUsec;
         now += 200'000 + tick * 7'919 % 1'500, ++tick) {
        const int64_t latest
            = *std::max_element(reportTimes.begin(), reportTimes.end(), [&](int64_t a, int64_t b) {
                  return (a <= now ? a : -1) < (b <= now ? b : -1);
              });
        clock.take(server.reportAt(latest), cycleBoundUsec);
        if (server.cycleUsec > 0)
            reportTimes.push_back(now + answerUsec);
        ASSERT_TRUE(clock.known());
        const int64_t shown = clock.heardStreamUsec(now);
        if (lastUsec > 0)
            worstStepBack = std::max(worstStepBack, lastShown + (now - lastUsec) - shown);
        lastUsec = now;
        lastShown = shown;
        const int64_t error = shown - server.heardAt(now);
        // Never ahead of the sound: a line lit before it is sung is worse than late.
        EXPECT_LE(error, 500) << "at " << now << " us";
        if (now >= 3'000'000)
            worstError = std::max(worstError, std::abs(error));
    }
    EXPECT_LE(worstError, clockCase.toleranceUsec);
    // Less than the position's millisecond.
    EXPECT_LT(worstStepBack, 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HeardStreamClockTest,
    testing::Values(
        // PulseAudio: every report says the time heard.
        ClockCase {"exactServer", {0, 0, 24'817, 0.0}, 61'000'000, 1},
        // PipeWire, a 44.1 kHz song on a 48 kHz graph of 2048-frame cycles:
        // a report 1.5 s after the last lags 6.7 ms more, until it wraps.
        ClockCase {"pipewireCycles", {42'667, 11'093, 725, 0.0}, 61'000'000, 5'000},
        ClockCase {"pipewireOtherPhase", {42'667, 39'871, 725, 0.0}, 61'000'000, 5'000},
        ClockCase {"pipewireShortCycles", {21'333, 5'003, 725, 0.0}, 61'000'000, 5'000},
        // A sound card's clock a little off the wall clock's, over 5 minutes.
        ClockCase {"pipewireSlowSink", {42'667, 11'093, 725, -100.0}, 300'000'000, 5'000},
        ClockCase {"pipewireFastSink", {42'667, 11'093, 725, 100.0}, 300'000'000, 5'000}),
    [](const testing::TestParamInfo<ClockCase> &info) { return std::string(info.param.name); });

// A stream that stops moving (ran dry) and the clock restarted goes on from
// the next report alone, not from the time carried on through the stall.
TEST(HeardStreamClock, RestartedGoesOnFromTheNextReport)
{
    const ServerModel server {42'667, 11'093, 725, 0.0};
    HeardStreamClock clock;
    for (int64_t at : automaticReportTimes(8'000'000))
        clock.take(server.reportAt(at), 170'667);
    clock.restart();
    EXPECT_FALSE(clock.known());
    StreamReport stalled = server.reportAt(9'000'000);
    stalled.atUsec += 400'000; // the stream stood still for 400 ms
    clock.take(stalled, 170'667);
    EXPECT_EQ(clock.heardStreamUsec(stalled.atUsec), stalled.indexUsec - stalled.sinkUsec);
}

} // namespace
