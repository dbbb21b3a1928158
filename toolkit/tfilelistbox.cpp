#include "tfilelistbox.h"

#include "dialogs.h"
#include "drives.h"
#include "fileerror.h"
#include "filenamebytes.h"
#include "singlechoice.h"
#include "tdirectorylistbox.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

TFileListBox::TFileListBox(QWidget *parent)
    : QListWidget(parent)
    , m_directory(currentFolder())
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
    return Drives::join(m_directory, nameOf(*item));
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

    const QFileInfo file(QDir(currentFolder()), name);
    const QString folder = QDir::cleanPath(file.absolutePath());
    if (DirList)
        DirList->setDirectory(folder);
    else
        setDirectory(folder);
    if (m_directory != folder)
        throw EInOutError(FileErrorCode::NotFound);

    int row = rowOf(file.fileName());
    std::error_code error;
    if (row < 0
        && fs::is_regular_file(encodeFileName(file.absoluteFilePath()).toStdString(), error)) {
        const QString mask = m_mask;
        setMask(patternMatching(file.fileName()));
        row = rowOf(file.fileName());
        // The user's way back: the list shows what it showed before.
        if (row < 0)
            setMask(mask);
    }
    if (row < 0)
        throw EInOutError(FileErrorCode::NotFound);
    setCurrentRow(row);
}

QString TFileListBox::patternMatching(const QString &name)
{
    // "[" and "]" would open a character class and ";" would end the pattern;
    // blanks at either end would be trimmed away; a byte that is not UTF-8 is
    // matched as it is shown. "?" matches each of them.
    QString pattern = displayedFileName(name);
    for (QChar &c : pattern)
        if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char(';')
            || c == QChar::ReplacementCharacter)
            c = QLatin1Char('?');
    for (qsizetype i = 0; i < pattern.size() && pattern[i] == QLatin1Char(' '); ++i)
        pattern[i] = QLatin1Char('?');
    for (qsizetype i = pattern.size() - 1; i >= 0 && pattern[i] == QLatin1Char(' '); --i)
        pattern[i] = QLatin1Char('?');
    return pattern;
}

void TFileListBox::Update()
{
    read();
}

QListWidgetItem *TFileListBox::chosenItem() const
{
    QListWidgetItem *current = currentItem();
    return current && current->isSelected() ? current : nullptr;
}

void TFileListBox::userSelect(int row)
{
    if (row < 0 || row >= count() || item(row) == chosenItem())
        return;
    setCurrentRow(row);
    if (OnClick)
        runGuarded(OnClick);
}

void TFileListBox::mousePressEvent(QMouseEvent *event)
{
    const QListWidgetItem *pressed = itemAt(event->position().toPoint());
    // A click on the chosen file (a Ctrl+click too, which would only take the
    // choice away) changes nothing, so it fires nothing.
    const bool chosen = pressed && pressed == chosenItem();
    QListWidget::mousePressEvent(event);
    m_pressedOnItem = event->button() == Qt::LeftButton && pressed && !chosen;
}

void TFileListBox::mouseReleaseEvent(QMouseEvent *event)
{
    QListWidget::mouseReleaseEvent(event);
    const bool clicked = m_pressedOnItem && event->button() == Qt::LeftButton;
    m_pressedOnItem = false;
    if (clicked && currentItem() && OnClick)
        runGuarded(OnClick);
}

void TFileListBox::keyPressEvent(QKeyEvent *event)
{
    const QListWidgetItem *before = chosenItem();
    QListWidget::keyPressEvent(event);
    if (chosenItem() != before && chosenItem() && OnClick)
        runGuarded(OnClick);
}

void TFileListBox::read()
{
    setCurrentFolder(m_directory);
    list();
}

void TFileListBox::list()
{
    // Matched as QDir matches its name filters, letter case ignored.
    std::vector<QRegularExpression> patterns;
    for (const QString &pattern : m_mask.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns.emplace_back(QRegularExpression::wildcardToRegularExpression(pattern.trimmed()),
                              QRegularExpression::CaseInsensitiveOption);

    // The folder is read as bytes, so that a name that is not UTF-8 is listed
    // and opened as it is on disk.
    struct Entry
    {
        QString shown;
        QString name;
    };
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::directory_iterator entry(encodeFileName(m_directory).toStdString(), error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string bytes = entry->path().filename().string();
        // Plain, visible files: no folders, pipes, devices or dangling links.
        std::error_code typeError;
        if (bytes.starts_with('.') || !entry->is_regular_file(typeError))
            continue;
        Entry listed;
        listed.name = decodeFileName(QByteArray::fromStdString(bytes));
        listed.shown = displayedFileName(listed.name);
        if (std::any_of(patterns.begin(), patterns.end(), [&](const QRegularExpression &pattern) {
                return pattern.match(listed.shown).hasMatch();
            }))
            entries.push_back(std::move(listed));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const int byLetters = a.shown.compare(b.shown, Qt::CaseInsensitive);
        if (byLetters != 0)
            return byLetters < 0;
        return a.shown != b.shown ? a.shown < b.shown : a.name < b.name;
    });

    // A re-read that finds the same files leaves the list as it is.
    const bool unchanged = std::ssize(entries) == count()
        && std::all_of(entries.begin(), entries.end(),
                       [this, row = 0](const Entry &listed) mutable {
                           return nameOf(*item(row++)) == listed.name;
                       });
    if (unchanged)
        return;

    // The selected file stays selected while it is still listed, and the list
    // stays scrolled where it was.
    const QString selected
        = currentItem() && currentItem()->isSelected() ? nameOf(*currentItem()) : QString();
    const int scrolled = verticalScrollBar()->value();
    clear();
    for (const Entry &listed : entries) {
        auto *item = new QListWidgetItem(listed.shown, this);
        item->setData(Qt::UserRole, listed.name);
    }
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
        if (nameOf(*item(row)) == name)
            return row;
    return -1;
}

QItemSelectionModel::SelectionFlags TFileListBox::selectionCommand(const QModelIndex &index,
                                                                   const QEvent *event) const
{
    return keepingTheChoice(QListWidget::selectionCommand(index, event), index, *selectionModel());
}

QString TFileListBox::nameOf(const QListWidgetItem &item)
{
    return item.data(Qt::UserRole).toString();
}

void TFileListBox::paintEvent(QPaintEvent *event)
{
    QListWidget::paintEvent(event);
    if (count() > 0 || !hasFocus())
        return;
    QPainter painter(viewport());
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = viewport()->rect();
    option.backgroundColor = palette().color(QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void TFileListBox::focusInEvent(QFocusEvent *event)
{
    QListWidget::focusInEvent(event);
    viewport()->update();
}

void TFileListBox::focusOutEvent(QFocusEvent *event)
{
    QListWidget::focusOutEvent(event);
    viewport()->update();
}
