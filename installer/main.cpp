#include "installerform.h"
#include "tapplication.h"

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    application.setDesktopIdentity(QStringLiteral("larkhaveninstaller"));
    TForm1 form;
    form.show();
    // Closing the window, by its frame or after an installation, ends the program.
    return application.exec();
}
