// "+ Liste" of the panel "Projezierte Luftbilder" in the real program on the
// demo scene, used as a new user would: a BINGO list of three exposures
// ahead of the start view, their images (JPEGs) in the panel's search
// folder, chosen with real clicks and keys in the add dialog, which offers
// the terrain's coordinate system; three checked entries in list order and
// their cones in the view (the pictures compared). A second list whose
// second image is missing: the first of it is added, a message names the
// second, the third waits, and the three from before stay.
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/RenderSpace.h"
#include "engine/gl/Camera.h"
#include "engine/imagery/ProjectedTexture.h"
#include "engine/render/Terrain.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/imagery/AddProjectedTextureDialog.h"
#include "terrain/imagery/ProjectedTextureWidget.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/ItemManagerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/terrain/ShellScenario.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"
#include "tests/OwnDisplay.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace photographlistscene {

using shellscenario::check;
using shellscenario::checkEqual;
namespace fs = std::filesystem;

// Filled by prepareScene; the steps queued in script read it later for the photos and the lists.
std::string g_root;

// Makes the demo's files in the scenario's work folder, with empty folders for photos and lists
// beside it, and makes the work folder current for the bare scene name used in listScenario.
void prepareScene()
{
    g_root = shellscenario::freshScenario("photographlistscene");
    const std::string work = g_root + "/work";
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // Tested on the untouched text. If the demo stopped switching the panel on, this names the
    // cause before a later step fails for want of the panel.
    check(scene.find("\nPROJECTED_TEXTURES = 1\n") != std::string::npos, "the demo switches the panel on");
    // The demo's relief, without its meshes and vector layer.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|SHAPEFILE_[0-9]+|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|"
                   "LODMESH[A-Z_/]*(_[0-9]+)?|RENDER_LODMESHES|CADMESH_[A-Z]+_[0-9]+|FILE_0|POSITION_0|EXTENT_0|"
                   "ROTATION_0) *=[^\\n]*"),
        "$1");
    // The photographs are projected by the terrain's shader.
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 1000\nWINDOW_HEIGHT = 900\nTAB_WIDTH = 320\nGLSL_ENABLED = 1\n"
                                       << scene;
    fs::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKEDECOR, { QString::fromStdString(work + "/images") }), "makedecor");
    // Images and lists are kept in different folders, so an image is found through the panel's
    // search folder and not by lying next to its list.
    fs::create_directories(g_root + "/photos");
    fs::create_directories(g_root + "/lists");
    fs::current_path(work);
}

// Runs a list of named steps inside the program's event loop, one per tick, as soon as the scene
// is ready and the view is at rest, and closes the main window after the last one. Steps reach the
// program through the accessors here, and they are queued before the program has a window.
class Driver : public QObject {
public:
    Driver()
    {
        // The system ends the process after 600 seconds even if the event loop is blocked. The
        // limit in tick needs a running loop; at 400 seconds it comes first and can name the step.
        alarm(600);
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(10);
    }

    // Steps run in the order they are added. Add them before the first one runs: tick holds a
    // reference into the vector while a step is active, and growing the vector could invalidate
    // it.
    void add(const std::string& name, std::function<void()> act) { m_steps.push_back({ name, std::move(act) }); }

    // This and the accessors below dereference without a test. They are meant for use inside
    // steps, which tick starts only once the application, its window and the engine widget exist.
    DidedezEzavazApplication& app() { return *DidedezEzavazApplication::instance(); }
    TerrainEngineWidget& view() { return *app().engineWidget(); }
    MainWidget& window() { return *app().mainWidget(); }
    // Can be null when the window was made without the panel; the first step tests for that, and
    // list() relies on it.
    ProjectedTextureWidget* panel() { return window().projectedPhotographs(); }
    QtCamController& controller() { return *app().camController(); }
    QListWidget* list() { return panel()->itemManager()->list(); }

    // Scrolled into the panel's view first, as a user would.
    void click(QWidget* button)
    {
        // The widget has to be a button, since its text is read below for the message even when
        // that check succeeds.
        check(button && button->isVisible() && button->isEnabled(), "the button is shown and enabled");
        if (!button)
            return;
        // Only the nearest scroll area around the button is moved.
        for (QWidget* parent = button->parentWidget(); parent; parent = parent->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
                scroll->ensureWidgetVisible(button);
                break;
            }
        // isVisible() is also true for a widget scrolled out of sight. The visible region is empty
        // then, so this is the test that a user could really hit the button.
        check(!button->visibleRegion().isEmpty(), "the button can be seen: " + button->objectName().toStdString()
                + " " + qobject_cast<QAbstractButton*>(button)->text().toStdString());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QImage picture(const std::string& name)
    {
        // Converted to one fixed format, so that two pictures can be compared channel by channel.
        const QImage image = view().grabFrame().convertToFormat(QImage::Format_RGB888);
        testsupport::savePicture(image, QString::fromStdString("PhotographListScene_" + name));
        return image;
    }

private:
    struct Step {
        std::string name;
        std::function<void()> act;
    };

    // Goes through its conditions from the outside in: time limit, no step active, scene ready, a
    // frame drawn, view at rest. Only then does it start the next step, so a step can count on the
    // effects of the one before being on the screen.
    void tick()
    {
        auto* application = DidedezEzavazApplication::instance();
        // Counted from construction, for all steps together.
        if (m_clock.elapsed() > 400000) {
            const std::string step = m_next < m_steps.size() ? m_steps[m_next].name : "(end)";
            check(false, "step '" + step + "' waited too long");
            shellscenario::finish();
        }
        // A step's dialogs wait for their windows: the steps after it, and
        // the end, wait for it.
        if (m_busy)
            return;
        if (!application || !application->mainWidget() || !application->mainWidget()->isVisible()
            || !application->engineWidget() || !application->engineWidget()->isSceneReady())
            return;
        // Done once, at the first ready tick. The update asks for a frame, and the count of frames
        // then shows that at least one was drawn while this was listening.
        if (!m_connected) {
            m_connected = true;
            view().frameFinished.connect(this, &Driver::onFrame);
            view().update();
            return;
        }
        // Waits while the controller's redraw timer runs, so a picture is not taken in the middle
        // of continuous redrawing.
        if (application->camController()->redrawTimer().isActive() || m_frames == 0)
            return;
        if (m_next >= m_steps.size()) {
            // Ticks can still arrive while the program shuts down; the flag keeps the window from
            // being closed a second time.
            if (!m_closed) {
                m_closed = true;
                view().frameFinished.disconnect(this, &Driver::onFrame);
                window().close();
            }
            return;
        }
        // A step can run event loops of its own, for instance while it waits for a dialog to be
        // exposed. The flag keeps a tick from there from starting the next step inside this one.
        m_busy = true;
        const Step& step = m_steps[m_next++];
        step.act();
        m_busy = false;
    }
    // Only the difference between zero and more matters to tick.
    void onFrame() { ++m_frames; }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_connected = false;
    bool m_closed = false;
    bool m_busy = false;
    int m_frames = 0;
};

// Takes the first terrain, so it may be called only when the engine has one. The reference belongs
// to that terrain's dataset.
const GeoRefFactory& factory(Driver& d)
{
    return *d.view().engine().getTerrains().front()->dataset()->geoRefFactory();
}

// What one step leaves for the next: the steps and the dialog hook are separate functions called
// at different times and exchange their results here.
struct State {
    QImage before;
    std::vector<std::string> messages;
    QString offeredProjection;
    // Counts add dialogs only; message boxes are counted by the messages.
    int dialogs = 0;
};

// The single State of the process, made at the first call.
State& state()
{
    static State s;
    return s;
}

// The ORIA record of an exposure 900 m above the point 3 km ahead on the
// view's line of sight, shifted to the side, looking straight down.
std::string record(Driver& d, const std::string& name, double side)
{
    const Camera& camera = *d.view().getCamera();
    const Vector3d point = camera.getPosition() + camera.getViewDirection() * 3000.0 + camera.getRightVector() * side;
    Vector2d xy;
    double height = 0.0;
    // Turns the point in the view's cartesian space into easting, northing and height in the
    // terrain's projection, the form in which the list gives positions.
    check(factory(d).renderSpace()->transform().cartesianToProjected(point, xy, height), "the point converts");
    // Enough for the short names used here; snprintf would cut a longer record. An easting of
    // 600000 is written as 32600000.00.
    char line[160];
    // The zone in front of the easting, as survey lists write it.
    std::snprintf(line, sizeof line, "ORIA %s %.2f %.2f %.2f 0 0 0\n", name.c_str(), 32000000.0 + xy.x, xy.y,
        height + 900.0);
    return line;
}

// Writes a small JPEG of a single colour. The scenario looks at entries and cones and not at image
// content, so any readable image will do.
void saveImage(const std::string& path, const QColor& colour)
{
    QImage image(96, 64, QImage::Format_RGB888);
    image.fill(colour);
    check(image.save(QString::fromStdString(path), "JPG"), "the image " + path + " is saved");
}

// Answers the add dialog as a user: the mode button, the list type and the
// list's path typed, "Laden" clicked; message boxes are noted.
void answerDialogs(const std::string& list)
{
    // The path is captured by value because the hook outlives this call: it runs later, when a
    // click opens the dialog. A second call replaces the first hook together with its list.
    dialogHooks().runDialog = [list](QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            // Both texts are joined, so a check finds a name whether it stands in the main text or
            // in the informative one.
            state().messages.push_back(box->text().toStdString() + " | " + box->informativeText().toStdString());
            return int(QMessageBox::Ok);
        }
        auto* add = qobject_cast<AddProjectedTextureDialog*>(&dialog);
        check(add != nullptr, "the add dialog opens");
        if (!add)
            return int(QDialog::Rejected);
        ++state().dialogs;
        // Looked at before anything is clicked, so this tests the state in which the dialog opens.
        check(add->modeButton(AddProjectedTextureDialog::CameraList)->isChecked(), "\"Kameraliste\" is checked");
        check(add->cameraListEdit()->isEnabled() && !add->definitionLineEdit()->isEnabled(),
            "only the list's widgets are enabled");
        state().offeredProjection = add->projectionEdit()->text();
        add->show();
        // Events sent to a window that is not on the screen yet could miss their widgets, so the
        // input waits until it is exposed.
        check(QTest::qWaitForWindowExposed(add), "the dialog is shown");
        // On the button's circle, where a click takes.
        QTest::mouseClick(add->modeButton(AddProjectedTextureDialog::CameraList), Qt::LeftButton, {},
            QPoint(8, add->modeButton(AddProjectedTextureDialog::CameraList)->height() / 2));
        add->listTypeBox()->setFocus();
        // Home goes to the first entry of the box, which has to be BINGO.
        QTest::keyClick(add->listTypeBox(), Qt::Key_Home);
        checkEqual(add->listTypeBox()->currentText().toStdString(), "BINGO", "the list type");
        add->cameraListEdit()->setFocus();
        QTest::keyClicks(add->cameraListEdit(), QString::fromStdString(list));
        QTest::mouseClick(add->loadButton(), Qt::LeftButton);
        // The click has already closed the dialog with its result. Returning that stands in for
        // what exec() would have given the caller.
        return add->result();
    };
}

// Looks at every second pixel in both directions, a quarter of the picture, and counts those whose
// three channel differences add up to more than 30. Grey 10 against grey 20 gives exactly 30 and
// does not count. The second picture must be at least as large as the first, whose size bounds the
// loops.
int changedPixels(const QImage& a, const QImage& b)
{
    int changed = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            changed += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue())
                > 30;
        }
    return changed;
}

// Reduces the entries to bare names in list order: a text such as "photos/strip_1.jpg" becomes
// "strip_1".
std::vector<std::string> entries(Driver& d)
{
    std::vector<std::string> names;
    for (int i = 0; i < d.list()->count(); ++i)
        names.push_back(QFileInfo(d.list()->item(i)->text()).completeBaseName().toStdString());
    return names;
}

// Only queues the steps. Nothing in them may run here, because this is called while the
// application is still being constructed and has no window yet. The lambdas keep a reference to
// the driver, which therefore has to outlive them.
void script(Driver& d)
{
    d.add("the tab", [&d] {
        ProjectedTextureWidget* panel = d.panel();
        check(panel != nullptr, "the demo's window made the panel");
        if (!panel) {
            d.window().close();
            return;
        }
        TabContainerWidget* tabs = d.window().explorerTabWidget();
        // The panel's tab comes to the front first; click demands a button that is visible.
        tabs->setCurrentIndex(tabs->indexOf(panel));
        // The search folder, typed as a user would.
        panel->searchPathEdit()->selectAll();
        QTest::keyClick(panel->searchPathEdit(), Qt::Key_Delete);
        QTest::keyClicks(panel->searchPathEdit(), QString::fromStdString(g_root + "/photos"));
        const std::string list = g_root + "/lists/flight.txt";
        // The lists can only be written now, since record needs the camera of the running view.
        // The three exposures lie 600 m to the left, on, and 600 m to the right of the line of
        // sight.
        std::ofstream(list) << "$FLIGHT 12\n" << record(d, "strip_1", -600) << record(d, "strip_2", 0)
                            << record(d, "strip_3", 600);
        for (const char* name : { "strip_1", "strip_2", "strip_3" })
            saveImage(g_root + "/photos/" + name + ".jpg", QColor(200, 60, 40));
        std::ofstream(g_root + "/lists/second.txt") << record(d, "later_1", -300) << record(d, "later_2", 0)
                                                    << record(d, "later_3", 300);
        // Images are made for later_1 and later_3 only, so the second record of the second list
        // has none.
        saveImage(g_root + "/photos/later_1.jpg", QColor(40, 60, 200));
        saveImage(g_root + "/photos/later_3.jpg", QColor(40, 60, 200));
        // Taken before the dialog is opened, as the picture without cones that the next step
        // compares with.
        state().before = d.picture("before");
        // Has to be in place before the click, because the add dialog runs inside it.
        answerDialogs(list);
        d.click(panel->managerButton(QStringLiteral("+ Liste")));
    });
    d.add("three entries and their cones", [&d] {
        State& s = state();
        checkEqual(std::to_string(s.dialogs), "1", "one dialog");
        // Zone 32 also fits the 32 million that record puts in front of the eastings.
        check(s.offeredProjection.contains(QStringLiteral("+proj=utm")) && s.offeredProjection.contains("+zone=32"),
            "the dialog offers the terrain's coordinate system: " + s.offeredProjection.toStdString());
        check(s.messages.empty(), "no message: " + (s.messages.empty() ? std::string() : s.messages[0]));
        const std::vector<std::string> three = { "strip_1", "strip_2", "strip_3" };
        check(entries(d) == three, "the three photographs in list order");
        for (int i = 0; i < d.list()->count(); ++i)
            check(d.list()->item(i)->checkState() == Qt::Checked, "entry " + std::to_string(i) + " is checked");
        // Separates the two ways a photograph can show up: its cone is drawn, while its image is
        // not yet projected onto the terrain.
        for (const ProjectedTexture::ptr& texture : d.panel()->itemManager()->allItems())
            check(texture->isConeVisible() && !texture->isDisplayed(), texture->getName() + ": cone shown, not projected");
        const QImage after = d.picture("three_cones");
        const int changed = changedPixels(s.before, after);
        // The count comes from a quarter of the pixels, so more than 200 stands for roughly 800
        // changed pixels in the view.
        check(changed > 200, "the cones show in the view: " + std::to_string(changed) + " pixels changed");
        answerDialogs(g_root + "/lists/second.txt");
        d.click(d.panel()->managerButton(QStringLiteral("+ Liste")));
    });
    d.add("the missing image is named", [&d] {
        State& s = state();
        // The messages are not cleared between the steps. This is still the count for the second
        // list alone, because the step before found none.
        checkEqual(std::to_string(s.messages.size()), "1", "one message");
        if (!s.messages.empty())
            check(s.messages[0].find("later_2") != std::string::npos
                    && s.messages[0].find("cannot locate the image identified as 'later_2'") != std::string::npos,
                "it names the second photograph: " + s.messages[0]);
        const std::vector<std::string> four = { "strip_1", "strip_2", "strip_3", "later_1" };
        // The whole list is compared, so it also shows that later_3, which has an image, was not
        // added after the failure at later_2.
        check(entries(d) == four, "those before stay, the first of the list is added");
        // From here on no answer is installed for dialogs, and the state goes back to having no
        // hook before the window closes.
        dialogHooks().runDialog = nullptr;
    });
}

// The whole run in the death test's child process: files first, then the program with the queued
// steps, then the exit code. finish ends the process, so control does not come back.
[[noreturn]] void listScenario()
{
    prepareScene();
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The lambda captures nothing because a pre-routine is a plain function pointer. The driver is
    // created while the application object is being constructed and is never deleted, which keeps
    // the references held by its steps valid.
    qAddPreRoutine([] {
        auto* driver = new Driver;
        script(*driver);
    });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class PhotographListScene : public ::testing::Test {
protected:
    // The child starts the test binary again and reaches listScenario through this fixture, so it
    // does not inherit a Qt state from the parent.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(PhotographListScene, PlusListeAddsTheListsPhotographsAndNamesAMissingImage)
{
    EXPECT_EXIT(listScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace photographlistscene
