// Glyph provider: glyph sets rendered once and cached by (file, size,
// style), blank glyphs, text width and height, line breaking, synthetic
// bold and slant, and codes beyond the glyph table.
#include "tests/overlaylib/FontTestSupport.h"

#include "overlaylib/FreeTypeFontProvider.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using fonttest::CapturedLog;

// The provider alone: fonts are opened by file (the engine selects families).
class FileProvider : public FreeTypeFontProvider {
public:
    using FreeTypeFontProvider::FreeTypeFontProvider;
    bool selectFont(const std::string&, unsigned, unsigned) override { return false; }
};

struct Counter {
    int calls = 0;
    void onSelected(FontProvider*) { ++calls; }
};

std::unique_ptr<FileProvider> openSans(unsigned size, unsigned style = 0, unsigned glyphs = 255)
{
    auto provider = std::make_unique<FileProvider>(glyphs);
    provider->initialize();
    EXPECT_FALSE(provider->openFace(fonttest::sansRegular(), size, 1.0f, style));
    return provider;
}

// Ink coverage summed over the glyph's bitmap.
long inkOf(const FontProvider& p, unsigned code)
{
    long sum = 0;
    const unsigned char* bitmap = p.glyphBitmap(code);
    for (int r = 0; r < p.glyphHeight(code); ++r)
        for (int c = 0; c < p.glyphWidth(code); ++c)
            sum += bitmap[r * p.glyphPitch(code) + c];
    return sum;
}

// Mean ink column of a bitmap row.
double meanColumn(const FontProvider& p, unsigned code, int row)
{
    double weighted = 0, sum = 0;
    const unsigned char* bitmap = p.glyphBitmap(code);
    for (int c = 0; c < p.glyphWidth(code); ++c) {
        weighted += c * bitmap[row * p.glyphPitch(code) + c];
        sum += bitmap[row * p.glyphPitch(code) + c];
    }
    return sum > 0 ? weighted / sum : 0;
}

TEST(FreeTypeFontProviderTest, AGlyphSetIsRenderedOnceAndAnnouncedOnEverySelection)
{
    FileProvider provider(255);
    provider.initialize();
    Counter counter;
    provider.fontSelected.connect(&counter, &Counter::onSelected);
    EXPECT_FALSE(provider.openFace(fonttest::sansRegular(), 20, 1.0f, 0));
    EXPECT_EQ(counter.calls, 1);
    EXPECT_TRUE(provider.openFace(fonttest::sansRegular(), 20, 1.0f, 0));
    EXPECT_EQ(counter.calls, 2);
    // The scale takes no part in the key: one set, but the request's scale.
    EXPECT_TRUE(provider.openFace(fonttest::sansRegular(), 20, 1.9f, 0));
    EXPECT_EQ(provider.glyphSetCount(), 1u);
    EXPECT_FLOAT_EQ(provider.fontScale(), 1.9f);
    EXPECT_EQ(provider.fontName(), "Liberation Sans");
    EXPECT_EQ(provider.fontSize(), 20u);
    EXPECT_EQ(provider.glyphCount(), 255u);
    // Another style is another set.
    EXPECT_FALSE(provider.openFace(fonttest::sansRegular(), 20, 1.0f, 4));
    EXPECT_EQ(provider.glyphSetCount(), 2u);
    EXPECT_EQ(provider.fontStyle(), 4u);
}

TEST(FreeTypeFontProviderTest, MetricsOfGlyphsAndTexts)
{
    auto p = openSans(20);
    // Liberation Sans: ascender 0.905 em, descender -0.212 em.
    EXPECT_EQ(p->ascender(), 19);
    EXPECT_EQ(p->ascenderPlusDescender(), 14);
    // The blank: no bitmap, an advance.
    EXPECT_EQ(p->glyphWidth(' '), 0);
    EXPECT_EQ(p->glyphHeight(' '), 0);
    EXPECT_EQ(p->glyphBitmap(' '), nullptr);
    EXPECT_GT(p->glyphAdvance(' '), 0);
    // Pitch rounds the width up to 4 and the padding stays empty.
    for (unsigned code : { unsigned('H'), unsigned('i'), 0xF6u }) {
        const int w = p->glyphWidth(code), pitch = p->glyphPitch(code);
        EXPECT_EQ(pitch % 4, 0);
        EXPECT_GE(pitch, w);
        EXPECT_LT(pitch - w, 4);
        for (int r = 0; r < p->glyphHeight(code); ++r)
            for (int c = w; c < pitch; ++c)
                EXPECT_EQ(p->glyphBitmap(code)[r * pitch + c], 0);
    }
    EXPECT_EQ(p->glyphTop('H'), p->glyphHeight('H'));
    EXPECT_GE(p->maxGlyphHeight(), p->glyphHeight(0xC4)); // Ä
    EXPECT_GE(p->maxGlyphWidth(), p->glyphWidth('W'));

    const std::string latin1 = "H\xf6he 2345 m";
    int sum = 0;
    for (char c : latin1)
        sum += p->glyphAdvance(static_cast<unsigned char>(c));
    EXPECT_EQ(p->textWidth(StdStringText(latin1)), sum);
    EXPECT_EQ(p->textWidth(StdWStringText(L"H\u00f6he 2345 m")), sum);
    EXPECT_EQ(p->textWidth(StdStringText("")), 0);
    // The umlaut rises above the plain letter; the descender reaches below.
    EXPECT_EQ(p->maxTextHeight("H\xf6he"), std::max(p->glyphHeight(0xF6), p->glyphHeight('H')));
    EXPECT_GT(p->glyphHeight(0xF6), p->glyphHeight('o'));
    EXPECT_EQ(p->maxTextHeight(""), 0);
}

TEST(FreeTypeFontProviderTest, CodesBeyondTheGlyphTableAreMeasuredLikeCode20)
{
    auto p = openSans(16);
    const unsigned beyond = 0x2345;
    EXPECT_EQ(p->glyphAdvance(beyond), p->glyphAdvance(20));
    EXPECT_EQ(p->glyphWidth(beyond), p->glyphWidth(20));
    EXPECT_EQ(p->textWidth(StdWStringText(L"a\u2345\U0001F600")), p->glyphAdvance('a') + 2 * p->glyphAdvance(20));
    // 255 glyphs: codes 0 to 254; the byte 255 is the first code beyond.
    EXPECT_EQ(p->glyphHeight(255), p->glyphHeight(20));
    EXPECT_EQ(p->maxTextHeight("\xff"), p->glyphHeight(20));
    EXPECT_EQ(p->glyphBitmap(255), p->glyphBitmap(20));

    // A table without code 20: beyond it everything measures 0.
    auto small = openSans(16, 0, 10);
    EXPECT_EQ(small->glyphCount(), 10u);
    EXPECT_EQ(small->glyphAdvance('A'), 0);
    EXPECT_EQ(small->glyphBitmap('A'), nullptr);
    EXPECT_EQ(small->textWidth(StdStringText("Hallo")), 0);
    EXPECT_EQ(small->maxTextHeight("Hallo"), 0);

    FileProvider huge(0xFFFFFFFFu);
    EXPECT_EQ(huge.glyphCount(), FreeTypeFontProvider::kMaxGlyphCount);
    huge.setGlyphCount(0);
    EXPECT_EQ(huge.glyphCount(), 1u);
    // Nothing selected yet: measuring answers 0.
    EXPECT_EQ(huge.glyphAdvance('A'), 0);
    EXPECT_EQ(huge.textWidth(StdStringText("A")), 0);
}

TEST(FreeTypeFontProviderTest, SyntheticBoldThickensAndSyntheticItalicSlants)
{
    auto plain = openSans(40, 0);
    auto bold = openSans(40, 4);
    auto italic = openSans(40, 2);
    auto boldItalic = openSans(40, 6);
    const unsigned l = 'l';
    // Emboldening widens the stroke of 'l' and adds ink; bold italic of a
    // regular face is emboldened twice.
    EXPECT_GT(bold->glyphWidth(l), plain->glyphWidth(l));
    EXPECT_GT(inkOf(*bold, l), inkOf(*plain, l) * 5 / 4);
    EXPECT_GT(inkOf(*boldItalic, l), inkOf(*bold, l) * 21 / 20);
    EXPECT_GE(bold->glyphAdvance('H'), plain->glyphAdvance('H'));
    // The slanted 'l' leans right: its top row lies right of its bottom row.
    const int rows = italic->glyphHeight(l);
    EXPECT_GT(meanColumn(*italic, l, 0), meanColumn(*italic, l, rows - 1) + 3.0);
    EXPECT_NEAR(meanColumn(*plain, l, 0), meanColumn(*plain, l, plain->glyphHeight(l) - 1), 0.5);
    EXPECT_GT(meanColumn(*boldItalic, l, 0), meanColumn(*boldItalic, l, boldItalic->glyphHeight(l) - 1) + 3.0);

    // A bold face is not emboldened again.
    FileProvider face(255);
    face.initialize();
    face.openFace(fonttest::sansBold(), 40, 1.0f, 0);
    const long boldFace = inkOf(face, l);
    face.openFace(fonttest::sansBold(), 40, 1.0f, 4);
    EXPECT_EQ(inkOf(face, l), boldFace);
}

TEST(FreeTypeFontProviderTest, LinesAreBrokenAtBlanksAndParagraphEnds)
{
    auto p = openSans(20);
    const unsigned space = static_cast<unsigned>(p->glyphAdvance(' '));
    const auto width = [&](const char* s) { return static_cast<unsigned>(p->textWidth(StdStringText(s))); };
    struct Case {
        const char* name;
        std::string text;
        unsigned width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { "two words that fit", "Hoher Kasten", width("Hoher") + space + width("Kasten"), { "Hoher Kasten" } },
        { "one pixel less", "Hoher Kasten", width("Hoher") + space + width("Kasten") - 1, { "Hoher", "Kasten" } },
        { "an empty paragraph is dropped", "Alpstein\n\nSäntis", 1000, { "Alpstein", "Säntis" } },
        { "blanks and tabs", "  a\tb   c ", 1000, { "a b c" } },
        // Zero width: the first word alone, then the emptied pending line.
        { "zero width", "eins zwei drei", 0, { "eins", "", "zwei", "drei" } },
        { "a word wider than the line", "Berggasthaus am Fuss", width("Berggasthaus") - 1,
            { "Berggasthaus", " am Fuss" } },
        { "empty", "", 100, {} },
    };
    for (const Case& c : cases) {
        std::vector<AbstractText> lines;
        p->wrapText(StdStringText(c.text), c.width, lines, " \t", false);
        std::vector<std::string> got;
        for (const AbstractText& line : lines)
            got.push_back(static_cast<const StdStringTextImpl&>(line.impl()).text());
        EXPECT_EQ(got, c.lines) << c.name;
    }
    std::vector<AbstractText> lines { StdStringText("before") };
    p->wrapText(StdWStringText(L"x y"), 1000, lines, " ", true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].equals(StdWStringText(L"x y")));
}

TEST(FreeTypeFontProviderTest, AFileThatCannotBeOpenedLeavesTheCurrentSet)
{
    auto p = openSans(20);
    CapturedLog log;
    EXPECT_FALSE(p->openFace("/nonexistent/font.ttf", 30, 1.0f, 0));
    EXPECT_NE(log.take().find("Could not open font \"/nonexistent/font.ttf\"!"), std::string::npos);
    EXPECT_EQ(p->fontSize(), 20u);
    EXPECT_EQ(p->glyphSetCount(), 1u);
}

} // namespace
