/*
 * Turns a vector object's stored geometry into a flight target. shapeFlightMarker rejects objects
 * without a usable geometry, chooses the datum, takes the aim point from featureWorldPosition or
 * from the object itself, and lets the geometry type decide kind, distance and box. The marker and
 * the frame are written only after the rejection test, so a false return leaves both as the caller
 * had them.
 */
#include "terrain/widget/ShapeFlightMarker.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/ShapeKeys.h"
#include "terrain/navigation/FlightHelpFunctions.h"

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <cmath>

namespace {

// Where a flight to the feature aims, in double precision: a point at its
// coordinates, other geometries at the centre of their envelope on the
// file's ground plane.
Vector3d featureWorldPosition(const shp::SHPShapefile& file, const OGRFeature& feature, const Datum& datum)
{
    const OGRGeometry* geometry = feature.GetGeometryRef();
    if (!geometry)
        return Vector3d();
    // Flattening drops the Z and M variants of the type, so a point with height lands here too;
    // Is3D then decides whether its height is used or 0.
    if (wkbFlatten(geometry->getGeometryType()) == wkbPoint) {
        const OGRPoint* point = geometry->toPoint();
        return file.toCartesian(
            Vector3d(point->getX(), point->getY(), point->Is3D() ? point->getZ() : 0.0), datum);
    }
    // The centre is taken in file coordinates before conversion: X from 10 to 14 and Y from 2 to 6
    // aim at (12, 4) with height 0.
    OGREnvelope envelope;
    geometry->getEnvelope(&envelope);
    return file.toCartesian(Vector3d((envelope.MinX + envelope.MaxX) / 2.0, (envelope.MinY + envelope.MaxY) / 2.0, 0.0),
        datum);
}

} // namespace

bool shapeFlightMarker(const shp::SHPObject& object, const Datum& sceneDatum, FlightMarker& marker, Datum* frameOut)
{
    // A data port of another class gives null here and is refused below like a missing geometry.
    const auto* port = dynamic_cast<const shp::SHPObjectPersistentDataPort*>(object.dataPort());
    // An empty geometry (a record not loaded yet) has no place to fly to:
    // its envelope would be the origin of the file's coordinates.
    if (!(port && port->feature() && port->feature()->GetGeometryRef())
        || port->feature()->GetGeometryRef()->IsEmpty()) {
        logging::warning(logging::Important) << "fly-to: the object has no stored geometry, no flight";
        return false;
    }
    marker = FlightMarker();
    const Datum frame = object.shapefile() ? sceneDatum : shp::defaultShapeDatum();
    if (frameOut)
        *frameOut = frame;
    const OGRFeature& feature = *port->feature();
    marker.worldPosition = object.shapefile() ? featureWorldPosition(*object.shapefile(), feature, frame)
                                              : object.markerWorldPosition();
    const double defaultDistance = keys::flyToDistance.get();
    // OGR's flat type codes: 1 is a point, 2 a line string, 3 a polygon, 5 and 6 their multi
    // forms. Multipoints (4) and collections (7) fall to the default.
    switch (unsigned(wkbFlatten(feature.GetGeometryRef()->getGeometryType()))) {
    case 1: {
        marker.kind = FlightMarker::Kind::Point;
        marker.flyToDistance = defaultDistance;
        if (!port->getIcon().empty())
            marker.iconSize = port->getSize();
        // A negative index means the object has no such field, and the default distance set above
        // stays. With the field present, 500 replaces the default, while 0 or -3 keeps it.
        const int field = port->getFieldIndex(ini_parameters::getOr(INIFile::instance(), keys::flyToDistanceField, ""));
        if (field >= 0) {
            // An own distance that is no positive number would put the
            // camera into the object: the default stays.
            const double own = feature.GetFieldAsDouble(field);
            if (std::isfinite(own) && own > 0.0)
                marker.flyToDistance = own;
            else
                logging::warning(logging::Important)
                    << "fly-to distance '" << feature.GetFieldAsString(field)
                    << "' of an object is no positive number: " << defaultDistance << " is used";
        }
        break;
    }
    case 2:
    case 3:
    case 5:
    case 6: {
        // The box needs the file's conversion to Cartesian coordinates. Without a file the result
        // is still true, with the position filled in but no box.
        if (!object.shapefile()) {
            marker.kind = FlightMarker::Kind::Other;
            break;
        }
        OGREnvelope envelope;
        feature.GetGeometryRef()->getEnvelope(&envelope);
        const shp::SHPShapefile* file = object.shapefile();
        const Vector3d upper = file->toCartesian(Vector3d(envelope.MaxX, envelope.MaxY, 0.0), sceneDatum);
        const Vector3d lower = file->toCartesian(Vector3d(envelope.MinX, envelope.MinY, 0.0), sceneDatum);
        marker.kind = FlightMarker::Kind::Extended;
        marker.hasBox = true;
        // Half the diagonal between the two converted corners, along the scene's Cartesian axes
        // rather than the file's, so components can be negative.
        marker.boxHalfExtents = (upper - lower) * 0.5;
        break;
    }
    default:
        marker.kind = FlightMarker::Kind::Other;
        break;
    }
    return true;
}
