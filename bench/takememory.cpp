// Records a long take on the manual engine as fast as the device's I/O thread
// takes it, then plays it back for a while, punches in and saves it, sampling
// resident memory throughout. With the take kept on disk its sound lives in
// the journal, not in memory; where no journal can be written (for example
// XDG_STATE_HOME=/dev/null) the take is held in memory, for comparison.
//
// usage: larkhaven_take_memory RECORDING MINUTES
// prints: minutes=... rss_start_kb=... rss_max_kb=... rss_growth_kb=...
//         record_cpu_s=... record_disk_bytes=<sent to the disk while recording>
//         journal_bytes=... notices=...

#include "engines/manualaudioengine.h"
#include "takes/journalfolder.h"
#include "tmediaplayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Bytes this process caused to be sent to the storage device.
long long diskWriteBytes()
{
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("write_bytes:", 0) == 0)
            return std::stoll(line.substr(12));
    return 0;
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

uintmax_t journalBytes()
{
    uintmax_t bytes = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(takesFolder(), error))
        bytes += entry.file_size(error);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RECORDING MINUTES\n", argv[0]);
        return 2;
    }
    const uint32_t minutes = uint32_t(std::stoul(argv[2]));
    ManualAudioEngine engine;
    int notices = 0;
    engine.setMicrophone([](uint64_t frame, int rate) {
        return 0.3f * float(std::sin(6.283185307 * 440.0 * double(frame) / rate));
    });
    TMediaPlayer take(engine);
    take.notices.onUserNotice = [&](const std::string &) { ++notices; };
    take.FileName = argv[1];
    try {
        take.Open();
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "cannot open: %s\n", failure.what());
        return 1;
    }
    const long rssStart = residentKilobytes();
    long rssMax = rssStart;
    const auto sample = [&] { rssMax = std::max(rssMax, residentKilobytes()); };
    const auto run = [&](uint32_t milliseconds) {
        for (uint32_t done = 0; done < milliseconds; done += 100) {
            engine.advance(100);
            if (done % 10000 == 0)
                sample();
        }
    };

    const double cpuBefore = cpuSeconds();
    const long long diskBefore = diskWriteBytes();
    take.StartRecording();
    run(minutes * 60000);
    take.Stop();
    const double recordCpu = cpuSeconds() - cpuBefore;
    const long long recordDisk = diskWriteBytes() - diskBefore;
    sample();
    const uintmax_t journal = journalBytes();

    // Playback from the middle, a punch-in there, and the save.
    take.setPosition(take.Length() / 2);
    take.Play();
    run(30000);
    take.Stop();
    take.StartRecording();
    run(10000);
    take.Stop();
    sample();
    take.Save();
    sample();
    if (take.Error() != 0) {
        std::fprintf(stderr, "cannot save: %s\n", take.ErrorMessage().c_str());
        return 1;
    }

    std::printf("minutes=%u rss_start_kb=%ld rss_max_kb=%ld rss_growth_kb=%ld record_cpu_s=%.2f "
                "record_disk_bytes=%lld journal_bytes=%ju notices=%d\n",
                minutes, rssStart, rssMax, rssMax - rssStart, recordCpu, recordDisk, journal,
                notices);
    return 0;
}
