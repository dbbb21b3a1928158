#include "form1.h"
#include "engines/manualaudioengine.h"
#include "tapplication.h"

#include <QPixmap>
#include <QStringList>
#include <cstdio>

// Renders the main window as first shown into the PNG named by the first
// argument, at its restored size or at the WIDTHxHEIGHT of the second; the
// browsers show the folder it is started in.
int main(int argc, char **argv)
{
    const QStringList size
        = argc == 3 ? QString::fromLatin1(argv[2]).split(QLatin1Char('x')) : QStringList();
    if ((argc != 2 && argc != 3) || (argc == 3 && size.size() != 2)) {
        std::fprintf(stderr, "usage: larkhaven_screenshot OUTPUT.png [WIDTHxHEIGHT]\n");
        return 2;
    }
    TApplication application(argc, argv);
    ManualAudioEngine engine;
    TForm1 form(engine);
    if (!size.isEmpty())
        form.resize(size[0].toInt(), size[1].toInt());
    form.show();
    application.processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
