/*
 * Turns the vertices of a line into timed camera samples with a position, a viewing direction and
 * an up vector, and wraps them in a flyer that can be played. The constructor does the work: it
 * reads the points, builds one sample per vertex and lets the flyer adopt the finished flight.
 * controlMode() then just hands the flyer over, so a line too short for a flight shows itself
 * there as a null pointer.
 */
#include "terrain/navigation/FlyThroughFollowablePath.h"

#include "config/FollowPathSettings.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "terrain/navigation/CamPathFlyer.h"
#include "terrain/navigation/RecordedFlight.h"

#include <cmath>
#include <vector>

namespace {

constexpr float kFlyThroughEpsilon = 1.1920929e-7f;
constexpr float kFlyThroughPi = 3.14159265f;

// The transposed follow-path turns acting on the scene's axes: the pitch
// about the second axis, the yaw about the first.
Vector3f turnDirection(const Vector3f& d, float yawDegrees, float pitchDegrees)
{
    const float yaw = yawDegrees * kFlyThroughPi / 180.0f;
    const float pitch = pitchDegrees * kFlyThroughPi / 180.0f;
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    // Ry^T(pitch) . d, Ry(a) = rows (c, 0, -s), (0, 1, 0), (s, 0, c).
    const Vector3f a(cp * d.x + sp * d.z, d.y, -sp * d.x + cp * d.z);
    // Rx^T(yaw) . a, Rx(a) = rows (1, 0, 0), (0, c, s), (0, -s, c).
    return Vector3f(a.x, cy * a.y - sy * a.z, sy * a.y + cy * a.z);
}

} // namespace

FlyThroughFollowablePath::FlyThroughFollowablePath(
    const shp::SHPObjectGeometryPort& line, const HeightQuery* heights, const Datum& datum)
{
    const int n = line.getNumPoints();
    if (n < 2)
        return;
    const FollowPathSettings& settings = FollowPathSettings::instance();
    std::vector<Vector3d> points(static_cast<std::size_t>(n));
    std::vector<Vector3d> geodetic(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        line.getCartesianPoint(points[i], i, datum);
        points[i].z += settings.cameraHeightOffset;
        line.getGeodeticPoint(geodetic[i], i);
    }
    auto flight = std::make_unique<RecordedFlight>();
    double tau = 0.0;
    for (int i = 0; i < n; ++i) {
        FlightSample sample;
        sample.t = static_cast<float>(tau);
        sample.position = points[i];
        // The last vertex has no successor and repeats the direction of the segment before it; the
        // n < 2 test above keeps i - 1 in range.
        Vector3f d = i + 1 < n ? Vector3f(points[i + 1] - points[i]) : Vector3f(points[i] - points[i - 1]);
        d = turnDirection(d, settings.viewYaw, settings.viewPitch);
        // Added after the sample has taken its time, so the first sample is at 0: a segment of 100
        // at speed 50 puts the second at 2.
        tau += d.length() / settings.speedAtHeight(geodetic[i].z);
        const float length = d.length();
        // Coinciding vertices give a zero vector, which must not be divided.
        const Vector3f direction = length > kFlyThroughEpsilon ? d / length : d;
        Vector3f normal = Vector3f(datum.upVector(geodetic[i].x, geodetic[i].y));
        if (heights) {
            const Vector3d terrain = heights->terrainNormal(GeodCoordd(geodetic[i].x, geodetic[i].y));
            if (terrain.length() > 0.0)
                normal = Vector3f(terrain);
        }
        // The terrain normal made perpendicular to the direction.
        Vector3f across = normal.cross(direction);
        const float acrossLength = across.length();
        if (acrossLength > kFlyThroughEpsilon)
            across = across / acrossLength;
        sample.direction = Vector3d(direction);
        // For a unit direction this equals the normal minus its part along the direction.
        sample.up = Vector3d(direction.cross(across));
        flight->append(sample);
    }
    // Replaces the summed times by equal steps: 4 vertices and a duration of 20 give 5, 10, 15 and
    // 20.
    if (settings.speedType == FollowPathSettings::TotalDuration)
        for (int i = 0; i < n; ++i)
            flight->at(static_cast<std::size_t>(i)).t
                = static_cast<float>(i + 1) * static_cast<float>(settings.flightDuration) / static_cast<float>(n);
    m_flyer = std::make_unique<CamPathFlyer>(nullptr);
    m_flyer->adoptFlight(std::move(flight));
}

// Defined here, where CamPathFlyer is complete, as the unique_ptr needs for deleting it.
FlyThroughFollowablePath::~FlyThroughFollowablePath() = default;

ControlMode* FlyThroughFollowablePath::controlMode()
{
    return m_flyer.release();
}
