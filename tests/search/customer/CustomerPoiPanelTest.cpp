// The customer's hotel and tour search panel against the service fake on
// 127.0.0.1: the requests as the fake receives them (before and after the
// choosers are filled, a choice searching at once, the booking period, the
// ranges, entries without a usable id), the choosers' order, ids and
// reconnection, what bad hit lists and a failing or missing service leave,
// a language switch, and the change events that reach the tabs.

#include "config/LanguageManager.h"
#include "shapelib/SHPObject.h"
#include "terrain/base/DateRangeWidget.h"
#include "terrain/base/EditableValueSlider.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "terrain/search/customer/CustomerPoiWidget.h"
#include "terrain/search/customer/SHPCustomerFile.h"
#include "tests/search/customer/CustomerTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using customertest::waitFor;

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// The query items after "lang", "world" and "3dtq" of every search the fake
// received, oldest first.
std::vector<Items> searchesReceived(const std::string& log)
{
    std::vector<Items> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        // The log line is parsed as a URL, so the text behind its question mark becomes the query.
        // A line without a query gives an empty command and is skipped below.
        const QUrlQuery query(QUrl(QString::fromStdString(line)));
        // Requests for lists and records are logged too. Dropping them here lets the tests use the
        // size of the result as the number of searches sent.
        if (query.queryItemValue("command") != QLatin1String("get_locations"))
            continue;
        Items items;
        // The query is split at its ampersands before the values are decoded. An ampersand sent
        // percent-encoded therefore stays inside its value, and "Grat & Weg" comes back as one
        // item, as typed.
        for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
            // These three are left out wherever they stand in the query. The other items keep the
            // order they were sent in, so comparing two lists also checks the order of the
            // parameters.
            if (item.first != QLatin1String("lang") && item.first != QLatin1String("world")
                && item.first != QLatin1String("3dtq"))
                items.emplace_back(item.first.toStdString(), item.second.toStdString());
        }
        out.push_back(items);
    }
    return out;
}

std::string day(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

// Builds the list a hotel search should give in searchesReceived(). The comparison is between
// vectors, so the parameters have to be passed in the order the panel sends them: category, city,
// classification.
Items hotelSearch(const std::string& text, Items parameters, bool dated)
{
    Items items { { "command", "get_locations" }, { "search", text } };
    items.insert(items.end(), parameters.begin(), parameters.end());
    if (dated) {
        // The period expected as long as a test has set no dates runs from today to the same day
        // next year. From 29 February, addYears(1) gives 28 February, since the day is missing in
        // the next year.
        items.emplace_back("start_date", day(QDate::currentDate()));
        items.emplace_back("end_date", day(QDate::currentDate().addYears(1)));
    }
    return items;
}

// Route items: the parameters, then the six ranges in name order.
Items routeSearch(const std::string& text, Items parameters, Items ranges = {})
{
    Items items { { "command", "get_locations" }, { "search", text } };
    items.insert(items.end(), parameters.begin(), parameters.end());
    // Empty ranges stand for sliders nobody has moved, so the full default ranges are filled in. A
    // test that moves one slider has to pass all six items, because nothing is merged.
    if (ranges.empty())
        ranges = { { "difference_altitude_max", "3000" }, { "difference_altitude_min", "0" },
            { "tour_length_max", "100000" }, { "tour_length_min", "0" }, { "walking_time_max", "1000" },
            { "walking_time_min", "0" } };
    items.insert(items.end(), ranges.begin(), ranges.end());
    return items;
}

// The entries come in the order shown, with "alles" at index 0, so a test sees the sorting as well
// as the content.
std::vector<std::string> texts(const QComboBox* box)
{
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i)
        out.push_back(box->itemText(i).toStdString());
    return out;
}

std::vector<int> ids(const QComboBox* box)
{
    std::vector<int> out;
    // An entry without item data is reported as -999. Converted directly, it would read as 0,
    // which is also the id of "Umgebung", and the two could not be told apart.
    for (int i = 0; i < box->count(); ++i)
        out.push_back(box->itemData(i).isValid() ? box->itemData(i).toInt() : -999);
    return out;
}

// Panel, service and fake for one test. The panel is not built in the constructor but by
// makePanel(), so a test can first put other answers or set another language. Tests that need the
// lists then call waitUntilFilled().
class CustomerPanel : public ::testing::Test {
protected:
    CustomerPanel()
        : env(fake.url(""))
    {
        // The standard answers go in first, so that the lists put afterwards are the ones in
        // force.
        fake.standardAnswers();
        // Cities out of order, with two entries that carry no usable id.
        fake.put("get_city_list_DE.txt",
            "Id:7;Name:Vennbach\nId:3;Name:Ahrntal\nId:9;Name:Mühlbach\nId:4;Name:Zell\nId:0;Name:Umgebung\n"
            "Id:-2;Name:Anderswo\n");
        // The English list has the ids 7, 3 and 9 but not 4, 0 and -2. After a switch the chooser
        // must therefore have lost entries as well as renamed them.
        fake.put("get_city_list_EN.txt", "Id:7;Name:Venn Brook\nId:3;Name:Ahrn Valley\nId:9;Name:Mill Brook\n");
        // The ids run against the alphabet here: Alm has 32 and Gipfel 31. Sorting by id and
        // sorting by name thus give different results.
        fake.put("get_tour_sub_category_list_DE.txt", "Id:31;Name:Gipfel\nId:32;Name:Alm\n");
        fake.put("get_tour_sub_category_list_EN.txt", "Id:31;Name:Summit\nId:32;Name:Pasture\n");
    }
    ~CustomerPanel() override
    {
        // The panel goes first, while the fake and the configuration still exist. It also no
        // longer sees the language change in the next line, which would otherwise make it refill
        // its choosers.
        panel.reset();
        // The language manager is shared by the tests of the process, so a test that ends in
        // English or without a language must not pass that on to the next one.
        customertest::useLanguage(LanguageManagement::DE);
    }

    void makePanel()
    {
        panel = std::make_unique<CustomerPoiWidget>(nullptr, nullptr, nullptr, nullptr);
        // The pointer is fetched once the panel is built and stays null until then, so tests use
        // it only after makePanel().
        service = CustomerPoiDataInterface::getInstance();
        ASSERT_NE(service, nullptr);
        panel->resize(420, 640);
        panel->show();
        // The tests send real key presses and mouse clicks, so the window has to be on the screen
        // before they start.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    void waitUntilFilled()
    {
        // "alles" is there from the start and counts as one entry, so a count above 1 means the
        // cities have arrived. Waiting until the service is idle covers the other lists.
        ASSERT_TRUE(waitFor([&] { return panel->chooser("city")->count() > 1 && !service->busy(); }));
    }
    std::vector<Items> searches() const { return searchesReceived(fake.requests()); }
    // Runs a search action and waits for its end on the page's status.
    void searchAndWait(const std::function<void()>& action, QLabel* status)
    {
        // The text left by an earlier search, such as "Suche abgeschlossen.", would end the wait
        // at once. With the label cleared, only a status written after the action can end it.
        status->clear();
        action();
        // "Suche abgeschlossen.", or what went wrong.
        ASSERT_TRUE(waitFor([&] { return !status->text().isEmpty() && status->text() != QStringLiteral("Suche läuft ..."); }))
            << status->text().toStdString();
    }

    // The fake is declared before the environment because the environment is built from its URL.
    // Members are destroyed in reverse order, so the fake also outlives it.
    customertest::CustomerFake fake;
    customertest::CustomerEnvironment env;
    std::unique_ptr<CustomerPoiWidget> panel;
    CustomerPoiDataInterface* service = nullptr;
};

// The cases in the table build on each other: text, city, classification, dates and ranges stay as
// the case before left them. Moving, removing or inserting a case changes what the later ones must
// expect.
TEST_F(CustomerPanel, RequestsAsTheServiceReceivesThem)
{
    makePanel();
    // Before the lists are in: only the text, the category and the dates or
    // the ranges.
    ASSERT_EQ(panel->chooser("city")->count(), 1);
    // Both searches are started without waiting in between. The fake must still receive them in
    // this order, the hotels first.
    panel->hotelSearchLine()->setText(QStringLiteral("Rose"));
    panel->searchHotels();
    EXPECT_EQ(panel->hotelStatus()->text(), QStringLiteral("Suche läuft ..."));
    panel->routeSearchLine()->setText(QStringLiteral("Grat & Weg"));
    panel->searchRoutes();
    ASSERT_TRUE(waitFor([&] { return searches().size() == 2; }));
    EXPECT_EQ(searches()[0], hotelSearch("Rose", { { "category", "1" } }, true));
    EXPECT_EQ(searches()[1], routeSearch("Grat & Weg", { { "category", "1000" } }));
    waitUntilFilled();

    struct Case {
        const char* what;
        std::function<void()> act;
        // The exact number of searches the action sets off; 0 means that none may go out.
        int searches;
        Items expected;
    };
    QComboBox* city = panel->chooser("city");
    QComboBox* tours = panel->chooser("tour_sub_category");
    const std::vector<Case> cases = {
        { "a city chosen (Down key in the box) searches at once",
            [&] {
                // Setting the text sends nothing by itself. The Down key moves from "alles" to the
                // first city by name, Ahrntal, whose id 3 is then expected as "city".
                panel->hotelSearchLine()->setText(QStringLiteral("Alp"));
                QTest::keyClick(city, Qt::Key_Down);
            },
            1, hotelSearch("Alp", { { "category", "1" }, { "city", "3" } }, true) },
        { "a classification chosen as well",
            [&] { QTest::keyClick(panel->chooser("classification"), Qt::Key_Down); }, 1,
            hotelSearch("Alp", { { "category", "1" }, { "city", "3" }, { "classification", "4" } }, true) },
        { "the Suche button searches the same again",
            [&] { QTest::mouseClick(panel->hotelSearchButton(), Qt::LeftButton); }, 1,
            hotelSearch("Alp", { { "category", "1" }, { "city", "3" }, { "classification", "4" } }, true) },
        { "the booking period switched off sends no dates",
            [&] {
                // Switching the period off is not expected to search. The single search counted
                // here comes from the Return key.
                panel->bookingPeriod()->setChecked(false);
                QTest::keyClick(panel->hotelSearchLine(), Qt::Key_Return);
            },
            1, hotelSearch("Alp", { { "category", "1" }, { "city", "3" }, { "classification", "4" } }, false) },
        { "switched on again, the dates as set",
            [&] {
                // The two dates are set while the period is already on again, and neither change
                // may search. Just the call at the end does, which is why one search is expected.
                panel->bookingPeriod()->setChecked(true);
                panel->bookingDates()->startEdit()->setDate(QDate(2027, 2, 28));
                panel->bookingDates()->endEdit()->setDate(QDate(2027, 3, 7));
                panel->searchHotels();
            },
            1,
            { { "command", "get_locations" }, { "search", "Alp" }, { "category", "1" }, { "city", "3" },
                { "classification", "4" }, { "start_date", "2027-02-28" }, { "end_date", "2027-03-07" } } },
        { "a city with id 0 adds nothing",
            [&] { city->setCurrentIndex(city->findText(QStringLiteral("Umgebung"))); }, 1,
            { { "command", "get_locations" }, { "search", "Alp" }, { "category", "1" }, { "classification", "4" },
                { "start_date", "2027-02-28" }, { "end_date", "2027-03-07" } } },
        { "a city with a negative id adds nothing",
            [&] { city->setCurrentIndex(city->findText(QStringLiteral("Anderswo"))); }, 1,
            { { "command", "get_locations" }, { "search", "Alp" }, { "category", "1" }, { "classification", "4" },
                { "start_date", "2027-02-28" }, { "end_date", "2027-03-07" } } },
        { "a tour category and a rating (each a search) go as sub_category and difficulty",
            [&] {
                panel->routeSearchLine()->setText(QStringLiteral("Grat"));
                // Each of the two choices sends a search, so the last one carries both. Index 2 of
                // "alles", 1, 2, 3 is the entry "2", sent as difficulty 2.
                tours->setCurrentIndex(tours->findText(QStringLiteral("Gipfel")));
                panel->chooser("difficulty")->setCurrentIndex(2);
            },
            2,
            routeSearch("Grat", { { "category", "1000" }, { "difficulty", "2" }, { "sub_category", "31" } }) },
        { "moved ranges go as they stand",
            [&] {
                // Moving the values sends nothing until Return is pressed. The three ranges left
                // alone go out with their defaults, so the walking time is sent as 60 to 1000.
                panel->rangeBox("walking_time_min")->setValue(60);
                panel->rangeBox("tour_length_max")->setValue(12000);
                panel->rangeBox("difference_altitude_max")->setValue(800);
                QTest::keyClick(panel->routeSearchLine(), Qt::Key_Return);
            },
            1,
            routeSearch("Grat", { { "category", "1000" }, { "difficulty", "2" }, { "sub_category", "31" } },
                { { "difference_altitude_max", "800" }, { "difference_altitude_min", "0" },
                    { "tour_length_max", "12000" }, { "tour_length_min", "0" }, { "walking_time_max", "1000" },
                    { "walking_time_min", "60" } }) },
        { "a refill of the choosers searches nothing",
            [&] {
                // The spy is connected before initialize() is called, so the signal cannot be
                // missed.
                QSignalSpy initialized(service, &CustomerPoiDataInterface::initialized);
                service->initialize();
                ASSERT_TRUE(waitFor([&] { return initialized.count() == 1 && !service->busy(); }));
            },
            0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log grows through the whole test, so each case counts from where the one before it
        // ended.
        const std::size_t before = searches().size();
        c.act();
        if (c.searches > 0) {
            // The count alone is reached as soon as the request is logged. Waiting also for an
            // idle service and an empty queue keeps a late answer from running into the next case.
            ASSERT_TRUE(waitFor([&] {
                return searches().size() == before + std::size_t(c.searches) && !service->busy()
                    && service->queuedRequests().isEmpty();
            }));
            // Just the last search of a case is compared. Where a case sends two, the first is
            // covered by the count alone.
            EXPECT_EQ(searches().back(), c.expected);
        } else {
            // There is no event to wait for when nothing should happen, so an unwanted search gets
            // 300 ms to show up.
            QTest::qWait(300);
            EXPECT_EQ(searches().size(), before);
        }
    }
}

TEST_F(CustomerPanel, ChoosersAscendAfterAllesWithTheirIdsAndAreRefilledAtEveryInitialized)
{
    makePanel();
    // At this point the service's lists have not been shown yet, so each box must hold "alles" and
    // nothing else.
    for (const auto* choosers : { &panel->hotelChoosers(), &panel->routeChoosers() }) {
        for (const auto& [name, box] : *choosers) {
            EXPECT_EQ(texts(box), std::vector<std::string> { "alles" }) << name.constData();
        }
    }
    // Together these are the seven choosers named in the table below. A chooser added to the panel
    // needs a new count here and a row there.
    EXPECT_EQ(panel->hotelChoosers().size(), 3u);
    EXPECT_EQ(panel->routeChoosers().size(), 4u);
    waitUntilFilled();

    const std::vector<std::pair<const char*, std::vector<std::string>>> expected = {
        { "city", { "alles", "Ahrntal", "Anderswo", "Mühlbach", "Umgebung", "Vennbach", "Zell" } },
        { "hotel_sub_category", { "alles", "Wellness" } },
        { "classification", { "alles", "4 Sterne" } },
        { "tour_sub_category", { "alles", "Alm", "Gipfel" } },
        { "experience", { "alles", "1", "2", "3" } },
        { "landscape", { "alles", "1", "2", "3" } },
        { "difficulty", { "alles", "1", "2", "3" } },
    };
    for (const auto& [name, items] : expected)
        EXPECT_EQ(texts(panel->chooser(name)), items) << name;
    // Sorted by name, the ids stand out of order: Ahrntal 3, Anderswo -2, Mühlbach 9, Umgebung 0,
    // Vennbach 7, Zell 4. This shows that each id moved with its name. Entries with 0 or a
    // negative id stay in the box, although a search leaves their id out.
    EXPECT_EQ(ids(panel->chooser("city")), (std::vector<int> { -999, 3, -2, 9, 0, 7, 4 }))
        << "each entry's id as item data, none for alles";
    EXPECT_EQ(ids(panel->chooser("tour_sub_category")), (std::vector<int> { -999, 32, 31 }));

    // The service's lists change; the next initialized() refills and
    // connects each box once more (one choice, one search).
    fake.put("get_city_list_DE.txt", "Id:7;Name:Vennbach\nId:12;Name:Brixen\n");
    QSignalSpy initialized(service, &CustomerPoiDataInterface::initialized);
    service->initialize();
    ASSERT_TRUE(waitFor([&] { return initialized.count() == 1 && !service->busy(); }));
    // The cities of the first filling are gone, so a refill replaces the entries and does not
    // append to them.
    EXPECT_EQ(texts(panel->chooser("city")), (std::vector<std::string> { "alles", "Brixen", "Vennbach" }));
    EXPECT_EQ(ids(panel->chooser("city")), (std::vector<int> { -999, 12, 7 }));
    for (const char* name : { "city", "tour_sub_category" }) {
        SCOPED_TRACE(name);
        QSignalSpy finished(service, &CustomerPoiDataInterface::searchFinished);
        const std::size_t before = searches().size();
        // Each box still stands on "alles" here, so the Down key is a real change of the choice. A
        // box connected a second time without dropping the first connection would send two
        // searches for it.
        QTest::keyClick(panel->chooser(name), Qt::Key_Down);
        ASSERT_TRUE(waitFor([&] { return finished.count() == 1 && !service->busy(); }));
        // The wait above ends with the first finished search. These 200 ms let a second one arrive
        // before the count is checked.
        QTest::qWait(200);
        EXPECT_EQ(searches().size(), before + 1) << "one search per choice";
    }
}

TEST_F(CustomerPanel, AProgramWithoutALanguageShowsTheServicesFirstLists)
{
    // A scene that names no language: the manager has none.
    class NoLanguages : public LanguageProvider {
    public:
        bool isAvailable(LanguageManagement::LanguageId, const std::string&) override { return false; }
        LanguageChoice defaultLanguage() override { return { true, LanguageManagement::NONE, "" }; }
        std::vector<std::string> languageOrder() override { return {}; }
    };
    // The provider is static so that it still exists after the test body, when the fixture's
    // destructor switches the language back.
    static NoLanguages none;
    // This has to come before makePanel(), so that the panel is filled without a language from the
    // beginning.
    LanguageManagement::LanguageManager::instance().setup(none);
    makePanel();
    waitUntilFilled();
    // Index 0 is "alles", so index 1 is the first city by name. "Ahrntal" can only come from the
    // German list; the English one has "Ahrn Valley".
    EXPECT_EQ(texts(panel->chooser("city")).at(1), "Ahrntal") << "the lists of DE, the service's first language";
    EXPECT_EQ(texts(panel->chooser("tour_sub_category")),
        (std::vector<std::string> { "alles", "Alm", "Gipfel" }));
}

TEST_F(CustomerPanel, BadHitListsAndAFailingServiceLeaveTheChoosersAndTheObjects)
{
    fake.put("search/1.txt",
        "Id:101;Name:Rose;Geometry:POINT Z (11.40 47.30 2400);category:1;sub_category:12;Timestamp:5\n");
    makePanel();
    waitUntilFilled();
    searchAndWait([&] { panel->searchHotels(); }, panel->hotelStatus());
    customerpoi::SHPCustomerFile* points = service->pointLayer();
    // This pointer is kept through all the cases. Comparing it with objectById() later shows that
    // the object was neither removed nor made anew.
    shp::SHPObject* rose = points->objectById("101");
    ASSERT_NE(rose, nullptr);
    EXPECT_TRUE(rose->isVisible()) << "the hit is marked";
    // Takes the texts of all seven choosers at once, so that a single comparison after each case
    // covers them.
    const auto choosersNow = [&] {
        std::vector<std::vector<std::string>> all;
        for (const auto* choosers : { &panel->hotelChoosers(), &panel->routeChoosers() })
            for (const auto& entry : *choosers)
                all.push_back(texts(entry.second));
        return all;
    };
    const auto choosersBefore = choosersNow();

    // A closed port: nothing listens there.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port is read while the server still listens, since serverPort() gives 0 after close().
    // Once closed, a connection to that port is refused.
    const std::string downUrl
        = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/cgi-bin/customers.php";
    closed.close();

    struct Case {
        const char* what;
        std::function<void()> arrange;
        // The messages built below are held here by pointer alone, so the strings failing, down
        // and wrong have to live as long as the table.
        const char* status;
        // An answer that fails or cannot be read leaves the mark on Rose. An answer that can be
        // read but does not contain her takes it away.
        bool roseMarked;
    };
    const std::string failing = "Der Dienst " + fake.url("/cgi-bin/customers.php")
        + " ist nicht erreichbar oder meldet einen Fehler. Die bisherigen Ergebnisse bleiben.";
    const std::string down
        = "Der Dienst " + downUrl + " ist nicht erreichbar oder meldet einen Fehler. Die bisherigen Ergebnisse bleiben.";
    const std::string wrong
        = "Der Dienst " + fake.url("/cgi-bin/customers.php") + " hat fehlerhaft geantwortet. Die bisherigen Ergebnisse bleiben.";
    const std::vector<Case> cases = {
        { "the service answers 503", [&] { fake.put("status", "503"); }, failing.c_str(), true },
        { "the service is down",
            [&] {
                // The fake goes back to normal answers here, ready for the cases after this one,
                // which use its URL again.
                fake.remove("status");
                env.setKey("CUSTOMER/INFO_URL", downUrl);
            },
            down.c_str(), true },
        { "an empty hit list",
            [&] {
                // The URL has to point to the fake again before a new list can have any effect. An
                // empty list is a valid answer without hits, so the search ends normally and Rose
                // loses her mark.
                env.setKey("CUSTOMER/INFO_URL", fake.url("/cgi-bin/customers.php"));
                fake.put("search/1.txt", "");
            },
            "Suche abgeschlossen.", false },
        { "a garbled hit list",
            [&] {
                // The last but one line could be read by itself, and a later case shows that a
                // line string alone counts as a finished search. Among broken lines, however, the
                // whole answer is reported as faulty.
                fake.put("search/1.txt",
                    QByteArray("\xff\xfe;;::\x01\n;;;\nId:abc;Geometry:POINT (\nId:7;Geometry:NO WKT\n"
                               "Id:8;Geometry:LINESTRING (1 2,3 4)\nId:;Name:\n"));
            },
            wrong.c_str(), true },
        { "a hit list cut in the middle of a geometry",
            [&] { fake.put("search/1.txt", "Id:101;Name:Rose;Geometry:POINT Z (11.40 47.3"); }, wrong.c_str(),
            true },
        { "a geometry of a kind no hit has",
            [&] { fake.put("search/1.txt", "Id:8;Name:Strich;Geometry:LINESTRING (1 2,3 4)\n"); },
            "Suche abgeschlossen.", false },
        { "a hit the service does not know (no record, no geometry)",
            [&] { fake.put("search/1.txt", "Id:555;Name:Fremd;category:1\n"); }, "Suche abgeschlossen.", false },
    };
    const std::size_t objectsBefore = points->idMap().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with Rose marked by a good search.
        if (!rose->isVisible()) {
            // This runs after a case that took the mark away, for example the empty list. Such a
            // case must leave the service reachable, or this search could not mark Rose again.
            fake.put("search/1.txt",
                "Id:101;Name:Rose;Geometry:POINT Z (11.40 47.30 2400);category:1;sub_category:12;Timestamp:5\n");
            searchAndWait([&] { panel->searchHotels(); }, panel->hotelStatus());
            ASSERT_TRUE(rose->isVisible());
        }
        // The bad answer is put in place only now, because the search above needs the good one.
        c.arrange();
        searchAndWait([&] { panel->searchHotels(); }, panel->hotelStatus());
        EXPECT_EQ(panel->hotelStatus()->text().toStdString(), c.status);
        // Only the hotel page has searched, yet the page for the routes has to show the same
        // outcome.
        EXPECT_EQ(panel->routeStatus()->text().toStdString(), c.status);
        EXPECT_EQ(rose->isVisible(), c.roseMarked);
        EXPECT_EQ(points->idMap().size(), objectsBefore) << "the objects stay, nothing new";
        EXPECT_EQ(points->objectById("101"), rose);
        EXPECT_EQ(choosersNow(), choosersBefore);
    }
}

TEST_F(CustomerPanel, EnglishRefillsTheChoosersAndReloadsTheObjects)
{
    fake.put("search/1.txt",
        "Id:101;Name:Rose;Geometry:POINT Z (11.40 47.30 2400);category:1;sub_category:12;Timestamp:5\n");
    makePanel();
    waitUntilFilled();
    searchAndWait([&] { panel->searchHotels(); }, panel->hotelStatus());
    ASSERT_NE(service->pointLayer()->objectById("101"), nullptr);
    // A city is now chosen, so the box does not stand on "alles" when the language changes. The
    // refill has to replace a chosen entry without taking that for a choice by the user.
    QTest::keyClick(panel->chooser("city"), Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return !service->busy() && service->queuedRequests().isEmpty(); }));
    const std::size_t searchesBefore = searches().size();

    // The choosers are read straight after this call without another wait, so they must already be
    // refilled when it returns.
    customertest::useLanguage(LanguageManagement::EN);
    EXPECT_EQ(texts(panel->chooser("city")),
        (std::vector<std::string> { "alles", "Ahrn Valley", "Mill Brook", "Venn Brook" }));
    EXPECT_EQ(ids(panel->chooser("city")), (std::vector<int> { -999, 3, 9, 7 }));
    EXPECT_EQ(texts(panel->chooser("tour_sub_category")),
        (std::vector<std::string> { "alles", "Pasture", "Summit" }));
    // The objects are asked for again, in English.
    const auto lastInfoRequest = [&] {
        // Each match overwrites the one before, so the latest record request remains. The text
        // stays empty as long as there is none, which the wait below relies on.
        std::string reload;
        std::istringstream in(fake.requests());
        for (std::string line; std::getline(in, line);)
            if (line.find("command=get_info") != std::string::npos)
                reload = line;
        return reload;
    };
    ASSERT_TRUE(waitFor([&] { return !lastInfoRequest().empty() && !service->busy(); }));
    const QUrlQuery query(QUrl(QString::fromStdString(lastInfoRequest())));
    EXPECT_EQ(query.queryItemValue("lang").toStdString(), "EN");
    // Hotel 101 is the one object loaded so far, so it must be the only id asked for again.
    EXPECT_EQ(query.queryItemValue("ids").toStdString(), "101");
    // The object is looked up by its id again, because a reload may put a new object in the place
    // of the old one.
    ASSERT_TRUE(waitFor([&] { return service->pointLayer()->objectById("101") != nullptr; }))
        << "the object is back";
    QTest::qWait(200);
    EXPECT_EQ(searches().size(), searchesBefore) << "the refill searches nothing";

    // Switching back shows that the refill also works a second time and in the other direction.
    customertest::useLanguage(LanguageManagement::DE);
    EXPECT_EQ(texts(panel->chooser("city")).at(1), "Ahrntal");
}

TEST_F(CustomerPanel, ChangeEventsReachTheTabs)
{
    makePanel();
    QTabBar* tabs = panel->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(panel->tabPosition(), QTabWidget::West);
    EXPECT_EQ(panel->count(), 2);
    EXPECT_EQ(panel->tabText(0), QStringLiteral("Hotels"));
    EXPECT_EQ(panel->tabText(1), QStringLiteral("Routen"));
    // The place the layout gave the bar is remembered as the reference. The shift that follows is
    // not a multiple of anything in the layout; it only has to differ from this place.
    const QRect laidOut = tabs->geometry();
    // A style change lays the tab bar out again; kept from the tab widget,
    // the bar would stay where it was put.
    tabs->setGeometry(laidOut.translated(37, 53));
    QEvent styleChange(QEvent::StyleChange);
    // sendEvent() delivers the event before it returns, so the result can be checked without
    // running the event loop.
    QCoreApplication::sendEvent(panel.get(), &styleChange);
    EXPECT_EQ(tabs->geometry(), laidOut);
    // A language change renews the panel's own texts as well.
    panel->hotelSearchButton()->setText(QStringLiteral("x"));
    // Only entry 0 is overwritten, since "alles" is the panel's own text and the other entries
    // come from the service. Both foreign texts must be gone after the event.
    panel->chooser("city")->setItemText(0, QStringLiteral("y"));
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(panel.get(), &languageChange);
    EXPECT_EQ(panel->hotelSearchButton()->text(), QStringLiteral("Suche"));
    EXPECT_EQ(panel->chooser("city")->itemText(0), QStringLiteral("alles"));
}

} // namespace
