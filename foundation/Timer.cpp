#include "foundation/Timer.h"

#include <chrono>

TimerAPI::~TimerAPI() = default;

bool BaseTimer::init()
{
    m_frequency = clockFrequency();
    if (m_frequency <= 0)
        m_frequency = 1;
    m_startCount = counter();
    m_paused = false;
    m_pausedTime = 0.0f;
    return true;
}

float BaseTimer::elapsed() const
{
    if (m_paused)
        return m_pausedTime;
    return static_cast<float>(static_cast<double>(counter() - m_startCount) / static_cast<double>(m_frequency));
}

void BaseTimer::setTime(float seconds)
{
    if (m_paused) {
        m_pausedTime = seconds;
        return;
    }
    // Clamp what no clock can represent (NaN, or times beyond about 290
    // years) instead of converting it out of range.
    double ticks = static_cast<double>(seconds) * static_cast<double>(m_frequency);
    if (!(ticks > -9.0e18))
        ticks = ticks != ticks ? 0.0 : -9.0e18;
    else if (ticks > 9.0e18)
        ticks = 9.0e18;
    m_startCount = counter() - static_cast<std::int64_t>(ticks);
}

void BaseTimer::pause()
{
    m_pausedTime = elapsed();
    m_paused = true;
}

void BaseTimer::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    setTime(m_pausedTime);
}

MonotonicTimer::MonotonicTimer()
{
    init();
}

std::int64_t MonotonicTimer::counter() const
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t MonotonicTimer::clockFrequency() const
{
    return 1000000000;
}
