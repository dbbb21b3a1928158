#pragma once

#include <QFileSystemWatcher>
#include <QListWidget>
#include <QTimer>
#include <functional>

// The plain, non-hidden files of a folder that match its masks, sorted by name.
// Every reading makes the folder the process's current directory. The list
// follows files that other programs add to or remove from its folder. Names
// that are not UTF-8 are listed too (see filenamebytes.h).
class TFileListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TFileListBox(QWidget *parent = nullptr);

    QString Directory() const;
    // Moves to the folder and reads it again.
    void setDirectory(const QString &folder);

    // ";"-separated patterns, letter case ignored; a change reads again.
    QString Mask() const;
    void setMask(const QString &mask);

    // Folder, one separator, the selected item; empty when nothing is selected.
    QString FileName() const;
    // A path moves the linked browser to its folder and selects the file (widening
    // the mask to the file's own name when the mask hides it; raises
    // EInOutError 2, with the mask as it was, when the file is not there); a
    // text holding "*" or "?" sets the mask; the list's own name or the empty
    // text changes nothing.
    void setFileName(const QString &name);

    // Reads the folder again; the selected file stays selected while it is listed.
    void Update();

    // Fires when the user chooses another item with the mouse or the keyboard;
    // never for the item already chosen, nor for the program's own changes.
    std::function<void()> OnClick;

    // What a user's click on row does: nothing when it is the chosen row.
    void userSelect(int row);

    // The directory list that follows this list's moves (set by that list).
    class TDirectoryListBox *DirList = nullptr;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // An empty list shows the focus around itself, having no row to show it on.
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void read();
    // The folder's names into the list, keeping the selection; the current
    // directory stays as it is.
    void list();
    void watch();
    int rowOf(const QString &name) const;
    // The current item when it is selected (what FileName() names), or null.
    QListWidgetItem *chosenItem() const;
    // The item's file name, exact to the byte (its text is the name as shown).
    static QString nameOf(const QListWidgetItem &item);
    // A mask pattern that matches the name, whatever characters it holds.
    static QString patternMatching(const QString &name);
    bool m_pressedOnItem = false;
    QString m_directory;
    QString m_mask = QStringLiteral("*.*");
    QFileSystemWatcher m_watcher;
    // One reading for a burst of changes in the folder.
    QTimer m_folderChanged;
};
