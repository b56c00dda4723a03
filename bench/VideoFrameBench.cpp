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
#include "terrain/widget/capture/VideoRenderer.h"
#include "tests/engine/ReliefSupport.h"
#include "engine/render/TerrainEngine.h"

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

using benchview::waitFor;

struct VideoScene {
    // The benchmarks' relief in a 640 x 480 view, every cell loaded.
    benchview::ViewScene view { "VideoFrameBench", 640, 480 };
    unsigned framesSaved = 0;

    VideoScene()
    {
        view.settle();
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
        s.view.widget->updateGL();
        const QImage frame = s.view.widget->grabFrame();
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
    renderer.setEngineWidget(s.view.widget.get());
    renderer.setSize(640, 480);
    renderer.setFrameRate(25);
    renderer.setFormat(VideoRenderer::JpegFrames);
    renderer.setQuality(80);
    renderer.setFrameFolder(s.view.dir.filePath("frames").toStdString());
    renderer.setRange(0, 1000000);
    if (!renderer.startRendering())
        VideoScene::fail("the renderer does not start: " + renderer.lastError().toStdString());
    for (auto _ : state) {
        const unsigned before = s.framesSaved;
        s.view.widget->updateGL();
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
