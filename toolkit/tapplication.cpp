#include "tapplication.h"

#include "accessibility.h"
#include "applicationtitle.h"
#include "dialogs.h"
#include "fontsubstitutes.h"

#include <QIcon>

namespace {

// Must run before the application object creates its event dispatcher. Qt's
// own dispatcher does one poll per wake-up with less bookkeeping than GLib's
// main loop, which counts with two timers waking the program every millisecond.
int &withQtEventLoop(int &argc)
{
    qputenv("QT_NO_GLIB", "1");
    return argc;
}

QtMessageHandler passOn = nullptr;

// Started without a session (no XDG_RUNTIME_DIR), Qt warns each time it looks
// for a runtime folder, and then uses one of its own; the program has nothing
// to say about that.
void dropRuntimeFolderWarning(QtMsgType type, const QMessageLogContext &context,
                              const QString &message)
{
    if (type == QtWarningMsg
        && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    passOn(type, context, message);
}

// Must run before the application object looks for anything.
int &withoutRuntimeFolderWarning(int &argc)
{
    if (!passOn)
        passOn = qInstallMessageHandler(dropRuntimeFolderWarning);
    return argc;
}

} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(withQtEventLoop(withoutRuntimeFolderWarning(argc)), argv)
{
    const QString title = applicationTitle(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString());
    // Only the name: a display name would be appended to every window caption.
    setApplicationName(title);
    installFontSubstitutes();
    installAccessibleControls();
}

void TApplication::setDesktopIdentity(const QString &name)
{
    setDesktopFileName(name);
    setWindowIcon(QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/%1.svg").arg(name))));
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The backstop: the event loop goes on after the failure is shown.
        showFailure(std::current_exception());
        return true;
    }
}
