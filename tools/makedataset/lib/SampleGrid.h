#pragma once
// A raster of samples on a north-up grid in one projection: sample (c, r)
// lies at (originX + c * pixelX, originY + r * pixelY). The dataset maker
// reads heights and colours through it, a cell at a time, so that rasters
// larger than memory stream through.
//
// Threads: sample() may be called from several worker threads at once; a
// grid that cannot read concurrently serialises its reads itself.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace datasetmaker {

class SampleGrid {
public:
    virtual ~SampleGrid() = default;

    // Reads cols x rows samples of every band, band-interleaved per sample,
    // the sample (i, j) from grid position (col0 + i * step, row0 + j * step)
    // clamped into the grid; NaN where the grid has no data. False with
    // *error on a failed read.
    virtual bool sample(std::int64_t col0, std::int64_t row0, std::uint32_t cols, std::uint32_t rows,
        std::uint32_t step, float* out, std::string* error) const = 0;

    std::int64_t width = 0;
    std::int64_t height = 0;
    unsigned bands = 1;
    double originX = 0, originY = 0;
    double pixelX = 1, pixelY = -1;
    // What a sample far from any data stands for (a height grid: its lowest
    // height).
    double fallback = 0;
    // The range of its values where known (a height raster's), else NaN.
    double lowest = std::numeric_limits<double>::quiet_NaN();
    double highest = std::numeric_limits<double>::quiet_NaN();
};

// Largest grid side the maker accepts, in samples: cells address tiles in
// 32 bits and a row of samples is read whole.
constexpr std::int64_t kMaxGridSide = std::int64_t(1) << 20;

// Widest raster, in degrees of longitude, that one UTM projection carries:
// its zone's 6 degrees and 3 more on either side, well within what
// transverse Mercator maps faithfully (a raster's centre picks the zone, so
// its edges lie at most 9 degrees from the zone's meridian).
constexpr double kMaxUtmSpanDegrees = 12.0;

// Where a raster read through GDAL lands: UTM zone, sample grid.
struct UtmGrid {
    int zone = 32;
    bool south = false;
    double originX = 0, originY = 0; // position of sample (0, 0)
    double pixelX = 10, pixelY = -10;
    std::int64_t width = 0, height = 0; // samples
};

struct GdalInputOptions {
    int zone = 0; // 0: the zone of the raster's centre
    bool south = false; // with a given zone
    double pixelSize = 0; // metres; 0: what the reprojection suggests
};

// Opens a height raster (its first band) and reprojects it into UTM on the
// fly: the zone of its centre (or the given one), north up, square pixels,
// on the grid gdalwarp makes (the pixel centres of `gdalwarp -t_srs UTM`,
// with -tr for a given pixel size). Samples that the raster does not cover,
// and its no-data, read as NaN; the grid's fallback is the raster's lowest
// height, lowest and highest its range. Null with *error naming the reason
// for a raster GDAL cannot open or read, one without a projection, one
// smaller than 2 x 2, one without a single height, one wider than
// kMaxUtmSpanDegrees of longitude and one too large.
std::unique_ptr<SampleGrid> openHeightRaster(const std::string& path, const GdalInputOptions& options,
    UtmGrid& grid, std::string* error);

// Opens an image raster (bands 1 to 3; a one-band raster is grey) reprojected
// onto the given UTM grid: a sample per grid point, values 0 to 255.
// Null with *error when it does not open.
std::unique_ptr<SampleGrid> openImageRaster(const std::string& path, const UtmGrid& grid, std::string* error);

} // namespace datasetmaker
