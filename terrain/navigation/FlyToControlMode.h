#pragma once
// Temporary modes that fly the camera to a goal and end by themselves in
// the first frame without motion (any device input ends them earlier):
//  - FlyToControlMode turns toward a target point, climbs over the terrain
//    on the way, cruises, descends and stops at a horizontal distance in
//    front of the target, looking at it;
//  - FlyToDirectionControlMode flies to an eye position and ends with a
//    given viewing direction and up vector (the POI mode's fly-in, the
//    north alignment of other modes).
//
// Configuration (read by each construction, shared by all fly-to modes):
// NM_FLYTO/SPEED (6000 m/s), ACCELERATION_TIME (2 s), DECELERATION_DISTANCE
// (2000 m), SPEED_HEIGHT_DEPENDENCE_FACTOR (2), MAX_CLIMB_HEIGHT (6000 m),
// ISO_FALL_SPEED (3000 m/s), TURNING_SPEED (0.5), PITCH_SPEED (1),
// ROLL_SPEED (0.5), ANGULAR_ACCELERATION (0.1); the four angular values
// are multiples of pi.
//
// GUI thread only.

#include "foundation/Vector.h"
#include "terrain/navigation/ControlMode.h"

class CollisionInfo;

class FlyToControlMode : public ControlMode {
public:
    // The flight state of one frame.
    struct FlightState {
        Vector3d direction; // unit vector from the camera toward the goal
        Vector3d horizontal; // its horizontal part, normalised
        Vector3d heading; // present horizontal heading of the camera
        double remaining = 0.0;
        double speed = 0.0;
        double horizontalDistance = 0.0;
        double minimumHeight = 0.0;
        Vector3d up;
    };

    // collision is not owned; null throws TerrainException "No Collision
    // Info Object supplied!". height: above the minimum height at the
    // target; distance: horizontal stop distance; option not 0: only turn.
    FlyToControlMode(CollisionInfo* collision, const Vector3d& target, double height, double distance, int option);

    std::string name() const override { return "NM_FLYTO"; }
    bool activate(bool interactive) override;
    void updateCamera() override;
    bool isAnimating() override { return true; }
    bool isTemporary() const override { return true; }
    CollisionInfo* collisionInfo() override { return m_collision; }

    double climbHeight() const { return m_climbHeight; }
    double pathLength() const { return m_pathLength; }
    double finalDistance() const { return m_finalDistance; }
    double targetHeight() const { return m_targetHeight; }
    const Vector3d& target() const { return m_target; }

protected:
    virtual double turnAngle(
        const Vector3d& a, const Vector3d& b, const Vector3d& t, const Vector3d& up, double limit) const;
    virtual double pitchOffset(const Vector3d& p, const Vector3d& w) const;
    virtual double headingDeviation(const Vector3d& d) const;
    virtual void targetDirections(const Vector3d& p, Vector3d& direction, Vector3d& horizontal) const;
    virtual Vector3d currentHeading() const;
    virtual double speedFactor() const;
    virtual void advance(Vector3d& c, bool& moved, const FlightState& state);
    virtual void adjustHeight(Vector3d& c, bool& moved, const FlightState& state);
    virtual void turn(Vector3d& c, Vector3d& v, Vector3d& u, bool& moved, const FlightState& state);
    virtual void pitch(Vector3d& c, Vector3d& v, Vector3d& u, bool& moved);
    virtual void roll(Vector3d& c, Vector3d& v, Vector3d& u, bool& moved);

    Vector3d upAt(const Vector3d& p) const;
    Vector3d horizontalPart(const Vector3d& w, const Vector3d& p) const;
    double heightOf(const Vector3d& p) const;
    Vector3d cameraPosition() const;

    CollisionInfo* m_collision;
    Vector3d m_target;
    double m_finalDistance;
    double m_targetHeight;
    double m_elapsed = 0.0;
    bool m_rotateOnly;
    bool m_approachStarted = false;
    double m_startHeadingGap;
    double m_turnRate = 0.0;
    double m_startPitchGap;
    bool m_firstFrame = true;
    bool m_turnDone = false;
    double m_climbHeight = 0.0;
    double m_pathLength = 0.0;
    Vector3d m_start;
    double m_pitchRateScale = 1.0;
    double m_approachTime = 0.0;
};

class FlyToDirectionControlMode : public FlyToControlMode {
public:
    FlyToDirectionControlMode(
        CollisionInfo* collision, const Vector3d& eye, const Vector3d& direction, const Vector3d& up);

    bool activate(bool interactive) override;

protected:
    void targetDirections(const Vector3d& p, Vector3d& direction, Vector3d& horizontal) const override;
    void advance(Vector3d& c, bool& moved, const FlightState& state) override;
    void adjustHeight(Vector3d& c, bool& moved, const FlightState& state) override;
    void roll(Vector3d& c, Vector3d& v, Vector3d& u, bool& moved) override;

private:
    Vector3d m_targetDirection;
    Vector3d m_targetUp;
    double m_startHorizontalDistance = 0.0;
    double m_startHeight = 0.0;
};
