/*
 * Builds the bytes that come before the sound in a WAV file as plain strings. The two integer
 * writers supply the number fields, wavChunk frames a payload with them, and wavHeader joins the
 * result.
 */
#include "files/wavheader.h"

std::string littleEndian16(uint32_t value)
{
    return {char(value & 0xff), char((value >> 8) & 0xff)};
}

std::string littleEndian32(uint32_t value)
{
    return littleEndian16(value & 0xffff) + littleEndian16(value >> 16);
}

std::string wavChunk(const char *id, const std::string &payload)
{
    std::string chunk(id, 4);
    // The size leaves out the pad byte: a payload of 3 bytes says 3 and makes a chunk of 12.
    chunk += littleEndian32(uint32_t(payload.size()));
    chunk += payload;
    if (payload.size() % 2 != 0)
        chunk += '\0';
    return chunk;
}

std::string wavHeader(int rate, int channels, bool floatSamples, const std::string &chunks,
                      uint32_t dataBytes)
{
    const uint32_t bits = floatSamples ? 32 : 16;
    // Bytes in one frame: 16-bit stereo gives 2 * 16 / 8 = 4.
    const uint32_t blockAlign = uint32_t(channels) * bits / 8;
    const std::string format = littleEndian16(floatSamples ? 3 : 1)
        + littleEndian16(uint32_t(channels)) + littleEndian32(uint32_t(rate))
        + littleEndian32(uint32_t(rate) * blockAlign) + littleEndian16(blockAlign)
        + littleEndian16(bits);
    const std::string body
        = "WAVE" + wavChunk("fmt ", format) + chunks + "data" + littleEndian32(dataBytes);
    // The RIFF size counts all but the first 8 bytes of the file.
    return "RIFF" + littleEndian32(uint32_t(body.size()) + dataBytes) + body;
}
