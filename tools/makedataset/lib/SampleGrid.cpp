/*
 * Opens georeferenced rasters through GDAL and presents them as sample grids in UTM. Both open
 * functions wrap the source in a warped view, which reprojects only the parts that are read, and
 * hand the two datasets to a GdalGrid. The height path decides the zone, the pixel size and the
 * extent and reports them in a UtmGrid. The image path takes such a grid as given, so the heights
 * have to be opened first. Errors come back as a null pointer or false, with a text where the
 * caller passed a string.
 */
#include "tools/makedataset/lib/SampleGrid.h"

#include "engine/geo/GdalDriverRegistration.h"

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace datasetmaker {

namespace {

// Lets a unique_ptr own the untyped GDAL handle, so that early returns after a successful open
// still close the dataset.
struct DatasetCloser {
    void operator()(GDALDatasetH dataset) const
    {
        if (dataset)
            GDALClose(dataset);
    }
};
using DatasetPtr = std::unique_ptr<void, DatasetCloser>;

// GDAL keeps only the latest message of a thread, so this has to be called right after the failing
// call, before another GDAL call replaces the text.
std::string lastGdalError(const std::string& what)
{
    const char* message = CPLGetLastErrorMsg();
    return message && *message ? what + ": " + message : what;
}

// A reprojected GDAL raster. GDAL datasets read on one thread at a time.
class GdalGrid : public SampleGrid {
public:
    // Takes ownership of both datasets. The band list holds 1-based band numbers of the warped
    // view, not of the source, and its length sets the number of values per sample.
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

    // Reads each needed row over the full column span and then picks every step-th sample from it.
    // The output is interleaved by band, row after row. On a failed read the rows copied so far
    // remain in out.
    bool sample(std::int64_t col0, std::int64_t row0, std::uint32_t cols, std::uint32_t rows, std::uint32_t step,
        float* out, std::string* error) const override
    {
        if (cols == 0 || rows == 0)
            return true;
        auto clampCol = [&](std::int64_t c) { return std::clamp<std::int64_t>(c, 0, width - 1); };
        auto clampRow = [&](std::int64_t r) { return std::clamp<std::int64_t>(r, 0, height - 1); };
        // For col0 = 10, cols = 3 and step = 4 the columns are 10, 14 and 18, so the span is 9
        // samples. Clamping both ends keeps the read inside the raster, and columns past the edge
        // repeat the border sample.
        const std::int64_t first = clampCol(col0), last = clampCol(col0 + std::int64_t(cols - 1) * step);
        const std::int64_t span = last - first + 1;
        std::vector<float> line(std::size_t(span) * bands);
        // Held for the whole request, because callers on several threads share the one warped
        // dataset.
        std::lock_guard<std::mutex> lock(m_mutex);
        // No clamped row is -1, so the first pass always reads.
        std::int64_t lineRow = -1;
        for (std::uint32_t j = 0; j < rows; ++j) {
            const std::int64_t r = clampRow(row0 + std::int64_t(j) * step);
            // Rows beyond the raster clamp to the same last row, which is then reused instead of
            // read again.
            if (r != lineRow) {
                for (unsigned b = 0; b < bands; ++b) {
                    GDALRasterBandH band = GDALGetRasterBand(m_warped.get(), m_bands[b]);
                    // Each band is written into its own slot of the interleaved line: the start is
                    // shifted by b and the pixel spacing is one whole sample, so band b of pixel k
                    // lands at k * bands + b.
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
                    // The no-data value is compared as a float because the samples were read as
                    // floats, and the rounded value is what they hold. No-data and non-finite
                    // samples both leave as NaN, one mark for a missing value.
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
    // Mutable so that the const sample method can lock it.
    mutable std::mutex m_mutex;
};

// The projection text that both open functions use as the warp target, so heights and image land
// in the same coordinate system.
std::string utmWkt(int zone, bool south)
{
    OGRSpatialReference utm;
    utm.SetWellKnownGeogCS("WGS84");
    // SetUTM takes a flag for north, hence the negation.
    utm.SetUTM(zone, !south);
    char* wkt = nullptr;
    utm.exportToWkt(&wkt);
    std::string text = wkt ? wkt : "";
    // The text was allocated by GDAL and has to go back through its own free function, after it
    // has been copied.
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
    // The transformer was created without a destination dataset, so it needs the target
    // geotransform to map between source pixels and target pixels.
    GDALSetGenImgProjTransformerDstGeoTransform(transformer, geoTransform);

    GDALWarpOptions* options = GDALCreateWarpOptions();
    options->hSrcDS = source;
    options->eResampleAlg = GRA_Bilinear;
    options->eWorkingDataType = GDT_Float32;
    options->nBandCount = int(bands.size());
    // These arrays must come from CPLMalloc, because GDALDestroyWarpOptions releases them with the
    // matching free.
    options->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * bands.size()));
    options->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * bands.size()));
    options->padfDstNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double) * bands.size()));
    int hasSourceNoData = 0;
    // The no-data value of the first listed band stands for all of them. If it has none, the
    // source array stays null and all source values count as data.
    const double sourceNoData = GDALGetRasterNoDataValue(GDALGetRasterBand(source, bands[0]), &hasSourceNoData);
    if (hasSourceNoData)
        options->padfSrcNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double) * bands.size()));
    for (std::size_t b = 0; b < bands.size(); ++b) {
        options->panSrcBands[b] = bands[b];
        // Target bands are numbered in list order whatever the source bands are: the list { 1, 1,
        // 1 } copies one grey band into targets 1, 2 and 3.
        options->panDstBands[b] = int(b) + 1;
        options->padfDstNoDataReal[b] = noData;
        if (hasSourceNoData)
            options->padfSrcNoDataReal[b] = sourceNoData;
    }
    // Starts the target pixels at the no-data value. Without it, pixels the source does not cover
    // would not be recognisable as missing.
    options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "INIT_DEST", "NO_DATA");
    options->pfnTransformer = GDALGenImgProjTransform;
    options->pTransformerArg = transformer;
    // The warped view owns the transformer from here on.
    GDALDatasetH warped = GDALCreateWarpedVRT(source, width, height, geoTransform, options);
    // The view keeps its own copy of the options. Destroying them does not destroy the
    // transformer, which is why the failure branch below does so itself.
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

// Opens a raster read-only and accepts it only if it has a band, at least 2 x 2 pixels and a
// projection, since the warp needs a source coordinate system.
DatasetPtr openRaster(const std::string& path, std::string* error)
{
    registerGdalDriversOnce();
    // Clears older messages, so that the error text below belongs to this open. The quiet handler
    // stops GDAL from printing, but the message is still recorded for lastGdalError.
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

// Lies within the range of a 32-bit float, so it survives the Float32 warp as a finite value, and
// far below any height in metres.
constexpr double kNoData = -3.0e38;

// How many degrees of longitude the raster's outline spans, measured around
// its centre so that a raster across the antimeridian counts its true
// width; 360 when the outline cannot be followed.
double longitudeSpan(GDALDatasetH source)
{
    double gt[6];
    if (GDALGetGeoTransform(source, gt) != CE_None)
        return 360.0;
    OGRSpatialReference from, wgs84;
    if (from.importFromWkt(GDALGetProjectionRef(source)) != OGRERR_NONE)
        return 360.0;
    // Puts longitude first for both systems whatever axis order their definitions state; the code
    // below relies on x being the longitude.
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toGeographic(OGRCreateCoordinateTransformation(&from, &wgs84));
    if (!toGeographic)
        return 360.0;
    const double w = GDALGetRasterXSize(source), h = GDALGetRasterYSize(source);
    // The outline, 64 points a side, and the centre first.
    std::vector<double> xs { w / 2 }, ys { h / 2 };
    const int steps = 64;
    for (int k = 0; k <= steps; ++k) {
        const double f = double(k) / steps;
        // One point on each of the four edges per step, 260 in all, after the centre at index 0.
        const double edge[4][2] = { { f * w, 0 }, { f * w, h }, { 0, f * h }, { w, f * h } };
        for (const auto& p : edge) {
            xs.push_back(p[0]);
            ys.push_back(p[1]);
        }
    }
    std::vector<double> lon(xs.size()), lat(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        lon[i] = gt[0] + xs[i] * gt[1] + ys[i] * gt[2];
        lat[i] = gt[3] + xs[i] * gt[4] + ys[i] * gt[5];
    }
    std::vector<int> ok(xs.size(), 0);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Points can fail one by one, so ok holds a flag for each; failed ones are left out below.
    toGeographic->Transform(int(xs.size()), lon.data(), lat.data(), nullptr, ok.data());
    CPLPopErrorHandler();
    if (!ok[0] || !std::isfinite(lon[0]))
        return 360.0;
    // A geographic raster may run past +-180 degrees: its own numbers count.
    if (from.IsGeographic()) {
        // All four corners are compared because a rotated or flipped raster need not have its west
        // edge at column 0.
        const double left = std::min({ gt[0], gt[0] + w * gt[1], gt[0] + h * gt[2], gt[0] + w * gt[1] + h * gt[2] });
        const double right = std::max({ gt[0], gt[0] + w * gt[1], gt[0] + h * gt[2], gt[0] + w * gt[1] + h * gt[2] });
        const double unit = from.GetAngularUnits(); // radians per unit
        return (right - left) * unit * 180.0 / M_PI;
    }
    double low = 0, high = 0;
    for (std::size_t i = 1; i < lon.size(); ++i) {
        if (!ok[i] || !std::isfinite(lon[i]))
            continue;
        // Takes the short way round: with the centre at 179 and a point at -178 the difference of
        // -357 becomes 3 degrees.
        const double d = std::remainder(lon[i] - lon[0], 360.0);
        low = std::min(low, d);
        high = std::max(high, d);
    }
    return high - low;
}

} // namespace

// Decides everything about the grid before warping: the zone, the height range, the width in
// degrees, then pixel size and extent. Each check returns null with its reason. The caller's grid
// is filled only after all checks have passed, but before the warp, so it may have changed even
// when the warp fails.
std::unique_ptr<SampleGrid> openHeightRaster(const std::string& path, const GdalInputOptions& options,
    UtmGrid& grid, std::string* error)
{
    DatasetPtr source = openRaster(path, error);
    if (!source)
        return nullptr;
    GDALDatasetH src = source.get();

    int zone = options.zone;
    bool south = options.south;
    // Zone 0 asks for a zone chosen from the data, and the hemisphere given in the options is then
    // replaced as well.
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
        // After the transform x is the longitude and y the latitude in degrees. UTM ends at 84
        // degrees north; the same limit is applied in the south.
        if (!toGeographic || !toGeographic->Transform(1, &x, &y) || !std::isfinite(x) || std::fabs(y) > 84.0) {
            if (error)
                *error = path + ": the raster's centre has no UTM zone";
            return nullptr;
        }
        // Zones are 6 degrees wide, counted from 180 west: longitude 11.4 gives floor(191.4 / 6) +
        // 1 = 32. Longitude 180 would give 61 and is clamped to 60.
        zone = std::clamp(int(std::floor((x + 180.0) / 6.0)) + 1, 1, 60);
        south = y < 0;
    }
    // A zone given in the options reaches this point unchecked.
    if (zone < 1 || zone > 60) {
        if (error)
            *error = "UTM zone " + std::to_string(zone) + " does not exist";
        return nullptr;
    }
    const std::string dstWkt = utmWkt(zone, south);

    // Heights: a raster without a single one makes no dataset.
    GDALRasterBandH band = GDALGetRasterBand(src, 1);
    double minMax[2] = { 0, 0 };
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    // Tries the quick approximate range first and scans all pixels only if that finds nothing, so
    // the range kept for the grid can be an estimate.
    bool haveRange = GDALComputeRasterMinMax(band, TRUE, minMax) == CE_None;
    if (!haveRange) { // the estimate may miss a few heights among much no-data
        CPLErrorReset();
        haveRange = GDALComputeRasterMinMax(band, FALSE, minMax) == CE_None;
    }
    CPLPopErrorHandler();
    // Copied now, because later GDAL calls may overwrite the message.
    const std::string reason = CPLGetLastErrorMsg();
    // Separates a raster that cannot be read from one without data. GDAL reports both as a
    // failure, so the wording of its message decides.
    if (!haveRange && !reason.empty() && reason.find("no valid pixels") == std::string::npos) {
        if (error)
            *error = path + ": cannot read the raster: " + reason;
        return nullptr;
    }
    if (!haveRange || !std::isfinite(minMax[0]) || !std::isfinite(minMax[1])) {
        if (error)
            *error = path + ": every sample of the raster is no-data: there are no heights to make a dataset of";
        return nullptr;
    }

    // Transverse Mercator is meant for a narrow band around its meridian.
    const double span = longitudeSpan(src);
    // Written as a negated comparison so that a span that is not a number is refused too.
    if (!(span <= kMaxUtmSpanDegrees)) {
        if (error) {
            char text[64];
            std::snprintf(text, sizeof text, "%.1f", span);
            *error = path + ": the raster spans " + text
                + " degrees of longitude, wider than a UTM projection carries; the largest width accepted is "
                + std::to_string(int(kMaxUtmSpanDegrees)) + " degrees";
        }
        return nullptr;
    }

    // The grid GDAL suggests, with the pixel size asked for, as gdalwarp
    // makes it (-tr: the suggested extent in whole pixels, rounded).
    char** transformerOptions = nullptr;
    transformerOptions = CSLSetNameValue(transformerOptions, "DST_SRS", dstWkt.c_str());
    // Used only to ask for the suggested grid; warpOnto makes its own transformer for the view.
    void* transformer = GDALCreateGenImgProjTransformer2(src, nullptr, transformerOptions);
    CSLDestroy(transformerOptions);
    if (!transformer) {
        if (error)
            *error = lastGdalError(path + ": no transformation into UTM");
        return nullptr;
    }
    double gt[6];
    int width = 0, height = 0;
    const CPLErr suggested = GDALSuggestedWarpOutput(src, GDALGenImgProjTransform, transformer, gt, &width, &height);
    GDALDestroyGenImgProjTransformer(transformer);
    if (suggested != CE_None) {
        if (error)
            *error = lastGdalError(path + ": no UTM grid for the raster");
        return nullptr;
    }
    // Without a requested size the suggested pixel width counts for both directions.
    const double pixel = options.pixelSize > 0 ? options.pixelSize : gt[1];
    if (!(pixel > 0) || !std::isfinite(pixel)) {
        if (error)
            *error = path + ": no pixel size";
        return nullptr;
    }
    const double minX = gt[0], maxX = gt[0] + gt[1] * width;
    const double maxY = gt[3], minY = gt[3] + gt[5] * height;
    // The dataset's pixels are square: where GDAL suggests others (it
    // narrows them when a border would fall outside the raster), the grid
    // is the one of gdalwarp -tr with the suggested width.
    const bool suggestedGrid = !(options.pixelSize > 0) && std::fabs(std::fabs(gt[5]) - gt[1]) <= 1e-9 * gt[1];
    // Rounds to the nearest whole pixel: at 10 m, an extent of 1004 m gives 100 columns and one of
    // 1006 m gives 101.
    const double cols = suggestedGrid ? double(width) : std::floor((maxX - minX + pixel / 2) / pixel);
    const double rows = suggestedGrid ? double(height) : std::floor((maxY - minY + pixel / 2) / pixel);
    // Checked before the counts are cast to int for the warp.
    if (!(cols >= 2 && rows >= 2) || cols > double(kMaxGridSide) || rows > double(kMaxGridSide)) {
        if (error)
            *error = path + ": the UTM grid of " + std::to_string(std::int64_t(cols)) + " x "
                + std::to_string(std::int64_t(rows)) + " samples is outside 2 .. " + std::to_string(kMaxGridSide)
                + " per side";
        return nullptr;
    }
    // Pixel centres of the warped raster are the samples.
    double geo[6] = { minX, pixel, 0, maxY, 0, suggestedGrid ? gt[5] : -pixel };
    grid.zone = zone;
    grid.south = south;
    grid.pixelX = geo[1];
    grid.pixelY = geo[5];
    // The geotransform starts at the outer corner of the first pixel, the grid at its centre. With
    // minX = 600000 and 10 m pixels the origin is 600005; pixelY is negative, so the y origin
    // moves south by half a pixel.
    grid.originX = minX + geo[1] / 2;
    grid.originY = maxY + geo[5] / 2;
    grid.width = std::int64_t(cols);
    grid.height = std::int64_t(rows);

    // Uncovered samples take the raster's lowest height.
    const double fill = minMax[0];

    DatasetPtr warped = warpOnto(src, dstWkt, geo, int(cols), int(rows), { 1 }, kNoData, error);
    if (!warped)
        return nullptr;
    // The source moves into the grid together with the view, because the view reads from it for as
    // long as samples are taken.
    auto result = std::make_unique<GdalGrid>(std::move(source), std::move(warped), std::vector<int> { 1 }, kNoData);
    result->fallback = fill;
    result->lowest = minMax[0];
    result->highest = minMax[1];
    result->width = grid.width;
    result->height = grid.height;
    result->originX = grid.originX;
    result->originY = grid.originY;
    result->pixelX = grid.pixelX;
    result->pixelY = grid.pixelY;
    return result;
}

// Warps the image onto exactly the grid passed in, whatever the image's own extent or resolution;
// pixels it does not cover are read as NaN.
std::unique_ptr<SampleGrid> openImageRaster(const std::string& path, const UtmGrid& grid, std::string* error)
{
    DatasetPtr source = openRaster(path, error);
    if (!source)
        return nullptr;
    GDALDatasetH src = source.get();
    // With fewer than three bands the first one is used three times, which gives grey. Further
    // bands, such as alpha, are ignored.
    const std::vector<int> bands = GDALGetRasterCount(src) >= 3 ? std::vector<int> { 1, 2, 3 } : std::vector<int> { 1, 1, 1 };
    // Goes back from the centre of the first sample to the outer corner that GDAL expects, the
    // reverse of the half-pixel shift in openHeightRaster: 600005 with 10 m pixels becomes 600000.
    double geo[6] = { grid.originX - grid.pixelX / 2, grid.pixelX, 0, grid.originY - grid.pixelY / 2, 0, grid.pixelY };
    DatasetPtr warped = warpOnto(src, utmWkt(grid.zone, grid.south), geo, int(grid.width), int(grid.height), bands,
        kNoData, error);
    if (!warped)
        return nullptr;
    // The band numbers are those of the warped view, which has three bands even for a grey source.
    auto result = std::make_unique<GdalGrid>(std::move(source), std::move(warped), std::vector<int> { 1, 2, 3 }, kNoData);
    result->bands = 3;
    // Only size and placement are set here; the height range and the fallback value stay as the
    // base class leaves them.
    result->width = grid.width;
    result->height = grid.height;
    result->originX = grid.originX;
    result->originY = grid.originY;
    result->pixelX = grid.pixelX;
    result->pixelY = grid.pixelY;
    return result;
}

} // namespace datasetmaker
