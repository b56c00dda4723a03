// The icon factory: images load once per name, misses are cached and
// reported to the providers once, files written later come in through the
// file-update registry, the plain factory keeps its textures within the
// memory limit and the atlas factory packs images into shared pages.
#include "tests/GLTestSupport.h"

#include "engine/render/SHPIconFactory.h"
#include "foundation/FileUpdateJob.h"
#include "foundation/FolderRegistry.h"
#include "engine/gl/TextureAtlas.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/render/LoadTextureMap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the two shared factories, plain and atlas, through real PNG files in a temporary folder,
// which is the one registered image folder. A test writes files, asks a factory for them by leaf
// name and compares the returned pointers, rectangles, byte counts and file-update jobs.
// Factories, folder list and job registry outlive a single test, so SetUp and TearDown both reset
// them; a test that changes more shared state has to reset that too.
class SHPIconFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, but TearDown still runs, so it has
        // to cope with a half-finished setup.
        ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
        ASSERT_TRUE(dir.isValid());
        FolderRegistry::clear();
        FolderRegistry::addFolder(FolderRegistry::Images, dir.path().toStdString());
        // Dropping the registry forgets the jobs of earlier tests, so the job counts below belong
        // to the running test alone.
        FileUpdateJobRegistry::setInstance(nullptr);
        for (bool atlas : { false, true }) {
            shp::SHPIconFactory& factory = shp::SHPIconFactory::instance(atlas);
            factory.clear();
            // Far above what these small images need, so nothing is evicted unless a test lowers
            // the limit. It is set each time because the limit stays on the shared instance and
            // TearDown does not restore it.
            factory.setMemoryLimit(100000000L);
        }
    }
    void TearDown() override
    {
        for (bool atlas : { false, true }) {
            shp::SHPIconFactory& factory = shp::SHPIconFactory::instance(atlas);
            // The listeners and the repaint callback capture locals of the test body by reference.
            // Those locals are gone by now, so the callbacks must be removed before anything can
            // call them again.
            for (auto handle : handles)
                factory.removeListener(handle);
            factory.setRepaint(nullptr);
            factory.clear();
        }
        handles.clear();
        FileUpdateJobRegistry::setInstance(nullptr);
        FolderRegistry::clear();
    }

    // Saves a one-colour PNG, replacing a file of the same name, and returns the full path.
    // notifyFileUpdated takes that path, while getImage takes the leaf name. The check is an
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::string write(const char* name, int width, int height, QRgb colour = qRgba(200, 40, 20, 128))
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path.toStdString();
    }

    // The jobs are looked up by the name given to getImage, not by the full path.
    std::size_t jobsFor(const std::string& leaf) const
    {
        return FileUpdateJobRegistry::instance()->jobs().count(leaf);
    }

    shp::SHPIconFactory& plain() { return shp::SHPIconFactory::instance(false); }

    // Declared first and therefore destroyed last. As a member it also outlives TearDown, so the
    // context still exists when the factories are cleared there.
    testsupport::GLTestContext gl { 16, 16 };
    QTemporaryDir dir;
    std::vector<shp::SHPIconFactory::ListenerHandle> handles;
};

TEST_F(SHPIconFactoryTest, MissingFileAsksOnceRegistersOneJobAndIsFoundWhenReported)
{
    int asked = 0, repaints = 0;
    plain().setRepaint([&] { ++repaints; });
    // This provider answers at once, calling the completion from inside the request. It counts
    // late.png alone because the request for other.png further down reaches it as well.
    handles.push_back(plain().addListener([&](const std::string& name, float priority, auto completion) {
        asked += name == "late.png" ? 1 : 0;
        EXPECT_EQ(priority, 10.0f);
        completion(name);
        return true;
    }));

    float rect[4] = { 9, 9, 9, 9 };
    TextureMapImage* first = plain().getImage("late.png", rect, true);
    EXPECT_EQ(first, plain().placeholder());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(plain().getImage("late.png", rect, true), first);
        // The placeholder comes back although none is asked for, because the first miss was stored
        // with it. A name whose first miss allows no placeholder gives null, as other.png does
        // below.
        EXPECT_EQ(plain().getImage("late.png", rect, false), first) << "the cached miss stands";
    }
    // Seven requests so far, one and then three times two, but the provider heard of the first
    // alone.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(repaints, 1) << "the completion asks for a repaint";
    EXPECT_EQ(jobsFor("late.png"), 1u);
    EXPECT_TRUE(plain().hasFailed("late.png"));
    EXPECT_EQ(plain().memoryUsed(), 0) << "misses are not counted";

    // A miss without placeholder is null.
    EXPECT_EQ(plain().getImage("other.png", rect, false), nullptr);

    // The file arrives and the registry reports it.
    const std::string path = write("late.png", 4, 2);
    // The file must be written before this call. Without the report the stored miss would go on
    // answering for the name.
    FileUpdateJobRegistry::instance()->notifyFileUpdated(path);
    // Filled with nines again so that the checks below prove the successful load wrote the
    // rectangle.
    std::fill(rect, rect + 4, 9.0f);
    TextureMapImage* image = plain().getImage("late.png", rect, true);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image, plain().placeholder());
    EXPECT_EQ(image->getWidth(), 4u);
    EXPECT_EQ(image->getHeight(), 2u);
    EXPECT_EQ(rect[0], 0.0f);
    EXPECT_EQ(rect[1], 0.0f);
    EXPECT_EQ(rect[2], 1.0f);
    EXPECT_EQ(rect[3], 1.0f);
    // Four bytes a pixel: 4 * 2 * 4 = 32.
    EXPECT_EQ(plain().memoryUsed(), 4 * 2 * 4);
    // The reload finds the file on disk, so no provider is asked again.
    EXPECT_EQ(asked, 1);
    EXPECT_NE(image->bind(), 0u);
    // The placeholder survives it all.
    ASSERT_NE(plain().placeholder(), nullptr);
    EXPECT_EQ(plain().placeholder()->getWidth(), 2u);
}

TEST_F(SHPIconFactoryTest, EmptyNameNeverTouchesTheDiskOrTheProviders)
{
    int asked = 0;
    handles.push_back(plain().addListener([&](const std::string&, float, auto) {
        ++asked;
        return false;
    }));
    float rect[4];
    EXPECT_EQ(plain().getImage("", rect, true), plain().placeholder());
    EXPECT_EQ(plain().getImage("", rect, true), plain().placeholder());
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(FileUpdateJobRegistry::instance()->jobs().empty());
    EXPECT_FALSE(plain().isWatched(""));
    // Unlike a missing file, the empty name leaves no failed entry behind, even after two
    // requests.
    EXPECT_FALSE(plain().hasFailed(""));
}

TEST_F(SHPIconFactoryTest, LoadsOnceAndKeepsAlpha)
{
    write("icon.png", 3, 5, qRgba(10, 200, 30, 64));
    float rect[4];
    TextureMapImage* image = plain().getImage("icon.png", rect, true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(plain().getImage("icon.png", rect, true), image);
    EXPECT_EQ(image->getFormat(), unsigned(GL_RGBA));
    // 3 * 5 * 4 = 60 bytes, so the sides are not rounded up to powers of two; 4 by 8 would count
    // 128.
    EXPECT_EQ(plain().memoryUsed(), 3 * 5 * 4);
    EXPECT_EQ(jobsFor("icon.png"), 1u);
}

// An image decoded on another thread enters the plain factory as if
// getImage had loaded it; a name already there keeps its image.
TEST_F(SHPIconFactoryTest, AdoptedImageIsCachedCountedAndWatched)
{
    write("adopted.png", 4, 2);
    std::unique_ptr<TextureMapImage> decoded;
    // The worker thread has no GL context of its own, so decoding must manage without one. join()
    // ends the write to decoded before this thread reads it.
    std::thread([&decoded] { decoded = loadLocatedTextureMapImage("adopted.png", TextureMap::OwnsData); }).join();
    ASSERT_NE(decoded, nullptr);
    // Taken before the move, which leaves decoded empty; the address then shows that the factory
    // kept this very object.
    TextureMapImage* raw = decoded.get();
    EXPECT_EQ(plain().adoptImage("adopted.png", std::move(decoded)), raw);
    float rect[4];
    EXPECT_EQ(plain().getImage("adopted.png", rect, true), raw);
    EXPECT_EQ(plain().memoryUsed(), 4 * 2 * 4);
    EXPECT_EQ(jobsFor("adopted.png"), 1u);
    EXPECT_EQ(plain().recentNames(), std::list<std::string>({ "adopted.png" }));

    // A second image for the name is dropped; so is any for the atlas
    // factory, "" and a null image.
    EXPECT_EQ(plain().adoptImage("adopted.png", loadLocatedTextureMapImage("adopted.png", TextureMap::OwnsData)), raw);
    EXPECT_EQ(plain().memoryUsed(), 4 * 2 * 4);
    shp::SHPIconFactory& atlas = shp::SHPIconFactory::instance(true);
    EXPECT_EQ(atlas.adoptImage("adopted.png", loadLocatedTextureMapImage("adopted.png", TextureMap::OwnsData)), nullptr);
    EXPECT_FALSE(atlas.contains("adopted.png"));
    EXPECT_EQ(plain().adoptImage("", loadLocatedTextureMapImage("adopted.png", TextureMap::OwnsData)), nullptr);
    EXPECT_EQ(plain().adoptImage("none.png", nullptr), nullptr);
    EXPECT_FALSE(plain().contains("none.png"));
    // The one entry is adopted.png; the refused calls left nothing behind.
    EXPECT_EQ(plain().size(), 1u);
}

// Images decoded ahead on their own thread are taken by the first getImage
// of their name, as if it had loaded them; what nobody asks for stays out
// of the factory.
TEST_F(SHPIconFactoryTest, PrefetchedImagesAreTakenWhenAskedFor)
{
    write("rose.png", 8, 8, qRgba(0, 0, 255, 255));
    write("logo.png", 6, 4);
    write("unused.png", 2, 2);
    plain().prefetch({ "rose.png", "missing.png", "logo.png", "unused.png", "" });
    // True straight after the call, whether or not the decoding has finished.
    EXPECT_TRUE(plain().hasPrefetched());
    // The first request waits for the decoding and takes its image.
    float rect[4] = { -1, -1, -1, -1 };
    TextureMapImage* rose = plain().getImage("rose.png", rect, true);
    ASSERT_NE(rose, nullptr);
    EXPECT_EQ(rose->getWidth(), 8u);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float> { 0, 0, 1, 1 }));
    EXPECT_EQ(plain().getImage("rose.png", rect, true), rose);
    EXPECT_EQ(jobsFor("rose.png"), 1u);
    // 8 * 8 * 4 = 256 is rose.png alone. Images still waiting to be taken do not count towards the
    // memory used.
    EXPECT_EQ(plain().memoryUsed(), 8 * 8 * 4);

    // A name that did not decode is loaded (and missed) as without a
    // prefetch: the placeholder, remembered as failed.
    EXPECT_EQ(plain().getImage("missing.png", rect, true), plain().placeholder());
    EXPECT_TRUE(plain().hasFailed("missing.png"));

    EXPECT_NE(plain().getImage("logo.png", rect, false), nullptr);
    EXPECT_FALSE(plain().contains("unused.png"));
    // Two images and the remembered miss of missing.png, which is an entry too.
    EXPECT_EQ(plain().size(), 3u);
    // unused.png has not been taken yet, so there is still something to drop.
    EXPECT_TRUE(plain().hasPrefetched());
    plain().dropPrefetched();
    EXPECT_FALSE(plain().hasPrefetched());
    // Asked for after the drop, it is read then.
    write("unused.png", 3, 3);
    TextureMapImage* unused = plain().getImage("unused.png", rect, false);
    ASSERT_NE(unused, nullptr);
    // The prefetched picture was 2 wide, so a width of 3 proves that the file was read anew after
    // the drop.
    EXPECT_EQ(unused->getWidth(), 3u);

    // The atlas factory places its own images.
    shp::SHPIconFactory& atlas = shp::SHPIconFactory::instance(true);
    atlas.prefetch({ "rose.png" });
    EXPECT_FALSE(atlas.hasPrefetched());
}

TEST_F(SHPIconFactoryTest, LimitBelowOneImageEvictsTheLeastRecentlyFoundName)
{
    write("a.png", 4, 4);
    write("b.png", 4, 4);
    write("c.png", 4, 4);
    write("d.png", 4, 4);
    // Ten bytes, while a single 4 by 4 image takes 4 * 4 * 4 = 64, so every load here ends above
    // the limit.
    plain().setMemoryLimit(10);
    float rect[4];
    // No name has been found twice: nothing to evict, nothing fails.
    ASSERT_NE(plain().getImage("a.png", rect), nullptr);
    ASSERT_NE(plain().getImage("b.png", rect), nullptr);
    EXPECT_TRUE(plain().contains("a.png"));
    EXPECT_TRUE(plain().contains("b.png"));
    // 128 bytes against a limit of 10: without a candidate to evict, the limit gives way and the
    // images stay.
    EXPECT_EQ(plain().memoryUsed(), 2 * 64);

    // Found again: a, then b (b is the most recent); a miss and the
    // placeholder are no candidates.
    plain().getImage("a.png", rect);
    plain().getImage("b.png", rect);
    EXPECT_EQ(plain().getImage("missing.png", rect, true), plain().placeholder());
    // The second request hits the stored miss, which would list the name if misses were
    // candidates.
    plain().getImage("missing.png", rect, true);
    EXPECT_EQ(plain().recentNames(), (std::list<std::string> { "b.png", "a.png" }));

    ASSERT_NE(plain().getImage("c.png", rect), nullptr);
    EXPECT_FALSE(plain().contains("a.png")) << "the least recently found name goes";
    EXPECT_TRUE(plain().contains("b.png"));
    EXPECT_TRUE(plain().contains("c.png"));
    EXPECT_TRUE(plain().contains("missing.png"));
    // Loading c.png brings 128 to 192 and evicting a.png takes it back to 128. That is still above
    // 10, yet b.png stays: this load costs one name and does not evict until the limit is met.
    EXPECT_EQ(plain().memoryUsed(), 2 * 64);
    EXPECT_EQ(plain().recentNames(), (std::list<std::string> { "c.png", "b.png" }));
    ASSERT_NE(plain().placeholder(), nullptr);

    // An evicted name loads again when asked for.
    EXPECT_NE(plain().getImage("a.png", rect), nullptr);
}

TEST_F(SHPIconFactoryTest, ForcedReloadReplacesTheImageWithAccountingAndDeletesTheOldTexture)
{
    const std::string path = write("swap.png", 2, 2);
    float rect[4];
    TextureMapImage* before = plain().getImage("swap.png", rect);
    ASSERT_NE(before, nullptr);
    // The GL name is saved now because the reload replaces the image; before must not be used
    // after that.
    const GLuint oldName = before->bind();
    ASSERT_NE(oldName, 0u);
    EXPECT_EQ(plain().memoryUsed(), 16);

    write("swap.png", 8, 4);
    FileUpdateJobRegistry::instance()->notifyFileUpdated(path);
    TextureMapImage* after = plain().getImage("swap.png", rect);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->getWidth(), 8u);
    // 8 * 4 * 4 = 128; with the old 16 bytes left in, it would be 144.
    EXPECT_EQ(plain().memoryUsed(), 8 * 4 * 4) << "the old image no longer counts";
    // Checked before this test binds the new image, since GL may give a freed name to a new
    // texture and the check would then find that one.
    EXPECT_FALSE(glIsTexture(oldName)) << "the replaced texture is deleted";

    // A reload that fails keeps the entry.
    QFile::remove(QString::fromStdString(path));
    FileUpdateJobRegistry::instance()->notifyFileUpdated(path);
    // The same pointer as before, so a failed reload neither drops the image nor turns the name
    // into a miss.
    EXPECT_EQ(plain().getImage("swap.png", rect), after);
    EXPECT_EQ(plain().memoryUsed(), 8 * 4 * 4);
}

TEST_F(SHPIconFactoryTest, AtlasNamesSharePageWithTwoRectangles)
{
    write("n1.png", 16, 8);
    write("n2.png", 8, 8);
    shp::SHPIconFactory& atlas = shp::SHPIconFactory::instance(true);
    ASSERT_TRUE(atlas.usesAtlas());
    float r1[4], r2[4];
    TextureMapImage* a = atlas.getImage("n1.png", r1);
    TextureMapImage* b = atlas.getImage("n2.png", r2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b) << "one page";
    // The size is that of the page, not of the icon, so a caller needs the rectangle to find its
    // image.
    EXPECT_EQ(a->getWidth(), 1024u);
    EXPECT_NE(std::vector<float>(r1, r1 + 4), std::vector<float>(r2, r2 + 4));
    // The rectangle holds the lower corner and then the upper one, as fractions of the page: 16
    // pixels of 1024 are 0.015625 wide, and 8 pixels are 0.0078125 high.
    EXPECT_FLOAT_EQ(r1[2] - r1[0], 16.0f / 1024.0f);
    EXPECT_FLOAT_EQ(r2[3] - r2[1], 8.0f / 1024.0f);
    // A hit copies the rectangle.
    float again[4];
    EXPECT_EQ(atlas.getImage("n2.png", again), b);
    EXPECT_EQ(std::vector<float>(again, again + 4), std::vector<float>(r2, r2 + 4));
}

TEST_F(SHPIconFactoryTest, ProvidersLatestFirstUntilOneTakesTheRequest)
{
    std::vector<std::string> order;
    handles.push_back(plain().addListener([&](const std::string&, float, auto) {
        order.push_back("first");
        return true;
    }));
    handles.push_back(plain().addListener([&](const std::string&, float, auto) {
        order.push_back("second");
        return false;
    }));
    // Kept out of handles because the test removes this listener itself halfway through.
    const auto third = plain().addListener([&](const std::string&, float, auto) {
        order.push_back("third");
        return true;
    });
    // Called directly, without getImage, so no stored miss stands in the way and the same name can
    // be announced twice.
    plain().notifyListeners("x.png", 10.0f);
    EXPECT_EQ(order, (std::vector<std::string> { "third" }));
    plain().removeListener(third);
    order.clear();
    plain().notifyListeners("x.png", 10.0f);
    // second is asked first and declines by returning false, so the request goes on to first.
    EXPECT_EQ(order, (std::vector<std::string> { "second", "first" }));
}

TEST_F(SHPIconFactoryTest, NamesThatLeaveTheImageFoldersAreNotHandedToProviders)
{
    std::vector<std::string> asked;
    handles.push_back(plain().addListener([&](const std::string& name, float, auto) {
        asked.push_back(name);
        return true;
    }));
    // A name is refused when ".." is a whole path component, with either kind of slash as
    // separator, or when it starts at a root, a server share or a drive. "..hut.png" is handed on
    // because its dots are just part of a longer file name.
    const struct {
        const char* name;
        bool handed;
    } cases[] = {
        { "hut.png", true },
        { "icons/hut.png", true },
        { "..hut.png", true },
        { "../hut.png", false },
        { "icons/../../etc/passwd", false },
        { "icons\\..\\hut.png", false },
        { "..", false },
        { "/etc/passwd", false },
        { "\\\\server\\share\\x.png", false },
        { "C:\\images\\x.png", false },
    };
    for (const auto& c : cases) {
        asked.clear();
        float rect[4];
        // The names all differ, so each request is a first one; a repeated name would be answered
        // by its stored miss and the provider would not hear of it.
        plain().getImage(c.name, rect, true);
        EXPECT_EQ(asked.size(), c.handed ? 1u : 0u) << c.name;
        // The static check must agree with what getImage really hands on.
        EXPECT_EQ(shp::SHPIconFactory::isFetchableName(c.name), c.handed) << c.name;
    }
}

} // namespace
