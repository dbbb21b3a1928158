#include "tapplication.h"

#include "applicationtitle.h"
#include "dialogs.h"
#include "fontsubstitutes.h"

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    const QString title = applicationTitle(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString());
    // Only the name: a display name would be appended to every window caption.
    setApplicationName(title);
    installFontSubstitutes();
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
