/*
 * Makes sound files for tests with libsndfile and reads back what libsndfile sees in them. MP3s
 * take a longer path: a 16-bit WAV is written beside the target by the same writer, the lame
 * program encodes it in a child process, and the WAV is removed again. The writers throw
 * std::runtime_error when a file cannot be made, while the readers return a plain value for a file
 * that does not open.
 */
#include "soundfixtures.h"

#include <cmath>
#include <cstdio>
#include <sndfile.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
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
    // The whole sound is held in memory, interleaved: in stereo, frame 2 of channel 1 lands at
    // index 2 * 2 + 1 = 5.
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = signal(i, c);
    const sf_count_t written = sf_writef_float(file, samples.data(), frames);
    // Closed before the count is checked, so the throw below leaves no open handle.
    sf_close(file);
    if (written != frames)
        throw std::runtime_error("short write to " + path);
}

void writeMp3(const std::string &path, int64_t frames, int rate, int channels,
              const std::vector<std::string> &lameOptions)
{
    const std::string input = path + ".input.wav";
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, frames, rate, channels,
               [rate](int64_t i, int) {
                   // The 440 Hz tone peaks between 0.05 and 0.5, its loudness going through a
                   // swell about every 1.05 s (pi / 3).
                   const double t = double(i) / rate;
                   return float(0.5 * std::sin(2 * M_PI * 440 * t)
                                * (0.1 + 0.9 * std::fabs(std::sin(3 * t))));
               });
    std::vector<std::string> arguments = {"lame", "--quiet", "--nohist"};
    arguments.insert(arguments.end(), lameOptions.begin(), lameOptions.end());
    arguments.push_back(input);
    arguments.push_back(path);
    std::vector<char *> argv;
    // argv points into the strings themselves, so the argument list must not change from here
    // until the spawn.
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    const bool encoded = posix_spawnp(&child, "lame", nullptr, nullptr, argv.data(), environ) == 0
        && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Removed before the throw, so a failed encoding leaves no input file behind.
    std::remove(input.c_str());
    if (!encoded)
        throw std::runtime_error("lame could not encode " + path);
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
