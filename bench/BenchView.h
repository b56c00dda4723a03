#pragma once
// The engine view of the GL benchmarks that draw whole frames: the
// generated relief (100 m spacing, 2 levels, 128 cells) seen from the south
// at 9 km, held still by a mode that keeps the start view, every cell
// loaded before timing starts. Made once per process and left to its end:
// its widgets must not be destroyed after the application object.
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "config/INIFile.h"
#include "engine/gl/Camera.h"
#include "engine/render/Terrain.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/EngineView.h"
#include "tests/engine/ReliefSupport.h"
#include "engine/render/TerrainEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace benchview {

// Holds the camera where the start view put it.
class HoldMode : public ControlMode {
public:
    std::string name() const override { return "NM_POI"; }
    void updateCamera() override { }
    void setCameraView(
        double ex, double ey, double ez, double tx, double ty, double tz, double ux, double uy, double uz) override
    {
        controller()->getCamera()->setLookAt(Vector3d(ex, ey, ez), Vector3d(tx, ty, tz), Vector3d(ux, uy, uz));
    }
};

// Runs the event loop until the condition holds or the time is up.
template <typename Condition> bool waitFor(Condition condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

[[noreturn]] inline void fail(const char* bench, const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n", bench, why.c_str());
    std::exit(1);
}

struct ViewScene {
    QTemporaryDir dir;
    std::string relief;
    std::unique_ptr<EngineView> widget;
    std::unique_ptr<QtCamController> controller;

    // configure sets further keys before the widget is made.
    ViewScene(const char* bench, int width, int height, const std::function<void(INIFile&)>& configure = {})
    {
        relief = dir.filePath("relief").toStdString();
        std::string error;
        if (!relieftest::makeRelief(relief, &error, 100.0, 2, 128))
            fail(bench, "cannot make the relief: " + error);
        INIFile& ini = INIFile::instance();
        ini.setString("START_CAMERA_UTM_ZONE", "32");
        ini.setString("START_CAMERA_POSITION", "(600000, 5199000, 9000)");
        ini.setString("START_POI_POSITION", "(600000, 5207000, 1500)");
        ini.setString("START_CAMERA_UPVECTOR", "(0.671089, 0.122141, 0.731246)");
        if (configure)
            configure(ini);
        widget.reset(createEngineView(nullptr, "MainTerrainEngine"));
        widget->resize(width, height);
        widget->show();
        waitFor([] { return false; }, 500);
        if (!widget->isVisible() || !widget->checkOpenGL())
            fail(bench, "the view does not show");
        controller = std::make_unique<QtCamController>(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller.get());
        controller->addMode(new HoldMode);
        if (!widget->addTerrainDataset(relief, false))
            fail(bench, "the relief does not open");
        controller->reset();
        widget->setSceneReady(true);
    }

    // Frames until every cell of the view's terrain is loaded.
    void settle()
    {
        for (int i = 0; i < 200; ++i) {
            widget->updateGL();
            QCoreApplication::processEvents();
            if (!widget->engine().getTerrains().front()->needsRedraw())
                break;
        }
    }
};

} // namespace benchview
