// How long SDL takes to open the microphone: the SDL2 engine opens it inside
// Record, so Record pressed while the song plays holds the song that long.
//
// usage: larkhaven_sdl_open_time [OPENS]
// prints: open_ms=... for each open (44.1 kHz mono float, 2048-frame buffer,
//         the format the engine asks for), 300 ms recorded between opens
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

void discard(void *, Uint8 *, int) { }

} // namespace

int main(int argc, char **argv)
{
    const int opens = argc > 1 ? std::atoi(argv[1]) : 6;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "no SDL audio: %s\n", SDL_GetError());
        return 1;
    }
    std::printf("driver=%s\n", SDL_GetCurrentAudioDriver());
    for (int i = 0; i < opens; ++i) {
        SDL_AudioSpec wanted {};
        wanted.freq = 44100;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 1;
        wanted.samples = 2048;
        wanted.callback = discard;
        SDL_AudioSpec got {};
        const auto before = std::chrono::steady_clock::now();
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 1, &wanted, &got, 0);
        const std::chrono::duration<double, std::milli> took
            = std::chrono::steady_clock::now() - before;
        if (id == 0) {
            std::fprintf(stderr, "no microphone: %s\n", SDL_GetError());
            return 1;
        }
        std::printf("open_ms=%.1f\n", took.count());
        SDL_PauseAudioDevice(id, 0);
        SDL_Delay(300);
        SDL_CloseAudioDevice(id);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
