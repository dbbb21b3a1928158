// The SDL2 engine in real time on SDL's disk driver, which plays into one
// file and records from another. Everything is judged from the samples and
// frame counts in those files; the waits only give the engine time to run.

#include "audioengine.h"
#include "tempdir.h"
#include "tmediaplayer.h"
#include "wavfixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 44100;

// A sample value that names its frame, so order and gaps show; never 0.
float ramp(int64_t frame)
{
    return float((frame % 16000) + 1) / 32768.0f;
}

// The index in the ramp of a sample, or -1 when it is none of its values.
int64_t rampIndex(float sample)
{
    const float steps = sample * 32768.0f - 1.0f;
    if (steps < 0 || steps >= 16000 || steps != float(int64_t(steps)))
        return -1;
    return int64_t(steps);
}

// Samples with consecutive ramp values from `first` on, for `count` frames
// spaced `stride` apart; returns how many are.
int64_t rampRun(const std::vector<float> &samples, size_t first, int64_t count, size_t stride)
{
    if (first >= samples.size())
        return 0;
    const int64_t start = rampIndex(samples[first]);
    int64_t run = 0;
    while (run < count && first + size_t(run) * stride < samples.size()
           && rampIndex(samples[first + size_t(run) * stride]) == (start + run) % 16000)
        ++run;
    return start < 0 ? 0 : run;
}

std::vector<float> readFloats(const std::string &path)
{
    const std::string bytes = readBytes(path);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Waits until the condition holds; a generous bound only keeps a broken
// engine from hanging the test run.
void waitUntil(const std::function<bool()> &condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(condition());
}

class SdlDiskEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The microphone file holds a ramp at the input format the engine asks for.
        std::vector<float> input(size_t(rate) * 30);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = ramp(int64_t(i));
        std::ofstream(inputFile, std::ios::binary)
            .write(reinterpret_cast<const char *>(input.data()),
                   std::streamsize(input.size() * sizeof(float)));
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", outputFile.c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", inputFile.c_str(), 1);
        engine = createSdlAudioEngine();
    }

    void openTake(TMediaPlayer &player, const std::string &name)
    {
        folder.write(name, readBytes(LARKHAVEN_TEMPLATE_FILE));
        player.FileName = folder.file(name);
        player.Open();
    }

    void openSong(TMediaPlayer &player, int64_t frames)
    {
        writeWav(folder.file("song.wav"), frames, rate, 1,
                 [](int64_t frame, int) { return ramp(frame); });
        player.FileName = folder.file("song.wav");
        player.Open();
    }

    // The output's left channel once the engine has closed its file.
    std::vector<float> heardLeft()
    {
        engine.reset();
        const std::vector<float> stereo = readFloats(outputFile);
        std::vector<float> left(stereo.size() / 2);
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = stereo[2 * i];
            EXPECT_EQ(stereo[2 * i], stereo[2 * i + 1]);
        }
        return left;
    }

    // Checks that the song's ramp was heard whole and in order.
    void expectSongHeard(int64_t songFrames)
    {
        const std::vector<float> left = heardLeft();
        const auto first
            = std::find_if(left.begin(), left.end(), [](float sample) { return sample != 0; });
        ASSERT_NE(first, left.end());
        const size_t start = size_t(first - left.begin());
        EXPECT_EQ(rampIndex(left[start]), 0);
        EXPECT_EQ(rampRun(left, start, songFrames, 1), songFrames);
    }

    // Checks that the saved take is the microphone's ramp without a gap, and
    // that its length is the length the player reported.
    void expectTakeSaved(const std::string &name, uint32_t length)
    {
        const WavContent take = readWav(folder.file(name));
        EXPECT_EQ(uint32_t(take.frames() * 1000 / rate), length);
        EXPECT_EQ(rampRun(take.samples, 0, take.frames(), 1), take.frames());
    }

    TempDir folder;
    const std::string outputFile = folder.file("output.raw");
    const std::string inputFile = folder.file("input.raw");
    std::unique_ptr<AudioEngine> engine;
};

TEST_F(SdlDiskEngine, RecordsTheMicrophoneInOrderAndSavesEveryFrame)
{
    TMediaPlayer recorder(*engine);
    openTake(recorder, "take.wav");
    ASSERT_EQ(recorder.Length(), 0u);
    recorder.StartRecording();
    waitUntil([&] { return recorder.Position() >= 1000; });
    recorder.Stop();
    const uint32_t length = recorder.Length();
    EXPECT_GE(length, 1000u);
    EXPECT_EQ(recorder.Position(), length);
    recorder.Save();
    ASSERT_EQ(recorder.Error(), 0) << recorder.ErrorMessage();
    expectTakeSaved("take.wav", length);
}

TEST_F(SdlDiskEngine, PlaysASongToItsEndInOrder)
{
    TMediaPlayer song(*engine);
    const int64_t songFrames = rate / 2 + 123;
    openSong(song, songFrames);
    song.Play();
    waitUntil([&] { return song.Mode() == TMPModes::mpStopped; });
    EXPECT_EQ(song.Position(), song.Length());
    song.Close();
    expectSongHeard(songFrames);
}

TEST_F(SdlDiskEngine, PlaysAndRecordsAtOnce)
{
    TMediaPlayer song(*engine);
    TMediaPlayer recorder(*engine);
    const int64_t songFrames = rate;
    openSong(song, songFrames);
    openTake(recorder, "take.wav");
    recorder.StartRecording();
    song.Play();
    waitUntil([&] { return song.Mode() == TMPModes::mpStopped; });
    recorder.Stop();
    EXPECT_EQ(song.Position(), song.Length());
    EXPECT_GT(recorder.Length(), 0u);
    recorder.Save();
    ASSERT_EQ(recorder.Error(), 0) << recorder.ErrorMessage();
    expectTakeSaved("take.wav", recorder.Length());
    song.Close();
    recorder.Close();
    expectSongHeard(songFrames);
}

// No audio driver at all: both devices are silent stand-ins that keep time.
TEST(SdlNoDevice, PlaysAndRecordsSilentlyInRealTimeAndSaysSoOnce)
{
    TempDir folder;
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    std::unique_ptr<AudioEngine> engine = createSdlAudioEngine();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("playing silently"), std::string::npos) << said;
    EXPECT_NE(said.find("recordings will be silent"), std::string::npos) << said;

    std::vector<std::string> notices;
    engine->onUserNotice = [&](const std::string &notice) { notices.push_back(notice); };
    TMediaPlayer song(*engine);
    writeWav(folder.file("song.wav"), rate / 4, rate, 2, [](int64_t, int) { return 0.5f; });
    song.FileName = folder.file("song.wav");
    song.Open();
    TMediaPlayer recorder(*engine);
    folder.write("take.wav", readBytes(LARKHAVEN_TEMPLATE_FILE));
    recorder.FileName = folder.file("take.wav");
    recorder.Open();

    for (int take = 0; take < 2; ++take) {
        recorder.StartRecording();
        song.Play();
        waitUntil([&] { return song.Mode() == TMPModes::mpStopped; });
        recorder.Stop();
    }
    EXPECT_EQ(song.Position(), song.Length());
    EXPECT_GT(recorder.Length(), 0u);
    EXPECT_EQ(notices,
              std::vector<std::string> {"No microphone was found: the recording will be silent."});
    recorder.Save();
    ASSERT_EQ(recorder.Error(), 0);
    for (float sample : readWav(folder.file("take.wav")).samples)
        ASSERT_EQ(sample, 0.0f);
}

} // namespace
