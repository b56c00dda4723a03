// makeisofield: makes Isofield height files, the height surfaces of the
// collision and the height queries.
//
//   makeisofield [OPTIONS] OUT HEIGHT-RASTER
//       Band 1 of any raster GDAL reads, in its own grid and projection.
//   makeisofield [OPTIONS] --relief OUT
//       The generated alpine relief of makedataset (UTM zone 32 north).
//
//   Options:
//     --form s|J          sample form: s raw samples (default), J lossless JPEG
//     --step M            height step in metres (default 0.1; coarser where
//                         65536 steps do not span the heights)
//     --pixel-size M      relief sample spacing in metres (default 50)
//     --level L           relief only: the flight surface of level L instead
//                         of the terrain: the highest ground within --smooth
//                         metres, smoothed over as far, raised by L
//     --smooth M          smoothing distance of --level (default 1000)

#include "tools/isofieldwriter/IsofieldWriter.h"
#include "tools/makedataset/lib/ReliefModel.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kUsage
    = "usage: makeisofield [--form s|J] [--step M] OUT HEIGHT-RASTER\n"
      "       makeisofield [--form s|J] [--step M] [--pixel-size M] [--level L [--smooth M]] --relief OUT\n";

int usage()
{
    std::cerr << kUsage;
    return 2;
}

int help()
{
    std::cout << kUsage
              << "\nWrites an Isofield height file (raw samples with --form s, lossless JPEG with --form J;\n"
                 "heights in steps of --step metres, default 0.1) from any raster GDAL reads, or from the\n"
                 "generated relief with --relief (--pixel-size, default 50 m). --level L writes the smoothed\n"
                 "flight surface L metres over the ground instead (--smooth: its radius, default 1000 m).\n";
    return 0;
}

bool parseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value);
}

// Each value replaced by the maximum (or mean) of its neighbours up to
// radius samples away along rows, then along columns.
void filter(std::vector<float>& values, int width, int height, int radius, bool maximum)
{
    std::vector<float> line;
    auto pass = [&](int count, int length, auto at) {
        for (int k = 0; k < count; ++k) {
            line.resize(std::size_t(length));
            for (int i = 0; i < length; ++i)
                line[std::size_t(i)] = at(k, i);
            for (int i = 0; i < length; ++i) {
                double result = maximum ? -1e300 : 0.0;
                int used = 0;
                for (int j = std::max(0, i - radius); j <= std::min(length - 1, i + radius); ++j, ++used)
                    result = maximum ? std::max(result, double(line[std::size_t(j)])) : result + line[std::size_t(j)];
                at(k, i) = float(maximum ? result : result / used);
            }
        }
    };
    pass(height, width, [&](int row, int column) -> float& { return values[std::size_t(row) * width + column]; });
    pass(width, height, [&](int column, int row) -> float& { return values[std::size_t(row) * width + column]; });
}

int makeRelief(
    const std::string& out, char form, double step, double pixelSize, bool surface, double level, double smooth)
{
    const datasetmaker::ReliefExtent extent;
    const int side = static_cast<int>(std::floor(extent.size / pixelSize)) + 1;
    if (side < 2 || side > 65535) {
        std::cerr << "makeisofield: --pixel-size gives " << side << " samples per side\n";
        return 1;
    }
    IsofieldHeader header;
    header.storage = form;
    header.width = header.height = side;
    // Sample (c, r) at (originX + c * pixel, originY - r * pixel): the pixel
    // grid starts half a pixel before it.
    const double geoTransform[6]
        = { extent.originX - pixelSize / 2, pixelSize, 0, extent.originY + pixelSize / 2, 0, -pixelSize };
    std::copy(geoTransform, geoTransform + 6, header.geoTransform);
    OGRSpatialReference reference;
    reference.SetWellKnownGeogCS("WGS84");
    reference.SetUTM(32, TRUE);
    char* wkt = nullptr;
    reference.exportToWkt(&wkt);
    header.projection = wkt ? wkt : "";
    CPLFree(wkt);

    std::vector<float> heights(std::size_t(side) * side);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            heights[std::size_t(r) * side + c] = float(
                datasetmaker::reliefHeight(extent, extent.originX + c * pixelSize, extent.originY - r * pixelSize));
    if (surface) {
        const int radius = std::max(0, static_cast<int>(std::lround(smooth / pixelSize)));
        filter(heights, side, side, radius, true);
        filter(heights, side, side, radius, false);
        for (float& h : heights)
            h += float(level);
    }
    std::vector<std::uint16_t> samples;
    std::string error;
    if (!isofieldwriter::quantiseHeights(heights, step, header, samples, &error)
        || !isofieldwriter::writeIsofield(out, header, samples, &error)) {
        std::cerr << "makeisofield: " << error << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    char form = 's';
    double step = 0.1, pixelSize = 50.0, level = 0.0, smooth = 1000.0;
    bool relief = false, surface = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            return help();
        } else if (arg == "--form" && hasValue) {
            const std::string value = argv[++i];
            if (value != "s" && value != "J")
                return usage();
            form = value[0];
        } else if (arg == "--step" && hasValue) {
            if (!parseNumber(argv[++i], step) || step <= 0)
                return usage();
        } else if (arg == "--pixel-size" && hasValue) {
            if (!parseNumber(argv[++i], pixelSize) || pixelSize <= 0)
                return usage();
        } else if (arg == "--level" && hasValue) {
            if (!parseNumber(argv[++i], level))
                return usage();
            surface = true;
        } else if (arg == "--smooth" && hasValue) {
            if (!parseNumber(argv[++i], smooth) || smooth < 0)
                return usage();
        } else if (arg == "--relief") {
            relief = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (relief) {
        if (positional.size() != 1)
            return usage();
        return makeRelief(positional[0], form, step, pixelSize, surface, level, smooth);
    }
    if (positional.size() != 2 || surface)
        return usage();
    std::string error;
    if (!isofieldwriter::isofieldFromRaster(positional[1], form, step, positional[0], &error)) {
        std::cerr << "makeisofield: " << error << "\n";
        return 1;
    }
    return 0;
}
