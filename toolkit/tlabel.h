#pragma once

#include <QLabel>

// A label that sizes itself to its text whenever the text changes, keeping its
// top left corner.
class TLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLabel(QWidget *parent = nullptr);

    // Hides QLabel::setText, which keeps the old size: call it on a TLabel.
    // An empty text keeps the height of a line and the width of a blank.
    void setText(const QString &text);
};
