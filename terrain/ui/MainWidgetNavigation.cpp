// The main window's switches of the view's input devices (the navigation
// menu's "Multitouch" and "Maus Navigation").
#include "terrain/ui/MainWidget.h"

#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/InputDevice.h"
#include "terrain/navigation/QtCamController.h"

void MainWidget::setMultitouchMode(bool on)
{
    QtCamController* controller = cameraController();
    ControlMode* poi = controller ? controller->findMode("NM_POI") : nullptr;
    if (!poi)
        return;
    poi->setDeviceAccepted("MULTITOUCH", on);
    poi->setDeviceAccepted("MOUSE", !on);
}

void MainWidget::enableMouseNavigation(bool on)
{
    // Level 100 lies above the suspensions of the tools, which switching it
    // back on lifts as well.
    QtCamController* controller = cameraController();
    if (InputDevice* mouse = controller ? controller->findDevice("MOUSE") : nullptr)
        mouse->suspend(!on, 100);
}
