#include "engines/audioengine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

AudioEngine::~AudioEngine() = default;

void AudioEngine::noticeRecordingStart()
{
    if (microphoneAvailable() || m_silentRecordingNoticed)
        return;
    m_silentRecordingNoticed = true;
    if (onUserNotice)
        onUserNotice("No microphone was found: the recording will be silent.");
}

void AudioEngine::noticeTakeNotKept(const std::string &reason)
{
    if (m_takeNotKeptNoticed)
        return;
    m_takeNotKeptNoticed = true;
    if (onUserNotice)
        onUserNotice("The recording is not being kept on disk: " + reason + ".");
}

void AudioEngine::passOnNotices()
{
    // A plain load first: the position timers call this a thousand times a second.
    if (!m_recordingWithoutServer.load(std::memory_order_relaxed) || m_serverGoneNoticed)
        return;
    m_serverGoneNoticed = true;
    if (onUserNotice)
        onUserNotice("The sound server is gone: the recording goes on in silence.");
}

std::unique_ptr<AudioEngine> createAudioEngine()
{
    const char *chosen = std::getenv("LARKHAVEN_AUDIO");
    if (chosen && std::strcmp(chosen, "sdl") == 0)
        return createSdlAudioEngine();
    const bool forced = chosen && std::strcmp(chosen, "pulse") == 0;
    if (chosen && *chosen && !forced)
        std::fprintf(stderr, "larkhaven: LARKHAVEN_AUDIO=%s is neither pulse nor sdl; ignored.\n",
                     chosen);
    if (auto engine = createPulseAudioEngine(forced))
        return engine;
    return createSdlAudioEngine();
}
