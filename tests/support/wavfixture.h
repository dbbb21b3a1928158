#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Writes a 16-bit PCM WAV whose samples come from signal(frame, channel) in -1..1.
void writeWav(const std::string &path, int64_t frames, int rate = 44100, int channels = 1,
              const std::function<float(int64_t frame, int channel)> &signal = {});

// Frames `first` to `end` at `amplitude`, alternating in sign, in every channel.
struct WavBurst
{
    int64_t first, end;
    float amplitude;
};

// A 16-bit PCM WAV of `frames` frames of silence but for the bursts, written
// as a sparse file: a take of an hour costs the disk a few kilobytes.
void writeSparseWav(const std::string &path, int64_t frames, int rate, int channels,
                    const std::vector<WavBurst> &bursts);

// A WAV's samples read back as floats (interleaved), with its rate and channels.
struct WavContent
{
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
    int64_t frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
};
WavContent readWav(const std::string &path);
