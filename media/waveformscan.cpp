// Threads: see waveformscan.h.
#include "waveformscan.h"

#include "waveformsummary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int64_t chunkBlocks = 64;
// Below this many samples a part is not worth a thread of its own.
constexpr int64_t minPartSamples = int64_t(1) << 22;
constexpr int64_t maxParts = 8;

} // namespace

WaveformScan::WaveformScan(const std::string &path, SoundReader::Kind kind,
                           const SoundFormat &format, WaveformSummary &summary)
    : m_path(path)
    , m_kind(kind)
    , m_format(format)
    , m_summary(summary)
{
    const int64_t blocks
        = (format.frames + WaveformSummary::blockFrames - 1) / WaveformSummary::blockFrames;
    // An MP3 seeks by its frame index, which it builds reading from the start.
    const int64_t parts = blocks == 0 ? 0
        : kind == SoundReader::Kind::Wave
        ? std::clamp<int64_t>(format.frames * format.channels / minPartSamples, 1, maxParts)
        : 1;
    m_running.store(int(parts));
    for (int64_t part = 0; part < parts; ++part) {
        const int64_t first = blocks * part / parts;
        const int64_t end = blocks * (part + 1) / parts;
        m_threads.emplace_back([this, first, end] {
            scanPart(first, end);
            m_running.fetch_sub(1, std::memory_order_release);
        });
    }
}

WaveformScan::~WaveformScan()
{
    m_cancelled.store(true);
    wait();
}

void WaveformScan::wait()
{
    for (std::thread &thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void WaveformScan::scanPart(int64_t firstBlock, int64_t endBlock)
{
    try {
        SoundReader reader(m_path, m_kind);
        const size_t channels = size_t(m_format.channels);
        if (reader.format().channels != m_format.channels
            || !reader.seek(firstBlock * WaveformSummary::blockFrames))
            return;
        const size_t chunkFrames = size_t(chunkBlocks * WaveformSummary::blockFrames);
        std::vector<int16_t> shorts(m_format.shortSamples ? chunkFrames * channels : 0);
        std::vector<float> floats(m_format.shortSamples ? 0 : chunkFrames * channels);
        std::vector<float> peaks;
        for (int64_t block = firstBlock; block < endBlock && !m_cancelled.load();) {
            const int64_t blocks = std::min(chunkBlocks, endBlock - block);
            const size_t wanted = size_t(blocks * WaveformSummary::blockFrames);
            const size_t got = m_format.shortSamples ? reader.readShort(shorts.data(), wanted)
                                                     : reader.readFloat(floats.data(), wanted);
            if (got == 0)
                return;
            const size_t blockSamples = size_t(WaveformSummary::blockFrames) * channels;
            const size_t samples = got * channels;
            peaks.assign((samples + blockSamples - 1) / blockSamples, 0.0f);
            if (m_format.shortSamples) {
                for (size_t at = 0; at < samples; at += blockSamples) {
                    int peak = 0;
                    for (size_t i = at; i < std::min(at + blockSamples, samples); ++i)
                        peak = std::max(peak, std::abs(int(shorts[i])));
                    peaks[at / blockSamples] = float(peak) / 32768.0f;
                }
            } else {
                for (size_t at = 0; at < samples; at += blockSamples) {
                    float peak = 0;
                    for (size_t i = at; i < std::min(at + blockSamples, samples); ++i)
                        peak = std::max(peak, std::fabs(floats[i]));
                    peaks[at / blockSamples] = peak;
                }
            }
            m_summary.setBlocks(block, peaks);
            if (got < wanted)
                return;
            block += blocks;
        }
    } catch (...) {
        // A file that cannot be read again shows no waveform.
    }
}
