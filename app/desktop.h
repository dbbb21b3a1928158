#pragma once

#include <QDBusConnection>
#include <QObject>

class QWidget;

class TForm1;
class MediaControls;
class SleepInhibitor;
struct FileArguments;

// The session bus name of the running window.
extern const QString desktopBusName;

// A start with a window already running on the session bus hands its files
// to that window (or, with none, raises it) and is done: true. False where it
// is to run a window of its own: the first start, which now holds the name,
// or a start with no session bus, or a running window that did not answer.
bool handedToRunningWindow(const QDBusConnection &bus, const FileArguments &files);

// The window on the session bus: its media controls, the file hand-over of
// later starts, and no sleep while a recording or a session runs. What the
// desktop sees follows the window whenever the event loop is about to sleep.
// Nothing happens without a bus. UI thread only.
class DesktopLink : public QObject
{
    Q_OBJECT
public:
    DesktopLink(TForm1 &form, QDBusConnection bus);
    ~DesktopLink() override;

    // Looks at the window now and tells the desktop what changed.
    void refresh();

private:
    TForm1 &m_form;
    QDBusConnection m_bus;
    MediaControls *m_mediaControls = nullptr;
    QObject *m_window = nullptr;
    SleepInhibitor *m_inhibitor = nullptr;
};

// Brings the window to the front, out of its minimised state.
void raiseWindow(QWidget &window);
