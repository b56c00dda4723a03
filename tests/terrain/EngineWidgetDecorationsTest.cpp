// The engine widget's decorations and performance display: the compass and
// logo viewports from the configuration, the counter rows, graphs and
// timeline that the frame keeps up to date with the counters' display flags,
// and a picture of the relief with the compass looking north and north-east, the
// logo, a counter graph and the frame timeline, drawn by the widget's own
// frame.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/gl/Camera.h"
#include "engine/render/SHPIconTextureCache.h"
#include "engine/render/Terrain.h"
#include "foundation/AbstractText.h"
#include "foundation/FolderRegistry.h"
#include "foundation/PerformanceCounter.h"
#include "overlaylib/Compass.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OverlayManager.h"
#include "overlaylib/PerformanceGraphOverlay.h"
#include "overlaylib/TextBlock.h"
#include "overlaylib/TextOverlay.h"
#include "overlaylib/TimingGraphOverlay.h"
#include "terrain/navigation/QtCamController.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "tools/makedecor/DecorImages.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewOverlays.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace enginewidgetdecorationstest {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Given to the counters the tests create themselves, so that all of them are listed in the same
// way.
constexpr std::uint32_t kRegistered = perf::PerformanceCounter::Registered | perf::PerformanceCounter::Reported;

// Cuts each character down to one char, which suits the plain ASCII texts compared here; a
// character beyond that range would lose its upper bits.
std::string narrow(const AbstractText& text)
{
    std::string s;
    for (unsigned i = 0; i < text.length(); ++i)
        s += static_cast<char>(text.charAt(i));
    return s;
}

// Works out the colour expected for a counter's row or graph. The hue spreads the counters over 0
// to 195 by index: with 49 counters, index 10 gets 10 * 196 / 49 = 40. It therefore depends on how
// many counters exist, and the display must have been refreshed since the last one was added or
// removed.
std::uint32_t hsv(const perf::PerformanceCounter* counter, int saturation)
{
    const unsigned n = unsigned(perf::PerformanceCounter::counters().size());
    const QColor c = QColor::fromHsv(int(counter->index() * 196u / n), saturation, 255);
    // Red sits in the lowest byte and the opaque alpha in the highest, so pure red is 0xFF0000FF.
    return std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16) | 0xFF000000u;
}

// Empties the shared overlay tree. The last child goes first and the size is read anew each round,
// so no index is left pointing past the end.
void removeAllOverlays()
{
    OverlayManager* root = OverlayManager::instance();
    while (!root->childOverlays().empty())
        root->removeChild(static_cast<unsigned>(root->childOverlays().size() - 1));
}

// Where the widget draws the compass and the logo by default (GL window
// coordinates).
struct DecorationViewport {
    // x and y give the lower-left corner, with y counting upwards; image rows count downwards, so
    // each pixel access has to flip y.
    int x, y, width, height;
};
const DecorationViewport kCompassView { 10, 10, 100, 100 };

TEST(PerformanceGraphLayout, HeightFollowsTheViewAndTheNumberOfGraphs)
{
    // The one-graph rows show the rule: the view height less 119, at most 64. So 183 gives 64, 182
    // gives 63 and 120 gives 1. Where nothing is left, as at 118, the result is 64 again instead
    // of a negative height. More graphs share the room and become lower, as 400 with 5 graphs
    // shows.
    const struct {
        int viewHeight;
        unsigned graphs, height;
    } cases[] = { { 400, 5, 45 }, { 1200, 5, 64 }, { 100, 5, 64 }, { 400, 1, 64 }, { 300, 3, 51 }, { 183, 1, 64 },
        { 182, 1, 63 }, { 120, 1, 1 }, { 118, 1, 64 }, { 0, 1, 64 } };
    for (const auto& c : cases)
        EXPECT_EQ(ViewOverlays::performanceGraphHeight(c.viewHeight, c.graphs), c.height)
            << c.viewHeight << ", " << c.graphs;
}

// Checks the counter display without drawing a frame: initPerformanceCounters is called directly
// in place of the frame. Counters and overlays are process-wide, so the destructor switches off
// the flags of the counters named "DisplayTest" and empties the overlay tree.
class PerformanceDisplay : public testing::Test {
protected:
    PerformanceDisplay()
    {
        testsupport::qtApplication();
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        // The height of 400 enters the graph height: 400 less 119 is well over 64, so a single
        // graph gets the full 64 pixels.
        widget->resize(640, 400);
    }
    ~PerformanceDisplay() override
    {
        // Counters outlive the test that made them. A flag left on would add rows or graphs to the
        // next test's display.
        for (perf::PerformanceCounter* c : perf::PerformanceCounter::counters())
            if (c->name().rfind("DisplayTest", 0) == 0) {
                c->setShowValue(false);
                c->setShowGraph(false);
            }
        removeAllOverlays();
    }
    TextOverlay* column(const char* name)
    {
        // Null both when the overlay does not exist and when it is not a text overlay.
        return dynamic_cast<TextOverlay*>(OverlayManager::instance()->getOverlay(name));
    }
    // The row whose name is that text, -1 when there is none.
    int rowOf(const std::string& name)
    {
        TextOverlay* names = column("PerformanceCounter_Names");
        // A missing names column ends the loop at once and gives -1, so this can be called before
        // the display is made.
        for (unsigned i = 0; names && i < names->blockCount(); ++i)
            if (narrow(names->textBlock(i)->text) == name)
                return int(i);
        return -1;
    }
    // Needs an existing values column and a row that is not -1, which the cast would turn into a
    // huge index; callers assert the row first.
    std::string value(int row) { return narrow(column("PerformanceCounter_Values")->textBlock(unsigned(row))->text); }
    Overlay* graphs() { return OverlayManager::instance()->getOverlay("PerformanceCounter_Graphs"); }
    // The display made and shown, as the benchmark panel shows it.
    void showDisplay()
    {
        // The overlays have to be made before they can be looked up and shown. As they are still
        // hidden during this call, it fills in nothing; another initPerformanceCounters afterwards
        // brings in the rows and graphs.
        widget->initPerformanceCounters();
        for (const char* name :
            { "PerformanceCounter_Names", "PerformanceCounter_Values", "PerformanceCounter_Graphs" })
            OverlayManager::instance()->getOverlay(name)->setVisible(true);
    }

    configtest::IniScope ini;
    std::unique_ptr<TerrainEngineWidget> widget;
};

TEST_F(PerformanceDisplay, RowsShowTheCountersWithTheValueFlag)
{
    // Asking for minimum and maximum is what gives this counter two further rows below its own.
    auto* counted = perf::getTypedCounterNoLocation(
        "DisplayTest/counted", kRegistered, "#", perf::SubMin | perf::SubMax, PERF_LOCATION);
    ASSERT_NE(counted, nullptr);
    // Each snapshot records the value set before it. Snapshots of 3 and 7 make the minimum 3 and
    // both the maximum and the current value 7.
    counted->setValue(3);
    perf::PerformanceCounter::takeSnapshot();
    counted->setValue(7);
    perf::PerformanceCounter::takeSnapshot();
    // Registered after the last snapshot: it has none yet.
    auto* unset = perf::getFloatCounter("DisplayTest/unset", kRegistered, "m", perf::SubMax, PERF_LOCATION);
    ASSERT_NE(unset, nullptr);

    // No counter shows its value: both columns exist and are empty.
    showDisplay();
    // The first refresh with the columns visible; they stay without this row because the counter's
    // value flag is still off.
    widget->initPerformanceCounters();
    ASSERT_NE(column("PerformanceCounter_Names"), nullptr);
    ASSERT_NE(column("PerformanceCounter_Values"), nullptr);
    EXPECT_EQ(rowOf("DisplayTest/counted"), -1);

    counted->setShowValue(true);
    unset->setShowValue(true);
    widget->initPerformanceCounters();
    const int row = rowOf("DisplayTest/counted");
    ASSERT_GE(row, 0);
    // A value reads as a colon, the number and the counter's unit.
    EXPECT_EQ(value(row), ": 7 #");
    // The statistics follow directly below their counter, minimum before maximum, with the values
    // at the same row numbers in the other column.
    EXPECT_EQ(narrow(column("PerformanceCounter_Names")->textBlock(unsigned(row + 1))->text), " * Min");
    EXPECT_EQ(narrow(column("PerformanceCounter_Names")->textBlock(unsigned(row + 2))->text), " * Max");
    EXPECT_EQ(value(row + 1), ": 3 #");
    EXPECT_EQ(value(row + 2), ": 7 #");
    TextOverlay* names = column("PerformanceCounter_Names");
    EXPECT_EQ(names->textBlock(unsigned(row))->textColor, hsv(counted, 196));
    // Statistics rows keep the counter's hue but are paler: saturation 64 instead of 196.
    EXPECT_EQ(names->textBlock(unsigned(row + 1))->textColor, hsv(counted, 64));
    EXPECT_EQ(column("PerformanceCounter_Values")->textBlock(unsigned(row))->textColor, hsv(counted, 196));
    // Without a snapshot: "not set" and no statistics rows.
    const int unsetRow = rowOf("DisplayTest/unset");
    ASSERT_GT(unsetRow, row);
    EXPECT_EQ(value(unsetRow), ": not set");
    // The counter may own the last block, so the next one is looked at only if it exists. It must
    // not be a statistics row, although this counter was registered with a maximum.
    if (unsigned(unsetRow + 1) < names->blockCount()) {
        EXPECT_NE(narrow(names->textBlock(unsigned(unsetRow + 1))->text).rfind(" * ", 0), 0u);
    }

    // Switched off again: the rows are emptied, the blocks stay.
    const unsigned blocks = names->blockCount();
    counted->setShowValue(false);
    unset->setShowValue(false);
    widget->initPerformanceCounters();
    EXPECT_EQ(rowOf("DisplayTest/counted"), -1);
    EXPECT_EQ(rowOf("DisplayTest/unset"), -1);
    EXPECT_EQ(names->blockCount(), blocks);
    EXPECT_EQ(value(row), "");
}

TEST_F(PerformanceDisplay, GraphsFollowTheGraphFlag)
{
    auto* counter = perf::getDoubleCounter("DisplayTest/graphed", 1.0, kRegistered, "ms", 0, PERF_LOCATION);
    ASSERT_NE(counter, nullptr);
    // The slash of the counter's name becomes an underscore, since a slash separates the levels of
    // an overlay path.
    const std::string graphName = "PerformanceCounter_Graphs_DisplayTest_graphed";
    const std::string labelName = "PerformanceCounter_Labels_DisplayTest_graphed";
    showDisplay();
    widget->initPerformanceCounters();
    ASSERT_NE(graphs(), nullptr);
    // The container exists and is shown, but a counter without the graph flag gets no overlay in
    // it.
    EXPECT_EQ(graphs()->getOverlay(graphName), nullptr);

    counter->setShowGraph(true);
    widget->initPerformanceCounters();
    auto* graph = dynamic_cast<PerformanceGraphOverlay*>(graphs()->getOverlay(graphName));
    auto* label = dynamic_cast<TextOverlay*>(graphs()->getOverlay(labelName));
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(label, nullptr);
    // The graph keeps the unchanged counter name; only the overlay's name has the slash replaced.
    EXPECT_EQ(graph->counterName, "DisplayTest/graphed");
    EXPECT_EQ(graph->color, hsv(counter, 196));
    ASSERT_EQ(label->blockCount(), 1u);
    EXPECT_EQ(narrow(label->textBlock(0)->text), "DisplayTest/graphed");
    // The only graph: 64 pixels high at the container's top, 256 wide.
    const unsigned h = ViewOverlays::performanceGraphHeight(widget->height(), 1);
    EXPECT_EQ(h, 64u);
    // Entries with flag 2 are sizes (256 wide, 64 high), those with flag 1 distances from the
    // container's edges. The label has the graph's width and side distance and starts at 64,
    // directly below the graph, 12 pixels high.
    const Overlay::Anchor graphAnchors[] = { { 256, 2 }, { 0, 1 }, { 5, 1 }, { 64, 2 } };
    const Overlay::Anchor labelAnchors[] = { { 256, 2 }, { 64, 1 }, { 5, 1 }, { 12, 2 } };
    for (int edge = 0; edge < 4; ++edge) {
        EXPECT_EQ(graph->anchor(edge).value, graphAnchors[edge].value) << edge;
        EXPECT_EQ(graph->anchor(edge).flags, graphAnchors[edge].flags) << edge;
        EXPECT_EQ(label->anchor(edge).value, labelAnchors[edge].value) << edge;
        EXPECT_EQ(label->anchor(edge).flags, labelAnchors[edge].flags) << edge;
    }

    // A second counter whose name differs only by '\' finds the same graph
    // and recolours it.
    auto* twin = perf::getDoubleCounter("DisplayTest\\graphed", 1.0, kRegistered, "ms", 0, PERF_LOCATION);
    ASSERT_NE(twin, nullptr);
    twin->setShowGraph(true);
    widget->initPerformanceCounters();
    // The same pointer shows that the graph was found and reused, not replaced.
    EXPECT_EQ(graphs()->getOverlay(graphName), graph);
    EXPECT_EQ(graph->color, hsv(twin, 196));
    // The flag goes off before the counter is deleted. With the twin gone, the first counter alone
    // decides about the overlay of that name.
    twin->setShowGraph(false);
    delete twin; // unregisters it

    // Off: graph and label go; on again: new ones.
    counter->setShowGraph(false);
    widget->initPerformanceCounters();
    EXPECT_EQ(graphs()->getOverlay(graphName), nullptr);
    EXPECT_EQ(graphs()->getOverlay(labelName), nullptr);
    counter->setShowGraph(true);
    widget->initPerformanceCounters();
    EXPECT_NE(dynamic_cast<PerformanceGraphOverlay*>(graphs()->getOverlay(graphName)), nullptr);
    EXPECT_NE(dynamic_cast<TextOverlay*>(graphs()->getOverlay(labelName)), nullptr);
}

// The display starts hidden, as the benchmark panel's "Hide all" box
// starts checked, and is filled only while shown; once shown it stays shown.
TEST_F(PerformanceDisplay, StartsHiddenWithTheTimelineAlongTheBottom)
{
    auto* counter = perf::getDoubleCounter("DisplayTest/hidden", 2.0, kRegistered, "ms", 0, PERF_LOCATION);
    ASSERT_NE(counter, nullptr);
    // Both flags are on, so the empty display checked below can only come from its being hidden.
    counter->setShowValue(true);
    counter->setShowGraph(true);
    widget->initPerformanceCounters();
    EXPECT_EQ(rowOf("DisplayTest/hidden"), -1);
    EXPECT_EQ(graphs()->getOverlay("PerformanceCounter_Graphs_DisplayTest_hidden"), nullptr);
    for (const char* name : { "PerformanceCounter_Names", "PerformanceCounter_Values", "PerformanceCounter_Graphs",
             "PerformanceCounter_Timing" }) {
        Overlay* overlay = OverlayManager::instance()->getOverlay(name);
        ASSERT_NE(overlay, nullptr) << name;
        EXPECT_FALSE(overlay->isVisible()) << name;
    }
    Overlay* timing = OverlayManager::instance()->getOverlay("PerformanceCounter_Timing");
    ASSERT_NE(dynamic_cast<TimingGraphOverlay*>(timing), nullptr);
    // Three edges keep a distance of 5 and the remaining entry is the height of 96, so the
    // timeline stretches with the width of the view.
    const Overlay::Anchor anchors[] = { { 5, 1 }, { 96, 2 }, { 5, 1 }, { 5, 1 } };
    for (int edge = 0; edge < 4; ++edge) {
        EXPECT_EQ(timing->anchor(edge).value, anchors[edge].value) << edge;
        EXPECT_EQ(timing->anchor(edge).flags, anchors[edge].flags) << edge;
    }
    // Shown once, it stays shown: the next frames do not hide it again.
    timing->setVisible(true);
    showDisplay();
    widget->initPerformanceCounters();
    // The refresh must keep the same overlay object, since a newly made one would start hidden
    // again.
    EXPECT_EQ(OverlayManager::instance()->getOverlay("PerformanceCounter_Timing"), timing);
    EXPECT_TRUE(timing->isVisible());
    EXPECT_GE(rowOf("DisplayTest/hidden"), 0);
    EXPECT_NE(graphs()->getOverlay("PerformanceCounter_Graphs_DisplayTest_hidden"), nullptr);
    EXPECT_TRUE(column("PerformanceCounter_Names")->isVisible());
}

// ---- the picture ----

bool isRoseRed(const QColor& c)
{
    // The last condition rejects brownish tones that pass the limits: (150, 78, 40) fails because
    // 150 is not above 2 * 78 = 156.
    return c.red() > 130 && c.green() < 80 && c.blue() < 80 && c.red() > 2 * c.green();
}

// Centre of the red pixels inside the rectangle (GL window coordinates),
// in the same coordinates.
bool redCentre(const QImage& picture, const DecorationViewport& v, double& x, double& y)
{
    // Averages the positions of the red pixels. Row y is read at height - 1 - y, so y = 10 in a
    // picture 360 high is image row 349.
    double sx = 0, sy = 0;
    int n = 0;
    for (int py = v.y; py < v.y + v.height; ++py)
        for (int px = v.x; px < v.x + v.width; ++px)
            if (isRoseRed(QColor(picture.pixel(px, picture.height() - 1 - py)))) {
                sx += px;
                sy += py;
                ++n;
            }
    // Fewer than 20 red pixels are taken as stray ones; x and y then keep their old values, so the
    // result must be tested before they are used.
    if (n < 20)
        return false;
    x = sx / n;
    y = sy / n;
    return true;
}

// Takes the widget, its settings and the camera controller from the scene base class and adds a
// directory for the images. The widget is dropped first, then the folder registry is cleared, and
// the directory is removed last, so no registered folder points to deleted files.
class EngineWidgetDecorations : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    ~EngineWidgetDecorations() override
    {
        dropWidget();
        FolderRegistry::clear();
    }
    QTemporaryDir dir;
};

TEST_F(EngineWidgetDecorations, PictureOfTheReliefWithCompassLogoAndPerformanceDisplay)
{
    // Configured before startWidget, as the logo is expected to be there as soon as the widget has
    // started.
    ini.set("SHOW_LOGO", "1");
    std::string error;
    const std::string images = dir.filePath("images").toStdString();
    ASSERT_TRUE(decorimages::writeImages(images, 256, &error)) << error;
    // Cleared first, so that the compass and logo images can come only from the folder written
    // just now.
    FolderRegistry::clear();
    FolderRegistry::addFolder(FolderRegistry::Images, images);
    ASSERT_FALSE(relief().empty());

    constexpr int kWidth = 480, kHeight = 360;
    // A fatal assertion inside a helper returns from that helper alone; this wrapper ends the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(startWidget(kWidth, kHeight));
    ASSERT_NE(widget->overlays().compass(), nullptr);
    ASSERT_NE(widget->overlays().logo(), nullptr);
    EXPECT_TRUE(widget->compassShown());
    EXPECT_TRUE(widget->overlays().logoShown());
    useTestFonts();
    addController(new widgetpicture::StillMode);
    ASSERT_NO_FATAL_FAILURE(showRelief());

    const QImage north = settledFrame();
    ASSERT_FALSE(north.isNull());
    testsupport::savePicture(north, "EngineWidget_decorations_north");

    // Looking north the rose's red point is up; the widget passed the
    // engine's heading on.
    Vector3d forward;
    double heading = 0;
    widget->engine().getCompassHeading(forward, heading);
    // Headings are in radians; the tolerance of 0.05 is a little under 3 degrees.
    EXPECT_NEAR(heading, 0.0, 0.05);
    EXPECT_NEAR(widget->overlays().compass()->heading(), heading, 1e-6);
    const DecorationViewport compassView = kCompassView;
    // The viewport starts at 10 and is 100 wide and high, so the centre of the rose is (60, 60).
    const double cx = compassView.x + compassView.width / 2.0, cy = compassView.y + compassView.height / 2.0;
    double rx = 0, ry = 0;
    ASSERT_TRUE(redCentre(north, compassView, rx, ry));
    // The red point has to be level with the centre sideways and clearly above it; y counts
    // upwards here.
    EXPECT_NEAR(rx, cx, 4.0);
    EXPECT_GT(ry, cy + 5);

    // The logo's white name in the lower-right corner.
    const DecorationViewport logoView { kWidth - 128 - 10, 10, 128, 64 };
    int white = 0;
    for (int py = logoView.y; py < logoView.y + logoView.height; ++py)
        for (int px = logoView.x; px < logoView.x + logoView.width; ++px) {
            const QColor c(north.pixel(px, kHeight - 1 - py));
            // The condition counts as 1 or 0, so the sum is the number of nearly white pixels.
            white += c.red() > 235 && c.green() > 235 && c.blue() > 235;
        }
    EXPECT_GT(white, 100);

    // Turned to the north-east (same pitch, same up): north is up and to
    // the left.
    Camera* camera = controller->getCamera();
    const Vector3d eye = camera->getPosition();
    Vector3d up(0.671089, 0.122141, 0.731246);
    // The length must be 1, because view.dot(up) gives the upward part of the view only for a unit
    // vector.
    up = up * (1.0 / up.length());
    const Vector3d view = camera->getViewDirection();
    // The view without its upward part. Its cross product with up is as long as it and points to
    // the right, which is east while looking north.
    const Vector3d level = view - up * view.dot(up);
    const Vector3d east = level.cross(up);
    // The sum of two perpendicular vectors of equal length is longer by the root of 2, and the
    // factor takes that back: lengths of 0.8 add up to 1.131 and return to 0.8. With the upward
    // part added again, the pitch is unchanged. The 1000 only sets how far away the target point
    // lies.
    camera->setLookAt(eye, eye + ((level + east) * std::sqrt(0.5) + up * view.dot(up)) * 1000.0, up);
    const QImage northEast = settledFrame();
    testsupport::savePicture(northEast, "EngineWidget_decorations_northeast");
    widget->engine().getCompassHeading(forward, heading);
    // A quarter of pi, about 0.785, is 45 degrees.
    EXPECT_NEAR(heading, kPi / 4, 0.05);
    EXPECT_NEAR(widget->overlays().compass()->heading(), heading, 1e-6);
    ASSERT_TRUE(redCentre(northEast, compassView, rx, ry));
    // Turning right moves the red point left on the rose; it must also stay above the centre.
    EXPECT_LT(rx, cx - 6);
    EXPECT_GT(ry, cy + 3);

    // The performance display, as the benchmark panel shows it: the counter
    // texts, a graph of the frame duration and the frame timeline along
    // the bottom edge.
    perf::PerformanceCounter* frameDuration = perf::PerformanceCounter::find("Rendering/Frame duration");
    ASSERT_NE(frameDuration, nullptr);
    frameDuration->setShowGraph(true);
    // The timeline is included here, unlike in showDisplay; all four start hidden.
    for (const char* name : { "PerformanceCounter_Names", "PerformanceCounter_Values", "PerformanceCounter_Graphs",
             "PerformanceCounter_Timing" }) {
        Overlay* overlay = OverlayManager::instance()->getOverlay(name);
        ASSERT_NE(overlay, nullptr) << name;
        overlay->setVisible(true);
    }
    const QImage performance = settledFrame();
    testsupport::savePicture(performance, "EngineWidget_decorations_performance");
    // Compares the timeline's strip, image rows 259 to 354, with the picture before. The camera
    // has not moved since, so the display accounts for the difference. The left half alone keeps
    // the logo's corner out.
    int changed = 0;
    for (int y = kHeight - 5 - 96; y < kHeight - 5; ++y)
        for (int x = 5; x < kWidth / 2; ++x)
            changed += performance.pixel(x, y) != northEast.pixel(x, y);
    EXPECT_GT(changed, 500);
    // The path names the container and then the graph. The slash in the counter's name is
    // replaced, while its space stays.
    auto* graph = dynamic_cast<PerformanceGraphOverlay*>(OverlayManager::instance()->getOverlay(
        "PerformanceCounter_Graphs/PerformanceCounter_Graphs_Rendering_Frame duration"));
    ASSERT_NE(graph, nullptr);
    // A maximum above zero shows that frame durations really reached the graph.
    EXPECT_GT(graph->maxValue, 0.0);

    // This counter belongs to the renderer and the fixture's destructor does not reset it, so the
    // flag is cleared here for later tests.
    frameDuration->setShowGraph(false);
}

} // namespace

} // namespace enginewidgetdecorationstest
