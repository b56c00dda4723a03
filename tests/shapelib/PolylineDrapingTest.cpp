// Densifying paths over a surface, draping OGR lines on the terrain, path
// lengths and the simplification of polylines and OGR geometries.

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPGeometrySimplifier.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPPolylineTools.h"
#include "shapelib/SHPShapefile.h"
#include "tests/CapturedLog.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A relief of WGS 84 over longitudes 11..11.2, latitudes 47..47.2: hills of
// a few hundred metres on a base of 1500 m.
std::string writeRelief(const std::string& path)
{
    // The drivers must be registered before one is looked up by name. Repeating the call is
    // harmless, so both raster writers here make it themselves.
    GDALAllRegister();
    const int n = 201;
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), n, n, 1, GDT_Float32, nullptr);
    // The origin is the north-west corner and the row step is negative, so row 0 is the
    // northernmost. 201 pixels of 0.001 degrees reach just past 11.2 east and 47.0 north.
    double transform[6] = { 11.0, 0.001, 0.0, 47.2, 0.0, -0.001 };
    ds->SetGeoTransform(transform);
    OGRSpatialReference reference;
    reference.importFromEPSG(4326);
    ds->SetSpatialRef(&reference);
    std::vector<float> values(std::size_t(n * n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            values[std::size_t(r * n + c)] = float(1500.0 + 300.0 * std::sin(c * 0.05) * std::cos(r * 0.04));
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a string. A failed write is recorded and the function goes on.
    EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, n, n, values.data(), n, n, GDT_Float32, 0, 0, nullptr),
        CE_None);
    // Closing flushes the raster to disk and frees the dataset; it has to happen before the height
    // query opens the path.
    GDALClose(ds);
    return path;
}

Vector3d at(double latitude, double longitude, double height)
{
    // Latitude comes first here, in degrees, while the OGR points in these tests take longitude as
    // x.
    Vector3d p;
    shp::defaultShapeDatum().geodeticToCartesian(latitude, longitude, height, p);
    return p;
}

double distance(const Vector3d& a, const Vector3d& b)
{
    const Vector3d d = a - b;
    // The straight chord through space, not the way over the ground. Points at different heights
    // are therefore farther apart than their positions on the map.
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The identity: a surface of constant height along the path.
const shp::SurfaceFunction flat = [](const Vector3d& p) { return p; };

} // namespace

TEST(PolylineDraping, DensifyingInsertsPointsAtTheStep)
{
    const Vector3d start = at(47.0, 11.0, 1000.0);
    const Vector3d east = shp::defaultShapeDatum().eastVector(47.0, 11.0);
    // With a step of 10, a length of 25 gives points at 0, 10, 20 and 25. 10.05 stays one piece
    // although it exceeds the step, because a small excess is tolerated instead of leaving a stub
    // of 5 cm. A length of 0 still yields both ends, as two equal points.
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
    // The points lie about 76 m apart, so a step of 1e-9 is positive but would ask for some 76
    // thousand million points. NaN needs its own case because every ordered comparison with it is
    // false, so a test for "step <= 0" would let it pass.
    for (double step : { 0.0, -1.0, std::nan(""), 1e-9 }) {
        testsupport::CapturedLog log(1);
        // Starts with one point, so that the size check tells an untouched vector from one that
        // was cleared or appended to.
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
    // The segments are 500 m and about 539 m long, which at a step of 10 m gives a little over 100
    // points, the lower bound asserted below.
    line.addPoint(660000.0, 5210000.0, 0.0);
    line.addPoint(660400.0, 5210300.0, 0.0);
    line.addPoint(660900.0, 5210100.0, 0.0);
    const double step = 10.0, scale = 0.1;
    OGRLineString draped;
    ASSERT_TRUE(shp::drapeLineString(draped, line, &heights, step, &utm, scale, false));
    ASSERT_GT(draped.getNumPoints(), 100);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    // Makes the transformation return longitude in x and latitude in y. The calls below rely on it
    // when they pass y first as the latitude.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toWgs84(OGRCreateCoordinateTransformation(&utm, &wgs84));
    Vector3d previous;
    for (int i = 0; i < draped.getNumPoints(); ++i) {
        double x = draped.getX(i), y = draped.getY(i), z = draped.getZ(i) * scale;
        ASSERT_TRUE(toWgs84->Transform(1, &x, &y, &z));
        EXPECT_NEAR(z, heights.getHeight(float(y), float(x)), 0.05) << i;
        const Vector3d p = at(y, x, z);
        if (i > 0) {
            // A remainder of up to root 1.02 times the step is left uncut, which is 10.0995 m for
            // a step of 10 m and fits just under this bound of 10.1 m.
            EXPECT_LE(distance(p, previous), 1.01 * step + 1e-6) << i;
        }
        previous = p;
    }
    EXPECT_NEAR(draped.getX(0), 660000.0, 1e-3);
    EXPECT_NEAR(draped.getY(draped.getNumPoints() - 1), 5210100.0, 1e-3);

    testsupport::CapturedLog log(1);
    OGRLineString unreferenced;
    // Neither the argument nor the line itself carries a reference, so the call is refused. The
    // output still receives the three input points, whereas a refused densifyPath leaves its
    // output alone.
    EXPECT_FALSE(shp::drapeLineString(unreferenced, line, &heights, step, nullptr, scale, false));
    EXPECT_EQ(unreferenced.getNumPoints(), 3) << "left as it was";
    EXPECT_NE(log.take().find("no spatial reference"), std::string::npos);
}

TEST(PolylineDraping, SimplifyingKeepsThePointsOffTheChord)
{
    const Datum& datum = shp::defaultShapeDatum();
    const Vector3d o = at(47.0, 11.0, 1000.0);
    const Vector3d east = datum.eastVector(47.0, 11.0), up = datum.upVector(47.0, 11.0);
    // Narrowing to float is coarse at this distance from the earth's centre: between about 4.2 and
    // 8.4 million, neighbouring values lie 0.5 apart, so a coordinate moves by up to 0.25 m. The
    // bumps of 5 m and 0.5 m differ from the tolerance of 1 m by more than that.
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
        // Compared exactly: the end points have to be passed on as they are, not recomputed.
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
    // After a successful simplify the result is a separate geometry, which the caller deletes.
    // After a refusal, geometry() hands back the input pointer, as the polygon below shows, and
    // that must not be deleted.
    std::unique_ptr<OGRGeometry> simplified(simplifier.geometry());
    ASSERT_NE(simplified.get(), &line);
    const OGRLineString* kept = simplified->toLineString();
    ASSERT_EQ(kept->getNumPoints(), 2);
    // Single precision at the earth's radius: within a metre.
    EXPECT_NEAR(kept->getX(1), 660100.0, 1.0);
    // z is in tenths of a metre, so a tolerance of 10 is the same one metre allowed for x.
    EXPECT_NEAR(kept->getZ(1), 10000.0, 10.0);

    OGRPolygon polygon;
    // The refusal is printed to standard output and not to the log, so it is captured there.
    // Capturing starts before the constructor and has to be ended by reading the text.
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
    // Leaves its output untouched, as does getRepresentativePosition. Code tested with this port
    // must read the vertices through getCartesianPoint and getNumPoints.
    void getPoint(Vector3f&, int) const override { }
    // The points are cartesian already, so the datum is ignored. The index is not checked and must
    // lie below getNumPoints.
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
    // There is one entry per vertex, holding the length up to it: 0 at the start, 5 after the
    // 3-4-5 step, then 12 more along z for 17.
    EXPECT_EQ(shp::cumulativeLengths(VertexListPort({ Vector3d(0, 0, 0), Vector3d(3, 4, 0), Vector3d(3, 4, 12) })),
        (std::vector<float> { 0.0f, 5.0f, 17.0f }));
}

// ---- draping lines in the layer's own coordinates ----

namespace {

// A GeoTIFF of longitude/latitude 10..12 east, 46..48 north whose height
// is the plane 1000 + 200·(lon − 10) + 100·(lat − 46) (bilinear reads of a
// plane are exact), or 1000 everywhere.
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
            // Heights are taken at pixel centres, hence the half. The first pixel lies at 10.005
            // east and 47.995 north and gets 1000 + 1 + 199.5 = 1200.5.
            const double lon = 10.0 + (c + 0.5) * 2.0 / size;
            const double lat = 48.0 - (r + 0.5) * 2.0 / size;
            heights[std::size_t(r) * size + c]
                = flat ? 1000.0f : float(1000.0 + 200.0 * (lon - 10.0) + 100.0 * (lat - 46.0));
        }
    EXPECT_EQ(data->GetRasterBand(1)->RasterIO(
                  GF_Write, 0, 0, size, size, heights.data(), size, size, GDT_Float32, 0, 0, nullptr),
        CE_None);
    GDALClose(data);
    return path;
}

OGRSpatialReference referenceOf(int epsg)
{
    OGRSpatialReference out;
    out.importFromEPSG(epsg);
    // EPSG:4326 itself names latitude first. This setting makes x the longitude, which the tests
    // rely on when they add points as (11, 47).
    out.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return out;
}

// Degrees of latitude for metres along a meridian of the scene's sphere.
double northDegrees(double metres)
{
    // One degree is about 111319 m on this sphere, so 25 m become roughly 0.000225 degrees.
    return metres / 6378137.0 * 180.0 / M_PI;
}

struct StepCase {
    const char* what;
    std::vector<double> northMetres; // the input points, north of 47°N 11°E
    double step;
    bool draped; // false: refused, the input copied
    // For a refused case this is the number of input points, since these are copied to the output.
    int expectedPoints;
};

class DrapeStepCases : public ::testing::TestWithParam<StepCase> {
};

} // namespace

TEST_P(DrapeStepCases, ALineIsCutIntoSteps)
{
    const StepCase& c = GetParam();
    // Declared before the lines, so it is destroyed after them; they keep a pointer to it and do
    // not copy it.
    OGRSpatialReference lonLat = referenceOf(4326);
    OGRLineString in;
    in.assignSpatialReference(&lonLat);
    for (double m : c.northMetres)
        in.addPoint(11.0, 47.0 + northDegrees(m), 0.0);
    OGRLineString out;
    out.addPoint(1.0, 2.0, 3.0); // removed
    testsupport::CapturedLog log(1);
    // Without a height query the points are not moved up or down, so the spacing checked below
    // depends on the step alone.
    EXPECT_EQ(shp::drapeLineString(out, in, nullptr, c.step, &lonLat, 1.0, false), c.draped) << c.what;
    EXPECT_EQ(out.getNumPoints(), c.expectedPoints) << c.what;
    EXPECT_EQ(out.getSpatialReference(), &lonLat) << c.what;
    // The empty line gives no points, and asking its empty input list for front() or back() would
    // be undefined.
    if (out.getNumPoints() > 0) {
        EXPECT_NEAR(out.getY(0), 47.0 + northDegrees(c.northMetres.front()), 1e-9) << c.what;
        EXPECT_NEAR(out.getY(out.getNumPoints() - 1), 47.0 + northDegrees(c.northMetres.back()), 1e-9) << c.what;
    }
    // Every piece is one step long, except the one before an input point.
    for (int i = 1; c.draped && i + 1 < out.getNumPoints(); ++i) {
        const double metres = (out.getY(i) - out.getY(i - 1)) / northDegrees(1.0);
        bool beforeInput = false;
        // The last piece before an input point takes whatever remains and may be shorter or
        // slightly longer than the step, so it is exempt. The loop's bound already leaves out the
        // final point.
        for (double m : c.northMetres)
            beforeInput = beforeInput || std::fabs(out.getY(i) - 47.0 - northDegrees(m)) < 1e-9;
        if (!beforeInput) {
            EXPECT_NEAR(metres, c.step, 1e-3) << c.what << " piece " << i;
        }
    }
}

// 100 m at a step of 25 m gives 0, 25, 50, 75 and 100. Going on to 150 adds 125 and 150, with the
// shared point at 100 counted once, hence 7. At 25.3 m the cut falls at 25 and leaves a piece of
// 0.3 m.
INSTANTIATE_TEST_SUITE_P(Table, DrapeStepCases,
    ::testing::Values(StepCase { "an empty line", {}, 25.0, true, 0 }, StepCase { "one point", { 0.0 }, 25.0, true, 1 },
        StepCase { "shorter than step times root 1.02 (25.24 m)", { 0.0, 25.2 }, 25.0, true, 2 },
        StepCase { "just longer than step times root 1.02", { 0.0, 25.3 }, 25.0, true, 3 },
        StepCase { "100 m at 25 m: start, three, end", { 0.0, 100.0 }, 25.0, true, 5 },
        StepCase { "two segments, each subdivided", { 0.0, 100.0, 150.0 }, 25.0, true, 7 },
        StepCase { "a step of 0 is refused, the line kept", { 0.0, 100.0 }, 0.0, false, 2 },
        StepCase { "a negative step is refused too", { 0.0, 100.0 }, -4.0, false, 2 }));

// The draped points of a line in UTM zone 32 lie on the height query's
// plane where cs2cs puts them, and the first and last are the input's.
TEST(PolylineDraping, PointsMeetTheHeightQueryWhereCs2csPutsThem)
{
    QTemporaryDir dir;
    HeightQuery heights(Datum::sphere(6378137.0), 0.0);
    ASSERT_TRUE(heights.addSurface(writePlane(dir, false), 0.0f, false));
    OGRSpatialReference utm = referenceOf(32632);
    OGRLineString in;
    in.assignSpatialReference(&utm);
    in.addPoint(652000.0, 5207000.0, 0.0);
    in.addPoint(652700.0, 5207400.0, 0.0);
    in.addPoint(652900.0, 5206800.0, 0.0);
    const double zScale = 0.1;
    OGRLineString out;
    ASSERT_TRUE(shp::drapeLineString(out, in, &heights, 25.0, &utm, zScale, false));
    // The segments of about 806 m and 632 m give some 60 points at a step of 25 m.
    ASSERT_GT(out.getNumPoints(), 40);
    EXPECT_NEAR(out.getX(0), 652000.0, 0.01);
    EXPECT_NEAR(out.getY(0), 5207000.0, 0.01);
    EXPECT_NEAR(out.getX(out.getNumPoints() - 1), 652900.0, 0.01);
    EXPECT_NEAR(out.getY(out.getNumPoints() - 1), 5206800.0, 0.01);

    std::ostringstream points;
    // Northings have seven digits before the point, so twelve significant digits leave five
    // decimals. The stream's default of six would lose whole metres.
    points.precision(12);
    for (int i = 0; i < out.getNumPoints(); ++i)
        points << out.getX(i) << " " << out.getY(i) << "\n";
    QProcess cs2cs;
    cs2cs.start(QStringLiteral("cs2cs"), { "-f", "%.10f", "EPSG:32632", "EPSG:4326" });
    ASSERT_TRUE(cs2cs.waitForStarted(10000)) << "cs2cs (proj-bin) is needed";
    cs2cs.write(points.str().c_str());
    // cs2cs reads until its input ends; with the channel left open it would keep waiting and the
    // wait for its end would time out.
    cs2cs.closeWriteChannel();
    ASSERT_TRUE(cs2cs.waitForFinished(30000));
    std::istringstream answer(cs2cs.readAllStandardOutput().toStdString());
    for (int i = 0; i < out.getNumPoints(); ++i) {
        double lat = 0.0, lon = 0.0, h = 0.0;
        // cs2cs follows the axis order of EPSG:4326, so latitude comes first, then longitude and
        // height. One answer is expected for each point, in the order written.
        ASSERT_TRUE(answer >> lat >> lon >> h) << "line " << i;
        // Floats hold these degrees to about 4e-6, which on slopes of 200 and 100 m per degree
        // changes the height by less than a millimetre.
        const float expected = heights.getHeightAt(GeodCoordf(float(lat), float(lon)), 0.0f, true);
        const double plane = 1000.0 + 200.0 * (lon - 10.0) + 100.0 * (lat - 46.0);
        EXPECT_NEAR(out.getZ(i) * zScale, expected, 0.05) << "point " << i;
        // The plane itself, within the half pixel the query places samples by.
        EXPECT_NEAR(out.getZ(i) * zScale, plane, 1.0) << "point " << i;
    }
}

// Heights go back divided by the z scale (its reciprocal, not a fixed 10);
// a closed ring comes back closed exactly.
TEST(PolylineDraping, HeightsAreDividedByTheZScaleAndRingsStayClosed)
{
    QTemporaryDir dir;
    HeightQuery heights(Datum::sphere(6378137.0), 0.0);
    ASSERT_TRUE(heights.addSurface(writePlane(dir, true), 0.0f, false));
    OGRSpatialReference lonLat = referenceOf(4326);
    for (double zScale : { 0.1, 0.5, 1.0 }) {
        OGRLineString in;
        in.addPoint(11.0, 47.0, 0.0);
        in.addPoint(11.0, 47.0 + northDegrees(60.0), 0.0);
        OGRLineString out;
        ASSERT_TRUE(shp::drapeLineString(out, in, &heights, 25.0, &lonLat, zScale, false));
        ASSERT_EQ(out.getNumPoints(), 4) << zScale;
        // 60 m at a step of 25 m gives points at 0, 25, 50 and 60. With a scale of 0.1 the ground
        // at 1000 m is stored as 10000; dividing the tolerance as well keeps it at one centimetre.
        for (int i = 0; i < out.getNumPoints(); ++i)
            EXPECT_NEAR(out.getZ(i), 1000.0 / zScale, 0.01 / zScale) << zScale;
    }
    OGRLinearRing ring;
    ring.addPoint(11.0, 47.0, 0.0);
    ring.addPoint(11.001, 47.0, 0.0);
    ring.addPoint(11.001, 47.001, 0.0);
    ring.addPoint(11.0, 47.0, 0.0);
    OGRLineString out;
    ASSERT_TRUE(shp::drapeLineString(out, ring, &heights, 10.0, &lonLat, 0.1, false));
    ASSERT_GT(out.getNumPoints(), 10);
    // The closing point has to match the first exactly, as a tiny difference from transforming
    // there and back would leave the ring open. The height is therefore compared without a
    // tolerance too.
    EXPECT_TRUE(out.get_IsClosed());
    EXPECT_EQ(out.getZ(0), out.getZ(out.getNumPoints() - 1));
}

// A user's path keeps its height where it runs above the ground (the
// flag), and goes down onto it without the flag; below the ground it is
// lifted either way.
TEST(PolylineDraping, NotBelowKeepsAPathAboveTheGround)
{
    QTemporaryDir dir;
    HeightQuery heights(Datum::sphere(6378137.0), 0.0);
    ASSERT_TRUE(heights.addSurface(writePlane(dir, true), 0.0f, false));
    OGRSpatialReference lonLat = referenceOf(4326);
    // Over ground at 1000 m the flag acts like a maximum: 1500 stays and 200 rises to 1000.
    // Without it both end at 1000. The z scale is 1, so z is in metres.
    struct Case {
        double height;
        bool notBelow;
        double expected;
    } cases[] = { { 1500.0, true, 1500.0 }, { 1500.0, false, 1000.0 }, { 200.0, true, 1000.0 },
        { 200.0, false, 1000.0 } };
    for (const Case& c : cases) {
        OGRLineString in;
        in.addPoint(11.0, 47.0, c.height);
        in.addPoint(11.0, 47.0 + northDegrees(100.0), c.height);
        OGRLineString out;
        ASSERT_TRUE(shp::drapeLineString(out, in, &heights, 25.0, &lonLat, 1.0, c.notBelow));
        ASSERT_GE(out.getNumPoints(), 5);
        for (int i = 0; i < out.getNumPoints(); ++i)
            EXPECT_NEAR(out.getZ(i), c.expected, 0.05) << c.height << (c.notBelow ? " not below" : "") << " point " << i;
    }
}

// Display points of the vector layer (planar: longitude and latitude times
// the metres per degree) laid on the relief: every point on the height
// query, no piece longer than the step over the ground, the ends kept; a line too long for
// the point budget takes a longer step.
TEST(PolylineDraping, PlanarDisplayPointsLieOnTheRelief)
{
    QTemporaryDir dir;
    HeightQuery heights(shp::defaultShapeDatum(), 100.0);
    ASSERT_TRUE(heights.addSurface(writeRelief(dir.filePath("relief.tif").toStdString()), 0.0f, false));
    const double sx = 75900.0, sy = 111200.0;
    // Two points 8 km apart across the hills, at the height of neither.
    const std::vector<Vector3d> planar { Vector3d(11.02 * sx, 47.05 * sy, 0.0), Vector3d(11.12 * sx, 47.07 * sy, 0.0) };
    std::vector<Vector3d> out;
    ASSERT_TRUE(shp::drapePlanarPoints(out, planar, &heights, sx, sy, 10.0));
    // The ends are 7590 m apart in x and 2224 m in y, about 7909 m in all, so a step of 10 m needs
    // around 790 points.
    ASSERT_GT(out.size(), 700u);
    EXPECT_NEAR(out.front().x, planar.front().x, 1e-3);
    EXPECT_NEAR(out.back().y, planar.back().y, 1e-3);
    double previousLat = 0.0, previousLon = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Dividing by the same factors that scaled the input recovers degrees for the height
        // query.
        const double lat = out[i].y / sy, lon = out[i].x / sx;
        EXPECT_NEAR(out[i].z, heights.getHeight(float(lat), float(lon)), 0.05) << i;
        if (i > 0) {
            // Over the ground: the point moved up or down onto the slope
            // may lie farther than the step in space.
            EXPECT_LE(distance(at(lat, lon, 0.0), at(previousLat, previousLon, 0.0)), 1.01 * 10.0 + 1e-6) << i;
        }
        previousLat = lat;
        previousLon = lon;
    }
    std::vector<Vector3d> budget;
    // The last argument caps the points at about 100, which stretches the step from 10 m to
    // roughly 79 m. The count is approximate, so ten either way are allowed.
    ASSERT_TRUE(shp::drapePlanarPoints(budget, planar, &heights, sx, sy, 10.0, 100));
    EXPECT_LE(budget.size(), 110u);
    EXPECT_GE(budget.size(), 90u);
}
