// Time from choosing a long take's file to its whole waveform: the recorder's
// device opened and its peaks read, as the window asks for them, 30 times a
// second until they are all in. Writes the take first when it is missing.
//
// usage: larkhaven_waveform_time FILE.wav MINUTES RATE CHANNELS [TRIALS]
// prints one line a trial: waveform_ms=... then min/median/max.

#include "engines/manualaudioengine.h"
#include "tmediaplayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

void putLe(std::ofstream &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(char((value >> (8 * i)) & 0xff));
}

// A 16-bit PCM take of a voice-like tone whose loudness changes every second.
void writeTake(const std::string &path, int64_t frames, int rate, int channels)
{
    std::ofstream out(path, std::ios::binary);
    const uint32_t dataBytes = uint32_t(frames * channels * 2);
    out.write("RIFF", 4);
    putLe(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    putLe(out, 16, 4);
    putLe(out, 1, 2);
    putLe(out, uint32_t(channels), 2);
    putLe(out, uint32_t(rate), 4);
    putLe(out, uint32_t(rate * channels * 2), 4);
    putLe(out, uint32_t(channels * 2), 2);
    putLe(out, 16, 2);
    out.write("data", 4);
    putLe(out, dataBytes, 4);
    std::vector<int16_t> second(size_t(rate * channels));
    for (int64_t done = 0; done < frames; done += rate) {
        const double loudness = 0.1 + 0.8 * std::fabs(std::sin(double(done / rate) * 0.37));
        const int64_t count = std::min<int64_t>(rate, frames - done);
        for (int64_t frame = 0; frame < count; ++frame)
            for (int channel = 0; channel < channels; ++channel)
                second[size_t(frame * channels + channel)] = int16_t(
                    32767 * loudness * std::sin(2 * std::numbers::pi * 220 * double(frame) / rate));
        out.write(reinterpret_cast<const char *>(second.data()),
                  std::streamsize(count * channels * 2));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s FILE.wav MINUTES RATE CHANNELS [TRIALS]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int rate = std::atoi(argv[3]);
    const int channels = std::atoi(argv[4]);
    const int64_t frames = int64_t(std::atof(argv[2]) * 60 * rate);
    const int trials = argc > 5 ? std::atoi(argv[5]) : 10;
    if (!std::filesystem::exists(path))
        writeTake(path, frames, rate, channels);

    ManualAudioEngine engine;
    std::vector<double> times;
    for (int trial = 0; trial < trials; ++trial) {
        TMediaPlayer recorder(engine);
        recorder.FileName = path;
        const auto start = std::chrono::steady_clock::now();
        recorder.Open();
        bool complete = false;
        std::vector<float> peaks = recorder.waveform(321, complete);
        while (!complete) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            peaks = recorder.waveform(321, complete);
        }
        const double ms
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
        times.push_back(ms);
        std::printf("waveform_ms=%.1f length_ms=%u loudest=%.3f\n", ms, recorder.Length(),
                    double(*std::max_element(peaks.begin(), peaks.end())));
    }
    std::sort(times.begin(), times.end());
    std::printf("min_ms=%.1f median_ms=%.1f max_ms=%.1f\n", times.front(), times[times.size() / 2],
                times.back());
    return 0;
}
