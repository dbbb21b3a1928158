// The window as the desktop's media controls, a file manager's second start
// and a panel see it, on a private session bus and a real X display.

#include "commandline.h"
#include "desktopbusfixture.h"
#include "mpris.h"
#include "tmediaplayer.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QUrl>

namespace {

// The player's signals as a panel receives them.
class SignalLog : public QObject
{
    Q_OBJECT
public:
    // The empty service name accepts the signals from any sender on this path, so the log needs no
    // knowledge of who owns the bus name. The slots are named as strings and must match the
    // declarations below, or the connection fails at run time.
    SignalLog(QDBusConnection bus)
    {
        const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
        bus.connect(QString(), path, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        bus.connect(QString(), path, QStringLiteral("org.mpris.MediaPlayer2.Player"),
                    QStringLiteral("Seeked"), this, SLOT(seeked(qlonglong)));
    }

    // Each announced change in order, as name=value.
    QStringList changes;
    // One map for each "Metadata" entry in changes, the newest at the back.
    QList<QVariantMap> metadata;
    // Positions in microseconds, as the signal carries them.
    QList<qlonglong> seeks;

    // A change that is already logged satisfies the wait at once. To wait for a value that was
    // announced before, clear changes first.
    bool waitForChange(const QString &change)
    {
        return ::waitFor([&] { return changes.contains(change); });
    }

public slots:
    // The third argument, the names of properties announced without a value, is not logged.
    void propertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &)
    {
        if (interface != QStringLiteral("org.mpris.MediaPlayer2.Player"))
            return;
        // The map is walked in the order of its keys, so changes sent in one signal are logged by
        // name, Metadata before PlaybackStatus.
        for (auto entry = changed.begin(); entry != changed.end(); ++entry) {
            if (entry.key() == QStringLiteral("Metadata")) {
                QVariantMap map;
                // A map nested in a variant arrives still packed as a QDBusArgument and has to be
                // unpacked. It has no useful text form either, so changes gets its name alone.
                entry.value().value<QDBusArgument>() >> map;
                metadata << map;
                changes << QStringLiteral("Metadata");
            } else {
                // A boolean reads "true" or "false" here, which gives entries such as
                // "CanSeek=false".
                changes << entry.key() + QLatin1Char('=') + entry.value().toString();
            }
        }
    }
    void seeked(qlonglong position) { seeks << position; }
};

// Reads the player's properties through the panel's side of the bus. Nothing is kept here between
// calls, so a test can compare the value before and after an action.
class MprisTest : public DesktopBusFixture
{
protected:
    QString status() const { return playerProperty(QStringLiteral("PlaybackStatus")).toString(); }
    // Microseconds, while the form's bars and players count milliseconds: 1234 there is 1'234'000
    // here.
    qlonglong position() const { return playerProperty(QStringLiteral("Position")).toLongLong(); }
    QVariantMap metadata() const
    {
        QVariantMap map;
        playerProperty(QStringLiteral("Metadata")).value<QDBusArgument>() >> map;
        return map;
    }
};

// The window's answers are compared with the desktop file in the source tree, so a type added in
// only one of the two places fails here. The second half covers a player with nothing open.
TEST_F(MprisTest, NameAndRootPropertiesAreThoseOfTheDesktopFile)
{
    EXPECT_TRUE(panel.interface()->isServiceRegistered(desktopBusName).value());
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    EXPECT_EQ(property(root, "Identity").toString(), "Larkhaven");
    EXPECT_EQ(property(root, "DesktopEntry").toString(), "larkhaven");
    EXPECT_TRUE(property(root, "CanRaise").toBool());
    EXPECT_TRUE(property(root, "CanQuit").toBool());
    EXPECT_FALSE(property(root, "HasTrackList").toBool());
    EXPECT_EQ(property(root, "SupportedUriSchemes").toStringList(), QStringList {"file"});
    QFile desktopFile(LARKHAVEN_SOURCE_DIR "/desktop/larkhaven.desktop");
    ASSERT_TRUE(desktopFile.open(QIODevice::ReadOnly));
    QStringList declared;
    // "MimeType=" is nine characters long, hence mid(9). A list that closes with a semicolon would
    // give an empty last entry, which SkipEmptyParts drops.
    for (const QByteArray &line : desktopFile.readAll().split('\n'))
        if (line.startsWith("MimeType="))
            declared = QString::fromUtf8(line.mid(9)).split(';', Qt::SkipEmptyParts);
    // Lists are compared in order, so the types must also stand in the same sequence.
    EXPECT_EQ(property(root, "SupportedMimeTypes").toStringList(), declared);

    // Nothing open: nothing to press, a track of none.
    EXPECT_EQ(status(), "Stopped");
    EXPECT_FALSE(playerProperty("CanPlay").toBool());
    EXPECT_FALSE(playerProperty("CanControl").toBool());
    EXPECT_EQ(metadata().value("mpris:trackid").value<QDBusObjectPath>().path(),
              "/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

// Follows one song through Play, Pause, PlayPause and Stop, checking the form's own flags as well
// as what the panel is told.
TEST_F(MprisTest, PlayPauseAndStopPressThePicturesAndTheStatusFollows)
{
    // Connected before the song opens, or the signals of the opening would be missed.
    SignalLog log(panel);
    openSong("a.wav");
    ASSERT_TRUE(log.waitForChange("PlaybackStatus=Paused"));
    // Metadata has to be announced no later than the status, since the wait above ended with the
    // status.
    ASSERT_FALSE(log.metadata.isEmpty());
    const QVariantMap chosen = log.metadata.back();
    EXPECT_EQ(chosen, metadata());
    EXPECT_EQ(chosen.value("xesam:title").toString(), "a.wav");
    EXPECT_EQ(chosen.value("xesam:url").toString(), QUrl::fromLocalFile(path("a.wav")).toString());
    EXPECT_EQ(chosen.value("mpris:length").toLongLong(), 3'000'000);
    // The value check above would pass for a narrower integer too, because toLongLong converts it.
    // This one holds the type on the bus to 64 bits.
    EXPECT_EQ(chosen.value("mpris:length").userType(), QMetaType::LongLong);
    EXPECT_TRUE(log.changes.contains("CanPlay=true"));

    callPlayer("Play");
    EXPECT_EQ(form->songplaying, 1);
    EXPECT_TRUE(log.waitForChange("PlaybackStatus=Playing"));
    EXPECT_TRUE(log.waitForChange("CanSeek=false"))
        << "the bar ignores a drag while the song plays";
    advance(1234);
    // 1234 ms played, in microseconds.
    EXPECT_EQ(position(), 1'234'000);
    EXPECT_EQ(status(), "Playing");

    // The panel's seek while playing is ignored, as a drag of the bar would be.
    callPlayer("Seek", {qlonglong(500'000)});
    advance(0);
    // A seek that was obeyed would have given 1'734'000.
    EXPECT_EQ(position(), 1'234'000);

    // "PlaybackStatus=Paused" is in the log since the song opened; without this the wait after
    // Pause would succeed before anything happened.
    log.changes.clear();
    callPlayer("Pause");
    EXPECT_EQ(form->songplaying, 0);
    EXPECT_FALSE(form->Timer1->Enabled()) << "Pause presses the song's Stop";
    EXPECT_TRUE(log.waitForChange("PlaybackStatus=Paused"));
    EXPECT_TRUE(log.waitForChange("CanSeek=true"));

    // PlayPause goes on from where Pause left the song.
    callPlayer("PlayPause");
    EXPECT_EQ(form->songplaying, 1);
    advance(100);
    // 1234 ms before the pause and 100 ms after it.
    EXPECT_EQ(position(), 1'334'000);
    callPlayer("Stop");
    EXPECT_EQ(form->songplaying, 0);
    EXPECT_EQ(status(), "Paused") << "a song stays open after Stop";
    EXPECT_TRUE(log.seeks.isEmpty()) << "playing and stopping are no seeks";
}

// Each accepted seek must move the bar and the player and send one Seeked signal. The requests are
// in microseconds, the bar in milliseconds.
TEST_F(MprisTest, SeekAndSetPositionMoveTheBarAsADragDoes)
{
    SignalLog log(panel);
    openSong("long.wav");
    advance(1); // the first tick returns the bar to 0
    const QDBusObjectPath track = metadata().value("mpris:trackid").value<QDBusObjectPath>();

    callPlayer("Seek", {qlonglong(2'500'000)});
    EXPECT_EQ(form->TrackBar1->Position(), 2500);
    EXPECT_EQ(form->MediaPlayer1->Position(), 2500u);
    ASSERT_TRUE(waitFor([&] { return !log.seeks.isEmpty(); }, 5000));
    EXPECT_EQ(log.seeks.back(), 2'500'000);

    // Past either end: the bar's ends.
    callPlayer("Seek", {qlonglong(-9'000'000)});
    EXPECT_EQ(form->TrackBar1->Position(), 0);
    callPlayer("SetPosition", {QVariant::fromValue(track), qlonglong(4'321'000)});
    EXPECT_EQ(form->MediaPlayer1->Position(), 4321u);
    // The third signal is awaited by count, since the two before it, for 2.5 s and for 0, already
    // fill the list.
    ASSERT_TRUE(waitFor([&] { return log.seeks.size() == 3; }, 5000));
    EXPECT_EQ(log.seeks.back(), 4'321'000);

    // A stale track, or a place beyond the end, is ignored.
    callPlayer("SetPosition",
               {QVariant::fromValue(QDBusObjectPath("/org/example/larkhaven/track/0")),
                qlonglong(1'000'000)});
    // The song lasts 5000 ms, so this place is one microsecond beyond its end. Unlike Seek, which
    // stops at the bar's ends, SetPosition drops such a request.
    callPlayer("SetPosition", {QVariant::fromValue(track), qlonglong(5'000'001)});
    EXPECT_EQ(form->MediaPlayer1->Position(), 4321u);

    // A new song is a new track.
    openSong("a.wav");
    // Track ids must differ between songs, or a late SetPosition meant for the old song would move
    // the new one.
    EXPECT_NE(metadata().value("mpris:trackid").value<QDBusObjectPath>(), track);
}

// With no song open, the same bus calls act on the recorder: Play and Stop change recorderactive,
// and the length is that of the take, 2000 ms.
TEST_F(MprisTest, TheTakeIsTheTrackWhenNoSongIsOpen)
{
    SignalLog log(panel);
    openRecording("take.wav");
    ASSERT_TRUE(log.waitForChange("PlaybackStatus=Paused"));
    EXPECT_EQ(metadata().value("xesam:title").toString(), "take.wav");
    EXPECT_EQ(metadata().value("mpris:length").toLongLong(), 2'000'000);

    callPlayer("Play");
    EXPECT_EQ(form->recorderactive, 1) << "Play presses the recorder's Play";
    EXPECT_TRUE(log.waitForChange("PlaybackStatus=Playing"));
    advance(700);
    EXPECT_EQ(position(), 700'000);
    callPlayer("Stop");
    EXPECT_EQ(form->recorderactive, 0);
    EXPECT_TRUE(log.waitForChange("PlaybackStatus=Paused"));

    // Recording counts as playing; its new length shows once Stop sets the
    // bar: 2.5 s recorded from 0.7 s on.
    log.metadata.clear();
    // The recorder stands at 0.7 s, where Stop left it, and recording goes on from there.
    form->Image4->userClick();
    EXPECT_EQ(status(), "Playing");
    advance(2500);
    callPlayer("Stop");
    EXPECT_EQ(status(), "Paused");
    ASSERT_TRUE(waitFor([&] { return !log.metadata.isEmpty(); }, 5000));
    // 700 ms + 2500 ms = 3200 ms, past the take's old end at 2000 ms.
    EXPECT_EQ(log.metadata.back().value("mpris:length").toLongLong(), 3'200'000);
}

// The real program started a second time, as a file manager starts it.
int secondStart(const QStringList &arguments)
{
    // Waiting must keep this thread's event loop running. A blocking wait on the process would
    // leave the program without its answer, and neither side would go on.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(LARKHAVEN_BINARY_DIR "/app/larkhaven"), arguments);
    // The window answers it on this thread.
    waitFor([&] { return program.state() == QProcess::NotRunning; }, 30000);
    // A crash gives -1, apart from the program's own codes such as 0 and 2.
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

TEST_F(MprisTest, ASecondStartHandsItsFilesToTheRunningWindow)
{
    // The space in the name checks that the path crosses the bus as one argument. The length of
    // 4321 ms comes back as the bar's maximum.
    writeSound("second song.wav", 4321);
    folder.write("words.txt", "la la\n");
    // Chosen as its command line chooses them: the song, then the lyrics.
    EXPECT_EQ(secondStart({path("second song.wav"), path("words.txt")}), 0);
    // The second program may end before the window has opened the file, so its exit code alone
    // does not show that the song is there.
    ASSERT_TRUE(waitFor([&] { return form->MediaPlayer1->isOpen(); }, 5000));
    EXPECT_EQ(form->Edit1->text(), path("second song.wav"));
    EXPECT_EQ(form->TrackBar1->Max(), 4321);
    EXPECT_EQ(metadata().value("xesam:title").toString(), "second song.wav");
    EXPECT_TRUE(waitFor([&] { return form->Memo1->isVisible(); }, 5000));
    // Of the two files, neither may land in the recorder.
    EXPECT_FALSE(form->MediaPlayer2->isOpen());

    // Without files it only raises the window; a file that fits no browser
    // is refused as ever.
    EXPECT_EQ(secondStart({}), 0);
    // The refusal is the second program's exit code; the running window shows no message for it.
    EXPECT_EQ(secondStart({path("a.mid")}), 2);
    EXPECT_TRUE(messages.isEmpty());
}

// Between taking the bus name and building the window there is a time when a second start finds
// the name owned but gets no answer. It must wait through that time instead of giving up or
// opening a window of its own.
TEST_F(MprisTest, ASecondStartWaitsForAWindowThatIsStillSettingUp)
{
    // A first start holds the name from before its window exists.
    link.reset();
    // A named connection of its own, so that the test can own the bus name while no DesktopLink
    // exists.
    QDBusConnection first
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("first"));
    ASSERT_TRUE(first.registerService(desktopBusName));
    QProcess second;
    second.start(QStringLiteral(LARKHAVEN_BINARY_DIR "/app/larkhaven"), {path("long.wav")});
    // The condition is never true, so this only runs the event loop for 400 ms, long enough to see
    // that the second program does not give up.
    waitFor([] { return false; }, 400);
    EXPECT_EQ(second.state(), QProcess::Running);
    // From here on the waiting program can be answered.
    link = std::make_unique<DesktopLink>(*form, first);
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return form->MediaPlayer1->isOpen(); }));
    EXPECT_EQ(form->TrackBar1->Max(), 5000);
    // The link uses this connection, so it goes before the name is given back.
    link.reset();
    first.unregisterService(desktopBusName);
}

TEST_F(MprisTest, OpenUriChoosesTheFileAsTheCommandLineDoes)
{
    openSong("a.wav");
    const QString uri = QUrl::fromLocalFile(path("take.wav")).toString();
    // With a song open a WAV is still a song when it is the only file named.
    EXPECT_EQ(callPlayer("OpenUri", {uri}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitFor([&] { return form->Edit1->text() == path("take.wav"); }));
    EXPECT_EQ(metadata().value("xesam:title").toString(), "take.wav");

    // One address of a scheme other than file, and one local file of an unsuitable type. Both must
    // come back to the caller as errors, with no message dialog in the window.
    for (const QString &refused : {QStringLiteral("https://example.org/song.mp3"),
                                   QUrl::fromLocalFile(path("notes.doc")).toString()})
        EXPECT_EQ(callPlayer("OpenUri", {refused}).type(), QDBusMessage::ErrorMessage)
            << refused.toStdString();
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MprisTest, QuitClosesTheWindow)
{
    // The call may be answered before the window closes, so the test waits for the window itself.
    call("/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2", "Quit");
    EXPECT_TRUE(waitFor([&] { return !form->isVisible(); }, 5000));
}

// With no bus to ask, the hand-over must report false, which tells the caller that no other window
// took the files.
TEST(DesktopLinkWithoutBus, EachStartStandsAlone)
{
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    ASSERT_FALSE(none.isConnected());
    EXPECT_FALSE(handedToRunningWindow(none, FileArguments {QStringLiteral("/a.wav"), {}, {}}));
}

} // namespace

#include "mpris_test.moc"
