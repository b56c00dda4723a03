/*
 * Turns a shape object's line into heights and running distances, and maps those distances onto a
 * camera path that follows the line. computeSamples fills the sample vectors; buildCameraPath then
 * reads the surface distances, so sampling has to come first or the camera parameters stay empty.
 * getCameraPath builds on first demand through the virtual makeCameraPath and afterwards returns
 * the stored pointer.
 */
#include "terrain/widget/GeneralHeightProfileData.h"
#include "terrain/widget/WidgetKeys.h"

#include "terrain/navigation/CameraPath.h"
#include "terrain/navigation/FollowCameraPaths.h"

#include "config/IniParameter.h"
#include "engine/geo/Datum.h"
#include "shapelib/SHPLineProfile.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Start value of the minimum and, negated, of the maximum, so the first height sampled replaces
// both.
constexpr double kLargestGeneralFloat = 3.4028234663852886e38;

const auto& generalResolutionKey = keys::heightProfileResolution;

shp::SHPObjectGeometryPort* generalCurrentPort(shp::SHPObject* object)
{
    shp::SHPObjectDataPort* data = object ? object->dataPort() : nullptr;
    return data ? data->getGeometryPort() : nullptr;
}

// The helpers' datum; without a camera controller, the shape layer's.
Datum generalSceneDatum(const FlightHelpFunctions& helpers)
{
    const Datum datum = helpers.getDatum();
    // A WGS84 datum is taken whatever its a holds; another kind counts as set only when a is
    // positive.
    return datum.kind == Datum::WGS84 || datum.a > 0.0 ? datum : shp::defaultShapeDatum();
}

} // namespace

GeneralHeightProfileData::GeneralHeightProfileData(shp::SHPObject* source, const FlightHelpFunctions& helpers)
    : m_sourceObject(source)
    , m_minHeight(kLargestGeneralFloat)
    , m_maxHeight(-kLargestGeneralFloat)
    , m_helpers(helpers)
{
}

GeneralHeightProfileData::~GeneralHeightProfileData() = default;

void GeneralHeightProfileData::computeSamples(bool reduce)
{
    shp::SHPObjectGeometryPort* port = generalCurrentPort(m_sourceObject);
    if (!port)
        return;
    // Must stay in scope while path is used, because path may refer to the port it hands out.
    shp::SHPLineProfile line(port);
    shp::SHPObjectGeometryPort& path = line.port() ? *line.port() : *port;
    const int n = path.getNumPoints();
    if (n < 2)
        return;
    const std::size_t count = std::size_t(n);
    m_heights.assign(count, 0.0);
    m_groundDistance.assign(count, 0.0);
    m_surfaceDistance.assign(count, 0.0);
    m_minHeight = kLargestGeneralFloat;
    m_maxHeight = -kLargestGeneralFloat;
    const double r = generalResolutionKey.get();
    // NaN, infinity and values up to 0 give 0, which keeps every vertex; larger ones are cut to
    // whole numbers and capped at 1024, where the threshold equals the whole ground length.
    const int resolution = std::isfinite(r) && r > 0.0 ? int(std::min(r, 1024.0)) : 0;
    const Datum datum = generalSceneDatum(m_helpers);
    double sum = 0.0;
    double groundLength = 0.0;
    double spaceLength = 0.0;
    Vector3d previousGround, previousSpace;
    for (int i = 0; i < n; ++i) {
        Vector3d g;
        path.getGeodeticPoint(g, i);
        m_heights[std::size_t(i)] = g.z;
        m_minHeight = std::min(m_minHeight, g.z);
        m_maxHeight = std::max(m_maxHeight, g.z);
        sum += g.z;
        Vector3d space;
        path.getCartesianPoint(space, i, datum);
        // The same vertex at height 0, so that climbs lengthen only the surface distance.
        const Vector3d ground = datum.toCartesian(GeodCoordd(g.x, g.y), 0.0);
        if (i > 0) {
            groundLength += (ground - previousGround).length();
            spaceLength += (space - previousSpace).length();
        }
        m_groundDistance[std::size_t(i)] = groundLength;
        m_surfaceDistance[std::size_t(i)] = spaceLength;
        previousGround = ground;
        previousSpace = space;
    }
    m_meanHeight = sum / double(n);
    if (!reduce)
        return;
    // Thins in place, which works because k never passes l. With resolution 256 and length 40 the
    // threshold is 10: distances 0, 4, 12, 20, 40 with heights 5, 6, 8, 9, 7 become 0, 12, 40 with
    // heights 5, 7, 7.
    const double threshold = double(resolution) * groundLength / 1024.0;
    std::size_t k = 1;
    double runSum = 0.0;
    int runCount = 0;
    for (std::size_t l = 1; l + 1 < count; ++l) {
        runSum += m_heights[l];
        ++runCount;
        if (m_groundDistance[l] - m_groundDistance[k - 1] >= threshold) {
            m_groundDistance[k] = m_groundDistance[l];
            m_surfaceDistance[k] = m_surfaceDistance[l];
            m_heights[k] = runSum / runCount;
            runSum = 0.0;
            runCount = 0;
            ++k;
        }
    }
    // The last vertex closes the profile with its own height; heights of a run still open here
    // (the 9 above) are dropped.
    m_groundDistance[k] = m_groundDistance[count - 1];
    m_surfaceDistance[k] = m_surfaceDistance[count - 1];
    m_heights[k] = m_heights[count - 1];
    m_groundDistance.resize(k + 1);
    m_surfaceDistance.resize(k + 1);
    m_heights.resize(k + 1);
}

void GeneralHeightProfileData::buildCameraPath(std::vector<Vector3d>& controlPoints)
{
    controlPoints.clear();
    shp::SHPObjectGeometryPort* port = generalCurrentPort(m_sourceObject);
    CollisionInfo* collision = m_helpers.getCollisionInfo();
    // An existing path is kept, and controlPoints then stays empty.
    if (m_cameraPath || !port || !collision)
        return;
    shp::SHPLineProfile line(port);
    const Datum datum = generalSceneDatum(m_helpers);
    const std::vector<Vector3d> vertices = geometryVertices(line.port() ? *line.port() : *port, datum);
    if (vertices.size() < 2)
        return;
    std::vector<std::pair<double, double>> pairs;
    m_cameraPath = createFollowCameraPath(vertices, collision, datum, &pairs).release();
    controlPoints = m_cameraPath->positions().points();
    m_cameraParameter.clear();
    if (pairs.empty())
        return;
    std::size_t i = 0;
    // Surface distances never decrease, so i only moves forward and one pass over the pairs is
    // enough.
    for (const double s : m_surfaceDistance) {
        while (i + 1 < pairs.size() && s > pairs[i + 1].first)
            ++i;
        // Beyond the last pair its parameter is held.
        if (i + 1 >= pairs.size()) {
            m_cameraParameter.push_back(pairs[i].second);
            continue;
        }
        const double span = pairs[i + 1].first - pairs[i].first;
        // Between pairs (100, 0.2) and (300, 0.6), s = 150 gives t = 0.25 and parameter 0.3; a
        // zero span takes the first pair's value instead of dividing by zero.
        const double t = span > 0.0 ? (s - pairs[i].first) / span : 0.0;
        m_cameraParameter.push_back((1.0 - t) * pairs[i].second + t * pairs[i + 1].second);
    }
}

CartesianPathCameraPath* GeneralHeightProfileData::getCameraPath()
{
    if (!m_sourceObject)
        return nullptr;
    if (m_cameraPath)
        return m_cameraPath;
    if (!m_helpers.getCollisionInfo())
        return nullptr;
    makeCameraPath();
    // Still null when makeCameraPath built nothing, for instance from fewer than two vertices.
    return m_cameraPath;
}

void GeneralHeightProfileData::makeCameraPath()
{
    std::vector<Vector3d> points;
    buildCameraPath(points);
}
