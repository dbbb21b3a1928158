// The take's waveform: the summary's peaks per column for known signals and
// widths, a punch-in written in the uneven chunks the I/O thread hands on, and
// a recording file's peaks read by the scan when the file is chosen.

#include "engines/manualaudioengine.h"
#include "tempdir.h"
#include "tmediaplayer.h"
#include "waveformsummary.h"
#include "wavfixture.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int64_t block = WaveformSummary::blockFrames;

// Frames of `amplitude` (alternating in sign) from `first` to `end`, one
// channel louder than the other.
struct Section
{
    int64_t first, end;
    float amplitude;
};

std::vector<float> signal(int64_t frames, int channels, const std::vector<Section> &sections)
{
    std::vector<float> samples(size_t(frames * channels), 0.0f);
    for (const Section &section : sections)
        for (int64_t frame = section.first; frame < section.end; ++frame)
            for (int channel = 0; channel < channels; ++channel)
                samples[size_t(frame * channels + channel)]
                    = (frame % 2 ? -1.0f : 1.0f) * section.amplitude / float(channel + 1);
    return samples;
}

// Written in chunks of the given size from `frame` on.
void writeInChunks(WaveformSummary &summary, int64_t frame, const std::vector<float> &samples,
                   int channels, size_t chunkFrames)
{
    const size_t frames = samples.size() / size_t(channels);
    for (size_t at = 0; at < frames; at += chunkFrames)
        summary.write(frame + int64_t(at), samples.data() + at * size_t(channels),
                      std::min(chunkFrames, frames - at));
}

struct ColumnCase
{
    const char *name;
    int channels;
    int64_t frames;
    std::vector<Section> sections;
    int columns;
    std::vector<float> peaks;
};

class SummaryColumns : public ::testing::TestWithParam<ColumnCase>
{
};

TEST_P(SummaryColumns, PeakOfEachColumn)
{
    const ColumnCase c = GetParam();
    for (size_t chunk : {size_t(4096), size_t(1000), size_t(1)}) {
        WaveformSummary summary(c.channels);
        writeInChunks(summary, 0, signal(c.frames, c.channels, c.sections), c.channels, chunk);
        EXPECT_EQ(summary.columns(c.frames, c.columns), c.peaks) << "chunks of " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SummaryColumns,
    ::testing::Values(
        ColumnCase {"halves",
                    1,
                    8 * block,
                    {{0, 4 * block, 0.5f}, {4 * block, 8 * block, 0.25f}},
                    2,
                    {0.5f, 0.25f}},
        ColumnCase {"oneColumn",
                    1,
                    8 * block,
                    {{0, 4 * block, 0.5f}, {5 * block, 6 * block, 0.75f}},
                    1,
                    {0.75f}},
        ColumnCase {"burstInTheThirdOfFour",
                    2,
                    400 * block,
                    {{205 * block, 206 * block, 0.8f}},
                    4,
                    {0, 0, 0.8f, 0}},
        // Columns narrower than a block show the block they lie in.
        ColumnCase {"columnsNarrowerThanBlocks",
                    1,
                    2 * block,
                    {{0, block, 0.5f}, {block, 2 * block, 0.125f}},
                    4,
                    {0.5f, 0.5f, 0.125f, 0.125f}},
        // Column edges fall inside blocks: a column takes every block it touches.
        ColumnCase {"unevenWidth",
                    1,
                    9 * block + 100,
                    {{3 * block, 3 * block + 1, 1.0f}},
                    3,
                    {1.0f, 1.0f, 0}},
        ColumnCase {"fewerFramesThanColumns", 1, 3, {{1, 2, 0.5f}}, 6, std::vector<float>(6, 0.5f)},
        ColumnCase {"silence", 1, 44100 * 3 + 17, {}, 321, std::vector<float>(321, 0.0f)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SummaryColumns, NoFramesOrNoColumnsShowNothing)
{
    WaveformSummary summary(1);
    EXPECT_EQ(summary.columns(0, 3), std::vector<float>(3, 0.0f));
    EXPECT_TRUE(summary.columns(1000, 0).empty());
}

// A punch-in replaces the peaks of what it overwrites, however its chunks fall
// on the blocks; only a block it begins or ends inside keeps the old sound's peak.
struct PunchInCase
{
    const char *name;
    int64_t first, end;
    std::vector<float> peaks; // of 8 columns over 16 blocks of loud sound
};

class SummaryPunchIn : public ::testing::TestWithParam<PunchInCase>
{
};

TEST_P(SummaryPunchIn, OverwrittenPeaksAreReplaced)
{
    const PunchInCase c = GetParam();
    WaveformSummary summary(1);
    const int64_t frames = 16 * block;
    writeInChunks(summary, 0, signal(frames, 1, {{0, frames, 0.9f}}), 1, 4096);
    writeInChunks(summary, c.first, signal(c.end - c.first, 1, {{0, c.end - c.first, 0.1f}}), 1,
                  333);
    EXPECT_EQ(summary.columns(std::max(frames, c.end), 8), c.peaks);
}

INSTANTIATE_TEST_SUITE_P(
    Takes, SummaryPunchIn,
    ::testing::Values(PunchInCase {"onBlockEdges",
                                   4 * block,
                                   12 * block,
                                   {0.9f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f, 0.9f}},
                      PunchInCase {"insideBlocks",
                                   4 * block + 7,
                                   12 * block - 7,
                                   {0.9f, 0.9f, 0.9f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f}},
                      PunchInCase {"pastTheEnd",
                                   12 * block,
                                   20 * block,
                                   {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.1f, 0.1f, 0.1f}}),
    [](const auto &info) { return std::string(info.param.name); });

// The recorder's waveform once the scan of the chosen file is in.
std::vector<float> scannedWaveform(const std::string &path, int columns)
{
    ManualAudioEngine engine;
    TMediaPlayer player(engine);
    player.FileName = path;
    player.Open();
    WaveformDetail detail = WaveformDetail::None;
    std::vector<float> peaks;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (detail != WaveformDetail::Exact && std::chrono::steady_clock::now() < giveUp) {
        peaks = player.waveform(columns, detail);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(detail, WaveformDetail::Exact);
    return peaks;
}

struct FileCase
{
    const char *name;
    int64_t frames;
    int rate;
    int channels;
};

class FileWaveform : public ::testing::TestWithParam<FileCase>
{
};

TEST_P(FileWaveform, ScanOfTheChosenFileFindsItsPeaks)
{
    const FileCase c = GetParam();
    TempDir folder;
    // A burst at a quarter scale in the second of five parts, a half-scale one
    // in the last, across the parts the scan reads on threads of their own.
    const int64_t part = c.frames / 5;
    writeWav(folder.file("take.wav"), c.frames, c.rate, c.channels, [&](int64_t frame, int) {
        const float sign = frame % 2 ? -1.0f : 1.0f;
        if (frame >= part + 1000 && frame < part + 1100)
            return 0.25f * sign;
        if (frame >= c.frames - 300)
            return 0.5f * sign;
        return 0.0f;
    });
    EXPECT_EQ(scannedWaveform(folder.file("take.wav"), 5),
              (std::vector<float> {0, 0.25f, 0, 0, 0.5f}));
}

INSTANTIATE_TEST_SUITE_P(Files, FileWaveform,
                         ::testing::Values(FileCase {"shortMono", 44100 * 3 + 5, 44100, 1},
                                           FileCase {"stereo", 48000 * 7 + 3, 48000, 2},
                                           // Long enough to be read in four parts at once.
                                           FileCase {"readInParts", (int64_t(1) << 24) + 77, 8000,
                                                     1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FileWaveform, ATakeOfNoSoundHasNoPeaks)
{
    TempDir folder;
    const std::string blank = folder.write("blank.wav", readBytes(LARKHAVEN_TEMPLATE_FILE));
    ManualAudioEngine engine;
    TMediaPlayer player(engine);
    player.FileName = blank;
    player.Open();
    WaveformDetail detail = WaveformDetail::None;
    EXPECT_EQ(player.waveform(4, detail), std::vector<float>(4, 0.0f));
    EXPECT_EQ(detail, WaveformDetail::Exact);
    player.Close();
    EXPECT_TRUE(player.waveform(4, detail).empty());
}

} // namespace
