// The search panel's results against the service fake: colours and icons
// by category, tours completed with their course from the line-data
// service, the tour box listing only tours with a course, selection to and
// from the rest of the program, lines that arrive too late, and a tour
// search that only finds points.
#include "SearchPictureTestSupport.h"
#include "SearchTestSupport.h"

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPColor.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPSelectionEventListener.h"
#include "terrain/search/PellnauLineDataHandler.h"
#include "terrain/search/PellnauRequest.h"
#include "terrain/search/RequestThread.h"
#include "terrain/search/SHPGeoRssFile.h"
#include "terrain/search/SearchResultModel.h"
#include "terrain/search/SearchResultTabWidget.h"
#include "terrain/search/SearchResultView.h"
#include "terrain/ui/CheckableTabWidget.h"
#include "terrain/ui/RouteRequestWidget.h"
#include "terrain/ui/SearchTab.h"
#include "tests/ui/UiTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

namespace {

// Builds one feed item by joining the texts as they are, so a title or category holding & or <
// would break the XML. The categories keep their order, which the colour and icon rules depend on.
// A null localId leaves the element out: such a tour is a plain point, for which the tests expect
// no course.
std::string tourItem(const char* title, const std::vector<const char*>& categories, const char* localId)
{
    std::string item = std::string("<item><title>") + title + "</title>";
    for (const char* category : categories)
        item += std::string("<category>") + category + "</category>";
    if (localId)
        item += std::string("<ec:local_id>") + localId + "</ec:local_id>";
    // Every item lies at the same place, so tests tell results apart by title alone.
    return item + "<geo:lat>46.98</geo:lat><geo:long>10.31</geo:long></item>\n";
}

// The count is taken from the items, so it always agrees with them. The geo and ec prefixes that
// tourItem uses are declared on the root element here; an item's text does not parse outside it.
std::string feedOf(const std::vector<std::string>& items)
{
    std::string feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:geo="http://www.w3.org/2003/01/geo/wgs84_pos#" xmlns:ec="urn:schemas-econtent:rss">
<channel><title>Touren</title><count>)"
        + std::to_string(items.size()) + "</count>\n";
    for (const std::string& item : items)
        feed += item;
    return feed + "</channel></rss>\n";
}

// Passes the text through unchanged, line breaks and indentation included, so a test decides how
// the numbers are laid out. A broken answer has to be written by hand, as this one always closes
// its element.
std::string courseAnswer(const std::string& text)
{
    return "<?xml version=\"1.0\"?>\n<line>" + text + "</line>\n";
}

// Compares channel by channel and goes on after a mismatch, so one run reports every wrong
// channel. One step of an 8-bit colour is 1/255, about 0.004, so the tolerance of 0.01 forgives
// two steps of rounding but not three.
void expectColor(const shp::RGBA& actual, const shp::RGBA& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 0.01) << what;
    EXPECT_NEAR(actual.y, expected.y, 0.01) << what;
    EXPECT_NEAR(actual.z, expected.z, 0.01) << what;
    EXPECT_NEAR(actual.w, expected.w, 0.01) << what;
}

// The generated relief's heights (made once per run), which the search
// drapes its results on.
const std::string& reliefFile()
{
    // Static, so the folder outlasts each fixture; a local one would delete the file on return.
    // Declared before the path, it also exists when the lambda below first runs.
    static QTemporaryDir dir;
    static const std::string file = [] {
        const QString iso = dir.filePath("relief-0.iso");
        QProcess maker;
        maker.start(QStringLiteral(VELMAROK_MAKEISOFIELD), { "--relief", "--pixel-size", "200", iso });
        // Waits up to five minutes, and reads the exit code only once the process has ended. A
        // failure is reported here, but the path is returned all the same, so the tests then stop
        // at addSurface in start().
        EXPECT_TRUE(maker.waitForFinished(300000) && maker.exitCode() == 0)
            << maker.readAllStandardError().toStdString();
        return iso.toStdString();
    }();
    return file;
}

// Hears what the search dispatches.
struct SelectionListener : shp::SHPSelectionEventListener {
    // In the order heard. The pointers are borrowed from the search and are good only while its
    // results live.
    std::vector<shp::SHPAbstractObject*> selected;
    void objectSelected(shp::SHPAbstractObject* object) override { selected.push_back(object); }
};

// Each test calls start() itself, because the panel needs that test's configuration when it is
// built. Index 2 stands for the tours throughout: form tab, result page, objects and search
// thread.
struct SearchTabFixture : testing::Test {
    QTemporaryDir home;
    searchtest::ServiceFakeProcess fake;
    HeightQuery heights { Datum::wgs84(), 100.0 };
    // Null until start() has run. It is declared after heights, whose address its height source
    // hands out, so it would also be destroyed first.
    std::unique_ptr<SearchTab> tab;

    // Takes the keys by value to add the fixture's own, which replace any of the same name. The
    // configuration must be written before the panel is made, since the panel fills its tables
    // from it. A test may call this again after resetting the tab.
    void start(std::map<std::string, std::string> keys)
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(heights.addSurface(reliefFile(), 0.0f, true));
        setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1);
        keys["SEARCH/BASE_URL"] = fake.baseUrl();
        keys["SEARCH/ROUTE_LINE_WEBSERVICE"] = fake.lineServiceUrl();
        // The items' place, 46.98 and 10.31, lies outside these ranges, and the tests still expect
        // them as hits: the fake's answer decides what is found, not the box.
        keys["SEARCH/BOUNDING_BOX"] = "(11.0, 47.0, 12.0, 48.0)";
        keys["SEARCH/ROUTE_CATEGORY_0"] = "Wandern";
        uitest::freshConfiguration(keys);
        tab = std::make_unique<SearchTab>();
        tab->setHeightSource([this] { return &heights; });
    }
    void TearDown() override
    {
        // The panel goes first, while the fake, the heights and the data folder it was set up with
        // still exist.
        tab.reset();
        // The panel set the partner's values for every request of the run.
        GeoDataImport::PellnauRequest::setBaseUrl("");
        GeoDataImport::PellnauRequest::setExperience("");
        unsetenv("XDG_DATA_HOME");
    }
    GeoDataImport::SearchResultModel* tourModel() const { return tab->resultPage(2)->view()->model(); }
    QString tourStatus() const { return tab->resultPage(2)->statusLabel()->text(); }
    // Presses the tour form's search button and waits for both searches
    // (20, then 100) and the lines they asked for.
    void searchTours()
    {
        // The click starts the search thread before it returns, so the wait below cannot end at
        // once on the status left by an earlier search.
        tab->routeForm()->searchButton()->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // All three must hold together: the thread gone, the status moved on from its
                // starting text, and no line outstanding, since lines are asked for only once
                // results name them.
                return tab->currentThread(2) == nullptr && tourStatus() != QString("Suche gestartet...")
                    && tab->lineData()->pendingCount() == 0;
            },
            60000))
            << tourStatus().toStdString();
    }
    // Returns the first match by name, so titles within a feed must differ. Without a match it
    // records a failure and returns null; a fatal assertion is not possible in a function that
    // returns a value.
    shp::SHPObject* object(const std::string& title) const
    {
        for (shp::SHPObject* o : tab->objects(2)) {
            if (o->dataPort()->getName() == QString::fromStdString(title).toStdWString())
                return o;
        }
        ADD_FAILURE() << "no result " << title;
        return nullptr;
    }
    // Reads the rows on show, in their order. These can be fewer than objects(2), which also holds
    // tours the box has taken off the list.
    std::vector<std::string> listed() const
    {
        std::vector<std::string> titles;
        for (shp::SHPObject* o : tourModel()->objects())
            titles.push_back(QString::fromStdWString(o->dataPort()->getName()).toStdString());
        return titles;
    }
};

TEST_F(SearchTabFixture, ColoursAndIconsByCategory)
{
    start({ { "SEARCH/CATEGORY_NAME_0", "Bergtour;Seen" }, { "SEARCH/CATEGORY_COLOR_0", "#00ff00" },
        { "SEARCH/CATEGORY_NAME_1", "Wandern" }, { "SEARCH/CATEGORY_COLOR_1", "#ff0000" },
        { "SEARCH/POI_ICON_CATEGORY_0", "bergtour" }, { "SEARCH/POI_ICON_FILENAME_0", "berg.png" },
        { "SEARCH/POI_ICON_HEIGHT_0", "20" }, { "SEARCH/POI_TEXT_SIZE_0", "25" },
        { "SEARCH/POI_ICON_CATEGORY_1", "WANDERN;x" }, { "SEARCH/POI_ICON_FILENAME_1", "wander.png" },
        { "SEARCH/POI_ICON_HEIGHT_1", "33" }, { "SEARCH/POI_TEXT_SIZE_1", "44" },
        { "SEARCH/POI_ICON_CATEGORY_2", "seen" }, { "SEARCH/POI_ICON_FILENAME_2", "see.png" } });
    fake.answer("tourism/Routen.xml",
        feedOf({ tourItem("Gipfel", { "Wandern", "Bergtour" }, nullptr), tourItem("Ufer", { "SEEN" }, nullptr),
            tourItem("Wiese", { "Blumen" }, nullptr) }));
    // An ASSERT inside searchTours() only leaves that helper; the wrapper is what ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(searchTours());
    ASSERT_EQ(tab->objects(2).size(), 3u);

    // ["Wandern", "Bergtour"]: the icon of the first, the colour of the last.
    shp::SHPObjectDataPort* summit = object("Gipfel")->dataPort();
    // "Wandern" finds the entry "WANDERN;x", which gives wander.png, text size 44 and height 33.
    // Had the last category decided, it would be berg.png with 25 and 20.
    EXPECT_EQ(summit->getIcon(), "wander.png");
    EXPECT_FLOAT_EQ(summit->getSize(), 44.0f);
    EXPECT_DOUBLE_EQ(summit->getIconHeight(), 33.0);
    // The last category, "Bergtour", is in the list "Bergtour;Seen" with #00ff00, hence (0, 1, 0,
    // 1). The first would have given red.
    expectColor(summit->getColor(0), shp::RGBA(0, 1, 0, 1), "Gipfel");
    EXPECT_DOUBLE_EQ(summit->getTextScale(), 1.25);
    EXPECT_FLOAT_EQ(summit->getFadeOutDistance(), -1.0f);
    // "SEEN": the icon ignores letter case, the colour does not (the form's).
    shp::SHPObjectDataPort* shore = object("Ufer")->dataPort();
    EXPECT_EQ(shore->getIcon(), "see.png");
    // Entry 2 names neither a text size nor a height, so 25 is the default here.
    EXPECT_FLOAT_EQ(shore->getSize(), 25.0f);
    expectColor(shore->getColor(0), shp::hexStringToColor("#1B73DC"), "Ufer");
    // No category in either table: the form's colour, no icon.
    expectColor(object("Wiese")->dataPort()->getColor(0), shp::hexStringToColor("#1B73DC"), "Wiese");
    EXPECT_EQ(object("Wiese")->dataPort()->getIcon(), "");
    // Both searches, 20 and 100, get the same three items; the hits are not added up to six.
    EXPECT_EQ(tourStatus(), QString("Die Suche ergab 3 Treffer."));
}

TEST_F(SearchTabFixture, ToursGetTheirCourseAndTheTourBoxListsOnlyThose)
{
    start({});
    // One tour for each case: no line to ask for, a whole course, a course of a single point, and
    // an answer cut off in the middle.
    fake.answer("tourism/Routen.xml",
        feedOf({ tourItem("Seerunde", { "Wandern" }, nullptr), tourItem("Gratweg", { "Wandern" }, "T-1"),
            tourItem("Almweg", { "Wandern" }, "T-2"), tourItem("Talweg", { "Wandern" }, "T-3") }));
    fake.answer("lines/T-1.xml", courseAnswer("\n  46.97 10.29\n  46.975 10.30\n  46.98 10.31\n"));
    fake.answer("lines/T-2.xml", courseAnswer("46.97 10.29"));
    fake.answer("lines/T-3.xml", "<line>46.97 10.29 46.9");
    ASSERT_NO_FATAL_FAILURE(searchTours());
    EXPECT_EQ(listed(), (std::vector<std::string> { "Seerunde", "Gratweg", "Almweg", "Talweg" }));
    // A held line is asked for once over both searches.
    for (const char* id : { "T-1", "T-2" })
        EXPECT_EQ(searchtest::count(fake.requests(), std::string("localId=") + id + "\n"), 1u) << id;
    // How often the broken line is asked for is left open; the number is kept to compare with
    // after the next search.
    const std::size_t brokenAsked = searchtest::count(fake.requests(), "localId=T-3\n");
    EXPECT_GE(brokenAsked, 1u);

    shp::SHPObject* ridge = object("Gratweg");
    EXPECT_EQ(ridge->dataPort()->getGeometryPort()->getNumPoints(), 3);
    EXPECT_FALSE(ridge->dataPort()->isIconShown()) << "the course is drawn instead";
    Vector3f first;
    ridge->dataPort()->getGeometryPort()->getPoint(first, 0);
    EXPECT_FLOAT_EQ(first.x, 46.97f);
    EXPECT_FLOAT_EQ(first.y, 10.29f);
    // The point holds latitude in x and longitude in y, and its height comes from the same source
    // the panel was given.
    EXPECT_FLOAT_EQ(first.z, heights.getHeight(46.97f, 10.29f)) << "on the relief";
    // The comparison above would also pass if both sides were 0; this rules that out.
    EXPECT_GT(first.z, 100.0f);
    // Seerunde is not among them: having no line to ask for, it is a point and not a tour lacking
    // its course.
    const std::set<shp::SHPObject*> without { object("Almweg"), object("Talweg") };
    EXPECT_EQ(tab->objectsWithoutCourse(), without);

    // The box: the tours without course leave the list, come back at its
    // end, and leave again.
    QCheckBox* box = tab->routeForm()->wayPointBox();
    box->click();
    EXPECT_EQ(listed(), (std::vector<std::string> { "Seerunde", "Gratweg" }));
    box->click();
    EXPECT_EQ(listed(), (std::vector<std::string> { "Seerunde", "Gratweg", "Almweg", "Talweg" }));
    box->click();
    EXPECT_EQ(listed(), (std::vector<std::string> { "Seerunde", "Gratweg" }));
    // The box changes only the list; the record of tours without course stays, which is how they
    // can come back.
    EXPECT_EQ(tab->objectsWithoutCourse(), without);

    // A new search while the box is checked: points are left out, and the
    // held lines decide at once.
    ASSERT_NO_FATAL_FAILURE(searchTours());
    EXPECT_EQ(listed(), (std::vector<std::string> { "Gratweg" }));
    // Gratweg, Almweg and Talweg are kept though only the first is listed. Seerunde, a point, is
    // not even kept while the box is checked.
    EXPECT_EQ(tab->objects(2).size(), 3u);
    EXPECT_EQ(searchtest::count(fake.requests(), "localId=T-1\n"), 1u) << "held lines are not fetched again";
    EXPECT_GT(searchtest::count(fake.requests(), "localId=T-3\n"), brokenAsked) << "a broken answer is asked again";

    // A line whose tour is gone changes nothing.
    const std::size_t before = tab->objects(2).size();
    tab->lineDataAvailable("T-99");
    EXPECT_EQ(tab->objects(2).size(), before);
    EXPECT_EQ(listed(), (std::vector<std::string> { "Gratweg" }));
}

TEST_F(SearchTabFixture, OnlyPointsWithTheTourBoxCheckedIsNoHit)
{
    start({});
    fake.answer("tourism/Routen.xml", feedOf({ tourItem("Seerunde", { "Wandern" }, nullptr) }));
    tab->routeForm()->wayPointBox()->click();
    ASSERT_NO_FATAL_FAILURE(searchTours());
    // Unlike a tour whose course is missing, a point found while the box is checked leaves no
    // object behind.
    EXPECT_TRUE(tab->objects(2).empty());
    EXPECT_EQ(tourStatus(), QString("Die Suche ergab keinen Treffer."));
    // The larger search still runs, once, although the first brought nothing to list.
    EXPECT_EQ(searchtest::count(fake.requests(), "MinQuality=100"), 1u);
}

TEST_F(SearchTabFixture, SelectionGoesToTheOthersAndComesBackFromThem)
{
    start({});
    fake.answer("tourism/Routen.xml",
        feedOf({ tourItem("Seerunde", { "Wandern" }, nullptr), tourItem("Gratweg", { "Wandern" }, nullptr) }));
    ASSERT_NO_FATAL_FAILURE(searchTours());
    SelectionListener other;
    shp::SHPSelectionEventDispatcher::instance().addListener(&other, false);
    // A click on a row: everyone else hears of its object.
    tab->selectResultItem(tourModel()->index(1));
    // Exactly one: the click must not be announced twice. Row 1 is Gratweg, the second item of the
    // feed.
    ASSERT_EQ(other.selected.size(), 1u);
    EXPECT_EQ(other.selected[0], object("Gratweg"));

    // Selected elsewhere: the page that lists it shows it.
    tab->resultPages()->setCurrentIndex(0);
    shp::SHPSelectionEventDispatcher::instance().dispatch(object("Seerunde"), &other, false);
    // The page was set to 0 beforehand, so standing at 2 shows that the selection moved it.
    EXPECT_EQ(tab->resultPages()->currentIndex(), 2);
    EXPECT_EQ(tab->resultPage(2)->view()->listView()->currentIndex().row(), 0);
    // An object listed nowhere changes nothing.
    searchtest::ResultObjects stranger;
    // Page 1 is neither the tours' page nor the first, so a jump to either would show.
    tab->resultPages()->setCurrentIndex(1);
    shp::SHPSelectionEventDispatcher::instance().dispatch(stranger.add("Fremd", ""), &other, false);
    EXPECT_EQ(tab->resultPages()->currentIndex(), 1);
    // The listener lives on the stack and has to be taken out before it goes, as the dispatcher
    // outlasts the test.
    shp::SHPSelectionEventDispatcher::instance().removeListener(&other);
}

TEST_F(SearchTabFixture, UncheckingTheTabHidesItsObjects)
{
    start({});
    fake.answer("tourism/Routen.xml", feedOf({ tourItem("Seerunde", { "Wandern" }, nullptr) }));
    ASSERT_NO_FATAL_FAILURE(searchTours());
    ASSERT_EQ(tab->objects(2).size(), 1u);
    EXPECT_TRUE(tab->objects(2)[0]->isVisible());
    CheckableTabWidget* forms = tab->formTabs();
    // Box 2 belongs to the tour form. The object stays in objects(2) throughout; only its
    // visibility follows the box.
    forms->checkBoxes()[2]->click();
    EXPECT_FALSE(tab->objects(2)[0]->isVisible());
    forms->checkBoxes()[2]->click();
    EXPECT_TRUE(tab->objects(2)[0]->isVisible());
}

} // namespace

namespace {

TEST_F(SearchTabFixture, ShortOrBrokenTablesCostNoPanel)
{
    // Fewer icon files than categories: the rest go without icon.
    start({ { "SEARCH/POI_ICON_CATEGORY_0", "Wandern" }, { "SEARCH/POI_ICON_CATEGORY_1", "Seen;Baden" },
        { "SEARCH/POI_ICON_FILENAME_0", "w.png" } });
    // Three entries from two keys: "Wandern" gives one, and "Seen;Baden" is split at the semicolon
    // into two. The names are stored in lower case, as the look-ups below show.
    ASSERT_EQ(tab->iconTable().size(), 3u);
    EXPECT_EQ(tab->iconTable().at(L"wandern").icon, "w.png");
    EXPECT_EQ(tab->iconTable().at(L"baden").icon, "");
    // No height is configured, so 20 is the default.
    EXPECT_FLOAT_EQ(tab->iconTable().at(L"baden").iconHeight, 20.0f);
    // Releases the old panel before the configuration is replaced; start() alone would build the
    // new one while the old still lived.
    tab.reset();
    // A height that is no number: the panel stands, without that table.
    EXPECT_NO_FATAL_FAILURE(start({ { "SEARCH/POI_ICON_CATEGORY_0", "Wandern" },
        { "SEARCH/POI_ICON_FILENAME_0", "w.png" }, { "SEARCH/POI_ICON_HEIGHT_0", "hoch" },
        { "SEARCH/CATEGORY_NAME_0", "Wandern" }, { "SEARCH/CATEGORY_COLOR_0", "#ff0000" } }));
    ASSERT_NE(tab, nullptr);
    EXPECT_NE(tab->formTabs(), nullptr);
}

} // namespace

namespace {

TEST_F(SearchTabFixture, ASecondClickReplacesTheFirstSearch)
{
    start({});
    fake.answer("tourism/Routen.xml",
        feedOf({ tourItem("Seerunde", { "Wandern" }, nullptr), tourItem("Gratweg", { "Wandern" }, nullptr) }));
    // The first search hangs in its download ...
    fake.answer("tourism/Routen.stall", "");
    tab->routeForm()->searchButton()->click();
    // Not null straight after the click: the search has begun, though its request may not have
    // reached the fake yet.
    GeoDataImport::RequestThread* first = tab->currentThread(2);
    ASSERT_NE(first, nullptr);
    // Waits until the fake has logged the request, so that the second click surely meets a search
    // already in its download.
    ASSERT_TRUE(QTest::qWaitFor([&] { return searchtest::count(fake.requests(), "Thema=Routen") == 1; }, 30000));
    // ... when the user clicks again: only the second one's result counts.
    fake.drop("tourism/Routen.stall");
    ASSERT_NO_FATAL_FAILURE(searchTours());
    EXPECT_EQ(listed(), (std::vector<std::string> { "Seerunde", "Gratweg" }));
    EXPECT_EQ(tourStatus(), QString("Die Suche ergab 2 Treffer."));
    // Both clicks sent the small search, but only the second went on to the large one: a replaced
    // search does not take its next step.
    EXPECT_EQ(searchtest::count(fake.requests(), "MinQuality=20"), 2u);
    EXPECT_EQ(searchtest::count(fake.requests(), "MinQuality=100"), 1u);
}

} // namespace
