#pragma once

#include "tfilelistbox.h"

#include <QListWidgetItem>
#include <QString>

// Clicks the named file in the list, as a user would; false when it is not listed.
inline bool choose(TFileListBox *list, const QString &name)
{
    list->Update();
    const QList<QListWidgetItem *> items = list->findItems(name, Qt::MatchExactly);
    if (items.size() != 1)
        return false;
    list->userSelect(list->row(items.front()));
    return true;
}
