/*
 * Opens GDAL rasters under shared ownership and derives the transform that places them on the
 * engine's sphere.
 */
#include "engine/geo/GDALRasterHelpers.h"

#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/CoordinateTransformFactory.h"
#include "engine/geo/Datum.h"
#include "engine/geo/GdalDriverRegistration.h"
#include "engine/geo/trProjection.h"

#include <gdal_priv.h>

std::shared_ptr<GDALDataset> openGDALDataset(const std::string& path, bool readOnly, bool shared)
{
    // Must come before the open: GDAL finds a format only among registered drivers.
    registerGdalDriversOnce();
    const GDALAccess access = readOnly ? GA_ReadOnly : GA_Update;
    GDALDatasetH handle = shared ? GDALOpenShared(path.c_str(), access) : GDALOpen(path.c_str(), access);
    if (!handle)
        return nullptr;
    return std::shared_ptr<GDALDataset>(
        GDALDataset::FromHandle(handle), [](GDALDataset* dataset) { GDALClose(GDALDataset::ToHandle(dataset)); });
}

std::shared_ptr<CoordinateTransform> makeGDALGeoreference(GDALDataset* dataset)
{
    trProjection projection;
    projection.clear();
    projection.fromGDALDataset(dataset);
    // Assigned after the dataset is read, so that it overrides any datum found there; the factory
    // picks the transform by kind.
    projection.datum = Datum::defaultDatum();
    return std::shared_ptr<CoordinateTransform>(CoordinateTransformFactory::instance().create(projection));
}
