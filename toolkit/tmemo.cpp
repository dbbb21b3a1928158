/*
 * Rebuilds the text of a document range with its own line ends, for copying, without the breaks
 * made only for display.
 */
#include "tmemo.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

TMemo::TMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{ }

QString TMemo::lineText(int from, int to) const
{
    QString text;
    text.reserve(std::max(0, to - from));
    const QTextDocument &document = *this->document();
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        // A block starting exactly at from adds no line end, as the break before it lies outside
        // the range.
        if (block.position() > from && block.userState() != continuedRow)
            text += QLatin1Char('\n');
        const int begin = std::max(from, block.position());
        // A block's length counts its separator, hence the - 1. With blocks "ab" and "cd", 1 to 4
        // gives "b", a line end and "c", or "bc" when the second is a continued row.
        const int end = std::min(to, block.position() + block.length() - 1);
        if (end > begin)
            text += block.text().mid(begin - block.position(), end - begin);
    }
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

QMimeData *TMemo::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    auto *data = new QMimeData;
    data->setText(lineText(selection.selectionStart(), selection.selectionEnd()));
    return data;
}
