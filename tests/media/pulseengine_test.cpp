// The pulse engine in real time against a private PulseAudio whose null sink's
// monitor is the microphone: what is played comes back in the take, so where
// the song sits in a take, and what a stop repeats, are read from the frames
// of the saved take. The waits only give the engine time to run.

#include "engines/audioengine.h"
#include "mediadevice.h"
#include "pulseenginefixture.h"
#include "pulseserver.h"
#include "tempdir.h"
#include "usernotices.h"
#include "wavfixture.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr int64_t period = 16000;
constexpr int64_t framesPerMs = rate / 1000;

// A sample value that names its frame (modulo the period); never 0.
float ramp(int64_t frame)
{
    return float((frame % period) + 1) / 32768.0f;
}

// The ramp index of a sample, or -1 when it is none of its values.
int64_t rampIndex(float sample)
{
    const float steps = sample * 32768.0f - 1.0f;
    if (steps < 0 || steps >= float(period) || steps != float(int64_t(steps)))
        return -1;
    return int64_t(steps);
}

// A difference of ramp indices, brought into -period/2 .. period/2.
int64_t wrapped(int64_t difference)
{
    difference %= period;
    if (difference >= period / 2)
        difference -= period;
    if (difference < -period / 2)
        difference += period;
    return difference;
}

// Unbroken stretches of the song in a take: where each begins in the take and
// which song index it begins and ends with.
struct Stretch
{
    int64_t takeFrame;
    int64_t firstIndex;
    int64_t lastIndex;
    int64_t frames;
};

std::vector<Stretch> stretches(const std::vector<float> &samples, int64_t shortest)
{
    std::vector<Stretch> found;
    std::optional<Stretch> current;
    for (int64_t frame = 0; frame <= int64_t(samples.size()); ++frame) {
        const int64_t index
            = frame < int64_t(samples.size()) ? rampIndex(samples[size_t(frame)]) : -1;
        if (current && index == (current->lastIndex + 1) % period) {
            current->lastIndex = index;
            ++current->frames;
            continue;
        }
        if (current && current->frames >= shortest)
            found.push_back(*current);
        current.reset();
        if (index >= 0)
            current = Stretch {frame, index, index, 1};
    }
    return found;
}

void pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

using Clock = std::chrono::steady_clock;

int64_t framesBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count() * rate
        / 1000000;
}

// The calls around a recording's Record and Stop: the take's ends lie
// between the calls around each, however slow a loaded machine makes them.
struct CallsAround
{
    Clock::time_point recordCalled, recordReturned, stopCalled, stopReturned;
};

void expectLastsAsRecorded(int64_t lengthFrames, const CallsAround &calls, const char *what)
{
    const int64_t shortest = framesBetween(calls.recordReturned, calls.stopCalled);
    const int64_t longest = framesBetween(calls.recordCalled, calls.stopReturned);
    EXPECT_GE(lengthFrames, shortest - 5 * framesPerMs) << what;
    EXPECT_LE(lengthFrames, longest + 5 * framesPerMs) << what;
}

// How far (in frames, negative: early) the song frame `songFrame` sits from
// `takeFrame` in the take, judged by the stretch of the song around that take
// frame; nullopt when no stretch of the song covers it.
std::optional<int64_t> songOffsetAt(const std::vector<Stretch> &found, int64_t takeFrame,
                                    int64_t songFrame)
{
    for (const Stretch &stretch : found)
        if (takeFrame >= stretch.takeFrame && takeFrame < stretch.takeFrame + stretch.frames)
            return wrapped((stretch.takeFrame + (songFrame % period - stretch.firstIndex))
                           - takeFrame);
    return std::nullopt;
}

class PulseEngineTest : public PulseEngineFixture
{
protected:
    std::string song(int64_t frames)
    {
        const std::string path = folder.file("song.wav");
        writeWav(path, frames, rate, 1, [](int64_t frame, int) { return ramp(frame); });
        return path;
    }
    std::string blankTake(const std::string &name)
    {
        return folder.write(name, readBytes(LARKHAVEN_TEMPLATE_FILE));
    }
    std::vector<float> saved(MediaDevice &take)
    {
        const std::string path = folder.file("saved.wav");
        EXPECT_EQ(take.save(path), "");
        return readWav(path).samples;
    }

    TempDir folder;
};

// The server drops a closed stream after the engine's request, on a connection
// of its own: what it shows is read until it holds, for a few seconds at most.
bool eventually(const std::function<bool()> &holds)
{
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (holds())
            return true;
        pause(10);
    }
    return false;
}

// How a recording meets the song: started together (the sing-along session),
// the same on a loaded machine that is slow between the two calls of the
// click, or Record pressed while the song plays.
enum class Start { Together, TogetherSlowly, DuringSong };

class PulseTakeTest : public PulseEngineTest, public ::testing::WithParamInterface<Start>
{
};

TEST_P(PulseTakeTest, TakeHoldsTheSongWhereItWasHeard)
{
    const std::string songPath = song(30 * rate + 3187);
    for (int run = 0; run < 4; ++run) {
        MediaDevice player(*engine, songPath, SoundReader::Kind::Wave);
        MediaDevice take(*engine, blankTake("take.wav"), SoundReader::Kind::Wave);
        // Each run starts somewhere else in the song.
        player.seek(run * 23456 + 777);
        int64_t songFrameAtTakeStart = player.positionFrames();
        if (GetParam() != Start::DuringSong) {
            take.record();
            // Slow enough that the capture has delivered and been measured.
            if (GetParam() == Start::TogetherSlowly)
                pause(90);
            player.play();
        } else {
            player.play();
            pause(400 + 90 * run);
            // The take starts with the song heard at the press.
            songFrameAtTakeStart = player.positionFrames();
            take.record();
        }
        pause(1200);
        player.stop();
        take.stop();
        const std::vector<float> samples = saved(take);
        const auto found = stretches(samples, rate / 10);
        ASSERT_FALSE(found.empty()) << "run " << run << ": the song is not in the take";
        const Stretch &heard = found.front();
        const int64_t offset
            = wrapped(heard.takeFrame - (heard.firstIndex - songFrameAtTakeStart % period));
        EXPECT_LE(std::abs(offset), framesPerMs)
            << "run " << run << ": the song sits " << offset << " frames off in the take ("
            << found.size() << " stretches, the first " << heard.frames << " frames long)";
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, PulseTakeTest,
                         ::testing::Values(Start::Together, Start::TogetherSlowly,
                                           Start::DuringSong),
                         [](const auto &info) {
                             switch (info.param) {
                             case Start::Together:
                                 return "startedWithTheSong";
                             case Start::TogetherSlowly:
                                 return "startedWithTheSongOnALoadedMachine";
                             default:
                                 return "recordPressedDuringTheSong";
                             }
                         });

// Where a take holds the song, against the song frame heard at its start: 0
// when in place; nullopt when the song is not in the take.
std::optional<int64_t> songOffsetInTake(const std::vector<float> &samples, int64_t songFrameAtStart)
{
    const auto found = stretches(samples, rate / 10);
    if (found.empty())
        return std::nullopt;
    const Stretch &heard = found.front();
    return wrapped(heard.takeFrame - (heard.firstIndex - songFrameAtStart % period));
}

TEST_F(PulseEngineTest, RecordPressedWhileTheSongPlaysLeavesNoSeamAndPlacesEachTake)
{
    MediaDevice player(*engine, song(40 * rate + 3187), SoundReader::Kind::Wave);
    player.seek(12345);
    player.play();
    pause(400);
    std::vector<float> heard;
    std::thread listener([&] { heard = server->recordSink(size_t(rate) * 33 / 10); });
    pause(300);
    // A loaded machine may be slow between the calls of one press (the take's
    // journal synced to disk, the song's first chunk decoded): longer than a
    // plain Stop's sound lasts.
    constexpr std::array<int, 3> slowBeforePlayMs {0, 30, 80};
    for (int press = 0; press < 3; ++press) {
        MediaDevice take(*engine, blankTake("take" + std::to_string(press) + ".wav"),
                         SoundReader::Kind::Wave);
        // As the window's Record does it while the song plays.
        player.stop();
        const int64_t songFrameAtPress = player.positionFrames();
        take.record();
        pause(slowBeforePlayMs[size_t(press)]);
        player.play();
        pause(600 + 77 * press);
        take.stop();
        const auto offset = songOffsetInTake(saved(take), songFrameAtPress);
        ASSERT_TRUE(offset) << "press " << press << ": the song is not in the take";
        EXPECT_LE(std::abs(*offset), framesPerMs)
            << "press " << press << ": the song sits " << *offset << " frames off in the take";
    }
    listener.join();
    player.stop();
    // The sink played the song on through every press: each seam between two
    // stretches is silence held, or song frames repeated or skipped.
    const auto found = stretches(heard, 5 * framesPerMs);
    ASSERT_FALSE(found.empty()) << "the song is not on the sink";
    int64_t inSong = 0;
    for (size_t seam = 0; seam < found.size(); ++seam) {
        inSong += found[seam].frames;
        if (seam == 0)
            continue;
        const Stretch &before = found[seam - 1];
        const Stretch &after = found[seam];
        const int64_t held = after.takeFrame - (before.takeFrame + before.frames);
        const int64_t jumped = wrapped(after.firstIndex - (before.lastIndex + 1));
        EXPECT_LE(held, framesPerMs) << "seam " << seam << ": " << held << " frames held";
        EXPECT_LE(std::abs(jumped), framesPerMs)
            << "seam " << seam << ": " << jumped << " frames skipped (negative: repeated)";
    }
    EXPECT_GE(inSong, int64_t(heard.size()) * 9 / 10) << "the song is missing on the sink";
}

TEST_F(PulseEngineTest, SongHeardToItsEndPlaysFromTheStartEveryTime)
{
    // Not a whole number of milliseconds, nor of the engine's chunks.
    MediaDevice player(*engine, song(rate * 3 / 10 + 29), SoundReader::Kind::Wave);
    const auto milliseconds = [](int64_t frames) { return frames * 1000 / rate; };
    const int64_t lengthMs = milliseconds(player.lengthFrames());
    player.play();
    for (int round = 0; round < 10; ++round) {
        // Once the position shows the length's millisecond (the window's end
        // test), it never steps back from it.
        bool atTheEnd = false;
        int64_t lowestAfterTheEnd = lengthMs;
        for (int waited = 0; player.state() != MediaDevice::State::Stopped; ++waited) {
            ASSERT_LT(waited, 3000) << "round " << round << ": the song does not end";
            const int64_t shown = milliseconds(player.positionFrames());
            if (atTheEnd)
                lowestAfterTheEnd = std::min(lowestAfterTheEnd, shown);
            atTheEnd = atTheEnd || shown == lengthMs;
            pause(1);
        }
        EXPECT_EQ(lowestAfterTheEnd, lengthMs)
            << "round " << round << ": the position went back from the length";
        EXPECT_EQ(player.positionFrames(), player.lengthFrames()) << "round " << round;
        player.play();
        pause(100);
        // Plays from the start, so a good part of the song is still to come.
        EXPECT_EQ(player.state(), MediaDevice::State::Playing) << "round " << round;
        EXPECT_LT(player.positionFrames(), player.lengthFrames() / 2) << "round " << round;
    }
}

// Record, and Stop 60 ms later: the time between the two calls, in frames.
int64_t recordSixtyMilliseconds(MediaDevice &take)
{
    const auto recordAt = std::chrono::steady_clock::now();
    take.record();
    pause(60);
    const auto stopAt = std::chrono::steady_clock::now();
    take.stop();
    return framesBetween(recordAt, stopAt);
}

// Stop 60 ms after Record, alone and while the song plays (as the window's
// Record does it): the length and the position the window reads right after
// the Stop are the take's, which holds them whole once saved, with the song
// up to its last frames (the engine may hand the last over after the Stop).
// The song's frames are read from the take where the server passes them on
// unchanged (PulseAudio; PipeWire's pulse server mixes them on the way).
void stopRightAfterRecord(AudioEngine &engine, TempDir &folder, bool songComesBackExact)
{
    // A stopped song plays on this long, and a recording holds it on this
    // long for the press's Play.
    constexpr auto songPlaysOn = std::chrono::milliseconds(12);
    constexpr auto songHeldFor = std::chrono::milliseconds(150);
    const std::string songPath = folder.file("song.wav");
    writeWav(songPath, 30 * rate + 3187, rate, 1, [](int64_t frame, int) { return ramp(frame); });
    MediaDevice player(engine, songPath, SoundReader::Kind::Wave);
    for (const bool withSong : {false, true})
        for (int run = 0; run < 3; ++run) {
            const std::string label = std::string(withSong ? "with the song" : "alone") + ", run "
                + std::to_string(run);
            const std::string takePath
                = folder.write("take.wav", readBytes(LARKHAVEN_TEMPLATE_FILE));
            MediaDevice take(engine, takePath, SoundReader::Kind::Wave);
            if (withSong) {
                player.play();
                pause(400);
            }
            // The press: with the song, its Stop, the recording and its Play.
            const auto recordAt = Clock::now();
            if (withSong)
                player.stop();
            const auto songStoppedAt = Clock::now();
            take.record();
            const auto recordingAt = Clock::now();
            if (withSong)
                player.play();
            const auto playedAt = Clock::now();
            pause(60);
            const auto stopAt = Clock::now();
            take.stop();
            const auto stoppedAt = Clock::now();
            const int64_t lengthAtStop = take.lengthFrames();
            const int64_t positionAtStop = take.positionFrames();
            player.stop();
            // The take ends with the sound at the microphone at the Stop, and
            // starts with the sound at the recording's start; with the song,
            // with the frame the stopped song goes on from, heard 12 ms after
            // its Stop. Each end is known to lie between the calls around it.
            const auto earliestStart = withSong ? recordAt + songPlaysOn : recordAt;
            const int64_t longest = framesBetween(earliestStart, stoppedAt) + framesPerMs;
            EXPECT_LE(lengthAtStop, longest) << label << ": the take of " << lengthAtStop
                                             << " frames outlasts the recording of " << longest;
            // A press slowed between its calls (a loaded machine) past the
            // 12 ms, or past the 150 ms a recording holds the stopped song
            // for its Play, starts the take anew with the song's next stream
            // or the recording: then only the above is known.
            const bool pressWhole = !withSong
                || (recordingAt < recordAt + songPlaysOn && playedAt < recordAt + songHeldFor);
            if (pressWhole) {
                const auto latestStart = withSong ? songStoppedAt + songPlaysOn : recordingAt;
                const int64_t shortest = framesBetween(latestStart, stopAt) - framesPerMs;
                EXPECT_GE(lengthAtStop, shortest)
                    << label << ": the take of " << lengthAtStop
                    << " frames misses some of the recording of " << shortest;
            }
            EXPECT_EQ(positionAtStop, lengthAtStop) << label;
            const std::string savedPath = folder.file("saved.wav");
            EXPECT_EQ(take.save(savedPath), "") << label;
            const std::vector<float> samples = readWav(savedPath).samples;
            EXPECT_EQ(int64_t(samples.size()), lengthAtStop) << label;
            EXPECT_EQ(take.lengthFrames(), lengthAtStop) << label;
            if (withSong && songComesBackExact) {
                const auto found = stretches(samples, 5 * framesPerMs);
                ASSERT_FALSE(found.empty()) << label << ": the song is not in the take";
                const int64_t songEnds = found.back().takeFrame + found.back().frames;
                EXPECT_GE(songEnds, lengthAtStop - framesPerMs)
                    << label << ": the take's last " << lengthAtStop - songEnds
                    << " frames lost the song";
            }
        }
}

TEST_F(PulseEngineTest, StopRightAfterRecordEndsTheTakeWhereItWasStopped)
{
    stopRightAfterRecord(*engine, folder, true);
}

// The same on the PipeWire desk pulseengine_desk_test.sh runs it on.
TEST(PipeWireDesk, StopRightAfterRecordEndsTheTakeWhereItWasStopped)
{
    if (!std::getenv("LARKHAVEN_PIPEWIRE_DESK"))
        GTEST_SKIP() << "run by pulseengine_desk_test.sh on a PipeWire desk";
    const auto engine = createPulseAudioEngine();
    ASSERT_NE(engine, nullptr);
    TempDir folder;
    stopRightAfterRecord(*engine, folder, false);
}

// A microphone that has given nothing yet when Stop comes: what was recorded
// is kept, as silence, not lost.
TEST_F(PulseEngineTest, StopBeforeTheMicrophoneGivesSoundKeepsTheTakeAsSilence)
{
    server->useSlowStartingInput();
    MediaDevice take(*engine, blankTake("take.wav"), SoundReader::Kind::Wave);
    const int64_t recorded = recordSixtyMilliseconds(take);
    EXPECT_GE(take.lengthFrames(), recorded - 5 * framesPerMs);
    EXPECT_LE(take.lengthFrames(), recorded + 5 * framesPerMs);
}

// A song of length 0 played with a recording, as a session starts it: its
// stream may not be ready when its end is heard, at once.
TEST_F(PulseEngineTest, SongOfLengthZeroPlaysToItsEndWithoutAFault)
{
    const std::string empty = folder.file("empty.wav");
    writeWav(empty, 0, rate, 1, [](int64_t, int) { return 0.0f; });
    for (int run = 0; run < 5; ++run) {
        MediaDevice player(*engine, empty, SoundReader::Kind::Wave);
        MediaDevice take(*engine, blankTake("take.wav"), SoundReader::Kind::Wave);
        take.record();
        player.play();
        pause(15);
        player.stop();
        take.stop();
        EXPECT_EQ(player.positionFrames(), 0) << "run " << run;
    }
}

TEST_F(PulseEngineTest, StopThenPlayGoesOnFromTheFrameHeard)
{
    MediaDevice player(*engine, song(60 * rate + 517), SoundReader::Kind::Wave);
    MediaDevice take(*engine, blankTake("take.wav"), SoundReader::Kind::Wave);
    // The microphone is running before the song starts, so every play is in the take.
    take.record();
    pause(700);
    for (int stop = 0; stop < 5; ++stop) {
        player.play();
        pause(300 + 70 * stop);
        player.stop();
        pause(150);
    }
    take.stop();
    const auto found = stretches(saved(take), 5 * framesPerMs);
    ASSERT_EQ(found.size(), 5u) << "each play should be one unbroken stretch of the song";
    for (size_t gap = 1; gap < found.size(); ++gap) {
        const int64_t repeated = wrapped(found[gap - 1].lastIndex + 1 - found[gap].firstIndex);
        EXPECT_LE(std::abs(repeated), 5 * framesPerMs) << "after stop " << gap << ": " << repeated
                                                       << " frames heard twice (negative: skipped)";
    }
}

TEST_F(PulseEngineTest, FilesOfTheMostChannelsAFileMayHavePlayAndRecord)
{
    // 32 channels: the most a file may have, and as many as a pulse stream takes.
    constexpr int channels = 32;
    const std::string songPath = folder.file("wide.wav");
    writeWav(songPath, 3 * rate, rate, channels,
             [](int64_t frame, int) { return frame % 100 < 50 ? 0.5f : -0.5f; });
    const std::string takePath = folder.file("widetake.wav");
    writeWav(takePath, 0, rate, channels);
    MediaDevice player(*engine, songPath, SoundReader::Kind::Wave);
    MediaDevice take(*engine, takePath, SoundReader::Kind::Wave);
    take.record();
    player.play();
    pause(1000);
    const int64_t played = player.positionFrames();
    player.stop();
    take.stop();
    EXPECT_GT(played, rate / 2) << "the song does not play";
    const WavContent recorded = readWav([&] {
        EXPECT_EQ(take.save(folder.file("saved.wav")), "");
        return folder.file("saved.wav");
    }());
    ASSERT_EQ(recorded.channels, channels);
    // Somewhere the square wave is in every channel of the take.
    bool everywhere = false;
    for (int64_t frame = 0; frame < recorded.frames() && !everywhere; ++frame) {
        everywhere = true;
        for (int channel = 0; channel < channels; ++channel)
            everywhere = everywhere
                && std::abs(recorded.samples[size_t(frame * channels + channel)]) > 0.4f;
    }
    EXPECT_TRUE(everywhere) << "the take does not hold the song in all its channels";
}

TEST_F(PulseEngineTest, StreamsExistOnlyWhilePlayingOrRecording)
{
    MediaDevice player(*engine, song(10 * rate), SoundReader::Kind::Wave);
    MediaDevice take(*engine, blankTake("take.wav"), SoundReader::Kind::Wave);
    EXPECT_TRUE(server->sourceOutputs().empty()) << "the microphone is open while idle";
    EXPECT_TRUE(server->sinkInputs().empty());

    player.play();
    std::vector<PulseServer::Stream> playing;
    eventually([&] { return (playing = server->sinkInputs()).size() == 1; });
    ASSERT_EQ(playing.size(), 1u);
    EXPECT_EQ(playing[0].properties.at("application.name"), "Larkhaven");
    EXPECT_EQ(playing[0].properties.at("application.icon_name"), "larkhaven");
    EXPECT_EQ(playing[0].properties.at("media.role"), "music");
    EXPECT_TRUE(server->sourceOutputs().empty()) << "the microphone is open for a song";
    player.stop();
    EXPECT_TRUE(eventually([&] { return server->sinkInputs().empty(); }));

    take.record();
    std::vector<PulseServer::Stream> recording;
    eventually([&] { return (recording = server->sourceOutputs()).size() == 1; });
    ASSERT_EQ(recording.size(), 1u);
    EXPECT_EQ(recording[0].properties.at("media.role"), "production");
    take.stop();
    EXPECT_TRUE(eventually([&] { return server->sourceOutputs().empty(); }))
        << "the microphone stays open after a recording";
}

TEST_F(PulseEngineTest, SongHeardToItsEndStopsAtItsLengthAndRestsCorked)
{
    // Not a whole number of milliseconds, nor of the engine's chunks.
    MediaDevice player(*engine, song(rate * 7 / 10 + 17), SoundReader::Kind::Wave);
    player.play();
    EXPECT_TRUE(eventually([&] { return player.state() == MediaDevice::State::Stopped; }));
    EXPECT_EQ(player.positionFrames(), player.lengthFrames());
    const auto streams = server->sinkInputs();
    EXPECT_TRUE(streams.empty() || (streams.size() == 1 && streams[0].corked))
        << "a song heard to its end still plays into the server";
}

TEST_F(PulseEngineTest, StartUpChoosesThePulseEngineWhenAServerAnswersUnlessToldOtherwise)
{
    engine.reset();
    const std::string songPath = song(10 * rate);
    // SDL2 on its disk driver, writing into the test's folder.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", folder.file("out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", folder.write("in.raw", std::string(4 * rate, '\0')).c_str(), 1);
    // Which engine plays shows on the server: the pulse engine's stream, or
    // nothing (SDL2 plays into its disk driver in the tests).
    const auto playsOnTheServer = [&](const char *chosen) {
        if (chosen)
            setenv("LARKHAVEN_AUDIO", chosen, 1);
        else
            unsetenv("LARKHAVEN_AUDIO");
        const auto chosenEngine = createAudioEngine();
        unsetenv("LARKHAVEN_AUDIO");
        MediaDevice player(*chosenEngine, songPath, SoundReader::Kind::Wave);
        player.play();
        const bool plays = eventually([&] { return server->sinkInputs().size() == 1; });
        player.stop();
        eventually([&] { return server->sinkInputs().empty(); });
        return plays;
    };
    EXPECT_TRUE(playsOnTheServer(nullptr));
    EXPECT_TRUE(playsOnTheServer("pulse"));
    EXPECT_FALSE(playsOnTheServer("sdl"));

    // No server: SDL2, once the connection has failed.
    server->stop();
    setenv("PULSE_SERVER", ("unix:" + folder.file("nothing-here")).c_str(), 1);
    EXPECT_EQ(createPulseAudioEngine(), nullptr);
    EXPECT_NE(createAudioEngine(), nullptr);
}

TEST_F(PulseEngineTest, RestartedServerGetsTheSongBack)
{
    MediaDevice player(*engine, song(60 * rate), SoundReader::Kind::Wave);
    player.play();
    pause(500);
    server->restart();
    ASSERT_EQ(server->failure(), "");
    const int64_t heardAtLoss = player.positionFrames();
    // For the performance notes, not judged here: how soon the new server plays the song.
    const auto answered = std::chrono::steady_clock::now();
    eventually([&] { return player.positionFrames() > heardAtLoss; });
    RecordProperty("song_heard_again_after_ms",
                   int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - answered)
                           .count()));
    // Two seconds of the new server's sink: the engine is back well within them.
    const auto found = stretches(server->recordSink(2 * rate), rate / 4);
    ASSERT_FALSE(found.empty()) << "the song did not come back on the new server";
    EXPECT_EQ(player.state(), MediaDevice::State::Playing);
    EXPECT_GT(player.positionFrames(), heardAtLoss);
}

// A restart during a recording: the take keeps time through the outage (held
// as silence), and what is heard after it lands where it was heard. The song
// plays on an engine of its own, so the take starts at the press alone.
TEST_F(PulseEngineTest, RestartDuringARecordingKeepsTheTakeWholeAndInPlace)
{
    const auto songEngine = createPulseAudioEngine();
    ASSERT_NE(songEngine, nullptr);
    MediaDevice player(*songEngine, song(40 * rate + 3187), SoundReader::Kind::Wave);
    MediaDevice take(*engine, blankTake("take.wav"), SoundReader::Kind::Wave);
    player.play();
    pause(400);
    // The take starts as the engine starts capturing, at the start of
    // record(), before the take's journal is made.
    CallsAround calls;
    calls.recordCalled = Clock::now();
    take.record();
    calls.recordReturned = Clock::now();
    const Clock::time_point pressed = calls.recordCalled;
    pause(1200);
    // Where the song was heard at one moment before the restart and one after.
    const Clock::time_point sampledBefore = Clock::now();
    const int64_t heardBefore = player.positionFrames();
    pause(500);
    server->restart();
    ASSERT_EQ(server->failure(), "");
    const int64_t heardAtLoss = player.positionFrames();
    ASSERT_TRUE(eventually([&] { return player.positionFrames() > heardAtLoss + rate / 10; }))
        << "the song did not come back on the new server";
    pause(700);
    const Clock::time_point sampledAfter = Clock::now();
    const int64_t heardAfter = player.positionFrames();
    pause(900);
    calls.stopCalled = Clock::now();
    take.stop();
    calls.stopReturned = Clock::now();
    player.stop();

    expectLastsAsRecorded(take.lengthFrames(), calls,
                          "the take is not as long as the time recorded");
    RecordProperty("take_length_error_frames",
                   int(take.lengthFrames() - framesBetween(pressed, calls.stopCalled)));
    const std::vector<float> samples = saved(take);
    EXPECT_EQ(int64_t(samples.size()), take.lengthFrames());
    const auto found = stretches(samples, rate / 10);
    const std::optional<int64_t> before
        = songOffsetAt(found, framesBetween(pressed, sampledBefore), heardBefore);
    const std::optional<int64_t> after
        = songOffsetAt(found, framesBetween(pressed, sampledAfter), heardAfter);
    ASSERT_TRUE(before.has_value() && after.has_value())
        << "the take has no song where it was heard before or after the restart";
    EXPECT_LE(std::abs(*before), 5 * framesPerMs) << "the song sits " << *before << " frames off";
    EXPECT_LE(std::abs(*after - *before), 5 * framesPerMs)
        << "the song after the restart sits " << *after - *before
        << " frames off from where it sat before";
    RecordProperty("song_offset_before_restart_frames", int(*before));
    RecordProperty("song_offset_after_restart_frames", int(*after));
}

// A session across a restart: the take stays aligned with the song, which
// keeps time through the outage and ends at its length on time.
TEST_F(PulseEngineTest, RestartAcrossASessionKeepsTakeAndSongInTime)
{
    MediaDevice player(*engine, song(10 * rate + 1234), SoundReader::Kind::Wave);
    MediaDevice take(*engine, blankTake("take.wav"), SoundReader::Kind::Wave);
    take.record();
    player.play();
    pause(3300);
    // Where the song stands before the restart says when it ends.
    const Clock::time_point before = Clock::now();
    const int64_t heardBefore = player.positionFrames();
    server->restart();
    ASSERT_EQ(server->failure(), "");
    for (int wait = 0; wait < 20000 && player.state() == MediaDevice::State::Playing; ++wait)
        pause(1);
    const Clock::time_point ended = Clock::now();
    take.stop();
    EXPECT_EQ(player.positionFrames(), player.lengthFrames());
    // Without a restart the end shows 8 to 11 ms after the last frame is heard.
    EXPECT_NEAR(double(framesBetween(before, ended)), double(player.lengthFrames() - heardBefore),
                20.0 * framesPerMs)
        << "the song did not end at its length on time";
    RecordProperty("song_end_late_frames",
                   int(framesBetween(before, ended) - (player.lengthFrames() - heardBefore)));
    // Started together: take frame k holds song frame k.
    const auto found = stretches(saved(take), rate / 10);
    ASSERT_GE(found.size(), 2u) << "the song is not in the take on both sides of the restart";
    for (const Stretch &stretch : found)
        EXPECT_LE(std::abs(wrapped(stretch.takeFrame - stretch.firstIndex)), 5 * framesPerMs)
            << "the stretch at take frame " << stretch.takeFrame << " sits "
            << wrapped(stretch.takeFrame - stretch.firstIndex) << " frames off";
}

// A server that never comes back: the recording keeps time in silence, the
// user is told once, and Save holds the whole time.
struct GoneCase
{
    const char *name;
    bool slowInput; // a microphone that takes its time to start: the take begins padded
    int recordedMs; // before the server goes
};

void PrintTo(const GoneCase &gone, std::ostream *out)
{
    *out << gone.name;
}

class PulseServerGoneTest : public PulseEngineTest, public ::testing::WithParamInterface<GoneCase>
{
};

TEST_P(PulseServerGoneTest, ServerGoneForGoodRecordsSilenceAndSaysSoOnce)
{
    if (GetParam().slowInput)
        server->useSlowStartingInput();
    // Told on the device's I/O thread.
    std::mutex told;
    std::vector<std::string> notices;
    UserNotices userNotices;
    userNotices.onUserNotice = [&](const std::string &notice) {
        std::lock_guard lock(told);
        notices.push_back(notice);
    };
    MediaDevice take(*engine, blankTake("take.wav"), SoundReader::Kind::Wave, &userNotices);
    CallsAround calls;
    calls.recordCalled = Clock::now(); // as record() starts the capture
    take.record();
    calls.recordReturned = Clock::now();
    pause(GetParam().recordedMs);
    server->stop();
    pause(2600);
    calls.stopCalled = Clock::now();
    take.stop();
    calls.stopReturned = Clock::now();
    expectLastsAsRecorded(take.lengthFrames(), calls, "the take stopped growing with the server");
    EXPECT_EQ(int64_t(saved(take).size()), take.lengthFrames());
    std::lock_guard lock(told);
    EXPECT_EQ(
        notices,
        std::vector<std::string> {"The sound server is gone: the recording goes on in silence."})
        << "the user is told once that the sound server is gone";
}

INSTANTIATE_TEST_SUITE_P(Inputs, PulseServerGoneTest,
                         ::testing::Values(GoneCase {"DefaultInput", false, 900},
                                           // Gone once the microphone gave sound, late.
                                           GoneCase {"SlowStartingInput", true, 3500}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PulseEngineTest, HungServerDoesNotHoldTheStopOrTheEngine)
{
    std::chrono::steady_clock::time_point closing;
    {
        MediaDevice player(*engine, song(20 * rate), SoundReader::Kind::Wave);
        MediaDevice take(*engine, blankTake("take.wav"), SoundReader::Kind::Wave);
        take.record();
        player.play();
        pause(300);
        server->hang();
        closing = std::chrono::steady_clock::now();
        // Each of these gives up on the server after its timeout, as the
        // window's players do when it closes.
        player.stop();
        take.stop();
    }
    engine.reset();
    // For the performance notes, not judged here.
    RecordProperty("engine_closed_in_ms",
                   int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - closing)
                           .count()));
    server->resume();
    SUCCEED();
}

} // namespace
