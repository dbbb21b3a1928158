#include "files/sounddecoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mpg123.h>
#include <sndfile.h>
#include <unistd.h>
#include <vector>

namespace {

// The file as the decoder reads it: through a 64 KB block, because it asks
// for each frame header and each frame on its own, and a scan of a 20-minute
// song would otherwise cost 90,000 system calls.
class BlockReader
{
public:
    explicit BlockReader(int descriptor)
        : m_descriptor(descriptor)
    { }

    static mpg123_ssize_t read(void *handle, void *bytes, size_t count)
    {
        auto *reader = static_cast<BlockReader *>(handle);
        auto *out = static_cast<unsigned char *>(bytes);
        size_t done = 0;
        while (done < count) {
            if (reader->m_begin == reader->m_end && !reader->refill())
                return done > 0 ? mpg123_ssize_t(done) : -1;
            if (reader->m_begin == reader->m_end)
                break;
            const size_t chunk = std::min(count - done, reader->m_end - reader->m_begin);
            std::copy_n(reader->m_block.begin() + std::ptrdiff_t(reader->m_begin), chunk,
                        out + done);
            reader->m_begin += chunk;
            done += chunk;
        }
        return mpg123_ssize_t(done);
    }

    static off_t seek(void *handle, off_t offset, int whence)
    {
        auto *reader = static_cast<BlockReader *>(handle);
        const off_t blockStart = reader->m_fileOffset - off_t(reader->m_end);
        if (whence == SEEK_CUR) {
            offset += blockStart + off_t(reader->m_begin);
            whence = SEEK_SET;
        }
        if (whence == SEEK_SET && offset >= blockStart
            && offset <= blockStart + off_t(reader->m_end)) {
            reader->m_begin = size_t(offset - blockStart);
            return offset;
        }
        const off_t position = lseek(reader->m_descriptor, offset, whence);
        if (position >= 0) {
            reader->m_fileOffset = position;
            reader->m_begin = reader->m_end = 0;
        }
        return position;
    }

private:
    bool refill()
    {
        ssize_t got = 0;
        do
            got = ::read(m_descriptor, m_block.data(), m_block.size());
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return false;
        m_fileOffset += off_t(got);
        m_begin = 0;
        m_end = size_t(got);
        return true;
    }

    int m_descriptor;
    std::vector<unsigned char> m_block = std::vector<unsigned char>(65536);
    size_t m_begin = 0;
    size_t m_end = 0;
    off_t m_fileOffset = 0; // where the descriptor stands: the block's end
};

class Mp3Decoder final : public SoundDecoder
{
public:
    Mp3Decoder(mpg123_handle *handle, int descriptor)
        : m_handle(handle)
        , m_file(descriptor)
    { }
    ~Mp3Decoder() override
    {
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
    }
    Mp3Decoder(const Mp3Decoder &) = delete;
    Mp3Decoder &operator=(const Mp3Decoder &) = delete;

    // Reads the stream's first frame, then scans every frame header for the
    // exact length, which also fills the frame index that seeks use. A LAME
    // tag gives the encoder's delay and padding, which are cut off (gapless);
    // its frame count is not trusted, since a song cut short (a download that
    // broke off) keeps the tag of the whole.
    bool open(SoundFormat &format)
    {
        mpg123_param(m_handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_QUIET,
                     0.0);
        // After a seek the decoder needs the bit reservoir and the overlap of
        // the frames before: with fewer frames decoded ahead, a seek into the
        // quiet part of a VBR stream decodes differently from playing there.
        mpg123_param(m_handle, MPG123_PREFRAMES, 32, 0.0);
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_replace_reader_handle(m_handle, BlockReader::read, BlockReader::seek, nullptr)
                != MPG123_OK
            || mpg123_open_handle(m_handle, &m_file) != MPG123_OK
            || mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK)
            return false;
        // One output format for the whole stream, as the device was opened for.
        mpg123_format_none(m_handle);
        if (mpg123_format(m_handle, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return false;
        if (mpg123_scan(m_handle) != MPG123_OK)
            return false;
        const off_t length = mpg123_length(m_handle);
        if (length <= 0)
            return false;
        m_channels = size_t(channels);
        format.rate = int(rate);
        format.channels = channels;
        format.fileFormat = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        format.frames = int64_t(length);
        format.shortSamples = false;
        return true;
    }

    bool seek(int64_t frame) override
    {
        return mpg123_seek(m_handle, off_t(frame), SEEK_SET) == off_t(frame);
    }

    size_t readFloat(float *samples, size_t frames) override
    {
        const size_t frameBytes = m_channels * sizeof(float);
        size_t done = 0;
        while (done < frames) {
            size_t bytes = 0;
            const int result = mpg123_read(
                m_handle, reinterpret_cast<unsigned char *>(samples + done * m_channels),
                (frames - done) * frameBytes, &bytes);
            done += bytes / frameBytes;
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
        }
        return done;
    }

    size_t readShort(int16_t *samples, size_t frames) override
    {
        m_floats.resize(frames * m_channels);
        const size_t got = readFloat(m_floats.data(), frames);
        std::transform(m_floats.begin(), m_floats.begin() + std::ptrdiff_t(got * m_channels),
                       samples, shortSample);
        return got;
    }

private:
    mpg123_handle *m_handle;
    BlockReader m_file;
    size_t m_channels = 0;
    std::vector<float> m_floats;
};

} // namespace

std::unique_ptr<SoundDecoder> openMp3Decoder(int descriptor, SoundFormat &format)
{
    // Since libmpg123 1.27 a no-op; before, required once.
    static const int initialised = mpg123_init();
    if (initialised != MPG123_OK)
        return nullptr;
    int error = 0;
    mpg123_handle *handle = mpg123_new(nullptr, &error);
    if (!handle)
        return nullptr;
    auto decoder = std::make_unique<Mp3Decoder>(handle, descriptor);
    if (!decoder->open(format))
        return nullptr;
    return decoder;
}
