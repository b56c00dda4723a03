/*
 * Hooks the export command into viewExtensions(); run's result is dropped because it shows
 * failures itself.
 */
#include "terrain/gpx/GpxViewExtensions.h"

#include "terrain/gpx/GPXObjectExport.h"
#include "terrain/widget/ViewExtensions.h"

void installGpxViewExtensions()
{
    viewExtensions().exportGpx = [](shp::SHPObject* object, HeightQuery* heights) {
        GPXObjectExport::run(object, heights);
    };
}
