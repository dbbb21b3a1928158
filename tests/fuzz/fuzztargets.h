#pragma once

#include <cstddef>
#include <cstdint>

// The fuzz targets' entry functions. libFuzzer calls them through
// fuzzmain.cpp; the regression test calls them over the seed corpus and the
// kept reproducers. Each returns 0 and aborts when a rule is broken.
int fuzzWaveSong(const uint8_t *data, size_t size);
int fuzzMpegSong(const uint8_t *data, size_t size);
int fuzzLyrics(const uint8_t *data, size_t size);
int fuzzCharacterCopy(const uint8_t *data, size_t size);
