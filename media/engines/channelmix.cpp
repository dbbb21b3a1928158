/*
 * Converts interleaved frames from one channel count to another.
 */
#include "engines/channelmix.h"

void mixChannels(const float *in, size_t inChannels, float *out, size_t outChannels, size_t frames)
{
    for (size_t frame = 0; frame < frames; ++frame, in += inChannels, out += outChannels) {
        for (size_t c = 0; c < outChannels; ++c) {
            if (inChannels <= outChannels) {
                // From 2 to 5 channels, the outputs take inputs 0, 1, 0, 1, 0.
                out[c] = in[c % inChannels];
                continue;
            }
            float sum = 0.0f;
            size_t count = 0;
            // From 5 to 2, output 0 averages inputs 0, 2, 4.
            for (size_t i = c; i < inChannels; i += outChannels, ++count)
                sum += in[i];
            out[c] = count == 0 ? 0.0f : sum / float(count);
        }
    }
}
