// The tab "Ini-Generierung" in the real program on a copy of the demo scene
// (its switch on, the layer tree starting switched off, icons scaled by
// distance), used as a scene author would with real clicks: groups of the
// layer tree switched on and opened, the last group moved up with its
// menu's "Nach oben", the three sections ticked, "Erzeugen", the scene
// file chosen with "..." and "Speichern"; "Skalierung" typed in resizes
// the icons in the view at once. The scene started anew shows the same
// tree (its picture and its design compared with the first run's).
// Pictures of each step go to build/test-pictures.

#include "terrain/base/FileDialogHook.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/IniGenerationWidget.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/terrain/ShellScenario.h"

#include "shapelib/SHPColor.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "shapelib/ShapeListViewDesignWriter.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace inigenerationscene {

using shellscenario::check;

// The first run builds its scene under the scenario name "inigeneration" and the second run finds
// that folder again through this path, so both places must use the same name.
std::string scenarioRoot()
{
    return (testoutput::path("shell-scenarios") / "inigeneration").string();
}

// The first run's setup: the demo scene's text is filtered and given extra entries, the data are
// made by the three tools, and the work folder becomes the current one. It has to finish before
// the application starts.
void prepareScene()
{
    const std::string root = shellscenario::freshScenario("inigeneration");
    const std::string work = root + "/work";
    // The replacement below puts back the line break in front of a removed entry ($1), so an empty
    // line remains and the neighbouring entries stay separate. The new entries are written ahead
    // of this text because it contains sections such as [NM_POI], and an entry behind such a
    // header would belong to that section.
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The demo's relief and vector layer, without its meshes; the layer
    // tree starts switched off, so that the scene's entries decide.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?|SHAPES_ACTIVE_ON_STARTUP) *=[^\\n]*"),
        "$1");
    // The author's scene already orders its groups (they stand before the
    // points outside every group).
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 900\nWINDOW_HEIGHT = 600\n"
                                          "AVAILABILITY/INI_GENERATION_FUNCTION = 1\nICON_RESCALE_MODE = 1\n"
                                          "SHAPE_TREE_ORDER_0 = Hütten\nSHAPE_TREE_ORDER_1 = Seen\n"
                                          "SHAPE_TREE_ORDER_2 = Wald\nSHAPE_TREE_ORDER_3 = Touren\n"
                                       << scene;
    // copy_file without options throws if the target exists, so this relies on the work folder
    // being fresh.
    std::filesystem::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    // Runs after makedataset, since the file it is given, demo-0.iso, lies under the prefix
    // work/demo passed to that tool.
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes");
    // Later steps use bare names such as demo.tq3d and design-first-run.txt, which resolve in this
    // folder.
    std::filesystem::current_path(work);
}

// The second run: the first run's folders and per-user settings as they are.
void reenterScene()
{
    // The first run was a process of its own and its environment and current folder ended with it,
    // so both are set again here. Nothing is rebuilt: a fresh scenario would lose the saved scene
    // that this run is to show.
    const std::string root = scenarioRoot();
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/home/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    setenv("VELMAROK_ANSWER_DIALOGS", "1", 1);
    std::filesystem::current_path(root + "/work");
}

// The tree's design as text: one line per section.
std::string designText(const shp::SHPListView* tree)
{
    const ShapeListViewDesignWriter::Design design = ShapeListViewDesignWriter(tree).collect();
    std::string text;
    // The order of the lists is fixed and an empty one still gives its line. With A and B checked,
    // nothing open and the order B, A, the lines are "A|B|", "" and "B|A|", so an entry that
    // changes its section changes the text.
    for (const auto* list : { &design.checked, &design.open, &design.order }) {
        for (const std::string& entry : *list)
            text += entry + "|";
        text += "\n";
    }
    return text;
}

// The tree as the display shows it, with nothing selected, focused or
// scrolled.
QImage treePicture(shp::SHPListView* tree)
{
    // The two runs' pictures are compared pixel by pixel, and the first run's clicks leave a
    // selection and a focus that the restarted tree does not have. The caller's tree really loses
    // both.
    tree->clearSelection();
    tree->clearFocus();
    tree->scrollToTop();
    QApplication::processEvents();
    return tree->grab().toImage();
}

// The mean difference per colour channel, from 0 to 255, without alpha. In a picture of 100 x 100
// pixels, 100 pixels turned from black to white give 100 * 765 / 30000 = 2.55. Pictures that
// cannot be compared count as wholly different (255), which also keeps the division from meeting
// an empty picture.
double pictureDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255.0;
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    return sum / (3.0 * a.height() * a.width());
}

// Takes the window's pixels from the screen instead of letting the widgets paint again, so the 3-D
// view appears as it is displayed. The result is a null image while the application, its main
// window or the screen is missing.
QImage windowPicture()
{
    auto* app = DidedezEzavazApplication::instance();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!app || !app->mainWidget() || !screen)
        return QImage();
    return screen->grabWindow(app->mainWidget()->winId()).toImage();
}

// The 3-D view's part of the window picture.
QImage viewPicture()
{
    auto* app = DidedezEzavazApplication::instance();
    const QImage window = windowPicture();
    // The order of the tests matters: a picture that is not null proves that the application and
    // its main window exist, so app may be used after it.
    if (window.isNull() || !app->engineWidget())
        return QImage();
    QWidget* view = app->engineWidget();
    const QPoint corner = view->mapTo(app->mainWidget(), QPoint(0, 0));
    return window.copy(QRect(corner, view->size()));
}

// Sends a real click to the middle of the page's tab if the container is a TabWidget; another kind
// of container is switched by index, without the mouse.
void clickTab(QWidget* page)
{
    TabContainerWidget* tabs = DidedezEzavazApplication::instance()->mainWidget()->explorerTabWidget();
    const int index = tabs->indexOf(page);
    auto* tabWidget = dynamic_cast<TabWidget*>(tabs);
    if (tabWidget && index >= 0) {
        QTabBar* bar = tabWidget->tabWidget()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    } else {
        tabs->setCurrentIndex(index);
    }
}

// Toggles the item's check box by a click on the spot where the style draws it. The item is
// scrolled into sight first, because its rectangle is relative to the viewport and a click outside
// would miss it.
void clickBox(shp::SHPListView* list, QTreeWidgetItem* item)
{
    list->scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    // The style reserves room for a check indicator only if the option has this feature; without
    // it there would be no rectangle to aim at.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
}

// The branch arrow left of a top-level item.
void clickArrow(shp::SHPListView* list, QTreeWidgetItem* item)
{
    list->scrollToItem(item);
    // The item's rectangle begins right of its branch column, which is one indentation wide. With
    // an indentation of 20 and the item at x = 20, the click goes to x = 10, the middle of the
    // arrow's column.
    const QRect rect = list->visualItemRect(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(rect.left() - list->indentation() / 2, rect.center().y()));
}

// A control of the tab, scrolled into sight first (the panel may be low).
QWidget* reach(IniGenerationWidget* tab, QWidget* control)
{
    tab->scrollArea()->ensureWidgetVisible(control);
    QApplication::processEvents();
    return control;
}

// A check box reacts on its indicator and label, not on its whole width, so the middle of a wide
// box could miss. The click therefore goes near the left edge.
void clickCheckBox(IniGenerationWidget* tab, QCheckBox* box)
{
    reach(tab, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// The click is delivered before this returns, which is why step 2 can read the text field and the
// saved scene directly afterwards.
void clickButton(IniGenerationWidget* tab, QPushButton* button)
{
    reach(tab, button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The groups at the top, without the user's own (it stays last whatever
// the order says).
std::vector<QTreeWidgetItem*> topLevelGroups(shp::SHPListView* tree)
{
    std::vector<QTreeWidgetItem*> groups;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->type() == shp::SHPListItem::GroupType && !tree->topLevelItem(i)->isHidden()
            && tree->topLevelItem(i)->text(0) != QStringLiteral("Eigene Touren"))
            groups.push_back(tree->topLevelItem(i));
    return groups;
}

// Plays the scene author from inside the application's own event loop: a timer calls tick(), which
// carries out the step in m_step or returns to wait for a later tick. The first run goes through
// steps 0 to 4, the second does its comparison in one tick, and both end in step 99, which closes
// the main window.
class Author : public QObject {
public:
    explicit Author(bool secondRun)
        : m_secondRun(secondRun)
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(50);
    }

private:
    // Besides reporting the failure this jumps to the closing step, so the next tick closes the
    // window and the run does not wait on a step that cannot succeed.
    void fail(const std::string& what)
    {
        check(false, what);
        m_step = 99;
    }

    void tick()
    {
        auto* app = DidedezEzavazApplication::instance();
        // Tested ahead of the readiness checks, so that a window or scene that does not become
        // ready also runs into the limit of 400 seconds. At step 99 the failure is not reported
        // again.
        if (m_clock.elapsed() > 400000 && m_step < 99)
            fail("the scenario did not end in time (step " + std::to_string(m_step) + ")");
        if (m_step == 99) {
            m_timer.stop();
            setFileDialogHook(nullptr);
            if (app && app->mainWidget())
                app->mainWidget()->close();
            return;
        }
        // The counter stands last in the condition, so it rises only on ticks that find the scene
        // ready. The first 24 of these return and the 25th goes on, about 1.2 seconds after the
        // scene was first seen ready.
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady() || ++m_readyTicks < 25)
            return;
        MainWidget* window = app->mainWidget();
        shp::SHPWidget* panel = window->shapeWidget();
        shp::SHPListView* tree = panel ? panel->listView() : nullptr;
        IniGenerationWidget* tab = window->iniGeneration();
        if (!tree || !tab)
            return fail("the window has its layer tree and the tab \"Ini-Generierung\"");
        if (m_secondRun)
            return secondRun(tree);
        // Collected anew on each tick, as "Nach oben" changes the order between the steps.
        const std::vector<QTreeWidgetItem*> groups = topLevelGroups(tree);
        switch (m_step) {
        case 0: {
            check(window->explorerTabWidget()->tabText(window->explorerTabWidget()->indexOf(tab))
                    == QStringLiteral("Ini-Generierung"),
                "the tab is labelled \"Ini-Generierung\"");
            if (groups.size() < 4)
                return fail("the demo's tree has four top-level groups: " + std::to_string(groups.size()));
            // With four groups the last must have index 3; a point or a hidden item standing
            // between them would push it further down.
            check(tree->indexOfTopLevelItem(groups.back()) == int(groups.size()) - 1,
                "the scene's order puts the groups first");
            testsupport::savePicture(treePicture(tree), QStringLiteral("IniGenerationScene_tree_at_start"));
            // Every group but the second switched on (the hut's icon among
            // them); the first opened.
            for (std::size_t i = 0; i < groups.size(); ++i)
                if (i != 1)
                    clickBox(tree, groups[i]);
            clickArrow(tree, groups[0]);
            // A click toggles, so this result also depends on the groups starting switched off,
            // which is why SHAPES_ACTIVE_ON_STARTUP was taken out of the scene.
            for (std::size_t i = 0; i < groups.size(); ++i)
                check(static_cast<shp::SHPListItem*>(groups[i])->isOn() == (i != 1),
                    "a click switched on " + groups[i]->text(0).toStdString());
            check(groups[0]->isExpanded(), "a click on the arrow opened " + groups[0]->text(0).toStdString());
            // The last group's menu: a click selects it, the right click's
            // event opens the menu (its own loop).
            QTreeWidgetItem* last = groups.back();
            m_moved = last->text(0);
            m_movedFrom = tree->indexOfTopLevelItem(last);
            tree->scrollToItem(last);
            const QPoint at = tree->visualItemRect(last).center();
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
            // Posted, not sent: the menu runs its own event loop, and sending the event would hold
            // this tick until the menu closed. So the tick returns with step 1 set, and the timer
            // then finds the menu open.
            QApplication::postEvent(tree->viewport(),
                new QContextMenuEvent(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at)));
            m_step = 1;
            return;
        }
        case 1: {
            // No popup yet means that the posted event has not opened the menu; a later tick looks
            // again.
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!popup)
                return;
            QAction* up = nullptr;
            std::string entries;
            for (QAction* action : popup->actions()) {
                entries += action->text().toStdString() + "|";
                if (action->text() == QStringLiteral("Nach oben"))
                    up = action;
            }
            check(up != nullptr, "the group's menu offers \"Nach oben\": " + entries);
            if (!up) {
                popup->close();
                return fail("no \"Nach oben\"");
            }
            QPointer<QAction> entry(up);
            // The key is pressed after this tick has returned and step 2 is set. The popup as
            // context cancels the call if the menu is gone by then, and the QPointer covers the
            // entry itself.
            QTimer::singleShot(0, popup, [popup, entry] {
                if (!entry)
                    return;
                popup->setActiveAction(entry);
                QTest::keyClick(popup, Qt::Key_Return);
            });
            m_step = 2;
            return;
        }
        case 2: {
            if (QApplication::activePopupWidget())
                return;
            // Looked up by its path, because only the name was kept across the menu's action. A
            // group that stood at index 3 must now be at index 2.
            QTreeWidgetItem* moved = tree->findItemByPath(QStringLiteral("/") + m_moved);
            check(moved && tree->indexOfTopLevelItem(moved) == m_movedFrom - 1,
                "\"Nach oben\" moved " + m_moved.toStdString() + " one place up");
            // The moved group opened as well.
            if (moved)
                clickArrow(tree, moved);
            check(moved && moved->isExpanded(), "a click on its arrow opened the moved group");
            // The tab, its three sections ticked, "Erzeugen".
            clickTab(tab);
            check(tab->isVisible(), "the click on the tab shows it");
            // These clicks toggle as well, so the sections end up ticked because they start
            // unticked.
            for (unsigned section : { 1u, 2u, 4u })
                clickCheckBox(tab, tab->sectionBox(section));
            clickButton(tab, tab->generateButton());
            const std::string text = tab->textField()->toPlainText().toStdString();
            // The entries count from 0 and two groups were opened, the first and the moved one, so
            // SHAPE_ITEM_OPEN_1 must exist. It would be missing if one of the two were lost.
            check(text.find("SHAPE_ITEM_CHECKED_0 = /") != std::string::npos
                    && text.find("SHAPE_ITEM_OPEN_1 = /") != std::string::npos
                    && text.find("SHAPE_TREE_ORDER") != std::string::npos
                    && text.find("ICON_SNAP_DISTANCE = ") != std::string::npos,
                "\"Erzeugen\" shows the entries:\n" + text);
            testsupport::savePicture(tab->grab().toImage(), QStringLiteral("IniGenerationScene_generated"));
            // "..." chooses the scene file itself, "Speichern" writes it.
            setFileDialogHook([](FileDialogKind, QWidget*, const QString&, const QString&) {
                return QDir::current().absoluteFilePath(QStringLiteral("demo.tq3d"));
            });
            clickButton(tab, tab->chooseFileButton());
            clickButton(tab, tab->saveButton());
            const std::string scene = shellscenario::readFile("demo.tq3d");
            // The generated text is searched for as one piece, so it must stand in the file
            // unchanged and unbroken.
            check(scene.find(text) != std::string::npos && scene.find("TERRAIN_NAME = demo") != std::string::npos
                    && scene.find("[NM_POI]") != std::string::npos,
                "the scene holds the entries and all it held before");
            // The second run is another process and shares nothing but files with this one. The
            // design and the tree's picture are left in the work folder for it; PNG keeps the
            // pixels exactly.
            std::ofstream("design-first-run.txt") << designText(tree);
            clickTab(window->findChild<QWidget*>(QStringLiteral("places")));
            treePicture(tree).save(QStringLiteral("tree-first-run.png"));
            testsupport::savePicture(treePicture(tree), QStringLiteral("IniGenerationScene_tree_saved"));
            // The scale, typed into the tab: the view's icons grow at once.
            clickTab(tab);
            reach(tab, tab->iconScaleBox());
            m_stepStart = m_clock.elapsed();
            m_step = 3;
            return;
        }
        case 3: {
            // The view settled with the tab shown.
            if (m_clock.elapsed() - m_stepStart < 1500)
                return;
            m_before = viewPicture();
            testsupport::savePicture(m_before, QStringLiteral("IniGenerationScene_icons_scale_1"));
            QDoubleSpinBox* scale = tab->iconScaleBox();
            scale->setFocus();
            // Selects the old value, so that the 4 replaces it and is not added to its digits.
            QTest::keyClick(scale, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(scale, QStringLiteral("4"));
            // Checked without Enter or a change of focus, so the factor has to follow the typing
            // itself. The comparison can be exact because 4 has an exact double value.
            check(shp::iconRescaleFactor() == 4.0, "typing 4 sets the icons' rescale factor at once");
            m_stepStart = m_clock.elapsed();
            m_step = 4;
            return;
        }
        case 4: {
            // A few frames later.
            if (m_clock.elapsed() - m_stepStart < 1500)
                return;
            const QImage after = viewPicture();
            testsupport::savePicture(after, QStringLiteral("IniGenerationScene_icons_scale_4"));
            // Needed beside the next check: for different sizes pictureDifference gives 255, which
            // would pass there as a change of the icons.
            check(!after.isNull() && after.size() == m_before.size(), "the view kept its size");
            const double difference = pictureDifference(m_before, after);
            // In a view of 600 x 400 pixels, 0.2 is reached when 480 pixels change by 100 in each
            // channel, so a few small icons are enough.
            check(difference > 0.2, "the icons in the view changed size: difference " + std::to_string(difference));
            testsupport::savePicture(windowPicture(), QStringLiteral("IniGenerationScene_window"));
            m_step = 99;
            return;
        }
        default:
            return;
        }
    }

    // The design must match to the letter, while the picture may differ slightly. If the first run
    // left no picture, the loaded image is null, the difference becomes 255 and the check fails.
    void secondRun(shp::SHPListView* tree)
    {
        std::ofstream("design-second-run.txt") << designText(tree);
        const std::string first = shellscenario::readFile("design-first-run.txt");
        shellscenario::checkEqual(designText(tree), first, "the restarted scene's tree design");
        const QImage now = treePicture(tree);
        testsupport::savePicture(now, QStringLiteral("IniGenerationScene_tree_restarted"));
        const QImage before(QStringLiteral("tree-first-run.png"));
        const double difference = pictureDifference(before.convertToFormat(now.format()), now);
        check(difference < 0.5, "the restarted tree looks as it was saved: difference " + std::to_string(difference));
        m_step = 99;
    }

    bool m_secondRun;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_readyTicks = 0;
    // 0 to 4 are the first run's steps and 99 is the end; the second run goes from 0 straight to
    // 99.
    int m_step = 0;
    // The reading of m_clock, in milliseconds, at which the wait of step 3 or 4 began.
    qint64 m_stepStart = 0;
    QString m_moved;
    int m_movedFrom = 0;
    QImage m_before;
};

// The whole life of one run, inside the child process of a death test. It does not return to the
// test: the exit code carries the result.
[[noreturn]] void run(bool second)
{
    if (second)
        reenterScene();
    else
        prepareScene();
    // Qt chooses its platform plugin when the application object is created, so this must be set
    // before startApplication.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt calls this routine while it creates the application object, which is the way into a
    // program that builds its own. It takes a plain function pointer, so the lambda cannot capture
    // "second"; the environment variable carries it and must be set before startApplication.
    qAddPreRoutine([] { new Author(std::getenv("VELMAROK_INI_SECOND_RUN") != nullptr); });
    if (second)
        setenv("VELMAROK_INI_SECOND_RUN", "1", 1);
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class IniGenerationScene : public ::testing::Test {
protected:
    // In this style the child process starts the test binary afresh instead of continuing a forked
    // copy, so each run creates its Qt application in a new process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(IniGenerationScene, AnAuthorsTreeSavedIntoTheSceneComesBackAtTheNextStartAndTheScaleResizesIcons)
{
    // The order is fixed: the second run reads the scene, the design and the picture that the
    // first has written.
    EXPECT_EXIT(run(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run(true), ::testing::ExitedWithCode(0), "");
}

} // namespace inigenerationscene
