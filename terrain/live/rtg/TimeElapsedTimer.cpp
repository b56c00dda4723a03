/*
 * Passes on each QTimer tick with the milliseconds measured by a monotonic clock.
 */
#include "terrain/live/rtg/TimeElapsedTimer.h"

#include <limits>

TimeElapsedTimer::TimeElapsedTimer(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &TimeElapsedTimer::handleTimeout);
}

TimeElapsedTimer::~TimeElapsedTimer() = default;

void TimeElapsedTimer::start(int msec)
{
    m_clock.start();
    m_timer->start(msec);
}

void TimeElapsedTimer::start()
{
    m_clock.start();
    m_timer->start();
}

void TimeElapsedTimer::stop()
{
    m_timer->stop();
}

void TimeElapsedTimer::handleTimeout()
{
    // restart() reads and resets the clock in one step, so no time is lost between two ticks.
    const qint64 elapsed = m_clock.isValid() ? m_clock.restart() : 0;
    Q_EMIT timeout(int(std::min<qint64>(elapsed, std::numeric_limits<int>::max())));
}
