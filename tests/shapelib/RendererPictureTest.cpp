// The shape renderer under a GL context: the geometry pass and its order,
// both ways of picking, the pick target's size, and the picking slot.

#include "tests/GLTestSupport.h"

#include "engine/geo/Datum.h"
#include "engine/gl/GLColorPickBuffer.h"
#include "foundation/PerformanceCounter.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace shapetest;

namespace {

// Stands in for a real data port: it has no geometry, no shapefile and the feature id -1, so a
// test object takes from it little more than a colour. Just state 0 yields the settable colour;
// other states go to the default port, so a selected square is not drawn in the colour its test
// gave it.
class NoPort : public shp::SHPObjectDefaultDataPort {
public:
    shp::SHPObjectGeometryPort* getGeometryPort() const override { return nullptr; }
    long getFeatureId() const override { return -1; }
    shp::SHPShapefile* getShapefile() const override { return nullptr; }
    shp::RGBA getColor(int state) const override { return state == 0 ? colour : SHPObjectDefaultDataPort::getColor(state); }
    shp::RGBA colour { 1, 0, 0, 1 };
};

// Names in the order in which renderStencil ran. SetUp empties the list but frame() does not, so a
// test that draws twice finds both frames in it.
std::vector<std::string> g_drawn;

// A square of edge 2h at scene height z in the xy plane, facing +z.
class SquareObject : public shp::SHPObject {
public:
    SquareObject(shp::SHPShapefile* file, NoPort* port, std::string name, float x, float y, float h, float z = 0)
        : SHPObject(file, port)
        , m_name(std::move(name))
        , m_x(x)
        , m_y(y)
        , m_h(h)
        , m_z(z)
    {
        setVisible(true);
    }
    // Logs the call before drawing, which makes the drawing order testable without reading pixels.
    // No colour is set here, so the squares come out in whatever colour the renderer has made
    // current.
    void renderStencil() override
    {
        g_drawn.push_back(m_name);
        glBegin(GL_QUADS);
        glVertex3f(m_x - m_h, m_y - m_h, m_z);
        glVertex3f(m_x + m_h, m_y - m_h, m_z);
        glVertex3f(m_x + m_h, m_y + m_h, m_z);
        glVertex3f(m_x - m_h, m_y + m_h, m_z);
        glEnd();
    }

private:
    std::string m_name;
    float m_x, m_y, m_h, m_z;
};

// Sets up a 200 by 200 context, a renderer with one shapefile and a camera straight above the
// scene origin. With x to the right and y up in the picture, a square at (0, 0) lands on pixel
// (100, 100).
class RendererPictures : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest leave out the test body, so without a context no
        // test goes on to make GL calls.
        ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
        const float position[3] = { 46.94f, 10.31f, 0.0f };
        const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        renderer.setReferenceFrame(position, identity, false);
        // Look down on the scene origin along -z of the scene from 100 m.
        const Vector3d origin = shp::SHPShapefileRenderer::sceneOrigin();
        // The viewport has to equal the context's size, as the tests read the pixel at half its
        // width and height as the scene origin.
        camera.setViewport(gl.width(), gl.height());
        camera.setNearFar(1, 10000);
        camera.setLookAt(origin + Vector3d(0, 0, 100), origin, Vector3d(0, 1, 0));
        options.flags = RenderOptions::SHAPE_MAPPING;
        g_drawn.clear();
    }
    // Draws one complete frame. Depth and stencil are cleared along with the colour, since values
    // left by an earlier frame could decide what the next one shows; onUpdate gets the camera
    // before onRender draws with it.
    void frame()
    {
        gl.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        renderer.onUpdate(camera, options);
        renderer.onRender(camera, 0);
    }
    // Takes ownership of the object.
    SquareObject* add(SquareObject* object)
    {
        file->addObject(object);
        return object;
    }

    // Members are destroyed in reverse order, so the settings scope and the GL context, declared
    // ahead of the renderer, are still there when the renderer goes.
    configtest::IniScope ini;
    testsupport::GLTestContext gl { 200, 200 };
    shp::SHPShapefileRenderer renderer;
    shp::SHPRenderableShapefile* file = new shp::SHPRenderableShapefile(&renderer); // the renderer deletes it
    Camera camera;
    RenderOptions options;
    NoPort red, green, blue;
};

} // namespace

TEST_F(RendererPictures, GeometryPassDrawsSelectedAndActiveObjectsLast)
{
    green.colour = shp::RGBA(0, 1, 0, 1);
    blue.colour = shp::RGBA(0, 0, 1, 1);
    // Overlapping squares: what is drawn last shows where they overlap.
    SquareObject* selected = add(new SquareObject(file, &red, "selected", -10, 0, 25));
    // In x the squares span -35 to 15 (selected), -15 to 35 (active) and -25 to 25 (plain), so all
    // three cover the centre. They are added in an order other than the expected one: drawing them
    // as they were added would fail.
    add(new SquareObject(file, &green, "active", 10, 0, 25));
    SquareObject* plain = add(new SquareObject(file, &blue, "plain", 0, 0, 25));
    selected->setSelectionState(1);
    // Has the object read its port again now that the selection state is 1, a state NoPort passes
    // on to the default port; hence magenta in the picture and not red.
    selected->refreshFromDataPort();
    // Nothing calls setActive(true) on the other two, so the test also relies on new objects being
    // active.
    plain->setActive(false);
    frame();
    EXPECT_EQ(g_drawn, (std::vector<std::string> { "plain", "active", "selected" }));
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "RendererPictures_order");
    // The selected square (magenta, its selection colour) covers the centre.
    const QColor centre = picture.pixelColor(100, 100);
    EXPECT_GT(centre.red(), 200);
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.green(), 60);
    EXPECT_EQ(picture.pixelColor(5, 5), QColor(0, 0, 0)) << "nothing outside the squares";
    EXPECT_EQ(renderer.shapesRendered(), 3u);

    // The pass reports itself to the performance display.
    auto* files = dynamic_cast<perf::TypedPerformanceCounter<unsigned>*>(
        perf::PerformanceCounter::find("Shapelib/Shapefiles rendered"));
    // The cast gives null both for a missing counter and for one of another type, so this check
    // must stand before the value is read.
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->value(), 1u);
    // The shapes and labels of the pass, each reset after a snapshot.
    auto* shapes = dynamic_cast<perf::TypedPerformanceCounter<unsigned>*>(
        perf::PerformanceCounter::find("Shapelib/Shapes rendered"));
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(shapes->value(), 3u);
    EXPECT_TRUE(shapes->hasFlag(perf::PerformanceCounter::ResetValueAfterSnapshot));
    EXPECT_EQ(shapes->subCounterCount(), 2u) << "Min and Max";
    auto* labels = dynamic_cast<perf::TypedPerformanceCounter<unsigned>*>(
        perf::PerformanceCounter::find("Shapelib/Labels rendered"));
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->value(), renderer.labelsRendered());
    EXPECT_TRUE(labels->hasFlag(perf::PerformanceCounter::HasValue));
    EXPECT_EQ(labels->subCounterCount(), 1u) << "Max";
    selected->hide();
    frame();
    // The value is that of the latest frame: 2 after the second one, and not 3 + 2 = 5.
    EXPECT_EQ(shapes->value(), 2u) << "a hidden object is not counted";
    // Timings differ from run to run, so just the presence and the type of the timers are checked.
    for (const char* timer : { "Shapefile/render time", "Shapefile/render geometry time" })
        EXPECT_NE(dynamic_cast<perf::TimingPerformanceCounter*>(perf::PerformanceCounter::find(timer)), nullptr)
            << timer;
}

TEST_F(RendererPictures, ColourAndSelectionPicksNameTheObject)
{
    SquareObject* square = add(new SquareObject(file, &red, "square", 0, 0, 20));
    frame();
    std::int32_t result[3];
    renderer.colorPick(100, 100, gl.width(), gl.height(), result, 2);
    EXPECT_EQ(result[1], std::int32_t(square->getId()));
    EXPECT_EQ(result[2], file->fileId());
    // The test's own context is bound again before pick, whatever colorPick left bound.
    gl.bind();
    renderer.pick(100, 100, result);
    EXPECT_EQ(result[1], std::int32_t(square->getId()));
    EXPECT_EQ(result[2], file->fileId());
    // Where nothing is drawn nothing is found.
    renderer.releasePickBuffer();
    // With the buffer released just before, this lookup cannot be answered from the image drawn
    // for the first pick.
    renderer.colorPick(5, 5, gl.width(), gl.height(), result, 1);
    EXPECT_EQ(result[0], -1);
    EXPECT_EQ(result[1], -1);
    EXPECT_EQ(result[2], -1);
    gl.bind();
    renderer.pick(5, 5, result);
    EXPECT_EQ(result[1], -1);
    EXPECT_EQ(shp::SHPShapefileRenderer::pickingRenderer(), nullptr) << "both ways give the slot back";
}

// Each side of the pick target is the largest power of two that does not exceed the side of the
// view: 1000 gives 512, 1024 stays 1024, 768 gives 512 and 200 gives 128. Width and height are
// rounded separately, so the target need not be square.
TEST_F(RendererPictures, PickTargetSizeAndReuseOfThePickImage)
{
    add(new SquareObject(file, &red, "square", 0, 0, 20));
    struct Size {
        int width, height, targetWidth, targetHeight;
    } sizes[] = { { 1000, 700, 512, 512 }, { 1024, 768, 1024, 512 }, { 200, 200, 128, 128 } };
    for (const Size& s : sizes) {
        // Drops the previous target, so that each size is worked out anew.
        renderer.releasePickBuffer();
        std::int32_t result[3];
        gl.bind();
        renderer.colorPick(s.width / 2, s.height / 2, s.width, s.height, result, 1);
        EXPECT_EQ(renderer.pickTargetWidth(), s.targetWidth) << s.width;
        EXPECT_EQ(renderer.pickTargetHeight(), s.targetHeight) << s.height;
    }
    renderer.releasePickBuffer();
    // The loop above has already drawn pick images, so the count is compared with this starting
    // value and not with zero.
    const unsigned passes = renderer.colorPickPasses();
    std::int32_t result[3];
    renderer.colorPick(100, 100, 200, 200, result, 1);
    renderer.colorPick(101, 100, 200, 200, result, 1);
    EXPECT_EQ(renderer.colorPickPasses(), passes + 1) << "two lookups draw once";
    EXPECT_EQ(shp::SHPShapefileRenderer::pickTargetSize(1), 1);
    // Zero also gives 1, so even a view without extent leads to a target of at least one pixel.
    EXPECT_EQ(shp::SHPShapefileRenderer::pickTargetSize(0), 1);
}

// The picking slot is shared by all renderers and has one holder at a time. Another renderer can
// neither pick while it is taken nor release it for the holder; both attempts throw.
TEST_F(RendererPictures, OneRendererPicksAtATime)
{
    add(new SquareObject(file, &red, "square", 0, 0, 20));
    shp::SHPShapefileRenderer second;
    renderer.acquirePicking();
    std::int32_t result[3] = { 7, 7, 7 };
    try {
        second.pick(100, 100, result);
        // Reached just when pick returns normally, which would mean the slot did not keep the
        // second renderer out.
        ADD_FAILURE() << "a second renderer picked";
    } catch (const std::runtime_error& e) {
        // The text is compared letter for letter, so any change to the message has to be made here
        // as well.
        EXPECT_STREQ(e.what(), "invalid call: only one shp::SHPShapefileRender can pick at a time");
    }
    // The refused pick must leave the slot with its holder.
    EXPECT_EQ(shp::SHPShapefileRenderer::pickingRenderer(), &renderer);
    EXPECT_THROW(second.releasePicking(), std::runtime_error);
    // Has to come before the block below, where another renderer acquires the slot.
    renderer.releasePicking();
    gl.bind();
    // A renderer destroyed while it holds the slot gives it back and says so.
    {
        auto holder = std::make_unique<shp::SHPShapefileRenderer>();
        holder->acquirePicking();
        // Capturing starts after the acquire and before the destruction, so the message looked for
        // comes from the destructor.
        testsupport::CapturedLog log(10);
        holder.reset();
        EXPECT_NE(log.take().find("did not call endGeneralPicking before destructor"), std::string::npos);
    }
    EXPECT_EQ(shp::SHPShapefileRenderer::pickingRenderer(), nullptr);
}

namespace {

// A point of interest on a flat ground seen from 300 m straight above.
class PointPictures : public RendererPictures {
protected:
    void SetUp() override
    {
        RendererPictures::SetUp();
        ini.set("SHAPE_ZSCALE", "1");
        const Vector3d origin = shp::SHPShapefileRenderer::sceneOrigin();
        // Position and camera are in coordinates that include the scene origin, while drawn
        // vertices are relative to it. That is why the camera uses poi and the ground quad uses
        // poiScene, from which the origin has been subtracted.
        poi = renderer.geodeticToScene(46.94, 10.31, 1000.0, false);
        up = poi.normalized();
        north = shp::defaultShapeDatum().northVector(46.94, 10.31);
        east = shp::defaultShapeDatum().eastVector(46.94, 10.31);
        // North serves as the camera's up direction, so north is at the top of the picture and the
        // point is in its centre.
        camera.setLookAt(poi + up * 300.0, poi, north);
        poiScene = poi - origin;
    }
    // The ground is drawn with depth writes on before onRender, so that the shapes find its depth
    // already in the buffer when they are painted onto it.
    void drawGroundAndShapes()
    {
        gl.bind();
        glClearColor(0, 0, 0, 1);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        renderer.onUpdate(camera, options);
        // The quad below is drawn directly by the test, so the camera has to be applied first for
        // its vertices to land in the right place.
        renderer.applyCamera();
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
        glColor3f(0.5f, 0.5f, 0.5f);
        glBegin(GL_QUADS);
        // The sign pairs go round the corners in turn, giving a square of 800 m edge centred on
        // the point and lying in its east-north plane.
        for (const auto& [a, b] : { std::pair { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } }) {
            const Vector3d c = poiScene + east * (400.0 * a) + north * (400.0 * b);
            glVertex3d(c.x, c.y, c.z);
        }
        glEnd();
        renderer.onRender(camera, 0);
    }
    Vector3d poi, poiScene, up, north, east;
};

} // namespace

TEST_F(PointPictures, CylinderPaintsTheGroundAroundThePoint)
{
    MemoryLayer layer(wkbPoint25D, { { "COLOR", OFTString }, { "POINT_SIZE", OFTReal } }, 4326);
    // The layer is in EPSG:4326 with x as longitude, so the point is written 10.31, 46.94, the
    // reverse of the latitude-first calls in SetUp.
    layer.add(point(10.31, 46.94, 1000.0), { { "COLOR", "#00ff00" }, { "POINT_SIZE", "100" } });
    file->setHeightScale(1.0);
    ASSERT_TRUE(layer.openIn(*file));
    firstObject(*file)->setVisible(true);
    for (int mode : { 1, 3, 5 }) {
        renderer.setRenderMode(mode);
        drawGroundAndShapes();
        const QImage picture = gl.grab();
        testsupport::savePicture(picture, QString("PointPictures_cylinder_mode%1").arg(mode));
        const QColor centre = picture.pixelColor(100, 100);
        // The grey ground is about 128 in each channel. Green above 200 with red below 60
        // therefore means that the ground's colour was replaced at the centre, not merely tinted.
        EXPECT_GT(centre.green(), 200) << mode;
        EXPECT_LT(centre.red(), 60) << mode;
        EXPECT_EQ(picture.pixelColor(100, 5), picture.pixelColor(5, 100)) << "the ground beyond the disc";
        EXPECT_LT(picture.pixelColor(100, 5).green(), 160);
    }
    // Without point cylinders the ground stays as it is.
    ini.set("SHOW_POI_POINTS", "false");
    // The setting changed after the object had been drawn, so the object is invalidated for the
    // next frame to take it into account.
    firstObject(*file)->invalidate();
    drawGroundAndShapes();
    const QImage plain = gl.grab();
    EXPECT_EQ(plain.pixelColor(100, 100), plain.pixelColor(5, 100));
}
