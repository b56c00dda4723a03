/*
 * Converts between the packed projection descriptor and GDAL/OGR spatial references. The WKT, PROJ
 * text and dataset imports all end in fromSpatialReference, which reduces a reference to one of
 * three supported kinds and fills the matching union member. In the other direction buildReference
 * recreates a reference on WGS84 from those fields, and both toProj4 and makeTransformations start
 * from it. A Composed descriptor has no spatial reference of its own; only its zone file name is
 * read here.
 */
#include "engine/geo/trProjection.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cstring>
#include <iostream>
#include <stdexcept>

namespace {

// GDAL reports import errors through its error handler; here they are
// answered by the result alone.
class QuietGdalErrors {
public:
    QuietGdalErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietGdalErrors() { CPLPopErrorHandler(); }
    // A copy would pop a second handler that it had never pushed.
    QuietGdalErrors(const QuietGdalErrors&) = delete;
    QuietGdalErrors& operator=(const QuietGdalErrors&) = delete;
};

// The spatial reference of the descriptor on WGS84, longitude first; false
// for kinds that have none.
bool buildReference(const trProjection& projection, OGRSpatialReference& reference)
{
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // The geographic system has to be in place first, because SetUTM and SetTM put a projection on
    // top of it.
    if (reference.SetWellKnownGeogCS("WGS84") != OGRERR_NONE)
        return false;
    switch (projection.kind) {
    case trProjection::Geographic:
        return true;
    case trProjection::UTM:
        // OGR asks whether the zone is northern while the descriptor stores whether it is
        // southern, hence the swap.
        return reference.SetUTM(projection.parameters.utm.zone, projection.parameters.utm.southern ? FALSE : TRUE)
            == OGRERR_NONE;
    case trProjection::TransverseMercator: {
        const trProjection::TransverseMercatorParameters tm = projection.parameters.tm;
        return reference.SetTM(tm.latitudeOfOrigin, tm.centralMeridian, tm.scaleFactor, tm.falseEasting,
                   tm.falseNorthing)
            == OGRERR_NONE;
    }
    // None and Composed end here, as does an unknown stored value; toProj4 then throws and
    // makeTransformations returns two null pointers.
    default:
        return false;
    }
}

std::shared_ptr<OGRCoordinateTransformation> makeShared(OGRCoordinateTransformation* transformation)
{
    if (!transformation)
        return nullptr;
    // The shared pointer takes ownership and gives the object back through GDAL's own destroy
    // function instead of a plain delete.
    return std::shared_ptr<OGRCoordinateTransformation>(transformation, [](OGRCoordinateTransformation* t) {
        OCTDestroyCoordinateTransformation(OGRCoordinateTransformation::ToHandle(t));
    });
}

} // namespace

void trProjection::clear()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

std::string trProjection::zoneFileName() const
{
    const char* name = parameters.composed.zoneFile;
    const std::size_t size = sizeof(parameters.composed.zoneFile);
    // The search stops at the field's end: "a.dat" followed by a NUL gives length 5, and a field
    // without any NUL gives all 255 characters.
    const void* end = std::memchr(name, 0, size);
    return std::string(name, end ? static_cast<const char*>(end) - name : size);
}

bool trProjection::fromSpatialReference(const OGRSpatialReference& reference)
{
    // Only the bytes of the chosen member are written below, so the whole union is zeroed first to
    // keep the remaining bytes zero, as the stored layout requires.
    std::memset(parameters.bytes, 0, sizeof(parameters.bytes));
    if (reference.IsGeographic()) {
        kind = Geographic;
        geographic = 1;
        datum = Datum::sphere(reference.GetSemiMajor());
        return true;
    }
    int north = 0;
    // UTM is tested before the projection name because a UTM system is itself a
    // Transverse_Mercator one; a zone of 0 means that it is not UTM.
    const int zone = reference.GetUTMZone(&north);
    if (zone != 0) {
        kind = UTM;
        parameters.utm.zone = zone;
        parameters.utm.southern = north ? 0 : 1;
    } else {
        const char* name = reference.GetAttrValue("PROJECTION");
        if (!name || std::strcmp(name, "Transverse_Mercator") != 0) {
            std::cout << "WARNING: Unhandled projection!" << std::endl;
            kind = None;
            return false;
        }
        kind = TransverseMercator;
        TransverseMercatorParameters tm {};
        tm.falseEasting = reference.GetProjParm("false_easting", 0.0);
        tm.falseNorthing = reference.GetProjParm("false_northing", 0.0);
        tm.scaleFactor = reference.GetProjParm("scale_factor", 0.0);
        tm.latitudeOfOrigin = reference.GetProjParm("latitude_of_origin", 0.0);
        tm.centralMeridian = reference.GetProjParm("central_meridian", 0.0);
        parameters.tm = tm;
    }
    geographic = 0;
    datum = Datum::wgs84();
    return true;
}

bool trProjection::fromWkt(const std::string& wkt)
{
    OGRSpatialReference reference;
    {
        // The inner block restores the previous error handler before the imported reference is
        // interpreted.
        QuietGdalErrors quiet;
        if (reference.importFromWkt(wkt.c_str()) != OGRERR_NONE) {
            kind = None;
            return false;
        }
    }
    return fromSpatialReference(reference);
}

bool trProjection::fromProj4(const std::string& proj4)
{
    OGRSpatialReference reference;
    {
        QuietGdalErrors quiet;
        if (reference.importFromProj4(proj4.c_str()) != OGRERR_NONE) {
            kind = None;
            return false;
        }
    }
    return fromSpatialReference(reference);
}

bool trProjection::fromGDALDataset(GDALDataset* dataset)
{
    if (!dataset)
        return false;
    const char* text = dataset->GetProjectionRef();
    // A null text becomes an empty string, since std::string cannot be built from a null pointer.
    return fromWkt(text ? std::string(text) : std::string());
}

std::string trProjection::toProj4() const
{
    OGRSpatialReference reference;
    if (!buildReference(*this, reference))
        throw std::runtime_error("trProjection::toProj4: cannot convert this projection");
    char* text = nullptr;
    const OGRErr err = reference.exportToProj4(&text);
    if (err != OGRERR_NONE || !text) {
        // The exported text belongs to the caller, so it is released on the failure path too;
        // VSIFree accepts null.
        VSIFree(text);
        throw std::runtime_error("unable to export to PROJ4");
    }
    std::string result(text);
    VSIFree(text);
    return result;
}

trProjection::Transformations trProjection::makeTransformations() const
{
    Transformations result;
    OGRSpatialReference projected;
    if (!buildReference(*this, projected))
        return result;
    OGRSpatialReference wgs84;
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs84.SetWellKnownGeogCS("WGS84");
    // Each call creates a new pair, and the transformations keep their own copies of both
    // references, so the locals may go out of scope.
    result.forward = makeShared(OGRCreateCoordinateTransformation(&wgs84, &projected));
    result.inverse = makeShared(OGRCreateCoordinateTransformation(&projected, &wgs84));
    return result;
}
