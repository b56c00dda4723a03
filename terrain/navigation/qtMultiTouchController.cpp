/*
 * Turns touch gestures into camera input. Qt feeds touch events to the recognizer for one-finger
 * vertical strokes defined here, and reports recognized gestures to the widget, where the event
 * filter passes pan, pinch and pitch to their handlers. These only add to the record or to the pan
 * path; the poll turns the path into one dragStep() of the mouse device, hands out the record and
 * resets it. The axes are written directly, without the axis map or the mode's axis direction.
 */
#include "terrain/navigation/qtMultiTouchController.h"

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "terrain/navigation/QtCamController.h"

#include <QGestureEvent>
#include <QPanGesture>
#include <QPinchGesture>
#include <QTouchEvent>

#include <cmath>

namespace {

// A gesture factor of the configuration, read at every gesture; 1 when it
// is missing or not a number.
double gestureFactor(const char* key)
{
    const double value = INIFile::instance().getDoubleOr(key, 1.0);
    if (std::isfinite(value))
        return value;
    logging::warning(logging::Normal) << "qtMultiTouchController: " << key << " is not a number; 1 is used";
    return 1.0;
}

} // namespace

// ---- the pitch gesture ----

PitchGesture::PitchGesture(QObject* parent)
    : QGesture(parent)
{
}

int PitchGesture::direction() const
{
    // Screen y grows downward, so a stroke from 300 to 340 gives -1; an upward one, or none at
    // all, gives 1.
    return currentPosition.y() > startPosition.y() ? -1 : 1;
}

QGesture* PitchGestureRecognizer::create(QObject* target)
{
    // Without this attribute Qt sends the widget no touch events, and recognize() would have
    // nothing to work on.
    if (target && target->isWidgetType())
        static_cast<QWidget*>(target)->setAttribute(Qt::WA_AcceptTouchEvents);
    return new PitchGesture;
}

QGestureRecognizer::Result PitchGestureRecognizer::recognize(QGesture* gesture, QObject*, QEvent* event)
{
    auto* pitch = static_cast<PitchGesture*>(gesture);
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd)
        return Ignore;
    const auto* touch = static_cast<QTouchEvent*>(event);
    const double now = QtCamController::applicationTimeMs();
    if (type == QEvent::TouchBegin) {
        if (touch->touchPoints().isEmpty())
            return Ignore;
        pitch->startPosition = pitch->currentPosition = touch->touchPoints().first().startScreenPos();
        pitch->lastTime = now;
        return MayBeGesture;
    }
    // The speed is above 0 only after an update has triggered the gesture, so a plain tap is
    // cancelled here.
    if (type == QEvent::TouchEnd)
        return pitch->speed > 0 ? FinishGesture : CancelGesture;
    // A second finger ends the stroke, which leaves the touch to the pinch.
    if (touch->touchPoints().size() != 1)
        return CancelGesture;
    const QPointF p = touch->touchPoints().first().screenPos();
    const double dx = p.x() - pitch->startPosition.x();
    const double dy = p.y() - pitch->startPosition.y();
    // Nearly vertical means less than 5 pixels sideways or more than five times as far along y:
    // (8, 48) passes with 6, (8, 30) fails with 3.75. The first test also keeps a zero dx out of
    // the division.
    const bool vertical = std::fabs(dx) < 5.0 || std::fabs(dy) / std::fabs(dx) > 5.0;
    if (!vertical)
        return CancelGesture;
    // Short strokes stay undecided: 2 across and 12 along make 14, which is not enough yet.
    if (std::lround(std::fabs(dx)) + std::lround(std::fabs(dy)) < 15)
        return MayBeGesture;
    pitch->currentPosition = p;
    // The speed follows the time between updates, not the distance: 20 ms give 200 / 20 = 10. The
    // floor of 1 ms prevents a division by zero and caps the speed at 200.
    const double elapsed = pitch->lastTime >= 0.0 ? std::max(1.0, std::floor(now - pitch->lastTime)) : 1.0;
    pitch->lastTime = now;
    pitch->speed = static_cast<float>(200.0 / elapsed);
    return TriggerGesture;
}

void PitchGestureRecognizer::reset(QGesture* gesture)
{
    auto* pitch = static_cast<PitchGesture*>(gesture);
    // A speed left over from the last stroke would make the next tap finish as a gesture instead
    // of being cancelled.
    pitch->speed = 0.0f;
    pitch->startPosition = pitch->currentPosition = QPointF();
    QGestureRecognizer::reset(gesture);
}

// ---- the device ----

namespace {

// The pitch gesture is registered once for the process: every device uses
// the one type, and the application's gesture manager keeps the recognizer
// (an unregistered one is only dropped, and never freed, by Qt).
Qt::GestureType sharedPitchGestureType()
{
    static const Qt::GestureType type = QGestureRecognizer::registerRecognizer(new PitchGestureRecognizer);
    return type;
}

} // namespace

qtMultiTouchController::qtMultiTouchController(QtCamController* controller, QWidget* glWidget)
    : qtMouseController(controller, glWidget)
    , m_touchWidget(glWidget)
{
    m_name = "MULTITOUCH";
    m_pitchGestureType = sharedPitchGestureType();
    if (m_touchWidget) {
        m_touchWidget->grabGesture(Qt::PanGesture);
        m_touchWidget->grabGesture(Qt::PinchGesture);
        m_touchWidget->installEventFilter(this);
        m_touchWidget->setAttribute(Qt::WA_AcceptTouchEvents);
        m_touchWidget->grabGesture(m_pitchGestureType);
    }
}

qtMultiTouchController::~qtMultiTouchController()
{
    if (m_touchWidget) {
        m_touchWidget->removeEventFilter(this);
        // Only this widget's use of the gesture ends; the shared recognizer stays registered for
        // other devices.
        m_touchWidget->ungrabGesture(m_pitchGestureType);
    }
}

// The mouse device's init() is not called, so no hand cursors are loaded and mouse tracking is not
// turned on here. The event filter is already installed by the constructor.
void qtMultiTouchController::init()
{
    reset();
}

bool qtMultiTouchController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_touchWidget)
        return false;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        const auto* touch = static_cast<QTouchEvent*>(event);
        // The pan handler receives only a state and a delta, so the finger's position is kept here
        // as the start of the next pan.
        if (!touch->touchPoints().isEmpty())
            m_lastTouchPosition = touch->touchPoints().first().lastPos();
        return false;
    }
    case QEvent::Gesture: {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pan = static_cast<QPanGesture*>(gestures->gesture(Qt::PanGesture))) {
            // Once the pan is recognized, Qt cancels the other gestures in its context, so one
            // movement does not act twice.
            pan->setGestureCancelPolicy(QGesture::CancelAllInContext);
            panGesture(pan->state(), pan->delta());
        }
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            const QPinchGesture::ChangeFlags flags = pinch->changeFlags();
            // Passes on the change since the previous pinch event, not the total, because the
            // handler adds it to the axes.
            pinchGesture(flags.testFlag(QPinchGesture::ScaleFactorChanged),
                pinch->scaleFactor() - pinch->lastScaleFactor(), flags.testFlag(QPinchGesture::RotationAngleChanged),
                pinch->rotationAngle() - pinch->lastRotationAngle());
        }
        if (auto* pitch = static_cast<PitchGesture*>(gestures->gesture(m_pitchGestureType)))
            pitchGesture(pitch->direction(), pitch->speed);
        // Gesture events end here, unlike touch events, which go on to the widget.
        return true;
    }
    default:
        return false;
    }
}

void qtMultiTouchController::panGesture(Qt::GestureState state, const QPointF& delta)
{
    if (state == Qt::GestureStarted) {
        m_panStart = m_lastTouchPosition;
        m_panDelta = QPointF();
        // A new pan must pick its own ground point and not go on with that of the last one.
        releaseGrab();
    } else if (state == Qt::GestureUpdated) {
        // Several updates may arrive between two polls; their sum becomes one drag step.
        m_panDelta += delta;
    }
    requestRedraw();
}

void qtMultiTouchController::pinchGesture(
    bool scaleChanged, double scaleChange, bool rotationChanged, double rotationChange)
{
    // At factor 1, a scale change from 1.00 to 1.05 lowers axis 2 by 5, and a rotation by 2
    // degrees lowers axis 5 by 20.
    if (scaleChanged)
        m_record.axes[2] -= static_cast<float>(gestureFactor("MULTITOUCH/ZOOM_FACTOR") * scaleChange * 100.0);
    if (rotationChanged)
        m_record.axes[5] -= static_cast<float>(gestureFactor("MULTITOUCH/YAW_FACTOR") * rotationChange * 10.0);
    requestRedraw();
}

void qtMultiTouchController::pitchGesture(int direction, float speed)
{
    // Assigned, not added: of several strokes' updates before a poll the last one counts.
    // Direction -1 at speed 10 and factor 1 gives -10.
    m_record.axes[3] = static_cast<float>(gestureFactor("MULTITOUCH/PITCH_FACTOR") * direction * speed);
    requestRedraw();
}

void qtMultiTouchController::poll(InputRecord& record)
{
    const QPointF end = m_panStart + m_panDelta;
    // Has to run before the record is copied, since it writes the offsets there.
    dragStep(static_cast<int>(m_panStart.x()), static_cast<int>(m_panStart.y()), static_cast<int>(end.x()),
        static_cast<int>(end.y()));
    // The end becomes the next start, so a poll without new pan movement makes a step of zero
    // length, which dragStep() ignores.
    m_panStart = end;
    m_panDelta = QPointF();
    record = m_record;
    reset();
}
