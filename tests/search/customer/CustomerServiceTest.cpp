// The customer point-of-interest service against the service fake on
// 127.0.0.1: the order of its requests, the chooser lists and tables of
// contents per language, the batches of records, the searches, the objects
// made from records, the record cache, the hover images, and what bad
// answers, a missing service or a missing key do.

#include "foundation/Log.h"
#include "net/ResourceIdentifier.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "terrain/search/customer/SHPCustomerFile.h"
#include "terrain/search/customer/SHPObjectCustomerDataPort.h"
#include "tests/CapturedLog.h"
#include "tests/search/customer/CustomerTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <ogr_core.h>

#include <sstream>

using customerpoi::CustomerPoiRecord;
using customertest::waitFor;

namespace {

// A line break at the end adds no empty element, so back() on a split request log is the last
// request.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The query items of a logged request target, in order.
std::vector<std::pair<std::string, std::string>> items(const std::string& target)
{
    std::vector<std::pair<std::string, std::string>> out;
    // Decoded fully, so that a search text such as "Weg & Steg" compares as it was typed and not
    // in its escaped form.
    for (const auto& item : QUrlQuery(QUrl(QString::fromStdString(target))).queryItems(QUrl::FullyDecoded))
        out.emplace_back(item.first.toStdString(), item.second.toStdString());
    return out;
}

// Gives an empty text for a target that has no command item, so such requests simply match no
// command name.
std::string command(const std::string& target)
{
    return QUrlQuery(QUrl(QString::fromStdString(target))).queryItemValue("command").toStdString();
}

class CustomerService : public ::testing::Test {
protected:
    CustomerService()
        : env(fake.url(""))
    {
        // The answers are in place before any test can make the service send a request.
        fake.standardAnswers();
        service = CustomerPoiDataInterface::createInstance(nullptr, nullptr);
    }

    // Languages, lists and both tables of contents.
    void startUp()
    {
        // Each spy is set up before the call that leads to its signal, so an early signal is not
        // missed.
        QSignalSpy initialized(service, &CustomerPoiDataInterface::initialized);
        service->initialize();
        // The signal alone is not enough: initialized() may come while hotel and tour lists are
        // still queued, and the tables of contents should be asked for only when all lists are in.
        ASSERT_TRUE(waitFor([&] { return initialized.count() > 0 && !service->busy(); }));
        QSignalSpy filled(service, &CustomerPoiDataInterface::tocFilled);
        service->loadToc(shptoc::TocFile());
        ASSERT_TRUE(waitFor([&] { return filled.count() > 0; }));
    }

    // Null when the record makes no object, for instance because of an unusable id or geometry.
    shp::SHPObject* object(const CustomerPoiRecord& record) { return service->objectFromRecord(record); }
    // Passes a null object on as a null port, so a test can assert on the result instead of
    // crashing.
    static customerpoi::SHPObjectCustomerDataPort* port(shp::SHPObject* object)
    {
        return object ? dynamic_cast<customerpoi::SHPObjectCustomerDataPort*>(object->dataPort()) : nullptr;
    }

    // Declared before env because members are built in this order and env is given the address of
    // the fake. For the same reason the fake is destroyed after env.
    customertest::CustomerFake fake;
    customertest::CustomerEnvironment env;
    CustomerPoiDataInterface* service = nullptr;
};

TEST_F(CustomerService, StartUpAsksInOrderAndFillsATreePerLanguage)
{
    // A spy of its own, since the one in startUp() ends with that function. It has to exist before
    // startUp() runs.
    QSignalSpy filled(service, &CustomerPoiDataInterface::tocFilled);
    startUp();
    std::vector<std::string> asked;
    for (const std::string& line : lines(fake.requests()))
        asked.push_back(command(line) + "/" + QUrlQuery(QUrl(QString::fromStdString(line))).queryItemValue("lang").toStdString());
    // One language request, then six lists for DE and the same six for EN, then one table of
    // contents per language: 1 + 12 + 2 = 15. The lists of one language are finished before the
    // next begins, and the current language goes first.
    const std::vector<std::string> expected { "get_languages/DE", "get_category_list/DE", "get_sub_category_list/DE",
        "get_hotel_sub_category_list/DE", "get_tour_sub_category_list/DE", "get_classification_list/DE",
        "get_city_list/DE", "get_category_list/EN", "get_sub_category_list/EN", "get_hotel_sub_category_list/EN",
        "get_tour_sub_category_list/EN", "get_classification_list/EN", "get_city_list/EN", "get_toc/DE",
        "get_toc/EN" };
    EXPECT_EQ(asked, expected);
    // These four items open the search requests too, in this order, so the tests further down
    // count the search items from index 4.
    EXPECT_EQ(items(lines(fake.requests()).front()),
        (std::vector<std::pair<std::string, std::string>> { { "lang", "DE" }, { "world", "default_world_s" },
            { "3dtq", customertest::kServerKey }, { "command", "get_languages" } }));
    EXPECT_EQ(fake.count("get_toc"), 2);

    // One signal covers both languages; its single argument carries the trees of both.
    ASSERT_EQ(filled.count(), 1);
    const auto toc = filled.takeFirst().at(0).value<shptoc::TocFile>();
    EXPECT_EQ(toc.name, "+proj=longlat +ellps=WGS84 +datum=WGS84 +no_defs");
    ASSERT_EQ(toc.trees.count("DE"), 1u);
    ASSERT_EQ(toc.trees.count("EN"), 1u);
    shptoc::ShapeEntry entry;
    const shptoc::GroupEntry& de = toc.trees.at("DE");
    ASSERT_TRUE(de.groups.count("Customer-POIs"));
    const shptoc::GroupEntry& hotels = de.groups.at("Customer-POIs").groups.at("Hotels");
    ASSERT_TRUE(hotels.groups.count("Wellness"));
    // findShape fills entry, and its templateId leads to the template in the same TocFile that
    // holds the geometry type and the fields.
    ASSERT_TRUE(hotels.groups.at("Wellness").findShape(101, entry));
    EXPECT_EQ(entry.name, "Rose");
    EXPECT_EQ(toc.templates.at(entry.templateId).geometryType, int(wkbPoint25D));
    EXPECT_EQ(toc.templates.at(entry.templateId).fields.count("EN_NAME"), 1u);
    ASSERT_TRUE(de.findShape(201, entry));
    EXPECT_EQ(toc.templates.at(entry.templateId).geometryType, int(wkbMultiLineString));
    EXPECT_TRUE(toc.trees.at("EN").groups.at("Customer-POIs").groups.count("Hotels (en)"))
        << "each language's tree with its own lists";
    // The ids of both languages form one set, so an id listed in both tables appears once.
    EXPECT_EQ(service->knownIds(), (std::set<std::int32_t> { 101, 102, 201 }));
    EXPECT_EQ(service->chooserEntries("difficulty", "EN").size(), 3u);
    EXPECT_EQ(service->chooserEntries("city", "").at(7), "Vennbach") << "the empty code is the current language";
}

TEST_F(CustomerService, InitializedWaitsForTheLastListThatHoldsItBack)
{
    bool heldBack = false;
    int emitted = 0;
    // The queue is looked at inside the handler, at the moment of the signal. After the wait below
    // it is empty in any case and would prove nothing.
    QObject::connect(service, &CustomerPoiDataInterface::initialized, [&] {
        ++emitted;
        for (const QByteArray& url : service->queuedRequests()) {
            const auto kind = CustomerPoiDataInterface::requestKind(url);
            // Hotel and tour lists are left out on purpose: they do not hold the signal back and
            // may still be queued when it comes.
            heldBack = heldBack || kind == CustomerPoiDataInterface::CategoryList
                || kind == CustomerPoiDataInterface::SubCategoryList
                || kind == CustomerPoiDataInterface::ClassificationList || kind == CustomerPoiDataInterface::CityList;
        }
    });
    // The English city list fails: the completion still runs.
    fake.remove("get_city_list_EN.txt");
    service->initialize();
    // Waiting until the queue is empty, not just for the first signal, gives a wrong second
    // emission the time to show up in the count.
    ASSERT_TRUE(waitFor([&] { return !service->busy() && service->queuedRequests().isEmpty() && emitted > 0; }));
    EXPECT_FALSE(heldBack) << "initialized() came while a list that holds it back was queued";
    EXPECT_EQ(emitted, 1) << "once, after the last list that holds it back (failed or not)";
}

TEST(CustomerRequests, KindsAndLanguagesOfUrls)
{
    struct Case {
        const char* url;
        CustomerPoiDataInterface::RequestKind kind;
    };
    // The first row carries an escaped "command=get_toc" inside its search text and must still
    // count as a search. The list names need an exact match, since "sub_category_list" is also the
    // end of the hotel and the tour command. An unlisted command gives Unknown.
    const Case cases[] = {
        { "x?command=get_locations&search=command%3Dget_toc", CustomerPoiDataInterface::Search },
        { "x?command=get_toc", CustomerPoiDataInterface::Toc },
        { "x?command=get_sub_category_list", CustomerPoiDataInterface::SubCategoryList },
        { "x?command=get_hotel_sub_category_list", CustomerPoiDataInterface::HotelSubCategoryList },
        { "x?command=get_tour_sub_category_list", CustomerPoiDataInterface::TourSubCategoryList },
        { "x?command=get_info&ids=1", CustomerPoiDataInterface::Info },
        { "x?command=get_weather", CustomerPoiDataInterface::Unknown },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CustomerPoiDataInterface::requestKind(c.url), c.kind) << c.url;
}

TEST_F(CustomerService, RequestsAreAttributedToTheFirstMatchingLanguage)
{
    // Five lines but two languages: "../x" is no plain code, one code is empty and ";;" has no
    // field. Only de and en remain.
    fake.put("languages.txt", "Language:de\nLanguage:en\nLanguage:../x\nLanguage:\n;;\n");
    service->initialize();
    ASSERT_TRUE(waitFor([&] { return service->languages().size() == 2; }));
    EXPECT_EQ(service->requestLanguage("u?lang=en&command=get_toc"), "en");
    EXPECT_EQ(service->requestLanguage("u?lang=de&command=get_toc"), "de");
    EXPECT_EQ(service->requestLanguage("u?lang=fr&command=get_toc"), "");

    // A new service is needed here, as the old one already has two languages and the next wait for
    // two could end before the new list is read.
    CustomerPoiDataInterface::destroyInstance();
    service = CustomerPoiDataInterface::createInstance(nullptr, nullptr);
    // "d" is the beginning of "de", so the text "lang=de" also contains "lang=d". As d stands
    // first in the list, it is found first, and the order of the list decides.
    fake.put("languages.txt", "Language:d\nLanguage:de\n");
    service->initialize();
    ASSERT_TRUE(waitFor([&] { return service->languages().size() == 2; }));
    EXPECT_EQ(service->requestLanguage("u?lang=de&command=get_toc"), "d") << "the first code in the list wins";
}

TEST_F(CustomerService, SearchesSendTheirItemsAndMarkTheHits)
{
    fake.put("locations.txt",
        "Id:101;Name:Rose;Geometry:POINT Z (11.40 47.30 2400);category:1;Popup:<p>Angebot</p>;Timestamp:5\n");
    QSignalSpy finished(service, &CustomerPoiDataInterface::searchFinished);
    QSignalSpy loaded(service, &CustomerPoiDataInterface::loadedPOI);
    // Choices of 0 or below mean no restriction and are not sent: category 1 goes out,
    // classification 0 and city -1 do not. Invalid dates add no date items either.
    service->requestHotelSearch("Rose", { { "category", 1 }, { "classification", 0 }, { "city", -1 } }, QDate(), QDate());
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(items(lines(fake.requests()).back()),
        (std::vector<std::pair<std::string, std::string>> { { "lang", "DE" }, { "world", "default_world_s" },
            { "3dtq", customertest::kServerKey }, { "command", "get_locations" }, { "search", "Rose" },
            { "category", "1" } }));
    // The second argument of loadedPOI is true for a search hit. The same hit also gets its
    // alternate page switched on, which here is the popup from the record.
    ASSERT_EQ(loaded.count(), 1);
    shp::SHPObject* hit = loaded.at(0).at(0).value<shp::SHPObject*>();
    EXPECT_TRUE(loaded.at(0).at(1).toBool());
    ASSERT_NE(port(hit), nullptr);
    EXPECT_TRUE(port(hit)->isAlternateHtmlEnabled());
    EXPECT_EQ(hit->dataPort()->getHtml(1, nullptr), "<p>Angebot</p>");

    // With an empty answer the second search has no hits of its own, so the state checked on the
    // old hit afterwards comes from the start of the new search alone.
    fake.put("locations.txt", "");
    service->requestRouteSearch("Weg & Steg", { { "difficulty", 2 } },
        { { "min_walking_time", 0 }, { "max_walking_time", 600 }, { "min_tour_length", 0 },
            { "max_tour_length", 50 }, { "min_height_difference", 0 }, { "max_height_difference", 3000 } });
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }));
    const auto route = items(lines(fake.requests()).back());
    // Four fixed items, the search text, one choice and six ranges make 12. Unlike the choices, a
    // range value of 0 is sent.
    ASSERT_EQ(route.size(), 12u);
    // The ampersand has to be escaped when sent; otherwise it would end the search item and the
    // count of 12 would be wrong as well.
    EXPECT_EQ(route[4], std::make_pair(std::string("search"), std::string("Weg & Steg")));
    EXPECT_EQ(route[5], std::make_pair(std::string("difficulty"), std::string("2")));
    EXPECT_EQ(route[6], std::make_pair(std::string("max_height_difference"), std::string("3000")));
    EXPECT_EQ(route[11], std::make_pair(std::string("min_walking_time"), std::string("0")))
        << "every range, in name order, also at its limit";
    EXPECT_FALSE(port(hit)->isAlternateHtmlEnabled()) << "a new search clears the old hits";

    fake.put("status", "500");
    service->requestHotelSearch("x", {}, QDate(2026, 1, 2), QDate(2026, 1, 9));
    ASSERT_TRUE(waitFor([&] { return finished.count() == 3; })) << "a failed search ends as well";
    const auto dated = items(lines(fake.requests()).back());
    // The two dates close the query, start before end, written as year-month-day.
    EXPECT_EQ(dated[dated.size() - 2], std::make_pair(std::string("start_date"), std::string("2026-01-02")));
    EXPECT_EQ(dated.back(), std::make_pair(std::string("end_date"), std::string("2026-01-09")));
}

TEST_F(CustomerService, FiftyOneIdsGoInOneBatchTheNextAtTheNextTick)
{
    QByteArray toc;
    // 52 ids, 1000 to 1051: enough for one full batch of 51 and a single id left over. Each id
    // gets a line in the table of contents and a record file of its own for the fake.
    for (int id = 1000; id < 1052; ++id) {
        toc += "Id:" + QByteArray::number(id) + ";Name:P;GeometryType:Point;category:1\n";
        fake.put("poi/" + QString::number(id) + ".txt",
            "Id:" + QByteArray::number(id) + ";Name:P;Geometry:POINT (11.4 47.3)");
    }
    QBuffer answer(&toc);
    // Fed in directly, without a request, just to make the ids known: loadTocEntry does nothing
    // for an id that no table of contents has named.
    service->processToc(answer, "DE");
    service->loadTocEntry(77); // unknown: nothing
    EXPECT_TRUE(service->pendingInfoIds().isEmpty());
    // Ids 1000 to 1050 are collected without waiting for the timer. The batch goes out by itself
    // as soon as it holds 51, which leaves the pending set empty.
    for (int id = 1000; id < 1051; ++id)
        service->loadTocEntry(id);
    EXPECT_TRUE(service->pendingInfoIds().isEmpty()) << "the 51st id sent the batch";
    // The one id after the full batch stays pending and relies on the timer to be sent.
    service->loadTocEntry(1051);
    EXPECT_EQ(service->pendingInfoIds().size(), 1);
    EXPECT_TRUE(service->infoTimer().isActive());
    // Not too late for the first batch: its answer is handled only once the wait lets events run,
    // so all 52 signals are counted.
    QSignalSpy loaded(service, &CustomerPoiDataInterface::loadedPOI);
    ASSERT_TRUE(waitFor([&] { return loaded.count() == 52; }));
    std::vector<std::size_t> batches;
    for (const std::string& line : lines(fake.requests())) {
        if (command(line) == "get_info")
            batches.push_back(QUrlQuery(QUrl(QString::fromStdString(line))).queryItemValue("ids").split(',').size());
    }
    EXPECT_EQ(batches, (std::vector<std::size_t> { 51, 1 }));
    EXPECT_EQ(service->pointLayer()->objectCount(), 52u);
}

TEST_F(CustomerService, RecordsBecomeObjectsOfTheirLayer)
{
    startUp();
    struct Case {
        const char* id;
        const char* wkt;
        int layer; // 0 none, 1 points, 2 lines
    };
    // Only single points and multi-part lines have a layer; a simple LINESTRING or a polygon makes
    // no object. Missing, broken or empty geometry is refused too, as are the longitude 511.4 and
    // an id that is no number.
    const Case cases[] = {
        { "1", "POINT (11.4 47.3)", 1 },
        { "2", "POINT Z (11.4 47.3 900)", 1 },
        { "3", "LINESTRING (11.4 47.3,11.5 47.4)", 0 },
        { "4", "MULTILINESTRING ((11.4 47.3,11.5 47.4))", 2 },
        { "5", "POLYGON ((11.4 47.3,11.5 47.4,11.4 47.4,11.4 47.3))", 0 },
        { "6", "", 0 },
        { "7", "POINT (11.4", 0 },
        { "8", "POINT EMPTY", 0 },
        { "9", "POINT (511.4 47.3)", 0 },
        // A height that single precision cannot hold would put the point
        // at infinity.
        { "10", "POINT Z (11.4 47.3 1e69)", 0 },
        { "11", "MULTILINESTRING Z ((11.4 47.3 900,11.5 47.4 -1e40))", 0 },
        { "x", "POINT (11.4 47.3)", 0 },
    };
    // Set up before the loop, as the warning for record 7 is written while its object is being
    // made.
    testsupport::CapturedLog log(50);
    for (const Case& c : cases) {
        shp::SHPObject* made = object({ { "Id", c.id }, { "Name", "N" }, { "Geometry", c.wkt } });
        EXPECT_EQ(made != nullptr, c.layer != 0) << c.wkt;
        if (!made)
            continue;
        EXPECT_EQ(made->shapefile(), c.layer == 1 ? (void*)service->pointLayer() : (void*)service->lineLayer()) << c.wkt;
    }
    const std::string text = log.take();
    EXPECT_NE(text.find("customer POI 7: its geometry is no well-known text OGR reads"), std::string::npos) << text;

    // A known id returns its object unchanged; "012" is the id 12.
    shp::SHPObject* first = object({ { "Id", "12" }, { "Name", "Rose" }, { "Geometry", "POINT (11.4 47.3)" } });
    // The id alone decides: neither the new name nor the new position reaches the existing object,
    // so its name is still Rose at the end.
    EXPECT_EQ(object({ { "Id", "12" }, { "Name", "Tulpe" }, { "Geometry", "POINT (9 45)" } }), first);
    EXPECT_EQ(object({ { "Id", "012" }, { "Name", "Nelke" }, { "Geometry", "POINT (9 45)" } }), first);
    EXPECT_EQ(first->dataPort()->getName(), L"Rose");
}

TEST_F(CustomerService, GroupPathsIconsAndHoverImages)
{
    startUp();
    // Two entries for the same sub-category: the later one wins, which is why the first row below
    // expects b.png. Both are set after start-up and still take effect.
    env.setKey("CUSTOMER/SUB_CATEGORY_ICON_0", "Id:12;Icon:a.png");
    env.setKey("CUSTOMER/SUB_CATEGORY_ICON_1", "Id:12;Icon:b.png");
    struct Case {
        const char* id;
        const char* category;
        const char* subCategory;
        std::vector<std::wstring> groups;
        const char* icon;
    };
    // An unknown sub-category such as 99 drops its level, while the unknown category 9 keeps an
    // empty level so that Familie stays in third place. Sub-category "012" finds its group, where
    // ids are compared as numbers, but no icon, since "012" is not the text "12".
    const Case cases[] = {
        { "21", "1", "12", { L"Customer-POIs", L"Hotels", L"Wellness" }, "b.png" },
        { "22", "1", "99", { L"Customer-POIs", L"Hotels" }, "" },
        { "23", "9", "13", { L"Customer-POIs", L"", L"Familie" }, "" },
        { "24", "1", "012", { L"Customer-POIs", L"Hotels", L"Wellness" }, "" },
    };
    for (const Case& c : cases) {
        shp::SHPObject* made = object({ { "Id", c.id }, { "Name", "N" }, { "Geometry", "POINT (11.4 47.3)" },
            { "category", c.category }, { "sub_category", c.subCategory } });
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->dataPort()->getGroups(), c.groups) << c.id;
        EXPECT_EQ(made->dataPort()->getIcon(), c.icon) << c.id << ": icons compare the texts";
    }

    fake.put("hover/31.png", "picture bytes");
    testsupport::CapturedLog log(50);
    shp::SHPObject* carded = object({ { "Id", "31" }, { "Geometry", "POINT (11.4 47.3)" }, { "Visitenkarte", "card.png" } });
    shp::SHPObject* escaping
        = object({ { "Id", "32" }, { "Geometry", "POINT (11.4 47.3)" }, { "Visitenkarte", "../x.png" } });
    shp::SHPObject* nested
        = object({ { "Id", "33" }, { "Geometry", "POINT (11.4 47.3)" }, { "Visitenkarte", "a\\b.png" } });
    // Taken before any waiting: a bad name is refused while the object is made, not when a
    // download would end.
    const std::string text = log.take();
    const std::string file = service->imageFolder() + "/card.png";
    // The path is set on the object at once, while the picture itself arrives later. Code that
    // uses the path must expect that the file is not there yet.
    EXPECT_EQ(carded->dataPort()->getHoverImage(), file);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(QString::fromStdString(file)); }));
    // "&id=31" is six characters long, so the comparison shows that the id is the last item of the
    // request.
    EXPECT_EQ(lines(fake.requests()).back().substr(lines(fake.requests()).back().size() - 6), "&id=31");
    EXPECT_EQ(escaping->dataPort()->getHoverImage(), "") << "no name outside the image folder";
    // A backslash is refused like a forward slash, whatever the platform takes as its separator.
    EXPECT_EQ(nested->dataPort()->getHoverImage(), "");
    EXPECT_NE(text.find("customer POI 32: hover image name refused"), std::string::npos) << text;
    // Just the one request for card.png: the two refused names are never asked for.
    EXPECT_EQ(fake.count("hoverimage"), 1);
}

TEST_F(CustomerService, RecordsComeBackFromTheDiskCache)
{
    const CustomerPoiRecord record { { "Id", "012" }, { "Name", QString::fromUtf8("H\xc3\xbctte") },
        { "Geometry", "POINT Z (11.4 47.3 900)" }, { "Web", "www.h.example/" }, { "Timestamp", "5" } };
    ASSERT_NE(object(record), nullptr);
    // The write may still be under way when the object is returned, so the lookup has to wait
    // until the cache is idle.
    ASSERT_TRUE(env.cache()->waitUntilIdle(10.0f));
    std::uint32_t stored = 0;
    // Stored under "12" although the record says "012": the key is made from the number. The
    // timestamp of the record is kept as the version of the entry.
    ASSERT_TRUE(env.cache()->lookup(voskletNet::ResourceIdentifier("Customer", "12"), stored));
    EXPECT_EQ(stored, 5u);
    // A newer record does not replace the cached one.
    CustomerPoiRecord newer = record;
    newer["Timestamp"] = "9";
    // Whether this was ignored shows at the end of the test: had 9 been stored, a table of
    // contents with timestamp 6 would not be newer and the entry would stay.
    service->storeInCache(newer);

    // A second start: a new service over the same cache.
    env.reopenCache();
    CustomerPoiDataInterface::destroyInstance();
    service = CustomerPoiDataInterface::createInstance(nullptr, nullptr);
    QSignalSpy loaded(service, &CustomerPoiDataInterface::loadedPOI);
    ASSERT_TRUE(service->loadFromCache(12));
    // Counted without a wait, because loadFromCache makes the object and emits the signal before
    // it returns.
    ASSERT_EQ(loaded.count(), 1);
    shp::SHPObject* back = loaded.at(0).at(0).value<shp::SHPObject*>();
    EXPECT_EQ(back->dataPort()->getName(), L"H\u00fctte");
    EXPECT_EQ(back->dataPort()->getLink(), "www.h.example/");
    EXPECT_EQ(back, service->pointLayer()->objectById("12"));
    EXPECT_FALSE(service->loadFromCache(13));

    // A table of contents with the same timestamp keeps it, a newer drops it.
    service->tocEntryFromRecord({ { "Id", "12" }, { "GeometryType", "Point" }, { "Timestamp", "5" } }, "DE");
    EXPECT_TRUE(env.cache()->hasEntry(voskletNet::ResourceIdentifier("Customer", "12")));
    // 6 is newer than the stored 5, so the cached record is out of date and is dropped; the equal
    // 5 above left it alone.
    service->tocEntryFromRecord({ { "Id", "12" }, { "GeometryType", "Point" }, { "Timestamp", "6" } }, "DE");
    EXPECT_FALSE(env.cache()->hasEntry(voskletNet::ResourceIdentifier("Customer", "12")));
}

TEST_F(CustomerService, ACachedRecordThatMakesNoObjectIsAskedForAgain)
{
    // storeInCache does not check the geometry, so a record with broken text can be in the cache.
    // The check comes when the object is made.
    service->storeInCache({ { "Id", "40" }, { "Geometry", "POINT (11.4" }, { "Timestamp", "1" } });
    ASSERT_TRUE(env.cache()->waitUntilIdle(10.0f));
    testsupport::CapturedLog log(50);
    // False is the same result as for an id that was never cached, so a caller can go on to ask
    // the service.
    EXPECT_FALSE(service->loadFromCache(40));
    EXPECT_NE(log.take().find("customer POI 40: its cached record makes no object"), std::string::npos);
}

TEST_F(CustomerService, LanguageChangeAsksForEveryObjectAgain)
{
    startUp();
    // One object in each layer, so that the request after the change has to gather the ids of
    // both.
    ASSERT_NE(object({ { "Id", "101" }, { "Name", "Rose" }, { "Geometry", "POINT (11.4 47.3)" } }), nullptr);
    ASSERT_NE(object({ { "Id", "201" }, { "Name", "Weg" }, { "Geometry", "MULTILINESTRING ((11 47,11.1 47.1))" } }),
        nullptr);
    customertest::useLanguage(LanguageManagement::EN);
    QSignalSpy loaded(service, &CustomerPoiDataInterface::loadedPOI);
    service->processPoiList();
    // The layers are emptied at once, before any answer has come. Until the new records arrive
    // there is nothing in them to show.
    EXPECT_EQ(service->pointLayer()->objectCount(), 0u);
    ASSERT_TRUE(waitFor([&] { return loaded.count() == 2; }));
    const std::string last = lines(fake.requests()).back();
    // The language is kept outside the service and would carry over into other tests, so it is set
    // back as soon as the request has been recorded.
    customertest::useLanguage(LanguageManagement::DE);
    EXPECT_EQ(command(last), "get_info");
    EXPECT_NE(last.find("lang=EN"), std::string::npos) << last;
    // The ids of both layers go into a single request, the points before the lines.
    EXPECT_EQ(QUrlQuery(QUrl(QString::fromStdString(last))).queryItemValue("ids"), "101,201");
    // The object keeps the group name of the language it was loaded in, even though the current
    // language is DE again.
    EXPECT_EQ(service->pointLayer()->objectById("101")->dataPort()->getGroups()[1], L"Hotels (en)");
}

TEST_F(CustomerService, GarbageAnswersAreSkippedWithAWarning)
{
    // The length 9 must be given because the first byte is zero; without it the array would end
    // there and be empty. The 2000 semicolons add a long line with no field at all.
    fake.put("garbage", QByteArray("\x00\xff\xfe:;\n\x01\x02\n", 9) + QByteArray(2000, ';'));
    QSignalSpy initialized(service, &CustomerPoiDataInterface::initialized);
    testsupport::CapturedLog log(50);
    service->initialize();
    ASSERT_TRUE(waitFor([&] { return fake.count("get_languages") == 1 && !service->busy(); }));
    const std::string text = log.take();
    EXPECT_TRUE(service->languages().isEmpty());
    EXPECT_NE(text.find("a language record without a plain code was skipped"), std::string::npos) << text;
    // Neither the geometry nor the id can be read. processInfos is called directly, so this checks
    // the handling of records apart from any download.
    QByteArray junk("Geometry:\x01;Id:\xff\n");
    QBuffer answer(&junk);
    service->processInfos(answer);
    EXPECT_EQ(service->pointLayer()->objectCount(), 0u);

    // An answer beyond the limit fails like a failed download.
    fake.remove("garbage");
    // The limit is read by the running service, so no new instance is needed. 1000 bytes are well
    // over 64.
    env.setKey("CUSTOMER/MAX_ANSWER_BYTES", "64");
    fake.put("languages.txt", QByteArray(1000, 'L'));
    testsupport::CapturedLog large(50);
    service->initialize();
    // The fake counts requests over the whole test, so the second start brings the number to 2.
    ASSERT_TRUE(waitFor([&] { return fake.count("get_languages") == 2 && !service->busy(); }));
    EXPECT_NE(large.take().find("customer service: request get_languages failed"), std::string::npos);
}

TEST_F(CustomerService, WithoutTheServiceCachedObjectsStillShow)
{
    startUp();
    // Making the object also puts its record into the cache, which is the only source left for it
    // after the restart.
    ASSERT_NE(object({ { "Id", "101" }, { "Name", "Rose" }, { "Geometry", "POINT (11.4 47.3)" },
                  { "Timestamp", "5" } }),
        nullptr);
    // The record must be written completely before the cache is reopened, or there would be
    // nothing to load later.
    ASSERT_TRUE(env.cache()->waitUntilIdle(10.0f));
    env.reopenCache();
    CustomerPoiDataInterface::destroyInstance();
    // The service is gone: its port is closed.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read before close(), since a server that no longer listens reports port 0.
    const quint16 port = closed.serverPort();
    closed.close();
    env.setKey("CUSTOMER/INFO_URL", "http://127.0.0.1:" + std::to_string(port) + "/cgi-bin/customers.php");
    service = CustomerPoiDataInterface::createInstance(nullptr, nullptr);
    testsupport::CapturedLog log(50);
    service->initialize();
    ASSERT_TRUE(waitFor([&] { return !service->busy(); }));
    // No table of contents can be fetched now, so both ids are made known by hand. Timestamp 5
    // equals the cached one for 101 and leaves that entry in place; 102 has no cached record.
    service->tocEntryFromRecord({ { "Id", "101" }, { "GeometryType", "Point" }, { "Timestamp", "5" } }, "DE");
    service->tocEntryFromRecord({ { "Id", "102" }, { "GeometryType", "Point" }, { "Timestamp", "5" } }, "DE");
    QSignalSpy loaded(service, &CustomerPoiDataInterface::loadedPOI);
    service->loadTocEntry(101);
    // Not in the cache, so this id joins the pending batch and needs the missing service.
    service->loadTocEntry(102);
    EXPECT_EQ(loaded.count(), 1) << "the cached one at once";
    // The pending id goes out at the next tick of the timer. The ids are not put back when their
    // request fails, so the set becomes empty either way.
    ASSERT_TRUE(waitFor([&] { return service->pendingInfoIds().isEmpty() && !service->busy(); }));
    const std::string text = log.take();
    EXPECT_NE(text.find("customer service: request get_languages failed"), std::string::npos) << text;
    EXPECT_NE(text.find("customer service: request get_info failed"), std::string::npos) << text;
    // The key is part of each request address, so a failure message that printed the whole address
    // would reveal it. The messages name the command instead.
    EXPECT_EQ(text.find(customertest::kServerKey), std::string::npos) << "no key in the log";
}

TEST_F(CustomerService, WithoutAServerKeyNothingIsSent)
{
    env.setKey("CUSTOMER/SERVER_KEY", "");
    testsupport::CapturedLog log(10);
    service->initialize();
    // Called as well so that both ways of sending, the start-up lists and the record batches, are
    // covered.
    service->loadInfos();
    // Gives events time to run. Without the pause the request log would be empty even if something
    // had been sent, because nothing could have reached the fake yet.
    QTest::qWait(200);
    const std::string text = log.take();
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_NE(text.find("CUSTOMER/SERVER_KEY is not set"), std::string::npos) << text;
}

} // namespace
