// The tab "Orte suchen" of the demo scene in the real program, used as a new
// user would: a click on the tab and into the text field, "hü" typed with
// real keys lists the demo's hut under its category "Hütten"; a double
// click on the result flies the camera to the hut; a UTM position of the
// demo area typed with Enter flies there; "91° N" with Enter shows the
// message "Ungültige Koordinate" and keeps the text. Pictures of each step
// go to build/test-pictures.

#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/KeyTyping.h"
#include "tests/OwnDisplay.h"
#include "tests/terrain/ShellScenario.h"

#include "engine/geo/UTMInverseTable.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPSearchWidget.h"
#include "shapelib/SHPWidget.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace placesearchscene {

using shellscenario::check;

// Builds the working folder in a fixed order: the scene file and its companion first, then the
// tools that work on them, and the change of directory last, so that "demo.tq3d" on the command
// line is found as a relative path.
void prepareScene()
{
    const std::string root = shellscenario::freshScenario("placesearch");
    const std::string work = root + "/work";
    // The entries are removed by a pattern that also consumes the line break in front of a key;
    // the replacement "$1" puts that break back, so the neighbouring lines do not run together.
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The demo's relief and vector layer, without its meshes.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?) *=[^\\n]*"),
        "$1");
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before the first tool opens it.
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 900\nWINDOW_HEIGHT = 600\n" << scene;
    std::filesystem::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    // Works on demo-0.iso, which is not among the files written or copied above, so it has to run
    // after makedataset.
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes");
    std::filesystem::current_path(work);
}

// Metres between the camera and a UTM point of zone 32 (on the ground).
double cameraDistance(TerrainEngineWidget* view, double easting, double northing)
{
    GeodCoordd target;
    utmToLatLon(easting, northing, 32, false, target);
    float latLon[2] = { 0.0f, 0.0f };
    float height = 0.0f;
    // The height is fetched because the call delivers it, but it does not enter the distance.
    view->engine().getCameraGeodetic(latLon, height);
    // A flat approximation that suffices for a few kilometres: one degree of latitude counts as
    // 111320 m, one of longitude as that times the cosine of the latitude. At 47° N, 0.1° of
    // longitude is about 7.6 km. Near that latitude a float moves in steps of about 0.4 m on the
    // ground, which stays below the one metre that settled() tolerates.
    const double north = (latLon[0] - target.lat) * 111320.0;
    const double east = (latLon[1] - target.lon) * 111320.0 * std::cos(target.lat * M_PI / 180.0);
    return std::sqrt(north * north + east * east);
}

// Flattens the two-level model into lines: a category as it is, its results after it with two
// spaces in front. One comparison of lists thus checks texts, order and nesting together.
QStringList resultRows(shp::SHPSearchWidget* search)
{
    QStringList out;
    QStandardItemModel* model = search->resultModel();
    for (int h = 0; h < model->rowCount(); ++h) {
        out << model->item(h)->text();
        for (int r = 0; r < model->item(h)->rowCount(); ++r)
            out << QStringLiteral("  ") + model->item(h)->child(r)->text();
    }
    return out;
}

using testsupport::typeText;

// The main window as the display shows it.
void saveWindowPicture(const QString& name)
{
    // Grabs the window from the screen and not from the widget, so the picture holds what is
    // really displayed. Without an application, main widget or screen no picture is saved, and the
    // scenario goes on.
    auto* app = DidedezEzavazApplication::instance();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (app && app->mainWidget() && screen)
        testsupport::savePicture(screen->grabWindow(app->mainWidget()->winId()).toImage(), name);
}

// Plays the user from inside the program's own event loop. A timer calls tick() every 50 ms;
// m_step says which step is due, and each call returns soon, so that the program can draw and fly
// between them. Step 0 searches and double-clicks, 1 and 2 wait for the two flights, 3 enters the
// invalid position, and 99 closes the window. Every way out, success or failure, leads through 99.
class SearchUser : public QObject {
public:
    SearchUser()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(50);
    }

private:
    // Records the failure and moves to the closing step, because the program would otherwise keep
    // running and the scenario would never return.
    void fail(const std::string& what)
    {
        check(false, what);
        m_step = 99;
    }

    void tick()
    {
        auto* app = DidedezEzavazApplication::instance();
        // A limit of 400 s for the whole scenario, start-up included, checked before anything that
        // waits for the window or scene. The second condition keeps it from being reported again
        // while closing; after fail() this same call continues into the closing branch.
        if (m_clock.elapsed() > 400000 && m_step < 99)
            fail("the scenario did not end in time (step " + std::to_string(m_step) + ")");
        if (m_step == 99) {
            // Stopped before the window is closed, so that no further tick repeats the closing.
            m_timer.stop();
            if (app && app->mainWidget())
                app->mainWidget()->close();
            return;
        }
        // The counter comes last in the condition, so it advances just on ticks where the window
        // is visible and the scene ready. The first 24 of these are let pass, a little over a
        // second, before the user begins.
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady() || ++m_readyTicks < 25)
            return;
        TerrainEngineWidget* view = app->engineWidget();
        shp::SHPWidget* panel = app->mainWidget()->shapeWidget();
        shp::SHPSearchWidget* search = panel ? panel->searchWidget() : nullptr;
        if (!search)
            return fail("the shape panel has its place search");
        QLineEdit* edit = search->textField();
        switch (m_step) {
        case 0: {
            // The tab "Orte suchen", clicked.
            TabContainerWidget* tabs = app->mainWidget()->explorerTabWidget();
            const int index = tabs->indexOf(search);
            check(index >= 0 && tabs->tabText(index) == QStringLiteral("Orte suchen"),
                "the explorer has the tab \"Orte suchen\"");
            auto* tabWidget = dynamic_cast<TabWidget*>(tabs);
            // With a real tab bar the tab is clicked at its centre, as a user would; any other
            // container is switched by its index.
            if (tabWidget && index >= 0) {
                QTabBar* bar = tabWidget->tabWidget()->tabBar();
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
            } else {
                tabs->setCurrentIndex(index);
            }
            check(search->isVisible(), "the click on the tab shows the search");
            // The click gives the field the focus before anything is typed.
            QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
            typeText(edit, QString::fromUtf8("hü"));
            const QStringList rows = resultRows(search);
            check(rows == QStringList({ QString::fromUtf8("Hütten"), QString::fromUtf8("  [Hütten] - Hütte am Grat") }),
                "\"hü\" lists the hut under its category: " + rows.join(" | ").toStdString());
            testsupport::savePicture(search->grab().toImage(), QStringLiteral("PlaceSearchScene_typed_hue"));
            saveWindowPicture(QStringLiteral("PlaceSearchScene_window_typed_hue"));
            // Taken before the double click, so that step 1 can tell a flight from a camera that
            // was near the hut all along.
            m_before = cameraDistance(view, 603500, 5209000);
            QTreeView* results = search->resultView();
            // The first result of the first category. Both row counts are tested first, because
            // item(0) and its child do not exist in an empty model.
            const QModelIndex hut
                = search->resultModel()->rowCount() > 0 && search->resultModel()->item(0)->rowCount() > 0
                ? search->resultModel()->item(0)->child(0)->index()
                : QModelIndex();
            if (!hut.isValid())
                return fail("no result row to double-click");
            // visualRect() is in coordinates of the viewport, which is why the clicks go to the
            // viewport and not to the view.
            const QRect hutRect = results->visualRect(hut);
            // A click on the row, then a double click, as a hand does.
            QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, hutRect.center());
            check(panel->listView()->currentItem() && panel->listView()->currentItem()->isSelected(),
                "the click selects the hut in the tree");
            QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, hutRect.center());
            QTreeWidgetItem* current = panel->listView()->currentItem();
            check(current && current->text(0) == QString::fromUtf8("Hütte am Grat"),
                "the double click makes the hut the tree's current entry");
            // The time limits of steps 1 and 2 count from here and not from the start of the
            // program.
            m_stepStart = m_clock.elapsed();
            m_step = 1;
            return;
        }
        case 1: {
            // The camera flies to the hut (2 km from it at the end) and
            // comes to rest there.
            const double distance = cameraDistance(view, 603500, 5209000);
            // 4 km leaves room around the final 2 km. settled() is called just within this range,
            // so a camera standing still before take-off does not count as arrived.
            if (distance < 4000.0 && settled(distance)) {
                check(m_before > 10000.0, "the flight started far from the hut");
                saveWindowPicture(QStringLiteral("PlaceSearchScene_flown_to_hut"));
                QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
                // Selects the old text so that the typed position replaces it instead of being
                // appended.
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                // A place in the west of the demo area, by the lake, in UTM.
                QTest::keyClicks(edit, QStringLiteral("Zone 32, 595000 m E, 5200500 m N"));
                // The two targets are 8.5 km apart in both directions, about 12 km in all. From a
                // place less than 4 km from the hut the camera is therefore still some 8 km or
                // more away, which satisfies the 5 km demanded in step 2.
                m_before = cameraDistance(view, 595000, 5200500);
                QTest::keyClick(edit, Qt::Key_Return);
                // The waypoint must exist as soon as the key press returns; the flight itself is
                // judged in step 2.
                check(view->flyToWaypoint() != nullptr, "Enter on the position places the fly-to waypoint");
                m_stepStart = m_clock.elapsed();
                m_step = 2;
            } else if (m_clock.elapsed() - m_stepStart > 90000) {
                fail("the double click did not fly to the hut: still " + std::to_string(distance) + " m away");
            }
            return;
        }
        case 2: {
            const double distance = cameraDistance(view, 595000, 5200500);
            if (distance < 4000.0 && settled(distance)) {
                check(m_before > 5000.0,
                    "the flight to the position started away from it: " + std::to_string(m_before) + " m");
                saveWindowPicture(QStringLiteral("PlaceSearchScene_flown_to_position"));
                m_step = 3;
            } else if (m_clock.elapsed() - m_stepStart > 90000) {
                fail("Enter on the position did not fly there: still " + std::to_string(distance) + " m away");
            }
            return;
        }
        case 3: {
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            typeText(edit, QString::fromUtf8("91° N"));
            // Remembered before Enter: the waypoint of the previous flight still exists, so a
            // refused position shows in the pointer staying the same, not in its being null.
            shp::SHPObject* waypoint = view->flyToWaypoint();
            // The message box runs its own loop: looked at and closed from there.
            bool seen = false;
            // Has to be set up before Enter is sent, because that call does not return while the
            // message box is open. The captured reference stays valid for the same reason: the
            // variable lives in the function waiting below.
            QTimer::singleShot(300, this, [&seen] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                check(box != nullptr, "Enter on \"91° N\" shows a message box");
                if (!box)
                    return;
                seen = true;
                check(box->windowTitle() == QString::fromUtf8("Ungültige Koordinate"),
                    "its title: " + box->windowTitle().toStdString());
                check(box->text() == QString::fromUtf8("Die von Ihnen eingegebene Koordinate ist nicht gültig."),
                    "its text: " + box->text().toStdString());
                testsupport::savePicture(box->grab().toImage(), QStringLiteral("PlaceSearchScene_invalid_message"));
                // Clicking OK ends the loop of the message box, and with it the wait in the key
                // press below.
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    QTest::mouseClick(ok, Qt::LeftButton);
            });
            QTest::keyClick(edit, Qt::Key_Return);
            // Without this the test would pass the step unnoticed if Enter returned without having
            // opened a box.
            check(seen, "the message box was shown");
            check(edit->text() == QString::fromUtf8("91° N"), "the text stays for correcting");
            check(view->flyToWaypoint() == waypoint, "no flight for an invalid position");
            m_step = 99;
            return;
        }
        default:
            return;
        }
    }

    // True once the distance has stayed within a metre for half a second.
    bool settled(double distance)
    {
        // To be called at most once per tick, since every call counts as 50 ms. A change of a
        // metre or more starts the count again: at 2500 m and then 2498 m it is back to 0, and ten
        // further calls with smaller changes are needed.
        m_stillTicks = std::fabs(distance - m_lastDistance) < 1.0 ? m_stillTicks + 1 : 0;
        m_lastDistance = distance;
        return m_stillTicks >= 10;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    // Counts the ticks with a ready scene and is never reset, so the initial pause happens once.
    int m_readyTicks = 0;
    int m_stillTicks = 0;
    double m_lastDistance = 0.0;
    int m_step = 0;
    qint64 m_stepStart = 0;
    double m_before = 0.0;
};

// Runs in the child process of the test below and does not return: finish() ends the process, and
// its exit code is the verdict.
[[noreturn]] void searchScenario()
{
    prepareScene();
    // Must be set before the application object is created, since Qt chooses its platform plugin
    // then.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt calls this routine while the application object is being constructed, which is the one
    // chance to place the user inside: startApplication() creates that object itself and does not
    // return until the program ends.
    qAddPreRoutine([] { new SearchUser; });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

// On a display of its own: clicks and keys go where the test sends them,
// with no other test's window taking the focus in between.
class PlaceSearchScene : public ::testing::Test {
protected:
    // In this style the child starts the test program afresh instead of continuing from a fork of
    // the running process, so Qt and its threads begin in a clean state there.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(PlaceSearchScene, TheDemosHutIsFoundByTypingAndFlownToAndTypedPositionsFlyOrAreRefused)
{
    // The checks inside the scenario run in the child, so they reach this test just through the
    // exit code; the reasons for a failure are in the child's output.
    EXPECT_EXIT(searchScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace placesearchscene
