/*
 * Answers camera placements by index or by arc length from lists of points, and builds such paths
 * from text. A distance query is turned into a segment and fraction on the eye polyline, and the
 * same pair then picks the target, so both stay in step although their lines differ in length. A
 * combined path passes a query to the sub-path it falls in, less what lies before it. Sums are
 * made on first demand and kept, with infinity, or -1 for a count, meaning not yet known.
 */
#include "terrain/navigation/CameraPath.h"

#include "engine/heights/CollisionInfo.h"
#include "foundation/Log.h"

#include <ogr_geometry.h>

#include <algorithm>
#include <fstream>
#include <istream>
#include <limits>

namespace {

// The shortest text of a point: an opening character, three one-digit
// numbers, two separators and a closing character.
constexpr std::uint64_t kShortestPointText = 7;

// The bracket and separator characters are consumed but not compared, so "(1.5, 2, 3)" and
// "[1.5;2;3]" both read as 1.5, 2, 3.
bool readPathPoint(std::istream& in, Vector3d& point)
{
    char open = 0;
    char separator1 = 0;
    char separator2 = 0;
    char close = 0;
    in >> open >> point.x >> separator1 >> point.y >> separator2 >> point.z >> close;
    return static_cast<bool>(in);
}

} // namespace

CameraPath::~CameraPath() = default;

// ---- PathPolyline ----

const double PathPolyline::kUnknownLength = std::numeric_limits<double>::infinity();

PathPolyline::PathPolyline(CollisionInfo* collision, const Datum& datum)
    : m_collision(collision)
    , m_datum(datum)
    , m_cachedLength(kUnknownLength)
{
}

double PathPolyline::length()
{
    if (m_cachedLength != kUnknownLength)
        return m_cachedLength;
    double sum = 0.0;
    for (std::size_t i = 1; i < m_points.size(); ++i)
        sum += (m_points[i] - m_points[i - 1]).length();
    m_cachedLength = sum;
    return sum;
}

// Walks the segments, adding up their lengths. With points at 0, 10 and 30 on a line, d = 15
// passes the first segment and matches the second, since 10 <= 15 < 30, giving segment 1 and
// fraction 5 / 20 = 0.25.
void PathPolyline::locate(double d, int firstSegment, int& segment, double& fraction) const
{
    const int n = count();
    double accumulated = 0.0;
    for (int k = std::max(firstSegment, 0); k < n - 1; ++k) {
        const double len = (m_points[k + 1] - m_points[k]).length();
        // The half-open range gives a shared point to the later segment and can't hold for a
        // segment of length 0, which keeps the division below from dividing by zero.
        if (accumulated <= d && d < accumulated + len) {
            segment = k;
            fraction = (d - accumulated) / len;
            return;
        }
        accumulated += len;
    }
    // An empty polyline yields segment 0 rather than -1; pointAt checks for emptiness first and
    // answers the origin.
    segment = std::max(n - 1, 0);
    fraction = 0.0;
}

Vector3d PathPolyline::pointAt(int segment, double fraction) const
{
    const int n = count();
    if (n == 0)
        return Vector3d();
    if (segment < 0)
        return m_points.front();
    // Segment n - 1 has no following point, so the last point is answered here and segment + 1
    // stays in range below.
    if (segment >= n - 1)
        return m_points.back();
    const Vector3d& a = m_points[segment];
    const Vector3d& b = m_points[segment + 1];
    return a + (b - a) * fraction;
}

void PathPolyline::append(const Vector3d& point)
{
    m_points.push_back(point);
    m_cachedLength = kUnknownLength;
}

int PathPolyline::read(std::istream& in, std::uint64_t maxCount, std::string* error)
{
    m_points.clear();
    m_cachedLength = kUnknownLength;
    long long n = -1;
    if (!(in >> n) || n < 0) {
        if (error)
            *error = "the point count cannot be read";
        return -1;
    }
    // Checked before the vector is sized, so a wrong count can't demand huge memory. The second
    // limit is there because the count is returned as an int.
    if (static_cast<std::uint64_t>(n) > maxCount || n > std::numeric_limits<int>::max()) {
        if (error)
            *error = "the point count " + std::to_string(n) + " does not fit in the file";
        return -1;
    }
    // Points are gathered in a local list and moved over only when all have parsed; a failure
    // halfway leaves the polyline empty, not partly filled.
    std::vector<Vector3d> points(static_cast<std::size_t>(n));
    for (long long i = 0; i < n; ++i) {
        if (!readPathPoint(in, points[static_cast<std::size_t>(i)])) {
            if (error)
                *error = "point " + std::to_string(i + 1) + " of " + std::to_string(n) + " cannot be read";
            return -1;
        }
    }
    m_points = std::move(points);
    return static_cast<int>(n);
}

std::unique_ptr<OGRLineString> PathPolyline::toLineString(bool projectToGround) const
{
    auto line = std::make_unique<OGRLineString>();
    line->setCoordinateDimension(3);
    for (const Vector3d& p : m_points) {
        const Vector3d point = (projectToGround && m_collision) ? m_collision->groundPoint(p) : p;
        double latitude = 0.0;
        double longitude = 0.0;
        double height = 0.0;
        // The conversion yields latitude first, but the line takes x before y, so longitude leads
        // below. A height of 250 is stored as 2500.
        m_datum.cartesianToGeodetic(point, latitude, longitude, height);
        line->addPoint(longitude, latitude, height * 10.0);
    }
    return line;
}

void PathPolyline::exportAsShape(CameraPathGeometryOwner* owner, const float colour[4]) const
{
    if (owner)
        owner->addPathLine(toLineString(false), colour, 3.0f);
}

// ---- CartesianPathCameraPath ----

CartesianPathCameraPath::CartesianPathCameraPath(PathPolyline* positions, PathPolyline* targets)
    : m_positions(positions)
    , m_targets(targets)
{
    // Makes every eye index valid for the targets too. Four eyes with targets A, B end up with A,
    // B, B, B; with no targets at all, each eye becomes its own target.
    const std::size_t n = m_positions->points().size();
    std::vector<Vector3d>& t = m_targets->mutablePoints();
    if (t.size() > n) {
        t.resize(n);
    } else {
        // Remembered before the loop, because the list is no longer empty after the first push and
        // the later targets would then all repeat the first eye.
        const bool none = t.empty();
        while (t.size() < n)
            t.push_back(none ? m_positions->points()[t.size()] : t.back());
    }
}

CartesianPathCameraPath::~CartesianPathCameraPath() = default;

int CartesianPathCameraPath::count()
{
    return m_positions->count();
}

double CartesianPathCameraPath::length()
{
    return m_positions->length();
}

CameraPair CartesianPathCameraPath::pairAt(int index)
{
    const int n = count();
    if (n == 0)
        return CameraPair();
    // Clamped to the ends: -1 gives the first placement, n the last.
    index = std::min(std::max(index, 0), n - 1);
    return CameraPair { m_positions->points()[index], m_targets->points()[index] };
}

CameraPair CartesianPathCameraPath::pairAtDistance(double d)
{
    int segment = 0;
    double fraction = 0.0;
    // Only the eyes' arc length counts. A quarter of the way along an eye segment, the target is a
    // quarter of the way along its own segment, whatever that one's length.
    m_positions->locate(d, 0, segment, fraction);
    return CameraPair { m_positions->pointAt(segment, fraction), m_targets->pointAt(segment, fraction) };
}

void CartesianPathCameraPath::exportGeometry(CameraPathGeometryOwner* owner)
{
    static const float blue[4] = { 0.0f, 0.0f, 1.0f, 1.0f };
    static const float red[4] = { 1.0f, 0.0f, 0.0f, 1.0f };
    m_positions->exportAsShape(owner, blue);
    m_targets->exportAsShape(owner, red);
}

// ---- CombinedCameraPath ----

CombinedCameraPath::CombinedCameraPath()
    : m_cachedLength(std::numeric_limits<double>::infinity())
{
}

CombinedCameraPath::~CombinedCameraPath() = default;

// Both sums are reset only here, so a sub-path should have its final points before count or length
// is first asked.
void CombinedCameraPath::addPath(CameraPath* path)
{
    m_paths.emplace_back(path);
    m_cachedCount = -1;
    m_cachedLength = std::numeric_limits<double>::infinity();
}

int CombinedCameraPath::count()
{
    if (m_cachedCount < 0) {
        int sum = 0;
        for (auto& path : m_paths)
            sum += path->count();
        m_cachedCount = sum;
    }
    return m_cachedCount;
}

double CombinedCameraPath::length()
{
    if (m_cachedLength == std::numeric_limits<double>::infinity()) {
        double sum = 0.0;
        for (auto& path : m_paths)
            sum += path->length();
        m_cachedLength = sum;
    }
    return m_cachedLength;
}

CameraPair CombinedCameraPath::pairAt(int index)
{
    if (m_paths.empty())
        return CameraPair();
    int before = 0;
    for (auto& path : m_paths) {
        const int n = path->count();
        // With sub-paths of 3 and 5 placements, index 4 passes the first and becomes index 1 of
        // the second. A negative index goes unchanged to the first sub-path.
        if (before + n > index)
            return path->pairAt(index - before);
        before += n;
    }
    CameraPath& last = *m_paths.back();
    return last.pairAt(last.count() - 1);
}

CameraPair CombinedCameraPath::pairAtDistance(double d)
{
    if (m_paths.empty())
        return CameraPair();
    double before = 0.0;
    for (auto& path : m_paths) {
        const double len = path->length();
        // The strict comparison lets a joint belong to the later sub-path: with lengths 100 and
        // 50, d = 100 asks the second one at 0, while d = 150 falls through to the last placement.
        if (before + len > d)
            return path->pairAtDistance(d - before);
        before += len;
    }
    CameraPath& last = *m_paths.back();
    return last.pairAt(last.count() - 1);
}

void CombinedCameraPath::exportGeometry(CameraPathGeometryOwner* owner)
{
    for (auto& path : m_paths)
        path->exportGeometry(owner);
}

// ---- the camera-path file ----

std::unique_ptr<CartesianPathCameraPath> readCameraPath(
    std::istream& in, std::uint64_t inputSize, CollisionInfo* collision, const Datum& datum, std::string* error)
{
    // Each list is measured against the whole input: 70 bytes allow at most 10 points, so a count
    // of 11 is refused.
    const std::uint64_t maxCount = inputSize / kShortestPointText;
    auto positions = std::make_unique<PathPolyline>(collision, datum);
    auto targets = std::make_unique<PathPolyline>(collision, datum);
    std::string reason;
    const int n = positions->read(in, maxCount, &reason);
    if (n < 0) {
        if (error)
            *error = "eye positions: " + reason;
        return nullptr;
    }
    // Continues in the stream where the eye positions ended, so the two reads can't be swapped.
    const int m = targets->read(in, maxCount, &reason);
    if (m < 0) {
        if (error)
            *error = "look-at targets: " + reason;
        return nullptr;
    }
    // Compared here because the constructor would otherwise pad or trim the targets without any
    // message.
    if (m != n) {
        if (error)
            *error = std::to_string(n) + " eye positions but " + std::to_string(m) + " look-at targets";
        return nullptr;
    }
    return std::make_unique<CartesianPathCameraPath>(positions.release(), targets.release());
}

std::unique_ptr<CartesianPathCameraPath> loadCameraPath(
    const std::string& fileName, CollisionInfo* collision, const Datum& datum)
{
    // Binary mode makes the end position below a count of bytes, which the limit on the point
    // counts is derived from.
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        logging::error() << "loadCameraPath: cannot open the camera path " << fileName;
        return nullptr;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // A failed tellg gives -1; cast to unsigned it would become an enormous size and make the
    // limit on the counts useless.
    if (size < 0 || !in) {
        logging::error() << "loadCameraPath: cannot read the camera path " << fileName;
        return nullptr;
    }
    std::string error;
    auto path = readCameraPath(in, static_cast<std::uint64_t>(size), collision, datum, &error);
    if (!path)
        logging::error() << "loadCameraPath: the camera path " << fileName << " is refused: " << error;
    return path;
}
