#include "form1.h"

#include "dialogs.h"
#include "lyricsfollower.h"
#include "tfilelistbox.h"
#include "timage.h"
#include "tmediaplayer.h"
#include "ttimer.h"
#include "ttrackbar.h"

#include <QLineEdit>

void TForm1::FileListBox1Click()
{
    try {
        songplaying = 0;
        songHeard = false;
        lyricsFollower->clear();
        Image1->hide();
        Image2->hide();
        MediaPlayer1->Close();
        Timer1->setEnabled(false);
        MediaPlayer1->FileName = mediaFileName(FileListBox1->FileName());
        Edit1->setText(FileListBox1->FileName());
        MediaPlayer1->Open();
        // May run TrackBar1Change before it returns.
        TrackBar1->setMax(int(MediaPlayer1->Length()));
        Image1->show();
        Image2->show();
        Timer1->setEnabled(true);
    } catch (...) {
        Timer1->setEnabled(false);
        Image1->hide();
        Image2->hide();
        ShowMessage(QStringLiteral("Error:- File Problem"));
    }
}

void TForm1::Timer1Timer()
{
    // The end test uses the position the previous tick left on the bar.
    if (MediaPlayer1->Length() == uint32_t(TrackBar1->Position()))
        songplaying = 0;
    const uint32_t position = MediaPlayer1->Position();
    TrackBar1->setPosition(int(position));
    followSong(position);
}

void TForm1::TrackBar1Change()
{
    if (songplaying != 0)
        return;
    Timer1->setEnabled(false);
    MediaPlayer1->Stop();
    MediaPlayer1->setPosition(uint32_t(TrackBar1->Position()));
    followSong(MediaPlayer1->Position());
    Timer1->setEnabled(true);
}

void TForm1::Image1Click()
{
    Timer1->setEnabled(true);
    // Play at the end starts over. Take the bar back with the song, or the next
    // tick finds the bar at the length, takes the song for ended and stops it.
    if (MediaPlayer1->Position() == MediaPlayer1->Length())
        TrackBar1->setPosition(0);
    songplaying = 1;
    songHeard = true;
    MediaPlayer1->Play();
}

void TForm1::Image2Click()
{
    Timer1->setEnabled(false);
    songplaying = 0;
    MediaPlayer1->Stop();
    // The lyrics stay lit where the song stands.
    followSong(MediaPlayer1->Position());
}
