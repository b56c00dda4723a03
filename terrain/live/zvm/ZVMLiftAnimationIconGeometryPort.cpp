/*
 * Places a single point along a path by a share of its length. setPath takes over the path and
 * measures it once into a table of running lengths; setFraction looks up the segment holding the
 * wanted length and interpolates between its two vertices. The getters answer from the stored
 * position, so a path has to be set before a fraction has any effect.
 */
#include "terrain/live/zvm/ZVMLiftAnimationIconGeometryPort.h"

#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPPolylineTools.h"
#include "shapelib/SHPShapefile.h"

#include <ogr_core.h>

#include <cmath>

namespace zvm {

ZVMLiftAnimationIconGeometryPort::ZVMLiftAnimationIconGeometryPort() = default;

ZVMLiftAnimationIconGeometryPort::~ZVMLiftAnimationIconGeometryPort() = default;

void ZVMLiftAnimationIconGeometryPort::setPath(shp::SHPObjectGeometryPort* path)
{
    m_path.reset(path);
    m_lengths = path ? shp::cumulativeLengths(*path) : std::vector<float>();
    // The point of an earlier path means nothing on this one.
    if (path && path->getNumPoints() > 0)
        path->getPoint(m_position, 0);
    // Listeners are told for a null path too; the point then keeps its last position.
    notify();
}

void ZVMLiftAnimationIconGeometryPort::setFraction(float fraction)
{
    const std::size_t n = m_lengths.size();
    if (!m_path || n < 2)
        return;
    // With running lengths 0, 100, 300 a fraction of 0.5 gives the target 150, which lies in the
    // second segment at t = 50 / 200 = 0.25.
    const float target = m_lengths[n - 1] * fraction;
    for (std::size_t i = 1; i < n; ++i) {
        const float lower = m_lengths[i - 1], upper = m_lengths[i];
        // Written as a negation so that a target that is not a number fails in each segment and
        // the point stays put. A target exactly on an inner vertex is taken by the earlier
        // segment, at t = 1.
        if (!(lower <= target && target <= upper))
            continue;
        Vector3f a, b;
        m_path->getPoint(a, int(i - 1));
        m_path->getPoint(b, int(i));
        // A segment of no length has its start as its only point.
        const float span = upper - lower;
        const float t = span > 0.0f ? (target - lower) / span : 0.0f;
        m_position = Vector3f((1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y, (1.0f - t) * a.z + t * b.z);
        notify();
        return;
    }
}

void ZVMLiftAnimationIconGeometryPort::getPoint(Vector3f& out, int) const
{
    out = m_position;
}

void ZVMLiftAnimationIconGeometryPort::getRepresentativePosition(Vector3f& out) const
{
    // As a point object of the layer answers it: height-scaled, and on the
    // terrain where the point has no height of its own.
    const shp::SHPShapefile* file = getShapefile();
    out = file ? file->scalePoint(m_position) : m_position;
    if (!file || out.z != 0.0f)
        return;
    // The terrain is queried in geographic degrees, but only z is replaced below: x and y stay in
    // the layer's coordinates.
    const Vector3d geodetic = file->toWGS84(Vector3d(out.x, out.y, 0.0));
    shp::SHPTerrainInfo* info = shp::SHPTerrainInfo::instance();
    HeightQuery* query = info ? info->heightQuery() : nullptr;
    if (!query || !query->covers(GeodCoordf(float(geodetic.x), float(geodetic.y))))
        return;
    const float h = query->getHeight(float(geodetic.x), float(geodetic.y));
    if (std::isfinite(h))
        out.z = h;
}

unsigned ZVMLiftAnimationIconGeometryPort::getGeometryType() const
{
    return unsigned(wkbPoint25D);
}

shp::SHPShapefile* ZVMLiftAnimationIconGeometryPort::getShapefile() const
{
    return m_path ? m_path->getShapefile() : nullptr;
}

} // namespace zvm
