#include "tdrivecombobox.h"

#include "dialogs.h"
#include "drives.h"
#include "filenamebytes.h"
#include "tdirectorylistbox.h"

#include <QDir>
#include <QHash>

namespace {

// One current folder a drive, shared by every browser of the process, as the
// process has one current folder.
QHash<QString, QString> &currentFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}

} // namespace

TDriveComboBox::TDriveComboBox(QWidget *parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this,
            [this](int index) { runGuarded([this, index] { drivePicked(index); }); });
    folderShown(currentFolder());
}

QString TDriveComboBox::Drive() const
{
    return currentData().toString();
}

void TDriveComboBox::setDirList(TDirectoryListBox *dirList)
{
    if (m_dirList == dirList)
        return;
    m_dirList = dirList;
    if (m_dirList)
        m_dirList->setDriveCombo(this);
}

TDirectoryListBox *TDriveComboBox::DirList() const
{
    return m_dirList;
}

void TDriveComboBox::folderShown(const QString &folder)
{
    const QString drive = Drives::driveOf(folder);
    currentFolders()[drive] = folder;
    int index = findData(drive);
    if (index < 0) {
        // A drive mounted since the list was made.
        readDrives();
        index = findData(drive);
    }
    setCurrentIndex(index);
}

void TDriveComboBox::drivePicked(int index)
{
    const QString drive = itemData(index).toString();
    const QString folder = currentFolders().value(drive, drive);
    if (!m_dirList) {
        if (setCurrentFolder(folder))
            currentFolders()[drive] = folder;
        return;
    }
    // The folder last shown may be gone: then the drive's root; a drive that
    // cannot be entered leaves the list where it was.
    m_dirList->setDirectory(folder);
    if (m_dirList->Directory() != folder)
        m_dirList->setDirectory(drive);
    folderShown(m_dirList->Directory());
}

void TDriveComboBox::readDrives()
{
    clear();
    for (const QString &drive : Drives::roots())
        addItem(drive, drive);
}
