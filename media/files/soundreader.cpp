#include "files/soundreader.h"

#include "files/sounddecoder.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

const char *const cannotBePlayed
    = "The specified file cannot be played on the specified MCI device. The file may be corrupt, "
      "or not in the correct format.";

int16_t shortSample(float sample)
{
    return int16_t(std::clamp(std::lrint(double(sample) * 32768.0), -32768L, 32767L));
}

SoundReader::SoundReader(const std::string &path, Kind kind)
{
    // Opened here and handed on as a descriptor: libsndfile's own open refuses
    // paths of 1024 bytes or more, the system takes them up to PATH_MAX.
    m_descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status
    {
    };
    if (m_descriptor < 0 || fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size == 0) {
        if (m_descriptor >= 0)
            close(m_descriptor);
        throw std::runtime_error(cannotBePlayed);
    }
    m_decoder = kind == Kind::Wave ? openWaveDecoder(m_descriptor, status.st_size, m_format)
                                   : openMp3Decoder(m_descriptor, m_format);
    // The rings and the take are sized from the rate and channels, so a
    // header's claims beyond these would cost memory without bound.
    if (!m_decoder || m_format.channels < 1 || m_format.channels > maxChannels
        || m_format.rate < minRate || m_format.rate > maxRate || m_format.frames < 0) {
        m_decoder.reset();
        close(m_descriptor);
        throw std::runtime_error(cannotBePlayed);
    }
}

SoundReader::~SoundReader()
{
    m_decoder.reset();
    close(m_descriptor);
}

bool SoundReader::seek(int64_t frame)
{
    return m_decoder->seek(frame);
}

size_t SoundReader::readFloat(float *samples, size_t frames)
{
    return m_decoder->readFloat(samples, frames);
}

size_t SoundReader::readShort(int16_t *samples, size_t frames)
{
    return m_decoder->readShort(samples, frames);
}
