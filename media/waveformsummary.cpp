// Threads: see waveformsummary.h.
#include "waveformsummary.h"

#include <algorithm>
#include <cmath>

// The count is held at 1 or more because write() moves through the samples by it: with 0 the
// sample pointer would never advance.
WaveformSummary::WaveformSummary(int channels)
    : m_channels(size_t(std::max(channels, 1)))
{ }

void WaveformSummary::write(int64_t frame, const float *samples, size_t frames)
{
    if (frames == 0)
        return;
    std::lock_guard lock(m_mutex);
    // A write that does not start where the last one ended begins a new run. Forgetting the open
    // block makes the loop take its stored peak afresh as old sound.
    if (frame != m_runEnd)
        m_openBlock = -1;
    const int64_t end = frame + int64_t(frames);
    m_runEnd = end;
    const int64_t lastBlock = (end - 1) / blockFrames;
    // Blocks skipped by a jump forward are filled with 0, so they read as silence.
    if (int64_t(m_peaks.size()) <= lastBlock)
        m_peaks.resize(size_t(lastBlock + 1), 0.0f);
    const float *sample = samples;
    for (int64_t at = frame; at < end;) {
        const int64_t block = at / blockFrames;
        const int64_t blockStart = block * blockFrames;
        const int64_t segmentEnd = std::min(end, blockStart + blockFrames);
        float peak = 0;
        for (const float *stop = sample + size_t(segmentEnd - at) * m_channels; sample < stop;
             ++sample)
            peak = std::max(peak, std::fabs(*sample));
        float &stored = m_peaks[size_t(block)];
        if (block != m_openBlock) {
            m_openBlock = block;
            // The old peak is saved before the run changes it, so later writes to this block still
            // compare against the sound from before the run, not a mixture.
            m_openOld = stored;
            m_openFromStart = at == blockStart;
            m_openPeak = 0;
        }
        m_openPeak = std::max(m_openPeak, peak);
        // Sound from before the run stays in the block before the run's start,
        // or after the part written so far.
        const bool oldSoundStays
            = !m_openFromStart || (segmentEnd < blockStart + blockFrames && m_extent > segmentEnd);
        // Suppose block 0 holds 0.9 and the extent is 256. A run writing frames 0 to 99 at peak
        // 0.2 keeps 0.9, as frames 100 to 255 are still old. Once the run reaches frame 256
        // without getting louder, the block drops to 0.2.
        stored = oldSoundStays ? std::max(m_openOld, m_openPeak) : m_openPeak;
        at = segmentEnd;
    }
    // Raised after the loop, which needs the extent from before this write to tell whether old
    // sound follows it.
    m_extent = std::max(m_extent, end);
}

void WaveformSummary::setBlocks(int64_t firstBlock, const std::vector<float> &peaks)
{
    std::lock_guard lock(m_mutex);
    const size_t end = size_t(firstBlock) + peaks.size();
    if (m_peaks.size() < end)
        m_peaks.resize(end, 0.0f);
    std::copy(peaks.begin(), peaks.end(), m_peaks.begin() + std::ptrdiff_t(firstBlock));
    // Counts whole blocks, so a short last block puts the extent past the file's real end by up to
    // 255 frames.
    m_extent = std::max(m_extent, int64_t(end) * blockFrames);
}

std::vector<float> WaveformSummary::columns(int64_t frames, int columns) const
{
    std::vector<float> result(size_t(std::max(columns, 0)), 0.0f);
    if (frames <= 0 || columns <= 0)
        return result;
    std::lock_guard lock(m_mutex);
    const int64_t blocks = int64_t(m_peaks.size());
    for (int column = 0; column < columns; ++column) {
        // For 1000 frames in 3 columns, column 1 covers frames 333 to 665 and so reads blocks 1
        // and 2. Column 0 reads blocks 0 and 1: neighbours may share a block.
        const int64_t first = frames * column / columns;
        // A column narrower than a frame shows the frame it lies on.
        const int64_t end = std::max(frames * (column + 1) / columns, first + 1);
        const int64_t firstBlock = first / blockFrames;
        // Past the last stored block this range is empty and the column stays 0.
        const int64_t endBlock = std::min((end - 1) / blockFrames + 1, blocks);
        float peak = 0;
        for (int64_t block = firstBlock; block < endBlock; ++block)
            peak = std::max(peak, m_peaks[size_t(block)]);
        result[size_t(column)] = peak;
    }
    return result;
}
