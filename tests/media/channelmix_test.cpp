// Our own channel mix, for counts SDL's converter refuses.

#include "engines/channelmix.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace {

// One frame in and the frame expected out: `in` holds `from` samples and `out` holds `to`.
struct MixCase
{
    const char *name;
    size_t from;
    size_t to;
    std::vector<float> in; // one frame
    std::vector<float> out;
};

void PrintTo(const MixCase &mixCase, std::ostream *out)
{
    *out << mixCase.name;
}

class ChannelMix : public ::testing::TestWithParam<MixCase>
{
};

TEST_P(ChannelMix, KeepsLeftAndRightApart)
{
    const MixCase &mixCase = GetParam();
    // Two frames, so that a step past the first frame's channels shows.
    std::vector<float> in = mixCase.in;
    // The second frame is the first one negated. Averaging and repeating both keep the sign
    // change, so its expected output is the first one's negated too.
    for (float sample : mixCase.in)
        in.push_back(-sample);
    // Filled with a value no case expects, so that an output sample left unwritten shows.
    std::vector<float> out(2 * mixCase.to, 99.0f);
    mixChannels(in.data(), mixCase.from, out.data(), mixCase.to, 2);
    std::vector<float> expected = mixCase.out;
    for (float sample : mixCase.out)
        expected.push_back(-sample);
    EXPECT_EQ(out, expected);
}

// Going down to stereo, even channels go left and odd ones right, each side divided by its own
// count. With nine channels the left is (4 * 0.5 + 0) / 5 = 0.4 and the right is 4 * 0.25 / 4 =
// 0.25. Dividing both by the same number would fail here.
INSTANTIATE_TEST_SUITE_P(
    Counts, ChannelMix,
    ::testing::Values(
        MixCase {"TenToStereoAveragesTheEvenAndTheOdd",
                 10,
                 2,
                 {1, 0.5f, 1, 0, 1, 0.5f, 1, 0, -1.5f, 0.25f},
                 {0.5f, 0.25f}},
        MixCase {"NineToStereoLeavesTheLastWithTheLeft",
                 9,
                 2,
                 {0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.0f},
                 {0.4f, 0.25f}},
        MixCase {"TenToMonoAveragesAll", 10, 1, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0.5f}},
        MixCase {"MonoToTwelveRepeats", 1, 12, {0.75f}, std::vector<float>(12, 0.75f)},
        MixCase {"StereoToTenRepeatsThePair",
                 2,
                 10,
                 {0.5f, -0.25f},
                 {0.5f, -0.25f, 0.5f, -0.25f, 0.5f, -0.25f, 0.5f, -0.25f, 0.5f, -0.25f}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
