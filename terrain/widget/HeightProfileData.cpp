#include "terrain/widget/HeightProfileData.h"
#include "terrain/widget/WidgetKeys.h"

#include "terrain/widget/PathPositionGeometryPort.h"
#include "terrain/navigation/CameraPath.h"
#include "terrain/navigation/FollowCameraPaths.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"

#include "config/IniParameter.h"
#include "engine/heights/HeightQuery.h"
#include "engine/geo/Datum.h"
#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPLineProfile.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"

#include <ogr_feature.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using ini_parameters::IniParameter;

const auto& profileResolutionKey = keys::heightProfileResolution;
const IniParameter<float> profileAccumulationKey("HEIGHTPROFILE_ACCUMULATION_MIN_HEIGHT_DIFFERENCE", 10.0f);

constexpr double kLargestFloat = 3.4028234663852886e38;
constexpr float kNoInitialPoint = std::numeric_limits<float>::infinity();
// Marks of the terrain-height table: the vertex keeps its own height, or
// its height is not known.
constexpr float kOwnHeight = std::numeric_limits<float>::quiet_NaN();
constexpr float kUnknownHeight = -std::numeric_limits<float>::infinity();

// The integer part of the resolution setting; at least 0.
int resolutionSetting()
{
    const double r = profileResolutionKey.get();
    return std::isfinite(r) && r > 0.0 ? int(std::min(r, 1024.0)) : 0;
}

// Latitude and longitude that a sphere can place.
bool placeableVertex(const Vector3d& geodetic)
{
    return std::isfinite(geodetic.x) && std::isfinite(geodetic.y) && std::isfinite(geodetic.z)
        && std::fabs(geodetic.x) <= 90.0 && std::fabs(geodetic.y) <= 360.0;
}

} // namespace

HeightProfileData::HeightProfileData(shp::SHPObjectGeometryPort* port, shp::SHPShapefile* shapefile,
    const std::wstring& name, AbstractTerrainEngineWidget* engineWidget)
    : m_name(name)
    , m_shapefile(shapefile)
    , m_minHeight(kLargestFloat)
    , m_maxHeight(-kLargestFloat)
    , m_initialPoint(kNoInitialPoint, kNoInitialPoint, kNoInitialPoint)
    , m_engineWidget(engineWidget)
    , m_resolution(resolutionSetting())
    , m_accumulationThreshold(profileAccumulationKey.get())
{
    if (port) {
        m_line = std::make_unique<shp::SHPLineProfile>(port);
        m_pathPort = port;
    }
    // A bare line is laid on the terrain: where the terrain has no height,
    // neither has the line.
    m_liesOnTerrain = true;
    lookUpTerrainHeights();
}

HeightProfileData::HeightProfileData(shp::SHPObject* object, AbstractTerrainEngineWidget* engineWidget)
    : m_sourceObject(object)
    , m_minHeight(kLargestFloat)
    , m_maxHeight(-kLargestFloat)
    , m_initialPoint(kNoInitialPoint, kNoInitialPoint, kNoInitialPoint)
    , m_engineWidget(engineWidget)
    , m_resolution(resolutionSetting())
    , m_accumulationThreshold(profileAccumulationKey.get())
{
    shp::SHPObjectDataPort* data = object ? object->dataPort() : nullptr;
    if (!data)
        return;
    m_name = data->getName();
    // The line is resolved here, on the owner's thread: choosing a
    // multi-line's longest part selects parts on the object's own port.
    m_pathPort = data->getGeometryPort();
    if (m_pathPort)
        m_line = std::make_unique<shp::SHPLineProfile>(m_pathPort);
    m_positionPort = std::make_unique<PathPositionGeometryPort>(PathPositionGeometryPort::GroundDistance);
    m_positionPort->setDataPort(dynamic_cast<shp::SHPObjectDefaultDataPort*>(data));
    // The marker moves along the line the profile samples.
    m_positionPort->setSource(linePort());
    lookUpTerrainHeights();
    auto* persistent = dynamic_cast<shp::SHPObjectPersistentDataPort*>(data);
    if (!persistent)
        return;
    m_shapefile = object->shapefile();
    const int length = persistent->getFieldIndex("LENGTH");
    if (length >= 0 && persistent->feature())
        m_lengthAttribute = float(persistent->feature()->GetFieldAsDouble(length));
    if (const OrientedBoundingBox* box = object->getBoundingBox()) {
        m_boxCentre = box->worldCentre();
        m_boxDiagonal = double((box->halfExtents * 2.0f).length());
    }
}

HeightProfileData::~HeightProfileData()
{
    requestStop();
    wait();
    // Joined through Qt's own lock, which the thread checker does not see:
    // the flag that run() set last orders the thread's writes before the
    // members go.
    (void)m_runEnded.load(std::memory_order_acquire);
}

void HeightProfileData::lookUpTerrainHeights()
{
    // Asked here, on the owner's (the GUI) thread, which the height query
    // belongs to; the worker only reads the result.
    shp::SHPObjectGeometryPort* line = linePort();
    HeightQuery* query = m_engineWidget ? m_engineWidget->heightQuery() : nullptr;
    m_terrainHeights.clear();
    if (!line || !query)
        return;
    const int n = line->getNumPoints();
    if (n <= 0)
        return;
    m_terrainHeights.assign(std::size_t(n), kOwnHeight);
    for (int i = 0; i < n; ++i) {
        Vector3d g;
        line->getGeodeticPoint(g, i);
        if (!placeableVertex(g))
            continue;
        // A line without heights of its own (none stored, or all 0) lies on
        // the terrain: its profile is the terrain's. A height the terrain
        // does not know (no data there, outside the height file) is not
        // known for the line either.
        const bool ownHeight = std::isfinite(g.z) && g.z != 0.0;
        if (ownHeight && !m_liesOnTerrain)
            continue;
        const float terrain = query->getHeight(float(g.x), float(g.y));
        if (!std::isfinite(terrain))
            m_terrainHeights[std::size_t(i)] = kUnknownHeight;
        else if (!ownHeight)
            m_terrainHeights[std::size_t(i)] = terrain;
    }
}

shp::SHPObjectGeometryPort* HeightProfileData::linePort() const { return m_line ? m_line->port() : nullptr; }

void HeightProfileData::run()
{
    if (!stopRequested())
        computeProfile();
    m_runEnded.store(true, std::memory_order_release);
}

void HeightProfileData::handOver()
{
    m_finished.store(true, std::memory_order_release);
    // The signal leaves on the GUI thread (at once when computed there):
    // the worker hands it over through our own handover, never through
    // Qt's queue of posted events.
    m_handover.post([this] { Q_EMIT setProfile(this); });
}

void HeightProfileData::computeProfile()
{
    shp::SHPObjectGeometryPort* line = m_line ? m_line->port() : nullptr;
    if (!line || !m_shapefile) {
        m_problem = !line ? "it has no line" : "it belongs to no layer";
        handOver();
        return;
    }
    if (line->getNumPoints() < 2) {
        m_problem = "its line has fewer than two vertices";
        handOver();
        return;
    }
    if (!sample(*line))
        return;
    computeAscentDescent(m_heights, m_accumulationThreshold, m_ascent, m_descent);
    handOver();
}

bool HeightProfileData::hasUnknownHeights() const
{
    return std::any_of(m_heights.begin(), m_heights.end(), [](float h) { return std::isnan(h); });
}

bool HeightProfileData::sample(shp::SHPObjectGeometryPort& line)
{
    const int n = line.getNumPoints();
    const Datum& datum = shp::defaultShapeDatum();
    m_heights.assign(std::size_t(n), 0.0f);
    m_groundDistance.assign(std::size_t(n), 0.0f);
    m_surfaceDistance.assign(std::size_t(n), 0.0f);
    std::vector<Vector3d> ground(static_cast<std::size_t>(n));
    std::vector<Vector3d> space(static_cast<std::size_t>(n));
    double heightSum = 0.0;
    int known = 0;
    // The height that places an unknown one's point for the distances.
    double lastKnown = 0.0;
    double groundLength = 0.0;
    double spaceLength = 0.0;
    for (int i = 0; i < n; ++i) {
        if (stopRequested())
            return false;
        Vector3d g;
        line.getGeodeticPoint(g, i);
        if (!placeableVertex(g)) {
            // A vertex that the layer's transformation cannot place (outside
            // its projection's domain): no profile rather than a wrong one.
            m_heights.clear();
            m_groundDistance.clear();
            m_surfaceDistance.clear();
            m_problem = "vertex " + std::to_string(i) + " lies outside the layer's coordinate system";
            handOver();
            return false;
        }
        float h = float(g.z);
        if (std::size_t(i) < m_terrainHeights.size() && !std::isnan(m_terrainHeights[std::size_t(i)]))
            h = m_terrainHeights[std::size_t(i)];
        // Not known: NaN, left out of the figures (a gap in the chart).
        if (h == kUnknownHeight)
            h = std::numeric_limits<float>::quiet_NaN();
        m_heights[std::size_t(i)] = h;
        if (!std::isnan(h)) {
            m_minHeight = std::min(m_minHeight, double(h));
            m_maxHeight = std::max(m_maxHeight, double(h));
            heightSum += double(h);
            lastKnown = double(h);
            ++known;
        }
        Vector3d raw;
        line.getPrecisePoint(raw, i);
        // Kept in double, points and sums: coordinates in float are good to
        // half a metre only, which would show in short segments, and a sum
        // of a thousand of them in float drifts by as much.
        space[std::size_t(i)] = m_shapefile->toCartesian(Vector3d(raw.x, raw.y, std::isnan(h) ? lastKnown : double(h)), datum);
        ground[std::size_t(i)] = m_shapefile->toCartesian(Vector3d(raw.x, raw.y, 0.0), datum);
        if (i > 0) {
            groundLength += (ground[std::size_t(i)] - ground[std::size_t(i - 1)]).length();
            spaceLength += (space[std::size_t(i)] - space[std::size_t(i - 1)]).length();
        }
        m_groundDistance[std::size_t(i)] = float(groundLength);
        m_surfaceDistance[std::size_t(i)] = float(spaceLength);
    }

    // The enclosed area in the horizontal plane at the path's centre (the
    // x-y plane of earth-centred points would shrink it by the sine of the
    // latitude).
    Vector3d centre;
    for (const Vector3d& p : ground)
        centre += p;
    centre = centre * (1.0 / double(n));
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    datum.cartesianToGeodetic(centre, latitude, longitude, height);
    const Vector3d east = datum.eastVector(latitude, longitude);
    const Vector3d north = datum.northVector(latitude, longitude);
    double twiceArea = 0.0;
    for (int i = 0; i < n; ++i) {
        const Vector3d p = ground[std::size_t(i == 0 ? n - 1 : i - 1)] - centre;
        const Vector3d q = ground[std::size_t(i)] - centre;
        twiceArea += p.dot(east) * q.dot(north) - p.dot(north) * q.dot(east);
    }
    m_area = std::fabs(0.5 * twiceArea);
    m_closingDistance = (ground.front() - ground.back()).length();
    m_meanHeight = known > 0 ? heightSum / double(known) : std::numeric_limits<double>::quiet_NaN();
    if (known == 0)
        m_minHeight = m_maxHeight = std::numeric_limits<double>::quiet_NaN();
    m_fullGroundDistance = m_groundDistance;

    // Thinning: runs of vertices closer than the threshold become one
    // sample with the run's mean height and the distances of its last
    // vertex; the first and the last vertex stay as they are. A run with
    // an unknown height is unknown (NaN propagates through the sum).
    const double threshold = double(m_resolution) * double(groundLength) / 1024.0;
    std::size_t k = 1;
    double runSum = 0.0;
    int runCount = 0;
    for (std::size_t l = 1; l + 1 < std::size_t(n); ++l) {
        if (stopRequested())
            return false;
        runSum += double(m_heights[l]);
        ++runCount;
        if (double(m_groundDistance[l]) - double(m_groundDistance[k - 1]) >= threshold) {
            m_groundDistance[k] = m_groundDistance[l];
            m_surfaceDistance[k] = m_surfaceDistance[l];
            m_heights[k] = float(runSum / runCount);
            runSum = 0.0;
            runCount = 0;
            ++k;
        }
    }
    const std::size_t last = std::size_t(n - 1);
    m_groundDistance[k] = m_groundDistance[last];
    m_surfaceDistance[k] = m_surfaceDistance[last];
    m_heights[k] = m_heights[last];
    m_groundDistance.resize(k + 1);
    m_surfaceDistance.resize(k + 1);
    m_heights.resize(k + 1);
    return true;
}

void HeightProfileData::computeAscentDescent(
    const std::vector<float>& heights, float threshold, float& ascent, float& descent)
{
    ascent = 0.0f;
    descent = 0.0f;
    if (heights.size() < 2)
        return;
    // Over a stretch of unknown heights the climb is not known either.
    if (std::any_of(heights.begin(), heights.end(), [](float h) { return std::isnan(h); })) {
        ascent = descent = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    std::size_t reference = 0;
    for (std::size_t i = 1; i < heights.size(); ++i) {
        const float d = heights[i] - heights[reference];
        if (std::fabs(d) >= threshold) {
            if (d > 0.0f)
                ascent += d;
            else
                descent -= d;
            reference = i;
        }
    }
}

CartesianPathCameraPath* HeightProfileData::getCameraPath()
{
    if (!m_cameraPath)
        buildCameraPath();
    return m_cameraPath.get();
}

void HeightProfileData::buildCameraPath()
{
    if (m_cameraPath || !m_line || !m_line->port() || !m_shapefile || !m_engineWidget)
        return;
    QtCamController* controller = m_engineWidget->camController();
    CollisionInfo* collision = controller ? controller->modeCollisionInfo() : nullptr;
    if (!collision)
        return;
    const Datum datum = m_engineWidget->getDatum();
    const std::vector<Vector3d> vertices = geometryVertices(*m_line->port(), datum);
    if (vertices.size() < 2)
        return;
    std::vector<std::pair<double, double>> pairs;
    m_cameraPath = createFollowCameraPath(vertices, collision, datum, &pairs);
    m_cameraParameter.clear();
    if (pairs.empty())
        return;
    m_cameraParameter.reserve(m_surfaceDistance.size());
    std::size_t i = 0;
    for (const float s : m_surfaceDistance) {
        while (i + 1 < pairs.size() && double(s) > pairs[i + 1].first)
            ++i;
        if (i + 1 >= pairs.size()) {
            m_cameraParameter.push_back(float(pairs[i].second));
            continue;
        }
        const double span = pairs[i + 1].first - pairs[i].first;
        const double t = span > 0.0 ? (double(s) - pairs[i].first) / span : 0.0;
        m_cameraParameter.push_back(float((1.0 - t) * pairs[i].second + t * pairs[i + 1].second));
    }
}
