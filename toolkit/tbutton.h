#pragma once

#include <QPushButton>
#include <functional>

// A push button pressed by a click, or by Space or Enter while it has the focus;
// a double-click is one click.
class TButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TButton(const QString &caption, QWidget *parent = nullptr);

    std::function<void()> OnClick;

    // What a user's click does: nothing while the button, or a panel holding it, is
    // hidden or disabled.
    void userClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
