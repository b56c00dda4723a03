// The texture table the terrain shader reads, without GL: the projected
// photograph's swap at the frame (requests, removal, fewer tiles, a load
// that fails), opacities, slot numbers out of range, and the ortho table'
// upload with and without a matte colour.
#include "engine/gl/OrthoProjectedTextureOptions.h"
#include "engine/gl/ProjectedTextureOptions.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/imagery/ProjectedTexture.h"
#include "terrain-support/ImageBuffer.h"
#include "tests/engine/CapturedLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A photograph of a given number of tiles that records what the table ask of it.
class FakePhotograph : public ProjectedTexture {
public:
    // The journal is borrowed, not owned, and has to outlive the photograph. The name goes into
    // the journal entries and into the error text, so tests can tell photographs apart.
    FakePhotograph(std::string name, unsigned tiles, std::vector<std::string>* journal)
        : m_name(std::move(name))
        , m_tiles(tiles)
        , m_journal(journal)
    {
    }
    void loadTexture() override
    {
        // Recorded before the failure check, so a failing load leaves an entry too and a second
        // attempt would show up as a second one.
        m_journal->push_back("load " + m_name);
        // Throws before the first upload, so a failed load puts nothing into the table.
        if (m_fails)
            throw std::runtime_error(m_name + " cannot be read");
        // Fills slots 0 to m_tiles - 1 of the shared table directly. More tiles than slotCount
        // would make uploadTexture throw.
        ProjectedTextureOptions& table = ProjectedTextureOptions::instance();
        for (unsigned i = 0; i < m_tiles; ++i) {
            Matrix4d m;
            // The tile number is kept in the matrix so that a test can check which tile reached a
            // slot: slot 1 must read back 1.0.
            m(0, 3) = double(i);
            table.uploadTexture(i, m, std::make_shared<TextureMapImage>(std::make_shared<ImageBuffer>(1, 1, PIXEL_I888), 0));
        }
        table.setOpacity(getOpacity());
    }
    // Only records the call and leaves the slots alone, so slots that are found empty after a swap
    // were not emptied here.
    void unloadTexture() override { m_journal->push_back("unload " + m_name); }
    // What the table never asks of a photograph.
    void getAxes(Vector3d&, Vector3d&, Vector3d&) const override { }
    std::string getName() const override { return m_name; }
    void loadPreview() override { }
    void releasePreview() override { }
    bool hasPreview() const override { return false; }
    void getCurrentImageSize(int&, int&) const override { }
    void getDisplayImageSize(int&, int&) const override { }
    void getImageSize(int&, int&) const override { }
    void render(const Camera&) override { }
    void fitTextureLevel() override { }
    bool m_fails = false;

private:
    std::string m_name;
    unsigned m_tiles;
    std::vector<std::string>* m_journal;
};

// Both tables are singletons shared by the whole process, so each test has to start from a known
// state and leave none of its own behind.
class TextureSlots : public testing::Test {
protected:
    void SetUp() override
    {
        ProjectedTextureOptions::instance().reset();
        // Clearing a slot keeps its opacity, so the starting value is set outright here.
        ProjectedTextureOptions::instance().setOpacity(1.0f);
        OrthoProjectedTextureOptions::instance().reset();
    }
    // Runs before the fixture's members are destroyed, so an unload set off by the reset would
    // still find the journal alive.
    void TearDown() override { SetUp(); }

    std::shared_ptr<FakePhotograph> photograph(const std::string& name, unsigned tiles)
    {
        // All photographs of a test write to one journal, which makes the order of calls between
        // different photographs checkable.
        return std::make_shared<FakePhotograph>(name, tiles, &journal);
    }
    static unsigned usedSlots()
    {
        unsigned used = 0;
        for (unsigned i = 0; i < ProjectedTextureOptions::slotCount; ++i)
            used += ProjectedTextureOptions::instance().getTexture(i).used ? 1u : 0u;
        return used;
    }

    std::vector<std::string> journal;
};

TEST_F(TextureSlots, OnlyTheLastRequestBeforeAFrameIsLoaded)
{
    ProjectedTextureOptions& table = ProjectedTextureOptions::instance();
    auto a = photograph("a", 3), b = photograph("b", 4);
    // display() only files a request; the work is done in swapPending(), which stands for the
    // frame. The second request replaces the first, so "a" never reaches the journal.
    a->display(true);
    b->display(true);
    EXPECT_FALSE(a->isDisplayed());
    EXPECT_TRUE(table.swapPending());
    EXPECT_EQ(journal, std::vector<std::string> { "load b" });
    EXPECT_TRUE(b->isDisplayed());
    EXPECT_FALSE(a->isDisplayed());
    EXPECT_EQ(usedSlots(), 4u);
    // Nothing pending: the next frame leaves the table alone.
    EXPECT_FALSE(table.swapPending());
    EXPECT_EQ(journal.size(), 1u);
    // An empty request is no request.
    table.requestDisplay(nullptr);
    EXPECT_FALSE(table.hasPendingRequest());
}

TEST_F(TextureSlots, RemovalOfTheCurrentEmptiesEverySlot)
{
    ProjectedTextureOptions& table = ProjectedTextureOptions::instance();
    auto a = photograph("a", 6), other = photograph("other", 1);
    a->display(true);
    table.swapPending();
    // Neither current nor pending: nothing changes.
    other->display(false);
    EXPECT_FALSE(table.hasPendingRequest());
    a->display(false);
    // Removal waits for the frame just as display does: the photograph stays current until
    // swapPending() unloads it.
    EXPECT_TRUE(a->isDisplayed()); // until the frame
    table.swapPending();
    EXPECT_EQ(journal, (std::vector<std::string> { "load a", "unload a" }));
    EXPECT_EQ(table.current(), nullptr);
    EXPECT_EQ(usedSlots(), 0u);

    // A request withdrawn before its frame is never loaded.
    journal.clear();
    other->display(true);
    // Here display(false) meets a photograph that is pending but not current, so it withdraws the
    // request and the swap finds nothing to do.
    other->display(false);
    table.swapPending();
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(table.current(), nullptr);
}

TEST_F(TextureSlots, FewerTilesLeaveTheRestEmpty)
{
    ProjectedTextureOptions& table = ProjectedTextureOptions::instance();
    auto six = photograph("six", 6), two = photograph("two", 2);
    six->display(true);
    table.swapPending();
    EXPECT_EQ(usedSlots(), 6u);
    two->display(true);
    table.swapPending();
    // The old photograph is unloaded before the new one is loaded; the reverse order would let the
    // old one's clean-up hit fresh tiles.
    EXPECT_EQ(journal, (std::vector<std::string> { "load six", "unload six", "load two" }));
    for (unsigned i = 0; i < ProjectedTextureOptions::slotCount; ++i) {
        // Slots 2 to 5 still held tiles of "six" before the swap. Both the flag and the texture
        // pointer must be gone from them.
        EXPECT_EQ(table.getTexture(i).used, i < 2) << i;
        EXPECT_EQ(table.getTexture(i).texture != nullptr, i < 2) << i;
    }
    EXPECT_EQ(table.getTexture(1).matrix(0, 3), 1.0);
}

TEST_F(TextureSlots, OpacityReachesEmptySlotsAndOutlivesUploads)
{
    ProjectedTextureOptions& table = ProjectedTextureOptions::instance();
    table.setOpacity(0.25f);
    for (unsigned i = 0; i < ProjectedTextureOptions::slotCount; ++i)
        EXPECT_EQ(table.getTexture(i).opacity, 0.25f);
    // Slot 5 is the last valid one. Neither the upload nor the clearing below may touch the
    // opacity set beforehand.
    table.uploadTexture(5, Matrix4d(), nullptr);
    EXPECT_EQ(table.getTexture(5).opacity, 0.25f);
    table.clearTexture(5);
    EXPECT_FALSE(table.getTexture(5).used);
    EXPECT_EQ(table.getTexture(5).opacity, 0.25f);
    // A displayed photograph's opacity goes to every slot.
    auto a = photograph("a", 1);
    a->display(true);
    table.swapPending();
    a->setOpacity(0.5f);
    // The photograph has one tile, so slot 4 is empty and still has to receive the value.
    EXPECT_EQ(table.getTexture(4).opacity, 0.5f);
    // One not displayed keeps its own.
    auto b = photograph("b", 1);
    b->setOpacity(0.9f);
    EXPECT_EQ(table.getTexture(4).opacity, 0.5f);
}

// Uses the first invalid number of each table, 6 and 2, which an off-by-one check (greater than
// instead of greater or equal) would let through.
TEST_F(TextureSlots, SlotNumbersOutOfRangeThrowAndChangeNothing)
{
    ProjectedTextureOptions& photos = ProjectedTextureOptions::instance();
    OrthoProjectedTextureOptions& orthos = OrthoProjectedTextureOptions::instance();
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        { [&] { photos.clearTexture(6); }, "ProjectedTextureOptions::clearTexture: slot out of range" },
        { [&] { photos.uploadTexture(6, Matrix4d(), nullptr); },
            "ProjectedTextureOptions::uploadTexture: slot out of range" },
        { [&] { photos.getTexture(6); }, "ProjectedTextureOptions::getTexture: slot out of range" },
        { [&] { orthos.clearTexture(2); }, "OrthoProjectedTextureOptions::clearTexture: slot out of range" },
        { [&] { orthos.uploadTexture(2, {}, nullptr, std::make_unique<ImageBuffer>(2, 2, PIXEL_I888)); },
            "OrthoProjectedTextureOptions::uploadTexture: slot out of range" },
        { [&] { orthos.getTexture(2); }, "OrthoProjectedTextureOptions::getTexture: slot out of range" },
    };
    for (const auto& c : cases) {
        // A plain try block instead of EXPECT_THROW, because the message is compared as well.
        // ADD_FAILURE does not end the test, so the remaining cases still run.
        try {
            c.call();
            ADD_FAILURE() << "no exception: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    for (unsigned i = 0; i < ProjectedTextureOptions::slotCount; ++i)
        EXPECT_FALSE(photos.getTexture(i).used);
    EXPECT_FALSE(orthos.getTexture(0).used || orthos.getTexture(1).used);
}

TEST_F(TextureSlots, ALoadThatFailsIsDroppedWithOneError)
{
    ProjectedTextureOptions& table = ProjectedTextureOptions::instance();
    auto good = photograph("good", 2), bad = photograph("bad", 3);
    bad->m_fails = true;
    good->display(true);
    table.swapPending();
    enginetest::CapturedLog log;
    bad->display(true);
    // True although the load throws: the request was taken up and used, and the exception does not
    // leave swapPending().
    EXPECT_TRUE(table.swapPending());
    // Not tried again at the next frames, and not current.
    EXPECT_FALSE(table.swapPending());
    EXPECT_FALSE(table.swapPending());
    // "good" was already unloaded when "bad" failed, so the table ends up empty rather than
    // falling back to the earlier photograph.
    EXPECT_EQ(journal, (std::vector<std::string> { "load good", "unload good", "load bad" }));
    EXPECT_EQ(table.current(), nullptr);
    EXPECT_FALSE(bad->isDisplayed());
    EXPECT_EQ(usedSlots(), 0u);
    const std::string text = log.take();
    EXPECT_NE(text.find("bad cannot be read"), std::string::npos) << text;
    // Equal first and last positions mean a single occurrence. The check above is needed as well,
    // since two npos results would also compare equal.
    EXPECT_EQ(text.find("bad cannot be read"), text.rfind("bad cannot be read")) << text;
    // A later request is served as usual.
    good->display(true);
    table.swapPending();
    EXPECT_TRUE(good->isDisplayed());
}

TEST_F(TextureSlots, TheMatteMakesItsColourTransparent)
{
    OrthoProjectedTextureOptions& orthos = OrthoProjectedTextureOptions::instance();
    // Builds a new buffer for each call, because uploadTexture takes ownership of the one it is
    // given.
    auto image = [] {
        auto b = std::make_unique<ImageBuffer>(3, 1, PIXEL_I888);
        // Three RGB pixels: black, red, and (0, 0, 1), which differs from black by one step and so
        // shows that the matte matches exactly.
        const uint8_t pixels[] = { 0, 0, 0, 255, 0, 0, 0, 0, 1 };
        std::copy(pixels, pixels + 9, b->data());
        return b;
    };
    const std::array<Vector2d, 4> corners { { { 1, 2 }, { 3, 2 }, { 1, 0 }, { 3, 0 } } };
    // Set through the returned reference before any upload; the upload must leave it as it is.
    orthos.getTexture(0).opacity = 0.4f;

    // No matte: the buffer as read.
    orthos.uploadTexture(0, corners, nullptr, image());
    const OrthoProjectedTextureOptions::Slot& slot = orthos.getTexture(0);
    ASSERT_TRUE(slot.used && slot.texture);
    EXPECT_EQ(slot.texture->image()->pixelType(), uint32_t(PIXEL_I888));
    EXPECT_EQ(slot.corners[1].x, 3.0);
    EXPECT_EQ(slot.opacity, 0.4f);

    // Black: only the black pixel goes, (0, 0, 1) stays.
    orthos.setMatteColour(0x000000);
    orthos.uploadTexture(0, corners, nullptr, image());
    const ImageBuffer* rgba = orthos.getTexture(0).texture->image();
    // The matte needs an alpha channel, so three bytes per pixel become four. Pixel i has its
    // alpha at 4 * i + 3, hence the offsets 3, 7 and 11 below.
    ASSERT_EQ(rgba->pixelType(), uint32_t(PIXEL_I8888));
    const uint8_t* p = rgba->data();
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(p[7], 255);
    EXPECT_EQ(p[11], 255);
    EXPECT_EQ(p[4], 255); // the colours themselves stay
    // A 4-channel image's own alpha gives way to the matte's.
    orthos.setMatteColour(0xFF0000);
    auto four = std::make_unique<ImageBuffer>(1, 1, PIXEL_I8888);
    const uint8_t red[] = { 255, 0, 0, 200 };
    std::copy(red, red + 4, four->data());
    orthos.uploadTexture(1, corners, nullptr, std::move(four));
    // The pixel (255, 0, 0) equals the matte 0xFF0000, so its alpha drops from 200 to 0.
    EXPECT_EQ(orthos.getTexture(1).texture->image()->data()[3], 0);
    orthos.setMatteColour(-7);
    // The negative value is not stored as given: -7 reads back as -1.
    EXPECT_EQ(orthos.matteColour(), -1);
    orthos.clearTexture(1);
    EXPECT_FALSE(orthos.getTexture(1).used);
    EXPECT_EQ(orthos.getTexture(1).texture, nullptr);
}

TEST_F(TextureSlots, ShaderDefinitionsSizeTheArrays)
{
    // The shader's array sizes must agree with the tables' slot counts, the same 6 and 2 at which
    // the range checks begin to throw.
    EXPECT_EQ(ProjectedTextureOptions::shaderDefinitions(), "#define MAX_PROJECTED_TEXTURES 6\n");
    EXPECT_EQ(OrthoProjectedTextureOptions::shaderDefinitions(), "#define MAX_ORTHO_PROJECTED_TEXTURES 2\n");
}

} // namespace
