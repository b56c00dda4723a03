#include "terrain/shell/ProgramParts.h"

#include "terrain/analysis/AnalysisViewExtensions.h"
#include "terrain/analysis/DrapeLineString.h"
#include "terrain/gpx/GpxViewExtensions.h"
#include "terrain/network/NetworkViewExtensions.h"
#include "terrain/userobjects/LineDraper.h"
#include "terrain/userobjects/UserObjectsViewExtensions.h"

void installProgramParts()
{
    installAnalysisViewExtensions();
    installUserObjectsViewExtensions();
    // The user's paths lie on the terrain through the analyses' draping.
    ugo::setLineDraper([](OGRLineString* out, const OGRLineString& in, const HeightQuery* heights, float step,
                           const OGRSpatialReference* reference, float zScale) {
        drapeLineString(out, in, heights, step, reference, zScale, nullptr);
    });
    installGpxViewExtensions();
    installNetworkViewExtensions();
}
