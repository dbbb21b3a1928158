/*
 * Keeps a whole sound in memory as interleaved samples, in one of two vectors picked by
 * shortSamples; the other stays empty. Callers read and write floats whichever vector is in use,
 * and 16-bit sound is converted on the way. Appending from a reader and saving to a file move the
 * samples in their stored type, without passing through float.
 */
#include "take.h"

#include <algorithm>
#include <cmath>
#include <sndfile.h>

namespace {

// The inverse of libsndfile's 16-bit to float reading (divide by 32768), so a
// sample read and written back keeps its value.
int16_t toShort(float sample)
{
    // 0.5 becomes 16384 and -1.0 becomes -32768, but 1.0 would be 32768, one too many for 16 bits,
    // and is clamped to 32767.
    return int16_t(std::clamp(std::lrint(double(sample) * 32768.0), -32768L, 32767L));
}

} // namespace

Take::Take(const SoundFormat &format)
    : m_format(format)
{ }

int64_t Take::frames() const
{
    const size_t samples = m_format.shortSamples ? m_shorts.size() : m_floats.size();
    // The format must have at least one channel, which SoundReader checks for the formats it gives
    // out.
    return int64_t(samples / size_t(m_format.channels));
}

bool Take::appendFrom(SoundReader &reader, size_t frames)
{
    const size_t channels = size_t(m_format.channels);
    const size_t start = size_t(this->frames()) * channels;
    size_t got = 0;
    if (m_format.shortSamples) {
        // Grown for the full request, then cut back to what arrived, so that a short read leaves
        // no silence at the end.
        m_shorts.resize(start + frames * channels);
        got = reader.readShort(m_shorts.data() + start, frames);
        m_shorts.resize(start + got * channels);
    } else {
        m_floats.resize(start + frames * channels);
        got = reader.readFloat(m_floats.data() + start, frames);
        m_floats.resize(start + got * channels);
    }
    // Read 100 frames at a time, a sound of 250 gives true, true, then false with 50 appended.
    return got == frames;
}

size_t Take::read(int64_t frame, float *samples, size_t frames) const
{
    const size_t channels = size_t(m_format.channels);
    // Reading 20 frames at 90 of a 100-frame take gives 10. Past the end the difference is
    // negative and clamps to 0.
    frames = size_t(std::clamp<int64_t>(this->frames() - frame, 0, int64_t(frames)));
    if (frames == 0)
        return 0;
    const size_t start = size_t(frame) * channels;
    const size_t count = frames * channels;
    if (m_format.shortSamples)
        std::transform(m_shorts.begin() + std::ptrdiff_t(start),
                       m_shorts.begin() + std::ptrdiff_t(start + count), samples,
                       [](int16_t sample) { return float(sample) / 32768.0f; });
    else
        std::copy_n(m_floats.begin() + std::ptrdiff_t(start), count, samples);
    return frames;
}

void Take::write(int64_t frame, const float *samples, size_t frames)
{
    const size_t start = size_t(frame) * size_t(m_format.channels);
    const size_t end = start + frames * size_t(m_format.channels);
    if (m_format.shortSamples) {
        // A write that begins past the end fills the gap with zeros, which is silence.
        if (m_shorts.size() < end)
            m_shorts.resize(end);
        std::transform(samples, samples + (end - start), m_shorts.begin() + std::ptrdiff_t(start),
                       toShort);
    } else {
        if (m_floats.size() < end)
            m_floats.resize(end);
        std::copy(samples, samples + (end - start), m_floats.begin() + std::ptrdiff_t(start));
    }
}

std::string Take::saveTo(int fileDescriptor) const
{
    SF_INFO info {};
    info.samplerate = m_format.rate;
    info.channels = m_format.channels;
    info.format = m_format.fileFormat;
    // SF_FALSE leaves the descriptor open after sf_close, so closing it stays with the caller.
    SNDFILE *sound = sf_open_fd(fileDescriptor, SFM_WRITE, &info, SF_FALSE);
    if (!sound)
        return sf_strerror(nullptr);
    sf_command(sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = this->frames();
    const sf_count_t written = m_format.shortSamples
        ? sf_writef_short(sound, m_shorts.data(), frames)
        : sf_writef_float(sound, m_floats.data(), frames);
    // Closing writes the final header; a failure there is a failed save too.
    const int closed = sf_close(sound);
    if (written != frames)
        return "The sound could not be written in full: the disk may be full.";
    return closed == 0 ? std::string() : std::string(sf_error_number(closed));
}
