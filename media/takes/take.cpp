/*
 * Holds a sound in memory or in a journal on disk, and can move it between the two during use.
 * keepOnDisk starts a new journal and copyToDisk fills it one chunk per call; once it holds every
 * frame it becomes the store and the vectors are emptied. When the journal in use fails, its sound
 * is read back and the take goes on in memory. Reading, writing, appending and saving go through
 * readRaw and writeRaw, which choose the store.
 */
#include "takes/take.h"

#include "takes/takejournal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sndfile.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace {

// For 16-bit stereo, one chunk is 256 KiB.
constexpr size_t chunkFrames = 65536;

} // namespace

Take::Take(const SoundFormat &format)
    : m_format(format)
    , m_channels(size_t(format.channels))
{ }

Take::~Take() = default;

size_t Take::sampleBytes() const
{
    return m_format.shortSamples ? sizeof(int16_t) : sizeof(float);
}

int64_t Take::frames() const
{
    if (m_journal)
        return m_journal->frames();
    const size_t samples = m_format.shortSamples ? m_shorts.size() : m_floats.size();
    return int64_t(samples / m_channels);
}

void *Take::rawSamples(int64_t frame)
{
    // Addresses the vectors even while a journal is the store, which fallBackToMemory relies on.
    const size_t sample = size_t(frame) * m_channels;
    return m_format.shortSamples ? static_cast<void *>(m_shorts.data() + sample)
                                 : static_cast<void *>(m_floats.data() + sample);
}

void Take::resizeMemory(int64_t frames)
{
    if (m_format.shortSamples)
        m_shorts.resize(size_t(frames) * m_channels);
    else
        m_floats.resize(size_t(frames) * m_channels);
}

size_t Take::readRaw(int64_t frame, void *samples, size_t frames) const
{
    if (m_journal)
        return m_journal->read(frame, samples, frames);
    frames = size_t(std::clamp<int64_t>(this->frames() - frame, 0, int64_t(frames)));
    const size_t start = size_t(frame) * m_channels * sampleBytes();
    const char *memory = m_format.shortSamples ? reinterpret_cast<const char *>(m_shorts.data())
                                               : reinterpret_cast<const char *>(m_floats.data());
    // Past the end, frames has been clamped to 0 and start may lie outside the vector, so nothing
    // may be copied.
    if (frames > 0)
        std::memcpy(samples, memory + start, frames * m_channels * sampleBytes());
    return frames;
}

void Take::writeRaw(int64_t frame, const void *samples, size_t frames)
{
    // A copy under way is finished first: a change to frames already copied would otherwise be
    // missing from the journal that takes over.
    while (copyingToDisk())
        copyToDisk();
    if (m_journal && m_journal->write(frame, samples, frames))
        return;
    // The failed write is not lost: the journal's sound moves to memory, and the same frames are
    // then written there.
    if (m_journal)
        fallBackToMemory();
    const int64_t end = frame + int64_t(frames);
    if (this->frames() < end)
        resizeMemory(end);
    std::memcpy(rawSamples(frame), samples, frames * m_channels * sampleBytes());
}

void Take::fallBackToMemory()
{
    // The journal keeps what it held; the take goes on whole in memory.
    m_journalFailure = m_journal->failure();
    // The path is remembered so that forgetJournal can delete the file later, when the journal
    // object is gone.
    if (!m_journal->forgotten())
        m_partialJournal = m_journal->path();
    const int64_t frames = m_journal->frames();
    resizeMemory(frames);
    m_journal->read(0, rawSamples(0), size_t(frames));
    // Comes last, as the failure text, path and samples are all taken from the journal. From here
    // on frames() counts the vectors.
    m_journal.reset();
}

bool Take::appendFrom(SoundReader &reader, size_t frames)
{
    const int64_t start = this->frames();
    size_t got = 0;
    if (m_format.shortSamples) {
        // Read into a scratch buffer, not the store itself, because writeRaw may switch the store
        // before it writes.
        m_shortScratch.resize(frames * m_channels);
        got = reader.readShort(m_shortScratch.data(), frames);
        writeRaw(start, m_shortScratch.data(), got);
    } else {
        std::vector<float> samples(frames * m_channels);
        got = reader.readFloat(samples.data(), frames);
        writeRaw(start, samples.data(), got);
    }
    return got == frames;
}

size_t Take::read(int64_t frame, float *samples, size_t frames) const
{
    if (!m_format.shortSamples)
        return readRaw(frame, samples, frames);
    // The scratch buffer is shared by the reading, writing and appending of 16-bit takes, so calls
    // on one take must not overlap, even const ones.
    m_shortScratch.resize(frames * m_channels);
    frames = readRaw(frame, m_shortScratch.data(), frames);
    std::transform(m_shortScratch.begin(),
                   m_shortScratch.begin() + std::ptrdiff_t(frames * m_channels), samples,
                   [](int16_t sample) { return float(sample) / 32768.0f; });
    return frames;
}

void Take::write(int64_t frame, const float *samples, size_t frames)
{
    if (!m_format.shortSamples) {
        writeRaw(frame, samples, frames);
        return;
    }
    // Converted before storing, so memory and journal both hold samples in the take's own width.
    m_shortScratch.resize(frames * m_channels);
    std::transform(samples, samples + frames * m_channels, m_shortScratch.begin(), shortSample);
    writeRaw(frame, m_shortScratch.data(), frames);
}

std::string Take::saveTo(int fileDescriptor) const
{
    SF_INFO info {};
    info.samplerate = m_format.rate;
    info.channels = m_format.channels;
    info.format = m_format.fileFormat;
    SNDFILE *sound = sf_open_fd(fileDescriptor, SFM_WRITE, &info, SF_FALSE);
    if (!sound)
        return sf_strerror(nullptr);
    sf_command(sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const int64_t frames = this->frames();
    // Only the buffer of the take's own type gets room; the other stays empty.
    std::vector<int16_t> shorts(m_format.shortSamples ? chunkFrames * m_channels : 0);
    std::vector<float> floats(m_format.shortSamples ? 0 : chunkFrames * m_channels);
    bool written = true;
    for (int64_t frame = 0; written && frame < frames; frame += int64_t(chunkFrames)) {
        // 150000 frames go out as 65536, 65536 and 18928.
        const size_t count = size_t(std::min<int64_t>(frames - frame, chunkFrames));
        if (m_format.shortSamples) {
            readRaw(frame, shorts.data(), count);
            written = sf_writef_short(sound, shorts.data(), sf_count_t(count)) == sf_count_t(count);
        } else {
            readRaw(frame, floats.data(), count);
            written = sf_writef_float(sound, floats.data(), sf_count_t(count)) == sf_count_t(count);
        }
    }
    // Closing writes the final header; a failure there is a failed save too.
    const int closed = sf_close(sound);
    if (!written)
        return "The sound could not be written in full: the disk may be full.";
    return closed == 0 ? std::string() : std::string(sf_error_number(closed));
}

std::string Take::keepOnDisk(const std::string &folder, const std::string &recordingPath,
                             int64_t startFrame, std::time_t now)
{
    if (folder.empty())
        return "there is no home folder to keep it in";
    try {
        m_newJournal
            = std::make_unique<TakeJournal>(folder, recordingPath, startFrame, m_format.rate,
                                            m_format.channels, !m_format.shortSamples, now);
    } catch (const std::runtime_error &failure) {
        // An exception from the journal's constructor becomes the returned text, and the sound
        // stays where it was.
        return failure.what();
    }
    m_copiedFrames = 0;
    // The first chunk is copied at once, so a take of up to 65536 frames can switch to the journal
    // before this returns. A failure while copying is reported by takeJournalFailure, not by the
    // return value.
    copyToDisk();
    return {};
}

void Take::copyToDisk()
{
    if (!m_newJournal)
        return;
    const int64_t frames = this->frames();
    // A take of 100000 frames needs two calls, for 65536 and 34464 frames. An empty one skips the
    // copying and goes straight to the sync.
    if (m_copiedFrames < frames) {
        std::vector<char> chunk(chunkFrames * m_newJournal->bytesPerFrame());
        const size_t count = readRaw(m_copiedFrames, chunk.data(), chunkFrames);
        m_newJournal->write(m_copiedFrames, chunk.data(), count);
        m_copiedFrames += int64_t(count);
    }
    // Synced before the failure check below and before the vectors are emptied, so a sync that
    // fails still finds the sound in its old place.
    if (m_copiedFrames >= frames)
        m_newJournal->sync(true);
    if (m_newJournal->failed()) {
        // Only sound held elsewhere was copied, so the part that fit goes.
        m_journalFailure = m_newJournal->failure();
        m_newJournal->forget();
        m_newJournal.reset();
    } else if (m_copiedFrames >= frames) {
        m_journal = std::move(m_newJournal);
        m_shorts = {};
        m_floats = {};
    }
}

bool Take::keptOnDisk() const
{
    // A copy still under way counts as kept. A forgotten journal does not, though it may still be
    // serving as the store.
    return m_newJournal || (m_journal && !m_journal->forgotten());
}

void Take::syncJournal(bool force)
{
    if (!m_journal)
        return;
    m_journal->sync(force);
    // A failed sync is treated like a failed write: the sound returns to memory and the failure
    // text is kept.
    if (m_journal->failed())
        fallBackToMemory();
}

void Take::forgetJournal()
{
    // The journal object is not released here, so the take goes on reading and writing through it.
    if (m_journal)
        m_journal->forget();
    if (!m_partialJournal.empty())
        unlink(m_partialJournal.c_str());
    m_partialJournal.clear();
}

std::string Take::takeJournalFailure()
{
    // Hands the text over and clears it, so each failure is reported once; an empty string means
    // there is none to report.
    return std::exchange(m_journalFailure, {});
}
