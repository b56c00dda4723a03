#pragma once
// The geometry of a line item (a tour): its vertices handed out and taken
// in as (latitude, longitude, height). Its representative position, where
// the object's icon stands, is the centre of the vertices' box at the
// terrain height there, recomputed only after a geometry change. GUI
// thread only.

#include "shapelib/SHPObjectGeometryPort.h"

#include <cstdint>

namespace GeoDataImport {

class LineString;
class SHPGeoRssFile;

class SHPLineStringGeoRSSGeometryPort : public shp::SHPObjectGeometryPort {
public:
    SHPLineStringGeoRSSGeometryPort(shp::SHPObjectDefaultDataPort* dataPort, LineString* item, SHPGeoRssFile* layer);

    // Leaves out unchanged for an index outside the vertices.
    void getPoint(Vector3f& out, int index) const override;
    // Appends (latitude, longitude, height); a geometry change.
    void addPoint(const Vector3f& point) override;
    void getRepresentativePosition(Vector3f& out) const override;
    int getNumPoints() const override;
    unsigned getGeometryType() const override { return 0x80000002u; } // wkbLineString25D
    shp::SHPShapefile* getShapefile() const override;

private:
    LineString* m_item;
    SHPGeoRssFile* m_layer;
    mutable Vector3f m_position;
    mutable std::uint32_t m_positionChange = 0;
};

} // namespace GeoDataImport
