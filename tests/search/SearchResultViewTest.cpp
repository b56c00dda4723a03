// The result list of a search form: where a picture is drawn in its box,
// the row's text, the model's notifications and the status line.
#include "SearchPictureTestSupport.h"

#include "terrain/search/SHPObjectIconDownloader.h"
#include "terrain/search/SearchResultDelegate.h"
#include "terrain/search/SearchResultModel.h"
#include "terrain/search/SearchResultTabWidget.h"
#include "terrain/search/SearchResultView.h"

#include <QLabel>
#include <QListView>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace GeoDataImport;

namespace {

TEST(SearchResultDelegate, PictureKeepsItsShapeInTheBox)
{
    searchtest::configure();
    QListView list;
    SearchResultDelegate delegate(&list);
    ASSERT_EQ(delegate.boxWidth(), 80u);
    ASSERT_EQ(delegate.boxHeight(), 60u);
    const struct {
        QSize picture;
        QRect drawn; // in a row at (0, 0)
    } cases[] = {
        { QSize(100, 200), QRect(31, 4, 24, 60) }, // tall: narrowed, centred
        { QSize(400, 100), QRect(3, 28, 80, 12) }, // wide: lowered
        { QSize(84, 60), QRect(3, 4, 80, 60) }, // within 0.1 of the box: stretched
    };
    // The box starts at (3, 4) within the row, and the spare room is halved: 24 of 80 wide gives x
    // = 3 + 28 = 31, and 12 of 60 high gives y = 4 + 24 = 28.
    for (const auto& c : cases)
        EXPECT_EQ(delegate.pictureRect(0, 0, c.picture), c.drawn) << c.picture.width() << "x" << c.picture.height();
    // The row's origin is simply added: 10 + 31 = 41 and 100 + 4 = 104.
    EXPECT_EQ(delegate.pictureRect(10, 100, QSize(100, 200)), QRect(41, 104, 24, 60));
}

TEST(SearchResultDelegate, LastCategoryOnlyWithSeveral)
{
    searchtest::configure();
    // Declared before the model, so the objects are destroyed after it.
    searchtest::ResultObjects results;
    SearchResultModel model;
    model.addObject(results.add("Gasthof Sonne", "", { L"Hotel" }));
    // The title is cut at its comma, and of three categories only the last goes on the second
    // line. The row above has a single category and shows none.
    model.addObject(results.add("Hütte, am See", "", { L"A", L"B", L"Almhütte" }));
    EXPECT_EQ(SearchResultDelegate::rowText(model.index(0)), QString("Gasthof Sonne"));
    EXPECT_EQ(SearchResultDelegate::rowText(model.index(1)), QString::fromUtf8("Hütte\nAlmhütte"));
}

TEST(SearchResultModel, NotifiesOnlyRealChanges)
{
    searchtest::configure();
    searchtest::ResultObjects results;
    shp::SHPObject* a = results.add("a", "");
    shp::SHPObject* b = results.add("b", "");
    // Created on the heap and handed to the page, so it is not deleted here.
    auto* viewOwnedByPage = new SearchResultView;
    SearchResultTabWidget page(viewOwnedByPage);
    SearchResultView& view = *viewOwnedByPage;
    SearchResultModel* model = view.model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);

    model->addObject(a);
    EXPECT_EQ(page.statusLabel()->text(), QString("Die Suche ergab 1 Treffer."));
    // Adding an object twice and removing one that was never added must both stay silent, so the
    // counts below are still one and zero.
    model->addObject(a);
    model->removeObject(b);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(SearchResultModel::objectAt(model->index(0)), a);

    model->addObject(b);
    EXPECT_TRUE(view.selectObject(b));
    // b was added after a and therefore sits in row 1.
    EXPECT_EQ(view.listView()->currentIndex().row(), 1);
    model->removeObject(a);
    model->removeObject(b);
    EXPECT_EQ(page.statusLabel()->text(), QString("Die Suche ergab keinen Treffer."));
    // An object that is no longer listed cannot be selected, and the call reports this instead of
    // failing.
    EXPECT_FALSE(view.selectObject(a));
    // Writes the line directly, without any change in the model.
    page.showSearchStarted();
    EXPECT_EQ(page.statusLabel()->text(), QString("Suche gestartet..."));
    // A reset sends no row notification: the line stays.
    model->clear();
    EXPECT_EQ(page.statusLabel()->text(), QString("Suche gestartet..."));
}

} // namespace
