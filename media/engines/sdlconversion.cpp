/*
 * Opens the SDL stream that carries float samples between a port and a device, in either
 * direction.
 */
#include "engines/sdlconversion.h"

#include <stdexcept>
#include <string>

Conversion makeConversion(int portChannels, int portRate, int deviceChannels, int deviceRate,
                          bool capture)
{
    // A 12-channel port on a 2-channel device gets 2 here, so ownMix() holds; a 6-channel port
    // keeps 6.
    Conversion conversion {nullptr, portChannels,
                           size_t(portChannels) > maxSdlChannels ? deviceChannels : portChannels};
    const Uint8 portSide = Uint8(conversion.streamChannels);
    // SDL takes the source format first, so capture puts the device's side before the port's.
    conversion.stream = capture ? SDL_NewAudioStream(AUDIO_F32SYS, Uint8(deviceChannels),
                                                     deviceRate, AUDIO_F32SYS, portSide, portRate)
                                : SDL_NewAudioStream(AUDIO_F32SYS, portSide, portRate, AUDIO_F32SYS,
                                                     Uint8(deviceChannels), deviceRate);
    if (!conversion.stream)
        throw std::runtime_error(std::string("The sound cannot be converted: ") + SDL_GetError());
    return conversion;
}
