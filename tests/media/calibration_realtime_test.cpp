// The calibration against real sound servers. On the private PulseAudio (a
// null sink whose monitor is the input) nothing lies beyond the server's
// reports; on a private PipeWire desk (calibration_desk_test.sh) a loopback
// adds a delay the server does not report, LARKHAVEN_DESK_DELAY_MS long.
// Where a take holds the song is read with the probe's own analysis: the song
// is the probe, so the take's reading is where the song landed.

#include "calibration/calibrationstore.h"
#include "calibration/roundtripcalibration.h"
#include "calibration/roundtripprobe.h"
#include "engines/audioengine.h"
#include "mediadevice.h"
#include "pulseenginefixture.h"
#include "pulseserver.h"
#include "statehome.h"
#include "tempdir.h"
#include "wavfixture.h"

#include <pulse/simple.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <regex>
#include <thread>

namespace {

void pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// How a take meets its song: started together (a session's Start), or
// Record pressed while the song plays.
enum class Start { Together, DuringSong };

// Takes of a song that is the probe after half a second of silence.
class TakeMeasure
{
public:
    TakeMeasure(AudioEngine &engine, int rate)
        : m_engine(engine)
        , m_probe(makeRoundTripProbe(rate))
        , m_lead(rate / 2)
    {
        writeWav(m_song, m_lead + int64_t(m_probe.samples.size()), rate, 1,
                 [this](int64_t frame, int) {
                     return frame < m_lead ? 0.0f : m_probe.samples[size_t(frame - m_lead)];
                 });
        writeWav(m_blank, 0, rate, 1);
    }

    // Where the song lands in a take: its delay in ms after the song frame
    // that the take's first frame should hold.
    RoundTripReading songInTake(Start start = Start::Together)
    {
        MediaDevice player(m_engine, m_song, SoundReader::Kind::Wave);
        const std::string takePath = m_folder.file("take.wav");
        std::filesystem::copy_file(m_blank, takePath,
                                   std::filesystem::copy_options::overwrite_existing);
        MediaDevice take(m_engine, takePath, SoundReader::Kind::Wave);
        int64_t songFrameAtTakeStart = 0;
        if (start == Start::Together) {
            take.record();
            player.play();
        } else {
            player.play();
            pause(300);
            // The take starts with the song heard at the press.
            songFrameAtTakeStart = player.positionFrames();
            take.record();
        }
        pause(int((m_lead + int64_t(m_probe.samples.size())) * 1000 / m_probe.rate) + 600);
        player.stop();
        take.stop();
        const std::string saved = m_folder.file("saved.wav");
        EXPECT_EQ(take.save(saved), "");
        // The take from the song frame where the probe begins.
        const std::vector<float> samples = readWav(saved).samples;
        const int64_t probeStart = m_lead - songFrameAtTakeStart;
        return readRoundTrip(
            m_probe,
            {samples.begin() + std::min<std::ptrdiff_t>(probeStart, samples.size()),
             samples.end()});
    }

private:
    AudioEngine &m_engine;
    TempDir m_folder;
    const RoundTripProbe m_probe;
    const int64_t m_lead;
    const std::string m_song = m_folder.file("probe.wav");
    const std::string m_blank = m_folder.file("blank.wav");
};

const std::regex success(
    R"(calibrated: [+-]\d+\.\d\d ms beyond the server's own latency, for output .+ and input .+)");

class PulseCalibrationTest : public PulseEngineFixture
{
protected:
    std::vector<StoredCalibration> kept() const { return loadCalibrations(calibrationFile()); }

    ScopedStateHome state;
};

TEST_F(PulseCalibrationTest, FindsNothingBeyondTheReportsOfAPlainLoopback)
{
    for (int run = 0; run < 3; ++run) {
        const CalibrationOutcome outcome = calibrateRoundTrip(*engine, calibrationFile());
        ASSERT_TRUE(outcome.calibrated) << outcome.message;
        EXPECT_TRUE(std::regex_match(outcome.message, success)) << outcome.message;
        EXPECT_NE(outcome.message.find("for output Null Output and input Monitor of Null Output"),
                  std::string::npos)
            << outcome.message;
        const auto stored = kept();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].pair, (DevicePair {"null", "", "null.monitor", "", 44100}));
        EXPECT_NEAR(stored[0].delayMs, 0.0, 0.1) << "run " << run << ": " << outcome.details;
        RecordProperty("delay_ms_run" + std::to_string(run), std::to_string(stored[0].delayMs));
    }
}

struct Refusal
{
    const char *name;
    void (*desk)(PulseServer &);
    const char *reason;
};

void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.name;
}

class PulseRefusalTest : public PulseCalibrationTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(PulseRefusalTest, SaysWhyOnOneLineAndKeepsNothing)
{
    GetParam().desk(*server);
    const CalibrationOutcome outcome = calibrateRoundTrip(*engine, calibrationFile());
    server->stopNoise();
    EXPECT_FALSE(outcome.calibrated);
    EXPECT_EQ(outcome.message.rfind(std::string("not calibrated: ") + GetParam().reason, 0), 0u)
        << outcome.message;
    EXPECT_EQ(outcome.message.find('\n'), std::string::npos);
    EXPECT_TRUE(kept().empty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, PulseRefusalTest,
                         ::testing::Values(Refusal {"InputHearsNothingOfTheOutput",
                                                    [](PulseServer &s) { s.useSilentInput(); },
                                                    "the probe was not heard"},
                                           Refusal {"NoisyInput",
                                                    [](PulseServer &s) { s.startNoise(1.5f); },
                                                    "too noisy"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PulseCalibrationTest, TakesAddTheDelayKeptForTheirOwnPairOnlyFromTheNextTakeOn)
{
    TakeMeasure measure(*engine, 44100);
    const DevicePair plain {"null", "", "null.monitor", "", 44100};
    const auto songInTake = [&] {
        const RoundTripReading reading = measure.songInTake();
        EXPECT_TRUE(reading.delayMs) << reading.refusal;
        return reading.delayMs.value_or(1e9);
    };
    EXPECT_NEAR(songInTake(), 0.0, 1.0) << "nothing kept yet";

    DevicePair otherInput = plain;
    otherInput.input = "alsa_input.usb-microphone";
    ASSERT_EQ(storeCalibration(calibrationFile(), {otherInput, 25.0}), "");
    DevicePair otherRate = plain;
    otherRate.rate = 48000;
    ASSERT_EQ(storeCalibration(calibrationFile(), {otherRate, 25.0}), "");
    EXPECT_NEAR(songInTake(), 0.0, 1.0) << "another pair's delay was applied";

    // A take skips the delay kept for its pair, so a song the devices did not
    // delay lands that much early: the next take shows it, with no restart.
    ASSERT_EQ(storeCalibration(calibrationFile(), {plain, 25.0}), "");
    EXPECT_NEAR(songInTake(), -25.0, 1.0) << "the pair's own delay was not applied";
    const RoundTripReading duringSong = measure.songInTake(Start::DuringSong);
    EXPECT_NEAR(duringSong.delayMs.value_or(1e9), -25.0, 1.0)
        << "not applied to a recording started during the song: " << duringSong.refusal;

    // Another output and input from now on: their pair has nothing kept.
    server->useOtherDevices();
    // The new null sink may be in its first long sleep.
    pause(2500);
    EXPECT_NEAR(songInTake(), 0.0, 1.0) << "the former pair's delay followed the device change";
}

// On the PipeWire desk: what the null sink played (its monitor) and, with a
// loopback, what came out of it (its source), recorded all along. A loaded
// machine makes the desk lose a graph cycle of sound now and then, with the
// engine at no fault: the pulse server let the sink play a cycle without the
// song (a probe's burst came 5.3 ms late on the sink at quantum 256, once in
// some fifty takes), and pw-loopback, left at normal priority, skipped a cycle
// every few seconds at a load of 18 (in real time, seldom), so every sound
// after it came out a cycle earlier. A take across such a loss reads a cycle
// off, or its bursts disagree. The sink plays a probe's bursts whole and as
// far apart as they were written; the loopback's two ends move on by the same
// cycles, so each sound comes out as far after it went in as the one before,
// and as long.
class DeskWitness
{
public:
    DeskWitness(int rate, bool throughLoopback)
        : m_probe(makeRoundTripProbe(rate))
    {
        m_sides.push_back(std::make_unique<Side>("nul.monitor", rate));
        if (throughLoopback)
            m_sides.push_back(std::make_unique<Side>("delayed", rate));
        // A first sound, for the first measurement to be judged against.
        const pa_sample_spec spec {PA_SAMPLE_FLOAT32LE, uint32_t(rate), 1};
        pa_simple *marker = pa_simple_new(nullptr, "desk witness", PA_STREAM_PLAYBACK, "nul",
                                          "marker", &spec, nullptr, nullptr, nullptr);
        if (marker) {
            const std::vector<float> click(m_probe.burst.begin(),
                                           m_probe.burst.begin() + std::ptrdiff_t(rate / 10));
            pa_simple_write(marker, click.data(), click.size() * sizeof(float), nullptr);
            pa_simple_drain(marker, nullptr);
            pa_simple_free(marker);
        }
        // Whatever came out before the marker is no sound of the tests.
        for (int waited = 0; waited < 1000 && !m_marked; waited += 50) {
            pause(50);
            const std::vector<Run> in = soundRuns(m_sides[0]->samples());
            const std::vector<Run> out = throughLoopback ? soundRuns(m_sides[1]->samples()) : in;
            if (in.empty() || out.empty() || out.back().length != in.back().length)
                continue;
            m_judged = {in.size(), out.size()};
            m_lag = out.back().start - in.back().start;
            m_marked = true;
        }
    }

    // Every side records, and the marker was heard as it was played.
    bool recording() const
    {
        return m_marked && std::all_of(m_sides.begin(), m_sides.end(), [](const auto &side) {
                   return side->stream;
               });
    }

    // Whether the desk passed every sound since the last call whole. A sound
    // is a run of samples with no stretch of silence in it.
    bool passedWhole()
    {
        std::array<std::vector<Run>, 2> runs;
        const bool throughLoopback = m_sides.size() > 1;
        const auto caughtUp
            = [&] { return runs[1].size() - m_judged[1] >= runs[0].size() - m_judged[0]; };
        // The loopback's output lags by its delay: what went in comes out
        // within a second.
        for (int waited = 0; waited < 1000; waited += 50) {
            runs[0] = soundRuns(m_sides[0]->samples());
            runs[1] = throughLoopback ? soundRuns(m_sides[1]->samples()) : runs[0];
            if (caughtUp())
                break;
            pause(50);
        }
        // The sink: each burst whole, a probe's bursts as far apart as written.
        const int64_t burstFrames = int64_t(m_probe.burst.size());
        const int64_t apart = int64_t(m_probe.burstStarts[1] - m_probe.burstStarts[0]);
        bool whole = true;
        for (size_t in = m_judged[0]; in < runs[0].size(); ++in) {
            const int64_t sincePrevious = in > 0 ? runs[0][in].start - runs[0][in - 1].start : 0;
            if (runs[0][in].length != burstFrames
                || (in > m_judged[0] && sincePrevious < apart * 3 / 2 && sincePrevious != apart))
                whole = false;
        }
        // The loopback.
        if (runs[1].size() - m_judged[1] != runs[0].size() - m_judged[0])
            whole = false;
        for (size_t in = m_judged[0], out = m_judged[1];
             in < runs[0].size() && out < runs[1].size(); ++in, ++out) {
            const int64_t lag = runs[1][out].start - runs[0][in].start;
            if ((m_lag && lag != *m_lag) || runs[1][out].length != runs[0][in].length)
                whole = false;
            m_lag = lag;
        }
        m_judged = {runs[0].size(), runs[1].size()};
        return whole;
    }

private:
    struct Side
    {
        Side(const char *device, int rate)
        {
            const pa_sample_spec spec {PA_SAMPLE_FLOAT32LE, uint32_t(rate), 1};
            pa_buffer_attr attributes {};
            attributes.maxlength = uint32_t(-1);
            attributes.fragsize = uint32_t(rate / 100 * int(sizeof(float)));
            stream = pa_simple_new(nullptr, "desk witness", PA_STREAM_RECORD, device, device, &spec,
                                   nullptr, &attributes, nullptr);
            if (stream)
                reader = std::thread([this, rate] {
                    std::vector<float> fragment(size_t(rate / 100));
                    while (!done
                           && pa_simple_read(stream, fragment.data(),
                                             fragment.size() * sizeof(float), nullptr)
                               == 0) {
                        const std::lock_guard lock(mutex);
                        recorded.insert(recorded.end(), fragment.begin(), fragment.end());
                    }
                });
        }
        ~Side()
        {
            done = true;
            if (reader.joinable())
                reader.join();
            if (stream)
                pa_simple_free(stream);
        }
        std::vector<float> samples()
        {
            const std::lock_guard lock(mutex);
            return recorded;
        }

        pa_simple *stream = nullptr;
        std::atomic<bool> done {false};
        std::mutex mutex;
        std::vector<float> recorded;
        std::thread reader;
    };

    struct Run
    {
        int64_t start;
        int64_t length;
    };

    // The runs of sound that have ended: the bursts step between +-0.1, never
    // near silence within.
    static std::vector<Run> soundRuns(const std::vector<float> &samples)
    {
        constexpr float silence = 0.03f;
        constexpr int64_t silentFrames = 20;
        std::vector<Run> runs;
        int64_t start = -1;
        int64_t last = 0;
        for (int64_t frame = 0; frame < int64_t(samples.size()); ++frame) {
            if (std::fabs(samples[size_t(frame)]) > silence) {
                if (start < 0)
                    start = frame;
                last = frame;
            } else if (start >= 0 && frame - last >= silentFrames) {
                runs.push_back({start, last + 1 - start});
                start = -1;
            }
        }
        return runs;
    }

    const RoundTripProbe m_probe;
    std::vector<std::unique_ptr<Side>> m_sides;
    // Runs judged so far on each side, and how far the last came out after it went in.
    std::array<size_t, 2> m_judged {};
    std::optional<int64_t> m_lag;
    bool m_marked = false;
};

// Measures again, twice at most, while the desk lost sound; says so.
template<class Measure>
auto measuredWhole(DeskWitness &witness, const char *what, Measure measure)
{
    auto result = measure();
    for (int again = 0; again < 2 && !witness.passedWhole(); ++again) {
        std::printf("the desk lost sound during %s (a loaded machine): measured again\n", what);
        result = measure();
    }
    return result;
}

// On the PipeWire desk the script sets up: the delay the loopback adds shows in
// a take until it is calibrated, and never after.
TEST(PipeWireDeskCalibration, MeasuresTheInjectedDelayAndTakesHoldTheSongAfterwards)
{
    const char *injected = std::getenv("LARKHAVEN_DESK_DELAY_MS");
    if (!injected)
        GTEST_SKIP() << "run by calibration_desk_test.sh on a PipeWire desk";
    const double delayMs = std::atof(injected);
    ScopedStateHome state;
    const auto engine = createPulseAudioEngine();
    ASSERT_NE(engine, nullptr);
    TakeMeasure measure(*engine, 48000);
    DeskWitness witness(48000, true);
    ASSERT_TRUE(witness.recording()) << "the sink and the loopback cannot be recorded";

    const RoundTripReading before = measuredWhole(witness, "the take before the calibration",
                                                  [&] { return measure.songInTake(); });
    ASSERT_TRUE(before.delayMs) << before.refusal;
    EXPECT_NEAR(*before.delayMs, delayMs, 1.0) << "before the calibration";
    std::printf("take before calibration: %+.3f ms\n", *before.delayMs);

    const CalibrationOutcome outcome = measuredWhole(
        witness, "the calibration", [&] { return calibrateRoundTrip(*engine, calibrationFile()); });
    ASSERT_TRUE(outcome.calibrated) << outcome.message;
    std::printf("%s\n%s\n", outcome.details.c_str(), outcome.message.c_str());
    EXPECT_TRUE(std::regex_match(outcome.message, success)) << outcome.message;
    const auto stored = loadCalibrations(calibrationFile());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].pair.output, "nul");
    EXPECT_EQ(stored[0].pair.input, "delayed");
    EXPECT_NEAR(stored[0].delayMs, delayMs, 0.1);

    for (const Start start : {Start::Together, Start::DuringSong, Start::Together}) {
        const char *how = start == Start::Together ? "started with the song" : "during the song";
        const RoundTripReading after
            = measuredWhole(witness, how, [&] { return measure.songInTake(start); });
        ASSERT_TRUE(after.delayMs) << how << ": " << after.refusal;
        std::printf("take %s after calibration: %+.3f ms\n", how, *after.delayMs);
        EXPECT_NEAR(*after.delayMs, 0.0, 1.0) << "a take " << how << " after the calibration";
    }
}

// On the PipeWire desk quanta_desk_test.sh runs it on, with the graph's
// quantum forced to LARKHAVEN_DESK_QUANTUM and nothing calibrated: takes
// started with the song and pressed during it hold the song where it was
// heard, whatever cycle the graph runs at.
TEST(PipeWireDeskQuantum, TakesHoldTheSongAtTheGraphsQuantum)
{
    const char *quantum = std::getenv("LARKHAVEN_DESK_QUANTUM");
    if (!quantum)
        GTEST_SKIP() << "run by quanta_desk_test.sh on a PipeWire desk";
    ScopedStateHome state;
    const auto engine = createPulseAudioEngine();
    ASSERT_NE(engine, nullptr);
    TakeMeasure measure(*engine, 48000);
    DeskWitness witness(48000, false);
    ASSERT_TRUE(witness.recording()) << "the sink cannot be recorded";
    for (const Start start : {Start::Together, Start::DuringSong, Start::Together}) {
        const char *how = start == Start::Together ? "started with the song" : "during the song";
        const RoundTripReading reading
            = measuredWhole(witness, how, [&] { return measure.songInTake(start); });
        ASSERT_TRUE(reading.delayMs) << how << ": " << reading.refusal;
        std::printf("quantum %s, take %s: %+.3f ms\n", quantum, how, *reading.delayMs);
        EXPECT_NEAR(*reading.delayMs, 0.0, 1.0) << "a take " << how << " at quantum " << quantum;
    }
}

} // namespace
