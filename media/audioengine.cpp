#include "audioengine.h"

AudioEngine::~AudioEngine() = default;

void AudioEngine::noticeRecordingStart()
{
    if (microphoneAvailable() || m_silentRecordingNoticed)
        return;
    m_silentRecordingNoticed = true;
    if (onUserNotice)
        onUserNotice("No microphone was found: the recording will be silent.");
}
