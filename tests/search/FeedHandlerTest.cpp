// The feed handler over the tests' feeds, read from memory as downloaded
// feeds are: channels and items, point and line items, polygons, group
// pieces, counts, and the feeds it refuses.

#include "terrain/search/PellnauRssHandler.h"
#include "terrain/search/RssImporter.h"
#include "tests/config/IniScope.h"
#include "tests/search/SearchTestSupport.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace GeoDataImport;
using searchtest::feed;

namespace {

// Feeds documents held in memory through an RssImporter and compares what reaches the manager and
// the log with the expected items and lines. The fixture holds the settings, the manager and the
// log stream; a test changes settings first, then calls import(), then looks at the manager and
// the returned log text. BadFeeds reuses the fixture for a table of broken documents, each
// followed by a good one. The last test drives the handler by hand through begin, parse, discard
// and commit, and the FeedTexts tests call the text functions directly, without a fixture.
class FeedHandler : public testing::Test {
protected:
    // With this setting the log gets the "Parsed n items" lines that many tests look for. Without
    // it the handler writes its progress line instead, as ProgressLineRewritesTheConsoleLine
    // shows.
    FeedHandler() { ini.set("WRITE_LOG_TO_FILE", "1"); }
    // Parses the documents in order with one handler; returns the log.
    std::string import(const std::vector<std::string>& documents)
    {
        // A new importer for each call, while the documents of one call share it, so a test that
        // wants to see what one document leaves behind for the next must pass both in the same
        // call.
        RssImporter importer(&manager);
        importer.setLog(&log);
        std::vector<std::pair<std::string, std::string>> sources;
        for (std::size_t i = 0; i < documents.size(); ++i)
            sources.emplace_back("http://feed/" + std::to_string(i), documents[i]);
        importer.importDocuments(sources);
        // The stream belongs to the fixture, so this is everything logged since the test began,
        // not just the lines of this call.
        return log.str();
    }

    configtest::IniScope ini;
    searchtest::OwningManager manager;
    std::ostringstream log;
};

TEST_F(FeedHandler, PointAndLineItemsWithTheirFields)
{
    const std::string out = import({ feed("huts.xml") });
    // The count covers both kinds of item: two points and one line.
    EXPECT_NE(out.find("  Parsed 3 items\n"), std::string::npos) << out;
    // ASSERT rather than EXPECT, because the items are fetched by index below and a missing one
    // would be dereferenced.
    ASSERT_EQ(manager.itemCount(Point), 2);
    ASSERT_EQ(manager.itemCount(Line), 1);

    const PointOfInterest* alm = manager.point(0);
    EXPECT_EQ(alm->title, "Obere Alm, Pellnau");
    EXPECT_EQ(alm->description, "<b>Bewirtschaftet</b> von Juni bis September");
    EXPECT_EQ(alm->link, "http://pellnau.invalid/alm");
    EXPECT_EQ(alm->enclosureUrl, "http://pellnau.invalid/alm.jpg");
    EXPECT_EQ(alm->copyright, "Tourismus Pellnau");
    EXPECT_EQ(alm->sourceKey, "http://feed/0");
    EXPECT_EQ(alm->type, Point);
    EXPECT_FLOAT_EQ(alm->latitude, 47.25f);
    EXPECT_FLOAT_EQ(alm->longitude, 11.40f);
    // The pieces run from the outermost group to the innermost. The last one has the form
    // convertCategory gives to "Huetten/Almen".
    EXPECT_EQ(alm->group, (std::vector<std::wstring> { L"Tourismus Pellnau", L"Gastgeber", L"Huetten, Almen" }));

    const PointOfInterest* hut = manager.point(1);
    EXPECT_EQ(hut->title, "Grathuette") << "item texts are trimmed";
    EXPECT_FLOAT_EQ(hut->latitude, 47.30f);
    EXPECT_EQ(hut->group.back(), L"Huetten & -Winterraum");

    const LineString* tour = manager.line(0);
    EXPECT_EQ(tour->localId, "T-17");
    EXPECT_EQ(tour->title, "Gipfeltour");
    // The first vertex lies at 47.25, so a position taken over from the vertices would be noticed
    // here.
    EXPECT_FLOAT_EQ(tour->latitude, 47.28f) << "lat and long of a line item are its own position";
    ASSERT_EQ(tour->vertexCount(), 3u);
    EXPECT_FLOAT_EQ(tour->vertices[0].longitude, 11.40f);
    EXPECT_FLOAT_EQ(tour->vertices[0].latitude, 47.25f);
    EXPECT_FLOAT_EQ(tour->vertices[2].longitude, 11.50f);
    EXPECT_FLOAT_EQ(tour->vertices[2].height, 0.0f);
}

TEST_F(FeedHandler, PolygonsLocalIdsAndPrefixedElements)
{
    const std::string out = import({ feed("polygons.xml") });
    // One point and three lines make the four.
    EXPECT_NE(out.find("  Parsed 4 items\n"), std::string::npos) << "the prefixed item is no item: " << out;
    ASSERT_EQ(manager.itemCount(Point), 1);
    ASSERT_EQ(manager.itemCount(Line), 3);

    const PointOfInterest* empty = manager.point(0);
    EXPECT_EQ(empty->title, "Leer");
    // An item without usable polygon text still arrives, but as a point, and its last group piece
    // says why.
    EXPECT_EQ(empty->group.back(), L"No polygon data");

    const LineString* shortToken = manager.line(0);
    ASSERT_EQ(shortToken->vertexCount(), 1u) << "\"47\" is ignored, the unpaired 11.4 dropped";
    // Pairs are read with the latitude first. Ignoring one token shifts the pairing of those after
    // it, so 11.2 lands in the latitude and 47.3 in the longitude, the reverse of the well-formed
    // line further down.
    EXPECT_FLOAT_EQ(shortToken->vertices[0].longitude, 47.3f);
    EXPECT_FLOAT_EQ(shortToken->vertices[0].latitude, 11.2f);

    // A local id is enough to make an item a line, so code that walks lines must cope with one
    // that has no vertices.
    const LineString* idOnly = manager.line(1);
    EXPECT_EQ(idOnly->localId, "R-1");
    EXPECT_EQ(idOnly->vertexCount(), 0u);

    const LineString* separators = manager.line(2);
    EXPECT_EQ(separators->title, "Doppelt") << "a prefixed title of another namespace is ignored";
    ASSERT_EQ(separators->vertexCount(), 2u) << "tabs and double blanks separate";
    EXPECT_FLOAT_EQ(separators->vertices[1].longitude, 11.4f);
    EXPECT_FLOAT_EQ(separators->vertices[1].latitude, 47.3f);
}

TEST_F(FeedHandler, CountMismatchAndCountCarriedToTheNextChannel)
{
    // The first channel announces 3 and holds 2, which gives the mismatch line. The second
    // announces nothing and holds 3, which matches only because the expected count is not reset
    // between the channels of one document.
    const std::string twoOfThree = R"(<rss><channel><count>3</count>
        <item><title>a</title></item><item><title>b</title></item></channel>
        <channel><item><title>c</title></item><item><title>d</title></item><item><title>e</title></item></channel></rss>)";
    const std::string out = import({ twoOfThree });
    EXPECT_NE(out.find("Actual number of items(2) differs from expected(3)!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  Parsed 3 items\n"), std::string::npos) << "a channel without count compares with 3";
    // Two items from the first channel and three from the second: a wrong count is reported but
    // removes nothing.
    EXPECT_EQ(manager.totalItemCount(), 5) << "the items stay";
}

TEST_F(FeedHandler, ProgressLineRewritesTheConsoleLine)
{
    // Takes back what the fixture's constructor set, and must do so before import() creates the
    // importer.
    ini.erase("WRITE_LOG_TO_FILE");
    const std::string out = import({ feed("huts.xml") });
    // Each piece starts with a carriage return and has no line feed, so on a console the next
    // piece overwrites the last.
    EXPECT_NE(out.find("\r  parsed 1 of 3\r  parsed 2 of 3\r  parsed 3 of 3"), std::string::npos) << out;
    EXPECT_EQ(out.find("Parsed 3 items"), std::string::npos);
}

TEST_F(FeedHandler, ManualLevelZeroGroup)
{
    // Both settings go together: the first switches the manual group on, the second gives the name
    // that becomes the first group piece.
    ini.set("SET_LEVEL0_GROUP_MANUALLY", "1");
    ini.set("LEVEL0_GROUP_NAME", "Suche");
    import({ feed("events.xml") });
    ASSERT_EQ(manager.itemCount(Point), 1);
    EXPECT_EQ(manager.point(0)->group, (std::vector<std::wstring> { L"Suche", L"Events", L"Feste/Musik & -Tanz" }))
        << "a \"/\" before a later \"/-\" stays";
}

// Unprefixed elements of a feed in a default namespace are RSS elements:
// its items end and reach the manager.
TEST_F(FeedHandler, DefaultNamespaceFeedEndsItsItems)
{
    const std::string out = import({ feed("default-namespace.xml") });
    ASSERT_EQ(manager.itemCount(Point), 1) << out;
    EXPECT_EQ(manager.point(0)->title, "Seehaus");
    EXPECT_EQ(manager.point(0)->copyright, "Pellnau");
    EXPECT_NE(out.find("  Parsed 1 items\n"), std::string::npos) << out;
}

TEST(FeedTexts, CategoryPieces)
{
    // A "/-" becomes " & -" and other slashes become ", ", except that a slash standing before a
    // later "/-" is kept. So "A/B/-C" keeps its first slash, while "A/-B/C" has its last one
    // turned into a comma.
    const std::pair<const char*, const char*> cases[] = {
        { "A/B", "A, B" },
        { "A/-B", "A & -B" },
        { "A/B/-C", "A/B & -C" },
        { "A", "A" },
        { "/", ", " },
        { "A/-B/C", "A & -B, C" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(convertCategory(c.first), c.second) << c.first;
}

TEST(FeedTexts, DecimalNumbersOnly)
{
    // The whole text must be one decimal number: blanks at either end, a decimal comma or an
    // exponent without digits refuse it. "0x10", "inf" and "nan" are refused although strtof would
    // take them, and "1e999" is well formed but too large for a float.
    const std::pair<const char*, bool> cases[] = { { "47.5", true }, { "-11", true }, { "+1.5e3", true },
        { ".5", true }, { "5.", true }, { "", false }, { "abc", false }, { "1,5", false }, { "0x10", false },
        { "inf", false }, { "nan", false }, { "1e", false }, { "1e999", false }, { " 1", false }, { "1 ", false } };
    for (const auto& c : cases) {
        float value = 0;
        EXPECT_EQ(parseDecimalFloat(c.first, value), c.second) << '"' << c.first << '"';
    }
}

// Feeds that are broken or unsafe: the document ends or the URL is skipped
// with a line that says why; items read before stay; the feeds that follow
// are read.
struct BadFeed {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores, as GoogleTest demands.
    const char* name;
    std::string document;
    // Only a part of the expected log line, so the parser's own wording after "Fatal Error: " does
    // not matter.
    const char* line;
    int itemsKept; // of this document, before the next one's single item
};

class BadFeeds : public FeedHandler, public testing::WithParamInterface<BadFeed> { };

TEST_P(BadFeeds, SkipWithALineAndKeepWhatCameBefore)
{
    const BadFeed& c = GetParam();
    // Both documents go through one importer, so state left over from the broken one would show in
    // the second.
    const std::string out = import({ c.document, feed("events.xml") });
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    // The 1 is the single item of events.xml.
    EXPECT_EQ(manager.totalItemCount(), c.itemsKept + 1) << out;
    const std::vector<MapItem*> all = manager.allItems();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](MapItem* i) { return i->title == "Almfest"; }))
        << "the next feed is read";
}

const std::string kGeo = R"(xmlns:geo="http://www.w3.org/2003/01/geo/wgs84_pos#")";
// A complete item placed before the fault; where the fault comes later in the items, this is the
// one counted in itemsKept.
const std::string kFirst = "<item><title>Erste</title><geo:lat>47.1</geo:lat><geo:long>11.1</geo:long></item>";

// itemsKept depends on where the fault lies. CutShort breaks off in its second item, and
// ExternalEntity is refused where the second title uses the entity, so the first item stays in
// both. ExternalDtd is refused ahead of the root element and keeps none. In EntityExpansion each
// entity repeats the one before it ten times: 10 characters in a, 100 in b, up to 1,000,000 in f,
// and the parse ends with a fatal error inside its only item.
INSTANTIATE_TEST_SUITE_P(Cases, BadFeeds,
    testing::Values(BadFeed { "NoXml", "Dies ist kein XML", "Fatal Error: ", 0 },
        BadFeed { "CutShort", "<rss " + kGeo + "><channel><count>2</count>" + kFirst + "<item><title>Zwei",
            "Fatal Error: ", 1 },
        BadFeed { "LatitudeNoNumber",
            "<rss " + kGeo + "><channel>" + kFirst + "<item><geo:lat>47,5</geo:lat></item></channel></rss>",
            "Invalid numeric value in geo lat node: 47,5", 1 },
        BadFeed { "PolygonTokenNoNumber",
            R"(<rss xmlns:georss="http://www.georss.org/georss"><channel><item><georss:polygon>47.1 abcd</georss:polygon></item></channel></rss>)",
            "Invalid numeric value in georss polygon node: abcd", 0 },
        BadFeed { "ExternalDtd",
            "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"http://127.0.0.1:9/rss.dtd\"><rss><channel>" + kFirst
                + "</channel></rss>",
            "External DTD refused: http://127.0.0.1:9/rss.dtd", 0 },
        BadFeed { "ExternalEntity",
            "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><rss " + kGeo
                + "><channel>" + kFirst + "<item><title>&e;</title></item></channel></rss>",
            "External entity refused: file:///etc/hostname", 1 },
        BadFeed { "EntityExpansion",
            "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
            "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
            "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
            "<rss><channel><item><title>&f;</title></item></channel></rss>",
            "Fatal Error: ", 0 }),
    [](const testing::TestParamInfo<BadFeed>& info) { return std::string(info.param.name); });

TEST_F(FeedHandler, EnclosureWithoutUrlLeavesThePictureEmpty)
{
    const std::string out = import({ "<rss " + kGeo
        + "><channel><item><title>Ohne Bild</title><enclosure type=\"image/jpeg\"/></item></channel></rss>" });
    // Neither the missing address nor the missing position keeps the item from arriving as a
    // point.
    ASSERT_EQ(manager.itemCount(Point), 1) << out;
    EXPECT_EQ(manager.point(0)->enclosureUrl, "");
}

// A fatal error makes the parse of that document fail.
TEST_F(FeedHandler, FatalErrorIsNoSuccess)
{
    // Uses an importer of its own because import() drops the return value, which is what counts
    // here.
    RssImporter importer(&manager);
    importer.setLog(&log);
    EXPECT_FALSE(importer.importDocuments({ { "m", "<rss><channel>" } }));
    // The same importer succeeds right after the failure, so the result belongs to one call, and a
    // channel without items is no error.
    EXPECT_TRUE(importer.importDocuments({ { "m", "<rss><channel></channel></rss>" } }));
    EXPECT_NE(log.str().find("Fatal Error: "), std::string::npos);
    EXPECT_NE(log.str().find(" at line: 1"), std::string::npos) << log.str();
}

// A broken-off attempt hands nothing over and leaves the handler as it
// found it, so that the retry reads the feed as the first time; a committed
// document hands its finished items over once.
TEST_F(FeedHandler, DiscardedAttemptHandsNothingOver)
{
    RssImporter importer(&manager); // starts the XML library
    PellnauRssHandler handler(&manager);
    handler.setLog(&log);
    // Xerces must be initialised before a reader is created, hence the importer above. The reader
    // does not own its handlers; declared after the handler, it is destroyed before it.
    std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
    reader->setContentHandler(&handler);
    reader->setErrorHandler(&handler);
    // The cut at 900 bytes falls inside the third item, after its local id. The counts and the
    // state checked below rest on that, so a change to huts.xml may need another length.
    const std::string half = feed("huts.xml").substr(0, 900);
    auto parse = [&](const std::string& bytes) {
        // The source refers to the string's bytes without copying them; that is enough because
        // parse() is done before the string goes away.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "feed");
        reader->parse(source);
    };

    handler.beginDocument();
    parse(half);
    // Finished items wait in the handler until the commit; the open third one is not among them.
    EXPECT_EQ(handler.pendingItemCount(), 2u);
    EXPECT_EQ(handler.parseState(), 3) << "the third item is open, a line since its local id";
    handler.discardDocument();
    EXPECT_EQ(handler.pendingItemCount(), 0u);
    EXPECT_EQ(handler.parsedItemCount(), 0);
    EXPECT_EQ(handler.expectedItemCount(), 0);
    EXPECT_EQ(handler.parseState(), 0);
    EXPECT_EQ(manager.totalItemCount(), 0);

    handler.beginDocument();
    parse(feed("huts.xml"));
    handler.commitDocument();
    // The cut text ended in a fatal error, so this also shows that the flag does not outlive the
    // discarded attempt.
    EXPECT_FALSE(handler.hadFatalError());
    // Three and not five: the two items pending in the first attempt do not turn up again.
    EXPECT_EQ(manager.totalItemCount(), 3);
    EXPECT_NE(log.str().find("  Parsed 3 items\n"), std::string::npos) << log.str();
    // A count or items left from the first attempt would have produced the mismatch line.
    EXPECT_EQ(log.str().find("differs"), std::string::npos) << log.str();
}

} // namespace
