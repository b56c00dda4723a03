// The program as a user drives it: the real main window with the real engine
// widget on the demo relief, in a child process of its own, fed with real Qt
// mouse, wheel and key events. Each step waits until the view rests, then
// checks what the user would see: the terrain stays in view, the ground
// follows the hand, the wheel zooms by a bounded step, W moves the camera
// right after the start, the position line shows the point under the
// cursor, every enabled menu entry changes something, and a second start
// comes back to the saved view without an error line.

#include "shapelib/SHPIcon.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPWidget.h"
#include "shapelib/ShapeKeys.h"
#include "terrain/analysis/FloodingModelDialog.h"
#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/analysis/MeasureWidget.h"
#include "terrain/analysis/SightingAnalysisDialog.h"
#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "terrain/ui/SHPHtmlWidgetText.h"
#include "terrain/base/ImageViewerWidget.h"
#include "terrain/analysis/ViewLineDialog.h"
#include "terrain/base/CoordinateWidget.h"
#include "terrain/base/EditableValueSlider.h"
#include "terrain/base/ProjectedCoordinateSpinBox.h"
#include "terrain/base/CoordinateFormating.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserCameraPos.h"
#include "terrain/userobjects/UserObjectDialogs.h"
#include "terrain/userobjects/UserPOI.h"
#include "terrain/userobjects/UserPath.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/navigation/CameraPath.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/navigation/KmlCameraFile.h"
#include "terrain/navigation/PoiControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/ExplorerPanel.h"
#include "terrain/ui/FlashButtonManager.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/ObjectVisualizationWidget.h"
#include "terrain/ui/SHPObjectPropertyEditDialog.h"
#include "terrain/ui/SettingDialog.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/HeightProfileData.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/MapDisplayWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/widget/tools/POITool.h"
#include "terrain/widget/tools/PlacementTarget.h"
#include "tests/KeyTyping.h"
#include "tests/TestOutput.h"
#include "tests/terrain/ShellScenario.h"

#include "config/UserScopeSettings.h"
#include "foundation/Environment.h"
#include "engine/geo/Datum.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/gl/Camera.h"
#include "engine/gl/Engine.h"
#include "engine/gl/RenderOptions.h"
#include "engine/heights/HeightQuery.h"
#include "engine/render/BoxMapWatcher.h"
#include "engine/render/FloodingModelRenderStage.h"
#include "engine/render/Gizmo.h"
#include "engine/render/GizmoRenderStage.h"
#include "engine/render/Terrain.h"
#include "foundation/Timer.h"
#include "overlaylib/OverlayManager.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"
#include "tests/OwnDisplay.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/FullScreen.h"
#include "terrain/widget/OverviewMap.h"
#include "terrain/widget/ViewOverlays.h"
#include "terrain/widget/ViewTools.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTreeWidgetItemIterator>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <QWheelEvent>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace userdrive {

using shellscenario::check;
namespace fs = std::filesystem;

// The folder of the running test below the build folder: the tests of
// this file may run at once, each with its own scene and home.
std::string scenarioName()
{
    // The name is the same in the parent and in its death-test children, as a threadsafe child
    // runs the same test again. So the starts of one test share one folder, and two tests never
    // do: the layer tree's test works in "drive-" plus its long name. Outside a running test
    // current_test_info() is null and the folder is "drive-any".
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("drive-") + (test ? test->name() : "any");
}

// The demo scene in the test's own folder below the build folder,
// with a small window (the software rasteriser is slow). fresh: a new
// folder with a coarse relief; otherwise the same folder and home again.
void prepare(bool fresh)
{
    // Both branches work below this one root, so a start with fresh false finds the scene, the
    // home and the user files that an earlier start of the same test left behind. The first start
    // of a test must therefore pass true, as there is nothing to come back to yet.
    const std::string root = (testoutput::path("shell-scenarios") / scenarioName()).string();
    if (fresh) {
        shellscenario::freshScenario(scenarioName());
        const std::string work = root + "/work";
        // The window lines are written in front of the demo's own text, so they stand ahead of any
        // section header in it. Later helpers that add a key to the scene (full screen, shaders,
        // enciphered files) put it in front in the same way.
        std::ofstream scene(work + "/demo.tq3d");
        scene << "WINDOW_WIDTH = 700\nWINDOW_HEIGHT = 500\nTAB_WIDTH = 150\n"
              << shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
        // Closing writes the buffered text to disk before the tools below start in the same
        // folder; left to the destructor, the file could still be incomplete while they run.
        scene.close();
        fs::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
        // The tools run one after the other, and each result is recorded under the tool's name. A
        // failed tool does not stop the preparation, so the first failed check in the log, and not
        // a later one about the view, tells what went wrong.
        check(shellscenario::runTool(VELMAROK_MAKEDATASET,
                  { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
            "makedataset");
        check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
                  { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
            "makeisofield");
        // The overview map's markers (and the compass and logo).
        check(shellscenario::runTool(VELMAROK_MAKEDECOR, { QString::fromStdString(work + "/images") }), "makedecor");
        check(shellscenario::runTool(VELMAROK_MAKEMESH, { "models", QString::fromStdString(work + "/mesh") }),
            "makemesh models");
        check(shellscenario::runTool(
                  VELMAROK_MAKEMESH, { "village", QString::fromStdString(work + "/mesh/hamlet.lxpc") }),
            "makemesh village");
        check(shellscenario::runTool(VELMAROK_MAKEMESH,
                  { "cpm", QString::fromStdString(work + "/mesh/church.mesh"),
                      QString::fromStdString(work + "/mesh/church.cpm") }),
            "makemesh cpm");
        check(shellscenario::runTool(
                  VELMAROK_MAKEMESH, { "forest", QString::fromStdString(work + "/mesh/forest.shp"), "--trees", "500" }),
            "makemesh forest");
        check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
            "makeshapes demo");
        check(shellscenario::runTool(
                  VELMAROK_MAKEMESH, { "lodmeshes", QString::fromStdString(work + "/village"), "--houses", "20" }),
            "makemesh lodmeshes");
    } else {
        // A child process does not inherit what an earlier child set in its own environment, so a
        // later start has to point these variables at the old folders again. The last argument 1
        // replaces the values the test runner came with, which keeps the program away from the
        // real user's home.
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/home/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    }
    // From here on the plain names used in this file ("demo.tq3d", "eye.txt", "shapes/huts.shp",
    // "meinblick.kml") are below the scenario's work folder. Code that uses such a name must run
    // after prepare; the test body in the parent process does not, and builds full paths instead.
    fs::current_path(root + "/work");
}

// Every "err.log" below the scenario's home, concatenated.
std::string errorLog()
{
    // HOME has to be set before this call, as a path cannot be made from a null pointer; the
    // callers run prepare first. The text is a plain concatenation in directory order, good for
    // searching a phrase but not for telling which start wrote it.
    std::string text;
    const fs::path home = std::getenv("HOME");
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.path().filename() == "err.log")
            text += shellscenario::readFile(entry.path().string());
    return text;
}

// One coordinate that is NaN or infinite is enough to refuse the vector. Distances computed from
// such a vector would only show up as failed comparisons with a number that says nothing, so
// checkInView asks this first.
bool finite(const Vector3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

std::string str(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Runs steps from inside the program's event loop. A step waits until the
// view rests (no redraw pending, every asked frame drawn), or, when it asks
// for it, only for the next frame.
class Driver : public QObject {
public:
    // A step is a name for the messages, an action, and the condition that must hold before the
    // action runs. The condition looks back: untilFrame true means that a frame has been drawn
    // since the previous step began, false means that the view has come to rest after it. A check
    // therefore belongs in the step after the one that caused the change.
    struct Step {
        std::string name;
        std::function<void()> act;
        bool untilFrame = false;
    };

    // The script is only stored here. It runs once, from tick(), when the window and the scene
    // exist, because scripts ask for the view's size and its parts while they add their steps.
    explicit Driver(std::function<void(Driver&)> script)
        : m_script(std::move(script))
    {
        // The step limits are checked from the event loop: a program whose
        // GUI thread stops taking events would never reach them. The alarm
        // ends such a child (by its signal) long before the test runner's
        // time-out ends the whole shard.
        alarm(kChildLimitSeconds);
        // This clock counts against kStartLimitMs as long as no step has run. The first step
        // starts m_stepClock, and from then on the time-out is taken from that one.
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        // tick() looks every 5 ms whether the next step may start. The timer is served by the
        // program's own event loop, so the steps run on the GUI thread between its other events
        // and can touch widgets directly.
        m_timer.start(5);
    }

    // The usual kind of step: it starts when nothing is moving or waiting to be drawn any more. Do
    // not use it after an action that keeps the camera moving, such as the helicopter's flight, as
    // the view then does not come to rest and the step ends in the time-out.
    void add(const std::string& name, std::function<void()> act) { m_steps.push_back({ name, std::move(act), false }); }
    void addUntilFrame(const std::string& name, std::function<void()> act)
    {
        // For steps in the middle of a movement or a held key. The step needs one frame drawn
        // after the previous step began; if nothing else causes a redraw, the previous step has to
        // ask for one with view().update().
        m_steps.push_back({ name, std::move(act), true });
    }

    // The accessors below dereference what the application hands out without asking for null. They
    // are usable from a script or a step, since tick() starts neither before the main window is
    // shown and the engine's scene is ready.
    DidedezEzavazApplication& app() { return *DidedezEzavazApplication::instance(); }
    TerrainEngineWidget& view() { return *app().engineWidget(); }
    QtCamController& controller() { return *app().camController(); }
    MainWidget& window() { return *app().mainWidget(); }
    Camera& camera() { return *view().getCamera(); }
    // The picture read at the latest frame signal. It is replaced at the next frame, so a step
    // that compares two states keeps a copy of its own. A change asked for now is not in it yet:
    // wait for the frame that draws the change and for one more.
    const QImage& lastPicture() const { return m_last; }

    // The share of a 12 x 12 grid over the view that shows terrain (depth
    // of the last frame).
    double terrainShare()
    {
        // The samples lie in the middle of the grid's cells: in a view 600 pixels wide at x = 25,
        // 75, ... 575. The grid is symmetrical about the view's middle, so it does not matter here
        // that pickDepth counts rows from the bottom.
        int hits = 0;
        const int w = view().width(), h = view().height();
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < 12; ++j) {
                bool hit = false;
                camera().pickDepth((2 * i + 1) * w / 24, (2 * j + 1) * h / 24, hit);
                hits += hit;
            }
        // There are 12 x 12 = 144 samples. checkInView asks for more than 0.3, which 44 hits reach
        // (0.306) and 43 do not (0.299).
        return hits / 144.0;
    }

    // The world point under a widget pixel (Qt coordinates).
    Vector3d pointAt(int x, int y, bool& hit) { return camera().pickDepth(x, view().height() - y, hit); }
    // The widget pixel (Qt coordinates) of a world point.
    QPointF pixelOf(const Vector3d& point)
    {
        // The opposite of pointAt. The camera counts rows from the bottom and Qt from the top, so
        // window row 100 in a view 480 pixels high is Qt's row 380. The result may lie outside the
        // view; callers that click there test it against the view's rectangle first.
        const Vector3d window = camera().projectToWindow(point);
        return QPointF(window.x, view().height() - window.y);
    }

    void picture(const std::string& name)
    {
        // Before the first frame there is nothing to save, and the call does nothing. The file's
        // name starts with "UserDrive_" followed by the given name.
        if (!m_last.isNull())
            testsupport::savePicture(m_last, QString::fromStdString("UserDrive_" + name));
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // sendEvent calls the view's handler directly, so what the event changes at once can be
        // checked right after this call. For a press, held contains the pressed button already;
        // for a release it no longer contains it; for a move the button is NoButton and held tells
        // whether it is a drag.
        QMouseEvent event(type, at, view().mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&view(), &event);
    }

    // A drag of the given button as a hand does it: pressed, ten moves with a
    // frame drawn after each, released. atPress runs right before the press,
    // on the frame the press sees: streamed terrain that arrives while the
    // view rests draws a new frame, and a point picked one step earlier may
    // lie elsewhere on it.
    void drag(const std::string& name, Qt::MouseButton button, QPoint from, QPoint by,
        std::function<void()> atPress = {})
    {
        // The steps run long after drag() has returned, so its arguments are captured by copy. The
        // press waits until the view rests, and atPress runs in the same step as the press, with
        // no frame between them.
        add(name + " press", [=] {
            if (atPress)
                atPress();
            mouse(QEvent::MouseButtonPress, from, button, button);
        });
        // With by = (200, 0) the pointer is 20, 40, ... 200 pixels from the start, so the last
        // move already reaches the end point and the release adds no further movement.
        for (int i = 1; i <= 10; ++i) {
            // Computed from the start point each time rather than added up, so rounding in the
            // division by 10 cannot pile up over the ten moves.
            const QPoint at = from + by * i / 10;
            addUntilFrame(name + " move", [=] { mouse(QEvent::MouseMove, at, Qt::NoButton, button); });
        }
        // The release waits for the frame of the last move, so that the drag has been drawn at its
        // end position before the button goes up.
        addUntilFrame(name + " release", [=] { mouse(QEvent::MouseButtonRelease, from + by, button, Qt::NoButton); });
    }

    void wheel(QPoint at, int delta)
    {
        // Qt counts a wheel's turn in eighths of a degree, and an ordinary notch is 120. Only the
        // angle is filled in; the pixel delta that touch pads send stays empty. A positive delta
        // is the wheel turned away from the user, which the zoom steps expect to bring the eye
        // closer.
        QWheelEvent event(QPointF(at), QPointF(view().mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view(), &event);
    }

    // Where the keys go: the window's focus widget, as for a user. The
    // window's own focus widget, not the application's: another program's
    // window on the same X display may hold the input focus for a moment
    // (test programs run side by side), and then the application has none.
    void key(QEvent::Type type, int code, const QString& text)
    {
        QWidget* target = window().focusWidget();
        // Every key step is also a check that the focus has not wandered off, for example into the
        // tree or a dialog. Steps that follow such a detour call view().setFocus() first. With the
        // check failed, the event still goes to the focus widget, or to the view if there is none.
        check(target == &view(), "the view is the window's focus widget when a key is sent");
        QKeyEvent event(type, code, Qt::NoModifier, text);
        QApplication::sendEvent(target ? target : &view(), &event);
    }

    // Keys held on a clock of the test's own: the application's clock
    // stands still from the press and goes on by a fixed step per frame, so
    // that a key held for some frames moves the camera as far however
    // slowly the frames come (on a busy machine the held time in the
    // clock's own seconds would fly the camera kilometres off).
    void stopClock()
    {
        // Stop the clock before the key press and let it run again in the step of the release. In
        // between, time passes only through stepClock(), so a held key lasts as long as the number
        // of stepping steps says.
        if (TimerAPI* timer = Engine::timer())
            timer->pause();
    }
    void stepClock()
    {
        // One call is 0.04 s. The first W is held for five calls, four while held and one at the
        // release, which makes 0.2 s; each later tap has two calls, 0.08 s.
        if (TimerAPI* timer = Engine::timer())
            timer->setTime(timer->getTime() + 0.04);
    }
    void runClock()
    {
        // Must follow each stopClock(), or everything driven by the application's clock stands
        // still for the rest of the run.
        if (TimerAPI* timer = Engine::timer())
            timer->resume();
    }

private:
    // At rest means three things: no redraw is scheduled, at least one frame has been drawn, and
    // there are no fewer frames than controller events. With 7 events and 6 frames one asked frame
    // is still missing, and the next step waits.
    bool atRest() { return !controller().redrawTimer().isActive() && m_frames > 0 && m_frames >= m_ticks; }

    void tick()
    {
        // The pointer may be null, or the window not there yet, while the program is starting; the
        // first time-out and the test below cope with both.
        auto* application = DidedezEzavazApplication::instance();
        // A step that waits for a frame or for rest that never comes ends the
        // program at once with what it waited for, rather than idling until
        // the test runner gives up on it.
        if (m_stepClock.isValid() ? m_stepClock.elapsed() > kStepLimitMs : m_clock.elapsed() > kStartLimitMs)
            giveUp(application);
        // Until the window is visible and the scene is loaded the call just returns and the next
        // timer tick asks again. If that never happens, the start limit above ends the child.
        if (!application || !application->mainWidget() || !application->mainWidget()->isVisible()
            || !application->engineWidget() || !application->engineWidget()->isSceneReady())
            return;
        // Done once, at the first tick with a ready scene. The counters start at this moment, so
        // frames and controller events from the loading phase are not weighed against each other
        // in atRest().
        if (!m_connected) {
            m_connected = true;
            view().cameraUpdated.connect(this, &Driver::onFrame);
            // Each controller event raises m_ticks and each frame raises m_frames. Comparing the
            // two in atRest() catches an event whose frame is still to come even when the redraw
            // timer has already stopped.
            QObject::connect(&controller(), &QtCamController::controllerEventTriggered, this, [this] { ++m_ticks; });
            // Asks for a first frame. atRest() demands at least one, and a view that had finished
            // drawing before the connection was made might not draw again by itself.
            view().update();
            // The script adds its steps and returns; none of them runs in this call. Whatever a
            // script computes outside its steps, such as a view centre, is computed now and keeps
            // this moment's value.
            m_script(*this);
            return;
        }
        // The list is finished. The ticks go on, since the program still has to close its window
        // and leave its event loop.
        if (m_next >= m_steps.size()) {
            // The clock keeps running: a program that does not end after its
            // window closed is given up on as a step that hangs.
            if (!m_closed) {
                // Set before the quit action runs: closing is asked for once, even though the
                // timer may tick again while the window is going away.
                m_closed = true;
                // Frames drawn while the program shuts down no longer reach onFrame(), which reads
                // the view's size and its buffer.
                view().cameraUpdated.disconnect(this, &Driver::onFrame);
                // Starts a new waiting period, so a close that hangs is given up on after the step
                // limit, with a message that says what was waited for.
                m_stepClock.start();
                // Ended as a user ends it: Datei -> Beenden.
                if (QAction* quit = window().findChild<QAction*>(QStringLiteral("actionQuit")))
                    quit->trigger();
                else
                    window().close();
            }
            return;
        }
        // A reference into m_steps that is still in use while the action runs. An action must
        // therefore not call add() or addUntilFrame(): the vector could move its elements. Scripts
        // add everything beforehand, including steps whose content depends on earlier ones, which
        // then decide inside the action.
        const Step& step = m_steps[m_next];
        if (step.untilFrame ? m_frames <= m_framesAtStep : !atRest())
            return;
        // The counters move on before the action runs. Frames drawn during the action, for
        // instance while it works through events itself, then already count as frames for a
        // following untilFrame step.
        ++m_next;
        m_framesAtStep = m_frames;
        // The limit covers the action and the wait for the next step's condition together. An
        // action that loops over processEvents must keep its own bound well below it; those in
        // this file stop after 5 to 30 seconds.
        m_stepClock.start();
        step.act();
    }

    // Ends the child with a message that tells a slow scene, a view that does not come to rest, a
    // missing frame and a program that does not close apart. The step named is the one that could
    // not start, so the cause usually lies in the step before it.
    [[noreturn]] void giveUp(DidedezEzavazApplication* application)
    {
        // A valid step clock means that the first step has run or that closing has begun. Before
        // that, the wait was for the scene.
        const bool started = m_stepClock.isValid();
        const std::string step = m_next < m_steps.size() ? m_steps[m_next].name : std::string("(end)");
        std::string waited = !started    ? "the scene to be ready and shown"
            : m_next >= m_steps.size()   ? "the program to end after its window was closed"
            : m_steps[m_next].untilFrame ? "the next frame"
                                         : "the view to rest";
        // The numbers behind atRest() and the frame test. Frames below controller ticks, or an
        // active redraw timer, mean a view that is still moving; frames equal to the frames at the
        // step's begin mean that nothing was redrawn.
        if (started && m_next < m_steps.size())
            waited += " (frames " + std::to_string(m_frames) + ", frames at step " + std::to_string(m_framesAtStep)
                + ", controller ticks " + std::to_string(m_ticks) + ", redraw timer "
                + (controller().redrawTimer().isActive() ? "active" : "idle") + ", window active "
                + (window().isActiveWindow() ? "yes" : "no") + ")";
        else
            waited += std::string(" (main window ")
                + (application && application->mainWidget() && application->mainWidget()->isVisible() ? "shown"
                                                                                                      : "not shown")
                + ")";
        // Records the failure in the same log as the scenario's other checks. Then finish() ends
        // the process; it has to, as this function is declared not to return.
        check(false, "step " + std::to_string(m_next) + " '" + step + "' waited too long for " + waited);
        shellscenario::finish();
    }

    void onFrame(const Camera&)
    {
        // Called through the view's cameraUpdated signal, which comes before the new frame is
        // drawn. The back buffer then still holds the frame before, so m_last lags one frame
        // behind m_frames.
        m_last = testsupport::readBackBuffer(view().width(), view().height());
        ++m_frames;
    }

    // Kept for the one call from tick(). The steps hold their own copies of what the script
    // captured, apart from the Driver, which they refer to and which outlives them.
    std::function<void(Driver&)> m_script;
    std::vector<Step> m_steps;
    // Index of the step that starts next, not of the one that ran last. While a step's action runs
    // it already points one further.
    std::size_t m_next = 0;
    QTimer m_timer;
    // Three minutes for loading, one minute for a step, eight minutes for the whole child. The
    // last one is an alarm from the system and also works when the event loop, which checks the
    // other two, has stopped.
    static constexpr qint64 kStartLimitMs = 180000;
    static constexpr qint64 kStepLimitMs = 60000;
    static constexpr unsigned kChildLimitSeconds = 480;
    QElapsedTimer m_clock;
    // Invalid until the first step starts; tick() and giveUp() use that validity as the sign that
    // the start is over.
    QElapsedTimer m_stepClock;
    bool m_connected = false;
    bool m_closed = false;
    int m_frames = 0;
    // The value of m_frames when the latest step began. An untilFrame step starts once m_frames is
    // larger.
    int m_framesAtStep = 0;
    // Events of the camera controller since the first ready tick. A count that stays above
    // m_frames keeps the view from being taken as at rest.
    int m_ticks = 0;
    QImage m_last;
};

// ---- the first start ----

// A user point as the placing tools see it: world and object coordinates
// alike.
struct PlacedPoint : tools::PlacementTarget {
    // Updates can be nested, so the open batches are counted. A tool that forgets to close one
    // leaves batches above 0, which the check after the placement reports.
    void beginUpdate() override { ++batches; }
    void endUpdate(bool notify) override
    {
        // Only the end of the outermost batch with notify set counts as an announcement. Begin,
        // begin, end(true), end(true) gives batches 2, then 1 without an announcement, then 0 with
        // one.
        --batches;
        announced += (notify && batches == 0) ? 1 : 0;
    }
    void setPosition(double x, double y, double z) override
    {
        // The last position wins, while positions counts the calls. The test needs both: the place
        // where the mouse let go, and the proof that the drag moved the point on the way.
        last = Vector3d(x, y, z);
        ++positions;
    }
    void setIconHeight(int) override { }
    double iconHeight() const override { return 0.0; }
    void toObjectCoordinates(float x, float y, float z, float& ox, float& oy, float& oz) const override
    {
        // Hands the coordinates through unchanged. The x and y that arrive in setPosition can thus
        // be compared directly with the world point picked from the view.
        ox = x;
        oy = y;
        oz = z;
    }
    int batches = 0;
    int announced = 0;
    int positions = 0;
    Vector3d last;
};

// What one step leaves for a later one. The steps are separate closures that run at different
// times, so nothing can be passed between them on the stack. Some fields are used more than once;
// a step that reads one relies on the latest step that wrote it.
struct FirstStart {
    Vector3d startEye;
    Vector3d eye;
    Vector3d grabbed;
    QPoint grabbedAt;
    // The eye's distance from the point of interest before the first wheel notch. Both zoom ratios
    // are taken against this one value.
    double distance = 0.0;
    double heading = 0.0;
    // Holds whichever axis the check at hand compares: leftDrag() puts the camera's right vector
    // here, the wheel steps the view direction. Read it only before another step of the other sort
    // has run.
    Vector3d viewDirection;
    GeodCoordd cursor;
    Vector3d underCursor;
    bool underCursorHit = false;
    double cursorHeight = 0.0;
    int cursorMoves = 0;
    // The view's width before the explorer panel goes. The toolbar steps later use the same field
    // for the toolbar's visibility, as 0 or 1.
    int viewWidth = 0;
    Vector3d measureEye;
    double measured = 0.0;
    // A tool keeps a pointer to this target from one step to the next, which works because the
    // whole structure is static.
    PlacedPoint point;
    Vector3f pointGround;
    // The camera files and the overview map.
    std::string kmlPath;
    std::string kmlAnswer;
    // One entry per file dialog asked for, "save: " or "open: " followed by caption and filter.
    // The camera steps count the entries to see that each command asked exactly once.
    std::vector<std::string> fileDialogs;
    std::vector<std::string> messages;
    QImage savedPicture;
    Vector3d savedEye;
    Vector3d savedDirection;
    QImage mapPicture;
    int mapFrames = 0;
    QImage markerShown;
    // The choice of the position line before the test switches it to the point of interest, so
    // that it can be put back.
    int osdInfoType = 1;
};

FirstStart& state()
{
    // A static of the child process. Each start of the program is a process of its own and begins
    // with fresh values; what must reach the next start is written to a file instead, such as
    // eye.txt.
    static FirstStart s;
    return s;
}

// The check most steps end with. It saves the picture under the step's name even when a check has
// failed, so a failure can be looked at.
void checkInView(Driver& d, const std::string& what)
{
    const Vector3d eye = d.camera().getPosition();
    check(finite(eye) && finite(d.camera().getViewDirection()), what + ": the camera is a number");
    const double share = d.terrainShare();
    // Less than a third of the samples on terrain means that the camera looks past the relief,
    // into the sky, or from below it. Above that, the amount is left open, since a horizon in view
    // is normal.
    check(share > 0.3, what + ": the terrain stays in view (" + str(share) + " of the view)");
    d.picture(what);
}

// A left drag of 200 pixels to the right from the left half of the lower
// view: the ground point grabbed ends under the pointer (hand modes) or the
// view turns (the helicopter's mouse look); the terrain stays in view.
void leftDrag(Driver& d, const std::string& mode, bool hand)
{
    // Runs in the press step, so the grabbed point is the one the press itself sees. It stores
    // what the check after the drag needs: the world point, its pixel, and the right axis for the
    // mode that turns instead of pulling.
    const auto grab = [&d, mode, hand] {
        const QPoint at(d.view().width() / 2 - 100, d.view().height() * 7 / 10);
        bool hit = false;
        state().grabbed = d.pointAt(at.x(), at.y(), hit);
        state().grabbedAt = at;
        state().viewDirection = d.camera().getRightVector();
        // The hand grabs the ground; the helicopter's look turns wherever
        // the drag starts.
        if (hand)
            check(hit, mode + ": the drag starts on the terrain");
    };
    d.drag(mode + " left drag", Qt::LeftButton, QPoint(d.view().width() / 2 - 100, d.view().height() * 7 / 10),
        QPoint(200, 0), grab);
    // Waits for rest, so that any movement that goes on after the release is over before the
    // point's pixel is measured.
    d.add(mode + " after drag", [&d, mode, hand] {
        checkInView(d, mode + "_after_left_drag");
        if (hand) {
            // The same world point is projected again with the camera as it is now. If the ground
            // was pulled along, it appears 200 pixels to the right of where it was grabbed; 40
            // pixels of difference are allowed.
            const QPointF now = d.pixelOf(state().grabbed);
            const QPointF wanted = QPointF(state().grabbedAt + QPoint(200, 0));
            const double miss = std::hypot(now.x() - wanted.x(), now.y() - wanted.y());
            check(miss < 40.0,
                mode + ": the grabbed point follows the hand (" + str(now.x()) + ", " + str(now.y()) + " for "
                    + str(wanted.x()) + ", " + str(wanted.y()) + ")");
        } else {
            // The helicopter looks around: its right axis turns with the view.
            const double turned
                = std::acos(std::max(-1.0, std::min(1.0, d.camera().getRightVector().dot(state().viewDirection))));
            // The angle between the old and the new right axis, from about 3 to about 57 degrees.
            // The dot product is clamped to -1..1 first, because rounding can push it just beyond
            // 1, where acos gives NaN.
            check(turned > 0.05 && turned < 1.0, mode + ": the drag turns the view by " + str(turned) + " rad");
        }
    });
}

QAction* actionNamed(Driver& d, const char* name)
{
    // Looks the action up by its object name, which does not change with the language of the
    // menus. A missing one is recorded as a failure, and null is returned.
    QAction* a = d.window().findChild<QAction*>(QString::fromLatin1(name));
    check(a != nullptr, std::string("the menu entry ") + name + " exists");
    return a;
}

// The mean difference of two pictures of the same size, 0-255 per channel.
double pictureDifference(const QImage& a, const QImage& b)
{
    // Pictures that cannot be compared count as fully different: 255 is the largest mean there can
    // be. A check for a small difference then fails instead of passing on an empty picture.
    if (a.size() != b.size() || a.isNull())
        return 255.0;
    // Every second pixel in both directions is enough for a mean and a quarter of the work.
    double sum = 0.0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    // The number of samples, rounded up as the loops do: a picture of 5 x 3 pixels is sampled at 3
    // x 2 = 6 places. A picture in which just the red differs, by 30 everywhere, gives 10.
    return sum / (3.0 * ((a.height() + 1) / 2) * ((a.width() + 1) / 2));
}

// Ansicht -> Übersichtskarte: the map of the demo relief in its corner,
// with the observer's arrow; the entry hides and shows it.
void overviewMapScript(Driver& d)
{
    // These steps and those of the other script functions are only appended to the list, so they
    // run at the place where firstStartScript calls the function.
    d.add("map shown", [&d] {
        MapDisplayWidget* map = d.view().overviewMap();
        check(map != nullptr, "the view has its overview map");
        if (!map)
            return;
        check(d.view().isMapVisible() && map->isVisible(), "the overview map is shown from the start");
        check(map->terrain() != nullptr, "the overview map holds the scene's map dataset");
        const QRect frame = d.view().overviewMapPart().frame()->frameGeometry();
        const QPoint corner = d.view().mapToGlobal(QPoint(20, 20));
        // Accepts the corner of the frame with or without a window decoration, since it depends on
        // the window manager whether the two differ.
        check(frame.topLeft() == corner || d.view().overviewMapPart().frame()->geometry().topLeft() == corner,
            "the map sits 20 pixels inside the view's upper-left corner");
        check(map->observerMarker() != nullptr, "the observer's arrow image is loaded");
        // The map draws in a widget of its own, so the Driver's picture of the main view does not
        // contain it. The hook reads the map's buffer at each of its frames and counts them; the
        // pointer it captures is why it is taken off again at the end.
        map->frameHook = [map] {
            state().mapPicture = testsupport::readBackBuffer(map->width(), map->height());
            ++state().mapFrames;
        };
        // Reset just before the redraw, so that the count in the next step comes from frames drawn
        // with the hook in place.
        state().mapFrames = 0;
        map->updateGL();
    });
    d.add("map picture", [&d] {
        MapDisplayWidget* map = d.view().overviewMap();
        if (!map)
            return;
        // Asks for one more frame before the picture is judged, so that the picture shows a map
        // whose scene was complete at the frame before.
        map->updateGL();
        const QImage& picture = state().mapPicture;
        check(state().mapFrames > 0 && !picture.isNull(), "the map draws frames");
        if (picture.isNull())
            return;
        testsupport::savePicture(picture, "UserDrive_overview_map");
        int terrain = 0, arrow = 0, total = 0;
        // Every second pixel, leaving out the outermost row and column on each side.
        for (int y = 1; y < picture.height() - 1; y += 2)
            for (int x = 1; x < picture.width() - 1; x += 2) {
                const QColor c = picture.pixelColor(x, y);
                ++total;
                terrain += c.red() + c.green() + c.blue() > 60;
                arrow += c.red() > 180 && c.green() < 90 && c.blue() < 90;
            }
        // The start view's observer stands south of the relief: the map
        // keeps the relief's north-western corner in view.
        check(terrain > total * 0.4,
            "the map shows the relief: " + std::to_string(terrain) + " of " + std::to_string(total));
        // The arrow where the observer lies inside the map's view (the
        // start view's observer may stand beyond the map's southern edge).
        float latLon[2] = { 0.0f, 0.0f }, height = 0.0f;
        d.view().engine().getCameraGeodetic(latLon, height);
        Vector3d observer;
        // The observer's latitude and longitude at a fixed height, put through the map's own
        // camera, tell where the arrow should be in the map.
        d.view().getDatum().geodeticToCartesian(latLon[0], latLon[1], 14000.0, observer);
        const Vector3d at = map->mapCamera().projectToWindow(observer);
        // A margin of 8 pixels at the sides and 16 at the top and bottom leaves out an arrow that
        // would be cut by the edge. Outside it the arrow is not asked for at all.
        const bool inside = at.x > 8 && at.x < picture.width() - 8 && at.y > 16 && at.y < picture.height() - 16;
        check(!inside || arrow > 3, "the map shows the observer's arrow: " + std::to_string(arrow) + " red samples");
        actionNamed(d, "actionOverviewMap")->trigger();
    });
    d.add("map hidden", [&d] {
        // Judges the trigger at the end of the previous step, then shows the map again. The steps
        // that follow expect it visible, as do the last steps before the program closes.
        check(!d.view().isMapVisible() && !d.view().overviewMapPart().frame()->isVisible(),
            "Übersichtskarte hides the map");
        actionNamed(d, "actionOverviewMap")->trigger();
    });
    d.add("map again", [&d] {
        check(d.view().isMapVisible(), "Übersichtskarte shows the map again");
        // From here on map frames no longer overwrite the saved picture, and nothing calls back
        // into this script while the map lives on.
        if (d.view().overviewMap())
            d.view().overviewMap()->frameHook = nullptr;
    });
}

std::function<int(QDialog&)>& previousDialogHook()
{
    // Keeps the hook that was in place before the camera steps, from the step that replaces it to
    // the step that puts it back.
    static std::function<int(QDialog&)> hook;
    return hook;
}

// Datei -> Kameraposition speichern, the camera taken elsewhere, Datei ->
// Kameraposition laden: the saved view comes back; a name typed without
// extension gets the filter's ".kml", so that loading finds it. A file that is no KML
// is refused with a message and the camera stays. The file dialogs and the
// message box are answered by the program's hooks.
void cameraFileScript(Driver& d)
{
    d.add("save camera", [&d] {
        // The full name the program should write. The answer below leaves out ".kml", so a file
        // under this name proves that the extension was added.
        state().kmlPath = (fs::current_path() / "meinblick.kml").string();
        setFileDialogHook([](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
            // Saving is answered with a fixed name, opening with whatever kmlAnswer holds at that
            // moment. The later steps only change that string and do not need a hook of their own.
            state().fileDialogs.push_back(std::string(kind == FileDialogKind::Save ? "save: " : "open: ")
                + caption.toStdString() + " " + filter.toStdString());
            return QString::fromStdString(
                kind == FileDialogKind::Save ? (fs::current_path() / "meinblick").string() : state().kmlAnswer);
        });
        // The old hook has to be saved before it is overwritten in the next line; the last camera
        // step restores it.
        previousDialogHook() = dialogHooks().runDialog;
        dialogHooks().runDialog = [](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            // Records the text and answers OK at once. The dialog is not run, so no nested event
            // loop holds the step up.
            state().messages.push_back(box ? box->text().toStdString() : dialog.windowTitle().toStdString());
            return int(QMessageBox::Ok);
        };
        // The next step waits for a frame, and with the camera at rest there would be none without
        // this.
        d.view().update();
    });
    d.addUntilFrame("save camera now", [&d] {
        // Picture, eye and direction are taken in the step that saves, with the camera standing
        // still between them. They are what the loaded view is held against.
        state().savedPicture = d.lastPicture();
        state().savedEye = d.camera().getPosition();
        state().savedDirection = d.camera().getViewDirection();
        actionNamed(d, "actionSaveCamera")->trigger();
    });
    d.add("saved camera", [&d] {
        check(state().fileDialogs.size() == 1
                && state().fileDialogs[0] == "save: Kameraposition speichern... KML-Dateien (*.kml)",
            "Kameraposition speichern asks for a KML file");
        // Reads the file with the program's own loader, then looks into the text below. A reader
        // and a writer that make the same mistake would agree with each other, so the text check
        // is needed as well.
        KmlObjectList read;
        std::string reason;
        check(loadCameraPositionKml(read, state().kmlPath, &reason) && read.size() == 1,
            "the saved file holds one placemark: " + reason);
        if (read.size() == 1) {
            const auto& placemark = static_cast<const kml::KmlPlacemark&>(*read[0]);
            const std::string suffix = "_Cameraposition";
            // The name must be longer than the suffix, so something stands before it; then its end
            // is compared. The time itself is not checked, since it changes from run to run.
            check(placemark.name().size() > suffix.size()
                    && placemark.name().compare(placemark.name().size() - suffix.size(), suffix.size(), suffix) == 0,
                "the placemark is named after the time: " + placemark.name());
            check(placemark.lookAt().range > 100.0,
                "the placemark's LookAt has a range: " + str(placemark.lookAt().range));
        }
        check(shellscenario::readFile(state().kmlPath).find("<name>meinblick.kml</name>") != std::string::npos,
            "the document is named after the file");
        // Elsewhere: the 2-D mode's view straight down.
        actionNamed(d, "action2DMode")->trigger();
    });
    // Going to the 2-D mode and back moves the camera away by the program's own means. Without a
    // real move, the loading step could pass without having loaded anything.
    d.add("moved away", [&d] { actionNamed(d, "action3DMode")->trigger(); });
    d.add("moved away in 3D", [&d] {
        const double moved = (d.camera().getPosition() - state().savedEye).length();
        check(moved > 200.0, "the camera went elsewhere: " + str(moved) + " m");
        // A file that is no KML first: refused, the camera stays.
        state().kmlAnswer = (fs::current_path() / "broken.kml").string();
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete when the program opens it below.
        std::ofstream(state().kmlAnswer) << "this is not a camera position";
        state().eye = d.camera().getPosition();
        actionNamed(d, "actionLoadCamera")->trigger();
    });
    d.add("broken file refused", [&d] {
        // One message so far, and it names the file. The count also shows that saving before did
        // not raise one.
        check(state().messages.size() == 1 && state().messages[0].find("broken.kml") != std::string::npos,
            "a file that is no KML is reported: " + (state().messages.empty() ? std::string() : state().messages[0]));
        check((d.camera().getPosition() - state().eye).length() < 1.0, "the camera stays where it was");
        // The same menu entry again, now with the good file: an earlier failure must not keep it
        // from loading.
        state().kmlAnswer = state().kmlPath;
        actionNamed(d, "actionLoadCamera")->trigger();
    });
    d.add("camera loaded", [&d] {
        // Save, the broken file and the good file make three dialogs; the third is the one just
        // answered.
        check(state().fileDialogs.size() == 3
                && state().fileDialogs[2] == "open: Kameraposition laden... KML-Dateien (*.kml)",
            "Kameraposition laden asks for a KML file");
        check(state().messages.size() == 1, "a good file loads without a message");
        // The eye may be 100 m off, while the direction must agree to 0.01 rad, about half a
        // degree. A LookAt stores a target, a range and angles, and the eye is computed back from
        // them.
        const double off = (d.camera().getPosition() - state().savedEye).length();
        const double turned
            = std::acos(std::max(-1.0, std::min(1.0, d.camera().getViewDirection().dot(state().savedDirection))));
        check(off < 100.0, "the loaded view has the saved eye: " + str(off) + " m off");
        check(turned < 0.01, "the loaded view looks where the saved one did: " + str(turned) + " rad");
        d.view().update();
    });
    d.addUntilFrame("loaded picture", [&d] {
        d.picture("kml_loaded_view");
        testsupport::savePicture(state().savedPicture, "UserDrive_kml_saved_view");
        // The pictures may differ a little everywhere, as the eye is not exactly the same. A mean
        // of 12 out of 255 separates that from another view.
        const double difference = pictureDifference(d.lastPicture(), state().savedPicture);
        check(difference < 12.0, "the picture matches the saved one: mean difference " + str(difference));
        actionNamed(d, "action2DMode")->trigger();
    });
    // A file as other programs write it: one placemark with its LookAt only
    // (the saved one's values), in KML's namespace, without names or point.
    d.add("away again", [&d] { actionNamed(d, "action3DMode")->trigger(); });
    // Built from the saved file's own LookAt, so the expected eye is the same as before and only
    // the surroundings of the element differ.
    d.add("LookAt-only file", [&d] {
        const std::string saved = shellscenario::readFile(state().kmlPath);
        const auto begin = saved.find("<LookAt>"), end = saved.find("</LookAt>");
        check(begin != std::string::npos && end != std::string::npos, "the saved file has its LookAt");
        if (begin == std::string::npos || end == std::string::npos)
            return;
        state().kmlAnswer = (fs::current_path() / "lookat-only.kml").string();
        // The cut runs to end + 9 because "</LookAt>" has nine characters; the closing tag is thus
        // part of the copied piece.
        std::ofstream(state().kmlAnswer) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark>"
                                         << saved.substr(begin, end + 9 - begin)
                                         << "</Placemark></Document></kml>\n";
        // Shows that the camera really left the saved view; otherwise the next step would pass
        // without the file having been read.
        check((d.camera().getPosition() - state().savedEye).length() > 200.0, "the camera went away again");
        actionNamed(d, "actionLoadCamera")->trigger();
    });
    d.add("LookAt-only file loaded", [&d] {
        check(state().messages.size() == 1, "a LookAt-only file loads without a message");
        const double off = (d.camera().getPosition() - state().savedEye).length();
        check(off < 100.0, "the LookAt-only file gives the saved eye: " + str(off) + " m off");
        // Both hooks are given back here. Steps after this one would otherwise have their dialogs
        // answered with KML names.
        setFileDialogHook(nullptr);
        dialogHooks().runDialog = previousDialogHook();
    });
}

void firstStartScript(Driver& d)
{
    // View and centre are taken once, while the steps are being added. The centre is copied into
    // the steps that use it, which run before the view's size is changed by the menu steps.
    TerrainEngineWidget& view = d.view();
    const QPoint centre(view.width() / 2, view.height() / 2);

    // Right after the start: the view has the focus and W moves the camera.
    d.add("start", [&d] {
        // The start eye is the measure for two later checks: how far W moves the camera, and
        // whether "Startansicht" brings it back.
        state().startEye = d.camera().getPosition();
        state().viewWidth = d.view().width();
        check(d.window().focusWidget() == &d.view(), "the view has the keyboard focus after the start");
        check(d.view().width() >= 400 && d.view().height() >= 300,
            "the view is " + std::to_string(d.view().width()) + " x " + std::to_string(d.view().height()));
        int w = 0, h = 0;
        d.camera().getViewportSize(w, h);
        // A camera with another viewport than the widget would make each pixel in this script
        // point to the wrong place, in picking as well as in projecting.
        check(w == d.view().width() && h == d.view().height(), "the camera's viewport is the view's size");
        checkInView(d, "start");
    });
    d.add("W down", [&d] {
        // The clock stops first, so that no real time passes between the press and the first
        // counted step.
        d.stopClock();
        d.key(QEvent::KeyPress, Qt::Key_W, QStringLiteral("w"));
    });
    // Each pass waits for a frame, then lets the clock go on by one step, so the movement is
    // spread over frames as with a held key.
    for (int i = 0; i < 4; ++i)
        d.addUntilFrame("W held", [&d] { d.stepClock(); });
    d.addUntilFrame("W up", [&d] {
        d.stepClock();
        // The last step of the clock comes before the release, so it still belongs to the held
        // time.
        d.key(QEvent::KeyRelease, Qt::Key_W, QStringLiteral("w"));
        d.runClock();
    });
    d.add("after W", [&d] {
        const double moved = (d.camera().getPosition() - state().startEye).length();
        // The upper bound matters as much as the lower one: a key that is not released properly,
        // or a wrong clock, shows as a flight of kilometres.
        check(moved > 20.0 && moved < 5000.0, "W moves the camera forward: " + str(moved) + " m");
        checkInView(d, "after_W");
        state().eye = d.camera().getPosition();
    });
    // The same key tapped again and again counts every time.
    for (int i = 0; i < 6; ++i) {
        // Each tap is measured from where the previous one ended. A key whose release was lost
        // would count once and then no more, which this loop of six finds.
        d.add("W tap", [&d] {
            d.stopClock();
            d.key(QEvent::KeyPress, Qt::Key_W, QStringLiteral("w"));
        });
        d.addUntilFrame("W tap held", [&d] { d.stepClock(); });
        d.addUntilFrame("W tap up", [&d] {
            d.stepClock();
            d.key(QEvent::KeyRelease, Qt::Key_W, QStringLiteral("w"));
            d.runClock();
        });
        d.add("after W tap", [&d, i] {
            const double moved = (d.camera().getPosition() - state().eye).length();
            check(moved > 1.0, "tap " + std::to_string(i + 1) + " of W moves the camera: " + str(moved) + " m");
            state().eye = d.camera().getPosition();
        });
    }

    // The position line follows the cursor, right of the compass.
    d.add("cursor", [&d] {
        // Connected only now, so cursorMoves counts from zero. The view is also the receiver's
        // context, so the connection ends with it.
        QObject::connect(
            &d.view(), &TerrainEngineWidget::coordinateCursorMove, &d.view(), [](GeodCoordd position, double height) {
                state().cursor = position;
                state().cursorHeight = height;
                ++state().cursorMoves;
            });
        // The point under the cursor on the frame the move sees (terrain
        // streamed in later may draw another frame before the next step).
        bool hit = false;
        // The same pixel as in the move sent below, so the picked point is what the program should
        // report.
        state().underCursor = d.pointAt(d.view().width() / 2, d.view().height() * 3 / 4, hit);
        state().underCursorHit = hit;
        d.mouse(QEvent::MouseMove, QPoint(d.view().width() / 2, d.view().height() * 3 / 4), Qt::NoButton, Qt::NoButton);
    });
    d.add("position line", [&d] {
        const QString text = d.view().overlays().osdText();
        // Exactly one: the move over terrain gives one signal, and no second one may come while
        // the view rests.
        check(state().cursorMoves == 1, "the cursor move names a terrain point");
        check(text.startsWith(QStringLiteral("Cursor: ")), "the position line names the cursor: " + text.toStdString());
        const bool hit = state().underCursorHit;
        const Vector3d point = state().underCursor;
        double lat = 0.0, lon = 0.0, height = 0.0;
        // The demo's relief lies on a sphere of this radius, which turns the picked world point
        // into the latitude and longitude that the line shows.
        Datum::sphere(6378137.0).cartesianToGeodetic(point, lat, lon, height);
        // The line names the point with the relief's height there.
        const QString position
            = CoordinateFormating(d.view().overlays().osdHeightDatum(), d.view().osdFormat(), d.view().heightQuery())
                  .formatPosition(lat, lon, CoordinateFormating::separationSpaces(), CoordinateFormating::LookUpHeight,
                      float(height));
        // 1e-4 degrees of latitude are about 11 m on this sphere; in longitude it is less.
        check(hit && std::fabs(lat - state().cursor.lat) < 1e-4 && std::fabs(lon - state().cursor.lon) < 1e-4,
            "the cursor signal names the point under the cursor");
        // Only the end of the text is compared, since it begins with "Cursor: ". The expected text
        // comes from the program's formatter with the point picked before the move, not with the
        // one the signal reported.
        check(text.endsWith(position),
            "the position line shows the point under the cursor: " + text.toStdString() + " / "
                + position.toStdString());
        // The point lies on the relief: its height is the height file's there.
        const float relief = d.view().heightQuery()->getHeight(float(state().cursor.lat), float(state().cursor.lon));
        // The drawn relief is a simplified mesh and the height file has its own raster, so the two
        // heights differ by some metres. 80 m still tells a point on the relief from one far above
        // or below it.
        check(std::fabs(relief - state().cursorHeight) < 80.0,
            "the cursor point lies on the relief: " + str(state().cursorHeight) + " m, relief " + str(relief) + " m");
        const Overlay* osd = OverlayManager::instance()->getOverlay("/OSD");
        // Here left is counted in pixels from the view's edge; 110 keeps the text out of the
        // corner with the compass.
        check(osd && osd->isVisible() && osd->geometry().left >= 110, "the position line keeps clear of the compass");
        d.picture("position_line");
    });

    // The 3D mode: the ground follows the hand, the wheel zooms by a bounded step.
    leftDrag(d, "3D", true);
    d.add("wheel", [&d, centre] {
        auto* poi = dynamic_cast<PoiControlMode*>(d.controller().currentMode());
        check(poi != nullptr, "the 3D mode is current");
        // Without the expected mode the distance is set to 0, and the check in the line above has
        // already recorded the failure.
        state().distance = poi ? poi->distance() : 0.0;
        d.wheel(centre, 120);
    });
    d.add("after wheel", [&d] {
        auto* poi = dynamic_cast<PoiControlMode*>(d.controller().currentMode());
        const double ratio = poi ? poi->distance() / state().distance : 0.0;
        // A ratio of 0.9 means a tenth closer. Below 0.8 a single notch would jump, above 0.98 it
        // would hardly be felt.
        check(ratio > 0.8 && ratio < 0.98, "one wheel notch brings the eye closer by a bounded factor: " + str(ratio));
        checkInView(d, "after_wheel_notch");
        state().viewDirection = d.camera().getViewDirection();
    });
    d.add("wheel back", [&d, centre] { d.wheel(centre, -120); });
    d.add("after wheel back", [&d] {
        auto* poi = dynamic_cast<PoiControlMode*>(d.controller().currentMode());
        // Measured against the distance before the first notch. If a notch in multiplies by 0.9, a
        // notch out has to divide by it, and the product comes back to 1.
        const double ratio = poi ? poi->distance() / state().distance : 0.0;
        check(ratio > 0.95 && ratio < 1.05, "a notch back restores the distance: " + str(ratio));
        const double turned
            = std::acos(std::max(-1.0, std::min(1.0, d.camera().getViewDirection().dot(state().viewDirection))));
        check(turned < 0.1, "the wheel does not turn the view: " + str(turned) + " rad");
    });
    // However fast the input: a burst of notches and a huge jerk of the mouse.
    d.add("wheel burst", [&d, centre] {
        // Of the 40 notches 14 go back (i = 0, 3, ... 39) and 26 go forward, all within one step
        // and without a frame between them. The input piles up as it does when the machine is
        // slow.
        for (int i = 0; i < 40; ++i)
            d.wheel(centre, i % 3 == 0 ? -120 : 120);
        d.mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
        d.mouse(QEvent::MouseMove, centre + QPoint(3000, -2000), Qt::NoButton, Qt::LeftButton);
    });
    d.addUntilFrame("jerk",
        [&d, centre] { d.mouse(QEvent::MouseMove, centre + QPoint(-4000, 5000), Qt::NoButton, Qt::LeftButton); });
    // The positions lie far outside the view, as with a grabbed mouse on a large desktop. The
    // button changes from left to right in the next step without a pause.
    d.addUntilFrame("jerk right", [&d, centre] {
        d.mouse(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
        d.mouse(QEvent::MouseButtonPress, centre, Qt::RightButton, Qt::RightButton);
        d.mouse(QEvent::MouseMove, centre + QPoint(5000, 4000), Qt::NoButton, Qt::RightButton);
    });
    d.addUntilFrame("after burst", [&d, centre] {
        d.mouse(QEvent::MouseButtonRelease, centre, Qt::RightButton, Qt::NoButton);
        auto* poi = dynamic_cast<PoiControlMode*>(d.controller().currentMode());
        // One metre of tolerance at both ends, for rounding. The limits are the mode's own, so the
        // check follows if they are changed.
        check(poi && poi->distance() >= poi->minDistance() - 1.0 && poi->distance() <= poi->maxDistance() + 1.0,
            "the distance stays within its limits");
    });
    d.add("after burst rest", [&d] { checkInView(d, "after_input_burst"); });

    // The 2D mode and the helicopter, chosen in the navigation menu.
    d.add("2D mode", [&d] { actionNamed(d, "action2DMode")->trigger(); });
    // Asked one step after the trigger, when any transition to the other view has come to rest.
    d.add("2D mode current", [&d] {
        check(d.controller().currentModeName() == "NM_PANNING", "the 2D mode is current");
        checkInView(d, "2D_mode");
    });
    leftDrag(d, "2D", true);
    d.add("helicopter", [&d] { actionNamed(d, "actionHelicopter")->trigger(); });
    d.add("helicopter current", [&d] {
        check(d.controller().currentModeName() == "NM_HELICOPTER", "the helicopter is current");
        checkInView(d, "helicopter");
    });
    // In this mode a left drag turns the view instead of pulling the ground, so the drag need not
    // start on terrain.
    leftDrag(d, "helicopter", false);
    // The helicopter flies while W is held, every time, and stops on Return.
    for (int round = 0; round < 3; ++round) {
        // Here the application's clock runs freely. The test only asks that the helicopter moves
        // at all, with no upper bound on the distance.
        d.add("heli W", [&d] {
            state().eye = d.camera().getPosition();
            d.key(QEvent::KeyPress, Qt::Key_W, QStringLiteral("w"));
        });
        for (int i = 0; i < 3; ++i)
            d.addUntilFrame("heli W held", [] {});
        d.addUntilFrame("heli W up", [&d] { d.key(QEvent::KeyRelease, Qt::Key_W, QStringLiteral("w")); });
        // Lets one more frame pass after the key is up. The helicopter goes on flying after the
        // release, so these steps wait for frames and not for rest.
        d.addUntilFrame("heli flies", [] {});
        d.addUntilFrame("heli flies on", [&d, round] {
            const double moved = (d.camera().getPosition() - state().eye).length();
            check(moved > 1.0, "round " + std::to_string(round + 1) + ": the helicopter flies: " + str(moved) + " m");
            // Return stops the flight. Without it the next step, which waits for rest, would run
            // into the time-out.
            d.key(QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"));
            d.key(QEvent::KeyRelease, Qt::Key_Return, QStringLiteral("\r"));
        });
        d.add("heli stopped", [&d] { checkInView(d, "helicopter_after_W"); });
    }

    // Every enabled menu entry changes something the user sees.
    d.add("menus", [&d] {
        // The object names of the entries that are driven somewhere. An entry added to a menu
        // makes the check below fail until it has a step, or a test elsewhere, and its name is put
        // in here.
        const std::set<std::string> checked
            = { "actionFullscreen", "actionStereo", "actionPlaces", "actionToolbar", "actionCompass",
                  "actionPositionDisplay", "action3DMode", "action2DMode", "actionHelicopter", "actionLookNorth",
                  "actionResetCamera", "actionQuit", "actionMeasure", "actionSaveCamera", "actionLoadCamera",
                  "actionOverviewMap", "actionSettings", "actionPrint3d", "actionLensFlares", "actionCentreMarker",
                  // driven by the height profile's own run below
                  "actionHeightProfile",
                  "actionDescription",
                  // driven by the analyses' own run below
                  "actionFlood", "actionSightAnalysis", "actionViewLine",
                  // driven by the help-window tests of the main window (tests/ui)
                  "actionManual", "actionNavigationTips", "actionImpressum", "actionVersion",
                  // driven by the description view's printing test (tests/ui)
                  "actionPrintDescription" };
        std::vector<QMenu*> menus;
        for (QAction* top : d.window().menuBar()->actions())
            if (top->menu())
                menus.push_back(top->menu());
        // The list grows while it is walked, as each submenu found is appended; an index stays
        // valid when the vector moves its storage. The inner loop runs over the list that
        // actions() returned, which is not touched by that.
        for (std::size_t i = 0; i < menus.size(); ++i)
            for (QAction* a : menus[i]->actions()) {
                if (a->menu()) {
                    menus.push_back(a->menu());
                    continue;
                }
                // Entries the user cannot choose in this scene are left out. A separator is an
                // action too, but has nothing to trigger.
                if (a->isSeparator() || !a->isVisible() || !a->isEnabled())
                    continue;
                const std::string name = a->objectName().toStdString();
                // rfind with position 0 only matches at the very beginning, so this is a test for
                // the prefix.
                if (name.rfind("actionLanguage", 0) == 0)
                    continue; // each language has a test of its own
                check(checked.count(name) == 1,
                    "the enabled menu entry " + name + " (" + a->text().toStdString() + ") is checked by this test");
            }
    });
    d.add("compass off", [&d] { actionNamed(d, "actionCompass")->trigger(); });
    // The pattern of the steps from here on: check what the previous step's trigger did, now that
    // the view rests, then trigger the next entry. Moving a step means moving its trigger along.
    d.add("compass", [&d] {
        check(!d.view().compassShown(), "Kompass hides the compass");
        d.picture("menu_compass_off");
        actionNamed(d, "actionCompass")->trigger();
    });
    d.add("osd off", [&d] {
        check(d.view().compassShown(), "Kompass shows the compass again");
        actionNamed(d, "actionPositionDisplay")->trigger();
    });
    d.add("osd", [&d] {
        const Overlay* osd = OverlayManager::instance()->getOverlay("/OSD");
        // A hidden position line may mean that the overlay is invisible or that it does not exist;
        // both are accepted.
        check(!d.view().osdVisible() && (!osd || !osd->isVisible()), "Positionsanzeige hides the position line");
        actionNamed(d, "actionPositionDisplay")->trigger();
    });
    d.add("stereo", [&d] {
        check(d.view().osdVisible(), "Positionsanzeige shows the position line again");
        actionNamed(d, "actionStereo")->trigger();
    });
    d.add("stereo on", [&d] {
        // Asks the engine's render options rather than the menu, so a check mark without effect
        // would be noticed.
        check(d.view().engine().getRenderOptions().hasFlag(RenderOptions::STEREO_RENDERING), "Stereomodus renders stereo");
        d.picture("menu_stereo");
        actionNamed(d, "actionStereo")->trigger();
    });
    d.add("lens flares", [&d] {
        check(!d.view().engine().getRenderOptions().hasFlag(RenderOptions::STEREO_RENDERING), "Stereomodus off again");
        // The entry's check mark follows the view when the menu opens.
        QMenu* view = d.window().menu("menuView");
        // The signal is sent by hand, because opening the menu for real would start its own event
        // loop. The slot that brings the check marks up to date is what is wanted here.
        QMetaObject::invokeMethod(view, "aboutToShow");
        QAction* flares = actionNamed(d, "actionLensFlares");
        check(flares->isChecked() == d.view().lensFlaresOn(), "Linsenreflexionen shows the flares' state");
        flares->trigger();
        // Compared with the entry's own check mark instead of a fixed value, as it depends on the
        // scene whether the flares are on at the start.
        check(d.view().lensFlaresOn() == flares->isChecked(), "Linsenreflexionen switches the lens flares");
        flares->trigger();
        check(d.view().lensFlaresOn() == flares->isChecked(), "Linsenreflexionen switches them back");
    });
    d.add("centre marker", [&d] {
        QAction* marker = actionNamed(d, "actionCentreMarker");
        // The state before is remembered because the test does not know the default; after two
        // triggers it has to be the same again.
        const bool before = d.view().overlays().poiMarkerShown();
        marker->trigger();
        check(d.view().overlays().poiMarkerShown() != before, "Mittelpunkt switches the centre marker");
        marker->trigger();
        check(d.view().overlays().poiMarkerShown() == before, "Mittelpunkt switches it back");
        // The marker belongs to the 3-D (point of interest) mode.
        actionNamed(d, "action3DMode")->trigger();
    });
    d.add("centre marker on", [&d] {
        // Triggered only when it is off, as the entry is a switch and a second trigger would turn
        // the marker off again.
        if (!d.view().overlays().poiMarkerShown())
            actionNamed(d, "actionCentreMarker")->trigger();
        check(d.view().overlays().poiMarkerActive(), "in the POI mode the shown marker is active");
        d.view().update();
    });
    // The marker lies on the ground at the point of interest: the pictures
    // with and without it differ there.
    d.addUntilFrame("centre marker drawn", [&d] { d.view().update(); });
    // Two frames after the marker was switched on. The picture read at a frame's begin shows the
    // frame before, so the first frame alone would not be enough.
    d.addUntilFrame("centre marker picture", [&d] {
        state().markerShown = d.lastPicture();
        d.picture("menu_centre_marker");
        actionNamed(d, "actionCentreMarker")->trigger();
        // Off at once in the state; the picture without it is again taken two frames later.
        check(!d.view().overlays().poiMarkerActive(), "Mittelpunkt switches the marker off");
        d.view().update();
    });
    d.addUntilFrame("centre marker off", [&d] { d.view().update(); });
    d.addUntilFrame("centre marker gone", [&d] {
        const auto* poi = dynamic_cast<const PoiControlMode*>(d.controller().currentMode());
        check(poi != nullptr, "the view is in the POI mode");
        if (poi && !state().markerShown.isNull()) {
            const GeodCoordd at = poi->poiPosition();
            const Datum datum = d.view().engine().getTerrains().front()->getDatum();
            const float ground = d.view().heightQuery()->getHeight(float(at.lat), float(at.lon));
            // The ground's height comes from the height query, because the mode's position is used
            // here for latitude and longitude only.
            const QPointF pixel = d.pixelOf(datum.toCartesian(at, double(ground)));
            // Two squares of 24 x 24 pixels: one about the marker's place, one in the view's
            // upper-left corner for comparison.
            const QRect around = QRect(pixel.toPoint() - QPoint(12, 12), QSize(24, 24));
            const QRect outside = QRect(QPoint(0, 0), QSize(24, 24));
            check(d.view().rect().contains(around), "the point of interest is in the view");
            const QImage& off = d.lastPicture();
            const double there = pictureDifference(state().markerShown.copy(around), off.copy(around));
            const double corner = pictureDifference(state().markerShown.copy(outside), off.copy(outside));
            // The change must be large at the marker and five times as large as in the corner. A
            // change of the whole picture, for example by terrain that arrived in between, would
            // raise both and does not pass.
            check(there > 20.0 && there > 5.0 * corner,
                "Mittelpunkt draws a marker at the point of interest (difference there " + std::to_string(there)
                    + ", in the corner " + std::to_string(corner) + ")");
        }
        actionNamed(d, "actionCentreMarker")->trigger();
        state().osdInfoType = d.view().osdInfoType();
        // Choice 2 makes the position line show the point of interest; the step after the next
        // frame compares the text.
        d.view().setOSDInfoType(2);
        d.view().update();
    });
    d.addUntilFrame("osd poi", [&d] {
        const auto* poi = dynamic_cast<const PoiControlMode*>(d.controller().currentMode());
        if (poi) {
            const GeodCoordd at = poi->poiPosition();
            const CoordinateFormating formating(
                d.view().overlays().osdHeightDatum(), d.view().osdFormat(), d.view().heightQuery());
            // The label goes through the translation, so the check holds in whichever language the
            // program runs. Only the beginning is compared, as yaw and pitch follow with changing
            // numbers.
            const QString expected = QCoreApplication::translate("OSD Display", "<POI position>") + QLatin1Char(' ')
                + formating.formatPosition(at.lat, at.lon, CoordinateFormating::separationSpaces(), 1, 0.0f);
            // The demo records flights: the view's yaw and pitch follow.
            check(d.view().overlays().osdText().startsWith(expected + QStringLiteral(" Yaw: ")),
                "the position line's POI choice shows the point of interest: "
                    + d.view().overlays().osdText().toStdString());
        }
        // A stored 0 is put back as 1; other values are restored as they were. The position line
        // then shows something for the steps that follow.
        d.view().setOSDInfoType(state().osdInfoType == 0 ? 1 : state().osdInfoType);
    });
    // Control over the terrain shows the position under the pointer; letting
    // it go, or leaving the view, hides it.
    d.add("cursor tooltip", [&d] {
        const QPoint centre(d.view().width() / 2, d.view().height() * 2 / 3);
        // Built by hand because the Driver's mouse() sends its events without modifiers.
        QMouseEvent move(QEvent::MouseMove, centre, d.view().mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
            Qt::ControlModifier);
        QApplication::sendEvent(&d.view(), &move);
        const Overlay* tip = OverlayManager::instance()->getOverlay("/OSDCursorPos");
        check(tip && tip->isVisible(), "Control over the terrain shows the cursor position");
        // The key goes straight to the view. Only the release is sent: the tooltip appeared
        // through the modifier in the move, not through a key press.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        QApplication::sendEvent(&d.view(), &release);
        check(tip && !tip->isVisible(), "letting Control go hides the cursor position");
        QMouseEvent again(QEvent::MouseMove, centre, d.view().mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
            Qt::ControlModifier);
        QApplication::sendEvent(&d.view(), &again);
        check(tip && tip->isVisible(), "Control shows it again");
        QMouseEvent plain(QEvent::MouseMove, centre, d.view().mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(&d.view(), &plain);
        check(tip && !tip->isVisible(), "a move without Control hides it");
        // Sends the same event object a second time, to have the tooltip shown once more before
        // the pointer leaves.
        QApplication::sendEvent(&d.view(), &again);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&d.view(), &leave);
        check(tip && !tip->isVisible(), "leaving the view hides it");
    });
    d.add("description", [&d] {
        auto* view = d.window().findChild<QWidget*>(QStringLiteral("descriptionView"));
        check(view != nullptr, "the window has a description view");
        QAction* description = actionNamed(d, "actionDescription");
        // The description may be shown or hidden at this point, so the check asks for a change
        // and, after the second trigger, for the old state.
        const bool before = view && view->isVisible();
        description->trigger();
        check(view && view->isVisible() != before, "Beschreibung shows or hides the description");
        description->trigger();
        check(view && view->isVisible() == before, "Beschreibung switches it back");
    });
    d.add("places", [&d] {
        state().viewWidth = d.view().width();
        actionNamed(d, "actionPlaces")->trigger();
    });
    d.add("places off", [&d] {
        check(!d.window().explorerPanel()->isVisible(), "without Orte the empty explorer panel goes");
        // The panel's tab is at least 100 pixels wide in this scene (TAB_WIDTH is 150), and the
        // view has to gain that width.
        check(d.view().width() > state().viewWidth + 100,
            "the view takes the panel's room: " + std::to_string(d.view().width()));
        int w = 0, h = 0;
        d.camera().getViewportSize(w, h);
        // The camera has to learn of the new width as well; with the old one the terrain would be
        // drawn into a part of the widget or stretched.
        check(w == d.view().width(), "the camera draws the whole wider view");
        checkInView(d, "menu_places_off");
        actionNamed(d, "actionPlaces")->trigger();
    });
    d.add("toolbar", [&d] {
        check(d.window().explorerPanel()->isVisible(), "Orte brings the panel back");
        // The width is no longer needed here, and the field keeps the toolbar's visibility as 0 or
        // 1 until the next step.
        state().viewWidth = d.window().toolBar()->isVisible();
        actionNamed(d, "actionToolbar")->trigger();
    });
    d.add("toolbar toggled", [&d] {
        check(d.window().toolBar()->isVisible() != bool(state().viewWidth), "Toolbar shows or hides the toolbar");
        actionNamed(d, "actionToolbar")->trigger();
    });
    d.add("full screen", [&d] { actionNamed(d, "actionFullscreen")->trigger(); });
    d.add("full screen on", [&d] {
        check(d.window().isFullScreen(), "Vollbildmodus shows the window full screen");
        check(!d.window().explorerPanel()->isVisible(), "full screen hides the explorer panel");
        QFrame* bar = d.view().fullScreenPart().bar();
        // The full-screen parts are asked for in the step after the trigger, when the window
        // manager has had time to resize the window.
        check(bar && bar->isVisible(), "the leave bar is shown in full screen");
        if (bar) {
            const QPoint corner = d.view().mapToGlobal(QPoint(d.view().width(), d.view().height()));
            // QRect's bottomRight() is the last pixel inside the rectangle, while the view's
            // corner is computed from width and height and lies one beyond. A bar from 0 to 99
            // ends at 99, hence the added (1, 1).
            const QPoint barCorner = bar->geometry().bottomRight() + QPoint(1, 1);
            check(barCorner == corner, "the leave bar sits at the view's bottom-right corner");
        }
        // The user clicks the bar's button.
        QPushButton* leave = bar ? bar->findChild<QPushButton*>(QStringLiteral("LeaveFullScreenButton")) : nullptr;
        check(leave && leave->isVisible(), "the bar holds the leave button");
        if (leave) {
            const QPoint centre = leave->rect().center();
            // A real press and release on the button, not its click(), so that a button covered by
            // nothing but lying outside its bar, or disabled, is treated as it would be for the
            // user's mouse event.
            QMouseEvent press(QEvent::MouseButtonPress, centre, leave->mapToGlobal(centre), Qt::LeftButton,
                Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, centre, leave->mapToGlobal(centre), Qt::LeftButton,
                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(leave, &press);
            QApplication::sendEvent(leave, &release);
        } else {
            // Without the button the menu entry ends full screen, so that the following steps
            // still find a normal window and report their own findings.
            actionNamed(d, "actionFullscreen")->trigger();
        }
    });
    d.add("3D mode", [&d] {
        check(!d.window().isFullScreen(), "the leave button ends full screen");
        check(!actionNamed(d, "actionFullscreen")->isChecked(), "Vollbildmodus is unchecked again");
        check(d.window().explorerPanel()->isVisible(), "the explorer panel is back");
        check(d.window().menuBar()->isVisible(), "the menu bar is back");
        actionNamed(d, "action3DMode")->trigger();
    });
    d.add("3D mode current", [&d] {
        check(d.controller().currentModeName() == "NM_POI", "3D-Modus makes the 3D mode current");
        // Turned away from north first, with the right drag.
        d.mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton, Qt::RightButton);
    });
    // 200 pixels to the right with the right button held turns the view about the point of
    // interest.
    d.addUntilFrame("turn", [&d] { d.mouse(QEvent::MouseMove, QPoint(300, 100), Qt::NoButton, Qt::RightButton); });
    d.addUntilFrame(
        "turned", [&d] { d.mouse(QEvent::MouseButtonRelease, QPoint(300, 100), Qt::RightButton, Qt::NoButton); });
    d.add("north", [&d] {
        const double heading = d.controller().currentMode()->headingAngle();
        // Heading is measured in radians, and north is pi here, as the check after "Nach Norden
        // ausrichten" shows. The view must first be more than 0.05 away from it, or turning north
        // would prove nothing.
        check(std::fabs(heading - M_PI) > 0.05, "the view was turned away from north: " + str(heading));
        actionNamed(d, "actionLookNorth")->trigger();
    });
    d.add("facing north", [&d] {
        const double heading = d.controller().currentMode()->headingAngle();
        // 0.02 rad is a little more than one degree.
        check(std::fabs(heading - M_PI) < 0.02, "Nach Norden ausrichten turns the view north: " + str(heading));
        checkInView(d, "menu_north");
        actionNamed(d, "actionResetCamera")->trigger();
    });
    d.add("start view", [&d] {
        const double off = (d.camera().getPosition() - state().startEye).length();
        // Measured against the eye from the very first step, after all the movements since.
        check(off < 50.0, "Startansicht brings the camera back to the start: " + str(off) + " m off");
        checkInView(d, "menu_start_view");
    });
    // Both scripts add their steps here, between the start view and the printing. They begin from
    // a camera at its start position, which the map's picture relies on.
    overviewMapScript(d);
    cameraFileScript(d);
    // Datei -> Drucken -> 3D-Map drucken: the view's frame on a PDF page.
    d.add("print", [&d] {
        const std::string pdf = (fs::current_path() / "view.pdf").string();
        // The hook takes the place of the print dialog: it sets the printer up for a PDF file and
        // answers that the user agreed. The file's name is captured by copy.
        MainWidget::setPrintDialogHook([pdf](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            return true;
        });
        QAction* print = actionNamed(d, "actionPrint3d");
        check(print->isEnabled(), "3D-Map drucken is enabled");
        const bool osdBefore = d.view().osdVisible();
        // The page is written within this call, so the file can be read in the lines below.
        print->trigger();
        MainWidget::setPrintDialogHook(nullptr);
        const std::string bytes = shellscenario::readFile(pdf);
        // A PDF file begins with these four characters. The second check looks for an image object
        // with the view's width, so an empty page would not pass.
        check(bytes.rfind("%PDF", 0) == 0, "3D-Map drucken writes the page");
        check(bytes.find("/Width " + std::to_string(d.view().width())) != std::string::npos,
            "the page holds the view's frame at its size");
        check(d.view().osdVisible() == osdBefore, "printing leaves the position line as it was");
    });
    // Extras -> Messen: the measuring tool takes the mouse; two clicks and a
    // double click on the relief measure a path, whose length is shown over
    // the view; Messen again ends the tool.
    d.add("measure", [&d] {
        QAction* measure = actionNamed(d, "actionMeasure");
        check(measure->isEnabled(), "Messen is enabled");
        // The clicks that follow must go to the tool and not drag the ground; the eye at this
        // moment is the proof for that.
        state().measureEye = d.camera().getPosition();
        measure->trigger();
    });
    d.add("measuring", [&d] {
        tools::Tool* tool = tools::ToolRegistry::instance().activeTool;
        check(tool && tool->name() == "Messen", "Messen makes the measuring tool active");
        check(OverlayManager::instance()->getOverlay("/_ToolTitle") != nullptr, "the tool's title is over the view");
        // The kind is the number the tool reports for its cursor. The view turns it into a shape,
        // which cannot be read back from the screen.
        check(tool->cursor().kind == 5, "the tool asks for the measuring cursor");
        const int w = d.view().width(), h = d.view().height();
        // Three places in the lower part of the view, where the start view shows relief. The third
        // is only moved to in this step, so the last leg is still open when the length is asked
        // for.
        const QPoint first(w / 4, h * 2 / 3), second(w * 3 / 4, h * 2 / 3), third(w * 3 / 4, h / 2);
        d.mouse(QEvent::MouseButtonPress, first, Qt::LeftButton, Qt::LeftButton);
        d.mouse(QEvent::MouseButtonRelease, first, Qt::LeftButton, Qt::NoButton);
        d.mouse(QEvent::MouseMove, second, Qt::NoButton, Qt::NoButton);
        d.mouse(QEvent::MouseButtonPress, second, Qt::LeftButton, Qt::LeftButton);
        d.mouse(QEvent::MouseButtonRelease, second, Qt::LeftButton, Qt::NoButton);
        d.mouse(QEvent::MouseMove, third, Qt::NoButton, Qt::NoButton);
    });
    d.addUntilFrame("measuring drawn", [&d] {
        // The length with the open leg to the pointer. The finished path may not be shorter than
        // that, apart from one metre.
        state().measured = d.view().tools().measuredLength();
        check(d.view().tools().measuredLength() > 100.0,
            "the path being measured has a length: " + str(d.view().tools().measuredLength()) + " m");
        d.view().update();
    });
    d.addUntilFrame("measuring shown", [&d] {
        d.picture("measure_path");
        const int w = d.view().width(), h = d.view().height();
        const QPoint third(w * 3 / 4, h / 2);
        d.mouse(QEvent::MouseButtonPress, third, Qt::LeftButton, Qt::LeftButton);
        d.mouse(QEvent::MouseButtonRelease, third, Qt::LeftButton, Qt::NoButton);
        // The toolkit's order for a double click: press, release, double click, release. The first
        // pair sets the point, the double click ends the path without adding it again.
        QMouseEvent twice(QEvent::MouseButtonDblClick, third, d.view().mapToGlobal(third), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&d.view(), &twice);
        d.mouse(QEvent::MouseButtonRelease, third, Qt::LeftButton, Qt::NoButton);
    });
    d.add("measured", [&d] {
        check(d.view().tools().measuredLength() >= state().measured - 1.0,
            "the measured path keeps its length: " + str(d.view().tools().measuredLength()) + " m");
        const Overlay* length = OverlayManager::instance()->getOverlay("/_MeasuredLength");
        check(length && length->isVisible(), "the length is shown over the view");
        // Less than a metre of movement over two clicks, a double click and the moves between.
        check(
            (d.camera().getPosition() - state().measureEye).length() < 1.0, "measuring leaves the camera where it is");
        checkInView(d, "measure_done");
        actionNamed(d, "actionMeasure")->trigger();
    });
    d.add("measure off", [&d] {
        check(tools::ToolRegistry::instance().activeTool == nullptr, "Messen again ends the measuring tool");
        // Asks for the overlay itself to be gone, not merely hidden: the name is no longer
        // registered.
        check(OverlayManager::instance()->getOverlay("/_ToolTitle") == nullptr, "the title goes with the tool");
    });
    // Extras -> Optionen: the one settings window opens on its quality
    // page; "Abbrechen" closes it and leaves the view as it was.
    d.add("settings", [&d] {
        QAction* options = actionNamed(d, "actionSettings");
        check(options->isEnabled(), "Optionen is enabled");
        options->trigger();
    });
    d.add("settings shown", [&d] {
        // Found as a child of the window by its type. After "Abbrechen" the next step finds the
        // same object again, only hidden.
        auto* dialog = d.window().findChild<SettingDialog*>();
        check(dialog && dialog->isVisible(), "Optionen shows the settings window");
        if (!dialog)
            return;
        // Row 2 is the third entry of the list, counted from 0.
        check(dialog->m_settingTypeList->currentRow() == 2, "the settings open on Darstellungsparameter");
        dialog->m_cancelButton->click();
    });
    d.add("settings closed", [&d] {
        auto* dialog = d.window().findChild<SettingDialog*>();
        check(dialog && !dialog->isVisible(), "Abbrechen closes the settings window");
        checkInView(d, "settings_cancelled");
    });
    // The placing tools: the user-object layer hands one of them a point and
    // activates it; a press, a drag and a release with the real mouse put the
    // point on the relief, the ground's height in the shape files' unit
    // (SHAPE_ZSCALE, metres in the demo) as its third coordinate, in one
    // announced batch; the tool then ends itself.
    d.add("place a point", [&d] {
        tools::ToolRegistry& registry = tools::ToolRegistry::instance();
        // The view's seven and the model placer's three (the demo offers its tab).
        const char* const names[] = { "Messen", "Benutzerpfad erzeugen", "Benutzerpfad bearbeiten",
            "Benutzer-POI erzeugen", "Benutzer-POI verschieben", "Bilder-POI erzeugen", "Bilder-POI verschieben",
            "Modell bewegen", "Modell rotieren", "Modell skalieren" };
        // The count and the names together: a tool that is registered twice, or under a new name,
        // changes one of them. Whoever adds a tool to the view has to raise the number and extend
        // the list.
        check(registry.count() == 10, "the view's seven tools and the placer's three: " + str(registry.count()));
        for (const char* name : names)
            check(registry.find(name) != nullptr, std::string("the tool ") + name + " is there");
        auto* tool = dynamic_cast<tools::POITool*>(registry.find("Benutzer-POI verschieben"));
        check(tool != nullptr, "the point-moving tool is there");
        // The tool works on this pointer until it ends at the release. The target is part of the
        // static state and stays where it is between the steps.
        tool->setTarget(&state().point);
        check(registry.activate(tool), "the point-moving tool starts");
        check(tool->cursor().kind == 8, "the tool asks for the point cursor");
        // The tree is switched off while a tool has the mouse, so the user cannot select another
        // object during the placement.
        check(d.window().shapeWidget() && !d.window().shapeWidget()->listView()->isEnabled(),
            "the layer tree waits while the tool works");
        const int w = d.view().width(), h = d.view().height();
        const QPoint from(w / 3, h * 2 / 3), to(w / 2, h * 2 / 3);
        d.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        d.mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        bool hit = false;
        // pickPoint counts rows from the bottom, hence h - y. It is asked before the release, so
        // it sees the same frame as the release below.
        state().pointGround = d.view().pickPoint(to.x(), h - to.y(), hit);
        check(hit, "the relief is under the cursor");
        d.mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    });
    d.add("point placed", [&d] {
        const PlacedPoint& point = state().point;
        check(tools::ToolRegistry::instance().activeTool == nullptr, "the tool ends at the release");
        check(d.window().shapeWidget()->listView()->isEnabled(), "the layer tree answers again");
        // At least two positions, from the press and the move or release; no batch left open; and
        // one announcement for the whole gesture, not one for each position.
        check(point.positions >= 2 && point.batches == 0 && point.announced == 1,
            "one announced batch with the moves: " + str(point.positions) + " positions, " + str(point.announced)
                + " announced");
        const Vector3f& g = state().pointGround;
        const GeodCoordd ground = Datum::sphere(6378137.0).toGeodetic(Vector3d(g.x, g.y, g.z));
        // The expected height is asked from the height file at the place of the picked point, as
        // the tool takes the ground's height there and not the height of the drawn mesh.
        const double relief = d.view().heightQuery()->getHeight(float(ground.lat), float(ground.lon));
        check(std::fabs(point.last.x - double(g.x)) < 1.0 && std::fabs(point.last.y - double(g.y)) < 1.0,
            "the point lies where the mouse let go");
        const double unit = shp::settings::zScale();
        // The third coordinate is kept in the shape files' unit. Multiplied by that unit it gives
        // metres: with a unit of 0.1 a ground of 1500 m would be stored as 15000.
        check(std::fabs(point.last.z * unit - relief) < 0.5,
            "its height is the ground's: " + str(point.last.z) + " × " + str(unit) + " for " + str(relief) + " m");
        check(QWidget::mouseGrabber() == nullptr, "the mouse is free again");
    });
    // The view the second start must restore.
    d.add("last view", [&d] { d.key(QEvent::KeyPress, Qt::Key_A, QStringLiteral("a")); });
    d.addUntilFrame("A held", [] {});
    d.addUntilFrame("A held on", [] {});
    d.addUntilFrame("A up", [&d] { d.key(QEvent::KeyRelease, Qt::Key_A, QStringLiteral("a")); });
    d.add("saved view", [&d] {
        state().eye = d.camera().getPosition();
        // 17 significant digits bring a double back exactly. The second start is another process,
        // so the eye goes through a file in the shared work folder.
        std::ofstream(fs::current_path() / "eye.txt")
            << std::setprecision(17) << state().eye.x << ' ' << state().eye.y << ' ' << state().eye.z << '\n';
        checkInView(d, "before_close");
        // The overview map hidden from the view menu stays hidden at the
        // next start.
        QAction* map = actionNamed(d, "actionOverviewMap");
        // The hidden map is part of what the second start must find again. It was shown until
        // here, so the change is made just before the close.
        check(map->isChecked() && d.view().isMapVisible(), "the overview map is shown before it is hidden");
        map->trigger();
        check(!map->isChecked() && !d.view().isMapVisible(), "Übersichtskarte hides the overview map");
    });
}

void startProgram(std::function<void(Driver&)> script)
{
    // Qt takes a plain function for its pre-routine, and a lambda with captures does not convert
    // to one. The script therefore waits in a static that the captureless lambda below can reach.
    static std::function<void(Driver&)> pending;
    pending = std::move(script);
    // The program as a user starts it, under an X server (Xvfb here).
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt calls this while the application object is being made, so the Driver has an event loop to
    // hang its timer on but no window yet. It has no owner here and lives as long as the child
    // process.
    qAddPreRoutine([] { new Driver(pending); });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    // Returns when the program has been closed by the Driver's last tick; the steps have run
    // inside this call. What a script leaves on disk can be checked after it.
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
}

[[noreturn]] void firstStart()
{
    // A fresh folder: this is the start that the others of the same test build on with their
    // prepare(false).
    prepare(true);
    startProgram(firstStartScript);
    // Read after the program has ended, so that lines written while closing are included.
    const std::string log = errorLog();
    check(log.find("Could not save LookAt") == std::string::npos, "the look-at point is saved at close: " + log);
    // Ends the child. The parent's EXPECT_EXIT wants exit code 0, so a failed check anywhere in
    // the steps has to reach it through this call.
    shellscenario::finish();
}

[[noreturn]] void secondStart()
{
    // Same folder and home as the first start, so the program finds what that one saved. Run
    // alone, without firstStart() before it in the test, this has nothing to restore.
    prepare(false);
    startProgram([](Driver& d) {
        d.add("restored", [&d] {
            std::ifstream in(fs::current_path() / "eye.txt");
            Vector3d saved;
            in >> saved.x >> saved.y >> saved.z;
            // A missing or damaged file leaves the stream in a failed state. The distance below
            // would then be measured from a vector that means nothing, so this message comes
            // first.
            check(bool(in), "the first start left its last camera");
            const double off = (d.camera().getPosition() - saved).length();
            // 30 m of tolerance for an eye that was stored and computed back, against a camera
            // that had been moved on purpose before the close.
            check(off < 30.0, "the second start restores the saved view: " + str(off) + " m off");
            // Saves the picture too, which can be laid beside "before_close" from the first start.
            checkInView(d, "second_start");
            // The entry's check mark follows the view when the menu opens.
            QMetaObject::invokeMethod(d.window().menu("menuView"), "aboutToShow");
            QAction* map = actionNamed(d, "actionOverviewMap");
            check(!d.view().isMapVisible(), "the overview map hidden before stays hidden");
            check(!map->isChecked(), "Übersichtskarte shows the map hidden");
            // Shown again for the starts that follow.
            map->trigger();
        });
        d.add("map shown again", [&d] {
            check(d.view().isMapVisible() && actionNamed(d, "actionOverviewMap")->isChecked(),
                "Übersichtskarte shows the map again");
        });
    });
    // Collected from all logs below the home, so a complaint written at the first start's close
    // would fail this as well.
    const std::string log = errorLog();
    check(log.find("Invalid Camera Position.") == std::string::npos
            && log.find("Invalid camera position") == std::string::npos,
        "no error line about the camera at the second start: " + log);
    shellscenario::finish();
}

// ---- measuring a path on the relief ----

// The measuring window of the main window.
MeasureWidget* measureWindow(Driver& d)
{
    // Found by type and name. The height profile under the list has the same object name but is of
    // another type, so the type in the search is what keeps the two apart.
    return d.window().findChild<MeasureWidget*>(QStringLiteral("messen"));
}

// Pixels of the measured line's colour (MEASURE_LINE_COLOR, magenta) below
// the view's title lines, in a picture of the view.
int measuredLinePixels(const QImage& picture)
{
    // The rows start a sixth of the height down: in a picture 480 pixels high the title lines in
    // rows 0 to 79 are left out.
    int n = 0;
    for (int y = picture.height() / 6; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Strong red and strong blue with little green. The limits leave room for the blending
            // at the line's edges.
            n += c.red() > 180 && c.blue() > 180 && c.green() < 100;
        }
    return n;
}

// What the screen shows of the view, as a user sees it (the frame's own
// read-back holds the depth pass that follows a frame while a tool is
// active).
QImage screenOfView(Driver& d)
{
    // An outside program copies the view's rectangle from the X screen into a file. What it sees
    // includes windows in front of the view, so the measuring window has to be moved out of the
    // way before.
    const QString file = QString::fromStdString((fs::current_path() / "view-on-screen.png").string());
    const QPoint at = d.view().mapToGlobal(QPoint(0, 0));
    QProcess grab;
    grab.start(QStringLiteral(VELMAROK_SCREENGRAB),
        { file, QString::number(at.x()), QString::number(at.y()), QString::number(d.view().width()),
            QString::number(d.view().height()) });
    check(grab.waitForFinished(30000) && grab.exitCode() == 0, "screengrab saves the screen");
    // A file that could not be written gives a null image, in which no line pixel is counted; the
    // check in the line above names the cause.
    return QImage(file);
}

// Clicks at the points of the view, then a double click at the last (as
// the toolkit delivers one: press, release, double click, release).
void drawPath(Driver& d, const std::string& name, const std::vector<QPoint>& at)
{
    // Three steps for each point, each of them waiting until the view rests. The tool therefore
    // sees the relief fully drawn at every click.
    for (const QPoint& p : at) {
        d.add(name + " move", [&d, p] { d.mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); });
        d.add(name + " press", [&d, p] { d.mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); });
        d.add(name + " release", [&d, p] { d.mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); });
    }
    // The list must hold at least one point. The double click follows the last point's own click,
    // so the toolkit's order is complete.
    const QPoint last = at.back();
    d.add(name + " double click", [&d, last] {
        d.mouse(QEvent::MouseButtonDblClick, last, Qt::LeftButton, Qt::LeftButton);
        d.mouse(QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
    });
}

// The metres of a figure such as "6.443 m" (digits only; NaN without).
double metresOf(const QString& figure)
{
    // The point in "6.443 m" separates thousands. Dropping all that is not a digit up to the first
    // blank gives 6443; the blank keeps digits in the unit out.
    QString digits;
    for (const QChar c : figure)
        if (c.isDigit())
            digits += c;
        else if (c == QLatin1Char(' '))
            break;
    // "n.a." has no digit and becomes NaN. Each comparison with NaN is false, so a missing figure
    // fails the check that uses it.
    return digits.isEmpty() ? std::nan("") : digits.toDouble();
}

void measureScript(Driver& d)
{
    TerrainEngineWidget& view = d.view();
    const int w = view.width(), h = view.height();
    // A bend through the middle of the view, all three points on relief in the view the first
    // start left.
    const std::vector<QPoint> path { { w / 4, h * 2 / 3 }, { w / 2, h / 2 }, { w * 3 / 4, h * 2 / 3 } };
    d.add("Messen", [&d] {
        QAction* measure = actionNamed(d, "actionMeasure");
        check(measure && measure->isEnabled(), "the view menu offers Messen");
        if (measure)
            measure->trigger();
        MeasureWidget* window = measureWindow(d);
        // Looked up again in every step, as the window is made by the menu entry and did not exist
        // when the steps were added.
        check(window && window->isVisible(), "Messen opens the measuring window");
        // Below the main window, where it covers nothing of the view.
        if (window)
            window->move(0, d.window().frameGeometry().bottom() + 40);
        // The tool and the window's check box have to agree: one shows what the mouse does, the
        // other is what the user sees.
        tools::Tool* active = tools::ToolRegistry::instance().activeTool;
        check(active && active->name() == measureToolName(), "Messen starts the measuring tool");
        check(window && window->manualCheckBox()->isChecked(), "Selber messen shows it");
    });
    // "Selber messen" off ends the tool, on starts it again.
    for (const bool on : { false, true })
        d.add("Selber messen", [&d, on] {
            // Two steps come out of this loop, first off, then on. The value is captured by copy,
            // so each step keeps its own.
            MeasureWidget* window = measureWindow(d);
            if (!window)
                return;
            QCheckBox* manual = window->manualCheckBox();
            // The click goes 8 pixels from the left edge, onto the box itself. The middle of the
            // widget may lie right of its text, where a click has no effect.
            QTest::mouseClick(manual, Qt::LeftButton, Qt::NoModifier, QPoint(8, manual->height() / 2));
            tools::Tool* active = tools::ToolRegistry::instance().activeTool;
            // Both directions in one comparison: the measuring tool is active exactly when the box
            // is on.
            check(on == (active && active->name() == measureToolName()),
                std::string("Selber messen ") + (on ? "starts" : "ends") + " the measuring tool");
            if (on)
                check(window->currentModel() == &window->ownModel(), "the window follows its own profile");
        });
    drawPath(d, "path", path);
    d.add("measured", [&d] {
        MeasureWidget* window = measureWindow(d);
        if (!window)
            return;
        check(window->isPathShown(), "the draped line is in the measure layer");
        // While the path is drawn it may be laid on the relief in coarser steps. The double click
        // does it again every 10 m, and that is the line the figures come from.
        check(window->lastStep() == 10.0f, "the double click redrapes at 10 m: " + str(window->lastStep()));
        // Three points were clicked; more than three means that points were put in between to
        // follow the relief.
        check(window->drapedLine().getNumPoints() > 3, "the line is subdivided");
        check(window->figureText(MeasureWidget::HorizontalDistance) != QStringLiteral("0 m"),
            "the horizontal distance is filled: "
                + window->figureText(MeasureWidget::HorizontalDistance).toStdString());
        check(window->figureText(MeasureWidget::StartHeight) != QStringLiteral("0 m"), "the start height is filled");
        // A slope distance is defined between two ends. With a bend in the path the window gives
        // none, and the two-point path below is its counterpart.
        check(window->figureText(MeasureWidget::SlopeDistance) == QStringLiteral("n.a."),
            "three points: no slope distance");
        check(d.view().tools().measuredLength() > 0.0, "the view's length overlay keeps the finished length");
        // The view's overlay and the table measure the same horizontal
        // distance, and say so: no more apart than the table's rounding to
        // whole metres.
        const double table = metresOf(window->figureText(MeasureWidget::HorizontalDistance));
        // The table shows whole metres, so it may be off by 0.5; the remaining 0.01 is for the
        // rounding of the comparison itself.
        check(std::fabs(d.view().tools().measuredLength() - table) <= 0.51,
            "the view's horizontal distance " + str(d.view().tools().measuredLength()) + " is the table's "
                + str(table));
        check(window->profileView()->isVisible() && window->profileView()->height() > 50,
            "the window shows the measured path's profile");
        testsupport::savePicture(window->grab().toImage(), "UserDrive_measure_window");
        d.view().update();
    });
    // A frame's picture is read when the next one begins.
    d.addUntilFrame("measured drawn", [&d] { d.view().update(); });
    // Taken from the screen, not from the Driver's last picture; see screenOfView().
    d.addUntilFrame("measured picture", [&d] {
        const QImage screen = screenOfView(d);
        testsupport::savePicture(screen, "UserDrive_measured_path");
        const int drawn = measuredLinePixels(screen);
        // A line across half the view covers far more than 30 pixels even where the relief hides
        // parts of it.
        check(drawn > 30, "the measured line is drawn in the view: " + std::to_string(drawn) + " pixels");
    });
    // A straight line of two points: its slope distance and inclination
    // are given, the slope distance no shorter than the horizontal one.
    drawPath(d, "two-point path", { { w / 3, h * 3 / 5 }, { w * 2 / 3, h / 2 } });
    d.add("two points measured", [&d] {
        MeasureWidget* window = measureWindow(d);
        if (!window)
            return;
        const QString slope = window->figureText(MeasureWidget::SlopeDistance);
        const QString inclination = window->figureText(MeasureWidget::InclinationAngle);
        check(slope != QStringLiteral("n.a.") && inclination != QStringLiteral("n.a."),
            "two points: slope distance " + slope.toStdString() + " and inclination " + inclination.toStdString());
        // The slope distance can be shorter in the table only through rounding. Both figures are
        // rounded by up to 0.5 m, so 1.0 is added before the comparison.
        check(metresOf(slope) + 1.0 >= metresOf(window->figureText(MeasureWidget::HorizontalDistance)),
            "the slope distance is no shorter than the horizontal distance");
        check(std::fabs(
                  d.view().tools().measuredLength() - metresOf(window->figureText(MeasureWidget::HorizontalDistance)))
                <= 0.51,
            "the view's horizontal distance is the table's");
    });
    // A list selection while measuring keeps the measured path.
    d.add("list selection", [&d] {
        // A click on a route in the list normally gives the window another profile to show. The
        // measured path has to win as long as the user measures.
        auto* list = d.window().findChild<shp::SHPListView*>("shapeList");
        shp::SHPListItem* route = list ? list->findItem("talabfahrt") : nullptr;
        check(route != nullptr, "the list holds the descent");
        if (!route)
            return;
        TabContainerWidget* tabs = d.window().explorerTabWidget();
        tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
        list->expandAll();
        list->scrollToItem(route);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(route).center());
        QElapsedTimer clock;
        clock.start();
        // The route's profile arrives later than the click, after some events. The loop works
        // through them for at most ten seconds, well within the step's limit.
        while (!d.view().heightProfileModel().currentProfile() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        MeasureWidget* window = measureWindow(d);
        check(window && window->isPathShown(), "the list selection keeps the measured line");
        // The window goes on with its own model, although the view's model now has the descent's
        // profile.
        check(window && window->currentModel() == &window->ownModel(), "the window stays with the measured path");
    });
    // Area mode: the next path is closed into a ring; printing is off.
    d.add("Flächenmessung", [&d] {
        MeasureWidget* window = measureWindow(d);
        if (!window)
            return;
        // Again on the round button itself, near the left edge, since a click beside the text
        // would not switch it.
        QTest::mouseClick(
            window->areaRadio(), Qt::LeftButton, Qt::NoModifier, QPoint(8, window->areaRadio()->height() / 2));
        check(window->areaRadio()->isChecked(), "area mode is on");
        check(!window->printButton()->isEnabled() && !window->previewButton()->isEnabled(), "printing is off");
    });
    drawPath(d, "ring", { { w / 3, h * 3 / 4 }, { w / 2, h / 2 }, { w * 2 / 3, h * 3 / 4 } });
    d.add("ring", [&d] {
        MeasureWidget* window = measureWindow(d);
        if (!window)
            return;
        const OGRLineString& ring = window->drapedLine();
        const int n = ring.getNumPoints();
        // Closed means that the first point comes again as the last, with exactly the same x and
        // y. Three clicks thus give at least four points.
        check(n > 3 && ring.getX(0) == ring.getX(n - 1) && ring.getY(0) == ring.getY(n - 1), "the ring is closed");
        // Any value but zero is accepted. How large the ring is on the ground depends on the view
        // that was restored.
        check(window->figureText(MeasureWidget::Area) != QString::fromUtf8("0 m²"),
            "the area is filled: " + window->figureText(MeasureWidget::Area).toStdString());
    });
    // Escape ends measuring.
    d.add("Escape", [&d] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent straight to the view and not through key(), as the last clicks went to the
        // measuring window and the focus may be there.
        QApplication::sendEvent(&d.view(), &press);
        check(tools::ToolRegistry::instance().activeTool == nullptr, "Escape ends the measuring tool");
        MeasureWidget* window = measureWindow(d);
        check(window && !window->manualCheckBox()->isChecked(), "Selber messen is unchecked");
    });
}

[[noreturn]] void measureStart()
{
    // Works on the folder that firstStart() left, so it needs that start before it in the same
    // test.
    prepare(false);
    startProgram(measureScript);
    shellscenario::finish();
}

// ---- flights to an object of the list and from the fly-to buttons ----

// Longitude and latitude of a UTM 32 north position, by OGR.
GeodCoordd geographicOf(double x, double y)
{
    OGRSpatialReference utm, wgs84;
    // 32632 is the EPSG number of UTM zone 32 north on WGS84.
    utm.importFromEPSG(32632);
    wgs84.SetWellKnownGeogCS("WGS84");
    // Fixes the order of the coordinates for both systems: east or longitude first, then north or
    // latitude. Without it GDAL 3 follows the order of each system's definition, which for WGS84
    // may be latitude first.
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> to(OGRCreateCoordinateTransformation(&utm, &wgs84));
    // Works in place: x and y go in as metres and come out as degrees, x the longitude and y the
    // latitude. The result is built with the latitude first, hence (y, x).
    to->Transform(1, &x, &y);
    return GeodCoordd(y, x);
}

// The hut on the slope east of the start view's centre, and the two places
// of the fly-to buttons.
const double kHut[2] = { 603000.0, 5203000.0 };
// The index is that of the button: 0 is "West", 1 is "Ost", as in the scene's NAME_0 and NAME_1.
// The flight to button 1 is checked against kPlaces[1].
const double kPlaces[2][2] = { { 597000.0, 5205000.0 }, { 604000.0, 5199000.0 } };

// The demo scene of the first start with a point shapefile in the list and
// a row of two fly-to buttons.
void prepareFlights()
{
    // Continues in the folder of the starts before. The demo scene there stays as it is; the scene
    // with the hut and the buttons gets a file of its own.
    prepare(false);
    // Fills GDAL's list of drivers. Before this call the name lookup below finds nothing.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    std::unique_ptr<GDALDataset> data(driver->Create("shapes/huts.shp", 0, 0, 0, GDT_Unknown, nullptr));
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    OGRLayer* layer = data->CreateLayer("huts", &utm, wkbPoint, nullptr);
    OGRFieldDefn name("NAME", OFTString);
    layer->CreateField(&name);
    OGRFeature* hut = OGRFeature::CreateFeature(layer->GetLayerDefn());
    hut->SetField("NAME", "Schutzhütte");
    OGRPoint at(kHut[0], kHut[1]);
    // SetGeometry stores a copy, so the point on the stack may go out of scope.
    hut->SetGeometry(&at);
    check(layer->CreateFeature(hut) == OGRERR_NONE, "the hut is written");
    // The layer has written the feature; the object made by CreateFeature still belongs to this
    // code and is given back here.
    OGRFeature::DestroyFeature(hut);
    // Closes the dataset, which writes the headers and the remaining records. The program opens
    // the file later and must find it complete.
    data.reset();

    std::ofstream scene("flights.tq3d");
    // The hut joins the demo's shapefiles.
    std::string demo = shellscenario::readFile("demo.tq3d");
    // The new entry is put directly behind the last shapefile line, not at the end of the file,
    // where it would belong to whatever section was opened last. The number 3 continues the list.
    const std::string routes = "SHAPEFILE_2 = areas.shp";
    const std::size_t listed = demo.find(routes);
    check(listed != std::string::npos, "the demo scene lists its shapefiles");
    // The developer's file menu holds "Lade Shapefile".
    demo.insert(listed + routes.size(), "\nSHAPEFILE_3 = huts.shp\nRENDER_OPTIONS_MENU = 1");
    // Ten significant digits keep a latitude such as 46.98765432 to about a millimetre. With the
    // default of six it would read 46.9877, up to some five metres off.
    scene << std::setprecision(10) << demo
          << "\n[FLASH_BUTTONS]\nNAME_0 = West\nNAME_1 = Ost\nFLYTO_DISTANCE_0 = 800\nFLYTO_DISTANCE_1 = 800\n";
    // Writes the place and the direction of each button. The names are in the text above, so both
    // have to be extended together for a third one.
    for (int i = 0; i < 2; ++i) {
        const GeodCoordd place = geographicOf(kPlaces[i][0], kPlaces[i][1]);
        scene << "FLYTO_POSITION_" << i << " = (" << place.lat << ", " << place.lon << ", 0)\n"
              << "FLYTO_ROTATION_" << i << " = (0, 30, 0)\n";
    }
}

// The terrain point at the view's centre is within tolerance of the place.
void checkCentredOn(Driver& d, const GeodCoordd& place, const std::string& what)
{
    bool hit = false;
    // The middle of the view is where a flight has to bring its target. What is picked there is
    // terrain, so the comparison leaves the height out.
    const Vector3d centre = d.pointAt(d.view().width() / 2, d.view().height() / 2, hit);
    check(hit, what + ": terrain at the view's centre");
    const GeodCoordd seen = d.view().getDatum().toGeodetic(centre);
    // Metres on the sphere, north and east.
    const double north = (seen.lat - place.lat) * M_PI / 180.0 * 6378137.0;
    // A degree of latitude is about 111,319 m on this sphere. A degree of longitude shrinks with
    // the cosine of the latitude, at 47 degrees to about 75,900 m, so it needs the extra factor.
    const double east = (seen.lon - place.lon) * M_PI / 180.0 * 6378137.0 * std::cos(place.lat * M_PI / 180.0);
    const double off = std::hypot(north, east);
    // 60 m around the place. The flight aims at a point on the height file, and the picked one
    // lies on the drawn mesh.
    check(off < 60.0, what + ": the view's centre is " + str(off) + " m from it");
}

// A click, then the second press with the double click, then its release,
// on the entry of the places tab's list that the name search finds.
void doubleClickListEntry(Driver& d, const char* name)
{
    // The list is found again by its object name, and the entry by the name search that the user
    // has too.
    auto* list = d.window().findChild<shp::SHPListView*>("shapeList");
    shp::SHPListItem* item = list ? list->findItem(QString::fromUtf8(name)) : nullptr;
    check(item != nullptr, std::string("the list holds ") + name);
    if (!item)
        return;
    TabContainerWidget* tabs = d.window().explorerTabWidget();
    // The tab must be in front and the branches open, or the entry has no rectangle on the screen
    // to click at.
    tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
    list->expandAll();
    list->scrollToItem(item);
    const QRect where = list->visualItemRect(item);
    // The full order of events of a double click. A tree that acts on the first click, selecting
    // the entry, has to cope with that before the flight starts.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
}

// After the flight to the demo's "Almsee": the view's centre on the lake,
// the camera FLYTO_DISTANCE from it and as high above it, looking down on
// it, and its pin (made by makeshapes: 450 m tall on a pole of 700 m)
// whole in the view, opaque and no larger than a third of the view.
void checkPinSeenWhole(Driver& d)
{
    const GeodCoordd lake = geographicOf(605500.0, 5203000.0);
    checkCentredOn(d, lake, "after the flight to Almsee");
    HeightQuery* heights = d.view().heightQuery();
    // Without a height query the ground is taken as 0, and the checks of the heights below then
    // fail with their numbers.
    const double ground = heights ? heights->getHeight(float(lake.lat), float(lake.lon)) : 0.0;
    const Datum datum = d.view().getDatum();
    const Vector3d foot = datum.toCartesian(lake, ground);
    // The pole's top, where the pin stands; the pin's own top is 450 m higher, at 1150 m above the
    // ground.
    const Vector3d tip = datum.toCartesian(lake, ground + 700.0);
    const Vector3d top = datum.toCartesian(lake, ground + 700.0 + 450.0);
    // Read from the same setting the program uses, so the limits follow when the scene's value
    // changes.
    const double flyTo = keys::flyToDistance.get();
    const Vector3d eye = d.camera().getPosition();
    const double distance = (eye - foot).length();
    // Above the lake by FLYTO_DISTANCE over the camera's lowest height
    // there, which lies above the ground.
    check(distance > 0.9 * flyTo && distance < 2.5 * flyTo,
        "the camera is " + str(distance) + " m from Almsee, FLYTO_DISTANCE " + str(flyTo));
    double lat = 0.0, lon = 0.0, height = 0.0;
    datum.cartesianToGeodetic(eye, lat, lon, height);
    // More than half of the distance as height: a camera that came in flat over the lake would
    // look at the pin from the side and might have a ridge in between.
    check(height - ground > 0.5 * flyTo, "the camera is " + str(height - ground) + " m above the lake");

    const QRectF view(0.0, 0.0, d.view().width(), d.view().height());
    const QPointF footAt = d.pixelOf(foot), tipAt = d.pixelOf(tip), topAt = d.pixelOf(top);
    // The foot and the top together enclose the whole thing, so nothing between them has to be
    // tested.
    check(view.contains(footAt) && view.contains(topAt),
        "the pin and its pole are in the view: foot " + str(footAt.x()) + "," + str(footAt.y()) + ", top "
            + str(topAt.x()) + "," + str(topAt.y()));
    // The pin faces the camera: its size on screen is that of 450 m at its
    // distance.
    const double focal = view.height() / 2.0 / std::tan(d.camera().getFieldOfView() * M_PI / 360.0);
    // The focal length is in pixels: half the view's height divided by the tangent of half the
    // opening angle. With 480 pixels and 45 degrees it is about 579; the pin's 450 m seen from
    // 2000 m are then about 130 pixels, below the limit of 160.
    const double size = 450.0 / (eye - tip).length() * focal;
    check(size < view.height() / 3.0, "the pin is " + str(size) + " pixels tall, less than a third of the view");
    const QImage& picture = d.lastPicture();
    // Counts clearly red pixels in a box that reaches from the pole's foot to the pin's top, with
    // a fifth of the pin's size added above and below.
    int red = 0;
    // Between the pole's foot and the pin's top, as wide as the pin is tall.
    const QRect box = QRectF(QPointF(tipAt.x() - size, std::min(topAt.y(), footAt.y()) - 0.2 * size),
        QPointF(tipAt.x() + size, std::max(topAt.y(), footAt.y()) + 0.2 * size))
                          .toRect();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (picture.rect().contains(x, y)) {
                const QRgb c = picture.pixel(x, y);
                red += qRed(c) > 170 && qGreen(c) < 90 && qBlue(c) < 90;
            }
    // A tenth of the square around the pin has to be red: at 130 pixels that is 1690 pixels. A
    // half transparent or wrongly blended pin would not reach the brightness.
    check(
        red > 0.1 * size * size, "the pin is drawn opaque: " + str(red) + " bright red pixels of " + str(size * size));
    // The yellow frame goes onto a copy that is saved for the eye. The last picture itself stays
    // as it is.
    QImage marked = picture.copy();
    QPainter painter(&marked);
    painter.setPen(QPen(Qt::yellow, 2));
    painter.drawRect(box);
    painter.end();
    testsupport::savePicture(marked, "UserDrive_flight_to_almsee");
}

// ---- the layer tree ----

struct LayerTreeRun {
    // Pictures with the group on and off, taken by different steps and compared around the pixel
    // stored beside them. Those of the hut and those of the lake are kept apart.
    QImage shown;
    QImage hidden;
    QPointF hut;
    QImage lakeShown;
    QImage lakeHidden;
    QPointF lake;
    // The texts of the message boxes that the broken shapefile raised, filled by the dialog hook.
    std::vector<std::string> messages;
};

LayerTreeRun& layerTreeRun()
{
    static LayerTreeRun run;
    return run;
}

// The one place where the tree is looked up by its object name. A failure is recorded each time it
// is missing, and null is returned, which most callers test.
shp::SHPListView* layerTree(Driver& d)
{
    auto* list = d.window().findChild<shp::SHPListView*>("shapeList");
    check(list != nullptr, "the places tab holds the layer tree");
    return list;
}

// A real click on the item's check box.
void clickBox(shp::SHPListView* list, QTreeWidgetItem* item)
{
    // An entry outside the visible part of the list has no usable rectangle, so it is scrolled to
    // first.
    list->scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    // The style only gives a rectangle for the check box if the option says that the entry has
    // one.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    // Asks the style where the box is, so the click hits it whatever the theme, the indentation or
    // the font size.
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
}

// The mean difference of the two pictures in a square around the point.
double differenceAround(const QImage& a, const QImage& b, QPointF at, int half)
{
    // A square of twice half in each direction, cut at the picture's edge. With half = 60 it has
    // 120 x 120 pixels.
    const QRect square = QRect(at.toPoint() - QPoint(half, half), QSize(2 * half, 2 * half)).intersected(a.rect());
    // A point outside the picture gives 0, no difference. A check that expects a change then
    // fails, as it should when the object was not in view.
    if (square.isEmpty())
        return 0.0;
    return pictureDifference(a.copy(square), b.copy(square));
}

// The demo's hut stands in the group "Hütten" of the layer tree: seen from
// the start view, a click on the group's box hides it on the relief, a
// second shows it again; so do the lakes of the group "Seen". Then
// "Lade Shapefile" with a file that is no shapefile names it in a message.
// The object entry at a path of the layer tree ("/Seen/Almsee"), if any.
shp::SHPObjectItem* objectItem(shp::SHPListView* list, const char* path)
{
    // Null for a missing list, a missing entry and an entry that is a group and holds no object.
    // The path starts with one slash and uses the names as the tree shows them, umlauts included.
    return list ? dynamic_cast<shp::SHPObjectItem*>(list->findItemByPath(QString::fromUtf8(path))) : nullptr;
}

// A real click on the check box of the entry at a path, if it is there.
void clickEntryBox(shp::SHPListView* list, const char* path)
{
    // Does nothing when the entry is not there. The step that follows checks the state and reports
    // it.
    if (QTreeWidgetItem* entry = list ? list->findItemByPath(QString::fromUtf8(path)) : nullptr)
        clickBox(list, entry);
}

void layerTreeScript(Driver& d)
{
    d.add("huts group", [&d] {
        shp::SHPListView* list = layerTree(d);
        if (!list)
            return;
        // The group and the hut are different types of entry: the group only has a switch, the hut
        // also holds the object that is drawn.
        auto* group = dynamic_cast<shp::SHPListItem*>(list->findItemByPath(QString::fromUtf8("/Hütten")));
        auto* hut = dynamic_cast<shp::SHPObjectItem*>(list->findItemByPath(QString::fromUtf8("/Hütten/Hütte am Grat")));
        check(group && hut && hut->object(), "the demo's hut stands in the group Hütten");
        check(list->findItemByPath(QString::fromUtf8("/Touren/Panoramaweg")) != nullptr,
            "the demo's tour stands in the group Touren");
        if (!group || !hut || !hut->object())
            return;
        // The starting state is checked, because the click below is a toggle: from a hidden group
        // it would show the hut, and the comparison of the pictures would be the wrong way round.
        check(group->isOn() && hut->object()->isVisible(), "the huts are shown at the start");
        TabContainerWidget* tabs = d.window().explorerTabWidget();
        tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
        list->expandAll();
        d.view().update();
    });
    d.add("hut shown", [&d] {
        const GeodCoordd hut = geographicOf(603500, 5209000);
        HeightQuery* heights = d.view().heightQuery();
        const double height = heights ? heights->getHeight(float(hut.lat), float(hut.lon)) : 0.0;
        // The middle of the pin on its pole, which stands 700 m high.
        layerTreeRun().hut = d.pixelOf(d.view().getDatum().toCartesian(hut, height + 350.0));
        // Copied, as the Driver's picture is replaced with the next frame.
        layerTreeRun().shown = d.lastPicture().copy();
        d.picture("layer_tree_hut_shown");
        shp::SHPListView* list = layerTree(d);
        clickEntryBox(list, "/Hütten");
    });
    // The pin fades out over a few frames after the click.
    for (int i = 0; i < 15; ++i)
        d.addUntilFrame("hut fading out", [&d] { d.view().update(); });
    // The fifteen steps before each ask for one more frame, so the fading is over when the picture
    // is taken. A longer fade in the program needs more of them.
    d.addUntilFrame("hut hidden", [&d] {
        shp::SHPListView* list = layerTree(d);
        auto* group
            = list ? dynamic_cast<shp::SHPListItem*>(list->findItemByPath(QString::fromUtf8("/Hütten"))) : nullptr;
        auto* hut = list
            ? dynamic_cast<shp::SHPObjectItem*>(list->findItemByPath(QString::fromUtf8("/Hütten/Hütte am Grat")))
            : nullptr;
        // Follows the click through all its layers: the group's box, the hut's own box, and the
        // object's visibility on the relief.
        check(group && !group->isOn() && hut && !hut->isOn() && !hut->object()->isVisible(),
            "a click on the group's box switches the group and its hut off and hides the hut");
        layerTreeRun().hidden = d.lastPicture().copy();
        d.picture("layer_tree_hut_hidden");
        // Only the surroundings of the pin are compared. Elsewhere other pins of the same group
        // disappear too, and that would not tell whether this one did.
        const double change = differenceAround(layerTreeRun().shown, layerTreeRun().hidden, layerTreeRun().hut, 60);
        check(change > 0.5, "the hut's pin is gone from the relief: difference " + str(change));
        // The second click, which brings the hut back. It needs the group to be still where it was
        // in the tree.
        if (group)
            clickBox(list, group);
    });
    for (int i = 0; i < 15; ++i)
        d.addUntilFrame("hut fading in", [&d] { d.view().update(); });
    d.addUntilFrame("hut shown again", [&d] {
        shp::SHPListView* list = layerTree(d);
        auto* hut = objectItem(list, "/Hütten/Hütte am Grat");
        check(hut && hut->isOn() && hut->object()->isVisible(), "a second click shows the hut again");
        d.picture("layer_tree_hut_shown_again");
        const double back = differenceAround(layerTreeRun().shown, d.lastPicture(), layerTreeRun().hut, 60);
        const double gone = differenceAround(layerTreeRun().shown, layerTreeRun().hidden, layerTreeRun().hut, 60);
        // The picture has to be nearer to the first one than half the difference that hiding made.
        // Asking for equality would fail on small changes in the terrain's detail.
        check(back < gone / 2, "the hut is drawn again where it stood: " + str(back) + " against " + str(gone));
    });
    // The lakes (polygons of the demo's areas) in the group "Seen": a
    // click on the group's box takes them off the relief, a second brings
    // them back.
    d.add("lakes shown", [&d] {
        shp::SHPListView* list = layerTree(d);
        auto* lake = objectItem(list, "/Seen/Almsee");
        check(lake && lake->object() && lake->object()->isVisible(), "the demo's lake is shown in the group Seen");
        // The lake in front of the valley, seen whole from the start view.
        const GeodCoordd at = geographicOf(598200, 5201200);
        HeightQuery* heights = d.view().heightQuery();
        const double height = heights ? heights->getHeight(float(at.lat), float(at.lon)) : 0.0;
        // A lake lies flat on the ground, so its pixel is taken at the ground's height and without
        // the pole that a pin has.
        layerTreeRun().lake = d.pixelOf(d.view().getDatum().toCartesian(at, height));
        layerTreeRun().lakeShown = d.lastPicture().copy();
        d.picture("layer_tree_lakes_shown");
        clickEntryBox(list, "/Seen");
    });
    // Three frames are waited for here, not fifteen: a polygon is switched, it does not fade.
    for (int i = 0; i < 3; ++i)
        d.addUntilFrame("lakes going", [&d] { d.view().update(); });
    d.addUntilFrame("lakes hidden", [&d] {
        shp::SHPListView* list = layerTree(d);
        auto* lake = objectItem(list, "/Seen/Almsee");
        check(lake && !lake->isOn() && !lake->object()->isVisible(), "a click on the box of Seen hides the lakes");
        layerTreeRun().lakeHidden = d.lastPicture().copy();
        d.picture("layer_tree_lakes_hidden");
        // A smaller square than for the hut, 24 x 24 pixels, so that it stays inside the lake's
        // surface.
        const double change
            = differenceAround(layerTreeRun().lakeShown, layerTreeRun().lakeHidden, layerTreeRun().lake, 12);
        check(change > 0.5, "the lake is gone from the relief: difference " + str(change));
        clickEntryBox(list, "/Seen");
    });
    for (int i = 0; i < 3; ++i)
        d.addUntilFrame("lakes coming", [&d] { d.view().update(); });
    d.addUntilFrame("lakes shown again", [&d] {
        shp::SHPListView* list = layerTree(d);
        auto* lake = objectItem(list, "/Seen/Almsee");
        check(lake && lake->isOn() && lake->object()->isVisible(), "a second click shows the lakes again");
        d.picture("layer_tree_lakes_shown_again");
        const double back = differenceAround(layerTreeRun().lakeShown, d.lastPicture(), layerTreeRun().lake, 12);
        const double gone
            = differenceAround(layerTreeRun().lakeShown, layerTreeRun().lakeHidden, layerTreeRun().lake, 12);
        check(back < gone / 2, "the lake is drawn again: " + str(back) + " against " + str(gone));
    });
    // A click on the hut's entry selects it: the hut is drawn in its
    // selection look on the relief, the tree's other entries stay plain.
    d.add("hut selected in the tree", [&d] {
        shp::SHPListView* list = layerTree(d);
        QTreeWidgetItem* hut = list ? list->findItemByPath(QString::fromUtf8("/Hütten/Hütte am Grat")) : nullptr;
        check(hut != nullptr, "the hut's entry is in the tree");
        if (!hut)
            return;
        list->scrollToItem(hut);
        const QRect where = list->visualItemRect(hut);
        check(where.isValid() && list->isVisible(), "the hut's entry is shown in the places tab");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
    });
    for (int i = 0; i < 5; ++i)
        d.addUntilFrame("hut drawn selected", [&d] { d.view().update(); });
    d.addUntilFrame("hut in its selection look", [&d] {
        shp::SHPListView* list = layerTree(d);
        auto* hut = objectItem(list, "/Hütten/Hütte am Grat");
        // The entry is selected and the object carries selection state 1, the one that stands for
        // a direct selection in this file's checks.
        check(hut && hut->isSelected() && hut->object() && hut->object()->getSelectionState() == 1,
            "the hut clicked in the tree is marked selected");
        auto* places = d.window().findChild<QWidget*>("places");
        shp::SHPWidget* shapes = d.window().shapeWidget();
        check(places && shapes && places->isAncestorOf(shapes) && shapes->isVisible() && shapes->isAncestorOf(list),
            "the places tab holds the shape widget with its tree");
        QWidget* profile = shapes ? shapes->heightProfilePanel() : nullptr;
        check(profile && d.window().explorerPanel()->isAncestorOf(profile),
            "the height profile panel stands in the explorer panel below the tabs");
        d.picture("layer_tree_hut_selected");
        // The limit is lower than for hiding, 0.2 instead of 0.5, as the selection changes the
        // pin's look and not its presence.
        const double change = differenceAround(layerTreeRun().shown, d.lastPicture(), layerTreeRun().hut, 60);
        check(change > 0.2, "the selected hut is drawn otherwise than before: difference " + str(change));
        // Takes the window from the screen, so the tree, the tabs and the relief are on one
        // picture.
        testsupport::savePicture(QGuiApplication::primaryScreen()->grabWindow(d.window().winId()).toImage(),
            "UserDrive_hut_selected_window");
    });
    d.add("load broken shapefile", [&d] {
        const std::string broken = (fs::current_path() / "kaputt.shp").string();
        // The stream closes with this statement, and the file is on disk before the menu entry
        // asks for it.
        std::ofstream(broken) << "no shapefile";
        // The list has its own hooks for the file dialog and for running a dialog, apart from the
        // program-wide ones used by the camera steps.
        shp::SHPListView::setFileDialogHook([broken](bool, QWidget*, const QString&, const QString&, const QString&) {
            return QString::fromStdString(broken);
        });
        shp::SHPListView::setDialogRunner([](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            layerTreeRun().messages.push_back(box ? box->text().toStdString() : dialog.objectName().toStdString());
            // The message box is shown just long enough for a picture and hidden again. It is not
            // run, so the answer OK is returned without waiting for a click.
            dialog.show();
            QApplication::processEvents();
            testsupport::savePicture(dialog.grab().toImage(), "UserDrive_load_broken_shapefile_message");
            dialog.hide();
            return int(QMessageBox::Ok);
        });
        QAction* load = actionNamed(d, "actionLoadShapefile");
        check(load && load->isEnabled(), "Lade Shapefile is enabled");
        if (load)
            load->trigger();
        const auto& messages = layerTreeRun().messages;
        // Exactly one message, and it names the file. Without the name the user could not tell
        // which of several files was refused.
        check(messages.size() == 1 && messages[0].find("kaputt.shp") != std::string::npos,
            "the broken file is named in a message: " + (messages.empty() ? std::string("(none)") : messages[0]));
        // Both hooks are taken off, so that a later dialog of the list is not answered silently
        // with the broken file.
        shp::SHPListView::setFileDialogHook(nullptr);
        shp::SHPListView::setDialogRunner(nullptr);
    });
}

[[noreturn]] void flightsStart()
{
    prepareFlights();
    // Static, so that the second lambda can call it without capturing it.
    static std::function<void(Driver&)> script = [](Driver& d) {
        d.add("hut double click", [&d] {
            auto* list = d.window().findChild<shp::SHPListView*>("shapeList");
            check(list != nullptr, "the places tab holds the shape list");
            if (!list)
                return;
            // The demo's own points hold another hut ("Hütte am Grat").
            shp::SHPListItem* hut = list->findItem("schutzhüt");
            check(hut != nullptr, "the name search finds the hut");
            if (!hut)
                return;
            TabContainerWidget* tabs = d.window().explorerTabWidget();
            tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
            list->expandAll();
            list->scrollToItem(hut);
            // Taken after the scrolling and the opening of the branches, as both move the entries.
            const QRect where = list->visualItemRect(hut);
            check(where.isValid() && list->isVisible(), "the hut's entry is shown");
            // A click, then the second press with the double click, then its release.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
        });
        d.add("at the hut", [&d] {
            const GeodCoordd hut = geographicOf(kHut[0], kHut[1]);
            // The step waited for rest, so the flight is over; the place in the middle of the view
            // is compared in metres.
            checkCentredOn(d, hut, "after the flight to the hut");
            // The hut is not drawn yet: the picture marks where it stands.
            HeightQuery* heights = d.view().heightQuery();
            const double height = heights ? heights->getHeight(float(hut.lat), float(hut.lon)) : 0.0;
            const QPointF at = d.pixelOf(d.view().getDatum().toCartesian(hut, height));
            // The circle marks the computed place in a copy of the picture, for whoever looks at
            // the saved file.
            QImage marked = d.lastPicture().copy();
            QPainter painter(&marked);
            painter.setPen(QPen(Qt::red, 3));
            painter.drawEllipse(at, 12.0, 12.0);
            painter.end();
            testsupport::savePicture(marked, "UserDrive_flight_to_hut");
        });
        d.add("Almsee double click", [&d] { doubleClickListEntry(d, "Almsee"); });
        d.add("at Almsee", [&d] { checkPinSeenWhole(d); });
        d.add("button Ost", [&d] {
            auto* row = d.window().findChild<FlashButtonManager*>();
            // The scene file has exactly two buttons. The count is tested again below before one
            // of them is asked for by its index.
            check(row && row->isVisible() && row->buttonCount() == 2, "the row of two fly-to buttons is shown");
            if (!row || row->buttonCount() < 2)
                return;
            check(row->geometry().top() <= d.view().geometry().top(), "the row stands over the view");
            // Index 1 is the button "Ost".
            QTest::mouseClick(row->button(1), Qt::LeftButton, Qt::NoModifier, row->button(1)->rect().center());
        });
        d.add("at Ost", [&d] {
            checkCentredOn(d, geographicOf(kPlaces[1][0], kPlaces[1][1]), "after the button Ost");
            // After a flight the user has to be in the mode that turns around the target, whatever
            // mode was active before.
            check(d.controller().currentModeName() == "NM_POI", "the point-of-interest mode after the button's flight");
            d.picture("flash_button_ost");
            // The screen as the user sees it, the row over the view.
            testsupport::savePicture(QGuiApplication::primaryScreen()->grabWindow(d.window().winId()).toImage(),
                "UserDrive_flash_buttons_window");
        });
    };
    // The tree's steps come first, because they compare pictures from one camera position. The
    // flights after them move the camera.
    static std::function<void(Driver&)> withLayerTree = [](Driver& d) {
        layerTreeScript(d);
        script(d);
    };
    // The same way into the program as in startProgram(), but with the scene flights.tq3d on the
    // command line.
    static std::function<void(Driver&)> pending;
    pending = withLayerTree;
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new Driver(pending); });
    auto [argc, argv] = shellscenario::commandLine({ "flights.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

// ---- the height profile of a route ----

// The demo's descent ("Talabfahrt") picked in the list (and flown to); a
// left click on its third vertex in the 3-D view puts the profile's
// position there; the camera is then put half way along the route's follow
// path, looking along the route.
[[noreturn]] void profileStart()
{
    prepare(false);
    // UTM 32 coordinates of the route's third vertex, static so that the captureless script can
    // read them.
    static const double kBend[2] = { 601200.0, 5206900.0 };
    static std::function<void(Driver&)> script = [](Driver& d) {
        d.add("route in the list", [&d] {
            auto* list = d.window().findChild<shp::SHPListView*>("shapeList");
            check(list != nullptr, "the places tab holds the shape list");
            if (!list)
                return;
            shp::SHPListItem* route = list->findItem("talabfahrt");
            check(route != nullptr, "the name search finds the descent");
            if (!route)
                return;
            TabContainerWidget* tabs = d.window().explorerTabWidget();
            tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
            // The branches are opened before the entry is scrolled to; in a closed branch it would
            // have no place in the list.
            list->expandAll();
            list->scrollToItem(route);
            const QRect where = list->visualItemRect(route);
            check(where.isValid() && list->isVisible(), "the descent's entry is shown");
            // A click picks it; the double click flies to it, so that it is
            // in view.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
        });
        d.add("click on the route", [&d] {
            HeightProfileModel& model = d.view().heightProfileModel();
            QElapsedTimer clock;
            clock.start();
            // The profile is computed after the selection and arrives through the event loop. The
            // wait ends after ten seconds at the latest, and the check below says so.
            while (!model.currentProfile() && clock.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            HeightProfileData* profile = model.currentProfile();
            check(profile != nullptr, "the descent's profile arrived");
            if (!profile)
                return;
            check(profile->name() == L"Talabfahrt", "the profile is the descent's");
            // One sample per vertex of the route, which also makes the index of the bend known:
            // the third vertex is sample 2.
            check(profile->groundDistance().size() == 6,
                "six samples, one per vertex: " + std::to_string(profile->groundDistance().size()));
            const GeodCoordd bend = geographicOf(kBend[0], kBend[1]);
            HeightQuery* heights = d.view().heightQuery();
            const double height = heights ? heights->getHeight(float(bend.lat), float(bend.lon)) : 0.0;
            const QPointF at = d.pixelOf(d.view().getDatum().toCartesian(bend, height));
            const QPoint pixel = at.toPoint();
            // The double click before flew to the route; had that failed, the pixel would lie
            // outside and the click would go nowhere.
            check(
                d.view().rect().contains(pixel), "the route's bend is in view at " + str(at.x()) + ", " + str(at.y()));
            QImage marked = d.lastPicture().copy();
            QPainter painter(&marked);
            painter.setPen(QPen(Qt::red, 3));
            painter.drawEllipse(at, 12.0, 12.0);
            painter.end();
            testsupport::savePicture(marked, "UserDrive_profile_click_on_route");
            // A press and a release at the same pixel, without a move between them, is a click and
            // not a drag of the ground.
            d.mouse(QEvent::MouseButtonPress, pixel, Qt::LeftButton, Qt::LeftButton);
            d.mouse(QEvent::MouseButtonRelease, pixel, Qt::LeftButton, Qt::NoButton);
            // The distance along the ground from the route's start to its third vertex, counted
            // from 0.
            const double expected = profile->groundDistance()[2];
            // The click is only as exact as the pixel: at this distance one pixel can be many
            // metres, so 60 m are allowed.
            check(std::fabs(model.currentPathPosition() - expected) < 60.0,
                "the click puts the position at the bend: " + str(model.currentPathPosition()) + " m, the bend at "
                    + str(expected) + " m");
        });
        d.add("camera half way", [&d] {
            HeightProfileModel& model = d.view().heightProfileModel();
            HeightProfileData* profile = model.currentProfile();
            CartesianPathCameraPath* path = profile ? profile->getCameraPath() : nullptr;
            check(path != nullptr, "the descent has a follow path");
            if (!path)
                return;
            // The position is given on the follow path, which has a length of its own and is not
            // the ground distance of the profile.
            model.moveCameraToPathPosition(path->length() / 2);
        });
        d.add("on the follow path", [&d] {
            HeightProfileData* profile = d.view().heightProfileModel().currentProfile();
            CartesianPathCameraPath* path = profile ? profile->getCameraPath() : nullptr;
            if (!path)
                return;
            // Position and target of the camera at this distance. The same call is behind the
            // movement, so the eye has to match to the metre.
            const CameraPair pair = path->pairAtDistance(path->length() / 2);
            const Vector3d eye = d.camera().getPosition();
            check((eye - pair.position).length() < 1.0,
                "the eye is on the follow path: " + str((eye - pair.position).length()) + " m off");
            // The direction straight up at the eye's place. On the globe it is different at each
            // point, so a fixed z axis cannot be used.
            const Vector3d up = d.view().getDatum().upVector(
                d.view().getDatum().toGeodetic(eye).lat, d.view().getDatum().toGeodetic(eye).lon);
            // Takes the part along the vertical out of a direction and scales the rest to length
            // 1. Comparing such directions leaves the camera's downward tilt out of it.
            auto horizontal = [&up](const Vector3d& v) { return (v - up * v.dot(up)).normalized(); };
            const Vector3d looking = d.camera().getViewDirection().normalized();
            // A cosine above 0.99 is an angle below about 8 degrees.
            check(looking.dot((pair.target - pair.position).normalized()) > 0.99,
                "the camera looks at the path's target");
            // The route's own direction there: from a little before to a
            // little after on the followed line.
            const Vector3d along = path->pairAtDistance(path->length() / 2 + 50).target
                - path->pairAtDistance(path->length() / 2 - 50).target;
            // The route's direction comes from 50 m before to 50 m behind the middle. A cosine
            // above 0.7 allows about 45 degrees, since a winding route does not run straight where
            // the camera looks.
            check(horizontal(looking).dot(horizontal(along)) > 0.7, "the camera looks along the route");
            check(d.terrainShare() > 0.3, "terrain in view from the follow path");
            d.picture("profile_camera_half_way");
        });
        d.add("Pfad nachfliegen", [&d] {
            auto* list = d.window().findChild<shp::SHPListView*>("shapeList");
            shp::SHPListItem* route = list ? list->findItem("talabfahrt") : nullptr;
            check(route != nullptr, "the descent is still listed");
            if (!route)
                return;
            list->scrollToItem(route);
            const QPoint at = list->visualItemRect(route).center();
            // The entry's menu runs its own loop: the entry is clicked from there.
            bool chosen = false, looked = false;
            // Opening the menu blocks the step inside the menu's own event loop. The Driver's
            // timer is not re-entered while its handler still runs, so a separate timer, started
            // before the click, has to work the menu.
            QTimer::singleShot(300, [&chosen, &looked] {
                looked = true;
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                for (QAction* action : menu->actions())
                    if (action->text() == QStringLiteral("Pfad nachfliegen")) {
                        chosen = true;
                        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                        return;
                    }
                // Without the wanted entry the menu is closed, or its loop would hold the step
                // until the alarm.
                menu->close();
            });
            // The right button selects the entry; the platform then sends the
            // menu's event, as after a real press.
            QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, at);
            // looked tells whether the menu's loop has already run during the mouse click. If not,
            // the event the platform would send is sent by hand.
            if (!looked) {
                QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
                QApplication::sendEvent(list->viewport(), &menuEvent);
            }
            check(chosen, "the descent's menu offers \"Pfad nachfliegen\"");
        });
        // Waits only for a frame: during the flight the view does not come to rest.
        d.addUntilFrame("following the descent", [&d] {
            // Well into the flight, past the way in from where the camera was.
            auto following = [&d]() -> FollowPathControlMode* {
                return dynamic_cast<FollowPathControlMode*>(d.controller().currentMode());
            };
            QElapsedTimer clock;
            clock.start();
            // Until 40 percent of the path is flown, at most 30 seconds. The mode is asked for
            // anew in each pass, as it can change while events are handled.
            while (clock.elapsed() < 30000
                && !(following() && following()->flightTime() > 0.4 * following()->pathLength()))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Kept for the comparisons below, where it is always set against the current mode
            // before it is used in the loop.
            FollowPathControlMode* mode = following();
            check(mode != nullptr, "the camera follows the descent: mode " + d.controller().currentModeName());
            if (!mode)
                return;
            const Datum datum = d.view().getDatum();
            const Vector3d eye = d.camera().getPosition();
            const GeodCoordd below = datum.toGeodetic(eye);
            HeightQuery* heights = d.view().heightQuery();
            const double ground = heights ? heights->getHeight(float(below.lat), float(below.lon)) : 0.0;
            double lat = 0.0, lon = 0.0, height = 0.0;
            datum.cartesianToGeodetic(eye, lat, lon, height);
            // Nine tenths of the mode's lowest flight height are accepted, because the ground is
            // asked from the height file and not from the mode.
            check(height - ground > 0.9 * mode->minFlightHeight(),
                "the camera flies " + str(height - ground) + " m above the ground");
            // The horizon in view: the camera looks down by less than half
            // the view's height. On a slow machine the camera may still be
            // coming down from where it was when the first look is taken:
            // it is looked at on along the next part of the descent.
            auto lookingDown = [&d, &datum] {
                // The angle below the horizontal: 0 looks level, 90 straight down. The dot product
                // is clamped because asin has no value beyond 1.
                const GeodCoordd at = datum.toGeodetic(d.camera().getPosition());
                const Vector3d up = datum.upVector(at.lat, at.lon);
                return std::asin(std::clamp(-d.camera().getViewDirection().normalized().dot(up), -1.0, 1.0)) * 180.0
                    / M_PI;
            };
            // A camera that looks down by half its opening angle has the horizon on the upper
            // edge. With 45 degrees the limit is 20.5, the two degrees keeping it clearly inside.
            const double limit = d.camera().getFieldOfView() / 2.0 - 2.0;
            double down = lookingDown();
            clock.restart();
            // Goes on only while the first look was too steep, the same flight is still running
            // and less than 70 percent of the path is flown. Each pass handles events, which moves
            // the camera on.
            while (down >= limit && clock.elapsed() < 30000 && following() == mode
                && mode->flightTime() < 0.7 * mode->pathLength()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                // The smallest angle seen counts. The mode is compared once more, because the
                // events handled just before may have ended the flight.
                if (following() == mode)
                    down = std::min(down, lookingDown());
            }
            check(down < limit, "the camera looks " + str(down) + " degrees down: the horizon is in view");
            check(d.terrainShare() > 0.3, "the relief fills the lower view while following");
            d.picture("follow_path_descent");
        });
    };
    // The script is put into a static for Qt's pre-routine; see startProgram(), which does the
    // same.
    static std::function<void(Driver&)> pending;
    pending = script;
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new Driver(pending); });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

// The descent picked in the list: the height profile appears under the
// list; clicks left and right of its plot give the ends, a drag moves the
// marker and the camera, the right button's menu sets the exaggeration, the
// tooltip holds the statistics, and the view menu's entry hides and shows
// the panel.
// ---- objects picked and hovered in the 3-D view ----

// Pixels of the demo's red pins outside the box (lines of other colours,
// and the red ones that stand still, count alike in two pictures).
int redPinPixels(const QImage& picture, const QRect& outside)
{
    // Counts in the whole picture except the given box. The box hides the pin under test and its
    // pop-up, so the number speaks for the other pins alone.
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (outside.contains(x, y))
                continue;
            const QColor c = picture.pixelColor(x, y);
            // Strong red with hardly any green or blue. The conditional adds 1 or 0.
            n += c.red() > 180 && c.green() < 70 && c.blue() < 70 ? 1 : 0;
        }
    return n;
}

// The hut's pin with its pop-up beside it, in a picture.
QRect aroundHut(QPointF hut)
{
    // From 40 pixels left to 440 right of the pin and from 160 above to 40 below: the pop-up opens
    // to the right and upwards.
    return QRect(int(hut.x()) - 40, int(hut.y()) - 160, 480, 200);
}

struct PickingRun {
    // The pixel of the hut's pin in the start view. The camera stays there until the double click
    // at the end, so the steps in between can go on using it.
    QPointF hut;
    // Red pixels of the other pins before the pointer came. Later counts have to reach nine tenths
    // of it: from 400 at least 360.
    int otherPins = 0;
    // The place on the tour where the tooltip appeared; the pop-up's position is compared with it.
    QPoint tour;
    QImage before;
    QString menuName;
    QStringList menuEntries;
    // How often the menu was seen open. It stays 0 if the right click opened nothing, and the name
    // is then empty too.
    int menus = 0;
};

PickingRun& pickingRun()
{
    static PickingRun run;
    return run;
}

// The demo's hut "Hütte am Grat" in the start view: the pointer resting on
// its pin shows its tooltip and its label pop-up, a left click on the pin
// selects its entry in the layer tree, a right click opens the entry's
// menu over the view.
[[noreturn]] void pickingStart()
{
    // A fresh scene, so the camera has the start view, in which the hut's pin is known to be in
    // sight.
    prepare(true);
    startProgram([](Driver& d) {
        d.add("places shown", [&d] {
            TabContainerWidget* tabs = d.window().explorerTabWidget();
            tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
            shp::SHPListView* list = layerTree(d);
            if (list) {
                // Opens the branches and removes any selection, so that a selected entry later can
                // only come from the click.
                list->expandAll();
                list->clearSelection();
            }
            const GeodCoordd hut = geographicOf(603500, 5209000);
            HeightQuery* heights = d.view().heightQuery();
            const double height = heights ? heights->getHeight(float(hut.lat), float(hut.lon)) : 0.0;
            // The pin stands on its pole 700 m above the ground.
            pickingRun().hut = d.pixelOf(d.view().getDatum().toCartesian(hut, height + 700.0));
            check(d.view().rect().contains(pickingRun().hut.toPoint()), "the hut's pin is in the start view");
            pickingRun().before = d.lastPicture().copy();
            // Taken before the pointer touches the pin; this is the number the later pictures are
            // held against.
            pickingRun().otherPins = redPinPixels(pickingRun().before, aroundHut(pickingRun().hut));
            // The screen's pointer enters the view (the view shows
            // tooltips only while the pointer is over it).
            QCursor::setPos(d.view().mapToGlobal(pickingRun().hut.toPoint()));
            // The next step waits for a frame, and moving the screen's pointer alone need not
            // cause one.
            d.view().update();
        });
        d.addUntilFrame("pointer on the hut",
            [&d] { d.mouse(QEvent::MouseMove, pickingRun().hut.toPoint(), Qt::NoButton, Qt::NoButton); });
        // Three more frames: the pop-up is laid out and drawn, and the picture of a frame can only
        // be read at the next one.
        for (int i = 0; i < 3; ++i)
            d.addUntilFrame("pop-up drawn", [&d] { d.view().update(); });
        d.addUntilFrame("tooltip and pop-up", [&d] {
            shp::SHPListView* list = layerTree(d);
            auto* hut = objectItem(list, "/Hütten/Hütte am Grat");
            shp::SHPWidget* shapes = d.window().shapeWidget();
            // The widget and the object must agree on what is hovered, since the renderer draws
            // from the object and the rest of the window asks the widget.
            check(hut && shapes && shapes->hoveredObject() == hut->object() && hut->object()->isHovered(),
                "the pointer resting on the hut's pin makes it the hovered object");
            check(hut && hut->object()->icon() && hut->object()->icon()->lastDraw().popup,
                "the hut's label pop-up is drawn");
            d.picture("picking_hut_hovered");
            const double change = differenceAround(pickingRun().before, d.lastPicture(), pickingRun().hut, 40);
            check(change > 0.5, "the pop-up changes the picture at the pin: difference " + str(change));
            // The other pins stay as they were beside the hovered one.
            const int others = redPinPixels(d.lastPicture(), aroundHut(pickingRun().hut));
            // The second condition is the real one; the first makes sure that there were other
            // pins to lose.
            check(pickingRun().otherPins > 50 && others >= pickingRun().otherPins * 9 / 10,
                "the other pins are drawn while the hut's pop-up shows: " + std::to_string(others) + " red pixels, "
                    + std::to_string(pickingRun().otherPins) + " before");
        });
        // The tour "Panoramaweg" winds through the valley: the pointer
        // swept along it until it rests on the tour shows the tour's name.
        d.add("pointer on the tour", [&d] {
            // Without the real pointer over the view no tooltip is shown, however many move events
            // are sent. This tells that case from a fault of the tour.
            check(d.view().underMouse(), "the screen's pointer is over the view");
            HeightQuery* heights = d.view().heightQuery();
            // From a quarter to three quarters of the tour in thirteen places. The loop ends as
            // soon as a tooltip is shown, so the tour's stored pixel is the one that was hit.
            for (int i = 6; i <= 18 && !d.view().overlays().toolTipShown(); ++i) {
                const double t = i / 24.0;
                // The formula by which the demo's tour winds: at t = 0.25 the easting is 597000,
                // at 0.75 it is 603000, with the northing swinging by up to 1200 m.
                const GeodCoordd at = geographicOf(594000.0 + 12000.0 * t, 5201500.0 + 1200.0 * std::sin(t * 6.0));
                const double height = heights ? heights->getHeight(float(at.lat), float(at.lon)) : 0.0;
                const QPoint pixel = d.pixelOf(d.view().getDatum().toCartesian(at, height + 10.0)).toPoint();
                // Parts of the tour may lie outside the view; no event is sent there.
                if (!d.view().rect().contains(pixel))
                    continue;
                pickingRun().tour = pixel;
                d.mouse(QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton);
            }
            check(d.view().overlays().toolTipShown(), "the pointer resting on the tour shows a tooltip");
            check(d.view().overlays().toolTipText() == QStringLiteral("Panoramaweg"),
                "the tour's tooltip is its name: " + d.view().overlays().toolTipText().toStdString());
            shp::SHPWidget* shapes = d.window().shapeWidget();
            auto* hut = objectItem(layerTree(d), "/Hütten/Hütte am Grat");
            // Leaving the hut has to take its pop-up away, although the pointer went straight to
            // another object.
            check(shapes && hut && !hut->object()->isHovered(), "the hut's pop-up went when the pointer left it");
            // The tour under the pointer is the one whose pop-up the renderer
            // draws (a line's pop-up stands where the pointer found it).
            shp::SHPObject* tour = shapes ? shapes->hoveredObject() : nullptr;
            // A line has no single place for its label, so the renderer is asked whether it has
            // the same object as the widget.
            check(tour && tour->isHovered() && dynamic_cast<shp::SHPLineString*>(tour)
                    && shapes->shapeRenderer()->hoveredObject() == tour,
                "the tour is the hovered line the renderer draws the pop-up of");
            // The object keeps the row counted from the bottom, so the pointer's row is turned
            // round before the comparison.
            check(tour && tour->hoverX() == pickingRun().tour.x()
                    && tour->hoverY() == d.view().height() - pickingRun().tour.y(),
                "the tour's pop-up stands where the pointer found it: " + std::to_string(tour ? tour->hoverX() : -1)
                    + "," + std::to_string(tour ? tour->hoverY() : -1));
            d.view().update();
        });
        d.addUntilFrame("tooltip drawn", [&d] { d.view().update(); });
        d.addUntilFrame("tour tooltip picture", [&d] { d.picture("picking_tour_tooltip"); });
        d.add("left click on the hut", [&d] {
            const QPoint at = pickingRun().hut.toPoint();
            d.mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            d.mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            shp::SHPListView* list = layerTree(d);
            auto* hut = objectItem(list, "/Hütten/Hütte am Grat");
            // One selected entry and no more: a click replaces the selection.
            check(hut && hut->isSelected() && list->selectedItems().size() == 1,
                "a left click on the hut's pin selects its entry in the layer tree");
            check(hut && hut->object()->getSelectionState() == 1, "the clicked hut is marked selected");
            // The description area shows the hut's own page.
            auto* description = d.window().findChild<shp::SHPAbstractHtmlWidget*>("descriptionView");
            QElapsedTimer clock;
            clock.start();
            // The page is loaded through the event loop. The wait ends with the expected word or
            // after five seconds.
            while (description && !description->pageText().contains(QStringLiteral("Schutzhütte"))
                && clock.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            check(description && description->isVisible()
                    && description->pageText().contains(QStringLiteral("Schutzhütte")),
                "the description area shows the hut's page: "
                    + (description ? description->pageText().left(80).toStdString() : std::string("no view")));
            testsupport::savePicture(
                QGuiApplication::primaryScreen()->grabWindow(d.window().winId()).toImage(), "UserDrive_hut_page");
        });
        // The frames after the click (the first asked for by the click
        // itself): the pins stay.
        d.addUntilFrame("after the click", [&d] { d.view().update(); });
        for (int i = 0; i < 2; ++i)
            d.addUntilFrame("after the click", [&d] { d.view().update(); });
        // Some frames after the click, as the selection redraws the pins; none of the others may
        // vanish with it.
        d.addUntilFrame("pins after the click", [&d] {
            d.picture("picking_hut_clicked");
            const int others = redPinPixels(d.lastPicture(), aroundHut(pickingRun().hut));
            check(others >= pickingRun().otherPins * 9 / 10,
                "the other pins are drawn after the click on the hut: " + std::to_string(others) + " red pixels, "
                    + std::to_string(pickingRun().otherPins) + " before");
        });
        d.add("click on bare ground", [&d] {
            shp::SHPListView* list = layerTree(d);
            list->clearSelection();
            // The lower left corner shows the valley floor, far from every object.
            const QPoint at(20, d.view().height() - 20);
            // 20 pixels from the left and lower edges, away from pins and lines.
            d.mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            d.mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            // The selection was cleared at the begin of this step, so an entry that is selected
            // now came from this click.
            check(list->selectedItems().isEmpty(), "a click on bare ground selects nothing");
        });
        d.add("right click on the hut", [&d] {
            // The menu runs its own loop: it is looked at and closed from there.
            QTimer::singleShot(300, [] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                // Reads what is needed while the menu is open and closes it. Its objects may be
                // gone once the loop has ended, so names and texts are copied.
                ++pickingRun().menus;
                pickingRun().menuName = menu->objectName();
                for (QAction* action : menu->actions())
                    if (!action->isSeparator())
                        pickingRun().menuEntries << action->text();
                testsupport::savePicture(menu->grab().toImage(), "UserDrive_picking_hut_menu");
                menu->close();
            });
            const QPoint at = pickingRun().hut.toPoint();
            // The timer above must be running before this press, because the menu's loop keeps the
            // call from returning until the menu is closed.
            d.mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
            d.mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
            shp::SHPListView* list = layerTree(d);
            auto* hut = objectItem(list, "/Hütten/Hütte am Grat");
            // The menu belongs to an entry, so the right click has to select that entry before the
            // menu opens.
            check(hut && hut->isSelected(), "a right click on the hut's pin selects its entry");
            check(pickingRun().menus == 1 && pickingRun().menuName == "shapeItemMenu",
                "a right click on the hut's pin opens the entry's menu");
            check(!pickingRun().menuEntries.isEmpty(),
                "the hut's menu has entries: " + pickingRun().menuEntries.join(", ").toStdString());
        });
        // While a tool holds the mouse a click on the hut is the tool's.
        d.add("measuring tool", [&d] {
            // Cleared so that the next step can tell whether the click selected anything.
            layerTree(d)->clearSelection();
            actionNamed(d, "actionMeasure")->trigger();
        });
        d.add("click on the hut while measuring", [&d] {
            tools::Tool* tool = tools::ToolRegistry::instance().activeTool;
            check(tool && tool->name() == "Messen", "Messen makes the measuring tool active");
            const QPoint at = pickingRun().hut.toPoint();
            d.mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            d.mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            // The view offers a click to the active tool first. If it also went on to picking,
            // each point measured on an object would change the selection.
            check(layerTree(d)->selectedItems().isEmpty(), "a click on the hut while measuring selects nothing");
            actionNamed(d, "actionMeasure")->trigger();
        });
        // A double click on the pin flies there, as one on its entry does.
        d.add("double click on the hut", [&d] {
            // The eye before the flight, to be compared in the next step with the eye after it.
            state().eye = d.camera().getPosition();
            const QPoint at = pickingRun().hut.toPoint();
            d.mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            d.mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            d.mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
            d.mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        });
        d.add("flown to the hut", [&d] {
            const GeodCoordd hut = geographicOf(603500, 5209000);
            HeightQuery* heights = d.view().heightQuery();
            const double height = heights ? heights->getHeight(float(hut.lat), float(hut.lon)) : 0.0;
            const Vector3d ground = d.view().getDatum().toCartesian(hut, height);
            const double before = (state().eye - ground).length();
            const double after = (d.camera().getPosition() - ground).length();
            // At least a fifth nearer. The absolute distance depends on the settings and is not
            // asked for.
            check(after < before * 0.8,
                "the double click on the pin flies nearer the hut: " + str(before) + " m, now " + str(after) + " m");
            const QPointF pixel = d.pixelOf(ground);
            const QRectF middle(d.view().width() * 0.2, d.view().height() * 0.2, d.view().width() * 0.6,
                d.view().height() * 0.6);
            // The middle 60 percent of the view in both directions.
            check(middle.contains(pixel),
                "the hut is in the middle of the view after the flight: " + str(pixel.x()) + ", " + str(pixel.y()));
            checkInView(d, "picking_flown_to_hut");
        });
    });
    shellscenario::finish();
}

[[noreturn]] void profilePanelStart()
{
    // Goes on in the folder of the first start; the route is taken from the demo's list there.
    prepare(false);
    // Its own small state for these steps. The variable below hides the function of the same name
    // inside this function.
    struct PanelState {
        Vector3d eye;
        // The path position at the end of the drag. The right button must not change it.
        double position = -1.0;
    };
    static PanelState state;
    static std::function<void(Driver&)> script = [](Driver& d) {
        // Looks the panel up when it is called. The helpers are captured by copy in the steps,
        // since they are locals of the script and the steps run after it has returned.
        auto panel = [&d]() { return d.window().findChild<HeightProfileWidget*>("messen"); };
        // A press and release of the button at x in the panel's plot height.
        auto clickChart = [&d, panel](int x, Qt::MouseButton button) {
            HeightProfileWidget* profile = panel();
            // The plot's rectangle is counted from the chart's inner corner, which lies 2 pixels
            // inside the contents. Both helpers add that offset to get widget coordinates.
            const int y = profile->contentsRect().top() + 2 + profile->plotRect().center().y();
            QTest::mouseClick(profile, button, Qt::NoModifier, QPoint(x, y));
        };
        auto plotX = [panel](int x) { return panel()->contentsRect().left() + 2 + x; };
        d.add("route in the list", [&d] {
            auto* list = d.window().findChild<shp::SHPListView*>("shapeList");
            check(list != nullptr, "the places tab holds the shape list");
            shp::SHPListItem* route = list ? list->findItem("talabfahrt") : nullptr;
            check(route != nullptr, "the name search finds the descent");
            if (!route)
                return;
            TabContainerWidget* tabs = d.window().explorerTabWidget();
            tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
            list->expandAll();
            list->scrollToItem(route);
            const QRect where = list->visualItemRect(route);
            // A single click picks the route without flying to it, so the camera's later movements
            // come from the chart.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
        });
        d.add("panel shown", [&d, panel] {
            HeightProfileModel& model = d.view().heightProfileModel();
            QElapsedTimer clock;
            clock.start();
            while (!model.currentProfile() && clock.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            check(model.currentProfile() != nullptr, "the descent's profile arrived");
            HeightProfileWidget* profile = panel();
            check(profile != nullptr, "the window holds the height profile");
            if (!profile || !model.currentProfile())
                return;
            // The layout gives the shown panel its room within a few events
            // (more on a busy machine).
            clock.restart();
            // Works through events at least once, then until the panel has a real size, for five
            // seconds at most.
            do
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            while ((profile->width() <= 100 || profile->height() <= 100) && clock.elapsed() < 5000);
            check(profile->isVisible(), "the profile shows under the list");
            check(profile->height() > 100 && profile->width() > 100,
                "the profile has room: " + std::to_string(profile->width()) + " x "
                    + std::to_string(profile->height()));
            // Paints at once instead of at the next event. The plot's rectangle is computed while
            // painting and is needed by the clicks below.
            profile->repaint();
            check(profile->plotRect().width() > 50, "the chart was drawn");
            const QString tip = profile->toolTip();
            check(tip.contains(QStringLiteral("Ausgangspunkt:")) && tip.contains(QStringLiteral("Horizontaldistanz:")),
                "the tooltip holds the statistics");
            // The table has a row for the slope distance even without a measured line, filled with
            // "n.a.".
            check(tip.contains(QStringLiteral("<td>n.a.</td>")), "no slope distance without a measured line");
            testsupport::savePicture(profile->grab().toImage(), "UserDrive_profile_panel");
            state.eye = d.camera().getPosition();
        });
        d.add("click left of the plot", [&d, panel, clickChart, plotX] {
            clickChart(plotX(panel()->plotRect().left()), Qt::LeftButton);
            // The left edge of the plot is the route's start. A thousandth of a metre is allowed
            // for the conversion from pixels.
            check(std::fabs(d.view().heightProfileModel().currentPathPosition()) < 1e-3,
                "a click left of the plot gives distance 0: "
                    + str(d.view().heightProfileModel().currentPathPosition()));
        });
        d.add("click right of the plot", [&d, panel, clickChart, plotX] {
            HeightProfileModel& model = d.view().heightProfileModel();
            clickChart(plotX(panel()->plotRect().right()), Qt::LeftButton);
            const double length = model.getLength(HeightProfileModel::GroundDistance);
            // The right edge is the end, to a centimetre.
            check(std::fabs(model.currentPathPosition() - length) < 1e-2,
                "a click right of the plot gives the full length " + str(length) + ": "
                    + str(model.currentPathPosition()));
            // A new position in the chart also takes the camera along the route.
            check((d.camera().getPosition() - state.eye).length() > 10.0, "the click moved the camera");
            state.eye = d.camera().getPosition();
        });
        d.add("drag in the chart", [&d, panel, plotX] {
            HeightProfileWidget* profile = panel();
            const QRect plot = profile->plotRect();
            const int y = profile->contentsRect().top() + 2 + plot.center().y();
            // The press lies 5 pixels inside the plot, clear of the edge where the position would
            // be cut off.
            QTest::mousePress(profile, Qt::LeftButton, Qt::NoModifier, QPoint(plotX(plot.left() + 5), y));
            for (int i = 1; i <= 5; ++i) {
                // In a plot 210 pixels wide the five moves go to 25, 45, 65, 85 and 105 pixels
                // from its left edge; the last one is its middle.
                const QPoint at(plotX(plot.left() + 5 + (plot.width() / 2 - 5) * i / 5), y);
                QMouseEvent move(
                    QEvent::MouseMove, at, profile->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(profile, &move);
            }
            QTest::mouseRelease(
                profile, Qt::LeftButton, Qt::NoModifier, QPoint(plotX(plot.left() + plot.width() / 2), y));
            HeightProfileModel& model = d.view().heightProfileModel();
            const double length = model.getLength(HeightProfileModel::GroundDistance);
            // Half of the length, to a twentieth of it. One pixel of the chart stands for many
            // metres of the route.
            check(std::fabs(model.currentPathPosition() - length / 2) < length / 20,
                "the drag puts the position half way: " + str(model.currentPathPosition()) + " of " + str(length));
            check(std::fabs(profile->marker() - model.currentPathPosition()) < 1e-3, "the marker follows the drag");
            check((d.camera().getPosition() - state.eye).length() > 10.0, "the drag moved the camera");
            // Kept for the menu step, which must find the same position again.
            state.position = model.currentPathPosition();
        });
        d.add("after the drag", [&d, panel] {
            check(d.terrainShare() > 0.2, "terrain in view after the drag");
            d.picture("profile_drag_view");
            testsupport::savePicture(panel()->grab().toImage(), "UserDrive_profile_panel_marker");
            testsupport::savePicture(
                QGuiApplication::primaryScreen()->grabWindow(d.window().winId()).toImage(), "UserDrive_profile_window");
        });
        d.add("right button menu", [&d, panel, clickChart, plotX] {
            const QRect plot = panel()->plotRect();
            clickChart(plotX(plot.left() + plot.width() / 3), Qt::RightButton);
            // The menu is open but does not block: the click has returned, and the menu can be
            // worked from this step.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            check(menu != nullptr, "the right button opens the exaggeration menu");
            if (!menu)
                return;
            QAction* three = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("3-fach überhöhen"))
                    three = a;
            check(three != nullptr, "the menu offers 3-fach überhöhen");
            if (!three)
                return;
            // Clicks on the entry's place in the menu, so the entry has to be visible and enabled.
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(three).center());
            check(std::fabs(panel()->exaggeration() - 3.0f) < 1e-3, "3-fach überhöhen sets the exaggeration");
            check(three->isChecked(), "its entry is checked");
            check(std::fabs(d.view().heightProfileModel().currentPathPosition() - state.position) < 1e-3,
                "the right button leaves the position");
        });
        d.add("exaggerated", [&d, panel] {
            // Lets the chart repaint with the new exaggeration before its picture is taken.
            QCoreApplication::processEvents();
            testsupport::savePicture(panel()->grab().toImage(), "UserDrive_profile_panel_3x");
            actionNamed(d, "actionHeightProfile")->trigger();
        });
        d.add("entry off", [&d, panel] {
            // The entry is a switch; off hides the panel, and the second trigger, checked in the
            // last step, shows it again.
            check(!panel()->isVisible(), "Höhenprofil off hides the profile");
            actionNamed(d, "actionHeightProfile")->trigger();
        });
        d.add("entry on", [&d, panel] { check(panel()->isVisible(), "Höhenprofil on shows it again"); });
    };
    static std::function<void(Driver&)> pending;
    pending = script;
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new Driver(pending); });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

// ---- the three analyses of Extras ----

// The target of the line of sight, beyond the massif's southern flank
// (easting, northing in UTM zone 32 north).
const double kBeyondRidge[2] = { 591500.0, 5209000.0 };

// Pictures of the same view in different states, and the place that is flooded and looked from.
// The camera must not move between these pictures, or their comparison says nothing.
struct AnalysisRun {
    QImage before;
    QImage flooded;
    // The view with the disc switched off. It is also the untinted picture for the visibility
    // analysis.
    QImage dry;
    QImage lined;
    GeodCoordd valley;
    double valleyGround = 0.0;
    QPoint valleyPixel;
    // The water's surface as a height above sea level, not above the ground.
    double level = 0.0;
    // Easting and northing of the valley point, for the circle of samples around it.
    double valleyUtm[2] = { 0.0, 0.0 };
};

AnalysisRun& analysisRun()
{
    static AnalysisRun run;
    return run;
}

// Types the text into the box as a user does: all selected, replaced, Return.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    // The keys go to the box itself, as a user's would after a click into it. Return commits the
    // value; without it the box would keep it as an unfinished entry.
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// The mean colour difference of a square of the two pictures around a pixel.
double patchDifference(const QImage& a, const QImage& b, QPoint at, int half)
{
    // Takes each pixel of a square of 2 * half + 1 pixels, so half = 4 gives 81 and half = 1 gives
    // 9. pictureDifference() would skip every second one, too few for so small a patch.
    double sum = 0.0;
    int count = 0;
    for (int y = at.y() - half; y <= at.y() + half; ++y)
        for (int x = at.x() - half; x <= at.x() + half; ++x) {
            // Pixels that one of the pictures does not have are left out of both the sum and the
            // count.
            if (!a.valid(x, y) || !b.valid(x, y))
                continue;
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
            ++count;
        }
    // With nothing to compare the largest difference is returned, so a check for "no change"
    // cannot pass on an empty patch.
    return count ? sum / (3.0 * count) : 255.0;
}

// How much bluer than red a square of the picture is, on average.
double blueness(const QImage& image, QPoint at, int half)
{
    double sum = 0.0;
    int count = 0;
    for (int y = at.y() - half; y <= at.y() + half; ++y)
        for (int x = at.x() - half; x <= at.x() + half; ++x)
            if (image.valid(x, y)) {
                const QColor c = image.pixelColor(x, y);
                // Positive for bluish, negative for reddish patches. Used as a difference between
                // two pictures, as the relief has a tint of its own.
                sum += c.blue() - c.red();
                ++count;
            }
    return count ? sum / count : 0.0;
}

bool yellow(const QColor& c)
{
    // High red and green, low blue. The dark edges of a smoothed line do not count.
    return c.red() > 190 && c.green() > 190 && c.blue() < 110;
}

// Pixels yellow in the picture but not before, within distance of the
// segment from p to q.
int newYellowNear(const QImage& now, const QImage& before, QPointF p, QPointF q, double distance)
{
    int count = 0;
    const QPointF d = q - p;
    // The squared length of the segment. The lower bound keeps the division below from failing
    // when both ends fall on the same pixel.
    const double length2 = std::max(1e-9, d.x() * d.x() + d.y() * d.y());
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x) {
            // What was yellow already, a sign or a pin, is not the line's.
            if (!yellow(now.pixelColor(x, y)) || (before.valid(x, y) && yellow(before.pixelColor(x, y))))
                continue;
            // Position of the pixel along the segment, held between the ends. For p = (0, 0), q =
            // (10, 0) and the pixel (12, 4) it is 1.2, cut to 1; the nearest point is (10, 0), 4.5
            // pixels away, too far for a distance of 3.
            const double t = std::clamp(((x - p.x()) * d.x() + (y - p.y()) * d.y()) / length2, 0.0, 1.0);
            const QPointF near = p + d * t;
            if (std::hypot(x - near.x(), y - near.y()) <= distance)
                ++count;
        }
    return count;
}

bool markerInScene(const Gizmo* gizmo)
{
    // Compares the addresses: this very marker has to be in the scene, not one like it.
    for (const auto& g : GizmoRenderStage::instance().gizmos())
        if (g.get() == gizmo)
            return true;
    return false;
}

// A click of the left button on the view at the pixel (a terrain click).
void clickView(Driver& d, QPoint at)
{
    // A press and a release without a move before, at the same pixel, so the view takes it as a
    // click.
    d.mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    d.mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// A dialog beside the main window, so that it covers no part of the view.
// (A frame's picture is read before the frame draws: a step that checks a
// change waits for the frame that draws it and for one more, asked with
// update.)
void besideTheWindow(Driver& d, QWidget* dialog)
{
    dialog->move(d.window().frameGeometry().right() + 20, 0);
}

void analysisScript(Driver& d)
{
    // A reference to the static run, valid for as long as the steps that capture it.
    AnalysisRun& run = analysisRun();
    d.add("analyses start", [&d, &run] {
        // The view before any analysis, saved for comparison by eye.
        run.before = d.lastPicture();
        d.picture("analysis_before");
        // The lowest terrain point in the middle of the view: the valley
        // floor.
        const Datum datum = d.view().getDatum();
        double lowest = 1e9;
        const int w = d.view().width(), h = d.view().height();
        // The middle half of the view in steps of 6 pixels. Near the edges a dialog, an overlay or
        // the sky could get in the way.
        for (int y = h / 4; y <= 3 * h / 4; y += 6)
            for (int x = w / 4; x <= 3 * w / 4; x += 6) {
                bool hit = false;
                const Vector3d picked = d.pointAt(x, y, hit);
                double lat = 0, lon = 0, height = 0;
                // The height is only computed for a hit, and a point is only kept when it is lower
                // than the lowest so far.
                if (!hit || !datum.cartesianToGeodetic(picked, lat, lon, height) || height >= lowest)
                    continue;
                lowest = height;
                run.valley = GeodCoordd(lat, lon);
                run.valleyPixel = QPoint(x, y);
            }
        // The ground's height from the height file, next to the picked one from the drawn mesh.
        // Later steps work with the valley's place and pixel.
        run.valleyGround = d.view().heightQuery()->getHeight(float(run.valley.lat), float(run.valley.lon));
        Vector2d en;
        // Below 1000 m is the valley of this relief. A start view that showed only slopes would
        // make the flood's checks meaningless, so this comes first.
        check(lowest < 1000.0 && latLonToUtmInZone(run.valley.lat, run.valley.lon, 32, false, en),
            "the valley floor is in the start view: " + str(lowest) + " m high");
        run.valleyUtm[0] = en.x;
        run.valleyUtm[1] = en.y;
        actionNamed(d, "actionFlood")->trigger();
    });
    // Extras -> Überflutungsmodell: "Setzen", a click on the valley floor,
    // 40 m relative height and 1500 m radius.
    d.add("flood dialog", [&d, &run] {
        auto* dialog = d.view().findChild<FloodingModelDialog*>();
        check(dialog && dialog->isVisible(), "Überflutungsmodell opens its dialog");
        besideTheWindow(d, dialog);
        // The button stays pressed until the next click on the terrain, which gives the centre.
        // Both states are checked around the click.
        QTest::mouseClick(dialog->coordinateWidget()->setButton(), Qt::LeftButton);
        check(dialog->coordinateWidget()->setButton()->isChecked(), "Setzen waits for a terrain click");
        clickView(d, run.valleyPixel);
        check(!dialog->coordinateWidget()->setButton()->isChecked(), "the click releases Setzen");
        GeodCoordd centre;
        double height = 0.0;
        dialog->coordinateWidget()->getPosition(centre, height);
        // Both positions are taken without their heights, so the vector between them is the
        // distance on the ground.
        const Vector3d off = d.view().getDatum().toCartesian(centre) - d.view().getDatum().toCartesian(run.valley);
        check(off.length() < 150.0, "the clicked centre lies on the valley floor (" + str(off.length()) + " m off)");
        // The value goes into the spin box beside the slider, which sets the model as the slider
        // itself would.
        typeInto(dialog->relativeHeightSlider()->spinBox(), QStringLiteral("40"));
        typeInto(dialog->radiusSlider()->spinBox(), QStringLiteral("1500"));
        run.level = dialog->floodingModel().height;
        // With the ground at 620 m the water stands at 660 m. The model holds the absolute level,
        // the dialog the height over the ground.
        check(std::fabs(run.level - (dialog->coordinateWidget()->terrainHeightBox()->value() + 40.0)) < 0.5,
            "the water stands 40 m over the centre's ground: " + str(run.level));
        // One disc, switched on, with the typed radius: the dialog's change has reached the
        // drawing.
        check(FloodingModelRenderStage::instance().settings().size() == 1
                && FloodingModelRenderStage::instance().settings()[0].enabled
                && std::fabs(FloodingModelRenderStage::instance().settings()[0].radius - 1500.0f) < 0.01f,
            "the stage draws the disc of 1500 m");
    });
    // The first of two frames: it draws the water, and at the second one its picture can be read.
    d.addUntilFrame("flood drawn", [&d] { d.view().update(); });
    d.addUntilFrame("flood drawn again", [] {});
    d.add("flood seen", [&d, &run] {
        d.picture("analysis_flood");
        run.flooded = d.lastPicture();
        // Unchecked, the disc leaves the scene.
        auto* dialog = d.view().findChild<FloodingModelDialog*>();
        dialog->groupBox()->setFocus();
        // Space toggles the focused group's check box, as it does for a user at the keyboard.
        QTest::keyClick(dialog->groupBox(), Qt::Key_Space);
        check(!dialog->groupBox()->isChecked() && !FloodingModelRenderStage::instance().settings()[0].enabled,
            "unchecking Überflutungsmodell switches the disc off");
    });
    d.addUntilFrame("flood off drawn", [&d] { d.view().update(); });
    d.addUntilFrame("flood off drawn again", [] {});
    d.add("flood off", [&d, &run] {
        // The same view with and without the disc: water on the valley
        // floor, none on the slopes within the disc that rise above it.
        run.dry = d.lastPicture();
        d.picture("analysis_flood_off");
        // The blue excess must grow by more than 8 of 255 in a patch of 9 x 9 pixels around the
        // clicked point.
        check(blueness(run.flooded, run.valleyPixel, 4) > blueness(run.dry, run.valleyPixel, 4) + 8.0,
            "the water tints the valley floor: " + str(blueness(run.dry, run.valleyPixel, 4)) + " -> "
                + str(blueness(run.flooded, run.valleyPixel, 4)));
        const Datum datum = d.view().getDatum();
        int dry = 0;
        // Every 15 degrees a point 1200 m from the centre, well inside the disc of 1500 m.
        for (int i = 0; i < 24; ++i) {
            const double a = i * M_PI / 12.0;
            const GeodCoordd p = geographicOf(run.valleyUtm[0] + 1200.0 * std::cos(a), run.valleyUtm[1] + 1200.0 * std::sin(a));
            const double ground = d.view().heightQuery()->getHeight(float(p.lat), float(p.lon));
            // Only ground clearly above the water is looked at. 150 m of distance leave out the
            // shore, where a pixel can show both.
            if (ground < run.level + 150.0)
                continue;
            const Vector3d world = datum.toCartesian(p, ground);
            const QPoint pixel = d.pixelOf(world).toPoint();
            // Points outside the view, or at its very edge, are skipped.
            if (!d.view().rect().adjusted(5, 5, -5, -5).contains(pixel))
                continue;
            bool hit = false;
            const Vector3d seen = d.pointAt(pixel.x(), pixel.y(), hit);
            // The terrain seen at this pixel is more than 80 m from the wanted point: a nearer
            // slope covers it.
            if (!hit || (seen - world).length() > 80.0)
                continue; // hidden behind other terrain
            ++dry;
            // A patch of 3 x 3 pixels should look the same with and without the disc.
            check(patchDifference(run.flooded, run.dry, pixel, 1) < 12.0,
                "the slope " + str(ground - run.level) + " m above the water shows no water");
        }
        // All samples may have been skipped; then nothing was checked, and that is a failure too.
        check(dry > 0, "a slope above the water within the disc is in view");
        auto* dialog = d.view().findChild<FloodingModelDialog*>();
        QTest::keyClick(dialog, Qt::Key_Escape);
        check(!dialog->isVisible(), "Escape closes the dialog");
        // The next analysis is opened only now, with the flood switched off and its dialog closed,
        // so the tints do not mix.
        actionNamed(d, "actionSightAnalysis")->trigger();
    });
    // Extras -> Flächenhafte Sichtbarkeitsanalyse: an observer 30 m over
    // the valley floor who looks all round for 5 km.
    d.add("sight dialog", [&d, &run] {
        auto* dialog = d.view().findChild<SightingAnalysisDialog*>();
        check(dialog && dialog->isVisible(), "Flächenhafte Sichtbarkeitsanalyse opens its dialog");
        // The watcher exists only where the shaders do; the dialog's warning is the other side of
        // the same condition.
        check(d.view().boxMapWatcher() != nullptr, "the view has its visibility watcher");
        check(dialog && !dialog->unavailableLabel()->isVisible(), "with the terrain shader the dialog shows no warning");
        besideTheWindow(d, dialog);
        QTest::mouseClick(dialog->coordinateWidget()->setButton(), Qt::LeftButton);
        // After "Setzen" the observer stands at the same valley point that was flooded before.
        clickView(d, run.valleyPixel);
        typeInto(dialog->relativeHeightSlider()->spinBox(), QStringLiteral("30"));
        typeInto(dialog->distanceSlider()->spinBox(), QStringLiteral("5000"));
        typeInto(dialog->openingAngleSlider()->spinBox(), QStringLiteral("360"));
        const SightAnalysisModel& model = dialog->model();
        // The typed figures have arrived in the model, and the two checks below follow them to the
        // marker and to the watcher that draws.
        check(model.enabled && std::fabs(model.distance - 5000.0) < 0.01 && std::fabs(model.openingAngle - 360.0) < 0.01,
            "the model holds the observer's settings");
        check(markerInScene(dialog->marker().get()), "the observer's marker is in the scene");
        BoxMapWatcher* watcher = d.view().boxMapWatcher();
        // The watcher's far distance is the typed 5000 m: the analysis ends where the user said.
        check(watcher && watcher->isEnabled() && std::fabs(watcher->farDistance() - 5000.0f) < 0.01f,
            "the visibility watcher takes the settings");
    });
    d.addUntilFrame("sight drawn", [&d] { d.view().update(); });
    d.addUntilFrame("sight drawn again", [] {});
    d.add("sight seen", [&d, &run] {
        d.picture("analysis_sight");
        // Compared with the picture without water, in a patch of 81 x 81 pixels. Both visible and
        // hidden areas may be tinted, so only a difference is asked for.
        const double tint = patchDifference(d.lastPicture(), run.dry, run.valleyPixel, 40);
        check(tint > 3.0, "the area the observer sees is tinted: " + str(tint));
        auto* dialog = d.view().findChild<SightingAnalysisDialog*>();
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The marker helps while the dialog is open and goes with it. The tint is the result and
        // stays, which the next steps check in a new picture.
        check(!dialog->isVisible() && !markerInScene(dialog->marker().get()),
            "hiding the dialog takes its marker out of the scene");
        check(d.view().boxMapWatcher()->isEnabled(), "and leaves the analysis on");
    });
    d.addUntilFrame("sight hidden drawn", [&d] { d.view().update(); });
    d.addUntilFrame("sight hidden drawn again", [] {});
    d.add("sight hidden", [&d, &run] {
        d.picture("analysis_sight_hidden");
        const double tint = patchDifference(d.lastPicture(), run.dry, run.valleyPixel, 40);
        check(tint > 3.0, "the tint stays with the dialog hidden: " + str(tint));
        // Opens the dialog again. The analysis is ended with its check box, because closing the
        // dialog does not end it.
        actionNamed(d, "actionSightAnalysis")->trigger();
        auto* dialog = d.view().findChild<SightingAnalysisDialog*>();
        dialog->groupBox()->setFocus();
        QTest::keyClick(dialog->groupBox(), Qt::Key_Space);
        // Off before the line of sight is tested, so that the yellow line is not drawn over a
        // tinted relief.
        check(!d.view().boxMapWatcher()->isEnabled(), "unchecked, the analysis ends");
        QTest::keyClick(dialog, Qt::Key_Escape);
        actionNamed(d, "actionViewLine")->trigger();
    });
    // Extras -> Punktbezogene Sichtbarkeitsanalyse: the viewpoint on the
    // valley floor, the target typed in beyond the massif's southern flank.
    d.add("line dialog", [&d, &run] {
        auto* dialog = d.view().findChild<ViewLineDialog*>();
        check(dialog && dialog->isVisible(), "Punktbezogene Sichtbarkeitsanalyse opens its dialog");
        besideTheWindow(d, dialog);
        // Presses the target's button and then the viewpoint's. The second press has to release
        // the first, or one click would set both points.
        QTest::mouseClick(dialog->targetWidget()->setButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->viewpointWidget()->setButton(), Qt::LeftButton);
        check(!dialog->targetWidget()->setButton()->isChecked(), "one pick button at a time");
        clickView(d, run.valleyPixel);
        QTest::mouseClick(dialog->targetWidget()->setButton(), Qt::LeftButton);
        clickView(d, run.valleyPixel);
        // The clicked target is overwritten with typed coordinates, since the place behind the
        // ridge cannot be seen, and so not clicked, from here.
        typeInto(dialog->targetWidget()->xBox(), QString::number(kBeyondRidge[0], 'f', 0));
        typeInto(dialog->targetWidget()->yBox(), QString::number(kBeyondRidge[1], 'f', 0));
        typeInto(dialog->viewpointHeightSlider()->spinBox(), QStringLiteral("2"));
        typeInto(dialog->targetHeightSlider()->spinBox(), QStringLiteral("2"));
        const ViewLineModel& model = dialog->model();
        // The fraction of the line up to the first obstacle. Neither nearly 0 nor nearly 1: the
        // ridge has to lie in between for the two parts to be visible in the picture.
        check(model.visibleFraction > 0.05 && model.visibleFraction < 0.95,
            "the ridge hides the far part of the line: visible " + str(model.visibleFraction));
        check(markerInScene(dialog->marker().get()), "the line marker is in the scene");
    });
    d.addUntilFrame("line drawn", [&d] { d.view().update(); });
    d.addUntilFrame("line drawn again", [] {});
    d.add("line seen", [&d, &run] {
        d.picture("analysis_line");
        // The picture with the line. The one without it is taken after the dialog has closed, from
        // the same camera.
        run.lined = d.lastPicture();
        auto* dialog = d.view().findChild<ViewLineDialog*>();
        QTest::keyClick(dialog, Qt::Key_Escape);
        check(!markerInScene(dialog->marker().get()), "closed, the line leaves the scene");
    });
    d.addUntilFrame("line gone", [&d] { d.view().update(); });
    d.addUntilFrame("line gone again", [] {});
    d.add("line checked", [&d, &run] {
        // The same view with and without the line: yellow from the
        // viewpoint up to the ridge, none beyond it.
        auto* dialog = d.view().findChild<ViewLineDialog*>();
        const ViewLineModel& model = dialog->model();
        const Datum datum = d.view().getDatum();
        // Both ends with their heights, so the line starts and ends above the ground, as the
        // program draws it.
        const Vector3d a = datum.toCartesian(model.viewpoint, model.viewpointHeight);
        const Vector3d b = datum.toCartesian(model.target, model.targetHeight);
        const double f = model.visibleFraction;
        // The end of the visible part: at f = 0.6 a point six tenths of the way from the viewpoint
        // to the target.
        const QPointF p = d.pixelOf(a), q = d.pixelOf(a + (b - a) * f);
        // The hidden part is searched from 5 percent further on, which leaves out the change of
        // colour at the ridge. The bound of 1 keeps the point on the line.
        const QPointF beyond = d.pixelOf(a + (b - a) * std::min(1.0, f + 0.05)), end = d.pixelOf(b);
        const int seen = newYellowNear(run.lined, d.lastPicture(), p, q, 3.0);
        const int hidden = newYellowNear(run.lined, d.lastPicture(), beyond, end, 3.0);
        check(seen > 10, "the line is drawn yellow up to the ridge: " + std::to_string(seen) + " pixels");
        // No yellow at all is allowed there; pixels that were yellow without the line are not
        // counted.
        check(hidden == 0, "and not yellow beyond it: " + std::to_string(hidden) + " pixels");
    });
}

[[noreturn]] void analysisStart()
{
    // A fresh scene for the start view, in which the valley floor is searched.
    prepare(true);
    // The area analysis draws with the terrain's shaders.
    const std::string scene = shellscenario::readFile("demo.tq3d");
    // The scene has been read completely into the string before this stream empties the file. The
    // key goes in front of the demo's text.
    std::ofstream("demo.tq3d") << "GLSL_ENABLED = 1\n" << scene;
    startProgram(analysisScript);
    shellscenario::finish();
}

// A scene that asks for full screen starts in it; Escape in the view
// leaves it, and the explorer comes back. F11 enters and leaves full screen
// again, and an explorer the user closed before stays closed.
[[noreturn]] void fullScreenStart()
{
    prepare(true);
    const std::string scene = shellscenario::readFile("demo.tq3d");
    // Rewrites the scene with one more line at its top. The folder is this test's own, so no other
    // test starts full screen.
    std::ofstream("demo.tq3d") << "FULLSCREEN = 1\n" << scene;
    startProgram([](Driver& d) {
        d.add("started full screen", [&d] {
            check(d.view().isFullScreenMode(), "FULLSCREEN = 1 starts the view full screen");
            // Asked from the window's state as well as from the view: the view's mode and the
            // window could disagree.
            check(d.window().windowState().testFlag(Qt::WindowFullScreen), "the window is full screen");
            check(!d.window().explorerPanel()->isVisible(), "the explorer makes room for the view");
            // At a start in full screen no click has given the view the focus yet, and key()
            // checks for it.
            d.view().setFocus(Qt::MouseFocusReason);
            d.key(QEvent::KeyPress, Qt::Key_Escape, QString());
            d.key(QEvent::KeyRelease, Qt::Key_Escape, QString());
        });
        d.add("left full screen", [&d] {
            check(!d.view().isFullScreenMode(), "Escape leaves full screen");
            check(!d.window().windowState().testFlag(Qt::WindowFullScreen), "the window is a window again");
            check(d.window().explorerPanel()->isVisible(), "the explorer is back");
            // A page with a linked picture in the description view: a
            // click on the link opens the picture in the image viewer.
            QImage picture(40, 30, QImage::Format_RGB32);
            // A small picture in one colour, written to the work folder as the target of the link.
            picture.fill(Qt::magenta);
            check(picture.save("linked.png"), "the linked picture is written");
            auto* page = d.window().findChild<shp::SHPHtmlWidgetText*>(QStringLiteral("descriptionView"));
            check(page != nullptr, "the description view is there");
            if (!page)
                return;
            // A page of a tab widget sits in its stack, and the stack in the tab widget, so the
            // tabs are the page's grandparent. The tab must be in front for the click to land.
            if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget() ? page->parentWidget()->parentWidget() : nullptr))
                tabs->setCurrentWidget(page);
            // A file address made from the absolute path, as a link in a page would have it.
            const QString link = QUrl::fromLocalFile(QDir::current().absoluteFilePath("linked.png")).toString();
            page->setHtml(QStringLiteral("<p><a href=\"%1\">Bild</a></p>").arg(link));
            QTextBrowser* browser = page->textBrowser();
            QTextCursor anchor = browser->document()->find(QStringLiteral("Bild"));
            check(!anchor.isNull(), "the link is on the page");
            // The search leaves the word selected; the cursor is set behind its first letter. Its
            // rectangle then lies inside the link and not at its edge.
            anchor.setPosition(anchor.selectionStart() + 1);
            const QPoint at = browser->cursorRect(anchor).center();
            QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        });
        d.add("picture opened", [&d] {
            auto* viewer = d.view().findChild<ImageViewerWidget*>();
            check(viewer && viewer->isVisible(), "the linked picture opens in the image viewer");
            if (viewer)
                viewer->close();
            // The link must open the viewer and not replace the page's text, as a text browser
            // does by default with a link it can follow.
            auto* page = d.window().findChild<shp::SHPHtmlWidgetText*>(QStringLiteral("descriptionView"));
            check(page && page->pageText().contains(QStringLiteral("Bild")), "the page stays where it was");
            // The user closes the explorer before going full screen again.
            d.window().explorerPanel()->hide();
        });
        d.add("F11 with the explorer closed", [&d] {
            check(!d.window().explorerPanel()->isVisible(), "the explorer is closed");
            d.view().setFocus(Qt::MouseFocusReason);
            // F11 goes to the view as a full click, press and release, after the view has been
            // given the focus.
            QTest::keyClick(&d.view(), Qt::Key_F11);
        });
        d.add("full screen by F11", [&d] {
            check(d.view().isFullScreenMode(), "F11 enters full screen");
            check(d.window().windowState().testFlag(Qt::WindowFullScreen), "the window is full screen again");
            // Entered by key, but the menu's check mark has to follow as well.
            check(actionNamed(d, "actionFullscreen")->isChecked(), "Vollbildmodus is checked");
            d.view().setFocus(Qt::MouseFocusReason);
            QTest::keyClick(&d.view(), Qt::Key_F11);
        });
        d.add("left by F11", [&d] {
            check(!d.view().isFullScreenMode(), "F11 leaves full screen");
            check(!d.window().windowState().testFlag(Qt::WindowFullScreen), "the window is a window again");
            check(!actionNamed(d, "actionFullscreen")->isChecked(), "Vollbildmodus is unchecked");
            // The other case, a panel that was open before, is checked with "left full screen"
            // above.
            check(!d.window().explorerPanel()->isVisible(), "the explorer closed before full screen stays closed");
            // Escape outside full screen leaves nothing and brings nothing back.
            d.key(QEvent::KeyPress, Qt::Key_Escape, QString());
            d.key(QEvent::KeyRelease, Qt::Key_Escape, QString());
        });
        d.add("escape outside full screen", [&d] {
            check(!d.view().isFullScreenMode(), "still no full screen");
            check(!d.window().explorerPanel()->isVisible(), "the explorer stays closed");
        });
    });
    shellscenario::finish();
}

// The parent process only starts children and looks at how they ended; the program itself never
// runs in it. The display is a member, so it exists before the first child of a test and until
// after the last.
class UserDrivesTheView : public ::testing::Test {
protected:
    // With this style the child is a new start of the test binary that goes to the one
    // EXPECT_EXIT, and not a fork of a process that may have threads. Statements between two
    // EXPECT_EXIT calls run in the children as well as in the parent.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

// The three starts share this test's folder, and their order matters: the second compares with the
// eye the first wrote, and the third works on the scene both have left, with the overview map
// shown again.
TEST_F(UserDrivesTheView,
    MouseWheelKeysPositionLineAndMenusOnTheDemoThenASecondStartRestoresTheViewAndFliesToObjectsAndPlaces)
{
    // The statement passes if the child ends by itself with code 0. The empty pattern accepts any
    // output, so the reasons for a failure have to be read in the child's log.
    EXPECT_EXIT(firstStart(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(secondStart(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(flightsStart(), ::testing::ExitedWithCode(0), "");
}

// One start on a fresh scene; nothing has to be prepared by another one.
TEST_F(UserDrivesTheView, APointerOnAHutShowsItsTooltipAndLabelAndClicksSelectItAndOpenItsMenu)
{
    EXPECT_EXIT(pickingStart(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserDrivesTheView, TheRoutesProfilePanelFollowsClicksAndDragsInItsChart)
{
    // The first start is needed for the folder with the relief and the shapes, which the panel's
    // start opens with prepare(false). It is repeated here because each test has a folder of its
    // own.
    EXPECT_EXIT(firstStart(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(profilePanelStart(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserDrivesTheView, MessenMeasuresAPathDrawnOnTheReliefThenItsRingAndEscapeEndsIt)
{
    // Makes the scene, then the measuring start reuses it. The full first script runs here too, so
    // a failure in it shows up in this test as well.
    EXPECT_EXIT(firstStart(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(measureStart(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserDrivesTheView, TheAnalysesOfExtrasFloodTheValleyTintWhatTheObserverSeesAndEndTheLineOfSightAtTheRidge)
{
    // Its own fresh scene, as the shader line is added to it.
    EXPECT_EXIT(analysisStart(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserDrivesTheView, AFullScreenSceneStartsFullScreenAndEscapeLeavesIt)
{
    EXPECT_EXIT(fullScreenStart(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserDrivesTheView, TheDescentsProfileFollowsAClickTheCameraMovesAlongItsFollowPathAndFliesItWithTheHorizonInView)
{
    // As in the panel's test, the first start only provides the folder for the second.
    EXPECT_EXIT(firstStart(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(profileStart(), ::testing::ExitedWithCode(0), "");
}

// The user's own objects across a restart: Datei -> Importiere Daten with a
// shapefile of two summits around the point in the middle of the view makes
// them the user's labels in "Eigene Touren", saved at once into the per-user
// folder; the program is closed, started again, and the labels are there
// and drawn on the relief.
int userFileFeatures(const std::string& path)
{
    // Opened for reading, and closed again when the pointer goes out of scope, so counting does
    // not hold the file while the program writes it.
    std::unique_ptr<GDALDataset> data(
        static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    // -1 when the file cannot be opened or has no layer; an empty file that can be read gives 0.
    // The checks compare with an exact number, so the two are kept apart from each other in a
    // failure.
    return data && data->GetLayer(0) ? int(data->GetLayer(0)->GetFeatureCount()) : -1;
}

void clickButton(QPushButton* button)
{
    check(button != nullptr, "the button is there");
    if (!button)
        return;
    // The events go directly to the button, so it does not matter which window is in front.
    const QPoint at = button->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

[[noreturn]] void userObjectsImportStart()
{
    prepare(false);
    // Asked after prepare() has set the home, so it is the folder below this scenario that the
    // program under test will use too.
    const std::string folder = getAppDataDirectory();
    startProgram([folder](Driver& d) {
        d.add("summits beside the view's middle", [&d, folder] {
            bool hit = false;
            // The middle of the view is on the relief, and the summits are put to its left and
            // right, so both will be in the picture.
            const Vector3f g = d.view().pickPoint(d.view().width() / 2, d.view().height() / 2, hit);
            check(hit, "the relief is in the middle of the view");
            const GeodCoordd at = Datum::sphere(6378137.0).toGeodetic(Vector3d(g.x, g.y, g.z));
            GDALAllRegister();
            GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
            std::unique_ptr<GDALDataset> data(driver->Create("gipfel.shp", 0, 0, 0, GDT_Unknown, nullptr));
            OGRSpatialReference wgs84;
            wgs84.SetWellKnownGeogCS("WGS84");
            OGRLayer* layer = data->CreateLayer("gipfel", &wgs84, wkbPoint, nullptr);
            // 0.004 degrees of longitude are about 300 m at this latitude, one summit on each
            // side.
            for (double east : { -0.004, 0.004 }) {
                OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
                // The first coordinate is the longitude, the second the latitude.
                OGRPoint point(at.lon + east, at.lat);
                feature->SetGeometry(&point);
                check(layer->CreateFeature(feature) == OGRERR_NONE, "a summit is written");
                OGRFeature::DestroyFeature(feature);
            }
            ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
            // Status 0 is taken as "all files opened". The check stands before the import, so a
            // folder that was broken before is not blamed on it.
            check(manager && manager->openingStatus() == 0, "the user's files opened");
            check(fs::exists(folder + "/userdata_WRK_POI.shp") && fs::exists(folder + "/userdata.grp")
                    && fs::exists(folder + "/userdata.xml"),
                "the working copies, the group file and the index are in the user's folder");
            // The file dialog of the import's "..." button picks the file.
            dialogHooks().runDialog = [](QDialog& dialog) {
                // Only the file dialog is answered here. Other dialogs go through their own
                // exec(), so the import dialog really runs, with its event loop, and the next step
                // can work in it.
                auto* files = qobject_cast<QFileDialog*>(&dialog);
                if (!files)
                    return dialog.exec();
                // A native dialog of the desktop cannot be set from here; Qt's own one can, before
                // it is read out.
                files->setOption(QFileDialog::DontUseNativeDialog);
                files->selectNameFilter(QStringLiteral("ESRI Shapefile (*.shp)"));
                files->selectFile(QString::fromStdString((fs::current_path() / "gipfel.shp").string()));
                return int(QDialog::Accepted);
            };
            // Datei -> Importiere Daten, or the view's own command where the
            // scene's window has no file menu.
            QTimer::singleShot(0, &d.window(), [&d] {
                for (QAction* action : d.window().findChildren<QAction*>())
                    if (action->objectName() == QStringLiteral("actionImportData")) {
                        action->trigger();
                        return;
                    }
                // Found by name through Qt's meta object, so it has to stay an invokable method of
                // the view.
                QMetaObject::invokeMethod(&d.view(), "importFile");
            });
        });
        d.add("answer the import dialog", [&d] {
            // This step runs inside the import dialog's loop. The window it finds must be that
            // dialog, known by its object name.
            QWidget* modal = QApplication::activeModalWidget();
            check(modal && modal->objectName() == QStringLiteral("Visualisierungsparameter"),
                "Importiere Daten opens its dialog");
            if (!modal)
                return;
            // The button with the three dots opens the file dialog, which the hook above answers
            // within the click.
            for (QPushButton* button : modal->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("..."))
                    clickButton(button);
            // A second pass, since the file has to be chosen before the import is started. The
            // loop stops after the click, because the dialog may be closing with its buttons.
            for (QPushButton* button : modal->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Importieren")) {
                    clickButton(button);
                    break;
                }
        });
        d.add("imported and saved", [&d, folder] {
            ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
            // Both summits come without a name. They are called after the file, and the second
            // gets a number, so that each has a path of its own.
            check(manager && manager->findShapeObject("//Eigene Touren/gipfel")
                    && manager->findShapeObject("//Eigene Touren/gipfel (2)"),
                "the two summits are the user's labels in Eigene Touren");
            // Counted in the file while the program is still running: the import is saved at once
            // and not only at the close.
            check(userFileFeatures(folder + "/userdata_POI.shp") == 2, "the points' user file holds both already");
            d.picture("user_objects_imported");
        });
    });
    check(userFileFeatures(folder + "/userdata_POI.shp") == 2, "both stay after the close");
    // The temporary copy belongs to the saving; it has to be gone when the program has ended in
    // order.
    check(!fs::exists(folder + "/userdata_TMP_POI.shp"), "no temporary copy is left");
    shellscenario::finish();
}

[[noreturn]] void userObjectsRestart()
{
    // The same folder, in a new process. Everything it finds comes from the files.
    prepare(false);
    startProgram([](Driver& d) {
        d.add("the summits are back", [&d] {
            ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
            // Status 0 again: the files that were written by the program can be read by it.
            check(manager && manager->openingStatus() == 0, "the user's files opened again");
            check(manager && manager->findShapeObject("//Eigene Touren/gipfel")
                    && manager->findShapeObject("//Eigene Touren/gipfel (2)"),
                "the two summits are in Eigene Touren after the restart");
            d.picture("user_objects_after_restart");
        });
    });
    shellscenario::finish();
}

// GPX in and out, as a new user tries it: "Von GPX importieren" on "Eigene
// Touren" with a track across the view's middle gives a tour laid on the
// relief in a group named after the file; "Nach GPX exportieren" on the
// demo's "Panoramaweg" writes a file that ogrinfo lists, with at most 450
// points on its track.
void clickEntry(shp::SHPListView* list, QTreeWidgetItem* entry);

QTreeWidgetItem* entryNamed(shp::SHPListView* list, const QString& text)
{
    // Walks the whole tree from top to bottom and returns the first entry with this text, in
    // whichever group. For names that occur more than once a path is needed.
    for (QTreeWidgetItemIterator it(list); *it; ++it)
        if ((*it)->text(0) == text)
            return *it;
    return nullptr;
}

QAction* menuEntry(shp::SHPListView* list, QTreeWidgetItem* item, const QString& text)
{
    // Takes the entries the menu would have, without opening it. There is no nested event loop,
    // but neither does it show that a right click opens the menu; chooseInMenu() does that.
    for (QAction* action : list->popupActions(dynamic_cast<shp::SHPListItem*>(item)))
        if (action->text() == text)
            return action;
    return nullptr;
}

int ogrCount(const QString& file, const QString& layer)
{
    QProcess info;
    // An outside program reads the file, so the export is judged by something other than the
    // program's own code. Read-only, and the summary only.
    info.start(QStringLiteral("ogrinfo"), { QStringLiteral("-ro"), QStringLiteral("-so"), file, layer });
    if (!info.waitForFinished(60000) || info.exitCode() != 0)
        return -1;
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    const int at = text.indexOf(QStringLiteral("Feature Count: "));
    // "Feature Count: " has 15 characters, and the number runs from there to the end of the line.
    // Without the text, as without the program or the layer, the result is -1.
    return at < 0 ? -1 : text.mid(at + 15).section(QLatin1Char('\n'), 0, 0).toInt();
}

[[noreturn]] void userObjectsGpxStart()
{
    prepare(false);
    startProgram([](Driver& d) {
        d.add("a track across the view imported into Eigene Touren", [&d] {
            bool hit = false;
            const Vector3f g = d.view().pickPoint(d.view().width() / 2, d.view().height() / 2, hit);
            check(hit, "the relief is in the middle of the view");
            const GeodCoordd at = Datum::sphere(6378137.0).toGeodetic(Vector3d(g.x, g.y, g.z));
            std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"receiver\" "
                              "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Ausflug</name><trkseg>";
            // Five points from 0.01 degrees west to 0.01 degrees east of the middle, 0.005 apart,
            // with a small swing in latitude so the track is not straight.
            for (int i = 0; i <= 4; ++i) {
                char point[120];
                // Eight decimals of a degree are about a millimetre. The buffer of 120 characters
                // is larger than the longest point, about 65.
                std::snprintf(point, sizeof point, "<trkpt lat=\"%.8f\" lon=\"%.8f\"><ele>0</ele></trkpt>",
                    at.lat + 0.002 * std::sin(i), at.lon - 0.01 + 0.005 * i);
                gpx += point;
            }
            std::ofstream((fs::current_path() / "ausflug.gpx").string()) << gpx << "</trkseg></trk></gpx>\n";
            setFileDialogHook([](FileDialogKind, QWidget*, const QString& caption, const QString&) {
                // The hook also checks the caption, so the command that asked for the file is
                // known to be the import.
                check(caption == QStringLiteral("Von GPX importieren..."), "the import asks for the GPX file");
                return QString::fromStdString((fs::current_path() / "ausflug.gpx").string());
            });
            dialogHooks().runDialog = [](QDialog& dialog) {
                // Any dialog is a failure here: the import of a good file has nothing to ask and
                // nothing to report.
                check(false, "no message: " + dialog.windowTitle().toStdString());
                return int(QDialog::Rejected);
            };
            shp::SHPListView* list = d.window().shapeWidget()->listView();
            QTreeWidgetItem* tours = entryNamed(list, QStringLiteral("Eigene Touren"));
            check(tours != nullptr, "Eigene Touren is in the tree");
            if (!tours)
                return;
            // The entry is selected first, as it would be when the user opens its menu.
            clickEntry(list, tours);
            QAction* import = menuEntry(list, tours, QStringLiteral("Von GPX importieren"));
            check(import != nullptr, "its menu offers Von GPX importieren");
            if (import)
                import->trigger();
        });
        d.add("the tour lies on the relief in its own group", [&d] {
            ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
            // The group is named after the file, "ausflug", and the tour after the track's name in
            // it, "Ausflug".
            auto* tour = manager
                ? dynamic_cast<ugo::UserPath*>(manager->findShapeObject("//Eigene Touren/ausflug/Ausflug"))
                : nullptr;
            check(tour != nullptr, "the tour Ausflug is in the group ausflug");
            if (!tour || !tour->feature() || !tour->feature()->GetGeometryRef())
                return;
            const OGRGeometry* line = tour->feature()->GetGeometryRef();
            // More than the five points of the track means that the line was laid over the relief
            // with points in between.
            check(wkbFlatten(line->getGeometryType()) == wkbLineString
                    && line->toLineString()->getNumPoints() > 5,
                "draped: more points than the track's five");
            shp::SHPListView* list = d.window().shapeWidget()->listView();
            // Switched on through the entry and not with a click; this is only for the picture in
            // the next step.
            if (auto* entry = dynamic_cast<shp::SHPListItem*>(
                    shp::findListItem(list, QStringLiteral("//Eigene Touren/ausflug/Ausflug"))))
                entry->setOn(true);
            if (auto* top = dynamic_cast<shp::SHPListItem*>(entryNamed(list, QStringLiteral("Eigene Touren"))))
                top->setOn(true);
        });
        d.add("picture of the imported tour", [&d] { d.picture("gpx_imported_tour"); });
        d.add("the demo's Panoramaweg exported", [&d] {
            const QString file = QString::fromStdString((fs::current_path() / "panoramaweg.gpx").string());
            setFileDialogHook([file](FileDialogKind kind, QWidget*, const QString& caption, const QString&) {
                // The hook serves both kinds of dialog, so it checks that this one is for saving.
                check(kind == FileDialogKind::Save && caption == QStringLiteral("Nach GPX exportieren..."),
                    "the export asks where to save");
                return file;
            });
            shp::SHPListView* list = d.window().shapeWidget()->listView();
            QTreeWidgetItem* route = entryNamed(list, QStringLiteral("Panoramaweg"));
            check(route != nullptr, "the demo's tour is in the tree");
            if (!route)
                return;
            clickEntry(list, route);
            QAction* exporter = menuEntry(list, route, QStringLiteral("Nach GPX exportieren"));
            check(exporter != nullptr, "its menu offers Nach GPX exportieren");
            if (exporter)
                exporter->trigger();
            // The track is one line in the layer "tracks", and its points are counted in the layer
            // "track_points".
            check(ogrCount(file, QStringLiteral("tracks")) == 1, "ogrinfo lists the track");
            const int points = ogrCount(file, QStringLiteral("track_points"));
            // More than two points, so it is a real track, and at most 450, the limit for the
            // exported file.
            check(points > 2 && points <= 450, "at most 450 points, " + std::to_string(points));
            setFileDialogHook(nullptr);
            d.picture("gpx_exported_tour");
        });
    });
    shellscenario::finish();
}

// The user's objects in the layer tree, worked on with keys and the mouse:
// two points and a group of the user's own in "Eigene Touren"; a click
// selects the first, F2 and typed keys rename it, a drag moves it onto the
// group, Delete and a click on Yes remove the second. The program is closed
// and started again on the same user folder: the tree shows the same.

// The name dialog answered with keys and a click on its OK button, without
// a nested event loop.
int typeIntoNameDialog(QDialog& dialog, const QString& name)
{
    auto* input = qobject_cast<ugo::UserGeoObjectNameInputDialog*>(&dialog);
    check(input != nullptr, "F2 asks for the new name: " + dialog.windowTitle().toStdString());
    if (!input)
        return QDialog::Rejected;
    // Shown but not run. The clicks and keys below are delivered directly, and the dialog has its
    // result when the button has been clicked.
    input->show();
    QLineEdit* edit = input->nameEdit();
    check(edit->text() == QStringLiteral("Punkt"), "the name dialog proposes the old name");
    // Selects the proposed name, so the typed one replaces it and is not appended.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, name);
    QTest::mouseClick(input->okButton(), Qt::LeftButton);
    // The result the button has set; the caller treats it like the return value of exec().
    return input->result();
}

// The question answered with a click on Yes.
int clickYes(QDialog& dialog)
{
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    check(box != nullptr && box->button(QMessageBox::Yes) != nullptr, "Delete asks first");
    if (!box || !box->button(QMessageBox::Yes))
        return QMessageBox::No;
    // Shown and clicked without a loop of its own, like the name dialog. The box's result is then
    // the code of the button, here Yes.
    box->show();
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    return box->result();
}

// A click on the entry's text.
void clickEntry(shp::SHPListView* list, QTreeWidgetItem* entry)
{
    // Scrolled into view first, then clicked in the middle of its rectangle, on the text and not
    // on the check box at its left.
    list->scrollToItem(entry);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(entry).center());
}

// The entries dragged onto the target as the tree's own drag carries them
// (their paths, each followed by ";"): the pointer enters, moves and lets go.
void dragOnto(shp::SHPListView* list, QTreeWidgetItem* source, QTreeWidgetItem* target)
{
    // The tree takes the selected entry as the one being dragged, so the source is selected with a
    // click.
    clickEntry(list, source);
    QMimeData data;
    // A path in the form the tree itself puts into a drag, with the closing semicolon. The text
    // must be the source's path before the target is scrolled to, which only moves the view.
    data.setText(list->itemPath(source) + QLatin1Char(';'));
    list->scrollToItem(target);
    const QPoint at = list->visualItemRect(target).center();
    // Built by hand, because a real drag runs a loop of the platform that cannot be fed from here.
    // The order is that of the toolkit: a drop is only taken after the drag has entered.
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
}

// The tree's picture with the user's objects in view.
void saveTreePicture(shp::SHPListView* list, const std::string& name,
    const QString& shown = QStringLiteral("/Eigene Touren/Sommer/Aussicht"))
{
    if (!list)
        return;
    // Brings the wanted entry to the middle; if it is not there, the tree is saved as it stands.
    if (QTreeWidgetItem* mine = list->findItemByPath(shown))
        list->scrollToItem(mine, QAbstractItemView::PositionAtCenter);
    QCoreApplication::processEvents();
    testsupport::savePicture(list->grab().toImage(), QString::fromStdString("UserDrive_" + name));
}

[[noreturn]] void userTreeStart()
{
    prepare(true);
    startProgram([](Driver& d) {
        d.add("the user's points in the tree", [&d] {
            ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
            check(manager && manager->openingStatus() == 0, "the user's files opened");
            if (!manager)
                return;
            // The group is made through the manager and not through the menu: these steps are
            // about working with what exists. Its entry in the tree is checked below.
            check(manager->addGroup("/Eigene Touren/Sommer") != nullptr, "a group of the user's own");
            // Two points beside the demo's hut (the user files' UTM zone 32).
            double east = 603400.0;
            // Two points, 200 m apart, at eastings 603400 and 603600. Their names are used in the
            // next steps: the first is renamed and moved, the second deleted.
            for (const wchar_t* name : { L"Punkt", L"Zweiter" }) {
                auto* point
                    = dynamic_cast<ugo::UserPOI*>(manager->root()->createObject(ugo::UserObject::LabelPOIKind, name));
                check(point != nullptr, "a point of the user's own");
                if (point)
                    point->setPosition(east, 5209000.0, 1500.0);
                east += 200.0;
            }
            TabContainerWidget* tabs = d.window().explorerTabWidget();
            tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
            if (shp::SHPListView* list = layerTree(d)) {
                list->expandAll();
                // The tree has to follow what the manager was told, without being rebuilt by the
                // user.
                check(list->findItemByPath(QStringLiteral("/Eigene Touren/Punkt")) != nullptr
                        && list->findItemByPath(QStringLiteral("/Eigene Touren/Sommer")) != nullptr,
                    "the points and the group have their entries in Eigene Touren");
            }
        });
        d.add("F2 renames the point", [&d] {
            shp::SHPListView* list = layerTree(d);
            QTreeWidgetItem* entry = list ? list->findItemByPath(QStringLiteral("/Eigene Touren/Punkt")) : nullptr;
            check(entry != nullptr, "the point's entry");
            if (!entry)
                return;
            clickEntry(list, entry);
            check(list->currentItem() == entry && entry->isSelected(), "a click selects the point");
            // The hook is set before the key is pressed, as the dialog is asked for within the
            // key's handling.
            dialogHooks().runDialog = [](QDialog& dialog) { return typeIntoNameDialog(dialog, QStringLiteral("Aussicht")); };
            QTest::keyClick(list, Qt::Key_F2);
            ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
            // The new name is there and the old one is not: renamed, and not copied.
            check(manager->findShapeObject("//Eigene Touren/Aussicht") != nullptr
                    && manager->findShapeObject("//Eigene Touren/Punkt") == nullptr,
                "the point is renamed");
            // The same entry object, so the tree keeps its place and selection when the name
            // changes.
            check(list->findItemByPath(QStringLiteral("/Eigene Touren/Aussicht")) == entry,
                "its entry shows the new name");
        });
        d.add("a drag moves it into the group", [&d] {
            shp::SHPListView* list = layerTree(d);
            QTreeWidgetItem* point = list ? list->findItemByPath(QStringLiteral("/Eigene Touren/Aussicht")) : nullptr;
            QTreeWidgetItem* group = list ? list->findItemByPath(QStringLiteral("/Eigene Touren/Sommer")) : nullptr;
            check(point && group, "the point and the group");
            if (!point || !group)
                return;
            // Moves the object in the manager and its entry in the tree in one drop; both are
            // checked.
            dragOnto(list, point, group);
            check(d.view().userObjectManager()->findShapeObject("//Eigene Touren/Sommer/Aussicht") != nullptr,
                "the point lies in the group");
            // A group that has just got its first content may be closed, and the picture should
            // show what is in it.
            list->expandAll();
            check(list->findItemByPath(QStringLiteral("/Eigene Touren/Sommer/Aussicht")) != nullptr
                    && list->findItemByPath(QStringLiteral("/Eigene Touren/Aussicht")) == nullptr,
                "its entry moved along");
        });
        d.add("Delete and Yes remove the other", [&d] {
            shp::SHPListView* list = layerTree(d);
            QTreeWidgetItem* entry = list ? list->findItemByPath(QStringLiteral("/Eigene Touren/Zweiter")) : nullptr;
            check(entry != nullptr, "the second point's entry");
            if (!entry)
                return;
            clickEntry(list, entry);
            // Delete asks before it removes; the question is answered with a click on Yes.
            dialogHooks().runDialog = clickYes;
            QTest::keyClick(list, Qt::Key_Delete);
            // Both gone within the key's handling. The restart then shows whether the deletion has
            // also reached the files.
            check(d.view().userObjectManager()->findShapeObject("//Eigene Touren/Zweiter") == nullptr
                    && list->findItemByPath(QStringLiteral("/Eigene Touren/Zweiter")) == nullptr,
                "the second point and its entry are gone");
            // Gives dialogs back their normal way, as the program may still show one when it
            // closes.
            dialogHooks().runDialog = nullptr;
            saveTreePicture(list, "user_tree_edited");
        });
    });
    shellscenario::finish();
}

[[noreturn]] void userTreeRestart()
{
    prepare(false);
    startProgram([](Driver& d) {
        d.add("the tree after the restart", [&d] {
            ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
            // The final state of all three edits: renamed, moved, deleted. "Punkt" must be missing
            // too, or the old name had stayed in the file beside the new one.
            check(manager && manager->findShapeObject("//Eigene Touren/Sommer/Aussicht")
                    && !manager->findShapeObject("//Eigene Touren/Zweiter")
                    && !manager->findShapeObject("//Eigene Touren/Punkt"),
                "the renamed point is in its group, the deleted one stays gone");
            TabContainerWidget* tabs = d.window().explorerTabWidget();
            tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
            shp::SHPListView* list = layerTree(d);
            if (!list)
                return;
            list->expandAll();
            check(list->findItemByPath(QStringLiteral("/Eigene Touren/Sommer/Aussicht")) != nullptr
                    && list->findItemByPath(QStringLiteral("/Eigene Touren/Zweiter")) == nullptr
                    && list->findItemByPath(QStringLiteral("/Eigene Touren/Punkt")) == nullptr,
                "the tree shows the same after the restart");
            saveTreePicture(list, "user_tree_after_restart");
        });
    });
    shellscenario::finish();
}

TEST_F(UserDrivesTheView, InTheLayerTreeF2RenamesAUserPointADragMovesItDeleteRemovesOneAndARestartShowsTheSame)
{
    // The restart needs the files that the first child wrote when it was closed; both work in this
    // test's folder.
    EXPECT_EXIT(userTreeStart(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(userTreeRestart(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserDrivesTheView, AGpxTrackComesInAsATourOnTheReliefAndADemoTourGoesOutAsAGpxFile)
{
    // The first start makes the folder, and the second works with the demo's tour in it.
    EXPECT_EXIT(firstStart(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(userObjectsGpxStart(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserDrivesTheView, ImportedSummitsAreTheUsersLabelsAndStayThroughARestart)
{
    // Three children in one folder: the scene, the import, the restart. The import's child has
    // already checked the file on disk after its close, so a failure of the last one lies in the
    // reading.
    EXPECT_EXIT(firstStart(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(userObjectsImportStart(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(userObjectsRestart(), ::testing::ExitedWithCode(0), "");
}


// The user's own point and tour, made as a new user makes them: in the
// layer tree's "Eigene Touren" the menu's "POI hinzufügen", a typed name
// and a click on the relief place the label; "Tour hinzufügen", clicks and
// a double click draw a tour laid onto the relief, a second double click
// ends its edit; "Eigenschaften" turns the tour red. The program is closed
// and started again: both are back, the tour red.
namespace usercreate {

// Right-clicks the entry and clicks the menu's entry of the text; false
// when the menu did not offer it.
bool chooseInMenu(shp::SHPListView* list, QTreeWidgetItem* entry, const QString& text)
{
    if (!list || !entry)
        return false;
    list->scrollToItem(entry);
    // Computed after the scrolling, and used for both clicks and for the event sent by hand.
    const QPoint at = list->visualItemRect(entry).center();
    bool chosen = false, looked = false;
    // Started before the clicks: the menu runs its own loop, in which this timer fires. The text
    // is copied into the lambda, as it is needed after a delay.
    QTimer::singleShot(300, [&chosen, &looked, text] {
        looked = true;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == text && action->isEnabled()) {
                chosen = true;
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                return;
            }
        menu->close();
    });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The left click before it selects the entry, so the menu that the right click opens belongs
    // to it.
    QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, at);
    // Some platforms send the menu's event with the click, others do not. If nothing has looked at
    // a menu by now, the event is sent here.
    if (!looked) {
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &menuEvent);
    }
    return chosen;
}

// The name dialog answered with typed keys and a click on OK.
std::function<int(QDialog&)> typeName(const QString& name)
{
    // Returns the answer as a function that owns a copy of the name, to be put into the dialog
    // hook. The hook stays set until the caller takes it off.
    return [name](QDialog& dialog) {
        auto* input = qobject_cast<ugo::UserGeoObjectNameInputDialog*>(&dialog);
        check(input != nullptr, "a name is asked: " + dialog.windowTitle().toStdString());
        if (!input)
            return int(QDialog::Rejected);
        input->show();
        // The dialog asks for a name in a line of its own or in a box with choices; whichever is
        // shown gets the keys.
        QLineEdit* edit = input->nameEdit()->isVisible() ? input->nameEdit() : nullptr;
        if (!edit && input->nameChoice())
            edit = input->nameChoice()->lineEdit();
        if (!edit)
            return int(QDialog::Rejected);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        testsupport::typeText(edit, name);
        // The click on OK sets the dialog's result, which is returned as if the dialog had been
        // run.
        QTest::mouseClick(input->okButton(), Qt::LeftButton);
        return input->result();
    };
}

OGRLineString* lineOf(ugo::UserGeoShapeObject* object)
{
    OGRFeature* feature = object ? ugo::featureOf(object->shapeObject()) : nullptr;
    // Null for a missing object, for one without a feature and for one whose geometry is no line.
    // The line belongs to the feature and must not be deleted.
    return feature ? dynamic_cast<OGRLineString*>(feature->GetGeometryRef()) : nullptr;
}

[[noreturn]] void createStart()
{
    prepare(true);
    // Taken in the child after prepare(), for the checks on the files that follow the program's
    // end.
    const std::string folder = getAppDataDirectory();
    startProgram([folder](Driver& d) {
        d.add("Eigene Touren in the layer tree", [&d] {
            TabContainerWidget* tabs = d.window().explorerTabWidget();
            tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
            shp::SHPListView* list = layerTree(d);
            QTreeWidgetItem* root = list ? list->findItemByPath(QStringLiteral("/Eigene Touren")) : nullptr;
            check(root != nullptr, "Eigene Touren is in the tree");
            if (!root)
                return;
            // Switched on, so that what is made there shows.
            clickBox(list, root);
            // The state is asked after the click on the box: it starts switched off, and the
            // objects made below would not be drawn.
            check(dynamic_cast<shp::SHPListItem*>(root)->isOn(), "a click switches Eigene Touren on");
        });
        d.add("POI hinzufügen", [&d] {
            shp::SHPListView* list = layerTree(d);
            // The hook is in place only for this one menu entry and is removed two statements
            // later.
            dialogHooks().runDialog = typeName(QStringLiteral("Aussicht"));
            check(chooseInMenu(list, list->findItemByPath(QStringLiteral("/Eigene Touren")),
                      QStringLiteral("POI hinzufügen")),
                "the group's menu offers \"POI hinzufügen\"");
            dialogHooks().runDialog = nullptr;
            check(d.view().userObjectManager()->findShapeObject("//Eigene Touren/Aussicht") != nullptr,
                "the typed name makes the point");
            tools::Tool* tool = tools::ToolRegistry::instance().activeTool;
            // The object exists as soon as it has a name, and the tool then waits for the click
            // that gives it its place.
            check(tool && tool->name() == "Benutzer-POI erzeugen", "the point creation tool places it");
        });
        d.add("a click on the relief places it", [&d] {
            const QPoint at(d.view().width() / 2, d.view().height() * 2 / 3);
            bool hit = false;
            // The ground is picked before the click, from the frame that the click will see.
            const Vector3d ground = d.pointAt(at.x(), at.y(), hit);
            check(hit, "the relief is under the click");
            d.mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
            d.mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            d.mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            check(tools::ToolRegistry::instance().activeTool == nullptr, "the click ends the placement");
            auto* point = dynamic_cast<ugo::UserGeoShapeObject*>(
                d.view().userObjectManager()->findShapeObject("//Eigene Touren/Aussicht"));
            check(point != nullptr, "the placed point stays");
            if (!point)
                return;
            // Where the click was, in the user file's coordinates (metres).
            auto* placed = dynamic_cast<ugo::UserPOI*>(point);
            // Brings the picked world point into the coordinates of the user's file, so that the
            // two can be compared in metres.
            const Vector3f want = point->toShapefilePoint(float(ground.x), float(ground.y), float(ground.z));
            const Vector3d got = placed ? placed->position() : Vector3d();
            // 5 m in the plane: the point has to be where the mouse was, apart from the rounding
            // of float coordinates.
            check(placed && std::abs(got.x - want.x) < 5.0 && std::abs(got.y - want.y) < 5.0,
                "the point stands where the click was: " + str(got.x - want.x) + ", " + str(got.y - want.y));
            // The drawn relief (coarser where the view is far) and the height
            // query differ by some metres.
            check(placed && std::abs(got.z - want.z) < 50.0,
                "on the ground, not above it: " + str(got.z) + " for " + str(want.z));
        });
        d.add("a point given up with Escape", [&d] {
            d.picture("user_created_point");
            shp::SHPListView* list = layerTree(d);
            dialogHooks().runDialog = typeName(QStringLiteral("Verworfen"));
            check(chooseInMenu(list, list->findItemByPath(QStringLiteral("/Eigene Touren")),
                      QStringLiteral("POI hinzufügen")),
                "the menu offers \"POI hinzufügen\" again");
            dialogHooks().runDialog = nullptr;
            // The point exists while its placement is waited for. Only then does it mean something
            // that Escape takes it away.
            check(d.view().userObjectManager()->findShapeObject("//Eigene Touren/Verworfen") != nullptr,
                "the second point is made");
            // The menu and the dialog had the focus last. The key has to reach the view, and key()
            // checks that.
            d.view().setFocus();
            d.key(QEvent::KeyPress, Qt::Key_Escape, QString());
            d.key(QEvent::KeyRelease, Qt::Key_Escape, QString());
            check(tools::ToolRegistry::instance().activeTool == nullptr, "Escape ends the placement");
        });
        d.add("Tour hinzufügen", [&d] {
            // Asked one step after Escape: the unplaced point has to vanish from the manager, not
            // just end its tool.
            check(d.view().userObjectManager()->findShapeObject("//Eigene Touren/Verworfen") == nullptr,
                "a point given up leaves nothing");
            shp::SHPListView* list = layerTree(d);
            dialogHooks().runDialog = typeName(QStringLiteral("Rundweg"));
            check(chooseInMenu(list, list->findItemByPath(QStringLiteral("/Eigene Touren")),
                      QStringLiteral("Tour hinzufügen")),
                "the group's menu offers \"Tour hinzufügen\"");
            dialogHooks().runDialog = nullptr;
            tools::Tool* tool = tools::ToolRegistry::instance().activeTool;
            check(tool && tool->name() == "Benutzerpfad erzeugen", "the tour is drawn with the path tool");
        });
        d.add("tour points", [&d] {
            // Three points across the lower half of the view.
            const int vw = d.view().width(), vh = d.view().height();
            // The third point is clicked like the others and then double-clicked, which ends the
            // line.
            for (const QPoint& p : { QPoint(vw / 4, vh * 3 / 4), QPoint(vw / 2, vh * 2 / 3), QPoint(vw * 3 / 4, vh * 3 / 4) }) {
                d.mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
                d.mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
                d.mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
            }
            const QPoint last(vw * 3 / 4, vh * 3 / 4);
            d.mouse(QEvent::MouseButtonDblClick, last, Qt::LeftButton, Qt::LeftButton);
            d.mouse(QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
            auto* tour = dynamic_cast<ugo::UserPath*>(
                d.view().userObjectManager()->findShapeObject("//Eigene Touren/Rundweg"));
            // Three control points for three places: the double click on the last one does not add
            // a fourth.
            check(tour != nullptr && tour->controlPoints().size() == 3, "the double click gives the tour its points");
            OGRLineString* line = lineOf(tour);
            check(line && line->getNumPoints() > 3, "the tour's line is laid onto the relief, point by point: "
                    + std::to_string(line ? line->getNumPoints() : 0));
            // The edit that follows ends with a second double click.
            d.mouse(QEvent::MouseButtonDblClick, last, Qt::LeftButton, Qt::LeftButton);
            d.mouse(QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
            check(tools::ToolRegistry::instance().activeTool == nullptr, "the tour's edit ends");
        });
        d.add("Eigenschaften turns the tour red", [&d] {
            d.picture("user_created_tour");
            shp::SHPListView* list = layerTree(d);
            dialogHooks().runDialog = [](QDialog& dialog) {
                auto* editor = qobject_cast<SHPObjectPropertyEditDialog*>(&dialog);
                check(editor != nullptr, "Eigenschaften opens the editor: " + dialog.windowTitle().toStdString());
                if (!editor)
                    return int(QDialog::Rejected);
                // The editor is shown and worked directly, without its own loop.
                editor->show();
                // Set through the widget that holds the colour, in place of the colour dialog
                // behind it. OK takes it over into the tour.
                editor->propertyWidget()->visualization()->setObjectColor(Vector3f(1.0f, 0.0f, 0.0f));
                QTest::mouseClick(editor->okButton(), Qt::LeftButton);
                return editor->result();
            };
            check(chooseInMenu(list, list->findItemByPath(QStringLiteral("/Eigene Touren/Rundweg")),
                      QStringLiteral("Eigenschaften")),
                "the tour's menu offers \"Eigenschaften\"");
            dialogHooks().runDialog = nullptr;
            auto* tour = dynamic_cast<ugo::UserGeoShapeObject*>(
                d.view().userObjectManager()->findShapeObject("//Eigene Touren/Rundweg"));
            // Compared exactly: pure red has no value that would be rounded.
            check(tour && tour->color() == Vector3f(1.0f, 0.0f, 0.0f), "the tour is red");
        });
        d.add("seen", [&d] { d.picture("user_created_red_tour"); });
    });
    // After the program's end, from the files alone. The point that was given up would make it
    // two.
    check(userFileFeatures(folder + "/userdata_POI.shp") == 1, "the point is saved");
    check(userFileFeatures(folder + "/userdata_PTH.shp") == 1, "the tour is saved");
    shellscenario::finish();
}

[[noreturn]] void createRestart()
{
    prepare(false);
    startProgram([](Driver& d) {
        d.add("both are back", [&d] {
            ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
            check(manager && manager->findShapeObject("//Eigene Touren/Aussicht"), "the point is back");
            check(manager && !manager->findShapeObject("//Eigene Touren/Verworfen"), "the point given up is not");
            auto* tour = manager ? dynamic_cast<ugo::UserPath*>(manager->findShapeObject("//Eigene Touren/Rundweg"))
                                 : nullptr;
            check(tour != nullptr, "the tour is back");
            if (!tour)
                return;
            // The colour comes back through the file. Pure red survives a storage in whole steps
            // from 0 to 255 without loss.
            check(tour->color() == Vector3f(1.0f, 0.0f, 0.0f), "the tour is still red");
            OGRLineString* line = lineOf(tour);
            check(line && line->getNumPoints() > 3, "with its draped line");
            // The control points are stored besides the line; without them the tour could be shown
            // but not edited further.
            check(tour->controlPoints().size() == 3, "and its control points");
            TabContainerWidget* tabs = d.window().explorerTabWidget();
            tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
            if (shp::SHPListView* list = layerTree(d))
                clickBox(list, list->findItemByPath(QStringLiteral("/Eigene Touren")));
        });
        d.add("seen again", [&d] { d.picture("user_created_after_restart"); });
    });
    shellscenario::finish();
}

} // namespace usercreate

// What the user's objects look like in the view, as a new user meets them:
// with "Eigene Touren" switched on, "Bild hinzufügen" with a magenta image
// and a click on the relief puts the picture's icon there, "POI hinzufügen"
// and a click puts a label in its yellow text, and a GPX track imported
// across the lower part of the view is drawn as a tour laid on the relief.
// Each shows in the frame where it was placed, and not before.
namespace userdrawn {

// What the view looked like before anything was placed, and the pixels where things will be
// placed. The camera stays where it is, so the pixels remain valid.
struct Seen {
    QImage before;
    QPoint picture, label;
    std::vector<QPoint> track;
};

Seen& seen()
{
    static Seen state;
    return state;
}

// Pixels of the area around the centre (dx left and right, from up above
// to down below) that match and were not already so in the picture before.
int newPixels(const QImage& before, const QImage& after, QPoint centre, int dx, int up, int down,
    const std::function<bool(const QColor&)>& matches)
{
    // Rows and columns are cut at the picture's edges, so a place near the border does not read
    // outside.
    int count = 0;
    for (int y = std::max(0, centre.y() - up); y <= std::min(after.height() - 1, centre.y() + down); ++y)
        for (int x = std::max(0, centre.x() - dx); x <= std::min(after.width() - 1, centre.x() + dx); ++x) {
            const QColor now = after.pixelColor(x, y);
            // A pixel that matched before does not count as new. If there is no earlier picture of
            // the same size, nothing was there before and each match counts.
            const bool was = !before.isNull() && before.size() == after.size() && matches(before.pixelColor(x, y));
            count += matches(now) && !was ? 1 : 0;
        }
    return count;
}

bool magenta(const QColor& c)
{
    // Red and blue above green by a margin, and not too dark. Looser than the pure colour, as an
    // icon of a few pixels is blended with the ground.
    return c.red() > 110 && c.blue() > 110 && c.green() + 40 < std::min(c.red(), c.blue());
}
bool yellow(const QColor& c)
{
    // A little more tolerant than the function of the same name outside this namespace, which it
    // hides here: 170 instead of 190, for the thin strokes of a small text.
    return c.red() > 170 && c.green() > 170 && c.blue() < 110;
}
bool bluish(const QColor& c)
{
    // Blue must lead by 60 over red and by 20 over green, so a grey or a green slope does not
    // count.
    return c.blue() > c.red() + 60 && c.blue() > c.green() + 20;
}

// A click of the left button at the view's pixel.
void clickAt(Driver& d, QPoint at)
{
    // Moves the pointer there first, as a hand would. The placing tools follow the pointer before
    // the click.
    d.mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    d.mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    d.mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

[[noreturn]] void drawnStart()
{
    prepare(true);
    startProgram([](Driver& d) {
        d.add("Eigene Touren switched on", [&d] {
            TabContainerWidget* tabs = d.window().explorerTabWidget();
            tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
            shp::SHPListView* list = layerTree(d);
            QTreeWidgetItem* root = list ? list->findItemByPath(QStringLiteral("/Eigene Touren")) : nullptr;
            check(root != nullptr, "Eigene Touren is in the tree");
            if (root)
                clickBox(list, root);
            const int vw = d.view().width(), vh = d.view().height();
            // The picture at three tenths and the label at seven tenths of the width, at the same
            // height, far enough apart that their search areas do not overlap.
            seen().picture = QPoint(vw * 3 / 10, vh * 62 / 100);
            seen().label = QPoint(vw * 7 / 10, vh * 62 / 100);
            // Seven points from 15 to 85 percent of the width, low in the view at 88 percent of
            // the height.
            for (int i = 0; i <= 6; ++i)
                seen().track.push_back(QPoint(vw * (15 + 70 * i / 6) / 100, vh * 88 / 100));
        });
        // One step after the root was switched on, so that what it may have shown already is part
        // of the earlier picture.
        d.add("the view before", [&d] { seen().before = d.lastPicture().copy(); });
        d.add("Bild hinzufügen", [&d] {
            // A magenta image with a dark frame: no colour of the relief.
            QImage image(80, 60, QImage::Format_RGB32);
            image.fill(QColor(255, 0, 255));
            QPainter painter(&image);
            painter.setPen(QPen(Qt::black, 4));
            // The dark frame sets the magenta off from the ground in the close-up picture.
            painter.drawRect(image.rect().adjusted(2, 2, -2, -2));
            painter.end();
            const QString file = QString::fromStdString((fs::current_path() / "gipfelblick.png").string());
            check(image.save(file), "the image is written");
            // The file dialog comes first, the question for the name after it; both hooks have to
            // be in place before the menu entry is clicked.
            setFileDialogHook([file](FileDialogKind, QWidget*, const QString& caption, const QString&) {
                check(caption == QStringLiteral("Bild hinzufügen..."), "the picture asks for its image file");
                return file;
            });
            dialogHooks().runDialog = usercreate::typeName(QStringLiteral("Gipfelblick"));
            shp::SHPListView* list = layerTree(d);
            check(usercreate::chooseInMenu(
                      list, list->findItemByPath(QStringLiteral("/Eigene Touren")), QStringLiteral("Bild hinzufügen")),
                "the group's menu offers \"Bild hinzufügen\"");
            dialogHooks().runDialog = nullptr;
            setFileDialogHook(nullptr);
            tools::Tool* tool = tools::ToolRegistry::instance().activeTool;
            check(tool && tool->name() == "Bilder-POI erzeugen", "the picture placing tool places it");
        });
        d.add("a click places the picture", [&d] {
            clickAt(d, seen().picture);
            // The tool ends with the click. Were it still active, the menu of the next step would
            // meet a tree that is switched off.
            check(tools::ToolRegistry::instance().activeTool == nullptr, "the click ends the placement");
        });
        d.add("POI hinzufügen", [&d] {
            dialogHooks().runDialog = usercreate::typeName(QStringLiteral("Aussicht"));
            shp::SHPListView* list = layerTree(d);
            check(usercreate::chooseInMenu(
                      list, list->findItemByPath(QStringLiteral("/Eigene Touren")), QStringLiteral("POI hinzufügen")),
                "the group's menu offers \"POI hinzufügen\"");
            dialogHooks().runDialog = nullptr;
        });
        d.add("a click places the label", [&d] {
            clickAt(d, seen().label);
            check(tools::ToolRegistry::instance().activeTool == nullptr, "the click ends the placement");
        });
        d.add("a GPX track across the lower view imported", [&d] {
            std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"receiver\" "
                              "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Strecke</name><trkseg>";
            // Each point is picked from the view at its pixel, so the track has to be drawn
            // through these very pixels when it has been imported.
            for (const QPoint& p : seen().track) {
                bool hit = false;
                const Vector3d g = d.pointAt(p.x(), p.y(), hit);
                check(hit, "the relief is under the track's point");
                const GeodCoordd at = Datum::sphere(6378137.0).toGeodetic(Vector3d(g.x, g.y, g.z));
                char point[120];
                std::snprintf(
                    point, sizeof point, "<trkpt lat=\"%.8f\" lon=\"%.8f\"><ele>0</ele></trkpt>", at.lat, at.lon);
                gpx += point;
            }
            std::ofstream((fs::current_path() / "strecke.gpx").string()) << gpx << "</trkseg></trk></gpx>\n";
            setFileDialogHook([](FileDialogKind, QWidget*, const QString&, const QString&) {
                return QString::fromStdString((fs::current_path() / "strecke.gpx").string());
            });
            // No dialog is expected: any that appears is recorded and refused.
            dialogHooks().runDialog = [](QDialog& dialog) {
                check(false, "no message: " + dialog.windowTitle().toStdString());
                return int(QDialog::Rejected);
            };
            shp::SHPListView* list = layerTree(d);
            QTreeWidgetItem* tours = list ? list->findItemByPath(QStringLiteral("/Eigene Touren")) : nullptr;
            check(tours != nullptr, "Eigene Touren is in the tree");
            if (!tours)
                return;
            clickEntry(list, tours);
            QAction* import = menuEntry(list, tours, QStringLiteral("Von GPX importieren"));
            check(import != nullptr, "its menu offers Von GPX importieren");
            if (import)
                import->trigger();
            // Both hooks are taken off once the import has run, which it has within trigger().
            setFileDialogHook(nullptr);
            dialogHooks().runDialog = nullptr;
        });
        d.add("the tour's entry switched on", [&d] {
            shp::SHPListView* list = layerTree(d);
            // The path with two slashes names the group after the file and the tour after the
            // track.
            auto* entry = dynamic_cast<shp::SHPListItem*>(
                shp::findListItem(list, QStringLiteral("//Eigene Touren/strecke/Strecke")));
            check(entry != nullptr, "the tour is in the tree");
            // Clicked only when it is off, because the click is a toggle.
            if (entry && !entry->isOn())
                clickBox(list, entry);
            check(entry && entry->isOn(), "the tour's entry is on");
        });
        d.add("all three are drawn where they were placed", [&d] {
            ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
            check(manager && manager->findShapeObject("//Eigene Touren/Gipfelblick")
                    && manager->findShapeObject("//Eigene Touren/Aussicht")
                    && manager->findShapeObject("//Eigene Touren/strecke/Strecke"),
                "the picture, the label and the tour are the user's objects");
            const QImage& after = d.lastPicture();
            d.picture("user_objects_drawn");
            const Seen& s = seen();
            testsupport::savePicture(s.before, "UserDrive_user_objects_before");
            // Seen from afar, as the scene starts: the icon and the name
            // are a few pixels; close-ups of both are saved to look at.
            testsupport::savePicture(after.copy(s.picture.x() - 50, s.picture.y() - 60, 100, 80).scaled(400, 320),
                "UserDrive_user_picture_icon");
            testsupport::savePicture(
                after.copy(s.label.x() - 50, s.label.y() - 60, 100, 80).scaled(400, 320), "UserDrive_user_label_name");
            // An area from 60 pixels left to 60 right of the point and from 140 above to 20 below
            // it: the icon stands above its place. Four new magenta pixels are enough, as the icon
            // is tiny from here.
            const int icon = newPixels(s.before, after, s.picture, 60, 140, 20, magenta);
            check(icon >= 4, "the picture's icon shows above its point: " + std::to_string(icon) + " magenta pixels");
            // Wider than for the icon, 90 pixels to each side, because the text runs out to the
            // left and the right of its point.
            const int text = newPixels(s.before, after, s.label, 90, 140, 20, yellow);
            check(text >= 4, "the label's name shows above its point: " + std::to_string(text) + " yellow pixels");
            int near = 0;
            // Counts places, not pixels: each point of the track with at least one new bluish
            // pixel near it adds 1. Five of the seven have to show the tour; a slope may hide the
            // others.
            for (const QPoint& p : s.track)
                near += newPixels(s.before, after, p, 12, 25, 25, bluish) > 0 ? 1 : 0;
            check(near >= 5,
                "the tour is drawn along the track: near " + std::to_string(near) + " of "
                    + std::to_string(s.track.size()) + " of its points");
        });
    });
    shellscenario::finish();
}

} // namespace userdrawn

TEST_F(UserDrivesTheView, APictureALabelAndAnImportedTrackAreDrawnWhereTheUserPutThem)
{
    // One start is enough here, as only the drawing is judged and not what is saved.
    EXPECT_EXIT(userdrawn::drawnStart(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserDrivesTheView, APointAndATourMadeFromEigeneTourenWithTheMouseAreBackRedAfterARestart)
{
    // The order is fixed: the second child looks for what the first has made and saved.
    EXPECT_EXIT(usercreate::createStart(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(usercreate::createRestart(), ::testing::ExitedWithCode(0), "");
}

// ---- every kind of the user's objects through a restart ----

// One object of every kind made from the menus of "Eigene Touren", with
// umlauts in their names: a group, a label and a picture placed with a
// click, a tour drawn with clicks and made red in "Eigenschaften", a camera
// position, a GPX file's waypoint and track, and a copy of the demo's hut.
// What each one is (kind, position or line bit for bit, colour, control
// points, camera view) is written down right after it was made. Ended
// with "Datei -> Beenden", or killed (SIGKILL) right after each creation
// and started again for the next; every start finds all that was written
// down, in its group. Enciphered user files and plain ones alike.
namespace everykind {

using usercreate::chooseInMenu;
using usercreate::typeName;
using userdrawn::clickAt;

// Lies in the work folder and holds two lines for each object, its path and its description. It is
// what one start knows of the earlier ones, even after they were killed.
const char* const kRemembered = "user-objects-remembered.txt";
// Has to equal the number of cases in addCreation(); the tests loop up to it, and a number without
// a case would add no step.
constexpr int kKinds = 7;

std::string hexBits(double value)
{
    std::uint64_t bits;
    // Copies the bits instead of reading the double through another type. 1.0 becomes
    // 3ff0000000000000, and two values have the same text only if they are the same to the last
    // bit.
    std::memcpy(&bits, &value, sizeof bits);
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// What a restart must bring back of the object.
std::string describe(ugo::UserGeoObject* object)
{
    // Puts together one line of text, which is compared as a whole. It must not contain a line
    // break, as the file is read back by lines, two for each object.
    std::ostringstream out;
    out << "kind " << object->type();
    auto* shape = dynamic_cast<ugo::UserGeoShapeObject*>(object);
    const OGRFeature* feature = shape ? ugo::featureOf(shape->shapeObject()) : nullptr;
    if (const OGRGeometry* geometry = feature ? feature->GetGeometryRef() : nullptr) {
        out << " geometry";
        // An empty point has no coordinates to write, and the text then says "geometry" and
        // nothing more.
        if (wkbFlatten(geometry->getGeometryType()) == wkbPoint && !geometry->IsEmpty()) {
            const OGRPoint* p = geometry->toPoint();
            out << ' ' << hexBits(p->getX()) << ' ' << hexBits(p->getY()) << ' ' << hexBits(p->getZ());
        } else if (wkbFlatten(geometry->getGeometryType()) == wkbLineString) {
            const OGRLineString* l = geometry->toLineString();
            out << " line of " << l->getNumPoints();
            // All three coordinates of each point, so a line that comes back with other heights is
            // noticed as well.
            for (int i = 0; i < l->getNumPoints(); ++i)
                out << ' ' << hexBits(l->getX(i)) << ' ' << hexBits(l->getY(i)) << ' ' << hexBits(l->getZ(i));
        }
    }
    // The text fields that make up the look. A field that an object's kind does not use is written
    // too; it only has to be the same before and after.
    if (feature)
        for (const char* field : { "COLOR", "SEL_COLOR", "FONT", "ICON", "HOVER_IMG", "POI_IMAGE", "DISTANCE" })
            out << ' ' << field << '=' << ugo::featureText(feature, field);
    if (auto* tour = dynamic_cast<ugo::UserPath*>(object)) {
        // The points are floats, and widening them to double changes nothing in their value, so
        // the bits can be compared.
        out << " control points " << tour->controlPoints().size();
        for (const Vector3f& p : tour->controlPoints())
            out << ' ' << hexBits(p.x) << ' ' << hexBits(p.y) << ' ' << hexBits(p.z);
    }
    // The view lives in Real fields of 15 decimals: to a millimetre and a
    // millionth of the direction.
    if (auto* camera = dynamic_cast<ugo::UserCameraPos*>(object)) {
        char view[200];
        const Vector3d p = camera->cameraPosition(), dir = camera->direction(), up = camera->up();
        // The position to a millimetre, the two directions to six decimals. Comparing bits would
        // fail here, because the file stores these numbers as decimal text.
        std::snprintf(view, sizeof view, " view %.3f %.3f %.3f dir %.6f %.6f %.6f up %.6f %.6f %.6f", p.x, p.y, p.z,
            dir.x, dir.y, dir.z, up.x, up.y, up.z);
        out << view;
    }
    return out.str();
}

// Written down at once (closed before the next step), so that a kill
// loses nothing of it.
void remember(Driver& d, const std::string& path, bool group = false)
{
    // Called in the step that finished the object. Anything changed later, a colour for instance,
    // would differ from what is written here.
    ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
    std::string what;
    if (group) {
        check(manager && manager->findGroup(path), "the group is made: " + path);
        // A group is only looked for by its path after a restart, so a word is enough.
        what = "group";
    } else {
        ugo::UserGeoObject* object = manager ? manager->findShapeObject(path) : nullptr;
        check(object != nullptr, "the object is made: " + path);
        if (!object)
            return;
        what = describe(object);
    }
    // Opened for appending and closed within the statement. The next start adds its own lines to
    // those already there.
    std::ofstream(kRemembered, std::ios::app) << path << '\n' << what << '\n';
}

void checkRemembered(Driver& d, const std::string& when)
{
    ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
    check(manager != nullptr, "the user's objects are open " + when);
    if (!manager)
        return;
    // Asked before the objects: a message waiting for the user means that a file could not be read
    // in order, and that explains whatever is missing below.
    check(manager->pendingProblems().isEmpty(),
        "nothing to tell about the user's files " + when + ": "
            + manager->pendingProblems().join(QLatin1Char('\n')).toStdString());
    // If nothing has been written yet, as before the very first kind, the file is missing and the
    // loop does not run. No failure, since there is nothing to find.
    std::ifstream in(kRemembered);
    std::string path, what;
    int objects = 0;
    // Two lines make one object. A path without its description would end the loop.
    while (std::getline(in, path) && std::getline(in, what)) {
        ++objects;
        if (what == "group") {
            check(manager->findGroup(path) != nullptr, "the group is back " + when + ": " + path);
            continue;
        }
        ugo::UserGeoObject* object = manager->findShapeObject(path);
        check(object != nullptr, "the object is back in its group " + when + ": " + path);
        // Word for word the same text. On a failure both are printed one below the other, so that
        // the field that differs can be found.
        if (object)
            check(describe(object) == what,
                "it comes back as it was " + when + ": " + path + "\n  was: " + what + "\n  is:  " + describe(object));
    }
    // The number goes to the log, so a run that passed because it checked nothing can be told from
    // one that checked everything.
    std::fprintf(stderr, "%d objects and groups checked %s\n", objects, when.c_str());
    if (shp::SHPListView* list = layerTree(d)) {
        list->expandAll();
        // A second pass through the same file, now for the tree: an object may be in the manager
        // without having got its entry.
        std::ifstream again(kRemembered);
        while (std::getline(again, path) && std::getline(again, what))
            check(shp::findListItem(list, QString::fromStdString(path)) != nullptr,
                "its entry is in the layer tree " + when + ": " + path);
    }
}

// In the form the tree's findItemByPath() takes, with one slash in front. The paths given to the
// manager in this file's checks, and to remember(), begin with two.
const QString kGroup = QStringLiteral("/Eigene Touren/Gipfelstürmer");

void showPlaces(Driver& d)
{
    // Brings the places tab to the front; in a new start another one may be there.
    TabContainerWidget* tabs = d.window().explorerTabWidget();
    tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
}

// The steps that make kind k, the last of them writing it down.
void addCreation(Driver& d, int kind)
{
    // Kind 0 makes the group that all the other kinds put their objects into, so it has to come
    // first. The others do not depend on each other and may each be made in a start of their own.
    switch (kind) {
    case 0:
        d.add("Gruppe hinzufügen", [&d] {
            showPlaces(d);
            shp::SHPListView* list = layerTree(d);
            dialogHooks().runDialog = typeName(QStringLiteral("Gipfelstürmer"));
            check(chooseInMenu(list, list->findItemByPath(QStringLiteral("/Eigene Touren")),
                      QStringLiteral("Gruppe hinzufügen")),
                "the menu of Eigene Touren offers \"Gruppe hinzufügen\"");
            dialogHooks().runDialog = nullptr;
            // The last argument says that this is a group, for which only the path is kept.
            remember(d, "//Eigene Touren/Gipfelstürmer", true);
        });
        break;
    case 1:
        d.add("POI hinzufügen", [&d] {
            showPlaces(d);
            shp::SHPListView* list = layerTree(d);
            dialogHooks().runDialog = typeName(QStringLiteral("Aussicht Süd"));
            check(chooseInMenu(list, list->findItemByPath(kGroup), QStringLiteral("POI hinzufügen")),
                "the group's menu offers \"POI hinzufügen\"");
            dialogHooks().runDialog = nullptr;
        });
        d.add("a click places the label", [&d] {
            clickAt(d, QPoint(d.view().width() / 2, d.view().height() * 2 / 3));
            check(tools::ToolRegistry::instance().activeTool == nullptr, "the click ends the placement");
            // Written down after the click, because the object exists from its name on but has its
            // position only now.
            remember(d, "//Eigene Touren/Gipfelstürmer/Aussicht Süd");
        });
        break;
    case 2:
        d.add("Bild hinzufügen", [&d] {
            showPlaces(d);
            QImage image(80, 60, QImage::Format_RGB32);
            // Any image would do here, as this test does not look at the drawn picture.
            image.fill(QColor(255, 0, 255));
            const QString file = QString::fromStdString((fs::current_path() / "blick.png").string());
            check(image.save(file), "the image is written");
            setFileDialogHook([file](FileDialogKind, QWidget*, const QString&, const QString&) { return file; });
            dialogHooks().runDialog = typeName(QStringLiteral("Blick übers Tal"));
            shp::SHPListView* list = layerTree(d);
            check(chooseInMenu(list, list->findItemByPath(kGroup), QStringLiteral("Bild hinzufügen")),
                "the group's menu offers \"Bild hinzufügen\"");
            dialogHooks().runDialog = nullptr;
            setFileDialogHook(nullptr);
        });
        d.add("a click places the picture", [&d] {
            clickAt(d, QPoint(d.view().width() * 2 / 5, d.view().height() * 7 / 10));
            check(tools::ToolRegistry::instance().activeTool == nullptr, "the click ends the placement");
            // By now the hooks are gone and the tool has ended, so what is described is the
            // finished object.
            remember(d, "//Eigene Touren/Gipfelstürmer/Blick übers Tal");
        });
        break;
    case 3:
        d.add("Tour hinzufügen", [&d] {
            showPlaces(d);
            shp::SHPListView* list = layerTree(d);
            dialogHooks().runDialog = typeName(QStringLiteral("Höhenweg"));
            check(chooseInMenu(list, list->findItemByPath(kGroup), QStringLiteral("Tour hinzufügen")),
                "the group's menu offers \"Tour hinzufügen\"");
            dialogHooks().runDialog = nullptr;
        });
        d.add("four clicks and a double click draw it", [&d] {
            const int vw = d.view().width(), vh = d.view().height();
            const QPoint points[] = { QPoint(vw / 5, vh * 3 / 4), QPoint(vw * 2 / 5, vh * 2 / 3),
                QPoint(vw * 3 / 5, vh * 3 / 4), QPoint(vw * 4 / 5, vh * 2 / 3) };
            for (const QPoint& p : points)
                clickAt(d, p);
            // The fourth click set the last point. The first double click ends the drawing, the
            // second ends the edit that follows it.
            d.mouse(QEvent::MouseButtonDblClick, points[3], Qt::LeftButton, Qt::LeftButton);
            d.mouse(QEvent::MouseButtonRelease, points[3], Qt::LeftButton, Qt::NoButton);
            d.mouse(QEvent::MouseButtonDblClick, points[3], Qt::LeftButton, Qt::LeftButton);
            d.mouse(QEvent::MouseButtonRelease, points[3], Qt::LeftButton, Qt::NoButton);
            check(tools::ToolRegistry::instance().activeTool == nullptr, "the tour's edit ends");
        });
        d.add("Eigenschaften makes it red", [&d] {
            shp::SHPListView* list = layerTree(d);
            dialogHooks().runDialog = [](QDialog& dialog) {
                auto* editor = qobject_cast<SHPObjectPropertyEditDialog*>(&dialog);
                check(editor != nullptr, "Eigenschaften opens the editor");
                if (!editor)
                    return int(QDialog::Rejected);
                editor->show();
                editor->propertyWidget()->visualization()->setObjectColor(Vector3f(1.0f, 0.0f, 0.0f));
                QTest::mouseClick(editor->okButton(), Qt::LeftButton);
                return editor->result();
            };
            // The path of the entry is the group's path with the tour's name behind it.
            check(chooseInMenu(list, list->findItemByPath(kGroup + QStringLiteral("/Höhenweg")),
                      QStringLiteral("Eigenschaften")),
                "the tour's menu offers \"Eigenschaften\"");
            dialogHooks().runDialog = nullptr;
            auto* tour = dynamic_cast<ugo::UserPath*>(
                d.view().userObjectManager()->findShapeObject("//Eigene Touren/Gipfelstürmer/Höhenweg"));
            check(tour && tour->color() == Vector3f(1.0f, 0.0f, 0.0f), "the tour is red");
            check(tour && tour->controlPoints().size() == 4, "the tour has its four points");
            // Only here, after the colour has been changed, so the description holds the red and
            // not the colour it was made with.
            remember(d, "//Eigene Touren/Gipfelstürmer/Höhenweg");
        });
        break;
    case 4:
        d.add("Kamera hinzufügen", [&d] {
            showPlaces(d);
            shp::SHPListView* list = layerTree(d);
            dialogHooks().runDialog = typeName(QStringLiteral("Über dem Tal"));
            check(chooseInMenu(list, list->findItemByPath(kGroup), QStringLiteral("Kamera hinzufügen")),
                "the group's menu offers \"Kamera hinzufügen\"");
            dialogHooks().runDialog = nullptr;
            auto* camera = dynamic_cast<ugo::UserCameraPos*>(
                d.view().userObjectManager()->findShapeObject("//Eigene Touren/Gipfelstürmer/Über dem Tal"));
            // A camera position takes the current view and needs no click. A position of exactly 0
            // would mean that it was not filled.
            check(camera && std::isfinite(camera->cameraPosition().x) && camera->cameraPosition().x != 0.0,
                "the camera position holds the view");
            remember(d, "//Eigene Touren/Gipfelstürmer/Über dem Tal");
        });
        break;
    case 5:
        d.add("Von GPX importieren", [&d] {
            showPlaces(d);
            bool hit = false;
            // The view's rows count from the bottom: a third up is the relief below the centre.
            const Vector3f g = d.view().pickPoint(d.view().width() / 2, d.view().height() / 3, hit);
            check(hit, "the relief is in the view");
            const GeodCoordd at = Datum::sphere(6378137.0).toGeodetic(Vector3d(g.x, g.y, g.z));
            std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"receiver\" "
                              "xmlns=\"http://www.topografix.com/GPX/1/1\">";
            // Large enough for the waypoint with its name; the same buffer serves the track's
            // points below.
            char point[200];
            std::snprintf(point, sizeof point, "<wpt lat=\"%.8f\" lon=\"%.8f\"><ele>0</ele><name>Grenzstein</name></wpt>",
                at.lat, at.lon);
            gpx += point;
            gpx += "<trk><name>Grenzübergang</name><trkseg>";
            // Five points 0.0025 degrees of longitude apart, centred on the picked place.
            for (int i = 0; i <= 4; ++i) {
                std::snprintf(point, sizeof point, "<trkpt lat=\"%.8f\" lon=\"%.8f\"><ele>0</ele></trkpt>",
                    at.lat + 0.001 * std::sin(i), at.lon - 0.005 + 0.0025 * i);
                gpx += point;
            }
            std::ofstream((fs::current_path() / "grenzgang.gpx").string()) << gpx << "</trkseg></trk></gpx>\n";
            setFileDialogHook([](FileDialogKind, QWidget*, const QString&, const QString&) {
                return QString::fromStdString((fs::current_path() / "grenzgang.gpx").string());
            });
            dialogHooks().runDialog = [](QDialog& dialog) {
                check(false, "no message at the import: " + dialog.windowTitle().toStdString());
                return int(QDialog::Rejected);
            };
            shp::SHPListView* list = layerTree(d);
            check(chooseInMenu(list, list->findItemByPath(kGroup), QStringLiteral("Von GPX importieren")),
                "the group's menu offers \"Von GPX importieren\"");
            dialogHooks().runDialog = nullptr;
            setFileDialogHook(nullptr);
            // One file gives three things: a group named after it, the waypoint and the track.
            // Each gets its own lines.
            remember(d, "//Eigene Touren/Gipfelstürmer/grenzgang", true);
            remember(d, "//Eigene Touren/Gipfelstürmer/grenzgang/Grenzstein");
            remember(d, "//Eigene Touren/Gipfelstürmer/grenzgang/Grenzübergang");
        });
        break;
    case 6:
        d.add("the demo's hut copied", [&d] {
            showPlaces(d);
            shp::SHPListView* list = layerTree(d);
            QTreeWidgetItem* hut = list ? list->findItemByPath(QString::fromUtf8("/Hütten/Hütte am Grat")) : nullptr;
            check(hut != nullptr, "the demo's hut is in the tree");
            // The copy asks twice, first for the group, then for the name. The answers are put
            // down in that order.
            std::vector<std::function<int(QDialog&)>> answers;
            answers.push_back([](QDialog& dialog) {
                auto* choice = qobject_cast<ugo::UserGroupSelectionDialog*>(&dialog);
                check(choice != nullptr, "the copy asks for the group: " + dialog.windowTitle().toStdString());
                if (!choice)
                    return int(QDialog::Rejected);
                choice->show();
                // The group lies below "Eigene Touren" and can only be clicked when the branch is
                // open.
                choice->tree()->expandAll();
                QTreeWidgetItem* target = nullptr;
                for (QTreeWidgetItemIterator it(choice->tree()); *it; ++it)
                    if ((*it)->text(0) == QStringLiteral("Gipfelstürmer"))
                        target = *it;
                check(target != nullptr, "the group Gipfelstürmer is offered");
                if (!target)
                    return int(QDialog::Rejected);
                QTest::mouseClick(choice->tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    choice->tree()->visualItemRect(target).center());
                for (QPushButton* button : choice->findChildren<QPushButton*>())
                    if (button->text().remove(QLatin1Char('&')) == QStringLiteral("OK")) {
                        QTest::mouseClick(button, Qt::LeftButton);
                        break;
                    }
                // The qualified call takes the accept or reject code of QDialog itself.
                return choice->QDialog::result();
            });
            answers.push_back(typeName(QStringLiteral("Almhütte")));
            // Shared, because a std::function may be copied and each copy has to take from the
            // same list. With a list of its own a copy would give the first answer again.
            auto pending = std::make_shared<std::vector<std::function<int(QDialog&)>>>(answers);
            dialogHooks().runDialog = [pending](QDialog& dialog) {
                // A third dialog is not expected. It is refused and recorded by its title.
                if (pending->empty()) {
                    check(false, "an unexpected dialog: " + dialog.windowTitle().toStdString());
                    return int(QDialog::Rejected);
                }
                // Taken out of the list before it is called, so a dialog opened from within the
                // answer would get the next one.
                auto answer = pending->front();
                pending->erase(pending->begin());
                return answer(dialog);
            };
            check(chooseInMenu(list, hut, QStringLiteral("Nach \"Eigene Touren\" kopieren")),
                "the hut's menu offers \"Nach \\\"Eigene Touren\\\" kopieren\"");
            dialogHooks().runDialog = nullptr;
            remember(d, "//Eigene Touren/Gipfelstürmer/Almhütte");
        });
        break;
    default:
        break;
    }
}

// A demo scene of its own, with the user files enciphered or not.
void prepareScene(bool fresh, bool encipher)
{
    prepare(fresh);
    // A later start finds the scene as the first one wrote it; the line must not be put in twice.
    // The value of encipher has no effect then.
    if (!fresh)
        return;
    const std::string scene = shellscenario::readFile("demo.tq3d");
    std::ofstream("demo.tq3d") << "ENCRYPT_USER_SHAPEFILES = " << (encipher ? 1 : 0) << '\n' << scene;
    // The list of an earlier run of this test could still be there and would ask for objects that
    // do not exist yet.
    std::remove(kRemembered);
}

// Makes every kind and ends with "Datei -> Beenden".
[[noreturn]] void makeAllAndQuit(bool encipher)
{
    prepareScene(true, encipher);
    startProgram([](Driver& d) {
        // All kinds in one start, one after the other, each beginning with the view at rest.
        for (int kind = 0; kind < kKinds; ++kind)
            addCreation(d, kind);
        // Compares the objects with what was written right after each was made: a later kind must
        // not have changed an earlier one.
        d.add("all made", [&d] { checkRemembered(d, "before quitting"); });
    });
    shellscenario::finish();
}

// Checks what earlier starts made; makes kind k and is killed right after.
[[noreturn]] void makeOneAndDie(bool encipher, int kind)
{
    // Only the start for kind 0 gets a new folder. Each of the others finds the files of a program
    // that was killed.
    prepareScene(kind == 0, encipher);
    startProgram([kind](Driver& d) {
        // Comes before the new object is made, so a loss is blamed on the kill before and not on
        // this start.
        d.add("what the earlier starts made", [&d, kind] { checkRemembered(d, "before kind " + std::to_string(kind)); });
        addCreation(d, kind);
        d.add("killed", [] {
            // A kill would hide failed checks, as the parent only sees the signal. With a failure
            // the child ends in the normal way instead, and the parent, which waits for a kill,
            // reports it.
            if (shellscenario::failures() > 0)
                shellscenario::finish();
            // A killed process does not write its buffers. What the checks have printed so far is
            // flushed by hand.
            std::fflush(nullptr);
            // SIGKILL cannot be caught, so no destructor and no close handler of the program gets
            // to save anything. What the next start finds was on disk already.
            std::raise(SIGKILL);
        });
    });
    shellscenario::finish();
}

[[noreturn]] void checkAfterRestart()
{
    // Reads the scene and the list of what was made from the folder, so it serves both for the
    // starts that ended in order and for those that were killed.
    prepare(false);
    startProgram([](Driver& d) {
        d.add("everything is back", [&d] { checkRemembered(d, "after the restart"); });
        d.add("the tree", [&d] {
            // The picture shows the tree scrolled to the group with the umlaut in its name.
            if (shp::SHPListView* list = layerTree(d))
                saveTreePicture(list, "every_kind_after_restart", kGroup);
        });
    });
    shellscenario::finish();
}

// The folder of the user's files, as the program under test has it.
std::string userFolder()
{
    // The test body runs in the parent, whose own home is another one. The path is therefore put
    // together from the scenario's folder and not asked from the program's code.
    return (testoutput::path("shell-scenarios") / scenarioName() / "home" / "data" / "VoskletVis").string();
}

// Gives the first record of the .shp a shape type no shapefile knows and
// returns the record's bytes as they now stand (its header and content,
// placed by the .shx).
QByteArray damageFirstRecord(const std::string& shp)
{
    // The index file has the same name and ends in .shx; the last three letters are exchanged.
    QFile index(QString::fromStdString(shp.substr(0, shp.size() - 3) + "shx"));
    if (!index.open(QIODevice::ReadOnly))
        return QByteArray();
    // A .shx file has a header of 100 bytes and then 8 bytes for each record: where it starts in
    // the .shp and how long its content is. An index without records leaves fewer than 8 bytes,
    // and the function gives up.
    const QByteArray entry = index.readAll().mid(100, 8);
    if (entry.size() != 8)
        return QByteArray();
    const auto word = [&entry](int at) {
        const auto* b = reinterpret_cast<const unsigned char*>(entry.constData() + at);
        // The numbers are stored with the highest byte first and count words of 16 bits. The bytes
        // 00 00 00 32 are 50 words, so the first record starts at byte 100, right behind the
        // header.
        return 2 * ((qint64(b[0]) << 24) | (qint64(b[1]) << 16) | (qint64(b[2]) << 8) | qint64(b[3]));
    };
    // The length in the index is that of the content; the record's own header of 8 bytes comes on
    // top.
    const qint64 offset = word(0), length = 8 + word(4);
    QFile file(QString::fromStdString(shp));
    // The content starts 8 bytes into the record, and its first four bytes are the shape type.
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset + 8))
        return QByteArray();
    const char type[4] = { 0x4D, 0x00, 0x00, 0x00 };
    if (file.write(type, 4) != 4 || !file.seek(offset))
        return QByteArray();
    // Read back after the change: these are the bytes that must still be somewhere in the user's
    // folder at the end. An empty result tells the caller that something failed.
    return file.read(length);
}

// A start with the first record of each user file damaged: the user is
// told of each file by name, everything else is back, and a further edit
// is saved at "Beenden".
[[noreturn]] void startWithDamagedFiles()
{
    prepare(false);
    // Filled while the program opens the user's files, before the first step runs. Static, so that
    // the captureless lambdas can reach it.
    static QStringList told;
    // Set before the program starts, since the messages about the files may come before the
    // Driver's script is called.
    dialogHooks().runDialog = [](QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog))
            told << box->text();
        return int(QMessageBox::Ok);
    };
    startProgram([](Driver& d) {
        d.add("each damaged file is told by name", [] {
            // One file for each storage kind: points, lines, cameras. A message has to name the
            // file and say that it is damaged; it may be one for all three or one for each.
            for (const char* kind : { "POI", "PTH", "CAM" }) {
                const QString file = QStringLiteral("userdata_%1.shp").arg(QLatin1String(kind));
                bool found = false;
                for (const QString& text : told)
                    found = found || (text.contains(file) && text.contains(QString::fromUtf8("beschädigt")));
                check(found, "a message names " + file.toStdString() + ": " + told.join(" | ").toStdString());
            }
        });
        d.add("everything else is back", [&d] {
            ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
            std::ifstream in(kRemembered);
            std::string path, what;
            int remembered = 0, missing = 0;
            while (std::getline(in, path) && std::getline(in, what)) {
                ++remembered;
                // The groups are not in the damaged files and should all be there; the objects may
                // lack the one whose record was changed.
                const bool back = what == "group" ? manager && manager->findGroup(path) != nullptr
                                                  : manager && manager->findShapeObject(path) != nullptr;
                missing += back ? 0 : 1;
            }
            // At most one record is lost in each of the three files. None missing would mean that
            // the damage was not noticed, more than three that good records were dropped with the
            // bad ones.
            check(remembered > 3 && missing >= 1 && missing <= 3,
                "one record of each file missing, the rest back: " + std::to_string(missing) + " of "
                    + std::to_string(remembered) + " missing");
        });
        d.add("a further edit", [&d] {
            ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
            // A change makes the program write its files at "Beenden". That is the moment at which
            // a record it could not read might be lost, and the test looks at the disk after it.
            check(manager && manager->addGroup("/Eigene Touren/Nach dem Schaden") != nullptr, "a group is added");
        });
    });
    shellscenario::finish();
}

} // namespace everykind

TEST_F(UserDrivesTheView, EveryKindOfUserObjectMadeFromTheMenusIsBackAfterBeendenWithPlainUserFiles)
{
    // The first child ends in order and the second reads. The same two steps run below with
    // enciphered files, so a failure in one of the tests alone points to the enciphering.
    EXPECT_EXIT(everykind::makeAllAndQuit(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(everykind::checkAfterRestart(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserDrivesTheView, EveryKindOfUserObjectMadeFromTheMenusIsBackAfterBeendenWithEncipheredUserFiles)
{
    // The setting is written into the scene by the first child, so the second needs no argument
    // for it.
    EXPECT_EXIT(everykind::makeAllAndQuit(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(everykind::checkAfterRestart(), ::testing::ExitedWithCode(0), "");
}

// A user folder with one damaged record in each file: the program starts,
// says what it could not read, shows everything else, and after a further
// edit and "Beenden" the damaged records' bytes are still on disk.
TEST_F(UserDrivesTheView, ADamagedRecordInEachUserFileIsToldTheRestShowsAndItsBytesStay)
{
    EXPECT_EXIT(everykind::makeAllAndQuit(false), ::testing::ExitedWithCode(0), "");
    // Filled in the parent between the two children, when no program has the files open.
    std::vector<QByteArray> damaged;
    for (const char* kind : { "POI", "PTH", "CAM" }) {
        damaged.push_back(everykind::damageFirstRecord(everykind::userFolder() + "/userdata_" + kind + ".shp"));
        // The 8 bytes of the record's header and the 4 of its shape type are the least a record
        // can have. A shorter result also covers the failed reading, which gives no bytes; the
        // test then stops, as the rest would be pointless.
        ASSERT_GE(damaged.back().size(), 12) << kind; // a camera record is a header and a null shape
    }
    EXPECT_EXIT(everykind::startWithDamagedFiles(), ::testing::ExitedWithCode(0), "");
    QByteArray onDisk;
    // Takes all shapefiles in the folder, whatever their names. The damaged record may have stayed
    // in its file or have been moved to another one.
    for (const QFileInfo& file : QDir(QString::fromStdString(everykind::userFolder())).entryInfoList({ "*.shp" })) {
        QFile shp(file.filePath());
        if (shp.open(QIODevice::ReadOnly))
            onDisk += shp.readAll();
    }
    for (std::size_t i = 0; i < damaged.size(); ++i)
        EXPECT_TRUE(onDisk.contains(damaged[i])) << "the damaged record of file " << i << " is kept on disk";
    // Besides the bytes there has to be a file that is recognisable as the damaged one by its
    // name.
    EXPECT_FALSE(QDir(QString::fromStdString(everykind::userFolder()))
                     .entryList({ "userdata_*.damaged-*.shp" })
                     .isEmpty());
}

TEST_F(UserDrivesTheView, EveryKindOfUserObjectSurvivesAKillRightAfterItWasMadeWithPlainUserFiles)
{
    // One child for each kind, in ascending order, as kind 0 makes the folder and the group. Each
    // child also checks what the killed ones before it have left.
    for (int kind = 0; kind < everykind::kKinds; ++kind)
        EXPECT_EXIT(everykind::makeOneAndDie(false, kind), ::testing::KilledBySignal(SIGKILL), "") << "kind " << kind;
    // After the last kill nobody has looked at the last object yet; this start does, and it ends
    // in order.
    EXPECT_EXIT(everykind::checkAfterRestart(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserDrivesTheView, EveryKindOfUserObjectSurvivesAKillRightAfterItWasMadeWithEncipheredUserFiles)
{
    // The same sequence with enciphered files: here a kill could also leave a file that is cut off
    // in the middle of its enciphered content.
    for (int kind = 0; kind < everykind::kKinds; ++kind)
        EXPECT_EXIT(everykind::makeOneAndDie(true, kind), ::testing::KilledBySignal(SIGKILL), "") << "kind " << kind;
    EXPECT_EXIT(everykind::checkAfterRestart(), ::testing::ExitedWithCode(0), "");
}

} // namespace userdrive
