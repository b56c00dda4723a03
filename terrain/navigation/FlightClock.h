#pragma once
// The process-wide playback clock of camera flights. Playback writes the
// elapsed flight time into it every frame and reads it back before placing
// the camera; a video renderer holds (locks) it at the time of the frame it
// produces, so that a flight advances by exactly one video frame per
// rendered image instead of by wall-clock time. While locked, setTime is
// ignored; lockAt moves the held time.
//
// GUI thread only; "locked" is a logical hold, not a thread lock.

class FlightClock {
public:
    // Created on first use (time 0, rate 1, unlocked), never destroyed.
    static FlightClock& instance();

    float time() const { return m_time; }
    // Playback rate factor (read by path playback).
    float rate() const { return m_rate; }
    bool isLocked() const { return m_locked; }
    // Ignored while locked.
    void setTime(float t);
    void lockAt(float t);
    // The time keeps its last value.
    void unlock();

private:
    FlightClock() = default;
    float m_time = 0.0f;
    float m_rate = 1.0f;
    bool m_locked = false;
};
