#include "transportkeys.h"

#include "form1.h"
#include "tbutton.h"
#include "timage.h"

#include <QShortcut>

namespace {

bool shown(const TForm1 &form, const TImage *picture)
{
    return picture->isVisibleTo(&form);
}

// The song's Play when it is shown, else the recorder's.
TImage *playPicture(TForm1 &form)
{
    return shown(form, form.Image1) ? form.Image1 : form.Image3;
}

// The Stop of what runs: the recorder's while it plays or records, else the
// song's when it is shown, else the recorder's.
TImage *stopPicture(TForm1 &form)
{
    if (form.recorderactive == 1)
        return form.Image5;
    return shown(form, form.Image2) ? form.Image2 : form.Image5;
}

} // namespace

// Stop leaves the position where the sound stopped and Play goes on from
// there, so Pause is Stop.
TImage *pictureForKey(TForm1 &form, Qt::Key key)
{
    switch (key) {
    case Qt::Key_MediaPlay:
        return playPicture(form);
    case Qt::Key_MediaPause:
    case Qt::Key_MediaStop:
        return stopPicture(form);
    case Qt::Key_MediaTogglePlayPause:
        return form.songplaying == 1 || form.recorderactive == 1 ? stopPicture(form)
                                                                 : playPicture(form);
    case Qt::Key_MediaRecord:
        return form.Image4;
    default:
        return nullptr;
    }
}

void installTransportKeys(TForm1 &form)
{
    for (Qt::Key key : {Qt::Key_MediaPlay, Qt::Key_MediaPause, Qt::Key_MediaTogglePlayPause,
                        Qt::Key_MediaStop, Qt::Key_MediaRecord}) {
        QObject::connect(new QShortcut(QKeySequence(key), &form), &QShortcut::activated, &form,
                         [&form, key] { pictureForKey(form, key)->userClick(); });
    }
    QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &form),
                     &QShortcut::activated, &form, [&form] { form.Button1->userClick(); });
}
