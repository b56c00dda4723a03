// Shape objects of features: the object class that fits a geometry, the
// creation of new features with their objects, and the deletion of both.
// Declared in SHPShapefile.h. GUI thread only.

#include "foundation/Log.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPMultiLineString.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPPolygon.h"
#include "shapelib/SHPShapefile.h"

#include <ogrsf_frmts.h>

#include <algorithm>
#include <memory>

namespace shp {

namespace {

// None stands for a geometry type without a drawing class; callers must test for it before
// makeObject, which returns null for it.
enum class ObjectClass { None, Point, Line, Polygon, MultiLine, MultiPolygon };

ObjectClass objectClassOf(unsigned type)
{
    // wkbFlatten drops the Z and M variants, so 2 and 0x80000002 both lead to Line.
    switch (wkbFlatten(OGRwkbGeometryType(type))) {
    case wkbPoint:
        return ObjectClass::Point;
    case wkbLineString:
        return ObjectClass::Line;
    case wkbPolygon:
        return ObjectClass::Polygon;
    case wkbMultiLineString:
        return ObjectClass::MultiLine;
    case wkbMultiPolygon:
        return ObjectClass::MultiPolygon;
    default:
        return ObjectClass::None;
    }
}

// The new object belongs to the caller. It does not own port until takePort hands it over; without
// that, port must live as long as the object.
SHPObject* makeObject(ObjectClass kind, SHPShapefile* shapefile, SHPObjectDataPort* port)
{
    switch (kind) {
    case ObjectClass::Point:
        return new SHPPoint(shapefile, port);
    case ObjectClass::Line:
        return new SHPLineString(shapefile, port);
    case ObjectClass::Polygon:
        return new SHPPolygon(shapefile, port);
    case ObjectClass::MultiLine:
        return new SHPMultiLineString(shapefile, port);
    case ObjectClass::MultiPolygon:
        return new SHPMultiPolygon(shapefile, port);
    case ObjectClass::None:
        break;
    }
    return nullptr;
}

// Families of geometry that a layer of a type may hold: a polygon layer
// also multi-polygons, a line layer also multi-lines.
int family(ObjectClass kind)
{
    switch (kind) {
    case ObjectClass::Line:
    case ObjectClass::MultiLine:
        return 2;
    case ObjectClass::Polygon:
    case ObjectClass::MultiPolygon:
        return 3;
    case ObjectClass::Point:
        return 1;
    case ObjectClass::None:
        break;
    }
    return 0;
}

} // namespace

// Returns a geometry that the caller owns, or null for a type the OGR factory cannot create, such
// as wkbUnknown.
OGRGeometry* makeEmptyGeometry(unsigned geometryType)
{
    const OGRwkbGeometryType type = OGRwkbGeometryType(geometryType);
    OGRGeometry* geometry = OGRGeometryFactory::createGeometry(wkbFlatten(type));
    if (!geometry)
        return nullptr;
    if (wkbHasZ(type))
        geometry->set3D(TRUE);
    if (wkbFlatten(type) == wkbPolygon) {
        // A polygon gets an empty exterior ring at once, so an editor finds a ring to fill instead
        // of null. The ring takes the polygon's 3D flag first, and addRingDirectly then owns it.
        auto* ring = new OGRLinearRing();
        if (wkbHasZ(type))
            ring->set3D(TRUE);
        geometry->toPolygon()->addRingDirectly(ring);
    }
    return geometry;
}

// Reads the type but may also change the geometry: a multi-line reported as 2D gets one common
// dimension. It becomes 3D if its parts are all 3D, so parts of 3, 3 and 2 dimensions end up as
// 2D; one without parts counts as 3D.
unsigned normalizedGeometryType(OGRGeometry* geometry)
{
    if (!geometry)
        return unsigned(wkbNone);
    if (geometry->getGeometryType() != wkbMultiLineString)
        return unsigned(geometry->getGeometryType());
    OGRMultiLineString* multi = geometry->toMultiLineString();
    bool all3D = true;
    for (int i = 0; i < multi->getNumGeometries(); ++i)
        all3D = all3D && multi->getGeometryRef(i)->getCoordinateDimension() == 3;
    multi->setCoordinateDimension(all3D ? 3 : 2);
    return unsigned(all3D ? wkbMultiLineString25D : wkbMultiLineString);
}

// Builds the object for a feature that exists already and enters it in the shapefile's table.
// Without a port it makes a persistent one and gives it to the object; a port passed in stays the
// caller's and must outlive the object.
SHPObject* createShapeObject(SHPShapefile* shapefile, OGRFeature* feature, SHPObjectDefaultDataPort* port)
{
    OGRGeometry* geometry = feature ? feature->GetGeometryRef() : nullptr;
    if (!shapefile || !geometry) {
        logging::error() << "Opening object failed!";
        return nullptr;
    }
    const ObjectClass kind = objectClassOf(normalizedGeometryType(geometry));
    if (kind == ObjectClass::None)
        return nullptr; // a geometry that nothing draws
    // A layer type without an object class, such as wkbUnknown for mixed layers, says nothing
    // about its features, so no warning is given.
    const ObjectClass layerKind = objectClassOf(shapefile->getGeometryType());
    if (layerKind != ObjectClass::None && family(layerKind) != family(kind))
        logging::warning(logging::Normal)
            << "Feature " << feature->GetFID() << " holds a " << geometry->getGeometryName()
            << " in a layer of another geometry type; drawn as its own geometry";
    std::unique_ptr<SHPObjectPersistentDataPort> own;
    if (!port) {
        own = std::make_unique<SHPObjectPersistentDataPort>(shapefile, feature);
        port = own.get();
    }
    if (kind == ObjectClass::MultiLine && !dynamic_cast<SHPMultiLinePersistentGeometryPort*>(port->getGeometryPort()))
        logging::error() << "No correct geometry port for multilinestring!";
    SHPObject* object = makeObject(kind, shapefile, port);
    if (own)
        object->takePort(std::move(own));
    shapefile->addObject(object);
    return object;
}

SHPObject* createFeature(SHPShapefile* shapefile)
{
    return createFeature(shapefile, nullptr);
}

namespace {

// Shared path of stored and unstored features: empty geometry, id, port, object, table. A failure
// after the feature exists destroys it again before null is returned.
SHPObject* makeFeatureObject(SHPShapefile* shapefile, DataPortMaker makePort, bool storeInLayer)
{
    OGRLayer* layer = shapefile ? shapefile->layer() : nullptr;
    if (!layer)
        return nullptr;
    const unsigned type = shapefile->getGeometryType();
    // The class first: a feature that no object would stand for is not
    // added to the file.
    const ObjectClass kind = objectClassOf(type);
    // Multi-polygon layers get no new features here, although makeObject knows the class.
    if (kind == ObjectClass::None || kind == ObjectClass::MultiPolygon)
        return nullptr;
    OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
    if (!feature)
        return nullptr;
    if (OGRGeometry* geometry = makeEmptyGeometry(type)) {
        if (OGRSpatialReference* reference = shapefile->getSpatialReference())
            geometry->assignSpatialReference(reference);
        feature->SetGeometryDirectly(geometry);
    }
    if (!storeInLayer) {
        // Kept beside the layer until the file is saved; its id follows the
        // largest one of the file's objects.
        GIntBig largest = -1;
        for (SHPObject* other : shapefile->orderedObjects())
            if (SHPObjectDataPort* port = other->dataPort())
                largest = std::max(largest, GIntBig(port->getFeatureId()));
        // The count covers features that have no object: ids up to 7 with 5 features give 8, ids
        // up to 2 with 10 features give 10. FALSE lets the driver answer -1 instead of counting,
        // which max then ignores.
        feature->SetFID(std::max(largest + 1, layer->GetFeatureCount(FALSE)));
    } else if (layer->CreateFeature(feature) != OGRERR_NONE) {
        logging::error() << "Failed to create feature in shapefile";
        OGRFeature::DestroyFeature(feature);
        return nullptr;
    }
    std::unique_ptr<SHPObjectPersistentDataPort> port(
        makePort ? makePort(shapefile, feature) : new SHPObjectPersistentDataPort(shapefile, feature));
    if (!port) {
        // A stored feature must leave the layer too, or the file would keep an entry without an
        // object. The id is read before the feature is destroyed.
        if (storeInLayer && layer->DeleteFeature(feature->GetFID()) != OGRERR_NONE)
            logging::warning(logging::Normal) << "feature " << feature->GetFID() << " without object not removed";
        OGRFeature::DestroyFeature(feature);
        return nullptr;
    }
    SHPObject* object = makeObject(kind, shapefile, port.get());
    object->takePort(std::move(port));
    shapefile->addObject(object);
    return object;
}

} // namespace

SHPObject* createFeature(SHPShapefile* shapefile, DataPortMaker makePort)
{
    return makeFeatureObject(shapefile, makePort, true);
}

SHPObject* createUnstoredFeature(SHPShapefile* shapefile)
{
    return makeFeatureObject(shapefile, nullptr, false);
}

// The layer is asked first: if it refuses, object and table stay as they were. After true the
// object is destroyed and the caller's pointer must not be used.
bool deleteFeature(SHPObject* object)
{
    SHPShapefile* shapefile = object ? object->shapefile() : nullptr;
    OGRLayer* layer = shapefile ? shapefile->layer() : nullptr;
    SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
    if (!layer || !port)
        return false;
    // A refusing driver may say so through its error handler as well.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const OGRErr result = layer->DeleteFeature(GIntBig(port->getFeatureId()));
    CPLPopErrorHandler();
    if (result != OGRERR_NONE) {
        logging::error() << "Deletion of feature failed";
        return false;
    }
    // Leaves the table before the delete, so the shapefile is not left with a pointer to a
    // destroyed object.
    shapefile->removeObject(object);
    delete object;
    return true;
}

} // namespace shp
