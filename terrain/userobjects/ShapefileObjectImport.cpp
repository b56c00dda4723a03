/*
 * Turns the features of a shapefile into user objects of a group, by two routes.
 * importShapefileObjects walks an open file and passes its shapes to
 * UserGroup::createObjectFromShape, which picks the kind from the geometry and the attribute
 * fields and can simplify and drape lines. importShapefileIntoGroup opens the file itself and
 * makes labels and paths with createObject, taking over only their geometry under a name made from
 * the file's. Both hold back the saving of the user files while they run.
 */
#include "terrain/userobjects/ShapefileObjectImport.h"

#include "foundation/Log.h"
#include "foundation/StringConversion.h"
#include "shapelib/SHPGeometrySimplifier.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/userobjects/LineDraper.h"
#include "terrain/userobjects/UserCameraPos.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserGroup.h"
#include "terrain/userobjects/UserImagePOI.h"
#include "terrain/userobjects/UserLabelPOI.h"
#include "terrain/userobjects/UserObjectDefaults.h"
#include "terrain/userobjects/UserObjectKeys.h"
#include "terrain/userobjects/UserPath.h"

#include <QFileInfo>

#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <memory>
#include <vector>

namespace ugo {

namespace {

// Builds a maker for objects of type T. The member function pointer is kept instead of a
// shapefile, so the file is looked up in the group's manager at the time of the call, and one
// maker serves groups of different managers.
template <typename T> UserGroup::ObjectMaker makerIn(shp::SHPShapefile* (UserGeoObjectManager::*file)() const)
{
    return [file](UserGroup& group) -> UserGeoObject* {
        shp::SHPShapefile* target = group.manager() ? (group.manager()->*file)() : nullptr;
        if (!target) {
            logging::error() << "user objects: no user shapefile for a new object of this kind";
            return nullptr;
        }
        auto* object = new T(&group, target);
        // A constructor cannot return failure, so a missing shape object is the sign that it did
        // not succeed; the half-made object is deleted and the caller gets null.
        if (!object->shapeObject()) {
            delete object;
            return nullptr;
        }
        return object;
    };
}

bool hasText(const OGRFeature* feature, const char* field) { return !featureText(feature, field).empty(); }

// Calls the visitor on every point of a point, line or multi-line; false
// as soon as it refuses one. Other geometries are not tested.
template <typename Visit> bool everyPoint(const OGRGeometry* geometry, Visit visit)
{
    if (!geometry)
        return true;
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPoint: {
        const OGRPoint* p = geometry->toPoint();
        // An empty point has no coordinates to refuse, so it passes without a visit.
        return p->IsEmpty() || visit(p->getX(), p->getY());
    }
    case wkbLineString: {
        const OGRLineString* line = geometry->toLineString();
        for (int i = 0; i < line->getNumPoints(); ++i)
            if (!visit(line->getX(i), line->getY(i)))
                return false;
        return true;
    }
    case wkbMultiLineString: {
        for (const OGRLineString* line : *geometry->toMultiLineString())
            if (!everyPoint(line, visit))
                return false;
        return true;
    }
    default:
        return true;
    }
}

// A feature of the source file made into a temporary shape object of it,
// taken out again and destroyed with this holder.
class TemporaryShape {
public:
    // Takes over the feature. If no shape object comes of it, the feature is destroyed here and
    // get() returns null, so callers must test get() before use.
    TemporaryShape(shp::SHPShapefile* file, OGRFeature* feature)
        : m_file(file)
    {
        m_object = shp::createShapeObject(file, feature);
        if (!m_object)
            OGRFeature::DestroyFeature(feature);
    }
    ~TemporaryShape()
    {
        if (m_object) {
            // The object leaves the file before it is deleted, otherwise the file would keep a
            // pointer to freed memory. The file must therefore outlive this holder.
            m_file->removeObject(m_object);
            delete m_object;
        }
    }
    // A copy would remove and delete the same object a second time.
    TemporaryShape(const TemporaryShape&) = delete;
    TemporaryShape& operator=(const TemporaryShape&) = delete;
    shp::SHPObject* get() const { return m_object; }

private:
    shp::SHPShapefile* m_file;
    shp::SHPObject* m_object = nullptr;
};

// The user's line of a source geometry: a line as it is, the first part of a
// multi-line, the outer ring of a polygon closed by its first point once
// more. Null for other types; owned by the caller.
OGRLineString* userLine(const OGRGeometry* geometry)
{
    if (!geometry)
        return nullptr;
    OGRLineString* line = nullptr;
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbLineString:
        line = geometry->toLineString()->clone();
        break;
    case wkbMultiLineString: {
        const OGRMultiLineString* lines = geometry->toMultiLineString();
        // A multi-line without parts gives an empty line, not null, so null keeps the meaning of
        // an unsupported type.
        line = lines->getNumGeometries() > 0 ? lines->getGeometryRef(0)->clone() : new OGRLineString();
        break;
    }
    case wkbPolygon: {
        const OGRLinearRing* ring = geometry->toPolygon()->getExteriorRing();
        line = new OGRLineString();
        if (ring) {
            for (int i = 0; i < ring->getNumPoints(); ++i)
                line->addPoint(ring->getX(i), ring->getY(i), ring->getZ(i));
            if (ring->getNumPoints() > 0)
                line->addPoint(ring->getX(0), ring->getY(0), ring->getZ(0));
        }
        break;
    }
    default:
        return nullptr;
    }
    // The result has heights even when the source was flat; missing ones become 0.
    line->set3D(TRUE);
    return line;
}

// The geometry transformed from the source reference into the target's;
// false (logged) when that cannot be done.
bool intoReference(OGRGeometry& geometry, const OGRSpatialReference* from, const OGRSpatialReference* to)
{
    // When either reference is unknown, or both are the same, the coordinates stay as they are and
    // this counts as success.
    if (from && to && !from->IsSame(to)) {
        OGRSpatialReference a(*from);
        OGRSpatialReference b(*to);
        // The order is fixed as x = longitude, y = latitude for geographic references; otherwise
        // GDAL may follow the authority's definition and swap them. It is set on copies because
        // the references passed in are const and shared with their owners.
        a.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        b.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&a, &b));
        if (!transform || geometry.transform(transform.get()) != OGRERR_NONE) {
            logging::error() << "shapefile import: a geometry could not be transformed into the user files' reference";
            return false;
        }
    }
    return true;
}

double simplificationTolerance()
{
    // A setting that cannot be read is logged and replaced by its default, so it does not stop an
    // import.
    try {
        return keys::shapeImportSimplificationError.get();
    } catch (const std::exception& error) {
        logging::error() << "shapefile import: " << error.what();
        return keys::shapeImportSimplificationError.defaultValue();
    }
}

} // namespace

void installUserObjectMakers()
{
    // Picture points and labels share the point shapefile, while paths and camera positions each
    // have a file of their own.
    UserGroup::setObjectMaker(UserObject::ImagePOIKind, makerIn<UserImagePOI>(&UserGeoObjectManager::pointShapefile));
    UserGroup::setObjectMaker(UserObject::LabelPOIKind, makerIn<UserLabelPOI>(&UserGeoObjectManager::pointShapefile));
    UserGroup::setObjectMaker(UserObject::PathKind, makerIn<UserPath>(&UserGeoObjectManager::pathShapefile));
    UserGroup::setObjectMaker(
        UserObject::CameraPosKind, makerIn<UserCameraPos>(&UserGeoObjectManager::cameraShapefile));
}

// Makes a user object from a shape and adds it to this group, or returns null and leaves nothing
// behind. The geometry type and the ICON and CAM_UPY fields decide the kind. Types other than
// points, lines and multi-lines give null.
UserGeoObject* UserGroup::createObjectFromShape(
    shp::SHPObject* shape, const HeightQuery* heights, bool copy, bool makeUnique, bool simplify)
{
    const OGRFeature* source = featureOf(shape);
    const OGRGeometry* geometry = source ? source->GetGeometryRef() : nullptr;
    if (!geometry)
        return nullptr;
    std::wstring name = shape->dataPort()->getName();
    if (makeUnique)
        name = makeUniqueName(name);
    // The name is the key within the group. Without makeUnique a name already in use refuses the
    // shape before anything is built.
    if (m_objects.find(name))
        return nullptr;
    if (!m_manager) {
        logging::error() << "user objects: a group without manager takes no features";
        return nullptr;
    }
    UserGeoShapeObject* object = nullptr;
    const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
    if (type == wkbPoint) {
        shp::SHPShapefile* points = m_manager->pointShapefile();
        // ICON is tested first, so a point with both fields becomes a picture point when a point
        // file exists. A label needs both fields empty; a point with ICON but no point file is not
        // turned into a label.
        if (hasText(source, "ICON") && points)
            object = new UserImagePOI(this, points, shape, copy);
        else if (hasText(source, "CAM_UPY") && m_manager->cameraShapefile())
            object = new UserCameraPos(this, m_manager->cameraShapefile(), shape, copy);
        else if (!hasText(source, "ICON") && !hasText(source, "CAM_UPY") && points)
            object = new UserLabelPOI(this, points, shape, copy);
    } else if ((type == wkbLineString || type == wkbMultiLineString) && m_manager->pathShapefile()) {
        shp::SHPShapefile* paths = m_manager->pathShapefile();
        shp::SHPShapefile* from = shape->shapefile();
        // Simplifying needs the source file for its reference, its height scale and the temporary
        // shape below. A shape without a file is taken over as it is.
        if (!simplify || !from) {
            object = new UserPath(this, paths, shape, copy);
        } else {
            const double zScale = shp::settings::zScale();
            std::unique_ptr<OGRGeometry> input(geometry->clone());
            // Works on a clone, so the source's geometry stays unchanged; the clone borrows the
            // file's reference when it has none.
            if (!input->getSpatialReference() && from->getSpatialReference())
                input->assignSpatialReference(from->getSpatialReference());
            shp::SHPGeometrySimplifier simplifier(input.get(), zScale);
            simplifier.simplify(simplificationTolerance());
            // The simplifier may hand back the input itself or another geometry. In the first case
            // input must give up ownership, or two pointers would delete the same geometry; in the
            // second it still frees the clone.
            std::unique_ptr<OGRGeometry> simplified(
                simplifier.geometry() == input.get() ? input.release() : simplifier.geometry());
            const OGRLineString* line = nullptr;
            // Only one line can become a path, so a multi-line contributes its first part here.
            // importShapefileObjects splits longer ones beforehand.
            if (wkbFlatten(simplified->getGeometryType()) == wkbLineString)
                line = simplified->toLineString();
            else if (wkbFlatten(simplified->getGeometryType()) == wkbMultiLineString
                && simplified->toMultiLineString()->getNumGeometries() > 0)
                line = simplified->toMultiLineString()->getGeometryRef(0);
            if (!line)
                return nullptr;
            auto* draped = new OGRLineString();
            draped->set3D(TRUE);
            const OGRSpatialReference* reference
                = line->getSpatialReference() ? line->getSpatialReference() : from->getSpatialReference();
            // An imported line lies on the terrain, whatever heights it had.
            lineDraper()(draped, *line, heights, shp::settings::measurePrecisionHigh(), reference, float(zScale), false);
            // The geometry holds its own count on the reference, so the reference survives when
            // the simplified geometry that may have supplied it is freed below.
            if (reference)
                draped->assignSpatialReference(const_cast<OGRSpatialReference*>(reference));
            // The control points are the corners of the simplified line, not the many points that
            // draping adds. Each goes to Cartesian coordinates with its height multiplied by the
            // file's scale: a height of 500 at a scale of 2 enters as 1000.
            std::vector<Vector3f> controlPoints;
            controlPoints.reserve(std::size_t(line->getNumPoints()));
            for (int i = 0; i < line->getNumPoints(); ++i) {
                const Vector3d p = from->toCartesian(
                    Vector3d(line->getX(i), line->getY(i), line->getZ(i) * from->heightScale()),
                    shp::defaultShapeDatum());
                controlPoints.emplace_back(float(p.x), float(p.y), float(p.z));
            }
            // From here on line points to freed memory and must not be used.
            simplified.reset();
            // The clone carries the source's attributes over to the path, and SetGeometryDirectly
            // makes it the owner of the draped line.
            OGRFeature* copied = source->Clone();
            copied->SetGeometryDirectly(draped);
            TemporaryShape temporary(from, copied);
            if (!temporary.get())
                return nullptr;
            // The path must copy, because the temporary shape is destroyed at the end of this
            // block.
            auto* path = new UserPath(this, paths, temporary.get(), true);
            path->setControlPoints(controlPoints);
            object = path;
            // The path now has a shape of its own whatever the caller asked for, so it is renamed
            // and added like any other copy.
            copy = true;
        }
    }
    if (!object)
        return nullptr;
    if (!object->shapeObject()) {
        logging::error() << "user objects: the feature could not be taken over";
        delete object;
        return nullptr;
    }
    // Only a copy is renamed here; without copying, the shape's own name is left alone.
    if (copy)
        object->rename(name);
    // A refused object still belongs to this method and is deleted here.
    if (!addObject(object, name, copy)) {
        delete object;
        return nullptr;
    }
    return object;
}

// Stops with false at the first shape that gives no object; those made before it stay in the
// group. Only shapes refused by the filter are counted in skipped, and they do not stop the
// import.
bool UserGroup::importShapefileObjects(
    shp::SHPShapefile* source, const HeightQuery* heights, const PointFilter& filter, int& skipped, bool simplify)
{
    skipped = 0;
    if (!source)
        return false;
    // Imported objects look as the user's own of their kind: the file's
    // display fields (a GPX layer's white "Arial" of size 50) give way.
    const auto finish = [](UserGeoObject* object) {
        object->setAlternateHtmlEnabled(true);
        if (object->type() == PathKind) {
            const Vector3f colour = UserObjectDefaults::current().pathColor;
            static_cast<UserPath*>(object)->setColor(colour.x, colour.y, colour.z);
        } else if (object->type() == LabelPOIKind) {
            static_cast<UserLabelPOI*>(object)->takeLabelDefaults();
        }
    };
    // The user files are written once, after the last object.
    std::unique_ptr<UserGeoObjectManager::SaveHold> hold;
    if (m_manager)
        hold = std::make_unique<UserGeoObjectManager::SaveHold>(*m_manager);
    // The temporary objects of segments join the file's map: walk a copy.
    const std::vector<shp::SHPObject*> objects = source->orderedObjects();
    for (shp::SHPObject* shape : objects) {
        const OGRFeature* feature = featureOf(shape);
        const OGRGeometry* geometry = feature ? feature->GetGeometryRef() : nullptr;
        // The filter takes y before x, that is latitude first for geographic data. One refused
        // point leaves out the whole shape, including every part of a multi-line.
        if (filter && !everyPoint(geometry, [&filter](double x, double y) { return filter(y, x); })) {
            ++skipped;
            continue;
        }
        const OGRMultiLineString* lines = geometry && wkbFlatten(geometry->getGeometryType()) == wkbMultiLineString
            ? geometry->toMultiLineString()
            : nullptr;
        // Lines, points and multi-lines with a single part need no splitting and keep their own
        // name, made unique in the group.
        if (!lines || lines->getNumGeometries() < 2) {
            UserGeoObject* object = createObjectFromShape(shape, heights, true, true, simplify);
            if (!object)
                return false;
            finish(object);
            continue;
        }
        const std::wstring name = shape->dataPort()->getName();
        for (int part = 0; part < lines->getNumGeometries(); ++part) {
            // Each part travels as a clone of the feature, so it keeps the attributes while its
            // geometry is replaced by that one part.
            OGRFeature* copied = feature->Clone();
            OGRGeometry* piece = lines->getGeometryRef(part)->clone();
            if (geometry->getSpatialReference())
                piece->assignSpatialReference(geometry->getSpatialReference());
            copied->SetGeometryDirectly(piece);
            // Lives for one pass of the loop, so the source file holds at most one such extra
            // shape at a time. This is also why the call below has to copy.
            TemporaryShape temporary(source, copied);
            if (!temporary.get())
                return false;
            // Parts are numbered from 1: a shape "Ridge" with two parts gives "Ridge- Segment(1)"
            // and "Ridge- Segment(2)".
            temporary.get()->dataPort()->setName(name + L"- Segment(" + std::to_wstring(part + 1) + L")");
            UserGeoObject* object = createObjectFromShape(temporary.get(), heights, true, true, simplify);
            if (!object)
                return false;
            finish(object);
        }
    }
    return true;
}

// Returns the number of objects made, or -1 when the file cannot be opened. A shape that cannot be
// taken over is passed over and the rest continue, so 0 means an opened file that gave nothing.
int importShapefileIntoGroup(UserGeoObjectManager& manager, UserGroup& group, const std::string& path)
{
    // Closed again (with its dataset) when this returns.
    shp::SHPShapefile file;
    if (!file.open(path.c_str(), true, false)) {
        logging::error() << "shapefile import: cannot open " << path;
        return -1;
    }
    // The name ends at the first dot: "hills.north.shp" gives "hills". The objects share this
    // base, and makeUniqueName tells them apart.
    const std::wstring base = QFileInfo(QString::fromLocal8Bit(path.c_str())).fileName().section(QLatin1Char('.'), 0, 0).toStdWString();
    // The user files are written once, after the last object.
    const UserGeoObjectManager::SaveHold hold(manager);
    int made = 0;
    for (shp::SHPObject* shape : std::vector<shp::SHPObject*>(file.orderedObjects())) {
        const OGRFeature* feature = featureOf(shape);
        const OGRGeometry* geometry = feature ? feature->GetGeometryRef() : nullptr;
        if (!geometry)
            continue;
        const std::wstring name = group.makeUniqueName(base);
        const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
        // A geometry's own reference goes before that of the file.
        const OGRSpatialReference* from
            = geometry->getSpatialReference() ? geometry->getSpatialReference() : file.getSpatialReference();
        if (type == wkbPoint) {
            // The transformation changes coordinates in place, so it works on a copy of the point.
            OGRPoint point(*geometry->toPoint());
            shp::SHPShapefile* target = manager.pointShapefile();
            if (!target || !intoReference(point, from, target->getSpatialReference()))
                continue;
            auto* label = dynamic_cast<UserLabelPOI*>(group.createObject(UserObject::LabelPOIKind, name));
            if (!label)
                continue;
            label->setPosition(point.getX(), point.getY(), point.getZ());
            ++made;
        } else if (std::unique_ptr<OGRLineString> line { userLine(geometry) }) {
            // Types for which userLine gives null never get here and are not counted. Lines are
            // neither simplified nor draped on this route.
            shp::SHPShapefile* target = manager.pathShapefile();
            if (!target || !intoReference(*line, from, target->getSpatialReference()))
                continue;
            auto* userPath = dynamic_cast<UserPath*>(group.createObject(UserObject::PathKind, name));
            if (!userPath)
                continue;
            // Ownership of the line passes to the path; on the earlier exits the smart pointer
            // still frees it.
            userPath->setPathGeometry(line.release());
            ++made;
        }
    }
    return made;
}

} // namespace ugo
