/*
 * Gives screen readers an interface for each of the toolkit's own controls.
 * installAccessibleControls registers accessibleControl with Qt, which calls it with a class name
 * and an object when an interface is needed; it answers with one of the classes here, a plain
 * QAccessibleWidget with a fitting role, or null. The interfaces keep no copy of a control's
 * state: they read the widget at each call, and actions and edits go straight to it. In the memo,
 * offsets are document positions, and span turns them into cursors for reading, selecting and
 * editing alike.
 */
#include "accessibility.h"

#include "levelmeter.h"
#include "timage.h"
#include "tmemo.h"
#include "tpanel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

// Named by its accessible name, described by its tooltip (both Qt's own), and
// out of the tab order as the picture it is.
class AccessiblePicture : public QAccessibleWidget
{
public:
    explicit AccessiblePicture(TImage *image)
        : QAccessibleWidget(image, QAccessible::Button)
    { }

    // Replaces the base class's list, which would offer a focus action for a widget that can take
    // focus.
    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &actionName) override
    {
        // Other action names are ignored. The press goes through userClick, the control's own path
        // for a click.
        if (actionName == pressAction())
            static_cast<TImage *>(widget())->userClick();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// The memo's text as screen readers get it: the lines with line ends where
// the memo holds line separators, and the caret and selection as they are.
class AccessibleMemo : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface
{
public:
    explicit AccessibleMemo(TMemo *memo)
        : QAccessibleWidget(memo, QAccessible::EditableText)
    { }

    // Each cast to the interface's own base is needed before the result becomes a void pointer:
    // with several bases they lie at different addresses, and the caller casts back to the
    // interface type alone.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        // The value is the whole text, fetched through the offset overload so that it has the same
        // line ends.
        if (kind == QAccessible::Value)
            return text(0, characterCount());
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiLine = true;
        state.selectableText = true;
        state.editable = !memo().isReadOnly();
        state.readOnly = memo().isReadOnly();
        return state;
    }

    // The memo has at most one selection, index 0. Another index, or no selection, gives the empty
    // range 0 to 0.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        const QTextCursor cursor = memo().textCursor();
        const bool selected = selectionIndex == 0 && cursor.hasSelection();
        *startOffset = selected ? cursor.selectionStart() : 0;
        *endOffset = selected ? cursor.selectionEnd() : 0;
    }
    int selectionCount() const override { return memo().textCursor().hasSelection() ? 1 : 0; }
    // With a single cursor there is nothing to add to, so the new range replaces the current
    // selection.
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = memo().textCursor();
        cursor.clearSelection();
        // textCursor() returns a copy, so the change takes effect only once it is set back. The
        // caret stays where it was.
        memo().setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            memo().setTextCursor(span(startOffset, endOffset));
    }

    int cursorPosition() const override { return memo().textCursor().position(); }
    void setCursorPosition(int position) override
    {
        memo().setTextCursor(span(position, position));
    }

    // Offsets count the memo's characters, a line end for each separator.
    QString text(int startOffset, int endOffset) const override
    {
        // selectedText marks line ends with Unicode separators. Each is replaced by exactly one
        // character, so offsets into the result still match the document: two lines "ab" and "cd"
        // give five characters, with the line end at offset 2.
        QString text = span(startOffset, endOffset).selectedText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        return text;
    }
    // Qt counts the final paragraph separator too, so an empty document reports 1 and the memo 0.
    int characterCount() const override { return memo().document()->characterCount() - 1; }

    QRect characterRect(int offset) const override
    {
        const QTextCursor at = span(offset, offset);
        QRect rect = memo().cursorRect(at);
        const QString character = text(offset, offset + 1);
        // cursorRect is only as wide as the caret, so the width comes from the character itself.
        // At the end of the text there is none, and a space stands in.
        rect.setWidth(memo().fontMetrics().horizontalAdvance(
            character.isEmpty() ? QStringLiteral(" ") : character));
        // The rectangle is relative to the viewport, while screen readers work in screen
        // coordinates; offsetAtPoint maps the other way.
        return rect.translated(memo().viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return memo().cursorForPosition(memo().viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The caret lands on endIndex with the range selected, and the next call scrolls to that
        // caret.
        memo().setTextCursor(span(startIndex, endIndex));
        memo().ensureCursorVisible();
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

    void deleteText(int startOffset, int endOffset) override
    {
        // The cursor edits the document directly, and Qt moves the memo's own caret along with the
        // change.
        span(startOffset, endOffset).removeSelectedText();
    }
    void insertText(int offset, const QString &text) override
    {
        span(offset, offset).insertText(text);
    }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        // Inserting over a selection removes it first, so this is one replacement.
        span(startOffset, endOffset).insertText(text);
    }

private:
    TMemo &memo() const { return *static_cast<TMemo *>(widget()); }

    // The anchor is at from and the caret at to, in either order. Both are clamped because
    // setPosition refuses an offset outside the document: with 5 characters, 3 to 9 selects 3 to
    // 5.
    QTextCursor span(int from, int to) const
    {
        const int last = characterCount();
        QTextCursor cursor(memo().document());
        cursor.setPosition(std::clamp(from, 0, last));
        cursor.setPosition(std::clamp(to, 0, last), QTextCursor::KeepAnchor);
        return cursor;
    }
};

// The peak in dBFS as its value; "clipped" as its description once clipped.
class AccessibleLevelMeter : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit AccessibleLevelMeter(LevelMeter *meter)
        : QAccessibleWidget(meter, QAccessible::ProgressBar)
    { }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        // An empty text while unclipped takes the place of the tooltip the base class would give.
        if (type == QAccessible::Description)
            return meter()->clipped() ? QStringLiteral("clipped") : QString();
        // One decimal place, so a peak of -6.02 reads "-6.0 dB".
        if (type == QAccessible::Value)
            return QStringLiteral("%1 dB").arg(double(meter()->peakDb()), 0, 'f', 1);
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return double(meter()->peakDb()); }
    // The meter only shows a measurement, so a value set from outside is ignored.
    void setCurrentValue(const QVariant &) override { }
    QVariant maximumValue() const override { return 0.0; }
    QVariant minimumValue() const override { return double(LevelMeter::floorDb); }
    QVariant minimumStepSize() const override { return 0.1; }

private:
    LevelMeter *meter() const { return static_cast<LevelMeter *>(widget()); }
};

// The casts rest on the class name Qt passes, which is the object's class or one of its bases. Qt
// keeps the returned interface and deletes it.
QAccessibleInterface *accessibleControl(const QString &className, QObject *object)
{
    if (className == QLatin1String("TMemo"))
        return new AccessibleMemo(static_cast<TMemo *>(object));
    if (className == QLatin1String("TImage"))
        return new AccessiblePicture(static_cast<TImage *>(object));
    // A frame's default role reaches the bus as a window of its own.
    if (className == QLatin1String("LevelMeter"))
        return new AccessibleLevelMeter(static_cast<LevelMeter *>(object));
    if (className == QLatin1String("TPanel"))
        return new QAccessibleWidget(static_cast<TPanel *>(object), QAccessible::Grouping);
    // A plain widget as a program's window is announced as a window, not as a
    // filler with a title.
    if (className == QLatin1String("QWidget") && static_cast<QWidget *>(object)->isWindow())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    // Null leaves the object to Qt's other factories and its built-in interfaces.
    return nullptr;
}

} // namespace

void installAccessibleControls()
{
    // A static local is initialised once, so repeated calls register the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleControl);
        return true;
    }();
    (void)installed;
}
