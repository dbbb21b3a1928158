#include "audioengine.h"
#include "form1.h"
#include "tapplication.h"

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    const std::unique_ptr<AudioEngine> engine = createAudioEngine();
    TForm1 form(*engine);
    form.showMaximized();
    // Closing the window ends the program; the players close their devices as
    // the window goes.
    return application.exec();
}
