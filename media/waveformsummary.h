#pragma once

// The peaks of a take, block by block, from which its waveform is drawn at
// any width without reading the take again.
// Threads: the device's I/O thread writes what it records, the threads of a
// file scan write what the file holds, the UI thread reads columns. A short
// lock guards the blocks; no one holds it longer than one chunk's peaks take
// to copy or one waveform takes to gather.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class WaveformSummary
{
public:
    static constexpr int64_t blockFrames = 256;

    explicit WaveformSummary(int channels);

    // Interleaved frames from `frame` on: they replace what was there and
    // extend the summary past its end. A write that goes on where the last one
    // ended continues its blocks; where a run of writes begins inside a block,
    // that block keeps the louder of its old and new peaks.
    void write(int64_t frame, const float *samples, size_t frames);
    // Peaks of whole blocks, block `firstBlock` on, as a scan of the file finds them.
    void setBlocks(int64_t firstBlock, const std::vector<float> &peaks);
    // The peak (0 to 1) of each of `columns` equal parts of the first `frames`.
    std::vector<float> columns(int64_t frames, int columns) const;

private:
    const size_t m_channels;
    mutable std::mutex m_mutex;
    std::vector<float> m_peaks;
    int64_t m_runStart = -1;
    int64_t m_runEnd = -1;
};
