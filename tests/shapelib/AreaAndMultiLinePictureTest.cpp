// Polygons, multi-polygons and multi-lines drawn by the shape renderer over
// a grey ground seen from straight above: faces in every render mode, their
// extrusion, outlines, rings converted once, distance fading and polygon
// offsets of multi-lines, nothing of them in the stencil mode, and input
// that cannot be drawn soundly.

#include "tests/GLTestSupport.h"

#include "engine/geo/Datum.h"
#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPListItemActions.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPMultiLineString.h"
#include "shapelib/SHPPolygon.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTest>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace shapetest;

namespace areapictures {

// The ground quad, the flat terrain and the default z of rings and lines all use kGround, so a
// shape lies level with the ground unless it is raised.
constexpr double kLat = 46.94, kLon = 10.31, kGround = 1000.0;

// A ring of lon/lat corners around the centre, d degrees out, at a height.
OGRLinearRing* ring(const std::vector<std::pair<double, double>>& corners, double z = kGround)
{
    auto* r = new OGRLinearRing();
    for (const auto& [dx, dy] : corners)
        r->addPoint(kLon + dx, kLat + dy, z);
    return r;
}

// Corners of a square of half edge d, closed or not.
std::vector<std::pair<double, double>> square(double d, bool closed = true)
{
    // The corners run south-west, south-east, north-east, north-west. Closing repeats the first,
    // giving five points; without it there are four and the western edge is missing.
    std::vector<std::pair<double, double>> c { { -d, -d }, { d, -d }, { d, d }, { -d, d } };
    if (closed)
        c.push_back(c.front());
    return c;
}

// Takes ownership of the rings. The first one added becomes the outer ring, the others inner
// rings.
OGRPolygon* polygon(std::vector<OGRLinearRing*> rings)
{
    auto* p = new OGRPolygon();
    for (OGRLinearRing* r : rings)
        p->addRingDirectly(r);
    return p;
}

// The caller owns the line; the tests pass it on to a multi-line with addGeometryDirectly, which
// takes it over.
OGRLineString* lineAt(double lat, double lon0, double lon1, double z = kGround)
{
    auto* l = new OGRLineString();
    l->addPoint(lon0, lat, z);
    l->addPoint(lon1, lat, z);
    return l;
}

// The ground colour 0.5 lands on 127 or 128 in eight bits, so a few steps either way still count
// as ground.
bool isGround(const QColor& c) { return std::abs(c.red() - 128) < 4 && std::abs(c.green() - 128) < 4 && std::abs(c.blue() - 128) < 4; }
bool isBlack(const QColor& c) { return c.red() < 4 && c.green() < 4 && c.blue() < 4; }

// Holds one GL context, renderer, shapefile and camera for each test. The usual course is to fill
// a MemoryLayer, open() it into the file, choose a render mode and read pixels from frame(). A
// test that opens a second layer in the same file closes the file first.
class AreaPictures : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test draws
        // without a context.
        ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
        ini.set("SHAPE_ZSCALE", "1");
        const float position[3] = { float(kLat), float(kLon), 0.0f };
        const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        // Must come before lookFrom(), which converts its target with the renderer's
        // geodeticToScene(). The position is given latitude first.
        renderer.setReferenceFrame(position, identity, false);
        camera.setViewport(gl.width(), gl.height());
        camera.setNearFar(1, 10000);
        lookFrom(kGround, 400.0);
        options.flags = RenderOptions::SHAPE_MAPPING;
        file->setHeightScale(1.0);
    }
    // Line blending is a setting outside the fixture, so it is switched off again for whichever
    // test runs next.
    void TearDown() override { shp::settings::setLineBlending(false); }
    // Straight down on the centre at the height, from the distance above it.
    void lookFrom(double height, double distance)
    {
        // Scene coordinates start at the earth's centre, so the normalized target itself points
        // straight up. North is the camera's up direction, which puts west on the left of the
        // picture.
        target = renderer.geodeticToScene(kLat, kLon, height, false);
        const Vector3d up = target.normalized();
        camera.setLookAt(target + up * distance, target, shp::defaultShapeDatum().northVector(kLat, kLon));
    }
    // A frame over the ground (grey) or over black.
    QImage frame(bool ground = true)
    {
        gl.bind();
        glClearColor(0, 0, 0, 1);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // The update comes before the ground is drawn, because the ground needs the camera applied
        // and the scene origin as they stand for this frame.
        renderer.onUpdate(camera, options);
        if (ground) {
            renderer.applyCamera();
            const Vector3d origin = shp::SHPShapefileRenderer::sceneOrigin();
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            glDisable(GL_CULL_FACE);
            glDisable(GL_BLEND);
            glColor3f(0.5f, 0.5f, 0.5f);
            glBegin(GL_QUADS);
            for (const auto& [a, b] : { std::pair { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } }) {
                // Each corner lies 0.01 degrees from the centre in both directions, far outside
                // the shapes. The scene origin is subtracted because the shapes' own vertices are
                // relative to it too.
                const Vector3d c = renderer.geodeticToScene(kLat + 0.01 * b, kLon + 0.01 * a, kGround, false) - origin;
                glVertex3d(c.x, c.y, c.z);
            }
            glEnd();
        }
        renderer.onRender(camera, 0);
        // The picture as a screen shows it: blending leaves alpha below 1 in
        // the frame buffer, which the grab would read as premultiplied.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        // With only the alpha channel writable, this clear sets every alpha to 1 and leaves the
        // colours alone. The mask is opened again afterwards, or the next frame's clear would keep
        // the old colours.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return gl.grab();
    }
    // Makes every object visible and returns the first. The callers cast it to the type they
    // expect, and a wrong type shows as a null pointer.
    shp::SHPObject* open(MemoryLayer& layer)
    {
        EXPECT_TRUE(layer.openIn(*file));
        for (const auto& entry : file->objects())
            entry.second->setVisible(true);
        return firstObject(*file);
    }

    // The order of these members matters, since they are destroyed in reverse: the renderer, which
    // deletes the file, goes while the GL context still exists. The file in turn needs the
    // renderer's address when it is made.
    configtest::IniScope ini;
    FlatTerrain terrain { float(kGround), float(kGround) };
    testsupport::GLTestContext gl { 200, 200 };
    shp::SHPShapefileRenderer renderer;
    shp::SHPRenderableShapefile* file = new shp::SHPRenderableShapefile(&renderer); // the renderer deletes it
    Camera camera;
    RenderOptions options;
    Vector3d target;
};

} // namespace areapictures

using namespace areapictures;

TEST_F(AreaPictures, PolygonsAndMultiPolygonsShowTheirFacesInEveryMode)
{
    MemoryLayer layer(wkbMultiPolygon25D, { { "COLOR", OFTString } }, 4326);
    // Two squares west and east of the centre, blue.
    auto* multi = new OGRMultiPolygon();
    multi->addGeometryDirectly(polygon({ ring({ { -0.0012, -0.0005 }, { -0.0002, -0.0005 }, { -0.0002, 0.0005 },
        { -0.0012, 0.0005 }, { -0.0012, -0.0005 } }) }));
    multi->addGeometryDirectly(polygon({ ring({ { 0.0002, -0.0005 }, { 0.0012, -0.0005 }, { 0.0012, 0.0005 },
        { 0.0002, 0.0005 }, { 0.0002, -0.0005 } }) }));
    layer.add(multi, { { "COLOR", "#0000ff" } });
    auto* object = dynamic_cast<shp::SHPMultiPolygon*>(open(layer));
    ASSERT_NE(object, nullptr);
    for (int mode : { shp::SHPObject::Extruded, shp::SHPObject::Stencil, shp::SHPObject::Full3D }) {
        // All three modes must give the same picture, so one set of expectations serves the whole
        // loop.
        renderer.setRenderMode(mode);
        const QImage picture = frame();
        testsupport::savePicture(picture, QString("AreaPictures_multipolygon_mode%1").arg(mode));
        // Half blue over the grey ground on both squares, ground between.
        for (int x : { 60, 140 }) {
            const QColor c = picture.pixelColor(x, 100);
            // Blue at half opacity over grey 128 gives (255 + 128) / 2 = 191 for blue and 128 / 2
            // = 64 for red.
            EXPECT_NEAR(c.blue(), 191, 12) << mode << " x " << x;
            EXPECT_NEAR(c.red(), 64, 12) << mode << " x " << x;
        }
        // The centre pixel lies in the gap between the squares; the pixel at row 20 lies north of
        // both.
        EXPECT_TRUE(isGround(picture.pixelColor(100, 100))) << mode;
        EXPECT_TRUE(isGround(picture.pixelColor(100, 20))) << mode;
    }
    EXPECT_EQ(object->getBoundingBox(), nullptr) << "polygons have no box of their own";
}

TEST_F(AreaPictures, RingsAreConvertedOncePerChange)
{
    MemoryLayer layer(wkbPolygon25D, { { "COLOR", OFTString } }, 4326);
    layer.add(polygon({ ring(square(0.0005)) }), { { "COLOR", "#ff0000" } });
    auto* object = dynamic_cast<shp::SHPPolygon*>(open(layer));
    ASSERT_NE(object, nullptr);
    renderer.setRenderMode(shp::SHPObject::Extruded);
    const QImage first = frame();
    const QImage second = frame();
    const QImage third = frame();
    // Three frames without a change share one conversion, and the pictures must match pixel for
    // pixel.
    EXPECT_EQ(object->ringConversions(), 1u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    EXPECT_GT(first.pixelColor(100, 100).red(), 160);

    // A new scene origin, a geometry change, an attribute change: once each.
    const float moved[3] = { float(kLat + 0.001), float(kLon), 0.0f };
    const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    renderer.setReferenceFrame(moved, identity, false);
    // Aims again at the old centre, so that pixel (100, 100) shows the same spot although the
    // origin has moved 0.001 degrees north.
    lookFrom(kGround, 400.0);
    const QImage afterMove = frame();
    // The second frame after a change must add nothing: the count goes from 1 to 2, not to 3.
    frame();
    EXPECT_EQ(object->ringConversions(), 2u);
    EXPECT_EQ(afterMove.pixelColor(100, 100), first.pixelColor(100, 100)) << "the same face from the new origin";
    object->dataPort()->setColor(shp::RGBA(0, 1, 0, 1), 0); // no field: not even counted
    // No frame lies between the colour change and this notification, so the step from 2 to 3
    // covers both together, and again two frames cost one conversion.
    static_cast<shp::SHPObjectDefaultDataPort*>(object->dataPort())->notifyChanged(0);
    frame();
    frame();
    EXPECT_EQ(object->ringConversions(), 3u);
    static_cast<shp::SHPObjectDefaultDataPort*>(object->dataPort())->notifyChanged(1);
    frame();
    EXPECT_EQ(object->ringConversions(), 4u);
}

TEST_F(AreaPictures, RingsRaisedOutlinedOrNotDrawn)
{
    // Each case builds its geometry when it runs, opens it in the same file, checks the converted
    // rings and then looks at one row of the picture.
    struct Case {
        const char* what;
        std::function<OGRGeometry*()> geometry;
        const char* extrusion; // empty: no EXTRUSION value
        bool outline;
        std::size_t rings;
        double corner; // the first point lies at (-corner, -corner) from the centre
        double height; // and this far above its z
        bool leftEdge, rightEdge; // coloured pixels in the left / right half of the middle row
    } cases[] = {
        { "default extrusion", [] { return polygon({ ring(square(0.0005)) }); }, "", false, 1, 0.0005, 20.0, true,
            true },
        { "own extrusion", [] { return polygon({ ring(square(0.0005)) }); }, "55", false, 1, 0.0005, 55.0, true,
            true },
        { "outline of a closed ring", [] { return polygon({ ring(square(0.0005)) }); }, "", true, 1, 0.0005, 20.0,
            true, true },
        { "outline of an open ring: no closing edge", [] { return polygon({ ring(square(0.0005, false)) }); }, "",
            true, 1, 0.0005, 20.0, false, true },
        { "empty outer ring, inner ring: nothing",
            [] { return polygon({ new OGRLinearRing(), ring(square(0.0005)) }); }, "", false, 0, 0.0, 0.0, false,
            false },
        { "outer and inner ring", [] { return polygon({ ring(square(0.0008)), ring(square(0.0003)) }); }, "", false, 2,
            0.0008, 20.0, true, true },
    };
    for (const Case& c : cases) {
        std::vector<Field> fields { { "COLOR", OFTString } };
        if (*c.extrusion)
            fields.push_back({ "EXTRUSION", OFTReal }); // a field without a value would read as 0
        MemoryLayer layer(wkbPolygon25D, fields, 4326);
        if (*c.extrusion)
            layer.add(c.geometry(), { { "COLOR", "#ff0000" }, { "EXTRUSION", c.extrusion } });
        else
            layer.add(c.geometry(), { { "COLOR", "#ff0000" } });
        // Lets go of the previous case's layer before the next one is opened in the same file.
        file->close();
        auto* object = dynamic_cast<shp::SHPPolygon*>(open(layer));
        ASSERT_NE(object, nullptr) << c.what;
        object->setOutline(c.outline);
        // Asked for before this case has drawn a frame, so the rings must be available without
        // one.
        const std::vector<std::vector<Vector3f>>* rings = object->sceneRings();
        ASSERT_NE(rings, nullptr) << c.what;
        // With an empty outer ring the count is 0: the inner ring is not kept as a face of its
        // own.
        ASSERT_EQ(rings->size(), c.rings) << c.what;
        if (c.rings > 0) {
            const Vector3d origin = shp::SHPShapefileRenderer::sceneOrigin();
            // The first corner is the south-western one, hence the subtraction. With both height
            // scales at 1 the extrusion counts in full: z 1000 with the value 55 is expected at
            // 1055, and without a value at 1020.
            const Vector3d expected = renderer.geodeticToScene(kLat - c.corner, kLon - c.corner, kGround + c.height, false);
            const Vector3f first = (*rings)[0][0];
            // Rings come as float layer coordinates: a decimetre on the ground.
            EXPECT_LT((Vector3d(first.x, first.y, first.z) + origin - expected).length(), 0.5) << c.what;
            // An outlined case without a left edge is the open ring, which must keep its four
            // points. The closed ones have five, the first corner repeated.
            EXPECT_EQ((*rings)[0].size(), c.outline && !c.leftEdge ? 4u : 5u) << c.what << ": nothing is added";
        }
        renderer.setRenderMode(shp::SHPObject::Stencil);
        const QImage picture = frame();
        testsupport::savePicture(picture, QString("AreaPictures_%1").arg(QString(c.what).left(24).replace(' ', '_')));
        bool left = false, right = false;
        for (int x = 0; x < 200; ++x) {
            // The threshold lies between the grey ground at 128 and half red over it at 191. The
            // middle row cuts only the western and eastern edges of a square, so for the open
            // ring, whose missing edge is the western one, just the right half is coloured.
            const bool coloured = picture.pixelColor(x, 100).red() > 160;
            (x < 100 ? left : right) |= coloured;
        }
        EXPECT_EQ(left, c.leftEdge) << c.what;
        EXPECT_EQ(right, c.rightEdge) << c.what;
    }
}

namespace areapictures {

// A red multi-line of two parts along the parallel of the centre, with a
// gap at the centre, its view distance 1000 and its fade start given.
class MultiLinePictures : public AreaPictures {
protected:
    // The argument goes into DIST_OUT: "0" lets the line fade all the way from the camera to its
    // view distance, "-1" means no fading. The extruded mode is set here because the callers'
    // first frame relies on it.
    shp::SHPMultiLineString* openLine(const char* fadeStart)
    {
        MemoryLayer layer(wkbMultiLineString25D,
            { { "COLOR", OFTString }, { "DISTANCE", OFTReal }, { "DIST_OUT", OFTReal }, { "LINE_WIDTH", OFTReal } },
            4326);
        auto* multi = new OGRMultiLineString();
        multi->addGeometryDirectly(lineAt(kLat, kLon - 0.004, kLon - 0.0002));
        multi->addGeometryDirectly(lineAt(kLat, kLon + 0.0002, kLon + 0.004));
        layer.add(multi, { { "COLOR", "#ff0000" }, { "DISTANCE", "1000" }, { "DIST_OUT", fadeStart },
                             { "LINE_WIDTH", "40" } });
        auto* object = dynamic_cast<shp::SHPMultiLineString*>(open(layer));
        renderer.setRenderMode(shp::SHPObject::Extruded);
        return object;
    }
    // Looks down on the centre of the object's box from the distance.
    void lookAtBox(shp::SHPObject* object, double distance)
    {
        // This frame is still drawn from the old camera position. A test therefore needs another
        // frame after this call before it reads the fade or the picture for the new distance.
        frame(false); // builds the vertices and the box
        const OrientedBoundingBox* box = object->getBoundingBox();
        ASSERT_NE(box, nullptr);
        const Vector3f w = box->worldCentre();
        // The box centre is relative to the scene origin, while the camera works in scene
        // coordinates, so the origin is added back.
        const Vector3d centre = Vector3d(w.x, w.y, w.z) + shp::SHPShapefileRenderer::sceneOrigin();
        camera.setLookAt(centre + centre.normalized() * distance, centre,
            shp::defaultShapeDatum().northVector(kLat, kLon));
    }
    // Red of the ribbon west of the centre (over black).
    static int ribbonRed(const QImage& picture)
    {
        // Takes the brightest pixel of the middle row in columns 10 to 89, which stay clear of the
        // gap at the centre. The result is 0 if no ribbon crosses that stretch.
        int most = 0;
        for (int x = 10; x < 90; ++x)
            most = std::max(most, picture.pixelColor(x, 100).red());
        return most;
    }
};

} // namespace areapictures

TEST_F(MultiLinePictures, PartsAreRibbonsThatFadeWithDistance)
{
    shp::SHPMultiLineString* object = openLine("0");
    ASSERT_NE(object, nullptr);
    shp::settings::setLineBlending(false);
    lookAtBox(object, 500.0);
    const QImage plain = frame(false);
    testsupport::savePicture(plain, "MultiLinePictures_no_blending");
    EXPECT_EQ(object->partEnds().size(), 2u);
    // With blending off the fade stays at 1, although at half the view distance this line would
    // otherwise be at 0.5.
    EXPECT_EQ(object->lastFade(), 1.0f);
    EXPECT_GT(ribbonRed(plain), 240);

    shp::settings::setLineBlending(true);
    struct Case {
        double from;
        float fade;
    } cases[] = { { 500.0, 0.5f }, { 250.0, 0.75f }, { 1000.0, 0.0f }, { 1200.0, 0.0f } };
    for (const Case& c : cases) {
        lookAtBox(object, c.from);
        const QImage picture = frame(false);
        testsupport::savePicture(picture, QString("MultiLinePictures_from_%1").arg(c.from));
        // The expected fade is the share of the view distance still left: (1000 - 250) / 1000 =
        // 0.75. At 1000 it reaches 0, and at 1200 it stays there instead of turning negative. Over
        // black the red follows it, so 0.5 gives about 127.
        EXPECT_NEAR(object->lastFade(), c.fade, 0.01f) << c.from;
        if (c.fade == 0.0f)
            EXPECT_EQ(ribbonRed(picture), 0) << c.from << ": beyond the view distance nothing is drawn";
        else
            EXPECT_NEAR(ribbonRed(picture), 255.0 * c.fade, 12.0) << c.from;
    }
    // Without a fade start the line stays opaque up to its view distance.
    file->close();
    object = openLine("-1");
    // At 900 of 1000 a fade starting at 0 would have come down to 0.1, so the expected 1 shows
    // that "-1" turns it off while blending is still on.
    lookAtBox(object, 900.0);
    frame(false);
    EXPECT_EQ(object->lastFade(), 1.0f);
}

TEST_F(MultiLinePictures, OffsetsOfSelectedAndHighlightedLines)
{
    shp::SHPMultiLineString* object = openLine("0");
    ASSERT_NE(object, nullptr);
    lookAtBox(object, 500.0);
    // Drawn by itself: the renderer's pass would put the GL state back.
    auto draw = [&] {
        gl.bind();
        renderer.onUpdate(camera, options);
        renderer.applyCamera();
        // Clears the values left by the previous case. Without this, "neither" would still read
        // the -2 of "both".
        glPolygonOffset(0, 0);
        glColor4f(1, 0, 0, 1);
        object->renderExtruded();
    };
    // A negative offset pulls the ribbon towards the viewer. Selection outranks hovering: with
    // both set the offset is -2, neither -1 nor the sum -3.
    struct Case {
        const char* what;
        std::uint32_t state;
        bool hovered;
        float offset;
    } cases[] = { { "selected", 1, false, -2.0f }, { "highlighted", 0, true, -1.0f }, { "both", 1, true, -2.0f },
        { "neither", 0, false, 0.0f } };
    for (const Case& c : cases) {
        object->setSelectionState(c.state);
        object->setHovered(c.hovered);
        draw();
        // GL keeps the factor and units after the offset is switched off, so they can be read here
        // although the line must have disabled the offset itself.
        GLfloat factor = 0, units = 0;
        glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
        glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
        EXPECT_EQ(factor, c.offset) << c.what;
        EXPECT_EQ(units, c.offset) << c.what;
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL)) << c.what;
        EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH)) << c.what;
    }
    // A selected line beyond its view distance leaves the offset off too.
    shp::settings::setLineBlending(true);
    object->setSelectionState(1);
    // Beyond 1000 the fade is 0 and the line is not drawn; leaving early must not leave the offset
    // enabled.
    lookAtBox(object, 1500.0);
    draw();
    EXPECT_EQ(object->lastFade(), 0.0f);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
}

TEST_F(MultiLinePictures, StencilModeDrawsNoMultiLine)
{
    shp::SHPMultiLineString* object = openLine("0");
    ASSERT_NE(object, nullptr);
    // Comes before the switch to stencil mode, so that the box is built by a frame in the extruded
    // mode that openLine() chose.
    lookAtBox(object, 500.0);
    renderer.setRenderMode(shp::SHPObject::Stencil);
    for (std::uint32_t state : { 0u, 2u }) {
        object->setSelectionState(state);
        const QImage picture = frame(false);
        testsupport::savePicture(picture, QString("MultiLinePictures_stencil_state%1").arg(state));
        bool anything = false;
        // Looks at every second pixel in both directions. No ground is drawn, so a pixel that is
        // not black could only come from the line.
        for (int y = 0; y < 200; y += 2)
            for (int x = 0; x < 200; x += 2)
                anything |= !isBlack(picture.pixelColor(x, y));
        EXPECT_FALSE(anything) << state;
    }
    testsupport::CapturedLog log(10);
    // A multi-line refuses the special mode by returning null and logging a message; the capture
    // must already be running at this point.
    EXPECT_EQ(object->setSpecialRenderMode(1), nullptr);
    EXPECT_NE(log.take().find("Invalid special render mode passed!"), std::string::npos);
}

TEST_F(AreaPictures, UnsoundRingsAndPartsAreLeftOutWithOneLogLineAndTheFileUnchanged)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("bad.shp").toStdString();
    {
        // The drivers must be registered before one can be fetched by name.
        GDALAllRegister();
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile")->Create(
            path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        OGRLayer* layer = ds->CreateLayer("bad", &wgs84, wkbPolygon25D, nullptr);
        OGRFieldDefn colour("COLOR", OFTString);
        layer->CreateField(&colour);
        // A bow tie (its ring crosses itself) west, a sound square east.
        const std::vector<std::vector<std::pair<double, double>>> rings {
            { { -0.0012, -0.0005 }, { -0.0002, 0.0005 }, { -0.0002, -0.0005 }, { -0.0012, 0.0005 },
                { -0.0012, -0.0005 } },
            { { 0.0002, -0.0005 }, { 0.0012, -0.0005 }, { 0.0012, 0.0005 }, { 0.0002, 0.0005 }, { 0.0002, -0.0005 } },
        };
        // The first ring goes south-west, north-east, south-east, north-west, so its first and
        // third edges cross in the middle, at (-0.0007, 0) from the centre. Each ring becomes a
        // feature of its own, so leaving one out need not touch the other.
        for (const auto& r : rings) {
            OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
            f->SetField("COLOR", "#ff0000");
            // The feature takes over the polygon and its ring, and destroying the feature below
            // frees them. CreateFeature does not take the feature itself.
            f->SetGeometryDirectly(polygon({ ring(r) }));
            EXPECT_EQ(layer->CreateFeature(f), OGRERR_NONE);
            OGRFeature::DestroyFeature(f);
        }
        // Closing writes out what is still buffered, so it has to happen before the digest is
        // taken and the file is opened again.
        GDALClose(ds);
    }
    // Hashes the geometry, index and attribute files together, so a change in any of the three
    // shows.
    auto digest = [&] {
        QByteArray all;
        for (const char* extension : { ".shp", ".shx", ".dbf" }) {
            QFile f(QString::fromStdString(path).replace(".shp", extension));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            all += f.readAll();
        }
        return QCryptographicHash::hash(all, QCryptographicHash::Sha256);
    };
    const QByteArray before = digest();
    renderer.setRenderMode(shp::SHPObject::Extruded);
    std::string text;
    {
        // Opened for writing, as the user's own files are.
        auto* writable = new shp::SHPRenderableShapefile(&renderer);
        writable->setHeightScale(1.0);
        ASSERT_TRUE(writable->open(path.c_str(), false, false));
        for (const auto& entry : writable->objects())
            entry.second->setVisible(true);
        // Started after opening, so only what the frames log is counted. Three frames must give
        // one line in total, not one each.
        testsupport::CapturedLog log(10);
        QImage picture;
        for (int i = 0; i < 3; ++i)
            picture = frame();
        // Taken before the picture is saved, so that saving cannot add to the counted lines.
        text = log.take();
        testsupport::savePicture(picture, "AreaPictures_bow_tie_left_out");
        EXPECT_TRUE(isGround(picture.pixelColor(60, 100))) << "the bow tie is not drawn";
        EXPECT_GT(picture.pixelColor(140, 100).red(), 160) << "the square is";
        // Deleted before the second digest, so that anything written while closing would show up
        // as a changed file.
        delete writable;
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("crossing themselves"), std::string::npos) << text;
    EXPECT_EQ(digest(), before);

    // An open ring is drawn as it is; parts of a multi-line without two
    // points are left out, with one line for all of them.
    EXPECT_FALSE(shp::SHPPolygon::crossesItself({ { 0, 0, 0 }, { 10, 0, 0 }, { 10, 10, 0 }, { 0, 10, 0 } }));
    // Without a closing point, the edges from (0, 0) to (10, 10) and from (10, 0) to (0, 10) meet
    // at (5, 5). In the next ring the second edge runs from 10 back to 5 on top of the first.
    EXPECT_TRUE(shp::SHPPolygon::crossesItself({ { 0, 0, 0 }, { 10, 10, 0 }, { 10, 0, 0 }, { 0, 10, 0 } }));
    EXPECT_TRUE(shp::SHPPolygon::crossesItself({ { 0, 0, 0 }, { 10, 0, 0 }, { 5, 0, 0 }, { 5, 5, 0 } }))
        << "a ring that runs back along itself touches itself";

    MemoryLayer lines(wkbMultiLineString25D, {}, 4326);
    auto* multi = new OGRMultiLineString();
    multi->addGeometryDirectly(lineAt(kLat, kLon - 0.004, kLon - 0.0002));
    // An empty part and a part with a single point, placed between two sound ones: both are
    // dropped, and the sound parts on either side remain.
    multi->addGeometryDirectly(new OGRLineString());
    auto* single = new OGRLineString();
    single->addPoint(kLon, kLat, kGround);
    multi->addGeometryDirectly(single);
    multi->addGeometryDirectly(lineAt(kLat, kLon + 0.0002, kLon + 0.004));
    lines.add(multi);
    auto* line = dynamic_cast<shp::SHPMultiLineString*>(open(lines));
    ASSERT_NE(line, nullptr);
    testsupport::CapturedLog log(10);
    frame();
    frame();
    const std::string partLog = log.take();
    // Four parts went in and two are drawn. The two frames together log one line, which names the
    // number left out instead of giving a line for each part.
    EXPECT_EQ(line->partEnds().size(), 2u);
    EXPECT_EQ(std::count(partLog.begin(), partLog.end(), '\n'), 1) << partLog;
    EXPECT_NE(partLog.find("2 part(s) of fewer than two points left out"), std::string::npos) << partLog;
}

TEST_F(MultiLinePictures, ATourWidenedInTheLayerTreeIsDrawnWider)
{
    shp::SHPMultiLineString* object = openLine("-1");
    ASSERT_NE(object, nullptr);
    // Replaces the 40 from the LINE_WIDTH field, so the comparison starts from a narrow ribbon.
    object->dataPort()->setLineWidth(10.0f);
    lookAtBox(object, 500.0);
    // The ribbon's height in pixels at a column west of the centre.
    auto thickness = [](const QImage& picture) {
        // Without ground the rest of the column is black, so a pixel more than half red belongs to
        // the ribbon.
        int rows = 0;
        for (int y = 0; y < picture.height(); ++y)
            rows += picture.pixelColor(50, y).red() > 128 ? 1 : 0;
        return rows;
    };
    const QImage narrow = frame(false);
    testsupport::savePicture(narrow, "MultiLinePictures_tour_width_10");

    // The user's way: the tour's item, "Set Line Width", 80 typed, OK.
    shp::SHPListView tree;
    tree.addOpenedShapefile(file, QStringLiteral("Touren"));
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    auto* tour = dynamic_cast<shp::SHPListItem*>(tree.topLevelItem(0)->child(0));
    ASSERT_NE(tour, nullptr);
    // Stands in for the user while the dialog is open. Ctrl+A selects the old number first, so
    // that the typed 80 replaces it instead of being added to its digits; the click on OK sets the
    // result returned here.
    shp::SHPListView::setDialogRunner([](QDialog& dialog) {
        dialog.show();
        auto* spin = dialog.findChild<QDoubleSpinBox*>();
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, QStringLiteral("80"));
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return dialog.result();
    });
    const bool changed = tree.itemEditing().setLineWidth(tour);
    // Withdrawn before the assertion, so that a failure there does not leave this runner installed
    // for later tests.
    shp::SHPListView::setDialogRunner(nullptr);
    ASSERT_TRUE(changed);
    EXPECT_FLOAT_EQ(object->dataPort()->getLineWidth(), 80.0f);
    const QImage wide = frame(false);
    testsupport::savePicture(wide, "MultiLinePictures_tour_width_80");
    EXPECT_GT(thickness(narrow), 0);
    // The width grows eightfold, from 10 to 80. Asking for more than four times the rows leaves
    // room for rounding to whole pixels: a narrow ribbon of 3 rows needs a wide one of at least
    // 13.
    EXPECT_GT(thickness(wide), 4 * thickness(narrow)) << thickness(narrow) << " -> " << thickness(wide);
}
