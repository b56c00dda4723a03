/*
 * Takes the vertices of line strings through WGS 84 to cartesian points, thins them out with
 * simplifyPolyline and carries the kept points back into the source reference. The constructor
 * makes both transformations once and leaves them null without a spatial reference; simplify
 * checks them, because simplifyLine uses them unchecked. The given geometry is not altered:
 * simplify builds a new one and points m_geometry at it.
 */
#include "shapelib/SHPGeometrySimplifier.h"

#include "engine/geo/Datum.h"
#include "foundation/Log.h"
#include "shapelib/SHPPolylineTools.h"
#include "shapelib/SHPShapefile.h"

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace shp {

SHPGeometrySimplifier::SHPGeometrySimplifier(OGRGeometry* geometry, double heightScale)
    : m_geometry(geometry)
    , m_heightScale(heightScale)
{
    const OGRSpatialReference* reference = geometry ? geometry->getSpatialReference() : nullptr;
    if (!reference)
        return;
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    // The traditional order puts longitude in x and latitude in y on both sides. Without it a
    // reference that defines latitude first would hand simplifyLine swapped coordinates.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference source(*reference);
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    m_toWgs84 = OGRCreateCoordinateTransformation(&source, &wgs84);
    m_fromWgs84 = OGRCreateCoordinateTransformation(&wgs84, &source);
}

SHPGeometrySimplifier::~SHPGeometrySimplifier()
{
    OGRCoordinateTransformation::DestroyCT(m_toWgs84);
    OGRCoordinateTransformation::DestroyCT(m_fromWgs84);
}

OGRLineString* SHPGeometrySimplifier::simplifyLine(const OGRLineString& line, float tolerance) const
{
    const Datum& datum = defaultShapeDatum();
    std::vector<Vector3f> points;
    points.reserve(std::size_t(line.getNumPoints()));
    for (int i = 0; i < line.getNumPoints(); ++i) {
        double x = line.getX(i), y = line.getY(i), z = line.getZ(i) * m_heightScale;
        m_toWgs84->Transform(1, &x, &y, &z);
        Vector3f p;
        // The datum takes latitude first, hence y before x.
        datum.geodeticToCartesian(float(y), float(x), float(z), p);
        points.push_back(p);
    }
    std::vector<Vector3f> kept;
    simplifyPolyline(points, kept, datum, tolerance, true, true, true);
    auto* result = new OGRLineString;
    result->assignSpatialReference(const_cast<OGRSpatialReference*>(line.getSpatialReference()));
    if (line.Is3D())
        result->set3D(TRUE);
    for (const Vector3f& p : kept) {
        double latitude = 0.0, longitude = 0.0, height = 0.0;
        datum.cartesianToGeodetic(Vector3d(p.x, p.y, p.z), latitude, longitude, height);
        double x = longitude, y = latitude, z = height;
        m_fromWgs84->Transform(1, &x, &y, &z);
        // The height scale multiplied in above is divided out again, which is why simplify refuses
        // a scale of 0.
        result->addPoint(x, y, z / m_heightScale);
    }
    return result;
}

bool SHPGeometrySimplifier::simplify(double tolerance)
{
    if (!m_geometry)
        return false;
    const OGRwkbGeometryType type = wkbFlatten(m_geometry->getGeometryType());
    if (type != wkbLineString && type != wkbMultiLineString) {
        std::cout << "cannot simplify this geometry type: " << m_geometry->getGeometryName() << std::endl;
        return false;
    }
    if (!m_toWgs84 || !m_fromWgs84 || m_heightScale == 0.0 || !std::isfinite(m_heightScale)) {
        logging::warning(logging::Important) << "SHPGeometrySimplifier: line left as it is ("
                                             << (m_toWgs84 ? "height scale is 0" : "no spatial reference") << ")";
        return false;
    }
    if (type == wkbLineString) {
        m_geometry = simplifyLine(*m_geometry->toLineString(), float(tolerance));
        return true;
    }
    const OGRMultiLineString* lines = m_geometry->toMultiLineString();
    auto* result = new OGRMultiLineString;
    result->assignSpatialReference(const_cast<OGRSpatialReference*>(lines->getSpatialReference()));
    // addGeometryDirectly passes ownership of the new part to the result, so nothing is deleted
    // here.
    for (const OGRLineString* part : *lines)
        result->addGeometryDirectly(simplifyLine(*part, float(tolerance)));
    m_geometry = result;
    return true;
}

} // namespace shp
