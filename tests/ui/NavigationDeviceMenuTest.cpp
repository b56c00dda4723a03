// The navigation menu's device switches, chosen with the mouse: "Multitouch"
// lets the 3D mode take touch gestures instead of the mouse, "Maus
// Navigation" suspends the view's mouse above every tool, and "Nach Norden
// ausrichten" turns the current mode north.
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/InputDevice.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/ui/MainWidget.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// A mode that leaves the camera alone and counts the calls to lookNorth(), so a test can tell one
// turn from none or several.
class NorthCountingMode : public ControlMode {
public:
    std::string name() const override { return "NM_POI"; }
    void updateCamera() override {}
    void lookNorth() override { ++northings; }
    int northings = 0;
};

class NavigationDeviceMenu : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Both formats are sent to the temporary folder before the window is built, because a path
        // set here applies only to QSettings objects created afterwards. Later, the test would use
        // the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
        uitest::freshConfiguration(
            { { "AVAILABILITY/MULTITOUCH_DEVICE", "true" }, { "AVAILABILITY/TEST_FUNCTIONS", "true" } });
        window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
        auto* container = new QWidget(window->mainSplitter());
        auto* view = new QWidget;
        view->setObjectName("MainTerrainEngine");
        // The view's controller with its devices (the view is their widget).
        controller = new QtCamController(view, "camcontroller", view);
        poi = new NorthCountingMode;
        controller->addMode(poi);
        controller->setModeByName("NM_POI", false, true);
        window->setupEngine(view, container);
        window->setCentralWidget(window->coloredFrame());
        window->resize(1000, 700);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), uitest::kActivationTimeout));
    }
    // The window is destroyed while the temporary folder with its settings still exists.
    void TearDown() override { window.reset(); }

    // The entry chosen with the mouse from "Steuerungsmodi".
    void choose(const char* actionName)
    {
        QMenu* menu = window->menu("menuNavigation");
        ASSERT_NE(menu, nullptr);
        QMenuBar* bar = window->menuBar();
        // The click lands on the menu's title in the bar, so the menu opens the way a user opens
        // it.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QAction* action = window->action(actionName);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled()) << actionName;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        // The menu must be gone before the next call, whose click on the bar is meant to open it.
        // The assertions in this method end only the method itself, which is why the tests wrap
        // each call in ASSERT_NO_FATAL_FAILURE.
        QTRY_VERIFY(!menu->isVisible());
    }

    QTemporaryDir home;
    std::unique_ptr<MainWidget> window;
    QtCamController* controller = nullptr;
    NorthCountingMode* poi = nullptr;
};

// The same entry is chosen twice: the first choice hands the mode from the mouse to the touch
// device, the second hands it back. Both devices are checked each time, so a state that accepts
// both or neither fails.
TEST_F(NavigationDeviceMenu, MultitouchSwapsTheMouseForTheTouchDeviceInThe3DMode)
{
    ASSERT_NE(controller->findDevice("MULTITOUCH"), nullptr);
    EXPECT_TRUE(poi->acceptsDevice("MOUSE"));
    ASSERT_NO_FATAL_FAILURE(choose("actionMultitouch"));
    EXPECT_TRUE(window->action("actionMultitouch")->isChecked());
    EXPECT_TRUE(poi->acceptsDevice("MULTITOUCH"));
    EXPECT_FALSE(poi->acceptsDevice("MOUSE"));
    ASSERT_NO_FATAL_FAILURE(choose("actionMultitouch"));
    EXPECT_TRUE(poi->acceptsDevice("MOUSE"));
    EXPECT_FALSE(poi->acceptsDevice("MULTITOUCH"));
}

TEST_F(NavigationDeviceMenu, MouseNavigationSuspendsTheMouseAboveTheTools)
{
    InputDevice* mouse = controller->findDevice("MOUSE");
    ASSERT_NE(mouse, nullptr);
    // A checked entry means the mouse is active, so the first choice unchecks it and suspends the
    // device.
    EXPECT_TRUE(window->action("actionMouseNavigation")->isChecked());
    ASSERT_NO_FATAL_FAILURE(choose("actionMouseNavigation"));
    EXPECT_TRUE(mouse->isSuspended());
    // The menu suspends with priority 100. The plain release through the controller below does not
    // lift that, while choosing the entry again does.
    EXPECT_EQ(mouse->suspendPriority(), 100);
    // A tool giving the mouse back does not undo the menu.
    controller->setMouseSuspended(false);
    EXPECT_TRUE(mouse->isSuspended());
    ASSERT_NO_FATAL_FAILURE(choose("actionMouseNavigation"));
    EXPECT_FALSE(mouse->isSuspended());
}

// The count must be exactly 1: the call reaches the current mode, and one click turns it once.
TEST_F(NavigationDeviceMenu, NorthTurnsTheCurrentModeNorth)
{
    ASSERT_NO_FATAL_FAILURE(choose("actionLookNorth"));
    EXPECT_EQ(poi->northings, 1);
}

} // namespace
