// The satellite trackers' message feed: lists read from downloads and
// cache files into the record set, the cache written back, the skip list,
// the tracker list and broken lists (the fetch from the service is the
// tracker panel's test).

#include "foundation/Environment.h"
#include "terrain/search/tracker/SpotMessageListXml.h"
#include "terrain/search/tracker/SpotRecordFilter.h"
#include "terrain/search/tracker/SpotTrackerList.h"
#include "tests/CapturedLog.h"
#include "tests/search/SpotTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <optional>
#include <sstream>

using spottest::Message;
using spottest::messageList;

namespace {

// The identifier is also the cache file's base name: the file on disk is this text plus ".xml",
// and the error lines for broken lists start their reason with it.
const char* const kTracker = "0aBcDeFgHiJ";

// The path lies below the home of the current SpotScope, so a test creates its scope first and
// asks for the path afterwards.
std::string cachePath(const std::string& trackerId = kTracker)
{
    return SpotMessageListXml::cacheFilePath(trackerId);
}

// A file that cannot be opened gives an empty text, just as an empty file does. A caller that has
// to tell the two apart must ask for the file's existence separately, as the test without a cache
// file does.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next call reads it. An existing file is replaced; a missing folder is not created.
void writeSpotText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Counts matches that do not overlap, because the search goes on behind the last match: "aa" is
// found twice in "aaaa". The part must not be empty, or the search position would not advance and
// the loop would not end.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// A record as "yyyy-MM-dd HH:mm lat esn detail".
std::string describe(const SpotRecord& r)
{
    char lat[32];
    // Four fixed decimals make the expected texts predictable: 47.1 becomes "47.1000". Latitudes
    // that differ further behind the point look alike here, so exact values need a comparison of
    // the fields themselves.
    std::snprintf(lat, sizeof lat, "%.4f", r.latitude);
    // The blank before the detail is written even when there is no detail, which is why many
    // expected texts end in a space. Longitude, esnName and lastTime are left out, so equal
    // descriptions do not prove equal records.
    return QDateTime(r.date, r.firstTime).toString("yyyy-MM-dd HH:mm").toStdString() + " " + lat + " " + r.esn + " "
        + r.messageDetail;
}

// Keeps the set's own order, so comparing two of these lists checks the sorting as well as the
// content.
std::vector<std::string> describe(const SpotRecordSet& set)
{
    std::vector<std::string> out;
    for (const SpotRecord& r : set)
        out.push_back(describe(r));
    return out;
}

// One row of the merge table: the cache and download that go in, then the set, the growth flag and
// the cache text that must come out.
struct FeedCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    std::optional<std::vector<Message>> cache; // none: no cache file
    std::vector<Message> download;
    bool caching;
    std::vector<std::string> records;
    // Whether the merge brought a record that the cache did not supply. One cached message and a
    // download from the same minute give false, though the set is not empty.
    bool grew;
    // This list and the next are looked at when caching is on; with caching off the whole file is
    // compared with its former text instead.
    std::vector<std::string> cacheHolds; // texts the cache file holds afterwards
    std::vector<std::string> cacheLacks;
};

class SpotFeedTable : public testing::TestWithParam<FeedCase> { };

// Puts the cache file in place, merges the download into a set that already holds a stray record,
// then checks the set, the growth flag and the file. The stray record would appear as an
// additional line if the merge kept it.
TEST_P(SpotFeedTable, MergesDownloadWithCache)
{
    const FeedCase& c = GetParam();
    spottest::SpotScope scope({ { "SPOTFINDER/LOCAL_CACHING_ENABLED", c.caching ? "true" : "false" } });
    std::string cacheBefore;
    if (c.cache) {
        cacheBefore = messageList(*c.cache);
        writeSpotText(cachePath(), cacheBefore);
    }
    SpotRecordSet set;
    set.insert(SpotRecord()); // emptied first
    const bool grew = SpotMessageListXml::merge(set, kTracker, messageList(c.download)).grew;
    EXPECT_EQ(describe(set), c.records);
    EXPECT_EQ(grew, c.grew);
    const std::string cache = readText(cachePath());
    // With caching off the file must be unchanged byte for byte, and reading it back into the same
    // set would make no sense, so the case ends here.
    if (!c.caching) {
        EXPECT_EQ(cache, cacheBefore) << "caching off neither reads nor writes the cache";
        return;
    }
    for (const std::string& part : c.cacheHolds)
        EXPECT_NE(cache.find(part), std::string::npos) << part << " in\n" << cache;
    for (const std::string& part : c.cacheLacks)
        EXPECT_EQ(cache.find(part), std::string::npos) << part << " in\n" << cache;
    // The cache reads back into the same set.
    SpotRecordSet again;
    ASSERT_TRUE(SpotMessageListXml::readCache(again, kTracker));
    EXPECT_EQ(describe(again), describe(set));
}

// Messages are told apart by the minute. In CachedWinsOverDownloaded the cache has 10:37:05 at
// 46.0 and the download 10:37:40 at 47.0: both are 10:37, the cached one stays, and the message of
// 10:40 makes two. In ThirdWithoutEsnKeepsTwo reading ends at the broken third message, so the
// sound fourth one of 10:30 is missing too and totalCount is 2. A Message that gives just its time
// gets latitude 47.2 and esn 0-7654321.
INSTANTIATE_TEST_SUITE_P(Feed, SpotFeedTable,
    testing::Values(FeedCase { "TwoInOneMinuteKeepTheFirst", std::nullopt,
                        { { "2013-05-21T10:37:12+0000", 47.1 }, { "2013-05-21T10:37:48+0000", 47.9 } }, true,
                        { "2013-05-21 10:37 47.1000 0-7654321 " }, true, { "<totalCount>1</totalCount>" }, { "47.9" } },
        FeedCase { "CachedWinsOverDownloaded", std::vector<Message> { { "2013-05-21T10:37:05+0000", 46.0 } },
            { { "2013-05-21T10:37:40+0000", 47.0 }, { "2013-05-21T10:40:00+0000", 47.5 } }, true,
            { "2013-05-21 10:37 46.0000 0-7654321 ", "2013-05-21 10:40 47.5000 0-7654321 " }, true,
            { "<totalCount>2</totalCount>", "<timestamp>2013-05-21T10:37</timestamp>",
                "<timestamp>2013-05-21T10:40</timestamp>" },
            {} },
        FeedCase { "NothingNewDoesNotGrow", std::vector<Message> { { "2013-05-21T10:37:05+0000" } },
            { { "2013-05-21T10:37:59+0000" } }, true, { "2013-05-21 10:37 47.2000 0-7654321 " }, false, {}, {} },
        FeedCase { "WithoutDetailKeptAndWrittenWithout", std::nullopt,
            { { "2013-05-21T10:37:12+0000", 47.2, 11.5, "0-1", "Alles gut" }, { "2013-05-21T11:00:00+0000" } }, true,
            { "2013-05-21 10:37 47.2000 0-1 Alles gut", "2013-05-21 11:00 47.2000 0-7654321 " }, true,
            { "<messageDetail>Alles gut</messageDetail>" }, { "<messageDetail></messageDetail>", "<messageDetail/>" } },
        FeedCase { "SecondsAndZoneIgnored", std::nullopt, { { "2013-05-21T10:37:12+0000" } }, true,
            { "2013-05-21 10:37 47.2000 0-7654321 " }, true, { "<timestamp>2013-05-21T10:37</timestamp>" }, {} },
        FeedCase { "ThirdWithoutEsnKeepsTwo", std::nullopt,
            { { "2013-05-21T10:00:00+0000" }, { "2013-05-21T10:10:00+0000" },
                { "2013-05-21T10:20:00+0000", 47.2, 11.5, "", "", false }, { "2013-05-21T10:30:00+0000" } },
            true, { "2013-05-21 10:00 47.2000 0-7654321 ", "2013-05-21 10:10 47.2000 0-7654321 " }, true,
            { "<totalCount>2</totalCount>" }, {} },
        FeedCase { "CacheFileIsUtf8WithTotalCount", std::vector<Message> { { "2013-05-20T08:00:00+0000" } },
            { { "2013-05-21T10:00:00+0000" }, { "2013-05-22T10:00:00+0000" } }, true,
            { "2013-05-20 08:00 47.2000 0-7654321 ", "2013-05-21 10:00 47.2000 0-7654321 ",
                "2013-05-22 10:00 47.2000 0-7654321 " },
            true, { "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<messageList><totalCount>3</totalCount>" }, {} },
        FeedCase { "CachingOffReadsAndWritesNothing", std::vector<Message> { { "2013-05-20T08:00:00+0000" } },
            { { "2013-05-21T10:00:00+0000" } }, false, { "2013-05-21 10:00 47.2000 0-7654321 " }, true, {}, {} }),
    [](const testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

TEST(SpotFeed, CachingOffWithoutCacheFileLeavesNone)
{
    spottest::SpotScope scope({ { "SPOTFINDER/LOCAL_CACHING_ENABLED", "0" } });
    testsupport::CapturedLog log(100);
    SpotRecordSet set;
    EXPECT_TRUE(SpotMessageListXml::merge(set, kTracker, messageList({ { "2013-05-21T10:00:00+0000" } })).grew);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(cachePath())));
    EXPECT_EQ(log.take().find("[e]"), std::string::npos) << "no cache, no complaint";
}

TEST(SpotFeed, CacheStartsWithDeclarationAndCountsItsMessages)
{
    spottest::SpotScope scope;
    SpotRecordSet set;
    SpotMessageListXml::merge(set, kTracker,
        messageList(
            { { "2013-05-21T10:00:00+0000" }, { "2013-05-21T10:05:00+0000" }, { "2013-05-21T10:09:00+0000" } }));
    const std::string cache = readText(cachePath());
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // asks whether the text begins with the declaration.
    EXPECT_EQ(cache.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << cache;
    EXPECT_NE(cache.find("<totalCount>3</totalCount>"), std::string::npos);
    // The closing bracket belongs to the search text: without it the tags messageList and
    // messageDetail would be counted as well.
    EXPECT_EQ(count(cache, "<message>"), 3u);
    EXPECT_EQ(QFileInfo(QString::fromStdString(cachePath())).absolutePath(),
        QDir(QString::fromStdString(getAppDataDirectory())).filePath("spotcache"))
        << "the cache lies in the per-user application-data folder";
    EXPECT_EQ(cachePath().rfind(scope.home() + "/", 0), 0u) << cachePath();
}

// A list read, written and read again gives the same set: texts with
// markup characters, white space and letters beyond ASCII, coordinates to
// the last digit, dates across years.
TEST(SpotFeed, ReadWriteReadGivesTheSameSet)
{
    spottest::SpotScope scope;
    std::vector<Message> messages = {
        { "1999-12-31T23:59:59+0100", -33.8567844, 151.213108, " esn <&> 'x' \"y\" ",
            "Gr\xC3\xBC\xC3\x9F"
            "e & <Alm>" },
        { "2013-05-21T00:00:00+0000", 47.123456789012345, 11.987654321098765, "0-1", "  zwei  Leerzeichen  " },
        { "2013-05-21T10:37:12+0000", 0.0, -0.0, "0-2", "" },
        { "2038-01-19T03:14:07+0000", 89.99999999, -179.99999999, "\xE2\x82\xAC", "Zeile 1\nZeile 2" },
    };
    std::string list = messageList(messages);
    // Markup characters as the service escapes them.
    const auto escape = [](std::string text) {
        // Builds a new text character by character, so the ampersand of a replacement such as
        // "&lt;" is not escaped a second time.
        std::string out;
        for (char c : text)
            out += c == '<' ? "&lt;"
                : c == '>'  ? "&gt;"
                : c == '&'  ? "&amp;"
                : c == '"'  ? "&quot;"
                : c == '\'' ? "&apos;"
                            : std::string(1, c);
        return out;
    };
    for (Message& m : messages) {
        m.esn = escape(m.esn);
        m.detail = escape(m.detail);
    }
    list = messageList(messages);
    SpotRecordSet first;
    ASSERT_TRUE(SpotMessageListXml::read(first, list, "test"));
    // The four messages lie in four different minutes, so none is dropped as a duplicate.
    ASSERT_EQ(first.size(), 4u);
    // The set is ordered by date, so its first record is the message of 1999. Its texts must come
    // back unescaped and with the blanks at both ends.
    EXPECT_EQ(first.begin()->esn, " esn <&> 'x' \"y\" ");
    EXPECT_EQ(first.begin()->messageDetail,
        "Gr\xC3\xBC\xC3\x9F"
        "e & <Alm>");
    const std::string written = SpotMessageListXml::write(first);
    SpotRecordSet second;
    ASSERT_TRUE(SpotMessageListXml::read(second, written, "written")) << written;
    ASSERT_EQ(second.size(), first.size()) << written;
    // Walks both sets in step and tests one end; the equal sizes asserted above keep the second
    // iterator in range.
    for (auto a = first.begin(), b = second.begin(); a != first.end(); ++a, ++b) {
        EXPECT_EQ(a->esn, b->esn);
        EXPECT_EQ(a->esnName, b->esnName);
        // Both sides are parsed values: the second reading is held against the first, not against
        // the numbers in the table above. No tolerance is allowed, so the writer must put out
        // enough digits to restore the same value.
        EXPECT_EQ(a->latitude, b->latitude) << "exactly";
        EXPECT_EQ(a->longitude, b->longitude) << "exactly";
        EXPECT_EQ(a->date, b->date);
        EXPECT_EQ(a->firstTime, b->firstTime);
        EXPECT_EQ(a->lastTime, b->lastTime);
        EXPECT_EQ(a->messageDetail, b->messageDetail);
    }
    // And once more through the cache file.
    ASSERT_TRUE(SpotMessageListXml::writeCache(second, kTracker));
    SpotRecordSet third;
    ASSERT_TRUE(SpotMessageListXml::readCache(third, kTracker));
    EXPECT_EQ(describe(third), describe(first));
}

TEST(SpotFeed, RecordsOrderByDateThenTimeNullsFirst)
{
    // A new SpotRecord has neither a valid date nor a valid time; each record below sets just what
    // its place in the order depends on.
    SpotRecord nullRecord, midnight, later, nextDay;
    midnight.date = later.date = QDate(2013, 5, 21);
    midnight.firstTime = QTime(0, 0);
    later.firstTime = QTime(10, 37);
    nextDay.date = QDate(2013, 5, 22);
    nextDay.firstTime = QTime(0, 0);
    SpotRecord nullTime;
    nullTime.date = QDate(2013, 5, 21);
    // Listed out of order, with the null record last, so that the expected sequence can come from
    // the set's comparison alone.
    SpotRecordSet set { nextDay, later, midnight, nullTime, nullRecord };
    std::vector<const SpotRecord*> order;
    for (const SpotRecord& r : set)
        order.push_back(&r);
    // Guards the indexes below. Five records also show that a missing time and midnight of the
    // same day count as different: if they were equal, one of the two would have been dropped.
    ASSERT_EQ(set.size(), 5u);
    EXPECT_FALSE(order[0]->date.isValid());
    EXPECT_TRUE(order[1]->date.isValid() && !order[1]->firstTime.isValid()) << "a null time before midnight";
    EXPECT_EQ(order[2]->firstTime, QTime(0, 0));
    EXPECT_EQ(order[3]->firstTime, QTime(10, 37));
    EXPECT_EQ(order[4]->date, QDate(2013, 5, 22));
}

// Broken lists: one error line naming the tracker or the file, nothing of
// the broken part, the cached records kept, and the feed goes on (the
// cache still written).
struct BadCase {
    const char* name;
    std::string download;
    std::vector<std::string> records; // besides the cached one
    const char* reason; // a part of the error line
};

class SpotBadInput : public testing::TestWithParam<BadCase> { };

// Merges a broken download over a cache with one good message, then expects one error line, the
// cached record plus whatever was read before or around the fault, and a cache file that matches
// the set.
TEST_P(SpotBadInput, OneErrorLineAndTheCacheStays)
{
    const BadCase& c = GetParam();
    spottest::SpotScope scope;
    // The cached message is a day older than the messages in the downloads, so it sorts first; the
    // expected list below is built on that.
    writeSpotText(cachePath(), messageList({ { "2013-05-20T09:00:00+0000", 46.5 } }));
    testsupport::CapturedLog log(100);
    SpotRecordSet set;
    SpotMessageListXml::merge(set, kTracker, c.download);
    const std::string lines = log.take();
    // The first count covers error lines of every origin, the second the full wording with the
    // tracker's name. Both being 1 means that this line is the sole error.
    EXPECT_EQ(count(lines, "[e] "), 1u) << lines;
    EXPECT_EQ(count(lines, "Error while parsing spot messagelist.\nReason: " + std::string(kTracker) + ": "), 1u)
        << lines;
    EXPECT_NE(lines.find(c.reason), std::string::npos) << lines;
    std::vector<std::string> expected { "2013-05-20 09:00 46.5000 0-7654321 " };
    expected.insert(expected.end(), c.records.begin(), c.records.end());
    EXPECT_EQ(describe(set), expected);
    // The cache holds what the set holds.
    SpotRecordSet cached;
    ASSERT_TRUE(SpotMessageListXml::readCache(cached, kTracker));
    EXPECT_EQ(describe(cached), expected);
}

// The list with its second message's latitude written with a comma.
std::string commaNumber()
{
    // The latitude 0.5 occurs once in the list, so the search below hits the second message. The
    // helper writes it with seven decimals; if that format changed, nothing would be found and
    // replace would throw std::out_of_range.
    std::string list = messageList(
        { { "2013-05-21T10:00:00+0000", 47.0 }, { "2013-05-21T10:10:00+0000", 0.5 }, { "2013-05-21T10:20:00+0000" } });
    const std::string number = "<latitude>0.5000000</latitude>";
    list.replace(list.find(number), number.size(), "<latitude>47,2</latitude>");
    return list;
}

// Opens the given number of elements inside the root and closes none. For 200000 that is a text of
// 600013 characters: 13 for the root tag and 3 for each element.
std::string nested(int depth)
{
    std::string text = "<messageList>";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    return text;
}

// The faults reach differently far. A date that does not parse costs its own message, and the one
// of 10:40 behind it is kept. A number that does not parse ends the reading: the message of 10:00
// stays, the one of 10:20 is lost along with the faulty one. CutShort must cut below the list's
// full length to have an effect.
INSTANTIATE_TEST_SUITE_P(Feed, SpotBadInput,
    testing::Values(
        BadCase { "WrongRoot", messageList({ { "2013-05-21T10:00:00+0000" } }, "messages"), {}, "messageList" },
        BadCase { "CutShort",
            messageList({ { "2013-05-21T10:00:00+0000" }, { "2013-05-21T10:10:00+0000" } }).substr(0, 420), {}, "" },
        BadCase { "NotXml", "Service Unavailable", {}, "" },
        BadCase { "DateDoesNotParse", messageList({ { "21.05.2013 10:37" }, { "2013-05-21T10:40:00+0000", 47.4 } }),
            { "2013-05-21 10:40 47.4000 0-7654321 " }, "21.05.2013 10:37" },
        BadCase { "NumberDoesNotParse", commaNumber(), { "2013-05-21 10:00 47.0000 0-7654321 " }, "message 2" },
        BadCase { "NestedWithoutEnd", nested(200000), {}, "nested deeper" }, BadCase { "EmptyAnswer", "", {}, "" }),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(SpotFeed, UnwritableCacheIsLoggedAndTheFeedGoesOn)
{
    spottest::SpotScope scope;
    // The cache file's place is taken by a folder: neither a permission
    // (the tests may run as root) nor a full disk is needed.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(cachePath())));
    testsupport::CapturedLog log(100);
    SpotRecordSet set;
    const bool grew = SpotMessageListXml::merge(set, kTracker, messageList({ { "2013-05-21T10:00:00+0000" } })).grew;
    const std::string lines = log.take();
    EXPECT_TRUE(grew);
    EXPECT_EQ(describe(set), std::vector<std::string> { "2013-05-21 10:00 47.2000 0-7654321 " });
    EXPECT_EQ(count(lines, "cannot write the cache file " + cachePath()), 1u) << lines;
    // The next refresh works as before.
    SpotRecordSet next;
    EXPECT_TRUE(SpotMessageListXml::merge(next, kTracker, messageList({ { "2013-05-21T10:05:00+0000" } })).grew);
    // One record and not two: the message of 10:00 could not be stored, and this merge started
    // with a new set.
    EXPECT_EQ(next.size(), 1u);
}

// A disk that fills up while the cache is written: the process may write
// no file beyond a few bytes (a limit that binds root as well), so the new
// cache cannot be written; the old one stays whole.
TEST(SpotFeed, FailedCacheWriteKeepsTheOldCache)
{
    spottest::SpotScope scope;
    const std::string before = messageList({ { "2013-05-20T09:00:00+0000" } });
    writeSpotText(cachePath(), before);
    SpotRecordSet set;
    // Starts as true, so the check below can pass only if writeCache itself reported the failure.
    bool written = true;
    {
        struct rlimit old { };
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one to its old value again without special rights.
        small.rlim_cur = 64;
        // Writing past the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails with an error instead, as it would on a full disk. This
        // has to be in place before the limit is lowered.
        const sighandler_t oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // No log line is written meanwhile (the levels are 0).
        SpotMessageListXml::merge(set, kTracker, messageList({ { "2013-05-21T10:00:00+0000" } }));
        // The merge has already tried to write the cache but its growth flag tells nothing about
        // that, so the write is repeated here for its result.
        written = SpotMessageListXml::writeCache(set, kTracker);
        // The limit goes back before the signal handler does, and both before any check that might
        // write to a file.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(readText(cachePath()), before);
    EXPECT_EQ(set.size(), 2u) << "the feed goes on with both messages";
    EXPECT_EQ(QDir(QFileInfo(QString::fromStdString(cachePath())).absolutePath()).entryList(QDir::Files),
        QStringList { QString::fromStdString(std::string(kTracker) + ".xml") })
        << "no half-written file is left beside the cache";
}

TEST(SpotFeed, IdentifierNeverLeavesTheCacheFolder)
{
    spottest::SpotScope scope;
    for (const char* id : { "", ".", "..", "../outside", "a/b", "a\\b", "bad\nline" })
        EXPECT_EQ(SpotMessageListXml::cacheFilePath(id), "") << id;
    testsupport::CapturedLog log(100);
    SpotRecordSet set;
    // Taken literally, this identifier would lead from the spotcache folder up to outside.xml in
    // the application-data folder, the very file whose absence is checked at the end.
    EXPECT_FALSE(SpotMessageListXml::writeCache(set, "../outside"));
    EXPECT_NE(log.take().find("names no cache file"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(QDir(QString::fromStdString(getAppDataDirectory())).filePath("outside.xml")));
}

TEST(SpotFeed, SkipEntryHidesItsMessageForTheSecondTrackerOnly)
{
    // Entry 0 is complete. Entry 1 has a time that is no date, and entry 2 has no time at all, so
    // one entry is left. Device numbers count from 0: the 1 stands for the second tracker.
    spottest::SpotScope scope({ { "SPOTFINDER/SKIP_DEVICE_ID_0", "1" },
        { "SPOTFINDER/SKIP_RECORD_TIME_0", "2013-05-21T10:37" }, { "SPOTFINDER/SKIP_DEVICE_ID_1", "0" },
        { "SPOTFINDER/SKIP_RECORD_TIME_1", "gestern" }, { "SPOTFINDER/SKIP_DEVICE_ID_2", "2" } });
    SpotRecordFilter filter;
    filter.loadSkipList();
    EXPECT_EQ(filter.skipCount(), 1u) << "an entry whose time does not read (or is missing) is ignored";
    SpotRecordSet set;
    ASSERT_TRUE(SpotMessageListXml::read(set, messageList({ { "2013-05-21T10:37:12+0000" } })));
    const SpotRecord& record = *set.begin();
    EXPECT_FALSE(filter.accepts(record, 1));
    EXPECT_TRUE(filter.accepts(record, 0));
    // Tracker 2 is named by an entry without a time; such an entry must hide nothing, rather than
    // all messages of its tracker.
    EXPECT_TRUE(filter.accepts(record, 2));
    // Elements of the set cannot be changed in place, so copies are altered: one differs in the
    // minute, the other in the day. Either difference alone is enough to let the message through.
    SpotRecord otherMinute = record;
    otherMinute.firstTime = QTime(10, 38);
    EXPECT_TRUE(filter.accepts(otherMinute, 1));
    SpotRecord otherDay = record;
    otherDay.date = QDate(2013, 5, 22);
    EXPECT_TRUE(filter.accepts(otherDay, 1));
}

TEST(SpotFeed, TrackerListFollowsTheIdentifiers)
{
    // The identifiers decide how many trackers there are: NAME_2 has no ID_2, so Carl gets no
    // entry. Bert has neither colour nor page and shows the defaults.
    spottest::SpotScope scope({ { "SPOTFINDER/ID_0", "0aaa" }, { "SPOTFINDER/ID_1", "0bbb" },
        { "SPOTFINDER/NAME_0", "Anna" }, { "SPOTFINDER/NAME_1", "Bert" }, { "SPOTFINDER/NAME_2", "Carl" },
        { "SPOTFINDER/COLOR_0", "(0, 0.5, 1)" }, { "SPOTFINDER/HTML_PAGE_0", "anna.html" } });
    // The list already holds one entry, so the trackers read from the settings begin at index 1.
    std::vector<SpotTrackerEntry> trackers { SpotTrackerEntry { "before", "x", {}, "" } };
    readSpotTrackerList(trackers);
    ASSERT_EQ(trackers.size(), 3u) << "appended, one per identifier";
    EXPECT_EQ(trackers[1].name, "Anna");
    EXPECT_EQ(trackers[1].identifier, "0aaa");
    EXPECT_EQ(trackers[1].color, Vector3f(0.0f, 0.5f, 1.0f));
    EXPECT_EQ(trackers[1].page, "anna.html");
    EXPECT_EQ(trackers[2].name, "Bert");
    EXPECT_EQ(trackers[2].identifier, "0bbb");
    EXPECT_EQ(trackers[2].color, Vector3f(1.0f, 1.0f, 0.0f)) << "the default colour";
    EXPECT_EQ(trackers[2].page, "");
}

TEST(SpotFeed, TrackerWithoutNameIsKeptWithAWarning)
{
    spottest::SpotScope scope(
        { { "SPOTFINDER/ID_0", "0aaa" }, { "SPOTFINDER/ID_1", "0bbb" }, { "SPOTFINDER/NAME_0", "Anna" } });
    testsupport::CapturedLog log(100);
    std::vector<SpotTrackerEntry> trackers;
    readSpotTrackerList(trackers);
    ASSERT_EQ(trackers.size(), 2u);
    EXPECT_EQ(trackers[1].name, "");
    // The warning has to carry the identifier, since this tracker has no name by which it could be
    // recognised.
    EXPECT_NE(log.take().find("0bbb"), std::string::npos);
}

} // namespace
