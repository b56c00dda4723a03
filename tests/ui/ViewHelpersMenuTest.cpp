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

class YawMenuRestingMode : public ControlMode {
public:
    std::string name() const override { return "NM_POI"; }
    void updateCamera() override { }
};

TEST(ViewHelpersMenu, CtrlYOpensTheCameraDialogAndClosingGivesTheCameraBack)
{
    uitest::freshConfiguration({ { "RENDER_OPTIONS_MENU", "1" } });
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
    controller.setModeByName("NM_POI", false, false);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), uitest::kActivationTimeout));

    QAction* yaw = window->action("actionSelectYaw");
    ASSERT_NE(yaw, nullptr);
    EXPECT_TRUE(yaw->isEnabled()) << "the view has the slot";
    QTest::keyClick(window.get(), Qt::Key_Y, Qt::ControlModifier);
    CameraManipulatorDialog* dialog = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (dialog = view->findChild<CameraManipulatorDialog*>()) != nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(controller.currentModeName(), "NOP");
    uitest::savePicture(window->grab().toImage(), "ViewHelpersMenu_main_window");
    uitest::savePicture(dialog->grab().toImage(), "ViewHelpersMenu_camera_dialog");

    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(controller.currentModeName(), "NM_POI");
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->findChild<CameraManipulatorDialog*>() == nullptr; }, 5000));
    view->setCamController(nullptr);
}

} // namespace
