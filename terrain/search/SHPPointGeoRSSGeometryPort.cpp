/*
 * Gives a point item's position, read from the item at each call, so a changed item needs no
 * update here. Item and layer are borrowed: the item must outlive the port, the layer may be null.
 */
#include "terrain/search/SHPPointGeoRSSGeometryPort.h"

#include "terrain/search/MapItem.h"
#include "terrain/search/SHPGeoRssFile.h"

namespace GeoDataImport {

SHPPointGeoRSSGeometryPort::SHPPointGeoRSSGeometryPort(
    shp::SHPObjectDefaultDataPort* dataPort, PointOfInterest* item, SHPGeoRssFile* layer)
    : shp::SHPObjectGeometryPort(dataPort)
    , m_item(item)
    , m_layer(layer)
{
}

void SHPPointGeoRSSGeometryPort::getPoint(Vector3f& out, int) const
{
    out = Vector3f(m_item->latitude, m_item->longitude, m_item->height);
}

void SHPPointGeoRSSGeometryPort::getRepresentativePosition(Vector3f& out) const
{
    // Scaled by the layer, unlike getPoint; a null layer leaves it unscaled.
    getPoint(out, 0);
    if (m_layer)
        out = m_layer->scalePoint(out);
}

shp::SHPShapefile* SHPPointGeoRSSGeometryPort::getShapefile() const
{
    return m_layer;
}

} // namespace GeoDataImport
