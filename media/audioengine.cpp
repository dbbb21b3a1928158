/*
 * Passes two notices to the user's handler, each behind a flag that is set before the handler is
 * looked for, so a notice without a handler is spent too.
 */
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

void AudioEngine::noticeTakeNotKept(const std::string &reason)
{
    if (m_takeNotKeptNoticed)
        return;
    m_takeNotKeptNoticed = true;
    if (onUserNotice)
        onUserNotice("The recording is not being kept on disk: " + reason + ".");
}
