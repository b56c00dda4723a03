// Densifying paths over a surface, draping OGR lines on the terrain, path
// lengths and the simplification of polylines and OGR geometries.

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPGeometrySimplifier.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPPolylineTools.h"
#include "shapelib/SHPShapefile.h"
#include "tests/CapturedLog.h"

#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A relief of WGS 84 over longitudes 11..11.2, latitudes 47..47.2: hills of
// a few hundred metres on a base of 1500 m.
std::string writeRelief(const std::string& path)
{
    GDALAllRegister();
    const int n = 201;
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), n, n, 1, GDT_Float32, nullptr);
    double transform[6] = { 11.0, 0.001, 0.0, 47.2, 0.0, -0.001 };
    ds->SetGeoTransform(transform);
    OGRSpatialReference reference;
    reference.importFromEPSG(4326);
    ds->SetSpatialRef(&reference);
    std::vector<float> values(std::size_t(n * n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            values[std::size_t(r * n + c)] = float(1500.0 + 300.0 * std::sin(c * 0.05) * std::cos(r * 0.04));
    EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, n, n, values.data(), n, n, GDT_Float32, 0, 0, nullptr),
        CE_None);
    GDALClose(ds);
    return path;
}

Vector3d at(double latitude, double longitude, double height)
{
    Vector3d p;
    shp::defaultShapeDatum().geodeticToCartesian(latitude, longitude, height, p);
    return p;
}

double distance(const Vector3d& a, const Vector3d& b)
{
    const Vector3d d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The identity: a surface of constant height along the path.
const shp::SurfaceFunction flat = [](const Vector3d& p) { return p; };

} // namespace

TEST(PolylineDraping, DensifyingInsertsPointsAtTheStep)
{
    const Vector3d start = at(47.0, 11.0, 1000.0);
    const Vector3d east = shp::defaultShapeDatum().eastVector(47.0, 11.0);
    struct Case {
        double length;
        std::size_t points;
    } cases[] = { { 25.0, 4 }, { 10.05, 2 }, { 9.0, 2 }, { 0.0, 2 } };
    for (const Case& c : cases) {
        std::vector<Vector3d> out;
        ASSERT_TRUE(shp::densifyPath(out, { start, start + east * c.length }, flat, 10.0));
        ASSERT_EQ(out.size(), c.points) << c.length;
        if (c.points == 4) {
            EXPECT_NEAR(distance(out[1], start), 10.0, 1e-6);
            EXPECT_NEAR(distance(out[2], start), 20.0, 1e-6);
        }
        EXPECT_NEAR(distance(out.back(), start), c.length, 1e-6);
    }
}

TEST(PolylineDraping, StepsThatNeverEndAreRefused)
{
    const Vector3d a = at(47.0, 11.0, 0.0), b = at(47.0, 11.001, 0.0);
    for (double step : { 0.0, -1.0, std::nan(""), 1e-9 }) {
        testsupport::CapturedLog log(1);
        std::vector<Vector3d> out { a };
        EXPECT_FALSE(shp::densifyPath(out, { a, b }, flat, step)) << step;
        EXPECT_EQ(out.size(), 1u) << "nothing appended";
        EXPECT_NE(log.take().find("densifyPath"), std::string::npos);
    }
    std::vector<Vector3d> out;
    EXPECT_FALSE(shp::densifyPath(out, {}, flat, 10.0));
}

TEST(PolylineDraping, ALineDrapedOverTheReliefMeetsTheHeightQuery)
{
    QTemporaryDir dir;
    HeightQuery heights(shp::defaultShapeDatum(), 100.0);
    ASSERT_TRUE(heights.addSurface(writeRelief(dir.filePath("relief.tif").toStdString()), 0.0f, false));
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLineString line; // metres of UTM 32, z in tenths of a metre
    line.addPoint(660000.0, 5210000.0, 0.0);
    line.addPoint(660400.0, 5210300.0, 0.0);
    line.addPoint(660900.0, 5210100.0, 0.0);
    const double step = 10.0, scale = 0.1;
    OGRLineString draped;
    ASSERT_TRUE(shp::drapeLineString(draped, line, &heights, step, &utm, scale, false));
    ASSERT_GT(draped.getNumPoints(), 100);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toWgs84(OGRCreateCoordinateTransformation(&utm, &wgs84));
    Vector3d previous;
    for (int i = 0; i < draped.getNumPoints(); ++i) {
        double x = draped.getX(i), y = draped.getY(i), z = draped.getZ(i) * scale;
        ASSERT_TRUE(toWgs84->Transform(1, &x, &y, &z));
        EXPECT_NEAR(z, heights.getHeight(float(y), float(x)), 0.05) << i;
        const Vector3d p = at(y, x, z);
        if (i > 0) {
            EXPECT_LE(distance(p, previous), 1.01 * step + 1e-6) << i;
        }
        previous = p;
    }
    EXPECT_NEAR(draped.getX(0), 660000.0, 1e-3);
    EXPECT_NEAR(draped.getY(draped.getNumPoints() - 1), 5210100.0, 1e-3);

    testsupport::CapturedLog log(1);
    OGRLineString unreferenced;
    EXPECT_FALSE(shp::drapeLineString(unreferenced, line, &heights, step, nullptr, scale, false));
    EXPECT_EQ(unreferenced.getNumPoints(), 3) << "left as it was";
    EXPECT_NE(log.take().find("no spatial reference"), std::string::npos);
}

TEST(PolylineDraping, SimplifyingKeepsThePointsOffTheChord)
{
    const Datum& datum = shp::defaultShapeDatum();
    const Vector3d o = at(47.0, 11.0, 1000.0);
    const Vector3d east = datum.eastVector(47.0, 11.0), up = datum.upVector(47.0, 11.0);
    auto f = [](const Vector3d& v) { return Vector3f(float(v.x), float(v.y), float(v.z)); };
    struct Case {
        const char* what;
        std::vector<Vector3f> in;
        float tolerance;
        std::size_t kept;
    } cases[] = {
        { "two points", { f(o), f(o + east * 100.0) }, 1.0f, 2 },
        { "three collinear", { f(o), f(o + east * 50.0), f(o + east * 100.0) }, 1.0f, 2 },
        { "a bump above the tolerance", { f(o), f(o + east * 50.0 + up * 5.0), f(o + east * 100.0) }, 1.0f, 3 },
        { "a bump within it", { f(o), f(o + east * 50.0 + up * 0.5), f(o + east * 100.0) }, 1.0f, 2 },
    };
    for (const Case& c : cases) {
        std::vector<Vector3f> out;
        shp::simplifyPolyline(c.in, out, datum, c.tolerance);
        EXPECT_EQ(out.size(), c.kept) << c.what;
        EXPECT_EQ(out.front(), c.in.front()) << c.what;
        EXPECT_EQ(out.back(), c.in.back()) << c.what;
    }
}

TEST(PolylineDraping, TheGeometrySimplifierWorksOnLinesOnly)
{
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    OGRLineString line;
    line.addPoint(660000.0, 5210000.0, 10000.0);
    line.addPoint(660050.0, 5210000.0, 10000.0);
    line.addPoint(660100.0, 5210000.0, 10000.0);
    line.assignSpatialReference(&utm);
    shp::SHPGeometrySimplifier simplifier(&line, 0.1);
    ASSERT_TRUE(simplifier.simplify(1.0));
    std::unique_ptr<OGRGeometry> simplified(simplifier.geometry());
    ASSERT_NE(simplified.get(), &line);
    const OGRLineString* kept = simplified->toLineString();
    ASSERT_EQ(kept->getNumPoints(), 2);
    // Single precision at the earth's radius: within a metre.
    EXPECT_NEAR(kept->getX(1), 660100.0, 1.0);
    EXPECT_NEAR(kept->getZ(1), 10000.0, 10.0);

    OGRPolygon polygon;
    testing::internal::CaptureStdout();
    shp::SHPGeometrySimplifier refused(&polygon, 0.1);
    EXPECT_FALSE(refused.simplify(1.0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot simplify this geometry type: POLYGON\n");
    EXPECT_EQ(refused.geometry(), &polygon);
}

namespace {

// A port over fixed cartesian points.
class VertexListPort : public shp::SHPObjectGeometryPort {
public:
    explicit VertexListPort(std::vector<Vector3d> points)
        : m_points(std::move(points))
    {
    }
    void getPoint(Vector3f&, int) const override { }
    void getCartesianPoint(Vector3d& out, int index, const Datum&) const override { out = m_points[std::size_t(index)]; }
    void getRepresentativePosition(Vector3f&) const override { }
    int getNumPoints() const override { return int(m_points.size()); }
    unsigned getGeometryType() const override { return wkbLineString25D; }

private:
    std::vector<Vector3d> m_points;
};

} // namespace

TEST(PolylineDraping, CumulativeLengthsRunAlongTheVertices)
{
    EXPECT_TRUE(shp::cumulativeLengths(VertexListPort({})).empty());
    EXPECT_EQ(shp::cumulativeLengths(VertexListPort({ Vector3d(1, 2, 3) })), std::vector<float> { 0.0f });
    EXPECT_EQ(shp::cumulativeLengths(VertexListPort({ Vector3d(0, 0, 0), Vector3d(3, 4, 0), Vector3d(3, 4, 12) })),
        (std::vector<float> { 0.0f, 5.0f, 17.0f }));
}
