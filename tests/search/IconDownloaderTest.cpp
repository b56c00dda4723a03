// The pictures of search results against the service fake on 127.0.0.1:
// cache file names, one download per URL, forgotten objects, a cached file
// that is no picture, and every kind of bad answer (the object keeps its
// URL, one log line, a later request tries again).
#include "SearchPictureTestSupport.h"
#include "SearchTestSupport.h"

#include "shapelib/SHPObjectDataPort.h"
#include "terrain/search/SHPObjectIconDownloader.h"
#include "tests/CapturedLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using GeoDataImport::SHPObjectIconDownloader;
using GeoDataImport::loadedSearchImages;
using searchtest::count;

namespace {

std::string fileName(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

std::string reference(shp::SHPObject* object)
{
    return object->dataPort()->getItemIcon();
}

struct PictureFixture : testing::Test {
    QTemporaryDir cache;
    searchtest::ServiceFakeProcess fake;
    searchtest::ResultObjects results;

    void SetUp() override { searchtest::configure({ { "SEARCH/ICON_DOWNLOAD_TIMEOUT_MS", "1500" } }); }
    std::string url(const std::string& name) const
    {
        return "http://127.0.0.1:" + std::to_string(fake.port()) + "/images/" + name;
    }
    std::string folder() const { return cache.path().toStdString(); }
    static void settle(SHPObjectIconDownloader& icons)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return icons.pendingDownloads() == 0; }, 30000));
    }
};

TEST(IconCacheName, FromTheWholeUrl)
{
    const struct {
        const char* url;
        const char* ending;
    } cases[] = {
        { "http://a.example/pics/photo.JPG", "-photo.JPG.jpg" },
        { "http://a.example/pics/photo.jpg", "-photo.jpg" },
        { "http://a.example/pics/map.png", "-map.png" },
        { "http://a.example/show.php?id=3&size=s", "-show.php_id=3_size=s.jpg" },
        { "http://a.example/a/..", "-...jpg" },
        { "no-slash", "-no-slash.jpg" },
    };
    for (const auto& c : cases) {
        const std::string name = SHPObjectIconDownloader::cacheFileName("/tmp/cache", c.url);
        EXPECT_EQ(name.rfind("/tmp/cache/", 0), 0u) << c.url << " -> " << name;
        EXPECT_EQ(fileName(name).find('/'), std::string::npos);
        EXPECT_EQ(fileName(name).substr(16), c.ending) << c.url;
    }
    // The same last part under two addresses: two files.
    EXPECT_NE(SHPObjectIconDownloader::cacheFileName("/tmp/cache", "http://a.example/x/photo.jpg"),
        SHPObjectIconDownloader::cacheFileName("/tmp/cache", "http://b.example/x/photo.jpg"));
}

TEST_F(PictureFixture, TwoObjectsOneUrlOneDownload)
{
    fake.answer("images/hut.png", searchtest::pictureBytes(40, 30, Qt::red));
    SHPObjectIconDownloader icons(folder());
    shp::SHPObject* a = results.add("A", url("hut.png"));
    shp::SHPObject* b = results.add("B", url("hut.png"));
    icons.requestIcon(a);
    icons.requestIcon(b);
    settle(icons);

    EXPECT_EQ(icons.downloadsStarted(), 1);
    EXPECT_EQ(count(fake.requests(), "/images/hut.png"), 1u);
    const std::string file = SHPObjectIconDownloader::cacheFileName(folder(), url("hut.png"));
    EXPECT_EQ(reference(a), file);
    EXPECT_EQ(reference(b), file);
    ASSERT_EQ(loadedSearchImages().count(file), 1u);
    EXPECT_EQ(loadedSearchImages()[file].size(), QSize(40, 30));

    // Asked again (its reference is our file now): at once, no download.
    icons.requestIcon(a);
    EXPECT_EQ(reference(a), file);
    // A new object with the known URL: from the cache, no download.
    shp::SHPObject* c = results.add("C", url("hut.png"));
    icons.requestIcon(c);
    EXPECT_EQ(reference(c), file);
    EXPECT_EQ(icons.downloadsStarted(), 1);
}

TEST_F(PictureFixture, AForgottenObjectGetsNothing)
{
    fake.answer("images/inn.png", searchtest::pictureBytes(20, 20, Qt::blue));
    SHPObjectIconDownloader icons(folder());
    shp::SHPObject* kept = results.add("kept", url("inn.png"));
    shp::SHPObject* forgotten = results.add("forgotten", url("inn.png"));
    icons.requestIcon(kept);
    icons.requestIcon(forgotten);
    icons.forgetObject(forgotten);
    settle(icons);
    EXPECT_NE(reference(kept), url("inn.png"));
    EXPECT_EQ(reference(forgotten), url("inn.png"));
}

TEST_F(PictureFixture, ACachedFileThatIsNoPictureIsFetchedAgain)
{
    fake.answer("images/lake.png", searchtest::pictureBytes(16, 8, Qt::green));
    const std::string file = SHPObjectIconDownloader::cacheFileName(folder(), url("lake.png"));
    {
        QFile broken(QString::fromStdString(file));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("<html>not a picture</html>");
    }
    SHPObjectIconDownloader icons(folder());
    shp::SHPObject* object = results.add("lake", url("lake.png"));
    icons.requestIcon(object);
    settle(icons);
    EXPECT_EQ(icons.downloadsStarted(), 1);
    EXPECT_EQ(reference(object), file);
    EXPECT_EQ(QImage(QString::fromStdString(file)).size(), QSize(16, 8));

    // A good cached file is taken without asking (a new downloader: a new run).
    SHPObjectIconDownloader nextRun(folder());
    shp::SHPObject* again = results.add("lake again", url("lake.png"));
    nextRun.requestIcon(again);
    EXPECT_EQ(nextRun.downloadsStarted(), 0);
    EXPECT_EQ(reference(again), file);
}

// Bad answers: the object keeps its URL (the list shows the placeholder),
// one log line names the picture, nothing is cached, and a later request
// asks again once the service has the picture.
TEST_F(PictureFixture, BadAnswersKeepTheDefaultAndAreTriedAgain)
{
    fake.answer("images/slow.png", searchtest::pictureBytes(64, 64, Qt::yellow));
    fake.answer("images/slow.png.stall", "");
    fake.answer("images/text.jpg", "this is no picture at all");
    fake.answer("images/huge.png", searchtest::pictureBytes(5000, 10, Qt::gray));
    const struct {
        std::string name;
        std::string address;
        bool fetches; // a download is tried
    } cases[] = {
        { "missing", url("missing.png"), true },
        { "stalls", url("slow.png"), true },
        { "no picture", url("text.jpg"), true },
        { "too many pixels", url("huge.png"), true },
        { "another scheme", "file:///etc/passwd", false },
        { "ftp", "ftp://127.0.0.1/x.png", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SHPObjectIconDownloader icons(folder());
        shp::SHPObject* object = results.add(c.name, c.address);
        std::string log;
        {
            testsupport::CapturedLog captured(50);
            icons.requestIcon(object);
            settle(icons);
            log = captured.take();
        }
        EXPECT_EQ(reference(object), c.address);
        EXPECT_EQ(count(log, "Image not loadable"), 1u) << log;
        EXPECT_EQ(icons.downloadsStarted(), c.fetches ? 1 : 0);
        if (!c.fetches)
            continue;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(SHPObjectIconDownloader::cacheFileName(folder(), c.address))));
        // The next search asks again.
        icons.requestIcon(object);
        settle(icons);
        EXPECT_EQ(icons.downloadsStarted(), 2);
    }
    // Once the service answers with a picture, the retry brings it.
    fake.answer("images/missing.png", searchtest::pictureBytes(10, 10, Qt::black));
    SHPObjectIconDownloader icons(folder());
    shp::SHPObject* object = results.add("arrives", url("missing.png"));
    icons.requestIcon(object);
    settle(icons);
    EXPECT_EQ(reference(object), SHPObjectIconDownloader::cacheFileName(folder(), url("missing.png")));
}

TEST_F(PictureFixture, AnAnswerAboveTheSizeLimitIsRefused)
{
    searchtest::configure({ { "SEARCH/ICON_DOWNLOAD_MAX_BYTES", "1000" } });
    fake.answer("images/big.jpg", std::string(5000, 'x'));
    SHPObjectIconDownloader icons(folder());
    shp::SHPObject* object = results.add("big", url("big.jpg"));
    testsupport::CapturedLog captured(50);
    icons.requestIcon(object);
    settle(icons);
    const std::string log = captured.take();
    EXPECT_EQ(reference(object), url("big.jpg"));
    EXPECT_NE(log.find("larger than 1000 bytes"), std::string::npos) << log;
}

} // namespace
