// The compass and the logo: the image square and its texture coordinates,
// the five compass keys, the heading turning the rose and the tilt laying it
// back, the rose's size following the viewport's height, and pictures of
// both drawn with the images makedecor draws (compass at two headings, with
// and without its shadow). Missing and unreadable images draw nothing and
// are reported once.
#include "tests/GLTestSupport.h"

#include "engine/Camera.h"
#include "engine/SHPIconTextureCache.h"
#include "foundation/FolderRegistry.h"
#include "overlaylib/Compass.h"
#include "overlaylib/DecorationQuad.h"
#include "overlaylib/LogoOverlay.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tools/makedecor/DecorImages.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
const QRgb kBackground = qRgb(0x50, 0x70, 0x50);

// A folder registered as the only image folder; the icon cache is emptied
// (its textures belong to the test's context) at the end.
class ImageFolder {
public:
    ImageFolder()
    {
        FolderRegistry::clear();
        FolderRegistry::addFolder(FolderRegistry::Images, m_dir.path().toStdString());
    }
    ~ImageFolder()
    {
        shp::SHPIconTextureCache::instance().clear();
        FolderRegistry::clear();
    }
    std::string path() const { return m_dir.path().toStdString(); }
    QString file(const char* name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

void clearTo(testsupport::GLTestContext& gl)
{
    gl.bind();
    glViewport(0, 0, gl.width(), gl.height());
    glClearColor(qRed(kBackground) / 255.0f, qGreen(kBackground) / 255.0f, qBlue(kBackground) / 255.0f, 1.0f);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The window shows colours only; the frame buffer's alpha, which
    // blending lowers, would brighten the read-back picture.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

// The pixel at GL window coordinates (y from the bottom).
QColor windowPixel(const QImage& picture, int x, int y)
{
    return QColor(picture.pixel(x, picture.height() - 1 - y));
}

bool isRoseRed(const QColor& c)
{
    return c.red() > 130 && c.green() < 80 && c.blue() < 80 && c.red() > 2 * c.green();
}

// Centre of the red pixels in window coordinates; false when there are none.
bool redCentre(const QImage& picture, double& x, double& y, int* count = nullptr)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int py = 0; py < picture.height(); ++py)
        for (int px = 0; px < picture.width(); ++px)
            if (isRoseRed(QColor(picture.pixel(px, py)))) {
                sx += px;
                sy += picture.height() - 1 - py;
                ++n;
            }
    if (count)
        *count = n;
    if (n == 0)
        return false;
    x = sx / n;
    y = sy / n;
    return true;
}

int pixelsOtherThanBackground(const QImage& picture)
{
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            n += (picture.pixel(x, y) & 0xFFFFFF) != (kBackground & 0xFFFFFF);
    return n;
}

Vector3d rotated(const Compass& compass, double x, double y)
{
    const Vector3f p = compass.rotation().transformPoint(Vector3f(float(x), float(y), 0.0f));
    return Vector3d(p.x, p.y, p.z);
}

TEST(DecorationQuad, TwoTrianglesCarryTheImageRectangle)
{
    const float rect[4] = { 0.125f, 0.25f, 0.75f, 0.875f };
    const auto v = DecorationQuad::triangles(rect);
    // Corners 0, 1, 2 and 3, 2, 1: (s0, t0) top left, (s1, t1) bottom right.
    const DecorationVertex expected[6]
        = { { 0.125f, 0.25f, -5, 5, 0 }, { 0.75f, 0.25f, 5, 5, 0 }, { 0.125f, 0.875f, -5, -5, 0 },
              { 0.75f, 0.875f, 5, -5, 0 }, { 0.125f, 0.875f, -5, -5, 0 }, { 0.75f, 0.25f, 5, 5, 0 } };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].s, expected[i].s) << i;
        EXPECT_EQ(v[i].t, expected[i].t) << i;
        EXPECT_EQ(v[i].x, expected[i].x) << i;
        EXPECT_EQ(v[i].y, expected[i].y) << i;
        EXPECT_EQ(v[i].z, 0.0f) << i;
    }
}

TEST(Compass, ReadsItsKeysOnceWithTheirDefaults)
{
    configtest::IniScope ini;
    {
        Compass plain;
        EXPECT_EQ(plain.imageFile, "kompass.png");
        EXPECT_EQ(plain.shadowImageFile, "kompass_shadow.png");
        EXPECT_FLOAT_EQ(plain.shadowOpacity, 0.5f);
        EXPECT_EQ(plain.shadowOffsetX, 4);
        EXPECT_EQ(plain.shadowOffsetY, 8);
        EXPECT_EQ(plain.heading, 0.0f);
        EXPECT_NEAR(plain.tilt * 180.0 / kPi, -48.4, 0.01);
        LogoOverlay logo;
        EXPECT_EQ(logo.imageFile, "logo.png");
    }
    ini.set("COMPASS_IMAGE", "rose.png");
    ini.set("COMPASS_SHADOW_IMAGE", "rose_shadow.png");
    ini.set("COMPASS_SHADOW_OPACITY", "0.25");
    ini.set("COMPASS_SHADOW_OFFSET_X", "-3");
    ini.set("COMPASS_SHADOW_OFFSET_Y", "12");
    ini.set("LOGO_IMAGE", "brand.png");
    Compass compass;
    LogoOverlay logo;
    ini.set("COMPASS_IMAGE", "other.png");
    ini.set("LOGO_IMAGE", "other.png");
    EXPECT_EQ(compass.imageFile, "rose.png");
    EXPECT_EQ(compass.shadowImageFile, "rose_shadow.png");
    EXPECT_FLOAT_EQ(compass.shadowOpacity, 0.25f);
    EXPECT_EQ(compass.shadowOffsetX, -3);
    EXPECT_EQ(compass.shadowOffsetY, 12);
    EXPECT_EQ(logo.imageFile, "brand.png");
}

struct HeadingCase {
    double degrees;
    // Where the image's top (north) points in the viewport.
    int right, up;
};

class CompassHeading : public testing::TestWithParam<HeadingCase> { };

// The rose turns counter-clockwise by the heading: looking east (90
// degrees) north lies to the left.
TEST_P(CompassHeading, TurnsTheRoseSoThatNorthStaysNorth)
{
    configtest::IniScope ini;
    Compass compass;
    compass.setHeading(float(GetParam().degrees * kPi / 180.0));
    Camera camera;
    Compass::setUpCamera(camera, 0, 0, 200, 200);
    const Vector3d centre = camera.projectToWindow(rotated(compass, 0, 0));
    const Vector3d north = camera.projectToWindow(rotated(compass, 0, 5));
    const double dx = north.x - centre.x, dy = north.y - centre.y;
    auto sign = [](double v) { return std::fabs(v) < 1.0 ? 0 : (v > 0 ? 1 : -1); };
    EXPECT_EQ(sign(dx), GetParam().right) << dx;
    EXPECT_EQ(sign(dy), GetParam().up) << dy;
    EXPECT_NEAR(centre.x, 100.0, 1e-6);
    EXPECT_NEAR(centre.y, 100.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Headings, CompassHeading,
    testing::Values(HeadingCase { 0, 0, 1 }, HeadingCase { 90, -1, 0 }, HeadingCase { 180, 0, -1 },
        HeadingCase { 270, 1, 0 }, HeadingCase { -90, 1, 0 }, HeadingCase { 45, -1, 1 }),
    [](const testing::TestParamInfo<HeadingCase>& info) {
        const int degrees = int(info.param.degrees);
        return (degrees < 0 ? "minus" : "") + std::to_string(std::abs(degrees));
    });

// Tilted back like a map on a table: the top of the image lies farther
// from the eye than its bottom, and looks shorter than the rose is wide.
TEST(Compass, LiesBackLikeAMapOnATable)
{
    configtest::IniScope ini;
    Compass compass;
    const double s = std::sin(-48.4 * kPi / 180.0), c = std::cos(-48.4 * kPi / 180.0);
    const Vector3d top = rotated(compass, 0, 5), bottom = rotated(compass, 0, -5), east = rotated(compass, 5, 0);
    EXPECT_NEAR(top.y, 5 * c, 1e-4);
    EXPECT_NEAR(top.z, 5 * s, 1e-4);
    EXPECT_NEAR(bottom.z, -5 * s, 1e-4);
    EXPECT_NEAR(east.x, 5.0, 1e-5);
    EXPECT_NEAR(east.z, 0.0, 1e-5);

    Camera camera;
    Compass::setUpCamera(camera, 0, 0, 200, 200);
    const double height = camera.projectToWindow(top).y - camera.projectToWindow(bottom).y;
    const double width = camera.projectToWindow(east).x - camera.projectToWindow(rotated(compass, -5, 0)).x;
    EXPECT_GT(height, 0.5 * width);
    EXPECT_LT(height, 0.8 * width);
}

// The camera's aspect follows the viewport and the rose's size its height:
// 10 units at 15 units' distance under a vertical field of view of 40
// degrees, however wide the viewport.
TEST(Compass, StaysRoundInAWideViewport)
{
    configtest::IniScope ini;
    Compass compass;
    const struct {
        int x, y, width, height;
    } viewports[] = { { 0, 0, 100, 100 }, { 0, 0, 200, 100 }, { 30, 40, 300, 100 }, { 0, 0, 100, 300 } };
    for (const auto& v : viewports) {
        Camera camera;
        Compass::setUpCamera(camera, v.x, v.y, v.width, v.height);
        const double expected = 10.0 * v.height / (2 * 15.0 * std::tan(20.0 * kPi / 180.0));
        compass.setHeading(0.0f);
        const Vector3d west = camera.projectToWindow(rotated(compass, -5, 0));
        const Vector3d east = camera.projectToWindow(rotated(compass, 5, 0));
        EXPECT_NEAR(east.x - west.x, expected, 1e-3) << v.width << " x " << v.height;
        EXPECT_NEAR((east.x + west.x) / 2, v.x + v.width / 2.0, 1e-6);
        EXPECT_NEAR(east.y, v.y + v.height / 2.0, 1e-6);
        // A quarter turn lays north-south along the same width.
        compass.setHeading(float(kPi / 2));
        const Vector3d north = camera.projectToWindow(rotated(compass, 0, 5));
        const Vector3d south = camera.projectToWindow(rotated(compass, 0, -5));
        EXPECT_NEAR(south.x - north.x, expected, 1e-3);
    }
}

class DecorationPictures : public testing::Test {
protected:
    static constexpr int kSize = 240;
    void SetUp() override
    {
        ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
        std::string error;
        ASSERT_TRUE(decorimages::writeImages(images.path(), 256, &error)) << error;
    }
    QImage drawCompass(Compass& compass, double headingDegrees, int x, int y, int width, int height)
    {
        clearTo(gl);
        compass.setHeading(float(headingDegrees * kPi / 180.0));
        compass.render(x, y, width, height);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return gl.grab();
    }

    testsupport::GLTestContext gl { kSize, kSize };
    configtest::IniScope ini;
    ImageFolder images;
};

TEST_F(DecorationPictures, CompassAtTwoHeadingsWithItsShadow)
{
    Compass compass;
    const int x = 40, y = 30, size = 160;
    const QImage north = drawCompass(compass, 0, x, y, size, size);
    const QImage east = drawCompass(compass, 90, x, y, size, size);
    testsupport::savePicture(north, "Compass_heading0");
    testsupport::savePicture(east, "Compass_heading90");

    // The red north point: above the centre looking north, left of it
    // looking east; all of the rose within its viewport.
    const double cx = x + size / 2.0, cy = y + size / 2.0;
    double rx = 0, ry = 0;
    int red = 0;
    ASSERT_TRUE(redCentre(north, rx, ry, &red));
    EXPECT_GT(red, 100);
    EXPECT_NEAR(rx, cx, 3.0);
    EXPECT_GT(ry, cy + 8);
    ASSERT_TRUE(redCentre(east, rx, ry));
    EXPECT_LT(rx, cx - 15);
    EXPECT_NEAR(ry, cy, 8.0);
    for (int py = 0; py < kSize; ++py)
        for (int px = 0; px < kSize; ++px) {
            const bool inside = px >= x && px < x + size && py >= y && py < y + size;
            if (!inside && isRoseRed(windowPixel(north, px, py)))
                ADD_FAILURE() << "red outside the viewport at " << px << ", " << py;
        }

    // Without its shadow the rose is the same, only nothing falls right of
    // and below it; the shadow only darkens.
    ini.set("COMPASS_SHADOW_IMAGE", "no_shadow.png");
    Compass bare;
    QImage plain;
    {
        testsupport::CapturedLog log(1);
        plain = drawCompass(bare, 0, x, y, size, size);
        drawCompass(bare, 0, x, y, size, size);
        const std::string lines = log.take();
        const auto first = lines.find("no_shadow.png");
        EXPECT_NE(first, std::string::npos) << lines;
        EXPECT_EQ(lines.find("no_shadow.png", first + 1), std::string::npos) << "reported once: " << lines;
    }
    testsupport::savePicture(plain, "Compass_withoutShadow");
    int darker = 0, lighter = 0, rightBelow = 0;
    for (int py = 0; py < kSize; ++py)
        for (int px = 0; px < kSize; ++px) {
            const QColor with = windowPixel(north, px, py), without = windowPixel(plain, px, py);
            if (with.value() + 8 < without.value()) {
                ++darker;
                // Beyond the rose's ring on the right or below it.
                if (std::hypot(px - cx, py - cy) > size * 0.47)
                    rightBelow += px > cx || py < cy ? 1 : -1;
            }
            if (with.value() > without.value() + 2)
                ++lighter;
        }
    EXPECT_GT(darker, 200);
    EXPECT_GT(rightBelow, 50);
    EXPECT_EQ(lighter, 0);
}

TEST_F(DecorationPictures, WithoutTheRoseNothingIsDrawn)
{
    QFile corrupt(images.file("broken.png"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("\x89PNG\r\n\x1a\n not really an image");
    corrupt.close();
    const struct {
        const char* name;
        const char* message;
    } cases[] = { { "missing_rose.png", "not found" }, { "broken.png", "could not be read" } };
    for (const auto& c : cases) {
        ini.set("COMPASS_IMAGE", c.name);
        Compass compass;
        testsupport::CapturedLog log(1);
        const QImage picture = drawCompass(compass, 30, 20, 20, 200, 200);
        const std::string lines = log.take();
        EXPECT_EQ(pixelsOtherThanBackground(picture), 0) << c.name;
        EXPECT_NE(lines.find(c.name), std::string::npos) << lines;
        EXPECT_NE(lines.find(c.message), std::string::npos) << lines;
    }
    ini.set("LOGO_IMAGE", "broken.png");
    LogoOverlay logo;
    clearTo(gl);
    logo.render(0, 0, kSize, kSize);
    EXPECT_EQ(pixelsOtherThanBackground(gl.grab()), 0);
}

// The logo's square fills its viewport, upright: an image red above and
// blue below covers exactly the viewport's pixels, red in its upper half.
TEST_F(DecorationPictures, LogoFillsItsViewportExactly)
{
    QImage halves(8, 8, QImage::Format_ARGB32);
    halves.fill(qRgb(255, 0, 0));
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            halves.setPixel(x, y, qRgb(0, 0, 255));
    ASSERT_TRUE(halves.save(images.file("halves.png")));
    ini.set("LOGO_IMAGE", "halves.png");
    LogoOverlay logo;

    const struct {
        int x, y, width, height;
    } viewports[] = { { 10, 20, 60, 32 }, { 100, 3, 1, 1 }, { 0, 0, 16, 2 } };
    for (const auto& v : viewports) {
        clearTo(gl);
        GLint before[4];
        glGetIntegerv(GL_VIEWPORT, before);
        GLdouble projectionBefore[16];
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glGetDoublev(GL_PROJECTION_MATRIX, projectionBefore);
        glMatrixMode(GL_MODELVIEW);
        logo.render(v.x, v.y, v.width, v.height);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        // Viewport and projection as they were, the model-view matrix current.
        GLint after[4];
        glGetIntegerv(GL_VIEWPORT, after);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(after[i], before[i]);
        GLdouble projectionAfter[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projectionAfter);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(projectionAfter[i], projectionBefore[i]);
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);

        const QImage picture = gl.grab();
        int wrong = 0;
        for (int py = 0; py < kSize; ++py)
            for (int px = 0; px < kSize; ++px) {
                const QColor c = windowPixel(picture, px, py);
                const bool inside = px >= v.x && px < v.x + v.width && py >= v.y && py < v.y + v.height;
                if (!inside) {
                    wrong += (c.rgb() & 0xFFFFFF) != (kBackground & 0xFFFFFF);
                } else if (v.height >= 4) {
                    // Filtering mixes the two colours along the middle.
                    if (std::abs(2 * (py - v.y) + 1 - v.height) <= v.height / 8)
                        continue;
                    const bool upper = py >= v.y + v.height / 2;
                    wrong += upper ? !(c.red() > 200 && c.blue() < 60) : !(c.blue() > 200 && c.red() < 60);
                } else {
                    wrong += (c.rgb() & 0xFFFFFF) == (kBackground & 0xFFFFFF);
                }
            }
        EXPECT_EQ(wrong, 0) << v.x << ", " << v.y << ", " << v.width << " x " << v.height;
    }
}

// The logo as makedecor draws it, beside the compass, for a person to look at.
TEST_F(DecorationPictures, LogoAndCompassTogether)
{
    Compass compass;
    LogoOverlay logo;
    clearTo(gl);
    compass.setHeading(float(-30 * kPi / 180.0));
    compass.render(5, 5, 120, 120);
    logo.render(kSize - 130, 10, 120, 60);
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "Compass_andLogo");
    // The logo's name is white over the ground in the lower right.
    int white = 0;
    for (int py = 10; py < 70; ++py)
        for (int px = kSize - 130; px < kSize - 10; ++px) {
            const QColor c = windowPixel(picture, px, py);
            white += c.red() > 230 && c.green() > 230 && c.blue() > 230;
        }
    EXPECT_GT(white, 100);
}

} // namespace
