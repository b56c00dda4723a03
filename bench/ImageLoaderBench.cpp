// The image loader's pixmap of a small PNG named without its folder (found
// in an image folder, read, checked for deciphering, decoded) against the
// toolkit loading the resolved path directly (the baseline).
//
// QPixmap::load keeps what it decoded in the toolkit's pixmap cache, keyed by
// the file's path and time, and a repeated load of one file decodes nothing.
// BM_LoadPixmap empties that cache before each baseline load, so that both
// sides decode; BM_CachedLoad leaves it, and its ratio shows what the cache
// saves the toolkit (the loader reads bytes and has no such cache).

#include "bench/RatioReporter.h"

#include "foundation/FolderRegistry.h"
#include "foundation/ImageLoader.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Fixture {
    QTemporaryDir dir;
    std::string resolved;
    Fixture()
    {
        setenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8().constData(), 1);
        QDir().mkpath(dir.filePath(QStringLiteral("images")));
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setBrush(QColor(200, 40, 40));
        painter.drawEllipse(4, 4, 40, 40);
        painter.end();
        const QString path = dir.filePath(QStringLiteral("images/marker.png"));
        image.save(path);
        resolved = path.toStdString();
        FolderRegistry::clear();
        FolderRegistry::addFolder(FolderRegistry::Images, dir.filePath(QStringLiteral("images")).toStdString());
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_LoadPixmap_Baseline(benchmark::State& state)
{
    const QString path = QString::fromStdString(fixture().resolved);
    for (auto _ : state) {
        QPixmapCache::clear();
        QPixmap pixmap;
        pixmap.load(path);
        benchmark::DoNotOptimize(pixmap);
        if (pixmap.isNull())
            state.SkipWithError("baseline did not decode");
    }
}

void BM_LoadPixmap_Loader(benchmark::State& state)
{
    fixture();
    for (auto _ : state) {
        QPixmap pixmap = ImageLoader::loadPixmap("marker.png");
        benchmark::DoNotOptimize(pixmap);
        if (pixmap.isNull())
            state.SkipWithError("loader did not decode");
    }
}

void BM_CachedLoad_Baseline(benchmark::State& state)
{
    const QString path = QString::fromStdString(fixture().resolved);
    for (auto _ : state) {
        QPixmap pixmap;
        pixmap.load(path);
        benchmark::DoNotOptimize(pixmap);
        if (pixmap.isNull())
            state.SkipWithError("baseline did not decode");
    }
}

void BM_CachedLoad_Loader(benchmark::State& state) { BM_LoadPixmap_Loader(state); }

BENCHMARK(BM_LoadPixmap_Baseline);
BENCHMARK(BM_LoadPixmap_Loader);
BENCHMARK(BM_CachedLoad_Baseline);
BENCHMARK(BM_CachedLoad_Loader);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char name[] = "bench_ImageLoaderBench";
    static char* qtArgv[] = { name, nullptr };
    QGuiApplication app(qtArgc, qtArgv);
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Cpu, bench::RatioReporter::replacingTag("Loader")));
}
