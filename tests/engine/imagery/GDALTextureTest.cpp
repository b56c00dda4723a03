// A projected photograph's image read through GDAL: the tiles within the
// texture limit (counts, windows, fractions and pixels, over rasters written
// with GDAL and checked against GDAL's own reads), the preview sizes, and
// the files that are refused with an error naming them.
#include "engine/gl/TextureMapImage.h"
#include "engine/imagery/GDALTexture.h"
#include "engine/imagery/ProjectedTextureImage.h"
#include "terrain-support/ImageBuffer.h"
#include "tests/GeoTiffWriter.h"
#include "tests/engine/imagery/PhotoRasters.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace gdaltexturetest {

// Returns the message of the std::runtime_error that the call throws, or an empty string when it
// throws nothing. An exception of another kind is not caught here and fails the test by itself, so
// a comparison with "" tells "refused" from "accepted".
template <typename F> std::string failureOf(F call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return std::string();
}

// The tests pass a temporary from getTile and go on using the reference after that tile is gone.
// It therefore stays valid only while something else, the GDALTexture the tile came from, still
// holds the image; do not use it after clear().
const ImageBuffer& pixelsOf(const GDALTexture::Tile& tile)
{
    auto* image = dynamic_cast<TextureMapImage*>(tile.texture.get());
    EXPECT_NE(image, nullptr);
    return *image->image();
}

// Works for packed three-byte pixels without row padding, the layout checked as PIXEL_I888 below.
// In a buffer 14 pixels wide, pixel (1, 3) starts at byte (3 * 14 + 1) * 3 = 129. The cast makes
// the product a size_t, so large images cannot overflow an int.
std::array<std::uint8_t, 3> pixelAt(const ImageBuffer& buffer, int x, int y)
{
    const std::uint8_t* p = buffer.data() + (static_cast<std::size_t>(y) * buffer.width() + x) * 3;
    return { p[0], p[1], p[2] };
}

// A tile of size m at level n covers m * 2^n source pixels a side, and partial tiles count. For
// 10000 x 7000 with 4096 at level 0 that is 3 columns by 2 rows, 6 tiles; at level 1 the side is
// 8192 and 2 x 1 remain. For 13000 x 9000, size 2048 at level 1 gives the same 12 tiles as 4096 at
// level 0.
TEST(GDALTexture, TileCountsOfLargePhotographs)
{
    TempDir dir;
    const std::string survey = dir.file("survey.tif"), large = dir.file("large.tif");
    ASSERT_TRUE(photorasters::writeSparse(survey, 10000, 7000, 3));
    ASSERT_TRUE(photorasters::writeSparse(large, 13000, 9000, 3));
    struct Case {
        const std::string* file;
        int tileSize, level, tiles;
    };
    // The last row is the extreme: at level 30 the side would be 4096 * 2^30 = 2^42, beyond a
    // 32-bit int, and the expected answer is 0 tiles, not an error.
    const Case cases[] = {
        { &survey, 4096, 0, 6 },
        { &survey, 4096, 1, 2 },
        { &large, 4096, 0, 12 },
        { &large, 4096, 1, 4 },
        { &large, 4096, 2, 1 },
        { &large, 2048, 1, 12 },
        { &large, 4096, 30, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GDALTexture::countTiles(*c.file, c.tileSize, c.level), c.tiles)
            << *c.file << " m " << c.tileSize << " level " << c.level;
}

TEST(GDALTexture, TilesOfALargePhotographAtLevelOne)
{
    TempDir dir;
    const std::string path = dir.file("large.tif");
    // One coloured pixel pair at the top left of each tile (2 x 2 pixels,
    // so that the halving keeps it), and one at the bottom right corner.
    std::vector<photorasters::Mark> marks;
    // The tiles start 4096 * 2 = 8192 source pixels apart and are numbered along the top row
    // first, then along the next row. The windows table further down uses the same order.
    const int origins[4][2] = { { 0, 0 }, { 8192, 0 }, { 0, 8192 }, { 8192, 8192 } };
    // Four marks are added per tile, in tile order, so marks[4 * i] is the first mark of tile i;
    // the colour check below depends on that. The colours differ by tile: (50, 0, 7), (100, 255,
    // 7), (150, 0, 255) and (200, 0, 7), so swapped tiles or channels show up.
    for (int t = 0; t < 4; ++t)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                marks.push_back({ origins[t][0] + dx, origins[t][1] + dy,
                    { std::uint8_t(50 * (t + 1)), std::uint8_t(t == 1 ? 255 : 0), std::uint8_t(t == 2 ? 255 : 7) } });
    // This pair must be appended after the tile marks, or the index 4 * i would no longer fit. It
    // becomes pixel (2403, 403) of the last tile: (12998 - 8192) / 2 and (8998 - 8192) / 2.
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
            marks.push_back({ 12998 + dx, 8998 + dy, { 1, 2, 3 } });
    ASSERT_TRUE(photorasters::writeSparse(path, 13000, 9000, 3, marks));

    GDALTexture texture;
    texture.readImage(path, 4096, 1);
    ASSERT_EQ(texture.getTileCount(), 4);
    struct Window {
        int x0, x1, y0, y1, width, height;
    };
    // x0 to y1 are source pixels with exclusive ends, width and height the pixels after halving.
    // The edge tiles are cut at the raster instead of padded: (13000 - 8192) / 2 = 2404 and (9000
    // - 8192) / 2 = 404.
    const Window windows[4] = {
        { 0, 8192, 0, 8192, 4096, 4096 },
        { 8192, 13000, 0, 8192, 2404, 4096 },
        { 0, 8192, 8192, 9000, 4096, 404 },
        { 8192, 13000, 8192, 9000, 2404, 404 },
    };
    for (int i = 0; i < 4; ++i) {
        const GDALTexture::Tile tile = texture.getTile(i);
        const Window& w = windows[i];
        EXPECT_EQ(tile.x0, w.x0) << i;
        EXPECT_EQ(tile.x1, w.x1) << i;
        EXPECT_EQ(tile.y0, w.y0) << i;
        EXPECT_EQ(tile.y1, w.y1) << i;
        EXPECT_FLOAT_EQ(tile.uMin, float(w.x0 / 13000.0)) << i;
        EXPECT_FLOAT_EQ(tile.uMax, float(w.x1 / 13000.0)) << i;
        // v runs upwards while rows run downwards, so the lower edge y1 gives vMin and the upper
        // edge y0 gives vMax. Tile 0 spans v from 1 - 8192 / 9000, about 0.09, to 1.
        EXPECT_FLOAT_EQ(tile.vMin, float(1.0 - w.y1 / 9000.0)) << i;
        EXPECT_FLOAT_EQ(tile.vMax, float(1.0 - w.y0 / 9000.0)) << i;
        const ImageBuffer& pixels = pixelsOf(tile);
        EXPECT_EQ(int(pixels.width()), w.width) << i;
        EXPECT_EQ(int(pixels.height()), w.height) << i;
        EXPECT_EQ(pixels.pixelType(), uint32_t(PIXEL_I888));
        const auto expected = marks[static_cast<std::size_t>(4 * i)].rgb;
        EXPECT_EQ(pixelAt(pixels, 0, 0), expected) << "tile " << i << " starts at its window";
        // Pixel (2, 2) comes from source pixels 4 and 5 of the window, outside the 2 x 2 mark.
        // Black here shows that the mark was neither stretched nor shifted.
        EXPECT_EQ(pixelAt(pixels, 2, 2), (std::array<std::uint8_t, 3> { 0, 0, 0 })) << i;
    }
    // These are written as plain numbers so that they do not share the formula of the loop: 8192 /
    // 13000 = 0.6302 and 1 - 8192 / 9000 = 0.0898.
    EXPECT_NEAR(texture.getTile(3).uMin, 0.630, 0.0005);
    EXPECT_NEAR(texture.getTile(3).vMax, 0.090, 0.0005);
    const ImageBuffer& last = pixelsOf(texture.getTile(3));
    EXPECT_EQ(pixelAt(last, 2403, 403), (std::array<std::uint8_t, 3> { 1, 2, 3 }));

    // The pixels are GDAL's own reduced read of the window.
    std::shared_ptr<GDALDataset> dataset(
        static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly)), [](GDALDataset* d) { GDALClose(d); });
    std::vector<std::uint8_t> red(2404 * 404);
    // Reads the window of tile 3, 4808 x 808 source pixels at (8192, 8192), into a buffer of half
    // that size, which makes GDAL do the reduction. GDAL counts bands from 1, so this is red; the
    // two zeros at the end ask for packed pixels and rows.
    ASSERT_EQ(dataset->GetRasterBand(1)->RasterIO(GF_Read, 8192, 8192, 4808, 808, red.data(), 2404, 404, GDT_Byte, 0, 0),
        CE_None);
    // ASSERT stops at the first difference; with EXPECT a wrong read could report up to 971216
    // pixels.
    for (int y = 0; y < 404; ++y)
        for (int x = 0; x < 2404; ++x)
            ASSERT_EQ(pixelAt(last, x, y)[0], red[static_cast<std::size_t>(y * 2404 + x)]) << x << ", " << y;

    texture.clear();
    EXPECT_EQ(texture.getTileCount(), 0);
    // std::out_of_range is a logic_error, not a runtime_error, so failureOf would not catch it.
    EXPECT_THROW(texture.getTile(0), std::out_of_range);
}

TEST(GDALTexture, GreyImagesGiveThreeEqualChannels)
{
    TempDir dir;
    const std::string path = dir.file("grey.tif");
    // The value x * 8 + y reaches at most 29 * 8 + 19 = 251, so it fits a byte without wrapping.
    // The null transform and the code 0 write the raster without a georeference, which GDALTexture
    // does not need.
    ASSERT_TRUE(geotiffwriter::write(path, 30, 20, 1, nullptr, 0,
        [](int x, int y) { return geotiffwriter::Pixel { std::uint8_t(x * 8 + y), 0, 0, 255 }; }));
    GDALTexture texture;
    texture.readImage(path, 16, 0);
    // 30 x 20 pixels in tiles of 16 give 2 x 2 tiles. Tile 1 is the right one of the top row, with
    // 30 - 16 = 14 columns and the full 16 rows.
    ASSERT_EQ(texture.getTileCount(), 4);
    const ImageBuffer& second = pixelsOf(texture.getTile(1));
    EXPECT_EQ(second.width(), 14u);
    EXPECT_EQ(second.height(), 16u);
    // Pixel (1, 3) of tile 1 is source pixel (17, 3), because the tile starts at x = 16; its value
    // is 139.
    const std::uint8_t v = std::uint8_t(17 * 8 + 3);
    EXPECT_EQ(pixelAt(second, 1, 3), (std::array<std::uint8_t, 3> { v, v, v }));

    // But it is no photograph.
    EXPECT_EQ(failureOf([&] { ProjectedTextureImage image(path); }), path + ": unexpected number of channels");
}

TEST(GDALTexture, FilesThatNoLongerOpenNameTheFile)
{
    TempDir dir;
    const std::string path = dir.file("gone.tif");
    ASSERT_TRUE(photorasters::writeSparse(path, 300, 200, 3));
    // The image has to be made while the file exists, since its constructor opens the raster. The
    // later loadTexture fails once the file is removed, so it depends on the file and not on
    // pixels kept from here.
    ProjectedTextureImage image(path);
    EXPECT_EQ(image.width(), 300);
    std::filesystem::remove(path);
    const std::string message = "cannot open the dataset '" + path + "'";
    EXPECT_EQ(failureOf([&] { GDALTexture::countTiles(path, 4096, 0); }), message);
    GDALTexture texture;
    EXPECT_EQ(failureOf([&] { texture.readImage(path, 4096, 0); }), message);
    EXPECT_EQ(texture.getTileCount(), 0);
    EXPECT_EQ(failureOf([&] { image.loadTexture(); }), message);
    EXPECT_FALSE(image.hasTexture());

    // A file that exists but holds no raster gives the same message as one that does not exist.
    const std::string text = dir.file("notes.tif");
    std::ofstream(text) << "no raster at all\n";
    EXPECT_EQ(failureOf([&] { ProjectedTextureImage refused(text); }), "cannot open the dataset '" + text + "'");
    EXPECT_EQ(failureOf([&] { ProjectedTextureImage refused(dir.file("never.tif")); }),
        "cannot open the dataset '" + dir.file("never.tif") + "'");

    // Tile sizes and levels that would not make sense.
    ASSERT_TRUE(photorasters::writeSparse(path, 300, 200, 3));
    // The raster has just been written again on purpose: without it, each of these calls would
    // fail on opening the file and would prove nothing about its arguments. Level 31 is refused by
    // readImage, while countTiles accepts level 30 in the first test.
    EXPECT_NE(failureOf([&] { GDALTexture::countTiles(path, 0, 0); }), "");
    EXPECT_NE(failureOf([&] { GDALTexture::countTiles(path, 64, -1); }), "");
    EXPECT_NE(failureOf([&] { texture.readImage(path, 64, 31); }), "");
}

TEST(ProjectedTextureImage, PreviewSizes)
{
    TempDir dir;
    const std::string wide = dir.file("wide.tif"), square = dir.file("square.tif");
    ASSERT_TRUE(photorasters::writeSparse(wide, 6000, 4000, 3, { { 5999, 3999, { 200, 100, 50 } } }));
    ASSERT_TRUE(geotiffwriter::write(square, 512, 512, 3, nullptr, 0, [](int x, int y) {
        // Halving maps the coordinates 0 to 511 onto 0 to 255, red along x and green along y; blue
        // is the same everywhere.
        return geotiffwriter::Pixel { std::uint8_t(x / 2), std::uint8_t(y / 2), 90, 255 };
    }));

    ProjectedTextureImage wideImage(wide);
    EXPECT_EQ(wideImage.texWidth(), 0);
    EXPECT_FALSE(wideImage.hasTexture());
    // The longer side takes the given size and the other follows the aspect, rounded to nearest:
    // 4000 * 1024 / 6000 = 682.67 becomes 683. Before this call the texture width is 0.
    wideImage.fitTextureSize(1024);
    EXPECT_EQ(wideImage.texWidth(), 1024);
    EXPECT_EQ(wideImage.texHeight(), 683);

    // Both settings are static and so shared with the other tests of the process. They are saved
    // here and put back after the loop.
    const int savedSize = ProjectedTextureImage::desiredTextureSize;
    const bool savedFiltering = ProjectedTextureImage::bilinearFiltering;
    for (bool filtering : { true, false }) {
        ProjectedTextureImage::bilinearFiltering = filtering;
        ProjectedTextureImage::desiredTextureSize = 1024;
        ProjectedTextureImage squareImage(square);
        squareImage.loadTexture();
        ASSERT_TRUE(squareImage.hasTexture());
        const ImageBuffer& preview = *squareImage.texture()->image();
        // The source is 512 x 512, so a small image is enlarged to the desired size, with
        // filtering and without.
        EXPECT_EQ(preview.width(), 1024u) << filtering;
        EXPECT_EQ(preview.height(), 1024u) << filtering;
        // The gradient survives the enlargement, top left to bottom right.
        EXPECT_LE(pixelAt(preview, 0, 0)[0], 2) << filtering;
        // The last source pixel has green 511 / 2 = 255. The margin leaves room for blending with
        // its neighbours, whereas blue can be compared exactly because every source pixel holds
        // 90.
        EXPECT_GE(pixelAt(preview, 1023, 1023)[1], 250) << filtering;
        EXPECT_EQ(pixelAt(preview, 500, 500)[2], 90) << filtering;

        // The wide image lives across both rounds, so the second round also shows that a texture
        // can be loaded again after releaseTexture.
        wideImage.loadTexture();
        const ImageBuffer& widePreview = *wideImage.texture()->image();
        EXPECT_EQ(widePreview.width(), 1024u);
        EXPECT_EQ(widePreview.height(), 683u);
        wideImage.releaseTexture();
        EXPECT_FALSE(wideImage.hasTexture());
    }
    ProjectedTextureImage::desiredTextureSize = savedSize;
    ProjectedTextureImage::bilinearFiltering = savedFiltering;
}

} // namespace gdaltexturetest
