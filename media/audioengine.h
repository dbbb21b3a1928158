#pragma once

#include <functional>
#include <memory>
#include <string>

// The sound output and input shared by every media player. Its internals are
// the engine's own; the programs only create one and hand it to the players.
class AudioEngine
{
public:
    virtual ~AudioEngine();

    // Called on the UI thread, once per run, when a recording starts with no
    // microphone: "No microphone was found: the recording will be silent."
    std::function<void(const std::string &notice)> onUserNotice;

    // engine internals follow (declared by the media library itself)
};

// The real engine on SDL2; with no sound card or microphone it keeps real time
// on silent stand-ins and says so once on standard error.
std::unique_ptr<AudioEngine> createSdlAudioEngine();
