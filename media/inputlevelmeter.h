#pragma once

// The level of the sound a recording captures: the peak and RMS of the latest
// sound, a peak hold and a clip latch, in dBFS.
// Threads: the device's I/O thread calls reset and measure, with the device's
// lock held (its stop may call measure on the UI thread, also under that lock);
// the UI thread calls reading at any time. The reading is published in
// atomics, so the window reads it without a lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

struct InputLevel
{
    float peakDb = -200;
    float rmsDb = -200;
    float holdDb = -200;
    // Some channel had 3 full-scale samples in a row since the recording began.
    bool clipped = false;
    // 5 s or more were captured and no sample rose above -50 dBFS.
    bool heardNothing = false;
    // The frame of the recording whose sample completed the first such run, or -1.
    int64_t clipFrame = -1;
};

class InputLevelMeter
{
public:
    // A sample at or beyond the largest 16-bit value is full scale.
    static constexpr float fullScale = 32767.0f / 32768.0f;
    static constexpr int clipRun = 3;
    static constexpr float silentBelowDb = -50;
    static constexpr double silentSeconds = 5;

    // A new recording: nothing heard, nothing clipped.
    void reset(int rate, int channels);
    // Interleaved frames as captured, in order.
    void measure(const float *samples, size_t frames);
    InputLevel reading() const;

private:
    void endBlock();
    void publish();

    // The meter works in blocks of 10 ms: the peak shown is the loudest of the
    // last 50 ms, the RMS is over the last 300 ms, and a peak is held for 2 s.
    static constexpr int blocksPerSecond = 100;
    static constexpr size_t peakBlocks = 5;
    static constexpr size_t rmsBlocks = 30;
    static constexpr int holdBlocks = 200;

    size_t m_channels = 1;
    size_t m_blockFrames = 1;
    int64_t m_framesMeasured = 0;
    int64_t m_silentFrames = 0;
    float m_loudest = 0;
    float m_hold = 0;
    int m_holdAge = 0;
    size_t m_blockIndex = 0;
    size_t m_blocksSeen = 0;
    size_t m_blockFill = 0;
    float m_blockPeak = 0;
    double m_blockSquares = 0;
    std::array<float, peakBlocks> m_peaks {};
    std::array<double, rmsBlocks> m_squares {};
    std::vector<int> m_fullScaleRuns;
    int64_t m_clipFrame = -1;

    std::atomic<float> m_peakDb {-200};
    std::atomic<float> m_rmsDb {-200};
    std::atomic<float> m_holdDb {-200};
    std::atomic<int64_t> m_clipFrameShown {-1};
    std::atomic<bool> m_heardNothing {false};
};
