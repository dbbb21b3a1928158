// A long take's first picture: which files are read in runs first and where
// the runs lie, the columns of the picture from them, the exact picture that
// replaces it, and a new file chosen while the first one's scan waits.

#include "engines/manualaudioengine.h"
#include "files/soundreader.h"
#include "heldfullreads.h"
#include "tempdir.h"
#include "tmediaplayer.h"
#include "waveformscan.h"
#include "wavfixture.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sndfile.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int64_t block = WaveformSummary::blockFrames;

int64_t minutes(double count, int rate)
{
    return int64_t(count * 60 * rate);
}

bool eventually(const std::function<bool()> &condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

struct PlanCase
{
    const char *name;
    SoundReader::Kind kind;
    int64_t frames;
    int frameBytes;
    size_t runs;
    int64_t runBlocks;
};

class SampledRuns : public ::testing::TestWithParam<PlanCase>
{
};

// Runs only where a seek finds a frame and the file is long; each run whole
// blocks of about 8 KB, in order, the first in the file's first 1/1024th, the
// last in its last, none past its end.
TEST_P(SampledRuns, SpreadOverTheWholeFile)
{
    const PlanCase c = GetParam();
    SoundFormat format;
    format.rate = 44100;
    format.channels = 2;
    format.frames = c.frames;
    format.frameBytes = c.frameBytes;
    const std::vector<WaveformScan::Run> runs = WaveformScan::sampledRuns(c.kind, format);
    ASSERT_EQ(runs.size(), c.runs);
    if (runs.empty())
        return;
    const int64_t blocks = (c.frames + block - 1) / block;
    EXPECT_LT(runs.front().firstBlock, blocks / 1024);
    EXPECT_GT(runs.back().firstBlock + runs.back().blocks, blocks - blocks / 1024);
    EXPECT_LE(runs.back().firstBlock + runs.back().blocks, blocks);
    for (size_t run = 0; run < runs.size(); ++run) {
        EXPECT_EQ(runs[run].blocks, c.runBlocks);
        if (run > 0) {
            EXPECT_GE(runs[run].firstBlock, runs[run - 1].firstBlock + runs[run - 1].blocks);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SampledRuns,
    ::testing::Values(
        PlanCase {"hourOfStereo16Bit", SoundReader::Kind::Wave, minutes(60, 48000), 4, 1024, 8},
        PlanCase {"hourOfMono16Bit", SoundReader::Kind::Wave, minutes(60, 44100), 2, 1024, 16},
        // 32 channels of floats: a block is 32 KB, a run one block.
        PlanCase {"thirtyTwoChannelsOfFloat", SoundReader::Kind::Wave, minutes(20, 48000), 128,
                  1024, 1},
        // 10 minutes of 16-bit mono: 53 MB, read in full about as soon.
        PlanCase {"tenMinutes", SoundReader::Kind::Wave, minutes(10, 44100), 2, 0, 0},
        // ADPCM and the other compressed encodings: frames of no one size.
        PlanCase {"hourOfAdpcm", SoundReader::Kind::Wave, minutes(60, 44100), 0, 0, 0},
        // An MP3 finds a frame through its index, built reading from the start.
        PlanCase {"hourOfMp3", SoundReader::Kind::Mpeg, minutes(60, 44100), 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// What the reader says of a WAV's frames: a seek finds a PCM frame, not an ADPCM one.
TEST(SampledRuns, ReaderTellsWhetherFramesAreOfOneSize)
{
    TempDir folder;
    struct Encoding
    {
        int format;
        int sampleBytes;
    };
    for (const Encoding encoding :
         {Encoding {SF_FORMAT_PCM_16, 2}, Encoding {SF_FORMAT_PCM_24, 3},
          Encoding {SF_FORMAT_FLOAT, 4}, Encoding {SF_FORMAT_ULAW, 1},
          Encoding {SF_FORMAT_IMA_ADPCM, 0}, Encoding {SF_FORMAT_MS_ADPCM, 0},
          Encoding {SF_FORMAT_GSM610, 0}}) {
        SF_INFO info {};
        info.samplerate = 8000;
        // GSM 6.10 is mono only.
        info.channels = encoding.format == SF_FORMAT_GSM610 ? 1 : 2;
        info.format = SF_FORMAT_WAV | encoding.format;
        const std::string path = folder.file("encoded.wav");
        SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << std::hex << encoding.format;
        const std::vector<short> silence(size_t(8000 * info.channels), 0);
        sf_writef_short(file, silence.data(), 8000);
        sf_close(file);
        SoundReader reader(path, SoundReader::Kind::Wave);
        EXPECT_EQ(reader.format().frameBytes, encoding.sampleBytes * info.channels)
            << std::hex << encoding.format;
    }
}

// A burst of 40 frames inside one of the runs, or halfway between two.
struct Burst
{
    size_t run;
    bool onRun;
    float amplitude;
};

struct PictureCase
{
    const char *name;
    int rate;
    int channels;
    int64_t frames;
    // Bytes cut from the file's end, so its last frame is cut in two.
    int cutBytes;
    std::vector<Burst> bursts;
    int columns;
    std::vector<float> sampled;
    std::vector<float> exact;
};

// The take written with its bursts where the scan's runs fall, its summary,
// and the scan's full read held until a test lets it go.
class FirstPicture : public ::testing::TestWithParam<PictureCase>
{
protected:
    void SetUp() override
    {
        const PictureCase &c = GetParam();
        writeSparseWav(path, c.frames, c.rate, c.channels, {});
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - uint64_t(c.cutBytes));
        format = SoundReader(path, SoundReader::Kind::Wave).format();
        const std::vector<WaveformScan::Run> runs
            = WaveformScan::sampledRuns(SoundReader::Kind::Wave, format);
        ASSERT_EQ(runs.size(), 1024u);
        std::vector<WavBurst> bursts;
        for (const Burst &burst : c.bursts) {
            const WaveformScan::Run &run = runs.at(burst.run);
            const int64_t first = burst.onRun
                ? run.firstBlock * block + 100
                : (run.firstBlock + run.blocks + runs.at(burst.run + 1).firstBlock) / 2 * block;
            bursts.push_back({first, first + 40, burst.amplitude});
        }
        writeSparseWav(path, c.frames, c.rate, c.channels, bursts);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - uint64_t(c.cutBytes));
        summary.emplace(format.channels);
    }

    std::vector<float> shown() const { return summary->columns(format.frames, GetParam().columns); }

    // Lets the full read go and waits for it: every block's peaks replace the runs'.
    void readThrough(WaveformScan &scan)
    {
        held.reset();
        scan.wait();
        EXPECT_EQ(scan.detail(), WaveformDetail::Exact);
        EXPECT_EQ(shown(), GetParam().exact);
    }

    TempDir folder;
    const std::string path = folder.file("long take.wav");
    SoundFormat format;
    std::optional<WaveformSummary> summary;
    std::optional<HeldFullReads> held {std::in_place};
};

TEST_P(FirstPicture, ColumnsFromTheRunsThenExact)
{
    // All the runs make the picture, however slow a sanitizer makes their reads.
    WaveformScan scan(path, SoundReader::Kind::Wave, format, *summary, std::chrono::hours(1));
    ASSERT_TRUE(eventually([&] { return scan.detail() != WaveformDetail::None; }));
    EXPECT_EQ(scan.detail(), WaveformDetail::Sampled);
    EXPECT_EQ(shown(), GetParam().sampled);
    EXPECT_FALSE(scan.finished());
    readThrough(scan);
}

// A disk too slow for any run by the picture's time: the first picture is
// due all the same, with what was read, and the full read still ends exact.
TEST_P(FirstPicture, DueInTimeOnADiskTooSlowForTheRuns)
{
    WaveformScan scan(path, SoundReader::Kind::Wave, format, *summary,
                      std::chrono::milliseconds(0));
    EXPECT_EQ(scan.detail(), WaveformDetail::Sampled);
    EXPECT_EQ(shown(), std::vector<float>(size_t(GetParam().columns), 0.0f));
    readThrough(scan);
}

std::vector<Burst> onEveryRun(float amplitude)
{
    std::vector<Burst> bursts;
    for (size_t run = 0; run < 1024; ++run)
        bursts.push_back({run, true, amplitude});
    return bursts;
}

INSTANTIATE_TEST_SUITE_P(
    Takes, FirstPicture,
    ::testing::Values(
        // 12 min 41 s of 44.1 kHz mono (67 MB): the first and last runs in
        // the first and last columns; a burst between runs only once exact.
        PictureCase {
            "monoBurstsOnAndBetweenRuns",
            44100,
            1,
            minutes(12, 44100) + 41 * 44100 + 13,
            0,
            {{0, true, 0.25f}, {300, false, 0.875f}, {700, true, 0.5f}, {1023, true, 0.75f}},
            4,
            {0.25f, 0, 0.5f, 0.75f},
            {0.25f, 0.875f, 0.5f, 0.75f}},
        // 48 kHz stereo for an hour (691 MB, of which a few KB are on the
        // disk): every column of the bar's 321 has a run in it.
        PictureCase {"everyColumnOfTheBarSampled", 48000, 2, minutes(60, 48000) + 7, 0,
                     onEveryRun(0.5f), 321, std::vector<float>(321, 0.5f),
                     std::vector<float>(321, 0.5f)},
        // Its writer stopped in the middle of a frame: the runs lie within
        // the frames the file holds, the last one at its very end.
        PictureCase {"truncatedTake",
                     44100,
                     2,
                     minutes(30, 44100) + 999,
                     3,
                     {{1023, true, 0.5f}, {1022, false, 0.75f}},
                     2,
                     {0, 0.5f},
                     {0, 0.75f}}),
    [](const auto &info) { return std::string(info.param.name); });

// Choosing another file while a long one's scan waits after its runs: that
// scan stops, and the new file's waveform shows nothing of the old one.
TEST(FirstPicture, AnotherFileChosenWhileTheScanRuns)
{
    TempDir folder;
    const int64_t frames = minutes(60, 48000) + 7;
    writeSparseWav(folder.file("long.wav"), frames, 48000, 2,
                   {{block * 100, block * 100 + 40, 0.5f}});
    writeSparseWav(folder.file("short.wav"), 48000 * 5, 48000, 2,
                   {{48000 * 4, 48000 * 4 + 40, 0.25f}});
    ManualAudioEngine engine;
    TMediaPlayer player(engine);
    const HeldFullReads held;
    player.FileName = folder.file("long.wav");
    player.Open();
    WaveformDetail detail = WaveformDetail::None;
    ASSERT_TRUE(eventually([&] {
        player.waveform(5, detail);
        return detail != WaveformDetail::None;
    }));
    EXPECT_EQ(detail, WaveformDetail::Sampled);
    player.FileName = folder.file("short.wav");
    player.Open();
    ASSERT_TRUE(eventually([&] {
        player.waveform(5, detail);
        return detail == WaveformDetail::Exact;
    }));
    EXPECT_EQ(player.waveform(5, detail), (std::vector<float> {0, 0, 0, 0, 0.25f}));
}

} // namespace
