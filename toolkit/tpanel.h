#pragma once

#include <QFrame>

// A framed panel with an outer and optional inner bevel of one pixel.
class TPanel : public QFrame
{
    Q_OBJECT
public:
    enum class Bevel { Raised, RaisedAndLowered };
    explicit TPanel(Bevel bevel, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Bevel m_bevel;
};
