#include "files/sounddecoder.h"

#include <cstring>
#include <sndfile.h>

namespace {

// No WAV encoding packs more than 8 samples into a byte: a frame count beyond
// that is a header's claim, not sound the file holds.
constexpr int64_t maxSamplesPerWaveByte = 8;

bool isShortEncoding(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
        return true;
    default:
        return false;
    }
}

// The bytes of one sample where every sample has the same size; 0 for the
// compressed encodings, whose frames come in blocks of their own.
int fixedSampleBytes(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

bool isWave(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

// The size the data chunk's header gives, which may be more than the file
// holds (a pipe's 0xFFFFFFFF, a take whose writer was killed).
uint64_t claimedDataSize(SNDFILE *sound)
{
    SF_CHUNK_INFO chunk {};
    std::memcpy(chunk.id, "data", 4);
    chunk.id_size = 4;
    SF_CHUNK_ITERATOR *iterator = sf_get_chunk_iterator(sound, &chunk);
    if (!iterator || sf_get_chunk_size(iterator, &chunk) != SF_ERR_NO_ERROR)
        return 0;
    return chunk.datalen;
}

class WaveDecoder final : public SoundDecoder
{
public:
    explicit WaveDecoder(SNDFILE *sound)
        : m_sound(sound)
    { }
    ~WaveDecoder() override { sf_close(m_sound); }
    WaveDecoder(const WaveDecoder &) = delete;
    WaveDecoder &operator=(const WaveDecoder &) = delete;

    bool seek(int64_t frame) override { return sf_seek(m_sound, frame, SEEK_SET) == frame; }
    size_t readFloat(float *samples, size_t frames) override
    {
        const sf_count_t got = sf_readf_float(m_sound, samples, sf_count_t(frames));
        return got > 0 ? size_t(got) : 0;
    }
    size_t readShort(int16_t *samples, size_t frames) override
    {
        const sf_count_t got = sf_readf_short(m_sound, samples, sf_count_t(frames));
        return got > 0 ? size_t(got) : 0;
    }

private:
    SNDFILE *m_sound;
};

} // namespace

std::unique_ptr<SoundDecoder> openWaveDecoder(int descriptor, int64_t fileSize, SoundFormat &format)
{
    SF_INFO info {};
    SNDFILE *sound = sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE);
    if (!sound)
        return nullptr;
    auto decoder = std::make_unique<WaveDecoder>(sound);
    // libsndfile reads the frames the file holds, whatever the data chunk
    // claims; a chunk that claims sound where there is not one whole frame
    // is a header and nothing else.
    if (!isWave(info.format) || info.channels < 1 || info.frames < 0
        || info.frames / maxSamplesPerWaveByte > fileSize / info.channels
        || (info.frames == 0 && claimedDataSize(sound) > 0))
        return nullptr;
    sf_command(sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    format.rate = info.samplerate;
    format.channels = info.channels;
    format.fileFormat = info.format;
    format.frames = info.frames;
    format.shortSamples = isShortEncoding(info.format);
    format.frameBytes = fixedSampleBytes(info.format) * info.channels;
    return decoder;
}
