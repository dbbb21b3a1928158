/*
 * Shows a folder's path and subfolders as rows that each carry a full path. Double click and Enter
 * both go through enterRow to setDirectory, which checks the folder, makes it the process's
 * current one, refills the rows and then tells the linked drive box and file list. Either link may
 * be null.
 */
#include "tdirectorylistbox.h"

#include "dialogs.h"
#include "drives.h"
#include "filenamebytes.h"
#include "singlechoice.h"
#include "tdrivecombobox.h"
#include "tfilelistbox.h"

#include <QDir>
#include <QKeyEvent>

namespace {

// The row's text is indented and may show replacement characters, so the real path is stored
// beside it.
constexpr int FolderRole = Qt::UserRole;

QString indent(int depth)
{
    return QString(depth * 2, QLatin1Char(' '));
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget *parent)
    : QListWidget(parent)
    , m_directory(currentFolder())
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { enterRow(row(item)); });
    fill();
}

QString TDirectoryListBox::Directory() const
{
    return m_directory;
}

void TDirectoryListBox::setDirectory(const QString &folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    // Reading a folder needs both rights; without them nothing moves.
    if (!isEnterableFolder(path))
        return;
    // Set before fill, which reads it, and before the linked controls are told.
    m_directory = path;
    setCurrentFolder(m_directory);
    fill();
    if (m_drive)
        m_drive->folderShown(m_directory);
    if (m_fileList)
        m_fileList->setDirectory(m_directory);
}

void TDirectoryListBox::setFileList(TFileListBox *fileList)
{
    m_fileList = fileList;
    if (m_fileList) {
        m_fileList->DirList = this;
        m_fileList->setDirectory(m_directory);
    }
}

TFileListBox *TDirectoryListBox::FileList() const
{
    return m_fileList;
}

void TDirectoryListBox::setDriveCombo(TDriveComboBox *drive)
{
    // setDirList calls back into this method; this return ends the mutual calls once both sides
    // are linked.
    if (m_drive == drive)
        return;
    m_drive = drive;
    if (m_drive) {
        m_drive->setDirList(this);
        m_drive->folderShown(m_directory);
    }
}

void TDirectoryListBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        enterRow(currentRow());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::enterRow(int row)
{
    // The path is copied out first because setDirectory refills the list, which deletes this item.
    // With no current row, item gives null and nothing happens.
    if (const QListWidgetItem *entry = item(row))
        runGuarded([this, folder = entry->data(FolderRole).toString()] { setDirectory(folder); });
}

void TDirectoryListBox::fill()
{
    clear();
    // The path from the drive's root down, one entry a folder, indented by depth.
    const QString root = Drives::driveOf(m_directory);
    // With root "/home/u", the folder "/home/u/a/b" leaves "a" and "b", indented by two and four
    // blanks.
    QStringList below = m_directory.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    auto *rootEntry = new QListWidgetItem(root, this);
    rootEntry->setData(FolderRole, root);
    QString folder = root;
    int depth = 0;
    for (const QString &name : below) {
        folder = Drives::join(folder, name);
        auto *entry = new QListWidgetItem(indent(++depth) + displayedFileName(name), this);
        entry->setData(FolderRole, folder);
    }
    // Must come before the subfolders are added: the last row is still the folder itself, which
    // becomes the chosen one.
    setCurrentRow(count() - 1);

    for (const QString &name : subfoldersOf(m_directory)) {
        auto *entry = new QListWidgetItem(indent(depth + 1) + displayedFileName(name), this);
        entry->setData(FolderRole, Drives::join(m_directory, name));
    }
}

QItemSelectionModel::SelectionFlags TDirectoryListBox::selectionCommand(const QModelIndex &index,
                                                                        const QEvent *event) const
{
    return keepingTheChoice(QListWidget::selectionCommand(index, event), index, *selectionModel());
}
