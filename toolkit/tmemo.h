#pragma once

#include <QPlainTextEdit>
#include <QString>

class QTextCursor;

// A plain-text memo whose text may be broken for display where the file has
// no line end: a block marked as a continued row carries on the line of the
// block before it, and a line separator inside a block is a line end. What is
// copied and what screen readers read is the text with its own line ends.
class TMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TMemo(QWidget *parent = nullptr);

    // The block state of a row that continues the line of the block before it.
    static constexpr int continuedRow = 1;

    // The text between two document positions, with line ends as the lines have them.
    QString lineText(int from, int to) const;

protected:
    QMimeData *createMimeDataFromSelection() const override;
};
