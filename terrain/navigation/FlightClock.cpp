/*
 * Holds one flight time that setTime changes only when unlocked, while lockAt moves it regardless.
 */
#include "terrain/navigation/FlightClock.h"

FlightClock& FlightClock::instance()
{
    static FlightClock* clock = new FlightClock();
    return *clock;
}

void FlightClock::setTime(float t)
{
    if (!m_locked)
        m_time = t;
}

void FlightClock::lockAt(float t)
{
    m_time = t;
    m_locked = true;
}

void FlightClock::unlock()
{
    m_locked = false;
}
