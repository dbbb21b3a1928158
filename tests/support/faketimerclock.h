#pragma once

#include "ttimer.h"
#include "ttimerclock.h"

#include <cstdint>
#include <map>
#include <utility>

// The timers' clock while it exists: time passes only in advance(), and a
// timer due at a millisecond ticks then. Timers due at the same millisecond
// tick in the order their ticks were asked for, as the event loop's do.
class FakeTimerClock final : public TTimerClock
{
public:
    FakeTimerClock() { TTimer::setClock(this); }
    ~FakeTimerClock() override { TTimer::setClock(nullptr); }
    FakeTimerClock(const FakeTimerClock &) = delete;
    FakeTimerClock &operator=(const FakeTimerClock &) = delete;

    int64_t nowMs() const override { return m_now; }
    void schedule(TTimer &timer, int64_t atMs) override { m_due[&timer] = {atMs, m_asked++}; }
    void cancel(TTimer &timer) override { m_due.erase(&timer); }

    // One millisecond: the time moves on, then every timer due ticks (unless
    // the test ticks them itself).
    void advanceOne(bool tickDueTimers = true)
    {
        ++m_now;
        while (tickDueTimers) {
            auto next = m_due.end();
            for (auto due = m_due.begin(); due != m_due.end(); ++due)
                if (due->second.first <= m_now
                    && (next == m_due.end() || due->second < next->second))
                    next = due;
            if (next == m_due.end())
                return;
            TTimer &timer = *next->first;
            m_due.erase(next);
            timer.tick();
        }
    }

private:
    int64_t m_now = 0;
    uint64_t m_asked = 0;
    // Each timer's tick: when, and the order it was asked for in.
    std::map<TTimer *, std::pair<int64_t, uint64_t>> m_due;
};
