#include "dialogs.h"
#include "faketimerclock.h"
#include "qstringprint.h"
#include "ttimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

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

// A timer told when a tick can next change something, on a clock of the test's.
class SleepingTimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto *timer : {&first, &second}) {
            timer->setInterval(1);
            timer->addNextChange(
                [this, timer] { return timer == &first ? firstNext : secondNext; });
        }
        first.OnTimer = [this] { tickedAt.push_back({1, clock.nowMs()}); };
        second.OnTimer = [this] { tickedAt.push_back({2, clock.nowMs()}); };
    }

    void pass(int milliseconds)
    {
        for (int i = 0; i < milliseconds; ++i)
            clock.advanceOne();
    }

    FakeTimerClock clock;
    TTimer first, second;
    std::optional<int64_t> firstNext, secondNext;
    // Which timer ticked, and when.
    std::vector<std::pair<int, int64_t>> tickedAt;
};

TEST_F(SleepingTimerTest, TicksWhenItsNextChangeIsDueOrAnEventWakesIt)
{
    first.setEnabled(true);
    pass(100);
    // Enabling starts a period; then nothing changes by itself.
    EXPECT_EQ(tickedAt, (std::vector<std::pair<int, int64_t>> {{1, 1}}));

    tickedAt.clear();
    firstNext = 30;
    // Before the handler, the timer that slept a whole interval catches up;
    // an interval after it, it ticks again and then sleeps until its answer.
    runGuarded([] {});
    pass(70);
    EXPECT_EQ(tickedAt,
              (std::vector<std::pair<int, int64_t>> {{1, 100}, {1, 101}, {1, 131}, {1, 161}}));

    // Asked again at each tick: an answer of 0 is the next millisecond.
    tickedAt.clear();
    firstNext = 0;
    pass(30);
    ASSERT_EQ(tickedAt.size(), 10u);
    EXPECT_EQ(tickedAt.front().second, 191);
    EXPECT_EQ(tickedAt.back().second, 200);
    firstNext.reset();
    pass(100);
    EXPECT_EQ(tickedAt.back().second, 201);

    // A timer with nothing to ask ticks at its interval.
    TTimer plain;
    int plainTicks = 0;
    plain.OnTimer = [&plainTicks] { ++plainTicks; };
    plain.setInterval(5);
    plain.setEnabled(true);
    pass(50);
    EXPECT_EQ(plainTicks, 10);
}

TEST_F(SleepingTimerTest, WhatATickChangesIsActedOnByTheOtherTimers)
{
    first.setEnabled(true);
    second.setEnabled(true);
    pass(10);
    tickedAt.clear();
    // The first timer's tick leaves work for the second: made after it, the
    // second acts in the same millisecond, as in one pass of the event loop.
    first.OnTimer = [this] {
        tickedAt.push_back({1, clock.nowMs()});
        secondNext = 0;
    };
    second.OnTimer = [this] {
        tickedAt.push_back({2, clock.nowMs()});
        secondNext.reset();
    };
    firstNext = 5;
    runGuarded([] {});
    pass(10);
    EXPECT_EQ(tickedAt,
              (std::vector<std::pair<int, int64_t>> {
                  {1, 10}, {2, 10}, {1, 11}, {2, 11}, {1, 16}, {2, 16}}));
}

} // namespace
