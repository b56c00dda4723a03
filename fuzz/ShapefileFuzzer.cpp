// Fuzz target: shapefiles of the vector layer. The input is a bundle of the
// .shp, .shx, .dbf and .prj files (ShapefileBundle.h), put into GDAL's
// memory file system and opened as a renderable shapefile; every feature
// must be wrapped in the object class of its geometry, and every object's
// attributes, vertices and scene geometry (rings of polygons, parts of
// multi-lines) are then read.

#include "fuzz/ShapefileBundle.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPMultiLineString.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPPolygon.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Whether the object is of the class that the geometry calls for.
bool fitsItsGeometry(shp::SHPObject* object, const OGRGeometry& geometry)
{
    // wkbFlatten drops the Z and M variants, so a wkbPoint25D geometry is judged by the wkbPoint
    // case.
    switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPoint:
        return dynamic_cast<shp::SHPPoint*>(object) != nullptr;
    case wkbLineString:
        // A dynamic_cast also succeeds for derived classes, so the second cast is what rules out a
        // multi-line object wrapped around a single line string.
        return dynamic_cast<shp::SHPLineString*>(object) && !dynamic_cast<shp::SHPMultiLineString*>(object);
    case wkbPolygon:
        return dynamic_cast<shp::SHPPolygon*>(object) && !dynamic_cast<shp::SHPMultiPolygon*>(object);
    case wkbMultiLineString:
        return dynamic_cast<shp::SHPMultiLineString*>(object) != nullptr;
    case wkbMultiPolygon:
        return dynamic_cast<shp::SHPMultiPolygon*>(object) != nullptr;
    default:
        return false; // nothing is made for other geometries
    }
}

} // namespace

// Returns 0 even when the shapefile does not open; a broken rule is reported by __builtin_trap,
// which ends the process at that check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The lambda runs on the first call only. The renderer is then shared by all later inputs and
    // is not deleted, and GDAL's messages are silenced before the first file is opened.
    static shp::SHPShapefileRenderer* renderer = [] {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        auto* r = new shp::SHPShapefileRenderer();
        const float position[3] = { 47.0f, 10.0f, 0.0f };
        const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        r->setReferenceFrame(position, identity, false);
        r->setRenderMode(shp::SHPObject::Stencil);
        return r;
    }();
    const shapefilebundle::Parts parts = shapefilebundle::split(data, size);
    const std::string base = "/vsimem/shape-fuzz/layer";
    shapefilebundle::putFiles(base, parts);
    {
        // The input's size picks the last argument, so one input gives the same choice on each
        // run: 7 bytes pass 1, 8 bytes pass 0. The enclosing block ends the file's life before its
        // members are unlinked below.
        shp::SHPRenderableShapefile file(renderer, false, false, size % 2 ? 1u : 0u);
        if (file.open((base + ".shp").c_str(), true, false)) {
            for (const auto& entry : file.objects()) {
                shp::SHPObject* object = entry.second;
                shp::SHPObjectDataPort* port = object->dataPort();
                if (!port)
                    __builtin_trap();
                (void)port->getName();
                (void)port->getPath();
                (void)port->getColor(0);
                (void)port->getHtml(0, nullptr);
                if (port->getGroups().size() > 16)
                    __builtin_trap();
                // dynamic_cast turns a null port into a null result, so a missing port, a port of
                // another class and a missing feature or geometry all leave own null and trap
                // below.
                auto* persistent = dynamic_cast<shp::SHPObjectPersistentGeometryPort*>(port->getGeometryPort());
                const OGRGeometry* own = persistent && persistent->feature() ? persistent->feature()->GetGeometryRef()
                                                                             : nullptr;
                if (!own || !fitsItsGeometry(object, *own))
                    __builtin_trap();
                if (auto* polygon = dynamic_cast<shp::SHPPolygon*>(object))
                    (void)polygon->sceneRings();
                if (auto* multi = dynamic_cast<shp::SHPMultiLineString*>(object)) {
                    const std::vector<Vector3f>* vertices = multi->getExtrudedGeometry(renderer);
                    int previous = 0;
                    // Part ends may repeat but not fall, and may not pass the vertex count: with
                    // 10 vertices, ends 4, 4, 10 pass, while 4, 3 or 4, 11 trap. Since previous
                    // starts at 0, a negative end is caught before the cast to size_t could make
                    // it huge.
                    for (int end : multi->partEnds()) {
                        if (end < previous || std::size_t(end) > vertices->size())
                            __builtin_trap();
                        previous = end;
                    }
                }
                if (shp::SHPObjectGeometryPort* geometry = port->getGeometryPort()) {
                    const int n = geometry->getNumPoints();
                    if (n < 0)
                        __builtin_trap();
                    Vector3f p;
                    // The cap bounds the work per object: of 100 points, 0 to 63 are read.
                    for (int i = 0; i < n && i < 64; ++i)
                        geometry->getPoint(p, i);
                    geometry->getRepresentativePosition(p);
                }
                object->getBoundingBox();
            }
        }
    }
    // The memory file system outlives this call and the next input uses the same base path, so
    // files left here would still be there for it.
    for (const char* extension : { ".shp", ".shx", ".dbf", ".prj" })
        VSIUnlink((base + extension).c_str());
    return 0;
}
