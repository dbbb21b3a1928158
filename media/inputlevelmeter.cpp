// Threads: see inputlevelmeter.h.
#include "inputlevelmeter.h"

#include <algorithm>
#include <cmath>

namespace {

float decibels(double amplitude)
{
    // The floor keeps log10 away from zero, so digital silence reads as -200 dB, the same as an
    // InputLevel's defaults.
    return float(20 * std::log10(std::max(amplitude, 1e-10)));
}

} // namespace

void InputLevelMeter::reset(int rate, int channels)
{
    m_channels = size_t(std::max(channels, 1));
    // At 44100 Hz a block is 441 frames. It must be at least 1, since measure compares the fill
    // after counting a frame and would never meet 0.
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
    // A count of 0 is enough to retire the kept block readings: readingAfterBlock refuses every
    // block at or past the count.
    m_blocksMeasured.store(0, std::memory_order_release);
    m_latest.store(current());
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
            // The runs outlive the call, so three full-scale samples split over two calls still
            // count as clipping. One lower sample in the channel starts its run again.
            run = magnitude >= fullScale ? run + 1 : 0;
            // Only the first run is latched. The frame is not counted yet, so the total is its own
            // index: a run over frames 10 to 12 gives 12.
            if (run >= clipRun && m_clipFrame < 0)
                m_clipFrame = m_framesMeasured;
        }
        ++m_framesMeasured;
        if (++m_blockFill == m_blockFrames)
            endBlock();
    }
    m_latest.store(current());
}

void InputLevelMeter::endBlock()
{
    m_peaks[m_blockIndex % peakBlocks] = m_blockPeak;
    m_squares[m_blockIndex % rmsBlocks] = m_blockSquares / double(m_blockFrames * m_channels);
    m_blocksSeen = std::min(m_blocksSeen + 1, rmsBlocks);
    m_loudest = std::max(m_loudest, m_blockPeak);
    // A block as loud as the hold renews it. After 200 quieter blocks in a row the hold drops to
    // the latest block's peak.
    if (m_blockPeak >= m_hold || ++m_holdAge >= holdBlocks) {
        m_hold = m_blockPeak;
        m_holdAge = 0;
    }
    m_blockFill = 0;
    m_blockPeak = 0;
    m_blockSquares = 0;
    // Stored before the count goes up, so a reader that sees the new count also finds this
    // reading.
    m_blockReadings[m_blockIndex % keptBlocks].store(current());
    ++m_blockIndex;
    m_blocksMeasured.store(int64_t(m_blockIndex), std::memory_order_release);
    // The next block's reading is written after this count, for a reader
    // that saw any of it to see the count that tells it was written over.
    std::atomic_thread_fence(std::memory_order_release);
}

InputLevel InputLevelMeter::current() const
{
    // Until the first block is whole, the part of it so far stands for it.
    const bool partial = m_blocksSeen == 0;
    float peak = partial ? m_blockPeak : *std::max_element(m_peaks.begin(), m_peaks.end());
    double meanSquare = 0;
    if (partial) {
        if (m_blockFill > 0)
            meanSquare = m_blockSquares / double(m_blockFill * m_channels);
    } else {
        // The slots fill from 0, so before 30 blocks are in, this averages just those measured and
        // no empty slot pulls the RMS down.
        for (size_t block = 0; block < m_blocksSeen; ++block)
            meanSquare += m_squares[block];
        meanSquare /= double(m_blocksSeen);
    }
    // The unfinished block raises the peak at once, while the RMS waits for the block to be whole.
    peak = std::max(peak, m_blockPeak);
    const float loudest = std::max(m_loudest, m_blockPeak);
    return {decibels(peak),
            decibels(std::sqrt(meanSquare)),
            decibels(std::max(m_hold, peak)),
            m_clipFrame >= 0,
            m_framesMeasured >= m_silentFrames && m_framesMeasured > 0
                && decibels(loudest) <= silentBelowDb,
            m_clipFrame};
}

InputLevel InputLevelMeter::reading() const
{
    return m_latest.load();
}

std::optional<InputLevel> InputLevelMeter::readingAfterBlock(int64_t block) const
{
    if (block < 0 || block >= blocksMeasured())
        return std::nullopt;
    const InputLevel level = m_blockReadings[size_t(block % keptBlocks)].load();
    // Written over while it was read: the ring went round meanwhile.
    std::atomic_thread_fence(std::memory_order_acquire);
    // The writer may already be filling the slot of the next block. With a count of 70, block 70
    // goes into slot 6, so block 6 is refused and 7 is the oldest returned.
    if (block < m_blocksMeasured.load(std::memory_order_relaxed) - keptBlocks + 1)
        return std::nullopt;
    return level;
}

void InputLevelMeter::PublishedLevel::store(const InputLevel &level)
{
    peakDb.store(level.peakDb, std::memory_order_relaxed);
    rmsDb.store(level.rmsDb, std::memory_order_relaxed);
    holdDb.store(level.holdDb, std::memory_order_relaxed);
    clipFrame.store(level.clipFrame, std::memory_order_relaxed);
    heardNothing.store(level.heardNothing, std::memory_order_relaxed);
}

InputLevel InputLevelMeter::PublishedLevel::load() const
{
    // Loaded once, so the clipped flag derived from it always agrees with the frame returned.
    const int64_t clip = clipFrame.load(std::memory_order_relaxed);
    return {peakDb.load(std::memory_order_relaxed),       rmsDb.load(std::memory_order_relaxed),
            holdDb.load(std::memory_order_relaxed),       clip >= 0,
            heardNothing.load(std::memory_order_relaxed), clip};
}
