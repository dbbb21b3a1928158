// The probe's reading over synthetic captures: the probe delayed by a known,
// fractional number of frames (a windowed-sinc delay, as a converter or the
// air would shift it), scaled, with noise, and the refusals where it does not
// come back clearly.

#include "calibration/roundtripprobe.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <ostream>
#include <random>

namespace {

// The probe as an input would hear it: each burst delayed by its own time.
std::vector<float> heardProbe(const RoundTripProbe &probe, const std::vector<double> &burstDelaysMs,
                              double gain, double noiseRms, size_t frames)
{
    constexpr int halfTaps = 32;
    std::vector<double> heard(frames, 0.0);
    for (size_t burst = 0; burst < probe.burstStarts.size(); ++burst) {
        const double start
            = double(probe.burstStarts[burst]) + burstDelaysMs[burst] * probe.rate / 1000;
        // Frame f of the capture holds the burst at f - start: a Blackman-windowed
        // sinc over the chips around it, the same taps for every frame.
        const int64_t whole = int64_t(std::floor(start));
        const double fraction = start - double(whole);
        std::vector<double> taps;
        for (int tap = -halfTaps; tap < halfTaps; ++tap) {
            const double x = double(tap) - fraction;
            const double sinc
                = x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * x / halfTaps)
                + 0.08 * std::cos(2 * std::numbers::pi * x / halfTaps);
            taps.push_back(sinc * window);
        }
        for (int64_t chip = 0; chip < int64_t(probe.burst.size()); ++chip)
            for (int tap = -halfTaps; tap < halfTaps; ++tap) {
                const int64_t frame = whole + chip + tap;
                if (frame >= 0 && frame < int64_t(frames))
                    heard[size_t(frame)]
                        += gain * probe.burst[size_t(chip)] * taps[size_t(tap + halfTaps)];
            }
    }
    std::mt19937 random(1234);
    std::normal_distribution<double> noise(0, noiseRms > 0 ? noiseRms : 1);
    std::vector<float> capture(frames);
    for (size_t frame = 0; frame < frames; ++frame)
        capture[frame] = float(heard[frame] + (noiseRms > 0 ? noise(random) : 0));
    return capture;
}

struct Case
{
    const char *name;
    int rate;
    std::vector<double> burstDelaysMs; // one for all, or one per burst
    double gain;
    double noiseRms;
    double expectedMs; // when a delay is expected
    const char *refusal; // the start of the reason, when refused
    double captureSeconds = 3.5;
};

void PrintTo(const Case &given, std::ostream *out)
{
    *out << given.name;
}

class ProbeReading : public ::testing::TestWithParam<Case>
{
};

TEST_P(ProbeReading, FindsTheDelayToAFractionOfAFrameOrSaysWhyNot)
{
    const Case &given = GetParam();
    const RoundTripProbe probe = makeRoundTripProbe(given.rate);
    std::vector<double> delays = given.burstDelaysMs;
    delays.resize(probe.burstStarts.size(), delays.back());
    const std::vector<float> capture = heardProbe(probe, delays, given.gain, given.noiseRms,
                                                  size_t(given.captureSeconds * given.rate));
    const RoundTripReading reading = readRoundTrip(probe, capture);
    if (given.refusal) {
        EXPECT_FALSE(reading.delayMs) << "read " << *reading.delayMs << " ms";
        EXPECT_EQ(reading.refusal.rfind(given.refusal, 0), 0u) << reading.refusal;
        return;
    }
    ASSERT_TRUE(reading.delayMs) << reading.refusal;
    // A hundredth of a millisecond: half a frame at 48 kHz.
    EXPECT_NEAR(*reading.delayMs, given.expectedMs, 0.01);
    for (double burst : reading.burstDelaysMs)
        EXPECT_NEAR(burst, given.expectedMs, 0.02);
}

const Case cases[] = {
    {"digitalLoopback", 48000, {0.0}, 1.0, 0, 0.0, nullptr},
    {"theDesksLoopback", 48000, {37.5}, 1.0, 0, 37.5, nullptr},
    {"thirdOfAFrameAt44k",
     44100,
     {37.52 + 1000.0 / 3 / 44100},
     0.3,
     0.001,
     37.52 + 1000.0 / 3 / 44100,
     nullptr},
    {"halfAFrameWithRoomNoise", 48000, {120.0 + 0.5 / 48}, 0.05, 0.002, 120.0 + 0.5 / 48, nullptr},
    {"noisyButClear", 44100, {63.217}, 1.0, 0.2, 63.217, nullptr},
    {"quietMicrophone", 48000, {81.9}, 0.01, 0.0001, 81.9, nullptr},
    {"upsideDownInput", 44100, {12.345}, -0.4, 0.001, 12.345, nullptr},
    {"serverReportsMoreThanThereIs", 44100, {-4.75}, 1.0, 0.001, -4.75, nullptr},
    {"latestSearched", 96000, {449.0}, 0.5, 0.001, 449.0, nullptr},
    {"lowRate", 8000, {200.0625}, 0.5, 0.001, 200.0625, nullptr},
    {"inputDeliversNothing", 48000, {0.0}, 1.0, 0, 0, "no input", 1.0},
    {"silentInput",
     48000,
     {0.0},
     0.0,
     0,
     0,
     "the probe was not heard: the default input is silent"},
    {"inputHearsOnlyTheRoom",
     48000,
     {0.0},
     0.0,
     0.003,
     0,
     "the probe was not heard: the default input does not pick up"},
    {"loudOtherSound", 48000, {30.0}, 1.0, 3.0, 0, "too noisy"},
    {"probeJustAboveTheNoise", 44100, {30.0}, 0.5, 1.0, 0, "too noisy"},
    {"probeBelowSeventyDbfs", 48000, {30.0}, 0.002, 0, 0, "too quiet"},
    {"faintProbeInRoomNoiseIsTooQuietNotTooNoisy", 48000, {30.0}, 0.002, 0.003, 0, "too quiet"},
    {"burstsDrift",
     48000,
     {10.0, 10.1, 10.2, 10.3},
     1.0,
     0.001,
     0,
     "too noisy: the bursts disagree by 0.30 ms"},
    {"oneBurstPushedAQuantumOn",
     48000,
     {10.0, 10.0, 20.667, 10.0},
     1.0,
     0.001,
     0,
     "too noisy: the bursts disagree"},
};

INSTANTIATE_TEST_SUITE_P(Captures, ProbeReading, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RoundTripProbeSignal, IsShortAndAudibleButNotLoud)
{
    for (int rate : {8000, 44100, 48000, 96000, 192000}) {
        const RoundTripProbe probe = makeRoundTripProbe(rate);
        EXPECT_LE(double(probe.samples.size()) / rate, 3.0) << rate << " Hz";
        double peak = 0, energy = 0;
        for (float sample : probe.samples) {
            peak = std::max(peak, double(std::abs(sample)));
            energy += double(sample) * sample;
        }
        EXPECT_NEAR(20 * std::log10(peak), -20, 0.01) << rate << " Hz";
        // A whole maximum-length sequence: one chip more of one sign than the other.
        double sum = 0;
        for (float chip : probe.burst)
            sum += chip;
        EXPECT_NEAR(std::abs(sum), 0.1, 1e-3) << rate << " Hz";
        EXPECT_EQ(probe.burst.size() & (probe.burst.size() + 1), 0u) << "not 2^n - 1 chips";
        EXPECT_GE(probe.burstStarts.size(), 3u);
        EXPECT_GT(energy, 0);
    }
}

} // namespace
