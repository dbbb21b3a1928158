// No sleep while recording: stand-ins for the desktop's portal and screen
// saver on the private session bus, on a connection of their own.

#include "desktopbusfixture.h"
#include "tbutton.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>

namespace {

struct Record
{
    QStringList calls; // in order, with their arguments
    // The tests that print the delay start this right before they press Stop or Close; the release
    // slots then read it.
    QElapsedTimer sinceStop;
    // Stays -1 until Close() or UnInhibit() is called.
    qint64 releasedAfterMs = -1;
};

// Inhibit() hands this path out and PortalRequest is registered under it, so the two must agree or
// Close() would reach no object. The destructor of StandInDesktop spells the same path again.
const QString requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/1_0/t");

// An adaptor lends its slots to the object it is built on, under the interface named in the class
// info. The slot's argument types form the D-Bus signature, so changing one makes calls to it
// miss.
class PortalInhibit : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    PortalInhibit(QObject *object, Record &record)
        : QDBusAbstractAdaptor(object)
        , m_record(record)
    { }
public slots:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options)
    {
        m_record.calls << QStringLiteral("Inhibit %1 %2 %3")
                              .arg(window, QString::number(flags),
                                   options.value(QStringLiteral("reason")).toString());
        // The reply carries the handle of the request; calling Close() on that object ends the
        // inhibition.
        return QDBusObjectPath(requestPath);
    }

private:
    Record &m_record;
};

class PortalRequest : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    PortalRequest(QObject *object, Record &record)
        : QDBusAbstractAdaptor(object)
        , m_record(record)
    { }
public slots:
    void Close()
    {
        m_record.calls << QStringLiteral("Close");
        m_record.releasedAfterMs = m_record.sinceStop.elapsed();
    }

private:
    Record &m_record;
};

class ScreenSaver : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    ScreenSaver(QObject *object, Record &record)
        : QDBusAbstractAdaptor(object)
        , m_record(record)
    { }
public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        m_record.calls << QStringLiteral("Inhibit %1 %2").arg(application, reason);
        // An arbitrary cookie. Seeing "UnInhibit 1717" later proves that the caller passed back
        // the number it was given.
        return 1717;
    }
    void UnInhibit(uint cookie)
    {
        m_record.calls << QStringLiteral("UnInhibit %1").arg(cookie);
        m_record.releasedAfterMs = m_record.sinceStop.elapsed();
    }

private:
    Record &m_record;
};

// The desktop's side: the portal, the screen saver, both or neither.
class StandInDesktop
{
public:
    StandInDesktop(bool portal, bool screenSaver)
        : m_bus(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop")))
    {
        if (portal) {
            // Not leaked: the adaptor becomes a child of the object and is deleted with it.
            new PortalInhibit(&m_portal, record);
            new PortalRequest(&m_request, record);
            m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &m_portal,
                                 QDBusConnection::ExportAdaptors);
            m_bus.registerObject(requestPath, &m_request, QDBusConnection::ExportAdaptors);
            // The name is claimed after both objects are registered, so whoever finds the service
            // also finds its objects.
            m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        }
        if (screenSaver) {
            new ScreenSaver(&m_screenSaver, record);
            m_bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &m_screenSaver,
                                 QDBusConnection::ExportAdaptors);
            m_bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
        }
    }
    // Qt keeps a named connection open after the last QDBusConnection copy is gone. Paths and
    // names are therefore given up by hand, or a later test in the same process would still find
    // this desktop. Dropping one that was not registered does nothing.
    ~StandInDesktop()
    {
        for (const char *path :
             {"/org/freedesktop/portal/desktop", "/org/freedesktop/portal/desktop/request/1_0/t",
              "/org/freedesktop/ScreenSaver"})
            m_bus.unregisterObject(QString::fromLatin1(path));
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }

    // True as soon as at least this many calls are in; the tests compare the list or its size
    // afterwards to catch extra ones.
    bool waitForCalls(qsizetype count)
    {
        return waitFor([&] { return record.calls.size() >= count; }, 5000);
    }

    // Declared before the three objects, so it is destroyed after them and their adaptors never
    // outlive what they refer to.
    Record record;

private:
    QDBusConnection m_bus;
    QObject m_portal, m_request, m_screenSaver;
};

using SleepInhibitTest = DesktopBusFixture;

TEST_F(SleepInhibitTest, ThePortalKeepsTheComputerAwakeWhileRecording)
{
    // Both services are offered, so a call to the screen saver as well would show up in the shared
    // record.
    StandInDesktop desktop(true, true);
    openRecording("take.wav");
    // A condition that never holds makes this a plain wait with the event loop running, time
    // enough for an unwanted call to arrive.
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(desktop.record.calls.isEmpty()) << "an open file is no reason";

    press(form->Image4);
    ASSERT_TRUE(desktop.waitForCalls(1));
    // Suspend (4) and idle (8); the screen saver is not asked as well.
    EXPECT_EQ(desktop.record.calls, QStringList {"Inhibit  12 Recording"});
    advance(1500);
    desktop.record.sinceStop.start();
    press(form->Image5);
    ASSERT_TRUE(desktop.waitForCalls(2));
    EXPECT_EQ(desktop.record.calls.back(), "Close");
    std::printf("released %lld ms after Stop\n", qlonglong(desktop.record.releasedAfterMs));

    // Playing back is no reason either.
    press(form->Image3);
    waitFor([] { return false; }, 50);
    EXPECT_EQ(desktop.record.calls.size(), 2);
}

TEST_F(SleepInhibitTest, TheScreenSaverIsAskedWhereNoPortalAnswers)
{
    // With no portal on the bus, the request has to fall back to the screen saver.
    StandInDesktop desktop(false, true);
    writeSound("song.wav", 2345);
    openSong("song.wav");
    openRecording("take.wav");
    advance(1);

    // A session records too; its Close ends it.
    form->BitBtn3->userClick();
    ASSERT_TRUE(desktop.waitForCalls(1));
    EXPECT_EQ(desktop.record.calls, QStringList {"Inhibit larkhaven Recording"});
    advance(1000);
    desktop.record.sinceStop.start();
    form->BitBtn4->userClick();
    ASSERT_TRUE(desktop.waitForCalls(2));
    EXPECT_EQ(desktop.record.calls.back(), "UnInhibit 1717");
    std::printf("released %lld ms after Close\n", qlonglong(desktop.record.releasedAfterMs));
}

TEST_F(SleepInhibitTest, AShortTakeIsReleasedEvenBeforeTheDesktopAnswered)
{
    StandInDesktop desktop(true, false);
    openRecording("take.wav");
    // Record and Stop before the loop runs: the answer comes after the end.
    press(form->Image4);
    // The loop has not run yet, so the reply to Inhibit cannot have been handled when Stop is
    // pressed. Close must still follow, or the computer would be kept awake after the take has
    // ended.
    link->refresh();
    press(form->Image5);
    ASSERT_TRUE(desktop.waitForCalls(2));
    EXPECT_EQ(desktop.record.calls, (QStringList {"Inhibit  12 Recording", "Close"}));
}

// No StandInDesktop is built here, so neither service name is taken and the request finds no one.
// The take must still end normally and the user must see no message.
TEST_F(SleepInhibitTest, WithNobodyToAskRecordingGoesOn)
{
    openRecording("take.wav");
    press(form->Image4);
    waitFor([] { return false; }, 100);
    advance(500);
    press(form->Image5);
    waitFor([] { return false; }, 50);
    EXPECT_EQ(form->TrackBar2->Max(), 2000);
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace

#include "sleepinhibit_test.moc"
