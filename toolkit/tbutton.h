#pragma once

#include <QPushButton>
#include <functional>

// A push button pressed by a click, or by Space or Enter while it has the focus.
class TButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TButton(const QString &caption, QWidget *parent = nullptr);

    std::function<void()> OnClick;

    // What a user's click does: nothing unless the button is visible on screen.
    void userClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
