// The label atlas keeps finished labels in a bounded number of pages: an
// entry asked for again is the same entry, a page whose entries went
// unused is emptied for new ones, a request that finds every page in use
// (or is larger than a page) is refused, and compose() draws the entries
// into their pages with colours premultiplied by alpha, leaving the GL's
// frame buffer as it was.

#include "tests/GLTestSupport.h"

#include "shapelib/SHPLabelAtlas.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A glyph texture that is opaque all over, and requests for one glyph of
// side x side font units drawn one texel per font unit.
class LabelAtlasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
        gl.bind();
        const std::vector<unsigned char> opaque(16, 255);
        glGenTextures(1, &glyphTexture);
        glBindTexture(GL_TEXTURE_2D, glyphTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 4, 4, 0, GL_ALPHA, GL_UNSIGNED_BYTE, opaque.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void TearDown() override
    {
        gl.bind();
        atlas.reset();
        glDeleteTextures(1, &glyphTexture);
    }

    bool acquire(const std::wstring& text, float side, shp::SHPLabelAtlas::Place& place)
    {
        glyph = { 0, 0, side, side, 0, 0, 1, 1 };
        run = { glyphTexture, 1 };
        shp::SHPLabelAtlas::Request request {};
        request.font = this;
        request.generation = 1;
        request.text = &text;
        request.glyphs = glyph.data();
        request.runs = &run;
        request.runCount = 1;
        request.copies = nullptr;
        request.copyCount = 0;
        request.textColour = 0xFF0000FFu; // opaque red
        request.effectColour = 0xFF000000u;
        request.scaleStep = 0;
        return atlas->acquire(request, place);
    }

    testsupport::GLTestContext gl { 64, 64 };
    GLuint glyphTexture = 0;
    std::vector<float> glyph;
    shp::SHPLabelAtlas::Run run {};
    std::unique_ptr<shp::SHPLabelAtlas> atlas = std::make_unique<shp::SHPLabelAtlas>();
};

// Entries of 1000 x 1000 texels: four to a page.
constexpr float kSide = 1000.0f;
const std::size_t kPerPage = 4;

TEST_F(LabelAtlasTest, EntriesAreKeptUntilTheirPageIsNeededAndRefusedWhenAllPagesAreInUse)
{
    const std::size_t capacity = kPerPage * shp::SHPLabelAtlas::kMaxPages;
    atlas->beginFrame(0.1f);
    std::vector<shp::SHPLabelAtlas::Place> places(capacity);
    std::set<std::uint64_t> serials;
    for (std::size_t i = 0; i < capacity; ++i) {
        ASSERT_TRUE(acquire(L"label " + std::to_wstring(i), kSide, places[i])) << i;
        serials.insert(places[i].serial);
        EXPECT_EQ(places[i].width, int(kSide) + 2 * shp::SHPLabelAtlas::kPad);
    }
    EXPECT_EQ(serials.size(), capacity);
    EXPECT_EQ(atlas->pageCount(), shp::SHPLabelAtlas::kMaxPages);
    // Every page holds an entry of this frame: no room for another.
    shp::SHPLabelAtlas::Place place;
    EXPECT_FALSE(acquire(L"one more", kSide, place));
    EXPECT_EQ(atlas->refused(), 1u);
    // Larger than a page, or nothing to draw: refused in any frame.
    EXPECT_FALSE(acquire(L"huge", float(shp::SHPLabelAtlas::kPageSize), place));
    EXPECT_FALSE(acquire(L"", 0.0f, place));

    atlas->compose();
    EXPECT_EQ(atlas->lastComposed(), capacity);

    // The next frame: an entry asked for again is the same; a new one
    // empties the page unused longest (not the one just used).
    atlas->beginFrame(0.1f);
    ASSERT_TRUE(acquire(L"label 0", kSide, place));
    EXPECT_EQ(place.serial, places[0].serial);
    ASSERT_TRUE(acquire(L"one more", kSide, place));
    EXPECT_EQ(atlas->entryCount(), capacity - kPerPage + 1);
    EXPECT_EQ(atlas->pageCount(), shp::SHPLabelAtlas::kMaxPages);
    ASSERT_TRUE(acquire(L"label 0", kSide, place));
    EXPECT_EQ(place.serial, places[0].serial) << "the entry used in this frame stays";
    // The pages were filled in order; the second (labels 4 to 7) went
    // unused longest after the first was used again. Its labels are made
    // anew (in the room it has left), the third page's stay.
    ASSERT_TRUE(acquire(L"label 4", kSide, place));
    EXPECT_NE(place.serial, places[4].serial);
    ASSERT_TRUE(acquire(L"label 8", kSide, place));
    EXPECT_EQ(place.serial, places[8].serial);
}

// A label that stands takes its entry again by its place (keep) instead of
// its key: that keeps the entry's page for the frame as acquire does, and
// fails once the entry may be gone, so that the label acquires it anew.
TEST_F(LabelAtlasTest, APlaceIsKeptWhileItsEntryStandsAndRefusedOnceItMayBeGone)
{
    const std::size_t capacity = kPerPage * shp::SHPLabelAtlas::kMaxPages;
    atlas->beginFrame(0.1f);
    std::vector<shp::SHPLabelAtlas::Place> places(capacity);
    for (std::size_t i = 0; i < capacity; ++i)
        ASSERT_TRUE(acquire(L"label " + std::to_wstring(i), kSide, places[i])) << i;
    atlas->compose();

    // Kept, the first page is in use: a new entry empties the second.
    atlas->beginFrame(0.1f);
    EXPECT_TRUE(atlas->keep(places[0]));
    shp::SHPLabelAtlas::Place place;
    ASSERT_TRUE(acquire(L"one more", kSide, place));
    EXPECT_TRUE(atlas->keep(places[1])) << "a page in use is not emptied";
    EXPECT_FALSE(atlas->keep(places[4])) << "its page was emptied";
    EXPECT_TRUE(atlas->keep(places[8]));
    ASSERT_TRUE(acquire(L"label 4", kSide, place));
    EXPECT_NE(place.serial, places[4].serial);
    EXPECT_TRUE(atlas->keep(place));
    atlas->compose();

    // Another alpha test reference: the entries stand under other keys.
    atlas->beginFrame(0.5f);
    EXPECT_FALSE(atlas->keep(places[0]));
    ASSERT_TRUE(acquire(L"label 0", kSide, place));
    EXPECT_NE(place.serial, places[0].serial);
    atlas->compose();
    atlas->beginFrame(0.5f);
    EXPECT_TRUE(atlas->keep(place));

    // An entry of a frame that never drew is made again.
    shp::SHPLabelAtlas::Place undrawn;
    ASSERT_TRUE(acquire(L"undrawn", 20.0f, undrawn));
    atlas->beginFrame(0.5f);
    EXPECT_FALSE(atlas->keep(undrawn));
    // A found entry's place is kept again after its page went through that.
    ASSERT_TRUE(acquire(L"label 0", kSide, place));
    EXPECT_TRUE(atlas->keep(place));

    // Not a place of this atlas.
    shp::SHPLabelAtlas other;
    other.beginFrame(0.5f);
    EXPECT_FALSE(other.keep(place));
}

TEST_F(LabelAtlasTest, ComposeDrawsTheEntriesPremultipliedAndLeavesTheFrameBufferBound)
{
    atlas->beginFrame(0.1f);
    shp::SHPLabelAtlas::Place place;
    ASSERT_TRUE(acquire(L"Kirche", 20.0f, place));
    GLint before = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &before);
    atlas->compose();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(atlas->lastComposed(), 1u);
    GLint after = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, before);

    std::vector<unsigned char> page(std::size_t(shp::SHPLabelAtlas::kPageSize) * shp::SHPLabelAtlas::kPageSize * 4);
    glBindTexture(GL_TEXTURE_2D, place.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, page.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const auto texel = [&](int x, int y) {
        const unsigned char* t = &page[(std::size_t(y) * shp::SHPLabelAtlas::kPageSize + std::size_t(x)) * 4];
        return std::vector<int> { t[0], t[1], t[2], t[3] };
    };
    const int x0 = int(place.s0 * shp::SHPLabelAtlas::kPageSize + 0.5f);
    const int y0 = int(place.t1 * shp::SHPLabelAtlas::kPageSize + 0.5f); // bottom row
    EXPECT_EQ(place.width, 20 + 2 * shp::SHPLabelAtlas::kPad);
    EXPECT_EQ(texel(x0 + place.width / 2, y0 + place.height / 2), (std::vector<int> { 255, 0, 0, 255 }));
    EXPECT_EQ(texel(x0, y0), (std::vector<int> { 0, 0, 0, 0 })) << "a transparent border";
    EXPECT_EQ(texel(x0 + place.width - 1, y0 + place.height - 1), (std::vector<int> { 0, 0, 0, 0 }));

    // Asked for again in the next frame: nothing more to draw.
    atlas->beginFrame(0.1f);
    shp::SHPLabelAtlas::Place again;
    ASSERT_TRUE(acquire(L"Kirche", 20.0f, again));
    EXPECT_EQ(again.serial, place.serial);
    atlas->compose();
    EXPECT_EQ(atlas->lastComposed(), 1u) << "the last compose that drew any";
    EXPECT_EQ(atlas->entryCount(), 1u);
}

TEST_F(LabelAtlasTest, EntriesOfAFrameThatNeverDrewAreMadeAgain)
{
    atlas->beginFrame(0.1f);
    shp::SHPLabelAtlas::Place first;
    ASSERT_TRUE(acquire(L"Kirche", 20.0f, first));
    // No compose: the next frame asks again and gets a new entry to draw.
    atlas->beginFrame(0.1f);
    shp::SHPLabelAtlas::Place second;
    ASSERT_TRUE(acquire(L"Kirche", 20.0f, second));
    EXPECT_NE(second.serial, first.serial);
    EXPECT_EQ(atlas->entryCount(), 1u);
    atlas->compose();
    EXPECT_EQ(atlas->lastComposed(), 1u);
}

// A GL without frame buffer objects has nowhere to draw the entries: the
// atlas gives up, forgets what it took and refuses every later request, so
// the labels are drawn glyph by glyph instead of staying blank.
TEST_F(LabelAtlasTest, WithoutARenderTargetTheAtlasRefusesAndTheLabelsFallBack)
{
    atlas->beginFrame(0.1f);
    shp::SHPLabelAtlas::Place place;
    ASSERT_TRUE(acquire(L"Kirche", 20.0f, place));
    const auto genFramebuffers = glGenFramebuffers;
    glGenFramebuffers = nullptr;
    atlas->compose();
    glGenFramebuffers = genFramebuffers;
    EXPECT_FALSE(atlas->usable());
    EXPECT_EQ(atlas->entryCount(), 0u);
    EXPECT_EQ(atlas->lastComposed(), 0u);
    atlas->beginFrame(0.1f);
    EXPECT_FALSE(acquire(L"Kirche", 20.0f, place));
    EXPECT_EQ(atlas->refused(), 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
