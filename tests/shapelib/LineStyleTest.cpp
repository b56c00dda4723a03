// Line objects in their special render modes ("SPRM" 1: prisms at the
// vertices, 2: a ribbon covered with a pattern image), multi-point objects
// with a picking name per point, the smoothing and thinning of line points
// and positions along a line. The GL cases draw over black, seen from
// straight above, and save their pictures (LineStyles_*.png).

#include "tests/GLTestSupport.h"

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/MultipointVolumeRendering.h"
#include "shapelib/SHPLineLengthTable.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPMultiLineString.h"
#include "shapelib/SHPMultiPoint.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPPolylineTools.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/TexturedLineRenderingStyle.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace shapetest;

namespace linestyles {

constexpr double kLat = 46.94, kLon = 10.31, kGround = 1000.0;

// The search goes on one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa". An empty text to look for would match at every position, giving the length plus one.
std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool isBlack(const QColor& c) { return c.red() < 8 && c.green() < 8 && c.blue() < 8; }

} // namespace linestyles

using namespace linestyles;

// ---- smoothing, thinning and positions along a line ----

TEST(LinePoints, SmoothingThinningAndPositionsAlongALine)
{
    using V = Vector3f;
    // support is the R of the case names, the distance within which neighbours weigh in, and x, y,
    // z choose the axes that are smoothed. The expected lists equal the inputs: these cases pin
    // down when nothing may move.
    struct Smoothing {
        const char* what;
        std::vector<V> in;
        float support;
        bool x, y, z;
        std::vector<V> expected;
    } smoothing[] = {
        { "three collinear points 4 apart, R 10: the middle stays", { V(0, 0, 0), V(4, 0, 0), V(8, 0, 0) }, 10.0f,
            true, true, true, { V(0, 0, 0), V(4, 0, 0), V(8, 0, 0) } },
        { "three points, the middle raised, R 10: the ends are never used, so it stays",
            { V(0, 0, 0), V(4, 0, 3), V(8, 0, 0) }, 10.0f, true, true, true, { V(0, 0, 0), V(4, 0, 3), V(8, 0, 0) } },
        { "R equal to the spacing: each point only weighs itself",
            { V(0, 0, 0), V(5, 0, 0), V(10, 0, 2), V(15, 0, 0), V(20, 0, 0) }, 5.0f, true, true, true,
            { V(0, 0, 0), V(5, 0, 0), V(10, 0, 2), V(15, 0, 0), V(20, 0, 0) } },
        { "R 0 switches smoothing off", { V(0, 0, 0), V(1, 5, 9), V(2, 0, 0), V(3, 0, 0) }, 0.0f, true, true, true,
            { V(0, 0, 0), V(1, 5, 9), V(2, 0, 0), V(3, 0, 0) } },
    };
    for (const Smoothing& c : smoothing) {
        std::vector<V> out;
        shp::smoothPolyline(c.in, out, c.support, 2.0f, c.x, c.y, c.z);
        ASSERT_EQ(out.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_LT((out[i] - c.expected[i]).length(), 1e-4f) << c.what << ", point " << i;
    }
    // Only z smoothed: x and y of every point stay exactly, the bump in
    // height is lowered (points 1 apart, the bump 10 high, R 30: the
    // neighbours weigh in).
    const std::vector<V> bumpy { V(0, 0.5f, 0), V(1, -0.5f, 0), V(2, 0.5f, 10), V(3, -0.5f, 0), V(4, 0.5f, 0),
        V(5, 0, 0) };
    std::vector<V> heights;
    // y swings between 0.5 and -0.5 from point to point, so smoothing that leaked into it would
    // show in the exact comparison below. The bump must fall from 10 to under 9, and the zero
    // beside it must rise.
    shp::smoothPolyline(bumpy, heights, 30.0f, 2.0f, false, false, true);
    ASSERT_EQ(heights.size(), bumpy.size());
    for (std::size_t i = 0; i < bumpy.size(); ++i) {
        EXPECT_EQ(heights[i].x, bumpy[i].x) << i;
        EXPECT_EQ(heights[i].y, bumpy[i].y) << i;
    }
    EXPECT_LT(heights[2].z, 9.0f);
    EXPECT_GT(heights[1].z, 0.0f);

    // A middle point goes when it lies within the tolerance of the chord between the ends,
    // measured on the chosen axes alone: at 0.5 a point 0.4 off the chord is dropped and one 0.6
    // off stays. A height of 100 does not count while z is off.
    struct Thinning {
        const char* what;
        std::vector<V> in;
        float tolerance;
        bool x, y, z;
        std::size_t kept;
    } thinning[] = {
        { "a middle point differing in height alone, on x and y: dropped", { V(0, 0, 0), V(5, 0, 100), V(10, 0, 0) },
            0.5f, true, true, false, 2 },
        { "the same on all three axes: kept", { V(0, 0, 0), V(5, 0, 100), V(10, 0, 0) }, 0.5f, true, true, true, 3 },
        { "a point beyond the tolerance from the chord: kept", { V(0, 0, 0), V(5, 0.6f, 0), V(10, 0, 0) }, 0.5f, true,
            true, true, 3 },
        { "a point within it: dropped", { V(0, 0, 0), V(5, 0.4f, 0), V(10, 0, 0) }, 0.5f, true, true, true, 2 },
        { "two points stay as they are", { V(0, 0, 0), V(1, 1, 1) }, 10.0f, true, true, true, 2 },
    };
    for (const Thinning& c : thinning) {
        std::vector<V> out;
        shp::simplifyPoints(c.in, out, c.tolerance, c.x, c.y, c.z);
        EXPECT_EQ(out.size(), c.kept) << c.what;
        EXPECT_EQ(out.front(), c.in.front()) << c.what;
        EXPECT_EQ(out.back(), c.in.back()) << c.what;
    }

    // Positions along a line 10 m long (UTM zone 32 north) and along none.
    configtest::IniScope ini;
    // A scale of 1 lets the heights through unchanged, which the check for 500 at the middle
    // relies on.
    ini.set("SHAPE_ZSCALE", "1");
    shp::SHPShapefileRenderer renderer;
    MemoryLayer layer(wkbLineString25D);
    layer.add(line({ { 600000, 5200000, 500 }, { 600010, 5200000, 500 } }));
    layer.add(line({}));
    shp::SHPRenderableShapefile file(&renderer);
    ASSERT_TRUE(layer.openIn(file));
    ASSERT_EQ(file.objects().size(), 2u);
    const shp::SHPObjectGeometryPort* tenMetres = file.objects().begin()->second->dataPort()->getGeometryPort();
    const shp::SHPObjectGeometryPort* empty = std::next(file.objects().begin())->second->dataPort()->getGeometryPort();
    const shp::SHPLineLengthTable table(*tenMetres);
    EXPECT_NEAR(table.totalLength(), 10.0f, 0.02f) << "measured on the sphere, close to the grid's metres";
    // pointAt takes a share of the length, not metres: 0.5 of 10 m is 5 m, so x is 600005. At 1.5
    // it answers (0, 0, 0), which is also what the empty line gives, so a caller cannot tell the
    // two apart by the result.
    const Vector3f middle = table.pointAt(0.5f);
    EXPECT_NEAR(middle.x, 600005.0f, 0.01f);
    EXPECT_NEAR(middle.y, 5200000.0f, 0.01f);
    EXPECT_NEAR(middle.z, 500.0f, 0.01f);
    EXPECT_EQ(table.pointAt(1.5f), Vector3f()) << "beyond the end: (0, 0, 0)";
    EXPECT_EQ(shp::SHPLineLengthTable(*empty).totalLength(), 0.0f);
    EXPECT_EQ(shp::SHPLineLengthTable(*empty).pointAt(0.5f), Vector3f());
}

// ---- styles of line objects ----

namespace linestyles {

// gl is declared before the renderer, so the context exists when the renderer is made and is still
// there when it and the file it deletes go. The settings scope and the terrain come first for the
// same reason.
class LineStyles : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
        ini.set("SHAPE_ZSCALE", "1");
        const float position[3] = { float(kLat), float(kLon), 0.0f };
        const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        renderer.setReferenceFrame(position, identity, false);
        renderer.setRenderMode(shp::SHPObject::Stencil);
        camera.setViewport(gl.width(), gl.height());
        camera.setNearFar(1, 10000);
        lookFrom(400.0);
        options.flags = RenderOptions::SHAPE_MAPPING;
        file->setHeightScale(1.0);
    }
    // Straight down on the centre at ground height, from the distance above.
    void lookFrom(double distance)
    {
        // The last argument, false, asks for a point measured from the earth's centre. That makes
        // the normalized vector the upward direction, so the camera stands right above the target,
        // and north is the top of the picture.
        const Vector3d target = renderer.geodeticToScene(kLat, kLon, kGround, false);
        camera.setLookAt(target + target.normalized() * distance, target,
            shp::defaultShapeDatum().northVector(kLat, kLon));
    }
    QImage frame()
    {
        gl.bind();
        glClearColor(0, 0, 0, 1);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        renderer.onUpdate(camera, options);
        renderer.onRender(camera, 0);
        // Blending can leave alpha below 1. Clearing with alpha alone writable sets it to 1 and
        // keeps the colours, so the grabbed picture is opaque. The mask is opened again
        // afterwards, or the next frame's clear would leave the old colours standing.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return gl.grab();
    }
    // A layer (lon/lat) of lines with the style attributes.
    static std::unique_ptr<MemoryLayer> layerOf(OGRwkbGeometryType type, OGRFieldType modeType = OFTInteger)
    {
        // modeType lets a test store SPRM as text. 4326 is the EPSG number of longitude and
        // latitude on WGS 84, the coordinates that across produces.
        return std::make_unique<MemoryLayer>(type,
            std::vector<Field> { { "COLOR", OFTString }, { "SPRM", modeType }, { "PAT", OFTString },
                { "PAT_DIST", OFTReal }, { "LINE_WIDTH", OFTReal }, { "EXTRUSION", OFTReal },
                { "O_VIS_TYPE", OFTInteger } },
            4326);
    }
    // A line along the parallel of the centre at ground height.
    static OGRLineString* across(double lon0, double lon1, int points = 2)
    {
        auto* l = new OGRLineString();
        // The divisor is at least 1, so a single point lands on lon0 instead of dividing by zero.
        // With three points from 0.001 west to 0.001 east of kLon, the middle one falls on kLon
        // itself.
        for (int i = 0; i < points; ++i)
            l->addPoint(lon0 + (lon1 - lon0) * i / std::max(points - 1, 1), kLat, kGround);
        return l;
    }
    shp::SHPObject* open(MemoryLayer& layer)
    {
        EXPECT_TRUE(layer.openIn(*file));
        for (const auto& entry : file->objects())
            entry.second->setVisible(true);
        return firstObject(*file);
    }
    // The geodetic height of a render-coordinate point.
    double heightOf(const Vector3f& p) const
    {
        double lat = 0, lon = 0, h = 0;
        // Scene points are floats relative to the scene origin. Adding the origin in doubles gives
        // back the position from the earth's centre; near 6 million metres a float steps by 0.5,
        // too coarse for the 0.05 the height checks allow.
        renderer.getDatum().cartesianToGeodetic(
            Vector3d(p.x, p.y, p.z) + shp::SHPShapefileRenderer::sceneOrigin(), lat, lon, h);
        return h;
    }

    configtest::IniScope ini;
    FlatTerrain terrain { float(kGround), float(kGround) };
    testsupport::GLTestContext gl { 200, 200 };
    shp::SHPShapefileRenderer renderer;
    shp::SHPRenderableShapefile* file = new shp::SHPRenderableShapefile(&renderer); // the renderer deletes it
    Camera camera;
    RenderOptions options;
};

// A PNG of vertical stripes, red in the left half and blue in the right.
bool writeStripes(const QString& path)
{
    // The picture repeats along the ribbon, one copy per PAT_DIST: at 40 m that is 20 m of red and
    // then 20 m of blue, so one row of pixels can show both colours.
    QImage image(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, x < 8 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image.save(path, "PNG");
}

} // namespace linestyles

TEST_F(LineStyles, AStyleBuildsAtItsFirstDrawingAndAgainOnlyWhenTheCountsRise)
{
    auto layer = layerOf(wkbLineString25D);
    layer->add(across(kLon - 0.002, kLon + 0.002),
        { { "COLOR", "#00ff00" }, { "SPRM", "2" }, { "PAT_DIST", "25" }, { "LINE_WIDTH", "20" } });
    auto* object = dynamic_cast<shp::SHPLineString*>(open(*layer));
    ASSERT_NE(object, nullptr);
    auto* port = static_cast<shp::SHPObjectDefaultDataPort*>(object->dataPort());
    EXPECT_EQ(port->getChangeCounter(0), 1u) << "a port's counts start at 1";
    // Two frames in a row tell a build at the first drawing from one at each drawing: the counts
    // must stay at 1.
    frame();
    frame();
    shp::ShapeRenderingStyle* style = object->renderingStyle();
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->kind(), 2);
    EXPECT_EQ(style->builds(), 1u);
    EXPECT_EQ(style->settingsReads(), 1u);
    EXPECT_EQ(static_cast<shp::TexturedLineRenderingStyle*>(style)->patternLength(), 25.0f);
    // The stamp is the geometry count the vertices were built from, still the starting 1. A style
    // whose stamp is behind the port's count builds again at the next drawing.
    EXPECT_EQ(style->geometryStamp(), 1u);
    EXPECT_FALSE(style->uploadPending());
    EXPECT_NE(style->vertexBuffer(), 0u);

    // Moving a point raises count 0, the geometry, and leaves count 1, the settings, alone, so the
    // vertices are built again but the settings are not read. notifyChanged(1) below does the
    // opposite.
    port->getGeometryPort()->setPoint(1, Vector3f(float(kLon + 0.003), float(kLat), float(kGround)));
    frame();
    frame();
    EXPECT_EQ(object->renderingStyle(), style) << "the same mode keeps its style";
    EXPECT_EQ(style->builds(), 2u) << "the geometry count rose once";
    EXPECT_EQ(style->settingsReads(), 1u);
    port->notifyChanged(1);
    frame();
    EXPECT_EQ(style->settingsReads(), 2u);
    EXPECT_EQ(style->builds(), 2u);

    // Another mode replaces the style; the new one builds at its first drawing.
    port->setSpecialRenderMode(1);
    frame();
    // The style is fetched again because the old pointer belongs to the replaced one and may no
    // longer be used.
    ASSERT_NE(object->renderingStyle(), nullptr);
    EXPECT_EQ(object->renderingStyle()->kind(), 1);
    EXPECT_EQ(object->renderingStyle()->builds(), 1u);
}

TEST_F(LineStyles, APrismAtEveryVertexOnAFlatDatum)
{
    // On the flat datum up is the z axis at all vertices, so the rings can be checked as plain
    // circles in x and y.
    renderer.setFlat(true);
    auto layer = layerOf(wkbLineString25D);
    layer->add(across(kLon - 0.001, kLon + 0.001, 3), { { "SPRM", "1" } });
    auto* object = dynamic_cast<shp::SHPLineString*>(open(*layer));
    ASSERT_NE(object, nullptr);
    // renderSpecial is called directly, without frame(), so the context has to be made current
    // here.
    gl.bind();
    ASSERT_TRUE(object->renderSpecial(1));
    auto* style = dynamic_cast<shp::MultipointVolumeRendering*>(object->renderingStyle());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->pointCount(), 3);
    EXPECT_EQ(style->volumeEnds(), (std::vector<int> { 82, 164, 246 }));
    const std::vector<Vector3f>& v = style->vertices();
    ASSERT_EQ(v.size(), 246u);
    for (int i = 0; i < 3; ++i) {
        // Where the vertex is (its layer coordinates are floats: within a
        // few decimetres).
        const double lon = kLon - 0.001 + 0.001 * i;
        const Vector3d expected = renderer.geodeticToScene(kLat, lon, kGround, true);
        const Vector3f* p = v.data() + 82 * i;
        Vector3d top;
        for (int k = 0; k < 20; ++k)
            top = top + Vector3d(p[k].x, p[k].y, p[k].z) / 20.0;
        // A float near 46.94 degrees steps by about 3.8e-6, so rounding alone can shift a vertex
        // by some 0.2 m north or south. The height of 1000 has no such error, hence the much
        // tighter check on z.
        EXPECT_LT((top - expected - Vector3d(0, 0, 0.5)).length(), 0.3) << i;
        EXPECT_NEAR(top.z, kGround + 0.5, 1e-3) << "0.5 above the point";
        const Vector3d bottom = top - Vector3d(0, 0, 1);
        // The caps: fans of 20, the second reversed, radius 1 in x and y.
        for (int k = 0; k < 20; ++k) {
            // acos(-1) is pi, so the corners are 18 degrees apart: k = 5 is 90 degrees and lies at
            // (0, 1) from the centre.
            const double a = k * std::acos(-1.0) / 10.0;
            const Vector3d ring(std::cos(a), std::sin(a), 0.0);
            EXPECT_LT((Vector3d(p[k].x, p[k].y, p[k].z) - (top + ring)).length(), 2e-3) << i << " top " << k;
            // Under top corner k lies bottom corner 39 - k, for the second fan runs backwards and
            // so faces down where the first faces up: k = 0 pairs with 39, k = 19 with 20.
            EXPECT_LT((Vector3d(p[39 - k].x, p[39 - k].y, p[39 - k].z) - (bottom + ring)).length(), 2e-3)
                << i << " bottom " << k;
            // The side: a strip of 42 pairing top and bottom.
            EXPECT_EQ(p[40 + 2 * k], p[k]);
            EXPECT_EQ(p[41 + 2 * k], p[39 - k]);
        }
        EXPECT_EQ(p[80], p[0]) << "the side closes";
        EXPECT_EQ(p[81], p[39]);
        // n corners take 4n + 2 vertices, solved here for n. A change of the corner count has to
        // change the 82 throughout these tests as well.
        EXPECT_EQ((82 - 2) / 4, 20) << "fans of 20 and a strip of 2 * 20 + 2";
    }
}

namespace linestyles {

// A GeoTIFF of one height over lon 9..12, lat 46..48.
std::string flatRaster(const std::string& path, float height)
{
    GDALAllRegister();
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), 30, 20, 1, GDT_Float32, nullptr);
    // The origin is the north-west corner and rows run south, hence the negative step: 30 columns
    // of 0.1 degrees reach 9 + 3 = 12, and 20 rows reach 48 - 2 = 46.
    double transform[6] = { 9.0, 0.1, 0.0, 48.0, 0.0, -0.1 };
    ds->SetGeoTransform(transform);
    OGRSpatialReference reference;
    reference.importFromEPSG(4326);
    ds->SetSpatialRef(&reference);
    std::vector<float> values(600, height);
    EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 30, 20, values.data(), 30, 20, GDT_Float32, 0, 0, nullptr),
        CE_None);
    // Closing writes what is still in memory to the disk. The caller opens the path as soon as it
    // is returned, so this has to come first.
    GDALClose(ds);
    return path;
}

} // namespace linestyles

TEST_F(LineStyles, PrismsOfALineWithoutHeightsStandOnTheTerrain)
{
    // The directory is declared before the query and so outlives it: the raster is not deleted
    // while the query may still read it.
    QTemporaryDir dir;
    HeightQuery heights(shp::defaultShapeDatum(), 100.0);
    ASSERT_TRUE(heights.addSurface(flatRaster(dir.filePath("flat.tif").toStdString(), 1234.0f), 0.0f, false));
    // The fixture's terrain outlives this local query, so the pointer is taken back at the end of
    // the test.
    terrain.query = &heights;
    auto layer = layerOf(wkbLineString);
    auto* flat = new OGRLineString();
    flat->addPoint(kLon - 0.001, kLat);
    flat->addPoint(kLon + 0.001, kLat);
    layer->add(flat, { { "SPRM", "1" } });
    auto* object = dynamic_cast<shp::SHPLineString*>(open(*layer));
    ASSERT_NE(object, nullptr);
    gl.bind();
    ASSERT_TRUE(object->renderSpecial(1));
    const std::vector<Vector3f>& v = object->renderingStyle()->vertices();
    ASSERT_EQ(v.size(), 164u);
    for (int i = 0; i < 2; ++i) {
        Vector3f top;
        for (int k = 0; k < 20; ++k)
            top = top + v[std::size_t(82 * i + k)] / 20.0f;
        EXPECT_NEAR(heightOf(top), 1234.5, 0.05) << "not at height 0, under the ground";
    }
    terrain.query = nullptr;
}

TEST_F(LineStyles, PrismsShowAtTheVertices)
{
    auto layer = layerOf(wkbLineString25D);
    // 0.0008 degrees of longitude are about 61 m at this latitude, so the prisms of radius 1 stand
    // far apart and a band between them would be plain to see.
    layer->add(across(kLon - 0.0008, kLon + 0.0008, 3), { { "COLOR", "#ff0000" }, { "SPRM", "1" } });
    ASSERT_NE(open(*layer), nullptr);
    // 30 m up instead of the fixture's 400, so that the small disc covers more pixels around the
    // centre, where its colour is read.
    lookFrom(30.0);
    const QImage picture = frame();
    testsupport::savePicture(picture, "LineStyles_prisms");
    // The middle vertex under the centre: a red disc of radius 1 m, and no
    // band of the line between the vertices.
    EXPECT_GT(picture.pixelColor(100, 100).red(), 200);
    EXPECT_LT(picture.pixelColor(100, 100).green(), 40);
    int red = 0;
    for (int x = 0; x < 200; ++x)
        red += picture.pixelColor(x, 100).red() > 200 ? 1 : 0;
    EXPECT_LT(red, 100) << "only the prism, not a line across";
}

TEST_F(LineStyles, RibbonTextureCoordinatesHeightsAndParts)
{
    auto layer = layerOf(wkbLineString25D);
    // The two features are alike but for O_VIS_TYPE, so a difference in height can come from that
    // field alone. The cases below follow the order in which the features are added, as the loop
    // pairs them by position.
    layer->add(across(kLon - 0.002, kLon + 0.002),
        { { "SPRM", "2" }, { "PAT_DIST", "25" }, { "LINE_WIDTH", "20" }, { "EXTRUSION", "50" },
            { "O_VIS_TYPE", "2" } });
    layer->add(across(kLon - 0.002, kLon + 0.002),
        { { "SPRM", "2" }, { "PAT_DIST", "25" }, { "LINE_WIDTH", "20" }, { "EXTRUSION", "50" },
            { "O_VIS_TYPE", "1" } });
    ASSERT_NE(open(*layer), nullptr);
    gl.bind();
    struct Case {
        const char* what;
        double height;
    } cases[] = { { "O_VIS_TYPE 2: raised by EXTRUSION", 50.0 }, { "O_VIS_TYPE 1: at the line", 0.0 } };
    int n = 0;
    for (const auto& entry : file->objects()) {
        const Case& c = cases[n++];
        auto* object = dynamic_cast<shp::SHPLineString*>(entry.second);
        ASSERT_TRUE(object->renderSpecial(2)) << c.what;
        auto* style = dynamic_cast<shp::TexturedLineRenderingStyle*>(object->renderingStyle());
        ASSERT_NE(style, nullptr);
        const std::vector<Vector3f>& v = style->vertices();
        ASSERT_EQ(v.size(), 4u) << c.what << ": a pair per point";
        const float d = (v[2] - v[0]).length();
        const float L = 25.0f;
        using T = std::pair<float, float>;
        // u is the distance along the line in pattern lengths and v the side, 0 or 1. The line is
        // about 300 m long, so u ends near 12 and the picture repeats. The distance is taken
        // between two vertices of the same side.
        EXPECT_EQ(style->textureCoordinates(), (std::vector<T> { { 0, 0 }, { 0, 1 }, { d / L, 0 }, { d / L, 1 } }))
            << c.what;
        EXPECT_NEAR((v[0] - v[1]).length(), 20.0f, 0.05f) << "the line width across";
        // A pair's midpoint lies over the line itself, so its height shows the lift without the
        // width.
        EXPECT_NEAR(heightOf((v[0] + v[1]) * 0.5f), kGround + c.height, 0.05) << c.what;
    }
}

TEST_F(LineStyles, AMultiLineRibbonStartsItsPatternAgainOnEveryPart)
{
    auto layer = layerOf(wkbMultiLineString25D);
    auto* multi = new OGRMultiLineString();
    // addGeometryDirectly hands the part over to the multi-line, which deletes it; addGeometry
    // would copy it and leave the original to the caller.
    multi->addGeometryDirectly(across(kLon - 0.004, kLon - 0.001));
    // The second part bends at its middle point (which therefore stays).
    OGRLineString* bent = across(kLon + 0.001, kLon + 0.004, 3);
    // 0.0005 degrees north is about 55 m off the chord. Were the middle point thinned out, the
    // second part would have 4 vertices instead of 6 and end at 8, not 10.
    bent->setPoint(1, kLon + 0.0025, kLat + 0.0005, kGround);
    multi->addGeometryDirectly(bent);
    layer->add(multi, { { "SPRM", "2" }, { "PAT_DIST", "40" }, { "LINE_WIDTH", "20" } });
    auto* object = dynamic_cast<shp::SHPMultiLineString*>(open(*layer));
    ASSERT_NE(object, nullptr);
    frame();
    auto* style = dynamic_cast<shp::TexturedMultiLineRenderingStyle*>(object->renderingStyle());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->partEnds(), (std::vector<int> { 4, 10 }));
    const auto& uv = style->textureCoordinates();
    ASSERT_EQ(uv.size(), 10u);
    EXPECT_GT(uv[2].first, 1.0f);
    EXPECT_EQ(uv[4], std::make_pair(0.0f, 0.0f)) << "u starts at 0 on the second part";
    EXPECT_EQ(uv[5], std::make_pair(0.0f, 1.0f));
    EXPECT_GT(uv[9].first, uv[7].first);
    auto* port = dynamic_cast<shp::SHPMultiLinePersistentGeometryPort*>(object->dataPort()->getGeometryPort());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->selectedPart(), 0) << "the port's selection is left as it was";

    // A part added behind the port's back: drawing keeps to the two parts
    // of the last build.
    auto* feature = static_cast<shp::SHPObjectPersistentGeometryPort*>(object->dataPort()->getGeometryPort())->feature();
    static_cast<OGRMultiLineString*>(feature->GetGeometryRef())
        ->addGeometryDirectly(across(kLon + 0.005, kLon + 0.006));
    // The direct change raises no count, so the style does not build again although the feature
    // now has three parts.
    frame();
    EXPECT_EQ(style->partEnds().size(), 2u);
}

TEST_F(LineStyles, APatternedRibbonShowsThePatternAndAMissingOrBrokenOneItsColour)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stripes = dir.filePath("stripes.png");
    ASSERT_TRUE(writeStripes(stripes));
    const QString broken = dir.filePath("broken.png");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The PNG signature followed by plain text: the file exists and starts like a picture, so
        // it is the decoding that fails, unlike with the missing one. The block closes the file
        // before it is loaded.
        f.write("\x89PNG\r\n\x1a\nthis is no picture");
    }
    struct Case {
        const char* what;
        std::string pattern;
        bool textured;
    } cases[] = {
        { "stripes", stripes.toStdString(), true },
        { "missing", dir.filePath("missing.png").toStdString(), false },
        { "broken", broken.toStdString(), false },
    };
    for (const Case& c : cases) {
        auto layer = layerOf(wkbLineString25D);
        layer->add(across(kLon - 0.003, kLon + 0.003),
            { { "COLOR", "#00ff00" }, { "SPRM", "2" }, { "PAT", c.pattern }, { "PAT_DIST", "40" },
                { "LINE_WIDTH", "30" } });
        shp::SHPRenderableShapefile* own = new shp::SHPRenderableShapefile(&renderer);
        ASSERT_TRUE(layer->openIn(*own));
        auto* object = dynamic_cast<shp::SHPLineString*>(firstObject(*own));
        ASSERT_NE(object, nullptr);
        object->setVisible(true);
        // Capturing starts before the first frame because the pattern is loaded while drawing.
        // Both frames fall into it, so the single message expected below means once in two
        // drawings.
        testsupport::CapturedLog log(10);
        frame();
        const QImage picture = frame();
        const std::string text = log.take();
        testsupport::savePicture(picture, QString("LineStyles_ribbon_%1").arg(c.what));
        auto* style = dynamic_cast<shp::TexturedLineRenderingStyle*>(object->renderingStyle());
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->drewTextured(), c.textured) << c.what;
        int red = 0, blue = 0, green = 0;
        for (int x = 0; x < 200; ++x) {
            const QColor p = picture.pixelColor(x, 100);
            red += p.red() > 200 && p.green() < 60 && p.blue() < 60;
            blue += p.blue() > 200 && p.red() < 60 && p.green() < 60;
            green += p.green() > 200 && p.red() < 60 && p.blue() < 60;
        }
        if (c.textured) {
            EXPECT_GT(red, 20) << "red stripes along the ribbon";
            EXPECT_GT(blue, 20) << "blue stripes along the ribbon";
            EXPECT_EQ(green, 0) << "the pattern replaces the colour";
            EXPECT_EQ(occurrences(text, c.pattern), 0u) << text;
        } else {
            EXPECT_GT(green, 100) << c.what << ": the ribbon in its colour";
            EXPECT_EQ(occurrences(text, "Line pattern " + c.pattern + " could not be loaded"), 1u) << c.what << "\n"
                                                                                                   << text;
            // The image loader may say once that it found no file; later
            // drawings say nothing more.
            EXPECT_LE(occurrences(text, c.pattern), 2u) << text;
            testsupport::CapturedLog later(10);
            frame();
            EXPECT_EQ(occurrences(later.take(), c.pattern), 0u) << c.what;
        }
        // The renderer deletes the files it holds, so the file is taken from it before the test
        // deletes it. Left registered, the old ribbon would also be in the way of the next case.
        EXPECT_TRUE(renderer.unregisterShapefile(own));
        delete own;
    }
}

TEST_F(LineStyles, UnknownModesWarnOnceAndDrawPlainly)
{
    // Mode 1 is valid for a single line but not for a multi-line, the text is no mode number, and
    // 7 is unknown: three ways to the same refusal.
    struct Case {
        const char* what;
        OGRwkbGeometryType type;
        OGRFieldType field;
        const char* mode;
    } cases[] = {
        { "a line in mode 7", wkbLineString25D, OFTInteger, "7" },
        { "a line in a text mode", wkbLineString25D, OFTString, "prisms" },
        { "a multi-line in mode 1", wkbMultiLineString25D, OFTInteger, "1" },
    };
    renderer.setRenderMode(shp::SHPObject::Extruded);
    for (const Case& c : cases) {
        auto layer = layerOf(c.type, c.field);
        OGRGeometry* geometry = across(kLon - 0.002, kLon + 0.002);
        if (c.type == wkbMultiLineString25D) {
            auto* multi = new OGRMultiLineString();
            multi->addGeometryDirectly(geometry);
            geometry = multi;
        }
        layer->add(geometry, { { "COLOR", "#00ff00" }, { "SPRM", c.mode }, { "LINE_WIDTH", "20" } });
        shp::SHPRenderableShapefile* own = new shp::SHPRenderableShapefile(&renderer);
        ASSERT_TRUE(layer->openIn(*own));
        // The cast has to succeed for the multi-line too: its object is an SHPLineString as well,
        // so the same checks serve all three cases.
        auto* object = dynamic_cast<shp::SHPLineString*>(firstObject(*own));
        ASSERT_NE(object, nullptr);
        object->setVisible(true);
        testsupport::CapturedLog log(10);
        frame();
        const QImage picture = frame();
        // Two frames but one message: a refused mode must not be reported again at each drawing.
        EXPECT_EQ(occurrences(log.take(), "Invalid special render mode passed!"), 1u) << c.what;
        EXPECT_EQ(object->renderingStyle(), nullptr) << c.what;
        EXPECT_FALSE(object->sceneVertices().empty()) << c.what << ": the plain form is built";
        EXPECT_GT(picture.pixelColor(100, 100).green(), 150) << c.what << ": and drawn";
        EXPECT_TRUE(renderer.unregisterShapefile(own));
        delete own;
    }
}

TEST_F(LineStyles, ALineOfOnePointDrawsNoRibbon)
{
    auto layer = layerOf(wkbLineString25D);
    layer->add(across(kLon, kLon, 1), { { "COLOR", "#00ff00" }, { "SPRM", "2" }, { "LINE_WIDTH", "20" } });
    auto* object = dynamic_cast<shp::SHPLineString*>(open(*layer));
    ASSERT_NE(object, nullptr);
    testsupport::CapturedLog log(50);
    const QImage picture = frame();
    EXPECT_NE(log.take().find("invalid linestring"), std::string::npos);
    ASSERT_NE(object->renderingStyle(), nullptr);
    EXPECT_TRUE(object->renderingStyle()->vertices().empty());
    // The style object exists although its build failed. Its stamp of 0 stays below the port's
    // starting count of 1, so the next drawing still sees it as out of date.
    EXPECT_EQ(object->renderingStyle()->geometryStamp(), 0u) << "a failed build is tried again";
    for (int y = 0; y < 200; y += 4)
        for (int x = 0; x < 200; x += 4)
            ASSERT_TRUE(isBlack(picture.pixelColor(x, y))) << x << "," << y;
}

TEST_F(LineStyles, AStyleWithoutABufferBindsNothing)
{
    auto layer = layerOf(wkbLineString25D);
    layer->add(across(kLon - 0.002, kLon + 0.002), { { "SPRM", "2" } });
    auto* object = dynamic_cast<shp::SHPLineString*>(open(*layer));
    ASSERT_NE(object, nullptr);
    gl.bind();
    // Both styles are made by hand and never drawn, so neither has built or uploaded anything that
    // could be bound.
    shp::TexturedLineRenderingStyle ribbon(object);
    shp::MultipointVolumeRendering prisms(object->shapefile(), object->dataPort());
    EXPECT_FALSE(ribbon.bindBuffers());
    EXPECT_FALSE(prisms.bindBuffers());
    // Starting from 1 makes the check fail if the query writes nothing. A vertex array left
    // enabled without a buffer would make a later draw read from a client pointer.
    GLint enabled = 1;
    glGetIntegerv(GL_VERTEX_ARRAY, &enabled);
    EXPECT_EQ(enabled, 0);
}

// ---- multi-point objects ----

namespace linestyles {

// Point i of a multi-point port at (latitude, longitude, height), tagged.
class TaggedPoint : public shp::SHPObjectGeometryPort {
public:
    TaggedPoint(const Vector3d& g, int tag)
        : m_g(g)
        , m_tag(tag)
    {
    }
    // Layer order is longitude, latitude, height in floats, whereas the geodetic point has the
    // latitude first and is in doubles. m_g holds the latter, so x and y change places here.
    void getPoint(Vector3f& out, int) const override { out = Vector3f(float(m_g.y), float(m_g.x), float(m_g.z)); }
    void getGeodeticPoint(Vector3d& out, int) const override { out = m_g; }
    void getRepresentativePosition(Vector3f& out) const override { getPoint(out, 0); }
    int getNumPoints() const override { return 1; }
    int getTag() const override { return m_tag; }
    unsigned getGeometryType() const override { return unsigned(wkbPoint25D); }

private:
    Vector3d m_g;
    int m_tag;
};

// The points are kept in memory, so a test can change them with or without raising the geometry
// count. createPart gives the parts their picking names: point i gets tag 100 + i.
class PointsPort : public shp::SHPMultiPointGeometryPort, public shp::SHPObjectGeometryPort {
public:
    explicit PointsPort(shp::SHPObjectDefaultDataPort* data)
        : SHPObjectGeometryPort(data)
    {
    }
    int getNumParts() const override { return int(points.size()); }
    shp::SHPObjectGeometryPort* createPart(int i) const override
    {
        // A new object at each call, and null outside the range, so an index left over from a
        // longer list yields no part.
        return i >= 0 && i < int(points.size()) ? new TaggedPoint(points[std::size_t(i)], 100 + i) : nullptr;
    }
    void getPoint(Vector3f& out, int) const override
    {
        if (!points.empty())
            out = Vector3f(float(points[0].y), float(points[0].x), float(points[0].z));
    }
    void getRepresentativePosition(Vector3f& out) const override { getPoint(out, 0); }
    int getNumPoints() const override { return points.empty() ? 0 : 1; }
    unsigned getGeometryType() const override { return unsigned(wkbMultiPoint25D); }
    // Adds a point; the geometry count rises when told.
    void add(double lon, bool notify = true)
    {
        points.push_back(Vector3d(kLat, lon, kGround));
        // The parameter hides the member function of the same name, so the call needs this->.
        if (notify)
            this->notify();
    }
    std::vector<Vector3d> points;
};

class PointsData : public shp::SHPObjectDefaultDataPort {
public:
    explicit PointsData(shp::SHPShapefile* file)
        : m_file(file)
    {
    }
    shp::SHPObjectGeometryPort* getGeometryPort() const override { return port; }
    long getFeatureId() const override { return 7; }
    shp::SHPShapefile* getShapefile() const override { return m_file; }
    shp::RGBA getColor(int) const override { return shp::RGBA(1, 0.5f, 0, 1); }
    float getPointSize() const override { return 12.0f; }
    bool isIconShown() const override { return false; }
    // Null until SetUp fills it: the port's constructor takes the address of this object, so this
    // one is made first.
    shp::SHPObjectGeometryPort* port = nullptr;

private:
    shp::SHPShapefile* m_file;
};

class MultiPoints : public LineStyles {
protected:
    void SetUp() override
    {
        LineStyles::SetUp();
        // The port is set before the object is made and added to the file, so neither step can
        // meet data without a geometry.
        data.port = &points;
        object = new shp::SHPMultiPoint(file, &data);
        file->addObject(object);
        object->setVisible(true);
    }
    void TearDown() override
    {
        // Deleting the object can free GL buffers, which needs the current context. Removing it
        // from the file first leaves the file no pointer to a deleted object.
        gl.bind();
        file->removeObject(object);
        delete object;
    }
    PointsData data { file };
    PointsPort points { &data };
    shp::SHPMultiPoint* object = nullptr;
};

bool anythingDrawn(const QImage& picture)
{
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            if (!isBlack(picture.pixelColor(x, y)))
                return true;
    return false;
}

} // namespace linestyles

TEST_F(MultiPoints, NoPointsDrawNothingAndTheFacesAreFilledAfterwards)
{
    EXPECT_FALSE(anythingDrawn(frame()));
    gl.bind();
    // Line mode is set on purpose, so that GL_FILL afterwards must come from render, which has to
    // set it even when there is nothing to draw.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    object->render(shp::SHPObject::Stencil);
    GLint mode[2] = { 0, 0 };
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL);
    EXPECT_EQ(mode[1], GL_FILL);
    EXPECT_TRUE(object->vertices().empty());
    EXPECT_TRUE(object->endOffsets().empty());
    EXPECT_EQ(object->pointDraws(), 0u);
}

TEST_F(MultiPoints, ANewPointRebuildsAllVolumesOnce)
{
    points.add(kLon - 0.001);
    points.add(kLon);
    frame();
    frame();
    EXPECT_EQ(object->builds(), 1u);
    EXPECT_EQ(object->uploads(), 1u);
    EXPECT_EQ(object->endOffsets(), (std::vector<int> { 82, 164 }));
    // add notifies here, so the next frame builds all the volumes again, not just the new one: 3 *
    // 82 = 246 vertices.
    points.add(kLon + 0.001);
    frame();
    const QImage picture = frame();
    testsupport::savePicture(picture, "LineStyles_multipoint");
    EXPECT_EQ(object->builds(), 2u);
    EXPECT_EQ(object->uploads(), 2u);
    EXPECT_EQ(object->vertices().size(), 3u * 82u);
    EXPECT_EQ(object->builtVersion(), data.getChangeCounter(0));
    EXPECT_GT(picture.pixelColor(100, 100).red(), 200) << "the middle point's volume and dot";
    // A point the port gained without telling: not drawn nor named until
    // the count rises.
    points.add(kLon + 0.002, false);
    frame();
    EXPECT_EQ(object->builds(), 2u);
    EXPECT_EQ(object->endOffsets().size(), 3u);
}

TEST_F(MultiPoints, PicksNameThePointThatWasHit)
{
    points.add(kLon - 0.001);
    points.add(kLon);
    points.add(kLon + 0.001);
    const QImage picture = frame();
    // The western point: the first coloured pixel of the middle row.
    int west = -1;
    for (int x = 0; x < 100 && west < 0; ++x)
        if (picture.pixelColor(x, 100).red() > 200)
            west = x;
    ASSERT_GE(west, 0);
    // The three numbers are the point's tag, the object's id and the file's id. Tags are 100 +
    // index, so the middle point, index 1, answers 101.
    std::int32_t result[3];
    renderer.colorPick(100, 100, gl.width(), gl.height(), result, 1);
    EXPECT_EQ(result[0], 101) << "the middle point's name";
    EXPECT_EQ(result[1], std::int32_t(object->getId()));
    EXPECT_EQ(result[2], file->fileId());
    // Two columns in from the edge, so the pick lands inside the volume rather than on its border
    // pixel.
    renderer.colorPick(west + 2, 100, gl.width(), gl.height(), result, 1);
    EXPECT_EQ(result[0], 100) << "the western point's name";
    EXPECT_EQ(result[1], std::int32_t(object->getId()));
    gl.bind();
    renderer.pick(100, 100, result);
    EXPECT_EQ(result[0], 101) << "selection mode names the point too";
    EXPECT_EQ(result[1], std::int32_t(object->getId()));

    // Points lost behind the object's back are not named any more.
    points.points.resize(1);
    gl.bind();
    frame();
    // The pick picture is dropped so that colorPick has to draw a new one; an old one would still
    // hold 101 at the centre.
    renderer.releasePickBuffer();
    renderer.colorPick(100, 100, gl.width(), gl.height(), result, 1);
    EXPECT_NE(result[0], 101);
}

// The pattern of a patterned line follows the pointer first: a hovered line
// shows HIG_PAT whatever its selection; otherwise SEL_PAT while selected,
// HIG_PAT while highlighted, PAT else. And the object occupies what its
// style draws.
TEST_F(LineStyles, HoveringOutranksTheSelectionAndTheStyleGivesTheObjectsGeometry)
{
    shapetest::MemoryLayer layer(wkbLineString25D,
        { { "COLOR", OFTString }, { "SPRM", OFTInteger }, { "PAT", OFTString }, { "SEL_PAT", OFTString },
            { "HIG_PAT", OFTString }, { "LINE_WIDTH", OFTReal } },
        4326);
    layer.add(across(kLon - 0.002, kLon + 0.002),
        { { "COLOR", "#00ff00" }, { "SPRM", "2" }, { "PAT", "plain.png" }, { "SEL_PAT", "selected.png" },
            { "HIG_PAT", "hover.png" }, { "LINE_WIDTH", "20" } });
    auto* object = dynamic_cast<shp::SHPLineString*>(open(layer));
    ASSERT_NE(object, nullptr);
    const struct {
        // The state is a number, not a set of bits: 1 is selected and 3 highlighted, while 2 falls
        // through to PAT although 3 contains its bit.
        unsigned state;
        bool hovered;
        const char* pattern;
    } cases[] = {
        { 0, false, "plain.png" },
        { 1, false, "selected.png" },
        { 2, false, "plain.png" },
        { 3, false, "hover.png" },
        { 0, true, "hover.png" },
        { 1, true, "hover.png" },
        { 3, true, "hover.png" },
    };
    for (const auto& c : cases) {
        object->setSelectionState(c.state);
        object->setHovered(c.hovered);
        EXPECT_EQ(object->texturePattern(), c.pattern) << "state " << c.state << (c.hovered ? ", hovered" : "");
    }
    object->setSelectionState(0);
    object->setHovered(false);

    frame();
    shp::ShapeRenderingStyle* style = object->renderingStyle();
    ASSERT_NE(style, nullptr);
    ASSERT_FALSE(style->vertices().empty());
    // Pointers are compared, not contents: the object hands out the style's own list, without a
    // copy.
    EXPECT_EQ(object->getRenderGeometry(&renderer), &style->vertices())
        << "the ribbon, not the plain band, is what the object occupies";
    // Back to the plain mode: the plain geometry again.
    object->dataPort()->setSpecialRenderMode(0);
    EXPECT_NE(object->getRenderGeometry(&renderer), &style->vertices());
}
