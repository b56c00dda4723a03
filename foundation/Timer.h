#pragma once
// The engine's frame timer: elapsed seconds since init() on a monotonic
// high-resolution clock, which can be paused, resumed and set.
//
//   MonotonicTimer timer;
//   timer.init();
//   float t = timer.elapsed();
//
// BaseTimer holds the pause/resume arithmetic over the abstract tick counter
// of a concrete clock; MonotonicTimer reads the steady clock in nanoseconds.
// Win32Timer is the name the engine knows it by. Used on the GUI/GL thread
// only.

#include <cstdint>

class TimerAPI {
public:
    virtual ~TimerAPI();
    // The clock's current tick count.
    virtual std::int64_t counter() const = 0;
    // Ticks per second.
    virtual std::int64_t frequency() const = 0;
    // Makes the elapsed time equal the given seconds.
    virtual void setTime(float seconds) = 0;
    // Seconds since the start (the frozen value while paused).
    virtual float elapsed() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Reads the frequency and the start count; clears paused.
    virtual bool init() = 0;
};

class BaseTimer : public TimerAPI {
public:
    std::int64_t frequency() const override { return m_frequency; }
    void setTime(float seconds) override;
    float elapsed() const override;
    void pause() override;
    void resume() override;
    bool init() override;

    bool isPaused() const { return m_paused; }

protected:
    // The clock's ticks per second, read by init().
    virtual std::int64_t clockFrequency() const = 0;

private:
    std::int64_t m_frequency = 1;
    std::int64_t m_startCount = 0;
    bool m_paused = false;
    float m_pausedTime = 0.0f;
};

class MonotonicTimer : public BaseTimer {
public:
    // Constructed initialised: elapsed() counts from construction.
    MonotonicTimer();
    std::int64_t counter() const override;

protected:
    std::int64_t clockFrequency() const override;
};

using Win32Timer = MonotonicTimer;
