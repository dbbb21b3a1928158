// Google Benchmarks of the media service as the window uses it: the position
// and length reads the timers make a thousand times a second on a playing
// device of the real SDL engine, and opening long MP3s with and without a
// length header. The MP3s come from bench/run.sh, which names their folder.
//
// usage: larkhaven_media_bench [benchmark flags] FOLDER

#include "engines/audioengine.h"
#include "tmediaplayer.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const playedSong = "song20-vbr.mp3";
const char *const openedSongs[] = {"song20-cbr.mp3", "song20-vbr.mp3", "song20-vbr-notag.mp3"};

// Drops the file from the page cache, as after a reboot.
void forgetCachedFile(const std::string &path)
{
    const int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0)
        return;
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    close(descriptor);
}

void positionAndLength(benchmark::State &state, const std::string &path)
{
    const std::unique_ptr<AudioEngine> engine = createSdlAudioEngine();
    TMediaPlayer player(*engine);
    player.FileName = path;
    player.Open();
    player.Play();
    for (auto _ : state) {
        benchmark::DoNotOptimize(player.Position());
        benchmark::DoNotOptimize(player.Length());
    }
    if (player.Mode() != TMPModes::mpPlaying)
        state.SkipWithError("the song stopped playing during the measurement");
    state.counters["position_ms"] = player.Position();
}

void openMp3(benchmark::State &state, const std::string &path, bool coldCache)
{
    const std::unique_ptr<AudioEngine> engine = createSdlAudioEngine();
    TMediaPlayer player(*engine);
    player.FileName = path;
    for (auto _ : state) {
        state.PauseTiming();
        player.Close();
        if (coldCache)
            forgetCachedFile(path);
        state.ResumeTiming();
        try {
            player.Open();
        } catch (const std::exception &failure) {
            state.SkipWithError(("cannot open " + path + ": " + failure.what()).c_str());
            return;
        }
    }
    state.counters["length_s"] = player.Length() / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [benchmark flags] FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";

    benchmark::RegisterBenchmark("PositionAndLength/playing", positionAndLength,
                                 folder + playedSong);
    for (const char *song : openedSongs)
        for (const bool cold : {false, true})
            benchmark::RegisterBenchmark(
                ("OpenMp3/" + std::string(song) + (cold ? "/cold-cache" : "/cached")).c_str(),
                openMp3, folder + song, cold)
                ->Unit(benchmark::kMillisecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
