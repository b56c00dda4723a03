/*
 * Checks how images are packed into shared texture pages and found again by name. Adding an image
 * picks a place at a cursor that runs along rows or columns, copies RGB and RGBA pixels to the
 * page and records a rectangle. Looking up the name yields that rectangle in texture coordinates,
 * from 0 to 1 across the page, together with the page's texture. The tests follow cursor, row
 * height and page number through small cases worked out by hand, then pack 400 images and compare
 * each with its page.
 */
#include "engine/gl/TextureAtlas.h"

#include "engine/gl/TextureMapImage.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include "tests/terrain-support/TestImages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <random>
#include <string>

namespace {

ImageBuffer solid(uint32_t w, uint32_t h, uint32_t format, uint8_t value = 200)
{
    ImageBuffer image(w, h, format);
    std::memset(image.data(), value, image.byteCount());
    return image;
}

// The rectangle comes back through getTexture's second argument. EXPECT is used because ASSERT
// returns without a value and so does not compile in a function that returns one.
TextureAtlas::Rect rectOf(TextureAtlas& atlas, const std::string& name)
{
    TextureAtlas::Rect rect;
    EXPECT_TRUE(atlas.getTexture(name, rect)) << name;
    return rect;
}

// v & (v - 1) clears the lowest set bit: it gives 0 for 64 but 64 for 96. The first condition is
// needed for 0, which would pass the bit test, and also excludes 1.
bool isPowerOfTwo(uint32_t v)
{
    return v >= 2 && (v & (v - 1)) == 0;
}

TEST(TextureAtlas, RowPlacement)
{
    TextureAtlas atlas(TextureAtlas::Rows, 1024);
    const ImageBuffer a = solid(100, 50, PIXEL_I8888);
    const ImageBuffer b = solid(100, 60, PIXEL_I8888);
    ASSERT_TRUE(atlas.add("a", &a));
    TextureAtlas::Rect r = rectOf(atlas, "a");
    EXPECT_FLOAT_EQ(r.umin, 0.0f);
    EXPECT_FLOAT_EQ(r.vmin, 0.0f);
    EXPECT_FLOAT_EQ(r.umax, 100.0f / 1024);
    EXPECT_FLOAT_EQ(r.vmax, 50.0f / 1024);
    ASSERT_TRUE(atlas.add("b", &b));
    r = rectOf(atlas, "b");
    EXPECT_FLOAT_EQ(r.umin, 100.0f / 1024);
    EXPECT_FLOAT_EQ(r.vmin, 0.0f);
    // The row is as high as its tallest image so far, max(50, 60) = 60, and the next row starts
    // there.
    EXPECT_EQ(atlas.shelf(), 60);

    // Fill the row until the next image no longer fits: it opens a new row.
    const ImageBuffer wide = solid(900, 30, PIXEL_I8888);
    // The cursor is at 200, and 200 + 900 = 1100 passes the page width of 1024.
    ASSERT_TRUE(atlas.add("wide", &wide));
    r = rectOf(atlas, "wide");
    EXPECT_FLOAT_EQ(r.umin, 0.0f);
    EXPECT_FLOAT_EQ(r.vmin, 60.0f / 1024);

    // A row that would pass the bottom starts a new page at (0, 0).
    const ImageBuffer tall = solid(10, 1000, PIXEL_I8888);
    // The width would still fit (900 + 10), but 60 + 1000 = 1060 passes the page height.
    ASSERT_TRUE(atlas.add("tall", &tall));
    EXPECT_EQ(atlas.pageOf("tall"), 1);
    EXPECT_EQ(atlas.currentPage(), 1);
    r = rectOf(atlas, "tall");
    EXPECT_FLOAT_EQ(r.umin, 0.0f);
    EXPECT_FLOAT_EQ(r.vmin, 0.0f);
    EXPECT_EQ(atlas.pageCount(), 2);
}

TEST(TextureAtlas, LargeImageGetsItsOwnPage)
{
    TextureAtlas atlas(TextureAtlas::Rows, 1024);
    const ImageBuffer small = solid(10, 10, PIXEL_I8888);
    ASSERT_TRUE(atlas.add("small", &small));
    // As wide as a whole page. A new row at y 10 would have had room for it, yet it gets a page
    // cut to its size, 1024 x 512, with 300 rounded up to a power of two. That is why vmax is a
    // fraction of 512 and not of 1024.
    const ImageBuffer big = solid(1024, 300, PIXEL_I8888);
    ASSERT_TRUE(atlas.add("big", &big));
    EXPECT_EQ(atlas.pageOf("big"), 1);
    ASSERT_TRUE(atlas.page(1));
    EXPECT_EQ(atlas.page(1)->width(), 1024u);
    EXPECT_EQ(atlas.page(1)->height(), 512u);
    const TextureAtlas::Rect r = rectOf(atlas, "big");
    EXPECT_FLOAT_EQ(r.umax, 1.0f);
    EXPECT_FLOAT_EQ(r.vmax, 300.0f / 512);
    // The current page and cursor stay where they were.
    EXPECT_EQ(atlas.currentPage(), 0);
    EXPECT_EQ(atlas.cursorX(), 10);
}

TEST(TextureAtlas, ModeZeroAndColumns)
{
    TextureAtlas own(TextureAtlas::PagePerImage, 256);
    const ImageBuffer img = solid(20, 30, PIXEL_I8888);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(own.add("i" + std::to_string(i), &img));
    EXPECT_EQ(own.pageCount(), 3);
    EXPECT_EQ(own.page(2)->width(), 32u);
    EXPECT_EQ(own.page(2)->height(), 32u);
    EXPECT_FALSE(own.saveCurrentPage("/tmp/never-written.png")); // no current page in mode 0

    TextureAtlas columns(TextureAtlas::Columns, 64);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(columns.add("c" + std::to_string(i), &img));
    // Two fit above each other (60 <= 64); the third starts the next column.
    TextureAtlas::Rect r = rectOf(columns, "c1");
    EXPECT_FLOAT_EQ(r.umin, 0.0f);
    EXPECT_FLOAT_EQ(r.vmin, 30.0f / 64);
    r = rectOf(columns, "c2");
    EXPECT_FLOAT_EQ(r.umin, 20.0f / 64);
    EXPECT_FLOAT_EQ(r.vmin, 0.0f);
}

// newPage returns the index of the page it made. Rounding has a floor of 2, so a height of 1
// becomes 2, and a side may exceed the atlas size of 100: 100 becomes 128.
TEST(TextureAtlas, NewPageRoundsUpToPowersOfTwo)
{
    TextureAtlas atlas(TextureAtlas::Rows, 100);
    EXPECT_EQ(atlas.newPage(3, 1), 0);
    EXPECT_EQ(atlas.page(0)->width(), 4u);
    EXPECT_EQ(atlas.page(0)->height(), 2u);
    EXPECT_EQ(atlas.page(0)->pixelType(), PIXEL_I8888);
    EXPECT_EQ(atlas.newPage(100, 100), 1);
    EXPECT_EQ(atlas.page(1)->width(), 128u);
}

TEST(TextureAtlas, PixelFormatsOnThePage)
{
    TextureAtlas atlas(TextureAtlas::Rows, 64);
    const ImageBuffer rgb = solid(4, 4, PIXEL_I888, 9);
    const ImageBuffer grey = solid(4, 4, PIXEL_8, 9);
    ASSERT_TRUE(atlas.add("rgb", &rgb));
    ASSERT_TRUE(atlas.add("grey", &grey)); // placed and recorded, nothing drawn
    // Both images share the first row, rgb at x 0 to 3 and grey at x 4 to 7, and pixel row 2 cuts
    // through both. RGB gains an alpha of 255; the grey area keeps the zeros of a new page.
    const ImageBuffer& page = *atlas.page(0);
    for (int x = 0; x < 4; ++x) {
        const uint8_t* p = page.row(2) + x * 4;
        EXPECT_EQ(p[0], 9);
        EXPECT_EQ(p[3], 255);
        const uint8_t* q = page.row(2) + (4 + x) * 4;
        EXPECT_EQ(q[0] | q[1] | q[2] | q[3], 0);
    }
    EXPECT_TRUE(atlas.contains("grey"));
}

TEST(TextureAtlas, TexturesAreMadeLazilyAndMarkedModified)
{
    TextureAtlas atlas(TextureAtlas::Rows, 64);
    TextureAtlas::Rect rect;
    // A marker value: a failed lookup must leave the caller's rectangle untouched.
    rect.umin = 7;
    EXPECT_FALSE(atlas.getTexture("unknown", rect));
    EXPECT_FLOAT_EQ(rect.umin, 7.0f);
    EXPECT_FALSE(atlas.add("null", nullptr));

    const ImageBuffer img = solid(8, 8, PIXEL_I8888);
    ASSERT_TRUE(atlas.add("a", &img));
    std::shared_ptr<TextureMapImage> texture = atlas.getTexture("a", rect);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->image(), atlas.page(0));
    EXPECT_EQ(texture->ownership(), int(TextureMap::OwnsTexture));
    // Stands in for a finished upload. The next image on the same page has to raise the flag
    // again, or it would be missing from the texture that GL draws with.
    texture->setNeedsUpload(false);
    ASSERT_TRUE(atlas.add("b", &img));
    EXPECT_TRUE(texture->needsUpload());
    EXPECT_EQ(atlas.getTexture("b", rect), texture);
}

// Hundreds of icons of assorted sizes: every name is found, its rectangle
// holds exactly its pixels, and no two rectangles on a page overlap.
TEST(TextureAtlas, PacksManyImagesAndFindsEachByName)
{
    TextureAtlas atlas(TextureAtlas::Rows, 256);
    std::mt19937 random(7);
    std::vector<ImageBuffer> images;
    const int count = 400;
    for (int i = 0; i < count; ++i) {
        const uint32_t w = 8 + random() % 33, h = 8 + random() % 33;
        ImageBuffer img = testimages::makeImage(w, h, i % 3 == 0 ? PIXEL_I888 : PIXEL_I8888);
        img.data()[0] = uint8_t(i); // make every image distinct
        images.push_back(std::move(img));
        // The address is taken anew for each add, because push_back may move the earlier images.
        ASSERT_TRUE(atlas.add("icon" + std::to_string(i), &images.back()));
    }
    EXPECT_GT(atlas.pageCount(), 1);
    // The average icon is about 24 x 24, so 400 need some 230,400 pixels, or 3.5 pages of 256 x
    // 256. The limit allows for space lost in the rows but fails if packing turns wasteful.
    EXPECT_LT(atlas.pageCount(), 12);
    for (int p = 0; p < atlas.pageCount(); ++p) {
        EXPECT_TRUE(isPowerOfTwo(atlas.page(p)->width()));
        EXPECT_TRUE(isPowerOfTwo(atlas.page(p)->height()));
    }

    struct Box {
        int page, x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < count; ++i) {
        const std::string name = "icon" + std::to_string(i);
        TextureAtlas::Rect r;
        ASSERT_TRUE(atlas.getTexture(name, r)) << name;
        const int p = atlas.pageOf(name);
        const ImageBuffer& page = *atlas.page(p);
        const ImageBuffer& img = images[size_t(i)];
        // Goes back from texture coordinates to pixels. Adding 0.5 rounds to the nearest pixel,
        // where plain truncation would turn 99.99 into 99.
        const int x0 = int(r.umin * page.width() + 0.5f), y0 = int(r.vmin * page.height() + 0.5f);
        const int x1 = int(r.umax * page.width() + 0.5f), y1 = int(r.vmax * page.height() + 0.5f);
        ASSERT_EQ(x1 - x0, int(img.width())) << name;
        ASSERT_EQ(y1 - y0, int(img.height())) << name;
        boxes.push_back({ p, x0, y0, x1, y1 });
        // The atlas copies RGB pixels with alpha 255.
        const ImageBuffer expected = *img.toRGBA8888();
        for (uint32_t y = 0; y < img.height(); ++y)
            ASSERT_EQ(std::memcmp(page.row(uint32_t(y0) + y) + x0 * 4, expected.row(y), img.width() * 4), 0)
                << name << " row " << y;
    }
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size(); ++b) {
            const Box &p = boxes[a], &q = boxes[b];
            // Rectangles are half open: an icon that ends at x 40 and one that starts at x 40
            // touch without overlapping.
            const bool overlap = p.page == q.page && p.x0 < q.x1 && q.x0 < p.x1 && p.y0 < q.y1 && q.y0 < p.y1;
            ASSERT_FALSE(overlap) << "icon" << a << " and icon" << b;
        }
}

TEST(TextureAtlas, SavesTheCurrentPage)
{
    QTemporaryDir dir;
    TextureAtlas atlas(TextureAtlas::Rows, 128);
    const ImageBuffer img = testimages::makeImage(40, 30, PIXEL_I8888);
    // Three images of 40 fit in a row of 128 and two rows take 60, so all six are on the page that
    // is saved.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(atlas.add(std::to_string(i), &img));
    const std::string path = dir.filePath("page.png").toStdString();
    ASSERT_TRUE(atlas.saveCurrentPage(path));
    std::unique_ptr<ImageBuffer> loaded = ImageCodec::decodeFile(path);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(testimages::samePixels(*loaded, *atlas.page(atlas.currentPage())));
}

} // namespace
