// Font renderer under GL: "Höhe 2345 m" with a drop shadow checked by its
// pixels, the effect copies, the GL state of begin and end, picking, the
// underline, 3-D labels enlarged past the size cap, codes beyond the glyph
// table, font selection with fallbacks and the cache of textures.
#include "tests/GLTestSupport.h"
#include "tests/overlaylib/FontTestSupport.h"
#include "tests/overlaylib/SplitAtlasAllocator.h"

#include "engine/gl/GLColorPickBuffer.h"
#include "overlaylib/FileScannerQT.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OpenGLFontResource.h"
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"

#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using fonttest::CapturedLog;

const QRgb kFontBackground = qRgb(0x30, 0x60, 0xA0);

bool isWhite(QRgb c)
{
    return qRed(c) > 220 && qGreen(c) > 220 && qBlue(c) > 220;
}
bool isBackground(QRgb c)
{
    return std::abs(qRed(c) - qRed(kFontBackground)) <= 6 && std::abs(qGreen(c) - qGreen(kFontBackground)) <= 6
        && std::abs(qBlue(c) - qBlue(kFontBackground)) <= 6;
}
bool isDark(QRgb c)
{
    return qRed(c) < 50 && qGreen(c) < 50 && qBlue(c) < 50;
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

Box inkBox(const QImage& image)
{
    Box box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!isBackground(image.pixel(x, y))) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

class FontRendererTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
        engine = std::make_unique<OpenGLFontEngine>();
        engine->setUp(96, 96, { fonttest::liberationFolder(), fonttest::dejaVuFolder() }, new FileScannerQT,
            new OpenGLSingleTextureFontAllocator, 0.08f, {}, 255);
    }
    void TearDown() override
    {
        gl.bind();
        engine.reset();
    }

    // A fresh frame with the overlays' projection: pixels, origin at the top
    // left, y downward (or upward for labels).
    void frame(bool yUp = false)
    {
        gl.bind();
        glViewport(0, 0, gl.width(), gl.height());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (yUp)
            glOrtho(0, gl.width(), 0, gl.height(), -1, 1);
        else
            glOrtho(0, gl.width(), gl.height(), 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glClearColor(qRed(kFontBackground) / 255.0f, qGreen(kFontBackground) / 255.0f, qBlue(kFontBackground) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    testsupport::GLTestContext gl { 400, 260 };
    std::unique_ptr<OpenGLFontEngine> engine;
};

TEST_F(FontRendererTest, HoeheWithADropShadow)
{
    const int size = 40, x = 20, y = 30;
    EXPECT_FALSE(engine->selectFont("Liberation Sans", size, 1));
    const StdWStringText text(L"H\u00f6he 2345 m");

    frame();
    engine->begin();
    engine->setColor(0xFFFFFFFF);
    engine->drawText(x, y, text);
    engine->end();
    const QImage plain = gl.grab();
    testsupport::savePicture(plain, "FontRenderer_Hoehe_plain");

    frame();
    engine->begin();
    engine->setEffect(FontRenderer::DropShadow);
    engine->setEffectColor(0xFF000000);
    engine->drawText(x, y, text);
    engine->end();
    EXPECT_EQ(engine->lastDrawCalls(), 2);
    const QImage shadowed = gl.grab();
    testsupport::savePicture(shadowed, "FontRenderer_Hoehe_shadow");

    // The ink spans the line as the provider measures it.
    const Box box = inkBox(plain);
    ASSERT_FALSE(box.empty());
    const unsigned m = 'm';
    const int firstInk = x + engine->glyphLeft('H');
    const int lastInk = x + engine->textWidth(text) - engine->glyphAdvance(m) + engine->glyphLeft(m) + engine->glyphWidth(m) - 1;
    EXPECT_NEAR(box.left, firstInk, 1);
    EXPECT_NEAR(box.right, lastInk, 1);
    // Top of the umlaut dots down to the baseline (no descenders here).
    const int baseline = y + engine->ascender();
    EXPECT_NEAR(box.top, baseline - engine->glyphTop(0xF6), 1);
    EXPECT_NEAR(box.bottom, baseline - 1, 1);

    // The umlaut: ink above the letter o's body inside the column of the ö.
    const int oLeft = x + engine->glyphAdvance('H') + engine->glyphLeft(0xF6);
    int dots = 0;
    for (int py = baseline - engine->glyphTop(0xF6); py < baseline - engine->glyphTop('o') - 1; ++py)
        for (int px = oLeft; px < oLeft + engine->glyphWidth(0xF6); ++px)
            dots += isWhite(plain.pixel(px, py));
    EXPECT_GT(dots, 10);

    // The shadow: the text lies on top, its copy 3.2 pixels right and down.
    const int shift = static_cast<int>(std::ceil(0.08 * size)); // 4 pixels
    long textKept = 0, textPixels = 0, shadowDark = 0, shadowPixels = 0, clearKept = 0, clearPixels = 0;
    for (int py = shift + 1; py < plain.height() - 1; ++py)
        for (int px = shift + 1; px < plain.width() - 1; ++px) {
            const QRgb here = plain.pixel(px, py);
            // Fully covered text pixels (edges mix with what lies below).
            const bool textHere = qRed(here) >= 250 && qGreen(here) >= 250 && qBlue(here) >= 250;
            // Solid text around the spot the shadow copies here.
            bool solidAbove = true, anyNear = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    solidAbove = solidAbove && isWhite(plain.pixel(px - 3 + dx, py - 3 + dy));
            for (int dy = 0; dy <= shift + 1; ++dy)
                for (int dx = 0; dx <= shift + 1; ++dx)
                    anyNear = anyNear || !isBackground(plain.pixel(px - dx, py - dy));
            if (textHere) {
                ++textPixels;
                textKept += isWhite(shadowed.pixel(px, py));
            } else if (isBackground(here) && solidAbove) {
                // Background in the plain picture, solid text 3 pixels up and left.
                ++shadowPixels;
                shadowDark += isDark(shadowed.pixel(px, py));
            } else if (!anyNear) {
                ++clearPixels;
                clearKept += isBackground(shadowed.pixel(px, py));
            }
        }
    EXPECT_GT(textPixels, 500);
    EXPECT_EQ(textKept, textPixels);
    EXPECT_GT(shadowPixels, 100);
    EXPECT_EQ(shadowDark, shadowPixels);
    EXPECT_EQ(clearKept, clearPixels);
}

TEST_F(FontRendererTest, SyntheticStylesBesideTheFilesOfTheFamily)
{
    // Left: the regular file emboldened and slanted; right: the family's own files.
    const std::string regular = fonttest::sansRegular();
    const char* const line = "Alpstein";
    frame();
    engine->begin();
    long ink[4] = { 0, 0, 0, 0 };
    for (unsigned style : { 0u, 2u, 4u, 6u }) {
        const int y = 10 + static_cast<int>(style) * 30;
        engine->openFace(regular, 26, 1.0f, style);
        engine->drawText(10, y, StdStringText(line));
        for (unsigned char c : std::string(line)) {
            const unsigned char* bitmap = engine->glyphBitmap(c);
            for (int i = 0; bitmap && i < engine->glyphHeight(c) * engine->glyphPitch(c); ++i)
                ink[style / 2] += bitmap[i];
        }
        engine->selectFont("Liberation Sans", 26, style);
        engine->drawText(200, y, StdStringText(line));
    }
    engine->end();
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "FontRenderer_synthetic_styles");
    EXPECT_GT(ink[2], ink[0] * 6 / 5); // bold
    EXPECT_GT(ink[3], ink[2]); // bold italic: emboldened twice
    EXPECT_NEAR(static_cast<double>(ink[1]), static_cast<double>(ink[0]), ink[0] * 0.05); // slant keeps the ink
    // Every line drew something on both sides.
    for (int style = 0; style < 4; ++style) {
        const int y = 10 + style * 60 + 15;
        int left = 0, right = 0;
        for (int px = 0; px < picture.width(); ++px)
            (px < 200 ? left : right) += isWhite(picture.pixel(px, y));
        EXPECT_GT(left, 5) << style;
        EXPECT_GT(right, 5) << style;
    }
}

TEST_F(FontRendererTest, EffectsDrawTheirCopiesAndBlendTheirColour)
{
    engine->selectFont("Liberation Sans", 20, 1);
    struct Case {
        int effect;
        int drawCalls;
    };
    const Case cases[] = { { 0, 1 }, { 1, 9 }, { 2, 5 }, { 3, 2 }, { 4, 5 } };
    for (const Case& c : cases) {
        frame();
        engine->begin();
        engine->setEffect(c.effect);
        engine->drawText(10, 10, StdStringText("Alp"));
        EXPECT_EQ(engine->lastDrawCalls(), c.drawCalls) << c.effect;
        // A single glyph never has an effect.
        engine->drawGlyph(100, 10, 'A');
        EXPECT_EQ(engine->lastDrawCalls(), 1);
        EXPECT_EQ(engine->effect(), c.effect);
        engine->end();
    }
    // The outline of eight copies one pixel around the text.
    frame();
    engine->begin();
    engine->setEffect(FontRenderer::Outline);
    engine->drawText(10, 10, StdStringText("I"));
    engine->end();
    const QImage outlined = gl.grab();
    testsupport::savePicture(outlined, "FontRenderer_outline");
    // Across the middle of the stem: background, dark, white, dark, background.
    const int middle = 10 + engine->ascender() - engine->glyphHeight('I') / 2;
    int firstWhite = -1, lastWhite = -1;
    for (int px = 0; px < 40; ++px)
        if (isWhite(outlined.pixel(px, middle))) {
            firstWhite = firstWhite < 0 ? px : firstWhite;
            lastWhite = px;
        }
    ASSERT_GT(firstWhite, 2);
    // (The edge pixel mixes the text's partial coverage with the black below.)
    const auto darker = [&](int px) {
        const QRgb c = outlined.pixel(px, middle);
        return qRed(c) + qGreen(c) + qBlue(c) < 200;
    };
    EXPECT_TRUE(darker(firstWhite - 1));
    EXPECT_TRUE(darker(lastWhite + 1) || darker(lastWhite + 2));
    EXPECT_TRUE(isBackground(outlined.pixel(firstWhite - 4, middle)));
    EXPECT_TRUE(isBackground(outlined.pixel(lastWhite + 4, middle)));

    EXPECT_EQ(OpenGLFontRenderer::effectColorFor(0x88000000u, 0xFFFFFFFFu), 0x87000000u);
    EXPECT_EQ(OpenGLFontRenderer::effectColorFor(0xFF102030u, 0x80FFFFFFu), 0x7F102030u);
    engine->setColorRGBA(1, 2, 3, 4);
    EXPECT_EQ(engine->color(), 0x04030201u);
}

TEST_F(FontRendererTest, BeginSetsTheTextStateOnceAndEndRestoresIt)
{
    gl.bind();
    glEnable(GL_CULL_FACE);
    glEnable(GL_ALPHA_TEST);
    engine->selectFont("Liberation Sans", 20, 1);
    engine->begin();
    engine->setEffect(3);
    engine->drawText(0, 0, StdStringText("x"));
    EXPECT_EQ(engine->boundTexture(), static_cast<int>(engine->resource()->texture()));
    engine->begin();
    EXPECT_EQ(engine->boundTexture(), -1);
    EXPECT_EQ(engine->effect(), 0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LEQUAL);
    engine->end();
    EXPECT_FALSE(engine->hasBegun());
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FontRendererTest, WhilePickingTextDrawsAsSolidQuadsInThePickingColour)
{
    engine->selectFont("Liberation Sans", 20, 1);
    frame();
    pickSetActive(true);
    glColor3ub(10, 200, 30);
    engine->begin();
    engine->setEffect(FontRenderer::Outline);
    engine->drawText(10, 10, StdStringText("Il"));
    engine->end();
    pickSetActive(false);
    const QImage picked = gl.grab();
    long solid = 0;
    for (int py = 0; py < picked.height(); ++py)
        for (int px = 0; px < picked.width(); ++px) {
            const QRgb c = picked.pixel(px, py);
            if (!isBackground(c)) {
                EXPECT_EQ(c, qRgb(10, 200, 30)) << px << "," << py;
                ++solid;
            }
        }
    // Each glyph's whole quad (and the outline's copies), not just its ink.
    EXPECT_GE(solid, static_cast<long>(engine->glyphWidth('I') * engine->glyphHeight('I')
                         + engine->glyphWidth('l') * engine->glyphHeight('l')));
}

TEST_F(FontRendererTest, UnderlinedTextHasALineBelowItsBaseline)
{
    engine->selectFont("Liberation Sans", 20, 1 | 16);
    EXPECT_EQ(engine->fontStyle(), 17u);
    frame();
    engine->begin();
    engine->drawText(10, 10, StdStringText("Alp"));
    engine->end();
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "FontRenderer_underline");
    const int lineY = 10 + engine->ascender() + 2;
    int best = 0;
    for (int py = lineY - 1; py <= lineY; ++py) {
        int run = 0;
        for (int px = 0; px < picture.width(); ++px)
            run += isWhite(picture.pixel(px, py));
        best = std::max(best, run);
    }
    EXPECT_NEAR(best, engine->textWidth(StdStringText("Alp")), 1);
}

TEST_F(FontRendererTest, LabelsAboveTheSizeCapAreRenderedAtTheCapAndEnlarged)
{
    engine->setMaxTextureSize(2048);
    ASSERT_GE(engine->textureSizeLimit(), 2048u);
    engine->selectFont("Liberation Sans", 150, 1);
    EXPECT_EQ(engine->fontSize(), 117u);
    EXPECT_FLOAT_EQ(engine->fontScale(), 150.0f / 117.0f);
    EXPECT_FLOAT_EQ(engine->labelScale(), 150.0f / 117.0f);
    const int capHeight = engine->glyphHeight('H');

    const auto drawLabel = [&](float scale) {
        frame(true);
        engine->begin();
        engine->drawText3D(150, 40, 0, "H", 0, 0, scale);
        engine->end();
        return gl.grab();
    };
    const QImage enlarged = drawLabel(1.0f);
    testsupport::savePicture(enlarged, "FontRenderer_label150");
    const Box box = inkBox(enlarged);
    ASSERT_FALSE(box.empty());
    // 117-pixel glyphs drawn 150/117 times as large, baseline on y = 40
    // (row 260 - 40 from the top), centred on x = 150.
    EXPECT_NEAR(box.height(), capHeight * 150.0 / 117.0, 2.0);
    EXPECT_NEAR(box.bottom, 260 - 40 - 1, 1.5);
    EXPECT_NEAR((box.left + box.right) / 2.0, 150.0, 3.0);

    // A smaller request is not enlarged.
    engine->selectFont("Liberation Sans", 100, 1);
    EXPECT_EQ(engine->fontSize(), 100u);
    EXPECT_FLOAT_EQ(engine->fontScale(), 1.0f);
    const Box plain = inkBox(drawLabel(1.0f));
    EXPECT_NEAR(plain.height(), engine->glyphHeight('H'), 1.0);

    // A larger texture limit raises the cap (where GL allows it).
    if (engine->textureSizeLimit() >= 2048 && [] { GLint m = 0; glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m); return m >= 4096; }()) {
        engine->setMaxTextureSize(4096);
        engine->selectFont("Liberation Sans", 300, 1);
        EXPECT_EQ(engine->fontSize(), 244u);
        EXPECT_FLOAT_EQ(engine->fontScale(), 300.0f / 244.0f);
    }
    // No texture at all allowed: one-pixel glyphs, nothing divides by zero.
    engine->setMaxTextureSize(0);
    engine->selectFont("Liberation Sans", 30, 1);
    EXPECT_EQ(engine->fontSize(), 1u);
    EXPECT_FLOAT_EQ(engine->fontScale(), 30.0f);
}

TEST_F(FontRendererTest, CodesBeyondTheGlyphTableDrawTheSubstituteOrNothing)
{
    engine->selectFont("Liberation Sans", 20, 1);
    const OpenGLFontResource* resource = engine->resource();
    ASSERT_EQ(resource->glyphCount(), 255u);
    EXPECT_EQ(resource->glyphRecord(255), nullptr);
    EXPECT_EQ(resource->glyph(255), resource->glyph(20));
    EXPECT_EQ(resource->glyph(0xFFFFFFFFu), resource->glyph(20));

    // Text: the substitute glyph (the missing-glyph box) for every such code.
    frame();
    engine->begin();
    engine->drawText(10, 10, StdWStringText(L"\u2345\U0001F600"));
    engine->end();
    const Box boxes = inkBox(gl.grab());
    ASSERT_FALSE(boxes.empty());
    EXPECT_NEAR(boxes.right, 10 + engine->glyphAdvance(20) + engine->glyphLeft(20) + engine->glyphWidth(20) - 1, 1);

    // Labels: the code equal to the count takes the substitute, greater codes draw nothing.
    frame(true);
    engine->begin();
    engine->drawLabel(100, 60, 0, L"\u2345", 0, 0, 1.0f);
    EXPECT_EQ(engine->lastDrawCalls(), 0) << "no quads, no draw";
    engine->end();
    EXPECT_TRUE(inkBox(gl.grab()).empty());
    frame(true);
    engine->begin();
    engine->drawLabel(100, 60, 0, L"\u00ff", 0, 0, 1.0f);
    engine->end();
    EXPECT_FALSE(inkBox(gl.grab()).empty());

    // Wrong or missing fonts: nothing drawn, nothing read past a table.
    OpenGLFontRenderer bare;
    frame();
    bare.drawText(10, 10, StdStringText("A"));
    bare.drawGlyph(10, 10, 'A');
    bare.drawLabel(0, 0, 0, L"A", 0, 0, 1.0f);
    bare.end();
    EXPECT_TRUE(inkBox(gl.grab()).empty());
}

TEST_F(FontRendererTest, TextWhoseGlyphsLieInTwoTexturesDrawsEachGlyphFromItsOwn)
{
    // The same font once in one texture and once spread over two (the rows
    // from that of 'a' on in the second): every line must look the same.
    OpenGLFontEngine split;
    split.setUp(96, 96, { fonttest::liberationFolder(), fonttest::dejaVuFolder() }, new FileScannerQT,
        new fonttest::SplitAtlasAllocator('a'), 0.08f, {}, 255);
    engine->selectFont("Liberation Sans", 40, 1);
    split.selectFont("Liberation Sans", 40, 1);
    const OpenGLFontResource* one = engine->resource();
    const OpenGLFontResource* two = split.resource();
    ASSERT_TRUE(one && two);
    // "Ort 5": 'O' and the digit in the first texture, 'r' and 't' in the second.
    EXPECT_EQ(two->glyph('O')->texture, two->texture());
    EXPECT_EQ(two->glyph('5')->texture, two->texture());
    EXPECT_NE(two->glyph('r')->texture, two->texture());
    EXPECT_EQ(two->glyph('r')->texture, two->glyph('t')->texture);

    struct Case {
        const char* name;
        int effect;
        bool label;
        int drawCallsOne, drawCallsTwo; // one per copy and texture
    };
    const Case cases[] = { { "text", FontRenderer::NoEffect, false, 1, 2 },
        { "textOutline", FontRenderer::Outline, false, 9, 18 }, { "label", FontRenderer::NoEffect, true, 1, 2 },
        { "labelShadow", FontRenderer::DropShadow, true, 2, 4 }, { "labelOutline", FontRenderer::Outline, true, 9, 18 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage pictures[2];
        int drawCalls[2] = { 0, 0 };
        for (int i = 0; i < 2; ++i) {
            OpenGLFontEngine& e = i == 0 ? *engine : split;
            frame(c.label);
            e.begin();
            e.setColor(0xFFFFFFFF);
            e.setEffectColor(0xFF000000);
            e.setEffect(c.effect);
            if (c.label)
                e.drawLabel(200, 120, 0, L"Ort 5", 0, 0, 1.0f);
            else
                e.drawText(20, 30, StdWStringText(L"Ort 5"));
            drawCalls[i] = e.lastDrawCalls();
            e.end();
            pictures[i] = gl.grab();
        }
        testsupport::savePicture(pictures[1], QString("FontRenderer_twoTextures_%1").arg(c.name));
        EXPECT_EQ(drawCalls[0], c.drawCallsOne);
        EXPECT_EQ(drawCalls[1], c.drawCallsTwo);
        const Box box = inkBox(pictures[0]);
        ASSERT_FALSE(box.empty());
        int differing = 0, largest = 0;
        for (int y = 0; y < pictures[0].height(); ++y)
            for (int x = 0; x < pictures[0].width(); ++x) {
                const QRgb p = pictures[0].pixel(x, y), q = pictures[1].pixel(x, y);
                const int d = std::max({ std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                    std::abs(qBlue(p) - qBlue(q)) });
                differing += d > 0 ? 1 : 0;
                largest = std::max(largest, d);
            }
        // Every glyph from its own texture: the same picture, but where the
        // effect copies of neighbouring glyphs from the two textures overlap
        // (they are drawn texture by texture), a pixel may round apart.
        EXPECT_LE(largest, 8) << differing << " pixels differ between one texture and two";
        EXPECT_LE(differing, box.width() * box.height() / 200) << "largest difference " << largest;
    }
}

TEST_F(FontRendererTest, UnknownFamiliesFallBackAndAnEmptyNameSelectsNothing)
{
    {
        CapturedLog log;
        engine->selectFont("Tahoma", 18, 1);
        EXPECT_NE(log.take().find("Could not map desired font \"Tahoma\". Trying \"Liberation Sans\" instead."),
            std::string::npos);
        EXPECT_EQ(engine->fontName(), "Liberation Sans");
        EXPECT_EQ(engine->fontSize(), 18u);
    }
    {
        CapturedLog log;
        EXPECT_FALSE(engine->selectFont("", 30, 1));
        EXPECT_EQ(log.take(), "");
        EXPECT_EQ(engine->fontSize(), 18u);
    }
    // Families in other styles, synthesised where the file lacks them.
    engine->selectFont("DejaVu Sans", 18, 2);
    EXPECT_EQ(engine->fontName(), "DejaVu Sans");
    const OpenGLFontResource* italic = engine->resource();
    engine->selectFont("DejaVu Sans", 18, 2);
    EXPECT_EQ(engine->resource(), italic);
    EXPECT_EQ(engine->resourceCount(), 2u);
    engine->clearResources();
    EXPECT_EQ(engine->resource(), nullptr);
    EXPECT_EQ(engine->resourceCount(), 0u);
    EXPECT_TRUE(engine->selectFont("DejaVu Sans", 18, 2));
    EXPECT_EQ(engine->resourceCount(), 1u);

    // Neither the family nor the fallback installed: the font stays.
    OpenGLFontEngine empty;
    empty.setUp(96, 96, {}, new FileScannerQT, new OpenGLSingleTextureFontAllocator, 0.08f, {}, 255);
    CapturedLog log;
    EXPECT_FALSE(empty.selectFont("Tahoma", 18, 1));
    EXPECT_NE(log.take().find("Could not map fallback font Liberation Sans"), std::string::npos);
    EXPECT_EQ(empty.resource(), nullptr);
}

} // namespace
