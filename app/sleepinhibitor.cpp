/*
 * Keeps one inhibition in step with a wish, over asynchronous D-Bus calls. m_wanted holds the wish
 * and m_held what has been asked for or granted. setWanted starts askPortal or release, a portal
 * error leads on to askScreenSaver while the wish lasts, and a success from either service ends in
 * granted, which checks the wish again because it can change while a call is out.
 */
#include "sleepinhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString reason = QStringLiteral("Recording");

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// The portal's flags: 4 suspend, 8 idle.
constexpr uint suspendAndIdle = 4 | 8;

// The watcher is a child of context and the connection is tied to it too, so no answer runs on a
// destroyed context.
template<typename Reply, typename Answer>
void whenAnswered(const QDBusPendingCall &call, QObject *context, Answer answer)
{
    auto *watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answer](QDBusPendingCallWatcher *finished) {
                         // The watcher is still emitting finished here, so it must not be deleted
                         // on the spot.
                         finished->deleteLater();
                         answer(Reply(*finished));
                     });
}

} // namespace

SleepInhibitor::SleepInhibitor(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{ }

SleepInhibitor::~SleepInhibitor()
{
    m_wanted = false;
    release();
}

void SleepInhibitor::setWanted(bool wanted)
{
    if (wanted == m_wanted)
        return;
    m_wanted = wanted;
    // While Asking, no second call goes out: on, off and on again before the answer sends one
    // request, and granted then finds m_wanted true and keeps it.
    if (wanted && m_held == Held::Nothing)
        askPortal();
    else if (!wanted)
        release();
}

void SleepInhibitor::askPortal()
{
    m_held = Held::Asking;
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    // QtDBus derives the call's signature from the C++ types, so the flags, 4 | 8 = 12, must go in
    // as uint.
    call << QString() << suspendAndIdle << QVariantMap {{QStringLiteral("reason"), reason}};
    whenAnswered<QDBusPendingReply<QDBusObjectPath>>(
        m_bus.asyncCall(call), this, [this](const QDBusPendingReply<QDBusObjectPath> &reply) {
            // m_held stays Asking throughout the second call.
            if (reply.isError() && m_wanted)
                return askScreenSaver();
            if (reply.isError()) {
                m_held = Held::Nothing;
                return;
            }
            m_request = reply.value();
            granted(Held::Portal);
        });
}

void SleepInhibitor::askScreenSaver()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        screenSaverService, screenSaverPath, screenSaverService, QStringLiteral("Inhibit"));
    call << QStringLiteral("larkhaven") << reason;
    whenAnswered<QDBusPendingReply<uint>>(m_bus.asyncCall(call), this,
                                          [this](const QDBusPendingReply<uint> &reply) {
                                              // If m_wanted is still true, a repeated
                                              // setWanted(true) returns early; the next attempt
                                              // comes after the wish goes off and on.
                                              if (reply.isError()) {
                                                  // Nobody to ask: the desktop decides.
                                                  m_held = Held::Nothing;
                                                  return;
                                              }
                                              m_cookie = reply.value();
                                              granted(Held::ScreenSaver);
                                          });
}

void SleepInhibitor::granted(Held how)
{
    // Set before release, which picks the undoing call by m_held.
    m_held = how;
    if (!m_wanted)
        release();
}

void SleepInhibitor::release()
{
    // While asking, the answer is given back as it comes.
    if (m_held == Held::Portal) {
        m_bus.send(QDBusMessage::createMethodCall(portalService, m_request.path(),
                                                  QStringLiteral("org.freedesktop.portal.Request"),
                                                  QStringLiteral("Close")));
    } else if (m_held == Held::ScreenSaver) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            screenSaverService, screenSaverPath, screenSaverService, QStringLiteral("UnInhibit"));
        call << m_cookie;
        m_bus.send(call);
    } else {
        // Nothing or Asking: m_held must stay as it is, or a wish renewed during Asking would send
        // a second request.
        return;
    }
    m_held = Held::Nothing;
}
