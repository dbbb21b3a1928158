#pragma once

#include <QWidget>

class QPlainTextEdit;
class TButton;

// The installer's one window: an explanatory text and the button that puts the
// blank template where the main program looks for it.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1;
    TButton *Button1;

    // The installation pass. Catches nothing: failures reach the failure display
    // through the button, and the window stays open for another try.
    void Button1Click();
};
