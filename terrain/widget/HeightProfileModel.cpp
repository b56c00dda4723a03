/*
 * Holds the height profile currently shown for a path and answers questions about it: lengths,
 * heights, slopes, bearing, positions and their conversions. Setting a path stops the previous
 * worker and starts a new HeightProfileData, whose result comes back through the setProfile slot;
 * until then the former profile stays current. After a result is accepted, the running-worker and
 * current-profile pointers name the same object, which the stop and destructor code must not
 * delete twice. Position input in any parameterization is reduced to ground distance before it is
 * stored and announced, unless it is negative.
 */
#include "terrain/widget/HeightProfileModel.h"

#include "terrain/widget/HeightProfileData.h"
#include "terrain/widget/PathPositionGeometryPort.h"
#include "terrain/navigation/CameraPath.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"

#include "config/IniParameter.h"
#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

// The largest gap between a clicked point and the path at which the click still moves the
// position; the comparison is strict.
const ini_parameters::IniParameter<double> profileClickDistanceKey("MEASURE_CLICK_DISTANCE_THRESHOLD", 300.0);

constexpr double kProfileDegreesPerRadian = 180.0 / 3.14159265358979323846;

// The value at v of the table xs -> ys (xs non-decreasing), clamped to the
// end samples.
float interpolateTable(const std::vector<float>& xs, const std::vector<float>& ys, float v)
{
    // Both tables are read by the same index, so they must come from the same samples. For xs 0,
    // 100, 200 and ys 0, 120, 250, the value 150 lies halfway through the second span and gives
    // 185.
    if (ys.empty())
        return 0.0f;
    // The search finds the first entry greater than v, so among equal xs the last one is used, and
    // the span below cannot be zero in a sorted table.
    const std::size_t i = std::size_t(std::upper_bound(xs.begin(), xs.end(), v) - xs.begin());
    if (i == 0)
        return ys.front();
    // A v equal to the last x ends up here too, since no entry is greater, which keeps xs[i]
    // within bounds.
    if (i >= ys.size() || i >= xs.size() || v > xs.back())
        return ys.back();
    const float span = xs[i] - xs[i - 1];
    const float w = span > 0.0f ? (v - xs[i - 1]) / span : 0.0f;
    // A NaN in either neighbour makes the result NaN, even at weight 0, so unknown heights are not
    // papered over.
    return (1.0f - w) * ys[i - 1] + w * ys[i];
}

// The log takes narrow strings; QString converts the name to UTF-8.
std::string narrowName(const std::wstring& text) { return QString::fromStdWString(text).toStdString(); }

// The first and last vertex of the profile's line as scene points of the
// shape layer's datum; false with fewer than two vertices.
bool profileEndPoints(const HeightProfileData* profile, Vector3d& first, Vector3d& last)
{
    // Uses the line the samples run along, so for a multi-line the end points are those of its
    // longest part.
    const shp::SHPObjectGeometryPort* line = profile ? profile->linePort() : nullptr;
    if (!line || line->getNumPoints() < 2)
        return false;
    line->getCartesianPoint(first, 0, shp::defaultShapeDatum());
    line->getCartesianPoint(last, line->getNumPoints() - 1, shp::defaultShapeDatum());
    return true;
}

} // namespace

HeightProfileModel::HeightProfileModel(AbstractTerrainEngineWidget* engineWidget, QObject* parent)
    : QObject(parent)
    , m_engineWidget(engineWidget)
{
    // Qt needs these types registered by name before it can carry them as arguments of queued
    // signals.
    qRegisterMetaType<std::wstring>("std::wstring");
    qRegisterMetaType<HeightProfileData*>("HeightProfileData*");
    qRegisterMetaType<shp::SHPObjectGeometryPort*>("shp::SHPObjectGeometryPort*");
    qRegisterMetaType<shp::SHPShapefile*>("shp::SHPShapefile*");
}

// The running worker is stopped first because that may still add it to m_underway, which is
// emptied next. The current profile is deleted last and once, as stopRunningWorker leaves it
// alone.
HeightProfileModel::~HeightProfileModel()
{
    stopRunningWorker();
    for (HeightProfileData* worker : m_underway)
        delete worker;
    delete m_currentProfile;
}

// Clearing m_runningWorker marks any result still on its way as unwanted: setProfile compares
// against it and deletes the latecomer.
void HeightProfileModel::stopRunningWorker()
{
    HeightProfileData* worker = m_runningWorker;
    m_runningWorker = nullptr;
    // An accepted profile remains in m_runningWorker as well, but belongs to m_currentProfile and
    // must outlive this call.
    if (!worker || worker == m_currentProfile)
        return;
    worker->requestStop();
    // Blocks the caller until the thread has ended. The worker polls the flag once per vertex, and
    // profileFinished() may be read here only after this join.
    worker->wait();
    // A worker that handed its result over is deleted when that arrives.
    if (worker->profileFinished())
        m_underway.insert(worker);
    else
        delete worker;
}

void HeightProfileModel::startWorker(HeightProfileData* worker, bool asynchronous)
{
    // Must be set before the computation begins, since setProfile discards a result from a worker
    // that is not the one named here.
    m_runningWorker = worker;
    connect(worker, &HeightProfileData::setProfile, this, &HeightProfileModel::setProfile, Qt::AutoConnection);
    if (asynchronous)
        worker->start(QThread::InheritPriority);
    else
        worker->computeProfile();
}

void HeightProfileModel::setPath(shp::SHPObject* object, bool asynchronous, float x, float y, float z)
{
    // The same object, shown or still being computed, is not measured again; the point passed with
    // such a call is ignored too.
    if (object
        && ((m_currentProfile && m_currentProfile->sourceObject() == object)
            || (m_runningWorker && m_runningWorker->sourceObject() == object)))
        return;
    stopRunningWorker();
    shp::SHPObjectDataPort* data = object ? object->dataPort() : nullptr;
    if (!object || !data || !data->hasHeightProfile()) {
        if (object)
            logging::warning(logging::Important)
                << "No height profile for \"" << (data ? narrowName(data->getName()) : std::string())
                << "\": it is no line of two or more vertices, or its profile is switched off";
        // The null gets past the stale-result check in setProfile because stopRunningWorker has
        // just set m_runningWorker to null; it then drops the current profile and announces an
        // empty path.
        setProfile(nullptr);
        return;
    }
    auto* worker = new HeightProfileData(object, m_engineWidget);
    // Set before the start so that it is in place when the result arrives. An infinite x means
    // that no position is set then.
    worker->setInitialPoint(Vector3f(x, y, z));
    startWorker(worker, asynchronous);
}

// Unlike setPath there is no check for an unchanged line, so each call with a port measures anew.
// A null port removes the current profile and announces an empty path.
void HeightProfileModel::setPathGeometry(
    shp::SHPObjectGeometryPort* port, shp::SHPShapefile* shapefile, const std::wstring& name, bool asynchronous)
{
    stopRunningWorker();
    if (!port) {
        delete m_currentProfile;
        m_currentProfile = nullptr;
        Q_EMIT pathUpdate(nullptr, nullptr, std::wstring(), 0.0);
        return;
    }
    startWorker(new HeightProfileData(port, shapefile, name, m_engineWidget), asynchronous);
}

void HeightProfileModel::setProfile(HeightProfileData* profile)
{
    // Only a finished worker hands its result over; its flag is read
    // before anything else of the profile (see HeightProfileData::handOver).
    if (profile && !profile->profileFinished())
        return;
    // Compares pointers: a worker replaced in the meantime no longer matches, leaves m_underway
    // and is deleted here, its only remaining owner.
    if (profile != m_runningWorker) {
        // A result for a path that is no longer wanted.
        m_underway.erase(profile);
        delete profile;
        return;
    }
    // A shape object without at least two samples counts as having no profile. A bare line is kept
    // even then, so other methods must cope with empty sample arrays.
    if (profile && profile->sourceObject() && profile->heights().size() < 2) {
        logging::warning(logging::Important)
            << "No height profile for \"" << narrowName(profile->name()) << "\": " << profile->problem();
        delete profile;
        // Otherwise setPath would later ask a deleted worker for its source object.
        m_runningWorker = nullptr;
        profile = nullptr;
    }
    if (m_currentProfile != profile)
        delete m_currentProfile;
    // Stored before the signal goes out, so receivers that query the model already see the new
    // profile.
    m_currentProfile = profile;
    if (!profile) {
        Q_EMIT pathUpdate(nullptr, nullptr, std::wstring(), 0.0);
        return;
    }
    Q_EMIT pathUpdate(profile->pathPort(), profile->shapefile(), profile->name(), double(profile->lengthAttribute()));
    const Vector3f& p = profile->initialPoint();
    if (std::isfinite(p.x))
        setPathPositionAtPoint(p.x, p.y, p.z);
}

void HeightProfileModel::announcePosition(double position)
{
    // Stored before the signal, so a receiver reading the model gets the new value.
    m_currentPathPosition = position;
    Q_EMIT currentPathPositionChanged(position);
}

// Negative values are announced unchanged, even without a profile. Others are converted to ground
// distance and clamped to the path: on a path of 500, a ground distance of 620 becomes 500. When
// the samples are missing, the -1 from the helpers ends up as 0.
void HeightProfileModel::setPathPosition(double position, LineStringParameterizations kind)
{
    if (position < 0.0) {
        announcePosition(position);
        return;
    }
    if (!m_currentProfile || !m_currentProfile->pathPort() || !m_currentProfile->shapefile())
        return;
    const float ground = convertPosition(kind, GroundDistance, float(position));
    const double length = double(getLength(GroundDistance));
    announcePosition(std::max(0.0, std::min(double(ground), length)));
}

void HeightProfileModel::setPathPositionAtPoint(double x, double y, double z)
{
    if (!m_currentProfile)
        return;
    const shp::SHPObjectGeometryPort* line = m_currentProfile->linePort();
    if (!line || !m_currentProfile->shapefile())
        return;
    // A line without heights lies at height 0: a point clicked on the
    // terrain is measured against it on the ground.
    const Datum& datum = shp::defaultShapeDatum();
    Vector3d p(x, y, z);
    // The top bit of the geometry type marks a line that stores heights; without it the point is
    // dropped to height 0, or its height above ground would count as distance from the line.
    if (!(line->getGeometryType() & 0x80000000u))
        p = datum.toCartesian(datum.toGeodetic(p), 0.0);
    // The nearest point is found on the line as stored, and its place is
    // told as the ground distance of the profile's own table, vertex by
    // vertex: the profile's surface distance runs over the terrain's
    // heights where the line has none, which the stored line does not.
    const std::vector<float>& ground = m_currentProfile->fullGroundDistance();
    // The loop indexes this table by vertex number, so it needs exactly one entry per vertex; the
    // thinned sample arrays would not fit.
    if (ground.size() != std::size_t(line->getNumPoints()))
        return;
    double best = std::numeric_limits<double>::infinity();
    double result = 0.0;
    Vector3d start;
    line->getCartesianPoint(start, 0, shp::defaultShapeDatum());
    // Projects the point onto each segment, clamped to its ends, and keeps the nearest. The
    // fraction along the stored segment is then applied to the table: 30 along a segment of length
    // 100 whose entries are 200 and 210 gives 203.
    for (int i = 1; i < line->getNumPoints(); ++i) {
        Vector3d end;
        line->getCartesianPoint(end, i, shp::defaultShapeDatum());
        const double length = (end - start).length();
        const Vector3d u = length > 0.0 ? (end - start) * (1.0 / length) : Vector3d();
        const double t = std::max(0.0, std::min(u.dot(p - start), length));
        const double distance = (p - (start + u * t)).length();
        if (distance < best) {
            best = distance;
            const double from = double(ground[std::size_t(i - 1)]);
            const double to = double(ground[std::size_t(i)]);
            // A segment of no length takes the distance of its start vertex, which avoids dividing
            // by zero.
            result = from + (length > 0.0 ? t / length : 0.0) * (to - from);
        }
        start = end;
    }
    // A click too far away leaves the position as it was. With a single vertex no segment is
    // tested, best stays infinite and nothing happens.
    if (profileClickDistanceKey.get() > best)
        setPathPosition(result, GroundDistance);
}

// The parameter is a distance along the camera path, not a ground distance; convertPosition
// translates between the two.
void HeightProfileModel::moveCameraToPathPosition(double parameter)
{
    if (!m_currentProfile || !m_engineWidget)
        return;
    CartesianPathCameraPath* path = m_currentProfile->getCameraPath();
    QtCamController* controller = m_engineWidget->camController();
    Camera* camera = m_engineWidget->getCamera();
    if (!path || !controller || !camera)
        return;
    const CameraPair pair = path->pairAtDistance(parameter);
    const Datum datum = m_engineWidget->getDatum();
    // The up direction is taken at the place where the camera stands before the move.
    const GeodCoordd eye = datum.toGeodetic(camera->getPosition());
    const Vector3d up = datum.upVector(eye.lat, eye.lon);
    controller->setCameraView(pair.position.x, pair.position.y, pair.position.z, pair.target.x, pair.target.y,
        pair.target.z, up.x, up.y, up.z);
}

// The returned pointer refers to an array inside the current profile and becomes invalid once that
// profile is replaced.
const std::vector<float>* HeightProfileModel::getSampleArray(LineStringParameterizations kind)
{
    if (!m_currentProfile)
        return nullptr;
    switch (kind) {
    case GroundDistance:
        return &m_currentProfile->groundDistance();
    case SurfaceDistance:
        return &m_currentProfile->surfaceDistance();
    case CameraPathParameter:
        // Called for its effect: the camera path is built on first use, before its parameters are
        // read. It can fail to be built, so callers check for an empty array.
        m_currentProfile->getCameraPath();
        return &m_currentProfile->cameraParameter();
    }
    return nullptr;
}

float HeightProfileModel::getLength(LineStringParameterizations kind)
{
    const std::vector<float>* samples = getSampleArray(kind);
    return samples && !samples->empty() ? samples->back() : -1.0f;
}

// An unchanged kind returns the value as it is, unclamped and even without a profile. Otherwise
// the result is held within the target's first and last sample, and -1 tells that samples are
// missing.
float HeightProfileModel::convertPosition(LineStringParameterizations from, LineStringParameterizations to, float value)
{
    if (from == to)
        return value;
    const std::vector<float>* xs = getSampleArray(from);
    const std::vector<float>* ys = getSampleArray(to);
    if (!xs || !ys || xs->empty() || ys->empty())
        return -1.0f;
    return interpolateTable(*xs, *ys, value);
}

// Gives NaN next to samples of unknown height, but 0 when there is no profile, which cannot be
// told from a real height of 0.
float HeightProfileModel::heightAt(float position, LineStringParameterizations kind)
{
    const std::vector<float>* xs = getSampleArray(kind);
    if (!xs || xs->empty())
        return 0.0f;
    return interpolateTable(*xs, m_currentProfile->heights(), position);
}

GeodCoordd HeightProfileModel::geodeticAt(float groundDistance)
{
    if (!m_currentProfile)
        return GeodCoordd(0.0, 0.0);
    if (PathPositionGeometryPort* marker = m_currentProfile->positionPort()) {
        // Asking for coordinates moves the profile's marker to that distance; it is not a pure
        // query.
        marker->setPosition(groundDistance);
        Vector3f p;
        marker->getRepresentativePosition(p);
        const shp::SHPShapefile* file = marker->getShapefile();
        if (file) {
            const Vector3d g = file->toWGS84(Vector3d(p.x, p.y, 0.0));
            return GeodCoordd(g.x, g.y);
        }
    }
    const shp::SHPObjectGeometryPort* line = m_currentProfile->linePort();
    const std::vector<float>& table = m_currentProfile->fullGroundDistance();
    if (!line || table.empty())
        return GeodCoordd(0.0, 0.0);
    // Without a marker the answer is a vertex, not an interpolated point: the first at or beyond
    // the distance. With entries 0, 40, 100, a distance of 41 gives vertex 2, and 250 is held at
    // vertex 2 as well.
    const std::size_t i = std::min(
        std::size_t(std::lower_bound(table.begin(), table.end(), groundDistance) - table.begin()), table.size() - 1);
    Vector3d g;
    line->getGeodeticPoint(g, int(i));
    return GeodCoordd(g.x, g.y);
}

double HeightProfileModel::getPathLength() const
{
    if (!m_currentProfile || m_currentProfile->groundDistance().empty())
        return 0.0;
    return double(m_currentProfile->groundDistance().back());
}

// The path length plus the gap from its end back to its start, as if the line were closed.
double HeightProfileModel::getPerimeter() const
{
    return m_currentProfile ? getPathLength() + m_currentProfile->closingDistance() : 0.0;
}

// The length of the straight chord in space, so it ignores the curvature of the ground and
// includes the height difference.
double HeightProfileModel::getStraightDistance() const
{
    Vector3d first, last;
    return profileEndPoints(m_currentProfile, first, last) ? (last - first).length() : 0.0;
}

// The angle between the chord and the horizontal plane at its midpoint, in degrees and without
// sign, so climbing and dropping lines give the same value. A chord of 100 that rises 50 gives
// asin(0.5), or 30 degrees.
double HeightProfileModel::getInclination() const
{
    Vector3d first, last;
    if (!profileEndPoints(m_currentProfile, first, last))
        return 0.0;
    const Vector3d chord = last - first;
    const double length = chord.length();
    if (!(length > 0.0))
        return 0.0;
    const Datum& datum = shp::defaultShapeDatum();
    const GeodCoordd middle = datum.toGeodetic((first + last) * 0.5);
    const Vector3d up = datum.upVector(middle.lat, middle.lon);
    // Rounding can push the quotient just above 1 for a vertical chord, where asin would return
    // NaN.
    const double sine = std::min(1.0, std::fabs(chord.dot(up)) / length);
    return std::asin(sine) * kProfileDegreesPerRadian;
}

double HeightProfileModel::getArea() const { return m_currentProfile ? m_currentProfile->area() : 0.0; }

// The compass bearing from first to last vertex, clockwise from north in the range 0 to 360. With
// east first, atan2 gives 0 for north and 90 for east; due west yields -90, which becomes 270.
double HeightProfileModel::getFixedAngle() const
{
    Vector3d first, last;
    if (!profileEndPoints(m_currentProfile, first, last))
        return 0.0;
    const Datum& datum = shp::defaultShapeDatum();
    const GeodCoordd middle = datum.toGeodetic((first + last) * 0.5);
    const Vector3d chord = last - first;
    const double east = chord.dot(datum.eastVector(middle.lat, middle.lon));
    const double north = chord.dot(datum.northVector(middle.lat, middle.lon));
    if (east == 0.0 && north == 0.0)
        return 0.0;
    const double angle = std::atan2(east, north) * kProfileDegreesPerRadian;
    return angle < 0.0 ? angle + 360.0 : angle;
}

// These four pass on NaN where heights are unknown; 0 stands for no profile.
double HeightProfileModel::getMinHeight() const { return m_currentProfile ? m_currentProfile->minHeight() : 0.0; }
double HeightProfileModel::getMaxHeight() const { return m_currentProfile ? m_currentProfile->maxHeight() : 0.0; }
double HeightProfileModel::getAscent() const { return m_currentProfile ? double(m_currentProfile->ascent()) : 0.0; }
double HeightProfileModel::getDescent() const { return m_currentProfile ? double(m_currentProfile->descent()) : 0.0; }

std::wstring HeightProfileModel::getPathName() const
{
    return m_currentProfile ? m_currentProfile->name() : std::wstring();
}

shp::SHPObjectGeometryPort* HeightProfileModel::getGeometryPort() const
{
    if (!m_currentProfile)
        return nullptr;
    // For a shape object the port is fetched from the object at each call; only a bare line uses
    // the pointer kept in the profile.
    if (shp::SHPObject* source = m_currentProfile->sourceObject())
        return source->dataPort() ? source->dataPort()->getGeometryPort() : nullptr;
    return m_currentProfile->pathPort();
}

// Results are sample indices into heights() and groundDistance(). A pair stays 0, 0 when nothing
// rises or falls, and the first of equally steep sections wins.
void HeightProfileModel::findSteepestSections(int& ascentFrom, int& ascentTo, int& descentFrom, int& descentTo) const
{
    ascentFrom = ascentTo = descentFrom = descentTo = 0;
    if (!m_currentProfile)
        return;
    const std::vector<float>& h = m_currentProfile->heights();
    const std::vector<float>& d = m_currentProfile->groundDistance();
    const std::size_t n = std::min(h.size(), d.size());
    if (n < 2)
        return;
    const double length = double(d[n - 1]);
    double rising = 0.0;
    double falling = 0.0;
    std::size_t i = 0;
    for (std::size_t j = 1; j < n; ++j) {
        // The window start only moves forward, as distances do not decrease. It stops within a
        // twentieth of the length behind j, or at the sample just before j when samples lie
        // further apart.
        while (i + 1 < j && double(d[j]) - double(d[i]) > length / 20.0)
            ++i;
        // Tries starts from the window's edge towards j, ending with the first run of at most a
        // fortieth of the length. On a path of 1000 sampled every 10, the last sample is tested
        // over runs of 50, 40, 30 and 20.
        for (std::size_t k = i;; ++k) {
            const double run = double(d[j]) - double(d[k]);
            if (run > 0.0) {
                const double slope = (double(h[j]) - double(h[k])) / run;
                // A slope with an unknown height is NaN and fails both comparisons, so such pairs
                // are passed over.
                if (slope > rising) {
                    rising = slope;
                    ascentFrom = int(k);
                    ascentTo = int(j);
                }
                if (slope < falling) {
                    falling = slope;
                    descentFrom = int(k);
                    descentTo = int(j);
                }
            }
            if (!(k + 1 < j && run > length / 40.0))
                break;
        }
    }
}
