#include "ttimer.h"

#include "dialogs.h"
#include "ttimerclock.h"

#include <algorithm>
#include <chrono>

namespace {

TTimerClock *timerClock = nullptr;
// The longest sleep while a change is due: on this loaded machine, with sleeps
// as long as the next change, a line of timed lyrics lit by Play was now and
// then 23 to 132 ms late (bench/lyrics_follow.sh, 6 runs in 9), with sleeps of
// at most 60 ms never more than 10 ms (3 runs), at 20 ms never more than 6.
constexpr int64_t longestSleepMs = 60;
// Events and ticks under way: an event inside another, or inside a tick, is part of it.
int eventDepth = 0;

// Every timer, in the order they were made.
std::vector<TTimer *> &allTimers()
{
    static std::vector<TTimer *> timers;
    return timers;
}

int64_t nowMs()
{
    if (timerClock)
        return timerClock->nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TTimer::TTimer(QObject *parent)
    : QObject(parent)
    , m_timer(this)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TTimer::tick);
    allTimers().push_back(this);
}

TTimer::~TTimer()
{
    if (timerClock)
        timerClock->cancel(*this);
    std::erase(allTimers(), this);
}

bool TTimer::Enabled() const
{
    return m_enabled;
}

void TTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    cancelTick();
    if (enabled) {
        m_lastTickMs = nowMs();
        tickWithin(m_interval);
    }
}

int TTimer::Interval() const
{
    return m_interval;
}

void TTimer::setInterval(int milliseconds)
{
    m_interval = std::max(1, milliseconds);
    // A running timer starts a new period with the new interval.
    if (m_enabled) {
        cancelTick();
        tickWithin(m_interval);
    }
}

void TTimer::addNextChange(NextChange nextChange)
{
    m_nextChanges.push_back(std::move(nextChange));
}

void TTimer::tick()
{
    if (!m_enabled)
        return;
    // Called early (a test, an event), the tick asked for before is this one.
    cancelTick();
    m_lastTickMs = nowMs();
    ++eventDepth;
    // A failing tick is shown and the timer keeps running.
    try {
        if (OnTimer)
            OnTimer();
    } catch (...) {
        showFailure(std::current_exception());
    }
    --eventDepth;
    if (m_enabled)
        sleepUntilNextChange();
    // What this tick changed may be what another timer acts on: one made
    // after this one acts on it at once, as its tick in the same pass of a
    // periodic pair would; one made before, a millisecond later.
    bool later = false;
    for (TTimer *timer : allTimers()) {
        if (timer == this) {
            later = true;
            continue;
        }
        if (timer->m_enabled && !timer->m_nextChanges.empty())
            if (const std::optional<int64_t> in = timer->nextChangeIn())
                timer->tickWithin(*in, later ? 0 : 1);
    }
}

void TTimer::beforeEvent()
{
    if (eventDepth++ > 0)
        return;
    const int64_t now = nowMs();
    // A copy: a tick may switch timers on and off, but makes or destroys none.
    const std::vector<TTimer *> timers = allTimers();
    for (TTimer *timer : timers)
        if (timer->m_enabled && !timer->m_nextChanges.empty()
            && now - timer->m_lastTickMs >= timer->m_interval) {
            // As a tick of its own, not part of the event.
            --eventDepth;
            timer->tick();
            ++eventDepth;
        }
}

void TTimer::afterEvent()
{
    if (--eventDepth > 0)
        return;
    // Sooner than an interval where the handler left a change due: a timer
    // of 10 ms started by the handler would sleep up to 10 ms past it.
    for (TTimer *timer : allTimers())
        if (timer->m_enabled && !timer->m_nextChanges.empty()) {
            const std::optional<int64_t> in = timer->nextChangeIn();
            timer->tickWithin(in ? std::min<int64_t>(*in, timer->m_interval) : timer->m_interval);
        }
}

void TTimer::setClock(TTimerClock *clock)
{
    timerClock = clock;
}

void TTimer::tickWithin(int64_t milliseconds, int64_t soonest)
{
    const int64_t now = nowMs();
    const int64_t at = now + std::max(milliseconds, soonest);
    if (m_dueMs && *m_dueMs <= at)
        return;
    m_dueMs = at;
    if (timerClock)
        timerClock->schedule(*this, at);
    else
        m_timer.start(std::chrono::milliseconds(at - now));
}

void TTimer::cancelTick()
{
    m_dueMs.reset();
    if (timerClock)
        timerClock->cancel(*this);
    else
        m_timer.stop();
}

std::optional<int64_t> TTimer::nextChangeIn() const
{
    std::optional<int64_t> earliest;
    for (const NextChange &nextChange : m_nextChanges)
        if (const std::optional<int64_t> in = nextChange())
            earliest = earliest ? std::min(*earliest, *in) : *in;
    return earliest;
}

void TTimer::sleepUntilNextChange()
{
    if (m_nextChanges.empty()) {
        tickWithin(m_interval);
        return;
    }
    // Nothing changes by itself: the timer sleeps until an event wakes it.
    if (const std::optional<int64_t> in = nextChangeIn())
        tickWithin(std::min(*in, longestSleepMs));
}
