#include "foundation/Timer.h"

#include <chrono>

BaseTimer::~BaseTimer() = default;

Win32Timer::Win32Timer()
{
    // Not through the virtual call: a subclass's clock is not there yet.
    Win32Timer::start();
}

bool Win32Timer::start()
{
    m_frequency = clockFrequency();
    if (m_frequency == 0)
        m_frequency = 1;
    m_startTick = getTicks();
    m_paused = false;
    m_pausedTime = 0.0;
    return true;
}

std::uint64_t Win32Timer::getTicks() const
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint64_t Win32Timer::clockFrequency() const
{
    return 1000000000;
}

double Win32Timer::getTime() const
{
    if (m_paused)
        return m_pausedTime;
    // Signed difference: a start tick moved into the future by setTime of a
    // negative time gives a negative elapsed time, not a huge one.
    const auto ticks = static_cast<std::int64_t>(getTicks() - m_startTick);
    return static_cast<double>(ticks) / static_cast<double>(m_frequency);
}

void Win32Timer::setTime(double seconds)
{
    if (m_paused) {
        m_pausedTime = seconds;
        return;
    }
    // Clamp what no clock can represent (NaN, or times beyond about 290
    // years) instead of converting it out of range.
    double ticks = seconds * static_cast<double>(m_frequency);
    if (!(ticks > -9.0e18))
        ticks = ticks != ticks ? 0.0 : -9.0e18;
    else if (ticks > 9.0e18)
        ticks = 9.0e18;
    m_startTick = getTicks() - static_cast<std::uint64_t>(static_cast<std::int64_t>(ticks));
}

void Win32Timer::pause()
{
    m_pausedTime = getTime();
    m_paused = true;
}

void Win32Timer::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    setTime(m_pausedTime);
}
