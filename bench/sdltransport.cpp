// Stop, Play and Record on the real SDL engine, measured from the sound that
// came out (bench/sdl_transport.sh runs it on SDL's disk driver and on a
// private PulseAudio null sink).
//
// usage: larkhaven_sdl_transport transport FOLDER
//            plays a 30 s ramp and, at fixed pseudo-random moments, presses Stop
//            then Play (at once or 150 ms later) or Record during playback (the
//            song's Stop, the recorder's StartRecording, the song's Play)
//        larkhaven_sdl_transport analyse CAPTURE.raw
//            reads what was heard (float32 stereo, 44.1 kHz) and prints every
//            place the ramp repeats or skips, and the silences inside it
//        larkhaven_sdl_transport start FOLDER
//            Play after the output has been closed for idleness (cold) and
//            right after a Stop (warm): milliseconds from Play until the
//            position first moves, five of each
//        larkhaven_sdl_transport capture FOLDER
//            StartRecording with nothing playing and with a song playing:
//            milliseconds until the first captured frame reaches the take,
//            five of each
//        larkhaven_sdl_transport bar FOLDER SECONDS
//            plays the ramp while parec records the null sink's monitor, and
//            prints the position against the frame heard: position_minus_heard_ms
//            percentiles over the run (parec's own latency, a few ms, included)

#include "engines/audioengine.h"
#include "tmediaplayer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rate = 44100;
constexpr int64_t rampPeriod = 16000;

// A sample value that names its frame (modulo the period); never 0, and exact
// in 16 bits.
int16_t rampValue(int64_t frame)
{
    return int16_t(frame % rampPeriod + 1);
}

void putLe(std::string &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

// A 16-bit mono PCM WAV of the ramp, or of nothing.
void writeRampWav(const std::string &path, int64_t frames)
{
    std::string wav = "RIFF";
    putLe(wav, uint32_t(36 + frames * 2), 4);
    wav += "WAVEfmt ";
    putLe(wav, 16, 4);
    putLe(wav, 1, 2);
    putLe(wav, 1, 2);
    putLe(wav, rate, 4);
    putLe(wav, rate * 2, 4);
    putLe(wav, 2, 2);
    putLe(wav, 16, 2);
    wav += "data";
    putLe(wav, uint32_t(frames * 2), 4);
    for (int64_t frame = 0; frame < frames; ++frame)
        putLe(wav, uint16_t(rampValue(frame)), 2);
    std::ofstream(path, std::ios::binary).write(wav.data(), std::streamsize(wav.size()));
}

// The ramp index of a heard sample, or -1 for silence or anything else.
int64_t rampIndex(float sample)
{
    const float steps = std::round(sample * 32768.0f) - 1.0f;
    if (sample == 0 || steps < 0 || steps >= float(rampPeriod))
        return -1;
    return int64_t(steps);
}

void sleepMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A ramp song of the given length and an empty take, both open on the SDL engine.
struct SongAndTake
{
    SongAndTake(const std::string &folder, int seconds)
        : engine(createSdlAudioEngine())
        , player(*engine)
        , recorder(*engine)
    {
        const std::string song = folder + "/ramp.wav";
        const std::string take = folder + "/take.wav";
        writeRampWav(song, int64_t(rate) * seconds);
        writeRampWav(take, 0);
        player.FileName = song;
        player.Open();
        recorder.FileName = take;
        recorder.Open();
    }

    std::unique_ptr<AudioEngine> engine;
    TMediaPlayer player;
    TMediaPlayer recorder;
};

int transport(const std::string &folder)
{
    SongAndTake opened(folder, 30);
    TMediaPlayer &player = opened.player;
    TMediaPlayer &recorder = opened.recorder;
    uint32_t seed = 12345;
    const auto next = [&seed](int from, int to) {
        seed = seed * 1103515245u + 12345u;
        return from + int((seed >> 16) % uint32_t(to - from));
    };
    player.Play();
    for (int event = 0; event < 24 && player.Mode() == TMPModes::mpPlaying; ++event) {
        sleepMs(next(400, 900));
        const uint32_t at = player.Position();
        if (event % 3 == 2) {
            player.Stop();
            recorder.StartRecording();
            player.Play();
            std::printf("record_during_playback at_ms=%u\n", at);
            sleepMs(next(200, 400));
            recorder.Stop();
        } else {
            const int pause = event % 3 == 0 ? 0 : 150;
            player.Stop();
            const uint32_t stoppedAt = player.Position();
            sleepMs(pause);
            player.Play();
            std::printf("stop_play at_ms=%u stopped_at_ms=%u pause_ms=%d\n", at, stoppedAt, pause);
        }
    }
    player.Stop();
    sleepMs(300);
    return 0;
}

int analyse(const std::string &capture)
{
    std::ifstream in(capture, std::ios::binary);
    std::vector<float> left;
    float frame[2];
    while (in.read(reinterpret_cast<char *>(frame), sizeof frame))
        left.push_back(frame[0]);
    int64_t previous = -1;
    size_t previousAt = 0;
    int repeats = 0;
    int skips = 0;
    int gaps = 0;
    double worstRepeatMs = 0;
    double worstSkipMs = 0;
    double worstGapMs = 0;
    int64_t heard = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        const int64_t index = rampIndex(left[i]);
        if (index < 0)
            continue;
        ++heard;
        if (previous >= 0) {
            const int64_t step = ((index - previous - 1) % rampPeriod + rampPeriod) % rampPeriod;
            const double gapMs = double(i - previousAt - 1) * 1000.0 / rate;
            if (gapMs > 0) {
                ++gaps;
                worstGapMs = std::max(worstGapMs, gapMs);
                std::printf("silence at_frame=%zu ms=%.2f\n", previousAt + 1, gapMs);
            }
            if (step > rampPeriod / 2) {
                const double ms = double(rampPeriod - step) * 1000.0 / rate;
                ++repeats;
                worstRepeatMs = std::max(worstRepeatMs, ms);
                std::printf("repeat at_frame=%zu frames=%lld ms=%.2f\n", i,
                            static_cast<long long>(rampPeriod - step), ms);
            } else if (step > 0) {
                const double ms = double(step) * 1000.0 / rate;
                ++skips;
                worstSkipMs = std::max(worstSkipMs, ms);
                std::printf("skip at_frame=%zu frames=%lld ms=%.2f\n", i,
                            static_cast<long long>(step), ms);
            }
        }
        previous = index;
        previousAt = i;
    }
    std::printf("summary heard_frames=%lld repeats=%d worst_repeat_ms=%.2f skips=%d "
                "worst_skip_ms=%.2f silences=%d worst_silence_ms=%.2f\n",
                static_cast<long long>(heard), repeats, worstRepeatMs, skips, worstSkipMs, gaps,
                worstGapMs);
    return 0;
}

int start(const std::string &folder)
{
    const std::string song = folder + "/ramp.wav";
    writeRampWav(song, int64_t(rate) * 60);
    const std::unique_ptr<AudioEngine> engine = createSdlAudioEngine();
    TMediaPlayer player(*engine);
    player.FileName = song;
    player.Open();
    const auto untilMoving = [&] {
        const uint32_t from = player.Position();
        const Clock::time_point pressed = Clock::now();
        player.Play();
        while (player.Position() == from)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    };
    for (int run = 0; run < 5; ++run) {
        // Longer than the engine keeps an idle output open.
        sleepMs(6000);
        const double cold = untilMoving();
        sleepMs(400);
        player.Stop();
        sleepMs(300);
        const double warm = untilMoving();
        sleepMs(400);
        player.Stop();
        std::printf("play_to_moving_ms cold=%.1f warm=%.1f\n", cold, warm);
    }
    return 0;
}

int capture(const std::string &folder)
{
    SongAndTake opened(folder, 60);
    TMediaPlayer &player = opened.player;
    TMediaPlayer &recorder = opened.recorder;
    const auto untilCaptured = [&] {
        const uint32_t from = recorder.Position();
        const Clock::time_point pressed = Clock::now();
        recorder.StartRecording();
        while (recorder.Position() == from)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
        sleepMs(300);
        recorder.Stop();
        return ms;
    };
    for (int run = 0; run < 5; ++run) {
        // Longer than the engine keeps an idle output open.
        sleepMs(6000);
        const double alone = untilCaptured();
        player.Play();
        sleepMs(1500);
        const double withSong = untilCaptured();
        player.Stop();
        std::printf("record_to_first_frame_ms alone=%.1f with_song=%.1f\n", alone, withSong);
    }
    return 0;
}

int bar(const std::string &folder, int seconds)
{
    const std::string song = folder + "/ramp.wav";
    writeRampWav(song, int64_t(rate) * (seconds + 5));
    const std::unique_ptr<AudioEngine> engine = createSdlAudioEngine();
    TMediaPlayer player(*engine);
    player.FileName = song;
    player.Open();
    FILE *parec = popen("parec -d null.monitor --format=float32le --channels=2 --rate=44100 "
                        "--latency-msec=2",
                        "r");
    if (!parec)
        return 1;
    sleepMs(500);
    std::atomic<bool> done {false};
    struct Arrival
    {
        Clock::time_point at;
        int64_t index;
    };
    std::vector<Arrival> arrivals;
    std::thread reader([&] {
        float frames[2 * 64];
        while (!done.load()) {
            const size_t got = fread(frames, sizeof(float) * 2, 64, parec);
            if (got == 0)
                break;
            const int64_t index = rampIndex(frames[2 * (got - 1)]);
            if (index >= 0)
                arrivals.push_back({Clock::now(), index});
        }
    });
    player.Play();
    struct Sample
    {
        Clock::time_point at;
        uint32_t ms;
    };
    std::vector<Sample> positions;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        positions.push_back({Clock::now(), player.Position()});
        sleepMs(1);
    }
    player.Stop();
    done = true;
    reader.join();
    pclose(parec);
    // Each arrival's frame, unwrapped by the position read just before it.
    std::vector<double> differences;
    size_t p = 0;
    for (const Arrival &arrival : arrivals) {
        while (p + 1 < positions.size() && positions[p + 1].at <= arrival.at)
            ++p;
        if (positions[p].at > arrival.at || positions[p].ms == 0)
            continue;
        const int64_t position = int64_t(positions[p].ms) * rate / 1000;
        int64_t frame = position - (position % rampPeriod) + arrival.index;
        if (frame - position > rampPeriod / 2)
            frame -= rampPeriod;
        else if (position - frame > rampPeriod / 2)
            frame += rampPeriod;
        differences.push_back(double(position - frame) * 1000.0 / rate);
    }
    if (differences.empty())
        return 1;
    std::sort(differences.begin(), differences.end());
    const auto percentile
        = [&](double q) { return differences[size_t(q * double(differences.size() - 1))]; };
    std::printf("position_minus_heard_ms samples=%zu min=%.1f p5=%.1f median=%.1f p95=%.1f "
                "max=%.1f\n",
                differences.size(), differences.front(), percentile(0.05), percentile(0.5),
                percentile(0.95), differences.back());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "transport" && argc == 3)
        return transport(argv[2]);
    if (mode == "analyse" && argc == 3)
        return analyse(argv[2]);
    if (mode == "start" && argc == 3)
        return start(argv[2]);
    if (mode == "capture" && argc == 3)
        return capture(argv[2]);
    if (mode == "bar" && argc == 4)
        return bar(argv[2], std::atoi(argv[3]));
    std::fprintf(
        stderr,
        "usage: %s transport FOLDER | analyse CAPTURE.raw | start FOLDER | capture FOLDER | "
        "bar FOLDER SECONDS\n",
        argv[0]);
    return 2;
}
