// The SDL2 engine in real time on SDL's disk driver, which plays into one
// file and records from another. Everything is judged from the samples and
// frame counts in those files; the waits only give the engine time to run.

#include "engines/audioengine.h"
#include "tempdir.h"
#include "tmediaplayer.h"
#include "wavfixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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

// Whether the process holds the file open (SDL's disk driver opens its files
// with the device).
bool heldOpen(const std::string &path)
{
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path)
            return true;
    }
    return false;
}

// The heard sound without its silences: the song's frames in the order heard.
std::vector<float> withoutSilence(const std::vector<float> &samples)
{
    std::vector<float> sound;
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(sound),
                 [](float sample) { return sample != 0; });
    return sound;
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

    // The output's left channel once the engine has closed its file; unless
    // told otherwise, the right channel must be the same.
    std::vector<float> heardLeft(bool rightTheSame = true)
    {
        engine.reset();
        const std::vector<float> stereo = readFloats(outputFile);
        std::vector<float> left(stereo.size() / 2);
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = stereo[2 * i];
            if (rightTheSame) {
                EXPECT_EQ(stereo[2 * i], stereo[2 * i + 1]);
            }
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

// A song started with a recording sets where the take starts even when a
// loaded machine is slow between the two calls of the click: the microphone's
// buffers that came before the song was heard are left out.
TEST_F(SdlDiskEngine, SongStartedWithTheRecordingSetsTheTakesStartOnASlowClick)
{
    TMediaPlayer song(*engine);
    TMediaPlayer recorder(*engine);
    openSong(song, rate / 2 + 77);
    openTake(recorder, "take.wav");
    constexpr int slowMs = 90;
    recorder.StartRecording();
    std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
    song.Play();
    waitUntil([&] { return song.Mode() == TMPModes::mpStopped; });
    recorder.Stop();
    recorder.Save();
    ASSERT_EQ(recorder.Error(), 0) << recorder.ErrorMessage();
    const WavContent take = readWav(folder.file("take.wav"));
    ASSERT_GT(take.frames(), 0);
    // The microphone's ramp names its frame: the take's first is one captured
    // after the song's Play, at least.
    EXPECT_GE(rampIndex(take.samples.front()), int64_t(slowMs) * rate / 1000);
}

// Stop leaves the position at the end of what the device was given, which it
// plays out, so Play goes on from the next frame: nothing heard twice, nothing
// left out, whether Play follows at once or after a pause.
TEST_F(SdlDiskEngine, StopThenPlayRepeatsAndSkipsNothing)
{
    TMediaPlayer song(*engine);
    const int64_t songFrames = 2 * rate + 321;
    openSong(song, songFrames);
    for (const int pauseMs : {0, 150, 0}) {
        SCOPED_TRACE(pauseMs);
        song.Play();
        const uint32_t from = song.Position();
        waitUntil([&] { return song.Position() >= from + 300; });
        song.Stop();
        const uint32_t stoppedAt = song.Position();
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        EXPECT_EQ(song.Position(), stoppedAt);
    }
    song.Play();
    waitUntil([&] { return song.Mode() == TMPModes::mpStopped; });
    song.Close();
    const std::vector<float> heard = withoutSilence(heardLeft());
    ASSERT_EQ(int64_t(heard.size()), songFrames);
    EXPECT_EQ(rampIndex(heard.front()), 0);
    EXPECT_EQ(rampRun(heard, 0, songFrames, 1), songFrames);
}

// Record pressed while the song plays stops the song, starts the recording and
// plays the song on: the song goes on where it was heard, without a jump back.
TEST_F(SdlDiskEngine, RecordDuringPlaybackGoesOnWithTheSong)
{
    TMediaPlayer song(*engine);
    TMediaPlayer recorder(*engine);
    const int64_t songFrames = 2 * rate;
    openSong(song, songFrames);
    openTake(recorder, "take.wav");
    song.Play();
    waitUntil([&] { return song.Position() >= 500; });
    song.Stop();
    recorder.StartRecording();
    song.Play();
    waitUntil([&] { return song.Mode() == TMPModes::mpStopped; });
    recorder.Stop();
    EXPECT_GT(recorder.Length(), 0u);
    song.Close();
    recorder.Close();
    // No frame of the song heard twice or left out.
    const std::vector<float> heard = withoutSilence(heardLeft());
    ASSERT_EQ(int64_t(heard.size()), songFrames);
    EXPECT_EQ(rampRun(heard, 0, songFrames, 1), songFrames);
}

// One press of Record while the song plays, as the window makes it, with the
// machine slow between the recording's start and the song's Play by `slowMs`
// (a microphone slow to open, a loaded machine), and the recording stopped
// `recordMs` after the press; without the microphone when `microphone` is false.
struct RecordPress
{
    int slowMs;
    int recordMs;
    bool microphone;
};

// Record pressed while the song plays goes on with the song without a gap:
// no buffer of silence between the stopped song and its Play, whatever comes
// between them, and each take is the microphone's sound without a gap (after
// silence for what the microphone did not catch while it opened).
TEST_F(SdlDiskEngine, RecordWhileTheSongPlaysLeavesNoSilenceInTheSong)
{
    const std::vector<RecordPress> presses = {
        {0, 400, true}, {40, 400, true}, {100, 300, true},
        {0, 0, true},   {60, 0, true},   {0, 300, false},
    };
    TMediaPlayer song(*engine);
    const int64_t songFrames = int64_t(presses.size() + 2) * rate + 321;
    openSong(song, songFrames);
    std::vector<std::string> notices;
    testing::internal::CaptureStderr();
    song.Play();
    for (size_t i = 0; i < presses.size(); ++i) {
        const RecordPress &press = presses[i];
        SCOPED_TRACE(i);
        const uint32_t from = song.Position();
        waitUntil([&] { return song.Position() >= from + 600; });
        if (!press.microphone)
            std::filesystem::remove(inputFile);
        TMediaPlayer recorder(*engine);
        recorder.notices.onUserNotice
            = [&](const std::string &notice) { notices.push_back(notice); };
        const std::string name = "take" + std::to_string(i) + ".wav";
        openTake(recorder, name);
        song.Stop();
        recorder.StartRecording();
        std::this_thread::sleep_for(std::chrono::milliseconds(press.slowMs));
        song.Play();
        if (press.recordMs > 0) {
            // The position moves on from the press, as the song does.
            const uint32_t playedFrom = song.Position();
            std::this_thread::sleep_for(std::chrono::milliseconds(press.recordMs / 3));
            EXPECT_GT(song.Position(), playedFrom + uint32_t(press.recordMs / 6));
            std::this_thread::sleep_for(
                std::chrono::milliseconds(press.recordMs - press.recordMs / 3));
        }
        recorder.Stop();
        recorder.Save();
        ASSERT_EQ(recorder.Error(), 0) << recorder.ErrorMessage();
        const WavContent take = readWav(folder.file(name));
        EXPECT_EQ(uint32_t(take.frames() * 1000 / rate), recorder.Length());
        const auto sound = std::find_if(take.samples.begin(), take.samples.end(),
                                        [](float sample) { return sample != 0; });
        const size_t soundFrom = size_t(sound - take.samples.begin());
        const int64_t soundFrames = take.frames() - int64_t(soundFrom);
        if (press.microphone && press.recordMs > 0) {
            EXPECT_GT(soundFrames, int64_t(press.recordMs - 100) * rate / 1000);
        }
        if (!press.microphone) {
            EXPECT_EQ(soundFrames, 0);
        }
        EXPECT_EQ(rampRun(take.samples, soundFrom, soundFrames, 1), soundFrames);
        recorder.Close();
    }
    waitUntil([&] { return song.Mode() == TMPModes::mpStopped; });
    song.Close();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("recordings will be silent"), std::string::npos) << said;
    EXPECT_EQ(notices,
              std::vector<std::string> {"No microphone was found: the recording will be silent."});
    // The song from its first frame to its last, every frame once, in order,
    // with no silence between.
    expectSongHeard(songFrames);
    EXPECT_EQ(int64_t(withoutSilence(heardLeft()).size()), songFrames);
}

// The position is the frame being heard: it moves on between the device's
// buffers (93 ms apart), as the bar does on every tick.
TEST_F(SdlDiskEngine, PositionMovesOnBetweenDeviceBuffers)
{
    TMediaPlayer song(*engine);
    openSong(song, 3 * rate);
    song.Play();
    waitUntil([&] { return song.Position() > 0; });
    std::vector<uint32_t> seen;
    for (int i = 0; i < 100; ++i) {
        seen.push_back(song.Position());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_GT(seen.size(), 20u);
}

// The microphone is open only while a recording runs, and an output that
// nothing plays on is closed after a short while (SDL's disk driver holds its
// files open exactly while its devices are).
TEST_F(SdlDiskEngine, DevicesAreOpenOnlyWhileInUse)
{
    TMediaPlayer song(*engine);
    TMediaPlayer recorder(*engine);
    openSong(song, rate / 4);
    openTake(recorder, "take.wav");
    EXPECT_FALSE(heldOpen(inputFile));
    EXPECT_FALSE(heldOpen(outputFile));
    recorder.StartRecording();
    EXPECT_TRUE(heldOpen(inputFile));
    recorder.Stop();
    waitUntil([&] { return !heldOpen(inputFile); });
    song.Play();
    EXPECT_TRUE(heldOpen(outputFile));
    waitUntil([&] { return song.Mode() == TMPModes::mpStopped; });
    waitUntil([&] { return !heldOpen(outputFile); });
}

// With no microphone (the disk driver's input file is missing) a recording
// keeps time in silence, and the first one of the run tells the user.
TEST_F(SdlDiskEngine, WithoutMicrophoneRecordsSilenceAndTellsOnce)
{
    std::filesystem::remove(inputFile);
    std::vector<std::string> notices;
    TMediaPlayer recorder(*engine);
    recorder.notices.onUserNotice = [&](const std::string &notice) { notices.push_back(notice); };
    openTake(recorder, "take.wav");
    testing::internal::CaptureStderr();
    for (int take = 0; take < 2; ++take) {
        recorder.StartRecording();
        const uint32_t from = recorder.Position();
        waitUntil([&] { return recorder.Position() >= from + 200; });
        recorder.Stop();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("recordings will be silent"), std::string::npos) << said;
    EXPECT_EQ(notices,
              std::vector<std::string> {"No microphone was found: the recording will be silent."});
    recorder.Save();
    ASSERT_EQ(recorder.Error(), 0) << recorder.ErrorMessage();
    const WavContent take = readWav(folder.file("take.wav"));
    EXPECT_GE(take.frames(), int64_t(rate) * 400 / 1000);
    for (float sample : take.samples)
        ASSERT_EQ(sample, 0.0f);
}

// Every channel count a WAV may have plays and records: SDL converts up to 8
// channels, our own mix the rest (stereo pairs kept apart, averaged down,
// repeated up). Sounds of more than 8 channels went silent before.
class SdlChannelCounts : public SdlDiskEngine, public ::testing::WithParamInterface<int>
{
protected:
    // Counts SDL converts on its own layouts, with its own mixing weights.
    bool sdlLayout() const { return GetParam() > 2 && GetParam() <= 8; }
};

TEST_P(SdlChannelCounts, Plays)
{
    const int channels = GetParam();
    const int64_t songFrames = rate / 2 + 77;
    writeWav(folder.file("song.wav"), songFrames, rate, channels,
             [](int64_t frame, int) { return ramp(frame); });
    TMediaPlayer song(*engine);
    song.FileName = folder.file("song.wav");
    song.Open();
    song.Play();
    waitUntil([&] { return song.Mode() == TMPModes::mpStopped; });
    song.Close();
    const std::vector<float> heard = withoutSilence(heardLeft(!sdlLayout()));
    ASSERT_EQ(int64_t(heard.size()), songFrames);
    if (!sdlLayout()) {
        EXPECT_EQ(rampRun(heard, 0, songFrames, 1), songFrames);
    }
}

TEST_P(SdlChannelCounts, Records)
{
    const int channels = GetParam();
    writeWav(folder.file("take.wav"), 0, rate, channels);
    TMediaPlayer recorder(*engine);
    recorder.FileName = folder.file("take.wav");
    recorder.Open();
    recorder.StartRecording();
    waitUntil([&] { return recorder.Position() >= 300; });
    recorder.Stop();
    recorder.Save();
    ASSERT_EQ(recorder.Error(), 0) << recorder.ErrorMessage();
    const WavContent take = readWav(folder.file("take.wav"));
    ASSERT_EQ(take.channels, channels);
    ASSERT_GE(take.frames(), int64_t(rate) * 300 / 1000);
    EXPECT_EQ(rampRun(take.samples, 0, take.frames(), size_t(channels)), take.frames());
    if (!sdlLayout()) {
        for (int c = 1; c < channels; ++c) {
            EXPECT_EQ(rampRun(take.samples, size_t(c), take.frames(), size_t(channels)),
                      take.frames())
                << "channel " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, SdlChannelCounts, ::testing::Values(1, 2, 6, 8, 9, 16, 32),
                         [](const auto &info) { return std::to_string(info.param) + "channels"; });

// The take's format, so that stops through the resampler are tested too.
struct TakeFormat
{
    const char *name;
    int rate;
    int channels;
};

void PrintTo(const TakeFormat &format, std::ostream *out)
{
    *out << format.name;
}

// The disk driver reads the microphone from a pipe the test writes, so the test
// decides how many device buffers the microphone has delivered.
class SdlMicrophonePipe : public ::testing::TestWithParam<TakeFormat>
{
protected:
    // The engine's device buffer, in frames of its mono 44.1 kHz input.
    static constexpr int64_t deviceBuffer = 2048;

    void SetUp() override
    {
        const std::string pipe = folder.file("microphone.fifo");
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        // Held open for reading and writing, so the engine's open does not wait
        // for a writer and its reads wait for data.
        microphone = open(pipe.c_str(), O_RDWR);
        ASSERT_GE(microphone, 0);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", folder.file("output.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", pipe.c_str(), 1);
        engine = createSdlAudioEngine();
        recorder = std::make_unique<TMediaPlayer>(*engine);
        writeWav(folder.file("take.wav"), 0, GetParam().rate, GetParam().channels);
        recorder->FileName = folder.file("take.wav");
        recorder->Open();
    }

    void TearDown() override
    {
        recorder.reset();
        // The end of the pipe lets a device thread waiting for sound finish.
        if (microphone >= 0)
            close(microphone);
        engine.reset();
    }

    // One device buffer of the microphone's ramp.
    void deliverBuffer()
    {
        std::vector<float> samples(static_cast<size_t>(deviceBuffer));
        for (float &sample : samples)
            sample = ramp(delivered++);
        const auto bytes = ssize_t(samples.size() * sizeof(float));
        ASSERT_EQ(write(microphone, samples.data(), size_t(bytes)), bytes);
    }

    // Records; the microphone's first buffer comes once a song started with
    // the recording could no longer set where the take starts (until then the
    // engine holds what it captures back).
    void startRecording()
    {
        recorder->StartRecording();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    // The take's frames for the microphone frames delivered so far.
    int64_t takeFrames() const { return delivered * GetParam().rate / rate; }

    WavContent savedTake()
    {
        recorder->Save();
        EXPECT_EQ(recorder->Error(), 0) << recorder->ErrorMessage();
        return readWav(folder.file("take.wav"));
    }

    TempDir folder;
    int microphone = -1;
    int64_t delivered = 0;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<TMediaPlayer> recorder;
};

// The microphone fills its next buffer while Stop is called; that buffer is the
// end of the recording, and the frames a resampler held back are in it too.
TEST_P(SdlMicrophonePipe, StopKeepsTheBufferFillingAtTheStop)
{
    startRecording();
    deliverBuffer();
    waitUntil([&] { return recorder->Position() > 0; });
    deliverBuffer();
    recorder->Stop();
    const WavContent take = savedTake();
    EXPECT_EQ(take.frames(), takeFrames());
    EXPECT_EQ(recorder->Length(), uint32_t(take.frames() * 1000 / GetParam().rate));
    if (GetParam().rate == rate) {
        EXPECT_EQ(rampRun(take.samples, 0, take.frames(), size_t(GetParam().channels)),
                  take.frames());
    }
}

// A microphone that delivers nothing more does not hold the stop for ever.
TEST_P(SdlMicrophonePipe, StopWithTheMicrophoneStalledKeepsWhatArrived)
{
    startRecording();
    deliverBuffer();
    waitUntil([&] { return recorder->Position() > 0; });
    recorder->Stop();
    EXPECT_EQ(recorder->Mode(), TMPModes::mpStopped);
    EXPECT_EQ(savedTake().frames(), takeFrames());
}

INSTANTIATE_TEST_SUITE_P(Formats, SdlMicrophonePipe,
                         ::testing::Values(TakeFormat {"mono44100", 44100, 1},
                                           TakeFormat {"stereo44100", 44100, 2},
                                           TakeFormat {"mono22050", 22050, 1},
                                           TakeFormat {"stereo48000", 48000, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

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
    TMediaPlayer song(*engine);
    writeWav(folder.file("song.wav"), rate / 4, rate, 2, [](int64_t, int) { return 0.5f; });
    song.FileName = folder.file("song.wav");
    song.Open();
    TMediaPlayer recorder(*engine);
    for (TMediaPlayer *player : {&song, &recorder})
        player->notices.onUserNotice
            = [&](const std::string &notice) { notices.push_back(notice); };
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
