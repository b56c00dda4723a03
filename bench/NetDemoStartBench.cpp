// The network demo as a user meets it: the program started on the demo
// scene to its first settled frame (the first frame after which neither the
// terrain nor the LOD-mesh village asks for another one: every cell the start
// view needs has arrived and is drawn), timed from the start of the process
// until that frame is finished (buffer swap and glFinish).
//
//   xvfb-run -a build/bench/bench_NetDemoStartBench
//
//   Baseline  data/demo/demo.tq3d, the terrain and the village read from the
//             local files;
//   Cold      data/demo/demo-net.tq3d against our map server (the library,
//             started afresh on a free port before each start, as
//             scripts/run-demo --network does) with an empty disk cache and
//             no persistent files: everything comes over loopback;
//   Warm      the same with the disk cache and persistent files that one
//             earlier run of the program left behind (it closed its window
//             as a user does, so that the cache kept its index): the cells
//             come from the disk cache.
// A frame counts as settled for a network start only once it has as many
// LOD-mesh stages as the local start's settled frame had (the streamed
// village's stage is made once its persistent files are there): both
// starts end with the same things drawn.
// The ratios Cold / Baseline and Warm / Baseline are printed after the
// table; server_start_ms is the time the map server took to load the
// dataset and listen (not in the start time: the viewer starts once the
// server listens).
//
// The children run with HOME in a folder of their own and Mesa's software
// renderer, in a temporary copy of the demo folder (links to its data, the
// network scene with the server's port, fresh cache folders); the demo's
// data is made with the dataset tools when it is missing. Needs an X
// display (xvfb-run).

#include "RatioReporter.h"

#include "config/IniCipherTable.h"
#include "engine/render/LODMeshRenderer.h"
#include "engine/render/Terrain.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/EngineView.h"
#include "tools/mapserver/MapServer.h"
#include "engine/render/TerrainEngine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const kSettled = "SETTLED_FRAME";

// ---- child: the program on a scene ----

// Watches the engine widget's frames and reports the first settled one:
// terrain drawn, and no terrain or LOD-mesh stage wanting another frame.
// With closeAfter the main window is closed then (the program ends as a
// user ends it, the disk cache keeping its index); otherwise the process
// ends at once.
class SettledFrame : public QObject {
public:
    SettledFrame(bool closeAfter, std::size_t lodStages)
        : m_closeAfter(closeAfter)
        , m_lodStages(lodStages)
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
        widget->frameFinished.connect(this, &SettledFrame::onFrame);
    }

    void onFrame()
    {
        if (m_reported)
            return;
        EngineView* widget = DidedezEzavazApplication::instance()->engineView();
        const std::vector<Terrain*>& terrains = widget->engine().getTerrains();
        if (terrains.empty() || !terrains.front() || terrains.front()->getTriangleCount() == 0)
            return;
        for (const Terrain* terrain : terrains)
            if (terrain && terrain->needsRedraw())
                return;
        const std::vector<LODMeshRenderer*>& stages = widget->engine().getLODMeshStages();
        if (stages.size() < m_lodStages)
            return;
        for (const LODMeshRenderer* stage : stages)
            if (stage && stage->needsRedraw())
                return;
        m_reported = true;
        glFinish();
        std::printf("%s %zu\n", kSettled, stages.size());
        std::fflush(stdout);
        if (!m_closeAfter)
            std::_Exit(0);
        QTimer::singleShot(0, [] {
            if (MainWidget* main = DidedezEzavazApplication::instance()->mainWidget())
                main->close();
        });
    }

    QTimer m_timer;
    bool m_closeAfter;
    std::size_t m_lodStages;
    bool m_reported = false;
};

bool g_closeAfter = false;
std::size_t g_lodStages = 0;

void watchForSettledFrame()
{
    new SettledFrame(g_closeAfter, g_lodStages);
}

int runSceneChild(int argc, char** argv, bool closeAfter, std::size_t lodStages)
{
    g_closeAfter = closeAfter;
    g_lodStages = lodStages;
    qAddPreRoutine(watchForSettledFrame);
    return runProgram(argc, argv);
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

// The demo data, made once when it is missing (as scripts/run-demo does).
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

QTemporaryDir& runFolder()
{
    static QTemporaryDir folder;
    return folder;
}

// A folder that looks like the demo folder to the network scene: links to
// the demo's data (not its cache folders or scenes) and demo-net.tq3d with
// the server's port. The cache and persistent folders are the caller's.
bool makeNetworkFolder(const QString& folder, int port)
{
    QDir().mkpath(folder);
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(demoFolder().toStdString(), error)) {
        const std::string name = entry.path().filename().string();
        if (name == "netcache" || name == "persistent" || entry.path().extension() == ".tq3d")
            continue;
        const fs::path link = fs::path(folder.toStdString()) / name;
        if (!fs::exists(fs::symlink_status(link, error)))
            fs::create_symlink(entry.path(), link, error);
    }
    QFile in(demoFolder() + "/demo-net.tq3d");
    QFile out(folder + "/demo-net.tq3d");
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text) || !out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QString text = QString::fromUtf8(in.readAll());
    const QString line = QStringLiteral("SERVER_PORT = 4242");
    if (!text.contains(line))
        return false;
    text.replace(line, QStringLiteral("SERVER_PORT = %1").arg(port));
    out.write(text.toUtf8());
    return true;
}

// The LOD-mesh stages of the local start's settled frame.
std::size_t g_localLodStages = 0;

// Milliseconds from the start of the child to its settled frame; negative
// when it ended without one. With close the child ends its program itself
// and is waited for. lodStages: the stages the settled frame must have; the
// count it had is written to stagesSeen.
double startToSettledFrame(const QString& folder, const QString& scene, bool close, QString* failure,
    std::size_t lodStages = 0, std::size_t* stagesSeen = nullptr)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = runFolder().path() + "/home";
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    environment.remove("http_proxy");
    environment.remove("HTTP_PROXY");
    if (!environment.contains("QT_QPA_PLATFORM"))
        environment.insert("QT_QPA_PLATFORM", "xcb");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(folder);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const QStringList arguments { close ? QStringLiteral("--child-scene-close") : QStringLiteral("--child-scene"),
        QString::number(lodStages), scene };
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QByteArray out;
    while (!out.contains(kSettled)) {
        if (!child.waitForReadyRead(180000)) {
            *failure = QString("%1 ended without a settled frame: %2")
                           .arg(scene, QString(child.readAllStandardError().right(2000)));
            child.kill();
            child.waitForFinished();
            return -1.0;
        }
        out += child.readAllStandardOutput();
    }
    const double elapsed = clock.nsecsElapsed() / 1e6;
    if (stagesSeen) {
        const int at = out.indexOf(kSettled) + int(std::strlen(kSettled));
        *stagesSeen = std::size_t(out.mid(at, out.indexOf('\n', at) - at).trimmed().toULongLong());
    }
    if (!child.waitForFinished(close ? 60000 : 10000)) {
        child.kill();
        child.waitForFinished();
    }
    return elapsed;
}

void BM_NetDemoStart_Baseline(benchmark::State& state)
{
    if (!demoDataReady()) {
        state.SkipWithError("the demo data cannot be made");
        return;
    }
    for (auto _ : state) {
        QString failure;
        const double ms = startToSettledFrame(demoFolder(), "demo.tq3d", false, &failure, 0, &g_localLodStages);
        if (ms < 0.0) {
            state.SkipWithError(failure.toUtf8().constData());
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["lod_stages"] = double(g_localLodStages);
}

// The map server as scripts/run-demo starts it: the demo relief and the
// village beside it.
std::unique_ptr<MapServer> startServer(double& startMs)
{
    const std::string dataset = (demoFolder() + "/demo").toStdString();
    MapServer::Options options;
    options.eventLogLimit = 4096;
    options.lodMeshDataset = MapServer::findLODMeshDataset(dataset);
    QElapsedTimer clock;
    clock.start();
    auto server = std::make_unique<MapServer>(dataset, options);
    if (!server->start())
        return nullptr;
    startMs = clock.nsecsElapsed() / 1e6;
    return server;
}

void networkStart(benchmark::State& state, bool warm)
{
    if (!demoDataReady()) {
        state.SkipWithError("the demo data cannot be made");
        return;
    }
    const QString base = runFolder().path() + (warm ? "/warm" : "/cold");
    QString failure;
    // The caches one ended run of the program leaves, kept aside.
    const QString filled = runFolder().path() + "/filled";
    if (warm && !QDir(filled).exists()) {
        double ignored = 0.0;
        std::unique_ptr<MapServer> server = startServer(ignored);
        if (!server || !makeNetworkFolder(filled, server->port())) {
            state.SkipWithError("no map server or no scene folder");
            return;
        }
        if (startToSettledFrame(filled, "demo-net.tq3d", true, &failure, g_localLodStages) < 0.0) {
            state.SkipWithError(failure.toUtf8().constData());
            return;
        }
    }
    double serverMs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code error;
        fs::remove_all(base.toStdString(), error);
        std::unique_ptr<MapServer> server = startServer(serverMs);
        if (!server || !makeNetworkFolder(base, server->port())) {
            state.SkipWithError("no map server or no scene folder");
            return;
        }
        if (warm)
            for (const char* name : { "netcache", "persistent" })
                fs::copy((filled + "/" + name).toStdString(), (base + "/" + name).toStdString(),
                    fs::copy_options::recursive, error);
        state.ResumeTiming();
        const double ms = startToSettledFrame(base, "demo-net.tq3d", false, &failure, g_localLodStages);
        if (ms < 0.0) {
            state.SkipWithError(failure.toUtf8().constData());
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["server_start_ms"] = serverMs;
}

void BM_NetDemoStart_Cold(benchmark::State& state)
{
    networkStart(state, false);
}

void BM_NetDemoStart_Warm(benchmark::State& state)
{
    networkStart(state, true);
}

BENCHMARK(BM_NetDemoStart_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NetDemoStart_Cold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NetDemoStart_Warm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && (std::strcmp(argv[1], "--child-scene") == 0 || std::strcmp(argv[1], "--child-scene-close") == 0)) {
        const bool close = std::strcmp(argv[1], "--child-scene-close") == 0;
        const std::size_t lodStages = std::size_t(std::strtoul(argv[2], nullptr, 10));
        // The program's own command line: the scene file only.
        argv[2] = argv[0];
        return runSceneChild(argc - 2, argv + 2, close, lodStages);
    }
    installIniCiphers();
    QCoreApplication app(argc, argv);
    // BM_NetDemoStart_<kind>/... against BM_NetDemoStart_Baseline/...
    auto baselineOf = [](const std::string& name) {
        const std::string prefix = "BM_NetDemoStart_";
        const std::size_t slash = name.find('/');
        if (name.compare(0, prefix.size(), prefix) != 0 || name.compare(prefix.size(), 8, "Baseline") == 0)
            return std::string();
        return prefix + "Baseline" + (slash == std::string::npos ? std::string() : name.substr(slash));
    };
    return bench::runWithRatios(argc, argv, bench::RatioReporter(bench::RatioReporter::Clock::Real, baselineOf));
}
