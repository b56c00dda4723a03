#pragma once
// Writer of Isofield height files (engine/IsofieldFormat.h) in every sample
// form: 's' (raw 16-bit samples, scrambled as words) and 'J' (a lossless
// JPEG stream of the samples, scrambled as bytes). Any other storage byte
// ('P' included) gives the header alone: the viewer refuses such files, and
// tests use them to show it.
//
// Heights become samples through quantiseHeights; a GDAL raster becomes an
// Isofield through isofieldFromRaster. Failures give false and a message.

#include "engine/heights/IsofieldFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace isofieldwriter {

// The file's bytes: the header, then the samples in its storage form.
// samples must hold header.width x header.height values; the 'J' form takes
// at most 65535 x 65535.
bool encodeIsofield(const IsofieldHeader& header, const std::vector<std::uint16_t>& samples,
    std::vector<std::uint8_t>& out, std::string* error = nullptr);
bool writeIsofield(const std::string& path, const IsofieldHeader& header, const std::vector<std::uint16_t>& samples,
    std::string* error = nullptr);

// Heights in metres, row by row, into samples and the header's scale and
// offset: steps of `step` metres where 65536 of them span the heights, else
// the span divided into 65535 steps. Values that are not finite are no
// height: they take the sample 65535, marked in the header as no-data, and
// the heights the 65535 samples below. False for an empty or all-missing
// grid or a step <= 0.
bool quantiseHeights(const std::vector<float>& heights, double step, IsofieldHeader& header,
    std::vector<std::uint16_t>& samples, std::string* error = nullptr);

// Band 1 of a GDAL raster as an Isofield of the given storage form, heights
// quantised in steps of `step` metres (quantiseHeights; its no-data samples
// stay no height), its geotransform and projection kept. Refuses a raster
// without a projection, one smaller than 2 x 2 and one without heights.
bool isofieldFromRaster(
    const std::string& rasterPath, char storage, double step, const std::string& outPath, std::string* error = nullptr);

} // namespace isofieldwriter
