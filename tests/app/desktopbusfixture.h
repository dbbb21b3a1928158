#pragma once

#include "desktop.h"
#include "transportfixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

// Runs the event loop, sleeping between events as the program's own loop
// does (the window tells the desktop its changes just before it sleeps),
// until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    look.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!condition())
        loop.exec();
    return condition();
}

// The window of TransportFixture on the session bus the test runs in (a
// private one, see CMakeLists.txt), and a connection of its own as a desktop
// panel would have. The test's thread serves both, so calls wait by running
// the event loop.
class DesktopBusFixture : public TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run on a session bus";
        link = std::make_unique<DesktopLink>(*form, QDBusConnection::sessionBus());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void TearDown() override
    {
        link.reset();
        TransportFixture::TearDown();
    }

    // Waits for the answer with the loop running, so the window can give it.
    static QDBusMessage await(const QDBusPendingCall &pending)
    {
        QDBusPendingCall call = pending;
        waitFor([&] { return call.isFinished(); }, 10000);
        return call.reply();
    }

    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {}) const
    {
        QDBusMessage message
            = QDBusMessage::createMethodCall(desktopBusName, path, interface, method);
        message.setArguments(arguments);
        return await(panel.asyncCall(message));
    }

    QDBusMessage callPlayer(const QString &method, const QVariantList &arguments = {}) const
    {
        return call(QStringLiteral("/org/mpris/MediaPlayer2"),
                    QStringLiteral("org.mpris.MediaPlayer2.Player"), method, arguments);
    }

    QVariant property(const QString &interface, const QString &name) const
    {
        const QDBusMessage reply = call(QStringLiteral("/org/mpris/MediaPlayer2"),
                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().front().value<QDBusVariant>().variant();
    }

    QVariant playerProperty(const QString &name) const
    {
        return property(QStringLiteral("org.mpris.MediaPlayer2.Player"), name);
    }

    std::unique_ptr<DesktopLink> link;
    QDBusConnection panel
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("panel"));
};
