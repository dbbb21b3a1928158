// Runs the real SDL engine without the window: a song plays and, when a
// recording file is given, a take records, for a number of seconds, while the
// calling (UI) thread either rests or is kept busy the way a loaded window
// would be. Reports the process's CPU use, the engine's underruns and the
// resident memory sampled during the run.
//
// usage: larkhaven_engine_load SONG RECORDING|- SECONDS [busy]
// prints: seconds=... cpu_percent=<of one core> underruns=... rss_max_kb=...
//         rss_min_kb=... song_ms=... take_ms=... song_playing=... take_recording=...
//         threads=<name>:<percent of one core>,... (threads of one name summed)

#include "engines/audioengine.h"
#include "tmediaplayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A busy window works this long between two short turns of its event loop.
constexpr milliseconds busyStretch(30);
constexpr milliseconds idleStretch(1000);
// The window creates the engine at start-up, long before the first Play: its
// devices have connected and settled by then.
constexpr milliseconds engineSettle(2000);

// Where the simulated work leaves its results, so the compiler keeps the work.
volatile float workResult;
volatile uint32_t readResult;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of each of the process's threads, by name, from /proc.
std::map<std::string, double> threadCpuSeconds()
{
    std::map<std::string, double> seconds;
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ... with utime and stime the 12th and 13th after the name.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        for (int i = 0; i < 11; ++i)
            fields >> field;
        double user = 0, system = 0;
        fields >> user >> system;
        seconds[line.substr(open + 1, close - open - 1)] += (user + system) / ticksPerSecond;
    }
    return seconds;
}

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Work a window might do between events: fill, transform and sort a buffer.
void busyWork(milliseconds length)
{
    const auto until = Clock::now() + length;
    std::vector<float> values(4096);
    float phase = 0;
    while (Clock::now() < until) {
        for (float &value : values)
            value = std::sin(phase += 0.01f);
        std::sort(values.begin(), values.end());
        workResult = values.front();
    }
}

// One turn of the event loop: the two position timers' reads, twice.
void pollPlayers(const TMediaPlayer &song, const TMediaPlayer &take)
{
    for (int tick = 0; tick < 2; ++tick) {
        readResult = song.Position() + song.Length();
        if (take.isOpen())
            readResult = take.Position() + take.Length();
        std::this_thread::sleep_for(milliseconds(1));
    }
}

} // namespace

int main(int argc, char **argv)
{
    const bool busy = argc == 5 && std::string(argv[4]) == "busy";
    if (argc != 4 && !busy) {
        std::fprintf(stderr, "usage: %s SONG RECORDING|- SECONDS [busy]\n", argv[0]);
        return 2;
    }
    const std::string recording = argv[2];
    const auto runLength = std::chrono::duration<double>(std::stod(argv[3]));

    const std::unique_ptr<AudioEngine> engine = createSdlAudioEngine();
    TMediaPlayer song(*engine);
    TMediaPlayer take(*engine);
    song.FileName = argv[1];
    take.FileName = recording;
    try {
        song.Open();
        if (recording != "-")
            take.Open();
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "cannot open: %s\n", failure.what());
        return 1;
    }

    std::this_thread::sleep_for(engineSettle);
    const std::map<std::string, double> threadsBefore = threadCpuSeconds();
    const double cpuBefore = cpuSeconds();
    const uint64_t underrunsBefore = engine->underruns();
    const auto start = Clock::now();
    if (take.isOpen())
        take.StartRecording();
    song.Play();

    long rssMax = 0;
    long rssMin = residentKilobytes();
    while (Clock::now() - start < runLength) {
        if (busy) {
            busyWork(busyStretch);
            pollPlayers(song, take);
        } else {
            std::this_thread::sleep_for(idleStretch);
        }
        const long rss = residentKilobytes();
        rssMax = std::max(rssMax, rss);
        rssMin = std::min(rssMin, rss);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuBefore;
    const uint64_t underruns = engine->underruns() - underrunsBefore;
    std::string threads;
    for (const auto &[name, seconds] : threadCpuSeconds()) {
        const auto before = threadsBefore.find(name);
        const double used = seconds - (before == threadsBefore.end() ? 0.0 : before->second);
        threads += (threads.empty() ? "" : ",") + name + ":"
            + std::to_string(100.0 * used / wall).substr(0, 4);
    }
    const bool songPlaying = song.Mode() == TMPModes::mpPlaying;
    const bool takeRecording = take.isOpen() && take.Mode() == TMPModes::mpRecording;
    const uint32_t songMs = song.Position();
    const uint32_t takeMs = take.isOpen() ? take.Position() : 0;

    std::printf("seconds=%.1f cpu_percent=%.2f underruns=%llu rss_max_kb=%ld rss_min_kb=%ld "
                "song_ms=%u take_ms=%u song_playing=%d take_recording=%d threads=%s\n",
                wall, 100.0 * cpu / wall, static_cast<unsigned long long>(underruns), rssMax,
                rssMin, songMs, takeMs, songPlaying, takeRecording, threads.c_str());
    return songPlaying ? 0 : 1;
}
