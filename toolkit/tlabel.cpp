/*
 * Sets the text, then fits the label to it, or to one blank.
 */
#include "tlabel.h"

TLabel::TLabel(QWidget *parent)
    : QLabel(parent)
{ }

void TLabel::setText(const QString &text)
{
    QLabel::setText(text);
    if (text.isEmpty())
        resize(fontMetrics().horizontalAdvance(QLatin1Char(' ')), fontMetrics().height());
    else
        adjustSize();
}
