/*
 * Builds the main window and connects its parts; the handlers it wires are TForm1's own methods.
 * Construction runs in a fixed order: the players and timers, the layout with its controls, the
 * event wiring, the notices and the calibration key, then the starting state. From there on,
 * control comes in through the controls' and timers' callbacks.
 */
#include "form1.h"

#include "calibration.h"
#include "dialogs.h"
#include "engines/audioengine.h"
#include "layout.h"
#include "lyricsfollower.h"
#include "takemonitor.h"
#include "tbutton.h"
#include "tfilelistbox.h"
#include "timage.h"
#include "tmediaplayer.h"
#include "tmemo.h"
#include "transportkeys.h"
#include "ttimer.h"
#include "ttrackbar.h"

#include <QPointer>

namespace {

// The players' notices reach the user in the message dialog once the handler
// that started them has finished, so a recording or a song starting with it
// is not held up by the dialog. A notice may come from a device's I/O thread:
// the dialog opens on the window's. The players go before the window does.
void showNoticesOf(TMediaPlayer &player, TForm1 &form)
{
    // Queued even when the notice comes from the window's own thread, so the dialog waits for the
    // event loop. The text is copied into the call, since the notice is just a reference.
    player.notices.onUserNotice = [window = QPointer<TForm1>(&form)](const std::string &notice) {
        if (!window)
            return;
        QMetaObject::invokeMethod(
            window, [text = QString::fromStdString(notice)] { ShowMessage(text); },
            Qt::QueuedConnection);
    };
}

} // namespace

TForm1::TForm1(AudioEngine &engine, QWidget *parent)
    : QWidget(parent)
{
    // First, because the wiring and the notices dereference the pointers it fills.
    createControls(engine);
    wireEvents();
    showNoticesOf(*MediaPlayer1, *this);
    showNoticesOf(*MediaPlayer2, *this);
    installCalibrationKey(*this, engine);
    FormCreate();
}

// Defined here, where TMediaPlayer and LyricsFollower are complete types; the header only declares
// them, and unique_ptr needs the full type to delete.
TForm1::~TForm1() = default;

void TForm1::createControls(AudioEngine &engine)
{
    MediaPlayer1 = std::make_unique<TMediaPlayer>(engine);
    MediaPlayer2 = std::make_unique<TMediaPlayer>(engine);

    // Timers are made switched off, so none ticks before its handler is wired.
    const auto makeTimer = [this](int interval) {
        auto *timer = new TTimer(this);
        timer->setInterval(interval);
        timer->setEnabled(false);
        return timer;
    };
    Timer1 = makeTimer(1);
    Timer2 = makeTimer(1);
    Timer3 = makeTimer(10);

    // Creates Memo1 among the other controls, so it comes before the follower that takes a
    // reference to it.
    buildLayout(*this);
    lyricsFollower = std::make_unique<LyricsFollower>(*Memo1);
    takeMonitor = new TakeMonitor(*this);
}

void TForm1::wireEvents()
{
    // Binds a method to this window: handler(&TForm1::Timer1Timer) gives a callable without
    // arguments that runs Timer1Timer() here. It holds a bare this, so it must not be called after
    // the window is gone.
    const auto handler
        = [this](void (TForm1::*method)()) { return [this, method] { (this->*method)(); }; };

    FileListBox1->OnClick = handler(&TForm1::FileListBox1Click);
    FileListBox2->OnClick = handler(&TForm1::FileListBox2Click);
    FileListBox3->OnClick = handler(&TForm1::FileListBox3Click);
    Timer1->OnTimer = handler(&TForm1::Timer1Timer);
    Timer2->OnTimer = handler(&TForm1::Timer2Timer);
    Timer3->OnTimer = handler(&TForm1::Timer3Timer);
    TrackBar1->OnChange = handler(&TForm1::TrackBar1Change);
    TrackBar2->OnChange = handler(&TForm1::TrackBar2Change);
    Image1->OnClick = handler(&TForm1::Image1Click);
    Image2->OnClick = handler(&TForm1::Image2Click);
    Image3->OnClick = handler(&TForm1::Image3Click);
    Image4->OnClick = handler(&TForm1::Image4Click);
    Image5->OnClick = handler(&TForm1::Image5Click);
    Button1->OnClick = handler(&TForm1::Button1Click);
    Button2->OnClick = handler(&TForm1::Button2Click);
    Button3->OnClick = handler(&TForm1::Button3Click);
    BitBtn1->OnClick = handler(&TForm1::BitBtn1Click);
    BitBtn3->OnClick = handler(&TForm1::BitBtn3Click);
    BitBtn4->OnClick = handler(&TForm1::BitBtn4Click);
    installTransportKeys(*this);
}

void TForm1::FormCreate()
{
    recording = 0;
    buttonoff();
    // After buttonoff(), so that Button2 is visible at the start whatever that call did to it.
    Button2->show();
}
