#include "wavfixture.h"

#include <sndfile.h>
#include <stdexcept>

void writeWav(const std::string &path, int64_t frames, int rate, int channels,
              const std::function<float(int64_t, int)> &signal)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    std::vector<float> frame(size_t(channels), 0.0f);
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            frame[size_t(c)] = signal ? signal(i, c) : 0.0f;
        sf_writef_float(file, frame.data(), 1);
    }
    sf_close(file);
}

WavContent readWav(const std::string &path)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    WavContent content;
    content.rate = info.samplerate;
    content.channels = info.channels;
    content.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, content.samples.data(), info.frames);
    sf_close(file);
    return content;
}
