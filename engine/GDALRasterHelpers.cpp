/*
 * Opens raster datasets through GDAL and builds a coordinate transform from a dataset's
 * projection.
 */
#include "engine/GDALRasterHelpers.h"

#include "engine/CoordinateTransform.h"
#include "engine/CoordinateTransformFactory.h"
#include "engine/Datum.h"
#include "engine/GdalDriverRegistration.h"
#include "engine/trProjection.h"

#include <gdal_priv.h>

std::shared_ptr<GDALDataset> openGDALDataset(const std::string& path, bool readOnly, bool shared)
{
    // GDAL recognises no format until its drivers are registered, so this precedes the open.
    registerGdalDriversOnce();
    const GDALAccess access = readOnly ? GA_ReadOnly : GA_Update;
    GDALDatasetH handle = shared ? GDALOpenShared(path.c_str(), access) : GDALOpen(path.c_str(), access);
    if (!handle)
        return nullptr;
    // GDALClose as deleter also suits shared opens, where it drops one reference instead of
    // destroying the dataset outright.
    return std::shared_ptr<GDALDataset>(
        GDALDataset::FromHandle(handle), [](GDALDataset* dataset) { GDALClose(GDALDataset::ToHandle(dataset)); });
}

std::shared_ptr<CoordinateTransform> makeGDALGeoreference(GDALDataset* dataset)
{
    trProjection projection;
    projection.clear();
    projection.fromGDALDataset(dataset);
    // Set after reading the dataset, so the default datum replaces any found there.
    projection.datum = Datum::defaultDatum();
    return std::shared_ptr<CoordinateTransform>(CoordinateTransformFactory::instance().create(projection));
}
