#include "dialogs.h"

#include "ttimer.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace {

std::function<void(const QString &)> &messageSink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}

std::function<void(const QString &)> &failureSink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}

// Set while a failure display is open: the event loop runs underneath it, and a
// timer that keeps failing must not stack up boxes.
bool failureShowing = false;

QRect screenArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// The whole window, frame included, centred on the screen.
void centreOnScreen(QWidget &window)
{
    QRect frame = window.frameGeometry();
    frame.moveCenter(screenArea().center());
    window.move(frame.topLeft());
}

// Centred once more when shown: only then does a window manager's frame count.
class MessageDialog : public QDialog
{
protected:
    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        centreOnScreen(*this);
    }
};

void showMessageDialog(const QString &message)
{
    MessageDialog dialog;
    dialog.setWindowTitle(QApplication::applicationName());
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *text = new QLabel(message);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // As wide as the text and at most half the screen: a short message stays
    // on one line, a long one wraps at half the screen's width.
    const int halfScreen = screenArea().width() / 2;
    const QRect lines = text->fontMetrics().boundingRect(QRect(0, 0, halfScreen, 0x7fff),
                                                         Qt::TextWordWrap, message);
    text->setFixedWidth(std::min(lines.width() + 1, halfScreen));

    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setDefault(true);
    // Escape rejects a QDialog, so OK is the cancel button as well.
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    layout->activate();
    centreOnScreen(dialog);
    dialog.exec();
}

void showFailureBox(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}

void printToStandardError(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", QApplication::applicationName().toLocal8Bit().constData(),
                 text.toLocal8Bit().constData());
}

QString failureMessage(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Unknown failure");
    }
}

} // namespace

void ShowMessage(const QString &message)
{
    if (messageSink())
        messageSink()(message);
    else
        showMessageDialog(message);
}

void showFailure(const std::exception_ptr &failure)
{
    if (!failure)
        return;
    const QString text = failureText(failureMessage(failure));
    if (failureShowing) {
        printToStandardError(text);
        return;
    }
    failureShowing = true;
    try {
        if (failureSink())
            failureSink()(text);
        else
            showFailureBox(text);
    } catch (...) {
        // The display itself failed; the failure must not be lost.
        printToStandardError(text);
    }
    failureShowing = false;
}

QString failureText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void setMessageSink(std::function<void(const QString &message)> sink)
{
    messageSink() = std::move(sink);
}

void setFailureSink(std::function<void(const QString &text)> sink)
{
    failureSink() = std::move(sink);
}

void runGuarded(const std::function<void()> &handler)
{
    // The timers catch up before the handler reads what they keep, and look
    // again at what it changed.
    const TTimer::EventScope event;
    try {
        handler();
    } catch (...) {
        showFailure(std::current_exception());
    }
}
