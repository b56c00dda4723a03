// Font engine: the size cap that keeps a full glyph set inside the largest
// texture, the fallback family, and the process-wide engine.
#include "tests/overlaylib/FontTestSupport.h"

#include "overlaylib/FileScannerQT.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using fonttest::CapturedLog;

TEST(FontEngineTest, TheSizeLimitKeepsAFullGlyphSetInsideTheTexture)
{
    struct Case {
        unsigned texture;
        unsigned glyphs;
        unsigned limit;
    };
    const Case cases[] = {
        { 2048, 255, 117 }, // 16 glyphs a row: 2048 / 16 - 11
        { 4096, 255, 244 }, // 4096 / 16 - 12
        { 2048, 256, 117 },
        { 2048, 257, 109 }, // 17 a row: 120 - 11
        { 1024, 100, 92 },
        { 2048, 0, 2037 }, // no glyphs count as one a row
        // Nothing fits: one pixel, never zero or less.
        { 64, 65536, 1 },
        { 16, 255, 1 },
        { 1, 255, 1 },
        { 0, 255, 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenGLFontEngine::sizeLimit(c.texture, c.glyphs), c.limit) << c.texture << " " << c.glyphs;

    const auto at150 = OpenGLFontEngine::capSize(150, 2048, 255);
    EXPECT_EQ(at150.size, 117u);
    EXPECT_FLOAT_EQ(at150.scale, 150.0f / 117.0f);
    const auto at100 = OpenGLFontEngine::capSize(100, 2048, 255);
    EXPECT_EQ(at100.size, 100u);
    EXPECT_FLOAT_EQ(at100.scale, 1.0f);
    const auto at117 = OpenGLFontEngine::capSize(117, 2048, 255);
    EXPECT_EQ(at117.size, 117u);
    EXPECT_FLOAT_EQ(at117.scale, 1.0f);
    // A limit that would come out at 0 or below: finite scale, no division by zero.
    const auto starved = OpenGLFontEngine::capSize(30, 64, 65536);
    EXPECT_EQ(starved.size, 1u);
    EXPECT_FLOAT_EQ(starved.scale, 30.0f);
    EXPECT_TRUE(std::isfinite(OpenGLFontEngine::capSize(30, 0, 0xFFFFFFFFu).scale));
}

class FallbackTest : public testing::Test {
protected:
    void SetUp() override
    {
        engine.addFolder(fonttest::liberationFolder());
        engine.addFolder(fonttest::dejaVuFolder());
        engine.setFileScanner(new FileScannerQT);
        engine.FreeTypeFontMapper::initialize();
    }
    OpenGLFontEngine engine;
};

TEST_F(FallbackTest, TheLastInstalledAlternativeBecomesTheFallback)
{
    CapturedLog log;
    engine.selectFallbackFont({ "Liberation Serif", "NoSuchFamily", "DejaVu Sans", "Another Missing One" });
    EXPECT_EQ(engine.fallbackFontName(), "DejaVu Sans");
    EXPECT_EQ(log.take(), "");
}

TEST_F(FallbackTest, WithoutInstalledAlternativesAnInstalledSansFaceIsTakenWithAWarning)
{
    {
        CapturedLog log(50);
        engine.selectFallbackFont({ "NoSuchFamily", "Neither This" });
        EXPECT_EQ(engine.fallbackFontName(), "Liberation Sans");
        EXPECT_NE(log.take().find("None of the alternative fonts is available. I will take Liberation Sans."),
            std::string::npos);
    }
    {
        CapturedLog log(50);
        engine.selectFallbackFont({});
        EXPECT_EQ(engine.fallbackFontName(), "Liberation Sans");
        EXPECT_EQ(log.take(), "");
    }
    // Only DejaVu installed: the next default.
    OpenGLFontEngine dejaVuOnly;
    dejaVuOnly.addFolder(fonttest::dejaVuFolder());
    dejaVuOnly.setFileScanner(new FileScannerQT);
    dejaVuOnly.FreeTypeFontMapper::initialize();
    dejaVuOnly.selectFallbackFont({ "NoSuchFamily" });
    EXPECT_EQ(dejaVuOnly.fallbackFontName(), "DejaVu Sans");
}

// The process-wide engine is set up once per process, and other tests of this
// program set it up: this check runs in a fresh process of its own.
void checkTheProcessWideEngineFromItsStart()
{
    ASSERT_FALSE(FontEngine::isInitialized());
    OpenGLFontEngine* first = nullptr;
    {
        CapturedLog log;
        first = FontEngine::instance();
        ASSERT_NE(first, nullptr);
        EXPECT_NE(log.take().find("Initialize FontEngine before requesting an instance of it!"), std::string::npos);
    }
    {
        // The set-up itself is no use before the set-up.
        CapturedLog log;
        FontEngine::initialize(96, 96, { fonttest::liberationFolder() }, new FileScannerQT,
            new OpenGLSingleTextureFontAllocator, 0.08f, { "NoSuchFamily", "Liberation Serif" }, 200);
        EXPECT_EQ(log.take().find("Initialize FontEngine"), std::string::npos);
    }
    CapturedLog log;
    EXPECT_EQ(FontEngine::instance(), first);
    EXPECT_EQ(log.take(), "");
    EXPECT_TRUE(FontEngine::isInitialized());
    EXPECT_EQ(first->glyphCount(), 200u);
    EXPECT_EQ(first->resolutionX(), 96u);
    EXPECT_FLOAT_EQ(first->effectOffset(), 0.08f);
    EXPECT_EQ(first->fallbackFontName(), "Liberation Serif");
    EXPECT_EQ(first->maxTextureSize(), 2048u);
    EXPECT_TRUE(first->hasLibrary());
    EXPECT_FALSE(first->mapFont("Liberation Sans", 0).empty());
}

TEST(FontEngineTest, TheProcessWideEngineComplainsUntilItIsInitialised)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checkTheProcessWideEngineFromItsStart();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
