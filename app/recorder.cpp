/*
 * Opens a take in MediaPlayer2 and runs its play, record and stop pictures, its position bar and
 * its watch timer. The click handlers set recorderactive, recordertracking and recording;
 * Timer2Timer reads them on each tick to move the bar, notice the end of the take and choose which
 * pictures show. Opening goes through recorderOpenSteps, whose callers catch a failure and run
 * recorderFailureSteps.
 */
#include "form1.h"

#include "dialogs.h"
#include "takemonitor.h"
#include "tbutton.h"
#include "tfilelistbox.h"
#include "timage.h"
#include "tlabel.h"
#include "tmediaplayer.h"
#include "ttimer.h"
#include "ttrackbar.h"

#include <QLineEdit>

void TForm1::recorderOpenSteps(const QString &fileName)
{
    recorderactive = 0;
    // No tick may read the player between Close and Open; a throw leaves the timer off.
    Timer2->setEnabled(false);
    Image3->hide();
    Image4->hide();
    Image5->hide();
    MediaPlayer2->Close();
    MediaPlayer2->FileName = mediaFileName(fileName);
    MediaPlayer2->Open();
    // Image3 is hidden here, so a change these fire does not seek.
    TrackBar2->setMax(int(MediaPlayer2->Length()));
    TrackBar2->setPosition(int(MediaPlayer2->Position()));
    Image3->show();
    Image4->show();
    Image5->show();
    Timer2->setEnabled(true);
    Edit2->setText(shownFileName(MediaPlayer2->FileName));
    buttonon();
    takeMonitor->takeChanged();
}

void TForm1::recorderFailureSteps()
{
    buttonoff();
    Edit2->setText(QStringLiteral(" "));
    Timer2->setEnabled(false);
    takeMonitor->takeChanged();
    ShowMessage(QStringLiteral("Error:- File Problem"));
    Image3->hide();
    Image4->hide();
    Image5->hide();
}

void TForm1::FileListBox2Click()
{
    const QString fileName = FileListBox2->FileName();
    try {
        // The label is due between closing and opening; nothing before that can fail.
        Label7->setText(fileName);
        recorderOpenSteps(fileName);
    } catch (...) {
        recorderFailureSteps();
    }
}

void TForm1::Image3Click()
{
    recorderactive = 1;
    // From here the timer moves the bar, and TrackBar2Change must ignore those moves, or they
    // would stop the player.
    recordertracking = 1;
    buttonoff();
    MediaPlayer2->setPosition(uint32_t(TrackBar2->Position()));
    MediaPlayer2->Play();
}

void TForm1::Image4Click()
{
    recordertracking = 1;
    if (songplaying == 1) {
        recorderactive = 1;
        recording = 1;
        MediaPlayer2->setPosition(uint32_t(TrackBar2->Position()));
        MediaPlayer1->Stop();
        // Recording begins while the song is stopped, so the take is already running when the song
        // sounds again.
        MediaPlayer2->StartRecording();
        MediaPlayer1->Play();
        buttonoff();
    } else {
        MediaPlayer2->setPosition(uint32_t(TrackBar2->Position()));
        MediaPlayer2->StartRecording();
        recording = 1;
        recorderactive = 1;
        buttonoff();
    }
    // Needs StartRecording first: it returns at once unless the player's mode is already
    // mpRecording.
    takeMonitor->recordingStarted();
}

void TForm1::Image5Click()
{
    recorderactive = 0;
    recordertracking = 0;
    recording = 0;
    MediaPlayer2->Stop();
    TrackBar2->setMax(int(MediaPlayer2->Length()));
    TrackBar2->setPosition(int(MediaPlayer2->Position()));
    buttonon();
    takeMonitor->recordingStopped();
}

void TForm1::TrackBar2Change()
{
    if (recordertracking != 0 || Image3->isHidden())
        return;
    MediaPlayer2->Stop();
    MediaPlayer2->setPosition(uint32_t(TrackBar2->Position()));
}

void TForm1::Timer2Timer()
{
    const uint32_t position = MediaPlayer2->Position();
    // A take of length 0 at position 0 counts as ended too. While recording, standing at the end
    // does not mean the take is over, hence the second test.
    if (position == MediaPlayer2->Length() && recording == 0) {
        recorderactive = 0;
        recordertracking = 0;
        buttonon();
        // recordertracking is 0 by now, so the last step of this method skips the bar; its final
        // move is made here.
        TrackBar2->setPosition(int(MediaPlayer2->Position()));
    }

    // setVisible, not show(): show() asks the platform for a window state on
    // every call, and the watch shows already visible images every millisecond.
    if (songplaying == 1 && !Image3->isHidden() && recorderactive == 0)
        Image3->setVisible(false);
    else if (songplaying == 0 && !Image4->isHidden() && recorderactive == 0)
        Image3->setVisible(true);
    else if (recorderactive == 1 && songplaying == 0)
        Image1->setVisible(false);

    if (recorderactive == 0 && !Image2->isHidden())
        Image1->setVisible(true);

    if (recordertracking == 1)
        TrackBar2->setPosition(int(MediaPlayer2->Position()));
}

// Button1 saves the take, and Button2 and Button3 can close the player to write a file, so they
// are hidden while it plays or records.
void TForm1::buttonoff()
{
    Button1->hide();
    Button2->hide();
    Button3->hide();
}

void TForm1::buttonon()
{
    // Runs on every watch tick while the recorder stands at its end (see Timer2Timer).
    Button1->setVisible(true);
    Button2->setVisible(true);
    Button3->setVisible(true);
}
