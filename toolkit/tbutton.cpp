#include "tbutton.h"

#include "dialogs.h"

#include <QKeyEvent>
#include <QMouseEvent>

TButton::TButton(const QString &caption, QWidget *parent)
    : QPushButton(caption, parent)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &TButton::userClick);
}

void TButton::userClick()
{
    // A hidden button, or one on a hidden panel, takes no clicks.
    if (isVisibleTo(window()) && isEnabled() && OnClick)
        runGuarded(OnClick);
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    // Space is the push button's own; Enter presses it as well while it has the focus.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !event->isAutoRepeat()) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt presses the button again on a double-click; the second press of a
    // double-click is not another click.
    setDown(false);
    event->accept();
}
