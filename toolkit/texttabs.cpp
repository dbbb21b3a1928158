/*
 * Makes Tab leave a text box and adds an event filter that handles Ctrl+Tab before the box does.
 * One template serves both edit classes, which share the needed calls but no base class declaring
 * them.
 */
#include "texttabs.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

template<class Edit>
class CtrlTabTypesATab : public QObject
{
public:
    explicit CtrlTabTypesATab(Edit *edit)
        : QObject(edit)
        , m_edit(edit)
    { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_edit && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // The modifiers must be exactly Ctrl, so Ctrl+Shift+Tab goes on to the box.
            if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier
                && !m_edit->isReadOnly()) {
                m_edit->insertPlainText(QStringLiteral("\t"));
                return true;
            }
        }
        return false;
    }

private:
    Edit *m_edit;
};

template<class Edit>
void letTabMoveFocusFrom(Edit *edit)
{
    edit->setTabChangesFocus(true);
    // The edit is the filter's parent and deletes it.
    edit->installEventFilter(new CtrlTabTypesATab<Edit>(edit));
}

} // namespace

void letTabMoveFocus(QTextEdit *edit)
{
    letTabMoveFocusFrom(edit);
}

void letTabMoveFocus(QPlainTextEdit *edit)
{
    letTabMoveFocusFrom(edit);
}
