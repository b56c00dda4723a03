#pragma once
// The helicopter mode ("NM_HELICOPTER"): the camera flies itself rather than
// orbiting a point. Per frame:
//   axis 1  adds to a forward speed that is kept between frames, limited to
//           +-NM_HELICOPTER/MAX_SPEED (500); stop() and activation clear it
//   axis 0  sideways, axis 2 along the camera's up vector, axis 6 along the
//           local vertical
//   axis 5  yaw about the local vertical, axis 3 pitch (refused when the
//           camera's up vector would point below the horizon)
// All motion is scaled by heightSpeedCurve of the height above the terrain,
// so the camera moves faster the higher it flies. The camera stays inside
// the collision boundary (a move that would leave it slides along it) and
// above the collision's minimum height; flying toward the ground pitches
// the view up a little and pushes the camera off the slope
// (NM_HELICOPTER/GROUND_PULLUP_FACTOR, 0.8: the reach of the pull-up as a
// fraction of the frame's motion). Each frame removes any roll.
//
// The free-flight and sky-line modes build on it; the free-flight modes fly
// without the level-flight rules (yaw about the camera's own up vector, no
// pitch limit, roll kept).
//
// Degenerate input (a zero time step, a camera on the datum's axis, axis
// values that are huge or not finite) never puts a NaN into the camera: a
// frame that cannot be formed leaves the camera where it was.
//
// GUI thread only.

#include "foundation/Vector.h"
#include "terrain/navigation/ControlMode.h"

class CollisionInfo;

class HelicopterControlMode : public ControlMode {
public:
    // collision is not owned; null throws TerrainException "No Collision
    // Info Object supplied!".
    explicit HelicopterControlMode(CollisionInfo* collision);

    std::string name() const override { return "NM_HELICOPTER"; }
    bool activate(bool interactive) override;
    void updateCamera() override;
    void setCameraView(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ,
        double upX, double upY, double upZ) override;
    bool isAnimating() override;
    void flyTo(const GeodCoordd& target, double height, double distance, int option) override;
    void followPath(shp::SHPObjectPersistentGeometryPort* path, float x, float y, float z, double size,
        double startPosition) override;
    void lookNorth() override;
    void lookSouth() override;
    void resetPitch(ControlMode* returnMode) override;
    void stop() override;
    CollisionInfo* collisionInfo() override { return m_collision; }

    // start moved by motion, kept inside the collision boundary: a move
    // that would leave it walks in steps of about a metre and slides along
    // the boundary's surface (horizontally, up being the local vertical).
    // Returns start when no position inside can be reached.
    Vector3d moveWithinEllipsoid(const Vector3d& start, const Vector3d& motion, const Vector3d& up) const;
    // Lifts position to the minimum height and, in level flight, when the
    // frame's motion reaches closer to the ground than the pull-up factor
    // allows, pitches view up and pushes position off the slope.
    void pullUp(Vector3d& position, Vector3d& view, const Vector3d& motion, const Vector3d& up) const;

    double speed() const { return m_speed; }
    double maxSpeed() const { return m_maxSpeed; }
    double groundPullupFactor() const { return m_groundPullupFactor; }
    bool levelFlight() const { return m_levelFlight; }

protected:
    // The axis speed, 0 when it is not finite.
    double axis(int index) const;
    // The speed factor of the height above the terrain at position.
    double heightSpeed(const Vector3d& position) const;
    Vector3d upAt(const Vector3d& position) const;
    double heightOf(const Vector3d& position) const;
    // Yaw (axis 5) and pitch (axis 3) of view and up; right is the camera's
    // right vector before the turn, verticalUp the local vertical.
    void turn(Vector3d& view, Vector3d& up, const Vector3d& right, const Vector3d& verticalUp) const;
    // Sets the engine camera when all three vectors are usable.
    void applyCamera(const Vector3d& eye, const Vector3d& view, const Vector3d& up) const;
    // The north (or south) alignment flight.
    void turnHeading(bool north);
    void pushAlignment(const Vector3d& eye, const Vector3d& direction, const Vector3d& up, ControlMode* returnMode);

    CollisionInfo* m_collision;
    double m_speed = 0.0;
    double m_maxSpeed;
    double m_groundPullupFactor;
    bool m_levelFlight = true;
};
