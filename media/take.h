#pragma once

#include "soundreader.h"

#include <cstdint>
#include <string>
#include <vector>

// The sound of a wave device held in memory in its file's format: 16-bit
// samples for files of 16 bits or fewer, floats for the others.
class Take
{
public:
    explicit Take(const SoundFormat &format);

    const SoundFormat &format() const { return m_format; }
    int64_t frames() const;
    // Appends the next frames of the reader; false at its end.
    bool appendFrom(SoundReader &reader, size_t frames);
    // Copies frames from `frame` on; returns how many there were.
    size_t read(int64_t frame, float *samples, size_t frames) const;
    // Overwrites from `frame` on, extending the take past its end.
    void write(int64_t frame, const float *samples, size_t frames);
    // Writes the whole take as a file of its format; "" or the failure's text.
    std::string saveTo(int fileDescriptor) const;

private:
    SoundFormat m_format;
    std::vector<int16_t> m_shorts;
    std::vector<float> m_floats;
};
