// The icon texture cache: an image is loaded once by name and kept, with the
// whole texture as its rectangle; a missing or unreadable file gives no
// texture and one warning per name, and is tried again on the next request,
// so that a file written later is picked up.
#include "tests/GLTestSupport.h"

#include "engine/render/SHPIconTextureCache.h"
#include "foundation/FolderRegistry.h"
#include "terrain-support/TextureMap.h"
#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <string>

namespace {

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(SHPIconTextureCache, LoadsOnceReportsFailuresOnceAndPicksUpLateFiles)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    QTemporaryDir dir;
    FolderRegistry::clear();
    FolderRegistry::addFolder(FolderRegistry::Images, dir.path().toStdString());
    shp::SHPIconTextureCache& cache = shp::SHPIconTextureCache::instance();
    cache.clear();

    QFile broken(dir.filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\x89PNG\r\n\x1a\n truncated");
    broken.close();

    float rect[4] = { 9, 9, 9, 9 };
    {
        testsupport::CapturedLog log(1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cache.getImage("late.png", rect, 0), nullptr);
            EXPECT_EQ(cache.getImage("broken.png", rect, 0), nullptr);
        }
        EXPECT_EQ(cache.getImage("", rect, 0), nullptr);
        const std::string lines = log.take();
        EXPECT_EQ(occurrences(lines, "Icon image not found in the image folders: late.png"), 1u) << lines;
        EXPECT_EQ(occurrences(lines, "Icon image could not be read: "), 1u) << lines;
        EXPECT_EQ(occurrences(lines, "broken.png"), 1u) << lines;
    }
    EXPECT_EQ(cache.size(), 0u);

    // Written later: found, loaded once, kept; the rectangle is the whole
    // texture.
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 128));
    ASSERT_TRUE(image.save(dir.filePath("late.png")));
    gl.bind();
    TextureMap* texture = cache.getImage("late.png", rect, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(rect[0], 0.0f);
    EXPECT_EQ(rect[1], 0.0f);
    EXPECT_EQ(rect[2], 1.0f);
    EXPECT_EQ(rect[3], 1.0f);
    EXPECT_NE(texture->bind(), 0u);
    EXPECT_EQ(cache.getImage("late.png", rect, 0), texture);
    EXPECT_EQ(cache.size(), 1u);

    // After clearing, a failure is reported again.
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    {
        testsupport::CapturedLog log(1);
        EXPECT_EQ(cache.getImage("broken.png", rect, 0), nullptr);
        EXPECT_EQ(occurrences(log.take(), "broken.png"), 1u);
    }
    FolderRegistry::clear();
}

} // namespace
