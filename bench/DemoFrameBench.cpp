// The demo's whole frame: the program on data/demo/demo.tq3d (relief, sky,
// forest, village, hamlet, church, lines, pins and their labels, compass and
// position line) at its start view in a 1280 x 800 view, against the same
// frame of the terrain alone: every render stage but the terrain's switched
// off, and the compass and the position line hidden. The baseline is the
// least a frame of this view must do: draw the terrain's cut of the same
// view in the same window, with the same buffer swap and glFinish.
//
// The program runs as a child process of the benchmark (as a user starts
// it), waits until the view has settled (every cell, mesh and tree
// loaded), then times frames of both kinds in alternating rounds, each
// frame from updateGL to glFinish, and reports them on standard output.
// Then it tells where the whole frame's time goes: with a glFinish after
// each priority of the stage lists (which costs a little of its own), the
// milliseconds of each group of stages; the parent prints that list after
// the table.
//
//   xvfb-run -a -s "-screen 0 1600x1200x24" build/bench/bench_DemoFrameBench
//
// The demo data is made with the dataset tools when it is missing (as
// scripts/run-demo does). The child runs with HOME in a folder of its own
// and Mesa's software renderer.

#include <GL/glew.h>

#include "RatioReporter.h"

#include "engine/render/RenderStageList.h"
#include "engine/render/Terrain.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/widget/EngineView.h"
#include "engine/render/TerrainEngine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cxxabi.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 800;
constexpr int kRounds = 12;
constexpr int kFramesPerRound = 4;
constexpr int kFenceFrames = 9;

// ---- child: the program on the demo scene ----

std::string typeName(const RenderStage* stage)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*stage).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(*stage).name();
    std::free(name);
    return out;
}

// Every stage below the list that is not a list itself, once each.
void collectStages(RenderStageList& list, std::vector<RenderStage*>& out)
{
    for (const RenderStageList::Entry& entry : list.entries()) {
        if (auto* inner = dynamic_cast<RenderStageList*>(entry.stage)) {
            collectStages(*inner, out);
            continue;
        }
        if (std::find(out.begin(), out.end(), entry.stage) == out.end())
            out.push_back(entry.stage);
    }
}

// Waits for GL and notes the time since the frame's start (s_clock).
class Fence : public RenderStage {
public:
    explicit Fence(std::string stages)
        : name(std::move(stages))
    {
    }
    void onUpdate(const Camera&, const RenderOptions&) override { }
    void onRender(const Camera&, int) override
    {
        if (!s_clock)
            return;
        glFinish();
        s_log.emplace_back(this, double(s_clock->nsecsElapsed()) / 1e6);
    }
    std::string name;
    static std::vector<std::pair<Fence*, double>> s_log;
    static QElapsedTimer* s_clock;
};
std::vector<std::pair<Fence*, double>> Fence::s_log;
QElapsedTimer* Fence::s_clock = nullptr;

// A fence at the start of each list and after each of its priorities,
// named after the stages (and passes) of that priority.
void addFences(RenderStageList& list, std::vector<std::unique_ptr<Fence>>& fences)
{
    std::map<int, std::string> groups;
    std::vector<RenderStageList*> inner;
    int lowest = 0;
    for (const RenderStageList::Entry& entry : list.entries()) {
        lowest = std::min(lowest, entry.priority);
        if (auto* nested = dynamic_cast<RenderStageList*>(entry.stage)) {
            inner.push_back(nested);
            continue;
        }
        std::string& name = groups[entry.priority];
        name += (name.empty() ? "" : " + ") + typeName(entry.stage) + " pass " + std::to_string(entry.pass)
            + (entry.stage->isEnabled() ? "" : " (off)");
    }
    for (RenderStageList* nested : inner)
        addFences(*nested, fences);
    fences.push_back(std::make_unique<Fence>("(before a list's stages: the frame's start and the stages' updates)"));
    list.addStage(lowest - 1, fences.back().get());
    for (const auto& [priority, name] : groups) {
        fences.push_back(std::make_unique<Fence>(name));
        list.addStage(priority, fences.back().get());
    }
}

class FrameTimer : public QObject {
public:
    FrameTimer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start(10);
    }

private:
    void look()
    {
        auto* app = DidedezEzavazApplication::instance();
        EngineView* widget = app ? app->engineView() : nullptr;
        // The whole scene: its meshes and layers come after the first frame
        // with terrain.
        if (!widget || !widget->isSceneReady() || widget->engine().getTerrains().empty()
            || widget->engine().getTerrains().front()->getTriangleCount() == 0) {
            if (widget && !m_started) {
                m_started = true;
                widget->updateGL();
            }
            if (widget)
                widget->updateGL();
            return;
        }
        m_timer.stop();
        // Measured outside the timer's slot: the frames run their own events.
        QTimer::singleShot(0, this, [this, widget] { measure(widget); });
    }

    static double frameMs(EngineView* widget)
    {
        QElapsedTimer clock;
        clock.start();
        widget->updateGL();
        glFinish();
        return double(clock.nsecsElapsed()) / 1e6;
    }

    static double framesMs(EngineView* widget, int frames)
    {
        frameMs(widget);
        double sum = 0.0;
        for (int i = 0; i < frames; ++i)
            sum += frameMs(widget);
        return sum / frames;
    }

    void settle(EngineView* widget)
    {
        QElapsedTimer clock;
        clock.start();
        int quiet = 0;
        while (clock.elapsed() < 120000) {
            widget->updateGL();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            RenderStage::Progress progress;
            const bool loading = widget->engine().getMasterList().getProgress(progress) && progress.done < progress.total;
            bool redraw = false;
            for (Terrain* terrain : widget->engine().getTerrains())
                redraw |= terrain->needsRedraw();
            quiet = (loading || redraw) ? 0 : quiet + 1;
            if (quiet >= 40 && clock.elapsed() > 8000)
                return;
            QThread::msleep(5);
        }
        std::fprintf(stderr, "the view did not settle in two minutes\n");
    }

    void measure(EngineView* widget)
    {
        QWidget* window = widget->window();
        const QSize extra = window->size() - widget->size();
        window->resize(QSize(kWidth, kHeight) + extra);
        for (int i = 0; i < 20 && widget->size() != QSize(kWidth, kHeight); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        std::printf("VIEW %d %d\n", widget->width(), widget->height());
        settle(widget);

        std::vector<RenderStage*> stages;
        collectStages(widget->engine().getMasterList(), stages);
        std::vector<RenderStage*> others;
        for (RenderStage* stage : stages)
            if (!dynamic_cast<Terrain*>(stage) && stage->isEnabled())
                others.push_back(stage);
        const bool compass = widget->compassShown(), osd = widget->osdVisible();
        const auto terrainOnly = [&](bool on) {
            for (RenderStage* stage : others)
                stage->setEnabled(!on);
            widget->setCompassVisible(on ? false : compass);
            widget->setOSDVisible(on ? false : osd);
        };

        for (int round = 0; round < kRounds; ++round) {
            terrainOnly(true);
            const double terrain = framesMs(widget, kFramesPerRound);
            terrainOnly(false);
            const double whole = framesMs(widget, kFramesPerRound);
            std::printf("FRAME %.4f %.4f\n", terrain, whole);
        }
        // Where the whole frame's time goes: a fence after each priority of
        // every stage list waits for GL (glFinish) and notes the time, so
        // that each group of stages is charged with its own drawing.
        std::vector<std::unique_ptr<Fence>> fences;
        addFences(widget->engine().getMasterList(), fences);
        std::map<std::string, double> spent;
        double frames = 0.0, whole = 0.0;
        for (int i = 0; i < kFenceFrames; ++i) {
            Fence::s_log.clear();
            QElapsedTimer clock;
            clock.start();
            Fence::s_clock = &clock;
            widget->updateGL();
            glFinish();
            const double total = double(clock.nsecsElapsed()) / 1e6;
            if (i == 0)
                continue; // the fences' first frame
            double last = 0.0, inStages = 0.0;
            for (const auto& [fence, at] : Fence::s_log) {
                spent[fence->name] += at - last;
                inStages += at - last;
                last = at;
            }
            spent["(after the stages: overlays, depth read-back, swap)"] += total - inStages;
            whole += total;
            frames += 1.0;
        }
        for (const auto& [name, ms] : spent)
            std::printf("PART %8.2f %s\n", ms / frames, name.c_str());
        std::printf("PART %8.2f the whole frame with fences\n", whole / frames);
        std::printf("DONE\n");
        std::fflush(stdout);
        std::_Exit(0);
    }

    QTimer m_timer;
    bool m_started = false;
};

void watchForTerrain()
{
    new FrameTimer;
}

int runDemoChild(int argc, char** argv)
{
    qAddPreRoutine(watchForTerrain);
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
    const QString folder = demoFolder();
    if (!QFile::exists(folder + "/demo.wb") || !QFile::exists(folder + "/demo.bb")) {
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
    if (!QFile::exists(folder + "/shapes/routes.shp") && !runTool(VELMAROK_MAKESHAPES, { "demo", folder + "/shapes" }))
        return false;
    if (!QFile::exists(folder + "/village.wb") && !runTool(VELMAROK_MAKEMESH, { "lodmeshes", folder + "/village" }))
        return false;
    return true;
}

struct ChildResult {
    QString failure;
    std::vector<double> terrain, whole;
    std::vector<std::string> parts;
    std::string view;
};

bool g_childRan = false;

const ChildResult& childResult()
{
    static const ChildResult result = [] {
        g_childRan = true;
        ChildResult r;
        if (!demoDataReady()) {
            r.failure = "the demo data cannot be made";
            return r;
        }
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_DATA_HOME", home.path() + "/data");
        environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
        environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
        if (!environment.contains("QT_QPA_PLATFORM"))
            environment.insert("QT_QPA_PLATFORM", "xcb");
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(demoFolder());
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), { "--child-demo", "demo.tq3d" });
        QByteArray out;
        while (!out.contains("DONE\n")) {
            if (!child.waitForReadyRead(300000)) {
                r.failure = "the program ended without its frames: " + QString(child.readAllStandardError().right(2000));
                child.kill();
                child.waitForFinished();
                return r;
            }
            out += child.readAllStandardOutput();
        }
        child.waitForFinished();
        for (const QByteArray& line : out.split('\n')) {
            double terrain = 0.0, whole = 0.0;
            if (line.startsWith("FRAME ") && std::sscanf(line.constData(), "FRAME %lf %lf", &terrain, &whole) == 2) {
                r.terrain.push_back(terrain);
                r.whole.push_back(whole);
            } else if (line.startsWith("PART ")) {
                r.parts.push_back(line.mid(5).toStdString());
            } else if (line.startsWith("VIEW ")) {
                r.view = line.mid(5).toStdString();
            }
        }
        if (r.terrain.empty())
            r.failure = "the program reported no frames";
        return r;
    }();
    return result;
}

void report(benchmark::State& state, bool whole)
{
    const ChildResult& r = childResult();
    if (!r.failure.isEmpty()) {
        state.SkipWithError(r.failure.toUtf8().constData());
        return;
    }
    const std::vector<double>& times = whole ? r.whole : r.terrain;
    std::size_t i = 0;
    for (auto _ : state) {
        state.SetIterationTime(times[i % times.size()] / 1000.0);
        ++i;
    }
    state.SetLabel("view " + r.view);
}

void BM_DemoFrame_Baseline(benchmark::State& state) { report(state, false); }
BENCHMARK(BM_DemoFrame_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

void BM_DemoFrame_Whole(benchmark::State& state) { report(state, true); }
BENCHMARK(BM_DemoFrame_Whole)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child-demo") == 0) {
        // The program's own command line: the scene file only.
        argv[1] = argv[0];
        return runDemoChild(argc - 1, argv + 1);
    }
    QCoreApplication app(argc, argv);
    const int result = bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Whole")));
    if (!g_childRan)
        return result;
    const ChildResult& r = childResult();
    if (!r.parts.empty()) {
        std::printf("\nms of the whole frame each part takes (a glFinish after each stage priority):\n");
        for (const std::string& part : r.parts)
            std::printf("  %s\n", part.c_str());
    }
    return result;
}
