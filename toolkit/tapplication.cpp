#include "tapplication.h"

#include "accessibility.h"
#include "applicationtitle.h"
#include "dialogs.h"
#include "fontsubstitutes.h"

namespace {

// Must run before the application object creates its event dispatcher. Qt's
// own dispatcher does one poll per wake-up with less bookkeeping than GLib's
// main loop, which counts with two timers waking the program every millisecond.
int &withQtEventLoop(int &argc)
{
    qputenv("QT_NO_GLIB", "1");
    return argc;
}

} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(withQtEventLoop(argc), argv)
{
    const QString title = applicationTitle(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString());
    // Only the name: a display name would be appended to every window caption.
    setApplicationName(title);
    installFontSubstitutes();
    installAccessibleControls();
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
