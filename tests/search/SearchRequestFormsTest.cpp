// The three search forms, driven with real mouse and keyboard events: the
// requests they build, the date range of the host form, the tab they check
// before they announce a search, the tour filter, and the painted frame.
#include "SearchPictureTestSupport.h"

#include "terrain/search/PellnauRequest.h"
#include "terrain/ui/CheckableTabWidget.h"
#include "terrain/base/DateRangeWidget.h"
#include "terrain/ui/GastronomyRequestWidget.h"
#include "terrain/ui/HostRequestWidget.h"
#include "terrain/ui/RouteRequestWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <boost/date_time/gregorian/gregorian.hpp>

#include <gtest/gtest.h>

#include <memory>

using namespace GeoDataImport;

namespace {

// The boxes put "beliebig" at index 0, so a configured entry sits one above its key's number:
// HOST_CATEGORY_1, "Pension", is index 2.
const std::map<std::string, std::string> kLists = {
    { "SEARCH/HOST_CATEGORY_0", "Hotel" },
    { "SEARCH/HOST_CATEGORY_1", "Pension" },
    { "SEARCH/GASTRONOMY_CATEGORY_0", "Restaurant" },
    { "SEARCH/GASTRONOMY_KITCHEN_0", "Regional" },
    { "SEARCH/ROUTE_CATEGORY_0", "Wandern" },
};

// Sets the index directly, without opening the popup. The box still sends its change signal, but
// only if the index really differs.
void choose(QComboBox* box, int index)
{
    box->setCurrentIndex(index);
}

TEST(SearchForms, AllHostsKeepTheDefaultTypeAndBothDates)
{
    searchtest::configure(kLists);
    HostRequestWidget form;
    EXPECT_EQ(form.color(), QColor(0xDC, 0x73, 0x1B));
    EXPECT_FALSE(form.dateRange()->isEnabled());
    // The caller owns the request, hence the unique_ptr. The static_cast is valid because this
    // form builds a HostRequest behind the base pointer.
    std::unique_ptr<HostRequest> request(static_cast<HostRequest*>(form.createRequest()));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->topic, "Gastgeber");
    EXPECT_EQ(request->searchType, 2);
    EXPECT_EQ(request->fromDate, boost::gregorian::day_clock::local_day());
    // An untouched form already holds a range of one night, from today to tomorrow, although the
    // date fields are switched off.
    EXPECT_EQ(request->toDate, boost::gregorian::day_clock::local_day() + boost::gregorian::days(1));
    EXPECT_TRUE(request->filters.empty());
}

// Index 1 is the one type that takes dates. The table comes back to it at the end, to show that
// the dates switch on again after having been switched off.
TEST(SearchForms, HostTypeSwitchesTheDatesAndTheSearchType)
{
    searchtest::configure(kLists);
    HostRequestWidget form;
    form.show();
    const struct {
        int index;
        bool datesOn;
        int searchType;
    } cases[] = { { 1, true, 0 }, { 2, false, 1 }, { 0, false, 2 }, { 1, true, 0 } };
    for (const auto& c : cases) {
        choose(form.hostTypeBox(), c.index);
        EXPECT_EQ(form.dateRange()->isEnabled(), c.datesOn) << c.index;
        std::unique_ptr<HostRequest> request(static_cast<HostRequest*>(form.createRequest()));
        EXPECT_EQ(request->searchType, c.searchType) << c.index;
    }
    // Index 2 is "Pension", the second configured category. The filter carries the entry's text,
    // not its index.
    choose(form.categoryBox(), 2);
    std::unique_ptr<HostRequest> request(static_cast<HostRequest*>(form.createRequest()));
    EXPECT_EQ(request->filters, std::vector<std::string> { "Pension" });
}

TEST(SearchForms, ADepartureBeforeTheArrivalIsRefused)
{
    searchtest::configure(kLists);
    CheckableTabWidget tabs;
    // The form sits in a tab widget because one standing alone announces no search, and the zero
    // count below would then prove nothing about the dates.
    auto* form = new HostRequestWidget(&tabs);
    tabs.addCheckableTab(form, QIcon(), QString());
    tabs.show();
    QSignalSpy searches(form, QOverload<int>::of(&SearchRequestWidget::searchButtonClicked));
    choose(form->hostTypeBox(), 1);
    // Two days before the arrival makes the range run backwards. Both ways out must refuse it: the
    // button sends no signal and createRequest() returns null.
    form->dateRange()->endEdit()->setDate(form->dateRange()->startDate().addDays(-2));
    QTest::mouseClick(form->searchButton(), Qt::LeftButton);
    EXPECT_EQ(searches.count(), 0);
    EXPECT_EQ(form->createRequest(), nullptr);
    // isHidden() asks for the label's own state and does not depend on whether its parents are on
    // screen, as isVisible() would.
    EXPECT_FALSE(form->problemLabel()->isHidden());
    EXPECT_EQ(form->problemLabel()->text(), QString("Die Abreise liegt vor der Anreise."));
    // Put right, the search goes out and the line goes away.
    form->dateRange()->endEdit()->setDate(form->dateRange()->startDate().addDays(3));
    QTest::mouseClick(form->searchButton(), Qt::LeftButton);
    EXPECT_EQ(searches.count(), 1);
    EXPECT_TRUE(form->problemLabel()->isHidden());
}

TEST(SearchForms, AnyEverywhereSendsNoValues)
{
    searchtest::configure(kLists);
    GastronomyRequestWidget gastronomy;
    RouteRequestWidget tours;
    EXPECT_EQ(gastronomy.categoryBox()->itemText(0), QString("beliebig"));
    // Two entries: "beliebig" and the single configured kitchen, "Regional".
    EXPECT_EQ(gastronomy.kitchenBox()->count(), 2);
    std::unique_ptr<GastronomyRequest> g(static_cast<GastronomyRequest*>(gastronomy.createRequest()));
    std::unique_ptr<RouteRequest> r(static_cast<RouteRequest*>(tours.createRequest()));
    EXPECT_TRUE(g->kitchen.empty());
    EXPECT_TRUE(g->filters.empty());
    EXPECT_TRUE(r->filters.empty());
    EXPECT_EQ(g->topic, "Gastro");
    EXPECT_EQ(r->topic, "Routen");

    choose(gastronomy.kitchenBox(), 1);
    choose(gastronomy.categoryBox(), 1);
    choose(tours.typeBox(), 1);
    // A request is a snapshot of the form, so the new choices show only in a newly created one.
    // reset() deletes the old request.
    g.reset(static_cast<GastronomyRequest*>(gastronomy.createRequest()));
    r.reset(static_cast<RouteRequest*>(tours.createRequest()));
    EXPECT_EQ(g->kitchen, "Regional");
    EXPECT_EQ(g->filters, std::vector<std::string> { "Restaurant" });
    EXPECT_EQ(r->filters, std::vector<std::string> { "Wandern" });

    // Without lists: only "beliebig".
    searchtest::configure();
    // The store was replaced as a whole, so ROUTE_CATEGORY_0 is gone and this new form has nothing
    // to put after "beliebig".
    RouteRequestWidget bare;
    EXPECT_EQ(bare.typeBox()->count(), 1);
}

TEST(SearchForms, OnlyAPageOfATabWidgetAnnouncesItsSearch)
{
    searchtest::configure(kLists);
    // Without a tab widget around it the form has no tab to check, and the click on its button
    // stays without a signal.
    RouteRequestWidget alone;
    alone.show();
    QSignalSpy aloneSearches(&alone, QOverload<int>::of(&SearchRequestWidget::searchButtonClicked));
    QTest::mouseClick(alone.searchButton(), Qt::LeftButton);
    EXPECT_EQ(aloneSearches.count(), 0);

    CheckableTabWidget tabs;
    auto* hosts = new HostRequestWidget(&tabs);
    // Added second, so its index is 1. That number has to come back in both signals below, while
    // the host form at 0 shows that it is not simply the first tab.
    auto* tours = new RouteRequestWidget(&tabs);
    tabs.addCheckableTab(hosts, QIcon(), QString());
    tabs.addCheckableTab(tours, QIcon(), QString());
    tabs.setCurrentIndex(1);
    tabs.show();
    QSignalSpy searches(tours, QOverload<int>::of(&SearchRequestWidget::searchButtonClicked));
    QSignalSpy checked(&tabs, QOverload<int, bool>::of(&CheckableTabWidget::tabChecked));
    QTest::mouseClick(tours->searchButton(), Qt::LeftButton);
    // ASSERT, because at(0) on an empty spy would be out of range.
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(searches.at(0).at(0).toInt(), 1);
    ASSERT_EQ(checked.count(), 1);
    EXPECT_EQ(checked.at(0).at(0).toInt(), 1);
    // Nobody clicked this box: the search button's click alone has checked the tab.
    EXPECT_TRUE(tabs.checkBoxes()[1]->isChecked());
    EXPECT_EQ(tabs.tabColors()[1], QColor(0x1B, 0x73, 0xDC));
}

// The two filter answers are opposites: with the box checked only tours with way points count and
// point results are refused, and the second click restores the start.
TEST(SearchForms, TheTourBoxAnnouncesEveryClick)
{
    searchtest::configure(kLists);
    RouteRequestWidget tours;
    tours.show();
    QSignalSpy changes(&tours, &RouteRequestWidget::filterChanged);
    QCheckBox* box = tours.wayPointBox();
    EXPECT_TRUE(tours.acceptsPointResults());
    // Clicks near the left end, on the indicator. A check box can be wider than its label, and a
    // click in the empty part to the right would not toggle it.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(tours.onlyWithWayPoints());
    EXPECT_FALSE(tours.acceptsPointResults());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(tours.acceptsPointResults());
}

TEST(SearchForms, PaintsItsFrameInItsColour)
{
    searchtest::configure(kLists);
    GastronomyRequestWidget form;
    // The pixel positions below belong to this size, so they must be changed together with it.
    // grab() renders the form without showing it.
    form.resize(300, 160);
    const QImage picture = form.grab().toImage();
    // QImage::save() does not create folders, so the path has to exist first.
    QDir().mkpath(QStringLiteral(VELMAROK_TEST_PICTURE_DIR));
    picture.save(QStringLiteral(VELMAROK_TEST_PICTURE_DIR "/search-form-frame.png"));
    const QColor red(0xE7, 0x12, 0x36);
    EXPECT_EQ(picture.pixelColor(250, 2), red); // the title band
    EXPECT_EQ(picture.pixelColor(2, 150), red); // the left edge
    EXPECT_EQ(picture.pixelColor(7, 33), red); // the corner's triangle
    // The body and the inner corner are checked as "not red", which leaves their own colour open
    // and still catches a frame that fills the whole form.
    EXPECT_NE(picture.pixelColor(250, 150), red); // the body
    EXPECT_NE(picture.pixelColor(20, 45), red); // the rounded inner corner
}

} // namespace
