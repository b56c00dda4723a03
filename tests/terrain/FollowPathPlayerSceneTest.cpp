// The player under the height profile in the real program on the demo
// scene, driven as a user drives it: a click on "Panoramaweg" in the layer
// tree profiles the tour and shows the player; a click on "Play" flies the
// camera along the tour while the profile's marker moves with it; "Pause"
// holds the view; "Ff (F)" covers three times the distance of "Play" in the
// same clock time; "Opts" opens the settings at "Pfad nachfliegen"; "Stop"
// ends the flight. Pictures of the view and the profile are saved.
#include "terrain/analysis/FollowPathParameterWidget.h"
#include "terrain/analysis/FollowPathPlayerWidget.h"
#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/base/QImageButton.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/SettingDialog.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/terrain/ShellScenario.h"

#include "engine/gl/Camera.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace followpathplayerscene {

using shellscenario::check;
namespace fs = std::filesystem;

// Empty until prepareScene() assigns it; after that it holds the path of the scenario folder.
std::string g_root;

// Streams with the default format, so a number keeps up to six significant digits without trailing
// zeros: 0.004 gives "0.004", where std::to_string would give "0.004000".
std::string str(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Builds the program's input with the project's own tools. makeisofield takes demo-0.iso, named
// after the work/demo stem handed to makedataset, so those two calls keep their order.
void prepareScene()
{
    g_root = shellscenario::freshScenario("followpathplayerscene");
    const std::string work = g_root + "/work";
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The leading newline makes the key count only at the start of a line. The first step of
    // script() depends on this option, because it expects the Options button.
    check(scene.find("\nFOLLOW_PATH_OPTIONS = true") != std::string::npos, "the demo's player has its options button");
    // The demo's relief and vector layer, without its meshes.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?|RENDER_LODMESHES|CADMESH_[A-Z]+_[0-9]+) *=[^\\n]*"),
        "$1");
    // The expression above puts back the newline it captured, so a removed key leaves an empty
    // line and the keys around it stay apart. The stream is a temporary: it is flushed and closed
    // at the end of this statement, before a tool can open the file.
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 900\nWINDOW_HEIGHT = 700\n" << scene;
    fs::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes");
    check(shellscenario::runTool(VELMAROK_MAKEDECOR, { QString::fromStdString(work + "/images") }), "makedecor");
    // From here on relative paths resolve in the work folder, which lets playerScenario() pass the
    // bare name demo.tq3d.
    fs::current_path(work);
}

// Walks the tree with an explicit stack and compares column 0 exactly. The item pushed last is
// looked at first, so of two items with the same text the one in the lower top-level branch wins.
// Returns nullptr when nothing matches; the item stays the tree's.
QTreeWidgetItem* findItem(QTreeWidget* tree, const QString& text)
{
    std::vector<QTreeWidgetItem*> open;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        open.push_back(tree->topLevelItem(i));
    while (!open.empty()) {
        QTreeWidgetItem* item = open.back();
        open.pop_back();
        if (item->text(0) == text)
            return item;
        for (int i = 0; i < item->childCount(); ++i)
            open.push_back(item->child(i));
    }
    return nullptr;
}

// One drawn frame while the flight runs.
struct Frame {
    Vector3d eye;
    double clock = 0.0; // the seconds the navigation advanced by in this frame
    // The default -1 lies outside what the last step accepts, which asks for an early position of
    // at least 0.
    double marker = -1.0; // the profile's position
    // Stays 0 for a frame drawn while no flight is the current mode.
    int playState = 0;
    // Null except in every n-th kept frame, so readers have to test isNull().
    QImage picture;
};

// Steps from inside the program's event loop; a step runs once its
// condition holds.
class Driver : public QObject {
public:
    // until is polled on each tick and may run many times, so it should only look; act runs once,
    // right after until first returned true.
    struct Step {
        std::string name;
        std::function<bool()> until;
        std::function<void()> act;
    };

    // The alarm ends the process after ten minutes even when the event loop is blocked and tick()
    // with its own time limits can no longer run. m_clock starts here, so the limit for the first
    // step includes the program's start-up.
    Driver()
    {
        alarm(600);
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(10);
    }

    // Steps run in the order they were added. Add them all before the first one runs: tick() calls
    // act through a reference into m_steps, and a push_back from inside act could move the
    // vector's elements away under it.
    void add(const std::string& name, std::function<bool()> until, std::function<void()> act)
    {
        m_steps.push_back({ name, std::move(until), std::move(act) });
    }

    // These accessors dereference without a test. Steps may use them because tick() runs no step
    // before the main widget is visible and the engine widget has its scene.
    DidedezEzavazApplication& app() { return *DidedezEzavazApplication::instance(); }
    TerrainEngineWidget& view() { return *app().engineWidget(); }
    QtCamController& controller() { return *app().camController(); }
    MainWidget& window() { return *app().mainWidget(); }
    // Null when the window has no shape panel or the panel's player is not of this type;
    // qobject_cast passes a null pointer through.
    FollowPathPlayerWidget* player()
    {
        shp::SHPWidget* panel = window().shapeWidget();
        return panel ? qobject_cast<FollowPathPlayerWidget*>(panel->followPathPlayer()) : nullptr;
    }
    // Null whenever another navigation mode is current, which is how steps and onFrame() notice
    // that no flight is running.
    FollowPathControlMode* flight() { return dynamic_cast<FollowPathControlMode*>(controller().currentMode()); }

    // Sends a mouse press and release to the button itself, so the click takes the same way
    // through the widget as a user's. A button that is absent or disabled is reported by the check
    // instead of being passed over silently.
    void click(VCRPanelWidget::Button which)
    {
        QImageButton* button = player() ? player()->button(which) : nullptr;
        check(button && button->isVisible() && button->isEnabled(),
            "the button " + std::string(button ? button->text().toStdString() : "?") + " is shown and enabled");
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // Also the index the next kept frame will get. The marks store this value as range bounds, so
    // a range [from, to) starts with the first frame drawn after its mark was taken.
    int frames() const { return int(m_frames.size()); }
    const std::vector<Frame>& kept() const { return m_frames; }
    // Frames are kept from now on, with pictures every `every` frames.
    void keepFrames(int every) { m_pictureEvery = every, m_keeping = true; }

private:
    // One poll of the scenario, every 10 ms: time limit, readiness, connecting to the view, then
    // at most one step. Only one step per tick means the program handles its own events between
    // two steps.
    void tick()
    {
        auto* application = DidedezEzavazApplication::instance();
        // m_stepClock is invalid until the first step has run; until then 240 s count from
        // construction, afterwards 120 s for each step. The test stands before the readiness test,
        // so a program that never shows its window runs into the limit too.
        if (m_stepClock.isValid() ? m_stepClock.elapsed() > 120000 : m_clock.elapsed() > 240000) {
            const std::string step = m_next < m_steps.size() ? m_steps[m_next].name : "(end)";
            check(false, "step '" + step + "' waited too long");
            shellscenario::finish();
        }
        if (!application || !application->mainWidget() || !application->mainWidget()->isVisible()
            || !application->engineWidget() || !application->engineWidget()->isSceneReady())
            return;
        // Connects once, as soon as there is a view to connect to, and returns so that the first
        // condition is judged on a later tick, after the requested redraw had its chance.
        if (!m_connected) {
            m_connected = true;
            view().frameFinished.connect(this, &Driver::onFrame);
            view().update();
            return;
        }
        if (m_next >= m_steps.size()) {
            // Ticks go on while the window closes, so the flag keeps this to one pass. Restarting
            // the step clock gives the closing its own 120 s, reported as step "(end)". The frame
            // signal is disconnected first, so no frame drawn during closing reaches onFrame().
            if (!m_closed) {
                m_closed = true;
                m_stepClock.start();
                view().frameFinished.disconnect(this, &Driver::onFrame);
                window().close();
            }
            return;
        }
        const Step& step = m_steps[m_next];
        if (!step.until())
            return;
        // Advanced before act runs. If act spins an event loop of its own, a tick from inside it
        // meets the next step instead of running this one a second time.
        ++m_next;
        m_stepClock.start();
        step.act();
    }

    void onFrame()
    {
        // Frames drawn before keepFrames() leave m_lastFrame at 0, so the first kept frame gets a
        // clock of 0 rather than the whole time since start.
        if (!m_keeping)
            return;
        Frame frame;
        frame.eye = view().getCamera()->getPosition();
        // The navigation advances by the time between frames, at most a
        // quarter of a second.
        const qint64 now = m_clock.nsecsElapsed();
        // Nanoseconds to seconds with the cap: frames 40 ms apart count 0.04, a stall of 600 ms
        // counts 0.25. Without the cap a slow frame would add time in which the camera did not
        // move, and the measured speed would come out too low.
        frame.clock = m_lastFrame > 0 ? std::min(double(now - m_lastFrame) * 1e-9, 0.25) : 0.0;
        m_lastFrame = now;
        frame.marker = view().heightProfileModel().currentPathPosition();
        frame.playState = flight() ? flight()->playState() : 0;
        // With an interval of 10, frames 0, 10, 20 and so on get a picture. An interval of 0 turns
        // pictures off, and testing it first also keeps the remainder from dividing by zero.
        if (m_pictureEvery > 0 && m_frames.size() % std::size_t(m_pictureEvery) == 0)
            frame.picture = testsupport::readBackBuffer(view().width(), view().height());
        m_frames.push_back(frame);
    }

    std::vector<Step> m_steps;
    // Index of the step being waited for; equal to the number of steps once all have run.
    std::size_t m_next = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_stepClock;
    bool m_connected = false;
    bool m_closed = false;
    bool m_keeping = false;
    int m_pictureEvery = 0;
    std::vector<Frame> m_frames;
    qint64 m_lastFrame = 0;
};

// The camera's track and the navigation's clock over frames [from, to).
void trackOver(const std::vector<Frame>& frames, int from, int to, double& distance, double& seconds)
{
    // The results are set, not added to, so a caller need not clear them.
    distance = seconds = 0.0;
    // Frame i contributes the way from frame i - 1 and the time of that same interval, so distance
    // and seconds match. That is why index 0 is skipped: it has no predecessor. A range of 50 to
    // 70 adds 20 pieces, the first one from frame 49 to 50.
    for (int i = std::max(from, 1); i < to && i < int(frames.size()); ++i) {
        distance += (frames[i].eye - frames[i - 1].eye).length();
        seconds += frames[i].clock;
    }
}

// Frame indexes and pictures noted by the steps as they pass. The frames themselves stay in the
// driver, and the last step measures them all at once.
struct Marks {
    int playFrom = 0, playTo = 0, fastFrom = 0, fastTo = 0, pauseFrom = 0, pauseTo = 0;
    double transition = 0.0;
    QImage profileEarly, profileLate;
};

// Only registers the steps; they run later from tick(). Each lambda holds the driver by reference,
// so the driver has to outlive the whole run.
void script(Driver& d)
{
    // Static because the lambdas run long after this function has returned; a plain local would be
    // gone by then.
    static Marks marks;
    d.add(
        "the scene rests", [&d] { return !d.controller().redrawTimer().isActive(); },
        [&d] {
            FollowPathPlayerWidget* player = d.player();
            check(player != nullptr, "the main window has the follow-path player");
            // The steps from here on dereference player() without a test, so the scenario ends
            // here when there is none.
            if (!player)
                shellscenario::finish();
            check(!player->isVisible(), "no profile, no player");
            check(player->button(VCRPanelWidget::Options) != nullptr, "FOLLOW_PATH_OPTIONS gives the Options button");
            check(player->button(VCRPanelWidget::Record) == nullptr, "no Record button");
            shp::SHPListView* tree = d.window().shapeWidget()->listView();
            QTreeWidgetItem* tour = tree ? findItem(tree, QStringLiteral("Panoramaweg")) : nullptr;
            check(tour != nullptr, "the layer tree has the demo's tour");
            if (!tour)
                shellscenario::finish();
            // An item under a collapsed parent has an empty rectangle and cannot be clicked. All
            // ancestors are expanded first and the item scrolled into sight, so that its centre
            // lies inside the viewport.
            for (QTreeWidgetItem* up = tour->parent(); up; up = up->parent())
                up->setExpanded(true);
            tree->scrollToItem(tour);
            // visualItemRect() is in viewport coordinates, so the click goes to the viewport and
            // not to the tree itself.
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tour).center());
        });
    d.add(
        "the tour is profiled",
        [&d] {
            // The redraw timer is part of the condition so that the flight starts from a camera at
            // rest.
            return d.view().heightProfileModel().currentProfile() && d.player()->isVisible()
                && !d.controller().redrawTimer().isActive();
        },
        [&d] {
            check(d.player()->button(VCRPanelWidget::Play)->isEnabled(), "Play is enabled");
            // The profile and the player under it.
            QWidget* area = d.player()->parentWidget();
            testsupport::savePicture(area->grab().toImage(), "FollowPathPlayerScene_profiled");
            // Switched on before the click, so the flight is recorded from its first frame.
            d.keepFrames(10);
            d.click(VCRPanelWidget::Play);
        });
    d.add(
        "the flight is on the tour",
        [&d] {
            FollowPathControlMode* flight = d.flight();
            // The travelled way includes the transition to the tour. With a transition of 400 the
            // step waits until more than 500 is covered, which keeps the approach out of the speed
            // measured below.
            return flight && flight->travelled() > flight->transitionLength() + 100.0;
        },
        [&d] {
            check(!d.player()->button(VCRPanelWidget::Play)->isEnabled(), "Play is disabled while following");
            check(d.player()->button(VCRPanelWidget::Stop)->isEnabled(), "Stop is enabled while following");
            // Copied now because the flight is no longer the current mode when the last step
            // prints it.
            marks.transition = d.flight()->transitionLength();
            marks.playFrom = d.frames();
            marks.profileEarly = d.window().heightProfilePanel()->grab().toImage();
        });
    d.add(
        "twenty frames of play", [&d] { return d.frames() >= marks.playFrom + 20; },
        [&d] {
            // Steps are polled while frames arrive on their own, so the range may hold more than
            // twenty frames; the real count is noted, not playFrom + 20.
            marks.playTo = d.frames();
            marks.profileLate = d.window().heightProfilePanel()->grab().toImage();
            d.click(VCRPanelWidget::FastForward);
        });
    // The frames drawn around the change of speed belong to neither range: play ends at playTo,
    // and fast forward starts at least two frames later.
    d.add(
        "fast forward runs", [&d] { return d.frames() >= marks.playTo + 2; }, [&d] { marks.fastFrom = d.frames(); });
    // Also goes on when the flight has ended by itself. The check in the step then names the
    // reason at once, instead of the wait running into the time limit.
    d.add(
        "twenty frames of fast forward", [&d] { return d.frames() >= marks.fastFrom + 20 || !d.flight(); },
        [&d] {
            marks.fastTo = d.frames();
            check(d.flight() != nullptr, "the flight still runs after fast forward");
            if (d.flight())
                d.click(VCRPanelWidget::Pause);
        });
    // Two frames are left out again, so the last fast movement does not count as movement during
    // the pause.
    d.add(
        "paused", [&d] { return d.frames() >= marks.fastTo + 2; },
        [&d] {
            marks.pauseFrom = d.frames();
            // Paused flights still draw: the mode keeps animating.
            d.view().update();
        });
    d.add(
        "ten frames of pause", [&d] { return d.frames() >= marks.pauseFrom + 10; },
        [&d] {
            // Noted before the click on Options, so the paused range ends before the settings
            // open.
            marks.pauseTo = d.frames();
            d.click(VCRPanelWidget::Options);
        });
    d.add(
        "the options", [&d] { return d.window().settingDialog() && d.window().settingDialog()->isVisible(); },
        [&d] {
            SettingDialog* dialog = d.window().settingDialog();
            check(dialog->widgetStack->currentWidget() == dialog->followPathPage(),
                "the settings show the follow-path page");
            auto* title = dialog->followPathPage()->findChild<QLabel*>(QStringLiteral("pageTitle"));
            shellscenario::checkEqual(title ? title->text().toStdString() : "", "Pfad nachfliegen", "its title");
            // Rows count from 0, so 6 is the seventh entry of the list.
            shellscenario::checkEqual(dialog->m_settingTypeList->currentRow() == 6 ? "6" : "other", "6", "its row");
            testsupport::savePicture(dialog->grab().toImage(), "FollowPathPlayerScene_options");
            dialog->reject();
            d.click(VCRPanelWidget::Stop);
        });
    // The mode before the flight comes back through its own short turn.
    d.add(
        "stopped", [&d] { return d.controller().currentModeName() == "NM_POI"; },
        [&d] {
            FollowPathPlayerWidget* player = d.player();
            check(player->button(VCRPanelWidget::Play)->isEnabled(), "idle: Play enabled");
            check(!player->button(VCRPanelWidget::Stop)->isEnabled()
                    && !player->button(VCRPanelWidget::Pause)->isEnabled(),
                "idle: Stop and Pause disabled");

            const std::vector<Frame>& frames = d.kept();
            double playDistance = 0.0, playSeconds = 0.0, fastDistance = 0.0, fastSeconds = 0.0;
            trackOver(frames, marks.playFrom, marks.playTo, playDistance, playSeconds);
            trackOver(frames, marks.fastFrom, marks.fastTo, fastDistance, fastSeconds);
            std::fprintf(stderr, "play %g m in %g s, fast forward %g m in %g s, transition %g m\n", playDistance,
                playSeconds, fastDistance, fastSeconds, marks.transition);
            check(playDistance > 10.0 && playSeconds > 0.0, "play moves the camera: " + str(playDistance) + " m");
            // Speeds are compared, not distances, because the two ranges last differently long.
            // For example 20 m in 0.5 s and 90 m in 0.75 s are 40 and 120 m/s, a ratio of 3. If
            // nothing was measured the ratio is 0, which fails the check below.
            const double ratio = playSeconds > 0.0 && fastSeconds > 0.0 && playDistance > 0.0
                ? (fastDistance / fastSeconds) / (playDistance / playSeconds)
                : 0.0;
            // Twenty percent either way of three, as room for uneven frame times.
            check(ratio > 2.4 && ratio < 3.6, "fast forward covers three times the distance: " + str(ratio));

            // The marker moves forward with the camera while it plays.
            const double early = frames[std::size_t(marks.playFrom)].marker;
            // playTo is the end of a half-open range, so the last frame of play is the one before
            // it.
            const double late = frames[std::size_t(marks.playTo - 1)].marker;
            check(early >= 0.0 && late > early, "the profile's marker follows: " + str(early) + " -> " + str(late));
            testsupport::savePicture(marks.profileEarly, "FollowPathPlayerScene_profile_early");
            testsupport::savePicture(marks.profileLate, "FollowPathPlayerScene_profile_late");
            check(marks.profileEarly != marks.profileLate, "the profile's picture changes with the marker");

            // Pause holds the view.
            double pausedDistance = 0.0, pausedSeconds = 0.0;
            trackOver(frames, marks.pauseFrom, marks.pauseTo, pausedDistance, pausedSeconds);
            check(pausedDistance < 0.01, "the paused camera stays: " + str(pausedDistance) + " m");
            for (int i = marks.pauseFrom; i < marks.pauseTo; ++i)
                check(frames[std::size_t(i)].playState == FollowPathControlMode::Paused, "paused in every frame");

            // Pictures of the flight.
            QImage first, last;
            // The first picture found stays in first, and each later one overwrites last. The
            // range spans at least 42 frames, so with one picture in ten it holds at least four:
            // from 50 to 92, first is frame 50 and last is frame 90.
            for (int i = marks.playFrom; i < marks.fastTo; ++i)
                if (!frames[std::size_t(i)].picture.isNull())
                    (first.isNull() ? first : last) = frames[std::size_t(i)].picture;
            testsupport::savePicture(first, "FollowPathPlayerScene_flight_first");
            testsupport::savePicture(last, "FollowPathPlayerScene_flight_last");
            check(!first.isNull() && !last.isNull() && first != last, "the view changes along the flight");
        });
}

// Runs in the death test's child process, whose exit code is the result; it therefore leaves
// through finish() and never returns to the test.
[[noreturn]] void playerScenario()
{
    prepareScene();
    // Overwrites a platform set in the environment, so that the program opens on the X display
    // named by DISPLAY.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // startApplication() creates the application object itself, so the driver is hooked in through
    // a routine that Qt calls while constructing it. Nothing deletes the driver; it lives until
    // the process ends, as the steps' references need.
    qAddPreRoutine([] {
        auto* driver = new Driver;
        script(*driver);
    });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

// On a display of its own: clicks and keys go where the test sends them,
// with no other test's window taking the focus in between.
class FollowPathPlayerScene : public ::testing::Test {
protected:
    // In this style the child starts the test binary anew instead of continuing a fork of a
    // process that may have threads. The fixture is therefore built a second time in the child.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // A member, so it is constructed before SetUp() and before the test body looks at DISPLAY.
    testsupport::OwnDisplay m_display;
};

TEST_F(FollowPathPlayerScene, PlayFliesTheProfiledTourAndTheButtonsSteerIt)
{
    EXPECT_EXIT(playerScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace followpathplayerscene
