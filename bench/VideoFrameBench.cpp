// What a video frame costs: the renderer's whole step at 640 x 480 (the
// view's frame, the frame drawn again through the one-picture builder, read
// back and written as a JPEG file) against one bare frame of the same view
// read back and JPEG-compressed in memory, in the same run. The ratio says
// how many bare frames one video frame costs; frames per second are the
// inverse of the times.
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "bench/BenchView.h"
#include "bench/RatioReporter.h"
#include "config/INIFile.h"
#include "engine/gl/Camera.h"
#include "engine/render/Terrain.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/widget/capture/VideoRenderer.h"
#include "tests/engine/ReliefSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using benchview::HoldMode;
using benchview::waitFor;

struct VideoScene {
    QTemporaryDir dir;
    std::unique_ptr<TerrainEngineWidget> widget;
    std::unique_ptr<QtCamController> controller;
    unsigned framesSaved = 0;

    VideoScene()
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
        widget->resize(640, 480);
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
        for (int i = 0; i < 200; ++i) {
            widget->updateGL();
            QCoreApplication::processEvents();
            if (!widget->getTerrains().front()->needsRedraw())
                break;
        }
        VideoRenderer& renderer = VideoRenderer::instance();
        renderer.frameRendered.connect(this, &VideoScene::onFrame);
    }

    void onFrame(unsigned, float) { ++framesSaved; }

    [[noreturn]] static void fail(const std::string& why)
    {
        std::fprintf(stderr, "VideoFrameBench: %s\n", why.c_str());
        std::exit(1);
    }
};

VideoScene& scene()
{
    static VideoScene* s = new VideoScene;
    return *s;
}

void BM_VideoFrame_Baseline(benchmark::State& state)
{
    VideoScene& s = scene();
    for (auto _ : state) {
        s.widget->updateGL();
        const QImage frame = s.widget->grabFrame();
        QBuffer jpeg;
        jpeg.open(QIODevice::WriteOnly);
        frame.save(&jpeg, "JPG", 80);
        benchmark::DoNotOptimize(jpeg.size());
    }
}
BENCHMARK(BM_VideoFrame_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VideoFrame_Renderer(benchmark::State& state)
{
    VideoScene& s = scene();
    VideoRenderer& renderer = VideoRenderer::instance();
    renderer.setEngineWidget(s.widget.get());
    renderer.setSize(640, 480);
    renderer.setFrameRate(25);
    renderer.setFormat(VideoRenderer::JpegFrames);
    renderer.setQuality(80);
    renderer.setFrameFolder(s.dir.filePath("frames").toStdString());
    renderer.setRange(0, 1000000);
    if (!renderer.startRendering())
        VideoScene::fail("the renderer does not start: " + renderer.lastError().toStdString());
    for (auto _ : state) {
        const unsigned before = s.framesSaved;
        s.widget->updateGL();
        if (!waitFor([&] { return s.framesSaved > before; }, 60000))
            VideoScene::fail("no frame was saved");
    }
    renderer.stopRendering();
}
BENCHMARK(BM_VideoFrame_Renderer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Renderer")));
}
