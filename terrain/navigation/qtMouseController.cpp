/*
 * Turns mouse events into navigation input in two stages. The event filter notes the pointer
 * position, the held buttons and the place of the last press; wheel steps, cursor changes and mode
 * switches it applies at once. The poll then measures the distance moved since the previous poll,
 * writes it to the axes and, in the hand style, has dragStep() compute ground offsets. It hands
 * out a copy of the record and resets it, so several moves between two polls count as one
 * movement.
 */
#include "terrain/navigation/qtMouseController.h"

#include "terrain/navigation/MouseModeManager.h"

#include "config/INIFile.h"
#include "engine/gl/Camera.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "terrain/navigation/QtCamController.h"

#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>

#include <cmath>

namespace {

// A key without a value gives the arrow silently; only a configured file that fails to load is
// logged.
QCursor handCursor(const std::string& key)
{
    const std::string file = INIFile::instance().getStringOr(key, std::string());
    if (file.empty())
        return QCursor(Qt::ArrowCursor);
    const QPixmap image = ImageLoader::loadPixmap(file);
    if (image.isNull()) {
        logging::warning(logging::Normal)
            << "qtMouseController: cannot load the cursor image " << file << " (" << key << ")";
        return QCursor(Qt::ArrowCursor);
    }
    // The hot spot is the middle of the image: a 32 by 32 image points with its pixel (16, 16).
    return QCursor(image, image.width() / 2, image.height() / 2);
}

} // namespace

qtMouseController::qtMouseController(QtCamController* controller, QWidget* glWidget)
    : QObject(nullptr)
    , InputDevice(controller)
    , m_openHandCursor(Qt::ArrowCursor)
    , m_closedHandCursor(Qt::ArrowCursor)
    , m_navigationCursor(Qt::ArrowCursor)
    , m_glWidget(glWidget)
{
    m_name = "MOUSE";
    // All three positions start at the real pointer, so the first poll sees no movement instead of
    // a jump from (0, 0).
    if (m_glWidget) {
        const QPoint pointer = m_glWidget->mapFromGlobal(QCursor::pos());
        m_pointerX = m_lastX = m_eventX = pointer.x();
        m_pointerY = m_lastY = m_eventY = pointer.y();
    }
    // The default picker looks up m_controller at each call; without a controller it reports a
    // miss, which dragStep() treats like a pointer off the terrain.
    m_picker = [this](int x, int y, bool& hit) {
        hit = false;
        return m_controller ? m_controller->pickScreenPoint(x, y, hit) : Vector3d();
    };
    // Navigation's cursor applies under every modifier and without one,
    // below every other mouse mode of the widget.
    if (controller) {
        m_navigationMouseMode = controller->addMouseMode(
            0, Qt::KeyboardModifiers(QFlag(-1)), true, QCursor(Qt::ArrowCursor));
        // The manager is kept in a guarded pointer, because the raw mode pointer alone cannot tell
        // whether the mode still exists.
        if (m_navigationMouseMode)
            m_mouseModeManager = m_navigationMouseMode->manager;
    }
}

MouseMode* qtMouseController::navigationMouseMode() const
{
    // Once the manager is destroyed this gives null, and setNavigationCursor() falls back to the
    // widget itself.
    return m_mouseModeManager ? m_navigationMouseMode : nullptr;
}

qtMouseController::~qtMouseController()
{
    if (m_glWidget)
        m_glWidget->removeEventFilter(this);
}

double qtMouseController::nowMs() const
{
    return m_controller ? m_controller->nowMs() : 0.0;
}

void qtMouseController::init()
{
    m_available = true;
    m_openHandCursor = handCursor("NM_POI/CURSOROPENHAND");
    m_closedHandCursor = handCursor("NM_POI/CURSORCLOSEDHAND");
    if (m_glWidget) {
        // Events arrive only from here on, after both hand cursors are loaded.
        m_glWidget->installEventFilter(this);
        // Without tracking, Qt reports moves only while a button is down, and the position behind
        // the lower-half flag would go stale.
        m_glWidget->setMouseTracking(true);
    }
    // Style 3 may have been chosen before the images were loaded, so its cursor is set again.
    if (m_mouseMode == 3)
        setNavigationCursor(m_openHandCursor);
}

void qtMouseController::loadAxisMapping(const std::string& modeName)
{
    const double speed = INIFile::instance().getDoubleOr(modeName + "/WHEEL_SPEED", 1.0);
    // A NaN or infinite speed would spread into axis 5 with the first wheel step.
    if (std::isfinite(speed)) {
        m_wheelSpeed = static_cast<float>(speed);
    } else {
        logging::warning(logging::Normal)
            << "qtMouseController: " << modeName << "/WHEEL_SPEED is not a number; 1 is used";
        m_wheelSpeed = 1.0f;
    }
    InputDevice::loadAxisMapping(modeName);
}

void qtMouseController::setMouseMode(int mode)
{
    // An unknown style changes nothing: the current style, its cursor and the gathered input all
    // stay.
    if (mode < 1 || mode > 3) {
        logging::warning(logging::Normal)
            << "qtMouseController: mouse style " << mode << " does not exist; style " << m_mouseMode << " stays";
        return;
    }
    m_mouseMode = mode;
    m_activeCount = 0;
    // Style 2 shows the arrow until a press hides it; styles 1 and 3 both start with the open
    // hand.
    setNavigationCursor(mode == 2 ? QCursor(Qt::ArrowCursor) : m_openHandCursor);
    reset();
}

void qtMouseController::setNavigationCursor(const QCursor& cursor)
{
    // The widget's mouse modes show it while navigation has the mouse;
    // without them navigation always owns the cursor.
    m_navigationCursor = cursor;
    if (MouseMode* mode = navigationMouseMode())
        mode->setCursor(cursor);
    else if (m_glWidget)
        m_glWidget->setCursor(cursor);
}

void qtMouseController::resize(int width, int height)
{
    m_widgetWidth = width;
    m_widgetHeight = height;
    // A drag does not go on across a change of size; movement counts again only after the next
    // press.
    m_leftHeld = m_middleHeld = m_rightHeld = false;
    m_activeCount = 0;
}

// Every path returns false, so the widget still handles each event itself. The position is noted
// before the suspended check and therefore stays current while input is suspended.
bool qtMouseController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_glWidget)
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Hide) {
        // A hidden view gets no release for a button held now: the drag
        // ends here.
        m_leftHeld = m_middleHeld = m_rightHeld = false;
        m_carried[0] = m_carried[1] = m_carried[2] = false;
        m_activeCount = 0;
        m_buttonDown = false;
        reset();
        return false;
    }
    // Qt sends a double click in place of the second press. It has to count as a press, or the
    // button would not be seen as held until its release.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    const bool release = type == QEvent::MouseButtonRelease;
    if (press || release || type == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->pos();
        m_eventX = pos.x();
        m_eventY = pos.y();
    }
    if (m_suspended)
        return false;
    QtCamController* controller = m_controller;
    if (press) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_buttonDown = true;
        if (mouse->modifiers() & Qt::AltModifier)
            return false;
        const QPoint pos = mouse->pos();
        if (controller && type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
            if (controller->currentModeName() == "NM_HELICOPTER")
                controller->flyToPixel(pos.x(), pos.y(), 0);
            else
                controller->executeAction(QtCamController::StopHeli, std::string());
        }
        if (controller && mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ControlModifier))
            controller->flyToPixel(pos.x(), pos.y(), 1);
        if (m_mouseMode == 3)
            setNavigationCursor(m_closedHandCursor);
        const double now = nowMs();
        switch (mouse->button()) {
        case Qt::LeftButton:
            m_record.buttons[0] = 1;
            m_pressTime[0] = now;
            m_leftHeld = true;
            ++m_activeCount;
            break;
        case Qt::RightButton:
            m_record.buttons[2] = 1;
            m_pressTime[2] = now;
            m_rightHeld = true;
            ++m_activeCount;
            break;
        case Qt::MiddleButton:
            m_record.buttons[1] = 1;
            m_pressTime[1] = now;
            m_middleHeld = true;
            ++m_activeCount;
            // Holding the middle button leaves the sky-line mode for a while. The flag marks the
            // switch as temporary, and the release of the middle button goes back only when it is
            // set.
            if (controller && controller->currentModeName() == "NM_SKYLINE") {
                controller->setModeByName("NM_SKYLINEPOI", true, false);
                controller->setSkylineSwitched(true);
            }
            break;
        default:
            break;
        }
        if (m_mouseMode == 2 && m_leftHeld)
            setNavigationCursor(QCursor(Qt::BlankCursor));
        // Movement counts from the press point: 40 pixels travelled between the last poll and the
        // press are not part of the drag.
        m_lastX = m_pressX = m_eventX;
        m_lastY = m_pressY = m_eventY;
        // Drops the ground point of an earlier drag; the next dragStep() picks the one under the
        // press pixel.
        m_anchored = false;
        m_grabbedAtPress = true;
        requestRedraw();
    } else if (release) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_buttonDown = false;
        // If another button is still held, its next step takes a new ground point at its own start
        // pixel, not at the old press point.
        releaseGrab();
        if (mouse->modifiers() & Qt::AltModifier)
            return false;
        if (controller && mouse->button() == Qt::MiddleButton && controller->skylineSwitched()) {
            controller->setSkylineSwitched(false);
            controller->setModeByName("NM_SKYLINE", true, false);
        }
        if (m_mouseMode == 3)
            setNavigationCursor(m_openHandCursor);
        const int button = mouse->button() == Qt::LeftButton ? 0
            : mouse->button() == Qt::MiddleButton            ? 1
            : mouse->button() == Qt::RightButton             ? 2
                                                             : -1;
        if (button == 0)
            m_leftHeld = false;
        else if (button == 1)
            m_middleHeld = false;
        else if (button == 2)
            m_rightHeld = false;
        // A button already reported while held is up now; one pressed and
        // released between two polls is still reported once.
        if (button >= 0 && (m_mouseMode == 2 || m_carried[button]))
            m_record.buttons[button] = 0;
        if (button >= 0)
            m_carried[button] = false;
        if (m_mouseMode == 2 && button >= 0) {
            if (button == 0)
                setNavigationCursor(QCursor(Qt::ArrowCursor));
        }
        // A resize, a hidden view or a change of style sets the count to 0 while a button may
        // still be down; its later release must not make the count negative.
        if (button >= 0 && m_activeCount > 0)
            --m_activeCount;
    } else if (type == QEvent::Wheel) {
        // An ordinary wheel notch reports 120, so at speed 1 the step is 120 * 0.125 = 15. Style 2
        // keeps only the last step before a poll, while style 3 sums them: three such notches give
        // 15 in style 2 and -45 in style 3. Style 1 ignores the wheel.
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        const float step = static_cast<float>(delta) * m_wheelSpeed * 0.125f;
        if (m_mouseMode == 2)
            axis(5) = step;
        else if (m_mouseMode == 3)
            axis(5) -= step;
        requestRedraw();
    }
    return false;
}

void qtMouseController::updateFromPointer()
{
    // A call that arrives while the pointer is being put back to the centre is dropped, so the
    // jump does not count as movement.
    if (m_warping)
        return;
    m_pointerX = m_eventX;
    m_pointerY = m_eventY;
    // Doubling y avoids rounding half the height: at height 101, y = 50 is still the upper half
    // and y = 51 the lower.
    if (2 * m_pointerY > m_widgetHeight)
        m_record.flags |= 4;
    else
        m_record.flags &= ~4;
    const float dx = static_cast<float>(m_pointerX - m_lastX);
    const float dy = static_cast<float>(m_pointerY - m_lastY);
    switch (m_mouseMode) {
    case 1:
        // Widget y grows downward, so subtracting dy makes an upward drag positive on axis 1.
        if (m_leftHeld) {
            axis(0) += dx;
            axis(1) -= dy;
        }
        if (m_middleHeld) {
            axis(4) += dx;
            axis(5) += dy;
        }
        if (m_rightHeld) {
            axis(2) += dx;
            axis(3) += dy;
        }
        break;
    case 2:
        if (m_leftHeld) {
            axis(0) += dx;
            axis(1) += dy;
            // With no size known yet the fraction is 0.5, which keeps the pointer away from the
            // border test.
            const double fx = m_widgetWidth > 0 ? double(m_pointerX) / m_widgetWidth : 0.5;
            const double fy = m_widgetHeight > 0 ? double(m_pointerY) / m_widgetHeight : 0.5;
            // The border is the outer tenth: at width 1000, x below 100 or above 900 sends the
            // pointer back to the centre.
            if (fx < 0.1 || fx > 0.9 || fy < 0.1 || fy > 0.9) {
                m_warping = true;
                // The movement is already on the axes. Setting the pointer and event positions to
                // the centre makes the next distance start there: at width 1000, a move from 940
                // to 950 counts 10, and the next one is measured from 500.
                m_pointerX = m_eventX = m_widgetWidth / 2;
                m_pointerY = m_eventY = m_widgetHeight / 2;
                if (m_glWidget)
                    QCursor::setPos(m_glWidget->mapToGlobal(QPoint(m_pointerX, m_pointerY)));
                m_warping = false;
            }
            // Hides the pointer again if the widget's cursor was changed during the drag.
            if (m_glWidget && m_glWidget->cursor().shape() != Qt::BlankCursor)
                setNavigationCursor(QCursor(Qt::BlankCursor));
        }
        if (m_middleHeld)
            axis(5) -= dy;
        break;
    case 3:
        if (!m_buttonDown)
            break;
        if (m_leftHeld) {
            // The ground is dragged only if this button's axis pair lands on record axes 0 and 1.
            // The movement goes to the axes in either case.
            if (m_axisMap[0] == 0 && m_axisMap[1] == 1)
                dragStep(m_lastX, m_lastY, m_pointerX, m_pointerY);
            axis(0) += dx;
            axis(1) -= dy;
        }
        if (m_middleHeld) {
            if (m_axisMap[4] == 0 && m_axisMap[5] == 1)
                dragStep(m_lastX, m_lastY, m_pointerX, m_pointerY);
            axis(4) += dx;
            axis(5) += dy;
        }
        if (m_rightHeld) {
            if (m_axisMap[2] == 0 && m_axisMap[3] == 1)
                dragStep(m_lastX, m_lastY, m_pointerX, m_pointerY);
            axis(2) += dx;
            axis(3) += dy;
        }
        break;
    default:
        break;
    }
    // Runs for every style, held button or not, so movement without a button is discarded and not
    // saved up for the next press.
    m_lastX = m_pointerX;
    m_lastY = m_pointerY;
}

void qtMouseController::poll(InputRecord& record)
{
    // Suspending ends a drag: the held buttons are forgotten, and movement counts again only after
    // a new press.
    if (m_suspended) {
        m_leftHeld = m_middleHeld = m_rightHeld = false;
        reset();
        record = m_record;
    } else {
        updateFromPointer();
        for (int i = 0; i < 6; ++i)
            m_record.axes[i] = static_cast<float>(m_record.axes[i] * m_axisDirection[i]);
        record = m_record;
        const double now = nowMs();
        if (m_leftHeld)
            m_pressTime[0] = now;
        if (m_middleHeld)
            m_pressTime[1] = now;
        if (m_rightHeld)
            m_pressTime[2] = now;
        // The flag and the held buttons describe the pointer's state, not
        // a movement: they carry over into the next frame.
        const int flags = m_record.flags;
        reset();
        m_record.flags = flags;
        // m_carried tells the release handler that a poll has already reported the button as held,
        // so the release can clear it at once. A click that falls between two polls has no such
        // mark in styles 1 and 3; its 1 stays for the next poll and is gone after it.
        m_record.buttons[0] = m_carried[0] = m_leftHeld;
        m_record.buttons[1] = m_carried[1] = m_middleHeld;
        m_record.buttons[2] = m_carried[2] = m_rightHeld;
    }
    // A button still held keeps the frames coming, with or without the
    // keyboard focus: another window may take the focus in the middle of a
    // drag, and the release still comes here (the press grabbed the mouse).
    if (!m_glWidget || m_activeCount < 1)
        m_activeCount = 0;
}

void qtMouseController::dragStep(int x0, int y0, int x1, int y1)
{
    // A step under two pixels both ways is skipped. The next longer step makes up for it, since it
    // measures from the held ground point and not from (x0, y0).
    if (std::abs(x0 - x1) < 2 && std::abs(y0 - y1) < 2)
        return;
    m_lastDragTime = nowMs() / 1000.0;
    // The ground point grabbed where the drag started stays the one that
    // follows the hand for the whole drag: each step moves the terrain by
    // what is left between it and the pointer's ray through the camera as
    // it is now. Picking both ends again on every step would add up the
    // error of every depth frame that lags behind the camera (a slow frame,
    // terrain still streaming in) and let the ground run away from the hand.
    if (!m_anchored) {
        bool hit = false;
        m_anchor = m_grabbedAtPress ? m_picker(m_pressX, m_pressY, hit) : m_picker(x0, y0, hit);
        // After a miss nothing is anchored, so the next step tries to pick again.
        if (!hit) {
            m_record.offsets[0] = m_record.offsets[1] = 0.0;
            return;
        }
        m_anchored = true;
    }
    // Only whether the pointer is over terrain matters here; the picked point itself is not used.
    // Over the sky the ground stays where it is.
    bool hit1 = false;
    m_picker(x1, y1, hit1);
    if (!hit1) {
        m_record.offsets[0] = m_record.offsets[1] = 0.0;
        return;
    }
    Camera* camera = m_controller ? m_controller->getCamera() : nullptr;
    if (!camera)
        return;
    int viewWidth = 0, viewHeight = 0;
    camera->getViewportSize(viewWidth, viewHeight);
    const Vector3d p0 = m_anchor;
    const Datum& datum = m_controller->datum();
    const Vector3d eye = camera->getPosition();
    // The viewport counts y from the bottom: at height 600, widget y 100 becomes 500. Only the
    // direction from the eye is needed, so the depth 0.5 is just some point on the ray.
    const Vector3d ray = camera->unproject(x1, viewHeight - y1, 0.5) - eye;
    double lat0 = 0, lon0 = 0, h0 = 0;
    datum.cartesianToGeodetic(p0, lat0, lon0, h0);
    const Vector3d up = datum.upVector(lat0, lon0);
    const double denominator = up.dot(ray);
    // The held point is moved on the plane through it that is level at its latitude and longitude.
    // A ray parallel to that plane never meets it.
    if (denominator == 0.0)
        return;
    // Solves up.(eye + t * ray) = up.p0. With the eye 1000 above the plane and a ray that falls 2
    // per unit of t, t is -1000 / -2 = 500.
    const double t = (up.dot(p0) - up.dot(eye)) / denominator;
    // A t of zero or less puts the plane at or behind the eye; the negated test also catches NaN.
    if (!(t > 0.0) || !std::isfinite(t))
        return;
    Vector3d q = eye + ray * t;
    const Vector3d p1 = q;
    // Near the horizon a few pixels span a huge distance on the plane, so one step covers at most
    // a tenth of the distance to the eye: 200 when the point is 2000 away. p1 keeps the unlimited
    // point for the last test.
    const double limit = 0.1 * (eye - p0).length();
    if ((q - p0).length() > limit)
        q = p0 + (q - p0).normalized() * limit;
    double latQ = 0, lonQ = 0, hQ = 0;
    datum.cartesianToGeodetic(q, latQ, lonQ, hQ);
    // Held point minus pointer point: 47.000 held and 47.001 under the pointer give about -0.001.
    // Subtracting in double before narrowing keeps such small differences exact enough.
    float dLat = static_cast<float>(lat0 - latQ);
    float dLon = static_cast<float>(lon0 - lonQ);
    // The held point is higher than the eye, as on a mountain seen from the valley. On a plane
    // above the eye, moving the pointer up brings the hit nearer instead of farther, so the depth
    // part has to be reversed.
    if (eye.lengthSquared() < p0.lengthSquared()) {
        const Vector3d m = (q + p0) / 2.0;
        const Vector3d n = (m - eye).normalized();
        // a is how far p0 lies beyond the midpoint along the view direction, and q lies as far
        // before it. Shifting both by 2a swaps their depths and keeps the sideways part: with a =
        // 3, p0 goes from 3 beyond to 3 before.
        const double a = (p0 - m).dot(n);
        const GeodCoordd mirroredQ = datum.toGeodetic(q + n * (2.0 * a));
        const GeodCoordd mirroredP0 = datum.toGeodetic(p0 - n * (2.0 * a));
        dLat = static_cast<float>(mirroredP0.lat - mirroredQ.lat);
        dLon = static_cast<float>(mirroredP0.lon - mirroredQ.lon);
    }
    // If one point is higher than the eye and the other lower, the pointer has crossed eye level
    // and the direction of the step is unreliable; it adds nothing.
    if ((p1.lengthSquared() - eye.lengthSquared()) * (p0.lengthSquared() - eye.lengthSquared()) < 0.0)
        dLat = dLon = 0.0f;
    m_record.offsets[0] += dLat;
    m_record.offsets[1] += dLon;
}
