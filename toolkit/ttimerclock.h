#pragma once

#include <cstdint>

class TTimer;

// When timers tick. By default the event loop's own clock; a test puts a clock
// of its own in place, whose time passes only when the test says.
class TTimerClock
{
public:
    virtual ~TTimerClock() = default;

    virtual int64_t nowMs() const = 0;
    // The timer's next tick, at the given time; replaces the one asked for before.
    virtual void schedule(TTimer &timer, int64_t atMs) = 0;
    virtual void cancel(TTimer &timer) = 0;
};
