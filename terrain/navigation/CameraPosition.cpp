/*
 * Describes a camera by its tilt, heading and the ground point at the screen centre, and converts
 * between that description and a LookAt. Angles are measured against the datum's up and north
 * vectors at the eye, so they depend on where the camera stands. The turning functions pick the
 * centre point first, then swing the eye about it and set a new look-at. Separately, the combined
 * matrix and viewport size become XML text, built in memory before its file is opened.
 */
#include "terrain/navigation/CameraPosition.h"

#include "engine/gl/Camera.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/Angles.h"
#include "foundation/Log.h"
#include "foundation/Matrix.h"
#include "terrain/navigation/KmlCameraFile.h"
#include "terrain/navigation/NavigationMath.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace {

constexpr double kAngleRadiansToDegrees = 57.29577951308232;
constexpr double kAngleDegreesToRadians = 0.017453292519943295;

Vector3f cameraPositionToFloats(const Vector3d& v)
{
    return Vector3f(float(v.x), float(v.y), float(v.z));
}

} // namespace

// Whatever the unit, degrees are stored, so pi / 2 radians is kept as 90. An unknown unit throws
// before m_degrees changes.
void Angle::set(double value, int unit)
{
    switch (unit) {
    case Radians:
        m_degrees = value * kAngleRadiansToDegrees;
        return;
    case Degrees:
        m_degrees = value;
        return;
    default:
        throw std::runtime_error("Unsupported angle type!");
    }
}

double Angle::get(int unit) const
{
    switch (unit) {
    case Radians:
        return m_degrees * kAngleDegreesToRadians;
    case Degrees:
        return m_degrees;
    default:
        throw std::runtime_error("Unsupported angle type!");
    }
}

CameraPosition::CameraPosition(Camera& camera, const Datum& datum)
    : CameraPosition(camera, datum, nullptr)
{
}

CameraPosition::CameraPosition(Camera& camera, const Datum& datum, const HeightQuery* heights)
    : m_camera(camera)
    , m_datum(datum)
    , m_heights(heights)
{
}

// Measures the angle between the reversed view direction and the local up: straight down gives a
// dot product of 1 and angle 0, level gives 0 and 90 degrees.
Angle CameraPosition::tilt() const
{
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    m_datum.cartesianToGeodetic(m_camera.getPosition(), latitude, longitude, height);
    const Vector3d up = m_datum.upVector(latitude, longitude);
    double a = std::acos(-m_camera.getViewDirection().dot(up));
    // Rounding can push the dot product past 1, where acos returns NaN; the negated comparison
    // catches that, while a < 0.0 would not.
    if (!(a >= 0.0))
        a = 0.0;
    if (m_camera.getUpVector().dot(up) < 0.0)
        a = -a;
    return Angle(a, Angle::Radians);
}

// The cross product of right and up points behind the camera. Looking east, right is south and
// behind is west: acos gives 90 degrees, right points away from north, so the result is 360 - 90 =
// 270, the view's 90 plus 180.
Angle CameraPosition::heading() const
{
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    m_datum.cartesianToGeodetic(m_camera.getPosition(), latitude, longitude, height);
    const Vector3f up = cameraPositionToFloats(m_datum.upVector(latitude, longitude));
    const Vector3f north = cameraPositionToFloats(m_datum.northVector(latitude, longitude));
    const Vector3f right = cameraPositionToFloats(m_camera.getRightVector());
    const Vector3f behind = right.cross(up);
    double h = std::acos(double(behind.dot(north)));
    // Rounding makes acos fail when behind and north are almost parallel. Their sum is then about
    // 2 long if they agree and about 0 if they oppose, so a limit of 1 separates heading 0 from
    // 180.
    if (std::isnan(h))
        h = (behind + north).length() >= 1.0f ? 0.0 : angles::kPi;
    if (right.dot(north) < 0.0f)
        h = 2.0 * angles::kPi - h;
    return Angle(h, Angle::Radians);
}

bool CameraPosition::screenCentrePoint(Vector3d& point) const
{
    int width = 0, height = 0;
    m_camera.getViewportSize(width, height);
    bool hit = false;
    const Vector3d picked = m_camera.pickDepth(width / 2, height / 2, hit);
    if (!hit || !navmath::isFinite(picked))
        return false;
    point = picked;
    return true;
}

bool CameraPosition::screenCentreGround(double& latitude, double& longitude, double& height) const
{
    Vector3d point;
    return screenCentrePoint(point) && m_datum.cartesianToGeodetic(point, latitude, longitude, height);
}

void CameraPosition::turnAround(const Vector3d& pivot, const Angle& angle)
{
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    const Vector3d eye = m_camera.getPosition();
    m_datum.cartesianToGeodetic(eye, latitude, longitude, height);
    // The axis is the vertical at the eye, not at the pivot. Turning the view and up vectors by
    // the same angle keeps the eye's distance to the pivot.
    const Vector3d up = m_datum.upVector(latitude, longitude);
    const double a = angle.get(Angle::Radians);
    const Vector3d v = navmath::rotate(pivot - eye, up, a);
    const Vector3d cameraUp = navmath::rotate(m_camera.getUpVector(), up, a);
    m_camera.setLookAt(pivot - v, pivot, cameraUp);
}

void CameraPosition::tiltAround(const Vector3d& pivot, const Angle& angle)
{
    const Vector3d right = m_camera.getRightVector();
    const Vector3d eye = m_camera.getPosition();
    // tilt() reads the live camera, so the difference is taken before setLookAt. From a tilt of
    // 30, an angle of 45 turns by 15 degrees.
    const double delta = angle.get(Angle::Radians) - tilt().get(Angle::Radians);
    const Vector3d v = navmath::rotate(pivot - eye, right, delta);
    const Vector3d cameraUp = navmath::rotate(m_camera.getUpVector(), right, delta);
    m_camera.setLookAt(pivot - v, pivot, cameraUp);
}

double CameraPosition::terrainHeight(double latitude, double longitude) const
{
    if (!m_heights)
        return 0.0;
    const float h = m_heights->getHeight(float(latitude), float(longitude));
    return std::isfinite(h) ? double(h) : 0.0;
}

bool CameraPosition::lookAtFor(kml::KmlPlacemark& placemark, bool useTerrain) const
{
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    if (!screenCentreGround(latitude, longitude, height))
        return false;
    // The picked height is dropped: the target sits at the queried terrain height or at 0, and the
    // range below is measured to that target, not to the picked point.
    const double ground = useTerrain ? terrainHeight(latitude, longitude) : 0.0;
    Vector3d target;
    m_datum.geodeticToCartesian(latitude, longitude, ground, target);
    LookAt& lookAt = placemark.lookAt();
    lookAt.latitude = latitude;
    lookAt.longitude = longitude;
    if (useTerrain)
        lookAt.altitude = ground;
    lookAt.tilt = tilt().get(Angle::Degrees);
    // The result can be negative: for a view to the west heading() gives 90, and 90 - 180 = -90.
    lookAt.heading = heading().get(Angle::Degrees) - 180.0;
    lookAt.range = (m_camera.getPosition() - target).length();
    return true;
}

bool CameraPosition::applyLookAt(const LookAt& lookAt)
{
    if (!(lookAt.range > 0.0) || !std::isfinite(lookAt.range))
        return false;
    double h = lookAt.altitude;
    if (h == 0.0)
        h = terrainHeight(lookAt.latitude, lookAt.longitude);
    const Vector3d target = m_datum.toCartesian(GeodCoordd(lookAt.latitude, lookAt.longitude), h);
    Vector3d up = m_datum.upVector(lookAt.latitude, lookAt.longitude);
    const Vector3d north = m_datum.northVector(lookAt.latitude, lookAt.longitude);
    Vector3d east = m_datum.eastVector(lookAt.latitude, lookAt.longitude);
    // v runs from eye to target and starts out pointing south. Heading 0 turns it by 180 degrees
    // to the north, and tilt 90 leaves a pitch of 0, so the eye ends up level with the target,
    // south of it at the full range.
    Vector3d v = north * -lookAt.range;
    const double turn = (180.0 - lookAt.heading) * kAngleDegreesToRadians;
    v = navmath::rotate(v, up, turn);
    // east is the axis of the pitch, so it must follow the heading first; up is pitched last
    // because the rotations about it need the true vertical.
    east = navmath::rotate(east, up, turn);
    const double pitch = (90.0 - lookAt.tilt) * kAngleDegreesToRadians;
    v = navmath::rotate(v, east, pitch);
    up = navmath::rotate(up, east, pitch);
    m_eye = target - v;
    m_target = target;
    m_up = up;
    m_camera.setLookAt(m_eye, m_target, m_up);
    return true;
}

namespace {

// turn is a pointer to a CameraPosition member, which lets both operations share the picking and
// the warning.
template <typename Turn> void cameraPositionAroundViewCentre(Camera& camera, const Datum& datum, const Angle& angle, Turn turn)
{
    CameraPosition position(camera, datum);
    Vector3d pivot;
    if (!position.screenCentrePoint(pivot)) {
        logging::warning(logging::Verbose) << "No valid midpoint to rotate around available.";
        return;
    }
    (position.*turn)(pivot, angle);
}

} // namespace

void turnAroundViewCentre(Camera& camera, const Datum& datum, const Angle& angle)
{
    cameraPositionAroundViewCentre(camera, datum, angle, &CameraPosition::turnAround);
}

void tiltAroundViewCentre(Camera& camera, const Datum& datum, const Angle& angle)
{
    cameraPositionAroundViewCentre(camera, datum, angle, &CameraPosition::tiltAround);
}

std::string ScreenshotCameraDescription::text() const
{
    m_camera.update();
    m_camera.update();
    const Matrix4d& combined = m_camera.getCombinedMatrix();
    std::ostringstream transform;
    transform.imbue(std::locale::classic());
    transform << std::fixed << std::setprecision(12);
    for (int row = 0; row < 4; ++row) {
        // setw holds for one value only, so it is repeated. With 12 decimals, 23 columns keep a
        // blank between numbers that have up to nine characters before the point, sign included.
        for (int column = 0; column < 4; ++column)
            transform << std::setw(23) << combined(row, column);
        transform << '\n';
    }
    transform << '\n';
    int width = 0, height = 0;
    m_camera.getViewportSize(width, height);

    boost::property_tree::ptree tree;
    tree.put("camera.transform", transform.str());
    tree.put("camera.resolution.width", width);
    tree.put("camera.resolution.height", height);
    std::ostringstream out;
    boost::property_tree::write_xml(
        out, tree, boost::property_tree::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
    return out.str();
}

bool ScreenshotCameraDescription::write(const std::string& fileName, std::string* reason) const
{
    const std::string bytes = text();
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer and can fail by itself, for example on a full disk, so success is
    // judged only afterwards.
    out.close();
    if (out)
        return true;
    const std::string why = "cannot write the file";
    logging::error() << "Could not write the camera description " << fileName << ": " << why;
    if (reason)
        *reason = why;
    return false;
}
