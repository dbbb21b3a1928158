#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Sound files in any format libsndfile writes (major | encoding), with
// samples from signal(frame, channel) in -1..1.
void writeSound(const std::string &path, int format, int64_t frames, int rate, int channels,
                const std::function<float(int64_t frame, int channel)> &signal);

// An MP3 of a tone, variable bit rate. Without a length header the leading
// Xing/Info frame is cut off, as some encoders and streams leave it out.
void writeMp3(const std::string &path, int64_t frames, int rate, int channels, bool lengthHeader);

// The file's frame count as libsndfile reports it on its own.
int64_t libsndfileFrames(const std::string &path);
// The format libsndfile reads in the file (major | encoding).
int soundFormat(const std::string &path);
