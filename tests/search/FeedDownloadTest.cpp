// Feeds downloaded from the service fake (tools/servicefake) on 127.0.0.1:
// one request per search, a broken-off download tried once more, a second
// failure skipping the URL while the next one is still read, and a download
// that hangs ended by the time limit.

#include "terrain/search/PellnauRequest.h"
#include "terrain/search/RssImporter.h"
#include "tests/config/IniScope.h"
#include "tests/search/SearchTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace GeoDataImport;
using searchtest::count;
using searchtest::feed;

namespace {

class FeedDownload : public testing::Test {
protected:
    FeedDownload()
    {
        ini.set("WRITE_LOG_TO_FILE", "1");
        PellnauRequest::setBaseUrl(fake.baseUrl());
    }
    ~FeedDownload() override { PellnauRequest::setBaseUrl(""); }

    // One request per kind, imported in this order; returns the log.
    std::string import(const std::vector<int>& kinds)
    {
        std::vector<std::unique_ptr<Request>> owned;
        std::vector<Request*> requests;
        for (int kind : kinds) {
            owned.emplace_back(createRequest(kind));
            requests.push_back(owned.back().get());
        }
        RssImporter importer(&manager);
        importer.setLog(&log);
        EXPECT_TRUE(importer.importRequests(requests));
        return log.str();
    }

    configtest::IniScope ini;
    searchtest::ServiceFakeProcess fake;
    searchtest::OwningManager manager;
    std::ostringstream log;
};

TEST_F(FeedDownload, FeedsByTopic)
{
    fake.answer("tourism/POI.xml", feed("huts.xml"));
    fake.answer("tourism/Events.xml", feed("events.xml"));
    const std::string out = import({ PointOfInterestSearch, Event });
    EXPECT_NE(out.find("  Download & Parse started for: " + fake.baseUrl() + "?Thema=POI&MinQuality=100\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(fake.requests(), "/RSS.ashx?Thema=POI&MinQuality=100\n/RSS.ashx?Thema=Events&MinQuality=100\n");
    EXPECT_EQ(manager.totalItemCount(), 4);
    EXPECT_EQ(manager.line(0)->sourceKey, fake.baseUrl() + "?Thema=POI&MinQuality=100");
    EXPECT_EQ(count(out, "Network exception"), 0u) << out;
}

// The first download breaks off halfway: the second attempt reads the whole
// feed, and every item arrives once.
TEST_F(FeedDownload, BrokenOffDownloadIsTriedOnceMore)
{
    fake.answer("tourism/POI.xml", feed("huts.xml"));
    fake.answer("tourism/POI.drop", "1");
    const std::string out = import({ PointOfInterestSearch });
    EXPECT_EQ(count(out, "Network exception: \n"), 1u) << out;
    EXPECT_EQ(count(out, "Re-trying download...\n"), 1u) << out;
    EXPECT_EQ(count(out, "  Parsed 3 items\n"), 1u) << out;
    EXPECT_EQ(count(fake.requests(), "Thema=POI"), 2u);
    EXPECT_EQ(manager.itemCount(Point), 2);
    EXPECT_EQ(manager.itemCount(Line), 1);
}

TEST_F(FeedDownload, TwoFailuresSkipTheUrlAndTheNextOneRuns)
{
    fake.answer("tourism/POI.xml", feed("huts.xml"));
    fake.answer("tourism/POI.drop", "2");
    fake.answer("tourism/Events.xml", feed("events.xml"));
    const std::string out = import({ PointOfInterestSearch, Event });
    EXPECT_EQ(count(out, "Network exception: \n"), 2u) << out;
    EXPECT_EQ(count(out, "Re-trying download...\n"), 1u) << out;
    EXPECT_NE(
        out.find("2 download attempts failed! Skipping this url\n  Download & Parse started for: "), std::string::npos)
        << out;
    ASSERT_EQ(manager.totalItemCount(), 1);
    EXPECT_EQ(manager.point(0)->title, "Almfest");
}

// A service that stops sending is given up after the download time limit.
TEST_F(FeedDownload, HangingDownloadEndsAtTheTimeLimit)
{
    // Long enough that the answers that do come are never cut on a busy
    // machine.
    ini.set("SEARCH/DOWNLOAD_TIMEOUT_MS", "1500");
    fake.answer("tourism/POI.xml", feed("huts.xml"));
    fake.answer("tourism/POI.stall", "");
    fake.answer("tourism/Events.xml", feed("events.xml"));
    const std::string out = import({ PointOfInterestSearch, Event });
    EXPECT_NE(out.find("(time limit 1500 ms)"), std::string::npos) << out;
    EXPECT_NE(out.find("2 download attempts failed! Skipping this url"), std::string::npos) << out;
    EXPECT_EQ(manager.totalItemCount(), 1);
}

// An answer larger than the size limit is refused, not kept in memory.
TEST_F(FeedDownload, OversizedAnswerIsRefused)
{
    ini.set("SEARCH/DOWNLOAD_MAX_BYTES", "100");
    fake.answer("tourism/POI.xml", feed("huts.xml"));
    const std::string out = import({ PointOfInterestSearch });
    EXPECT_NE(out.find("answer larger than 100 bytes"), std::string::npos) << out;
    EXPECT_EQ(manager.totalItemCount(), 0);
}

// Missing feeds, error statuses and addresses that are no URL skip the
// request without ending the import.
TEST_F(FeedDownload, UnusableAddressesAreSkipped)
{
    const std::string out = import({ Route });
    EXPECT_NE(out.find("2 download attempts failed! Skipping this url"), std::string::npos) << out;

    PellnauRequest::setBaseUrl("");
    std::unique_ptr<Request> noHost(createRequest(PointOfInterestSearch));
    RssImporter importer(&manager);
    std::ostringstream second;
    importer.setLog(&second);
    EXPECT_TRUE(importer.importRequests({ noHost.get() }));
    EXPECT_NE(second.str().find("Download & Parse started for: ?Thema=POI"), std::string::npos) << second.str();
    EXPECT_NE(second.str().find("Skipping this url"), std::string::npos) << second.str();
    EXPECT_EQ(manager.totalItemCount(), 0);
}

// A feed whose document type names the fake's own address: nothing is
// fetched from there, and the feed is refused with a line naming it.
TEST_F(FeedDownload, ExternalDtdIsNeverFetched)
{
    const std::string dtd = "http://127.0.0.1:" + std::to_string(fake.port()) + "/outside.dtd";
    fake.answer("tourism/POI.xml", "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"" + dtd + "\"><rss/>");
    const std::string out = import({ PointOfInterestSearch });
    EXPECT_NE(out.find("External DTD refused: " + dtd), std::string::npos) << out;
    EXPECT_EQ(fake.requests().find("outside.dtd"), std::string::npos) << fake.requests();
}

} // namespace
