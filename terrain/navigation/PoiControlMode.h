#pragma once
// The POI mode ("NM_POI"), the viewer's default way to move: the camera
// orbits a point of interest on the ground and always looks at it. The axes
// move the POI over the ground (the camera follows in parallel), zoom, raise
// the camera, pitch and yaw it about the POI. The state is kept in geodetic
// form (POI and camera latitude, longitude and height) and the camera is
// rebuilt from it each frame, above the terrain and inside the two
// collision boundaries: the camera's (outer) and the POI's (inner).
//
// Configuration (read by the constructor): NM_POI/MAX_DISTANCE (10000),
// MIN_DISTANCE (1000), MIN_PITCH (0 degrees), MAX_PITCH (90 degrees),
// USE_HEIGHT_DEPENDENT_MAX_PITCH (false), MAX_PITCH_MIN_HEIGHT (2000),
// MAX_PITCH_MAX_HEIGHT (10000), MAX_PITCH_MIN_VALUE (90 degrees),
// MAX_PITCH_MAX_VALUE (60 degrees), MAX_VERT_MOVEMENT (150 m/s); for the
// north alignment and pitch reset animation NM_FLYTO/ANGULAR_ACCELERATION
// (0.1, times pi), NM_FLYTOPOI/MAX_SPEED (0.000025 degrees per second) and
// NM_FLYTOPOI/MAX_ROTATION_SPEED (pi/2).
//
// Degenerate geometry (camera on the POI, a camera straight above it, an
// up vector that cannot be formed) never hands a NaN to the camera: the
// camera is left as it was for that frame.
//
// GUI thread only.

#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"
#include "terrain/navigation/ControlMode.h"

#include <QObject>

#include <memory>

class CollisionInfo;

// The largest pitch allowed at a camera height (radians).
class MaxPitchFunction {
public:
    virtual ~MaxPitchFunction();
    virtual double maxPitch(double cameraHeight) const = 0;
};

class ConstantMaxPitchFunction : public MaxPitchFunction {
public:
    explicit ConstantMaxPitchFunction(double value);
    double maxPitch(double cameraHeight) const override;

private:
    double m_value;
};

// minValue below minHeight, maxValue above maxHeight, linear between.
class LinearMaxPitchFunction : public MaxPitchFunction {
public:
    LinearMaxPitchFunction(double minHeight, double maxHeight, double minValue, double maxValue);
    double maxPitch(double cameraHeight) const override;

private:
    double m_minHeight, m_maxHeight, m_minValue, m_maxValue;
};

class PoiControlMode : public QObject, public ControlMode {
    Q_OBJECT
public:
    // Neither collision object is owned; a null one throws TerrainException
    // "No Collision Info Object supplied!".
    PoiControlMode(CollisionInfo* cameraCollision, CollisionInfo* poiCollision);
    ~PoiControlMode() override;

    std::string name() const override { return "NM_POI"; }
    bool activate(bool interactive) override;
    void updateCamera() override;
    void setCameraView(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ,
        double upX, double upY, double upZ) override;
    bool isAnimating() override;
    void flyTo(const GeodCoordd& target, double height, double distance, int option) override;
    void followPath(shp::SHPObjectPersistentGeometryPort* path, float x, float y, float z, double size,
        double startPosition) override;
    void lookNorth() override;
    void resetPitch(ControlMode* returnMode) override;
    CollisionInfo* collisionInfo() override { return m_cameraCollision; }
    double axisSpeed(int axis) const override;
    // A fly-in cut short leaves no activation pending.
    void returnCancelled() override { m_activationPending = false; }

    virtual GeodCoordd poiPosition() const { return m_poiPosition; }

    // Pitches and yaws the camera about the POI (radians), within the pitch
    // limits, then resolves the collision and moves the engine camera.
    void orbit(double pitchDelta, double yawDelta);
    // Adopts the POI and camera points (cartesian).
    void storeViewState(const Vector3d& poi, const Vector3d& camera);
    // Camera point, POI point and camera up vector from the stored state.
    void cameraState(Vector3d& camera, Vector3d& poi, Vector3d& up) const;

    // ---- state (for the other POI-based modes and for tests) ----
    GeodCoordd cameraPosition() const { return m_cameraPosition; }
    double cameraHeight() const { return m_cameraHeight; }
    double cameraTargetHeight() const { return m_cameraTargetHeight; }
    double poiHeight() const { return m_poiHeight; }
    double poiTargetHeight() const { return m_poiTargetHeight; }
    double distance() const { return m_distance; }
    double minDistance() const { return m_minDistance; }
    double maxDistance() const { return m_maxDistance; }
    double minPitch() const { return m_minPitch; }
    const MaxPitchFunction& maxPitchFunction() const { return *m_maxPitchFunction; }
    bool activationPending() const { return m_activationPending; }
    CollisionInfo* poiCollision() const { return m_poiCollision; }

Q_SIGNALS:
    void poiPositionChanged(GeodCoordd poi);

protected:
    // Resolves the camera against the terrain and the camera boundary.
    void resolveCameraCollision(Vector3d& camera, const Vector3d& poi, Vector3d& up);
    // Swings the camera about the pivot toward the vertical above the POI
    // until it clears the minimum height; returns the point and sets
    // distanceOut to its distance from the pivot.
    Vector3d liftCamera(const Vector3d& camera, const Vector3d& pivot, int depth, double distance, double tolerance,
        double maxAngle, double& distanceOut) const;
    double rotationSpeedFactor() const;
    // Seconds since the previous update, without the 0.25 s cap.
    double rawTimeStep() const;
    void setCameraFromGeodetic(const Vector3d& camera);
    double currentPitch() const;
    double currentHeading() const;
    void pushFlyToPoi(double targetPitch, double targetHeading, ControlMode* returnMode);

    double m_lastCameraHeight;
    double m_maxVertMovement;
    double m_maxDistance;
    double m_minDistance;
    double m_minPitch;
    std::unique_ptr<MaxPitchFunction> m_maxPitchFunction;
    CollisionInfo* m_cameraCollision;
    CollisionInfo* m_poiCollision;
    GeodCoordd m_poiPosition;
    GeodCoordd m_cameraPosition;
    double m_poiHeight = 0.0;
    double m_poiTargetHeight = 0.0;
    double m_cameraHeight = 0.0;
    double m_cameraTargetHeight = 0.0;
    double m_distance = 0.0;
    bool m_activationPending = false;
};

// The POI mode under the sky-line mode's name for it; the same behaviour.
class SkylinePoiControlMode : public PoiControlMode {
    Q_OBJECT
public:
    using PoiControlMode::PoiControlMode;
    std::string name() const override { return "NM_SKYLINEPOI"; }
};

// The animation behind the north alignment and the pitch reset: turns and
// pitches the camera about the POI (and shifts the POI toward the target)
// with an accelerating and braking rate, then hands back to its return mode.
class FlyToPoiControlMode : public PoiControlMode {
    Q_OBJECT
public:
    FlyToPoiControlMode(CollisionInfo* cameraCollision, CollisionInfo* poiCollision, const GeodCoordd& target,
        double targetPitch, double targetHeading);

    std::string name() const override { return "NM_FLYTO"; }
    bool activate(bool interactive) override;
    void updateCamera() override;
    bool isAnimating() override { return true; }
    bool isTemporary() const override { return true; }

private:
    double m_targetHeading;
    double m_targetPitch;
    GeodCoordd m_target;
    double m_startPitchGap;
    double m_startHeadingGap;
    // Seconds the animation has run; one that cannot reach its target (the
    // camera held by a boundary) ends after kMaxSeconds.
    double m_elapsed = 0.0;
    static constexpr double kMaxSeconds = 8.0;
};
