// Geometry ports over OGR features: edits, representative positions,
// simplification and polygon parts.

#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace shapetest;

namespace {

// A line feature's port and object in a file with height scale 1.
struct LineFixture {
    // The feature goes into the layer before openIn, so the file already holds it when firstObject
    // looks for it. A file without objects leaves object and port null instead of failing here, so
    // a test checks port before it relies on it.
    explicit LineFixture(OGRGeometry* geometry, OGRwkbGeometryType type = wkbLineString25D,
        const std::vector<Field>& fields = {}, const std::vector<std::pair<std::string, std::string>>& values = {})
        : layer(type, fields)
    {
        file.setHeightScale(1.0);
        layer.add(geometry, values);
        opened = layer.openIn(file);
        object = firstObject(file);
        port = object ? object->dataPort()->getGeometryPort() : nullptr;
    }
    // Reads the vertices back one by one through getPoint, so a comparison covers the port's own
    // reading as well as the stored geometry. The port must not be null.
    std::vector<Vector3f> points() const
    {
        std::vector<Vector3f> out;
        for (int i = 0; i < port->getNumPoints(); ++i) {
            Vector3f p;
            port->getPoint(p, i);
            out.push_back(p);
        }
        return out;
    }
    // Tests compare this value before and after an edit. Its starting value is not assumed.
    std::uint32_t geometryCounter() const { return object->dataPort()->getChangeCounter(0); }

    // Declared before file and therefore destroyed after it, as the file is opened from this
    // layer.
    MemoryLayer layer;
    shp::SHPShapefile file;
    bool opened = false;
    shp::SHPObject* object = nullptr;
    shp::SHPObjectGeometryPort* port = nullptr;
};

// A GeoTIFF of one height over lon 9..12, lat 46..48.
std::string writeFlatRaster(const std::string& path, float height)
{
    // The GTiff driver can be looked up by name once the drivers are registered.
    GDALAllRegister();
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), 30, 20, 1, GDT_Float32, nullptr);
    // The origin is the north-west corner, lon 9 and lat 48. With 0.1 degree per cell, 30 columns
    // reach 9 + 3 = 12 and 20 rows go down to 48 - 2 = 46.
    double transform[6] = { 9.0, 0.1, 0.0, 48.0, 0.0, -0.1 };
    ds->SetGeoTransform(transform);
    OGRSpatialReference reference;
    reference.importFromEPSG(4326);
    ds->SetSpatialRef(&reference);
    // One value for each of the 30 * 20 = 600 cells.
    std::vector<float> values(600, height);
    EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 30, 20, values.data(), 30, 20, GDT_Float32, 0, 0, nullptr),
        CE_None);
    // Closing writes out what GDAL still holds in its cache, so the raster must be closed before
    // anyone opens the returned path.
    GDALClose(ds);
    return path;
}

} // namespace

// The new vertex goes between the ends of the nearest segment. In the second case p lies 100 m
// from B-C but about 510 m from A-B, so it lands at index 2. In the third case p is at distance 0
// from both segments and the first one wins, giving index 1. A single vertex has no segment, so p
// is appended.
TEST(GeometryPorts, InsertPointNearest)
{
    struct Case {
        const char* what;
        std::vector<std::vector<double>> line;
        Vector3f p;
        int expectedIndex;
    } cases[] = {
        { "one vertex: appended", { { 600000, 5200000, 5 } }, Vector3f(600900, 5200900, 7), 1 },
        { "beside B-C", { { 600000, 5200000, 0 }, { 601000, 5200000, 0 }, { 601000, 5201000, 0 } },
            Vector3f(601100, 5200500, 9), 2 },
        { "equally near both (on B): after A",
            { { 600000, 5200000, 0 }, { 601000, 5200000, 0 }, { 601000, 5201000, 0 } }, Vector3f(601000, 5200000, 9),
            1 },
    };
    for (const Case& c : cases) {
        OGRLineString* l = new OGRLineString();
        for (const auto& v : c.line)
            l->addPoint(v[0], v[1], v[2]);
        LineFixture f(l);
        ASSERT_TRUE(f.port) << c.what;
        const std::size_t before = c.line.size();
        f.port->insertPointNearest(c.p);
        const std::vector<Vector3f> after = f.points();
        ASSERT_EQ(after.size(), before + 1) << c.what;
        // Exact comparison works because these coordinates are whole metres below 2^24, which a
        // float holds without rounding.
        EXPECT_EQ(after[std::size_t(c.expectedIndex)], c.p) << c.what << " (keeps its own z)";
    }
}

TEST(GeometryPorts, RemovePointPastTheEndKeepsTheVerticesButNotifies)
{
    LineFixture f(line({ { 600000, 5200000, 1 }, { 601000, 5200000, 2 }, { 602000, 5200000, 3 } }));
    const std::vector<Vector3f> before = f.points();
    const std::uint32_t counter = f.geometryCounter();
    // Index 7 lies beyond the three vertices. The counter still rises by one, so a raised counter
    // is no proof that the vertices differ.
    f.port->removePoint(7);
    EXPECT_EQ(f.points(), before);
    EXPECT_EQ(f.geometryCounter(), counter + 1);
    f.port->removePoint(1);
    EXPECT_EQ(f.points(), (std::vector<Vector3f> { before[0], before[2] }));
}

TEST(GeometryPorts, GetPointOutsideTheVerticesReadsNothing)
{
    LineFixture f(line({ { 600000, 5200000, 1 }, { 601000, 5200000, 2 } }));
    for (int index : { -1, 2, 100 }) {
        // Marker values show that getPoint leaves its output as it was for a bad index. The
        // indices -1 and 2 are the nearest ones outside the valid 0 and 1.
        Vector3f out(-7, -8, -9);
        f.port->getPoint(out, index);
        EXPECT_EQ(out, Vector3f(-7, -8, -9)) << index;
    }
}

TEST(GeometryPorts, RepresentativePositions)
{
    configtest::IniScope ini;
    QTemporaryDir dir;
    HeightQuery heights(shp::defaultShapeDatum(), 100.0);
    ASSERT_TRUE(heights.addSurface(writeFlatRaster(dir.filePath("flat.tif").toStdString(), 1234.0f), 0.0f, false));
    FlatTerrain terrain(1234, 1234);
    terrain.query = &heights;

    // The 2D line gives the middle of its extent, (600000 + 602000) / 2 = 601000 and 5200500. The
    // 3D line runs 3000 m north and then 1000 m east; half of 4000 m ends 2000 m up the first leg,
    // at y 5202000.
    struct Case {
        const char* what;
        OGRGeometry* geometry;
        OGRwkbGeometryType type;
        Vector3f expected;
    } cases[] = {
        { "point at z 0: the terrain", point(600000, 5200000, 0), wkbPoint25D, Vector3f(600000, 5200000, 1234) },
        { "point with z: its own", point(600000, 5200000, 80), wkbPoint25D, Vector3f(600000, 5200000, 80) },
        { "2D line: envelope centre at 0", line({ { 600000, 5200000 }, { 602000, 5201000 } }), wkbLineString,
            Vector3f(601000, 5200500, 0) },
        // Half its length measured on the shape layer's sphere, which
        // stretches north and shrinks east a little against the grid.
        { "3D line: half its length", line({ { 600000, 5200000, 100 }, { 600000, 5203000, 100 }, { 601000, 5203000, 100 } }),
            wkbLineString25D, Vector3f(600000, 5202000, 100) },
    };
    for (const Case& c : cases) {
        LineFixture f(c.geometry, c.type);
        ASSERT_TRUE(f.port) << c.what;
        Vector3f out;
        f.port->getRepresentativePosition(out);
        EXPECT_NEAR(out.x, c.expected.x, 2.0f) << c.what;
        EXPECT_NEAR(out.y, c.expected.y, 2.0f) << c.what;
        EXPECT_NEAR(out.z, c.expected.z, 0.5f) << c.what;
        // The marker stands there on the shape layer's sphere.
        const Vector3d marker = f.object->markerWorldPosition();
        // The expected position takes the same conversion as the marker, and the distance is
        // measured in space, so an error in height counts like one in plan.
        const Vector3d expected = f.file.toCartesian(Vector3d(c.expected.x, c.expected.y, c.expected.z), shp::defaultShapeDatum());
        EXPECT_LT((marker - expected).length(), 2.0) << c.what;
    }
}

TEST(GeometryPorts, SimplifyInLayerOrCartesianCoordinates)
{
    configtest::IniScope ini;
    // A nearly straight line: the middle vertex is 0.2 m off the chord.
    auto makeLine = [] {
        return line({ { 600000, 5200000, 0 }, { 600500, 5200000.2, 0 }, { 601000, 5200000, 0 }, { 601000, 5201000, 0 } });
    };
    {
        LineFixture f(makeLine());
        const std::uint32_t counter = f.geometryCounter();
        // At tolerance 1 the vertex 0.2 m off the chord goes, while the corner, about 707 m from
        // the line joining the two ends, stays. Four vertices become three.
        f.port->simplify(1.0f, false);
        const std::vector<Vector3f> kept = f.points();
        ASSERT_EQ(kept.size(), 3u);
        // Scene points are floats: within a metre of where they were.
        EXPECT_NEAR(kept[1].x, 601000, 1.0);
        EXPECT_NEAR(kept[1].y, 5200000, 1.0);
        // The whole simplification counts as one change of the geometry.
        EXPECT_EQ(f.geometryCounter(), counter + 1);
        EXPECT_NE(f.port->getShapefile()->getSpatialReference(), nullptr);
        // The static_cast is not checked at run time, so it relies on the port of this file being
        // a persistent one.
        const OGRGeometry* g = static_cast<shp::SHPObjectPersistentGeometryPort*>(f.port)->feature()->GetGeometryRef();
        EXPECT_NE(g->getSpatialReference(), nullptr);
    }
    {
        LineFixture f(makeLine());
        testsupport::CapturedLog log(10);
        f.port->simplify(1.0f, true);
        const std::string text = log.take();
        const std::string warning = "output will be in cartesian space and will thus get no spatial reference";
        ASSERT_NE(text.find(warning), std::string::npos);
        // The second search starts one character after the first hit, so finding nothing proves a
        // single occurrence.
        EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << "logged once";
        const std::vector<Vector3f> kept = f.points();
        ASSERT_EQ(kept.size(), 3u);
        // Earth-centred metres: about the earth's radius from the centre.
        EXPECT_NEAR(Vector3d(kept[0].x, kept[0].y, kept[0].z).length(), 6378137.0, 100.0);
        const OGRGeometry* g = static_cast<shp::SHPObjectPersistentGeometryPort*>(f.port)->feature()->GetGeometryRef();
        // The vertices are no longer in the layer's coordinates, so the geometry must not carry
        // the layer's reference.
        EXPECT_EQ(g->getSpatialReference(), nullptr);
    }
}

TEST(GeometryPorts, SimplifyToCountMetAtOnceAndBelowTwoPoints)
{
    configtest::IniScope ini;
    // Builds a new geometry on each call, so that no two fixtures share one.
    auto makeLine = [] {
        return line({ { 600000, 5200000, 0 }, { 600500, 5200000.2, 0 }, { 601000, 5200000, 0 }, { 601000, 5201000, 0 },
            { 600000, 5201000, 0 } });
    };
    LineFixture once(makeLine());
    // Five vertices with a target of four: a pass at tolerance 1 drops the vertex that is 0.2 m
    // off, which meets the target, so no coarser pass may follow.
    once.port->simplifyToCount(4, false);
    LineFixture reference(makeLine());
    reference.port->simplify(1.0f, false);
    EXPECT_EQ(once.points(), reference.points()) << "one pass at tolerance 1";
    EXPECT_EQ(once.points().size(), 4u);

    // A target below two, even a negative one, is accepted and ends like a target of two.
    for (int count : { 2, 1, 0, -5 }) {
        LineFixture f(makeLine());
        f.port->simplifyToCount(count, false);
        EXPECT_EQ(f.points().size(), 2u) << count;
    }
}

TEST(GeometryPorts, PointFeaturesSimplifyIntoAOnePointLine)
{
    configtest::IniScope ini;
    LineFixture f(point(600000, 5200000, 10), wkbPoint25D);
    ASSERT_EQ(f.port->getNumPoints(), 1);
    f.port->simplify(1.0f, false);
    const OGRGeometry* g = static_cast<shp::SHPObjectPersistentGeometryPort*>(f.port)->feature()->GetGeometryRef();
    // The geometry type changes from point to line string, so code must not expect a feature to
    // keep its type through simplify. wkbFlatten removes the height flag before the comparison.
    ASSERT_EQ(wkbFlatten(g->getGeometryType()), wkbLineString);
    EXPECT_EQ(g->toLineString()->getNumPoints(), 1);
    EXPECT_NEAR(g->toLineString()->getX(0), 600000, 1.0);
}

TEST(GeometryPorts, MultiPolygonPartPortsSeeTheirOwnRings)
{
    auto* multi = new OGRMultiPolygon();
    for (int part = 0; part < 2; ++part) {
        OGRPolygon polygon;
        OGRLinearRing outer;
        const double x0 = 600000 + part * 5000;
        const int corners = 4 + part; // 5 and 6 points
        for (int i = 0; i < corners; ++i)
            outer.addPoint(x0 + 100 * (i % 2), 5200000 + 100 * (i / 2), 0);
        // Closing repeats the first point at the end, so 4 and 5 corners become 5 and 6 points.
        // The checks below count the closing point too.
        outer.closeRings();
        // addRing and addGeometry store copies, which lets the rings and polygons here be locals
        // of the loop.
        polygon.addRing(&outer);
        if (part == 1) {
            OGRLinearRing hole;
            hole.addPoint(x0 + 10, 5200010, 0);
            hole.addPoint(x0 + 20, 5200010, 0);
            hole.addPoint(x0 + 20, 5200020, 0);
            hole.closeRings();
            polygon.addRing(&hole);
        }
        multi->addGeometry(&polygon);
    }
    LineFixture f(multi, wkbMultiPolygon);
    auto* port = dynamic_cast<shp::SHPMultiPolygonPersistentGeometryPort*>(f.port);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->getNumPolygons(), 2);
    // The caller owns the part ports that createPolygonPort returns.
    std::unique_ptr<shp::SHPMultiPolygonPolygonPersistentGeometryPort> first(port->createPolygonPort(0));
    std::unique_ptr<shp::SHPMultiPolygonPolygonPersistentGeometryPort> second(port->createPolygonPort(1));
    std::vector<Vector3f> ring;
    first->getExteriorRing(ring);
    EXPECT_EQ(ring.size(), 5u);
    EXPECT_EQ(first->getNumInteriorRings(), 0);
    // The same vector is passed again and its old content is replaced: it holds 6 points
    // afterwards, not 5 + 6.
    second->getExteriorRing(ring);
    EXPECT_EQ(ring.size(), 6u);
    EXPECT_NEAR(ring[0].x, 605000, 0.01);
    EXPECT_EQ(second->getNumInteriorRings(), 1);
    second->getInteriorRing(ring, 0);
    EXPECT_EQ(ring.size(), 4u);
    testsupport::CapturedLog log(10);
    // Asking for a ring that the part lacks empties the vector, which still held the hole's 4
    // points, and logs the ring number.
    first->getInteriorRing(ring, 0);
    EXPECT_TRUE(ring.empty());
    EXPECT_NE(log.take().find("A polygon ring is requested which doesn't exist. Ring number: 0"), std::string::npos);
}
