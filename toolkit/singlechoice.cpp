/*
 * Turns a Deselect or Toggle aimed at an already selected item into NoUpdate; other commands pass
 * unchanged, so another item can still be chosen.
 */
#include "singlechoice.h"

QItemSelectionModel::SelectionFlags keepingTheChoice(QItemSelectionModel::SelectionFlags flags,
                                                     const QModelIndex &index,
                                                     const QItemSelectionModel &selection)
{
    if (flags.testAnyFlags(QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)
        && selection.isSelected(index))
        return QItemSelectionModel::NoUpdate;
    return flags;
}
