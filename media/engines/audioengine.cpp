/*
 * Picks the audio back end from an environment variable, trying pulse before SDL unless SDL is
 * asked for.
 */
#include "engines/audioengine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

AudioEngine::~AudioEngine() = default;

std::unique_ptr<AudioEngine> createAudioEngine()
{
    const char *chosen = std::getenv("LARKHAVEN_AUDIO");
    if (chosen && std::strcmp(chosen, "sdl") == 0)
        return createSdlAudioEngine();
    const bool forced = chosen && std::strcmp(chosen, "pulse") == 0;
    if (chosen && *chosen && !forced)
        std::fprintf(stderr, "larkhaven: LARKHAVEN_AUDIO=%s is neither pulse nor sdl; ignored.\n",
                     chosen);
    // When forced, an engine comes back even if no server answers, so SDL is not reached.
    if (auto engine = createPulseAudioEngine(forced))
        return engine;
    return createSdlAudioEngine();
}
