// The tab "Rekorder" of the demo scene in the real program, driven as a user
// drives it: "()" records while W is held in the view for two seconds, "[]"
// stops, "|>" replays, and the replay shows at each clock time the picture
// the recording showed at that time; Alt+P in the view replays with the
// explorer panel hidden; "Speichern" and "Öffnen" through the file-dialog
// hook give back the samples; "Rendern" with the render dialog filled in
// for two seconds at 25 frames per second gives 50 frames and an AVI that
// ffprobe reads, and the status line ends in "Rendering beendet".
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/analysis/CameraPathLayer.h"
#include "terrain/analysis/FlightRecorderWidget.h"
#include "terrain/navigation/CamPathFlyer.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/RecordedFlight.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/widget/capture/RenderDialog.h"
#include "terrain/widget/capture/VideoRenderer.h"
#include "tests/terrain/ShellScenario.h"
#include "tests/terrain/VideoProbe.h"

#include "config/INIFile.h"
#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/gl/Engine.h"
#include "foundation/Environment.h"
#include "foundation/Timer.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"
#include "tests/OwnDisplay.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace flightrecorderscene {

using shellscenario::check;
namespace fs = std::filesystem;

// Root directory of this run's scenario. prepareScene sets it before the application starts, and
// the later steps build their output paths on it.
std::string g_root;

// Streams with six significant digits, so a tiny distance stays readable: 0.0000004 gives "4e-07",
// where std::to_string would give "0.000000".
std::string str(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Builds the work directory the program is started in. The scene is edited and written first, then
// the tools generate the data beside it. In the regular expression a match takes the newline
// before a key and stops short of the one after it, so neighbouring keys are matched too; "$1"
// puts the first newline back, which leaves an empty line for each removed key.
void prepareScene()
{
    g_root = shellscenario::freshScenario("flightrecorderscene");
    const std::string work = g_root + "/work";
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The leading newline ties the match to the start of a line, so a longer key that merely ends
    // in RECORDING does not satisfy it.
    check(scene.find("\nRECORDING = true") != std::string::npos, "the demo scene switches the recorder on");
    // The demo's relief, without its meshes and vector layer.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|SHAPEFILE_[0-9]+|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|"
                   "LODMESH[A-Z_/]*(_[0-9]+)?|RENDER_LODMESHES|CADMESH_[A-Z]+_[0-9]+) *=[^\\n]*"),
        "$1");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a tool or the program reads it. A window of 700 pixels with a tab of 150 leaves at most 550
    // for the view; recordScript asks for 400.
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 700\nWINDOW_HEIGHT = 500\nTAB_WIDTH = 150\n" << scene;
    fs::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKEDECOR, { QString::fromStdString(work + "/images") }), "makedecor");
    fs::create_directories(g_root + "/out");
    // The program is later given the bare name "demo.tq3d", which resolves against this directory.
    // The change holds for the whole process.
    fs::current_path(work);
}

// The mean difference of two pictures of the same size, 0-255 per channel.
double pictureDifference(const QImage& a, const QImage& b)
{
    // Pictures that cannot be compared, two null ones included, count as the greatest possible
    // difference, so they cannot pass a limit on it.
    if (a.size() != b.size() || a.isNull())
        return 255.0;
    double sum = 0.0;
    // Every second row and column is read, a quarter of the pixels, which keeps the comparison of
    // many frames quick.
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    // The halves are rounded up because sampling starts at 0: a picture 5 wide and 4 high is read
    // at columns 0, 2, 4 and rows 0, 2, which makes 3 x 2 = 6 pixels and a divisor of 3 x 6 = 18.
    return sum / (3.0 * ((a.height() + 1) / 2) * ((a.width() + 1) / 2));
}

// A drawn frame: the clock time since the recording's or the replay's start,
// the camera and the picture.
struct Shot {
    double t = 0.0;
    Vector3d eye;
    QImage picture;
};

// Steps from inside the program's event loop; a step waits until the view
// rests, or only for the next frame, or until its condition holds.
class Driver : public QObject {
public:
    // A step's wait comes before its act: kind says what must have happened since the previous
    // step for act to run.
    struct Step {
        std::string name;
        std::function<void()> act;
        int kind = 0; // 0 rest, 1 next frame, 2 condition
        // Set and called only for kind 2; the other kinds leave it empty, and calling an empty
        // function would throw.
        std::function<bool()> until;
    };

    Driver()
    {
        // The last resort when the event loop itself hangs and tick can no longer measure its own
        // limits: SIGALRM ends the process after 600 seconds, which the test sees as a failed
        // exit.
        alarm(600);
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(5);
    }

    void add(const std::string& name, std::function<void()> act) { m_steps.push_back({ name, std::move(act), 0, {} }); }
    void addUntilFrame(const std::string& name, std::function<void()> act)
    {
        m_steps.push_back({ name, std::move(act), 1, {} });
    }
    void addWhen(const std::string& name, std::function<bool()> until, std::function<void()> act)
    {
        m_steps.push_back({ name, std::move(act), 2, std::move(until) });
    }

    DidedezEzavazApplication& app() { return *DidedezEzavazApplication::instance(); }
    TerrainEngineWidget& view() { return *app().engineWidget(); }
    QtCamController& controller() { return *app().camController(); }
    MainWidget& window() { return *app().mainWidget(); }
    FlightRecorderWidget* panel() { return window().flightRecorder(); }
    std::string status() { return panel() ? panel()->statusLabel()->text().toStdString() : std::string(); }

    // The engine clock drives both recording and replay. While it is paused, time moves on only
    // through stepClock, by 0.04 s or one frame at 25 per second, so the frames of both runs fall
    // on the same times however slow the machine is.
    static TimerAPI& clock() { return *Engine::timer(); }
    void stopClock() { clock().pause(); }
    void stepClock() { clock().setTime(clock().getTime() + 0.04); }
    void runClock() { clock().resume(); }

    // sendEvent delivers the key before it returns, so a step may check the effect on its next
    // line. The event goes to the window's focus widget, so a step that has clicked in the panel
    // must first give the focus back to the view.
    void key(int code, Qt::KeyboardModifiers modifiers, const QString& text, bool press)
    {
        QWidget* target = window().focusWidget();
        check(target == &view(), "the view has the keyboard focus when a key is sent");
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, code, modifiers, text);
        QApplication::sendEvent(target ? target : &view(), &event);
    }

    void click(QWidget* button)
    {
        // A button in a hidden panel or on a tab that is not current is not visible, so steps
        // bring the recorder's tab to the front before they click.
        check(button && button->isVisible(), "the button is shown");
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // Frames are kept, with the time since `origin` on the engine clock.
    void keepShots(std::vector<Shot>* shots, double origin)
    {
        // The vector stays the caller's and must live until another call replaces it; null ends
        // the keeping of frames.
        m_shots = shots;
        m_origin = origin;
    }

    std::string script;

private:
    // The view rests once the controller's redraw timer has stopped. The frame count keeps the
    // time before the first drawn frame from passing as rest.
    bool atRest() { return !controller().redrawTimer().isActive() && m_frames > 0; }

    // Called every 5 ms and takes at most one step per call. It passes its gates in order: time
    // limit, program ready, signal connected, steps left, and then the wait of the next step.
    void tick()
    {
        auto* application = DidedezEzavazApplication::instance();
        // Until the first step has run m_stepClock is invalid and start-up has 180 s from the
        // driver's construction. After that each wait has 120 s from the previous step, and the
        // closing of the window has as much.
        if (m_stepClock.isValid() ? m_stepClock.elapsed() > 120000 : m_clock.elapsed() > 180000) {
            const std::string step = m_next < m_steps.size() ? m_steps[m_next].name : "(end)";
            check(false, "step '" + step + "' waited too long (status \"" + status() + "\")");
            shellscenario::finish();
        }
        if (!application || !application->mainWidget() || !application->mainWidget()->isVisible()
            || !application->engineWidget() || !application->engineWidget()->isSceneReady())
            return;
        // The signal can be connected only once the view exists. The update asked for here brings
        // a first counted frame, without which atRest would stay false and the first step would
        // not run.
        if (!m_connected) {
            m_connected = true;
            view().frameFinished.connect(this, &Driver::onFrame);
            view().update();
            return;
        }
        // Disconnecting before the close keeps onFrame from reading a view that is being taken
        // down. m_closed makes the close happen once, though the timer keeps ticking until the
        // program ends.
        if (m_next >= m_steps.size()) {
            if (!m_closed) {
                m_closed = true;
                m_stepClock.start();
                view().frameFinished.disconnect(this, &Driver::onFrame);
                window().close();
            }
            return;
        }
        // A reference into m_steps that is still in use while act runs, so an act must not add
        // steps: a reallocation would leave it dangling.
        const Step& step = m_steps[m_next];
        if (step.kind == 0 && !atRest())
            return;
        // Needs a frame finished after the previous step began, so each step of the clock is
        // drawn, and kept if shots are wanted, before the next one.
        if (step.kind == 1 && m_frames <= m_framesAtStep)
            return;
        if (step.kind == 2 && !step.until())
            return;
        // The bookkeeping comes before act. Frames drawn while act runs then count for the next
        // step, and the time-out message names the step being waited for, not the one already
        // done.
        ++m_next;
        m_framesAtStep = m_frames;
        m_stepClock.start();
        step.act();
    }

    void onFrame()
    {
        ++m_frames;
        if (!m_shots)
            return;
        Shot shot;
        // Measured from the start of its own run, so that a recorded and a replayed frame of the
        // same instant get the same time although the runs started at different clock times.
        shot.t = clock().getTime() - m_origin;
        shot.eye = view().getCamera()->getPosition();
        // Half the size is enough to compare, and keeps a hundred frames small.
        shot.picture = testsupport::readBackBuffer(view().width(), view().height())
                           .scaled(view().width() / 2, view().height() / 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        m_shots->push_back(shot);
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_stepClock;
    bool m_connected = false;
    bool m_closed = false;
    int m_frames = 0;
    int m_framesAtStep = 0;
    std::vector<Shot>* m_shots = nullptr;
    double m_origin = 0.0;
};

// What one step leaves for a later one. The hooks installed in the first step have no captures and
// reach it through state().
struct State {
    std::vector<Shot> recorded;
    std::vector<Shot> replayed;
    // Copies, because filesScript replaces the panel's own flight with an empty recording and then
    // with the opened file.
    std::vector<FlightSample> samples;
    double recordStart = 0.0;
    double playStart = 0.0;
    std::vector<std::string> messages;
    std::vector<std::string> fileDialogs;
    // The path the file-dialog hook hands back; a step must set it before it clicks a button that
    // asks for a file.
    std::string fileAnswer;
    Vector3d eyeBefore;
};

State& state()
{
    static State s;
    return s;
}

// Two seconds and a quarter of W held, one frame per 1/25 s of the clock.
constexpr int kHeldFrames = 56;

// Records with the clock stepped by hand, replays the same way and compares the frames. The steps
// keep a reference to the driver, which is never deleted.
void recordScript(Driver& d)
{
    d.add("the tab", [&d] {
        FlightRecorderWidget* panel = d.panel();
        check(panel != nullptr, "RECORDING makes the panel \"Flugpfade\"");
        if (!panel) {
            d.window().close();
            return;
        }
        TabContainerWidget* tabs = d.window().explorerTabWidget();
        check(tabs->indexOf(panel) >= 0, "the panel is an explorer tab");
        shellscenario::checkEqual(tabs->tabText(tabs->indexOf(panel)).toStdString(), "Rekorder", "its label");
        tabs->setCurrentIndex(tabs->indexOf(panel));
        // The panel leaves the view its room beside a narrow explorer.
        check(d.view().width() >= 400, "the view is " + std::to_string(d.view().width()) + " pixels wide");
        shellscenario::checkEqual(d.status(), "Aufnahme deaktiviert", "status at the start");
        // Answers a dialog run through this hook with Ok. The texts of message boxes are kept so
        // that later steps can check that none came up.
        dialogHooks().runDialog = [](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                state().messages.push_back(box->text().toStdString());
            return int(QMessageBox::Ok);
        };
        setFileDialogHook([](FileDialogKind kind, QWidget*, const QString& caption, const QString&) {
            state().fileDialogs.push_back((kind == FileDialogKind::Save ? "save: " : "open: ") + caption.toStdString());
            return QString::fromStdString(state().fileAnswer);
        });
    });
    d.add("record", [&d] {
        // The clock is stopped before the click, so recordStart below is the very time at which
        // the recording began and the shots count from the same zero as the samples.
        d.stopClock();
        d.click(d.panel()->recordButton());
        shellscenario::checkEqual(d.status(), "Nehme auf...", "status while recording");
        state().recordStart = Driver::clock().getTime();
        d.keepShots(&state().recorded, state().recordStart);
        // Back into the view, as a user's click there would.
        d.view().setFocus(Qt::MouseFocusReason);
        state().eyeBefore = d.view().getCamera()->getPosition();
        d.key(Qt::Key_W, Qt::NoModifier, QStringLiteral("w"), true);
    });
    // Each round waits for a frame and then moves the clock by 0.04 s, so W is held over 56 x 0.04
    // = 2.24 s.
    for (int i = 0; i < kHeldFrames; ++i)
        d.addUntilFrame("W held", [&d] { d.stepClock(); });
    // Waits for the frame of the last clock step, so that the one at 2.24 s is still kept. The
    // clock then runs freely and lets the camera coast to rest, which the next step waits for
    // while the recording goes on.
    d.addUntilFrame("W up", [&d] {
        d.key(Qt::Key_W, Qt::NoModifier, QStringLiteral("w"), false);
        d.keepShots(nullptr, 0.0);
        d.runClock();
    });
    d.add("stop", [&d] {
        d.click(d.panel()->stopButton());
        shellscenario::checkEqual(d.status(), "Aufnahme gestoppt", "status after the stop button");
        const RecordedFlight& flight = d.panel()->flight();
        check(flight.count() >= std::size_t(kHeldFrames),
            "a sample per frame: " + std::to_string(flight.count()) + " samples");
        for (std::size_t i = 0; i < flight.count(); ++i)
            state().samples.push_back(flight.at(i));
        const double moved = (d.view().getCamera()->getPosition() - state().eyeBefore).length();
        check(moved > 50.0, "W flew the camera on: " + str(moved) + " m");
        // The held frames alone reach 2.24 s; the limit of 2.1 leaves room for three missing steps
        // of 0.04 s.
        check(!flight.empty() && flight.at(flight.count() - 1).t > 2.1f,
            "the flight lasts over two seconds: "
                + (flight.empty() ? std::string("none") : str(flight.at(flight.count() - 1).t)));
    });
    d.add("play", [&d] {
        // The same order as for the recording: the clock stands still from before the start time
        // is read until after the click, so both runs count from an exact zero.
        d.stopClock();
        state().playStart = Driver::clock().getTime();
        d.keepShots(&state().replayed, state().playStart);
        d.click(d.panel()->playButton());
        shellscenario::checkEqual(d.status(), "Aufnahme wird abgespielt", "status while playing");
        shellscenario::checkEqual(d.controller().currentModeName(), "CAM_PATH_FLIGHT", "the replay's mode");
    });
    // Four steps more than were held, 60 x 0.04 = 2.4 s, so the replay passes the last recorded
    // shot at 2.24 s. Replayed frames beyond it find no partner and are left out of the
    // comparison.
    for (int i = 0; i < kHeldFrames + 4; ++i)
        d.addUntilFrame("replayed", [&d] { d.stepClock(); });
    // The rest of the flight (the camera coasting after W) on the free clock.
    d.addUntilFrame("replayed to the end", [&d] {
        d.keepShots(nullptr, 0.0);
        d.runClock();
    });
    // Only waits: the act is empty, and the comparison follows as a step of its own once the view
    // rests.
    d.addWhen("replay ended", [&d] { return d.status() == "Wiedergabe beendet"; }, [] {});
    d.add("replay compared", [&d] {
        check(d.controller().currentModeName() != "CAM_PATH_FLIGHT", "the replay's mode ended");
        check(d.controller().findMode("CAM_PATH_FLIGHT") == nullptr, "and went");
        // The pictures at the same clock times.
        std::map<long, const Shot*> byTime;
        // A frame drawn again without a step of the clock shows the same
        // time: the first one counts, as the replay's spline keys it.
        for (const Shot& shot : state().recorded)
            byTime.emplace(std::lround(shot.t * 1000.0), &shot);
        int compared = 0;
        double worst = 0.0, farthest = 0.0;
        QImage worstA, worstB;
        for (const Shot& shot : state().replayed) {
            // Whole milliseconds absorb the rounding of the summed clock steps: 0.11999999 and
            // 0.12 both give 120. The key alone would also pair 0.1196 with 0.1204, so the times
            // themselves must agree to 0.1 ms.
            const auto found = byTime.find(std::lround(shot.t * 1000.0));
            if (found == byTime.end() || std::fabs(found->second->t - shot.t) > 1e-4)
                continue;
            ++compared;
            farthest = std::max(farthest, (shot.eye - found->second->eye).length());
            const double difference = pictureDifference(shot.picture, found->second->picture);
            // With >= the first compared pair is kept even when its difference is 0, so there are
            // pictures to save whenever a frame was compared.
            if (difference >= worst) {
                worst = difference;
                worstA = found->second->picture;
                worstB = shot.picture;
            }
        }
        // Kept beside the scenario for a person to look at.
        std::ofstream(g_root + "/replay.txt") << compared << " frames compared of " << state().recorded.size()
                                              << " recorded, " << farthest << " m apart at most, mean difference "
                                              << worst << " at most\n";
        testsupport::savePicture(worstA, "FlightRecorder_recorded");
        testsupport::savePicture(worstB, "FlightRecorder_replayed");
        // At least 52 frames must have found a partner; without this a replay that met no recorded
        // time would pass the two limits below with 0.
        check(compared >= kHeldFrames - 4, "the replay passes the recorded times: " + std::to_string(compared)
                + " of " + std::to_string(state().recorded.size()) + " frames compared");
        check(farthest < 0.01, "the replayed camera is the recorded one: " + str(farthest) + " m apart at most");
        check(worst < 2.0, "the replayed pictures are the recorded ones: mean difference " + str(worst) + " at most");
    });
}

// Replays the flight that recordScript left in the panel, so it has to come after it. The clock
// runs freely here, as only the state is checked and not the pictures.
void altPScript(Driver& d)
{
    d.add("hide the panel", [&d] {
        QAction* bar = d.window().findChild<QAction*>(QStringLiteral("actionExplorerBar"));
        check(bar != nullptr, "the view menu can hide the explorer panel");
        // trigger() toggles, so it is called only while the panel is shown; otherwise it would
        // bring the panel up instead of hiding it.
        if (bar && bar->isChecked())
            bar->trigger();
        check(!d.panel()->isVisible(), "the panel is hidden");
        d.view().setFocus(Qt::MouseFocusReason);
        d.key(Qt::Key_P, Qt::AltModifier, QStringLiteral("p"), true);
        d.key(Qt::Key_P, Qt::AltModifier, QStringLiteral("p"), false);
        shellscenario::checkEqual(d.controller().currentModeName(), "CAM_PATH_FLIGHT", "Alt+P replays");
        shellscenario::checkEqual(d.status(), "Aufnahme wird abgespielt", "status after Alt+P");
        // Again while it plays: ignored, one flyer.
        CamPathFlyer* flyer = d.panel()->flyer();
        d.key(Qt::Key_P, Qt::AltModifier, QStringLiteral("p"), true);
        d.key(Qt::Key_P, Qt::AltModifier, QStringLiteral("p"), false);
        // A second replay would show as another flyer or as a second entry on the mode stack.
        check(d.panel()->flyer() == flyer && d.controller().modeStack().size() == 1, "a second Alt+P is ignored");
    });
    d.addWhen(
        "Alt+P replay ended", [&d] { return d.status() == "Wiedergabe beendet"; },
        [&d] {
            QAction* bar = d.window().findChild<QAction*>(QStringLiteral("actionExplorerBar"));
            if (bar && !bar->isChecked())
                bar->trigger();
        });
    d.add("panel back", [&d] {
        check(d.panel()->isVisible(), "the panel is shown again");
        // The tab must be in front again for the next steps, whose clicks need a visible button.
        d.window().explorerTabWidget()->setCurrentIndex(d.window().explorerTabWidget()->indexOf(d.panel()));
    });
    d.add("flight as lines", [&d] {
        d.click(d.panel()->lineButton());
        const CameraPathLayer* layer = d.panel()->pathLayer();
        check(d.panel()->lineButton()->isChecked(), "Als Linie stays pressed");
        check(layer && layer->lineCount() == 2, "the eye's way and the looked-at way are two lines");
        // The colours below are read from both lines, so the step ends here when the layer or one
        // of them is not there.
        if (!layer || layer->lineCount() != 2)
            return;
        const shp::RGBA eye = layer->line(0)->dataPort()->getColor(0);
        const shp::RGBA target = layer->line(1)->dataPort()->getColor(0);
        check(eye.z > 0.9f && eye.x < 0.1f, "the eye's way is blue");
        check(target.x > 0.9f && target.z < 0.1f, "the looked-at way is red");
        check(layer->shapefile()->objectCount() == 2, "both lines are in the layer the view draws");
    });
    d.add("lines gone", [&d] {
        d.click(d.panel()->lineButton());
        check(d.panel()->pathLayer()->lineCount() == 0, "pressed again, the lines go");
    });
}

// Saves the flight, empties the recorder, opens the file and compares the result with the samples
// copied in recordScript.
void filesScript(Driver& d)
{
    d.add("save", [&d] {
        state().fileAnswer = g_root + "/out/talflug.path";
        state().messages.clear();
        d.click(d.panel()->saveButton());
        check(state().messages.empty(), "saving gives no message");
        check(fs::exists(state().fileAnswer), "the file is written");
        // Elsewhere first: a new recording without frames.
        d.click(d.panel()->recordButton());
        // Both clicks fall in one step, with no return to the event loop for a frame between them,
        // so the recording stays empty. Whatever the panel holds after opening must then come from
        // the file.
        d.click(d.panel()->stopButton());
        check(d.panel()->flight().empty(), "a new recording starts empty");
        d.click(d.panel()->openButton());
        check(state().messages.empty(), "opening gives no message");
        const RecordedFlight& flight = d.panel()->flight();
        // The file may hold up to three frames fewer than were recorded.
        check(flight.count() + 3 >= state().samples.size(),
            "the file gives back the frames: " + std::to_string(flight.count()));
        const Datum& sphere = Datum::defaultDatum();
        double worst = 0.0;
        std::size_t matched = 0;
        for (std::size_t i = 0; i < flight.count(); ++i) {
            const FlightSample& back = flight.at(i);
            // The recorded sample of that instant.
            const FlightSample* original = nullptr;
            // Takes the nearest sample in time, and only one closer than 0.02 s. That is half a
            // clock step, so a frame of the stepped part cannot be matched with its neighbour 0.04
            // s away.
            for (const FlightSample& s : state().samples)
                if (std::fabs(s.t - back.t) < 0.02f && (!original || std::fabs(s.t - back.t) < std::fabs(original->t - back.t)))
                    original = &s;
            // Not passed over for good: a frame without a sample leaves matched below the count
            // that is checked after the loop.
            if (!original)
                continue;
            ++matched;
            // As the file keeps it: latitude and longitude in single precision.
            double latitude = 0.0, longitude = 0.0, height = 0.0;
            sphere.cartesianToGeodetic(original->position, latitude, longitude, height);
            Vector3d kept;
            // The expected position gets the file's rounding before it is compared. Between 32 and
            // 64 degrees, for example, single-precision values lie 2^-18 degrees apart, about 0.42
            // m along a meridian, so an unrounded sample could be some 0.2 m off and miss the 1 mm
            // limit.
            sphere.geodeticToCartesian(double(float(latitude)), double(float(longitude)), height, kept);
            worst = std::max(worst, (back.position - kept).length());
        }
        check(matched == flight.count() && matched > 0, "every opened frame has its sample");
        check(worst < 1e-3, "the opened positions are the samples' within 1 mm: " + str(worst) + " m at most");
        // Counted since the hook was installed: one for saving and one for opening, so no earlier
        // step may have asked for a file.
        shellscenario::checkEqual(std::to_string(state().fileDialogs.size()), "2", "two file dialogs");
    });
}

void renderScript(Driver& d)
{
    d.add("render", [&d] {
        INIFile::instance().setString("VIDEO_RENDERING_BINARY", "ffmpeg");
        state().fileAnswer = g_root + "/out/talflug.avi";
        // The dialog runs a loop of its own: clicked after this step.
        QPushButton* render = d.panel()->renderButton();
        // A click made directly would keep this step, and with it the driver's timer slot, from
        // returning until the dialog closed, and the next step, which fills the dialog in, could
        // not run. With the button as context the click is dropped if the button goes first.
        QTimer::singleShot(0, render, [render] { QTest::mouseClick(render, Qt::LeftButton); });
    });
    d.addWhen(
        "render dialog", [] { return qobject_cast<RenderDialog*>(QApplication::activeModalWidget()) != nullptr; },
        [] {
            auto* dialog = qobject_cast<RenderDialog*>(QApplication::activeModalWidget());
            // Ctrl+A selects the old number so that the typed one replaces it, and Tab leaves the
            // box, which makes it take the text as its value.
            auto type = [](QAbstractSpinBox* box, const QString& text) {
                box->setFocus();
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(box, text);
                QTest::keyClick(box, Qt::Key_Tab);
            };
            check(dialog->duration() > 2.0, "the dialog is given the flight's length: " + str(dialog->duration()));
            // The boxes are found by object name. A renamed one gives null, and type would then
            // crash rather than report it.
            type(dialog->findChild<QSpinBox*>(QStringLiteral("width_spinbox")), QStringLiteral("320"));
            type(dialog->findChild<QSpinBox*>(QStringLiteral("height_spinbox")), QStringLiteral("240"));
            type(dialog->findChild<QSpinBox*>(QStringLiteral("framerate_spinbox")), QStringLiteral("25"));
            auto* format = dialog->findChild<QComboBox*>(QStringLiteral("format_combobox"));
            format->setFocus();
            // Two loops, so that the format is reached by keys whether the dialog opens with an
            // entry above or below it.
            while (format->currentIndex() < VideoRenderer::AviVideo)
                QTest::keyClick(format, Qt::Key_Down);
            while (format->currentIndex() > VideoRenderer::AviVideo)
                QTest::keyClick(format, Qt::Key_Up);
            type(dialog->findChild<QSpinBox*>(QStringLiteral("from_spinbox")), QStringLiteral("0"));
            type(dialog->findChild<QSpinBox*>(QStringLiteral("to_spinbox")), QStringLiteral("2"));
            // The path comes from the file-dialog hook, which answers with the fileAnswer set in
            // the step before.
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("path_button")), Qt::LeftButton);
            shellscenario::checkEqual(dialog->framePath().toStdString(), state().fileAnswer, "the video's path");
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        });
    d.addWhen(
        "rendered and encoded",
        [&d] {
            VideoRenderer& renderer = VideoRenderer::instance();
            // The status alone is not enough: the act probes the AVI, so rendering and encoding
            // must both be over.
            return d.status() == "Rendering beendet" && !renderer.isRendering() && !renderer.isEncoding();
        },
        [&d] {
            check(state().messages.empty(),
                "no message: " + (state().messages.empty() ? std::string() : state().messages.front()));
            const QDir frames(QString::fromStdString(getHomeDataDirectory() + "/flightrendering"));
            // Counts every matching picture in the folder, so leftovers of another rendering would
            // spoil the number too. From 0 to 2 s at 25 per second gives 50 frames, numbered 0 to
            // 49; the last one shows 49 / 25 = 1.96 s, and 2.00 s itself is not drawn.
            const QStringList written = frames.entryList({ QStringLiteral("image_*.jpg") }, QDir::Files, QDir::Name);
            shellscenario::checkEqual(std::to_string(written.size()), "50", "frames rendered");
            shellscenario::checkEqual(d.panel()->renderStatusLabel()->text().toStdString(),
                "Rendere Bild: 49 Zeit: 1.96", "the last frame's progress");
            const videoprobe::Stream stream = videoprobe::probe(QString::fromStdString(state().fileAnswer));
            check(stream.read, "ffprobe reads the video: " + stream.error);
            shellscenario::checkEqual(stream.codec, "mpeg4", "codec");
            shellscenario::checkEqual(std::to_string(stream.frames), "50", "the video's frames");
            shellscenario::checkEqual(
                std::to_string(stream.width) + "x" + std::to_string(stream.height), "320x240", "the video's size");
            shellscenario::checkEqual(stream.rate, "25/1", "the video's rate");
        });
    // The replay's mode goes with the video's end, a pass of the event loop
    // after the status says so; a mode that stays makes this step wait too long.
    d.addWhen(
        "replay ended", [&d] { return d.controller().findMode("CAM_PATH_FLIGHT") == nullptr; },
        [&d] {
            check(d.controller().findMode("CAM_PATH_FLIGHT") == nullptr, "the replay ended with the video");
            setFileDialogHook(nullptr);
        });
}

// Runs in the child process of the death test and ends it through finish, so the working
// directory, the environment and the hooks it changes do not reach other tests.
[[noreturn]] void recorderScenario()
{
    prepareScene();
    // Qt reads the platform when the application object is made, so this has to come before
    // startApplication.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Called while the application object is being constructed inside startApplication, early
    // enough for the driver's timer to be waiting when the event loop starts. The lambda has no
    // captures because a plain function pointer is needed. The order of the scripts matters: the
    // later three use the flight and the hooks of the first.
    qAddPreRoutine([] {
        auto* driver = new Driver;
        recordScript(*driver);
        altPScript(*driver);
        filesScript(*driver);
        renderScript(*driver);
    });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    // Returns once the event loop has ended, which the driver brings about by closing the main
    // window after its last step.
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

// Keys are held over many frames: on a display of its own no other test's
// window takes the focus, and with it the held W, in the middle of a step.
class FlightRecorderScene : public ::testing::Test {
protected:
    // In this style the child starts the test program anew and runs this test from its beginning,
    // instead of going on from a bare fork, which would be risky in a process that already has
    // threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(FlightRecorderScene, TheDemosRecorderRecordsReplaysSavesOpensAndRendersAFlightFlownWithKeys)
{
    // Asked before the scenario, so a machine without the encoder skips the test instead of
    // failing late at the rendering.
    if (!videoprobe::encoderAvailable())
        GTEST_SKIP() << "ffmpeg/ffprobe are not installed (scripts/install-deps installs them)";
    // Only a normal exit with code 0 passes; an end by a signal, such as the driver's alarm, does
    // not. The empty pattern accepts any error output.
    EXPECT_EXIT(recorderScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace flightrecorderscene
