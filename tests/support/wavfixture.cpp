/*
 * Makes WAV files for tests and reads them back. One writer sends every sample through libsndfile;
 * the other writes the header and the bursts itself and leaves the silence unwritten, which keeps
 * very long takes cheap.
 */
#include "wavfixture.h"

#include "files/wavheader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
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
    // In chunks: a frame a call costs a second for every few million frames.
    constexpr int64_t chunkFrames = 4096;
    std::vector<float> chunk(size_t(chunkFrames * channels), 0.0f);
    for (int64_t first = 0; first < frames; first += chunkFrames) {
        // The last chunk may be short: 10000 frames go out as 4096, 4096 and 1808.
        const int64_t count = std::min(chunkFrames, frames - first);
        for (int64_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                chunk[size_t(i * channels + c)] = signal ? signal(first + i, c) : 0.0f;
        sf_writef_float(file, chunk.data(), count);
    }
    sf_close(file);
}

void writeSparseWav(const std::string &path, int64_t frames, int rate, int channels,
                    const std::vector<WavBurst> &bursts)
{
    // Two bytes a sample. The header takes the size as 32 bits, so the data must stay below 4 GiB.
    const int64_t dataBytes = frames * channels * 2;
    const std::string header = wavHeader(rate, channels, false, {}, uint32_t(dataBytes));
    // The temporary stream closes at the end of this statement, so the header is in the file
    // before it is resized.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << header;
    // The silence is a hole in the file, which reads as zeros.
    std::filesystem::resize_file(path, header.size() + uint64_t(dataBytes));
    // Opening for both reading and writing keeps the content; writing alone would truncate it.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const WavBurst &burst : bursts) {
        out.seekp(std::streamoff(header.size()) + burst.first * channels * 2);
        // An amplitude of 0.5 gives 16384, while 1.0 would give 32768, one more than 16 bits can
        // hold, and is capped.
        const long magnitude = std::min(std::lrint(double(burst.amplitude) * 32768.0), 32767L);
        for (int64_t frame = burst.first; frame < burst.end; ++frame)
            for (int channel = 0; channel < channels; ++channel)
                out << littleEndian16(uint16_t(int16_t(frame % 2 ? -magnitude : magnitude)));
    }
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

WavContent readWav(const std::string &path)
{
    // libsndfile expects a zeroed format field when it opens a file for reading.
    SF_INFO info {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    WavContent content;
    content.rate = info.samplerate;
    content.channels = info.channels;
    // Sized before the read, which fills the vector's memory directly; frames times channels gives
    // the interleaved sample count.
    content.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, content.samples.data(), info.frames);
    sf_close(file);
    return content;
}
