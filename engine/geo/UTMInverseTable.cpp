/*
 * Converts between UTM and geodetic coordinates by projecting in zone 31 and shifting the
 * longitude by whole zones, since the zones differ only in their central meridian. A single locked
 * PROJ operation serves the free functions and fills the table. The table samples one quadrant,
 * east of the central meridian and north of the equator, and lookup mirrors the other three onto
 * it. A lookup that returns false leaves the caller to turn to utmToLatLon.
 */
#include "engine/geo/UTMInverseTable.h"
#include "foundation/Angles.h"

#include "engine/geo/Datum.h"
#include "foundation/Log.h"

#include <proj.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

using angles::degToRad;
using angles::radToDeg;
constexpr double southernFalseNorthing = 10000000.0;

// The zone-31 operation, created on first use and never released (callers
// may convert until the very end of the process). A PROJ object serves one
// thread at a time: every use holds the lock.
class Zone31Projection {
public:
    static Zone31Projection& instance()
    {
        static Zone31Projection* const projection = new Zone31Projection;
        return *projection;
    }

    // Forward (radians in, metres out) or inverse; false on any PROJ error.
    bool transform(PJ_DIRECTION direction, double u, double v, double& outU, double& outV)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pj)
            return false;
        const PJ_COORD result = proj_trans(m_pj, direction, proj_coord(u, v, 0.0, 0.0));
        // PROJ marks a failed conversion by HUGE_VAL, which is infinite, so this test is what
        // detects errors.
        if (!std::isfinite(result.v[0]) || !std::isfinite(result.v[1]))
            return false;
        outU = result.v[0];
        outV = result.v[1];
        return true;
    }

    // Inverse of many points in place (x, y interleaved); false when PROJ
    // could not run at all (single failed points come back as infinity).
    bool inverseMany(std::vector<double>& xy)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pj)
            return false;
        const std::size_t count = xy.size() / 2;
        proj_trans_generic(m_pj, PJ_INV, xy.data(), 2 * sizeof(double), count, xy.data() + 1, 2 * sizeof(double),
            count, nullptr, 0, 0, nullptr, 0, 0);
        return true;
    }

private:
    Zone31Projection()
    {
        m_context = proj_context_create();
        proj_log_level(m_context, PJ_LOG_NONE);
        m_pj = proj_create(m_context, "+proj=utm +zone=31 +datum=WGS84");
        if (!m_pj)
            logging::error() << "UTM: PROJ could not create the zone-31 projection: "
                             << proj_context_errno_string(m_context, proj_context_errno(m_context));
    }
    std::mutex m_mutex;
    PJ_CONTEXT* m_context = nullptr;
    PJ* m_pj = nullptr;
};

double zoneShift(int zone)
{
    // Zone 31 has its central meridian at 3 degrees east; zone 33 gives a shift of 12 and so a
    // meridian at 15.
    return (static_cast<double>(zone) - 31.0) * 6.0;
}

// The quadratic through three equally spaced samples at 0, 1, 2, read at f.
template <typename T> T quadratic(T p0, T p1, T p2, T f)
{
    // l is half the second difference, the coefficient of f squared: samples 0, 1, 4 give l = 1
    // and, at f = 0.5, the value 0.25.
    const T l = (p0 + p2) / T(2) - p1;
    return p0 + f * ((p1 - p0) - l + f * l);
}

template <typename T, typename Node>
bool interpolate(const std::vector<Node>& nodes, std::uint32_t columns, std::uint32_t rows, T spacing, T extentX,
    T extentY, T dx, T dy, int zone, GeodCoord<T>& out)
{
    // dx is measured from the central meridian and dy from the equator, so a negative distance
    // means a mirrored half; the signs are remembered here and put back on the result.
    const bool west = dx < T(0);
    dx = std::fabs(dx);
    const bool south = dy < T(0);
    dy = std::fabs(dy);
    // Written so that a NaN fails as well.
    if (!(dx < extentX && dy < extentY))
        return false;
    const T sx = dx / spacing, sy = dy / spacing;
    // With 15 km spacing, dx = 40000 gives column 2 and fraction 0.667, and nodes 2, 3 and 4 enter
    // the quadratic. The extent test has to come first, as it keeps the cast to unsigned in range.
    const std::uint32_t c = static_cast<std::uint32_t>(sx);
    const std::uint32_t r = static_cast<std::uint32_t>(sy);
    // Rounding in the division can lift a distance just below the extent onto the next node; this
    // keeps the reads at c + 2 and r + 2 inside the grid.
    if (c + 2 >= columns || r + 2 >= rows)
        return false;
    const T fx = sx - static_cast<T>(c), fy = sy - static_cast<T>(r);
    T lat[3], lon[3];
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Node* row = &nodes[(r + i) * columns + c];
        lat[i] = quadratic<T>(row[0].lat, row[1].lat, row[2].lat, fx);
        lon[i] = quadratic<T>(row[0].lon, row[1].lon, row[2].lon, fx);
    }
    T latitude = quadratic<T>(lat[0], lat[1], lat[2], fy);
    T longitude = quadratic<T>(lon[0], lon[1], lon[2], fy);
    if (south)
        latitude = -latitude;
    // Mirrors about zone 31's meridian: 3 + d becomes 3 - d, so 5 turns into 1. This has to come
    // before the zone shift.
    if (west)
        longitude = T(6) - longitude;
    out.lat = latitude;
    out.lon = longitude + static_cast<T>(zoneShift(zone));
    return true;
}

} // namespace

const UTMInverseTable& UTMInverseTable::instance()
{
    // Built by the first caller while others wait, and unchanged afterwards, so lookups from
    // several threads need no lock.
    static const UTMInverseTable table = [] {
        UTMInverseTable t;
        t.build(15000.0);
        return t;
    }();
    return table;
}

// Starts from an empty table and returns to it when PROJ fails; lookup declines as long as there
// are no nodes.
void UTMInverseTable::build(double spacing)
{
    *this = UTMInverseTable();
    const double largest = std::numeric_limits<float>::max();
    m_minEasting = m_minNorthing = largest;
    m_maxEasting = m_maxNorthing = -largest;
    // These corners span the sampled quadrant. Longitude 3 is the central meridian, with easting
    // 500000, and latitude 0 gives northing 0, so the minima are also the axes of the mirroring.
    // Longitude 7 lies one degree beyond the zone's edge.
    for (double lat : { 0.0, 85.0 })
        for (double lon : { 3.0, 7.0 }) {
            double x = 0.0, y = 0.0;
            if (!Zone31Projection::instance().transform(PJ_FWD, lon * degToRad, lat * degToRad, x, y)) {
                logging::error() << "UTMInverseTable::build: the zone-31 projection failed; UTM goes through PROJ only";
                *this = UTMInverseTable();
                return;
            }
            m_minEasting = std::min(m_minEasting, x);
            m_maxEasting = std::max(m_maxEasting, x);
            m_minNorthing = std::min(m_minNorthing, y);
            m_maxNorthing = std::max(m_maxNorthing, y);
        }
    // Written this way to catch a NaN as well.
    if (!(spacing > 0.0))
        return;
    m_spacing = spacing;
    // The extra nodes let the last cell inside the extent read all three of its samples: a width
    // of about 445 km at 15 km spacing takes 30 steps, so 32 columns and an extent of 450 km.
    m_columns = static_cast<std::uint32_t>(std::ceil((m_maxEasting - m_minEasting) / spacing)) + 2;
    m_rows = static_cast<std::uint32_t>(std::ceil((m_maxNorthing - m_minNorthing) / spacing)) + 2;
    m_extentX = (m_columns - 2) * spacing;
    m_extentY = (m_rows - 2) * spacing;

    std::vector<double> xy(2 * static_cast<std::size_t>(m_columns) * m_rows);
    for (std::uint32_t r = 0; r < m_rows; ++r)
        for (std::uint32_t c = 0; c < m_columns; ++c) {
            const std::size_t i = 2 * (static_cast<std::size_t>(r) * m_columns + c);
            xy[i] = m_minEasting + c * spacing;
            xy[i + 1] = m_minNorthing + r * spacing;
        }
    if (!Zone31Projection::instance().inverseMany(xy)) {
        *this = UTMInverseTable();
        return;
    }
    m_nodes.resize(xy.size() / 2);
    m_nodesF.resize(m_nodes.size());
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        // The inverse left longitude and latitude in radians where x and y were, so the pair is
        // swapped here.
        m_nodes[i] = { xy[2 * i + 1] * radToDeg, xy[2 * i] * radToDeg };
        m_nodesF[i] = { static_cast<float>(m_nodes[i].lat), static_cast<float>(m_nodes[i].lon) };
    }
}

bool UTMInverseTable::lookup(double easting, double northing, int zone, bool southern, GeodCoordd& out) const
{
    if (m_nodes.empty())
        return false;
    const double dx = easting - m_minEasting;
    // A southern northing of 9990000 gives dy = -10000, which interpolate treats as 10 km south of
    // the equator.
    const double dy = northing - m_minNorthing - (southern ? southernFalseNorthing : 0.0);
    return interpolate<double>(m_nodes, m_columns, m_rows, m_spacing, m_extentX, m_extentY, dx, dy, zone, out);
}

bool UTMInverseTable::lookup(float easting, float northing, int zone, bool southern, GeodCoordf& out) const
{
    if (m_nodesF.empty())
        return false;
    const float dx = easting - static_cast<float>(m_minEasting);
    const float dy = northing - static_cast<float>(m_minNorthing) - (southern ? 10000000.0f : 0.0f);
    return interpolate<float>(m_nodesF, m_columns, m_rows, static_cast<float>(m_spacing),
        static_cast<float>(m_extentX), static_cast<float>(m_extentY), dx, dy, zone, out);
}

bool utmToLatLon(double easting, double northing, int zone, bool southern, GeodCoordd& out)
{
    double lambda = 0.0, phi = 0.0;
    if (!Zone31Projection::instance().transform(
            PJ_INV, easting, northing - (southern ? southernFalseNorthing : 0.0), lambda, phi))
        return false;
    out.lat = phi * radToDeg;
    // The longitude is not wrapped: in zone 60 a point past the antimeridian comes out above 180.
    out.lon = lambda * radToDeg + zoneShift(zone);
    return true;
}

bool utmToLatLon(float easting, float northing, int zone, bool southern, GeodCoordf& out)
{
    GeodCoordd g;
    if (!utmToLatLon(static_cast<double>(easting), static_cast<double>(northing), zone, southern, g))
        return false;
    out = { static_cast<float>(g.lat), static_cast<float>(g.lon) };
    return true;
}

bool latLonToUtmInZone(double latitude, double longitude, int zone, bool southern, Vector2d& out)
{
    double x = 0.0, y = 0.0;
    // The shift moves the longitude into zone 31: 15 degrees in zone 33 becomes 3, with an easting
    // of 500000.
    if (!Zone31Projection::instance().transform(
            PJ_FWD, (longitude - zoneShift(zone)) * degToRad, latitude * degToRad, x, y))
        return false;
    out = { x, y + (southern ? southernFalseNorthing : 0.0) };
    return true;
}

bool latLonToUtmInZone(float latitude, float longitude, int zone, bool southern, Vector2f& out)
{
    Vector2d p;
    if (!latLonToUtmInZone(static_cast<double>(latitude), static_cast<double>(longitude), zone, southern, p))
        return false;
    out = Vector2f(p);
    return true;
}

bool latLonToUtm(double latitude, double longitude, Vector2d& out, int& zone, bool& southern)
{
    southern = latitude < 0.0;
    if (!(std::fabs(longitude) < 1e6)) {
        zone = 0; // not a longitude (or not a number): no zone
        return false;
    }
    // The bound on the longitude keeps this cast in range. Longitude 13.4 gives 33.2 and so zone
    // 33, and -180 gives zone 1; 180 gives 61, for which the result is false although out may have
    // been written.
    zone = static_cast<int>(longitude / 6.0 + 31.0);
    const bool converted = latLonToUtmInZone(latitude, longitude, zone, southern, out);
    return converted && zone >= 1 && zone <= 60;
}

// Goes by way of geodetic coordinates; out is left as it was when the inverse projection fails.
bool utmToCartesian(double easting, double northing, double height, int zone, bool southern, Vector3d& out)
{
    GeodCoordd g;
    if (!utmToLatLon(easting, northing, zone, southern, g))
        return false;
    Datum::defaultDatum().geodeticToCartesian(g.lat, g.lon, height, out);
    return true;
}
