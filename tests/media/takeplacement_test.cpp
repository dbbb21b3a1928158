// Where a take lands in its capture, from timing reports alone: no sound
// server runs here. A loopback model stands for the server: the sound heard at
// wall time t is the capture's stream time t - captureZeroUsec, and each
// report it gives says so in its own terms (latencies, or on PipeWire none but
// a graph cycle's lag).

#include "engines/takeplacement.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <vector>

namespace {

constexpr int captureRate = 44100;
constexpr int64_t recordingStartUsec = 5'012'345'678;

// A capture report whose estimate of the take's first frame is `frame`.
StreamReport reportPlacing(int64_t frame)
{
    StreamReport report;
    report.atUsec = recordingStartUsec;
    report.indexUsec = (frame * 1000000 + (frame >= 0 ? 1 : -1) * captureRate / 2) / captureRate;
    return report;
}

struct MedianCase
{
    const char *name;
    std::vector<int64_t> estimates;
    int64_t firstFrame;
    int64_t padding;
};

void PrintTo(const MedianCase &median, std::ostream *out)
{
    *out << median.name;
}

class TakePlacementMedian : public ::testing::TestWithParam<MedianCase>
{
};

TEST_P(TakePlacementMedian, TheMiddleRoundTripPlacesTheTake)
{
    const MedianCase &median = GetParam();
    TakePlacement placement(captureRate, recordingStartUsec);
    for (size_t trip = 0; trip < median.estimates.size(); ++trip)
        EXPECT_EQ(placement.addRoundTrip(reportPlacing(median.estimates[trip])),
                  trip + 1 == TakePlacement::roundTripsToPlace)
            << "round trip " << trip;
    placement.place();
    EXPECT_EQ(placement.firstFrame(), median.firstFrame);
    EXPECT_EQ(placement.paddingFrames(), median.padding);
}

INSTANTIATE_TEST_SUITE_P(
    RoundTrips, TakePlacementMedian,
    ::testing::Values(MedianCase {"allNineWithOutliersEitherSide",
                                  {5000, 5003, 90000, 5001, 4999, -3000, 5002, 5000, 5001},
                                  5001,
                                  0},
                      MedianCase {
                          "stoppedAfterFourTakesTheUpperMiddle", {700, 650, 720, 690}, 700, 0},
                      MedianCase {"stoppedAfterOne", {1234}, 1234, 0},
                      MedianCase {"stoppedBeforeAnyOnTheCapturesFirstFrame", {}, 0, 0},
                      MedianCase {"captureBeganLateIsPadded", {-441, -430, -450}, -441, 441}),
    [](const auto &info) { return std::string(info.param.name); });

struct SpanCase
{
    const char *name;
    int64_t firstFrame;
    std::optional<int64_t> endFrame; // no stop yet when empty
    int64_t from, to; // capture frames arriving
    int64_t keptFrom; // when any is kept
    int64_t keptFrames;
};

void PrintTo(const SpanCase &span, std::ostream *out)
{
    *out << span.name;
}

class TakePlacementTrim : public ::testing::TestWithParam<SpanCase>
{
};

TEST_P(TakePlacementTrim, OnlyFramesFromTheFirstToTheStopGoToTheTake)
{
    const SpanCase &span = GetParam();
    TakePlacement placement(captureRate, recordingStartUsec);
    placement.addRoundTrip(reportPlacing(span.firstFrame));
    placement.place();
    if (span.endFrame) {
        placement.stopAt(reportPlacing(*span.endFrame), recordingStartUsec);
    }
    const auto [from, to] = placement.kept(span.from, span.to);
    EXPECT_EQ(std::max<int64_t>(to - from, 0), span.keptFrames);
    if (span.keptFrames > 0) {
        EXPECT_EQ(from, span.keptFrom);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, TakePlacementTrim,
    ::testing::Values(SpanCase {"whollyBeforeTheFirst", 1877, {}, 0, 1024, 0, 0},
                      SpanCase {"acrossTheFirst", 1877, {}, 1024, 2048, 1877, 171},
                      SpanCase {"afterTheFirstWithNoStop", 1877, {}, 90000, 91024, 90000, 1024},
                      SpanCase {"acrossTheStop", 1877, 53011, 52224, 53248, 52224, 787},
                      SpanCase {"afterTheStop", 1877, 53011, 53248, 54272, 0, 0},
                      SpanCase {"paddingBeforeALateCapture", -613, {}, -613, 0, -613, 613},
                      SpanCase {"stopBeforeTheFirst", 1877, 1500, 1024, 2048, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A take goes on in a new capture after its server was lost: the capture frame
// that holds the take's next frame is the first kept, and a gap before the new
// capture's first frame is silence.
TEST(TakePlacementResumed, TheNewCaptureGoesOnWithTheTakesNextFrame)
{
    const int64_t taken = 150'273;
    // Where the take's first frame lies in the new capture: the take's next
    // frame falls 727 frames before its first (a gap), or on its frame 473.
    for (const int64_t estimate : {-151'000, -149'800}) {
        TakePlacement placement(captureRate, recordingStartUsec, taken);
        placement.addRoundTrip(reportPlacing(estimate));
        placement.place();
        EXPECT_EQ(placement.firstFrame(), estimate + taken);
        EXPECT_EQ(placement.paddingFrames(), std::max<int64_t>(-(estimate + taken), 0));
    }
    TakePlacement unmeasured(captureRate, recordingStartUsec, taken);
    unmeasured.place();
    EXPECT_EQ(unmeasured.firstFrame(), 0)
        << "with no round trip, the capture's first frame is next";
    // Between captures the take keeps the time of its first frame.
    EXPECT_EQ(unmeasured.takeFrameAt(recordingStartUsec + 3'407'500), 150'271);
}

// A server as the engine meets it, and a song playing into it.
struct LoopbackCase
{
    const char *name;
    int songRate;
    int64_t sinkUsec; // reported latencies (PipeWire reports none)
    int64_t sourceUsec;
    int64_t bufferUsec; // the source output's buffer
    const char *nodeLatency; // PipeWire only: the stream's, which sets its graph cycle
    uint32_t graphRate;
    // What the devices add that no report shows, calibrated for their pair.
    int64_t unreportedUsec = 0;
};

void PrintTo(const LoopbackCase &loopback, std::ostream *out)
{
    *out << loopback.name;
}

class TakePlacementLoopback : public ::testing::TestWithParam<LoopbackCase>
{
};

TEST_P(TakePlacementLoopback, TakeStartsWithTheSongFrameHeardAndEndsAtTheStop)
{
    const LoopbackCase &loopback = GetParam();
    const int64_t cycleUsec = graphCycleUsec(loopback.nodeLatency, loopback.graphRate);
    // The truth: the capture's stream time 0 was heard here (the devices'
    // unreported delay later than the reports say), and the song's stream time
    // 0 was heard 61.3 ms after the recording started.
    const int64_t reportedZeroUsec = recordingStartUsec + 23'417;
    const int64_t captureZeroUsec = reportedZeroUsec - loopback.unreportedUsec;
    const int64_t songZeroUsec = recordingStartUsec + 61'300;
    // The song's report, 0.2 s into it.
    StreamReport song;
    song.atUsec = songZeroUsec + 200'000 - 3'000;
    song.sinkUsec = loopback.sinkUsec;
    song.indexUsec = 200'000 - 3'000 + loopback.sinkUsec;
    // The take's first frame holds the end of the song's lead of silence.
    const int64_t songFrame = loopback.songRate / 20; // 50 ms
    const int64_t songFrameHeardUsec = songZeroUsec + songFrame * 1000000 / loopback.songRate;

    const auto captureReport = [&](int64_t atUsec, int64_t offUsec) {
        StreamReport capture;
        capture.atUsec = atUsec;
        capture.sinkUsec = loopback.sinkUsec;
        capture.sourceUsec = loopback.sourceUsec;
        capture.indexUsec = atUsec - reportedZeroUsec - loopback.sourceUsec - loopback.bufferUsec
            - cycleUsec + loopback.sinkUsec + offUsec;
        return capture;
    };

    TakePlacement placement(captureRate, recordingStartUsec);
    placement.holdBeyondReport(loopback.bufferUsec, cycleUsec);
    placement.delayBeyondReports(loopback.unreportedUsec);
    // Round trips 40 ms apart; the first ones are off while the server settles.
    const int64_t offUsec[TakePlacement::roundTripsToPlace]
        = {-18'000, 9'000, 40, -35, 0, 22, -12, 31, -7};
    bool placed = false;
    for (size_t trip = 0; trip < TakePlacement::roundTripsToPlace; ++trip) {
        placement.startWith(song, HeardStreamClock {}, songFrame, loopback.songRate);
        placed = placement.addRoundTrip(
            captureReport(recordingStartUsec + 80'000 + int64_t(trip) * 40'000, offUsec[trip]));
    }
    ASSERT_TRUE(placed);
    placement.place();
    const int64_t firstFrame = usecToFrames(songFrameHeardUsec - captureZeroUsec, captureRate);
    EXPECT_NEAR(double(placement.firstFrame()), double(firstFrame), 1.0);
    EXPECT_EQ(placement.paddingFrames(), 0);

    // Stopped 3.4 s later, on a report from a few milliseconds before.
    const int64_t stopUsec = songFrameHeardUsec + 3'400'000;
    placement.stopAt(captureReport(stopUsec - 4'321, 0), stopUsec);
    EXPECT_NEAR(double(placement.endFrame()),
                double(usecToFrames(stopUsec - captureZeroUsec, captureRate)), 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TakePlacementLoopback,
    ::testing::Values(
        LoopbackCase {"pulseAudioSongAtTheCapturesRate", 44100, 41'250, 1'870, 19'950, nullptr, 0},
        LoopbackCase {"pulseAudioSongAt48kHz", 48000, 41'250, 1'870, 19'950, nullptr, 0},
        LoopbackCase {"pipeWireQuantum1024", 48000, 0, 0, 0, "1024/48000", 48000},
        LoopbackCase {"pipeWireStreamAt44k1OnA48kGraph", 44100, 0, 0, 0, "1024/44100", 48000},
        LoopbackCase {"pulseAudioUsbHeadsetCalibrated", 44100, 41'250, 1'870, 19'950, nullptr, 0,
                      37'520},
        LoopbackCase {"pipeWireLoopbackCalibrated", 48000, 0, 0, 0, "512/48000", 48000, 120'000},
        LoopbackCase {"serverReportsMoreThanThereIs", 48000, 41'250, 1'870, 19'950, nullptr, 0,
                      -4'750}),
    [](const auto &info) { return std::string(info.param.name); });

struct CycleCase
{
    const char *name;
    const char *nodeLatency;
    uint32_t graphRate;
    int64_t cycleUsec;
};

void PrintTo(const CycleCase &cycle, std::ostream *out)
{
    *out << cycle.name;
}

class TakePlacementGraphCycle : public ::testing::TestWithParam<CycleCase>
{
};

TEST_P(TakePlacementGraphCycle, IsTheLargestPowerOfTwoWithinTheNodeLatency)
{
    const CycleCase &cycle = GetParam();
    EXPECT_EQ(graphCycleUsec(cycle.nodeLatency, cycle.graphRate), cycle.cycleUsec);
}

INSTANTIATE_TEST_SUITE_P(
    NodeLatencies, TakePlacementGraphCycle,
    ::testing::Values(CycleCase {"powerOfTwo", "1024/48000", 48000, 21333},
                      CycleCase {"roundedDownToAPowerOfTwo", "1000/48000", 48000, 10666},
                      CycleCase {"atAnotherRateThanTheGraph", "1024/44100", 48000, 21333},
                      CycleCase {"small", "256/48000", 48000, 5333},
                      CycleCase {"missing", nullptr, 48000, 0},
                      CycleCase {"notFramesOverRate", "20ms", 48000, 0},
                      CycleCase {"rateZero", "1024/0", 48000, 0},
                      CycleCase {"graphRateUnknown", "1024/48000", 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// On PipeWire the server's write index of a capture moves on in whole graph
// cycles: a 44.1 kHz capture on a 48 kHz graph, its reports read at each
// delivery of its 20 ms fragments, and whenever else they come.
constexpr uint32_t graphRate = 48000;

// The reported write indices of a capture `cyclesApart` cycles of `quantum`
// frames after one another, rounded as the server's resampler rounds them.
std::vector<int64_t> indicesCyclesApart(int64_t quantum, const std::vector<int> &cyclesApart)
{
    const double cycleFrames = double(quantum) * captureRate / graphRate;
    std::vector<int64_t> indices {1501958};
    int cycles = 0;
    for (const int apart : cyclesApart)
        indices.push_back(indices.front() + std::llround((cycles += apart) * cycleFrames));
    return indices;
}

struct ReportCase
{
    const char *name;
    std::vector<int64_t> writeFrames; // the reported write indices, in turn
    int64_t cycleUsec; // measured; 0 when the reports show none
};

void PrintTo(const ReportCase &reports, std::ostream *out)
{
    *out << reports.name;
}

class TakePlacementReports : public ::testing::TestWithParam<ReportCase>
{
};

TEST_P(TakePlacementReports, ShowTheCycleTheGraphRunsAt)
{
    const ReportCase &reports = GetParam();
    TakePlacement placement(captureRate, recordingStartUsec);
    placement.measureGraphCycle(graphRate);
    for (const int64_t writeFrames : reports.writeFrames)
        placement.reported(writeFrames);
    EXPECT_EQ(placement.measuredCycleUsec(), reports.cycleUsec);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, TakePlacementReports,
    ::testing::Values(
        // As a private desk reported them at quantum 256, 1.5 s apart.
        ReportCase {"quantum256AsReported", {1501958, 1568049, 1634141, 1700467, 1766558}, 5333},
        // The first cycle is a part of one: the capture started within it.
        ReportCase {"quantum1024AfterAPartCycle", {0, 912, 912, 1853, 2793, 2793, 3734}, 21333},
        ReportCase {"quantum256EveryFourCyclesOrThree",
                    indicesCyclesApart(256, {4, 3, 4, 4, 3, 4, 4, 3}), 5333},
        ReportCase {"quantum1024EachCycleOrTwo", indicesCyclesApart(1024, {1, 1, 2, 1, 1}), 21333},
        ReportCase {"quantum512EveryTwoCyclesOrOne", indicesCyclesApart(512, {2, 2, 1, 2}), 10666},
        ReportCase {"quantum2048", indicesCyclesApart(2048, {1, 1, 2, 1}), 42666},
        ReportCase {"quantum64", indicesCyclesApart(64, {15, 16, 15, 15, 16}), 1333},
        // A report read twice, or late, changes nothing: the index is the server's.
        ReportCase {"repeatedReportsChangeNothing",
                    indicesCyclesApart(256, {4, 0, 3, 0, 0, 4, 11, 3}), 5333},
        // Nothing tells every other cycle of 512 from each cycle of 1024.
        ReportCase {"everyOtherCycleReadsAsTheLongerCycle", indicesCyclesApart(512, {2, 2, 2}),
                    21333},
        ReportCase {"tooFewToTell", indicesCyclesApart(1024, {1}), 0},
        ReportCase {"allTheSameIndexShowNone", {1501958, 1501958, 1501958, 1501958}, 0},
        ReportCase {"noCycleFits", {1501958, 1502691, 1503150, 1503388, 1504001}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct GraphPlacementCase
{
    const char *name;
    bool onPipeWire;
    std::vector<int64_t> writeFrames;
    int64_t heldUsec; // the capture's lag the take is placed with
};

void PrintTo(const GraphPlacementCase &graph, std::ostream *out)
{
    *out << graph.name;
}

class TakePlacementOnTheGraph : public ::testing::TestWithParam<GraphPlacementCase>
{
};

// The capture asked for 20 ms, so its node latency gives 512 frames; the
// reports may show the graph at another quantum.
TEST_P(TakePlacementOnTheGraph, TakesTheMeasuredCycleForTheCapturesLag)
{
    const GraphPlacementCase &graph = GetParam();
    constexpr int64_t askedCycleUsec = 10666;
    TakePlacement placement(captureRate, recordingStartUsec);
    if (graph.onPipeWire)
        placement.measureGraphCycle(graphRate);
    placement.holdBeyondReport(0, askedCycleUsec);
    for (const int64_t writeFrames : graph.writeFrames)
        placement.reported(writeFrames);
    for (size_t trip = 0; trip < TakePlacement::roundTripsToPlace; ++trip)
        placement.addRoundTrip(reportPlacing(5000));
    placement.place();
    // Within a frame: the asked cycle and the difference are rounded apart.
    EXPECT_NEAR(placement.firstFrame(), 5000 + usecToFrames(graph.heldUsec, captureRate), 1);
    // The stop takes the same lag.
    placement.stopAt(reportPlacing(90000), recordingStartUsec);
    EXPECT_NEAR(placement.endFrame(), 90000 + usecToFrames(graph.heldUsec, captureRate), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Graphs, TakePlacementOnTheGraph,
    ::testing::Values(
        GraphPlacementCase {"quantum1024", true, indicesCyclesApart(1024, {1, 1, 2, 1}), 21333},
        GraphPlacementCase {"quantum256", true, indicesCyclesApart(256, {4, 3, 4, 3}), 5333},
        GraphPlacementCase {"unmeasuredKeepsTheAskedCycle", true, indicesCyclesApart(1024, {1}),
                            10666},
        GraphPlacementCase {"notPipeWire", false, indicesCyclesApart(1024, {1, 1, 2, 1}), 10666}),
    [](const auto &info) { return std::string(info.param.name); });

// A take without a song on PipeWire: the graph ends a cycle of `quantum`
// frames at 48 kHz from captureZeroUsec on, and the server hands the capture
// over at the cycles' ends in whole fragments, keeping what is left of a cycle
// for later. Its reports, stamped when asked, hold the index of the last cycle.
struct AloneCase
{
    const char *name;
    bool onPipeWire;
    bool withSong;
    int64_t quantum;
    int64_t fragment;
    std::vector<int64_t> lateUsec; // each delivery's wake-up after its cycle's end, in turn
    int64_t earlyUsec; // how much early the take's placement comes out
};

void PrintTo(const AloneCase &alone, std::ostream *out)
{
    *out << alone.name;
}

class TakePlacementAlone : public ::testing::TestWithParam<AloneCase>
{
};

TEST_P(TakePlacementAlone, IsPlacedByTheCaptureAtACyclesEnd)
{
    const AloneCase &alone = GetParam();
    constexpr int rate = 48000;
    const int64_t cycleUsec = alone.quantum * 1000000 / rate;
    // The recording starts 3 ms into the graph's 40th cycle.
    const int64_t captureZeroUsec = recordingStartUsec - 39 * cycleUsec - 3000;
    TakePlacement placement(rate, recordingStartUsec);
    if (alone.onPipeWire)
        placement.measureGraphCycle(rate);
    placement.holdBeyondReport(0, cycleUsec);
    if (alone.withSong)
        // A song heard from the recording's start, by a report of the same moment.
        placement.startWith({recordingStartUsec, 0, 0, 0}, HeardStreamClock {}, 0, rate);
    int64_t held = 0;
    size_t delivery = 0;
    for (int64_t cycle = 1; cycle <= 40; ++cycle) {
        held += alone.quantum;
        const int64_t fragments = held / alone.fragment;
        if (fragments == 0)
            continue;
        held -= fragments * alone.fragment;
        const int64_t at = captureZeroUsec + cycle * alone.quantum * 1000000 / rate
            + alone.lateUsec[delivery++ % alone.lateUsec.size()];
        placement.captured(at, fragments * alone.fragment);
        // The report asked for at the delivery holds the cycle's write index.
        placement.reported(cycle * alone.quantum);
    }
    // Reports stamped 7.111 ms after the start, 10.111 ms after their cycle's
    // end: each puts the take that much early.
    for (size_t trip = 0; trip < TakePlacement::roundTripsToPlace; ++trip) {
        StreamReport report;
        report.atUsec = recordingStartUsec + 7111;
        report.indexUsec = 39 * cycleUsec;
        placement.addRoundTrip(report);
    }
    placement.place();
    // The sound at the start is in the capture that long after its zero, and
    // one cycle later for the capture's lag.
    const int64_t heldUsec = recordingStartUsec - captureZeroUsec + cycleUsec;
    // Within two frames: the cycle is counted in whole microseconds.
    EXPECT_NEAR(placement.firstFrame(), usecToFrames(heldUsec - alone.earlyUsec, rate), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Deliveries, TakePlacementAlone,
    ::testing::Values(
        AloneCase {"everyCycleWholeTheSoonestPlaces",
                   true,
                   false,
                   512,
                   512,
                   {900, 350, 2400, 120, 800, 1500, 260, 90, 700, 3100, 400, 150},
                   90},
        AloneCase {"wakeUpsAllLateBySome", true, false, 512, 512, {400, 380, 420, 390}, 380},
        // 20 ms fragments: one delivery in 15 leaves nothing behind, and it came late.
        AloneCase {"quantum1024TheWholeOneCameLate",
                   true,
                   false,
                   1024,
                   960,
                   {300, 450, 120, 600, 380, 250, 500, 700, 330, 410, 260, 550, 290, 1900, 150},
                   120},
        // Two wake-ups late by more than half a cycle.
        AloneCase {"quantum1024WakeUpsFarLate",
                   true,
                   false,
                   1024,
                   960,
                   {300, 450, 120, 12500, 380, 250, 500, 700, 330, 410, 16100, 550, 290, 200, 150},
                   120},
        AloneCase {"quantum256EveryFourCyclesOrThree",
                   true,
                   false,
                   256,
                   960,
                   {300, 450, 120, 600, 380, 1250, 500, 700},
                   120},
        AloneCase {"withASongTheReportsPairWithItsOwn",
                   true,
                   true,
                   512,
                   512,
                   {900, 350, 2400, 120, 800, 1500},
                   10111},
        AloneCase {"notPipeWire", false, false, 512, 512, {900, 350, 2400, 120, 800, 1500}, 10111}),
    [](const auto &info) { return std::string(info.param.name); });

struct EndCase
{
    const char *name;
    int64_t cycleUsec;
    // How far into its cycle each report was stamped, the last one the stop's.
    std::vector<int64_t> lagsUsec;
};

void PrintTo(const EndCase &end, std::ostream *out)
{
    *out << end.name;
}

class TakePlacementEnd : public ::testing::TestWithParam<EndCase>
{
};

// A placed take's end: the sound heard at the stop, however far into its
// cycle the stop's own report was stamped.
TEST_P(TakePlacementEnd, CarriesTheCaptureOnFromItsReports)
{
    const EndCase &end = GetParam();
    constexpr int rate = 48000;
    // The truth: the capture's stream time 0 holds the sound heard here.
    const int64_t captureZeroUsec = recordingStartUsec - 31'250;
    TakePlacement placement(rate, recordingStartUsec);
    placement.holdBeyondReport(0, end.cycleUsec);
    // A report stamped `lag` into its cycle holds the index of the cycle's start.
    const auto report = [&](int64_t atUsec, int64_t lagUsec) {
        StreamReport capture;
        capture.atUsec = atUsec;
        capture.indexUsec = atUsec - captureZeroUsec - end.cycleUsec - lagUsec;
        return capture;
    };
    placement.place();
    // Reports about a second apart, as the server sends them unasked.
    int64_t atUsec = recordingStartUsec + 400'000;
    for (size_t each = 0; each + 1 < end.lagsUsec.size(); ++each, atUsec += 1'013'000)
        placement.follow(report(atUsec, end.lagsUsec[each]));
    const int64_t stopUsec = atUsec + 3'217;
    placement.stopAt(report(atUsec, end.lagsUsec.back()), stopUsec);
    // Within the least lag of the reports and what the clock gave way by since
    // (200 ppm): 1 ms.
    EXPECT_NEAR(double(placement.endFrame()),
                double(usecToFrames(stopUsec - captureZeroUsec, rate)), double(rate) / 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, TakePlacementEnd,
    ::testing::Values(EndCase {"pulseAudioExact", 0, {0, 0, 0}},
                      EndCase {"pipeWireStopLateInItsCycle", 10'666, {4'100, 130, 7'700, 9'800}},
                      EndCase {"pipeWireStopEarlyInItsCycle", 21'333, {17'000, 3'500, 60}},
                      EndCase {"pipeWireOnlyTheStopsReport", 5'333, {90}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
