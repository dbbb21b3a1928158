#include "calibration/roundtripprobe.h"

#include "calibration/crosscorrelation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>

namespace {

constexpr float level = 0.1f;
constexpr int burstCount = 4;
constexpr double leadSeconds = 0.05;
constexpr double gapSeconds = 0.25;
// Room for the latest delay searched after the last burst.
constexpr double tailSeconds = 0.5;
// The longest sequence of at most this length: about a third of a second.
constexpr double longestBurstSeconds = 0.38;
// A burst counts as found when its correlation peak stands this far above
// the rest of the correlation; a clean loopback gives about 290 (the
// sequence's own side lobes), so a room's noise leaves a wide margin.
constexpr double clearPeakToNoise = 20;
// Below this nothing resembling the probe is there at all.
constexpr double tracePeakToNoise = 6;
// A capture this loud that does not hold the probe is drowned in other sound.
constexpr double loudRms = 0.05;
// The probe must come back above this (-70 dBFS): below, a 16-bit input holds
// only a few steps of it.
constexpr double quietestLevel = 3.2e-4;
constexpr double silentRms = 1e-6;
// The peak's own width, left out of the noise around it.
constexpr double peakHalfWidthMs = 2.0;

// A maximum-length sequence of 2^order - 1 chips from a shift register whose
// feedback taps give the longest cycle (each checked to run through every
// nonzero state).
std::vector<float> maximumLengthSequence(int order)
{
    // Tap masks for orders 10 to 17.
    static const uint32_t taps[] = {0x9, 0x5, 0x107, 0x27, 0x1007, 0x3, 0x100b, 0x9};
    const uint32_t mask = taps[order - 10];
    const size_t length = (size_t(1) << order) - 1;
    std::vector<float> chips(length);
    uint32_t state = 1;
    for (size_t i = 0; i < length; ++i) {
        chips[i] = (state & 1) ? level : -level;
        const uint32_t feedback = uint32_t(std::popcount(state & mask) & 1);
        state = (state >> 1) | (feedback << (order - 1));
    }
    return chips;
}

size_t framesOf(double seconds, int rate)
{
    return size_t(std::lround(seconds * rate));
}

struct BurstReading
{
    double delayFrames = 0;
    double peakToNoise = 0;
    double gain = 0;
};

// The sub-frame position of the correlation's peak, from the parabola through
// the peak and its two neighbours.
double refinedPeak(const std::vector<double> &correlation, size_t peak, double sign)
{
    if (peak == 0 || peak + 1 >= correlation.size())
        return double(peak);
    const double before = sign * correlation[peak - 1];
    const double at = sign * correlation[peak];
    const double after = sign * correlation[peak + 1];
    const double curvature = before - 2 * at + after;
    if (curvature >= 0)
        return double(peak);
    return double(peak) + 0.5 * (before - after) / curvature;
}

BurstReading readBurst(const RoundTripProbe &probe, const std::vector<float> &capture,
                       size_t burstStart, double burstEnergy)
{
    const int64_t earliest = int64_t(burstStart) + std::lround(earliestDelayMs * probe.rate / 1000);
    const size_t lags = framesOf((latestDelayMs - earliestDelayMs) / 1000, probe.rate) + 1;
    std::vector<float> window(lags - 1 + probe.burst.size(), 0.0f);
    for (size_t i = 0; i < window.size(); ++i) {
        const int64_t frame = earliest + int64_t(i);
        if (frame >= 0 && frame < int64_t(capture.size()))
            window[i] = capture[size_t(frame)];
    }
    const std::vector<double> correlation = crossCorrelate(window, probe.burst, lags);
    const auto peak
        = size_t(std::max_element(correlation.begin(), correlation.end(),
                                  [](double a, double b) { return std::abs(a) < std::abs(b); })
                 - correlation.begin());
    // An input that turns the sound upside down still gives the peak.
    const double sign = correlation[peak] < 0 ? -1 : 1;
    const size_t halfWidth = framesOf(peakHalfWidthMs / 1000, probe.rate);
    double noise = 0;
    size_t noiseCount = 0;
    for (size_t k = 0; k < correlation.size(); ++k)
        if (k + halfWidth < peak || k > peak + halfWidth) {
            noise += correlation[k] * correlation[k];
            ++noiseCount;
        }
    const double noiseRms = noiseCount ? std::sqrt(noise / double(noiseCount)) : 0;
    BurstReading reading;
    reading.delayFrames
        = refinedPeak(correlation, peak, sign) + double(earliest - int64_t(burstStart));
    const double height = std::abs(correlation[peak]);
    reading.peakToNoise = noiseRms > 0 ? height / noiseRms : (height > 0 ? 1e9 : 0);
    reading.gain = height / burstEnergy;
    return reading;
}

double rmsOf(const std::vector<float> &samples)
{
    double sum = 0;
    for (float sample : samples)
        sum += double(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

} // namespace

RoundTripProbe makeRoundTripProbe(int rate)
{
    RoundTripProbe probe;
    probe.rate = rate;
    int order = 10;
    while (order < 17 && double((size_t(1) << (order + 1)) - 1) <= longestBurstSeconds * rate)
        ++order;
    probe.burst = maximumLengthSequence(order);
    size_t at = framesOf(leadSeconds, rate);
    for (int burst = 0; burst < burstCount; ++burst) {
        probe.burstStarts.push_back(at);
        at += probe.burst.size() + framesOf(gapSeconds, rate);
    }
    at -= framesOf(gapSeconds, rate);
    probe.samples.assign(at + framesOf(tailSeconds, rate), 0.0f);
    for (size_t start : probe.burstStarts)
        std::copy(probe.burst.begin(), probe.burst.end(),
                  probe.samples.begin() + std::ptrdiff_t(start));
    return probe;
}

RoundTripReading readRoundTrip(const RoundTripProbe &probe, const std::vector<float> &capture)
{
    RoundTripReading result;
    if (capture.size() < probe.burstStarts.back() + probe.burst.size()) {
        result.refusal = "no input: nothing came from the default input";
        return result;
    }
    const double captureRms = rmsOf(capture);
    if (captureRms < silentRms) {
        result.refusal = "the probe was not heard: the default input is silent";
        return result;
    }
    const double burstEnergy
        = std::accumulate(probe.burst.begin(), probe.burst.end(), 0.0,
                          [](double sum, float chip) { return sum + double(chip) * chip; });
    std::vector<BurstReading> bursts;
    for (size_t start : probe.burstStarts)
        bursts.push_back(readBurst(probe, capture, start, burstEnergy));
    const auto worst
        = std::min_element(bursts.begin(), bursts.end(), [](const auto &a, const auto &b) {
              return a.peakToNoise < b.peakToNoise;
          });
    const auto best
        = std::max_element(bursts.begin(), bursts.end(), [](const auto &a, const auto &b) {
              return a.peakToNoise < b.peakToNoise;
          });
    result.peakToNoise = worst->peakToNoise;
    double gain = 0;
    for (const BurstReading &burst : bursts) {
        result.burstDelaysMs.push_back(burst.delayFrames * 1000 / probe.rate);
        gain += burst.gain / double(bursts.size());
    }
    result.levelDbfs = 20 * std::log10(std::max(gain * level, 1e-10));
    if (best->peakToNoise < tracePeakToNoise) {
        result.refusal = captureRms > loudRms
            ? "too noisy: other sound at the default input drowns the probe"
            : "the probe was not heard: the default input does not pick up the default output";
        return result;
    }
    if (gain * level < quietestLevel) {
        result.refusal = "too quiet: the probe comes back below -70 dBFS; turn the output or the "
                         "input up";
        return result;
    }
    if (worst->peakToNoise < clearPeakToNoise) {
        result.refusal = "too noisy: the probe is heard, but not clearly enough to time it";
        return result;
    }
    const auto [earliest, latest]
        = std::minmax_element(result.burstDelaysMs.begin(), result.burstDelaysMs.end());
    if (*latest - *earliest > agreementMs) {
        char spread[32];
        std::snprintf(spread, sizeof spread, "%.2f", *latest - *earliest);
        result.refusal
            = std::string("too noisy: the bursts disagree by ") + spread + " ms (at most 0.25 ms)";
        return result;
    }
    result.delayMs = std::accumulate(result.burstDelaysMs.begin(), result.burstDelaysMs.end(), 0.0)
        / double(result.burstDelaysMs.size());
    return result;
}
