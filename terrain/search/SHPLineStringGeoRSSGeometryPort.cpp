/*
 * Presents the vertices of a line item as shape geometry and works out one position for the whole
 * line. Reads and appends go straight to the item, so there is no second copy of the course; only
 * the representative position is cached. addPoint announces its change through notify(), and
 * getRepresentativePosition compares the data port's change counter 0 with the one it last
 * computed for.
 */
#include "terrain/search/SHPLineStringGeoRSSGeometryPort.h"

#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPObjectDataPort.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/SHPGeoRssFile.h"

#include <algorithm>
#include <cmath>

namespace GeoDataImport {

SHPLineStringGeoRSSGeometryPort::SHPLineStringGeoRSSGeometryPort(
    shp::SHPObjectDefaultDataPort* dataPort, LineString* item, SHPGeoRssFile* layer)
    : shp::SHPObjectGeometryPort(dataPort)
    , m_item(item)
    , m_layer(layer)
{
}

void SHPLineStringGeoRSSGeometryPort::getPoint(Vector3f& out, int index) const
{
    if (index < 0 || std::size_t(index) >= m_item->vertices.size())
        return;
    const LineString::Vertex& v = m_item->vertices[std::size_t(index)];
    out = Vector3f(v.latitude, v.longitude, v.height);
}

void SHPLineStringGeoRSSGeometryPort::addPoint(const Vector3f& point)
{
    m_item->addVertex(LineString::Vertex { point.y, point.x, point.z });
    notify();
}

int SHPLineStringGeoRSSGeometryPort::getNumPoints() const
{
    return int(m_item->vertexCount());
}

void SHPLineStringGeoRSSGeometryPort::getRepresentativePosition(Vector3f& out) const
{
    const shp::SHPObjectDefaultDataPort* port = getDataPort();
    // Without a data port there is no counter to compare, so the value is set one above the last
    // and the position is computed on each call.
    const std::uint32_t change = port ? port->getChangeCounter(0) : m_positionChange + 1;
    if (change > m_positionChange) {
        // An item without vertices falls back to its own position, and the terrain is not asked.
        Vector3f p(m_item->latitude, m_item->longitude, m_item->height);
        if (!m_item->vertices.empty()) {
            float lo[3] = { m_item->vertices[0].latitude, m_item->vertices[0].longitude, m_item->vertices[0].height };
            float hi[3] = { lo[0], lo[1], lo[2] };
            for (const LineString::Vertex& v : m_item->vertices) {
                const float c[3] = { v.latitude, v.longitude, v.height };
                for (int i = 0; i < 3; ++i) {
                    lo[i] = std::min(lo[i], c[i]);
                    hi[i] = std::max(hi[i], c[i]);
                }
            }
            // The middle of the extremes, not the mean of the vertices: latitudes 47.0, 47.0 and
            // 47.4 give 47.2, however many points crowd at one end.
            p = Vector3f((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
            // The terrain height at the centre when the terrain is known.
            shp::SHPTerrainInfo* terrain = shp::SHPTerrainInfo::instance();
            if (HeightQuery* query = terrain ? terrain->heightQuery() : nullptr) {
                const float h = query->getHeight(p.x, p.y);
                // A height that is NaN or infinite is dropped, and the middle height of the box
                // stays.
                if (std::isfinite(h))
                    p.z = h;
            }
        }
        m_position = m_layer ? m_layer->scalePoint(p) : p;
        m_positionChange = change;
    }
    out = m_position;
}

shp::SHPShapefile* SHPLineStringGeoRSSGeometryPort::getShapefile() const
{
    return m_layer;
}

} // namespace GeoDataImport
