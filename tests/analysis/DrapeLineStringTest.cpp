// Lines laid onto the terrain: the subdivision into steps, the heights of
// the height query, the way back into the layer's coordinates (checked
// with cs2cs) and the z scale.
#include "terrain/analysis/DrapeLineString.h"

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A GeoTIFF of longitude/latitude 10..12 east, 46..48 north whose height
// is the plane 1000 + 200·(lon − 10) + 100·(lat − 46) (bilinear reads of a
// plane are exact).
std::string writePlane(const QTemporaryDir& dir, bool flat)
{
    GDALAllRegister();
    const std::string path = dir.filePath(flat ? "flat.tif" : "plane.tif").toStdString();
    const int size = 200;
    GDALDataset* data = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        path.c_str(), size, size, 1, GDT_Float32, nullptr);
    double transform[6] = { 10.0, 2.0 / size, 0.0, 48.0, 0.0, -2.0 / size };
    data->SetGeoTransform(transform);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    data->SetSpatialRef(&wgs84);
    std::vector<float> heights(std::size_t(size) * size);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const double lon = 10.0 + (c + 0.5) * 2.0 / size;
            const double lat = 48.0 - (r + 0.5) * 2.0 / size;
            heights[std::size_t(r) * size + c] = flat ? 1000.0f : float(1000.0 + 200.0 * (lon - 10.0) + 100.0 * (lat - 46.0));
        }
    EXPECT_EQ(data->GetRasterBand(1)->RasterIO(
                  GF_Write, 0, 0, size, size, heights.data(), size, size, GDT_Float32, 0, 0, nullptr),
        CE_None);
    GDALClose(data);
    return path;
}

OGRSpatialReference reference(int epsg)
{
    OGRSpatialReference out;
    out.importFromEPSG(epsg);
    out.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return out;
}

// Degrees of latitude for metres along a meridian of the scene's sphere.
double northDegrees(double metres)
{
    return metres / 6378137.0 * 180.0 / M_PI;
}

struct Case {
    const char* what;
    std::vector<double> northMetres; // the input points, north of 47°N 11°E
    float step;
    char stop;
    int expectedPoints;
};

class DrapeCases : public ::testing::TestWithParam<Case> {
};

TEST_P(DrapeCases, SubdividesBySteps)
{
    const Case& c = GetParam();
    OGRSpatialReference lonLat = reference(4326);
    OGRLineString in;
    in.assignSpatialReference(&lonLat);
    for (double m : c.northMetres)
        in.addPoint(11.0, 47.0 + northDegrees(m), 0.0);
    OGRLineString out;
    out.addPoint(1.0, 2.0, 3.0); // removed
    const char stop = c.stop;
    drapeLineString(&out, in, nullptr, c.step, &lonLat, 1.0f, &stop);
    EXPECT_EQ(out.getNumPoints(), c.expectedPoints) << c.what;
    EXPECT_EQ(out.getSpatialReference(), in.getSpatialReference()) << c.what;
    if (out.getNumPoints() > 0) {
        EXPECT_NEAR(out.getY(0), 47.0 + northDegrees(c.northMetres.front()), 1e-9) << c.what;
        if (c.stop == 0) {
            EXPECT_NEAR(out.getY(out.getNumPoints() - 1), 47.0 + northDegrees(c.northMetres.back()), 1e-9) << c.what;
        }
    }
    // Every piece is one step long, except the one before an input point.
    for (int i = 1; c.step > 0.0f && i + 1 < out.getNumPoints(); ++i) {
        const double metres = (out.getY(i) - out.getY(i - 1)) / northDegrees(1.0);
        if (std::fabs(out.getY(i) - 47.0 - northDegrees(c.northMetres.back())) > 1e-9) {
            EXPECT_NEAR(metres, c.step, 1e-3) << c.what << " piece " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DrapeCases,
    ::testing::Values(Case { "an empty line", {}, 25.0f, 0, 0 }, Case { "one point", { 0.0 }, 25.0f, 0, 1 },
        Case { "shorter than step times root 1.02 (25.24 m)", { 0.0, 25.2 }, 25.0f, 0, 2 },
        Case { "just longer than step times root 1.02", { 0.0, 25.3 }, 25.0f, 0, 3 },
        Case { "100 m at 25 m: start, three, end", { 0.0, 100.0 }, 25.0f, 0, 5 },
        Case { "two segments, each subdivided", { 0.0, 100.0, 150.0 }, 25.0f, 0, 7 },
        Case { "the stop flag leaves the first point", { 0.0, 100.0, 150.0 }, 25.0f, 1, 1 },
        Case { "a step of 0 takes the default 25 m and ends", { 0.0, 100.0 }, 0.0f, 0, 5 },
        Case { "a negative step takes the default too", { 0.0, 100.0 }, -4.0f, 0, 5 }));

// The draped points of a line in UTM zone 32 lie on the height query's
// plane where cs2cs puts them, and the first and last are the input's.
TEST(DrapeLineString, PointsMeetTheHeightQueryWhereCs2csPutsThem)
{
    QTemporaryDir dir;
    HeightQuery heights(Datum::sphere(6378137.0), 0.0);
    ASSERT_TRUE(heights.addSurface(writePlane(dir, false), 0.0f, false));
    OGRSpatialReference utm = reference(32632);
    OGRLineString in;
    in.assignSpatialReference(&utm);
    in.addPoint(652000.0, 5207000.0, 0.0);
    in.addPoint(652700.0, 5207400.0, 0.0);
    in.addPoint(652900.0, 5206800.0, 0.0);
    const float zScale = 0.1f;
    OGRLineString out;
    drapeLineString(&out, in, &heights, 25.0f, &utm, zScale, nullptr);
    ASSERT_GT(out.getNumPoints(), 40);
    EXPECT_NEAR(out.getX(0), 652000.0, 0.01);
    EXPECT_NEAR(out.getY(0), 5207000.0, 0.01);
    EXPECT_NEAR(out.getX(out.getNumPoints() - 1), 652900.0, 0.01);
    EXPECT_NEAR(out.getY(out.getNumPoints() - 1), 5206800.0, 0.01);

    std::ostringstream points;
    points.precision(12);
    for (int i = 0; i < out.getNumPoints(); ++i)
        points << out.getX(i) << " " << out.getY(i) << "\n";
    QProcess cs2cs;
    cs2cs.start(QStringLiteral("cs2cs"), { "-f", "%.10f", "EPSG:32632", "EPSG:4326" });
    ASSERT_TRUE(cs2cs.waitForStarted(10000)) << "cs2cs (proj-bin) is needed";
    cs2cs.write(points.str().c_str());
    cs2cs.closeWriteChannel();
    ASSERT_TRUE(cs2cs.waitForFinished(30000));
    std::istringstream answer(cs2cs.readAllStandardOutput().toStdString());
    for (int i = 0; i < out.getNumPoints(); ++i) {
        double lat = 0.0, lon = 0.0, h = 0.0;
        ASSERT_TRUE(answer >> lat >> lon >> h) << "line " << i;
        const float expected = heights.getHeightAt(GeodCoordf(float(lat), float(lon)), 0.0f, true);
        const double plane = 1000.0 + 200.0 * (lon - 10.0) + 100.0 * (lat - 46.0);
        EXPECT_NEAR(out.getZ(i) * zScale, expected, 0.05) << "point " << i;
        // The plane itself, within the half pixel the query places samples by.
        EXPECT_NEAR(out.getZ(i) * zScale, plane, 1.0) << "point " << i;
    }
}

// Heights go back divided by the z scale (its reciprocal, not a fixed 10).
TEST(DrapeLineString, HeightsAreDividedByTheZScale)
{
    QTemporaryDir dir;
    HeightQuery heights(Datum::sphere(6378137.0), 0.0);
    ASSERT_TRUE(heights.addSurface(writePlane(dir, true), 0.0f, false));
    OGRSpatialReference lonLat = reference(4326);
    for (float zScale : { 0.1f, 0.5f, 1.0f }) {
        OGRLineString in;
        in.addPoint(11.0, 47.0, 0.0);
        in.addPoint(11.0, 47.0 + northDegrees(60.0), 0.0);
        OGRLineString out;
        drapeLineString(&out, in, &heights, 25.0f, &lonLat, zScale, nullptr);
        ASSERT_EQ(out.getNumPoints(), 4) << zScale;
        for (int i = 0; i < out.getNumPoints(); ++i)
            EXPECT_NEAR(out.getZ(i), 1000.0 / zScale, 0.01 / zScale) << zScale;
    }
}

} // namespace
