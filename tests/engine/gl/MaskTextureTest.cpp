// Mask texture: GeoTIFF masks written here with GDAL are read into an alpha
// texture with the process-wide extent; the texture cuts the terrain out
// where the mask is 0 and its white border keeps everything outside the
// extent opaque. Odd sizes, extra bands, missing geotransforms, missing
// files and rasters too large for a texture.
#include "tests/GLTestSupport.h"

#include "engine/geo/GdalDriverRegistration.h"
#include "engine/gl/MaskTexture.h"
#include "foundation/Log.h"

#include <gdal.h>
#include "tests/engine/CapturedLog.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

namespace {

using enginetest::CapturedLog;

// A GeoTIFF of Byte bands; value(band, column, row) gives the pixels. A null
// geotransform writes none.
bool writeGeoTiff(const std::string& path, int width, int height, int bands, const double* geoTransform,
    const std::function<std::uint8_t(int, int, int)>& value, bool sparse = false)
{
    registerGdalDriversOnce();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver)
        return false;
    char* options[] = { const_cast<char*>("SPARSE_OK=TRUE"), nullptr };
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), width, height, bands, GDT_Byte, sparse ? options : nullptr);
    if (!dataset)
        return false;
    if (geoTransform)
        GDALSetGeoTransform(dataset, const_cast<double*>(geoTransform));
    bool ok = true;
    if (!sparse) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int band = 1; band <= bands; ++band) {
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    pixels[static_cast<std::size_t>(row * width + column)] = value(band, column, row);
            ok = ok
                && GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Write, 0, 0, width, height, pixels.data(), width,
                       height, GDT_Byte, 0, 0)
                    == CE_None;
        }
    }
    GDALClose(dataset);
    return ok;
}

// North-up, 10 m pixels, top-left corner at (500000, 5200000).
const double northUp[6] = { 500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0 };

// The alpha values of the bound texture, rows as uploaded.
std::vector<std::uint8_t> textureAlpha(int width, int height)
{
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return alpha;
}

// Draws a red square over the projected rectangle (x0, y0) - (x1, y1), seen
// through the mask in texture unit 1 as the masked terrain surface sets it
// up: modulated alpha and an alpha test. The view shows the projected
// rectangle (vx0, vy0) - (vx1, vy1) with north up.
void drawMasked(MaskTexture& mask, double vx0, double vy0, double vx1, double vy1)
{
    const MaskTexture::Extent& e = MaskTexture::extent();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(vx0, vx1, vy0, vy1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.01f);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    ASSERT_TRUE(mask.bind());
    auto vertex = [&e](double x, double y) {
        glMultiTexCoord2d(GL_TEXTURE1, (x - e.x0) / (e.x1 - e.x0), (y - e.y0) / (e.y1 - e.y0));
        glVertex2d(x, y);
    };
    glColor4f(1, 0, 0, 1);
    glBegin(GL_QUADS);
    vertex(vx0, vy0);
    vertex(vx1, vy0);
    vertex(vx1, vy1);
    vertex(vx0, vy1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_ALPHA_TEST);
}

} // namespace

TEST(MaskTexture, GeoTiffMaskCutsOutTheTerrainAndItsBorderIsOpaque)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("mask.tif").toStdString();
    // 64 x 32 pixels, 640 m x 320 m: opaque in the western half, clear in the eastern.
    ASSERT_TRUE(writeGeoTiff(path, 64, 32, 1, northUp, [](int, int column, int) { return column < 32 ? 255 : 0; }));

    CapturedLog log;
    MaskTexture mask(path.c_str());
    EXPECT_EQ(log.take(), "");
    ASSERT_TRUE(mask.hasData());
    EXPECT_EQ(mask.width(), 64u);
    EXPECT_EQ(mask.height(), 32u);
    const MaskTexture::Extent& e = MaskTexture::extent();
    EXPECT_EQ(e.x0, 500000.0);
    EXPECT_EQ(e.y0, 5200000.0);
    EXPECT_EQ(e.x1, 500640.0);
    EXPECT_EQ(e.y1, 5199680.0);

    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    // A view 1280 m wide around the mask: 20 m per picture pixel.
    drawMasked(mask, 499680.0, 5199200.0, 500960.0, 5200480.0);
    EXPECT_FALSE(mask.hasData()); // freed by the upload
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "MaskTexture_geotiff");
    const QRgb red = qRgb(255, 0, 0), black = qRgb(0, 0, 0);
    auto at = [&](double x, double y) {
        return picture.pixel(static_cast<int>((x - 499680.0) / 20.0), static_cast<int>((5200480.0 - y) / 20.0));
    };
    EXPECT_EQ(at(500150.0, 5199850.0), red); // western half: opaque
    EXPECT_EQ(at(500500.0, 5199850.0), black); // eastern half: cut out
    EXPECT_EQ(at(499800.0, 5199850.0), red); // west of the extent: border
    EXPECT_EQ(at(500850.0, 5199850.0), red); // east of the extent
    EXPECT_EQ(at(500500.0, 5200300.0), red); // north
    EXPECT_EQ(at(500500.0, 5199400.0), red); // south

    // The texture: alpha only, nearest, clamped to a white border.
    const GLuint name = mask.textureName();
    ASSERT_NE(name, 0u);
    glBindTexture(GL_TEXTURE_2D, name);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_BORDER);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    GLfloat border[4] = {};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_EQ(border[3], 1.0f);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
    EXPECT_EQ(value, GL_ALPHA);

    // A second bind keeps the texture.
    EXPECT_TRUE(mask.bind());
    EXPECT_EQ(mask.textureName(), name);
    mask.deleteTexture();
    EXPECT_EQ(mask.textureName(), 0u);
}

TEST(MaskTexture, EmptyMaskHidesTheExtentAndShowsTheRest)
{
    MaskTexture mask(1000.0, 2000.0, 1100.0, 1900.0);
    EXPECT_EQ(mask.width(), 16u);
    EXPECT_EQ(mask.height(), 16u);
    EXPECT_EQ(MaskTexture::extent().x1, 1100.0);
    EXPECT_EQ(MaskTexture::extent().y1, 1900.0);

    testsupport::GLTestContext gl(60, 60);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    // 300 m x 300 m around the 100 m x 100 m extent: 5 m per pixel.
    drawMasked(mask, 900.0, 1800.0, 1200.0, 2100.0);
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "MaskTexture_empty");
    int clear = 0, opaque = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool inside = x >= 20 && x < 40 && y >= 20 && y < 40;
            const QRgb expected = inside ? qRgb(0, 0, 0) : qRgb(255, 0, 0);
            if (picture.pixel(x, y) == expected)
                ++(inside ? clear : opaque);
        }
    EXPECT_EQ(clear, 400);
    EXPECT_EQ(opaque, 3600 - 400);
    mask.deleteTexture();
}

TEST(MaskTexture, OddSizesAndExtraBandsWarnAndStillLoad)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string odd = folder.filePath("odd.tif").toStdString();
    ASSERT_TRUE(writeGeoTiff(odd, 1000, 1000, 1, northUp, [](int, int, int) { return 7; }));
    const std::string rgb = folder.filePath("rgb.tif").toStdString();
    ASSERT_TRUE(writeGeoTiff(rgb, 8, 4, 3, northUp,
        [](int band, int column, int row) { return static_cast<std::uint8_t>(band == 1 ? column * 10 + row : 200); }));

    CapturedLog log;
    MaskTexture oddMask(odd.c_str());
    MaskTexture rgbMask(rgb.c_str());
    const std::string lines = log.take();
    EXPECT_NE(
        lines.find(" [w 1] MaskTexture is non-power-of-2 (1000x1000) ==> severe performance troubles on older GPUs"),
        std::string::npos)
        << lines;
    EXPECT_NE(
        lines.find(" [w 1] MaskTexture is obviously not an alpha map, the number of bands is: 3"), std::string::npos)
        << lines;
    EXPECT_TRUE(oddMask.hasData());
    EXPECT_TRUE(rgbMask.hasData());

    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    ASSERT_TRUE(rgbMask.bind());
    // Band 1 (red) is the alpha, rows in raster order.
    const std::vector<std::uint8_t> alpha = textureAlpha(8, 4);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 8; ++column)
            EXPECT_EQ(alpha[static_cast<std::size_t>(row * 8 + column)], column * 10 + row) << column << "," << row;
    ASSERT_TRUE(oddMask.bind());
    EXPECT_EQ(textureAlpha(1000, 1000)[999 * 1000 + 999], 7);
    rgbMask.deleteTexture();
    oddMask.deleteTexture();
}

TEST(MaskTexture, FailedLoadsLeaveNoDataAndTheExtentUnchanged)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string plain = folder.filePath("plain.tif").toStdString();
    ASSERT_TRUE(writeGeoTiff(plain, 16, 16, 1, nullptr, [](int, int, int) { return 1; }));
    const std::string huge = folder.filePath("huge.tif").toStdString();
    ASSERT_TRUE(writeGeoTiff(huge, 40000, 40000, 1, northUp, nullptr, true));
    const std::string missing = folder.filePath("missing.tif").toStdString();

    MaskTexture reference(1.0, 2.0, 3.0, 4.0);
    struct Case {
        std::string path;
        std::string line;
    };
    const Case cases[] = {
        { plain, " [e] " + plain + " - Could not get GeoTransform." },
        { missing, " [e] Could not open Mask Texture " + missing },
        { huge, " [e] " + huge + " - a mask of 40000x40000 pixels does not fit into a texture." },
    };
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    for (const Case& c : cases) {
        CapturedLog log;
        MaskTexture mask(c.path.c_str());
        const std::string lines = log.take();
        EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        EXPECT_FALSE(mask.hasData());
        EXPECT_EQ(MaskTexture::extent().x0, 1.0) << c.path;
        EXPECT_EQ(MaskTexture::extent().y1, 4.0) << c.path;
        EXPECT_FALSE(mask.bind());
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0);
    }
}
