#include "tfilelistbox.h"

#include "dialogs.h"
#include "drives.h"
#include "fileerror.h"
#include "tdirectorylistbox.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

TFileListBox::TFileListBox(QWidget *parent)
    : QListWidget(parent)
    , m_directory(QDir::currentPath())
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    read();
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
    // blanks at either end would be trimmed away. "?" matches each of them.
    QString pattern = name;
    for (QChar &c : pattern)
        if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char(';'))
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
    QListWidget::mousePressEvent(event);
    m_pressedOnItem = event->button() == Qt::LeftButton && itemAt(event->position().toPoint());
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

    // The selected file stays selected while it is still listed.
    const QString selected
        = currentItem() && currentItem()->isSelected() ? currentItem()->text() : QString();
    clear();
    addItems(names);
    if (!selected.isEmpty())
        setCurrentRow(rowOf(selected));
}

int TFileListBox::rowOf(const QString &name) const
{
    for (int row = 0; row < count(); ++row)
        if (item(row)->text() == name)
            return row;
    return -1;
}
