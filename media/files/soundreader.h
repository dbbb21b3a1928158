#pragma once

#include <cstdint>
#include <memory>
#include <string>

class SoundDecoder;

// The text of a file that is no sound this program plays.
extern const char *const cannotBePlayed;

// A sample as 16 bits: the inverse of reading 16 bits as floats (divide by
// 32768), so a sample read and written back keeps its value.
int16_t shortSample(float sample);

// The shape of an opened sound: what a take and a saved file are made of.
struct SoundFormat
{
    int rate = 0;
    int channels = 0;
    int fileFormat = 0; // libsndfile's major format and encoding
    int64_t frames = 0;
    bool shortSamples = false; // 16 bits or fewer: held as 16-bit samples
    // The bytes of one frame in the file, so a frame is found by a seek;
    // 0 where frames are not of one size (compressed encodings, MP3).
    int frameBytes = 0;
};

// Reads a WAV (through libsndfile) or an MP3 (through libmpg123). Only
// formats that cost bounded memory to play and record are accepted. Not
// thread safe: its device serialises the calls.
class SoundReader
{
public:
    enum class Kind { Wave, Mpeg };
    // The formats accepted, whatever a header claims.
    static constexpr int maxChannels = 32;
    static constexpr int minRate = 1000;
    // The most a sound server stream takes (PulseAudio, PipeWire).
    static constexpr int maxRate = 384000;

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
    int m_descriptor = -1;
    std::unique_ptr<SoundDecoder> m_decoder;
    SoundFormat m_format;
};
