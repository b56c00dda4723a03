#pragma once
// The engine's frame timer: elapsed seconds since start() on a monotonic
// high-resolution clock, which can be paused, resumed and set.
//
//   Win32Timer timer;
//   timer.start();
//   double t = timer.getTime();
//
// Time is kept and returned in double seconds: a float would lose the
// millisecond after about four hours and be down to 8 ms steps after a day,
// while a double keeps sub-microsecond steps for centuries.
//
// BaseTimer is the bare interface, TimerAPI the one the engine keeps its
// process-wide instance as; Win32Timer reads the steady clock in nanoseconds
// (the name is the one the rest of the program knows the timer by). Used on
// the GUI/GL thread only.

#include <cstdint>

class BaseTimer {
public:
    virtual ~BaseTimer();
    // The clock's current tick count.
    virtual std::uint64_t getTicks() const = 0;
    // Ticks per second.
    virtual std::uint64_t getFrequency() const = 0;
    // Makes the elapsed time equal the given seconds (while paused: the
    // frozen value).
    virtual void setTime(double seconds) = 0;
    // Seconds since the start (the frozen value while paused).
    virtual double getTime() const = 0;
    // Freezes the elapsed time.
    virtual void pause() = 0;
    // Continues counting from the frozen value.
    virtual void resume() = 0;
};

class TimerAPI : public BaseTimer {
};

class Win32Timer : public TimerAPI {
public:
    // Constructed started: getTime() counts from construction.
    Win32Timer();

    std::uint64_t getTicks() const override;
    std::uint64_t getFrequency() const override { return m_frequency; }
    void setTime(double seconds) override;
    double getTime() const override;
    void pause() override;
    void resume() override;

    // Reads the frequency and the start tick, clears paused; true.
    virtual bool start();

    bool isPaused() const { return m_paused; }

protected:
    // The clock's ticks per second, read by start().
    virtual std::uint64_t clockFrequency() const;

private:
    std::uint64_t m_frequency = 1;
    std::uint64_t m_startTick = 0;
    bool m_paused = false;
    double m_pausedTime = 0.0;
};
