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

// PipeWire's pulse server as it counts a playback: its graph pulls a cycle's
// frames at the cycle's start, the read index moves on by them at once, and
// they are heard over the cycle. The cycle may change while the song plays:
// a recording that asks for a shorter one starts, and ends.
struct PullingServer
{
    int64_t cycleUsec;
    int64_t otherCycleUsec; // from `otherFromUsec` to `otherUntilUsec` of wall time
    int64_t otherFromUsec;
    int64_t otherUntilUsec;
    double sinkPpm;
    std::vector<int64_t> pulls; // the stream times the cycles start at

    int64_t heardAt(int64_t wallUsec) const
    {
        return int64_t(std::llround(double(wallUsec) * (1.0 + sinkPpm / 1e6)));
    }

    void pullUntil(int64_t wallUsec)
    {
        // The first cycle starts with the stream: its first frame is heard then.
        for (int64_t at = 0; at <= wallUsec;) {
            pulls.push_back(heardAt(at));
            const bool other = at >= otherFromUsec && at < otherUntilUsec;
            at += other ? otherCycleUsec : cycleUsec;
        }
    }

    StreamReport reportAt(int64_t wallUsec) const
    {
        // Read up to the start of the cycle after the one being heard.
        const auto next = std::upper_bound(pulls.begin(), pulls.end(), heardAt(wallUsec));
        StreamReport report;
        report.atUsec = wallUsec;
        report.sinkUsec = 725;
        report.indexUsec = *next + report.sinkUsec;
        return report;
    }
};

struct PullingCase
{
    const char *name;
    PullingServer server;
    int64_t firstReportUsec; // when the first report after the stream's start is stamped
    int64_t playsUsec;
    int64_t toleranceUsec; // from the first second on, either way
};

void PrintTo(const PullingCase &pullingCase, std::ostream *out)
{
    *out << pullingCase.name;
}

class HeardStreamClockAheadTest : public testing::TestWithParam<PullingCase>
{
};

// As the engine asks: at every publish, every 5 ms for the first 250 ms of a
// stream, then about every 200 ms; the answer is stamped a little later.
TEST_P(HeardStreamClockAheadTest, FollowsTheFrameHeardWhateverTheReportsPhase)
{
    const PullingCase &pullingCase = GetParam();
    PullingServer server = pullingCase.server;
    server.pullUntil(pullingCase.playsUsec + 200'000);
    constexpr int64_t cycleBoundUsec = 170'667;
    constexpr int64_t answerUsec = 180;
    HeardStreamClock clock;
    int64_t reportedAt = pullingCase.firstReportUsec;
    int64_t lastUsec = 0;
    int64_t lastShown = 0;
    int64_t worstAhead = 0;
    int64_t worstBehind = 0;
    int64_t worstStepBack = 0;
    for (int64_t now = reportedAt + 2'113, tick = 0; now < pullingCase.playsUsec; ++tick) {
        clock.takeAhead(server.reportAt(reportedAt), cycleBoundUsec);
        reportedAt = now + answerUsec;
        const int64_t shown = clock.heardStreamUsec(now);
        // Held to it from the first second on, where the first line may be.
        const int64_t error = shown - server.heardAt(now);
        if (now >= 1'000'000) {
            worstStepBack = std::max(worstStepBack, lastShown + (now - lastUsec) - shown);
            worstAhead = std::max(worstAhead, error);
            worstBehind = std::max(worstBehind, -error);
        }
        lastUsec = now;
        lastShown = shown;
        now += now < 250'000 ? 5'000 + tick % 3 * 97 : 200'000 + tick * 7'919 % 1'500;
    }
    // A line lit before it is sung is worse than late: never ahead of the
    // sound by more than the position's millisecond (a sound card's clock far
    // off the wall clock's a little more).
    EXPECT_LE(worstAhead, pullingCase.toleranceUsec);
    EXPECT_LE(worstBehind, pullingCase.toleranceUsec);
    // Where it would step back, the position stands still.
    EXPECT_LE(worstStepBack, pullingCase.toleranceUsec);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HeardStreamClockAheadTest,
    testing::Values(
        // A 44.1 kHz song on a 48 kHz graph of 2048-frame cycles; the first
        // report stamped just after the first pull (a whole cycle more than
        // heard), mid-cycle, or just before the second.
        PullingCase {"justAfterThePull", {42'667, 42'667, 0, 0, 0.0, {}}, 310, 61'000'000, 1'000},
        PullingCase {"midCycle", {42'667, 42'667, 0, 0, 0.0, {}}, 21'007, 61'000'000, 1'000},
        PullingCase {
            "justBeforeTheNextPull", {42'667, 42'667, 0, 0, 0.0, {}}, 42'101, 61'000'000, 1'000},
        PullingCase {"shortCycles", {5'333, 5'333, 0, 0, 0.0, {}}, 211, 61'000'000, 1'000},
        // A recording asks for 256-frame cycles from 10 s to 20 s.
        PullingCase {"recordingWhileItPlays",
                     {42'667, 5'333, 10'000'000, 20'000'000, 0.0, {}},
                     310,
                     40'000'000,
                     1'000},
        // A sound card's clock a little off the wall clock's, over 5 minutes.
        PullingCase {"slowSink", {42'667, 42'667, 0, 0, -100.0, {}}, 310, 300'000'000, 2'000},
        PullingCase {"fastSink", {42'667, 42'667, 0, 0, 100.0, {}}, 310, 300'000'000, 2'000}),
    [](const testing::TestParamInfo<PullingCase> &info) { return std::string(info.param.name); });

// A stream that ran dry and the clock restarted: the first report after
// says a cycle more than is heard, if stamped just after a pull; the clock,
// which saw the cycle before, is within half a cycle of the frame heard at
// once, and within a millisecond within the first 250 ms.
TEST(HeardStreamClock, AheadRestartedGoesOnWithTheCycleItSaw)
{
    PullingServer server {42'667, 42'667, 0, 0, 0.0, {}};
    server.pullUntil(2'000'000);
    HeardStreamClock clock;
    for (int64_t at = 310; at < 250'000; at += 5'011)
        clock.takeAhead(server.reportAt(at), 170'667);
    clock.restart();
    // The stream stood still for 400 ms: the report of a moment just after a
    // pull, stamped 400 ms later.
    const int64_t stalledUsec = 400'000;
    const int64_t from = 640'053 + stalledUsec;
    StreamReport first = server.reportAt(640'053);
    first.atUsec = from;
    clock.takeAhead(first, 170'667);
    const int64_t heardThen = server.heardAt(640'053);
    EXPECT_LE(std::abs(clock.heardStreamUsec(from) - heardThen), 42'667 / 2 + 1);
    int64_t at = from;
    for (; at < from + 250'000; at += 5'011) {
        StreamReport report = server.reportAt(at - stalledUsec);
        report.atUsec = at;
        clock.takeAhead(report, 170'667);
    }
    EXPECT_LE(std::abs(clock.heardStreamUsec(at) - server.heardAt(at - stalledUsec)), 1'000);
}

} // namespace
