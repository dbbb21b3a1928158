#include "calibration.h"
#include "commandline.h"
#include "desktop.h"
#include "dialogs.h"
#include "engines/audioengine.h"
#include "files/atomicsave.h"
#include "form1.h"
#include "keptakes.h"
#include "quitsignals.h"
#include "tapplication.h"

#include <QDBusConnection>
#include <QTimer>
#include <csignal>
#include <ctime>

int main(int argc, char **argv)
{
    // Answered before Qt looks for a display, which it aborts without.
    const CommandLine line = readCommandLine(commandLineArguments(argc, argv));
    if (line.exitCode)
        return answer(line);
    // A write past the file size limit (ulimit -f) fails with EFBIG, which
    // the journal and Save handle as a full disk, instead of killing us.
    std::signal(SIGXFSZ, SIG_IGN);
    if (line.calibrate)
        return calibrateFromTerminal();
    TApplication application(argc, argv);
    application.setDesktopIdentity(QStringLiteral("larkhaven"));
    // One window for every file opened: a window already running takes them.
    if (handedToRunningWindow(QDBusConnection::sessionBus(), line.files))
        return 0;
    removeAbandonedSaveFiles();
    const std::unique_ptr<AudioEngine> engine = createAudioEngine();
    TForm1 form(*engine);
    const DesktopLink desktop(form, QDBusConnection::sessionBus());
    form.showMaximized();
    // Once the window is up, so a message appears over it.
    QTimer::singleShot(0, &form, [&form, &line] { openFileArguments(form, line.files); });
    QTimer::singleShot(0, [] { runGuarded([] { recoverKeptTakes(std::time(nullptr)); }); });
    closeOnQuitSignals(form);
    // Closing the window ends the program; the players close their devices as
    // the window goes.
    return application.exec();
}
