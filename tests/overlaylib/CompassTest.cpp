// The compass rose and the logo drawn into their viewports.
#include "tests/GLTestSupport.h"

#include "engine/render/SHPIconTextureCache.h"
#include "overlaylib/Compass.h"
#include "overlaylib/LogoOverlay.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Where a colour lies in the picture: its pixel count, centre and bounds.
struct Region {
    // While region() scans, x and y hold coordinate sums; they become means at the end. With no
    // match they stay 0 and bounds stays empty, so a caller must check count before comparing
    // centres.
    int count = 0;
    double x = 0, y = 0;
    QRect bounds;
};

// The test is a callable taking a QColor, so plain functions and lambdas both work.
template <typename Test> Region region(const QImage& picture, Test test)
{
    Region r;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (test(picture.pixelColor(x, y))) {
                ++r.count;
                r.x += x;
                r.y += y;
                // Uniting with a null QRect yields the other rectangle, so the first match needs
                // no special case.
                r.bounds |= QRect(x, y, 1, 1);
            }
    if (r.count) {
        r.x /= r.count;
        r.y /= r.count;
    }
    return r;
}

// The gap between the thresholds drops blended edge pixels: an even mix of red and blue, about
// (128, 0, 128), counts as neither.
bool isRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool isBlue(QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }
// The bounds shut out pure black and the white background, while half-opaque black over white,
// about 128 in each channel, passes.
bool isGrey(QColor c)
{
    return c.red() == c.green() && c.green() == c.blue() && c.red() > 60 && c.red() < 220;
}
bool notWhite(QColor c) { return c.red() < 250 || c.green() < 250 || c.blue() < 250; }

// The constructor writes the pictures and settings before a test body creates its overlay. GL
// validity is checked in each test, since a fatal assertion cannot be used in a constructor.
class Decorations : public testing::Test {
protected:
    Decorations()
    {
        // The rose: north half red, south half blue; the shadow: black.
        QImage rose(64, 64, QImage::Format_ARGB32);
        // QImage row 0 is the top, so the red half is the upper one.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                rose.setPixelColor(x, y, y < 32 ? QColor(255, 0, 0) : QColor(0, 0, 255));
        rosePath = dir.filePath("rose.png");
        rose.save(rosePath);
        QImage shadow(64, 64, QImage::Format_ARGB32);
        shadow.fill(QColor(0, 0, 0));
        shadowPath = dir.filePath("shadow.png");
        shadow.save(shadowPath);
        ini.set("COMPASS_IMAGE", rosePath.toStdString());
        // This file is not written, so tests run without a shadow unless they set the path
        // themselves.
        ini.set("COMPASS_SHADOW_IMAGE", dir.filePath("missing.png").toStdString());
    }
    ~Decorations() override
    {
        // The cache outlives the fixture, so it is emptied here with the context bound: gl is a
        // member and is destroyed after this body.
        gl.bind();
        shp::SHPIconTextureCache::instance().clear();
    }

    // Draws on a cleared white target, so successive calls with one compass do not mix. The
    // heading is converted for setHeading(): 90 degrees become about 1.571 radians.
    QImage draw(Compass& compass, float headingDegrees, int x, int y, int width, int height)
    {
        gl.bind();
        glViewport(0, 0, gl.width(), gl.height());
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        compass.setHeading(headingDegrees * float(M_PI) / 180.0f);
        compass.render(x, y, width, height);
        return gl.grab();
    }

    testsupport::GLTestContext gl { 240, 240 };
    configtest::IniScope ini;
    QTemporaryDir dir;
    QString rosePath, shadowPath;
};

TEST_F(Decorations, RoseTurnsWithTheHeading)
{
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    Compass compass;
    // North up: red above blue; looking east, north points to the left.
    QImage north = draw(compass, 0.0f, 20, 20, 200, 200);
    testsupport::savePicture(north, "compass_heading_0");
    Region red = region(north, isRed), blue = region(north, isBlue);
    // An empty region would have its centre at 0 and could satisfy the position checks by
    // accident.
    ASSERT_GT(red.count, 500);
    ASSERT_GT(blue.count, 500);
    EXPECT_LT(red.y, blue.y - 20);
    EXPECT_NEAR(red.x, blue.x, 3);
    // Lying back, the rose is seen shorter than wide.
    const QRect rose = red.bounds | blue.bounds;
    EXPECT_LT(rose.height(), rose.width() * 0.85);

    QImage east = draw(compass, 90.0f, 20, 20, 200, 200);
    testsupport::savePicture(east, "compass_heading_90");
    red = region(east, isRed);
    blue = region(east, isBlue);
    EXPECT_LT(red.x, blue.x - 20);
}

TEST_F(Decorations, ShadowFallsRightAndBelowAndIsOptional)
{
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    {
        Compass compass;
        // Zero grey here shows that the rose's own edges yield none, so grey found below comes
        // from the shadow.
        EXPECT_EQ(region(draw(compass, 0.0f, 20, 20, 200, 200), isGrey).count, 0);
    }
    ini.set("COMPASS_SHADOW_IMAGE", shadowPath.toStdString());
    // Created after the setting changes, so the result does not hang on when a compass reads it.
    Compass compass;
    const QImage picture = draw(compass, 0.0f, 20, 20, 200, 200);
    testsupport::savePicture(picture, "compass_shadow");
    const Region shadow = region(picture, isGrey);
    const Region rose = region(picture, [](QColor c) { return isRed(c) || isBlue(c); });
    ASSERT_GT(shadow.count, 20);
    // Half-opaque black over white, showing right of and below the rose.
    EXPECT_GT(shadow.bounds.right(), rose.bounds.right());
    EXPECT_GT(shadow.bounds.bottom(), rose.bounds.bottom());
}

TEST_F(Decorations, RoseSizeFollowsTheViewportHeight)
{
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    Compass compass;
    // The tilted rose's near edge is wider than the viewport is high: both
    // viewports are wide enough for it.
    const QImage first = draw(compass, 0.0f, 0, 0, 160, 120);
    const QRect square = region(first, notWhite).bounds;
    const QImage second = draw(compass, 0.0f, 0, 0, 240, 120);
    testsupport::savePicture(second, "compass_wide_viewport");
    const QRect wide = region(second, notWhite).bounds;
    // Two blank pictures would otherwise agree in size and pass.
    ASSERT_FALSE(square.isEmpty());
    EXPECT_NEAR(wide.width(), square.width(), 2);
    EXPECT_NEAR(wide.height(), square.height(), 2);
    // Centred in its viewport.
    EXPECT_NEAR(wide.center().x(), 120, 2);
}

TEST_F(Decorations, NothingWithoutTheRose)
{
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    ini.set("COMPASS_IMAGE", dir.filePath("nothing.png").toStdString());
    // The shadow picture does exist here, so a blank result also shows that no shadow is drawn
    // without its rose.
    ini.set("COMPASS_SHADOW_IMAGE", shadowPath.toStdString());
    Compass compass;
    EXPECT_EQ(region(draw(compass, 0.0f, 20, 20, 200, 200), notWhite).count, 0);
}

TEST_F(Decorations, LogoFillsItsViewport)
{
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    QImage image(32, 16, QImage::Format_ARGB32);
    image.fill(QColor(0, 160, 0));
    image.save(dir.filePath("logo.png"));
    struct Case {
        int x, y, width, height;
    };
    // The first viewport has the picture's 2:1 shape; the second squeezes it into one pixel.
    for (const Case& c : { Case { 150, 10, 80, 40 }, Case { 5, 7, 1, 1 } }) {
        ini.set("LOGO_IMAGE", dir.filePath("logo.png").toStdString());
        LogoOverlay logo;
        gl.bind();
        glViewport(0, 0, gl.width(), gl.height());
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        logo.render(c.x, c.y, c.width, c.height);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        // render() must leave the caller's full-width viewport in place, not the logo's.
        EXPECT_EQ(viewport[2], gl.width());
        const QImage picture = gl.grab();
        // For the first case the expected top row is 240 - 10 - 40 = 190, for the second 240 - 7 -
        // 1 = 232.
        const Region green = region(picture, [](QColor p) { return p.green() > 120 && p.red() < 60; });
        // Picture rows count from the top, GL's from the bottom.
        EXPECT_EQ(green.bounds, QRect(c.x, gl.height() - c.y - c.height, c.width, c.height));
        // Bounds alone would miss holes and stray pixels of another colour; the count must equal
        // the area, 3200 and then 1.
        EXPECT_EQ(region(picture, notWhite).count, c.width * c.height);
    }
}

} // namespace
