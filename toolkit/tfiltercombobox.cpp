/*
 * Keeps a filter text as given and rebuilds the combo box's entries from its name and mask pairs.
 */
#include "tfiltercombobox.h"

TFilterComboBox::TFilterComboBox(QWidget *parent)
    : QComboBox(parent)
{ }

QString TFilterComboBox::Filter() const
{
    return m_filter;
}

void TFilterComboBox::setFilter(const QString &filter)
{
    // "name|mask|name|mask...": the names are the entries.
    m_filter = filter;
    clear();
    const QStringList parts = filter.split(QLatin1Char('|'));
    // A last name without a mask still becomes an entry: "A|*.a|B" gives A with "*.a" and B with
    // an empty string.
    for (qsizetype i = 0; i < parts.size(); i += 2)
        addItem(parts[i], i + 1 < parts.size() ? parts[i + 1] : QString());
}
