// The dataset maker, the Isofield maker and datasetinfo on rasters made with
// GDAL's own command-line tools, as a user would bring them: every raster
// either is refused with the reason named and nothing left behind, or makes
// a dataset whose grid and heights are gdalwarp's (-et 0) and an Isofield
// whose heights are gdallocationinfo's, with no-data kept as no height.

#include "engine/heights/InterpolatingSurface.h"
#include "tools/makedataset/lib/SampleGrid.h"
#include "tools/makedataset/lib/TerrainColouring.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace rastertable {

constexpr double kNoData = -9999.0;

struct RasterRun {
    int exitCode = -1;
    std::string out, err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command line; its output and errors caught in files.
RasterRun shell(const std::string& folder, const std::string& command)
{
    const std::string out = folder + "/run.out", err = folder + "/run.err";
    const int status = std::system(("(" + command + ") >" + out + " 2>" + err).c_str());
    RasterRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

struct Raster {
    const char* name;
    int columns, rows;
    double west, south, cell; // lower-left corner, cell size (map units)
    const char* srs; // "" for none
    std::function<double(int c, int r)> value; // kNoData: no height
    bool truncated = false;
    double pixelSize = 0; // makedataset --pixel-size (gdalwarp -tr); 0: the suggested one
};

// An ASCII grid written here, made a Float32 GeoTIFF by gdal_translate.
std::string makeRaster(const std::string& folder, const Raster& raster)
{
    const std::string asc = folder + "/" + raster.name + ".asc", tif = folder + "/" + raster.name + ".tif";
    {
        std::ofstream out(asc);
        out.precision(12);
        out << "ncols " << raster.columns << "\nnrows " << raster.rows << "\nxllcorner " << raster.west
            << "\nyllcorner " << raster.south << "\ncellsize " << raster.cell << "\nNODATA_value " << kNoData << "\n";
        for (int r = 0; r < raster.rows; ++r) {
            for (int c = 0; c < raster.columns; ++c)
                out << raster.value(c, r) << " ";
            out << "\n";
        }
    }
    std::string command = "gdal_translate -q -ot Float32";
    if (*raster.srs)
        command += std::string(" -a_srs ") + raster.srs;
    const RasterRun made = shell(folder, command + " " + asc + " " + tif);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    if (raster.truncated) {
        const auto size = std::filesystem::file_size(tif);
        std::filesystem::resize_file(tif, size * 2 / 5);
    }
    return tif;
}

// What is in the folder besides the rasters: files a run left.
std::vector<std::string> leftovers(const std::string& folder, const std::string& stem)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(stem, 0) == 0)
            found.push_back(name);
    }
    return found;
}

struct Band {
    double gt[6] = { 0, 1, 0, 0, 0, -1 };
    int width = 0, height = 0;
    std::vector<float> values;
    double noData = 0;
    bool hasNoData = false;
    bool valid(std::size_t i) const { return !(hasNoData && values[i] == float(noData)) && std::isfinite(values[i]); }
};

Band readBand(const std::string& path)
{
    Band band;
    GDALAllRegister();
    std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    EXPECT_NE(dataset, nullptr) << path;
    if (!dataset)
        return band;
    dataset->GetGeoTransform(band.gt);
    band.width = dataset->GetRasterXSize();
    band.height = dataset->GetRasterYSize();
    band.values.resize(std::size_t(band.width) * band.height);
    GDALRasterBand* b = dataset->GetRasterBand(1);
    int found = 0;
    band.noData = b->GetNoDataValue(&found);
    band.hasNoData = found != 0;
    EXPECT_EQ(b->RasterIO(GF_Read, 0, 0, band.width, band.height, band.values.data(), band.width, band.height,
                  GDT_Float32, 0, 0, nullptr),
        CE_None);
    return band;
}

// The numbers after a label in datasetinfo's report.
std::vector<double> reported(const std::string& report, const std::string& label)
{
    std::vector<double> numbers;
    const std::size_t at = report.find("\n  " + label);
    if (at == std::string::npos)
        return numbers;
    std::istringstream line(report.substr(at + 3 + label.size(), report.find('\n', at + 1) - at - 3 - label.size()));
    double v;
    while (line >> v)
        numbers.push_back(v);
    return numbers;
}

// Map coordinates of the raster's projection to latitude and longitude.
GeodCoordf geodeticOf(const std::string& srs, double x, double y)
{
    OGRSpatialReference from, wgs84;
    from.SetFromUserInput(srs.c_str());
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&from, &wgs84));
    EXPECT_TRUE(t && t->Transform(1, &x, &y));
    return { float(y), float(x) };
}

// The dataset of an accepted raster against gdalwarp to the same UTM grid.
void checkDatasetAgainstGdalwarp(const std::string& folder, const std::string& tif, const std::string& out,
    const RasterRun& made, double pixelSize)
{
    std::smatch zone;
    ASSERT_TRUE(std::regex_search(made.out, zone, std::regex("UTM zone (\\d+)([NS])"))) << made.out;
    const int epsg = (zone[2] == "S" ? 32700 : 32600) + std::stoi(zone[1]);
    const std::string warped = out + "-gdalwarp.tif";
    const RasterRun warp = shell(folder,
        "gdalwarp -q -overwrite -et 0 -r bilinear -dstnodata -32768 -t_srs EPSG:" + std::to_string(epsg)
            + (pixelSize > 0 ? " -tr " + std::to_string(pixelSize) + " " + std::to_string(pixelSize) : "") + " "
            + tif + " " + warped);
    ASSERT_EQ(warp.exitCode, 0) << warp.err;
    const Band gdal = readBand(warped);

    // The grid: gdalwarp's pixel centres are the dataset's samples.
    const RasterRun info = shell(folder, std::string(VELMAROK_DATASETINFO) + " " + out);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const std::vector<double> origin = reported(info.out, "origin"), pixel = reported(info.out, "pixel size"),
                              extent = reported(info.out, "data extent");
    ASSERT_EQ(origin.size(), 2u) << info.out;
    ASSERT_EQ(pixel.size(), 2u) << info.out;
    ASSERT_EQ(extent.size(), 2u) << info.out;
    EXPECT_NEAR(pixel[0], gdal.gt[1], 1e-6);
    EXPECT_NEAR(pixel[1], gdal.gt[5], 1e-6);
    EXPECT_NEAR(origin[0], gdal.gt[0] + gdal.gt[1] / 2, 1e-3);
    EXPECT_NEAR(origin[1], gdal.gt[3] + gdal.gt[5] / 2, 1e-3);
    EXPECT_NEAR(extent[0], (gdal.width - 1) * gdal.gt[1], 1e-3) << "one column more or less than gdalwarp";
    EXPECT_NEAR(extent[1], (gdal.height - 1) * gdal.gt[5], 1e-3) << "one row more or less than gdalwarp";
    EXPECT_NE(info.out.find("data corners"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("lower right"), std::string::npos) << info.out;

    // The heights the dataset is made of: gdalwarp's, no-data where it has none.
    datasetmaker::UtmGrid grid;
    std::string error;
    datasetmaker::GdalInputOptions input;
    input.pixelSize = pixelSize;
    const auto heights = datasetmaker::openHeightRaster(tif, input, grid, &error);
    ASSERT_NE(heights, nullptr) << error;
    ASSERT_EQ(grid.width, gdal.width);
    ASSERT_EQ(grid.height, gdal.height);
    std::vector<float> ours(gdal.values.size());
    ASSERT_TRUE(heights->sample(0, 0, std::uint32_t(grid.width), std::uint32_t(grid.height), 1, ours.data(), &error))
        << error;
    std::size_t compared = 0, validityDiffers = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (gdal.valid(i) != !std::isnan(ours[i])) {
            ++validityDiffers;
            continue;
        }
        if (gdal.valid(i)) {
            EXPECT_NEAR(ours[i], gdal.values[i], 0.02) << "sample " << i % gdal.width << " " << i / gdal.width;
            ++compared;
        }
    }
    EXPECT_GT(compared, ours.size() / 10);
    EXPECT_EQ(validityDiffers, 0u);
}

// The Isofield of an accepted raster, and the raster itself read as a
// height surface, against gdallocationinfo at every pixel centre: its value,
// or no height where it is no-data.
void checkHeightsAgainstGdalLocationInfo(
    const std::string& folder, const Raster& raster, const std::string& tif, const std::string& iso)
{
    InterpolatingSurface fromIso, fromTif;
    ASSERT_TRUE(fromIso.load(iso, true));
    ASSERT_TRUE(fromTif.load(tif, false));
    std::ostringstream points;
    points.precision(12);
    struct Point {
        double x, y;
        bool edge; // the centre of an outer pixel, where float rounding decides containment
    };
    std::vector<Point> at;
    const double north = raster.south + raster.rows * raster.cell;
    for (int r = 0; r < raster.rows; r += 1 + raster.rows / 12)
        for (int c = 0; c < raster.columns; c += 1 + raster.columns / 12) {
            at.push_back({ raster.west + (c + 0.5) * raster.cell, north - (r + 0.5) * raster.cell,
                c == 0 || r == 0 || c == raster.columns - 1 || r == raster.rows - 1 });
            points << at.back().x << " " << at.back().y << "\n";
        }
    {
        std::ofstream out(folder + "/points.txt");
        out << points.str();
    }
    const RasterRun located = shell(folder, "gdallocationinfo -valonly -geoloc " + tif + " < " + folder + "/points.txt");
    ASSERT_EQ(located.exitCode, 0) << located.err;
    std::istringstream values(located.out);
    const bool geographic = std::string(raster.srs) == "EPSG:4326";
    for (const auto& [x, y, edge] : at) {
        double value = 0;
        ASSERT_TRUE(values >> value) << located.out;
        // Longitudes past 180 degrees are asked for as the same place west
        // of the antimeridian.
        GeodCoordf position = geographic ? GeodCoordf { float(y), float(x > 180 ? x - 360 : x) }
                                         : geodeticOf(raster.srs, x, y);
        SCOPED_TRACE(testing::Message() << raster.name << " at " << x << " " << y);
        for (const InterpolatingSurface* surface : { &fromIso, &fromTif }) {
            float height = 0;
            if (value == kNoData) {
                EXPECT_FALSE(surface->contains(position));
                EXPECT_FALSE(surface->getHeight(position, 0, height)) << "no-data gave " << height;
            } else {
                EXPECT_TRUE(edge || surface->contains(position));
                ASSERT_TRUE(surface->getHeight(position, 0, height));
                EXPECT_NEAR(height, value, 0.06);
            }
        }
    }
}

} // namespace rastertable

using namespace rastertable;

TEST(RealRasterTools, EachRasterIsRefusedWithItsReasonOrMatchesGdal)
{
    QTemporaryDir place(QDir::tempPath() + "/rasters-XXXXXX");
    ASSERT_TRUE(place.isValid());
    const std::string folder = place.path().toStdString();

    auto plane = [](int c, int r) { return 200.0 + 0.7 * c + 0.45 * r + 0.01 * ((c * 7 + r * 3) % 5); };
    // A 3-cell border of no-data around a gently sloping plain.
    auto bordered = [plane](int columns, int rows) {
        return [=](int c, int r) {
            return c < 3 || r < 3 || c >= columns - 3 || r >= rows - 3 ? kNoData : plane(c, r);
        };
    };
    struct Case {
        Raster raster;
        const char* datasetRefusal; // nullptr: a dataset is made
        const char* isofieldRefusal; // nullptr: an Isofield is made
    };
    const Case cases[] = {
        { { "all-nodata", 8, 8, 10.2, 46.8, 0.001, "EPSG:4326", [](int, int) { return kNoData; } },
            "every sample of the raster is no-data", "every sample of the raster is no-data" },
        { { "one-pixel", 1, 1, 10.2, 46.8, 0.001, "EPSG:4326", plane }, "at least 2 x 2", "at least 2 x 2" },
        { { "global", 36, 12, -180, -60, 10, "EPSG:4326", plane },
            "wider than a UTM projection carries; the largest width accepted is 12 degrees", nullptr },
        { { "no-crs", 8, 8, 10.2, 46.8, 0.001, "", plane }, "no projection", "no projection" },
        { { "antimeridian", 40, 20, 179.8, -17.2, 0.01, "EPSG:4326", plane }, nullptr, nullptr },
        { { "projected", 30, 20, 600000, 5200000, 30, "EPSG:32633", plane }, nullptr, nullptr },
        { { "nodata-border", 60, 40, 10.2, 46.8, 0.0005, "EPSG:4326", bordered(60, 40) }, nullptr, nullptr },
        { { "resampled", 60, 40, 10.2, 46.8, 0.0005, "EPSG:4326", bordered(60, 40), false, 33 }, nullptr, nullptr },
        { { "truncated", 200, 200, 10.2, 46.8, 0.0005, "EPSG:4326", plane, true }, "cannot read", "cannot read" },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.raster.name);
        const std::string tif = makeRaster(folder, k.raster);
        const std::string stem = std::string("out-") + k.raster.name;
        const std::string out = folder + "/" + stem;

        const std::string pixelOption
            = k.raster.pixelSize > 0 ? " --pixel-size " + std::to_string(k.raster.pixelSize) : std::string();
        const RasterRun dataset = shell(
            folder, std::string(VELMAROK_MAKEDATASET) + " --tile-edge 16" + pixelOption + " " + out + " " + tif);
        if (k.datasetRefusal) {
            EXPECT_EQ(dataset.exitCode, 1) << dataset.out;
            EXPECT_NE(dataset.err.find(k.datasetRefusal), std::string::npos) << dataset.err;
            EXPECT_TRUE(leftovers(folder, stem).empty()) << "a refused raster left " << leftovers(folder, stem)[0];
        } else {
            ASSERT_EQ(dataset.exitCode, 0) << dataset.err;
            checkDatasetAgainstGdalwarp(folder, tif, out, dataset, k.raster.pixelSize);
        }

        const RasterRun isofield = shell(folder, std::string(VELMAROK_MAKEISOFIELD) + " " + out + ".iso " + tif);
        if (k.isofieldRefusal) {
            EXPECT_EQ(isofield.exitCode, 1);
            EXPECT_NE(isofield.err.find(k.isofieldRefusal), std::string::npos) << isofield.err;
            EXPECT_FALSE(std::filesystem::exists(out + ".iso"));
        } else {
            ASSERT_EQ(isofield.exitCode, 0) << isofield.err;
            if (std::string(k.raster.name) != "global")
                checkHeightsAgainstGdalLocationInfo(folder, k.raster, tif, out + ".iso");
        }
        for (const std::string& name : leftovers(folder, stem))
            EXPECT_EQ(name.find("partial"), std::string::npos) << name;
    }
}

// Next to no-data, heights come from the samples that have one: between a
// valid pixel centre and a no-data one the height stays the valid
// neighbours', never drawn towards the no-data value; a position whose
// nearest sample is no-data has no height.
TEST(RealRasterTools, HeightsNextToNoDataComeFromValidNeighboursOnly)
{
    QTemporaryDir place(QDir::tempPath() + "/rasters-XXXXXX");
    ASSERT_TRUE(place.isValid());
    const std::string folder = place.path().toStdString();
    const Raster raster { "edge", 10, 10, 10.0, 46.0, 0.01, "EPSG:4326",
        [](int c, int r) { return c >= 5 ? kNoData : 210.0 + c + 0.5 * r; } };
    const std::string tif = makeRaster(folder, raster);
    const RasterRun isofield = shell(folder, std::string(VELMAROK_MAKEISOFIELD) + " " + folder + "/edge.iso " + tif);
    ASSERT_EQ(isofield.exitCode, 0) << isofield.err;
    InterpolatingSurface fromIso, fromTif;
    ASSERT_TRUE(fromIso.load(folder + "/edge.iso", true));
    ASSERT_TRUE(fromTif.load(tif, false));
    const double north = 46.1;
    for (const InterpolatingSurface* surface : { &fromIso, &fromTif }) {
        for (int r = 1; r < 9; ++r) {
            const float lat = float(north - (r + 0.5) * 0.01);
            float height = 0;
            // 0.3 of a pixel from the last valid centre (column 4) towards column 5.
            ASSERT_TRUE(surface->getHeight({ lat, float(10.0 + 4.8 * 0.01) }, 0, height));
            EXPECT_NEAR(height, 214.0 + 0.5 * r, 0.06) << "row " << r;
            ASSERT_TRUE(surface->getHeight({ lat, float(10.0 + 4.8 * 0.01) }, 1, height));
            EXPECT_NEAR(height, 214.0 + 0.5 * r, 0.06) << "bicubic, row " << r;
            // 0.3 of a pixel from the no-data centre (column 5).
            EXPECT_FALSE(surface->getHeight({ lat, float(10.0 + 5.2 * 0.01) }, 0, height)) << height;
            EXPECT_FALSE(surface->contains({ lat, float(10.0 + 5.2 * 0.01) }));
            // Asked to treat no-data as a miss, a window touching it fails.
            EXPECT_FALSE(surface->getHeight({ lat, float(10.0 + 4.8 * 0.01) }, 0x10000, height));
        }
    }
}

// The computed texture of a low region (140 .. 550 m): the alpine bands
// alone paint it one green; with the region's own height range the ramp
// and the steepened shading show its relief. Both pictures are saved.
TEST(RealRasterTools, ComputedTextureShowsTheReliefOfALowRegion)
{
    const int size = 256;
    const double pixel = 30.0;
    auto height = [&](int x, int y) {
        const double u = x * pixel / 1000.0, v = y * pixel / 1000.0;
        return 345.0 + 150.0 * std::sin(u * 0.9) * std::cos(v * 0.7) + 55.0 * std::sin(u * 2.3 + v * 1.7);
    };
    double lowest = 1e9, highest = -1e9;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            lowest = std::min(lowest, height(x, y));
            highest = std::max(highest, height(x, y));
        }
    ASSERT_GT(lowest, 130.0);
    ASSERT_LT(highest, 560.0);
    auto paint = [&](const datasetmaker::HeightRange& range) {
        QImage image(size, size, QImage::Format_RGB32);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const double dzdx = (height(x + 1, y) - height(x - 1, y)) / (2 * pixel);
                const double dzdy = (height(x, y - 1) - height(x, y + 1)) / (2 * pixel);
                std::uint8_t rgb[3];
                datasetmaker::terrainColour(height(x, y), dzdx, dzdy, rgb, range);
                image.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
            }
        return image;
    };
    // How far apart the colours of the lowest and the highest fifth of the
    // region lie (the shading averages out over each).
    auto lowToHigh = [&](const QImage& image) {
        double low[3] = { 0, 0, 0 }, high[3] = { 0, 0, 0 };
        int lows = 0, highs = 0;
        const double span = highest - lowest;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb c = image.pixel(x, y);
                const double h = height(x, y);
                double* sum = h < lowest + 0.2 * span ? low : h > highest - 0.2 * span ? high : nullptr;
                if (!sum)
                    continue;
                (sum == low ? lows : highs)++;
                sum[0] += qRed(c);
                sum[1] += qGreen(c);
                sum[2] += qBlue(c);
            }
        return std::hypot(low[0] / lows - high[0] / highs, low[1] / lows - high[1] / highs,
            low[2] / lows - high[2] / highs);
    };
    const QImage before = paint({});
    const QImage after = paint({ lowest, highest });
    const QString pictures = QString(VELMAROK_PROGRAM_PICTURES) + "/..";
    QDir().mkpath(pictures);
    before.save(pictures + "/low-region-alpine-bands.png");
    after.save(pictures + "/low-region-own-range.png");
    const double a = lowToHigh(before), b = lowToHigh(after);
    EXPECT_LT(a, 15.0) << "the alpine bands alone paint low and high ground alike";
    EXPECT_GT(b, 60.0) << "before " << a << ", after " << b;

    // Where heights are alpine the bands stay: snow on a gentle 2800 m slope.
    std::uint8_t rgb[3];
    datasetmaker::terrainColour(2800, 0.05, 0.05, rgb, { 600, 3200 });
    EXPECT_GT(rgb[2], 200);
}
