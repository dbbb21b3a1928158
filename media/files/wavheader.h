#pragma once

#include <cstdint>
#include <string>

// The bytes of a WAV file's header, little-endian as the format has them.

std::string littleEndian16(uint32_t value);
std::string littleEndian32(uint32_t value);
// A chunk: its id, its size, the payload, and a pad byte after an odd payload.
std::string wavChunk(const char *id, const std::string &payload);
// A header up to the sound: RIFF and WAVE, the format chunk of 16-bit PCM or
// 32-bit float samples, the `chunks` given (made by wavChunk), and the data
// chunk's own header, sized for `dataBytes` of sound after it.
std::string wavHeader(int rate, int channels, bool floatSamples, const std::string &chunks,
                      uint32_t dataBytes);
