// The input level end to end on SDL's disk driver: the microphone file holds
// a known signal, the engine captures it in real time, the device's I/O
// thread measures it, and the level is judged against the saved take.

#include "engines/audioengine.h"
#include "inputlevelmeter.h"
#include "tempdir.h"
#include "tmediaplayer.h"
#include "wavfixture.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 44100;

class SdlInputLevel : public ::testing::Test
{
protected:
    // The microphone file, raw floats at the take's format, then the engine.
    void startEngine(const std::vector<float> &microphone)
    {
        std::ofstream(inputFile, std::ios::binary)
            .write(reinterpret_cast<const char *>(microphone.data()),
                   std::streamsize(microphone.size() * sizeof(float)));
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", folder.file("output.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", inputFile.c_str(), 1);
        engine = createSdlAudioEngine();
        recorder = std::make_unique<TMediaPlayer>(*engine);
        folder.write("take.wav", readBytes(LARKHAVEN_TEMPLATE_FILE));
        recorder->FileName = folder.file("take.wav");
        recorder->Open();
    }

    // Records until the take holds `milliseconds`; the level is read while
    // it records, as the window reads it.
    InputLevel recordFor(uint32_t milliseconds)
    {
        recorder->StartRecording();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (recorder->Position() < milliseconds && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const InputLevel whileRecording = recorder->inputLevel();
        recorder->Stop();
        return whileRecording;
    }

    std::vector<float> savedTake()
    {
        recorder->Save();
        EXPECT_EQ(recorder->Error(), 0) << recorder->ErrorMessage();
        return readWav(folder.file("take.wav")).samples;
    }

    void TearDown() override
    {
        recorder.reset();
        engine.reset();
    }

    TempDir folder;
    const std::string inputFile = folder.file("input.raw");
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<TMediaPlayer> recorder;
};

TEST_F(SdlInputLevel, SineAtMinus6DbfsReadsPeakMinus6AndRmsMinus9)
{
    std::vector<float> sine(size_t(rate) * 20);
    const double amplitude = std::pow(10.0, -6.0 / 20);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(amplitude * std::sin(2 * std::numbers::pi * 997 * double(i) / rate));
    startEngine(sine);
    const InputLevel whileRecording = recordFor(1500);
    EXPECT_NEAR(whileRecording.peakDb, -6.0, 0.1);
    EXPECT_NEAR(whileRecording.rmsDb, -9.0, 0.1);
    EXPECT_FALSE(whileRecording.clipped);
    const InputLevel stopped = recorder->inputLevel();
    EXPECT_NEAR(stopped.peakDb, -6.0, 0.1);
    EXPECT_NEAR(stopped.rmsDb, -9.0, 0.1);
    EXPECT_FALSE(stopped.heardNothing);
}

// A square wave whose full-scale half-periods are runs of two samples, then
// from a known point runs of three: the light comes on at the third sample
// of the first run of three, found again in the saved take, and not before.
TEST_F(SdlInputLevel, SquareWaveLightsTheClipAtTheThirdFullScaleSample)
{
    std::vector<float> square;
    const int runsOfTwo = 30011;
    for (int run = 0; run < runsOfTwo; ++run) {
        const float sign = run % 2 ? -1.0f : 1.0f;
        square.insert(square.end(), {sign, sign, 0.5f * sign});
    }
    while (square.size() < size_t(rate) * 20) {
        const float sign = square.size() % 2 ? -1.0f : 1.0f;
        square.insert(square.end(), {sign, sign, sign, 0.25f * sign});
    }
    startEngine(square);
    const InputLevel level = recordFor(3000);
    ASSERT_TRUE(level.clipped);

    const std::vector<float> take = savedTake();
    int64_t firstRunOfThree = -1;
    int fullScaleRuns = 0;
    int run = 0;
    for (size_t frame = 0; frame < take.size() && firstRunOfThree < 0; ++frame) {
        run = std::fabs(take[frame]) >= InputLevelMeter::fullScale ? run + 1 : 0;
        fullScaleRuns += run == 1;
        if (run == 3)
            firstRunOfThree = int64_t(frame);
    }
    // The take begins with the microphone's first sample (its first run may be cut short).
    EXPECT_NEAR(fullScaleRuns, runsOfTwo + 1, 1);
    EXPECT_EQ(recorder->inputLevel().clipFrame, firstRunOfThree);
}

TEST_F(SdlInputLevel, SilentMicrophoneHeardNothingAfterFiveSeconds)
{
    // A hum at -56 dBFS: a microphone that is on but hears nothing to speak of.
    std::vector<float> hum(size_t(rate) * 30);
    for (size_t i = 0; i < hum.size(); ++i)
        hum[i] = float(0.0015 * std::sin(2 * std::numbers::pi * 50 * double(i) / rate));
    startEngine(hum);
    EXPECT_FALSE(recordFor(4000).heardNothing);
    EXPECT_FALSE(recorder->inputLevel().heardNothing);
    recorder->setPosition(0);
    recordFor(5100);
    EXPECT_TRUE(recorder->inputLevel().heardNothing);
}

} // namespace
