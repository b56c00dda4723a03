#pragma once
// "NM_FOLLOW_PATH": a temporary mode that flies the camera along a camera
// path on the flight clock. At its start the path is re-parameterised by
// flight time (a first section of NM_FLYTO/SPEED, NM_FLYTO/ACCELERATION and
// NM_FLYTO/TURNING_SPEED x pi, height-dependent, then the mode's own
// sections). Every frame the clock's time gives the placement; the eye is
// kept inside the collision boundary and at least
// FOLLOW_PATH/MIN_FLIGHT_HEIGHT above the terrain; the view can be turned
// by a yaw and a pitch. Play, pause, fast forward (x3), backward, fast
// backward and a jump to a distance along the path steer the flight; it
// ends when its time passes the end or falls below 0.
//
// With fixed steps (the benchmark flight) the time advances by
// BENCHMARK/STEP_SIZE per frame instead of by the frame time.
//
// A camera more than a metre away from the path's start first flies a
// transition from where it is (unless that would be longer than
// FOLLOW_PATH/TRANSITION_MAXIMUM_LENGTH: then the flight starts at the
// path's start); a camera at the start that looks elsewhere is turned first.
//
// GUI thread only.

#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/ReparameterizedCameraPath.h"

#include <memory>
#include <vector>

class Camera;
class CameraPath;
class Datum;

namespace shp {
class SHPObjectPersistentGeometryPort;
}

class FollowPathControlMode : public ControlMode {
public:
    enum PlayState { Paused = 1, Playing = 2, FastForward = 3, Backward = 4, FastBackward = 6 };

    // Takes ownership of the path; collision is not owned (may be null: no
    // boundary and no terrain to keep above).
    FollowPathControlMode(CameraPath* path, CollisionInfo* collision);
    ~FollowPathControlMode() override;

    std::string name() const override { return "NM_FOLLOW_PATH"; }
    bool activate(bool interactive) override;
    void updateCamera() override;
    bool isAnimating() override { return true; }
    bool isTemporary() const override { return true; }
    void stop() override;
    CollisionInfo* collisionInfo() override { return m_collision; }
    void flyTo(const GeodCoordd&, double, double, int) override { }

    virtual void fastBackward() { m_playState = FastBackward; }
    virtual void backward() { m_playState = Backward; }
    virtual void pause() { m_playState = Paused; }
    virtual void play() { m_playState = Playing; }
    virtual void fastForward() { m_playState = FastForward; }
    // A jump to a distance (metres travelled by the camera) in the next frame.
    virtual void seek(double distance) { m_seekDistance = distance; }

    // Wraps the path into its timing and resets the flight.
    void startFollowing();
    // The flight's duration in seconds once started.
    double pathLength();
    // The length of the camera's track between two flight times, sampled
    // every step seconds.
    double cameraDistanceBetween(double a, double b, double step);
    // The flight time at which the camera has travelled the distance.
    double parameterAtCameraDistance(double distance, double initialStep);

    void addSpeedSection(const SpeedSection& section) { m_speedSections.push_back(section); }
    void setFixedSteps(bool on) { m_fixedSteps = on; }
    bool fixedSteps() const { return m_fixedSteps; }
    const std::vector<SpeedSection>& speedSections() const { return m_speedSections; }
    bool transitionBuilt() const { return m_transitionBuilt; }
    bool transitionTooLong() const { return m_transitionTooLong; }
    double transitionLength() const { return m_transitionLength; }
    float viewYaw() const { return m_viewYaw; }
    float viewPitch() const { return m_viewPitch; }
    int playState() const { return m_playState; }
    double flightTime() const { return m_flightTime; }
    double travelled() const { return m_travelled; }
    double minFlightHeight() const { return m_minFlightHeight; }
    CameraPath* cameraPath() const { return m_cameraPath.get(); }
    void setView(float yawDegrees, float pitchDegrees)
    {
        m_viewYaw = yawDegrees;
        m_viewPitch = pitchDegrees;
    }

private:
    double clockFactor() const;

    int m_playState = Playing;
    std::unique_ptr<CameraPath> m_cameraPath;
    CollisionInfo* m_collision;
    double m_flightTime = 0.0;
    double m_seekDistance = -1.0;
    double m_minFlightHeight;
    double m_travelled = 0.0;
    double m_transitionLength = 0.0;
    double m_transitionMaximumLength;
    bool m_transitionBuilt = false;
    bool m_transitionTooLong = false;
    bool m_turned = false;
    bool m_fixedSteps = false;
    bool m_transitionPassed = false;
    std::vector<SpeedSection> m_speedSections;
    float m_viewYaw = 0.0f;
    float m_viewPitch = 0.0f;
};

// A new follow-path mode for a line object (a multi-line: its longest
// part), not yet pushed: the camera follows the line, then rises to a
// vantage point from which the whole line (its box's centre and diagonal
// size) is seen, looking at the centre. Null when the line has no vertex.
FollowPathControlMode* followPathTo(shp::SHPObjectPersistentGeometryPort* line, const Vector3d& centre, double size,
    CollisionInfo* collision, const Datum& datum, const Camera& camera);

// Where the follow flight ends: a point seen from which a line of the size
// around the centre fills the view, beside the way from the line's end pl
// to the centre; inside the collision boundary and above the minimum
// height.
Vector3d followPathVantagePoint(
    const Vector3d& centre, double size, const Vector3d& pl, CollisionInfo* collision, const Datum& datum,
    const Camera& camera);

// What the POI, panning and helicopter modes do on followPath: push a
// follow-path mode for the line with the mode as return mode, after a jump
// to startPosition when that is 0 or more.
void pushFollowPathMode(ControlMode& returnMode, shp::SHPObjectPersistentGeometryPort* line, float x, float y,
    float z, double size, double startPosition);

// "NM_TERRAIN_END": its activation ends the application's event loop with
// exit code 0 (the end of the benchmark flight).
class TerrainEndControlMode : public ControlMode {
public:
    std::string name() const override { return "NM_TERRAIN_END"; }
    bool activate(bool interactive) override;
    void updateCamera() override { }
};
