// Start of the program on the demo scene to its first frame with terrain,
// against the start of an empty Qt GL window to its first frame, both
// started the same way: as a child process of this benchmark, timed from
// the start of the process until it reports its first frame on standard
// output (after the buffer swap and glFinish) and ends.
//
//   xvfb-run -a build/bench/bench_SceneStartBench
//
// The demo scene is data/demo/demo.tq3d; its data is made with the dataset
// tools when it is missing (as scripts/run-demo does). The children run with
// HOME in a folder of their own and Mesa's software renderer. Needs an X
// display (xvfb-run).

#include "RatioReporter.h"

#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/shell/HeapPages.h"
#include "terrain/widget/EngineView.h"

#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGLWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kFirstFrame = "FIRST_FRAME";

[[noreturn]] void reportFirstFrame()
{
    glFinish();
    std::fputs(kFirstFrame, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::_Exit(0);
}

// ---- child: the program on the demo scene ----

// Made when the application object exists; waits for the engine widget and
// reports the first frame in which terrain was drawn.
class FirstTerrainFrame : public QObject {
public:
    FirstTerrainFrame()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start(1);
    }

private:
    void look()
    {
        auto* app = DidedezEzavazApplication::instance();
        EngineView* widget = app ? app->engineView() : nullptr;
        if (!widget)
            return;
        m_timer.stop();
        widget->frameFinished.connect(this, &FirstTerrainFrame::onFrame);
    }
    void onFrame()
    {
        EngineView* widget = DidedezEzavazApplication::instance()->engineView();
        if (!widget->engine().getTerrains().empty() && widget->engine().getTerrains().front()->getTriangleCount() > 0)
            reportFirstFrame();
    }

    QTimer m_timer;
};

void watchForTerrain()
{
    new FirstTerrainFrame;
}

int runDemoChild(int argc, char** argv)
{
    qAddPreRoutine(watchForTerrain);
    return runProgram(argc, argv);
}

// ---- child: the empty GL window ----

class EmptyGLWindow : public QGLWidget {
public:
    EmptyGLWindow() { setAutoBufferSwap(false); }

protected:
    void paintGL() override
    {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        swapBuffers();
        reportFirstFrame();
    }
};

int runEmptyChild(int argc, char** argv)
{
    // The same heap as the program's (runProgram), so that the window and
    // its GL start are faulted in alike.
    heappages::adviseHeap();
    QApplication app(argc, argv);
    EmptyGLWindow window;
    window.resize(1200, 800);
    window.show();
    return app.exec();
}

// ---- parent ----

QString demoFolder()
{
    return QStringLiteral(VELMAROK_DEMO_DIR);
}

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The demo data, made once when it is missing.
bool demoDataReady()
{
    static const bool ready = [] {
        const QString folder = demoFolder();
        if (!QFile::exists(folder + "/demo.wb") || !QFile::exists(folder + "/demo.bb")) {
            std::fprintf(stderr, "making the demo relief in %s\n", folder.toUtf8().constData());
            if (!runTool(VELMAROK_MAKEDATASET, { "--quiet", "--relief", folder + "/demo" }))
                return false;
        }
        if (!QFile::exists(folder + "/demo-0.iso")
            && !runTool(VELMAROK_MAKEISOFIELD, { "--relief", "--pixel-size", "50", folder + "/demo-0.iso" }))
            return false;
        // The scene's models, hamlet, complex-mesh church and forest, as
        // scripts/run-demo makes them.
        if (!QFile::exists(folder + "/mesh/hamlet.lxpc")
            && (!runTool(VELMAROK_MAKEMESH, { "models", folder + "/mesh" })
                || !runTool(VELMAROK_MAKEMESH, { "village", folder + "/mesh/hamlet.lxpc" })))
            return false;
        if (!QFile::exists(folder + "/mesh/church.cpm")
            && !runTool(VELMAROK_MAKEMESH, { "cpm", folder + "/mesh/church.mesh", folder + "/mesh/church.cpm" }))
            return false;
        if (!QFile::exists(folder + "/mesh/forest.shp")
            && !runTool(VELMAROK_MAKEMESH, { "forest", folder + "/mesh/forest.shp", "--trees", "4000" }))
            return false;
        if (!QFile::exists(folder + "/shapes/routes.shp")
            && !runTool(VELMAROK_MAKESHAPES, { "demo", folder + "/shapes" }))
            return false;
        if (!QFile::exists(folder + "/village.wb")
            && !runTool(VELMAROK_MAKEMESH, { "lodmeshes", folder + "/village" }))
            return false;
        return true;
    }();
    return ready;
}

QTemporaryDir& childHome()
{
    static QTemporaryDir home;
    return home;
}

// Milliseconds from the start of the child to its first frame; negative
// when it ended without one.
double startToFirstFrame(const char* mode, QString* failure)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = childHome().path();
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    if (!environment.contains("QT_QPA_PLATFORM"))
        environment.insert("QT_QPA_PLATFORM", "xcb");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(demoFolder());
    QStringList arguments { QString::fromLatin1(mode) };
    if (std::strcmp(mode, "--child-demo") == 0)
        arguments << "demo.tq3d";
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QByteArray out;
    while (!out.contains(kFirstFrame)) {
        if (!child.waitForReadyRead(120000)) {
            *failure = QString("%1 ended without a first frame: %2").arg(mode, QString(child.readAllStandardError()));
            child.kill();
            child.waitForFinished();
            return -1.0;
        }
        out += child.readAllStandardOutput();
    }
    const double elapsed = clock.nsecsElapsed() / 1e6;
    child.waitForFinished();
    return elapsed;
}

void startBenchmark(benchmark::State& state, const char* mode)
{
    if (!demoDataReady()) {
        state.SkipWithError("the demo data cannot be made");
        return;
    }
    for (auto _ : state) {
        QString failure;
        const double ms = startToFirstFrame(mode, &failure);
        if (ms < 0.0) {
            state.SkipWithError(failure.toUtf8().constData());
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

void BM_SceneStart_Baseline(benchmark::State& state)
{
    startBenchmark(state, "--child-empty");
}
BENCHMARK(BM_SceneStart_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SceneStart_Demo(benchmark::State& state)
{
    startBenchmark(state, "--child-demo");
}
BENCHMARK(BM_SceneStart_Demo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child-demo") == 0) {
        // The program's own command line: the scene file only.
        argv[1] = argv[0];
        return runDemoChild(argc - 1, argv + 1);
    }
    if (argc > 1 && std::strcmp(argv[1], "--child-empty") == 0)
        return runEmptyChild(argc, argv);
    QCoreApplication app(argc, argv);
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Demo")));
}
