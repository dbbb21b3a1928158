#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>

// Asks the desktop not to suspend or blank the screen while wanted: the
// portal's Inhibit (suspend and idle), or the screen saver's where no portal
// answers. The calls go out without waiting; an answer that comes after the
// wish has ended is released at once. UI thread only.
class SleepInhibitor : public QObject
{
    Q_OBJECT
public:
    SleepInhibitor(QDBusConnection bus, QObject *parent);
    ~SleepInhibitor() override;

    // Cheap when nothing changes: called whenever the window may have changed.
    void setWanted(bool wanted);

private:
    enum class Held { Nothing, Asking, Portal, ScreenSaver };

    void askPortal();
    void askScreenSaver();
    // An answer has come: keep it, or give it back when no longer wanted.
    void granted(Held how);
    void release();

    QDBusConnection m_bus;
    bool m_wanted = false;
    Held m_held = Held::Nothing;
    QDBusObjectPath m_request; // the portal's
    uint m_cookie = 0; // the screen saver's
};
