// Threads: see waveformscan.h.
#include "waveformscan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

namespace {

constexpr int64_t chunkBlocks = 64;
// Below this many samples a part is not worth a thread of its own.
constexpr int64_t minPartSamples = int64_t(1) << 22;
constexpr int64_t maxParts = 8;

// The first picture reads up to 1024 runs of about 8 KB, 8 MB in all, where
// 200 ms read only some 140 MB of a 60-minute take in full. Short reads come
// back at the disk's own pace: all of them took 40 ms on 8 threads from the
// host's cache, 190 ms from a file written hours before; a disk answers more
// at once the more are asked of it. So the runs are read on 32 threads, from
// the coarsest spread to the finest, as many as are in by the picture's time.
constexpr int64_t sampledRunBits = 10;
constexpr int64_t sampledRunCount = int64_t(1) << sampledRunBits;
constexpr int64_t sampledRunBytes = 8192;
constexpr int runReaders = 32;
// A file this small is read in full about as soon as its runs would be.
constexpr int64_t minSampledFileBytes = int64_t(64) << 20;

// The run to read `taken`-th: bit-reversed, so the runs read so far are
// always spread evenly over the file (the middle one, the quarters, ...).
size_t coarseToFine(size_t taken)
{
    size_t run = 0;
    for (int64_t bit = 0; bit < sampledRunBits; ++bit)
        run |= ((taken >> bit) & 1) << (sampledRunBits - 1 - bit);
    return run;
}

std::atomic<bool> fullReadsHeld {false};

int64_t blocksOf(const SoundFormat &format)
{
    return (format.frames + WaveformSummary::blockFrames - 1) / WaveformSummary::blockFrames;
}

int64_t partsOf(SoundReader::Kind kind, const SoundFormat &format)
{
    if (blocksOf(format) == 0)
        return 0;
    // An MP3 seeks by its frame index, which it builds reading from the start.
    if (kind != SoundReader::Kind::Wave)
        return 1;
    return std::clamp<int64_t>(format.frames * format.channels / minPartSamples, 1, maxParts);
}

// Reads whole blocks on from the reader's frame and keeps their peaks: fewer
// where the file ends.
class BlockPeaks
{
public:
    explicit BlockPeaks(const SoundFormat &format)
        : m_channels(size_t(format.channels))
        , m_shortSamples(format.shortSamples)
    { }

    const std::vector<float> &peaks() const { return m_peaks; }

    // Returns the frames read.
    size_t read(SoundReader &reader, int64_t blocks)
    {
        const size_t wanted = size_t(blocks * WaveformSummary::blockFrames);
        if (m_shortSamples) {
            m_shorts.resize(wanted * m_channels);
            const size_t got = reader.readShort(m_shorts.data(), wanted);
            keepPeaks(m_shorts, got, 1.0f / 32768.0f);
            return got;
        }
        m_floats.resize(wanted * m_channels);
        const size_t got = reader.readFloat(m_floats.data(), wanted);
        keepPeaks(m_floats, got, 1.0f);
        return got;
    }

private:
    template<typename Sample>
    void keepPeaks(const std::vector<Sample> &samples, size_t frames, float scale)
    {
        const size_t count = frames * m_channels;
        const size_t blockSamples = size_t(WaveformSummary::blockFrames) * m_channels;
        m_peaks.resize((count + blockSamples - 1) / blockSamples);
        for (size_t at = 0; at < count; at += blockSamples) {
            float peak = 0;
            for (size_t i = at; i < std::min(at + blockSamples, count); ++i)
                peak = std::max(peak, std::fabs(float(samples[i])));
            m_peaks[at / blockSamples] = peak * scale;
        }
    }

    const size_t m_channels;
    const bool m_shortSamples;
    std::vector<int16_t> m_shorts;
    std::vector<float> m_floats;
    std::vector<float> m_peaks;
};

} // namespace

std::vector<WaveformScan::Run> WaveformScan::sampledRuns(SoundReader::Kind kind,
                                                         const SoundFormat &format)
{
    if (kind != SoundReader::Kind::Wave || format.frameBytes <= 0
        || format.frames * format.frameBytes < minSampledFileBytes)
        return {};
    const int64_t blocks = blocksOf(format);
    const int64_t runBlocks = std::max<int64_t>(
        1, sampledRunBytes / (WaveformSummary::blockFrames * format.frameBytes));
    // Each run in the middle of its equal share of the file.
    std::vector<Run> runs;
    runs.reserve(size_t(sampledRunCount));
    for (int64_t run = 0; run < sampledRunCount; ++run) {
        const int64_t middle = blocks * (2 * run + 1) / (2 * sampledRunCount);
        const int64_t first = std::clamp<int64_t>(middle - runBlocks / 2, 0, blocks - runBlocks);
        runs.push_back({first, runBlocks});
    }
    return runs;
}

void WaveformScan::holdFullReads(bool held)
{
    fullReadsHeld.store(held);
}

WaveformScan::WaveformScan(const std::string &path, SoundReader::Kind kind,
                           const SoundFormat &format, WaveformSummary &summary,
                           std::chrono::milliseconds firstPictureWithin)
    : m_path(path)
    , m_kind(kind)
    , m_format(format)
    , m_summary(summary)
    , m_runs(sampledRuns(kind, format))
    , m_firstPictureDue(std::chrono::steady_clock::now() + firstPictureWithin)
    , m_runsRead(m_runs.empty() ? 0 : runReaders)
{
    if (!m_runs.empty())
        for (int reader = 0; reader < runReaders; ++reader)
            if (!startThread([this] { readRuns(); }))
                m_runsRead.count_down();
    const int64_t blocks = blocksOf(format);
    const int64_t parts = partsOf(kind, format);
    m_running.store(int(parts));
    for (int64_t part = 0; part < parts; ++part) {
        const int64_t first = blocks * part / parts;
        const int64_t end = blocks * (part + 1) / parts;
        if (!startThread([this, first, end] {
                scanPart(first, end);
                m_running.fetch_sub(1, std::memory_order_release);
            }))
            m_running.fetch_sub(1, std::memory_order_release);
    }
}

bool WaveformScan::startThread(std::function<void()> work)
{
    // A thread the system will not start leaves its share of the waveform
    // out, not the program ended.
    try {
        m_threads.emplace_back(std::move(work));
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

WaveformScan::~WaveformScan()
{
    m_cancelled.store(true);
    wait();
}

WaveformDetail WaveformScan::detail() const
{
    if (finished())
        return WaveformDetail::Exact;
    if (m_runs.empty())
        return WaveformDetail::None;
    return m_runsRead.try_wait() || std::chrono::steady_clock::now() >= m_firstPictureDue
        ? WaveformDetail::Sampled
        : WaveformDetail::None;
}

void WaveformScan::wait()
{
    for (std::thread &thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void WaveformScan::readRuns()
{
    try {
        SoundReader reader(m_path, m_kind);
        BlockPeaks peaks(m_format);
        for (size_t taken = m_nextRun.fetch_add(1);
             taken < m_runs.size() && reader.format().channels == m_format.channels
             && !m_cancelled.load() && std::chrono::steady_clock::now() < m_firstPictureDue;
             taken = m_nextRun.fetch_add(1)) {
            const Run &run = m_runs[coarseToFine(taken)];
            if (!reader.seek(run.firstBlock * WaveformSummary::blockFrames))
                continue;
            peaks.read(reader, run.blocks);
            m_summary.setBlocks(run.firstBlock, peaks.peaks());
        }
    } catch (...) {
        // The full read finds what a run could not.
    }
    m_runsRead.count_down();
}

void WaveformScan::scanPart(int64_t firstBlock, int64_t endBlock)
{
    // The runs go first, so the first picture does not wait behind whole reads.
    m_runsRead.wait();
    waitWhileHeld();
    int64_t reached = firstBlock;
    try {
        SoundReader reader(m_path, m_kind);
        if (reader.format().channels == m_format.channels)
            readAll(reader, firstBlock, endBlock, reached);
    } catch (...) {
        // A file that cannot be read again shows no waveform past what was read.
    }
    // No run's peaks outlive a full read that ended early.
    if (reached < endBlock && !m_cancelled.load())
        m_summary.setBlocks(reached, std::vector<float>(size_t(endBlock - reached), 0.0f));
}

void WaveformScan::readAll(SoundReader &reader, int64_t firstBlock, int64_t endBlock,
                           int64_t &reached)
{
    if (!reader.seek(firstBlock * WaveformSummary::blockFrames))
        return;
    BlockPeaks peaks(m_format);
    while (reached < endBlock && !m_cancelled.load()) {
        const int64_t blocks = std::min(chunkBlocks, endBlock - reached);
        const size_t got = peaks.read(reader, blocks);
        m_summary.setBlocks(reached, peaks.peaks());
        reached += int64_t(peaks.peaks().size());
        if (got < size_t(blocks * WaveformSummary::blockFrames))
            return;
    }
}

void WaveformScan::waitWhileHeld() const
{
    while (!m_runs.empty() && fullReadsHeld.load() && !m_cancelled.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
