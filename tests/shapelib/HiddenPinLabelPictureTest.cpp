// A label whose pin is hidden behind something nearer in the scene is left
// out, and a label whose pin is seen is drawn, whether the label pass reads
// the scene's depth pixel by pixel under the pins (a few labels) or the
// view's depth whole (a pass of more icons than single reads pay off for).
// The scene's nearer part is a depth-only wall over the view's left half,
// drawn before the pass; the picture's pixels are checked.
//
// The font engine is process-wide and other suites here expect none: the
// pictures are drawn in a child process (a death-test run of this test
// alone) and checked in the parent.

#include "tests/GLTestSupport.h"

#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/SHPIconFactory.h"
#include "foundation/FolderRegistry.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/LabelPictureSupport.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace shapetest;

// Named apart: the suite's files are compiled together.
namespace hiddenpin {

constexpr int kWidth = 320, kHeight = 200;
constexpr double kDistance = 2000.0;

struct Case {
    const char* name;
    int crowd; // further labelled pins, in a row below the stations
};
// In 320 x 200 pixels the pass reads 31 pixels one by one, then the view
// whole: the crowded pass reads its stations' pixels from the whole view.
const Case kCases[] = { { "few", 0 }, { "crowded", 300 } };

QString pictureName(const Case& c)
{
    return QString("HiddenPinLabel_%1").arg(c.name);
}

QString picturePath(const Case& c)
{
    return QDir(VELMAROK_TEST_PICTURE_DIR).filePath(pictureName(c) + ".png");
}

std::string drawPictures()
{
    configtest::IniScope ini;
    ini.set("SHAPE_ZSCALE", "0.1");
    testsupport::GLTestContext gl(kWidth, kHeight);
    if (!gl.valid())
        return "no GL context: " + gl.error().toStdString();
    gl.bind();
    QTemporaryDir images;
    const std::string error = labelpicture::start(images);
    if (!error.empty())
        return error;
    shp::SHPShapefileRenderer renderer;
    labelpicture::standAtTheTestPlace(renderer);
    for (const Case& c : kCases) {
        MemoryLayer layer(wkbPoint25D,
            { { "NAME", OFTString }, { "ICON", OFTString }, { "ICON_LABEL", OFTString }, { "SIZE", OFTReal },
                { "FONT_SIZE", OFTReal }, { "ICON_HOEHE", OFTReal }, { "LINE", OFTInteger }, { "DISTANCE", OFTReal },
                { "DIST_OUT", OFTReal }, { "COLOR", OFTString } });
        const auto add = [&](double east, double north, const char* label) {
            layer.add(point(600000 + east, 5200000 + north, 1000),
                { { "NAME", label }, { "ICON", "pin.png" }, { "ICON_LABEL", label }, { "SIZE", "150" },
                    { "FONT_SIZE", "110" }, { "ICON_HOEHE", "0" }, { "LINE", "0" }, { "DISTANCE", "5000" },
                    { "DIST_OUT", "1" }, { "COLOR", "#ffff00" } });
        };
        // The hidden pin left of the view's middle, the seen one right of it
        // (the labels stand to the right of their pins).
        add(-700, 0, "Talstation");
        add(200, 0, "Bergstation");
        for (int i = 0; i < c.crowd; ++i)
            add(-1200 + 2400.0 * i / c.crowd, -550, "Punkt");
        auto file = std::make_unique<shp::SHPRenderableShapefile>(&renderer);
        if (!layer.openIn(*file))
            return "the layer did not open";
        const shp::SHPObject* first = nullptr;
        for (const auto& entry : file->objects()) {
            entry.second->setVisible(true);
            entry.second->refreshFromDataPort();
            entry.second->icon()->updateFromDataPort();
            if (!first)
                first = entry.second;
        }
        if (!first)
            return "no object";
        // Straight down on the point 700 m east of the hidden pin.
        const float* a = first->icon()->getAnchor();
        const Vector3d anchor = Vector3d(a[0], a[1], a[2]) + shp::SHPShapefileRenderer::sceneOrigin();
        const Vector3d up = anchor * (1.0 / anchor.length());
        Vector3d north = Vector3d(0, 0, 1) - up * up.z;
        north = north * (1.0 / north.length());
        const Vector3d east(
            north.y * up.z - north.z * up.y, north.z * up.x - north.x * up.z, north.x * up.y - north.y * up.x);
        const Vector3d centre = anchor + east * 700.0;
        Camera camera;
        camera.setViewport(kWidth, kHeight);
        camera.setFieldOfView(45.0);
        camera.setNearFar(1, 100000);
        camera.setLookAt(centre + up * kDistance, centre, north);
        RenderOptions options;
        options.flags = RenderOptions::LABELS;
        gl.bind();
        glClearColor(0.12f, 0.14f, 0.12f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // The wall: depth only, half as far as the pins, over the left half.
        camera.apply();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glBegin(GL_QUADS);
        glVertex3f(-5000, -5000, -1000);
        glVertex3f(0, -5000, -1000);
        glVertex3f(0, 5000, -1000);
        glVertex3f(-5000, 5000, -1000);
        glEnd();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPopMatrix();
        renderer.onUpdate(camera, options);
        renderer.onRender(camera, 0);
        if (testsupport::savePicture(gl.grab(), pictureName(c)).isEmpty())
            return "the picture could not be saved";
        gl.bind();
        file.reset();
    }
    shp::SHPIconFactory::instance().clear();
    FolderRegistry::clear();
    return std::string();
}

bool isText(QColor c) { return c.red() > 180 && c.green() > 180 && c.blue() < 110; }

} // namespace hiddenpin

TEST(HiddenPinLabelPictures, ALabelIsLeftOutWhileItsPinIsHiddenAndDrawnWhileItIsSeen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string error = hiddenpin::drawPictures();
            if (!error.empty())
                std::fprintf(stderr, "%s\n", error.c_str());
            std::fflush(stderr);
            std::_Exit(error.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "the pictures are drawn";
    for (const hiddenpin::Case& c : hiddenpin::kCases) {
        SCOPED_TRACE(c.name);
        const QImage picture(hiddenpin::picturePath(c));
        ASSERT_FALSE(picture.isNull());
        // Text pixels left of the wall's edge (the hidden pins' labels would
        // start there) and right of it in the stations' rows (the seen
        // station's label) and below them (the seen pins of the crowd).
        int hidden = 0, seen = 0, crowdSeen = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (hiddenpin::isText(picture.pixelColor(x, y)))
                    ++(x < hiddenpin::kWidth / 2 ? hidden : y < hiddenpin::kHeight * 2 / 3 ? seen : crowdSeen);
        EXPECT_EQ(hidden, 0) << "the hidden pins' labels are left out";
        EXPECT_GT(seen, 40) << "the seen station's label is drawn";
        if (c.crowd > 0) {
            EXPECT_GT(crowdSeen, 40) << "the crowd's seen pins' labels are drawn";
        }
    }
}
