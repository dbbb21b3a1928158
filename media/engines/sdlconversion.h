#pragma once

// How a port's sound reaches an SDL device's format: SDL converts rate and, up
// to its limit, channels; beyond that our own mix changes the channel count
// and SDL only the rate.
// Threads: made and freed by the UI thread; used by one audio callback at a time.

#include <SDL.h>

#include <cstddef>

// SDL's own converter takes at most this many channels.
constexpr size_t maxSdlChannels = 8;

struct Conversion
{
    SDL_AudioStream *stream = nullptr;
    int portChannels = 0;
    int streamChannels = 0; // of the port's side of the stream

    bool ownMix() const { return portChannels != streamChannels; }
};

// The stream from (capture: to) a port's format; throws with SDL's reason when
// SDL cannot convert.
Conversion makeConversion(int portChannels, int portRate, int deviceChannels, int deviceRate,
                          bool capture);
