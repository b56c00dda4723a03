#pragma once
// Watcher: an observer placed in the landscape for the visibility analysis.
// It stands at a position (render coordinates), sees as far as its far
// distance, looks along a heading (degrees clockwise from north) within a
// horizontal and a vertical field of view (degrees), and marks what it sees
// in its colour. A change of position or far distance means that what it
// sees must be worked out again (dirty).
//
// GUI/GL thread only.

#include "foundation/Vector.h"

class Watcher {
public:
    Watcher();
    virtual ~Watcher();

    virtual void setEnabled(bool enabled);
    // True, and nothing changes, when the position is the stored one (a
    // squared distance of at most about 1e-5); else stores it, marks the
    // watcher dirty and answers false.
    virtual bool setPosition(double x, double y, double z);
    // A different distance is stored and marks the watcher dirty.
    virtual void setFarDistance(float distance);
    virtual void setHeading(float degrees);
    virtual void setFieldOfView(float horizontalDegrees, float verticalDegrees);
    virtual void setColour(float red, float green, float blue, float alpha);

    bool isEnabled() const { return m_enabled; }
    bool isDirty() const { return m_dirty; }
    const Vector3d& position() const { return m_position; }
    float farDistance() const { return m_farDistance; }
    float heading() const { return m_heading; }
    float horizontalFieldOfView() const { return m_fieldOfView[0]; }
    float verticalFieldOfView() const { return m_fieldOfView[1]; }
    const Vector4f& colour() const { return m_colour; }

protected:
    Vector3d m_position;
    float m_farDistance = 0.0f;
    float m_heading = 0.0f;
    float m_fieldOfView[2] = { 0.0f, 0.0f };
    Vector4f m_colour { 1.0f, 0.2f, 0.2f, 0.5f };
    bool m_enabled = false;
    bool m_dirty = true;
};
