// The main window over the real engine widget: the View menu's entries that
// wait for the view are live, their check marks follow the view's state
// each time the menu opens, and choosing an entry in the opened menu
// switches the view.
#include "terrain/navigation/QtCamController.h"
#include "terrain/ui/FlashButtonManager.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"

#include "UiTestSupport.h"
#include "engine/render/TerrainEngine.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>

#include <functional>
#include <memory>

namespace {

class ViewMenuOverTheView : public testing::Test {
protected:
    ViewMenuOverTheView()
    {
        // Two fly-to buttons above the view.
        uitest::freshConfiguration({ { "AVAILABILITY/CONTROL_PANEL", "1" }, { "AVAILABILITY/LENSE_FLARES", "1" },
            { "FLASH_BUTTONS/NAME_0", "Nord" }, { "FLASH_BUTTONS/NAME_1", "Süd" },
            { "FLASH_BUTTONS/FLYTO_POSITION_0", "(47.0, 11.0, 0)" },
            { "FLASH_BUTTONS/FLYTO_POSITION_1", "(47.01, 11.01, 0)" } });
        window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
        auto* container = new QWidget(window->mainSplitter());
        view = new TerrainEngineWidget(nullptr, "MainTerrainEngine");
        controller = new QtCamController(view, QStringLiteral("camcontroller"), view);
        view->setCamController(controller);
        window->setupEngine(view, container);
        window->setCentralWidget(window->coloredFrame());
        // As the scene set-up does: the view's full screen takes the frame.
        view->setFullScreenContainers(window->coloredFrame(), window->innerFrame());
        window->resize(900, 600);
    }
    // Opens the View menu with a click on the menu bar.
    QMenu* openViewMenu()
    {
        QMenu* menu = window->menu("menuView");
        QMenuBar* bar = window->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu->menuAction()).center());
        EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000));
        return menu;
    }
    void closeMenu(QMenu* menu)
    {
        menu->close();
        EXPECT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }, 5000));
    }

    std::unique_ptr<MainWidget> window;
    TerrainEngineWidget* view = nullptr;
    QtCamController* controller = nullptr;
};

} // namespace

TEST_F(ViewMenuOverTheView, CheckMarksFollowTheViewAndEntriesSwitchIt)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(view->checkOpenGL());
    ASSERT_NE(view->engine().getLensFlareStage(), nullptr);

    struct Row {
        const char* action;
        std::function<void(bool)> set; // the view's state changed directly
        std::function<bool()> get;
    };
    const Row rows[] = {
        { "actionCompass", [&](bool on) { view->setCompassVisible(on); }, [&] { return view->compassShown(); } },
        { "actionPositionDisplay", [&](bool on) { view->setPositionDisplay(on); },
            [&] { return view->osdVisible(); } },
        { "actionControlPanel", [&](bool on) { view->setControlPanelVisible(on); },
            [&] { return controller->isEnabled(); } },
        { "actionLensFlares", [&](bool on) { view->setLensFlares(on); }, [&] { return view->lensFlaresOn(); } },
    };
    for (const Row& row : rows) {
        QAction* action = window->action(row.action);
        ASSERT_NE(action, nullptr) << row.action;
        EXPECT_TRUE(action->isEnabled()) << row.action << " is live over the view";
        for (bool on : { false, true, false }) {
            row.set(on);
            QMenu* menu = openViewMenu();
            EXPECT_EQ(action->isChecked(), on) << row.action;
            closeMenu(menu);
        }
        // Chosen in the opened menu, the entry switches the view back on.
        QMenu* menu = openViewMenu();
        const QRect place = menu->actionGeometry(action);
        ASSERT_TRUE(place.isValid()) << row.action;
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, place.center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return row.get(); }, 5000)) << row.action;
        EXPECT_TRUE(action->isChecked()) << row.action;
        if (menu->isVisible())
            closeMenu(menu);
    }
    window->hide();
}

// F11 takes the view to full screen: the menu bar and the fly-to bar go
// and come back with the next F11.
TEST_F(ViewMenuOverTheView, FullScreenHidesTheFlyToBarAndTheMenuBar)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 10000));
    ASSERT_TRUE(view->checkOpenGL());
    auto* flyTo = window->findChild<FlashButtonManager*>();
    ASSERT_NE(flyTo, nullptr);
    ASSERT_EQ(flyTo->buttonCount(), 2);
    EXPECT_TRUE(flyTo->isVisible());

    QTest::keyClick(window.get(), Qt::Key_F11);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isFullScreen(); }, 5000));
    EXPECT_TRUE(window->action("actionFullscreen")->isChecked());
    EXPECT_FALSE(window->menuBar()->isVisible());
    EXPECT_FALSE(flyTo->isVisible());

    QTest::keyClick(window.get(), Qt::Key_F11);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isFullScreen(); }, 5000));
    EXPECT_FALSE(window->action("actionFullscreen")->isChecked());
    EXPECT_TRUE(window->menuBar()->isVisible());
    EXPECT_TRUE(flyTo->isVisible());
    window->hide();
}
