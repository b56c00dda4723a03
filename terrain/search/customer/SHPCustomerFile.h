#pragma once
// A layer of the customer's points of interest: a renderable shape layer
// without a data source whose objects the customer service builds from its
// records. It finds an object by its POI id (the id as decimal text, the
// key of SHPObjectCustomerDataPort::idText). Coordinates are longitude,
// latitude and height in WGS 84; the layer hands them on as (latitude,
// longitude, height) without any transformation and without scaling the
// height.
//
// Objects taken out of the layer (removeObject, removeAllObjects) are not
// destroyed: the layer keeps them until it goes, so that a tree entry or a
// hover that still names one finds a live object.
//
// GUI thread only.

#include "shapelib/SHPShapefile.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class OGRSpatialReference;

namespace customerpoi {

class SHPCustomerFile : public shp::SHPRenderableShapefile {
public:
    // Registers with the renderer when one is given.
    explicit SHPCustomerFile(shp::SHPShapefileRenderer* renderer);
    ~SHPCustomerFile() override;

    OGRSpatialReference* getSpatialReference() const override;
    unsigned getGeometryType() const override { return m_geometryType; }
    void setGeometryType(unsigned type) override { m_geometryType = type; }
    Vector3f scalePoint(const Vector3f& p) const override { return p; }
    // (longitude, latitude, height) -> (latitude, longitude, height).
    Vector3d toWGS84(const Vector3d& p) const override { return Vector3d(p.y, p.x, p.z); }
    // Registers an object with a customer port under its id text (replacing
    // an earlier object of that id), then adds it.
    void addObject(shp::SHPObject* object) override;
    // Drops the id's entry when it names this object, then takes the object
    // out (it is kept, not destroyed).
    void removeObject(shp::SHPObject* object) override;

    using shp::SHPShapefile::findObject;
    // The object registered under the id text, or null; never adds an entry.
    shp::SHPObject* objectById(const std::string& idText) const;
    // Takes out every registered object, lowest id text first, and returns
    // their id texts in that order.
    std::vector<std::string> removeAllObjects();
    const std::map<std::string, shp::SHPObject*>& idMap() const { return m_byId; }

private:
    std::map<std::string, shp::SHPObject*> m_byId;
    unsigned m_geometryType = 0;
    OGRSpatialReference* m_reference; // reference-counted: geometries share it
    std::vector<std::unique_ptr<shp::SHPObject>> m_removed;
};

} // namespace customerpoi
