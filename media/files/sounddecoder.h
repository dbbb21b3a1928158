#pragma once

#include "files/soundreader.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// One decoder per kind of file behind SoundReader. A decoder reads the file
// through a descriptor that its SoundReader owns and keeps open meanwhile.
class SoundDecoder
{
public:
    virtual ~SoundDecoder() = default;
    virtual bool seek(int64_t frame) = 0;
    virtual size_t readFloat(float *samples, size_t frames) = 0;
    virtual size_t readShort(int16_t *samples, size_t frames) = 0;
};

// Each fills `format` and returns the decoder, or nullptr when the file is
// not a readable sound of its kind.
std::unique_ptr<SoundDecoder> openWaveDecoder(int descriptor, int64_t fileSize,
                                              SoundFormat &format);
std::unique_ptr<SoundDecoder> openMp3Decoder(int descriptor, SoundFormat &format);
