#include "tools/isofieldwriter/IsofieldWriter.h"

#include "engine/geo/GDALRasterHelpers.h"
#include "terrain-support/SampleWordTransform.h"
#include "tools/isofieldwriter/LosslessJpegEncoder.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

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
    const std::size_t count = std::size_t(header.width) * std::size_t(header.height);
    out = header.serialize();
    if (header.storage == 's') {
        if (samples.size() != count)
            return failed(error, "encodeIsofield: the samples do not fill the raster");
        std::vector<std::uint16_t> stored = samples;
        sample_word_inverse_transform(stored.data(), stored.size());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(stored.data());
        out.insert(out.end(), bytes, bytes + stored.size() * 2);
        return true;
    }
    if (header.storage == 'J') {
        if (samples.size() != count)
            return failed(error, "encodeIsofield: the samples do not fill the raster");
        if (header.width < 1 || header.height < 1 || header.width > 65535 || header.height > 65535)
            return failed(error, "encodeIsofield: a lossless JPEG frame is 1 to 65535 samples wide and high");
        std::vector<std::uint8_t> stream = ljpeg::encodeLosslessJpeg(samples, header.width, header.height);
        sample_word_inverse_transform(stream.data(), stream.size());
        out.insert(out.end(), stream.begin(), stream.end());
        return true;
    }
    return true;
}

bool writeIsofield(const std::string& path, const IsofieldHeader& header, const std::vector<std::uint16_t>& samples,
    std::string* error)
{
    std::vector<std::uint8_t> bytes;
    if (!encodeIsofield(header, samples, bytes, error))
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return failed(error, "writeIsofield: cannot create " + path);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        return failed(error, "writeIsofield: cannot write " + path);
    return true;
}

bool quantiseHeights(const std::vector<float>& heights, double step, IsofieldHeader& header,
    std::vector<std::uint16_t>& samples, std::string* error)
{
    if (!(step > 0.0))
        return failed(error, "quantiseHeights: the step must be positive");
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (float h : heights)
        if (std::isfinite(h)) {
            low = std::min(low, double(h));
            high = std::max(high, double(h));
        }
    if (!(low <= high))
        return failed(error, "quantiseHeights: no heights");
    const double scale = (high - low) / step <= 65535.0 ? step : (high - low) / 65535.0;
    header.scale = scale;
    header.offset = -low; // height = sample * scale - offset
    samples.resize(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const double h = std::isfinite(heights[i]) ? double(heights[i]) : low;
        samples[i] = static_cast<std::uint16_t>(std::clamp(std::lround((h - low) / scale), 0L, 65535L));
    }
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
    if (header.projection.size() >= IsofieldHeader::kProjectionSize)
        return failed(error, "isofieldFromRaster: the projection text is too long for an Isofield");
    GDALRasterBand* band = dataset->GetRasterCount() >= 1 ? dataset->GetRasterBand(1) : nullptr;
    if (!band)
        return failed(error, "isofieldFromRaster: no band in " + rasterPath);
    header.width = band->GetXSize();
    header.height = band->GetYSize();
    std::vector<float> heights(std::size_t(header.width) * std::size_t(header.height));
    if (band->RasterIO(GF_Read, 0, 0, header.width, header.height, heights.data(), header.width, header.height,
            GDT_Float32, 0, 0, nullptr)
        != CE_None)
        return failed(error, "isofieldFromRaster: cannot read " + rasterPath);
    int found = 0;
    const double noData = band->GetNoDataValue(&found);
    const double scale = band->GetScale(), offset = band->GetOffset();
    for (float& h : heights)
        h = found && double(h) == noData ? std::numeric_limits<float>::quiet_NaN() : float(h * scale + offset);
    std::vector<std::uint16_t> samples;
    if (!quantiseHeights(heights, step, header, samples, error))
        return false;
    return writeIsofield(outPath, header, samples, error);
}

} // namespace isofieldwriter
