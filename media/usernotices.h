#pragma once

#include <atomic>
#include <functional>
#include <string>

// What the media service has to tell the user, each notice once per run: a
// recording without a microphone, a take held only in memory, recorded sound
// lost because the computer did not keep up.
// Threads: any thread tells (the UI thread, a device's I/O thread); the
// handler runs on the telling thread, so the window hands the text to its own.
class UserNotices
{
public:
    // Set before anything is told; it must not call back into the media service.
    std::function<void(const std::string &notice)> onUserNotice;

    // "No microphone was found: the recording will be silent."
    void recordingWithoutMicrophone();
    // "The recording is not being kept on disk: <reason>."
    void takeNotKept(const std::string &reason);
    // Captured sound was dropped before it reached the take.
    void recordingLostSound();

private:
    void tellOnce(std::atomic<bool> &told, const std::string &notice);

    std::atomic<bool> m_silentRecordingTold {false};
    std::atomic<bool> m_takeNotKeptTold {false};
    std::atomic<bool> m_lostSoundTold {false};
};
