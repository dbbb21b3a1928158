#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

// A picture that takes mouse clicks only while it is visible; a double-click
// is one click.
class TImage : public QWidget
{
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);

    void setPicture(const QImage &picture);
    const QImage &picture() const;

    std::function<void()> OnClick;

    // What a user's click does: nothing while the image, or a panel holding it, is
    // hidden or disabled.
    void userClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
    // The release that ends a double-click's second press is not another click.
    bool m_releaseEndsDoubleClick = false;
};
