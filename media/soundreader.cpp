/*
 * Opens a WAV or MP3 file through libsndfile and throws unless the header's claims fit the size of
 * the file. A WAV is opened by its path, while an MP3 goes through callbacks that present an
 * MpegView as one seekable stream. The constructor does the checking and fills in the format;
 * after that, seek and the two read methods share one libsndfile handle and its current frame.
 */
#include "soundreader.h"

#include "mp3probe.h"

#include <cstring>
#include <sndfile.h>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace {

// A header may claim more sound than the file can hold. No WAV encoding packs
// more than 8 samples into a byte, and no MPEG frame holds more than 1152.
constexpr int64_t maxSamplesPerWaveByte = 8;
constexpr int64_t maxFramesPerMpegFrame = 1152;

const char *const cannotPlay
    = "The specified file cannot be played on the specified MCI device. The file may be corrupt, "
      "or not in the correct format.";

// The MP3 as its decoder sees it: an optional length frame, then the audio
// from its first frame on (tags in front left out).
struct MpegView
{
    std::FILE *file = nullptr;
    std::vector<uint8_t> prefix;
    int64_t audioOffset = 0;
    int64_t audioSize = 0;
    // Counted from the start of the prefix, not of the file: position prefix.size() is the file's
    // byte audioOffset.
    int64_t position = 0;

    int64_t size() const { return int64_t(prefix.size()) + audioSize; }
};

sf_count_t viewLength(void *user)
{
    return static_cast<MpegView *>(user)->size();
}

sf_count_t viewSeek(sf_count_t offset, int whence, void *user)
{
    auto *view = static_cast<MpegView *>(user);
    const int64_t base = whence == SEEK_SET ? 0
        : whence == SEEK_CUR                ? view->position
                                            : view->size();
    // A target before the start is refused and leaves the position as it was. One past the end is
    // accepted, and a read there returns 0 bytes.
    if (base + offset < 0)
        return -1;
    view->position = base + offset;
    return view->position;
}

sf_count_t viewRead(void *bytes, sf_count_t count, void *user)
{
    auto *view = static_cast<MpegView *>(user);
    auto *out = static_cast<uint8_t *>(bytes);
    sf_count_t done = 0;
    const int64_t prefixSize = int64_t(view->prefix.size());
    while (done < count && view->position < prefixSize) {
        out[done++] = view->prefix[size_t(view->position++)];
    }
    if (done < count && view->position < view->size()) {
        // One read may cover the end of the prefix and the start of the audio. With a 400-byte
        // prefix and audioOffset 1000, position 450 is file byte 1050.
        if (fseeko(view->file, view->audioOffset + view->position - prefixSize, SEEK_SET) != 0)
            return done;
        const size_t wanted
            = size_t(std::min<int64_t>(count - done, view->size() - view->position));
        const size_t got = std::fread(out + done, 1, wanted, view->file);
        view->position += int64_t(got);
        done += sf_count_t(got);
    }
    return done;
}

sf_count_t viewTell(void *user)
{
    return static_cast<MpegView *>(user)->position;
}

bool isShortEncoding(int format)
{
    // These encodings decode to 16 bits or fewer, so 16-bit storage loses nothing. Everything
    // else, MPEG included, is held as floats.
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

// A RIFF WAV's data chunk must fit in the file: a size beyond its end marks a
// truncated file or a corrupt header.
bool waveDataFits(const std::string &path, int64_t fileSize)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    uint8_t chunk[12];
    bool fits = std::fread(chunk, 1, 12, file) == 12;
    // Other containers pass unchecked, such as RF64, whose real sizes do not stand in the 32-bit
    // chunk fields.
    if (fits && std::memcmp(chunk, "RIFF", 4) == 0) {
        int64_t offset = 12;
        while (fseeko(file, offset, SEEK_SET) == 0 && std::fread(chunk, 1, 8, file) == 8) {
            // The size is little-endian and unsigned. Widening each byte before the shift keeps
            // sizes of 2 GiB and more from turning negative.
            const int64_t size = int64_t(chunk[4]) | int64_t(chunk[5]) << 8
                | int64_t(chunk[6]) << 16 | int64_t(chunk[7]) << 24;
            offset += 8;
            if (std::memcmp(chunk, "data", 4) == 0) {
                // Here offset is the first byte of sound: in a 1044-byte file whose data starts at
                // 44, a size of 1000 fits and 1001 does not.
                fits = size <= fileSize - offset;
                break;
            }
            // RIFF pads chunks to an even length, so a chunk of 5 bytes moves the offset by 6.
            offset += size + (size & 1);
        }
    }
    std::fclose(file);
    return fits;
}

bool isWave(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

} // namespace

struct SoundReader::Private
{
    SNDFILE *sound = nullptr;
    MpegView view;
    // The write callback is null because the handle is opened only for reading. libsndfile keeps
    // using the address of view while the handle is open, so both live in this heap object, which
    // stays put.
    SF_VIRTUAL_IO io {viewLength, viewSeek, viewRead, nullptr, viewTell};

    ~Private()
    {
        // The handle goes before the file, since its callbacks read from view.file.
        if (sound)
            sf_close(sound);
        if (view.file)
            std::fclose(view.file);
    }
};

SoundReader::SoundReader(const std::string &path, Kind kind)
    : d(std::make_unique<Private>())
{
    struct stat status
    {
    };
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0)
        throw std::runtime_error(cannotPlay);
    const int64_t fileSize = status.st_size;

    SF_INFO info {};
    if (kind == Kind::Wave) {
        d->sound = sf_open(path.c_str(), SFM_READ, &info);
        // Throwing here leaks nothing: d is already built, so its destructor closes whatever was
        // opened.
        if (!d->sound || !isWave(info.format) || !waveDataFits(path, fileSize))
            throw std::runtime_error(cannotPlay);
    } else {
        d->view.file = std::fopen(path.c_str(), "rb");
        if (!d->view.file)
            throw std::runtime_error(cannotPlay);
        Mp3Probe probe = probeMp3(d->view.file, fileSize);
        if (!probe.valid)
            throw std::runtime_error(cannotPlay);
        d->view.prefix = std::move(probe.lengthFrame);
        d->view.audioOffset = probe.audioOffset;
        d->view.audioSize = fileSize - probe.audioOffset;
        // The view must be complete by now, because opening already calls the callbacks to parse
        // the header.
        d->sound = sf_open_virtual(&d->io, SFM_READ, &info, &d->view);
        // A probe that counted 10 frames allows at most 11520 frames of sound.
        if (!d->sound || (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG
            || info.frames > probe.frameCount * maxFramesPerMpegFrame)
            throw std::runtime_error(cannotPlay);
    }
    // The channel test comes first and so guards the division. Dividing on both sides avoids an
    // overflow from a huge claimed count: for a 1000-byte stereo file the limit is 500, so 4007
    // frames pass and 4008 are refused.
    if (info.channels < 1 || info.channels > 64 || info.samplerate < 1 || info.samplerate > 1000000
        || info.frames < 0
        || (kind == Kind::Wave && info.frames / maxSamplesPerWaveByte > fileSize / info.channels))
        throw std::runtime_error(cannotPlay);

    // Makes libsndfile clamp values beyond the integer range instead of letting them wrap when it
    // converts floats to integers.
    sf_command(d->sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    m_format.rate = info.samplerate;
    m_format.channels = info.channels;
    m_format.fileFormat = info.format;
    m_format.frames = info.frames;
    m_format.shortSamples = isShortEncoding(info.format);
}

SoundReader::~SoundReader() = default;

bool SoundReader::seek(int64_t frame)
{
    return sf_seek(d->sound, frame, SEEK_SET) == frame;
}

size_t SoundReader::readFloat(float *samples, size_t frames)
{
    // Counts are in frames, so the buffer needs room for frames times channels samples.
    const sf_count_t got = sf_readf_float(d->sound, samples, sf_count_t(frames));
    return got > 0 ? size_t(got) : 0;
}

size_t SoundReader::readShort(int16_t *samples, size_t frames)
{
    const sf_count_t got = sf_readf_short(d->sound, samples, sf_count_t(frames));
    return got > 0 ? size_t(got) : 0;
}
