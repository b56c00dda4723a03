#pragma once
// The geometry of a point item: one point, handed out as (latitude,
// longitude, height). GUI thread only.

#include "shapelib/SHPObjectGeometryPort.h"

namespace GeoDataImport {

class PointOfInterest;
class SHPGeoRssFile;

class SHPPointGeoRSSGeometryPort : public shp::SHPObjectGeometryPort {
public:
    SHPPointGeoRSSGeometryPort(shp::SHPObjectDefaultDataPort* dataPort, PointOfInterest* item, SHPGeoRssFile* layer);

    // The index is ignored: the point has one vertex.
    void getPoint(Vector3f& out, int index) const override;
    void getRepresentativePosition(Vector3f& out) const override;
    int getNumPoints() const override { return 1; }
    unsigned getGeometryType() const override { return 0x80000001u; } // wkbPoint25D
    shp::SHPShapefile* getShapefile() const override;

private:
    PointOfInterest* m_item;
    SHPGeoRssFile* m_layer;
};

} // namespace GeoDataImport
