// Glyph texture: the smallest power-of-two texture that holds a glyph set,
// glyphs aligned and padded for the mipmap levels, duplicates of code 0
// sharing its place, sets too large for any texture refused, and nothing
// written outside the texture. The atlas of a real font is read back from
// GL, checked byte for byte and saved with its mipmap levels.
#include "tests/GLTestSupport.h"
#include "tests/overlaylib/FontTestSupport.h"

#include "overlaylib/FileScannerQT.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OpenGLFontResource.h"
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

namespace {

using Allocator = OpenGLSingleTextureFontAllocator;
using fonttest::CapturedLog;
using fonttest::ScriptedProvider;

// 255 glyphs of 20 x 24 pixels, all different.
struct DistinctBlocks : ScriptedProvider {
    DistinctBlocks()
        : ScriptedProvider(255)
    {
        for (unsigned code = 0; code < 255; ++code)
            setGlyph(code, 20, 24, static_cast<unsigned char>(code + 1));
    }
};

TEST(GlyphAtlasTest, GlyphsAreAlignedAndPaddedForTheMipmapLevels)
{
    struct Case {
        int maxHeight;
        int exponent;
    };
    // log2 of the power of two above the height, less 2.1, within 0..3.
    const Case cases[] = { { 0, 0 }, { 1, 0 }, { 8, 0 }, { 9, 1 }, { 16, 1 }, { 24, 2 }, { 32, 2 }, { 33, 3 },
        { 64, 3 }, { 200, 3 } };
    for (const Case& c : cases)
        EXPECT_EQ(Allocator::alignmentExponent(c.maxHeight), c.exponent) << c.maxHeight;

    DistinctBlocks p;
    OpenGLFontResource resource(FontDescriptor("Scripted", 20, 1.0f, 0), 255, 18, 0);
    const int height = Allocator::packGlyphs(&p, &resource, 7, 128, 2048, nullptr, 2);
    EXPECT_EQ(height, 2048);
    // a = 4: a glyph of 20 takes 24 pixels of its row; rows are 24 + 4 apart.
    const GlyphRecord* r = resource.records();
    EXPECT_FLOAT_EQ(r[1].s0 * 128, 24.0f);
    EXPECT_FLOAT_EQ(r[4].s0 * 128, 96.0f);
    EXPECT_FLOAT_EQ(r[5].s0 * 128, 0.0f);
    EXPECT_FLOAT_EQ(r[5].t0 * 2048, 28.0f);
    EXPECT_FLOAT_EQ(r[5].t1 * 2048, 52.0f);
    EXPECT_EQ(r[5].texture, 7u);
    EXPECT_EQ(r[5].width, 20);
    EXPECT_EQ(r[5].height, 24);
    EXPECT_EQ(r[5].advance, 21);
    EXPECT_EQ(r[5].left, 1);
    EXPECT_EQ(r[5].top, 24);
}

TEST(GlyphAtlasTest, TheFirstTextureOfSmallestAreaWithinTheLimitIsChosen)
{
    DistinctBlocks p;
    // Every width from 32 to 4096 needs 2^18 pixels; the narrowest that fits wins.
    struct Case {
        int limit;
        int width;
        int height;
    };
    const Case cases[] = { { 16384, 32, 8192 }, { 8192, 32, 8192 }, { 4096, 64, 4096 }, { 1024, 256, 1024 },
        { 256, 0, 0 }, { 16, 0, 0 } };
    for (const Case& c : cases) {
        const auto size = Allocator::chooseTextureSize(&p, c.limit);
        EXPECT_EQ(size.width, c.width) << c.limit;
        EXPECT_EQ(size.height, c.height) << c.limit;
    }
    // A narrow tall glyph among them makes wide textures cheaper.
    p.setGlyph(3, 20, 60, 99);
    const auto size = Allocator::chooseTextureSize(&p, 16384);
    for (int w = 32; w <= 16384; w *= 2) {
        const int h = Allocator::packGlyphs(&p, nullptr, 0, w, -1, nullptr, Allocator::alignmentExponent(60));
        if (h <= 16384) {
            EXPECT_GE(static_cast<long>(w) * h, static_cast<long>(size.width) * size.height) << w;
        }
    }
}

TEST(GlyphAtlasTest, DuplicatesOfCodeZeroShareItsPlace)
{
    ScriptedProvider p(40);
    for (unsigned code = 0; code < 40; ++code)
        p.setGlyph(code, 10, 12, code < 32 ? 200 : static_cast<unsigned char>(code));
    p.setGlyph(32, 0, 0, 0); // a blank
    p.glyphs[5].advance = 3;
    OpenGLFontResource resource(FontDescriptor("Scripted", 12, 1.0f, 0), 40, 10, 0);
    Allocator::packGlyphs(&p, &resource, 1, 64, 64, nullptr, 1);
    const GlyphRecord* r = resource.records();
    for (unsigned code = 1; code < 32; ++code) {
        EXPECT_EQ(r[code].s0, r[0].s0) << code;
        EXPECT_EQ(r[code].t0, r[0].t0) << code;
        EXPECT_EQ(r[code].width, 10);
    }
    EXPECT_EQ(r[5].advance, 3);
    EXPECT_NE(r[33].s0, r[0].s0);
    // Places: code 0, the blank (an empty place of its own) and 33..39.
    std::set<std::pair<float, float>> places;
    for (unsigned code = 0; code < 40; ++code)
        places.insert({ r[code].s0, r[code].t0 });
    EXPECT_EQ(places.size(), 9u);
}

TEST(GlyphAtlasTest, PackingNeverWritesOutsideTheTexture)
{
    DistinctBlocks p;
    // The set needs 32 x 8192; give it 32 x 64 and watch the bytes after.
    const int width = 32, height = 64;
    std::vector<unsigned char> memory(width * height + 4096, 0xCD);
    OpenGLFontResource resource(FontDescriptor("Scripted", 20, 1.0f, 0), 255, 18, 0);
    EXPECT_EQ(Allocator::packGlyphs(&p, &resource, 1, width, height, memory.data(), 2), 8192);
    for (std::size_t i = width * height; i < memory.size(); ++i)
        ASSERT_EQ(memory[i], 0xCD) << "written past the texture at " << i;
    // Glyphs that fit are in; those below the bottom have no place.
    EXPECT_EQ(resource.records()[1].height, 24);
    EXPECT_EQ(memory[28 * width + 5], 2);
    EXPECT_EQ(resource.records()[2].height, 0);
    EXPECT_EQ(resource.records()[3].height, 0);
    EXPECT_EQ(resource.records()[3].s1, 0.0f);
    EXPECT_EQ(resource.records()[3].advance, 21);
    // Wider than the texture: no place either.
    ScriptedProvider wide(2);
    wide.setGlyph(0, 3, 3, 1);
    wide.setGlyph(1, 40, 3, 2);
    OpenGLFontResource wideResource(FontDescriptor("Scripted", 3, 1.0f, 0), 2, 3, 0);
    std::vector<unsigned char> small(32 * 8 + 64, 0xCD);
    Allocator::packGlyphs(&wide, &wideResource, 1, 32, 8, small.data(), 0);
    EXPECT_EQ(wideResource.records()[1].width, 0);
    for (std::size_t i = 32 * 8; i < small.size(); ++i)
        ASSERT_EQ(small[i], 0xCD);
}

class GlyphAtlasGLTest : public testing::Test {
protected:
    testsupport::GLTestContext gl { 64, 64 };
};

TEST_F(GlyphAtlasGLTest, ASetTooLargeForAnyTextureIsRefused)
{
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ScriptedProvider p(2);
    p.setGlyph(0, 4, 4, 1);
    p.setGlyph(1, maxSize + 1, 1, 2);
    CapturedLog log;
    Allocator allocator;
    EXPECT_EQ(allocator.allocateGL(&p), nullptr);
    OpenGLFontRenderer renderer(new Allocator);
    try {
        renderer.fontChanged(&p);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("OpenGLFontRenderer::fontChanged: Allocating OpenGL font resource failed!"),
            std::string::npos);
    }
    EXPECT_EQ(renderer.resource(), nullptr);
    EXPECT_NE(log.take().find("do not fit a texture"), std::string::npos);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct GlyphBox {
    int x0, y0, x1, y1;
};

TEST_F(GlyphAtlasGLTest, TheAtlasOfARealFontHoldsEveryGlyphOnceWithMipmaps)
{
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    OpenGLFontEngine engine;
    engine.setUp(96, 96, { fonttest::liberationFolder() }, new FileScannerQT, new Allocator, 0.08f, {}, 255);
    engine.selectFont("Liberation Sans", 20, 1);
    OpenGLFontResource* resource = engine.resource();
    ASSERT_NE(resource, nullptr);

    GLint maxSize = 0, width = 0, height = 0, maxLevel = -1;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    glBindTexture(GL_TEXTURE_2D, resource->texture());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    EXPECT_EQ(resource->textureBytes(), width * height);
    EXPECT_EQ(width & (width - 1), 0);
    EXPECT_EQ(height & (height - 1), 0);
    const int exponent = Allocator::alignmentExponent(engine.maxGlyphHeight());
    const int a = 1 << exponent;
    EXPECT_EQ(maxLevel, exponent);
    EXPECT_GE(exponent, 1);

    // No power-of-two width gives a smaller texture within the limit.
    for (int w = Allocator::nextPowerOfTwo(engine.maxGlyphWidth()); w <= maxSize; w *= 2) {
        const int h = Allocator::packGlyphs(&engine, nullptr, 0, w, -1, nullptr, exponent);
        if (h <= maxSize) {
            EXPECT_GE(static_cast<long>(w) * h, static_cast<long>(width) * height) << w;
        }
    }

    std::vector<unsigned char> texels(static_cast<std::size_t>(width) * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, texels.data());

    // Every glyph's bitmap lies at its record's place, aligned to a.
    std::map<std::pair<int, int>, GlyphBox> places;
    int shared = 0;
    for (unsigned code = 0; code < engine.glyphCount(); ++code) {
        const GlyphRecord* r = resource->glyph(code);
        const int x = static_cast<int>(std::lround(r->s0 * width));
        const int y = static_cast<int>(std::lround(r->t0 * height));
        EXPECT_EQ(x % a, 0) << code;
        EXPECT_EQ(y % a, 0) << code;
        EXPECT_EQ(r->width, engine.glyphWidth(code));
        EXPECT_EQ(r->height, engine.glyphHeight(code));
        EXPECT_EQ(r->advance, engine.glyphAdvance(code));
        EXPECT_EQ(r->texture, resource->texture());
        if (code > 0 && r->s0 == resource->glyph(0)->s0 && r->t0 == resource->glyph(0)->t0) {
            ++shared;
            continue;
        }
        places[{ x, y }] = { x, y, x + r->width, y + r->height };
        const unsigned char* bitmap = engine.glyphBitmap(code);
        for (int row = 0; row < r->height; ++row)
            ASSERT_EQ(std::memcmp(&texels[static_cast<std::size_t>(y + row) * width + x],
                          bitmap + row * engine.glyphPitch(code), static_cast<std::size_t>(r->width)),
                0)
                << "glyph " << code << " row " << row;
    }
    // The control codes draw the missing-glyph box of code 0 and share it.
    EXPECT_GE(shared, 31);
    EXPECT_EQ(resource->glyph(1)->advance, engine.glyphAdvance(1));

    // Places keep at least a pixels apart; outside them the texture is empty.
    std::vector<GlyphBox> rects;
    long inside = 0, total = 0;
    for (const auto& entry : places) {
        rects.push_back(entry.second);
        for (int row = entry.second.y0; row < entry.second.y1; ++row)
            for (int col = entry.second.x0; col < entry.second.x1; ++col)
                inside += texels[static_cast<std::size_t>(row) * width + col];
    }
    for (unsigned char t : texels)
        total += t;
    EXPECT_EQ(inside, total);
    for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            const GlyphBox& p = rects[i];
            const GlyphBox& q = rects[j];
            if (p.x1 == p.x0 || q.x1 == q.x0)
                continue;
            const bool apart = p.x1 + a <= q.x0 || q.x1 + a <= p.x0 || p.y1 + a <= q.y0 || q.y1 + a <= p.y0;
            EXPECT_TRUE(apart) << "places " << i << " and " << j;
        }

    // The mipmap levels up to L exist, halving, and hold the glyphs.
    QImage atlas(width, height, QImage::Format_Grayscale8);
    for (int row = 0; row < height; ++row)
        std::memcpy(atlas.scanLine(row), &texels[static_cast<std::size_t>(row) * width], static_cast<std::size_t>(width));
    testsupport::savePicture(atlas, "GlyphAtlas_LiberationSans20_level0");
    // For a look: a tall narrow atlas cut into strips of 256 rows side by side, doubled.
    if (height > 256 && width < 256) {
        const int strips = height / 256;
        QImage view(width * strips + 4 * (strips - 1), 256, QImage::Format_Grayscale8);
        view.fill(96);
        for (int strip = 0; strip < strips; ++strip)
            for (int row = 0; row < 256; ++row)
                std::memcpy(view.scanLine(row) + strip * (width + 4), atlas.constScanLine(strip * 256 + row),
                    static_cast<std::size_t>(width));
        testsupport::savePicture(view.scaled(view.width() * 2, 512), "GlyphAtlas_LiberationSans20_strips");
    }
    for (int level = 1; level <= exponent; ++level) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, std::max(1, width >> level));
        EXPECT_EQ(h, std::max(1, height >> level));
        std::vector<unsigned char> mip(static_cast<std::size_t>(w) * h);
        glGetTexImage(GL_TEXTURE_2D, level, GL_ALPHA, GL_UNSIGNED_BYTE, mip.data());
        long sum = 0;
        for (unsigned char t : mip)
            sum += t;
        // Averaging keeps the ink: the level holds about a 4^-level share of it.
        EXPECT_NEAR(static_cast<double>(sum), static_cast<double>(total) / (1 << (2 * level)), total * 0.05 / (1 << (2 * level)));
        QImage picture(w, h, QImage::Format_Grayscale8);
        for (int row = 0; row < h; ++row)
            std::memcpy(picture.scanLine(row), &mip[static_cast<std::size_t>(row) * w], static_cast<std::size_t>(w));
        testsupport::savePicture(picture.scaled(width, height), QString("GlyphAtlas_LiberationSans20_level%1").arg(level));
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
