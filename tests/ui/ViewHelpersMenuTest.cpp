// The options menu's camera dialog through the real main window: Ctrl+Y
// over the window holds the camera in "NOP" and opens the dialog beside
// the view; closing it gives the camera back.
#include "config/INIFile.h"
#include "config/StartConfiguration.h"
#include "terrain/widget/capture/CameraManipulatorDialog.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"

#include "UiTestSupport.h"

#include <QAction>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <memory>

namespace {

// Its updateCamera does nothing, so the current mode's name is what the test can follow: NM_POI
// before the dialog opens, NOP while it is open, and NM_POI again after the cancel click.
class YawMenuRestingMode : public ControlMode {
public:
    std::string name() const override { return "NM_POI"; }
    void updateCamera() override { }
};

TEST(ViewHelpersMenu, CtrlYOpensTheCameraDialogAndClosingGivesTheCameraBack)
{
    uitest::freshConfiguration({ { "RENDER_OPTIONS_MENU", "1" } });
    // The configuration object is shared by the whole process, so it is read again from the INI
    // values just set, before the window is built.
    StartConfiguration::instance().readFromIni(INIFile::instance());
    auto* view = new TerrainEngineWidget(nullptr, "MainTerrainEngine");
    auto window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
    auto* container = new QWidget(window->mainSplitter());
    window->setupEngine(view, container);
    window->setCentralWidget(window->coloredFrame());
    window->resize(900, 600);
    QtCamController controller(view, "camcontroller", view);
    view->setCamController(&controller);
    controller.addMode(new YawMenuRestingMode);
    // Makes NM_POI current before the shortcut is pressed, so that NOP further down is a real
    // change and the return to NM_POI shows that the earlier mode was remembered.
    controller.setModeByName("NM_POI", false, false);
    window->show();
    window->activateWindow();
    // Qt fires a window's shortcuts while that window is active, so the key click below would be
    // lost if it came sooner.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), uitest::kActivationTimeout));

    QAction* yaw = window->action("actionSelectYaw");
    ASSERT_NE(yaw, nullptr);
    EXPECT_TRUE(yaw->isEnabled()) << "the view has the slot";
    QTest::keyClick(window.get(), Qt::Key_Y, Qt::ControlModifier);
    CameraManipulatorDialog* dialog = nullptr;
    // The lambda stores what it finds in dialog and tests it in one go, polling for up to five
    // seconds. The assertion stops the test here, because the pointer is dereferenced below.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (dialog = view->findChild<CameraManipulatorDialog*>()) != nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(controller.currentModeName(), "NOP");
    uitest::savePicture(window->grab().toImage(), "ViewHelpersMenu_main_window");
    uitest::savePicture(dialog->grab().toImage(), "ViewHelpersMenu_camera_dialog");

    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Checked without waiting: the mode has to be back by the time the click returns, while the
    // dialog itself may take some event loop turns to go.
    EXPECT_EQ(controller.currentModeName(), "NM_POI");
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->findChild<CameraManipulatorDialog*>() == nullptr; }, 5000));
    // The controller lives on the stack and is destroyed before the window, which was declared
    // earlier. Detaching it keeps the view from holding a dangling pointer while the window is
    // torn down.
    view->setCamController(nullptr);
}

// The developer and file entries reach the engine widget's own slots (by
// member pointer): each is enabled, and each flips its render option bit.
TEST(ViewHelpersMenu, OptionEntriesSwitchTheEngineWidgetsRenderOptions)
{
    uitest::freshConfiguration({ { "RENDER_OPTIONS_MENU", "1" } });
    StartConfiguration::instance().readFromIni(INIFile::instance());
    auto* view = new TerrainEngineWidget(nullptr, "MainTerrainEngine");
    auto window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
    auto* container = new QWidget(window->mainSplitter());
    window->setupEngine(view, container);

    for (const char* name : { "actionLoadDataset", "actionImportData", "actionHiResScreenshot", "actionSelectYaw" }) {
        ASSERT_NE(window->action(name), nullptr) << name;
        EXPECT_TRUE(window->action(name)->isEnabled()) << name;
    }
    // The engine widget's shapefile loader opens into the layer tree.
    ASSERT_NE(window->action("actionLoadShapefile"), nullptr);
    EXPECT_TRUE(window->action("actionLoadShapefile")->isEnabled());

    // Pairs an action's name with the number of the bit it must flip: "Nebel" with 4 stands for
    // the mask 1u << 4, which is 16.
    const struct {
        const char* entry;
        int bit;
    } entries[] = {
        { "Occlusion Culling", 7 }, { "Prefetching", 8 }, { "Impostors", 3 }, { "Texture Mapping", 13 },
        { "Normal Mapping", 6 }, { "Shapefile Mapping", 11 }, { "Shapefile Labels", 5 }, { "Nebel", 4 },
        { "Bounding Boxes", 1 }, { "Shape Bounding Boxes", 22 }, { "Cell Rendering", 2 }, { "LOD Meshes", 17 },
        { "LOD Meshes Bounding Boxes", 18 }, { "LOD Meshes Textures", 19 }, { "LOD Meshes Wireframe", 20 },
        { "View Dependent LOD Meshes", 21 },
    };
    for (const auto& e : entries) {
        QAction* a = window->action(e.entry);
        ASSERT_NE(a, nullptr) << e.entry;
        EXPECT_TRUE(a->isEnabled()) << e.entry;
        const uint before = view->renderOptions();
        a->trigger();
        // The exclusive or leaves just the bits that changed, so equality with a single mask also
        // fails when the action touches a second option. The starting state of the bit does not
        // matter.
        EXPECT_EQ(view->renderOptions() ^ before, 1u << e.bit) << e.entry;
    }
    // The ellipsoid is compared through its own getter instead of a render option bit, and again
    // only the change counts.
    const bool ellipsoid = view->ellipsoidShown();
    window->action("Collision Ellipsoid")->trigger();
    EXPECT_NE(view->ellipsoidShown(), ellipsoid);
}

} // namespace
