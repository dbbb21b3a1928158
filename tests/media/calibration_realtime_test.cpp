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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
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

    // Where the song lands in a take, in ms after the song frame that the
    // take's first frame should hold.
    std::optional<double> songInTake(Start start = Start::Together)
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
        const RoundTripReading reading
            = readRoundTrip(m_probe,
                            {samples.begin() + std::min<std::ptrdiff_t>(probeStart, samples.size()),
                             samples.end()});
        EXPECT_TRUE(reading.delayMs) << reading.refusal;
        return reading.delayMs;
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
        const auto delay = measure.songInTake();
        return delay.value_or(1e9);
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
    EXPECT_NEAR(measure.songInTake(Start::DuringSong).value_or(1e9), -25.0, 1.0)
        << "not applied to a recording started during the song";

    // Another output and input from now on: their pair has nothing kept.
    server->useOtherDevices();
    // The new null sink may be in its first long sleep.
    pause(2500);
    EXPECT_NEAR(songInTake(), 0.0, 1.0) << "the former pair's delay followed the device change";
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

    const auto before = measure.songInTake();
    ASSERT_TRUE(before);
    EXPECT_NEAR(*before, delayMs, 1.0) << "before the calibration";
    std::printf("take before calibration: %+.3f ms\n", *before);

    const CalibrationOutcome outcome = calibrateRoundTrip(*engine, calibrationFile());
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
        const auto after = measure.songInTake(start);
        ASSERT_TRUE(after) << how;
        std::printf("take %s after calibration: %+.3f ms\n", how, *after);
        EXPECT_NEAR(*after, 0.0, 1.0) << "a take " << how << " after the calibration";
    }
}

} // namespace
