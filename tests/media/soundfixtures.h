#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Sound files in any format libsndfile writes (major | encoding), with
// samples from signal(frame, channel) in -1..1.
void writeSound(const std::string &path, int format, int64_t frames, int rate, int channels,
                const std::function<float(int64_t frame, int channel)> &signal);

// An MP3 of a tone whose loudness changes, encoded by lame with its options
// (by default variable bit rate with a Xing and LAME header).
void writeMp3(const std::string &path, int64_t frames, int rate, int channels,
              const std::vector<std::string> &lameOptions = {"-V", "4"});

// The file's frame count as libsndfile reports it on its own.
int64_t libsndfileFrames(const std::string &path);
// The format libsndfile reads in the file (major | encoding).
int soundFormat(const std::string &path);
