#pragma once
// The in-memory layer of the tourism search results: shape objects over the
// imported items (MapItem) through SHPObjectGeoRSSDataPort, without any
// file on disk. Its points are (latitude, longitude, height) as (x, y, z),
// so both conversions of the layer pass them on unchanged. The layer finds
// a result's object by the item's local id (the route line of a tour is
// later attached to it).
//
// The layer owns its objects (as every shapefile does) and each object owns
// its port; the items belong to the caller and must outlive the layer's
// objects.
//
// GUI thread only.

#include "shapelib/SHPShapefile.h"

#include <map>
#include <string>

namespace GeoDataImport {

class MapItem;

class SHPGeoRssFile : public shp::SHPRenderableShapefile {
public:
    explicit SHPGeoRssFile(shp::SHPShapefileRenderer* renderer);
    ~SHPGeoRssFile() override;

    Vector3f scalePoint(const Vector3f& p) const override { return p; }
    Vector3d toWGS84(const Vector3d& p) const override { return p; }
    // Indexes an object whose port is a search-result port under its local
    // id (replacing an earlier one), then adds it.
    void addObject(shp::SHPObject* object) override;
    // Drops the index entry of the object's local id, then removes it.
    void removeObject(shp::SHPObject* object) override;

    using shp::SHPShapefile::findObject;
    // Null when no object has that local id.
    shp::SHPObject* findObject(const std::string& localId) const;

    // Makes the object of a point item (type 0) or line item (type 1) with
    // its port and adds it; null for other types. The creator's styling
    // (text scale, fade-out distance) is applied: text scale 1, no fading.
    shp::SHPObject* createObject(MapItem* item);

private:
    std::map<std::string, shp::SHPObject*> m_byLocalId;
};

} // namespace GeoDataImport
