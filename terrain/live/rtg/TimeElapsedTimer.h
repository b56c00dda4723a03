#pragma once
// A repeating timer that tells, with every tick, how many milliseconds
// went by since the previous tick (or since it was started): the clock of
// an animation that advances by the time that really passed, however late
// the event loop delivers a tick. The clock is monotonic and restarted at
// the moment a tick is measured, so time spent in the receivers of one
// tick counts into the next.
//
//   TimeElapsedTimer timer;
//   QObject::connect(&timer, &TimeElapsedTimer::timeout, [](int elapsed) { ... });
//   timer.start(100);
//
// GUI thread only (or the thread of its event loop).

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class TimeElapsedTimer : public QObject {
    Q_OBJECT
public:
    explicit TimeElapsedTimer(QObject* parent = nullptr);
    ~TimeElapsedTimer() override;

    bool isActive() const { return m_timer->isActive(); }
    void setInterval(int msec) { m_timer->setInterval(msec); }
    int interval() const { return m_timer->interval(); }
    void setSingleShot(bool singleShot) { m_timer->setSingleShot(singleShot); }
    bool isSingleShot() const { return m_timer->isSingleShot(); }

Q_SIGNALS:
    void timeout(int elapsed);

public Q_SLOTS:
    // Start the clock, then the timer (with this interval, or its own).
    void start(int msec);
    void start();
    void stop();

private Q_SLOTS:
    void handleTimeout();

private:
    QTimer* m_timer;
    QElapsedTimer m_clock;
};
