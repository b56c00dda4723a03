// The demo with its shape table of contents (makeshapes toc), as a user
// meets it: the real program (in a child process of its own) shows the
// trails and runs in the places tab, off and closed except what the scene's
// lists check and open, in the scene's order; the records are read from
// the local pair at start, and a click on a trail's box draws it.

#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/terrain/ShellScenario.h"

#include "engine/gl/Camera.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPWidget.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace tocscene {

using shellscenario::check;

// Builds everything the program needs at start in a scenario folder and leaves the process
// standing in its work folder, so that the bare name demo.tq3d given to startApplication() later
// is found there. The order matters at the end: the folder changes only after all tools have run.
void prepareScene()
{
    const std::string root = shellscenario::freshScenario("tocscene");
    const std::string work = root + "/work";
    // The replacement below takes a mesh key's whole line together with the newline before it and
    // puts back only that newline ($1). "\nLODMESH_TREE_3 = x" becomes "\n", an empty line, so the
    // neighbouring keys are never joined into one.
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The demo's relief and vector layer, without its meshes.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?) *=[^\\n]*"),
        "$1");
    // The scene's look of the tree: the ski runs first, then the trails;
    // the trails open with one of them checked.
    const char* look = "SHAPE_ITEM_CHECKED_0 = /Wanderwege/Seeweg\n"
                       "SHAPE_ITEM_OPEN_0 = Wanderwege\n"
                       "SHAPE_TREE_ORDER_0 = Skirouten\nSHAPE_TREE_ORDER_1 = Wanderwege\n"
                       "SHAPE_TREE_ORDER_DE_0 = Skirouten\nSHAPE_TREE_ORDER_DE_1 = Wanderwege\n";
    // The stream is a temporary that is closed at the end of this statement, so the scene file is
    // complete on disk before any tool or the program opens it.
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 900\nWINDOW_HEIGHT = 600\nTAB_INDEX = 0\n" << look << scene;
    std::filesystem::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes demo");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "toc", QString::fromStdString(work + "/shapes/wege") }),
        "makeshapes toc");
    std::filesystem::current_path(work);
}

// Null when the path leads to no item or to one of another type, so callers test the result before
// they use it. The path is read as UTF-8.
shp::SHPListItem* itemAt(shp::SHPListView* tree, const char* path)
{
    return dynamic_cast<shp::SHPListItem*>(tree->findItemByPath(QString::fromUtf8(path)));
}

// Walks from the tree item over its object and data port to the geometry. Any link that is absent,
// a null item included, gives -1, which fails a check for at least two points instead of crashing
// on the way.
int pointsOf(shp::SHPListItem* item)
{
    auto* objectItem = dynamic_cast<shp::SHPObjectItem*>(item);
    shp::SHPObject* object = objectItem ? objectItem->object() : nullptr;
    shp::SHPObjectGeometryPort* g = object && object->dataPort() ? object->dataPort()->getGeometryPort() : nullptr;
    return g ? g->getNumPoints() : -1;
}

// Pixels of the ridge trail's colour (magenta).
int magentaPixels(const QImage& picture)
{
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // The whole condition is added as 0 or 1. The bounds leave room for shading: (255, 0,
            // 255) and (200, 80, 200) count, while white fails by its green of 255 and pure red by
            // its blue of 0.
            n += c.red() > 180 && c.blue() > 180 && c.green() < 90;
        }
    return n;
}

// Inside the program's event loop: looks at the tree once the scene is
// shown, clicks the ridge trail's box, keeps a picture before and after.
class TocWatcher : public QObject {
public:
    // Polls every 20 ms instead of waiting, because a blocking wait would stop the event loop that
    // has to load and draw the scene. m_stage tells what the next tick waits for: 0 the tree, 1
    // the picture at start, 2 the picture after the click.
    TocWatcher()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(20);
    }

private:
    void tick()
    {
        auto* app = DidedezEzavazApplication::instance();
        // Tested before anything is known to exist, so the limit of 240 s, counted from the
        // watcher's construction, also holds when the application never appears. finish() accepts
        // a null app for this case.
        if (m_clock.elapsed() > 240000) {
            check(false, "the scene did not come up in time");
            finish(app);
            return;
        }
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady())
            return;
        // tick() passes here many times but connects once. finish() reads the same flag to know
        // whether there is a connection to take back.
        if (!m_connected) {
            app->engineWidget()->cameraUpdated.connect(this, &TocWatcher::onFrame);
            m_connected = true;
        }
        shp::SHPWidget* panel = app->mainWidget()->shapeWidget();
        shp::SHPListView* tree = panel ? panel->listView() : nullptr;
        if (!tree) {
            check(false, "the places tab has its layer tree");
            finish(app);
            return;
        }
        // Counts only ticks on which the scene was ready and the tree existed. Stage 0 thus acts
        // on the 26th of them, about half a second (26 x 20 ms) after the scene came up.
        ++m_ticks;
        if (m_stage == 0 && m_ticks > 25) {
            lookAtTheTree(app, tree);
            m_stage = 1;
            // Frames counted up to here may show the state before the change, so the wait for a
            // picture starts from this mark.
            m_frameMark = m_frames;
            app->engineWidget()->update();
            return;
        }
        // The frame read back at a frame's signal is the one before it:
        // frames are asked for until two have been drawn since the mark.
        if (m_frames < m_frameMark + (m_stage == 1 ? 2 : 3)) {
            // Asks for another frame, since a view at rest need not draw by itself. With the mark
            // at 10, stage 1 goes on once m_frames is 12, and stage 2, after the click, once it is
            // 13.
            app->engineWidget()->update();
            return;
        }
        if (m_stage == 1) {
            // Kept before the click, because onFrame() replaces m_last with each frame. Replacing
            // it leaves this copy untouched.
            m_before = m_last;
            testsupport::savePicture(m_before, "TocScene_trails_at_start");
            clickRidgeTrail(tree);
            m_stage = 2;
            m_frameMark = m_frames;
            app->engineWidget()->update();
        } else if (m_stage == 2) {
            testsupport::savePicture(m_last, "TocScene_ridge_trail_clicked");
            const int before = magentaPixels(m_before), after = magentaPixels(m_last);
            // The margin of 20 keeps a few stray pixels from passing for a trail: from 0 before,
            // at least 21 are needed after.
            check(after > before + 20,
                "the clicked trail is drawn: " + std::to_string(before) + " -> " + std::to_string(after) + " pixels");
            finish(app);
        }
    }

    void lookAtTheTree(DidedezEzavazApplication* app, shp::SHPListView* tree)
    {
        // The places tab, as a user would open it.
        TabContainerWidget* tabs = app->mainWidget()->explorerTabWidget();
        // Finds the tab by the page that contains the tree, not by a fixed index. The tree must be
        // on the current page before clickRidgeTrail() asks for an item's rectangle and clicks
        // there.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->page(i) && tabs->page(i)->isAncestorOf(tree))
                tabs->setCurrentIndex(i);
        QStringList order;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            order << tree->topLevelItem(i)->text(0);
        // More than two groups are required, so that at(0) and at(1) exist and a third group is
        // left to stand behind the two named ones.
        check(order.size() > 2 && order.at(0) == "Skirouten" && order.at(1) == "Wanderwege",
            "the scene's order comes first: " + order.join(", ").toStdString());
        check(order.back() != "Skirouten" && order.back() != "Wanderwege", "the other groups follow");
        shp::SHPListItem* trails = itemAt(tree, "/Wanderwege");
        shp::SHPListItem* runs = itemAt(tree, "/Skirouten");
        check(trails && runs, "the table's groups are in the tree");
        if (!trails || !runs)
            return;
        check(trails->isExpanded() && !runs->isExpanded(), "the trails are open, the runs closed");
        check(itemAt(tree, "/Wanderwege/Seeweg") && itemAt(tree, "/Wanderwege/Seeweg")->isOn(), "Seeweg is checked");
        for (const char* off : { "/Wanderwege/Gratweg", "/Wanderwege/Almweg", "/Skirouten/Nordabfahrt" })
            check(itemAt(tree, off) && !itemAt(tree, off)->isOn(), std::string(off) + " starts off");
        // Gratweg was found switched off just above, so its points show that a record is read
        // without waiting for its box to be checked.
        check(pointsOf(itemAt(tree, "/Wanderwege/Gratweg")) >= 2, "the ridge trail's record was read at start");
    }

    void clickRidgeTrail(shp::SHPListView* tree)
    {
        shp::SHPListItem* ridge = itemAt(tree, "/Wanderwege/Gratweg");
        if (!ridge) {
            check(false, "the ridge trail has its item");
            return;
        }
        // Brings the item into the visible part first; the rectangle taken next is measured in the
        // scrolled viewport, and the click must hit it there.
        tree->scrollToItem(ridge);
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.rect = tree->visualItemRect(ridge);
        // The style reserves room for a check box only when the option carries this feature;
        // without it there would be no box whose centre could be clicked.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
        // The item's rectangle is in viewport coordinates, hence the click goes to the viewport
        // and not to the tree itself. It is delivered before the call returns, so the state can be
        // checked on the next line.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
        check(ridge->isOn(), "a click on the box switches the ridge trail on");
        auto* item = dynamic_cast<shp::SHPObjectItem*>(ridge);
        check(item && item->object() && item->object()->isVisible(), "its object is shown");
    }

    // Runs within the engine widget's signal. It stores the picture and then raises the count
    // tick() waits on, so whoever sees a new count also finds the picture that belongs to it.
    void onFrame(const Camera&)
    {
        TerrainEngineWidget* widget = DidedezEzavazApplication::instance()->engineWidget();
        m_last = testsupport::readBackBuffer(widget->width(), widget->height());
        ++m_frames;
    }

    void finish(DidedezEzavazApplication* app)
    {
        // Stopped first, so that no further tick works on a window that is closing. Closing the
        // main window then lets startApplication() return in tocScenario().
        m_timer.stop();
        if (app && app->engineWidget() && m_connected)
            app->engineWidget()->cameraUpdated.disconnect(this, &TocWatcher::onFrame);
        if (app && app->mainWidget())
            app->mainWidget()->close();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_connected = false;
    int m_ticks = 0;
    int m_stage = 0;
    int m_frames = 0;
    int m_frameMark = 0;
    QImage m_last;
    QImage m_before;
};

// Body of the child process. It never returns to the test: shellscenario::finish() has to end the
// process, and its exit code is what EXPECT_EXIT judges.
[[noreturn]] void tocScenario()
{
    prepareScene();
    // Has to be set before the application object exists, as Qt chooses its platform plugin then.
    // The last argument 1 replaces an inherited value; without a display the environment stays as
    // it is.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // startApplication() creates the application and blocks until it is closed, so the watcher is
    // registered beforehand. Qt calls the routine while it constructs the application object,
    // early enough for a timer that runs in its event loop.
    qAddPreRoutine([] { new TocWatcher; });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class TocScene : public ::testing::Test {
protected:
    // In this style the child starts the test program anew and runs only this test, instead of
    // forking a process that may already hold threads or Qt state.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TocScene, TheTablesEntriesStartAsTheSceneSaysAndAClickDrawsATrail)
{
    EXPECT_EXIT(tocScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace tocscene
