#include "audioengine.h"
#include "form1.h"
#include "quitsignals.h"
#include "tapplication.h"

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    const std::unique_ptr<AudioEngine> engine = createSdlAudioEngine();
    TForm1 form(*engine);
    form.showMaximized();
    closeOnQuitSignals(form);
    // Closing the window ends the program; the players close their devices as
    // the window goes.
    return application.exec();
}
