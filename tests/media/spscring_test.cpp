/*
 * Passes 200 consecutive integers through a small ring on a single thread, alternating one write
 * with one read until all have come out. The counts of items written and read serve as the model:
 * their difference is what the ring must hold, which gives the expected result of the next write
 * and of readable().
 */
#include "spscring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

struct RingSteps
{
    const char *name;
    size_t writeStep;
    size_t readStep;
};

class SpscRingSteps : public ::testing::TestWithParam<RingSteps>
{
};

// Items go through a small ring many times over, in steps that wrap at every
// offset, and come out complete and in order.
TEST_P(SpscRingSteps, KeepsOrderAcrossTheWrap)
{
    const RingSteps steps = GetParam();
    SpscRing<int> ring(8);
    std::vector<int> input(200);
    std::iota(input.begin(), input.end(), 0);
    std::vector<int> output;
    std::vector<int> chunk(ring.capacity());
    size_t written = 0;
    while (output.size() < input.size()) {
        // Near the end of the input the step shrinks to what is left; once all is written it is 0
        // and the loop just drains the ring.
        const size_t count = std::min(steps.writeStep, input.size() - written);
        const size_t accepted = ring.write(input.data() + written, count);
        // A write takes what fits and no more. With capacity 8 and steps 5 and 3, the third write
        // finds 4 items inside and takes 4 of its 5.
        EXPECT_EQ(accepted, std::min(count, ring.capacity() - (written - output.size())));
        written += accepted;
        const size_t got = ring.read(chunk.data(), steps.readStep);
        output.insert(output.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(got));
        EXPECT_EQ(ring.readable(), written - output.size());
    }
    EXPECT_EQ(output, input);
}

INSTANTIATE_TEST_SUITE_P(Steps, SpscRingSteps,
                         ::testing::Values(RingSteps {"OneByOne", 1, 1},
                                           RingSteps {"WriterAhead", 5, 3},
                                           RingSteps {"ReaderAhead", 3, 7},
                                           RingSteps {"WholeRing", 8, 8},
                                           RingSteps {"MoreThanFits", 11, 8}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
