#include "tools/makedataset/lib/SampleGrid.h"

#include "engine/geo/GdalDriverRegistration.h"

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace datasetmaker {

namespace {

struct DatasetCloser {
    void operator()(GDALDatasetH dataset) const
    {
        if (dataset)
            GDALClose(dataset);
    }
};
using DatasetPtr = std::unique_ptr<void, DatasetCloser>;

std::string lastGdalError(const std::string& what)
{
    const char* message = CPLGetLastErrorMsg();
    return message && *message ? what + ": " + message : what;
}

// A reprojected GDAL raster. GDAL datasets read on one thread at a time.
class GdalGrid : public SampleGrid {
public:
    GdalGrid(DatasetPtr source, DatasetPtr warped, std::vector<int> bandList, double noData)
        : m_source(std::move(source))
        , m_warped(std::move(warped))
        , m_bands(std::move(bandList))
        , m_noData(noData)
    {
        bands = unsigned(m_bands.size());
    }
    ~GdalGrid() override
    {
        m_warped.reset(); // before the source it reads
        m_source.reset();
    }

    bool sample(std::int64_t col0, std::int64_t row0, std::uint32_t cols, std::uint32_t rows, std::uint32_t step,
        float* out, std::string* error) const override
    {
        if (cols == 0 || rows == 0)
            return true;
        auto clampCol = [&](std::int64_t c) { return std::clamp<std::int64_t>(c, 0, width - 1); };
        auto clampRow = [&](std::int64_t r) { return std::clamp<std::int64_t>(r, 0, height - 1); };
        const std::int64_t first = clampCol(col0), last = clampCol(col0 + std::int64_t(cols - 1) * step);
        const std::int64_t span = last - first + 1;
        std::vector<float> line(std::size_t(span) * bands);
        std::lock_guard<std::mutex> lock(m_mutex);
        std::int64_t lineRow = -1;
        for (std::uint32_t j = 0; j < rows; ++j) {
            const std::int64_t r = clampRow(row0 + std::int64_t(j) * step);
            if (r != lineRow) {
                for (unsigned b = 0; b < bands; ++b) {
                    GDALRasterBandH band = GDALGetRasterBand(m_warped.get(), m_bands[b]);
                    if (GDALRasterIO(band, GF_Read, int(first), int(r), int(span), 1, line.data() + b, int(span), 1,
                            GDT_Float32, int(sizeof(float) * bands), 0)
                        != CE_None) {
                        if (error)
                            *error = lastGdalError("reading row " + std::to_string(r) + " failed");
                        return false;
                    }
                }
                lineRow = r;
            }
            float* target = out + std::size_t(j) * cols * bands;
            for (std::uint32_t i = 0; i < cols; ++i) {
                const std::int64_t c = clampCol(col0 + std::int64_t(i) * step) - first;
                for (unsigned b = 0; b < bands; ++b) {
                    float v = line[std::size_t(c) * bands + b];
                    if (v == float(m_noData) || !std::isfinite(v))
                        v = std::numeric_limits<float>::quiet_NaN();
                    target[std::size_t(i) * bands + b] = v;
                }
            }
        }
        return true;
    }

private:
    DatasetPtr m_source;
    DatasetPtr m_warped;
    std::vector<int> m_bands;
    double m_noData;
    mutable std::mutex m_mutex;
};

std::string utmWkt(int zone, bool south)
{
    OGRSpatialReference utm;
    utm.SetWellKnownGeogCS("WGS84");
    utm.SetUTM(zone, !south);
    char* wkt = nullptr;
    utm.exportToWkt(&wkt);
    std::string text = wkt ? wkt : "";
    CPLFree(wkt);
    return text;
}

// A warped view of `source` on the grid given by the geotransform and size,
// bands in order; its dataset no-data value is `noData`.
DatasetPtr warpOnto(GDALDatasetH source, const std::string& dstWkt, double geoTransform[6], int width, int height,
    const std::vector<int>& bands, double noData, std::string* error)
{
    const char* srcWkt = GDALGetProjectionRef(source);
    char** transformerOptions = nullptr;
    transformerOptions = CSLSetNameValue(transformerOptions, "SRC_SRS", srcWkt);
    transformerOptions = CSLSetNameValue(transformerOptions, "DST_SRS", dstWkt.c_str());
    void* transformer = GDALCreateGenImgProjTransformer2(source, nullptr, transformerOptions);
    CSLDestroy(transformerOptions);
    if (!transformer) {
        if (error)
            *error = lastGdalError("no transformation into UTM");
        return nullptr;
    }
    GDALSetGenImgProjTransformerDstGeoTransform(transformer, geoTransform);

    GDALWarpOptions* options = GDALCreateWarpOptions();
    options->hSrcDS = source;
    options->eResampleAlg = GRA_Bilinear;
    options->eWorkingDataType = GDT_Float32;
    options->nBandCount = int(bands.size());
    options->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * bands.size()));
    options->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * bands.size()));
    options->padfDstNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double) * bands.size()));
    int hasSourceNoData = 0;
    const double sourceNoData = GDALGetRasterNoDataValue(GDALGetRasterBand(source, bands[0]), &hasSourceNoData);
    if (hasSourceNoData)
        options->padfSrcNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double) * bands.size()));
    for (std::size_t b = 0; b < bands.size(); ++b) {
        options->panSrcBands[b] = bands[b];
        options->panDstBands[b] = int(b) + 1;
        options->padfDstNoDataReal[b] = noData;
        if (hasSourceNoData)
            options->padfSrcNoDataReal[b] = sourceNoData;
    }
    options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "INIT_DEST", "NO_DATA");
    options->pfnTransformer = GDALGenImgProjTransform;
    options->pTransformerArg = transformer;
    // The warped view owns the transformer from here on.
    GDALDatasetH warped = GDALCreateWarpedVRT(source, width, height, geoTransform, options);
    GDALDestroyWarpOptions(options);
    if (!warped) {
        GDALDestroyGenImgProjTransformer(transformer);
        if (error)
            *error = lastGdalError("reprojection into UTM failed");
        return nullptr;
    }
    GDALSetProjection(warped, dstWkt.c_str());
    for (std::size_t b = 0; b < bands.size(); ++b)
        GDALSetRasterNoDataValue(GDALGetRasterBand(warped, int(b) + 1), noData);
    return DatasetPtr(warped);
}

DatasetPtr openRaster(const std::string& path, std::string* error)
{
    registerGdalDriversOnce();
    CPLErrorReset();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    CPLPopErrorHandler();
    if (!dataset) {
        if (error)
            *error = lastGdalError("cannot open " + path);
        return nullptr;
    }
    if (GDALGetRasterCount(dataset) < 1 || GDALGetRasterXSize(dataset) < 2 || GDALGetRasterYSize(dataset) < 2) {
        GDALClose(dataset);
        if (error)
            *error = path + ": no raster of at least 2 x 2 pixels";
        return nullptr;
    }
    const char* wkt = GDALGetProjectionRef(dataset);
    if (!wkt || !*wkt) {
        GDALClose(dataset);
        if (error)
            *error = path + ": the raster has no projection";
        return nullptr;
    }
    return DatasetPtr(dataset);
}

constexpr double kNoData = -3.0e38;

} // namespace

std::unique_ptr<SampleGrid> openHeightRaster(const std::string& path, const GdalInputOptions& options,
    UtmGrid& grid, std::string* error)
{
    DatasetPtr source = openRaster(path, error);
    if (!source)
        return nullptr;
    GDALDatasetH src = source.get();

    int zone = options.zone;
    bool south = options.south;
    if (zone == 0) {
        // The zone of the raster's centre.
        double sourceTransform[6];
        if (GDALGetGeoTransform(src, sourceTransform) != CE_None) {
            if (error)
                *error = path + ": the raster has no geotransform";
            return nullptr;
        }
        const double cx = GDALGetRasterXSize(src) / 2.0, cy = GDALGetRasterYSize(src) / 2.0;
        double x = sourceTransform[0] + cx * sourceTransform[1] + cy * sourceTransform[2];
        double y = sourceTransform[3] + cx * sourceTransform[4] + cy * sourceTransform[5];
        OGRSpatialReference from, wgs84;
        from.importFromWkt(GDALGetProjectionRef(src));
        from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        wgs84.SetWellKnownGeogCS("WGS84");
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<OGRCoordinateTransformation> toGeographic(OGRCreateCoordinateTransformation(&from, &wgs84));
        if (!toGeographic || !toGeographic->Transform(1, &x, &y) || !std::isfinite(x) || std::fabs(y) > 84.0) {
            if (error)
                *error = path + ": the raster's centre has no UTM zone";
            return nullptr;
        }
        zone = std::clamp(int(std::floor((x + 180.0) / 6.0)) + 1, 1, 60);
        south = y < 0;
    }
    if (zone < 1 || zone > 60) {
        if (error)
            *error = "UTM zone " + std::to_string(zone) + " does not exist";
        return nullptr;
    }
    const std::string dstWkt = utmWkt(zone, south);

    // The grid GDAL suggests, with the pixel size asked for.
    char** transformerOptions = nullptr;
    transformerOptions = CSLSetNameValue(transformerOptions, "DST_SRS", dstWkt.c_str());
    void* transformer = GDALCreateGenImgProjTransformer2(src, nullptr, transformerOptions);
    CSLDestroy(transformerOptions);
    if (!transformer) {
        if (error)
            *error = lastGdalError(path + ": no transformation into UTM");
        return nullptr;
    }
    double gt[6];
    int width = 0, height = 0;
    double extent[4];
    const CPLErr suggested = GDALSuggestedWarpOutput2(src, GDALGenImgProjTransform, transformer, gt, &width, &height,
        extent, 0);
    GDALDestroyGenImgProjTransformer(transformer);
    if (suggested != CE_None) {
        if (error)
            *error = lastGdalError(path + ": no UTM grid for the raster");
        return nullptr;
    }
    double pixel = options.pixelSize > 0 ? options.pixelSize : gt[1];
    if (!(pixel > 0) || !std::isfinite(pixel)) {
        if (error)
            *error = path + ": no pixel size";
        return nullptr;
    }
    const double cols = std::ceil((extent[2] - extent[0]) / pixel);
    const double rows = std::ceil((extent[3] - extent[1]) / pixel);
    if (!(cols >= 2 && rows >= 2) || cols > double(kMaxGridSide) || rows > double(kMaxGridSide)) {
        if (error)
            *error = path + ": the UTM grid of " + std::to_string(cols) + " x " + std::to_string(rows)
                + " samples is outside 2 .. " + std::to_string(kMaxGridSide) + " per side";
        return nullptr;
    }
    // Pixel centres of the warped raster are the samples.
    double geo[6] = { extent[0], pixel, 0, extent[3], 0, -pixel };
    grid.zone = zone;
    grid.south = south;
    grid.pixelX = pixel;
    grid.pixelY = -pixel;
    grid.originX = extent[0] + pixel / 2;
    grid.originY = extent[3] - pixel / 2;
    grid.width = std::int64_t(cols);
    grid.height = std::int64_t(rows);

    // Uncovered samples take the raster's lowest height.
    GDALRasterBandH band = GDALGetRasterBand(src, 1);
    double minMax[2] = { 0, 0 };
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const bool haveRange = GDALComputeRasterMinMax(band, TRUE, minMax) == CE_None;
    CPLPopErrorHandler();
    const double fill = haveRange ? minMax[0] : 0.0;

    DatasetPtr warped = warpOnto(src, dstWkt, geo, int(cols), int(rows), { 1 }, kNoData, error);
    if (!warped)
        return nullptr;
    auto result = std::make_unique<GdalGrid>(std::move(source), std::move(warped), std::vector<int> { 1 }, kNoData);
    result->fallback = fill;
    result->width = grid.width;
    result->height = grid.height;
    result->originX = grid.originX;
    result->originY = grid.originY;
    result->pixelX = grid.pixelX;
    result->pixelY = grid.pixelY;
    return result;
}

std::unique_ptr<SampleGrid> openImageRaster(const std::string& path, const UtmGrid& grid, std::string* error)
{
    DatasetPtr source = openRaster(path, error);
    if (!source)
        return nullptr;
    GDALDatasetH src = source.get();
    const std::vector<int> bands = GDALGetRasterCount(src) >= 3 ? std::vector<int> { 1, 2, 3 } : std::vector<int> { 1, 1, 1 };
    double geo[6] = { grid.originX - grid.pixelX / 2, grid.pixelX, 0, grid.originY - grid.pixelY / 2, 0, grid.pixelY };
    DatasetPtr warped = warpOnto(src, utmWkt(grid.zone, grid.south), geo, int(grid.width), int(grid.height), bands,
        kNoData, error);
    if (!warped)
        return nullptr;
    auto result = std::make_unique<GdalGrid>(std::move(source), std::move(warped), std::vector<int> { 1, 2, 3 }, kNoData);
    result->bands = 3;
    result->width = grid.width;
    result->height = grid.height;
    result->originX = grid.originX;
    result->originY = grid.originY;
    result->pixelX = grid.pixelX;
    result->pixelY = grid.pixelY;
    return result;
}

} // namespace datasetmaker
