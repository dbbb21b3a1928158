#pragma once

#include <QApplication>

// The application object: sets the application title and catches every failure
// that escapes an event, showing it in the failure display.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
