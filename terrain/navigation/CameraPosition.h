#pragma once
// The camera as the outside world describes it: its tilt (0 looking
// straight down, 90 looking level) and heading (0 north, 90 east), the
// ground point at the centre of the view, turns around such a point, and
// the conversion between the camera and a KML LookAt.
//
//   CameraPosition position(camera, datum, heightQuery);
//   kml::KmlPlacemark placemark;
//   if (position.lookAtFor(placemark, true)) ...  // the current view
//   position.applyLookAt(placemark.lookAt());       // back to it
//
// ScreenshotCameraDescription writes the camera's combined transform and
// its viewport size as a small XML file beside a screenshot.
//
// GUI/GL thread: the ground point is read from the depth of the last frame
// (a depth snapshot, else the current depth buffer with a context current).

#include "engine/geo/Datum.h"
#include "foundation/Vector.h"

#include <string>

class Camera;
class HeightQuery;
struct LookAt;
namespace kml {
class KmlPlacemark;
}

// An angle kept in degrees. Units: 0 radians, 1 degrees; any other unit
// throws std::runtime_error "Unsupported angle type!".
class Angle {
public:
    enum Unit { Radians = 0, Degrees = 1 };
    Angle() = default;
    Angle(double value, int unit) { set(value, unit); }
    void set(double value, int unit);
    double get(int unit) const;

private:
    double m_degrees = 0.0;
};

class CameraPosition {
public:
    // The camera is not owned; heights (not owned, may be null) give the
    // terrain height where a LookAt has none.
    CameraPosition(Camera& camera, const Datum& datum);
    CameraPosition(Camera& camera, const Datum& datum, const HeightQuery* heights);

    // The angle between the view direction and straight down; negative when
    // the camera's up vector points below the horizon.
    Angle tilt() const;
    // The heading of the direction behind the camera (0 <= h < 360 degrees);
    // the view's own heading is this minus 180.
    Angle heading() const;
    // The terrain point at the centre of the viewport; false when the
    // centre shows no terrain.
    bool screenCentreGround(double& latitude, double& longitude, double& height) const;
    // The cartesian ground point at the centre of the viewport.
    bool screenCentrePoint(Vector3d& point) const;
    // Turns the camera about the local vertical through the pivot.
    void turnAround(const Vector3d& pivot, const Angle& angle);
    // Tilts the camera about its right axis through the pivot until its
    // tilt is the angle.
    void tiltAround(const Vector3d& pivot, const Angle& angle);
    // Fills the placemark's LookAt from the current view: the centre's
    // ground point, the view's heading and tilt, the distance from the eye.
    // With useTerrain the altitude is the terrain height there. False, and
    // nothing changed, when the centre shows no terrain.
    bool lookAtFor(kml::KmlPlacemark& placemark, bool useTerrain) const;
    // Places the camera as the LookAt describes it; an altitude of exactly 0
    // is the terrain height there (0 without heights). False, and the camera
    // untouched, for a range that is not a positive number (the eye would
    // sit on the target and look nowhere).
    bool applyLookAt(const LookAt& lookAt);
    // The eye, the look-at target and the up vector of the last applyLookAt.
    const Vector3d& appliedEye() const { return m_eye; }
    const Vector3d& appliedTarget() const { return m_target; }
    const Vector3d& appliedUp() const { return m_up; }

private:
    // The terrain height at the position; 0 without heights or where they
    // have none.
    double terrainHeight(double latitude, double longitude) const;

    Camera& m_camera;
    Datum m_datum;
    const HeightQuery* m_heights = nullptr;
    Vector3d m_eye, m_target, m_up;
};

// The camera-manipulation operations: turn about, or tilt about, the ground
// point at the view's centre. Without one the camera stays and a warning
// (level 50) says so.
void turnAroundViewCentre(Camera& camera, const Datum& datum, const Angle& angle);
void tiltAroundViewCentre(Camera& camera, const Datum& datum, const Angle& angle);

// camera / transform (the view-projection matrix, four lines of four
// fixed-point numbers), camera / resolution / width and height.
class ScreenshotCameraDescription {
public:
    explicit ScreenshotCameraDescription(const Camera& camera)
        : m_camera(camera)
    {
    }
    // False, with the reason logged and given back, when the file cannot be
    // written.
    bool write(const std::string& fileName, std::string* reason = nullptr) const;
    // The XML text write() puts into the file.
    std::string text() const;

private:
    const Camera& m_camera;
};
