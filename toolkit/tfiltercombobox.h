#pragma once

#include <QComboBox>

class TFileListBox;

// Holds a filter text ("name|mask"); never shown and never acted on.
class TFilterComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TFilterComboBox(QWidget *parent = nullptr);

    QString Filter() const;
    void setFilter(const QString &filter);
    TFileListBox *FileList = nullptr;

private:
    QString m_filter;
};
