/*
 * Turns a height grid in UTM into what the viewer needs to open it: a height file, a mask where
 * heights are missing, and a text scene with a start camera. writeStartScene drives the steps:
 * heightFileGrid picks a thinning step, readAllHeights fetches the samples at that step, and
 * writeHeightFile and writeDataMask both work from that one buffer and its coarse grid. The scene
 * text comes last, because it names just those files that were written. A failed height file or
 * mask costs a warning, while a failed scene file fails the call.
 */
#include "tools/makedataset/lib/StartScene.h"

#include "engine/geo/GdalDriverRegistration.h"
#include "tools/isofieldwriter/IsofieldWriter.h"

#include <gdal.h>
#include <ogr_spatialref.h>
#include <cpl_conv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace datasetmaker {

namespace {

// The viewer's field of view is 40 degrees high. Looking 45 degrees down at
// the grid's centre, the grid's near edge needs the camera at 1.32 times
// the grid's larger side and its far corners less; 1.45 leaves a margin
// round the data.
constexpr double kDistancePerSide = 1.45;
// Never nearer than this: the 3D mode keeps the camera 1 km from the point
// it looks at.
constexpr double kLeastDistance = 2500.0;

// Rounds to one decimal in fixed notation, so large UTM coordinates keep their digits instead of
// turning into an exponent: 500004.96 becomes 500005.0.
std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string vector(double x, double y, double z)
{
    return "(" + number(x) + ", " + number(y) + ", " + number(z) + ")";
}

} // namespace

StartView startViewOf(const UtmGrid& grid, double lowest, double highest)
{
    // N samples span N - 1 intervals: 1001 samples 10 m apart cover 10000 m. The lower bound of
    // one interval keeps a single row or column from having no extent.
    const double width = double(std::max<std::int64_t>(grid.width - 1, 1)) * std::abs(grid.pixelX);
    const double height = double(std::max<std::int64_t>(grid.height - 1, 1)) * std::abs(grid.pixelY);
    // An unknown or reversed range counts as height 0, so that no NaN reaches the camera and the
    // scene's text.
    if (!std::isfinite(lowest) || !std::isfinite(highest) || highest < lowest)
        lowest = highest = 0.0;
    StartView view;
    // Halfway between the first and the last sample. The signed pixel size is used here, so a
    // negative pixelY moves the centre south of the origin.
    view.poiX = grid.originX + (double(grid.width - 1) * grid.pixelX) / 2.0;
    view.poiY = grid.originY + (double(grid.height - 1) * grid.pixelY) / 2.0;
    view.poiHeight = (lowest + highest) / 2.0;
    // A larger side of 10000 m gives 14500 m; below about 1724 m a side the least distance takes
    // over.
    const double distance = std::max(kDistancePerSide * std::max(width, height), kLeastDistance);
    // At 45 degrees down the way south and the way up are equal legs of a right triangle, each the
    // distance over the square root of 2: 14500 m gives about 10253 m for both.
    const double step = distance / std::sqrt(2.0);
    view.cameraX = view.poiX;
    view.cameraY = view.poiY - step;
    view.cameraHeight = view.poiHeight + step;
    // Three times the start distance, rounded up to a whole kilometre and at least 10 km: 14500 m
    // gives 43500, then 44000.
    view.maxDistance = std::max(10000.0, std::ceil(3.0 * distance / 1000.0) * 1000.0);
    return view;
}

std::string startSceneText(const std::string& name, const SceneFiles& files, const UtmGrid& grid, const StartView& view)
{
    const std::string& heightFile = files.heightFile;
    std::ostringstream text;
    text << "# The dataset " << name << ".wb, written by makedataset with this scene; open it with\n"
         << "#   velmarok " << name << ".tq3d\n"
         << "# The data lies beside this file.\n"
         << "WINDOW_TITLE = velmarok - " << name << "\n"
         << "BIN_DIR_IS_WORKING_DIR = false\n"
         << "TERRAIN_DIR = .\n"
         << "TERRAIN_NAME = " << name << "\n";
    // An empty name leaves out the whole block, so the scene does not point to a file that was not
    // written.
    if (!heightFile.empty())
        text << "# The height file of the height queries and the camera's collision.\n"
             << "ISO_SURFACE_FILE = " << heightFile << "\n"
             << "ISO_SURFACE_HEIGHT = 0\n";
    if (!files.maskFile.empty())
        text << "# Where the raster has no heights the terrain is left out: the mask is\n"
             << "# opaque where there are heights, transparent elsewhere.\n"
             << "MASK_TEXTURE = " << files.maskFile << "\n";
    text << "# What the demo offers a user, without developer tabs.\n"
         << "BENCHMARK_TAB = 0\n"
         << "PROPERTIES_TAB = 0\n"
         << "RECORDING = true\n";
    text << "START_NAVIGATIONMODE = NM_POI\n"
         << "# From the south, 45 degrees down onto the data's centre (UTM easting,\n"
         << "# northing, height); the up vector is the vertical at the camera.\n"
         << "START_CAMERA_UTM_ZONE = " << grid.zone << "\n";
    if (grid.south)
        text << "START_CAMERA_UTM_SOUTH = true\n";
    text << "START_CAMERA_POSITION = " << vector(view.cameraX, view.cameraY, view.cameraHeight) << "\n"
         << "START_POI_POSITION = " << vector(view.poiX, view.poiY, view.poiHeight) << "\n"
         << "# Room to step back from the start view.\n"
         << "[NM_POI]\n"
         << "MAX_DISTANCE = " << number(view.maxDistance) << "\n"
         << "[NM_PANNING]\n"
         << "MAX_DISTANCE = " << number(view.maxDistance) << "\n"
         << "[AVAILABILITY]\n"
         << "KML_CAMERA_EXCHANGE_FUNCTION = 1\n"
         << "PROJECTED_TEXTURES = 1\n"
         << "PLACEABLE_MESHES = 1\n"
         << "FLOODINGMODEL_DIALOG = 1\n"
         << "SIGHTINGANALYSIS_DIALOG = 1\n"
         << "VIEWLINE_DIALOG = 1\n"
         << "RENDER_PATH_FUNCTION = 1\n";
    return text.str();
}

namespace {

std::string utmProjectionText(const UtmGrid& grid)
{
    OGRSpatialReference utm;
    utm.SetWellKnownGeogCS("WGS84");
    // The second argument asks for the northern hemisphere, hence the negation.
    utm.SetUTM(grid.zone, !grid.south);
    char* wkt = nullptr;
    // GDAL allocates the text, so it is copied into the string and then released with CPLFree.
    utm.exportToWkt(&wkt);
    std::string text = wkt ? wkt : "";
    CPLFree(wkt);
    return text;
}

// A mask of at most this many pixels a side: the viewer makes one texture
// of it.
constexpr std::int64_t kMaxMaskSide = 8192;

} // namespace

UtmGrid heightFileGrid(const UtmGrid& grid, std::uint32_t& step)
{
    const double samples = double(grid.width) * double(grid.height);
    // The step grows until the thinned count fits. A grid of 20000 x 20000 has 400 million
    // samples; step 2 leaves 100 million, still above the limit of about 67 million, and step 3
    // leaves about 44 million.
    step = 1;
    while (samples / (double(step) * double(step)) > double(kMaxHeightFileSamples))
        ++step;
    UtmGrid coarse = grid;
    // Sample 0 is kept, then each step-th one that still lies in the grid: 20000 at step 3 gives
    // 19999 / 3 + 1 = 6667, the last at 19998. The origin therefore stays, and just the spacing
    // grows.
    coarse.width = (grid.width - 1) / step + 1;
    coarse.height = (grid.height - 1) / step + 1;
    coarse.pixelX = grid.pixelX * step;
    coarse.pixelY = grid.pixelY * step;
    return coarse;
}

bool readAllHeights(const SampleGrid& heights, std::uint32_t step, std::vector<float>& out, std::string* error)
{
    // The same formula as in heightFileGrid; the two must agree, since the writers index this
    // buffer by the coarse grid's width. The step must be at least 1.
    const std::int64_t width = (heights.width - 1) / step + 1, height = (heights.height - 1) / step + 1;
    if (heights.width < 2 || heights.height < 2 || width > kMaxGridSide || height > kMaxGridSide) {
        if (error)
            *error = "no grid of heights to write";
        return false;
    }
    out.assign(std::size_t(width) * std::size_t(height), 0.0f);
    // A band of rows at a time keeps the reads large.
    const std::int64_t band = std::max<std::int64_t>(1, (std::int64_t(1) << 22) / width);
    // A band holds up to 4194304 samples: at a width of 6667 that is 629 rows, and the last band
    // takes what remains.
    for (std::int64_t row = 0; row < height; row += band) {
        const std::uint32_t rows = std::uint32_t(std::min(band, height - row));
        // Rows are counted in the output, so the source row is row * step. The buffer has room for
        // one value per position, which requires a grid of one band.
        if (!heights.sample(0, row * step, std::uint32_t(width), rows, step,
                out.data() + std::size_t(row) * std::size_t(width), error))
            return false;
    }
    return true;
}

bool writeHeightFile(const std::string& path, const std::vector<float>& samples, const UtmGrid& grid,
    std::string* error)
{
    IsofieldHeader header;
    header.storage = 's';
    header.width = std::int32_t(grid.width);
    header.height = std::int32_t(grid.height);
    // The samples are pixel centres of the height file.
    header.geoTransform[0] = grid.originX - grid.pixelX / 2;
    header.geoTransform[1] = grid.pixelX;
    header.geoTransform[2] = 0;
    // With a negative pixelY, subtracting half of it moves north to the outer edge: 5300000 with
    // -10 gives 5300005.
    header.geoTransform[3] = grid.originY - grid.pixelY / 2;
    header.geoTransform[4] = 0;
    header.geoTransform[5] = grid.pixelY;
    header.projection = utmProjectionText(grid);
    std::vector<std::uint16_t> quantised;
    if (!isofieldwriter::quantiseHeights(samples, 0.1, header, quantised, error))
        return false;
    return isofieldwriter::writeIsofield(path, header, quantised, error);
}

bool writeDataMask(const std::string& path, const std::vector<float>& samples, const UtmGrid& grid,
    std::string* error)
{
    // A texture of powers of two a side (at most kMaxMaskSide) over the
    // samples' squares; each pixel takes the sample nearest its centre:
    // opaque where it has a height.
    auto side = [](std::int64_t samples) {
        // The smallest power of two that holds the samples, up to the cap: 1000 gives 1024, and
        // 20000 stops at 8192.
        std::int64_t n = 1;
        while (n < samples && n < kMaxMaskSide)
            n *= 2;
        return int(n);
    };
    const int width = side(grid.width), height = side(grid.height);
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height), 0);
    for (int r = 0; r < height; ++r) {
        // The pixel's centre scaled to sample rows: with 1000 rows on 1024 pixels, the last pixel
        // gives 999.5, so row 999. The bound guards against rounding past the last row.
        const std::int64_t row = std::min<std::int64_t>(std::int64_t((r + 0.5) * double(grid.height) / height), grid.height - 1);
        for (int c = 0; c < width; ++c) {
            const std::int64_t column
                = std::min<std::int64_t>(std::int64_t((c + 0.5) * double(grid.width) / width), grid.width - 1);
            if (std::isfinite(samples[std::size_t(row) * std::size_t(grid.width) + std::size_t(column)]))
                pixels[std::size_t(r) * std::size_t(width) + std::size_t(c)] = 255;
        }
    }
    registerGdalDriversOnce();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    // Written under a temporary name and renamed once complete, so a failed write leaves an
    // earlier mask at the path untouched.
    const std::string partial = path + ".partial";
    char** options = CSLSetNameValue(nullptr, "COMPRESS", "DEFLATE");
    GDALDatasetH mask = driver ? GDALCreate(driver, partial.c_str(), width, height, 1, GDT_Byte, options) : nullptr;
    CSLDestroy(options);
    if (!mask) {
        if (error)
            *error = "cannot write the mask " + path;
        return false;
    }
    // The mask covers the same ground as the samples, so its pixels are rescaled: 1000 samples of
    // 10 m over 1024 pixels give 9.765625 m.
    double geo[6] = { grid.originX - grid.pixelX / 2, grid.pixelX * double(grid.width) / width, 0,
        grid.originY - grid.pixelY / 2, 0, grid.pixelY * double(grid.height) / height };
    GDALSetGeoTransform(mask, geo);
    GDALSetProjection(mask, utmProjectionText(grid).c_str());
    const bool written = GDALRasterIO(GDALGetRasterBand(mask, 1), GF_Write, 0, 0, width, height, pixels.data(),
                             width, height, GDT_Byte, 0, 0)
        == CE_None;
    // Closing flushes the data to disk, so it must come before the rename.
    GDALClose(mask);
    std::error_code ec;
    if (written)
        std::filesystem::rename(partial, path, ec);
    if (!written || ec) {
        std::filesystem::remove(partial, ec);
        if (error)
            *error = "cannot write the mask " + path;
        return false;
    }
    return true;
}

bool writeStartScene(const std::string& out, const SampleGrid& heights, const UtmGrid& grid, double lowest,
    double highest, std::string* warning, std::string* error)
{
    // The files are written beside the full path, but the scene names them without the directory:
    // data/alps writes data/alps-0.iso and names alps-0.iso.
    const std::string name = std::filesystem::path(out).filename().string();
    SceneFiles files;
    // The height file holds the dataset's own samples, in its UTM grid: the
    // heights under the cursor are the heights drawn, whatever the
    // raster's own projection.
    std::vector<float> samples;
    std::string why;
    std::uint32_t step = 1;
    const UtmGrid coarse = heightFileGrid(grid, step);
    if (readAllHeights(heights, step, samples, &why) && writeHeightFile(out + "-0.iso", samples, coarse, &why)) {
        files.heightFile = name + "-0.iso";
        // Where the grid has no heights (the raster's no-data, and the
        // corners of the UTM grid that a raster of another projection does
        // not reach), the terrain is left out of the picture.
        if (std::any_of(samples.begin(), samples.end(), [](float h) { return !std::isfinite(h); })) {
            if (writeDataMask(out + "-mask.tif", samples, coarse, &why))
                files.maskFile = name + "-mask.tif";
            else if (warning)
                *warning = "the area without heights is drawn filled: " + why;
        }
    } else if (warning) {
        *warning = "no height file for the scene: " + why;
    }
    // Swapping with an empty vector gives the memory back at once, where clear() would keep the
    // capacity.
    std::vector<float>().swap(samples);
    const std::string path = out + ".tq3d";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // The view is taken from the full grid, not the thinned one, so thinning does not shift the
    // camera.
    file << startSceneText(name, files, grid, startViewOf(grid, lowest, highest));
    // Closed before the test, so that an error in flushing the last buffered text is noticed too;
    // a failed open shows up in the same test.
    file.close();
    if (!file) {
        if (error)
            *error = "cannot write the scene " + path;
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return false;
    }
    return true;
}

} // namespace datasetmaker
