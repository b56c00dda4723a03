/*
 * Keeps one process-wide draper that starts as the vector layer's draping. An empty replacement is
 * exchanged for that default, so callers can call the stored function without testing it.
 */
#include "terrain/userobjects/LineDraper.h"

#include "shapelib/SHPPolylineTools.h"

#include <ogr_geometry.h>

namespace ugo {

namespace {

LineDraper layerDraping()
{
    return [](OGRLineString* out, const OGRLineString& in, const HeightQuery* heights, float step,
               const OGRSpatialReference* reference, float zScale, bool notBelow) {
        // Without an output line there is nothing to fill, so the call does nothing.
        if (out)
            shp::drapeLineString(*out, in, heights, double(step), reference, double(zScale), notBelow);
    };
}

LineDraper& installed()
{
    static LineDraper draper = layerDraping();
    return draper;
}

} // namespace

void setLineDraper(LineDraper draper) { installed() = draper ? std::move(draper) : layerDraping(); }

const LineDraper& lineDraper() { return installed(); }

} // namespace ugo
