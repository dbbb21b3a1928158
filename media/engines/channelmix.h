#pragma once

#include <cstddef>

// The channel conversion of our own, for counts SDL's converter refuses (more
// than 8): output channel c carries the input channels c, c + n, c + 2n, ...
// (n the output's count), averaged when folding down and repeated when
// spreading up, so that the left and right of stereo pairs stay apart.
// Samples are interleaved; `in` and `out` must not overlap.
void mixChannels(const float *in, size_t inChannels, float *out, size_t outChannels, size_t frames);
