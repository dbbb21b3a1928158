// Threads: see inputlevelmeter.h.
#include "inputlevelmeter.h"

#include <algorithm>
#include <cmath>

namespace {

float decibels(double amplitude)
{
    return float(20 * std::log10(std::max(amplitude, 1e-10)));
}

} // namespace

void InputLevelMeter::reset(int rate, int channels)
{
    m_channels = size_t(std::max(channels, 1));
    m_blockFrames = size_t(std::max(rate / blocksPerSecond, 1));
    m_silentFrames = int64_t(silentSeconds * rate);
    m_framesMeasured = 0;
    m_loudest = 0;
    m_hold = 0;
    m_holdAge = 0;
    m_blockIndex = 0;
    m_blocksSeen = 0;
    m_blockFill = 0;
    m_blockPeak = 0;
    m_blockSquares = 0;
    m_peaks.fill(0);
    m_squares.fill(0);
    m_fullScaleRuns.assign(m_channels, 0);
    m_clipFrame = -1;
    publish();
}

void InputLevelMeter::measure(const float *samples, size_t frames)
{
    for (size_t frame = 0; frame < frames; ++frame) {
        for (size_t channel = 0; channel < m_channels; ++channel) {
            const float sample = samples[frame * m_channels + channel];
            const float magnitude = std::fabs(sample);
            m_blockPeak = std::max(m_blockPeak, magnitude);
            m_blockSquares += double(sample) * sample;
            int &run = m_fullScaleRuns[channel];
            run = magnitude >= fullScale ? run + 1 : 0;
            if (run >= clipRun && m_clipFrame < 0)
                m_clipFrame = m_framesMeasured + int64_t(frame);
        }
        if (++m_blockFill == m_blockFrames)
            endBlock();
    }
    m_framesMeasured += int64_t(frames);
    publish();
}

void InputLevelMeter::endBlock()
{
    m_peaks[m_blockIndex % peakBlocks] = m_blockPeak;
    m_squares[m_blockIndex % rmsBlocks] = m_blockSquares / double(m_blockFrames * m_channels);
    ++m_blockIndex;
    m_blocksSeen = std::min(m_blocksSeen + 1, rmsBlocks);
    m_loudest = std::max(m_loudest, m_blockPeak);
    if (m_blockPeak >= m_hold || ++m_holdAge >= holdBlocks) {
        m_hold = m_blockPeak;
        m_holdAge = 0;
    }
    m_blockFill = 0;
    m_blockPeak = 0;
    m_blockSquares = 0;
}

void InputLevelMeter::publish()
{
    // Until the first block is whole, the part of it so far stands for it.
    const bool partial = m_blocksSeen == 0;
    float peak = partial ? m_blockPeak : *std::max_element(m_peaks.begin(), m_peaks.end());
    double meanSquare = 0;
    if (partial) {
        if (m_blockFill > 0)
            meanSquare = m_blockSquares / double(m_blockFill * m_channels);
    } else {
        for (size_t block = 0; block < m_blocksSeen; ++block)
            meanSquare += m_squares[block];
        meanSquare /= double(m_blocksSeen);
    }
    peak = std::max(peak, m_blockPeak);
    m_peakDb.store(decibels(peak), std::memory_order_relaxed);
    m_rmsDb.store(decibels(std::sqrt(meanSquare)), std::memory_order_relaxed);
    m_holdDb.store(decibels(std::max(m_hold, peak)), std::memory_order_relaxed);
    m_clipFrameShown.store(m_clipFrame, std::memory_order_relaxed);
    const float loudest = std::max(m_loudest, m_blockPeak);
    m_heardNothing.store(m_framesMeasured >= m_silentFrames && m_framesMeasured > 0
                             && decibels(loudest) <= silentBelowDb,
                         std::memory_order_relaxed);
}

InputLevel InputLevelMeter::reading() const
{
    const int64_t clipFrame = m_clipFrameShown.load(std::memory_order_relaxed);
    return {m_peakDb.load(std::memory_order_relaxed), m_rmsDb.load(std::memory_order_relaxed),
            m_holdDb.load(std::memory_order_relaxed), clipFrame >= 0,
            m_heardNothing.load(std::memory_order_relaxed), clipFrame};
}
