#include "form1.h"

#include "takemonitor.h"
#include "timage.h"
#include "tmediaplayer.h"
#include "tmemo.h"
#include "tpanel.h"
#include "ttimer.h"
#include "ttrackbar.h"

#include <QCheckBox>
#include <QPlainTextEdit>

namespace {

struct MemoSetting
{
    int pointSize;
    int left;
    int width;
};
constexpr MemoSetting normalMemo {10, 440, 345};
constexpr MemoSetting enlargedMemo {16, 0, 780};

// Only the font size, left edge and width change; the rest of the font and
// the memo's top and height stay as laid out.
void applyMemoSetting(QPlainTextEdit &memo, const MemoSetting &setting)
{
    QFont font = memo.font();
    font.setPointSize(setting.pointSize);
    memo.setFont(font);
    memo.setGeometry(setting.left, memo.y(), setting.width, memo.height());
}

} // namespace

// A session has no flag of its own: it runs while both panels are hidden.
bool sessionRunning(const TForm1 &form)
{
    return form.Panel1->isHidden() && form.Panel2->isHidden();
}

void TForm1::BitBtn3Click()
{
    if (Image1->isHidden() || Image3->isHidden())
        return;
    if (CheckBox1->isChecked())
        applyMemoSetting(*Memo1, enlargedMemo);
    Timer3->setEnabled(true);
    Timer1->setEnabled(false);
    Timer2->setEnabled(false);
    MediaPlayer2->StartRecording();
    songHeard = true;
    MediaPlayer1->Play();
    Panel1->hide();
    Panel2->hide();
    Panel3->hide();
    takeMonitor->recordingStarted();
}

void TForm1::BitBtn4Click()
{
    if (sessionRunning(*this))
        endOfSession();
}

void TForm1::Timer3Timer()
{
    const uint32_t position = MediaPlayer1->Position();
    followSong(position);
    if (position != MediaPlayer1->Length())
        return;
    if (sessionRunning(*this))
        endOfSession();
}

void TForm1::endOfSession()
{
    Timer3->setEnabled(false);
    Timer1->setEnabled(true);
    Timer2->setEnabled(true);
    Panel1->show();
    Panel2->show();
    Panel3->show();
    applyMemoSetting(*Memo1, normalMemo);
    MediaPlayer1->Stop();
    MediaPlayer2->Stop();
    followSong(MediaPlayer1->Position());
    // Both read after the stop, so the bar covers the new take.
    TrackBar2->setMax(int(MediaPlayer2->Length()));
    TrackBar2->setPosition(int(MediaPlayer2->Position()));
    takeMonitor->recordingStopped();
}
