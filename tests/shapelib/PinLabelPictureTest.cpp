// Pins' labels in the view drawn by the renderer's label pass with the real
// font engine: a pin near the left edge, in the middle and near the right
// edge, over dark and bright ground. The label lies wholly inside the view,
// beside its pin at the placement's offset (on the pin's other side where
// the right side has no room), and is outlined so that it reads on either
// ground. The checks read the saved pictures' pixels.
//
// The font engine is process-wide and other suites here expect none: the
// pictures are drawn in a child process (a death-test run of this test
// alone) and checked in the parent.

#include "tests/GLTestSupport.h"

#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/SHPIconFactory.h"
#include "foundation/FolderRegistry.h"
#include "overlaylib/FileScannerQT.h"
#include "overlaylib/FontEngine.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/config/IniScope.h"
#include "tests/overlaylib/FontTestSupport.h"
#include "tests/shapelib/LabelPictureSupport.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace shapetest;

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr double kDistance = 2000.0;

struct Case {
    const char* name;
    int pinX;              // where the pin is put, window pixels from the left
    const char* alignment; // "LABEL_A": 1 beside the pin, 0 centred above it
    int side;              // where the label is expected: 1 right, -1 left, 0 across the pin
};

const Case kCases[] = {
    { "middle", 110, "1", 1 },
    { "leftEdge", 12, "1", 1 },
    { "rightEdge", 300, "1", -1 },
    { "centredAtLeftEdge", 6, "0", 0 },
    { "centredAtRightEdge", 314, "0", 0 },
};

struct Ground {
    const char* name;
    float r, g, b;
};
const Ground kGrounds[] = { { "dark", 0.12f, 0.14f, 0.12f }, { "bright", 0.95f, 0.95f, 0.92f } };

QString pictureName(const Case& c, const Ground& g)
{
    return QString("PinLabel_%1_%2").arg(c.name, g.name);
}

QString picturePath(const QString& name)
{
    return QDir(VELMAROK_TEST_PICTURE_DIR).filePath(name + ".png");
}

// Draws every case over every ground and saves the pictures; returns an
// error text, empty on success.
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
            { { "NAME", OFTString }, { "ICON", OFTString }, { "ICON_LABEL", OFTString }, { "LABEL_A", OFTInteger },
                { "SIZE", OFTReal }, { "FONT_SIZE", OFTReal }, { "ICON_HOEHE", OFTReal }, { "LINE", OFTInteger },
                { "DISTANCE", OFTReal }, { "DIST_OUT", OFTReal }, { "COLOR", OFTString } });
        layer.add(point(600000, 5200000, 1000),
            { { "NAME", "Kirche" }, { "ICON", "pin.png" }, { "ICON_LABEL", "Bergkirche St. Anna" },
                { "LABEL_A", c.alignment }, { "SIZE", "150" }, { "FONT_SIZE", "110" }, { "ICON_HOEHE", "0" },
                { "LINE", "0" }, { "DISTANCE", "5000" }, { "DIST_OUT", "1" }, { "COLOR", "#ffff00" } });
        auto file = std::make_unique<shp::SHPRenderableShapefile>(&renderer);
        if (!layer.openIn(*file))
            return "the layer did not open";
        shp::SHPObject* o = firstObject(*file);
        if (!o)
            return "no object";
        o->setVisible(true);
        o->refreshFromDataPort();
        o->icon()->updateFromDataPort();
        // Looked at straight down from above the pin, the camera moved east
        // so far that the pin stands at the case's column.
        const float* a = o->icon()->getAnchor();
        const Vector3d anchor = Vector3d(a[0], a[1], a[2]) + shp::SHPShapefileRenderer::sceneOrigin();
        const Vector3d up = anchor * (1.0 / anchor.length());
        Vector3d north = Vector3d(0, 0, 1) - up * up.z;
        north = north * (1.0 / north.length());
        const Vector3d east(north.y * up.z - north.z * up.y, north.z * up.x - north.x * up.z,
            north.x * up.y - north.y * up.x);
        const double pixelsPerMetre = (kHeight / 2.0) / (kDistance * std::tan(22.5 * M_PI / 180.0));
        const Vector3d centre = anchor + east * ((kWidth / 2.0 - (c.pinX + 0.5)) / pixelsPerMetre);
        Camera camera;
        camera.setViewport(kWidth, kHeight);
        camera.setFieldOfView(45.0);
        camera.setNearFar(1, 100000);
        camera.setLookAt(centre + up * kDistance, centre, north);
        RenderOptions options;
        options.flags = RenderOptions::LABELS;
        for (const Ground& g : kGrounds) {
            gl.bind();
            glClearColor(g.r, g.g, g.b, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            renderer.onUpdate(camera, options);
            renderer.onRender(camera, 0);
            if (testsupport::savePicture(gl.grab(), pictureName(c, g)).isEmpty())
                return "the picture could not be saved";
        }
        gl.bind();
        file.reset();
    }
    shp::SHPIconFactory::instance().clear();
    FolderRegistry::clear();
    return std::string();
}

struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, count = 0;
    bool empty() const { return count == 0; }
    void add(int x, int y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        ++count;
    }
};

bool isPin(QColor c) { return c.green() > 200 && c.red() < 80 && c.blue() < 80; }
bool isText(QColor c) { return c.red() > 180 && c.green() > 180 && c.blue() < 110; }
bool isDark(QColor c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; }

struct Found {
    Box pin, label;
    // Text pixels at the ground's edge of a letter (left or right of them
    // ground, not text) and of those the ones with dark pixels right beside
    // them on that side.
    int edges = 0, outlinedEdges = 0;
};

Found look(const QImage& picture)
{
    Found f;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (isPin(c))
                f.pin.add(x, y);
            else if (isText(c))
                f.label.add(x, y);
        }
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 2; x + 2 < picture.width(); ++x) {
            if (!isText(picture.pixelColor(x, y)))
                continue;
            for (int d : { -1, 1 }) {
                const QColor next = picture.pixelColor(x + d, y);
                if (isText(next) || isPin(next))
                    continue;
                ++f.edges;
                if (isDark(next) || isDark(picture.pixelColor(x + 2 * d, y)))
                    ++f.outlinedEdges;
            }
        }
    return f;
}

} // namespace

TEST(PinLabelPictures, LabelsStayInsideTheViewBesideTheirPinsAndReadOnAnyGround)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string error = drawPictures();
            if (!error.empty())
                std::fprintf(stderr, "%s\n", error.c_str());
            std::fflush(stderr);
            std::_Exit(error.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "the pictures are drawn";

    std::vector<Found> middle;
    for (const Ground& g : kGrounds) {
        const QImage picture(picturePath(pictureName(kCases[0], g)));
        ASSERT_FALSE(picture.isNull());
        middle.push_back(look(picture));
    }
    for (const Case& c : kCases) {
        for (std::size_t i = 0; i < std::size(kGrounds); ++i) {
            const Ground& g = kGrounds[i];
            const QString name = pictureName(c, g);
            SCOPED_TRACE(name.toStdString());
            const QImage picture(picturePath(name));
            ASSERT_FALSE(picture.isNull());
            const Found f = look(picture);
            ASSERT_FALSE(f.pin.empty()) << "the pin is seen";
            ASSERT_FALSE(f.label.empty()) << "the label is seen";
            // Whole: about as many text pixels as in the middle of the view
            // (letters fall differently on the pixels), none on the border.
            EXPECT_GT(f.label.count, middle[i].label.count * 8 / 10);
            EXPECT_LT(f.label.count, middle[i].label.count * 12 / 10);
            EXPECT_GT(f.label.left, 0);
            EXPECT_LT(f.label.right, picture.width() - 1);
            EXPECT_GT(f.label.top, 0);
            EXPECT_LT(f.label.bottom, picture.height() - 1);
            EXPECT_NEAR(f.label.right - f.label.left, middle[i].label.right - middle[i].label.left, 2);
            // Beside the pin: at the height of the pin (beside) or above it
            // and across its column (centred).
            const int pinCentre = (f.pin.left + f.pin.right) / 2;
            const int middleGap = middle[i].label.left - middle[i].pin.right;
            if (c.side == 1) {
                EXPECT_NEAR(f.label.left - f.pin.right, middleGap, 2) << "right of the pin at the usual offset";
                EXPECT_LE(f.label.top, f.pin.bottom);
                EXPECT_GE(f.label.bottom, f.pin.top);
            } else if (c.side == -1) {
                EXPECT_NEAR(f.pin.left - f.label.right, middleGap, 2) << "left of the pin at the usual offset";
                EXPECT_LE(f.label.top, f.pin.bottom);
                EXPECT_GE(f.label.bottom, f.pin.top);
            } else {
                EXPECT_LE(f.label.left, pinCentre) << "across the pin's column";
                EXPECT_GE(f.label.right, pinCentre) << "across the pin's column";
                EXPECT_LT(f.label.bottom, f.pin.top) << "above the pin";
                EXPECT_LT(f.pin.top - f.label.bottom, 3 * (f.pin.bottom - f.pin.top + 1));
            }
            // Legible: the letters' edges on both sides border on dark pixels
            // (an outline; a shadow to one side leaves about half of them
            // bare over bright ground).
            EXPECT_GT(f.edges, 20);
            EXPECT_GT(f.outlinedEdges, f.edges * 8 / 10)
                << f.outlinedEdges << " of " << f.edges << " letter edges outlined";
        }
    }
}
