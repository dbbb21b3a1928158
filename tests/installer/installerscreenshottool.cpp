#include "installerform.h"
#include "tapplication.h"

#include <QPixmap>
#include <cstdio>

// Renders the installer's window as first shown into the PNG named by the
// first argument (the software centre's picture of it).
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: larkhaven_installer_screenshot OUTPUT.png\n");
        return 2;
    }
    TApplication application(argc, argv);
    TForm1 form;
    form.show();
    application.processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
