// Time from choosing a long take's file to its waveform: the recorder's device
// opened and its peaks asked for every millisecond, as the window asks for
// them, until the first picture (from runs spread over the file) is in and
// until every block is. Writes the take first when it is missing. What the
// process read from the disk by the first picture comes from /proc/self/io
// (read_bytes: what the page cache did not hold).
//
// usage: larkhaven_waveform_time FILE.wav MINUTES RATE CHANNELS [TRIALS]
// prints one line a trial: first_ms=... exact_ms=... then medians.

#include "engines/manualaudioengine.h"
#include "files/wavheader.h"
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

// A 16-bit PCM take of a voice-like tone whose loudness changes every second.
void writeTake(const std::string &path, int64_t frames, int rate, int channels)
{
    std::ofstream out(path, std::ios::binary);
    out << wavHeader(rate, channels, false, {}, uint32_t(frames * channels * 2));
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

// What this process has had read from the disk so far.
int64_t diskBytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "read_bytes:")
            return value;
    return -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    const int trials = std::max(1, argc > 5 ? std::atoi(argv[5]) : 10);
    if (!std::filesystem::exists(path))
        writeTake(path, frames, rate, channels);

    ManualAudioEngine engine;
    std::vector<double> firstTimes;
    std::vector<double> exactTimes;
    for (int trial = 0; trial < trials; ++trial) {
        TMediaPlayer recorder(engine);
        recorder.FileName = path;
        const int64_t readBefore = diskBytesRead();
        const auto start = std::chrono::steady_clock::now();
        const auto since = [&] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()
                                                             - start)
                .count();
        };
        recorder.Open();
        WaveformDetail detail = WaveformDetail::None;
        std::vector<float> peaks = recorder.waveform(321, detail);
        while (detail == WaveformDetail::None) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            peaks = recorder.waveform(321, detail);
        }
        const double firstMs = since();
        const int64_t firstRead = diskBytesRead() - readBefore;
        const std::vector<float> first = peaks;
        while (detail != WaveformDetail::Exact) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            peaks = recorder.waveform(321, detail);
        }
        const double exactMs = since();
        firstTimes.push_back(firstMs);
        exactTimes.push_back(exactMs);
        std::printf("first_ms=%.1f first_disk_mb=%.1f first_loudest=%.3f exact_ms=%.1f "
                    "exact_loudest=%.3f length_ms=%u\n",
                    firstMs, double(firstRead) / 1e6,
                    double(*std::max_element(first.begin(), first.end())), exactMs,
                    double(*std::max_element(peaks.begin(), peaks.end())), recorder.Length());
    }
    std::printf("median_first_ms=%.1f max_first_ms=%.1f median_exact_ms=%.1f max_exact_ms=%.1f\n",
                median(firstTimes), *std::max_element(firstTimes.begin(), firstTimes.end()),
                median(exactTimes), *std::max_element(exactTimes.begin(), exactTimes.end()));
    return 0;
}
