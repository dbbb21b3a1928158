/*
 * Checks the failure text, the application title and the modal message and failure windows.
 * runGuarded turns an exception into text and passes it to the display, which is either a sink set
 * by the test or a real box. The sinks are global, so cases that set one must clear it again, or
 * later cases that wait for a real window would not see one. Real windows block their caller, so
 * their checks are scheduled first and run inside the window's own event loop.
 */
#include "applicationtitle.h"
#include "dialogs.h"
#include "qstringprint.h"
#include "ttimer.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(FailureText, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt)
{
    // The last character decides. Letters, digits and the slash have codes above the full stop
    // (46) and get one added: 5 is 53 and / is 47. The exclamation mark, closing bracket, blank
    // and comma lie below it and stay as they are, and so does a full stop itself. An empty
    // message has no last character and remains empty.
    const std::pair<QString, QString> cases[] = {
        {"No MCI device open", "No MCI device open."},
        {"Already done.", "Already done."},
        {"Stop!", "Stop!"},
        {"I/O error (32)", "I/O error (32)"},
        {"Trailing blank ", "Trailing blank "},
        {"Ends in a digit 5", "Ends in a digit 5."},
        {"Ends in a slash/", "Ends in a slash/."},
        {"Ends in a comma,", "Ends in a comma,"},
        {"", ""},
    };
    for (const auto &[message, shown] : cases)
        EXPECT_EQ(failureText(message), shown) << message.toStdString();
}

TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstDotWithTheRestInLowerCase)
{
    // The folder part goes first, or the leading dot of ./build/LARK would cut the title to
    // nothing. The first letter keeps its case, so LARK gives Lark but larkhaven stays small.
    const std::pair<QString, QString> cases[] = {
        {"larkhaven", "larkhaven"}, {"LarkHaven.EXE", "Larkhaven"},
        {"my.Prog.exe", "my"},      {"/usr/bin/larkhaveninstaller", "larkhaveninstaller"},
        {"./build/LARK", "Lark"},
    };
    for (const auto &[path, title] : cases)
        EXPECT_EQ(applicationTitle(path), title) << path.toStdString();
}

class FailureDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setFailureSink([this](const QString &text) { failures << text; });
    }
    void TearDown() override
    {
        // Both global sinks are emptied, because they would otherwise point into a destroyed
        // fixture and keep the real windows from opening.
        setFailureSink({});
        setMessageSink({});
    }

    QStringList failures;
};

TEST_F(FailureDisplayTest, RunGuardedShowsAnyFailureAndNeverRethrows)
{
    EXPECT_NO_THROW(runGuarded([] { throw std::runtime_error("No MCI device open"); }));
    // An int carries no message, so all that is asked of the text below is that it is not empty.
    EXPECT_NO_THROW(runGuarded([] { throw 42; }));
    int ran = 0;
    runGuarded([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[0], "No MCI device open.");
    EXPECT_FALSE(failures[1].isEmpty());
}

TEST_F(FailureDisplayTest, MessagesAreDecodedFromTheLocalEncoding)
{
    // The bytes depend on the locale, which may be unable to hold the accented letter. The
    // expected text is therefore decoded from these same bytes, not taken from the original
    // string.
    const QByteArray bytes = QString::fromUtf8("Caf\u00e9 not found").toLocal8Bit();
    runGuarded([&] { throw std::runtime_error(bytes.toStdString()); });
    EXPECT_EQ(failures, QStringList {QString::fromLocal8Bit(bytes) + "."});
}

TEST_F(FailureDisplayTest, OnlyOneFailureDisplayIsOpenAtATime)
{
    // The display runs the event loop; a failure raised meanwhile goes to
    // standard error instead of a second display.
    setFailureSink([this](const QString &text) {
        failures << text;
        // Raised while the first failure is still being displayed, as could happen in a box's
        // event loop. Were it displayed too, this sink would call itself without end.
        runGuarded([] { throw std::runtime_error("second"); });
    });
    testing::internal::CaptureStderr();
    runGuarded([] { throw std::runtime_error("first"); });
    const std::string errorOutput = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failures, QStringList {"first."});
    EXPECT_NE(errorOutput.find("second."), std::string::npos);

    // Once it is closed the next failure is shown again.
    runGuarded([] { throw std::runtime_error("third"); });
    EXPECT_EQ(failures, QStringList({"first.", "third."}));
}

TEST_F(FailureDisplayTest, TheApplicationShowsAFailureThatEscapesAnEventAndGoesOn)
{
    class Throwing : public QObject
    {
    public:
        bool event(QEvent *) override { throw std::runtime_error("escaped"); }
    } receiver;
    QEvent event(QEvent::User);
    // A plain QApplication would let the exception out of sendEvent, so the running application
    // object has to catch it while delivering the event.
    EXPECT_TRUE(QCoreApplication::sendEvent(&receiver, &event));
    EXPECT_EQ(failures, QStringList {"escaped."});
}

TEST(Application, TitleComesFromTheExecutable)
{
    // value(0) gives an empty string instead of failing when there are no arguments.
    const QString title = applicationTitle(QCoreApplication::arguments().value(0));
    EXPECT_FALSE(title.isEmpty());
    EXPECT_EQ(QApplication::applicationName(), title);
    EXPECT_EQ(QApplication::applicationDisplayName(), title);
}

TEST(MessageSink, RecordsInsteadOfShowing)
{
    QStringList messages;
    // With a sink set, ShowMessage returns without opening a window, so no one has to close it.
    setMessageSink([&](const QString &message) { messages << message; });
    ShowMessage("Error:- File Problem");
    setMessageSink({});
    EXPECT_EQ(messages, QStringList {"Error:- File Problem"});
}

// Runs check on the modal window once it is open, then closes it with closer.
template<class Check>
void whenModalOpens(Check check)
{
    // Call this before opening the window: the opening call blocks, and the timer then ticks in
    // the window's event loop. The check has to close the window itself, or that call does not
    // return.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, check] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before the check runs, so the check happens once even if it lets further
            // events through. Deletion is put off because the timer is still emitting the signal
            // that runs this function.
            poll->stop();
            poll->deleteLater();
            check(modal);
        }
    });
    poll->start(5);
}

TEST(MessageDialog, IsTitledWithTheApplicationAndHasOneDefaultOkButton)
{
    // Proves that the check ran. Without it the case would pass if no window had opened.
    bool checked = false;
    whenModalOpens([&](QWidget *modal) {
        EXPECT_EQ(modal->windowTitle(), QApplication::applicationName());
        const auto labels = modal->findChildren<QLabel *>();
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0]->text(), "Error:- File Problem");
        EXPECT_TRUE(labels[0]->wordWrap());
        EXPECT_LE(modal->width(), modal->screen()->availableGeometry().width() / 2 + 60);
        const auto buttons = modal->findChildren<QPushButton *>();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons[0]->text(), "OK");
        EXPECT_TRUE(buttons[0]->isDefault());
        checked = true;
        // Escape dismisses it as well as OK.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(modal, &escape);
    });
    ShowMessage("Error:- File Problem");
    EXPECT_TRUE(checked);
}

// One line when the message fits in half the screen's width, wrapped at that
// width when it does not; the dialog centred on the screen either way.
TEST(MessageDialog, IsOneLineWhenItFitsAndCentredOnTheScreen)
{
    // 22 characters repeated 40 times, 880 in all, to be wider than half the screen.
    const QString longMessage = QString("Error:- File Problem. ").repeated(40);
    for (const QString &message : {QString("Error:- File Already in use."), longMessage}) {
        bool checked = false;
        whenModalOpens([&](QWidget *modal) {
            const QRect screen = modal->screen()->availableGeometry();
            const auto *label = modal->findChild<QLabel *>();
            const int lineHeight = label->fontMetrics().height();
            if (message == longMessage) {
                // Two line heights separate the cases: one line with its margins stays below,
                // wrapped text goes above.
                EXPECT_GT(label->height(), 2 * lineHeight);
                EXPECT_LE(label->width(), screen.width() / 2);
            } else {
                EXPECT_LT(label->height(), 2 * lineHeight);
            }
            const QPoint offCentre = modal->frameGeometry().center() - screen.center();
            // Halving odd sizes can shift the centre by a pixel, so a distance of 1 is accepted.
            EXPECT_LE(offCentre.manhattanLength(), 1) << offCentre.x() << "," << offCentre.y();
            checked = true;
            modal->findChild<QPushButton *>()->click();
        });
        ShowMessage(message);
        EXPECT_TRUE(checked);
    }
}

TEST(MessageDialog, KeepsEnabledTimersTicking)
{
    TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    timer.setInterval(1);
    timer.setEnabled(true);
    whenModalOpens([&](QWidget *modal) {
        auto *dismiss = new QTimer(modal);
        QObject::connect(dismiss, &QTimer::timeout, [&, modal] {
            // The window closes only after three ticks, which must therefore come while it is
            // open. The dismissing timer belongs to the window and goes with it.
            if (ticks >= 3)
                modal->findChild<QPushButton *>()->click();
        });
        dismiss->start(1);
    });
    ShowMessage("Recording");
    EXPECT_GE(ticks, 3);
}

TEST(FailureBox, IsACriticalBoxWithTheFailureTextAndOneOkButton)
{
    bool checked = false;
    whenModalOpens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // The pointer is used right below, so a window of another class ends the check here.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->windowTitle(), QApplication::applicationName());
        EXPECT_EQ(box->text(), "No MCI device open.");
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        checked = true;
        // A failure while the box is open goes to standard error.
        testing::internal::CaptureStderr();
        // The box opened by the outer runGuarded is still up, so this nested failure must not open
        // a second one.
        runGuarded([] { throw std::runtime_error("meanwhile"); });
        EXPECT_NE(testing::internal::GetCapturedStderr().find("meanwhile."), std::string::npos);
        box->button(QMessageBox::Ok)->click();
    });
    runGuarded([] { throw std::runtime_error("No MCI device open"); });
    EXPECT_TRUE(checked);
}

} // namespace
