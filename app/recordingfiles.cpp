#include "form1.h"

#include "charcopy.h"
#include "dialogs.h"
#include "fileerror.h"
#include "takemonitor.h"
#include "templatelocation.h"
#include "tfilelistbox.h"
#include "tmediaplayer.h"

#include <QLineEdit>

namespace {
// The platform the program was made for refuses to rewrite a song it plays.
void refuseTheSongInUse(const TMediaPlayer &song, const std::string &target)
{
    if (song.isOpen() && isSameFile(target, song.FileName))
        throw EInOutError(FileErrorCode::SharingViolation);
}

void copyTemplate(CopySource &source, CopyTarget &target)
{
    characterCopy(source, target);
    source.close();
    // The target's last buffered bytes reach the disk here.
    target.close();
}
} // namespace

void TForm1::Button1Click()
{
    MediaPlayer2->Save();
    takeMonitor->takeChanged();
    // A failed save must not pass for a kept take. The take stays in the
    // recorder, so the user learns why and that Save can be pressed again.
    if (MediaPlayer2->Error() == 0)
        return;
    QString reason = QString::fromLocal8Bit(MediaPlayer2->ErrorMessage());
    if (!reason.endsWith('.'))
        reason += '.';
    ShowMessage(QStringLiteral("Error:- File Problem\n%1\nThe take is kept: press Save again once "
                               "that is put right.")
                    .arg(reason));
}

void TForm1::Button2Click()
{
    if (mediaFileName(Edit2->text()) == MediaPlayer2->FileName)
        ShowMessage(QStringLiteral("Error:- File Already in use."));
    else
        createafile();
}

void TForm1::Button3Click()
{
    clearafile();
}

void TForm1::createafile()
{
    try {
        MediaPlayer2->Close();
        CopySource source(findTemplate());
        const std::string target = mediaFileName(Edit2->text());
        checkFileName(target);
        refuseTheSongInUse(*MediaPlayer1, target);
        CopyTarget copy = CopyTarget::create(target, source);
        FileListBox2->setFileName(Edit2->text());
        Edit2->setText(FileListBox2->FileName());
        FileListBox2->setFileName(QStringLiteral("*.wav"));
        copyTemplate(source, copy);
        recorderOpenSteps(Edit2->text());
    } catch (...) {
        recorderFailureSteps();
    }
}

void TForm1::clearafile()
{
    try {
        CopySource source(findTemplate());
        Edit2->setText(shownFileName(MediaPlayer2->FileName));
        MediaPlayer2->Close();
        const std::string target = mediaFileName(Edit2->text());
        refuseTheSongInUse(*MediaPlayer1, target);
        CopyTarget copy = CopyTarget::openExisting(target, source);
        copyTemplate(source, copy);
        recorderOpenSteps(Edit2->text());
    } catch (...) {
        recorderFailureSteps();
    }
}
