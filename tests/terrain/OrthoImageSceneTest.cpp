// The panel "Georeferenzierte Bilder" in the real program on the demo scene
// (with the panel, its matte and the terrain's shader switched on),
// used as a new user would: "+ Bild" (through the file-dialog hook) adds a
// checkerboard GeoTIFF in UTM zone 32 north, the display button drapes it,
// and the view shows its red and black squares where gdaltransform puts
// them, the relief around it untouched; opacity 50 blends the squares half
// into the relief; the black matte shows the relief through the black
// squares; double clicks hide and show it; a list with a relative path and
// a folder with other files add only images; a file that is no raster,
// lies off the terrain or is cut short gives one message naming it, and the
// list and the draped image stay as they were.
#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/gl/OrthoProjectedTextureOptions.h"
#include "engine/heights/HeightQuery.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/imagery/OrthoProjectedTextureWidget.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/ItemManagerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/GeoTiffWriter.h"
#include "tests/terrain/ShellScenario.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"
#include "tests/OwnDisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>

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

namespace orthoimagescene {

using shellscenario::check;
using shellscenario::checkEqual;
namespace fs = std::filesystem;

// The scenario's folder, set by prepareScene before the application starts; the steps build their
// file names and expected texts from it.
std::string g_root;

// The checkerboard: 8 x 8 squares of 1 km, 16 pixels each, from
// (596000, 5207000) east and south; a square is red where its column and
// row add up to an odd number, black elsewhere.
constexpr double kWest = 596000.0, kNorth = 5207000.0, kSquare = 1000.0;
// This makes the image 128 x 128 pixels of 62.5 m each, the size the panel must show later.
constexpr int kSquares = 8, kPixelsPerSquare = 16;

// Used both to paint the file and to judge the view, so the two can't disagree. Column and row
// count from 0; the -1 of the outside probes never gets here, because matching sorts them out.
bool redSquare(int column, int row)
{
    return (column + row) % 2 == 1;
}

// Only the western edge varies: the same board can be written where the demo's relief is or far
// away from it.
void writeChecker(const std::string& path, double west)
{
    const int side = kSquares * kPixelsPerSquare;
    const double pixel = kSquare / kPixelsPerSquare;
    // The six numbers are a GDAL geotransform: the outer corner of the first pixel, then the pixel
    // steps, negative for rows because they run south. Pixel (20, 5) falls into column 1, row 0,
    // and is red.
    check(geotiffwriter::write(path, side, side, 3, { west, pixel, 0, kNorth, 0, -pixel }, 32632,
              [](int x, int y) {
                  return redSquare(x / kPixelsPerSquare, y / kPixelsPerSquare) ? geotiffwriter::Pixel { 255, 0, 0, 255 }
                                                                                 : geotiffwriter::Pixel { 0, 0, 0, 255 };
              }),
        "the checkerboard " + path + " is written");
}

// Builds all that the application reads: the changed demo scene, the terrain and decor made from
// it by the tools, and the good and bad images for the steps. It ends by moving into the work
// folder, where the scene's bare file name is found.
void prepareScene()
{
    g_root = shellscenario::freshScenario("orthoimagescene");
    const std::string work = g_root + "/work";
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The panel with its matte colour.
    check(scene.find("\n[AVAILABILITY]\n") != std::string::npos, "the demo scene has its switches");
    // Puts the switch right below the section's heading. Without that heading the replacement
    // would change nothing, silently, which is why it is checked first.
    scene = std::regex_replace(scene, std::regex("\n\\[AVAILABILITY\\]\n"), "\n[AVAILABILITY]\nORTHO_PROJECTED_TEXTURES = 1\n");
    // The demo's relief, without its meshes and vector layer.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|SHAPEFILE_[0-9]+|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|"
                   "LODMESH[A-Z_/]*(_[0-9]+)?|RENDER_LODMESHES|CADMESH_[A-Z]+_[0-9]+|FILE_0|POSITION_0|EXTENT_0|"
                   "ROTATION_0) *=[^\\n]*"),
        "$1");
    // The images are draped by the terrain's shader.
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 800\nWINDOW_HEIGHT = 600\nTAB_WIDTH = 200\nGLSL_ENABLED = 1\n"
                                          "PROJECTED_TEXTURE_MATTE = true\n"
                                       << scene;
    fs::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    // Works on demo-0.iso in the work folder, so it runs after makedataset.
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKEDECOR, { QString::fromStdString(work + "/images") }), "makedecor");
    const std::string images = g_root + "/images";
    fs::create_directories(images + "/folder");
    fs::create_directories(g_root + "/lists");
    writeChecker(images + "/checker.tif", kWest);
    // Its western edge is 104 km east of the good image's, which puts it off the demo's terrain.
    writeChecker(images + "/far.tif", 700000.0);
    // Written whole here; a later step cuts it short once it is in the list.
    writeChecker(images + "/cut.tif", kWest);
    writeChecker(images + "/folder/checker.tif", kWest);
    // This text file and the world file below share the folder with one image; adding the folder
    // must bring in the image alone.
    std::ofstream(images + "/folder/readme.txt") << "Karten der Gegend\n";
    // A world file names the centre of the first pixel, not its corner: 596000 + 31.25 and 5207000
    // - 31.25, half a pixel in.
    std::ofstream(images + "/folder/checker.tfw") << "62.5\n0\n0\n-62.5\n596031.25\n5206968.75\n";
    // Has an image's extension but holds plain text, so only opening it shows that it is no
    // raster.
    std::ofstream(images + "/notes.tif") << "no raster at all\n";
    std::ofstream(g_root + "/lists/bilder.list") << "../images/checker.tif\n";
    fs::current_path(work);
}

// gdaltransform of UTM 32 N points: (longitude, latitude) each.
std::vector<std::pair<double, double>> gdaltransform(const std::vector<std::pair<double, double>>& points)
{
    // A separate program does the conversion, so the expected positions don't depend on the
    // application's own projection code.
    QProcess process;
    // With -output_xy each answer is just two numbers, which is what the reading loop below takes
    // per point.
    process.start("gdaltransform", { "-s_srs", "EPSG:32632", "-t_srs", "EPSG:4326", "-output_xy" });
    check(process.waitForStarted(), "gdaltransform starts");
    std::ostringstream input;
    // The default of six significant digits is too few for northings, which have seven digits
    // before the point.
    input.precision(12);
    for (const auto& p : points)
        input << p.first << " " << p.second << "\n";
    process.write(QByteArray::fromStdString(input.str()));
    // End of input is what lets gdaltransform finish; without it the wait below would run into its
    // limit.
    process.closeWriteChannel();
    check(process.waitForFinished(60000), "gdaltransform ends");
    std::istringstream out(process.readAllStandardOutput().toStdString());
    std::vector<std::pair<double, double>> result;
    double lon = 0, lat = 0;
    while (out >> lon >> lat)
        result.emplace_back(lon, lat);
    // The loop stops at the first text that is no number. The count must match because callers
    // pair answers and points by index.
    check(result.size() == points.size(), "gdaltransform answers every point");
    return result;
}

// A point of the image plane (UTM) where the view shows it.
struct Probe {
    // Where the probe lies on the ground; placeProbes turns this into the pixel.
    double x, y; // UTM
    int column, row; // its square (-1 outside the image)
    QPoint pixel;
    // Stays false until placeProbes has found the point in the picture, and matching skips it as
    // long as it is.
    bool inView = false;
};

// What the dialog hooks and the steps share. The hooks are called from inside the application, so
// they reach it through state().
struct State {
    // One entry for each message box, its text and informative text joined; steps clear it before
    // they count.
    std::vector<std::string> messages;
    std::vector<std::string> fileDialogs;
    // The file dialog's next answer; a step sets it before it clicks, since the hook is asked
    // during the click.
    QString fileAnswer;
    // The relief without the draped image, from the latest judgedPicture; the steps' colour rules
    // compare with it.
    QImage before;
    std::vector<Probe> probes;
};

State& state()
{
    static State s;
    return s;
}

// Runs the script inside the application's own event loop. A 10 ms timer looks whether the view
// has come to rest and then runs the next step, so what one step changes is drawn before the
// following one judges it. After the last step it closes the window, which ends the application.
class Driver : public QObject {
public:
    struct Step {
        std::string name;
        std::function<void()> act;
    };

    Driver()
    {
        // A backstop from the system: SIGALRM ends the process even if the event loop hangs and
        // tick is no longer called.
        alarm(600);
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(10);
    }

    // Steps run in the order they are added, one per tick at most.
    void add(const std::string& name, std::function<void()> act) { m_steps.push_back({ name, std::move(act) }); }

    DidedezEzavazApplication& app() { return *DidedezEzavazApplication::instance(); }
    TerrainEngineWidget& view() { return *app().engineWidget(); }
    MainWidget& window() { return *app().mainWidget(); }
    OrthoProjectedTextureWidget* panel() { return window().orthoImages(); }
    // Needs the panel to exist; the first step checks that.
    QListWidget* list() { return panel()->itemManager()->list(); }

    void click(QWidget* button)
    {
        check(button && button->isVisible() && button->isEnabled(), "the button is shown and enabled");
        // Tested again so that a missing button is only reported and not clicked.
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
    }
    void doubleClick(int row)
    {
        QListWidgetItem* entry = list()->item(row);
        check(entry != nullptr, "the list has an entry " + std::to_string(row));
        if (!entry)
            return;
        // As the platform sends it: a click, the second press as the double
        // click, its release.
        const QPoint at = list()->visualItemRect(entry).center();
        // The entry is hit through the list's viewport, whose coordinates visualItemRect uses.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, at);
    }
    // Draws a fresh frame and also saves it under the scenario's prefix, so a failed check can be
    // looked at.
    QImage picture(const std::string& name)
    {
        const QImage image = view().grabFrame();
        testsupport::savePicture(image, QString::fromStdString("OrthoImageScene_" + name));
        return image;
    }
    std::string displayed() { return panel()->displayedEdit()->text().toStdString(); }
    int entries() { return list()->count(); }

private:
    void tick()
    {
        auto* application = DidedezEzavazApplication::instance();
        // Comes before the alarm's 600 seconds, so a stuck scenario still reports which step it
        // was waiting for.
        if (m_clock.elapsed() > 400000) {
            // m_next already points past the last step run: after "the tab" it names "add and
            // drape", the step that could not start.
            const std::string step = m_next < m_steps.size() ? m_steps[m_next].name : "(end)";
            check(false, "step '" + step + "' waited too long");
            shellscenario::finish();
        }
        // The timer starts before there is a window, so early ticks find no application, no widget
        // or a scene that is not ready, and simply wait.
        if (!application || !application->mainWidget() || !application->mainWidget()->isVisible()
            || !application->engineWidget() || !application->engineWidget()->isSceneReady())
            return;
        // Done once, as soon as the view exists. The update asks for a frame, since the steps wait
        // until at least one has been counted.
        if (!m_connected) {
            m_connected = true;
            view().frameFinished.connect(this, &Driver::onFrame);
            view().update();
            return;
        }
        // An active redraw timer means that the view is still being refined or moved; a step now
        // would judge an unfinished picture.
        if (application->camController()->redrawTimer().isActive() || m_frames == 0)
            return;
        if (m_next >= m_steps.size()) {
            // Ticks can still arrive after the close, so the flag keeps the disconnecting and
            // closing to one time.
            if (!m_closed) {
                m_closed = true;
                view().frameFinished.disconnect(this, &Driver::onFrame);
                window().close();
            }
            return;
        }
        // The index moves on before the step is called, so a tick arriving while the step handles
        // events can't start the same step again.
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

// The probes: each square's centre, and points 400 m outside the image's
// four edges (column and row -1), where the view shows them.
void placeProbes(Driver& d)
{
    std::vector<std::pair<double, double>> points;
    std::vector<Probe> probes;
    for (int row = 0; row < kSquares; ++row)
        for (int column = 0; column < kSquares; ++column) {
            // The centre of column 1, row 0 is (597500, 5206500). Centres keep the probes away
            // from the squares' edges, where colours mix.
            const double x = kWest + (column + 0.5) * kSquare, y = kNorth - (row + 0.5) * kSquare;
            probes.push_back({ x, y, column, row, {}, false });
        }
    const double side = kSquares * kSquare;
    // Each round adds one point beyond each edge, level with a square's centre: 32 points, with
    // the 64 centres 96 probes.
    for (int i = 0; i < kSquares; ++i) {
        const double along = (i + 0.5) * kSquare;
        probes.push_back({ kWest - 400.0, kNorth - along, -1, -1, {}, false });
        probes.push_back({ kWest + side + 400.0, kNorth - along, -1, -1, {}, false });
        probes.push_back({ kWest + along, kNorth + 400.0, -1, -1, {}, false });
        probes.push_back({ kWest + along, kNorth - side - 400.0, -1, -1, {}, false });
    }
    for (const Probe& p : probes)
        points.emplace_back(p.x, p.y);
    // All points go through a single run of the program; answer i belongs to probe i.
    const std::vector<std::pair<double, double>> geodetic = gdaltransform(points);
    const Camera& camera = *d.view().getCamera();
    HeightQuery* heights = d.view().heightQuery();
    const Datum datum = d.view().getDatum();
    int inView = 0;
    for (std::size_t i = 0; i < probes.size() && i < geodetic.size(); ++i) {
        // The pair holds longitude first, the position takes latitude first, so the two are
        // swapped here.
        const GeodCoordd position(geodetic[i].second, geodetic[i].first);
        const double height
            = heights ? heights->getHeight(static_cast<float>(position.lat), static_cast<float>(position.lon)) : 0.0;
        // The point is raised to the terrain's height, since at height 0 it would appear elsewhere
        // in a slanted view. Without a usable height it falls back to 0.
        const Vector3d world = datum.toCartesian(position, std::isfinite(height) ? height : 0.0);
        const Vector3d window = camera.projectToWindow(world);
        // The camera's window counts y from the bottom, the picture from the top: in a view 600
        // high, a window y of 450 becomes row 150.
        probes[i].pixel = QPoint(int(std::lround(window.x)), int(std::lround(d.view().height() - window.y)));
        // Away from the view's edges, and in front of the camera.
        probes[i].inView = window.z > 0.0 && window.z < 1.0 && probes[i].pixel.x() > 8
            && probes[i].pixel.x() < d.view().width() - 8 && probes[i].pixel.y() > 8
            && probes[i].pixel.y() < d.view().height() - 8;
        // Not behind a ridge: the depth buffer's point there is the probe's.
        if (probes[i].inView) {
            bool hit = false;
            // Turns the row back to count from the bottom and reads the depth buffer, so the
            // view's context must be current and its last frame must show the terrain; the callers
            // see to both.
            const Vector3d seen = camera.pickDepth(probes[i].pixel.x(), d.view().height() - probes[i].pixel.y(), hit);
            // A ridge in front would give a point much nearer to the camera. The 150 m leave room
            // for differences between the drawn terrain and the height query.
            probes[i].inView = hit && (seen - world).length() < 150.0;
        }
        inView += probes[i].inView;
    }
    state().probes = probes;
    // Too few visible probes would make the shares computed from them worth little.
    check(inView >= 40, "most of the image's probes are in the view: " + std::to_string(inView));
}

// The view's picture now and the relief without the draped image at the
// same size (the view's width follows the explorer panel's), with the
// probes placed for that size.
QImage judgedPicture(Driver& d, const std::string& name)
{
    // A reference into the shared options, so setting its flag switches the image in the view
    // itself.
    OrthoProjectedTextureOptions::Slot& slot = OrthoProjectedTextureOptions::instance().getTexture(0);
    // The earlier value is kept and not assumed, so the call leaves the slot as it found it.
    const bool used = slot.used;
    slot.used = false;
    state().before = d.view().grabFrame();
    // Probes are placed while the depth buffer still holds the frame just grabbed, which needs the
    // context current.
    d.view().makeCurrent();
    placeProbes(d);
    // Put back before the picture is taken, so that one shows the image again.
    slot.used = used;
    return d.picture(name);
}

// The share of the probes in view (of squares, or of the points around the
// image) whose pixel matches: 1 when every one does.
double matching(const QImage& picture, bool squares, const std::function<bool(const Probe&, QColor seen)>& matches)
{
    int judged = 0, good = 0;
    for (const Probe& p : state().probes) {
        // Keeps one of the two groups: squares have a column from 0 up, points outside have -1.
        if (!p.inView || (p.column >= 0) != squares)
            continue;
        ++judged;
        good += matches(p, picture.pixelColor(p.pixel));
    }
    // With nothing judged the share is 0, so the steps' lower limits fail instead of passing on no
    // evidence.
    return judged ? double(good) / judged : 0.0;
}

// Every channel must be within the tolerance, the limit included; alpha is not looked at.
bool near(const QColor& a, int r, int g, int b, int tolerance)
{
    return std::abs(a.red() - r) <= tolerance && std::abs(a.green() - g) <= tolerance
        && std::abs(a.blue() - b) <= tolerance;
}

// For messages only: 0.904 becomes "90 %".
std::string share(double value)
{
    return std::to_string(int(std::lround(value * 100))) + " %";
}

// Adds the steps in the order of a session. Each builds on the state left by the ones before: the
// opacity is set back to 100, the matte stays on once chosen, and the list grows from one entry to
// three and then four.
void script(Driver& d)
{
    d.add("the tab", [&d] {
        OrthoProjectedTextureWidget* panel = d.panel();
        check(panel != nullptr, "the window made the panel");
        if (!panel) {
            d.window().close();
            return;
        }
        TabContainerWidget* tabs = d.window().explorerTabWidget();
        const int index = tabs->indexOf(panel);
        check(index >= 0, "the panel is an explorer tab");
        checkEqual(tabs->tabText(index).toStdString(), "Georeferenzierte Bilder", "its label");
        // Buttons on a hidden tab are not visible, and click demands that they are.
        tabs->setCurrentIndex(index);
        // Modal boxes would stop the script, so the hook answers each with Ok and keeps the text
        // of message boxes for the steps to check.
        dialogHooks().runDialog = [](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                state().messages.push_back(box->text().toStdString() + " | " + box->informativeText().toStdString());
            return int(QMessageBox::Ok);
        };
        // Gives the same prepared answer whatever kind of dialog is asked for, so image, list and
        // folder steps can share it.
        setFileDialogHook([](FileDialogKind, QWidget*, const QString& caption, const QString&) {
            state().fileDialogs.push_back(caption.toStdString());
            return state().fileAnswer;
        });
        checkEqual(d.displayed(), "<kein Bild>", "nothing draped at the start");
        check(!panel->shaderNote()->isVisible(), "no note about the shader: the view draws with it");
    });
    d.add("add and drape", [&d] {
        d.picture("before");
        state().fileAnswer = QString::fromStdString(g_root + "/images/checker.tif");
        d.click(d.panel()->managerButton(QStringLiteral("+ Bild")));
        check(state().messages.empty(), "adding gives no message");
        checkEqual(std::to_string(d.entries()), "1", "one entry");
        d.list()->setCurrentRow(0);
        // The entry is also clicked as a user would do it, after which the panel shows the image's
        // size.
        QTest::mouseClick(d.list()->viewport(), Qt::LeftButton, {}, d.list()->visualItemRect(d.list()->item(0)).center());
        checkEqual(d.panel()->sizeEdit()->text().toStdString(), "128 x 128 x 3", "its size");
        d.click(d.panel()->displayButton());
        checkEqual(d.displayed(), g_root + "/images/checker.tif", "the draped image");
    });
    d.add("draped where gdaltransform puts it", [&d] {
        // A step of its own, so that the view has drawn the draped image since the button was
        // pressed.
        const QImage picture = judgedPicture(d, "draped");
        // A probe matches if its pixel is near the pure colour painted for its square. Up to a
        // tenth of the judged probes may miss.
        const double squares = matching(picture, true, [](const Probe& p, QColor seen) {
            return redSquare(p.column, p.row) ? near(seen, 255, 0, 0, 40) : near(seen, 0, 0, 0, 40);
        });
        check(squares >= 0.9, "the squares are red and black where gdaltransform puts them: " + share(squares));
        // Outside the image nothing may change, so the tolerance is much tighter here and the
        // reference is the bare relief at the same pixel.
        const double around = matching(picture, false, [](const Probe& p, QColor seen) {
            return near(seen, state().before.pixelColor(p.pixel).red(), state().before.pixelColor(p.pixel).green(),
                state().before.pixelColor(p.pixel).blue(), 12);
        });
        check(around >= 0.9, "the relief around the image is as before: " + share(around));
    });
    d.add("opacity 50", [&d] {
        QSlider* slider = d.panel()->opacitySlider();
        check(slider->isEnabled(), "the opacity slider is enabled while an image is draped");
        // The slider is moved by keys, as a user would; the two page steps and ten single steps
        // together must land on 50.
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_PageDown);
        QTest::keyClick(slider, Qt::Key_PageDown);
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(slider, Qt::Key_Left);
        checkEqual(std::to_string(slider->value()), "50", "the slider");
    });
    d.add("half blended", [&d] {
        const QImage picture = judgedPicture(d, "opacity50");
        // Expects the average of relief and square: where the relief's red and green are both 120,
        // a red square gives (120 + 255) / 2 = 187 for red and 60 for green.
        const double squares = matching(picture, true, [](const Probe& p, QColor seen) {
            const QColor b = state().before.pixelColor(p.pixel);
            const int r = redSquare(p.column, p.row) ? 255 : 0;
            return near(seen, (b.red() + r) / 2, b.green() / 2, b.blue() / 2, 20);
        });
        check(squares >= 0.9, "half the square's colour, half the relief: " + share(squares));
        QSlider* slider = d.panel()->opacitySlider();
        // Back to full opacity, because the steps below expect undiluted colours.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(slider, Qt::Key_PageUp);
        checkEqual(std::to_string(slider->value()), "100", "the slider back");
    });
    d.add("black matte", [&d] {
        QGroupBox* box = d.panel()->matteBox();
        check(box != nullptr, "the demo offers the matte");
        if (!box)
            return;
        // The style decides where the tick box sits inside the group box, so the option describes
        // the box and the style is asked for that part's rectangle. A click in the middle of the
        // group box would not hit it.
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
        option.features = QStyleOptionFrame::None;
        option.text = box->title();
        option.lineWidth = 1;
        const QRect checkBox = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, checkBox.center());
        check(box->isChecked(), "the matte's box is checked");
        checkEqual(std::to_string(OrthoProjectedTextureOptions::instance().matteColour()), "0", "the matte is black");
    });
    d.add("the relief through the black squares", [&d] {
        const QImage picture = judgedPicture(d, "matte");
        // The matte takes out the image's black, so a black square must now look like the bare
        // relief, within the tight tolerance, while red squares stay red.
        const double squares = matching(picture, true, [](const Probe& p, QColor seen) {
            const QColor b = state().before.pixelColor(p.pixel);
            return redSquare(p.column, p.row) ? near(seen, 255, 0, 0, 40) : near(seen, b.red(), b.green(), b.blue(), 12);
        });
        check(squares >= 0.9, "red squares red, the relief in the black ones: " + share(squares));
    });
    d.add("double clicks", [&d] {
        // The entry is draped at this point, so the double click takes it away; the view is judged
        // in the next step.
        d.doubleClick(0);
        checkEqual(d.displayed(), "<kein Bild>", "a double click hides the image");
    });
    d.add("hidden", [&d] {
        const QImage picture = d.picture("hidden");
        // The image is already off, so judgedPicture is not needed; the probes are placed on the
        // frame just grabbed.
        d.view().makeCurrent();
        placeProbes(d);
        // Turned round: only a red square that still looks red counts as a miss. There are at most
        // 64 squares, and one miss gives 63/64, about 0.984, so the limit of 0.99 allows none.
        const double squares = matching(picture, true, [](const Probe& p, QColor seen) {
            return !(redSquare(p.column, p.row) && near(seen, 255, 0, 0, 40));
        });
        check(squares >= 0.99, "hidden: no red square left: " + share(squares));
        d.doubleClick(0);
        checkEqual(d.displayed(), g_root + "/images/checker.tif", "a second double click shows it again");
    });
    d.add("shown again", [&d] {
        // The matte was not touched by hiding, so the black squares must show the relief again.
        const QImage picture = judgedPicture(d, "shown");
        const double squares = matching(picture, true, [](const Probe& p, QColor seen) {
            const QColor b = state().before.pixelColor(p.pixel);
            return redSquare(p.column, p.row) ? near(seen, 255, 0, 0, 40) : near(seen, b.red(), b.green(), b.blue(), 12);
        });
        check(squares >= 0.9, "shown again, with its matte: " + share(squares));
    });
    d.add("a list and a folder", [&d] {
        state().fileAnswer = QString::fromStdString(g_root + "/lists/bilder.list");
        d.click(d.panel()->managerButton(QStringLiteral("+ Liste")));
        checkEqual(std::to_string(d.entries()), "2", "the list's image is added");
        const std::string listed = d.list()->item(1)->text().toStdString();
        // Both paths are brought to their canonical form first, since the entry may still contain
        // the list's "..".
        checkEqual(fs::weakly_canonical(listed).string(), fs::weakly_canonical(g_root + "/images/checker.tif").string(),
            "relative to the list's folder");
        state().fileAnswer = QString::fromStdString(g_root + "/images/folder");
        d.click(d.panel()->managerButton(QStringLiteral("+ Verzeichnis")));
        // Of the folder's three files only the GeoTIFF may become an entry.
        checkEqual(std::to_string(d.entries()), "3", "the folder's one image is added");
        checkEqual(d.list()->item(2)->text().toStdString(), g_root + "/images/folder/checker.tif", "the folder's image");
        check(state().messages.empty(), "no message for the list and the folder");
    });
    d.add("bad files", [&d] {
        for (const char* name : { "notes.tif", "far.tif" }) {
            // Cleared in every round so that the count belongs to this file alone.
            state().messages.clear();
            state().fileAnswer = QString::fromStdString(g_root + "/images/" + name);
            d.click(d.panel()->managerButton(QStringLiteral("+ Bild")));
            checkEqual(std::to_string(state().messages.size()), "1", std::string("one message for ") + name);
            // The emptiness test comes first because the message at index 0 is read right after
            // it.
            check(!state().messages.empty() && state().messages[0].find(name) != std::string::npos,
                std::string("the message names ") + name);
            checkEqual(std::to_string(d.entries()), "3", "the list as before");
            checkEqual(d.displayed(), g_root + "/images/checker.tif", "the draped image as before");
        }
        // Cut short after it was added.
        state().messages.clear();
        state().fileAnswer = QString::fromStdString(g_root + "/images/cut.tif");
        d.click(d.panel()->managerButton(QStringLiteral("+ Bild")));
        checkEqual(std::to_string(d.entries()), "4", "the whole file is added");
        // Cut to a quarter only after adding, so the file passes when it is added and the trouble
        // first shows when it is to be draped.
        fs::resize_file(g_root + "/images/cut.tif", fs::file_size(g_root + "/images/cut.tif") / 4);
        // Row 3 is the fourth entry, the one just added.
        d.doubleClick(3);
        checkEqual(std::to_string(state().messages.size()), "1", "one message for the file cut short");
        check(!state().messages.empty() && state().messages[0].find("cut.tif") != std::string::npos,
            "the message names it");
        checkEqual(d.displayed(), g_root + "/images/checker.tif", "the draped image as before");
        // Checked besides the panel's text: the slot that the view draws from must not have been
        // emptied by the failed image.
        check(OrthoProjectedTextureOptions::instance().getTexture(0).used, "the slot still holds it");
    });
    d.add("still draped", [&d] {
        // The picture confirms what text and slot say: the checkerboard is still drawn, with its
        // matte.
        const QImage picture = judgedPicture(d, "after_bad_files");
        const double squares = matching(picture, true, [](const Probe& p, QColor seen) {
            const QColor b = state().before.pixelColor(p.pixel);
            return redSquare(p.column, p.row) ? near(seen, 255, 0, 0, 40) : near(seen, b.red(), b.green(), b.blue(), 12);
        });
        check(squares >= 0.9, "the draped image stays: " + share(squares));
        setFileDialogHook(nullptr);
    });
}

// The body of the child process started by EXPECT_EXIT: it prepares the files, runs the
// application until the driver closes the window, and ends the process itself.
[[noreturn]] void orthoScenario()
{
    prepareScene();
    // With a display in the environment the real X11 platform is used, even if another one was set
    // before.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // startApplication blocks until the window is closed, so the script must be hooked in
    // beforehand: Qt calls this routine while the application object is being constructed. The
    // driver is not deleted and lives as long as the process.
    qAddPreRoutine([] {
        auto* driver = new Driver;
        script(*driver);
    });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    // Reached only once the driver has closed the window and the event loop has returned.
    checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

// Gives the scenario its own display, a member constructed before SetUp and the test body run.
class OrthoImageScene : public ::testing::Test {
protected:
    // In this style the child starts the test program afresh for this one test, so Qt begins in a
    // new process instead of a bare fork of the parent.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(OrthoImageScene, TheDemosPanelDrapesACheckerboardWhereGdalPutsIt)
{
    // The parent sees only the exit code; the checks themselves run in the child.
    EXPECT_EXIT(orthoScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace orthoimagescene
