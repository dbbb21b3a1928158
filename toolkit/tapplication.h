#pragma once

#include <QApplication>

// The application object: sets the application title and catches every failure
// that escapes an event, showing it in the failure display.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    // Ties the windows to the menu entry NAME.desktop and gives them its icon:
    // the icon theme's, else the program's own resource :/icons/NAME.svg.
    void setDesktopIdentity(const QString &name);

    bool notify(QObject *receiver, QEvent *event) override;
};
