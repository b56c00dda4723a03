#pragma once
// The mouse device ("MOUSE"). It watches the engine widget's mouse events
// and, once per poll, turns the pointer's movement while buttons are held
// into axis input. Three styles, chosen by the navigation modes:
//   1  drag: left x/-y on axes 0/1, right on 2/3, middle on 4/5
//   2  mouse look: left x/y on 0/1 with the pointer hidden and put back to
//      the centre near the border; middle -y and the wheel on 5
//   3  hand: the terrain under the pointer is grabbed and dragged; the
//      record's offsets carry the latitude and longitude (degrees) by which
//      the grabbed point must move; the wheel on 5
// Own axis k lands on the record's axis axisMap(k); the poll multiplies by
// the mode's axis direction. Record buttons 0, 1, 2: left, middle, right;
// flag 4 while the pointer is in the lower half of the widget.
// Double click: stop (or fly to the point in the helicopter mode); Ctrl +
// left: fly to the point. Alt-modified button events are the widget's own.
// Configuration: <MODE>/WHEEL_SPEED (1.0), NM_POI/CURSOROPENHAND and
// NM_POI/CURSORCLOSEDHAND (image files; the arrow when missing).
//
// GUI thread only.

#include "foundation/Vector.h"
#include "terrain/navigation/InputDevice.h"

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

struct MouseMode;

class qtMouseController : public QObject, public InputDevice {
    Q_OBJECT
public:
    // The world point under a widget pixel (origin top left).
    using Picker = std::function<Vector3d(int x, int y, bool& hit)>;

    qtMouseController(QtCamController* controller, QWidget* glWidget);
    ~qtMouseController() override;

    void init() override;
    void loadAxisMapping(const std::string& modeName) override;
    void poll(InputRecord& record) override;
    void resize(int width, int height) override;
    int axisCount() const override { return 6; }
    bool eventFilter(QObject* watched, QEvent* event) override;

    // One hand-style step from pixel (x0, y0) to (x1, y1): adds to the
    // record's offsets the latitude and longitude by which the terrain must
    // move so that the point grabbed comes under (x1, y1). The point grabbed
    // is the one under (x0, y0) at the drag's first step; it stays until a
    // button is pressed or released.
    void dragStep(int x0, int y0, int x1, int y1);
    // Replaces the depth pick (the controller's by default).
    void setPicker(Picker picker) { m_picker = std::move(picker); }

    int mouseMode() const { return m_mouseMode; }
    float wheelSpeed() const { return m_wheelSpeed; }
    const QCursor& navigationCursor() const { return m_navigationCursor; }
    // The cursor entry of navigation with the engine widget's mouse-mode
    // manager; null when the widget keeps none (the cursor is then set on
    // the widget directly).
    MouseMode* navigationMouseMode() const;

public Q_SLOTS:
    virtual void setWheelSpeed(float speed) { m_wheelSpeed = speed; }
    virtual void updateFromPointer();
    virtual void setMouseMode(int mode);

protected:
    // The next drag step grabs the point under its start anew.
    void releaseGrab()
    {
        m_anchored = false;
        m_grabbedAtPress = false;
    }

private:
    void setNavigationCursor(const QCursor& cursor);
    float& axis(int ownAxis) { return m_record.axes[m_axisMap[ownAxis]]; }
    double nowMs() const;

    QCursor m_openHandCursor;
    QCursor m_closedHandCursor;
    QCursor m_navigationCursor;
    int m_pointerX = 0, m_pointerY = 0;
    int m_lastX = 0, m_lastY = 0;
    // The pointer as the last mouse event saw it (widget pixels).
    int m_eventX = 0, m_eventY = 0;
    double m_pressTime[3] = { 0, 0, 0 };
    float m_wheelSpeed = 1.0f;
    bool m_leftHeld = false, m_middleHeld = false, m_rightHeld = false;
    bool m_buttonDown = false;
    // The record carries the button over from the last poll.
    bool m_carried[3] = { false, false, false };
    int m_widgetWidth = 0, m_widgetHeight = 0;
    int m_mouseMode = 1;
    double m_lastDragTime = 0.0;
    // The ground point the hand holds since the drag's first step.
    Vector3d m_anchor;
    bool m_anchored = false;
    // Where the button went down: the drag holds the ground there, however
    // far the pointer went before the first step.
    int m_pressX = 0, m_pressY = 0;
    bool m_grabbedAtPress = false;
    bool m_warping = false;
    QPointer<QWidget> m_glWidget;
    Picker m_picker;
    // Owned by the manager, which may go first.
    MouseMode* m_navigationMouseMode = nullptr;
    QPointer<QObject> m_mouseModeManager;
};
