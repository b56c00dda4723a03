/*
 * Encodes 16-bit rasters as Isofield files and makes them from GDAL rasters. isofieldFromRaster()
 * reads the first band as floats, turns no-data into NaN and applies the band's scale and offset;
 * quantiseHeights() maps the heights to samples and records the mapping in the header;
 * writeIsofield() encodes both and puts the file in place. The header is filled along the way, so
 * quantising must come before writing. Each step returns false with a reason in the optional error
 * string.
 */
#include "tools/isofieldwriter/IsofieldWriter.h"

#include "engine/geo/GDALRasterHelpers.h"
#include "terrain-support/SampleWordTransform.h"
#include "tools/isofieldwriter/LosslessJpegEncoder.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <unistd.h>

namespace isofieldwriter {

namespace {

bool failed(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

bool encodeIsofield(const IsofieldHeader& header, const std::vector<std::uint16_t>& samples,
    std::vector<std::uint8_t>& out, std::string* error)
{
    if (header.width < 0 || header.height < 0)
        return failed(error, "encodeIsofield: negative raster size");
    // Widened before multiplying, so that a large raster does not overflow int.
    const std::size_t count = std::size_t(header.width) * std::size_t(header.height);
    out = header.serialize();
    if (header.storage == 's') {
        if (samples.size() != count)
            return failed(error, "encodeIsofield: the samples do not fill the raster");
        // The transform works in place and the caller's samples are const, hence the copy.
        std::vector<std::uint16_t> stored = samples;
        sample_word_inverse_transform(stored.data(), stored.size());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(stored.data());
        out.insert(out.end(), bytes, bytes + stored.size() * 2);
        return true;
    }
    if (header.storage == 'J') {
        if (samples.size() != count)
            return failed(error, "encodeIsofield: the samples do not fill the raster");
        // A JPEG frame header holds each dimension in 16 bits. A zero size with no samples passes
        // the count test above, so it is caught here.
        if (header.width < 1 || header.height < 1 || header.width > 65535 || header.height > 65535)
            return failed(error, "encodeIsofield: a lossless JPEG frame is 1 to 65535 samples wide and high");
        std::vector<std::uint8_t> stream = ljpeg::encodeLosslessJpeg(samples, header.width, header.height);
        // Applied to the finished JPEG stream, whereas the 's' form applies it to the samples.
        sample_word_inverse_transform(stream.data(), stream.size());
        out.insert(out.end(), stream.begin(), stream.end());
        return true;
    }
    // Any other storage letter gives the header alone; the samples are not looked at.
    return true;
}

bool writeIsofield(const std::string& path, const IsofieldHeader& header, const std::vector<std::uint16_t>& samples,
    std::string* error)
{
    std::vector<std::uint8_t> bytes;
    if (!encodeIsofield(header, samples, bytes, error))
        return false;
    // Written under a name of its own and renamed when whole, so that a
    // failed run leaves no partial file (nor spoils the one before).
    const std::string partial = path + ".partial-" + std::to_string(::getpid());
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return failed(error, "writeIsofield: cannot create " + path);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closed even after a short write, and checked, since buffered data may fail only at this
    // point.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return failed(error, "writeIsofield: cannot write " + path);
    }
    return true;
}

bool quantiseHeights(const std::vector<float>& heights, double step, IsofieldHeader& header,
    std::vector<std::uint16_t>& samples, std::string* error)
{
    // Written as a negation so that NaN is refused along with zero and negative steps.
    if (!(step > 0.0))
        return failed(error, "quantiseHeights: the step must be positive");
    // Starts inverted, so that without a single finite height low stays above high and the test
    // below fails.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (float h : heights)
        if (std::isfinite(h)) {
            low = std::min(low, double(h));
            high = std::max(high, double(h));
        }
    if (!(low <= high))
        return failed(error, "quantiseHeights: no heights");
    // Missing heights take the top sample, marked as no-data; the heights
    // the ones below it.
    const bool missing = std::any_of(heights.begin(), heights.end(), [](float h) { return !std::isfinite(h); });
    // Sample 65535 is set aside only if some height is missing; otherwise heights may use it.
    const long top = missing ? 65534L : 65535L;
    // The step is widened only if the range does not fit. Heights from 100 to 900 at 0.1 need 8000
    // steps and keep 0.1; a range of 8000 would need 80000, so the scale becomes 8000 / 65535,
    // about 0.122. Equal heights give a range of 0 and keep the step, so the scale is never zero.
    const double scale = (high - low) / step <= double(top) ? step : (high - low) / double(top);
    header.scale = scale;
    // With a low of 100 and a scale of 0.1, a height of 500 becomes sample 4000, and 4000 * 0.1 +
    // 100 gives 500 again.
    header.offset = -low; // height = sample * scale - offset
    header.hasNoData = missing;
    header.noDataSample = missing ? 65535 : 0;
    samples.resize(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i)
        samples[i] = std::isfinite(heights[i])
            ? static_cast<std::uint16_t>(std::clamp(std::lround((double(heights[i]) - low) / scale), 0L, top))
            : std::uint16_t(65535);
    return true;
}

bool isofieldFromRaster(
    const std::string& rasterPath, char storage, double step, const std::string& outPath, std::string* error)
{
    std::shared_ptr<GDALDataset> dataset = openGDALDataset(rasterPath, true, false);
    if (!dataset)
        return failed(error, "isofieldFromRaster: cannot open " + rasterPath);
    IsofieldHeader header;
    header.storage = storage;
    if (dataset->GetGeoTransform(header.geoTransform) != CE_None)
        return failed(error, "isofieldFromRaster: no geotransform in " + rasterPath);
    if (const char* wkt = dataset->GetProjectionRef())
        header.projection = wkt;
    // Without a coordinate system no position finds the raster.
    if (header.projection.empty())
        return failed(error, rasterPath + ": the raster has no projection");
    // Room for the projection, its terminator and a no-data mark.
    if (header.projection.size() + 16 >= IsofieldHeader::kProjectionSize)
        return failed(error, "isofieldFromRaster: the projection text is too long for an Isofield");
    // Only the first band is used; the count is tested before asking for it.
    GDALRasterBand* band = dataset->GetRasterCount() >= 1 ? dataset->GetRasterBand(1) : nullptr;
    if (!band)
        return failed(error, "isofieldFromRaster: no band in " + rasterPath);
    header.width = band->GetXSize();
    header.height = band->GetYSize();
    // Heights are interpolated between pixel centres: one pixel has none.
    if (header.width < 2 || header.height < 2)
        return failed(error, rasterPath + ": no raster of at least 2 x 2 pixels");
    std::vector<float> heights(std::size_t(header.width) * std::size_t(header.height));
    if (band->RasterIO(GF_Read, 0, 0, header.width, header.height, heights.data(), header.width, header.height,
            GDT_Float32, 0, 0, nullptr)
        != CE_None)
        return failed(error, "isofieldFromRaster: cannot read " + rasterPath);
    int found = 0;
    const double noData = band->GetNoDataValue(&found);
    const double scale = band->GetScale(), offset = band->GetOffset();
    // No-data is compared as float because the samples were read as float, and before scaling: a
    // mark of -9999 with a scale of 0.1 would otherwise have become -999.9. Samples that are
    // already NaN stay NaN through the arithmetic and count as missing too.
    for (float& h : heights)
        h = found && h == float(noData) ? std::numeric_limits<float>::quiet_NaN() : float(h * scale + offset);
    // Tested ahead of quantiseHeights(), which would also refuse, so that the message names the
    // raster.
    if (std::none_of(heights.begin(), heights.end(), [](float h) { return std::isfinite(h); }))
        return failed(error, rasterPath + ": every sample of the raster is no-data: there are no heights");
    std::vector<std::uint16_t> samples;
    if (!quantiseHeights(heights, step, header, samples, error))
        return false;
    return writeIsofield(outPath, header, samples, error);
}

} // namespace isofieldwriter
