// What a picture larger than the view costs: a 4 x 3 mosaic of a 320 x 240
// view (1280 x 720, every tile rendered through the builder's sub-frustum,
// read back and written as a JPEG file of its own at quality 90) against
// the same work done bare in the same run: twelve frames of the unchanged
// camera grabbed and compressed in memory with libjpeg-turbo. The ratio is
// what the builder adds around the frames and the encoder.
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "bench/BenchView.h"
#include "bench/RatioReporter.h"
#include "terrain/widget/capture/ScreenshotManager.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QApplication>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kColumns = 4;
constexpr int kRows = 3;
constexpr int kQuality = 90;

benchview::ViewScene& scene()
{
    static auto* s = [] {
        auto* made = new benchview::ViewScene("HiResScreenshotBench", kWidth, kHeight);
        made->settle();
        return made;
    }();
    return *s;
}

void BM_Mosaic_Baseline(benchmark::State& state)
{
    benchview::ViewScene& s = scene();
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
    benchview::ViewScene& s = scene();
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
