#pragma once
// The multi-touch device ("MULTITOUCH"): touch gestures on the engine widget
// as camera input.
//   one-finger pan   drags the terrain like the mouse's hand style
//   pinch            scale change -> axis 2 -= ZOOM_FACTOR x change x 100,
//                    rotation change -> axis 5 -= YAW_FACTOR x change x 10
//   pitch gesture    a quick, mostly vertical one-finger swipe: axis 3 =
//                    PITCH_FACTOR x direction x speed
// The axes are written at their fixed places (no mapping, no speeds). The
// factors, MULTITOUCH/ZOOM_FACTOR, _YAW_FACTOR and _PITCH_FACTOR (1.0), are
// read at every gesture; gesture input asks the controller for a frame.
//
// PitchGestureRecognizer recognises the pitch gesture: once the finger is
// 15 pixels (Manhattan) from where it touched down, moving mostly vertically
// (|dx| < 5 or |dy| / |dx| > 5), every further update triggers it with speed
// 200 / (milliseconds since the previous trigger, at least 1). A second
// finger or a sideways movement cancels it. Time is the application clock.
//
// GUI thread only.

#include "terrain/navigation/qtMouseController.h"

#include <QGesture>
#include <QGestureRecognizer>
#include <QPointF>

class PitchGesture : public QGesture {
    Q_OBJECT
public:
    explicit PitchGesture(QObject* parent = nullptr);
    // -1 when the finger went down (its y grew), else +1.
    int direction() const;

    QPointF startPosition;
    QPointF currentPosition;
    float speed = 0.0f;
    // Application time in ms of the touch-down or the last trigger; < 0 none.
    double lastTime = -1.0;
};

class PitchGestureRecognizer : public QGestureRecognizer {
public:
    QGesture* create(QObject* target) override;
    Result recognize(QGesture* gesture, QObject* watched, QEvent* event) override;
    void reset(QGesture* gesture) override;
};

class qtMultiTouchController : public qtMouseController {
    Q_OBJECT
public:
    qtMultiTouchController(QtCamController* controller, QWidget* glWidget);
    ~qtMultiTouchController() override;

    void init() override;
    void poll(InputRecord& record) override;
    int axisCount() const override { return kRecordAxes; }
    bool isUnderCursor() const override { return false; }
    bool eventFilter(QObject* watched, QEvent* event) override;

    Qt::GestureType pitchGestureType() const { return m_pitchGestureType; }
    QPointF panStart() const { return m_panStart; }
    QPointF panDelta() const { return m_panDelta; }
    QPointF lastTouchPosition() const { return m_lastTouchPosition; }

    // What the gesture events carry, also for callers without a gesture
    // manager at hand.
    void panGesture(Qt::GestureState state, const QPointF& delta);
    void pinchGesture(bool scaleChanged, double scaleChange, bool rotationChanged, double rotationChange);
    void pitchGesture(int direction, float speed);

private:
    QPointer<QWidget> m_touchWidget;
    QPointF m_panStart;
    QPointF m_panDelta;
    // The previous position of the first touch point of the latest touch
    // event (widget pixels): where a pan starts.
    QPointF m_lastTouchPosition;
    Qt::GestureType m_pitchGestureType = Qt::CustomGesture;
};
