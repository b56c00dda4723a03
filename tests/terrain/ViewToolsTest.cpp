// The view's tools part on its own, over a plain view with a camera
// controller, the tool mouse mode and a layer panel: the seven tools it
// registers (also when set up again, and after a release), what the view
// does while a tool is active and gives back when it ends (also when the
// tools are released under an active tool), the tool's information page,
// and measuring with and without the measuring dialog.
#include "terrain/widget/ViewTools.h"

#include "overlaylib/OverlayManager.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/navigation/InputDevice.h"
#include "terrain/navigation/MouseModeManager.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/MeasuringDialogLink.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "terrain/widget/tools/ChainedTool.h"
#include "terrain/widget/tools/PathTool.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace viewtoolstest {

namespace {

using tools::ToolRegistry;

// A measuring panel that is the measuring dialog: keeps what it is given
// and drapes a path by lifting it 1 m.
class FakeMeasuringDialog : public QWidget, public MeasuringDialogLink {
public:
    void measuredPathChanged(const std::vector<Vector3f>& points, bool finished) override
    {
        lastPath = points;
        lastFinished = finished;
    }
    void drapePoints(const std::vector<Vector3f>& in, std::vector<Vector3f>& out, bool) override
    {
        out = in;
        for (Vector3f& point : out)
            point.z += 1.0f;
    }
    void hideMeasuredPath() override { }

    std::vector<Vector3f> lastPath;
    bool lastFinished = false;
};

bool overlayShown(const char* name)
{
    return OverlayManager::instance()->getOverlay(std::string("/") + name) != nullptr;
}

// Heights of a flat land, for the tools' height function.
struct FlatLand {
    float height(float, float) { return 0.0f; }
};

class ViewToolsPart : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::qtApplication();
        savedDisplayPage = SettingsCallbacks::instance().displayPage;
        savedSetHtml = SettingsCallbacks::instance().setHtml;
        view = std::make_unique<QWidget>();
        view->resize(320, 240);
        controller = std::make_unique<QtCamController>(nullptr, "camcontroller", view.get());
        modes = std::make_unique<MouseModeManager>(view.get());
        toolMode = modes->addMode(1, Qt::KeyboardModifiers(QFlag(int(0xFDFFFFFFu))), true, QCursor(Qt::ArrowCursor));
        toolMode->enabled = false;
        panel = std::make_unique<QWidget>();
        layerTree = new QPushButton("Ebenen", panel.get());
        offButton = new QPushButton("Aus", panel.get());
        offButton->setEnabled(false);
        makePart();
    }
    void TearDown() override
    {
        part.reset();
        ToolRegistry& registry = ToolRegistry::instance();
        registry.deactivate();
        while (registry.count() > 0)
            registry.removeAt(0);
        tools::PathTool::pathChangedHook.set(nullptr, false);
        tools::PathTool::terrainHeightHook.set(nullptr, false);
        tools::PathTool::drapeHook.set(nullptr, false);
        SettingsCallbacks::instance().displayPage = savedDisplayPage;
        SettingsCallbacks::instance().setHtml = savedSetHtml;
        panel.reset();
        modes.reset();
        controller.reset();
        view.reset();
    }
    void makePart()
    {
        ViewTools::Hooks hooks;
        hooks.controller = [this] { return controller.get(); };
        hooks.shapePanel = [this] { return panel.get(); };
        hooks.measurePanel = [this] { return measurePanel; };
        hooks.toolMouseMode = [this] { return toolMode; };
        hooks.flagsChanged = [this] { ++flagChanges; };
        part = std::make_unique<ViewTools>(*view, std::move(hooks));
    }
    bool cameraMouseSuspended() const { return controller->findDevice("MOUSE")->isSuspended(); }
    std::vector<std::string> registeredNames() const
    {
        std::vector<std::string> names;
        for (tools::Tool* tool : ToolRegistry::instance().items())
            names.push_back(tool->name());
        return names;
    }
    // What the view holds of an active tool, all of it or none of it.
    void expectViewFree(const char* when)
    {
        SCOPED_TRACE(when);
        EXPECT_EQ(part->activeTool(), nullptr);
        EXPECT_FALSE(controller->isLocked());
        EXPECT_FALSE(cameraMouseSuspended());
        EXPECT_TRUE(layerTree->isEnabled());
        EXPECT_FALSE(offButton->isEnabled()) << "what was off before the tool stays off";
        EXPECT_FALSE(toolMode->enabled);
        EXPECT_FALSE(overlayShown(ViewTools::toolTitleOverlay));
    }

    configtest::IniScope ini;
    std::function<void(QString)> savedDisplayPage;
    std::function<void(QString)> savedSetHtml;
    std::unique_ptr<QWidget> view;
    std::unique_ptr<QtCamController> controller;
    std::unique_ptr<MouseModeManager> modes;
    MouseMode* toolMode = nullptr;
    std::unique_ptr<QWidget> panel;
    QPushButton* layerTree = nullptr;
    QPushButton* offButton = nullptr;
    QWidget* measurePanel = nullptr;
    std::unique_ptr<ViewTools> part;
    int flagChanges = 0;
};

const std::vector<std::string> sevenTools = { "Messen", "Benutzerpfad erzeugen", "Benutzerpfad bearbeiten",
    "Benutzer-POI erzeugen", "Benutzer-POI verschieben", "Bilder-POI erzeugen", "Bilder-POI verschieben" };

TEST_F(ViewToolsPart, SetUpRegistersTheSevenToolsOnceAndAfterAReleaseTheViewFollowsThemAgain)
{
    ToolRegistry& registry = ToolRegistry::instance();
    FlatLand land;
    tools::PathTool::terrainHeightHook.bind(&land, &FlatLand::height);
    part->initTools();
    EXPECT_EQ(registeredNames(), sevenTools);
    EXPECT_FALSE(tools::PathTool::terrainHeightHook.isBound()) << "no heights yet: the height function is cleared";
    const std::vector<tools::Tool*> first = registry.items();

    // Set up again: the tools there stay, none is added twice.
    part->initTools();
    EXPECT_EQ(registeredNames(), sevenTools);
    EXPECT_EQ(registry.items(), first);

    part->releaseTools();
    EXPECT_EQ(registry.count(), 0);
    EXPECT_FALSE(part->toolsCreated());

    // Set up after the release: the view hears the registry again.
    part->initTools();
    EXPECT_EQ(registeredNames(), sevenTools);
    ASSERT_TRUE(registry.activateByName("Messen"));
    EXPECT_EQ(part->activeTool(), registry.activeTool);
    EXPECT_TRUE(controller->isLocked());
    EXPECT_TRUE(overlayShown(ViewTools::toolTitleOverlay));
    registry.deactivate();
    expectViewFree("after the measuring tool ended");
}

TEST_F(ViewToolsPart, AnActiveToolHasTheViewUntilItEnds)
{
    struct Case {
        const char* name;
        bool wantsMouse;
        bool cameraOn;
    };
    const Case cases[] = {
        { "mouse tool, camera on", true, true },
        { "mouse tool, camera off", true, false },
        { "tool without the mouse, camera off", false, false },
    };
    ToolRegistry& registry = ToolRegistry::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* tool = new tooltest::RecordingTool;
        tool->wants = c.wantsMouse;
        ASSERT_TRUE(registry.add(tool));
        if (c.cameraOn)
            controller->show();
        else
            controller->hide();
        flagChanges = 0;

        ASSERT_TRUE(registry.activate(tool));
        EXPECT_EQ(part->activeTool(), tool);
        EXPECT_TRUE(controller->isEnabled()) << "the camera answers while a tool is active";
        EXPECT_EQ(flagChanges, c.cameraOn ? 0 : 1);
        EXPECT_EQ(controller->isLocked(), c.wantsMouse);
        EXPECT_EQ(cameraMouseSuspended(), c.wantsMouse);
        EXPECT_FALSE(layerTree->isEnabled()) << "the layer panel waits";
        EXPECT_TRUE(overlayShown(ViewTools::toolTitleOverlay));
        EXPECT_EQ(toolMode->enabled, c.wantsMouse);
        if (c.wantsMouse) {
            EXPECT_EQ(toolMode->cursor.shape(), Qt::ArrowCursor);
            tool->setCursorShape(4, false);
            EXPECT_EQ(toolMode->cursor.shape(), Qt::PointingHandCursor) << "the tool's cursor follows it";
            tool->setCursorShape(9, false);
            EXPECT_EQ(toolMode->cursor.shape(), Qt::PointingHandCursor) << "a kind without a shape changes nothing";
        }

        registry.deactivate();
        expectViewFree("after the tool ended");
        EXPECT_EQ(controller->isEnabled(), c.cameraOn) << "the camera is as it was";
        EXPECT_EQ(flagChanges, c.cameraOn ? 0 : 2);
        registry.remove(tool);
    }
    controller->show();
}

TEST_F(ViewToolsPart, ReleasingTheToolsUnderAnActiveToolGivesTheViewBack)
{
    ToolRegistry& registry = ToolRegistry::instance();
    part->initTools();
    controller->hide();
    auto* tool = new tooltest::RecordingTool;
    ASSERT_TRUE(registry.add(tool));
    ASSERT_TRUE(registry.activate(tool));
    ASSERT_TRUE(controller->isLocked());

    part->releaseTools();
    EXPECT_EQ(registry.count(), 0);
    EXPECT_EQ(registry.activeTool, nullptr);
    expectViewFree("after the release");
    EXPECT_FALSE(controller->isEnabled()) << "the camera is off again, as before the tool";

    // A tool that reached the view without the registry goes as well.
    tooltest::RecordingTool loose("Lose");
    part->setActiveTool(&loose);
    ASSERT_TRUE(cameraMouseSuspended());
    part->releaseTools();
    EXPECT_EQ(part->activeTool(), nullptr);
    EXPECT_FALSE(cameraMouseSuspended());
}

TEST_F(ViewToolsPart, AToolsInformationPageIsShownByItsSettingAndClearedWithoutOne)
{
    struct Case {
        const char* name;
        const char* setting; // null: none
        const char* page;    // what the page entry is given; null: not called
        bool cleared;        // the empty-page entry is called
    };
    const Case cases[] = {
        { "no setting", nullptr, nullptr, true },
        { "empty setting", "", nullptr, true },
        { "a file that is not there", "nirgends/hilfe.html", "nirgends/hilfe.html", false },
    };
    ToolRegistry& registry = ToolRegistry::instance();
    auto* tool = new tooltest::RecordingTool;
    ASSERT_TRUE(registry.add(tool));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting)
            ini.set("Aufzeichnen/TOOL_HTMLINFO", c.setting);
        else
            ini.erase("Aufzeichnen/TOOL_HTMLINFO");
        std::vector<QString> pages;
        std::vector<QString> cleared;
        SettingsCallbacks::instance().displayPage = [&pages](QString page) { pages.push_back(page); };
        SettingsCallbacks::instance().setHtml = [&cleared](QString html) { cleared.push_back(html); };
        ASSERT_TRUE(registry.activate(tool));
        registry.deactivate();
        if (c.page)
            EXPECT_EQ(pages, std::vector<QString> { QString(c.page) });
        else
            EXPECT_TRUE(pages.empty());
        if (c.cleared)
            EXPECT_EQ(cleared, std::vector<QString> { QString() });
        else
            EXPECT_TRUE(cleared.empty());
    }
}

TEST_F(ViewToolsPart, MeasuringStartsAndEndsByTheEntryAndTheDialogGetsThePath)
{
    ToolRegistry& registry = ToolRegistry::instance();
    part->initTools();
    tools::Tool* measuring = registry.find("Messen");
    ASSERT_NE(measuring, nullptr);

    // Without the dialog the entry starts and ends the tool.
    part->measure();
    EXPECT_EQ(registry.activeTool, measuring);
    EXPECT_TRUE(overlayShown(ViewTools::measuredLengthOverlay));
    ASSERT_TRUE(tools::PathTool::pathChangedHook.isBound());
    // World points are earth-centred: here on the equator at the prime
    // meridian, where y points east and z north. The length is the
    // horizontal one, as the measuring window's "Horizontaldistanz:": 50 m
    // across, nothing for the 120 m straight up.
    const float a = 6378137.0f;
    tools::PathTool::pathChangedHook.call(
        { Vector3f(a, 0, 0), Vector3f(a, 30, 40), Vector3f(a + 120.0f, 30, 40) }, false);
    EXPECT_NEAR(part->measuredLength(), 50.0, 0.01);
    part->measure();
    EXPECT_EQ(registry.activeTool, nullptr);
    EXPECT_FALSE(overlayShown(ViewTools::measuredLengthOverlay));
    EXPECT_FALSE(tools::PathTool::pathChangedHook.isBound());

    // With the dialog: the path tools drape through it, the entry shows it
    // and starts measuring, the path goes to it, the entry hides it.
    FakeMeasuringDialog dialog;
    measurePanel = &dialog;
    part->measurePanelChanged();
    ASSERT_TRUE(tools::PathTool::drapeHook.isBound());
    std::vector<Vector3f> draped;
    tools::PathTool::drapeHook.call({ Vector3f(1, 2, 3) }, draped, false);
    ASSERT_EQ(draped.size(), 1u);
    EXPECT_FLOAT_EQ(draped[0].z, 4.0f);

    part->measure();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(registry.activeTool, measuring);
    EXPECT_EQ(part->measuredLength(), 0.0) << "a new measurement starts at nought";
    tools::PathTool::pathChangedHook.call({ Vector3f(a, 0, 0), Vector3f(a, 3, 4) }, true);
    EXPECT_NEAR(part->measuredLength(), 5.0, 0.01);
    EXPECT_EQ(dialog.lastPath.size(), 2u);
    EXPECT_TRUE(dialog.lastFinished);
    part->measure();
    EXPECT_FALSE(dialog.isVisible());

    // Another panel: the dialog drapes no more.
    measurePanel = nullptr;
    part->measurePanelChanged();
    EXPECT_FALSE(tools::PathTool::drapeHook.isBound());
}

} // namespace

} // namespace viewtoolstest
