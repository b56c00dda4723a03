// The overview map as a part of its own over a plain GL view: when its
// frame shows (SHOW_MAP only once the view is on the screen, a hide before
// that wins), that each change is reported once, where the frame sits, and
// that a picture of the view leaves the map out and puts it back as it was.

#include "terrain/widget/OverviewMap.h"

#include "engine/gl/InputAPI.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/MapDisplayWidget.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QGLWidget>
#include <QTest>

#include <memory>

namespace overviewmappart {

namespace {

class NoInput : public InputAPI { };

class OverviewMapPart : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::qtApplication();
        changes = 0;
        ini.set("MAP_SIZE_ABSOLUTE", "1");
        ini.set("MAP_SIZE_X", "120");
        ini.set("MAP_SIZE_Y", "90");
        ini.set("MAP_POSITION_X", "15");
        ini.set("MAP_POSITION_Y", "25");
        view = std::make_unique<QGLWidget>();
        view->resize(640, 480);
        engine = std::make_unique<TerrainEngine>(nullptr, &input, "OverviewMapPartTest");
        part = std::make_unique<OverviewMap>(*view, *engine, [this] { ++changes; });
    }
    void TearDown() override
    {
        part.reset();
        engine.reset();
        view.reset();
    }
    void showView()
    {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        part->viewShown();
        // The pending show waits for the window's layout (a zero timer).
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    configtest::IniScope ini;
    NoInput input;
    std::unique_ptr<QGLWidget> view;
    std::unique_ptr<TerrainEngine> engine;
    std::unique_ptr<OverviewMap> part;
    int changes = 0;
};

TEST_F(OverviewMapPart, ShowMapWaitsForTheViewAndAHideBeforeThatWins)
{
    struct Case {
        const char* showMap;
        bool hideFirst;
        bool shown;
    };
    const Case cases[] = {
        { "1", false, true },
        { "1", true, false },
        { "0", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("SHOW_MAP ") + c.showMap + (c.hideFirst ? ", hidden first" : ""));
        TearDown();
        ini.set("SHOW_MAP", c.showMap);
        SetUp();
        part->layout();
        EXPECT_FALSE(part->isVisible());
        EXPECT_EQ(part->shownOrPending(), c.showMap[0] == '1');
        if (c.hideFirst)
            part->setVisible(false);
        showView();
        EXPECT_EQ(part->isVisible(), c.shown);
        EXPECT_EQ(part->frame()->isVisible(), c.shown);
        EXPECT_EQ(changes, c.shown ? 1 : 0);
    }
}

TEST_F(OverviewMapPart, EachChangeIsReportedOnceAndTheFrameSitsWhereTheConfigurationSays)
{
    ini.set("SHOW_MAP", "0");
    part->layout();
    showView();
    EXPECT_EQ(part->frame()->size(), QSize(120, 90));
    part->setVisible(true);
    part->setVisible(true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(part->isVisible());
    EXPECT_EQ(part->frame()->pos(), view->mapToGlobal(QPoint(15, 25)));
    part->setVisible(false);
    part->setVisible(false);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(part->frame()->isVisible());

    // Right-aligned: measured from the view's right edge.
    ini.set("MAP_ALIGN_LEFT", "0");
    part->layout();
    part->setVisible(true);
    EXPECT_EQ(part->position(), view->mapToGlobal(QPoint(640 - 15 - 120, 25)));
    EXPECT_EQ(part->frame()->pos(), part->position());
}

TEST_F(OverviewMapPart, APictureOfTheViewLeavesTheMapOutAndPutsItBackAsItWas)
{
    ini.set("SHOW_MAP", "0");
    part->layout();
    showView();
    // Hidden: the grab leaves it hidden.
    part->hideForGrab();
    part->restoreAfterGrab();
    EXPECT_FALSE(part->frame()->isVisible());

    part->setVisible(true);
    part->hideForGrab();
    EXPECT_FALSE(part->frame()->isVisible());
    EXPECT_FALSE(part->map()->isVisible());
    part->restoreAfterGrab();
    EXPECT_TRUE(part->frame()->isVisible());
    EXPECT_TRUE(part->map()->isVisible());
    // The grab is no change of the user's choice.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(part->shownOrPending());
}

TEST_F(OverviewMapPart, TheStoredChoiceShowsOnlyAMapThatHasATerrain)
{
    ini.set("SHOW_MAP", "0");
    part->layout();
    showView();
    // No dataset was loaded: nothing to show.
    EXPECT_FALSE(part->load("/nonexistent/OUT.wb", false, "tmap"));
    part->showWhenReady();
    EXPECT_FALSE(part->isVisible());
    EXPECT_FALSE(part->shownOrPending());
    EXPECT_EQ(changes, 0);
}

} // namespace

} // namespace overviewmappart
