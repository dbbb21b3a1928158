/*
 * Gives each kind of media problem its fixed sentence and passes it through one shared gate, which
 * has a separate flag for each kind.
 */
#include "usernotices.h"

void UserNotices::recordingWithoutMicrophone()
{
    tellOnce(m_silentRecordingTold, "No microphone was found: the recording will be silent.");
}

void UserNotices::takeNotKept(const std::string &reason)
{
    tellOnce(m_takeNotKeptTold, "The recording is not being kept on disk: " + reason + ".");
}

void UserNotices::recordingLostSound()
{
    tellOnce(m_lostSoundTold,
             "Some of the recording was lost: the computer did not keep up with the microphone.");
}

void UserNotices::tellOnce(std::atomic<bool> &told, const std::string &notice)
{
    // The exchange lets just one of several racing threads through. It runs before the handler
    // check, so a notice told with no handler set is used up as well.
    if (!told.exchange(true) && onUserNotice)
        onUserNotice(notice);
}
