// Text overlays and tooltips over the process-wide font engine: wrapping,
// alignment, block stacking, effects, lazy re-layout, tooltip size and
// clamping, and pictures of both.
//
// The engine keeps its glyph textures for the whole run, so every test here
// draws into one GL context that lives as long as the process.
#include "tests/GLTestSupport.h"
#include "tests/overlaylib/FontTestSupport.h"

#include "overlaylib/FileScannerQT.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"
#include "overlaylib/TextBlock.h"
#include "overlaylib/TextOverlay.h"
#include "overlaylib/ToolTipOverlay.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kSans = "Liberation Sans";
// A medium blue that none of the pixel tests below match: its red of 48 is too high for dark and
// far too low for white, yellow and red, so bare background is never counted as ink.
const QRgb kOverlayBackground = qRgb(0x30, 0x60, 0xA0);

// Built on the first call and reused by each test. The picture tests rely on its size, since their
// scan boxes use 480 columns and 240 rows as literals.
testsupport::GLTestContext& sharedContext()
{
    // Never destroyed: the font engine's textures live in it.
    static testsupport::GLTestContext* gl = new testsupport::GLTestContext(480, 240);
    return *gl;
}

// Keeps only the low byte of each character code, so comparing the result with a literal is
// dependable for ASCII text only.
std::string narrow(const AbstractText& text)
{
    std::string s;
    for (unsigned i = 0; i < text.length(); ++i)
        s += static_cast<char>(text.charAt(i));
    return s;
}

// Records each line instead of drawing it (or as well, when drawing).
class RecordingText : public TextOverlay {
public:
    RecordingText(Overlay* parent, const char* name, bool drawToo = false)
        : TextOverlay(parent, name)
        , m_drawToo(drawToo)
    {
    }
    struct Line {
        int x, y;
        std::string text;
        int effect;
    };
    // The position is stored as the layout passes it, relative to the overlay: the alignment test
    // puts its overlay at x 30 and still expects 0 for a left-aligned line. Colours are not kept.
    // Unless drawToo was given, nothing reaches the renderer, so a test that examines pixels or
    // engine state needs a plain TextOverlay instead.
    void drawString(int x, int y, const AbstractText& text, int effect, std::uint32_t textColor,
        std::uint32_t outlineColor, std::uint32_t shadowColor) override
    {
        lines.push_back({ x, y, narrow(text), effect });
        if (m_drawToo)
            TextOverlay::drawString(x, y, text, effect, textColor, outlineColor, shadowColor);
    }
    void relayoutBlocks() override
    {
        // The flag is read before the base call because that call may clear it. Calls that find
        // the overlay up to date are not counted, so relayouts holds only those with work to do.
        if (isInvalidated())
            ++relayouts;
        TextOverlay::relayoutBlocks();
    }
    // Grows with each render and is never cleared, so the tests that check its size render just
    // once.
    std::vector<Line> lines;
    int relayouts = 0;

private:
    bool m_drawToo;
};

class TextOverlayTest : public testing::Test {
protected:
    // The context has to be valid and bound before the engine starts, because the engine's glyph
    // textures are created in it. The engine is set up by whichever test runs first and found
    // ready by the others, while the root overlay is new for each test and covers the whole
    // context.
    void SetUp() override
    {
        ASSERT_TRUE(gl().valid()) << gl().error().toStdString();
        gl().bind();
        if (!FontEngine::isInitialized())
            FontEngine::initialize(96, 96, { fonttest::liberationFolder(), fonttest::dejaVuFolder() },
                new FileScannerQT, new OpenGLSingleTextureFontAllocator, 0.08f, {}, 255);
        engine = FontEngine::instance();
        root = std::make_unique<Overlay>(nullptr, "root");
        root->setAnchor(Overlay::Right, gl().width(), Overlay::ANCHOR_OPPOSITE);
        root->setAnchor(Overlay::Bottom, gl().height(), Overlay::ANCHOR_OPPOSITE);
    }
    void TearDown() override
    {
        // Keeps the context current while the overlay tree is destroyed, so any GL call made on
        // the way lands in the right one.
        gl().bind();
        root.reset();
    }
    static testsupport::GLTestContext& gl() { return sharedContext(); }

    // The 2-D pass: pixels, origin top left, y downward.
    void frame()
    {
        // Has to run before a render whose pixels are examined: it clears what the previous test
        // left in the shared context and makes one unit equal one pixel.
        gl().bind();
        glViewport(0, 0, gl().width(), gl().height());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, gl().width(), gl().height(), 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glClearColor(qRed(kOverlayBackground) / 255.0f, qGreen(kOverlayBackground) / 255.0f, qBlue(kOverlayBackground) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // A text overlay of the width at (x, y).
    template <typename T = RecordingText>
    T* textOverlay(const char* name, int x, int y, int width, int height = 100)
    {
        // Right and bottom are anchored to the overlay's own opposite edge, so they act as a width
        // and a height: x 40 with width 400 covers 40 to 440.
        T* t = new T(root.get(), name);
        t->setAnchor(Overlay::Left, x, Overlay::ANCHOR_PARENT);
        t->setAnchor(Overlay::Top, y, Overlay::ANCHOR_PARENT);
        t->setAnchor(Overlay::Right, width, Overlay::ANCHOR_OPPOSITE);
        t->setAnchor(Overlay::Bottom, height, Overlay::ANCHOR_OPPOSITE);
        return t;
    }
    // Measures with the same engine that lays out the blocks, so expected widths follow the
    // installed font instead of fixed numbers. Name, size and the third argument must match those
    // of the block compared. The selection stays in the engine afterwards, so code that depends on
    // a font must select its own.
    int widthOf(const std::string& text, int size = 16)
    {
        engine->selectFont(kSans, static_cast<unsigned>(size), 1);
        return engine->textWidth(StdStringText(text));
    }
    int lineHeight(int size)
    {
        engine->selectFont(kSans, static_cast<unsigned>(size), 1);
        // The absolute value makes the result usable as a downward step whichever sign the engine
        // reports.
        return std::abs(engine->maxGlyphHeight());
    }

    // Borrowed from the process-wide instance; the fixture does not free it.
    OpenGLFontEngine* engine = nullptr;
    std::unique_ptr<Overlay> root;
};

TEST_F(TextOverlayTest, WrapsAtWordsAndNeverSplitsOne)
{
    const std::string text = "Die Aussicht vom Gipfel reicht weit Donaudampfschifffahrtsgesellschaft ab";
    // Just wide enough for the first three words, with 2 pixels to spare, so the fourth word has
    // to start a new line.
    const int width = widthOf("Die Aussicht vom") + 2;
    RecordingText* t = textOverlay("wrap", 0, 0, width);
    TextBlock* b = t->addTextBlock(StdStringText(text), kSans, 16, 1, 0xFFFFFFFF);
    frame();
    root->render(0, 0);
    ASSERT_EQ(b->lines.size(), b->lineWidths.size());
    // Four is the least possible: the opening words, at least one line for the middle words, the
    // long word on its own, and the final "ab", which cannot join a line that is already too wide.
    ASSERT_GE(b->lines.size(), 4u);
    EXPECT_EQ(narrow(b->lines[0]), "Die Aussicht vom");
    std::string joined;
    for (std::size_t i = 0; i < b->lines.size(); ++i) {
        const std::string line = narrow(b->lines[i]);
        // Joining the lines with single spaces must give back the input, which shows that a break
        // uses up exactly the space it falls on and that no word is lost, doubled or split.
        joined += (i ? " " : "") + line;
        EXPECT_EQ(b->lineWidths[i], widthOf(line));
        if (b->lineWidths[i] > width) {
            EXPECT_EQ(line.find(' '), std::string::npos) << "only a single long word may overhang: " << line;
        }
    }
    EXPECT_EQ(joined, text);
    // The long word stands alone and is drawn beyond the right edge.
    bool overhangs = false;
    for (const auto& line : t->lines)
        overhangs = overhangs || line.text == "Donaudampfschifffahrtsgesellschaft";
    EXPECT_TRUE(overhangs);
    EXPECT_EQ(b->maxLineWidth(), widthOf("Donaudampfschifffahrtsgesellschaft"));
    EXPECT_EQ(b->height(), lineHeight(16) * static_cast<int>(b->lines.size()));
}

TEST_F(TextOverlayTest, WithoutWrapTheTextIsOneLineLineEndsIncluded)
{
    RecordingText* t = textOverlay("nowrap", 0, 0, 20);
    TextBlock* b = t->addTextBlock(StdStringText("erste Zeile\nzweite"), kSans, 16, 1, 0xFFFFFFFF);
    // Set before the first render, while the block has yet to be laid out for drawing.
    b->wordWrap = false;
    frame();
    root->render(0, 0);
    ASSERT_EQ(b->lines.size(), 1u);
    EXPECT_EQ(narrow(b->lines[0]), "erste Zeile\nzweite");
    ASSERT_EQ(t->lines.size(), 1u);
    EXPECT_EQ(t->lines[0].text, "erste Zeile\nzweite");
}

TEST_F(TextOverlayTest, AlignmentPlacesLinesWithOverhangOnBothSides)
{
    const std::string wide = "Wetterstation Zugspitze";
    const int w = widthOf(wide);
    // The text must be wider than the overlay, or the right-aligned and centred positions would
    // not be negative and the overhang would go untested.
    ASSERT_GT(w, 100);
    RecordingText* t = textOverlay("align", 30, 10, 100);
    // Without spacing, and with one line per block, the third block starts exactly two line
    // heights down, as the last check expects.
    t->blockSpacing = 0;
    const int alignments[] = { TextBlock::AlignLeft, TextBlock::AlignRight, TextBlock::Centred, 3 };
    for (int a : alignments) {
        TextBlock* b = t->addTextBlock(StdStringText(wide), kSans, 16, 1, 0xFFFFFFFF);
        b->wordWrap = false;
        b->setAlignment(a);
    }
    frame();
    root->render(0, 0);
    // The fourth block's alignment is unknown: it draws nothing.
    ASSERT_EQ(t->lines.size(), 3u);
    EXPECT_EQ(t->lines[0].x, 0);
    // With w = 171, for example, the right-aligned line starts at -71 and the centred one at -71 /
    // 2 = -35, because integer division drops the fraction.
    EXPECT_EQ(t->lines[1].x, 100 - w);
    EXPECT_EQ(t->lines[2].x, (100 - w) / 2); // rounded toward zero
    EXPECT_LT(t->lines[2].x, 0);
    EXPECT_EQ(t->lines[2].y, 2 * lineHeight(16));
}

TEST_F(TextOverlayTest, BlocksStackWithTheirLineHeightsAndSpacing)
{
    const int small = lineHeight(12);
    const int large = lineHeight(20);
    // If both sizes had the same line height, a layout that used the wrong block's height would
    // still pass.
    ASSERT_NE(small, large);
    // Every word fits the width, so the lines break only between words.
    const int width = std::max(widthOf("Murmeltier", 20), widthOf("Steinbock", 20)) + 1;
    RecordingText* t = textOverlay("stack", 0, 0, width);
    t->addTextBlock(StdStringText("Bergsteiger Gipfelkreuz"), kSans, 12, 1, 0xFFFFFFFF);
    t->addTextBlock(StdStringText("Hochalm Steinbock Murmeltier"), kSans, 20, 1, 0xFFFFFFFF);
    t->addTextBlock(StdStringText("Ende"), kSans, 12, 1, 0xFFFFFFFF);
    frame();
    root->render(0, 0);
    ASSERT_EQ(t->lines.size(), 6u);
    // blockSpacing is left at its default, which these sums take as 1 pixel between blocks. Each
    // word gets its own line, so the blocks have 2, 3 and 1 lines. With heights of 14 and 23 the
    // rows start at 0, 14, 29, 52, 75 and 99.
    const int expected[] = { 0, small, 2 * small + 1, 2 * small + 1 + large, 2 * small + 1 + 2 * large,
        2 * small + 1 + 3 * large + 1 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t->lines[static_cast<std::size_t>(i)].y, expected[i]) << i;
}

TEST_F(TextOverlayTest, LinesAreLaidOutOnlyAfterAnInvalidation)
{
    RecordingText* t = textOverlay("lazy", 0, 0, 300);
    TextBlock* b = t->addTextBlock(StdStringText("Alpen"), kSans, 16, 1, 0xFF00FFFF);
    frame();
    root->render(0, 0);
    EXPECT_EQ(t->relayouts, 1);
    EXPECT_FALSE(t->isInvalidated());
    root->render(0, 0);
    EXPECT_EQ(t->relayouts, 1);

    // Same values, and switching the effect off: no invalidation.
    b->setTextColor(0xFF00FFFF);
    b->setAlignment(TextBlock::AlignLeft);
    b->setShadowColor(0xFF000000);
    b->setOutlineColor(0xFF000000);
    b->setEffect(TextBlock::NoEffect);
    EXPECT_FALSE(t->isInvalidated());

    // The changes build on one another and their order matters: the text from the first entry and
    // the size from the last are what the final height and width checks measure. Each entry must
    // differ from the block's current value, or no invalidation would follow.
    const struct {
        const char* what;
        void (*change)(TextBlock*);
    } changes[] = {
        { "text", [](TextBlock* x) { x->setText(StdStringText("Alpen und Seen")); } },
        { "colour", [](TextBlock* x) { x->setTextColor(0xFFFFFFFF); } },
        { "outline colour", [](TextBlock* x) { x->setOutlineColor(0xFF0000FF); } },
        { "shadow colour", [](TextBlock* x) { x->setShadowColor(0xFF0000FF); } },
        { "alignment", [](TextBlock* x) { x->setAlignment(TextBlock::Centred); } },
        { "effect", [](TextBlock* x) { x->setEffect(TextBlock::Outline); } },
        { "font in place", [](TextBlock* x) {
             // Writing the font's field tells nobody, so the signal has to be emitted by hand for
             // the overlay to learn of the new size.
             x->font.size = 24;
             x->font.changed.emit(&x->font);
         } },
    };
    int expected = 1;
    for (const auto& c : changes) {
        c.change(b);
        EXPECT_TRUE(t->isInvalidated()) << c.what;
        // The invalidation has to climb to the root as well as mark the overlay itself.
        EXPECT_TRUE(root->isInvalidated()) << c.what;
        root->render(0, 0);
        // One more layout for each change: the count runs from 2 to 8 over the seven entries.
        EXPECT_EQ(t->relayouts, ++expected) << c.what;
    }
    EXPECT_EQ(b->height(), lineHeight(24));
    EXPECT_EQ(b->lineWidths[0], widthOf("Alpen und Seen", 24));
}

TEST_F(TextOverlayTest, EffectsReachTheRenderer)
{
    TextOverlay* t = textOverlay<TextOverlay>("effects", 0, 0, 100);
    // drawString is called directly here, outside a render, so the test itself must bind the
    // context, select a font and open the engine's begin and end pair.
    gl().bind();
    engine->selectFont(kSans, 16, 1);
    engine->begin();
    // The text, outline and shadow colours all differ, so picking the wrong argument as the effect
    // colour would show.
    t->drawString(0, 0, StdStringText("x"), TextBlock::Shadow, 0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00);
    EXPECT_EQ(engine->effect(), FontRenderer::DropShadow);
    EXPECT_EQ(engine->effectColor(), 0xFF00FF00u);
    EXPECT_EQ(engine->color(), 0xFFFFFFFFu);
    t->drawString(0, 0, StdStringText("x"), TextBlock::Outline, 0xFF00FFFF, 0xFF0000FF, 0xFF00FF00);
    EXPECT_EQ(engine->effect(), FontRenderer::DiagonalOutline);
    EXPECT_EQ(engine->effectColor(), 0xFF0000FFu);
    EXPECT_EQ(engine->color(), 0xFF00FFFFu);
    // No effect leaves what the previous line set.
    t->drawString(0, 0, StdStringText("x"), TextBlock::NoEffect, 0xFFFFFFFF, 0xFF000000, 0xFF000000);
    EXPECT_EQ(engine->effect(), FontRenderer::DiagonalOutline);
    engine->end();
}

// Counts pixels far from the background in the rows and columns of a box.
struct Ink {
    int count = 0;
    // The edges start inside out, so the first matching pixel sets all four. With no match they
    // stay meaningless, which is why callers check count before using them.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
// The box excludes x1 and y1 and is clipped to the image, while the edges returned are the
// matching pixels themselves: a scan up to column 480 can give a right edge of 479 at most.
Ink inkIn(const QImage& image, int x0, int y0, int x1, int y1, bool (*pick)(QRgb))
{
    Ink ink;
    for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x)
            if (pick(image.pixel(x, y))) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}
// The limits in these four tests leave room for slight blending but drop most half-covered edge
// pixels, so measured edges can fall a little inside the glyphs and are compared with a tolerance.
bool white(QRgb c) { return qRed(c) > 220 && qGreen(c) > 220 && qBlue(c) > 220; }
bool yellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80; }
bool dark(QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; }
bool red(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

TEST_F(TextOverlayTest, PictureOfAlignedBlocksWithShadowAndOutline)
{
    TextOverlay* t = textOverlay<TextOverlay>("picture", 40, 20, 400, 200);
    t->blockSpacing = 2;
    TextBlock* left = t->addTextBlock(StdStringText("Links mit Schatten"), kSans, 24, 1, 0xFFFFFFFF);
    left->setEffect(TextBlock::Shadow);
    // Colours are packed as alpha, blue, green, red from the high byte down, so 0xFF00FFFF is
    // yellow and the next block's 0xFF0000FF is red.
    TextBlock* centred = t->addTextBlock(StdStringText("Mitte mit Umriss"), kSans, 28, 4, 0xFF00FFFF);
    centred->setAlignment(TextBlock::Centred);
    centred->setEffect(TextBlock::Outline);
    TextBlock* right = t->addTextBlock(
        StdStringText("Rechts ausgerichtet und umbrochen auf zwei Zeilen"), kSans, 20, 1, 0xFF0000FF);
    right->setAlignment(TextBlock::AlignRight);
    right->setEffect(TextBlock::Outline);
    right->setOutlineColor(0xFFFFFFFF);

    frame();
    // Both switches are put in a known state first, so that the checks after the render have
    // something definite to compare with.
    glEnable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    root->render(0, 0);
    // The renderer's end switches these; the overlay gives them back.
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    // The context is shared, so culling is turned off again to keep it from reaching later tests.
    glDisable(GL_CULL_FACE);
    const QImage picture = gl().grab();
    testsupport::savePicture(picture, "TextOverlay_blocks");

    // Splits the picture into one band per block, starting from the overlay's top at 20 and adding
    // each block's height and the spacing of 2. Heights of 27 and 32 would give y1 = 49 and y2 =
    // 83.
    const int y1 = 20 + lineHeight(24) + 2;
    // lineHeight always passes 1 as the third argument, but this block was created with 4, so its
    // height is measured with the matching selection.
    engine->selectFont(kSans, 28, 4);
    const int h2 = std::abs(engine->maxGlyphHeight());
    const int y2 = y1 + h2 + 2;
    // Block 1: white ink from the overlay's left edge, with a dark shadow.
    const Ink w = inkIn(picture, 0, 20, 480, y1, white);
    ASSERT_GT(w.count, 50);
    EXPECT_NEAR(w.left, 40, 4);
    EXPECT_GT(inkIn(picture, 0, 20, 480, y1, dark).count, 20);
    // Block 2: yellow, centred on the overlay (x 40..440), outlined in black.
    const Ink y = inkIn(picture, 0, y1, 480, y2, yellow);
    ASSERT_GT(y.count, 50);
    EXPECT_NEAR((y.left + y.right) / 2.0, 240.0, 6.0);
    EXPECT_GT(inkIn(picture, 0, y1, 480, y2, dark).count, 20);
    // Block 3: red, two lines ending at the right edge.
    ASSERT_EQ(right->lines.size(), 2u);
    const Ink r = inkIn(picture, 0, y2, 480, 240, red);
    ASSERT_GT(r.count, 50);
    EXPECT_NEAR(r.right, 440, 4);
    // Ink taller than one line height shows that both lines were drawn, not just laid out.
    EXPECT_GT(r.bottom - r.top, lineHeight(20));
    // Nothing left of the overlay.
    EXPECT_EQ(inkIn(picture, 0, 0, 36, 240, white).count + inkIn(picture, 0, 0, 36, 240, red).count, 0);
}

TEST_F(TextOverlayTest, TooltipSizesItselfAndSitsAboveThePoint)
{
    auto* tip = new ToolTipOverlay(root.get(), "tip");
    TextBlock* b = tip->block();
    EXPECT_EQ(b->font.name, "Arial");
    EXPECT_EQ(b->font.size, 12u);
    EXPECT_EQ(b->effect, TextBlock::Shadow);
    EXPECT_EQ(b->textColor, 0xFFFFFFFFu);
    tip->showText(StdStringText("Großglockner 3798 m, ein sehr langer Name"), 100, 120);
    // Read before any render, so showText must already have measured the text; the geometry is
    // then checked against these numbers.
    const int w = b->maxLineWidth();
    const int h = b->height();
    ASSERT_EQ(b->lines.size(), 1u); // no wrapping
    EXPECT_GT(w, 100);
    root->render(0, 0);
    EXPECT_TRUE(tip->isVisible());
    const Overlay::Rect& r = tip->geometry();
    EXPECT_EQ(r.left, 100);
    // The given point becomes the tooltip's lower left corner, so the box extends upward from y
    // 120 by its height.
    EXPECT_EQ(r.bottom, 120);
    EXPECT_EQ(r.right - r.left, w);
    EXPECT_EQ(r.bottom - r.top, h);

    // show on a visible tooltip and hide on a hidden one change nothing.
    tip->show();
    // The render above cleared the flag, so it would be set again here only if show had treated a
    // visible tooltip as changed.
    EXPECT_FALSE(root->isInvalidated());
    tip->hide();
    EXPECT_FALSE(tip->isVisible());
    EXPECT_TRUE(root->isInvalidated());
    root->render(0, 0);
    tip->hide();
    EXPECT_FALSE(root->isInvalidated());
}

TEST_F(TextOverlayTest, TooltipIsClampedIntoItsParent)
{
    // Larger than the GL context, which does no harm because only geometry is compared here, not
    // pixels.
    auto* window = new Overlay(root.get(), "window");
    window->setAnchor(Overlay::Right, 1024, Overlay::ANCHOR_OPPOSITE);
    window->setAnchor(Overlay::Bottom, 768, Overlay::ANCHOR_OPPOSITE);
    auto* tip = new ToolTipOverlay(window, "tip");
    tip->setText(StdStringText("Hohe Tauern Nationalpark Grenze"));
    const int w = tip->block()->maxLineWidth();
    const int h = tip->block()->height();
    // These minimums make the cases below really clamp: from x 900 the tip passes 1024 only if it
    // is wider than 124, and above y 10 it passes the top only if it is taller than 10.
    ASSERT_GT(w, 124);
    ASSERT_GT(h, 10);

    const struct {
        int x, y;
        int left, top;
    } cases[] = {
        { 900, 500, 1024 - w, 500 - h }, // shifted left to end at the right edge
        { 50, 10, 50, 0 }, // shifted down to start at the top
        { -30, 300, 0, 300 - h }, // pushed in from the left
        { 500, 900, 500, 768 - h }, // pulled up from below
        { 2000, 5, 1024 - w, 0 }, // corner
    };
    for (const auto& c : cases) {
        tip->moveTo(c.x, c.y);
        // The new place is read from geometry only after a render has resolved the anchors.
        root->render(0, 0);
        EXPECT_EQ(tip->geometry().left, c.left) << c.x << "," << c.y;
        EXPECT_EQ(tip->geometry().top, c.top) << c.x << "," << c.y;
        EXPECT_EQ(tip->geometry().right - tip->geometry().left, w);
    }

    // Wider than its parent: clamped from the right, overhangs on the left.
    auto* narrowParent = new Overlay(root.get(), "narrow");
    narrowParent->setAnchor(Overlay::Right, 60, Overlay::ANCHOR_OPPOSITE);
    narrowParent->setAnchor(Overlay::Bottom, 100, Overlay::ANCHOR_OPPOSITE);
    auto* wide = new ToolTipOverlay(narrowParent, "wide");
    wide->showText(StdStringText("Hohe Tauern Nationalpark Grenze"), 10, 50);
    root->render(0, 0);
    // When both edges cannot fit, the right one wins. This is the text measured above as wider
    // than 124, so a right edge of 60 leaves the left one well below 0.
    EXPECT_EQ(wide->geometry().right, 60);
    EXPECT_LT(wide->geometry().left, 0);
}

TEST_F(TextOverlayTest, PictureOfATooltipAtTheWindowCorner)
{
    auto* tip = new ToolTipOverlay(root.get(), "tip");
    tip->block()->font.name = kSans;
    tip->block()->font.size = 18;
    // Both font fields are written first and announced once, before showText measures the text
    // with them.
    tip->block()->font.changed.emit(&tip->block()->font);
    // The point (460, 8) is too near the right edge and the top for this text, so both clamps are
    // needed in one picture.
    tip->showText(StdStringText("Wildspitze 3768 m"), gl().width() - 20, 8);
    frame();
    root->render(0, 0);
    const QImage picture = gl().grab();
    testsupport::savePicture(picture, "TextOverlay_tooltip_corner");
    const Ink ink = inkIn(picture, 0, 0, gl().width(), gl().height(), white);
    ASSERT_GT(ink.count, 30);
    EXPECT_LE(ink.right, gl().width() - 1);
    // The tip should end at the right edge, so its ink can begin no earlier than one text width
    // before it, with 2 pixels of tolerance.
    EXPECT_GE(ink.left, gl().width() - tip->block()->maxLineWidth() - 2);
    EXPECT_LE(ink.bottom, tip->block()->height() + 4);
    EXPECT_GE(tip->geometry().top, 0);
}

} // namespace
