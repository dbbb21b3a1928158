#include "audioengine.h"
#include "dialogs.h"
#include "form1.h"
#include "keptakes.h"
#include "tapplication.h"

#include <QTimer>
#include <ctime>

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    const std::unique_ptr<AudioEngine> engine = createSdlAudioEngine();
    engine->onUserNotice
        = [](const std::string &notice) { ShowMessage(QString::fromStdString(notice)); };
    TForm1 form(*engine);
    form.showMaximized();
    QTimer::singleShot(0, [] { runGuarded([] { recoverKeptTakes(std::time(nullptr)); }); });
    // Closing the window ends the program; the players close their devices as
    // the window goes.
    return application.exec();
}
