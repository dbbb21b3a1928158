#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// A periodic timer. A failure escaping OnTimer reaches the failure display and
// the timer stays enabled. An interval of 1 ms means as often as the platform allows.
class TTimer : public QObject
{
    Q_OBJECT
public:
    explicit TTimer(QObject *parent = nullptr);

    bool Enabled() const;
    // Setting the value it already has does nothing; enabling starts a new period.
    void setEnabled(bool enabled);
    int Interval() const;
    void setInterval(int milliseconds);

    std::function<void()> OnTimer;

    // Runs one tick as the event loop would (for tests): nothing while disabled.
    void tick();

private:
    QTimer m_timer;
    bool m_enabled = false;
};
