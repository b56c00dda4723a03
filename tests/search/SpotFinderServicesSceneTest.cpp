// The satellite trackers as a new user meets them in the demo's services
// scene (data/demo/demo-services.tq3d, answered by the service fake over the
// demo's answers in data/demo/services/spot/): the real program, in a child
// process of its own, with real clicks. The user opens "SPOT Finder": the
// hiker's positions fill the tree (two days), stand on the relief as pins
// joined by day lines and make the altitude chart. A click on an entry
// selects the position on the map and moves the chart's marker; a double
// click flies there. Choosing the cyclist shows his four positions.
// Pictures of each step are kept.

#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "terrain/analysis/AbstractProfileWidget.h"
#include "terrain/search/tracker/SHPSpotFile.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/SpotFinderWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/terrain/ShellScenario.h"

#include "tests/TestOutput.h"
#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace spotfinderscene {

using shellscenario::check;
namespace fs = std::filesystem;

// The demo's relief and the services scene, the fake's port in its keys.
void prepareScene(int port)
{
    // The port is only known once the fake listens, so the scene is written at run time. The
    // working directory changes last, because the command line in trackerScenario names the scene
    // by its bare file name.
    const std::string work = demoscene::prepareWork("spotfinderscene", 1000, 700);
    demoscene::writeServicesScene(work, port);
    fs::current_path(work);
}

// Inside the program's event loop: works the panel as the user does and
// checks each step once the view rests.
class TrackerDriver : public QObject {
public:
    TrackerDriver()
    {
        // The clock runs from construction, so the time limit in tick covers the program's
        // start-up as well as the steps.
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(50);
    }

private:
    // Step 0 of tick waits until the application, its main window and the view exist. The later
    // steps use these accessors without checking for null again.
    DidedezEzavazApplication* app() const { return DidedezEzavazApplication::instance(); }
    TerrainEngineWidget* view() const { return app()->engineWidget(); }
    SpotFinderWidget* panel() const { return app()->mainWidget()->spotFinder(); }
    QImage picture() const { return view()->grabFrame(); }

    // Closing the main window is what lets startApplication return in trackerScenario. The timer
    // stops first, so no further tick works on a closing window.
    void end(bool ok, const std::string& why)
    {
        check(ok, why);
        m_timer.stop();
        app()->mainWidget()->close();
    }

    // Runs every 50 ms and does at most one step. A step whose condition does not hold yet returns
    // and is looked at again on the next tick, so the program's own event loop keeps running in
    // between.
    void tick()
    {
        // Five minutes for the whole run, not for each step. It stands ahead of the switch so that
        // a step that never gets its condition still ends the program, and the message names that
        // step.
        if (m_clock.elapsed() > 300000) {
            end(false, "the trackers did not show in time, step " + std::to_string(m_step));
            return;
        }
        switch (m_step) {
        case 0: // the scene comes up
            // The count comes last in the chain, so it only grows on ticks where everything before
            // it holds. The 40th such tick goes on, which makes about two seconds at 50 ms each.
            if (!app() || !app()->mainWidget() || !app()->mainWidget()->isVisible() || !view()
                || !view()->isSceneReady() || ++m_wait < 40)
                return;
            if (!panel()) {
                end(false, "the scene has the tracker panel");
                return;
            }
            testsupport::savePicture(picture(), "SpotFinderScene_before");
            openPanel();
            m_step = 1;
            return;
        case 1: // the hiker's list arrives
            // openPanel has checked that a fetch is running or has already delivered, so no fetch
            // here means the answer came, not that the request is still to start.
            if (panel()->fetching())
                return;
            checkHiker();
            m_wait = 0;
            m_step = 2;
            return;
        case 2: // the view draws them
            if (++m_wait < 40)
                return;
            testsupport::savePicture(picture(), "SpotFinderScene_hiker_on_the_map");
            testsupport::savePicture(panel()->grab().toImage(), "SpotFinderScene_hiker_panel");
            clickEntry();
            m_step = 3;
            m_wait = 0;
            return;
        case 3: { // the flight ends
            const Vector3d p = view()->getCamera()->getPosition();
            // Counts ticks in a row on which the camera moved less than 0.01; a larger move sets
            // the count back to 0. Thirty in a row, about 1.5 seconds, count as arrival. A camera
            // that has not set off looks at rest too, so the flight has to begin within that time.
            m_wait = (p - m_lastCamera).length() < 0.01 ? m_wait + 1 : 0;
            m_lastCamera = p;
            if (m_wait < 30)
                return;
            checkArrival();
            chooseCyclist();
            m_step = 4;
            return;
        }
        case 4: // the cyclist's list
            if (panel()->fetching())
                return;
            checkCyclist();
            m_wait = 0;
            m_step = 5;
            return;
        case 5:
            if (++m_wait < 20)
                return;
            testsupport::savePicture(picture(), "SpotFinderScene_cyclist_on_the_map");
            testsupport::savePicture(panel()->grab().toImage(), "SpotFinderScene_cyclist_panel");
            end(true, "");
            return;
        default:
            return;
        }
    }

    void openPanel()
    {
        TabContainerWidget* explorer = app()->mainWidget()->explorerTabWidget();
        const int index = explorer->indexOf(panel());
        check(index >= 0, "the explorer holds the tracker panel");
        check(explorer->tabText(index) == QStringLiteral("SPOT Finder"), "the panel is named \"SPOT Finder\"");
        // The explorer comes in two forms: one with a real tab bar, where the click goes to the
        // middle of the tab's rectangle, and one whose tabs are buttons, found by the tab's text
        // among those visible.
        if (auto* tabs = dynamic_cast<TabWidget*>(explorer)) {
            QTabBar* bar = tabs->tabWidget()->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        } else {
            for (QAbstractButton* button : explorer->findChildren<QAbstractButton*>()) {
                if (button->text() == explorer->tabText(index) && button->isVisible())
                    QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        // Handles what the click left in the event queue before the current tab is read.
        QCoreApplication::processEvents();
        check(explorer->currentIndex() == index, "the click opens the panel");
        check(panel()->trackerBox()->currentText() == QStringLiteral("Wanderer"), "the first tracker is chosen");
        // A quick answer may have arrived already.
        check(panel()->fetching() || !panel()->positions().empty(), "opening the panel fetches the hiker's list");
    }

    void checkHiker()
    {
        const std::string status = panel()->statusLabel()->text().toStdString();
        check(status == "Daten erfolgreich empfangen.", "the list arrives: " + status);
        QTreeWidget* tree = panel()->tree();
        check(tree->topLevelItemCount() == 2, "two days: " + std::to_string(tree->topLevelItemCount()));
        // With fewer than two days topLevelItem(1) would be null, and the checks below use it
        // directly.
        if (tree->topLevelItemCount() != 2)
            return;
        check(tree->topLevelItem(0)->text(0) == QStringLiteral("03.07.2013") && tree->topLevelItem(0)->childCount() == 3
                && tree->topLevelItem(1)->childCount() == 4,
            "the latest day first, with its three positions; four the day before");
        check(panel()->positions().size() == 7, "seven positions on the relief");
        // Every position stands on the relief.
        HeightQuery* heights = view()->heightQuery();
        int onRelief = 0;
        for (const SpotFinderWidget::Position& p : panel()->positions()) {
            const double ground = heights->getHeight(float(p.record.latitude), float(p.record.longitude));
            // Adds 1 for a position that has a map object, lies less than 1.0 from the relief's
            // height at its coordinates, and is visible. The null test comes first because the
            // last term uses the object.
            onRelief += p.object && std::fabs(p.altitude - ground) < 1.0 && p.object->isVisible();
        }
        check(onRelief == 7, "the positions are on the relief: " + std::to_string(onRelief));
        check(panel()->dayLines().size() == 3, "two day lines and a connector");
        check(
            panel()->chart()->isVisible() && panel()->chart()->samples().size() == 7, "the chart shows seven samples");
        // 7 positions, 2 day lines and 1 connector between the days make 10.
        check(panel()->layer()->objectCount() == 10, "the layer holds the positions and the three lines");
    }

    void clickEntry()
    {
        // The hiker's summit (02.07., 10:10), on the earlier day.
        QTreeWidget* tree = panel()->tree();
        QTreeWidgetItem* day = tree->topLevelItem(1);
        QTreeWidgetItem* summit = day ? day->child(0) : nullptr;
        check(summit && summit->text(0) == QStringLiteral("10:10"), "the summit is listed");
        if (!summit)
            return;
        // The order matters: an entry in a closed branch has no usable rectangle, and scrolling
        // moves it. The rectangle is therefore read after both have taken effect. It is in
        // viewport coordinates, which is why the clicks go to the viewport.
        tree->expandItem(day);
        tree->scrollToItem(summit);
        QCoreApplication::processEvents();
        const QPoint where = tree->visualItemRect(summit).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, where);
        shp::SHPObject* object = nullptr;
        for (const SpotFinderWidget::Position& p : panel()->positions()) {
            // Goes from the tree entry back to its map object by asking the panel for the entry of
            // each position. The object stays null if none matches.
            if (panel()->itemOf(p.object) == summit)
                object = p.object;
        }
        check(object && object->getSelectionState() == 1, "the click selects the summit on the map");
        // The tree writes the altitude without a space and the chart with one, so "2500m" is
        // compared as "2500 m". The replacement works on a temporary copy and leaves the entry's
        // text alone.
        check(panel()->chart()->markerLabel() == summit->text(1).replace("m", " m"),
            "the chart's marker stands at the summit: " + panel()->chart()->markerLabel().toStdString());
        if (!object)
            return;
        Vector3f p;
        object->dataPort()->getGeometryPort()->getRepresentativePosition(p);
        // Kept in a member because the flight lasts over many ticks; checkArrival turns it into a
        // Cartesian point.
        m_target = Vector3d(p.x, p.y, p.z);
        // A double click flies there.
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, where);
        // Gives step 3 its first position to compare with.
        m_lastCamera = view()->getCamera()->getPosition();
    }

    void checkArrival()
    {
        const Vector3d target = view()->getDatum().toCartesian(GeodCoordd(m_target.x, m_target.y), m_target.z);
        const Vector3d offset = view()->getCamera()->getPosition() - target;
        // The direction from the earth's centre through the target serves as up. The dot product
        // below is then the part of the offset that points upwards: with up (1, 0, 0) and an
        // offset of (1500, 1000, 0) the camera is 1500 above and about 1803 away, and passes both
        // checks.
        const Vector3d up = target * (1.0 / target.length());
        const double above = offset.x * up.x + offset.y * up.y + offset.z * up.z;
        check(above > 0.0, "the camera looks from above: " + std::to_string(above) + " m");
        check(offset.length() < 5000.0, "the double click flies to the summit: " + std::to_string(offset.length()));
        testsupport::savePicture(picture(), "SpotFinderScene_flown_to_the_summit");
    }

    void chooseCyclist()
    {
        QComboBox* box = panel()->trackerBox();
        box->setFocus();
        // One key press moves one entry down, so the cyclist has to follow directly after the
        // hiker in the box.
        QTest::keyClick(box, Qt::Key_Down);
        check(box->currentText() == QStringLiteral("Radfahrer"), "the key chooses the cyclist");
    }

    void checkCyclist()
    {
        QTreeWidget* tree = panel()->tree();
        // Also shows that the hiker's entries are gone: left beside the new one, his two days
        // would make three top-level items.
        check(tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->childCount() == 4,
            "the cyclist's four positions of one day");
        // A single day needs no connector, so one line is all.
        check(panel()->dayLines().size() == 1, "one day line");
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_step = 0;
    // Ticks counted within the current step; what counts differs from step to step, and it goes
    // back to 0 before another step uses it.
    int m_wait = 0;
    Vector3d m_target;
    Vector3d m_lastCamera;
};

[[noreturn]] void trackerScenario()
{
    const std::string answers = (testoutput::path("shell-scenarios") / "spotfinderscene-answers").string();
    // A requests.log from an earlier run would satisfy the check at the end, and the copy below
    // fails on files that already exist. Only the parent directory is created, as the copy makes
    // the last one itself.
    fs::remove_all(answers);
    fs::create_directories(fs::path(answers).parent_path());
    fs::copy(std::string(VELMAROK_DEMO_DIR) + "/services", answers, fs::copy_options::recursive);
    QProcess fake;
    fake.start(VELMAROK_SERVICEFAKE, { "--answers", QString::fromStdString(answers) });
    const int port = servicefaketest::listeningPort(fake);
    check(port > 0, "the service fake starts");
    prepareScene(port);
    // Qt reads this variable when the application object is created, so it has to be set before
    // startApplication.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt calls this while the application object is being constructed. That puts the driver in
    // place before startApplication blocks in the event loop.
    qAddPreRoutine([] { new TrackerDriver; });
    auto [argc, argv] = shellscenario::commandLine({ "demo-services.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    const std::string requests = shellscenario::readFile(answers + "/requests.log");
    check(requests.find("glId=0DEMO-HIKER") != std::string::npos
            && requests.find("glId=0DEMO-BIKER") != std::string::npos,
        "both trackers' lists were asked for: " + requests);
    // finish does not return, so the fake is stopped here rather than left to the destructor of
    // its QProcess.
    fake.kill();
    fake.waitForFinished(5000);
    shellscenario::finish();
}

class SpotFinderServicesScene : public ::testing::Test {
protected:
    // In this style the child starts the test program afresh and runs this test up to the death
    // test, instead of going on from a fork of a process that may have threads. The fixture is
    // therefore set up in the child too.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(SpotFinderServicesScene, OpeningTheTabShowsTheTrackersPositionsAndADoubleClickFliesThere)
{
    EXPECT_EXIT(trackerScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace spotfinderscene
