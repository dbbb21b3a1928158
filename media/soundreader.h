#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The shape of an opened sound: what a take and a saved file are made of.
struct SoundFormat
{
    int rate = 0;
    int channels = 0;
    int fileFormat = 0; // libsndfile's major format and encoding
    int64_t frames = 0;
    bool shortSamples = false; // 16 bits or fewer: held as 16-bit samples
};

// Reads a WAV or MP3 file through libsndfile after checking that its header
// describes sound the file can really hold. Not thread safe: its device
// serialises the calls.
class SoundReader
{
public:
    enum class Kind { Wave, Mpeg };
    // Throws std::runtime_error when the file is not a readable sound of the kind.
    SoundReader(const std::string &path, Kind kind);
    ~SoundReader();
    SoundReader(const SoundReader &) = delete;
    SoundReader &operator=(const SoundReader &) = delete;

    const SoundFormat &format() const { return m_format; }
    bool seek(int64_t frame);
    // Reads up to `frames` frames at the current frame; returns how many.
    size_t readFloat(float *samples, size_t frames);
    size_t readShort(int16_t *samples, size_t frames);

private:
    struct Private;
    std::unique_ptr<Private> d;
    SoundFormat m_format;
};
