#pragma once

// The level of the sound a recording captures: the peak and RMS of the latest
// sound, a peak hold and a clip latch, in dBFS.
// Threads: the device's I/O thread calls measure, with the device's lock held
// (its stop may call measure on the UI thread, also under that lock); reset
// runs on the UI thread under that lock. The UI thread calls the rest at any
// time: the readings are published in atomics, so the window reads them
// without a lock.
// The I/O thread measures what came in every 50 ms or so, which is fewer
// times than the window redraws; so the reading at the end of each 10 ms
// block is kept as well, for the window to show each in its turn.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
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
    // The reading after all that was measured.
    InputLevel reading() const;

    // How many readings of the last blocks are kept.
    static constexpr int64_t keptBlocks = 64;
    static constexpr int blocksPerSecond = 100;
    // Whole blocks measured since the recording began.
    int64_t blocksMeasured() const { return m_blocksMeasured.load(std::memory_order_acquire); }
    // The reading as it stood at the end of the given block (0 is the first),
    // or nullopt for one not measured yet or no longer kept.
    std::optional<InputLevel> readingAfterBlock(int64_t block) const;

private:
    // An InputLevel in atomics, so it is read without a lock; the fields may
    // come from two publications, which the readers tolerate or check.
    struct PublishedLevel
    {
        std::atomic<float> peakDb {-200};
        std::atomic<float> rmsDb {-200};
        std::atomic<float> holdDb {-200};
        std::atomic<int64_t> clipFrame {-1};
        std::atomic<bool> heardNothing {false};
        void store(const InputLevel &level);
        InputLevel load() const;
    };

    void endBlock();
    InputLevel current() const;

    // The meter works in blocks of 10 ms: the peak shown is the loudest of the
    // last 50 ms, the RMS is over the last 300 ms, and a peak is held for 2 s.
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

    PublishedLevel m_latest;
    std::array<PublishedLevel, keptBlocks> m_blockReadings;
    std::atomic<int64_t> m_blocksMeasured {0};
};
