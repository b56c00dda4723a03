/*
 * Drapes a line by walking from each input point to the next in fixed steps through space, putting
 * every new point on the terrain before taking the next step. Draper converts between layer
 * coordinates, geodetic coordinates and Cartesian points on the sphere, and remembers the last
 * point written. drapeLineString measures from that point again after each step, because the
 * terrain height may have moved it off the straight line. Input points are written even where
 * subdivision was cut short, unless the stop flag ends the work.
 */
#include "terrain/analysis/DrapeLineString.h"

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <memory>

namespace {

// GDAL created the transformation, so GDAL's own function has to destroy it.
struct TransformDeleter {
    void operator()(OGRCoordinateTransformation* t) const { OGRCoordinateTransformation::DestroyCT(t); }
};
using Transform = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// A point on the sphere with its geodetic form.
struct Placed {
    Vector3d cartesian;
    double latitude = 0.0, longitude = 0.0, height = 0.0;
};

class Draper {
public:
    // A z scale of 0 or one that is not finite is replaced by 1, because emit divides by it.
    Draper(OGRLineString* out, const HeightQuery* heights, const OGRSpatialReference* layerReference, float zScale)
        : m_out(out)
        , m_heights(heights)
        , m_datum(Datum::sphere(6378137.0))
        , m_zScale(zScale != 0.0f && std::isfinite(zScale) ? double(zScale) : 1.0)
    {
        if (!layerReference)
            return; // the layer's coordinates are longitude/latitude already
        // Setting the axis order changes the object, so this works on a copy of the caller's
        // reference.
        std::unique_ptr<OGRSpatialReference> layer(layerReference->Clone());
        layer->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        // Fixes the order as longitude, latitude. Otherwise GDAL 3 would follow the authority's
        // order for WGS 84, latitude first, and the coordinates would be swapped.
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        m_toWgs84.reset(OGRCreateCoordinateTransformation(layer.get(), &wgs84));
        m_fromWgs84.reset(OGRCreateCoordinateTransformation(&wgs84, layer.get()));
        if (!m_toWgs84 || !m_fromWgs84)
            logging::warning(10) << "drapeLineString: no transformation between the layer and WGS 84";
    }

    // An input point (layer coordinates, z as stored) on the sphere.
    Vector3d toCartesian(double x, double y, double z) const
    {
        double lon = x, lat = y, h = z * m_zScale;
        if (m_toWgs84)
            m_toWgs84->Transform(1, &lon, &lat, &h);
        Vector3d out;
        m_datum.geodeticToCartesian(lat, lon, h, out);
        return out;
    }

    // The point moved onto the terrain below (or above) it.
    Placed drape(const Vector3d& p) const
    {
        Placed placed;
        m_datum.cartesianToGeodetic(p, placed.latitude, placed.longitude, placed.height);
        if (m_heights) {
            const float h = m_heights->getHeightAt(
                GeodCoordf(float(placed.latitude), float(placed.longitude)), 0.0f, true);
            if (std::isfinite(h))
                placed.height = h;
        }
        // Computed again after the height may have changed, so that both forms in Placed describe
        // the same point.
        m_datum.geodeticToCartesian(placed.latitude, placed.longitude, placed.height, placed.cartesian);
        return placed;
    }

    // Drapes p, appends it and makes it the last point.
    void emit(const Vector3d& p)
    {
        m_last = drape(p);
        double x = m_last.longitude, y = m_last.latitude, h = m_last.height;
        if (m_fromWgs84)
            m_fromWgs84->Transform(1, &x, &y, &h);
        // Undoes the scaling of toCartesian: with a scale of 0.1, a terrain height of 50 m is
        // stored as 500.
        m_out->addPoint(x, y, h / m_zScale);
    }

    // The reference follows m_last, so its value changes with the next emit.
    const Vector3d& last() const { return m_last.cartesian; }

private:
    OGRLineString* m_out;
    const HeightQuery* m_heights;
    Datum m_datum;
    double m_zScale;
    Transform m_toWgs84;
    Transform m_fromWgs84;
    Placed m_last;
};

} // namespace

void drapeLineString(OGRLineString* out, const OGRLineString& in, const HeightQuery* heights, float step,
    const OGRSpatialReference* layerReference, float zScale, const volatile char* stop)
{
    if (!out)
        return;
    // The output is cleared before the input is read, so the two must be different objects.
    out->empty();
    out->assignSpatialReference(in.getSpatialReference());
    const int count = in.getNumPoints();
    if (count == 0)
        return;
    // Written as a negated comparison so that NaN is caught along with 0 and negative steps.
    if (!(step > 0.0f) || !std::isfinite(step)) {
        logging::warning(10) << "drapeLineString: the step " << step << " is not greater than 0; using "
                             << defaultDrapeStep << " m";
        step = defaultDrapeStep;
    }
    Draper draper(out, heights, layerReference, zScale);
    draper.emit(draper.toCartesian(in.getX(0), in.getY(0), in.getZ(0)));
    const double stepD = double(step);
    // Squared, to compare without a root. For a step of 25 the limit is 637.5, so a remainder
    // below about 25.25 m is not cut again, which avoids a tiny last piece.
    const double limit = double(float(stepD * stepD) * 1.02f);
    bool capped = false;
    for (int i = 1; i < count; ++i) {
        if (stop && *stop == 1)
            break;
        // The target is draped before measuring, so that distances run between points on the
        // terrain.
        const Vector3d target = draper.drape(draper.toCartesian(in.getX(i), in.getY(i), in.getZ(i))).cartesian;
        // A steep slope slows the progress along the ground; a segment never
        // takes more pieces than a few times its length in steps.
        const double first = (target - draper.last()).length();
        // A segment of 100 m with a step of 25 may take 4 * 4 + 16 = 32 pieces.
        long pieces = long(4.0 * first / stepD) + 16;
        while (!capped) {
            const Vector3d towards = target - draper.last();
            const double squared = double(float(towards.dot(towards)));
            if (squared < limit)
                break;
            // Subtracting count reserves room for the input points: with 10 of them, subdivision
            // stops at 1999990. Running out of pieces ends only this segment, while reaching the
            // point limit sets capped for the rest of the line.
            if (--pieces < 0 || out->getNumPoints() >= maximumDrapedPoints - count) {
                if (out->getNumPoints() >= maximumDrapedPoints - count) {
                    logging::warning(10) << "drapeLineString: more than " << maximumDrapedPoints
                                         << " points; the rest is not subdivided";
                    capped = true;
                }
                break;
            }
            const double length = std::sqrt(towards.dot(towards));
            const Vector3d unit = length > 2.220446e-16 ? towards * (1.0 / length) : Vector3d(0.0, 0.0, 0.0);
            const Vector3d next = draper.last() + unit * stepD;
            const Vector3d rest = target - next;
            // The step is taken only if it ends nearer to the target, so it cannot jump past it
            // and away.
            if (squared > rest.dot(rest)) {
                draper.emit(next);
            } else {
                break; // no nearer: the input point follows
            }
        }
        draper.emit(target);
    }
    // A closed ring stays closed exactly (its last point went through the
    // conversions once more than its first).
    const int last = out->getNumPoints() - 1;
    // Skipped after a stop, when the last point written need not be the ring's closing point.
    if (count > 1 && last > 0 && (!stop || *stop != 1) && in.getX(0) == in.getX(count - 1)
        && in.getY(0) == in.getY(count - 1) && in.getZ(0) == in.getZ(count - 1))
        out->setPoint(last, out->getX(0), out->getY(0), out->getZ(0));
}
