#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>
#include <string>

class TForm1;
class MediaPlayer2Player;

// What the desktop's media controls see of the window: the song, or the take
// when no song is open.
struct MediaControlsState
{
    enum class Track { None, Song, Take };
    Track track = Track::None;
    std::string fileName;
    QString playbackStatus = QStringLiteral("Stopped");
    qlonglong lengthUs = 0; // the length the track's bar shows
    qlonglong positionUs = 0; // the frame heard
    bool canPlay = false, canPause = false, canSeek = false, canControl = false;
};

MediaControlsState readMediaControlsState(TForm1 &form);

// The window on the session bus as a media player that panels, lock screens
// and media keys reach: the root and player interfaces at
// /org/mpris/MediaPlayer2. Changes are announced when the event loop is about
// to sleep, so they cost no wake-up of their own. The calls to both
// interfaces have their context (the message, its answer) here, on the object
// the adaptors serve. UI thread only.
class MediaControls : public QObject, public QDBusContext
{
    Q_OBJECT
public:
    MediaControls(TForm1 &form, QDBusConnection bus, QObject *parent);

    // Announces what changed since the last look: PropertiesChanged for all
    // but Position, Seeked for a move of a track that is not playing.
    void refresh();

    // The state as last looked at, after a fresh look.
    const MediaControlsState &state();
    QVariantMap metadata();
    QDBusObjectPath trackId() const;

    TForm1 &form;

private:
    QVariantMap changedProperties(const MediaControlsState &now, bool trackChanged) const;
    QVariantMap currentMetadata() const;

    QDBusConnection m_bus;
    MediaPlayer2Player *m_player;
    MediaControlsState m_state;
    int m_trackNumber = 0;
};

class MediaPlayer2Root : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MediaPlayer2Root(MediaControls &controls);

    static bool yes() { return true; }
    static bool no() { return false; }
    static QString identity();
    static QString desktopEntry();
    static QStringList supportedUriSchemes();
    static QStringList supportedMimeTypes();

public slots:
    void Raise();
    // As closing the window does.
    void Quit();

private:
    MediaControls &m_controls;
};

class MediaPlayer2Player : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(double Volume READ one)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MediaPlayer2Player(MediaControls &controls);

    QString playbackStatus() const { return m_controls.state().playbackStatus; }
    static double one() { return 1.0; }
    static bool no() { return false; }
    QVariantMap metadata() const { return m_controls.metadata(); }
    qlonglong position() const;
    bool canPlay() const { return m_controls.state().canPlay; }
    bool canPause() const { return m_controls.state().canPause; }
    bool canSeek() const { return m_controls.state().canSeek; }
    bool canControl() const { return m_controls.state().canControl; }

signals:
    void Seeked(qlonglong Position);

public slots:
    // Press the picture the matching media key presses.
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    // There is one track.
    void Next() { }
    void Previous() { }
    // Move the track's bar as a user's drag does.
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position);
    // Chooses the file as a file named on the command line is chosen.
    void OpenUri(const QString &Uri);

private:
    void moveBar(qlonglong positionUs);
    MediaControls &m_controls;
};
