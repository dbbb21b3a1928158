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

// How much of a take's waveform is known: nothing yet, a first picture from
// runs spread over the file, or every block.
enum class WaveformDetail { None, Sampled, Exact };

class WaveformSummary
{
public:
    static constexpr int64_t blockFrames = 256;

    explicit WaveformSummary(int channels);

    // Interleaved frames from `frame` on: they replace what was there and
    // extend the summary past its end. A write that goes on where the last one
    // ended continues its run; a block the run covers only in part keeps the
    // louder of its old and new peaks, since old sound stays in it.
    void write(int64_t frame, const float *samples, size_t frames);
    // Peaks of whole blocks, block `firstBlock` on, as a scan of the file finds them.
    void setBlocks(int64_t firstBlock, const std::vector<float> &peaks);
    // The peak (0 to 1) of each of `columns` equal parts of the first `frames`.
    std::vector<float> columns(int64_t frames, int columns) const;

private:
    const size_t m_channels;
    mutable std::mutex m_mutex;
    std::vector<float> m_peaks;
    // The frames written so far, and the run of writes going on: the block
    // it is filling, that block's peak before the run, and the run's peak in it.
    int64_t m_extent = 0;
    int64_t m_runEnd = -1;
    int64_t m_openBlock = -1;
    bool m_openFromStart = false;
    float m_openOld = 0;
    float m_openPeak = 0;
};
