// The panel "Projezierte Luftbilder" in the real program on the demo scene
// (the terrain drawn with its shader), used as a new user would: the view
// at its start is photographed (its picture saved as a JPEG, inverted, with
// the camera's pose and pinhole) and the photograph handed to the panel;
// "Alle aus" hides its cone, a click on its entry and on the display button
// projects it, and from the pose it was taken the view shows the inverted
// relief; hidden again, the relief is back. From elsewhere, "Adopt to
// Camera" shows the photograph's own view, zoom 50 its central half
// enlarged, and unchecking gives back the camera and the navigation mode
// from before (the pictures compared each time).
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/geo/RenderSpace.h"
#include "engine/gl/Camera.h"
#include "engine/gl/ProjectedTextureOptions.h"
#include "engine/imagery/CameraModel.h"
#include "engine/imagery/Photograph.h"
#include "engine/imagery/ProjectedTexture.h"
#include "engine/render/Terrain.h"
#include "terrain/base/DialogHooks.h"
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
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace projectedphotoscene {

using shellscenario::check;
using shellscenario::checkEqual;
namespace fs = std::filesystem;

// The projection the photograph's pose is written in. photographOf places its local frame with it
// and the photograph is created with it, so both uses have to stay the same. The coordinates
// themselves come from the scene's render space, so the demo's dataset has to lie in this
// projection too.
const char* const kUtm32 = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";

std::string g_root;

// Leaves the process in the work directory, because photoScenario hands the application the bare
// name demo.tq3d. The demo's settings are edited as text: a key that is taken out leaves an empty
// line, since the match keeps the newline before it and stops at the one after it, so neighbouring
// keys are found as well.
void prepareScene()
{
    g_root = shellscenario::freshScenario("projectedphotoscene");
    const std::string work = g_root + "/work";
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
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
    fs::create_directories(g_root + "/photos");
    fs::current_path(work);
}

// A point of the view (pixel, top-left origin) and, where the start view
// shows the terrain there, true.
struct Sample {
    QPoint pixel;
    bool terrain = false;
};

// What the steps hand to one another. They are separate callbacks run on different ticks, so they
// cannot share local variables; a field is valid only after the step that fills it has run.
struct State {
    QImage plain; // the start view: the photograph
    QImage aside; // the view from elsewhere, before the camera was adopted
    // Runs parallel to centre: both are filled in the same loop, and entry i of centre is the
    // point of the start view that appears at entry i of grid when the view is zoomed. Adding to
    // one alone would break that comparison.
    std::vector<Sample> grid; // over the whole view
    std::vector<Sample> centre; // the central half's points, for the zoomed view
    Vector3d asideEye;
    std::string modeBefore;
    ProjectedTexture::ptr photograph;
};

State& state()
{
    static State s;
    return s;
}

// Plays the script inside the running application: a timer calls tick, which starts at most one
// step per call and only when the view is at rest. The steps refer to the driver that stores them,
// so it has to outlive them; photoScenario never deletes it.
class Driver : public QObject {
public:
    Driver()
    {
        // The last resort if the event loop hangs and tick is no longer called: SIGALRM ends the
        // process after 600 seconds. The limit of 400 seconds in tick comes first and can name a
        // step.
        alarm(600);
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(10);
    }

    // To be called before the first step runs: tick keeps a reference into m_steps while a step
    // acts, and adding from inside a step could move the vector's storage.
    void add(const std::string& name, std::function<void()> act) { m_steps.push_back({ name, std::move(act) }); }

    DidedezEzavazApplication& app() { return *DidedezEzavazApplication::instance(); }
    TerrainEngineWidget& view() { return *app().engineWidget(); }
    MainWidget& window() { return *app().mainWidget(); }
    ProjectedTextureWidget* panel() { return window().projectedPhotographs(); }
    QtCamController& controller() { return *app().camController(); }
    QListWidget* list() { return panel()->itemManager()->list(); }

    // Scrolled into the panel's view first, as a user would.
    void click(QWidget* button)
    {
        check(button && button->isVisible() && button->isEnabled(), "the button is shown and enabled");
        if (!button)
            return;
        for (QWidget* parent = button->parentWidget(); parent; parent = parent->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
                scroll->ensureWidgetVisible(button);
                break;
            }
        // QTest sends its click straight to the widget, even one that is clipped away, so this
        // check is what shows that a user could reach the button. The message is built whether or
        // not the check holds, so the widget passed in has to be a QAbstractButton.
        check(!button->visibleRegion().isEmpty(), "the button can be seen: " + button->objectName().toStdString()
                + " " + qobject_cast<QAbstractButton*>(button)->text().toStdString());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QImage picture(const std::string& name)
    {
        const QImage image = view().grabFrame().convertToFormat(QImage::Format_RGB888);
        testsupport::savePicture(image, QString::fromStdString("ProjectedPhotoScene_" + name));
        return image;
    }

private:
    struct Step {
        std::string name;
        std::function<void()> act;
    };

    // Until the window and the scene are ready it returns and is simply called again. The first
    // ready call only connects to the frames and asks for one; from then on a step runs when a
    // frame has been finished and the redraw timer has stopped, so pictures are taken of a view at
    // rest.
    void tick()
    {
        auto* application = DidedezEzavazApplication::instance();
        // Tested before the readiness, so a program that never gets ready is caught too. The clock
        // started with the driver, so the 400000 ms are for the whole script. The step named is
        // the first one not yet started; if a step itself was slow, that is the one after it.
        if (m_clock.elapsed() > 400000) {
            const std::string step = m_next < m_steps.size() ? m_steps[m_next].name : "(end)";
            check(false, "step '" + step + "' waited too long");
            shellscenario::finish();
        }
        if (!application || !application->mainWidget() || !application->mainWidget()->isVisible()
            || !application->engineWidget() || !application->engineWidget()->isSceneReady())
            return;
        if (!m_connected) {
            m_connected = true;
            view().frameFinished.connect(this, &Driver::onFrame);
            view().update();
            return;
        }
        if (application->camController()->redrawTimer().isActive() || m_frames == 0)
            return;
        if (m_next >= m_steps.size()) {
            // The flag keeps later ticks from closing the window a second time. The frame signal
            // is disconnected first, so frames drawn while closing no longer reach the driver.
            if (!m_closed) {
                m_closed = true;
                view().frameFinished.disconnect(this, &Driver::onFrame);
                window().close();
            }
            return;
        }
        // The index moves on before the step acts: a step that processes events can bring another
        // tick, which then cannot start the same step again.
        const Step& step = m_steps[m_next++];
        step.act();
    }
    void onFrame() { ++m_frames; }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_connected = false;
    bool m_closed = false;
    int m_frames = 0;
};

const GeoRefFactory& factory(Driver& d)
{
    return *d.view().engine().getTerrains().front()->dataset()->geoRefFactory();
}

// The photograph the view's camera takes: its position (UTM), its axes in
// the local frame of that position, a pinhole of its frustum.
std::shared_ptr<photo::Photograph> photographOf(Driver& d, const Camera& camera)
{
    Vector2d xy;
    double height = 0.0;
    check(factory(d).renderSpace()->transform().cartesianToProjected(camera.getPosition(), xy, height),
        "the eye converts into UTM");
    const RelativeMatrixTransform::Placement placement = RelativeMatrixTransform::setOrigin(xy.x, xy.y, height, kUtm32);
    // Only the upper left 3 x 3 part is used below: the camera's axes are directions, which a
    // translation must not touch.
    const Matrix4f& m = placement.transform->matrix();
    Matrix3d frame;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            frame(r, c) = double(m(r, c));
    // The placement's matrix leads from the local frame into the render space. The camera's axes
    // have to go the other way, hence the inverse.
    const Matrix3d toLocal = frame.inverse();
    int width = 0, heightPixels = 0;
    camera.getViewportSize(width, heightPixels);
    // In a symmetric frustum, element (0, 0) is the reciprocal of the half width at distance 1.
    // The focal length in pixels is half the image width divided by that half width: with a width
    // of 600 and an element of 2, right is 0.5 and the focal length 300 / 0.5 = 600.
    const double right = 1.0 / camera.getProjectionMatrix()(0, 0);
    auto photograph = std::make_shared<photo::Photograph>();
    photograph->name = "view";
    photograph->position = Vector3d(xy.x, xy.y, height);
    photograph->right = toLocal * camera.getRightVector();
    photograph->up = toLocal * camera.getUpVector();
    photograph->camera
        = photo::PinholeCamera::create((width / 2.0) / right, width / 2.0, heightPixels / 2.0, width, heightPixels);
    return photograph;
}

// Whether the start view shows terrain at each point (its depth buffer).
void markTerrain(Driver& d, std::vector<Sample>& samples)
{
    // The depth is read from the view's own context, which has to be current, and while it still
    // holds the start view, so before the camera moves.
    d.view().makeCurrent();
    const Camera& camera = *d.view().getCamera();
    for (Sample& s : samples) {
        bool hit = false;
        // The samples count rows from the top, the pick from the bottom: in a view 800 pixels
        // high, row 4 becomes 795.
        camera.pickDepth(s.pixel.x(), d.view().height() - 1 - s.pixel.y(), hit);
        s.terrain = hit;
    }
}

// The mean of the three channel differences, rounded down: 10, 0 and 21 give 31 / 3 = 10. One
// channel alone may therefore be off by about three times the tolerance a caller uses.
int difference(const QColor& a, const QColor& b)
{
    return (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue())) / 3;
}

QColor inverted(const QColor& c)
{
    return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

// Rounded to whole percent, so a share of 0.896 prints as 90 % although it fails a limit of 0.9.
std::string percent(double share)
{
    return std::to_string(int(std::lround(share * 100))) + " %";
}

// The share of the terrain samples whose colour in the picture is within
// the tolerance of the expected one.
double agreeing(const std::vector<Sample>& samples, const std::function<bool(const Sample&)>& agrees)
{
    int judged = 0, good = 0;
    for (const Sample& s : samples) {
        if (!s.terrain)
            continue;
        ++judged;
        good += agrees(s) ? 1 : 0;
    }
    check(judged >= 100, "enough terrain in the view: " + std::to_string(judged));
    return judged ? double(good) / judged : 0.0;
}

void script(Driver& d)
{
    d.add("the tab", [&d] {
        ProjectedTextureWidget* panel = d.panel();
        check(panel != nullptr, "the demo's window made the panel");
        if (!panel) {
            // Closing hides the window, and tick starts no step while the window is not visible,
            // so the later steps do not meet the null panel.
            d.window().close();
            return;
        }
        TabContainerWidget* tabs = d.window().explorerTabWidget();
        const int index = tabs->indexOf(panel);
        check(index >= 0, "the panel is an explorer tab");
        checkEqual(tabs->tabText(index).toStdString(), "Projezierte Luftbilder", "its label");
        tabs->setCurrentIndex(index);
        check(!panel->displayButton()->isEnabled(), "nothing to display at the start");
        check(!panel->shaderNote()->isVisible(), "no note about the shader: the view draws with it");
        // Stays set for the rest of the run: a dialog is answered at once instead of waiting for a
        // user, and a message box counts as a failure and reports its text.
        dialogHooks().runDialog = [](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                check(false, "no message: " + box->text().toStdString() + " " + box->informativeText().toStdString());
            return int(QMessageBox::Ok);
        };
    });
    d.add("the start view photographed", [&d] {
        State& s = state();
        s.plain = d.picture("plain");
        const int width = s.plain.width(), height = s.plain.height();
        for (int y = 4; y < height - 4; y += 9)
            for (int x = 4; x < width - 4; x += 9) {
                // The two lists grow in pairs. For a picture of 600 x 800 the zoomed point (4, 4)
                // belongs to the start view's (150 + 2, 200 + 2) = (152, 202), while the middle
                // (300, 400) maps to itself.
                s.grid.push_back({ QPoint(x, y), false });
                // The zoomed view's point (x, y) shows the start view's
                // point halfway to the centre.
                s.centre.push_back({ QPoint(width / 4 + x / 2, height / 4 + y / 2), false });
            }
        markTerrain(d, s.grid);
        markTerrain(d, s.centre);
        QImage negative = s.plain;
        negative.invertPixels();
        const std::string file = g_root + "/photos/negative.jpg";
        check(negative.save(QString::fromStdString(file), "JPG", 95), "the photograph's image is saved");
        s.photograph = ProjectedTexture::create(photographOf(d, *d.view().getCamera()), file, kUtm32);
        d.panel()->addProjectedTexture(s.photograph);
        checkEqual(std::to_string(d.list()->count()), "1", "one entry");
    });
    d.add("projected by a click", [&d] {
        // Its cone would stand around the eye: hidden first.
        d.click(d.panel()->managerButton(QStringLiteral("Alle aus")));
        check(!state().photograph->isConeVisible(), "the cone is hidden");
        QTest::mouseClick(d.list()->viewport(), Qt::LeftButton, {}, d.list()->visualItemRect(d.list()->item(0)).center());
        check(d.panel()->selectedTexture() == state().photograph, "the entry is selected");
        checkEqual(d.panel()->displayButton()->text().toStdString(), "Anzeigen", "the display button");
        d.click(d.panel()->displayButton());
        checkEqual(d.panel()->displayButton()->text().toStdString(), "Ausblenden", "the display button then");
        check(state().photograph->isDisplayed(), "the photograph is in the projected slots");
    });
    d.add("the inverted relief", [&d] {
        const QImage projected = d.picture("projected");
        // The tolerance leaves room for the JPEG's losses. A start colour of (100, 120, 80) is
        // expected as (155, 135, 175); left uninverted it would be off by (55 + 15 + 95) / 3 = 55
        // and fail.
        const double share = agreeing(state().grid, [&](const Sample& s) {
            return difference(projected.pixelColor(s.pixel), inverted(state().plain.pixelColor(s.pixel))) <= 30;
        });
        check(share >= 0.9, "from its own pose the projected photograph shows the inverted relief: " + percent(share));
        // No later step displays the photograph again, which is why the adopted view is compared
        // with the plain colours and not with the inverted ones.
        d.click(d.panel()->displayButton());
        check(!ProjectedTextureOptions::instance().current(), "hidden again");
    });
    d.add("hidden", [&d] {
        const QImage hidden = d.picture("hidden");
        const double share = agreeing(state().grid, [&](const Sample& s) {
            return difference(hidden.pixelColor(s.pixel), state().plain.pixelColor(s.pixel)) <= 12;
        });
        check(share >= 0.95, "the relief as before: " + percent(share));
        // Elsewhere: higher up and to the side.
        const Camera& camera = *d.view().getCamera();
        const Vector3d up = camera.getUpVector(), right = camera.getRightVector();
        // With unit axes the eye moves sqrt(2500² + 3000²), about 3905, which is well over the
        // 1000 the next step asks for.
        const Vector3d eye = camera.getPosition() + up * 2500.0 + right * 3000.0;
        const Vector3d centre = eye + camera.getViewDirection() * 1000.0 - up * 400.0;
        d.controller().setCameraView(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, up.x, up.y, up.z);
    });
    d.add("adopted", [&d] {
        State& s = state();
        // Picture, position and mode are taken before the click on the adopt button, because
        // adopting changes all three.
        s.aside = d.picture("aside");
        s.asideEye = d.view().getCamera()->getPosition();
        s.modeBefore = d.controller().currentModeName();
        check((s.asideEye - s.photograph->getPosition()).length() > 1000.0, "the view is elsewhere");
        d.click(d.panel()->adoptButton());
        check(d.panel()->adoptButton()->isChecked(), "the adopt button is checked");
        checkEqual(d.controller().currentModeName(), "NM_EMPTY", "navigation is suspended");
        check(d.panel()->cameraGroup()->isEnabled(), "the group Camera is enabled");
    });
    d.add("the photograph's own view", [&d] {
        const QImage adopted = d.picture("adopted");
        const double share = agreeing(state().grid, [&](const Sample& s) {
            return difference(adopted.pixelColor(s.pixel), state().plain.pixelColor(s.pixel)) <= 20;
        });
        check(share >= 0.9, "the view is the photograph's: " + percent(share));
        QSlider* zoom = d.panel()->zoomSlider();
        zoom->setFocus();
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(zoom, Qt::Key_PageUp);
        checkEqual(std::to_string(zoom->value()), "50", "the zoom");
        checkEqual(d.panel()->zoomLabel()->text().toStdString(), "x   2.000", "its label");
    });
    d.add("zoomed", [&d] {
        const QImage zoomed = d.picture("zoom50");
        const State& s = state();
        // Counted here and not with agreeing, because each comparison needs a pair: the terrain
        // flag and the expected colour come from centre, the pixel in the zoomed picture from
        // grid.
        int judged = 0, good = 0;
        for (std::size_t i = 0; i < s.grid.size(); ++i) {
            if (!s.centre[i].terrain)
                continue;
            ++judged;
            // Finer tiles may show where the view is enlarged: a generous
            // tolerance, most points.
            good += difference(zoomed.pixelColor(s.grid[i].pixel), s.plain.pixelColor(s.centre[i].pixel)) <= 30;
        }
        check(judged >= 100, "enough terrain in the central half: " + std::to_string(judged));
        const double share = judged ? double(good) / judged : 0.0;
        check(share >= 0.8, "the central half enlarged: " + percent(share));
        d.click(d.panel()->adoptButton());
        check(!d.panel()->adoptButton()->isChecked(), "the adopt button is unchecked");
    });
    d.add("given back", [&d] {
        const State& s = state();
        checkEqual(d.controller().currentModeName(), s.modeBefore, "the navigation mode from before");
        check((d.view().getCamera()->getPosition() - s.asideEye).length() < 1e-6, "the camera from before");
        double left, right, top, bottom;
        d.view().getCamera()->getSubFrustum(left, right, top, bottom);
        check(left == 0 && right == 1 && top == 1 && bottom == 0, "the whole view");
        check(!d.panel()->cameraGroup()->isEnabled(), "the group Camera is disabled");
        const QImage back = d.picture("given_back");
        // All points of the grid count here, with or without terrain: the flags were set for the
        // start view and say nothing about the view from aside.
        int close = 0;
        for (const Sample& sample : s.grid)
            close += difference(back.pixelColor(sample.pixel), s.aside.pixelColor(sample.pixel)) <= 12;
        const double share = double(close) / double(s.grid.size());
        check(share >= 0.95, "the view from before: " + percent(share));
    });
}

[[noreturn]] void photoScenario()
{
    prepareScene();
    // Has to happen before startApplication, since Qt picks its platform plugin while the
    // application object is built.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // startApplication builds the application object itself, so the driver is brought in by a
    // pre-routine, which Qt calls during that construction. Qt takes a plain function pointer
    // here, so the lambda cannot capture anything.
    qAddPreRoutine([] {
        auto* driver = new Driver;
        script(*driver);
    });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class ProjectedPhotoScene : public ::testing::Test {
protected:
    // In this style the child process runs the test program anew up to the death test instead of
    // carrying on from a fork, so it does not inherit a half-copied state of threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(ProjectedPhotoScene, TheDemosPanelProjectsAPhotographAndAdoptsItsCamera)
{
    // An end by a signal, such as the driver's alarm, is not an exit with code 0 and fails the
    // test.
    EXPECT_EXIT(photoScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace projectedphotoscene
