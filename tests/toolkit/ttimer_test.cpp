#include "dialogs.h"
#include "qstringprint.h"
#include "ttimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class TimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setFailureSink([this](const QString &text) { failures << text; });
        timer.OnTimer = [this] { ++ticks; };
    }
    void TearDown() override { setFailureSink({}); }

    // Runs the event loop until the condition holds or a generous limit passes.
    bool processEventsUntil(const std::function<bool()> &condition)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    }

    QTimer *periodTimer() { return timer.findChild<QTimer *>(); }

    TTimer timer;
    int ticks = 0;
    QStringList failures;
};

TEST_F(TimerTest, StartsDisabledAndTicksOnlyWhileEnabled)
{
    EXPECT_FALSE(timer.Enabled());
    timer.tick();
    EXPECT_EQ(ticks, 0);

    timer.setInterval(1);
    timer.setEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    timer.tick();
    EXPECT_EQ(ticks, 1);

    timer.setEnabled(false);
    timer.tick();
    EXPECT_EQ(ticks, 1);
}

TEST_F(TimerTest, TheEventLoopTicksAnEnabledTimerAndNotADisabledOne)
{
    timer.setInterval(1);
    timer.setEnabled(true);
    EXPECT_TRUE(processEventsUntil([this] { return ticks >= 3; }));

    timer.setEnabled(false);
    const int stoppedAt = ticks;
    QThread::msleep(20);
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, stoppedAt);
}

TEST_F(TimerTest, EnablingAnEnabledTimerKeepsItsPeriod)
{
    timer.setInterval(100000);
    timer.setEnabled(true);
    ASSERT_NE(periodTimer(), nullptr);
    const int before = periodTimer()->remainingTime();
    QThread::msleep(20);
    timer.setEnabled(true);
    EXPECT_LT(periodTimer()->remainingTime(), before);

    // Enabling again after disabling does start a new period.
    timer.setEnabled(false);
    timer.setEnabled(true);
    EXPECT_GT(periodTimer()->remainingTime(), 100000 - 20);
}

TEST_F(TimerTest, AFailingTickIsShownAndTheTimerStaysEnabled)
{
    timer.OnTimer = [this] {
        ++ticks;
        throw std::runtime_error("I/O error 5");
    };
    timer.setInterval(1);
    timer.setEnabled(true);
    EXPECT_NO_THROW(timer.tick());
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(failures, QStringList {"I/O error 5."});

    // The event loop goes on ticking it.
    EXPECT_TRUE(processEventsUntil([this] { return ticks >= 3; }));
    EXPECT_GE(failures.size(), 3);
}

TEST_F(TimerTest, AHandlerMaySwitchItsOwnTimerOff)
{
    timer.OnTimer = [this] {
        ++ticks;
        timer.setEnabled(false);
    };
    timer.setInterval(1);
    timer.setEnabled(true);
    EXPECT_TRUE(processEventsUntil([this] { return ticks >= 1; }));
    QThread::msleep(20);
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer.Enabled());
}

} // namespace
