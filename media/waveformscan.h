#pragma once

// Reads a sound file's peaks into a waveform summary, on threads of its own,
// each reading its own part of the file through a reader of its own, so a
// long take's waveform is ready soon after its file is chosen.
// Threads: the UI thread constructs, asks finished, waits and destroys.

#include "files/soundreader.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class WaveformSummary;

class WaveformScan
{
public:
    WaveformScan(const std::string &path, SoundReader::Kind kind, const SoundFormat &format,
                 WaveformSummary &summary);
    // Stops the scan where it is and waits for its threads.
    ~WaveformScan();
    WaveformScan(const WaveformScan &) = delete;
    WaveformScan &operator=(const WaveformScan &) = delete;

    bool finished() const { return m_running.load(std::memory_order_acquire) == 0; }
    void wait();

private:
    void scanPart(int64_t firstBlock, int64_t endBlock);

    const std::string m_path;
    const SoundReader::Kind m_kind;
    const SoundFormat m_format;
    WaveformSummary &m_summary;
    std::atomic<bool> m_cancelled {false};
    std::atomic<int> m_running {0};
    std::vector<std::thread> m_threads;
};
