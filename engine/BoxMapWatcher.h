#pragma once
// The observer of the visibility analysis, as far as the terrain surfaces
// use it: where it stands, how far and in which horizontal cone it sees,
// the colour that marks what it sees, and the depth cube map that holds the
// distances it sees in each direction. Rendering the cube map comes with the
// watcher stage; here the map is a GL cube-map texture given by name.
// GL thread only.

#include "foundation/Matrix.h"
#include "foundation/Vector.h"

class BoxMapWatcher {
public:
    bool isActive() const { return m_enabled && m_cubeMap != 0; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setPosition(const Vector3d& position) { m_position = position; }
    void setFarDistance(float distance) { m_farDistance = distance; }
    void setHeading(float degrees) { m_heading = degrees; }
    void setFieldOfView(float degrees) { m_fieldOfView = degrees; }
    void setColour(const Vector4f& colour) { m_colour = colour; }
    void setCubeOrientation(const Matrix3f& orientation) { m_cubeOrientation = orientation; }
    // The depth cube map (a GL texture name, 0: none).
    void setCubeMap(unsigned texture) { m_cubeMap = texture; }

    const Vector3d& position() const { return m_position; }
    float farDistance() const { return m_farDistance; }
    float heading() const { return m_heading; }
    float fieldOfView() const { return m_fieldOfView; }
    const Vector4f& colour() const { return m_colour; }
    const Matrix3f& cubeOrientation() const { return m_cubeOrientation; }
    unsigned cubeMap() const { return m_cubeMap; }

    // Binds (unbinds) the cube map on texture unit GL_TEXTURE0 + unit.
    void bindCubeMap(int unit) const;
    void unbindCubeMap(int unit) const;

private:
    bool m_enabled = false;
    Vector3d m_position;
    float m_farDistance = 1000.0f;
    float m_heading = 0.0f;
    float m_fieldOfView = 180.0f;
    Vector4f m_colour { 1.0f, 0.0f, 0.0f, 0.5f };
    Matrix3f m_cubeOrientation;
    unsigned m_cubeMap = 0;
};
