#pragma once

#include <QComboBox>

class TDirectoryListBox;

// The drives a user would pick (on Linux: "/", the home folder and the mount
// points of real file systems). Picking one moves the linked directory list to
// that drive's current folder: the one last shown on it by any browser.
class TDriveComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget *parent = nullptr);

    QString Drive() const;
    void setDirList(TDirectoryListBox *dirList);
    TDirectoryListBox *DirList() const;

    // Called by the directory list when it moves: shows the folder's drive and
    // remembers the folder as that drive's current one.
    void folderShown(const QString &folder);

private:
    void drivePicked(int index);
    void readDrives();
    TDirectoryListBox *m_dirList = nullptr;
};
