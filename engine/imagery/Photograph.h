#pragma once
// photo::Photograph: one aerial exposure as the camera lists give it: its
// name, projection centre, orientation and the pinhole camera it was taken
// with. The camera looks along its own -z axis, so the viewing direction in
// the list's coordinate system is up x right.
//
// photo::Quaternion: rotations as (w, x, y, z) with the Hamilton product; an
// angle in degrees about a unit axis is (cos(a/2), sin(a/2) axis), turning
// vectors counter-clockwise, and a vector v is turned by q as q (0, v) q*.

#include "foundation/Vector.h"

#include <string>

namespace photo {

class CameraModel;

struct Quaternion {
    double w = 1.0, x = 0.0, y = 0.0, z = 0.0;

    Quaternion() = default;
    Quaternion(double w_, double x_, double y_, double z_)
        : w(w_)
        , x(x_)
        , y(y_)
        , z(z_)
    {
    }

    // The rotation by an angle in degrees about an axis (normalised here).
    static Quaternion fromAxisAngle(const Vector3d& axis, double degrees);
    static Quaternion rotationX(double degrees) { return fromAxisAngle({ 1, 0, 0 }, degrees); }
    static Quaternion rotationY(double degrees) { return fromAxisAngle({ 0, 1, 0 }, degrees); }
    static Quaternion rotationZ(double degrees) { return fromAxisAngle({ 0, 0, 1 }, degrees); }

    Quaternion operator*(const Quaternion& o) const;
    Quaternion conjugate() const { return { w, -x, -y, -z }; }
    Quaternion normalized() const;
    Vector3d rotate(const Vector3d& v) const;
};

struct Photograph {
    std::string name;
    // Projection centre in the coordinate system of the list.
    Vector3d position;
    // The camera's y and x axes in that system.
    Vector3d up { 0, 1, 0 };
    Vector3d right { 1, 0, 0 };
    // Camera axes to the system's axes.
    Quaternion orientation;
    // Owned by the process-wide camera store (CameraModel.h): it outlives
    // every photograph.
    const CameraModel* camera = nullptr;

    // Sets the orientation and derives up and right from it.
    void setOrientation(const Quaternion& rotation);
    Vector3d viewDirection() const { return up.cross(right); }
};

} // namespace photo
