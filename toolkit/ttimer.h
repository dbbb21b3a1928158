#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TTimerClock;

// A timer for handlers whose ticks are not observable in themselves, only
// their effects. Before it sleeps, the timer asks its next-change functions
// when a tick could next change anything, and sleeps until the earliest
// answer (at least a millisecond, even below its interval: a tick is never
// harmful, only a late one; at most 60 ms, as longer sleeps were seen to end
// late); with none to ask, it ticks at its interval.
// Events wake every enabled timer: just before an event's handler runs, a
// timer that has slept a whole interval ticks, as a periodic one would have,
// so the handler reads what a periodic timer would have left; an interval
// after the handler, or at its next change if sooner, each ticks again. So
// every effect shows when a tick at every interval would have made it, and
// an idle window does not wake.
// A failure escaping OnTimer reaches the failure display and the timer stays enabled.
class TTimer : public QObject
{
    Q_OBJECT
public:
    // Milliseconds from now until the first tick that could change something
    // that no event changes first; nullopt when nothing changes by itself.
    using NextChange = std::function<std::optional<int64_t>()>;

    explicit TTimer(QObject *parent = nullptr);
    ~TTimer() override;

    bool Enabled() const;
    // Setting the value it already has does nothing; enabling starts a new period.
    void setEnabled(bool enabled);
    int Interval() const;
    void setInterval(int milliseconds);

    std::function<void()> OnTimer;

    // Each part of the program that knows of something changing by itself adds
    // its own; the timer takes the earliest answer.
    void addNextChange(NextChange nextChange);

    // Runs one tick as the event loop would (for tests): nothing while disabled.
    void tick();

    // Held by an event's entry point from before the input takes effect until
    // after its handler; one inside another counts once.
    class EventScope
    {
    public:
        EventScope() { beforeEvent(); }
        ~EventScope() { afterEvent(); }
        EventScope(const EventScope &) = delete;
        EventScope &operator=(const EventScope &) = delete;
    };

    // The clock every timer ticks by; nullptr: the event loop's.
    static void setClock(TTimerClock *clock);

private:
    static void beforeEvent();
    static void afterEvent();
    // The next tick comes at the latest this long from now, and no sooner than soonest.
    void tickWithin(int64_t milliseconds, int64_t soonest = 1);
    void cancelTick();
    std::optional<int64_t> nextChangeIn() const;
    void sleepUntilNextChange();

    QTimer m_timer;
    int m_interval = 1000;
    bool m_enabled = false;
    std::optional<int64_t> m_dueMs;
    int64_t m_lastTickMs = 0;
    std::vector<NextChange> m_nextChanges;
};
