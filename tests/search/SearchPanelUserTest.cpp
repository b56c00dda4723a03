// The user's way through the tourism search in the real main window, with
// real mouse events, against the service fake on 127.0.0.1: open the search
// panel, choose the tours tab, press its search button; the search runs on
// its own thread, the result list fills and paints the pictures the fake
// serves (the picture is saved).
#include "SearchPictureTestSupport.h"
#include "SearchTestSupport.h"

#include "terrain/search/SHPObjectIconDownloader.h"
#include "terrain/search/SearchResultModel.h"
#include "terrain/search/SearchResultTabWidget.h"
#include "terrain/search/SearchResultView.h"
#include "terrain/ui/CheckableTabWidget.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/RouteRequestWidget.h"
#include "terrain/ui/SearchTab.h"
#include "terrain/ui/TabContainerWidget.h"
#include "tests/ui/UiTestSupport.h"

#include "shapelib/SHPObjectDataPort.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

namespace {

std::string tourFeed(int port)
{
    const std::string images = "http://127.0.0.1:" + std::to_string(port) + "/images/";
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:geo="http://www.w3.org/2003/01/geo/wgs84_pos#" xmlns:georss="http://www.georss.org/georss">
<channel><title>Touren</title><count>3</count>
<item><title>Seerunde</title><category>Wandern</category>
<enclosure url=")" + images + R"(lake.png" type="image/png"/>
<geo:lat>47.25</geo:lat><geo:long>11.40</geo:long></item>
<item><title>Gipfelweg</title><category>Wandern/Bergtour</category>
<enclosure url=")" + images + R"(peak.JPG" type="image/jpeg"/>
<geo:lat>47.30</geo:lat><geo:long>11.45</geo:long></item>
<item><title>Hoehenweg</title><category>Wandern</category>
<enclosure url=")" + images + R"(gone.png" type="image/png"/>
<geo:lat>47.28</geo:lat><geo:long>11.42</geo:long></item>
</channel></rss>
)";
}

// Clicks the explorer's tab (or tool box button) of the page.
void openPanel(TabContainerWidget* explorer, int index)
{
    if (auto* tabs = dynamic_cast<TabWidget*>(explorer)) {
        QTabBar* bar = tabs->tabWidget()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        return;
    }
    for (QAbstractButton* button : explorer->findChildren<QAbstractButton*>()) {
        if (button->text() == explorer->tabText(index) && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no tab for page " << index;
}

TEST(SearchPanelUser, ToursSearchFillsTheListWithPictures)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1);
    searchtest::ServiceFakeProcess fake;
    fake.answer("tourism/Routen.xml", tourFeed(fake.port()));
    fake.answer("images/lake.png", searchtest::pictureBytes(100, 200, QColor(200, 0, 0)));
    fake.answer("images/peak.JPG", searchtest::pictureBytes(160, 120, QColor(0, 0, 200), "JPG"));

    uitest::freshConfiguration({ { "AVAILABILITY/WEB_SEARCH", "1" }, { "SEARCH/BASE_URL", fake.baseUrl() },
        { "SEARCH/BOUNDING_BOX", "(11.0, 47.0, 12.0, 48.0)" }, { "SEARCH/ROUTE_CATEGORY_0", "Wandern" } });
    auto* view = new QWidget;
    auto window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
    auto* container = new QWidget(window->mainSplitter());
    view->setObjectName("MainTerrainEngine");
    window->setupEngine(view, container);
    window->resize(1000, 800);
    window->show();
    // The user widens the explorer beside the view.
    window->mainSplitter()->setSizes({ 450, 550 });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    SearchTab* search = window->webSearch();
    ASSERT_NE(search, nullptr);
    TabContainerWidget* explorer = window->explorerTabWidget();
    const int panel = explorer->indexOf(search);
    ASSERT_GE(panel, 0);
    EXPECT_EQ(explorer->tabText(panel), QString("Urlaub suchen"));
    openPanel(explorer, panel);
    ASSERT_EQ(explorer->currentIndex(), panel);

    CheckableTabWidget* forms = search->formTabs();
    QTest::mouseClick(forms->tabBar(), Qt::LeftButton, {}, forms->tabBar()->tabRect(2).center());
    ASSERT_EQ(forms->currentIndex(), 2);
    EXPECT_EQ(search->resultPages()->currentIndex(), 2);

    QToolButton* button = search->routeForm()->searchButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && !button->size().isEmpty(); }, 10000))
        << search->isVisible() << " " << search->width() << "x" << search->height() << " form "
        << search->routeForm()->isVisible() << " " << search->routeForm()->width() << "x"
        << search->routeForm()->height() << " button " << button->isVisible();
    // The explorer gives the form the room it asks for.
    EXPECT_GE(search->routeForm()->width(), search->routeForm()->minimumSizeHint().width());
    EXPECT_GE(search->routeForm()->height(), search->routeForm()->minimumSizeHint().height());
    EXPECT_TRUE(search->routeForm()->rect().contains(button->geometry()));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(forms->checkBoxes()[2]->isChecked());
    GeoDataImport::SearchResultTabWidget* page = search->resultPage(2);
    EXPECT_EQ(page->statusLabel()->text(), QString("Suche gestartet..."));

    // The search and its follow-up with full quality, then the pictures.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return search->currentThread(2) == nullptr && page->view()->model()->rowCount() == 3
                && search->iconDownloader()->pendingDownloads() == 0;
        },
        60000));
    EXPECT_EQ(page->statusLabel()->text(), QString("Die Suche ergab 3 Treffer."));
    EXPECT_EQ(searchtest::count(fake.requests(), "Thema=Routen"), 2u);
    EXPECT_EQ(searchtest::count(fake.requests(), "MinQuality=20"), 1u);
    EXPECT_EQ(searchtest::count(fake.requests(), "MinQuality=100"), 1u);
    // One download per picture, also over both searches.
    EXPECT_EQ(searchtest::count(fake.requests(), "/images/lake.png"), 1u);
    EXPECT_EQ(searchtest::count(fake.requests(), "/images/peak.JPG"), 1u);

    const std::vector<shp::SHPObject*>& objects = search->objects(2);
    ASSERT_EQ(objects.size(), 3u);
    const std::string lake = objects[0]->dataPort()->getItemIcon();
    EXPECT_EQ(lake.rfind(search->htmlFolder(), 0), 0u) << lake;
    EXPECT_NE(objects[1]->dataPort()->getItemIcon().find("-peak.JPG.jpg"), std::string::npos);
    EXPECT_EQ(objects[2]->dataPort()->getItemIcon().rfind("http://", 0), 0u); // 404: keeps its URL

    QListView* list = page->view()->listView();
    QTest::qWait(50);
    uitest::savePicture(search->grab().toImage(), QStringLiteral("search-tour-panel"));
    uitest::savePicture(list->viewport()->grab().toImage(), QStringLiteral("search-tour-results"));
    // Each row as the list shows it once scrolled into view (the panel may
    // have room for fewer rows than the list holds).
    const auto shownRow = [&](int row, QRect& where) {
        const QModelIndex index = page->view()->model()->index(row);
        list->scrollTo(index);
        QCoreApplication::processEvents();
        where = list->visualRect(index);
        EXPECT_TRUE(list->viewport()->rect().contains(where)) << "row " << row << " fits the list";
        return list->viewport()->grab().toImage();
    };
    QRect first, second;
    const QImage firstPicture = shownRow(0, first);
    // The tall picture is drawn 24 wide, 31 from the row's left.
    const QColor lakeColor = firstPicture.pixelColor(first.left() + 31 + 12, first.top() + 4 + 30);
    EXPECT_GT(lakeColor.red(), 150);
    EXPECT_LT(lakeColor.blue(), 60);
    EXPECT_NE(firstPicture.pixelColor(first.left() + 20, first.top() + 4 + 30), lakeColor);
    const QImage secondPicture = shownRow(1, second);
    const QColor peakColor = secondPicture.pixelColor(second.left() + 3 + 40, second.top() + 4 + 30);
    EXPECT_GT(peakColor.blue(), 150);
    EXPECT_LT(peakColor.red(), 60);

    // A click on a row selects it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(list->currentIndex().row(), 1);

    // Closing the window while a search runs ends that search with it.
    fake.answer("tourism/Routen.stall", "");
    QTest::mouseClick(search->routeForm()->searchButton(), Qt::LeftButton);
    ASSERT_NE(search->currentThread(2), nullptr);
    window.reset();
    unsetenv("XDG_DATA_HOME");
}

} // namespace
