// Georeferenced rasters as draped ortho images: meta data, corners and
// centre (the geodetic centre as gdaltransform gives it), the pixels read
// whole or reduced to the texture size limit, and the files that are
// refused with a message naming them.
#include "engine/imagery/OrthoProjectedTexture.h"
#include "terrain-support/ImageBuffer.h"
#include "tests/GeoTiffWriter.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// gdaltransform of a projected point of EPSG:32632: longitude, latitude.
std::vector<double> gdaltransform(double x, double y)
{
    // The reference values come from GDAL's own command line program, independent of the engine's
    // conversion. It has to be found on the search path, or waitForStarted fails.
    QProcess process;
    process.start("gdaltransform", { "-s_srs", "EPSG:32632", "-t_srs", "EPSG:4326", "-output_xy" });
    EXPECT_TRUE(process.waitForStarted());
    // Fixed notation keeps large coordinates whole: 5207600 is sent as 5207600.000000 instead of
    // in exponent form with fewer digits.
    process.write(QString("%1 %2\n").arg(x, 0, 'f', 6).arg(y, 0, 'f', 6).toUtf8());
    // gdaltransform reads points until its input ends. Without closing the channel it would keep
    // waiting, and waitForFinished would run into its limit of 60 seconds.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    std::istringstream in(process.readAllStandardOutput().toStdString());
    // If the program prints nothing, both values stay 0 and the comparison in the calling test
    // fails.
    double a = 0, b = 0;
    in >> a >> b;
    return { a, b };
}

// Squares of 4 x 4 pixels, blue with alpha 128 where the sum of the square indices is even and
// opaque red where it is odd. Pixel (0, 0) is blue and (4, 0) red, so the first channel alone
// tells the squares apart, and alpha varies for the four-band files.
geotiffwriter::Pixel checker(int x, int y)
{
    return ((x / 4 + y / 4) % 2) ? geotiffwriter::Pixel { 255, 0, 0, 255 } : geotiffwriter::Pixel { 0, 0, 255, 128 };
}

// The message of the runtime_error the call throws, or "" when it throws none.
template <typename F> std::string failureOf(F call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return std::string();
}

TEST(OrthoProjectedTexture, CornersAndCentreOfTheRaster)
{
    TempDir dir;
    const std::string path = dir.file("small.tif");
    // The transform is in GDAL's order: x origin, pixel width, row rotation, y origin, column
    // rotation, pixel height. The height is negative because rows go down while y goes up.
    ASSERT_TRUE(geotiffwriter::write(path, 100, 80, 3, { 100, 0.5, 0, 200, 0, -0.5 }, 32632, checker));
    const OrthoProjectedTexture::ptr image = OrthoProjectedTexture::create(path);
    const OrthoProjectedTexture::MetaData meta = image->getMetaData();
    EXPECT_EQ(meta.width, 100);
    EXPECT_EQ(meta.height, 80);
    EXPECT_EQ(meta.bandCount, 3);
    EXPECT_EQ(image->getFileName(), path);
    // The corners are the positions of the corner pixel indices, not the outer edge of the raster:
    // the last column is 99, so 100 + 99 * 0.5 = 149.5, and the last row 79, so 200 - 79 * 0.5 =
    // 160.5. Their order is top left, top right, bottom left, bottom right.
    const Vector2d expected[4] = { { 100, 200 }, { 149.5, 200 }, { 100, 160.5 }, { 149.5, 160.5 } };
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(meta.getProjectedCorner(i).x, expected[i].x) << i;
        EXPECT_DOUBLE_EQ(meta.getProjectedCorner(i).y, expected[i].y) << i;
    }
    EXPECT_EQ(failureOf([&] { meta.getProjectedCorner(4); }),
        "OrthoProjectedTexture::MetaData::getProjectedCorner: invalid corner index");
    // The centre is taken at half the size, pixel (50, 40), which is 100 + 25 = 125 and 200 - 20 =
    // 180. The mean of the four corners above would be half a pixel off, at (124.75, 180.25).
    const Vector2d centre = meta.pixelToProjected(50, 40);
    EXPECT_DOUBLE_EQ(centre.x, 125.0);
    EXPECT_DOUBLE_EQ(centre.y, 180.0);
    const std::vector<double> reference = gdaltransform(125.0, 180.0);
    // getCenter gives degrees. The tolerance of 1e-6 degrees is about 0.11 m on the ground.
    const GeodCoordd geodetic = image->getCenter();
    EXPECT_NEAR(geodetic.lon, reference[0], 1e-6);
    EXPECT_NEAR(geodetic.lat, reference[1], 1e-6);
}

TEST(OrthoProjectedTexture, CentreOverTheAlpsAsGdalTransformGivesIt)
{
    TempDir dir;
    const std::string path = dir.file("alps.tif");
    ASSERT_TRUE(geotiffwriter::write(path, 64, 48, 4, { 596000, 100, 0, 5210000, 0, -100 }, 32632, checker));
    const OrthoProjectedTexture::ptr image = OrthoProjectedTexture::create(path);
    // The middle of 64 x 48 pixels is pixel (32, 24); at 100 m per pixel that is the point
    // (599200, 5207600).
    const std::vector<double> reference = gdaltransform(596000 + 32 * 100, 5210000 - 24 * 100);
    // Within a tenth of a metre (the engine's UTM inverse is a fast series).
    EXPECT_NEAR(image->getCenter().lon, reference[0], 1e-6);
    EXPECT_NEAR(image->getCenter().lat, reference[1], 1e-6);
}

TEST(OrthoProjectedTexture, PixelsWholeOrReducedToTheLimit)
{
    TempDir dir;
    // Three and four bands are both displayable and take different strides. The band count goes
    // into the file name so that the second round does not reuse the first file.
    for (int bands : { 3, 4 }) {
        const std::string path = dir.file("checker" + std::to_string(bands) + ".tif");
        ASSERT_TRUE(geotiffwriter::write(path, 40, 24, bands, { 600000, 10, 0, 5200000, 0, -10 }, 32632, checker));
        const OrthoProjectedTexture::ptr image = OrthoProjectedTexture::create(path);
        // The limit of 64 is above both sides, so the raster must come back unscaled.
        const std::unique_ptr<ImageBuffer> whole = image->loadImage(64);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->width(), 40u);
        EXPECT_EQ(whole->height(), 24u);
        EXPECT_EQ(whole->channelCount(), unsigned(bands));
        // Mismatches are counted and checked once, since an expectation per byte could report up
        // to 40 * 24 * 4 = 3840 failures.
        int wrong = 0;
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 40; ++x) {
                const geotiffwriter::Pixel p = checker(int(x), int(y));
                // The channels of a pixel lie next to each other, so the step from one pixel to
                // the next is the band count in bytes.
                const uint8_t* q = whole->row(y) + x * uint32_t(bands);
                for (int c = 0; c < bands; ++c)
                    wrong += q[c] != p[static_cast<std::size_t>(c)];
            }
        EXPECT_EQ(wrong, 0) << bands << " bands";

        // Above the limit: both sides fit, the aspect kept, never the whole.
        const std::unique_ptr<ImageBuffer> reduced = image->loadImage(10);
        ASSERT_TRUE(reduced);
        // The longer side, 40, is brought down to 10, a factor of 4, and 24 rows become 6. The
        // factor equals the side of a checker square, so no reduced pixel mixes two colours and
        // the comparison below can be exact.
        EXPECT_EQ(reduced->width(), 10u);
        EXPECT_EQ(reduced->height(), 6u);
        // Each reduced pixel covers 4 x 4 source pixels: one checker square.
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 10; ++x)
                EXPECT_EQ(reduced->row(y)[x * uint32_t(bands)], checker(int(x) * 4, int(y) * 4)[0]) << x << "," << y;
    }
    int w = 0, h = 0;
    // The longer side becomes 4096 and the other 7000 * 4096 / 10000 = 2867.2, rounded to 2867.
    OrthoProjectedTexture::fittedSize(10000, 7000, 4096, w, h);
    EXPECT_EQ(w, 4096);
    EXPECT_EQ(h, 2867);
    // In proportion the width would be 4096 / 100000 = 0.04 and round to 0; it is held at 1 so
    // that the image keeps a size.
    OrthoProjectedTexture::fittedSize(1, 100000, 4096, w, h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 4096);
    EXPECT_LE(OrthoProjectedTexture::textureSizeLimit(), 4096);
}

TEST(OrthoProjectedTexture, OneAndTwoBandRastersAddButDoNotDisplay)
{
    TempDir dir;
    for (int bands : { 1, 2 }) {
        const std::string path = dir.file("grey" + std::to_string(bands) + ".tif");
        ASSERT_TRUE(geotiffwriter::write(path, 8, 8, bands, { 600000, 10, 0, 5200000, 0, -10 }, 32632, checker));
        OrthoProjectedTexture::ptr image;
        // ASSERT and not EXPECT, because the lines below use the image and it would be null after
        // a throw.
        ASSERT_NO_THROW(image = OrthoProjectedTexture::create(path));
        EXPECT_EQ(image->getMetaData().bandCount, bands);
        // The band count is checked when the pixels are loaded, not in create, so such a raster
        // can be added and still report its meta data.
        EXPECT_EQ(failureOf([&] { image->loadImage(); }),
            "unsupported number of channels (<3 or >4) in input image: " + path);
    }
}

TEST(OrthoProjectedTexture, FilesThatAreRefusedNameThemselves)
{
    TempDir dir;
    const geotiffwriter::GeoTransform utm { 600000, 10, 0, 5200000, 0, -10 };
    const std::string text = dir.file("notes.tif");
    std::ofstream(text) << "not a raster\n";
    const std::string plain = dir.file("plain.tif");
    // This raster has neither a transform nor a projection, while the next one has a transform but
    // no projection. Both must end in the same message, so a transform alone is not enough.
    ASSERT_TRUE(geotiffwriter::write(plain, 16, 16, 3, nullptr, 0, checker));
    const std::string noProjection = dir.file("noprojection.tif");
    ASSERT_TRUE(geotiffwriter::write(noProjection, 16, 16, 3, utm, 0, checker));
    const std::string missing = dir.file("missing.tif");
    // The first two cases fail while the meta data is read, the other two open as rasters and fail
    // on the georeference.
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        { text, "cannot load meta data for '" + text + "'" },
        { missing, "cannot load meta data for '" + missing + "'" },
        { plain, "'" + plain + "' has no usable georeference" },
        { noProjection, "'" + noProjection + "' has no usable georeference" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { OrthoProjectedTexture::create(c.path); }), c.message);

    // Cut short after its header: it may still open, but its pixels do not read.
    const std::string whole = dir.file("whole.tif");
    ASSERT_TRUE(geotiffwriter::write(whole, 256, 256, 3, utm, 32632, checker));
    const std::string cut = dir.file("cut.tif");
    std::filesystem::copy_file(whole, cut);
    // Only the first third of the bytes is kept.
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 3);
    // create and loadImage run in one call because either of them may be the one that fails. For
    // the same reason only the path is looked for in the message, not its wording.
    const std::string message = failureOf([&] { OrthoProjectedTexture::create(cut)->loadImage(); });
    EXPECT_NE(message.find(cut), std::string::npos) << message;

    // A file changed after it was added.
    const OrthoProjectedTexture::ptr image = OrthoProjectedTexture::create(whole);
    // The new file is a valid raster with the same georeference but half the width. The image
    // still carries the meta data from create, so loadImage has to notice the difference and
    // refuse instead of reading with the old size.
    ASSERT_TRUE(geotiffwriter::write(whole, 128, 256, 3, utm, 32632, checker));
    EXPECT_EQ(failureOf([&] { image->loadImage(); }), "'" + whole + "' has changed since it was added");
}

} // namespace
