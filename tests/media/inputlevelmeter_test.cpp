// The input level as the I/O thread measures it, fed sample by sample or in
// chunks as captured sound arrives.

#include "inputlevelmeter.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <optional>
#include <vector>

namespace {

// A -6 dBFS sine's amplitude.
const float minus6 = float(std::pow(10.0, -6.0 / 20));

// Samples are interleaved, with the same value in each channel of a frame. The phase starts at 0
// on each call, so two results join smoothly only if the first holds whole cycles.
std::vector<float> sine(float amplitude, double hz, int rate, int64_t frames, int channels = 1)
{
    std::vector<float> samples(size_t(frames * channels));
    for (int64_t frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            samples[size_t(frame * channels + channel)]
                = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(frame) / rate));
    return samples;
}

// Measured in chunks of the given size, as the capture ring hands them on.
void measureInChunks(InputLevelMeter &meter, const std::vector<float> &samples, int channels,
                     size_t chunkFrames)
{
    // Sizes are counted in frames and only the offset into the data is multiplied by the channels.
    // The last chunk may be shorter than the others.
    const size_t frames = samples.size() / size_t(channels);
    for (size_t at = 0; at < frames; at += chunkFrames)
        meter.measure(samples.data() + at * size_t(channels), std::min(chunkFrames, frames - at));
}

struct SineCase
{
    double hz;
    int rate;
    int channels;
    size_t chunkFrames;
};

class SineLevel : public ::testing::TestWithParam<SineCase>
{
};

// A sine's RMS is its peak divided by the square root of 2, about 3 dB less, hence -9 for a peak
// of -6. The cases vary rate, channels and chunk size, none of which may change the reading.
TEST_P(SineLevel, PeakIsMinus6AndRmsMinus9)
{
    const SineCase c = GetParam();
    InputLevelMeter meter;
    meter.reset(c.rate, c.channels);
    // One and a half seconds and 37 frames, so that the recording ends in the middle of a block:
    // 66187 frames at 44100 Hz.
    measureInChunks(meter, sine(minus6, c.hz, c.rate, c.rate * 3 / 2 + 37, c.channels), c.channels,
                    c.chunkFrames);
    const InputLevel level = meter.reading();
    EXPECT_NEAR(level.peakDb, -6.0, 0.1);
    EXPECT_NEAR(level.rmsDb, -9.0, 0.1);
    EXPECT_NEAR(level.holdDb, -6.0, 0.1);
    EXPECT_FALSE(level.clipped);
    // The recording is both louder than the limit and shorter than the five seconds needed for
    // this flag.
    EXPECT_FALSE(level.heardNothing);
}

INSTANTIATE_TEST_SUITE_P(Signals, SineLevel,
                         ::testing::Values(SineCase {1000, 44100, 1, 4096},
                                           SineCase {440, 48000, 2, 1000},
                                           SineCase {97.3, 8000, 1, 1},
                                           SineCase {3150, 96000, 6, 333}));

// Full-scale runs of the given lengths, separated by a sample at half scale,
// in one channel of a stereo capture whose other channel is quiet. The clip
// light must come on at the third full-scale sample of a run, not before.
struct ClipCase
{
    const char *name;
    std::vector<int> runs;
    float fullScaleSample;
    // Counted from 0 since the last reset, in frames and not in samples of the interleaved data.
    int64_t expectedClipFrame; // -1: never
};

class ClipLight : public ::testing::TestWithParam<ClipCase>
{
};

TEST_P(ClipLight, LightsAtTheThirdFullScaleSampleInARow)
{
    const ClipCase c = GetParam();
    std::vector<float> left;
    bool positive = true;
    for (int run : c.runs) {
        for (int i = 0; i < run; ++i)
            left.push_back(positive ? c.fullScaleSample : -c.fullScaleSample);
        // The half-scale sample ends the run. It has the run's own sign, and the sign flips only
        // afterwards, so successive runs alternate between positive and negative like a square
        // wave.
        left.push_back(positive ? 0.5f : -0.5f);
        positive = !positive;
    }
    InputLevelMeter meter;
    meter.reset(44100, 2);
    for (size_t frame = 0; frame < left.size(); ++frame) {
        const float stereo[2] = {left[frame], 0.01f};
        // Fed one frame at a time, so that the light can be checked after each frame and a light
        // one frame early or late fails.
        meter.measure(stereo, 1);
        // Once due it stays due, through the half-scale samples and shorter runs that follow: the
        // light goes out only on a reset.
        const bool due = c.expectedClipFrame >= 0 && int64_t(frame) >= c.expectedClipFrame;
        ASSERT_EQ(meter.reading().clipped, due) << "after frame " << frame;
    }
    EXPECT_EQ(meter.reading().clipFrame, c.expectedClipFrame);
    meter.reset(44100, 2);
    EXPECT_FALSE(meter.reading().clipped);
}

// A run of n takes n + 1 frames with its separator. In fifthRunOfThree the first four runs take 3
// + 2 + 3 + 3 = 11 frames, so the fifth starts at frame 11 and its third sample is frame 13. The
// two 16-bit cases fix the threshold: 32767/32768 counts as full scale, 32766/32768 does not, even
// in runs of eight.
INSTANTIATE_TEST_SUITE_P(
    SquareWaves, ClipLight,
    ::testing::Values(ClipCase {"runsOfTwo", {2, 2, 2, 2, 2, 2, 2, 2}, 1.0f, -1},
                      ClipCase {"fifthRunOfThree", {2, 1, 2, 2, 3, 2, 5}, 1.0f, 3 + 2 + 3 + 3 + 2},
                      ClipCase {"negativeRunOfThree", {2, 3}, 1.0f, 3 + 2},
                      ClipCase {"sixteenBitFullScale", {1, 4}, 32767.0f / 32768, 2 + 2},
                      ClipCase {"beyondFullScale", {3}, 1.5f, 2},
                      ClipCase {"justBelowFullScale", {8, 8, 8}, 32766.0f / 32768, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ClipLightAcrossChunks, ARunSplitBetweenTwoChunksCounts)
{
    InputLevelMeter meter;
    meter.reset(44100, 1);
    const float first[] = {0.2f, 1.0f, 1.0f};
    const float second[] = {1.0f, 0.2f};
    // Ends with two full-scale samples, one short of a clip. The meter must carry both the run
    // length and the frame count over to the next call.
    meter.measure(first, 3);
    EXPECT_FALSE(meter.reading().clipped);
    meter.measure(second, 2);
    EXPECT_TRUE(meter.reading().clipped);
    // The third full-scale sample is the first of the second chunk, but its frame is counted from
    // the reset: three frames came before it.
    EXPECT_EQ(meter.reading().clipFrame, 3);
}

TEST(PeakHold, HoldsALoudPeakAboutTwoSecondsThenFollowsTheLevel)
{
    const int rate = 48000;
    InputLevelMeter meter;
    meter.reset(rate, 1);
    // A fifth of a second at 1000 Hz is 200 whole cycles, and each quiet part is 500, so the
    // pieces join at zero without a jump that could add a peak.
    const std::vector<float> loud = sine(minus6, 1000, rate, rate / 5);
    meter.measure(loud.data(), loud.size());
    const std::vector<float> quiet = sine(0.01f, 1000, rate, rate / 2);
    // 1.5 s after the loud part the peak shown is quiet but the hold stays.
    for (int i = 0; i < 3; ++i)
        meter.measure(quiet.data(), quiet.size());
    // An amplitude of 0.01 is -40 dB. The peak has come down to it while the hold still shows the
    // loud part.
    EXPECT_NEAR(meter.reading().peakDb, -40, 0.2);
    EXPECT_NEAR(meter.reading().holdDb, -6, 0.1);
    // By 3 s it has let go.
    for (int i = 0; i < 3; ++i)
        meter.measure(quiet.data(), quiet.size());
    EXPECT_NEAR(meter.reading().holdDb, -40, 0.2);
}

// A recording of 5 s or more whose loudest sample stays at -50 dBFS or below heard nothing.
struct SilenceCase
{
    const char *name;
    double seconds;
    float amplitudeDb; // -200: digital silence
    bool heardNothing;
};

class HeardNothing : public ::testing::TestWithParam<SilenceCase>
{
};

TEST_P(HeardNothing, AfterFiveSecondsNeverAboveMinus50)
{
    const SilenceCase c = GetParam();
    const int rate = 44100;
    InputLevelMeter meter;
    meter.reset(rate, 1);
    // The -200 dB case gives an amplitude of 1e-10 and not exact zeros, which is still far below
    // the limit.
    const float amplitude = float(std::pow(10.0, c.amplitudeDb / 20));
    measureInChunks(meter, sine(amplitude, 220, rate, int64_t(c.seconds * rate)), 1, 4096);
    EXPECT_EQ(meter.reading().heardNothing, c.heardNothing);
}

// Each condition is tried from both sides. Exactly 5 s, 220500 frames, is long enough and 4.99 s
// is not; at 7.3 s a peak of -55 dB counts as nothing heard and one of -45 dB does not.
INSTANTIATE_TEST_SUITE_P(Recordings, HeardNothing,
                         ::testing::Values(SilenceCase {"silenceFiveSeconds", 5.0, -200, true},
                                           SilenceCase {"silenceJustShort", 4.99, -200, false},
                                           SilenceCase {"humAtMinus55", 7.3, -55, true},
                                           SilenceCase {"voiceAtMinus45", 7.3, -45, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HeardNothingOnce, OneLoudMomentInSilenceIsHearing)
{
    InputLevelMeter meter;
    meter.reset(8000, 1);
    std::vector<float> samples(8000 * 6, 0.0f);
    // The flag goes by the loudest sample since the reset, so this one must still count at the
    // end, more than four seconds of silence later.
    samples[12345] = 0.01f; // -40 dBFS
    meter.measure(samples.data(), samples.size());
    EXPECT_FALSE(meter.reading().heardNothing);
}

// The I/O thread measures what came in every 50 ms or so, and the window
// shows the 10 ms blocks in turn: each block's kept reading must be what the
// meter read once fed up to that block's end, whatever the chunks.
struct BlockCase
{
    const char *name;
    int rate;
    int channels;
    size_t chunkFrames;
};

class BlockReadings : public ::testing::TestWithParam<BlockCase>
{
};

// Readings collected as blocks finish are compared with those of a fresh meter fed the same
// samples in one call up to the same block end. This ties two rules together: chunk sizes do not
// matter, and a kept reading does not change with what is measured after it.
TEST_P(BlockReadings, EachBlockReadsAsTheMeterDidAtItsEnd)
{
    const BlockCase c = GetParam();
    const size_t channels = size_t(c.channels);
    // Whole frames, rounded down: 22050 Hz gives 220 and not 220.5, so a chunk of 219 frames is
    // one short of a block there.
    const int64_t blockFrames = c.rate / InputLevelMeter::blocksPerSecond;
    // A sine swelling from silence to full scale over 2.3 s, with runs of
    // three full-scale samples from 1.7 s on.
    const int64_t frames = int64_t(c.rate) * 23 / 10;
    std::vector<float> samples = sine(1.0f, 330, c.rate, frames, c.channels);
    for (int64_t frame = 0; frame < frames; ++frame)
        for (size_t channel = 0; channel < channels; ++channel) {
            float &sample = samples[size_t(frame) * channels + channel];
            sample *= float(frame) / float(frames);
            // Frames 0 to 2 of every five are set to full scale and the other two keep the sine,
            // so runs of exactly three occur, the shortest that light the clip.
            if (frame >= int64_t(c.rate) * 17 / 10 && frame % 5 < 3)
                sample = 1.0f;
        }

    InputLevelMeter meter;
    meter.reset(c.rate, c.channels);
    std::vector<InputLevel> kept;
    for (int64_t at = 0; at < frames; at += int64_t(c.chunkFrames)) {
        const size_t chunk = size_t(std::min(int64_t(c.chunkFrames), frames - at));
        meter.measure(samples.data() + size_t(at) * channels, chunk);
        // The size of `kept` is the number of the next block to fetch, so none is skipped or taken
        // twice. One chunk may finish several blocks, about nine for 4096 frames at 44100 Hz, or
        // none. They are fetched after each chunk because the meter keeps only the latest ones.
        for (int64_t block = int64_t(kept.size()); block < meter.blocksMeasured(); ++block) {
            const std::optional<InputLevel> reading = meter.readingAfterBlock(block);
            ASSERT_TRUE(reading) << block;
            kept.push_back(*reading);
        }
    }
    // Frames after the last whole block give no reading. At 22050 Hz, 50715 frames make 230 blocks
    // of 220 and leave 115 over.
    ASSERT_EQ(int64_t(kept.size()), frames / blockFrames);

    bool sawClip = false;
    // Each reference measures again from the first frame, so only every seventh block is checked
    // to keep the work down.
    for (size_t block = 0; block < kept.size(); block += 7) {
        InputLevelMeter reference;
        reference.reset(c.rate, c.channels);
        reference.measure(samples.data(), size_t((int64_t(block) + 1) * blockFrames));
        const InputLevel expected = reference.reading();
        // Compared exactly and not within a tolerance: the same samples in the same order must
        // give the same result however they were split.
        EXPECT_EQ(kept[block].peakDb, expected.peakDb) << block;
        EXPECT_EQ(kept[block].rmsDb, expected.rmsDb) << block;
        EXPECT_EQ(kept[block].holdDb, expected.holdDb) << block;
        EXPECT_EQ(kept[block].clipped, expected.clipped) << block;
        EXPECT_EQ(kept[block].clipFrame, expected.clipFrame) << block;
        sawClip = sawClip || expected.clipped;
    }
    // Makes sure the clip comparisons above met a lit light at least once, and the next line that
    // the first block was not marked by a clip that came 1.7 s later.
    EXPECT_TRUE(sawClip);
    EXPECT_FALSE(kept.front().clipped);
}

INSTANTIATE_TEST_SUITE_P(Captures, BlockReadings,
                         ::testing::Values(BlockCase {"cdStereoInRingChunks", 44100, 2, 4096},
                                           BlockCase {"cdStereoIn50ms", 44100, 2, 2205},
                                           BlockCase {"dvdMonoInOddChunks", 48000, 1, 333},
                                           BlockCase {"low22kMonoInOneBlockLess", 22050, 1, 219}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BlockReadingsKept, TheLastBlocksOnlyAndNoneOfTheLastRecording)
{
    const int rate = 48000;
    InputLevelMeter meter;
    meter.reset(rate, 1);
    // 48123 frames are 100 blocks of 480 and 123 frames of an unfinished one.
    const std::vector<float> samples = sine(0.5f, 440, rate, rate + 123);
    meter.measure(samples.data(), samples.size());
    const int64_t measured = meter.blocksMeasured();
    EXPECT_EQ(measured, 100);
    // Blocks are numbered from 0, so the count itself names the block still being filled, which
    // has no reading yet.
    EXPECT_FALSE(meter.readingAfterBlock(measured));
    EXPECT_FALSE(meter.readingAfterBlock(-1));
    // The readable range ends one block sooner than the constant suggests: the oldest available is
    // measured - keptBlocks + 1, so keptBlocks - 1 readings can be had. A reader that falls
    // further behind gets an empty optional.
    EXPECT_FALSE(meter.readingAfterBlock(measured - InputLevelMeter::keptBlocks));
    ASSERT_TRUE(meter.readingAfterBlock(measured - InputLevelMeter::keptBlocks + 1));
    // Holds although 123 more frames were measured after that block ended.
    EXPECT_EQ(meter.readingAfterBlock(measured - 1)->peakDb, meter.reading().peakDb);

    // A new recording keeps nothing of the last one.
    meter.reset(rate, 1);
    EXPECT_EQ(meter.blocksMeasured(), 0);
    EXPECT_FALSE(meter.readingAfterBlock(0));
    // 479 frames, one short of a block. The single frame measured next completes it, which also
    // shows that the reset dropped the 123 frames left over before; with them the block would be
    // full already.
    meter.measure(samples.data(), size_t(rate / 100 - 1));
    EXPECT_FALSE(meter.readingAfterBlock(0));
    meter.measure(samples.data(), 1);
    EXPECT_TRUE(meter.readingAfterBlock(0));
}

} // namespace
