/*
 * Presents the window to the desktop as an MPRIS media player over D-Bus. Each look condenses the
 * form's players, bars and pictures into one state, and comparing it with the remembered state
 * decides which change signals go out. The two adaptors answer property reads from that shared
 * state, and a read of a changing property takes a fresh look first, so it may itself send
 * signals. Commands travel the other way: they press pictures or move bars on the form, so they
 * take the same route as a user's own actions.
 */
#include "mpris.h"

#include "commandline.h"
#include "desktop.h"
#include "dialogs.h"
#include "form1.h"
#include "timage.h"
#include "tmediaplayer.h"
#include "transportkeys.h"
#include "ttrackbar.h"

#include <QDBusMessage>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Asks about visibility relative to the form, so a picture still counts as shown while the window
// itself is hidden. A null picture counts as not shown.
bool shown(TForm1 &form, const TImage *picture)
{
    return picture && picture->isVisibleTo(&form);
}

// Anything but Song gives the take's bar, None included, so callers rule out None first. The same
// holds for playerOf.
TTrackBar *barOf(TForm1 &form, MediaControlsState::Track track)
{
    return track == MediaControlsState::Track::Song ? form.TrackBar1 : form.TrackBar2;
}

TMediaPlayer &playerOf(TForm1 &form, MediaControlsState::Track track)
{
    return track == MediaControlsState::Track::Song ? *form.MediaPlayer1 : *form.MediaPlayer2;
}

// Whether a drag of the track's bar would move the sound: the song's bar is
// ignored while the song plays, the recorder's while the recorder runs or
// its Play picture is hidden.
bool barTakesDrag(TForm1 &form, MediaControlsState::Track track)
{
    switch (track) {
    case MediaControlsState::Track::None:
        return false;
    case MediaControlsState::Track::Song:
        return form.songplaying == 0 && form.TrackBar1->isVisibleTo(&form);
    case MediaControlsState::Track::Take:
        return form.recordertracking == 0 && shown(form, form.Image3)
            && form.TrackBar2->isVisibleTo(&form);
    }
    return false;
}

} // namespace

// The song wins when both players are open. Bars and players count in milliseconds and the state
// in microseconds: a bar maximum of 180000 becomes a length of 180000000.
MediaControlsState readMediaControlsState(TForm1 &form)
{
    MediaControlsState state;
    if (form.MediaPlayer1->isOpen())
        state.track = MediaControlsState::Track::Song;
    else if (form.MediaPlayer2->isOpen())
        state.track = MediaControlsState::Track::Take;
    if (state.track != MediaControlsState::Track::None) {
        TMediaPlayer &player = playerOf(form, state.track);
        state.fileName = player.FileName;
        state.lengthUs = qlonglong(barOf(form, state.track)->Max()) * 1000;
        state.positionUs = qlonglong(player.Position()) * 1000;
    }
    // Activity is tested before the track, so a running recorder or session reads as Playing even
    // with no file open. "Stopped" remains only when nothing is active and neither player is open.
    if (form.songplaying == 1 || form.recorderactive == 1 || sessionRunning(form))
        state.playbackStatus = QStringLiteral("Playing");
    else if (state.track != MediaControlsState::Track::None)
        state.playbackStatus = QStringLiteral("Paused");
    state.canPlay = shown(form, pictureForKey(form, Qt::Key_MediaPlay));
    state.canPause = shown(form, pictureForKey(form, Qt::Key_MediaPause));
    state.canControl = state.canPlay || state.canPause;
    state.canSeek = barTakesDrag(form, state.track);
    return state;
}

// Both adaptors take this object as their QObject parent, which deletes them, so the root one
// needs no pointer kept. Taking the first state here means refresh announces only what changes
// afterwards.
MediaControls::MediaControls(TForm1 &form, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , form(form)
    , m_bus(std::move(bus))
{
    new MediaPlayer2Root(*this);
    m_player = new MediaPlayer2Player(*this);
    m_state = readMediaControlsState(form);
    if (m_state.track != MediaControlsState::Track::None)
        m_trackNumber = 1;
}

// The order matters: the comparison needs the old m_state, while currentMetadata needs the new
// state and the new track number. Closing a track leaves the number alone, so after track 3
// closes, the next one opened is track 4.
void MediaControls::refresh()
{
    const MediaControlsState now = readMediaControlsState(form);
    const bool trackChanged = now.track != m_state.track || now.fileName != m_state.fileName;
    QVariantMap changed = changedProperties(now, trackChanged);
    const QString playing = QStringLiteral("Playing");
    // While playing, the position moves by itself and is no seek. Requiring both looks to be
    // outside Playing also keeps the step from playing to paused from counting as one.
    const bool seeked = !trackChanged && now.positionUs != m_state.positionUs
        && now.playbackStatus != playing && m_state.playbackStatus != playing;
    if (trackChanged && now.track != MediaControlsState::Track::None)
        ++m_trackNumber;
    m_state = now;
    if (!changed.isEmpty()) {
        if (changed.contains(QStringLiteral("Metadata")))
            changed.insert(QStringLiteral("Metadata"), currentMetadata());
        QDBusMessage signal = QDBusMessage::createSignal(
            objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        // The last argument lists properties invalidated without a value; it is empty because
        // every changed value travels in the map.
        signal << playerInterface << changed << QStringList();
        m_bus.send(signal);
    }
    if (seeked)
        emit m_player->Seeked(now.positionUs);
}

QVariantMap MediaControls::changedProperties(const MediaControlsState &now, bool trackChanged) const
{
    QVariantMap changed;
    if (now.playbackStatus != m_state.playbackStatus)
        changed.insert(QStringLiteral("PlaybackStatus"), now.playbackStatus);
    // Its value is filled in once a new track has its number.
    if (trackChanged || now.lengthUs != m_state.lengthUs)
        changed.insert(QStringLiteral("Metadata"), QVariant());
    // The names go out on the bus as they stand, so they must match the Q_PROPERTY names in the
    // player adaptor.
    const std::pair<const char *, bool MediaControlsState::*> flags[] = {
        {"CanPlay", &MediaControlsState::canPlay},
        {"CanPause", &MediaControlsState::canPause},
        {"CanSeek", &MediaControlsState::canSeek},
        {"CanControl", &MediaControlsState::canControl},
    };
    for (const auto &[name, flag] : flags)
        if (now.*flag != m_state.*flag)
            changed.insert(QString::fromLatin1(name), now.*flag);
    return changed;
}

// The reference is to m_state itself, so a later refresh changes what a caller holding it sees.
const MediaControlsState &MediaControls::state()
{
    refresh();
    return m_state;
}

QDBusObjectPath MediaControls::trackId() const
{
    if (m_state.track == MediaControlsState::Track::None)
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    return QDBusObjectPath(QStringLiteral("/org/example/larkhaven/track/%1").arg(m_trackNumber));
}

QVariantMap MediaControls::metadata()
{
    refresh();
    return currentMetadata();
}

// Reads m_state without a fresh look, which lets refresh call it without recursing. With no track,
// the map holds only the NoTrack id.
QVariantMap MediaControls::currentMetadata() const
{
    const MediaControlsState &now = m_state;
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId()));
    if (now.track == MediaControlsState::Track::None)
        return map;
    const QString path = shownFileName(now.fileName);
    map.insert(QStringLiteral("mpris:length"), now.lengthUs);
    map.insert(QStringLiteral("xesam:title"), QFileInfo(path).fileName());
    map.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    return map;
}

MediaPlayer2Root::MediaPlayer2Root(MediaControls &controls)
    : QDBusAbstractAdaptor(&controls)
    , m_controls(controls)
{ }

QString MediaPlayer2Root::identity()
{
    return QStringLiteral("Larkhaven");
}

QString MediaPlayer2Root::desktopEntry()
{
    return QStringLiteral("larkhaven");
}

QStringList MediaPlayer2Root::supportedUriSchemes()
{
    return {QStringLiteral("file")};
}

QStringList MediaPlayer2Root::supportedMimeTypes()
{
    // Those of larkhaven.desktop.
    return {QStringLiteral("audio/mpeg"), QStringLiteral("audio/x-wav"),
            QStringLiteral("audio/wav")};
}

void MediaPlayer2Root::Raise()
{
    raiseWindow(m_controls.form);
}

// The timer's lambda captures the form rather than this adaptor, and with the form as context it
// is dropped if the form goes first.
void MediaPlayer2Root::Quit()
{
    // After the answer has gone out.
    QTimer::singleShot(0, &m_controls.form, [&form = m_controls.form] { form.close(); });
}

MediaPlayer2Player::MediaPlayer2Player(MediaControls &controls)
    : QDBusAbstractAdaptor(&controls)
    , m_controls(controls)
{ }

qlonglong MediaPlayer2Player::position() const
{
    const MediaControlsState &state = m_controls.state();
    if (state.track == MediaControlsState::Track::None)
        return 0;
    return qlonglong(playerOf(m_controls.form, state.track).Position()) * 1000;
}

namespace {

void press(TForm1 &form, Qt::Key key)
{
    if (TImage *picture = pictureForKey(form, key))
        picture->userClick();
}

} // namespace

void MediaPlayer2Player::Play()
{
    press(m_controls.form, Qt::Key_MediaPlay);
}

void MediaPlayer2Player::Pause()
{
    press(m_controls.form, Qt::Key_MediaPause);
}

void MediaPlayer2Player::PlayPause()
{
    press(m_controls.form, Qt::Key_MediaTogglePlayPause);
}

void MediaPlayer2Player::Stop()
{
    press(m_controls.form, Qt::Key_MediaStop);
}

// The offset may be negative, and moveBar clamps the result: from 5000000, an offset of -8000000
// gives -3000000, which ends at 0.
void MediaPlayer2Player::Seek(qlonglong Offset)
{
    moveBar(position() + Offset);
}

void MediaPlayer2Player::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
{
    // A stale track or a place outside it is ignored.
    if (TrackId != m_controls.trackId() || Position < 0 || Position > m_controls.state().lengthUs)
        return;
    moveBar(Position);
}

void MediaPlayer2Player::moveBar(qlonglong positionUs)
{
    const MediaControlsState &state = m_controls.state();
    if (!state.canSeek)
        return;
    // Division drops the part below a millisecond, so 1234567 becomes 1234. The upper limit came
    // from the bar's int maximum, so the later cast to int cannot overflow.
    const qlonglong milliseconds
        = std::clamp<qlonglong>(positionUs / 1000, 0, state.lengthUs / 1000);
    TTrackBar *bar = barOf(m_controls.form, state.track);
    runGuarded([bar, milliseconds] { bar->userMove(int(milliseconds)); });
}

void MediaPlayer2Player::OpenUri(const QString &Uri)
{
    const QUrl url(Uri);
    if (!url.isLocalFile()) {
        // The reply goes through m_controls because the call's D-Bus context lives on the object
        // the adaptors serve.
        m_controls.sendErrorReply(QDBusError::NotSupported,
                                  QStringLiteral("Only file URIs open here."));
        return;
    }
    // The path goes through the command line's own reader, so a file it turns down is answered
    // with that reader's message. The accepted files are copied into the lambda below, which runs
    // after this local is gone.
    const CommandLine line
        = readCommandLine({QStringLiteral("larkhaven"), QStringLiteral("--"), url.toLocalFile()});
    if (line.exitCode) {
        m_controls.sendErrorReply(QDBusError::NotSupported, line.output.trimmed());
        return;
    }
    // After the answer: a file that fails to open shows a message.
    QTimer::singleShot(0, &m_controls.form, [&form = m_controls.form, files = line.files] {
        openFileArguments(form, files);
    });
}
