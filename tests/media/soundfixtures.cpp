#include "soundfixtures.h"

#include "tempdir.h"

#include <cmath>
#include <fstream>
#include <sndfile.h>
#include <stdexcept>
#include <vector>

void writeSound(const std::string &path, int format, int64_t frames, int rate, int channels,
                const std::function<float(int64_t frame, int channel)> &signal)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = signal(i, c);
    const sf_count_t written = sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    if (written != frames)
        throw std::runtime_error("short write to " + path);
}

void writeMp3(const std::string &path, int64_t frames, int rate, int channels, bool lengthHeader)
{
    // A tone whose loudness changes, so the encoder varies its frame sizes.
    writeSound(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, frames, rate, channels,
               [rate](int64_t i, int) {
                   const double t = double(i) / rate;
                   return float(0.5 * std::sin(2 * M_PI * 440 * t)
                                * (0.1 + 0.9 * std::fabs(std::sin(3 * t))));
               });
    if (lengthHeader)
        return;
    std::string bytes = readBytes(path);
    // The encoder's first frame is its Info frame: drop it whole.
    const unsigned header = unsigned(uint8_t(bytes[0])) << 24 | unsigned(uint8_t(bytes[1])) << 16
        | unsigned(uint8_t(bytes[2])) << 8 | uint8_t(bytes[3]);
    static const int mpeg1Rates[] = {44100, 48000, 32000};
    static const int layer3Mpeg1[]
        = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int layer3Mpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    const bool mpeg1 = ((header >> 19) & 3) == 3;
    const int frameRate = mpeg1Rates[(header >> 10) & 3]
        / (mpeg1                           ? 1
               : ((header >> 19) & 3) == 2 ? 2
                                           : 4);
    const int bitrate = (mpeg1 ? layer3Mpeg1 : layer3Mpeg2)[(header >> 12) & 15] * 1000;
    const size_t size = size_t((mpeg1 ? 144 : 72) * bitrate / frameRate + int((header >> 9) & 1));
    if (bytes.find("Xing", 0) > size && bytes.find("Info", 0) > size)
        throw std::runtime_error("no length header to remove in " + path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(size);
}

int64_t libsndfileFrames(const std::string &path)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1;
    sf_close(file);
    return info.frames;
}

int soundFormat(const std::string &path)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return 0;
    sf_close(file);
    return info.format;
}
