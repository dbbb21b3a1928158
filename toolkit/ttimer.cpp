#include "ttimer.h"

#include "dialogs.h"

TTimer::TTimer(QObject *parent)
    : QObject(parent)
    , m_timer(this)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TTimer::tick);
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
    if (enabled)
        m_timer.start();
    else
        m_timer.stop();
}

int TTimer::Interval() const
{
    return m_timer.interval();
}

void TTimer::setInterval(int milliseconds)
{
    // A running QTimer restarts its period with the new interval.
    m_timer.setInterval(milliseconds);
}

void TTimer::tick()
{
    // A failing tick is shown and the timer keeps running.
    if (m_enabled && OnTimer)
        runGuarded(OnTimer);
}
