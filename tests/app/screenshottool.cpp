#include "form1.h"
#include "manualaudioengine.h"
#include "tapplication.h"

#include <QPixmap>
#include <cstdio>

// Renders the main window as first shown into the PNG named by the first
// argument; the browsers show the folder it is started in.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: larkhaven_screenshot OUTPUT.png\n");
        return 2;
    }
    TApplication application(argc, argv);
    ManualAudioEngine engine;
    TForm1 form(engine);
    form.show();
    application.processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
