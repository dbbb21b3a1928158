#include "tfilelistbox.h"

#include "dialogs.h"
#include "drives.h"
#include "fileerror.h"
#include "singlechoice.h"
#include "tdirectorylistbox.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

TFileListBox::TFileListBox(QWidget *parent)
    : QListWidget(parent)
    , m_directory(QDir::currentPath())
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    m_folderChanged.setSingleShot(true);
    m_folderChanged.setInterval(50);
    // Another program's change is no move of the browser: the process's current
    // directory stays the folder of the browser used last.
    connect(&m_folderChanged, &QTimer::timeout, this, [this] { runGuarded([this] { list(); }); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_folderChanged,
            qOverload<>(&QTimer::start));
    read();
    watch();
}

QString TFileListBox::Directory() const
{
    return m_directory;
}

void TFileListBox::setDirectory(const QString &folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    // A selection belongs to its folder.
    if (path != m_directory)
        clear();
    m_directory = path;
    read();
    watch();
}

QString TFileListBox::Mask() const
{
    return m_mask;
}

void TFileListBox::setMask(const QString &mask)
{
    m_mask = mask;
    read();
}

QString TFileListBox::FileName() const
{
    const QListWidgetItem *item = currentItem();
    if (!item || !item->isSelected())
        return QString();
    return Drives::join(m_directory, item->text());
}

void TFileListBox::setFileName(const QString &name)
{
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
        setMask(name);
        return;
    }
    // File names on Linux differ by letter case, so the comparison is exact.
    if (name.isEmpty() || name == FileName())
        return;

    const QFileInfo file(QDir::current(), name);
    const QString folder = QDir::cleanPath(file.absolutePath());
    if (DirList)
        DirList->setDirectory(folder);
    else
        setDirectory(folder);
    if (m_directory != folder)
        throw EInOutError(FileErrorCode::NotFound);

    int row = rowOf(file.fileName());
    if (row < 0 && file.isFile()) {
        setMask(file.fileName());
        row = rowOf(file.fileName());
    }
    if (row < 0)
        throw EInOutError(FileErrorCode::NotFound);
    setCurrentRow(row);
}

void TFileListBox::Update()
{
    read();
}

void TFileListBox::userSelect(int row)
{
    if (row < 0 || row >= count())
        return;
    setCurrentRow(row);
    if (OnClick)
        runGuarded(OnClick);
}

void TFileListBox::mousePressEvent(QMouseEvent *event)
{
    const QListWidgetItem *pressed = itemAt(event->position().toPoint());
    // Ctrl+click on the chosen file would only take the choice away: nothing happens.
    const bool unchoosing
        = pressed && pressed->isSelected() && event->modifiers().testFlag(Qt::ControlModifier);
    QListWidget::mousePressEvent(event);
    m_pressedOnItem = event->button() == Qt::LeftButton && pressed && !unchoosing;
}

void TFileListBox::mouseReleaseEvent(QMouseEvent *event)
{
    QListWidget::mouseReleaseEvent(event);
    // A click on an item fires even when it was selected already, so the same
    // file can be chosen again.
    const bool clicked = m_pressedOnItem && event->button() == Qt::LeftButton;
    m_pressedOnItem = false;
    if (clicked && currentItem() && OnClick)
        runGuarded(OnClick);
}

void TFileListBox::keyPressEvent(QKeyEvent *event)
{
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && currentRow() >= 0 && OnClick)
        runGuarded(OnClick);
}

void TFileListBox::read()
{
    QDir::setCurrent(m_directory);
    list();
}

void TFileListBox::list()
{
    const QDir folder(m_directory);
    QStringList names;
    for (const QString &pattern : m_mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Without QDir::Hidden, QDir::System and QDir::CaseSensitive: plain,
        // visible files, the pattern matched regardless of letter case.
        names += folder.entryList({pattern.trimmed()}, QDir::Files);
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int byLetters = a.compare(b, Qt::CaseInsensitive);
        return byLetters != 0 ? byLetters < 0 : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());

    QStringList listed;
    for (int row = 0; row < count(); ++row)
        listed << item(row)->text();
    if (names == listed)
        return;

    // The selected file stays selected while it is still listed, and the list
    // stays scrolled where it was.
    const QString selected
        = currentItem() && currentItem()->isSelected() ? currentItem()->text() : QString();
    const int scrolled = verticalScrollBar()->value();
    clear();
    addItems(names);
    if (!selected.isEmpty())
        setCurrentRow(rowOf(selected));
    verticalScrollBar()->setValue(scrolled);
}

void TFileListBox::watch()
{
    const QStringList watched = m_watcher.directories();
    if (watched == QStringList {m_directory})
        return;
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    m_watcher.addPath(m_directory);
}

int TFileListBox::rowOf(const QString &name) const
{
    for (int row = 0; row < count(); ++row)
        if (item(row)->text() == name)
            return row;
    return -1;
}

QItemSelectionModel::SelectionFlags TFileListBox::selectionCommand(const QModelIndex &index,
                                                                   const QEvent *event) const
{
    return keepingTheChoice(QListWidget::selectionCommand(index, event), index, *selectionModel());
}
