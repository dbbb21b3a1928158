#include "desktop.h"

#include "commandline.h"
#include "form1.h"
#include "mpris.h"
#include "sleepinhibitor.h"
#include "tmediaplayer.h"

#include <QAbstractEventDispatcher>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

const QString desktopBusName = QStringLiteral("org.mpris.MediaPlayer2.larkhaven");

namespace {

const QString windowPath = QStringLiteral("/org/example/larkhaven/Window");
const QString windowInterface = QStringLiteral("org.example.larkhaven.Window");
const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");

// How long a later start waits for the running window's answer.
constexpr int handOverTimeoutMs = 10000;

// What later starts call: Open takes the files a start was given, sorted for
// the browsers as its command line sorted them (empty: none).
class WindowAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.example.larkhaven.Window")
public:
    WindowAdaptor(QObject *object, TForm1 &form)
        : QDBusAbstractAdaptor(object)
        , m_form(form)
    { }

public slots:
    void Open(const QString &song, const QString &recording, const QString &lyrics)
    {
        // After the answer, so a message a file brings does not keep the
        // later start waiting.
        QTimer::singleShot(0, &m_form,
                           [&form = m_form, files = FileArguments {song, recording, lyrics}] {
                               raiseWindow(form);
                               openFileArguments(form, files);
                           });
    }

private:
    TForm1 &m_form;
};

// A recording or a session runs: the computer must stay awake.
bool keepsAwake(const TForm1 &form)
{
    return form.MediaPlayer2->Mode() == TMPModes::mpRecording || sessionRunning(form);
}

} // namespace

bool handedToRunningWindow(const QDBusConnection &bus, const FileArguments &files)
{
    if (!bus.isConnected())
        return false;
    const auto claimed = bus.interface()->registerService(
        desktopBusName, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!claimed.isValid() || claimed.value() == QDBusConnectionInterface::ServiceRegistered)
        return false;
    const bool none = files.song.isEmpty() && files.recording.isEmpty() && files.lyrics.isEmpty();
    QDBusMessage call = none
        ? QDBusMessage::createMethodCall(desktopBusName, mprisPath,
                                         QStringLiteral("org.mpris.MediaPlayer2"),
                                         QStringLiteral("Raise"))
        : QDBusMessage::createMethodCall(desktopBusName, windowPath, windowInterface,
                                         QStringLiteral("Open"));
    if (!none)
        call << files.song << files.recording << files.lyrics;
    // A window that has just taken the name may not have its objects yet.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const QDBusMessage reply = bus.call(call, QDBus::Block, handOverTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        const QString error = reply.errorName();
        const bool notYet = error == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")
            || error == QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface")
            || error == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
        if (!notYet || waited.elapsed() > handOverTimeoutMs)
            return false;
        QThread::msleep(50);
    }
}

void raiseWindow(QWidget &window)
{
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

DesktopLink::DesktopLink(TForm1 &form, QDBusConnection bus)
    : m_form(form)
    , m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    m_mediaControls = new MediaControls(form, m_bus, this);
    m_window = new QObject(this);
    new WindowAdaptor(m_window, form);
    m_inhibitor = new SleepInhibitor(m_bus, this);
    m_bus.registerObject(mprisPath, m_mediaControls, QDBusConnection::ExportAdaptors);
    m_bus.registerObject(windowPath, m_window, QDBusConnection::ExportAdaptors);
    // The first start holds the name already; a window made another way takes it here.
    m_bus.registerService(desktopBusName);
    // Every change of the window comes from an event (a click, a tick, a call);
    // once the events are handled the loop sleeps, and just before is when to look.
    connect(QAbstractEventDispatcher::instance(form.thread()),
            &QAbstractEventDispatcher::aboutToBlock, this, &DesktopLink::refresh);
}

DesktopLink::~DesktopLink()
{
    if (!m_bus.isConnected())
        return;
    m_bus.unregisterObject(mprisPath);
    m_bus.unregisterObject(windowPath);
    m_bus.unregisterService(desktopBusName);
}

void DesktopLink::refresh()
{
    if (!m_mediaControls)
        return;
    m_mediaControls->refresh();
    m_inhibitor->setWanted(keepsAwake(m_form));
}

#include "desktop.moc"
