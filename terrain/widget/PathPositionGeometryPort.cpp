/*
 * Places one movable point on a line by distance. setSource() measures the line in scene space and
 * stores the running length at each vertex; setPosition() looks up the segment in that table and
 * interpolates between its raw end points. The source is not owned and is read again on each move,
 * so it must outlive its use here and keep its vertices unless setSource() is called again.
 */
#include "terrain/widget/PathPositionGeometryPort.h"

#include "shapelib/SHPShapefile.h"

PathPositionGeometryPort::PathPositionGeometryPort(int mode)
    : m_mode(mode)
    , m_position(0.0f, 0.0f, 0.0f)
{
}

PathPositionGeometryPort::~PathPositionGeometryPort() = default;

Vector3d PathPositionGeometryPort::toScenePoint(
    double x, double y, double z, const shp::SHPObjectGeometryPort& source) const
{
    const shp::SHPShapefile* file = source.getShapefile();
    const Vector3d p(x, y, m_mode == SurfaceDistance ? z : 0.0);
    if (!file)
        return p;
    return file->toCartesian(p, shp::defaultShapeDatum());
}

void PathPositionGeometryPort::setSource(shp::SHPObjectGeometryPort* source)
{
    m_sourcePort = source;
    m_cumulativeDistance.clear();
    if (!source)
        return;
    const int n = source->getNumPoints();
    if (n <= 0)
        return;
    // One entry per vertex, starting at 0: segments of length 3 and 4 give 0, 3, 7.
    m_cumulativeDistance.reserve(std::size_t(n));
    const shp::SHPShapefile* file = source->getShapefile();
    Vector3d previous;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        Vector3f raw;
        source->getPoint(raw, i);
        const Vector3f scaled = file ? file->scalePoint(raw) : raw;
        const Vector3d scene = toScenePoint(scaled.x, scaled.y, scaled.z, *source);
        if (i > 0)
            sum += float((scene - previous).length());
        m_cumulativeDistance.push_back(sum);
        previous = scene;
    }
}

void PathPositionGeometryPort::setPosition(double distance)
{
    if (!m_sourcePort || m_cumulativeDistance.empty())
        return;
    const std::vector<float>& table = m_cumulativeDistance;
    std::size_t lo = 0;
    std::size_t hi = table.size() - 1;
    // The end entries are never compared, so a distance outside the table still lands on the first
    // or last segment, with t below 0 or above 1. In the table 0, 3, 7 a distance of 5 gives lo 1,
    // hi 2 and t = 2 / 4 = 0.5.
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (distance < double(table[mid]))
            hi = mid;
        else
            lo = mid;
    }
    Vector3f a, b;
    m_sourcePort->getPoint(a, int(lo));
    m_sourcePort->getPoint(b, int(hi));
    // A single vertex, or a segment of no length, has nowhere to go: the
    // point stays on its first vertex.
    const float span = table[hi] - table[lo];
    const float t = span > 0.0f ? float((distance - double(table[lo])) / double(span)) : 0.0f;
    m_position = a * (1.0f - t) + b * t;
    notify();
}

void PathPositionGeometryPort::getPoint(Vector3f& out, int) const { out = m_position; }

void PathPositionGeometryPort::getRepresentativePosition(Vector3f& out) const
{
    const shp::SHPShapefile* file = getShapefile();
    // getPoint() hands out the raw coordinates; here the shapefile's scaling is applied.
    out = file ? file->scalePoint(m_position) : m_position;
}

shp::SHPShapefile* PathPositionGeometryPort::getShapefile() const
{
    return m_sourcePort ? m_sourcePort->getShapefile() : nullptr;
}
