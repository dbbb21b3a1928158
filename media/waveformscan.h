#pragma once

// Reads a sound file's peaks into a waveform summary, on threads of its own,
// each reading its own part of the file through a reader of its own, so a
// long take's waveform is ready soon after its file is chosen. A disk reads a
// 60-minute take in about a second from cold, so a long file is first read in
// short runs spread over its whole length: the summary then holds a first
// picture, each column's peak from the runs in it. Every block is read after
// them, and the summary ends as the full read alone leaves it.
// Threads: the UI thread constructs, asks the detail, waits and destroys.

#include "files/soundreader.h"
#include "waveformsummary.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

class WaveformScan
{
public:
    // Blocks read for the first picture, from `firstBlock` on.
    struct Run
    {
        int64_t firstBlock;
        int64_t blocks;
    };
    // The runs of the first picture of such a file: none where the whole file
    // is read about as soon, or a frame cannot be found by a seek.
    static std::vector<Run> sampledRuns(SoundReader::Kind kind, const SoundFormat &format);
    // Tests: while held, scans that read runs wait after them, until released
    // or cancelled, before reading the whole file.
    static void holdFullReads(bool held);

    // The runs read by `firstPictureWithin` make the first picture, however
    // few of them a slow disk has answered by then.
    WaveformScan(const std::string &path, SoundReader::Kind kind, const SoundFormat &format,
                 WaveformSummary &summary,
                 std::chrono::milliseconds firstPictureWithin = std::chrono::milliseconds(100));
    // Stops the scan where it is and waits for its threads.
    ~WaveformScan();
    WaveformScan(const WaveformScan &) = delete;
    WaveformScan &operator=(const WaveformScan &) = delete;

    WaveformDetail detail() const;
    bool finished() const { return m_running.load(std::memory_order_acquire) == 0; }
    void wait();

private:
    bool startThread(std::function<void()> work);
    void readRuns();
    void scanPart(int64_t firstBlock, int64_t endBlock);
    void readAll(SoundReader &reader, int64_t firstBlock, int64_t endBlock, int64_t &reached);
    void waitWhileHeld() const;

    const std::string m_path;
    const SoundReader::Kind m_kind;
    const SoundFormat m_format;
    WaveformSummary &m_summary;
    const std::vector<Run> m_runs;
    const std::chrono::steady_clock::time_point m_firstPictureDue;
    std::atomic<bool> m_cancelled {false};
    // The parts' threads still reading.
    std::atomic<int> m_running {0};
    // How many runs the run readers have taken; the readers count down as
    // they stop, and the parts' full reads start after them.
    std::atomic<size_t> m_nextRun {0};
    std::latch m_runsRead;
    std::vector<std::thread> m_threads;
};
