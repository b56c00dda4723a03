// The dataset maker: rasters written with GDAL in another projection become
// UTM datasets whose heights and positions match the raster, orthophotos are
// draped, the generated relief opens with the terrain dataset (every cell
// decodes inside its bounding box), and bad input is refused with a reason.
#include "engine/geo/CoordinateTransform.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/mesh/IndexedTriangleMesh.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/dataset/TerrainPatch.h"
#include "engine/dataset/TextureMapInstantiator.h"
#include "terrain-support/BoundingBoxFile.h"
#include "terrain-support/ImageBuffer.h"
#include "tests/GLTestSupport.h"
#include "tests/foundation/TestSupport.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makedataset/lib/DatasetMaker.h"
#include "tools/makedataset/lib/ReliefModel.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace {

using datasetmaker::MakerOptions;
using datasetmaker::UtmGrid;

// A raster in geographic WGS84 coordinates: lon0 .. lon0 + columns * step,
// lat0 + rows * step .. lat0 (north-up), values value(lon, lat, band) at the
// pixel centres.
void writeGeographicTiff(const std::string& path, double lon0, double lat0, double step, int columns, int rows,
    int bands, GDALDataType type, const std::function<double(double, double, int)>& value, bool withSrs = true)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    ASSERT_NE(driver, nullptr);
    GDALDataset* ds = driver->Create(path.c_str(), columns, rows, bands, type, nullptr);
    ASSERT_NE(ds, nullptr);
    double gt[6] = { lon0, step, 0, lat0 + rows * step, 0, -step };
    ds->SetGeoTransform(gt);
    if (withSrs) {
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        ds->SetSpatialRef(&wgs84);
    }
    std::vector<double> line(static_cast<std::size_t>(columns));
    for (int b = 1; b <= bands; ++b)
        for (int r = 0; r < rows; ++r) {
            const double lat = gt[3] - (r + 0.5) * step;
            for (int c = 0; c < columns; ++c)
                line[std::size_t(c)] = value(lon0 + (c + 0.5) * step, lat, b);
            ASSERT_EQ(ds->GetRasterBand(b)->RasterIO(GF_Write, 0, r, columns, 1, line.data(), columns, 1,
                          GDT_Float64, 0, 0),
                CE_None);
        }
    GDALClose(ds);
}

// GDAL's own transformation of geographic WGS84 into UTM.
Vector2d utmOf(double lon, double lat, int zone)
{
    OGRSpatialReference wgs84, utm;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    utm.SetWellKnownGeogCS("WGS84");
    utm.SetUTM(zone, TRUE);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&wgs84, &utm));
    double x = lon, y = lat;
    EXPECT_TRUE(t && t->Transform(1, &x, &y));
    return { x, y };
}

// Requests cells of one channel and hands each instance to `look`.
template <typename Look>
void withCells(TerrainDataset& terrain, const char* channel, const std::vector<std::array<std::uint32_t, 3>>& cells,
    Look look)
{
    const unsigned index = unsigned(terrain.channelIndex(channel));
    std::vector<void*> instances(cells.size(), nullptr);
    terrain.nextRequestFrame();
    for (std::size_t i = 0; i < cells.size(); ++i)
        ASSERT_TRUE(terrain.requestNode(index, cells[i][0], cells[i][1], cells[i][2], 0, &instances[i], 1.0f, true));
    terrain.completeRequestsAll();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(testing::Message() << channel << " cell " << cells[i][0] << " " << cells[i][1] << " " << cells[i][2]);
        ASSERT_NE(instances[i], nullptr);
        look(cells[i], instances[i]);
    }
    for (std::size_t i = 0; i < cells.size(); ++i)
        terrain.releaseNode(index, cells[i][0], cells[i][1], cells[i][2], instances[i]);
    terrain.completeRequestsAll();
}

// Height in metres of a decoded patch at cell fractions (fx, fy), from the
// lattice vertices around the point (the surface is a full grid), and the
// cell's width in metres.
double patchHeight(const TerrainPatch& patch, std::uint32_t tileEdge, double fx, double fy, double cellWidth)
{
    const auto& mesh = *patch.mesh();
    std::map<std::pair<long, long>, double> at;
    const float* p = mesh.positions();
    for (std::uint32_t v = 0; v < mesh.vertexCount(); ++v)
        at.emplace(std::make_pair(std::lround(p[3 * v] * tileEdge), std::lround(-p[3 * v + 1] * tileEdge)),
            p[3 * v + 2]);
    const double u = fx * tileEdge, w = fy * tileEdge;
    const long i = long(std::floor(u)), j = long(std::floor(w));
    auto z = [&](long a, long b) {
        auto found = at.find({ a, b });
        return found == at.end() ? NAN : found->second;
    };
    const double tx = u - i, ty = w - j;
    const double top = z(i, j) * (1 - tx) + (tx > 0 ? z(i + 1, j) * tx : 0);
    const double bottom = ty > 0 ? z(i, j + 1) * (1 - tx) + (tx > 0 ? z(i + 1, j + 1) * tx : 0) : 0;
    return (top * (1 - ty) + bottom * ty) * cellWidth;
}

struct Made {
    UtmGrid grid;
    std::unique_ptr<datasetmaker::SampleGrid> heights, image;
};

} // namespace

// A height raster in geographic WGS84 becomes a UTM 32 dataset: the corners
// of the raster lie where GDAL puts them, inside the dataset, and the
// decoded patches give the raster's heights there.
TEST(DatasetMaker, GeographicRasterBecomesAUtmDatasetWithTheRastersCornersAndHeights)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    TempDir dir;
    // 0.06 x 0.04 degrees near 10.2 E 46.8 N, a plane rising to the north-east.
    const double lon0 = 10.20, lat0 = 46.80, step = 0.0005;
    const int columns = 120, rows = 80;
    auto height = [&](double lon, double lat) { return 1200.0 + 9000.0 * (lon - lon0) + 15000.0 * (lat - lat0); };
    writeGeographicTiff(dir.file("dem.tif"), lon0, lat0, step, columns, rows, 1, GDT_Float32,
        [&](double lon, double lat, int) { return height(lon, lat); });

    std::string error;
    Made made;
    made.heights = datasetmaker::openHeightRaster(dir.file("dem.tif"), {}, made.grid, &error);
    ASSERT_NE(made.heights, nullptr) << error;
    EXPECT_EQ(made.grid.zone, 32);
    EXPECT_FALSE(made.grid.south);
    MakerOptions options;
    options.tileEdge = 32;
    options.threads = 3;
    options.codec = datasetmaker::TextureCodec::Png;
    // Every sample kept: the heights are read back at lattice points.
    options.maxError = -1;
    datasetmaker::MakerResult result;
    const std::string out = dir.file("dem");
    ASSERT_TRUE(datasetmaker::makeDataset(out, *made.heights, made.grid, nullptr, options, {}, &result, &error))
        << error;
    EXPECT_GT(result.cells, 1u);

    TerrainDataset terrain;
    ASSERT_TRUE(terrain.open(out));
    const GeoRefFactory& geo = *terrain.geoRefFactory();
    const CoordinateTransform& transform = *terrain.coordinateTransform();
    const std::uint32_t finest = geo.levels - 1;
    const double pixel = made.grid.pixelX;
    // The pixel centres at the raster's corners, and its centre. Beyond the
    // raster's edge (the UTM grid is wider than the turned raster) the
    // surface runs on level, so next to a corner the heights may be off by
    // the slope over a sample.
    const double slope = std::hypot(9000.0 / (111320.0 * std::cos(46.82 * M_PI / 180)), 15000.0 / 111132.0);
    const double edgeTolerance = slope * made.grid.pixelX;
    const double corners[5][3] = { { lon0 + step / 2, lat0 + (rows - 0.5) * step, edgeTolerance },
        { lon0 + (columns - 0.5) * step, lat0 + (rows - 0.5) * step, edgeTolerance },
        { lon0 + step / 2, lat0 + step / 2, edgeTolerance },
        { lon0 + (columns - 0.5) * step, lat0 + step / 2, edgeTolerance },
        { lon0 + columns / 2 * step, lat0 + rows / 2 * step, 0.3 } };
    for (const auto& corner : corners) {
        SCOPED_TRACE(testing::Message() << "point " << corner[0] << " " << corner[1]);
        const Vector2d expected = utmOf(corner[0], corner[1], 32);
        Vector2d projected;
        ASSERT_TRUE(transform.geodeticToProjected(GeodCoordd { corner[1], corner[0] }, projected));
        EXPECT_NEAR(projected.x, expected.x, 0.01);
        EXPECT_NEAR(projected.y, expected.y, 0.01);
        // Inside the dataset's raster (a pixel of slack for the warp's bounds).
        const double col = (expected.x - geo.origin().x) / pixel, row = (geo.origin().y - expected.y) / pixel;
        ASSERT_GE(col, -1.0);
        ASSERT_GE(row, -1.0);
        ASSERT_LE(col, made.grid.width);
        ASSERT_LE(row, made.grid.height);
        // The height there: the finest cell holding the point, its patch
        // interpolated.
        const double c = std::clamp(col, 0.0, double(made.grid.width - 1) - 1e-6);
        const double r = std::clamp(row, 0.0, double(made.grid.height - 1) - 1e-6);
        const std::uint32_t x = std::uint32_t(c / options.tileEdge), y = std::uint32_t(r / options.tileEdge);
        withCells(terrain, "geometry", { { x, y, finest } }, [&](const auto&, void* instance) {
            const double z = patchHeight(*static_cast<TerrainPatch*>(instance), options.tileEdge,
                c / options.tileEdge - x, r / options.tileEdge - y, options.tileEdge * pixel);
            EXPECT_NEAR(z, height(corner[0], corner[1]), corner[2]);
        });
        // The dataset's own georeference puts that point back on the corner.
        const GeodCoordd back
            = geo.cellToGeodetic(x, y, finest, float(col / options.tileEdge - x), float(row / options.tileEdge - y));
        EXPECT_NEAR(back.lon, corner[0], 1e-6);
        EXPECT_NEAR(back.lat, corner[1], 1e-6);
    }
}

// The generated relief opens with the terrain dataset; every geometry cell
// decodes with its heights inside the cell's bounding box, the patches
// follow the relief, and the computed texture shows snow on the peaks and
// green in the valleys.
TEST(DatasetMaker, GeneratedReliefOpensAndEveryCellLiesInItsBox)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    TempDir dir;
    const datasetmaker::ReliefExtent extent;
    UtmGrid grid;
    const auto relief = datasetmaker::makeReliefGrid(extent, 40.0, grid);
    EXPECT_EQ(grid.width, 501);
    EXPECT_EQ(grid.zone, 32);
    MakerOptions options;
    options.tileEdge = 64;
    options.threads = 4;
    options.codec = datasetmaker::TextureCodec::Png;
    std::uint64_t lastDone = 0, calls = 0;
    std::string error;
    datasetmaker::MakerResult result;
    const std::string out = dir.file("relief");
    ASSERT_TRUE(datasetmaker::makeDataset(out, *relief, grid, nullptr, options,
        [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_GE(done, lastDone);
            EXPECT_LE(done, total);
            lastDone = done;
            ++calls;
        },
        &result, &error))
        << error;
    EXPECT_EQ(lastDone, result.cells);
    EXPECT_GE(calls, 2u);
    // 500 pixels of 40 m in tiles of 64: 8 x 8 tiles, 4 levels, 85 cells.
    EXPECT_EQ(result.levels, 4u);
    EXPECT_EQ(result.cells, 85u);
    EXPECT_LT(result.minHeight, 1000.0f);
    EXPECT_GT(result.maxHeight, 3000.0f);

    TerrainDataset terrain;
    ASSERT_TRUE(terrain.open(out));
    ASSERT_NE(terrain.boundingBoxFactory(), nullptr);
    BoundingBoxFile boxes;
    ASSERT_TRUE(boxes.read(out + ".bb"));
    const GeoRefFactory& geo = *terrain.geoRefFactory();
    std::vector<std::array<std::uint32_t, 3>> cells;
    for (std::uint32_t level = 0; level < geo.levels; ++level)
        for (std::uint32_t y = 0; y < (1u << level); ++y)
            for (std::uint32_t x = 0; x < (1u << level); ++x)
                if (geo.contains(x, y, level, true))
                    cells.push_back({ x, y, level });
    ASSERT_EQ(cells.size(), 85u);
    withCells(terrain, "geometry", cells, [&](const std::array<std::uint32_t, 3>& cell, void* instance) {
        const auto* patch = static_cast<TerrainPatch*>(instance);
        min_max_t range {};
        ASSERT_TRUE(boxes.getBoundingBox(cell[0], cell[1], cell[2], range.min, range.max));
        const double width = double(options.tileEdge << (geo.levels - 1 - cell[2])) * grid.pixelX;
        const auto& mesh = *patch->mesh();
        const std::uint32_t surface = mesh.vertexCount() - (patch->splitIndex() / 6); // without the skirt
        double lo = 1e9, hi = -1e9;
        for (std::uint32_t v = 0; v < surface; ++v) {
            lo = std::min(lo, mesh.positions()[3 * v + 2] * width);
            hi = std::max(hi, mesh.positions()[3 * v + 2] * width);
        }
        EXPECT_GE(lo, range.min - 0.1 * (1 << (geo.levels - 1 - cell[2])));
        EXPECT_LE(hi, range.max + 0.1 * (1 << (geo.levels - 1 - cell[2])));
        // The patch's north-west corner is the relief's height there.
        const Vector2d nw = geo.cellToProjected(cell[0], cell[1], cell[2], 0, 0);
        EXPECT_NEAR(mesh.positions()[2] * width, datasetmaker::reliefHeight(extent, nw.x, nw.y),
            0.1 * (1 << (geo.levels - 1 - cell[2])));
    });

    // The root texture: the whole relief in one tile.
    withCells(terrain, "texturemap", { { 0, 0, 0 } }, [&](const auto&, void* instance) {
        auto* texture = dynamic_cast<TextureMapInstantiator*>(static_cast<TextureMap*>(instance));
        ASSERT_NE(texture, nullptr);
        const ImageBuffer* image = texture->decodedImage();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width(), 2 * options.tileEdge);
        QImage picture(int(image->width()), int(image->height()), QImage::Format_RGB888);
        for (std::uint32_t y = 0; y < image->height(); ++y)
            std::copy_n(image->row(y), image->rowBytes(), picture.scanLine(int(y)));
        testsupport::savePicture(picture.scaled(512, 512), "DatasetMaker_reliefTexture");
        // Brightness around the highest peak (28 % east, 30 % south) and in
        // the main valley (50 % east, 55 % south); green in the valley.
        auto mean = [&](double u, double v, int channel) {
            double sum = 0;
            int count = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    const int x = int(u * 2 * options.tileEdge * (grid.width - 1) / (options.tileEdge * 8.0)) + dx;
                    const int y = int(v * 2 * options.tileEdge * (grid.height - 1) / (options.tileEdge * 8.0)) + dy;
                    sum += image->row(std::uint32_t(y))[x * 3 + channel];
                    ++count;
                }
            return sum / count;
        };
        const double peak = mean(0.28, 0.30, 0) + mean(0.28, 0.30, 1) + mean(0.28, 0.30, 2);
        const double valley = mean(0.52, 0.62, 0) + mean(0.52, 0.62, 1) + mean(0.52, 0.62, 2);
        EXPECT_GT(peak, valley + 150);
        EXPECT_GT(mean(0.52, 0.62, 1), mean(0.52, 0.62, 2));
    });
}

// The cells along the relief's east and south edges end at its last
// samples: no vertex lies beyond the relief, where the samples would repeat
// the edge's and draw streaks (the engine rounds the width up to whole
// tiles), and the cells still reach the edge.
TEST(DatasetMaker, EdgeCellsEndAtTheReliefsLastSamples)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    TempDir dir;
    const datasetmaker::ReliefExtent extent;
    UtmGrid grid;
    // 300 pixels of 66.67 m in tiles of 64: partial tiles at the east and
    // south edges, also at the coarser levels.
    const auto relief = datasetmaker::makeReliefGrid(extent, 20000.0 / 300, grid);
    ASSERT_EQ(grid.width, 301);
    MakerOptions options;
    options.tileEdge = 64;
    options.threads = 2;
    options.codec = datasetmaker::TextureCodec::Png;
    std::string error;
    const std::string out = dir.file("relief");
    ASSERT_TRUE(datasetmaker::makeDataset(out, *relief, grid, nullptr, options, {}, nullptr, &error)) << error;

    TerrainDataset terrain;
    ASSERT_TRUE(terrain.open(out));
    const GeoRefFactory& geo = *terrain.geoRefFactory();
    const double east = extent.originX + extent.size, south = extent.originY - extent.size;
    std::vector<std::array<std::uint32_t, 3>> cells;
    for (std::uint32_t level = 0; level < geo.levels; ++level)
        for (std::uint32_t y = 0; y < (1u << level); ++y)
            for (std::uint32_t x = 0; x < (1u << level); ++x) {
                if (!geo.contains(x, y, level, true))
                    continue;
                const Vector2d se = geo.cellToProjected(x, y, level, 1.0f, 1.0f);
                if (se.x > east - 1.0 || se.y < south + 1.0)
                    cells.push_back({ x, y, level });
            }
    ASSERT_GE(cells.size(), 6u);
    withCells(terrain, "geometry", cells, [&](const std::array<std::uint32_t, 3>& cell, void* instance) {
        const auto* patch = static_cast<TerrainPatch*>(instance);
        const auto& mesh = *patch->mesh();
        const std::uint32_t surface = mesh.vertexCount() - (patch->splitIndex() / 6); // without the skirt
        double eastmost = -1e300, southmost = 1e300;
        for (std::uint32_t v = 0; v < surface; ++v) {
            const float* p = mesh.positions() + 3 * v;
            const Vector2d at = geo.cellToProjected(cell[0], cell[1], cell[2], p[0], -p[1]);
            eastmost = std::max(eastmost, at.x);
            southmost = std::min(southmost, at.y);
        }
        const Vector2d se = geo.cellToProjected(cell[0], cell[1], cell[2], 1.0f, 1.0f);
        // A coarse cell samples every 2^shift-th height: it may end one
        // of its sample steps short of the edge.
        const double step = double(1u << (geo.levels - 1 - cell[2])) * grid.pixelX;
        EXPECT_LE(eastmost, east + 1.0);
        EXPECT_GE(southmost, south - 1.0);
        if (se.x > east) {
            EXPECT_GT(eastmost, east - step - 1.0);
        }
        if (se.y < south) {
            EXPECT_LT(southmost, south + step + 1.0);
        }
    });

    // The textures of the cells along the south edge, stretched over the
    // covered part by the engine, show the relief down to their last row:
    // no run of equal rows (the edge's samples repeated) at their foot.
    std::vector<std::array<std::uint32_t, 3>> southern;
    for (const auto& cell : cells)
        if (geo.cellToProjected(cell[0], cell[1], cell[2], 0.0f, 1.0f).y < south - 1.0)
            southern.push_back(cell);
    ASSERT_FALSE(southern.empty());
    withCells(terrain, "texturemap", southern, [&](const std::array<std::uint32_t, 3>& cell, void* instance) {
        auto* texture = dynamic_cast<TextureMapInstantiator*>(static_cast<TextureMap*>(instance));
        ASSERT_NE(texture, nullptr);
        const ImageBuffer* image = texture->decodedImage();
        ASSERT_NE(image, nullptr);
        int equalRows = 0;
        for (std::uint32_t y = image->height() / 2; y + 1 < image->height(); ++y)
            equalRows += std::equal(image->row(y), image->row(y) + image->rowBytes(), image->row(y + 1)) ? 1 : 0;
        EXPECT_LT(equalRows, 2) << cell[0] << " " << cell[1] << " " << cell[2];
    });
}

// An orthophoto is reprojected onto the same grid and draped: its colours
// arrive in the texture cells where the photo has them.
TEST(DatasetMaker, OrthophotoColoursTheTexture)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    TempDir dir;
    const double lon0 = 10.20, lat0 = 46.80, step = 0.0005;
    writeGeographicTiff(dir.file("dem.tif"), lon0, lat0, step, 60, 60, 1, GDT_Float32,
        [](double, double, int) { return 1500.0; });
    // West half red, east half blue, at four times the resolution.
    writeGeographicTiff(dir.file("photo.tif"), lon0, lat0, step / 4, 240, 240, 3, GDT_Byte,
        [&](double lon, double, int band) {
            const bool west = lon < lon0 + 30 * step;
            return band == 1 ? (west ? 220.0 : 10.0) : band == 3 ? (west ? 10.0 : 220.0) : 30.0;
        });
    std::string error;
    UtmGrid grid;
    const auto heights = datasetmaker::openHeightRaster(dir.file("dem.tif"), {}, grid, &error);
    ASSERT_NE(heights, nullptr) << error;
    const auto photo = datasetmaker::openImageRaster(dir.file("photo.tif"), datasetmaker::textureGridOf(grid), &error);
    ASSERT_NE(photo, nullptr) << error;
    MakerOptions options;
    options.tileEdge = 16;
    options.codec = datasetmaker::TextureCodec::Png;
    const std::string out = dir.file("photo");
    ASSERT_TRUE(datasetmaker::makeDataset(out, *heights, grid, photo.get(), options, {}, nullptr, &error)) << error;

    TerrainDataset terrain;
    ASSERT_TRUE(terrain.open(out));
    const GeoRefFactory& geo = *terrain.geoRefFactory();
    const std::uint32_t finest = geo.levels - 1;
    // Points a quarter and three quarters across the photo, in the middle row.
    for (const auto& [fraction, red] : { std::pair<double, bool> { 0.25, true }, { 0.75, false } }) {
        const Vector2d at = utmOf(lon0 + fraction * 60 * step, lat0 + 30 * step, 32);
        const double col = (at.x - geo.origin().x) / grid.pixelX * 2, row = (geo.origin().y - at.y) / grid.pixelX * 2;
        const std::uint32_t texels = 2 * options.tileEdge;
        const std::uint32_t x = std::uint32_t(col / texels), y = std::uint32_t(row / texels);
        withCells(terrain, "texturemap", { { x, y, finest } }, [&](const auto&, void* instance) {
            auto* texture = dynamic_cast<TextureMapInstantiator*>(static_cast<TextureMap*>(instance));
            ASSERT_NE(texture, nullptr);
            const ImageBuffer* image = texture->decodedImage();
            ASSERT_NE(image, nullptr);
            const std::uint8_t* pixel
                = image->row(std::uint32_t(row) - y * texels) + (std::uint32_t(col) - x * texels) * 3;
            EXPECT_NEAR(pixel[0], red ? 220 : 10, 3);
            EXPECT_NEAR(pixel[1], 30, 3);
            EXPECT_NEAR(pixel[2], red ? 10 : 220, 3);
        });
    }
}

// Rasters and options that cannot make a dataset are refused with a reason,
// and nothing is written.
TEST(DatasetMaker, RefusesBadInputWithAReason)
{
    TempDir dir;
    writeGeographicTiff(dir.file("nosrs.tif"), 10.2, 46.8, 0.001, 8, 8, 1, GDT_Float32,
        [](double, double, int) { return 1.0; }, false);
    writeGeographicTiff(dir.file("good.tif"), 10.2, 46.8, 0.001, 8, 8, 1, GDT_Float32,
        [](double, double, int) { return 1.0; });
    TempDir::write(dir.file("text.tif"), { 'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f' });
    struct Case {
        std::string raster;
        datasetmaker::GdalInputOptions input;
        std::string message;
    };
    datasetmaker::GdalInputOptions tiny;
    tiny.pixelSize = 0.0001; // some 7 million samples per side
    const Case cases[] = {
        { "missing.tif", {}, "cannot open" },
        { "text.tif", {}, "cannot open" },
        { "nosrs.tif", {}, "no projection" },
        { "good.tif", tiny, "outside 2 .. 1048576" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raster);
        std::string error;
        UtmGrid grid;
        EXPECT_EQ(datasetmaker::openHeightRaster(dir.file(c.raster), c.input, grid, &error), nullptr);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }

    std::string error;
    UtmGrid grid;
    const auto heights = datasetmaker::openHeightRaster(dir.file("good.tif"), {}, grid, &error);
    ASSERT_NE(heights, nullptr) << error;
    MakerOptions options;
    options.tileEdge = 100;
    EXPECT_FALSE(datasetmaker::makeDataset(dir.file("bad"), *heights, grid, nullptr, options, {}, nullptr, &error));
    EXPECT_NE(error.find("tile edge"), std::string::npos) << error;
    options.tileEdge = 16;
    UtmGrid other = grid;
    other.width += 1;
    EXPECT_FALSE(datasetmaker::makeDataset(dir.file("bad"), *heights, other, nullptr, options, {}, nullptr, &error));
    EXPECT_NE(error.find("does not match"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.wb")));
}

// A run that fails while cells are written leaves no dataset behind, nor
// spoils the one an earlier run made under the same name.
TEST(DatasetMaker, AFailedRunLeavesNothingAndKeepsTheEarlierDataset)
{
    class FailingGrid : public datasetmaker::SampleGrid {
    public:
        explicit FailingGrid(int goodReads)
            : m_left(goodReads)
        {
            width = height = 100;
            pixelX = 10;
            pixelY = -10;
        }
        bool sample(std::int64_t, std::int64_t, std::uint32_t cols, std::uint32_t rows, std::uint32_t,
            float* out, std::string* error) const override
        {
            if (m_left-- <= 0) {
                *error = "the disk went away";
                return false;
            }
            std::fill(out, out + std::size_t(cols) * rows, 500.0f);
            return true;
        }

    private:
        mutable std::atomic<int> m_left;
    };
    TempDir dir;
    UtmGrid grid;
    grid.width = grid.height = 100;
    MakerOptions options;
    options.tileEdge = 16;
    options.threads = 1;
    const std::string out = dir.file("made");
    std::string error;
    ASSERT_TRUE(datasetmaker::makeDataset(out, FailingGrid(1000), grid, nullptr, options, {}, nullptr, &error))
        << error;
    const auto before = std::filesystem::file_size(out + ".wb");

    EXPECT_FALSE(datasetmaker::makeDataset(out, FailingGrid(5), grid, nullptr, options, {}, nullptr, &error));
    EXPECT_NE(error.find("the disk went away"), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::file_size(out + ".wb"), before) << "the earlier dataset is kept whole";
    EXPECT_FALSE(datasetmaker::makeDataset(dir.file("fresh"), FailingGrid(5), grid, nullptr, options, {}, nullptr,
        &error));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("fresh", 0), std::string::npos)
            << "left behind: " << entry.path();
}
