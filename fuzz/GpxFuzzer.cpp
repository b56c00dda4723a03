// Fuzz target: GPX files read by the program's GPX driver. The input is the
// file's bytes. Whatever they hold, reading ends; a file that opens has
// features with ids 0.. in order, each a point, line or multi-line whose
// coordinates are valid longitudes and latitudes and whose z is 0 (no
// terrain is given).

#include "fuzz/FuzzSupport.h"
#include "shapelib/OGR_GPX_Layer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const fuzzsupport::Check gpxCheck("gpx");

void checkPosition(double x, double y, double z)
{
    gpxCheck(std::fabs(x) <= 180.0 && std::fabs(y) <= 90.0, "a position outside the earth");
    gpxCheck(z == 0.0, "a height without terrain");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::MemoryFile file("gpx");
    const std::string& path = file.fill(data, size);
    OGR_GPX_Layer layer(path, false, nullptr);
    std::string error;
    if (!layer.readFile(&error)) {
        gpxCheck(!error.empty(), "a failure without a reason");
        gpxCheck(layer.GetFeatureCount() == 0, "features kept after a failure");
        return 0;
    }
    GIntBig expected = 0;
    layer.ResetReading();
    while (OGRFeature* raw = layer.GetNextFeature()) {
        std::unique_ptr<OGRFeature> feature(raw);
        gpxCheck(feature->GetFID() == expected++, "ids out of order");
        const OGRGeometry* geometry = feature->GetGeometryRef();
        gpxCheck(geometry != nullptr, "a feature without geometry");
        switch (wkbFlatten(geometry->getGeometryType())) {
        case wkbPoint: {
            const OGRPoint* p = geometry->toPoint();
            checkPosition(p->getX(), p->getY(), p->getZ());
            break;
        }
        case wkbLineString:
            for (const OGRPoint& p : *geometry->toLineString())
                checkPosition(p.getX(), p.getY(), p.getZ());
            break;
        case wkbMultiLineString:
            for (const OGRLineString* line : *geometry->toMultiLineString())
                for (const OGRPoint& p : *line)
                    checkPosition(p.getX(), p.getY(), p.getZ());
            break;
        default:
            gpxCheck(false, "a geometry of another type");
        }
    }
    gpxCheck(expected == layer.GetFeatureCount(), "a count that differs from the features");
    return 0;
}
