// Heights in the real program over a user's own rasters and over the demo's
// lines.
//
// A table of small GeoTIFFs made by GDAL's own tools in five coordinate
// systems (Swiss LV95, ETRS89 UTM 32, the European equal-area grid,
// Austria's Lambert grid, geographic WGS 84), some with a block of no-data:
// makedataset makes each into a dataset and its scene, the program opens
// the scene, and the heights it gives under positions agree within 1 m with
// GDAL's own bilinear warp of the raster to each position; under no-data the
// height is unknown, and the cursor line says so ("Höhe: –") instead of a
// number. The scene shows the demo's tabs, no developer tab.
//
// Over a raster with a hole the user measures across the hole with real
// clicks in the view (Extras -> Messen): the profile of the measured path
// has a gap where the terrain has no heights, the measuring window and the
// profile's tooltip say the figures made of unknown heights as unknown
// ("–"), never as a number such as 0 m or -9.2e18 m, and the heights that
// are known are the terrain's.
//
// The demo's lines carry no heights of their own: a click on each in the
// layer tree profiles it, and the profile's heights (its tooltip's start
// and highest point) are the terrain's under the line.
#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/analysis/MeasureWidget.h"
#include "terrain/base/CoordinateFormating.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/HeightProfileData.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/terrain/ShellScenario.h"

#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPWidget.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace userrasterheights {

using shellscenario::check;
namespace fs = std::filesystem;

// A raster of kColumns x kRows cells of `cell` units from its lower-left
// corner (west, south) in the system `srs`, optionally with a block of
// no-data.
struct RasterCase {
    const char* name;
    const char* srs;
    double west, south, cell;
    bool noData;
};

constexpr int kColumns = 80, kRows = 60;
// The no-data block, in cells from the raster's upper-left corner.
constexpr int kHoleLeft = 50, kHoleRight = 65, kHoleTop = 20, kHoleBottom = 35;

const RasterCase kCases[] = {
    { "lv95", "EPSG:2056", 2600000, 1190000, 50, true },
    { "etrs89utm32", "EPSG:25832", 650000, 5200000, 50, false },
    { "laea", "EPSG:3035", 4390000, 2650000, 50, true },
    { "austria-lambert", "EPSG:31287", 400000, 400000, 50, false },
    { "wgs84", "EPSG:4326", 11.0, 47.0, 0.0005, true },
};

// Smooth hills: within a cell the surface is nearly a plane, so that two
// bilinear steps (the warp into UTM, the viewer's own) stay well within a
// metre of GDAL's one.
double reliefAt(double column, double row)
{
    return 1500.0 + 200.0 * std::sin(column / 15.0) * std::cos(row / 18.0);
}

// Positions in cells from the raster's upper-left corner; the last lies in
// the no-data block.
struct Probe {
    double column, row;
};
const Probe kProbes[] = { { 20.3, 15.7 }, { 40.5, 30.2 }, { 10.8, 45.1 }, { 68.2, 50.6 }, { 30.0, 8.4 },
    { 57.5, 27.5 } };
constexpr std::size_t kHoleProbe = 5;

struct Position {
    double lon = 0, lat = 0;
    double expected = NAN; // GDAL's height; NaN: no-data
};

// The ends of the measured path, in cells from the raster's upper-left
// corner: west and east of the no-data block, on its middle row.
const Probe kMeasureEnds[] = { { 40.5, 27.5 }, { 74.5, 27.5 } };

std::string g_work;
std::vector<Position> g_positions;
std::vector<Position> g_measureEnds;
const RasterCase* g_case = nullptr;

std::string run(const QString& program, const QStringList& arguments, const std::string& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return {};
    if (!input.empty())
        process.write(input.c_str());
    process.closeWriteChannel();
    process.waitForFinished(120000);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s: %s\n", program.toUtf8().constData(), process.readAllStandardError().constData());
    return process.readAllStandardOutput().toStdString();
}

// The raster as a GeoTIFF, made with gdal_translate from an ASCII grid.
bool makeRaster(const RasterCase& c, const std::string& tif)
{
    const std::string asc = g_work + "/" + c.name + ".asc";
    std::ostringstream text;
    text.precision(12);
    text << "ncols " << kColumns << "\nnrows " << kRows << "\nxllcorner " << c.west << "\nyllcorner " << c.south
         << "\ncellsize " << c.cell << "\nNODATA_value -9999\n";
    for (int r = 0; r < kRows; ++r) {
        for (int col = 0; col < kColumns; ++col) {
            const bool hole = c.noData && col >= kHoleLeft && col <= kHoleRight && r >= kHoleTop && r <= kHoleBottom;
            text << (hole ? -9999.0 : reliefAt(col + 0.5, r + 0.5)) << " ";
        }
        text << "\n";
    }
    std::ofstream(asc) << text.str();
    run("gdal_translate", { "-q", "-ot", "Float32", "-a_srs", c.srs, QString::fromStdString(asc),
                              QString::fromStdString(tif) });
    return fs::exists(tif);
}

// Longitude and latitude of a point of the raster's system, by gdaltransform.
bool toGeographic(const RasterCase& c, double x, double y, double& lon, double& lat)
{
    char line[128];
    std::snprintf(line, sizeof line, "%.6f %.6f\n", x, y);
    const std::string out = run("gdaltransform", { "-s_srs", c.srs, "-t_srs", "EPSG:4326", "-output_xy" }, line);
    return std::sscanf(out.c_str(), "%lf %lf", &lon, &lat) == 2;
}

// GDAL's bilinear warp of the raster onto one pixel centred on the position,
// read back with gdallocationinfo; NaN where GDAL has no data there.
double gdalHeight(const std::string& tif, double lon, double lat)
{
    const std::string point = g_work + "/point.tif";
    fs::remove(point);
    const double d = 1e-6;
    auto number = [](double v) { return QString::number(v, 'f', 9); };
    run("gdalwarp", { "-q", "-overwrite", "-t_srs", "EPSG:4326", "-r", "bilinear", "-te", number(lon - d),
                        number(lat - d), number(lon + d), number(lat + d), "-ts", "1", "1", "-dstnodata", "-9999",
                        QString::fromStdString(tif), QString::fromStdString(point) });
    const std::string value = run("gdallocationinfo", { "-valonly", QString::fromStdString(point), "0", "0" });
    double h = NAN;
    if (std::sscanf(value.c_str(), "%lf", &h) != 1 || h == -9999.0)
        return NAN;
    return h;
}

void prepareRasterScene(const RasterCase& c)
{
    const std::string root = shellscenario::freshScenario(std::string("userraster-") + c.name);
    g_work = root + "/work";
    g_case = &c;
    const std::string tif = g_work + "/" + c.name + ".tif";
    check(makeRaster(c, tif), "gdal_translate makes the raster");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET, { "--quiet", QString::fromStdString(g_work + "/user"),
                                                           QString::fromStdString(tif) }),
        "makedataset");
    const std::string scene = shellscenario::readFile(g_work + "/user.tq3d");
    check(scene.find("\nISO_SURFACE_FILE = user-0.iso") != std::string::npos, "the scene names its height file");
    check((scene.find("\nMASK_TEXTURE = user-mask.tif") != std::string::npos) == fs::exists(g_work + "/user-mask.tif"),
        "a mask is named exactly when written");
    if (c.noData)
        check(fs::exists(g_work + "/user-mask.tif"), "a raster with no-data gets a mask");
    const double north = c.south + kRows * c.cell;
    for (const Probe& p : kProbes) {
        Position position;
        const double x = c.west + p.column * c.cell, y = north - p.row * c.cell;
        check(toGeographic(c, x, y, position.lon, position.lat), "gdaltransform places the position");
        position.expected = gdalHeight(tif, position.lon, position.lat);
        g_positions.push_back(position);
    }
    for (const Probe& p : kMeasureEnds) {
        Position position;
        const double x = c.west + p.column * c.cell, y = north - p.row * c.cell;
        check(toGeographic(c, x, y, position.lon, position.lat), "gdaltransform places the measured path's end");
        g_measureEnds.push_back(position);
    }
    const bool inHole = c.noData;
    check(std::isnan(g_positions[kHoleProbe].expected) == inHole, "GDAL agrees where the hole is");
    fs::current_path(g_work);
}

// The digits of a figure such as "1.523 m" as a number (NaN without any).
double figureNumber(const QString& figure)
{
    QString digits;
    for (const QChar c : figure)
        if (c.isDigit() || (digits.isEmpty() && c == QLatin1Char('-')))
            digits += c;
        else if (c == QLatin1Char(' '))
            break;
    bool ok = false;
    const double value = digits.toDouble(&ok);
    return ok ? value : NAN;
}

// A mouse event on the view as the toolkit delivers it, then time for a
// frame (the measuring tool picks from the last frame's depth).
void mouseOnView(QWidget* view, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
    QTest::qWait(type == QEvent::MouseMove ? 150 : 60);
}

// Extras -> Messen, then clicks at both ends of a path across the hole and
// a double click at its end; the measuring window's figures and the
// profile's chart and tooltip.
void measureAcrossTheHole(DidedezEzavazApplication* app, HeightQuery* heights)
{
    TerrainEngineWidget* view = app->engineWidget();
    QWidget* top = app->mainWidget()->window();
    QAction* measure = nullptr;
    for (QAction* action : top->findChildren<QAction*>())
        if (action->objectName() == QStringLiteral("actionMeasure"))
            measure = action;
    check(measure && measure->isEnabled(), "the menu offers Messen");
    if (!measure)
        return;
    measure->trigger();
    MeasureWidget* window = top->findChild<MeasureWidget*>(QStringLiteral("messen"));
    check(window && window->isVisible(), "Messen opens the measuring window");
    if (!window)
        return;
    std::vector<QPoint> at;
    for (const Position& end : g_measureEnds) {
        const float h = heights->getHeight(float(end.lat), float(end.lon));
        check(std::isfinite(h), "the measured path's ends have heights");
        const Vector3d world = view->getDatum().toCartesian(GeodCoordd(end.lat, end.lon), double(h));
        const Vector3f window = view->projectPoint(Vector3f(float(world.x), float(world.y), float(world.z)));
        const QPoint p(qRound(window.x), view->height() - qRound(window.y));
        check(view->rect().adjusted(5, 5, -5, -5).contains(p),
            "the end " + std::to_string(p.x()) + "," + std::to_string(p.y()) + " lies in the view");
        at.push_back(p);
    }
    if (shellscenario::failures() != 0)
        return;
    for (const QPoint& p : at) {
        mouseOnView(view, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        mouseOnView(view, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        mouseOnView(view, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    mouseOnView(view, QEvent::MouseButtonDblClick, at.back(), Qt::LeftButton, Qt::LeftButton);
    mouseOnView(view, QEvent::MouseButtonRelease, at.back(), Qt::LeftButton, Qt::NoButton);
    HeightProfileData* profile = nullptr;
    const bool came = QTest::qWaitFor(
        [&] {
            profile = window->ownModel().currentProfile();
            return profile && profile->heights().size() > 2 && window->isPathShown();
        },
        30000);
    check(came, "the measured path's profile comes");
    if (!came)
        return;
    QTest::qWait(500);
    profile = window->ownModel().currentProfile();
    const std::vector<float>& h = profile->heights();
    std::size_t unknown = 0;
    for (float v : h)
        unknown += std::isnan(v) ? 1 : 0;
    char what[200];
    std::snprintf(what, sizeof what, "%zu of %zu samples unknown, first %.1f, last %.1f", unknown, h.size(),
        double(h.front()), double(h.back()));
    check(unknown > 0 && unknown < h.size() / 2 + h.size() / 4, std::string("the profile has a gap over the hole: ") + what);
    check(std::isfinite(h.front()) && std::isfinite(h.back()), std::string("the path's ends have heights: ") + what);
    // The known heights are the terrain's under the path's vertices.
    shp::SHPObjectGeometryPort* line = profile->linePort();
    Vector3d first;
    line->getGeodeticPoint(first, 0);
    const float ground = heights->getHeight(float(first.x), float(first.y));
    check(std::fabs(double(h.front()) - double(ground)) <= 1.0, std::string("the start is the terrain's height: ") + what);
    for (float v : h)
        if (std::isfinite(v) && (v < 1000.0f || v > 2000.0f)) {
            check(false, "a known height is the relief's: " + std::to_string(v));
            break;
        }

    const QString start = window->figureText(MeasureWidget::StartHeight);
    const QString dash = QStringLiteral("\u2013");
    check(std::fabs(figureNumber(start) - std::round(double(h.front()))) <= 1.0,
        "the window's start height is the profile's: " + start.toStdString());
    check(std::isfinite(figureNumber(window->figureText(MeasureWidget::LowestPoint)))
            && std::isfinite(figureNumber(window->figureText(MeasureWidget::HighestPoint))),
        "lowest and highest point are the known heights' ");
    for (const MeasureWidget::Figure f : { MeasureWidget::TotalAscent, MeasureWidget::TotalDescent })
        check(window->figureText(f) == dash,
            "ascent and descent over the hole are unknown: '" + window->figureText(f).toStdString() + "'");
    check(std::isfinite(figureNumber(window->figureText(MeasureWidget::HorizontalDistance))),
        "the horizontal distance is known");
    const QString tip = window->profileView()->toolTip();
    check(tip.contains(QStringLiteral("Aufstieg gesamt:</td> <td>") + dash + QStringLiteral("</td>")),
        "the profile's tooltip says the ascent is unknown: " + tip.left(400).toStdString());
    check(tip.contains(QRegularExpression(QStringLiteral("Ausgangspunkt:</td> <td>[0-9]+ m"))),
        "the tooltip gives the start's height");
    for (const QString& text : { tip, window->figureText(MeasureWidget::TotalAscent), start })
        check(!text.contains(QStringLiteral("9.223")) && !text.contains(QStringLiteral("9223")) && !text.contains(QStringLiteral("nan"))
                && !text.contains(QStringLiteral("inf")),
            "no sentinel figure: " + text.left(200).toStdString());
    testsupport::savePicture(window->grab().toImage(), QStringLiteral("UserRasterHeights_measure_across_hole"));
    measure->trigger();
}

// Inside the program's event loop, once the scene is shown: the heights
// under the positions, the cursor line's text over the hole, the tabs.
class HeightWatcher : public QObject {
public:
    HeightWatcher()
    {
        alarm(600);
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(20);
    }

private:
    void tick()
    {
        auto* app = DidedezEzavazApplication::instance();
        if (m_clock.elapsed() > 240000) {
            check(false, "the scene did not come up in time");
            shellscenario::finish();
        }
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady() || ++m_readyTicks < 10)
            return;
        m_timer.stop();
        HeightQuery* heights = app->engineWidget()->heightQuery();
        check(heights != nullptr, "the program has the scene's height file");
        if (heights) {
            // The cursor line's formatting, in UTM with the height looked up.
            const CoordinateFormating cursorLine(CoordinateFormating::NoHeightSystem, CoordinateFormating::UTM, heights);
            for (std::size_t i = 0; i < g_positions.size(); ++i) {
                const Position& p = g_positions[i];
                const float h = heights->getHeight(float(p.lat), float(p.lon));
                const QString text = cursorLine.formatPosition(p.lat, p.lon, 1, CoordinateFormating::LookUpHeight, 0.0f);
                char where[160];
                std::snprintf(where, sizeof where, "%s position %zu (%.6f, %.6f): GDAL %.2f, program %.2f, \"%s\"",
                    g_case->name, i, p.lon, p.lat, p.expected, double(h), text.toUtf8().constData());
                if (std::isnan(p.expected)) {
                    check(!std::isfinite(h), std::string(where) + ": no-data reads as unknown");
                    check(text.endsWith(QStringLiteral(": \u2013")), std::string(where) + ": the cursor line says unknown");
                } else {
                    check(std::isfinite(h) && std::fabs(double(h) - p.expected) <= 1.0, std::string(where) + ": within 1 m");
                    check(text.endsWith(QStringLiteral(" m")) || text.contains(QStringLiteral(" m ")),
                        std::string(where) + ": the cursor line gives metres");
                }
            }
        }
        // What the demo gives a user: no developer tab.
        TabContainerWidget* tabs = app->mainWidget()->explorerTabWidget();
        bool benchmark = false, recorder = false;
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            benchmark = benchmark || tabs->tabText(i) == QStringLiteral("Benchmark");
            recorder = recorder || tabs->tabText(i) == QStringLiteral("Rekorder");
        }
        check(!benchmark, "no Benchmark tab");
        check(recorder, "the Rekorder tab, as in the demo");
        // The relief with its hole and its outline left out, to look at.
        const QImage picture = testsupport::readBackBuffer(app->engineWidget()->width(), app->engineWidget()->height());
        testsupport::savePicture(picture, QStringLiteral("UserRasterHeights_") + QString::fromLatin1(g_case->name));
        if (g_case->noData && heights && g_case == &kCases[0])
            measureAcrossTheHole(app, heights);
        app->mainWidget()->close();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_readyTicks = 0;
};

[[noreturn]] void rasterScenario(const RasterCase& c)
{
    prepareRasterScene(c);
    if (shellscenario::failures() != 0)
        shellscenario::finish();
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new HeightWatcher; });
    auto [argc, argv] = shellscenario::commandLine({ "user.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

bool gdalToolsInstalled()
{
    for (const char* tool : { "gdal_translate", "gdalwarp", "gdallocationinfo", "gdaltransform" })
        if (QProcess::execute("sh", { "-c", QStringLiteral("command -v %1 >/dev/null").arg(tool) }) != 0)
            return false;
    return true;
}

class UserRasterHeights : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_P(UserRasterHeights, HeightsUnderPositionsAreGdalsAndNoDataIsUnknown)
{
    if (!gdalToolsInstalled())
        GTEST_SKIP() << "needs GDAL's command-line tools";
    EXPECT_EXIT(rasterScenario(kCases[GetParam()]), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Projections, UserRasterHeights, ::testing::Range(0, int(std::size(kCases))),
    [](const ::testing::TestParamInfo<int>& info) {
        std::string name = kCases[info.param].name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// ---- The demo's lines profiled on the terrain ----

void prepareDemoScene()
{
    const std::string root = shellscenario::freshScenario("demolineprofiles");
    const std::string work = root + "/work";
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The demo's relief and vector layer, without its meshes.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?|RENDER_LODMESHES|CADMESH_[A-Z]+_[0-9]+) *=[^\\n]*"),
        "$1");
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 1000\nWINDOW_HEIGHT = 750\n" << scene;
    fs::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes");
    fs::current_path(work);
}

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

// A figure of the profile's tooltip ("Ausgangspunkt:", "Höchster Punkt:").
double tooltipFigure(const QString& tip, const QString& name)
{
    const QRegularExpression figure(QRegularExpression::escape(name) + QStringLiteral("</td> <td>(-?[0-9]+) m"));
    const QRegularExpressionMatch match = figure.match(tip);
    return match.hasMatch() ? match.captured(1).toDouble() : NAN;
}

class ProfileWatcher : public QObject {
public:
    ProfileWatcher()
    {
        alarm(600);
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(20);
    }

private:
    void tick()
    {
        auto* app = DidedezEzavazApplication::instance();
        if (m_clock.elapsed() > 300000) {
            check(false, "the profiles did not come in time");
            shellscenario::finish();
        }
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady() || ++m_readyTicks < 10)
            return;
        const QStringList lines = { QStringLiteral("Sessellift Nord"), QStringLiteral("Talabfahrt"),
            QStringLiteral("Dreisektionenbahn") };
        shp::SHPListView* tree = app->mainWidget()->shapeWidget() ? app->mainWidget()->shapeWidget()->listView() : nullptr;
        HeightProfileModel& model = app->engineWidget()->heightProfileModel();
        if (m_next >= lines.size()) {
            m_timer.stop();
            app->mainWidget()->close();
            return;
        }
        const QString name = lines[m_next];
        if (!m_clicked) {
            QTreeWidgetItem* item = tree ? findItem(tree, name) : nullptr;
            check(item != nullptr, "the layer tree has " + name.toStdString());
            if (!item)
                shellscenario::finish();
            for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
                up->setExpanded(true);
            tree->scrollToItem(item);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
            m_clicked = true;
            return;
        }
        HeightProfileData* profile = model.currentProfile();
        if (!profile || QString::fromStdWString(profile->name()) != name || profile->heights().empty())
            return;
        // The terrain under the line's vertices.
        HeightQuery* heights = app->engineWidget()->heightQuery();
        shp::SHPObjectGeometryPort* line = profile->linePort();
        double first = NAN, highest = -1e30, lowest = 1e30;
        for (int i = 0; heights && line && i < line->getNumPoints(); ++i) {
            Vector3d g;
            line->getGeodeticPoint(g, i);
            const double h = heights->getHeight(float(g.x), float(g.y));
            if (i == 0)
                first = h;
            highest = std::max(highest, h);
            lowest = std::min(lowest, h);
        }
        const std::string what = name.toStdString();
        check(highest - lowest > 100.0, what + ": the terrain under it climbs");
        check(std::fabs(profile->heights().front() - first) <= 1.0,
            what + ": the profile starts at the terrain's height " + std::to_string(first) + ", not "
                + std::to_string(profile->heights().front()));
        check(std::fabs(model.getMaxHeight() - highest) <= 1.0 && std::fabs(model.getMinHeight() - lowest) <= 1.0,
            what + ": the profile spans the terrain's heights under the line");
        // What the chart tells: its tooltip's figures.
        const QString tip = app->mainWidget()->heightProfilePanel()->toolTip();
        check(std::fabs(tooltipFigure(tip, QStringLiteral("Ausgangspunkt:")) - first) <= 1.0,
            what + ": the chart's Ausgangspunkt is the terrain's height: " + tip.left(200).toStdString());
        check(std::fabs(tooltipFigure(tip, QStringLiteral("Höchster Punkt:")) - highest) <= 1.0,
            what + ": the chart's Höchster Punkt is the terrain's highest under the line");
        ++m_next;
        m_clicked = false;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_readyTicks = 0;
    int m_next = 0;
    bool m_clicked = false;
};

[[noreturn]] void demoLinesScenario()
{
    prepareDemoScene();
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new ProfileWatcher; });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class DemoLineProfiles : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(DemoLineProfiles, EachDemoLineIsProfiledOnTheTerrain)
{
    EXPECT_EXIT(demoLinesScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace userrasterheights
