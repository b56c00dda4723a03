// What a picture larger than the view costs: a 4 x 3 mosaic of a 320 x 240
// view (1280 x 720, every tile rendered through the builder's sub-frustum,
// read back and written as a JPEG file of its own at quality 90) against
// the same work done bare in the same run: twelve frames of the unchanged
// camera grabbed and compressed in memory with libjpeg-turbo. The ratio is
// what the builder adds around the frames and the encoder.
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "bench/RatioReporter.h"
#include "config/INIFile.h"
#include "engine/gl/Camera.h"
#include "engine/render/Terrain.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/widget/capture/ScreenshotManager.h"
#include "tests/engine/ReliefSupport.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kColumns = 4;
constexpr int kRows = 3;
constexpr int kQuality = 90;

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

struct ShotScene {
    QTemporaryDir dir;
    std::unique_ptr<TerrainEngineWidget> widget;
    std::unique_ptr<QtCamController> controller;

    ShotScene()
    {
        const std::string relief = dir.filePath("relief").toStdString();
        std::string error;
        if (!relieftest::makeRelief(relief, &error, 100.0, 2, 128))
            fail("cannot make the relief: " + error);
        INIFile& ini = INIFile::instance();
        ini.setString("START_CAMERA_UTM_ZONE", "32");
        ini.setString("START_CAMERA_POSITION", "(600000, 5199000, 9000)");
        ini.setString("START_POI_POSITION", "(600000, 5207000, 1500)");
        ini.setString("START_CAMERA_UPVECTOR", "(0.671089, 0.122141, 0.731246)");
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        widget->resize(kWidth, kHeight);
        widget->show();
        waitFor([] { return false; }, 500);
        if (!widget->isVisible() || !widget->checkOpenGL())
            fail("the view does not show");
        controller = std::make_unique<QtCamController>(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller.get());
        controller->addMode(new HoldMode);
        if (!widget->addTerrainDataset(relief, false))
            fail("the relief does not open");
        controller->reset();
        widget->finishInitialisation();
        // Every cell loaded before timing starts.
        for (int i = 0; i < 200; ++i) {
            widget->updateGL();
            QCoreApplication::processEvents();
            if (!widget->getTerrains().front()->needsRedraw())
                break;
        }
    }

    [[noreturn]] static void fail(const std::string& why)
    {
        std::fprintf(stderr, "HiResScreenshotBench: %s\n", why.c_str());
        std::exit(1);
    }
};

// Made once and left to the end of the process: its widgets must not be
// destroyed after the application object.
ShotScene& scene()
{
    static ShotScene* s = new ShotScene;
    return *s;
}

void BM_Mosaic_Baseline(benchmark::State& state)
{
    ShotScene& s = scene();
    OpenGLBufferImageGrabber grabber;
    QImage frame;
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    for (auto _ : state) {
        for (int tile = 0; tile < kColumns * kRows; ++tile) {
            grabber.grab(frame, *s.widget);
            const QImage rgb = frame.convertToFormat(QImage::Format_RGB888);
            if (tjCompress2(encoder, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(), TJPF_RGB,
                    &jpeg, &size, TJSAMP_420, kQuality, 0)
                != 0) {
                state.SkipWithError(tjGetErrorStr2(encoder));
                break;
            }
            benchmark::DoNotOptimize(size);
        }
    }
    tjFree(jpeg);
    tjDestroy(encoder);
}
BENCHMARK(BM_Mosaic_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mosaic_Builder(benchmark::State& state)
{
    ShotScene& s = scene();
    OpenGLBufferImageGrabber grabber;
    const std::string file = s.dir.filePath("mosaic.jpg").toStdString();
    Camera& camera = *s.widget->getCamera();
    const Camera before = camera;
    for (auto _ : state) {
        auto builder = ScreenshotManager::getInstance().createBuilder(
            kColumns * kWidth, kRows * kHeight, 1.0, file, "JPG", 0, kQuality);
        try {
            builder->build(*s.widget, camera, grabber);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        camera = before;
    }
}
BENCHMARK(BM_Mosaic_Builder)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Builder")));
}
