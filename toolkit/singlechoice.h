#pragma once

#include <QItemSelectionModel>

// A single-choice list keeps its choice: the deselection Qt makes of Ctrl+click
// or Ctrl+Space on the chosen item changes nothing. Given the flags Qt's view
// chose, the ones the list applies.
QItemSelectionModel::SelectionFlags keepingTheChoice(QItemSelectionModel::SelectionFlags flags,
                                                     const QModelIndex &index,
                                                     const QItemSelectionModel &selection);
