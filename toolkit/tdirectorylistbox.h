#pragma once

#include <QListWidget>

class TFileListBox;
class TDriveComboBox;

// The path of its folder from the drive's root down, then the folder's
// subfolders. Double click or Enter moves into an entry.
class TDirectoryListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget *parent = nullptr);

    QString Directory() const;
    // Moves the list (and its linked file list and drive box) to the folder;
    // a folder that cannot be entered is reported nowhere and changes nothing.
    void setDirectory(const QString &folder);

    void setFileList(TFileListBox *fileList);
    TFileListBox *FileList() const;
    void setDriveCombo(TDriveComboBox *drive);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void enterRow(int row);
    void fill();
    QString m_directory;
    TFileListBox *m_fileList = nullptr;
    TDriveComboBox *m_drive = nullptr;
};
