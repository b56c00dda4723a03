// The main window's height profile: its area under the layer list shows
// exactly while a path of two or more vertices is profiled and the view
// menu's entry "Höhenprofil" is on.

#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/ui/ExplorerPanel.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/HeightProfileModel.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "UiTestSupport.h"

#include "tests/analysis/ProfileLayers.h"

#include <QAction>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Walks through the combinations in turn: entry on without a path, path with the entry on, entry
// off, another path with the entry off, entry on again, and the path taken away.
TEST(MainWindowHeightProfile, TheAreaShowsWhileAPathIsProfiledAndTheEntryIsOn)
{
    uitest::freshConfiguration({});
    auto window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
    auto* container = new QWidget(window->mainSplitter());
    // A plain widget with the engine's object name takes the place of the 3D view, so no terrain
    // is rendered here.
    auto* view = new QWidget;
    view->setObjectName("MainTerrainEngine");
    window->setupEngine(view, container);
    window->setCentralWidget(window->coloredFrame());
    window->resize(1200, 800);
    window->show();
    // QWidget::isVisible is true only while the ancestors are shown too, so the window has to be
    // up before the visibility checks below can tell anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    HeightProfileWidget* profile = window->heightProfilePanel();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->objectName(), QStringLiteral("messen"));
    // The widget that is shown and hidden is the profile's parent. The profile itself is checked
    // separately, because a visible area could still hold a hidden profile.
    QWidget* area = profile->parentWidget();
    ASSERT_NE(area, nullptr);
    QAction* entry = window->action("actionHeightProfile");
    ASSERT_TRUE(entry->isEnabled());
    // On from the start, so that the hidden area in the first check is due to the missing path
    // alone.
    entry->setChecked(true);

    profiletest::Layers layers;
    // "route" has three vertices and "other" has two, the smallest number that still counts as a
    // path.
    shp::SHPShapefile& file = layers.write("route", wkbLineString25D,
        { { "LINESTRING Z (650000 5200000 1000, 650500 5200000 1100, 651000 5200000 1050)", "route" },
            { "LINESTRING Z (652000 5200000 1000, 652500 5200000 1200)", "other" } });
    HeightProfileModel model(nullptr);
    profile->setModel(&model);
    EXPECT_FALSE(area->isVisible()) << "no path";

    model.setPath(profiletest::Layers::object(file, "route"), false);
    EXPECT_TRUE(area->isVisible());
    EXPECT_TRUE(profile->isVisible());
    EXPECT_TRUE(window->explorerPanel()->isVisible());
    EXPECT_GT(profile->height(), 100);

    entry->setChecked(false);
    EXPECT_FALSE(area->isVisible()) << "the entry is off";
    // A path set while the entry is off must not open the area, but it has to be remembered:
    // switching the entry on afterwards shows the area without another setPath.
    model.setPath(profiletest::Layers::object(file, "other"), false);
    EXPECT_FALSE(area->isVisible()) << "a new path with the entry off";
    entry->setChecked(true);
    EXPECT_TRUE(area->isVisible());
    EXPECT_TRUE(profile->isVisible());

    model.setPath(nullptr);
    EXPECT_FALSE(area->isVisible()) << "the path is gone";
    // Off and then on, because setChecked(true) on an entry that is already checked emits no
    // toggled signal and would leave the area's rule unasked.
    entry->setChecked(false);
    entry->setChecked(true);
    EXPECT_FALSE(area->isVisible()) << "the entry alone shows nothing";
    // The model is a local that is destroyed before the window, so the panel lets go of it first.
    profile->setModel(nullptr);
}

// The profile area takes room from the layer list when it opens: the list
// then scrolls so that its selected entry (the profiled path's) stays in
// sight.
TEST(MainWindowHeightProfile, TheLayerListKeepsItsSelectedEntryInSightWhenTheProfileOpens)
{
    uitest::freshConfiguration({});
    auto window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
    auto* container = new QWidget(window->mainSplitter());
    auto* view = new QWidget;
    view->setObjectName("MainTerrainEngine");
    window->setupEngine(view, container);
    window->setCentralWidget(window->coloredFrame());
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    HeightProfileWidget* profile = window->heightProfilePanel();
    ASSERT_NE(profile, nullptr);
    // With the entry already on, setPath alone opens the area further down.
    window->action("actionHeightProfile")->setChecked(true);
    shp::SHPWidget* shapes = window->shapeWidget();
    ASSERT_NE(shapes, nullptr);
    shp::SHPListView* list = shapes->listView();
    ASSERT_NE(list, nullptr);
    // Enough entries that the list scrolls; the last one is the path's.
    QTreeWidgetItem* last = nullptr;
    // The numbers are padded to two digits, "Weg 00" to "Weg 79", so that sorting by text equals
    // sorting by number and the last item created stays at the bottom. Unpadded, "Weg 9" would
    // sort behind "Weg 79".
    for (int i = 0; i < 80; ++i)
        last = list->createObjectItem(nullptr, QStringLiteral("Weg %1").arg(i, 2, 10, QLatin1Char('0')), nullptr);
    ASSERT_NE(last, nullptr);
    list->sortItems(0, Qt::AscendingOrder);
    QApplication::processEvents();
    // The path's entry is chosen with the mouse, then the list is scrolled
    // back to the top, as a user browses it.
    list->scrollToItem(last);
    QApplication::processEvents();
    const QRect at = list->visualItemRect(last);
    ASSERT_TRUE(list->viewport()->rect().contains(at.center()));
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    ASSERT_TRUE(last->isSelected());
    list->scrollToTop();
    QApplication::processEvents();
    // A condition for the final check: if the entry were still in sight here, the test would pass
    // without any scrolling.
    ASSERT_FALSE(list->viewport()->rect().intersects(list->visualItemRect(last))) << "scrolled away";

    profiletest::Layers layers;
    shp::SHPShapefile& file = layers.write("route", wkbLineString25D,
        { { "LINESTRING Z (650000 5200000 1000, 650500 5200000 1100, 651000 5200000 1050)", "route" } });
    HeightProfileModel model(nullptr);
    profile->setModel(&model);
    model.setPath(profiletest::Layers::object(file, "route"), false);
    // Lets the pending layout and scroll events run before the list's geometry is read again.
    QApplication::processEvents();
    ASSERT_TRUE(profile->isVisible());
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(last).center()))
        << "the selected entry is scrolled into sight when the profile opens";
    profile->setModel(nullptr);
}

} // namespace
