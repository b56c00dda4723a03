// The placing tools as the registry drives them, over a recording user
// point: picks land on a flat plane (window x, y -> world x, y), the empty
// height query puts the ground at 0.
#include "config/INIFile.h"
#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "terrain/widget/tools/PlacementTarget.h"
#include "terrain/widget/tools/POITool.h"
#include "terrain/base/tools/ToolRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tools::MouseEvent;

// Records what a tool does to its point, in call order, so that a test can compare whole
// sequences. The tool is given a plain pointer to it, so the tests deactivate the tool while the
// point still lives.
class RecordingPoint : public tools::PlacementTarget {
public:
    // Opening counts up and closing counts down, so 0 means that the batches are balanced, 1 that
    // one is still open, and a negative count that one was closed without being opened.
    void beginUpdate() override { ++openBatches; }
    void endUpdate(bool notify) override
    {
        --openBatches;
        ends.push_back(notify);
    }
    void setPosition(double x, double y, double z) override { positions.push_back(Vector3d(x, y, z)); }
    void setIconHeight(int height) override
    {
        heights.push_back(height);
        // Kept as well as recorded, so that a tool that reads iconHeight() again sees the height
        // it has just applied.
        icon = height;
    }
    double iconHeight() const override { return icon; }
    void toObjectCoordinates(float x, float y, float z, float& ox, float& oy, float& oz) const override
    {
        ox = x + 1000.0f; // an offset shows the conversion was used
        oy = y;
        oz = z;
    }

    int openBatches = 0;
    std::vector<bool> ends;
    std::vector<Vector3d> positions;
    std::vector<int> heights;
    double icon = 0.0;
};

// One user action on the tool.
struct Step {
    int type;
    int button;
    int y;
};

// One row of the table: the setup, the events to send and the expected end state. The phases are 0
// when idle, 1 while positioning and 2 while the height follows the mouse.
struct Case {
    const char* name;
    bool heightChange;
    int minimumHeight;
    double startIcon;
    std::vector<Step> steps;
    // What the point saw and where the tool ended.
    std::vector<int> heights;
    // The number of setPosition calls. Where the last one landed is checked in the test body, as
    // it is the same for each row.
    int positions;
    std::vector<bool> ends;
    bool toolStillActive;
    int phase;
};

class POITools : public ::testing::TestWithParam<Case> {
protected:
    // The registry and the INI values belong to the whole process, so a tool or a minimum height
    // left behind would change the next test.
    void TearDown() override
    {
        registry().deactivate();
        while (registry().count() > 0)
            registry().removeAt(0);
        INIFile::instance().setInt("POI_TOOL_MIN_HEIGHT", 0);
    }
    static tools::ToolRegistry& registry() { return tools::ToolRegistry::instance(); }
};

// A negative window x counts as a miss, which lets a test click beside the terrain without a
// scene.
const tools::PickFunction onPlane = [](int x, int y, bool& hit) {
    hit = x >= 0;
    return Vector3f(float(x), float(y), 0.0f);
};
// Keeps x and y as they are, so a picked point projects back to the pixel it came from.
const tools::ProjectFunction flat = [](const Vector3f& p) { return Vector3f(p.x, p.y, 0.5f); };

TEST_P(POITools, PlacingAndRaisingAPoint)
{
    const Case& c = GetParam();
    // Written before the tool is made, so that the value is in place whenever the tool reads it.
    INIFile::instance().setInt("POI_TOOL_MIN_HEIGHT", c.minimumHeight);
    const HeightQuery heights(Datum::sphere(6378137.0), 100.0);
    RecordingPoint point;
    point.icon = c.startIcon;
    auto* tool = new tools::UserPOIPositionTool(nullptr, &heights, c.heightChange);
    ASSERT_TRUE(registry().add(tool));
    tool->setTarget(&point);
    ASSERT_TRUE(registry().activate(tool));
    for (const Step& s : c.steps)
        tool->handleMouseEvent(s.type, s.button, 50, s.y, 0, onPlane, flat);
    EXPECT_EQ(point.heights, c.heights);
    EXPECT_EQ(int(point.positions.size()), c.positions);
    EXPECT_EQ(point.ends, c.ends);
    // A row with no recorded end expects its batch to be still open, as in the minimum height row,
    // which stops in phase 2. The other rows expect it to be closed.
    EXPECT_EQ(point.openBatches, c.ends.empty() ? 1 : 0);
    EXPECT_EQ(registry().activeTool == tool, c.toolStillActive);
    EXPECT_EQ(tool->phase(), c.phase);
    // Each event comes at window x 50 and the placing ones at y 20. The pick gives (50, 20), the
    // ground is 0, and the point's conversion adds 1000 to x, which makes (1050, 20, 0).
    if (!point.positions.empty()) {
        EXPECT_EQ(point.positions.back(), Vector3d(1050.0, 20.0, 0.0)) << c.name;
    }
    // Ended while the point still lives: a tool in its height phase closes
    // the point's batch.
    registry().deactivate();
    EXPECT_EQ(point.openBatches, 0);
}

// Height changes by two per pixel, counted from where the height phase began. From 30 at y 20, a
// move to y 30 gives 30 + 2 * 10 = 50. From 60 with minimum 50, y 10 would give 40 and is refused,
// while y 16 gives 60 - 2 * 4 = 52. The refused move does not shift the starting point.
INSTANTIATE_TEST_SUITE_P(Cases, POITools,
    testing::Values(
        Case { "without height change, press drag release places and ends", false, 0, 0.0,
            { { MouseEvent::Press, MouseEvent::Left, 20 }, { MouseEvent::Move, MouseEvent::NoButton, 20 },
                { MouseEvent::Release, MouseEvent::Left, 20 } },
            {}, 2, { true }, false, 0 },
        Case { "with height change: 10 pixels up add 20, the next press ends", true, 0, 30.0,
            { { MouseEvent::Press, MouseEvent::Left, 20 }, { MouseEvent::Release, MouseEvent::Left, 20 },
                { MouseEvent::Move, MouseEvent::NoButton, 30 }, { MouseEvent::Press, MouseEvent::Right, 30 } },
            { 50 }, 1, { true }, false, 0 },
        Case { "minimum 50: 60 -> 40 refused -> 52 applied", true, 50, 60.0,
            { { MouseEvent::Press, MouseEvent::Left, 20 }, { MouseEvent::Release, MouseEvent::Left, 20 },
                { MouseEvent::Move, MouseEvent::NoButton, 10 }, { MouseEvent::Move, MouseEvent::NoButton, 16 } },
            { 52 }, 1, {}, true, 2 },
        Case { "a right press starts positioning, only a left release ends it", false, 0, 0.0,
            { { MouseEvent::Press, MouseEvent::Right, 20 }, { MouseEvent::Release, MouseEvent::Right, 20 },
                { MouseEvent::DoubleClick, MouseEvent::Left, 20 }, { MouseEvent::Release, MouseEvent::Left, 20 } },
            {}, 1, { true }, false, 0 }));

// One tool lacks its target and the other its height query. Both must give up on their first event
// without opening a batch or moving the point.
TEST(POITool, WithoutTargetOrHeightsTheFirstMouseEventEndsTheActiveToolOnly)
{
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    const HeightQuery heights(Datum::sphere(6378137.0), 100.0);
    auto* noTarget = new tools::UserPOICreationTool(nullptr, &heights, false);
    RecordingPoint point;
    auto* noHeights = new tools::UserImagePOICreationTool(&point, nullptr, false);
    ASSERT_TRUE(registry.add(noTarget));
    ASSERT_TRUE(registry.add(noHeights));
    ASSERT_TRUE(registry.activate(noTarget));
    // This tool could not work either, but it is not the active one, so its event must leave
    // noTarget active.
    noHeights->handleMouseEvent(MouseEvent::Press, MouseEvent::Left, 5, 5, 0, onPlane, flat);
    EXPECT_EQ(registry.activeTool, noTarget) << "an inactive tool ends nothing";
    noTarget->handleMouseEvent(MouseEvent::Press, MouseEvent::Left, 5, 5, 0, onPlane, flat);
    EXPECT_EQ(registry.activeTool, nullptr);
    ASSERT_TRUE(registry.activate(noHeights));
    noHeights->handleMouseEvent(MouseEvent::Press, MouseEvent::Left, 5, 5, 0, onPlane, flat);
    EXPECT_EQ(registry.activeTool, nullptr);
    EXPECT_EQ(point.openBatches, 0);
    EXPECT_TRUE(point.positions.empty());
    while (registry.count() > 0)
        registry.removeAt(0);
}

// The registry may end a tool while the user is still dragging or setting the height. The point
// must not be left with an open batch in either phase.
TEST(POITool, StoppedFromOutsideMidPlacementClosesTheBatchAndLetsTheMouseGo)
{
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    const HeightQuery heights(Datum::sphere(6378137.0), 100.0);
    RecordingPoint point;
    auto* tool = new tools::UserPOIPositionTool(nullptr, &heights, true);
    ASSERT_TRUE(registry.add(tool));
    tool->setTarget(&point);
    // The same tool goes through both rounds, so the second also shows that a stopped tool can be
    // activated again.
    for (int stopIn : { 1, 2 }) {
        ASSERT_TRUE(registry.activate(tool));
        tool->handleMouseEvent(MouseEvent::Press, MouseEvent::Left, 5, 5, 0, onPlane, flat);
        if (stopIn == 2)
            tool->handleMouseEvent(MouseEvent::Release, MouseEvent::Left, 5, 5, 0, onPlane, flat);
        EXPECT_EQ(tool->phase(), stopIn);
        // isActive() is false after the press alone, although the registry has activated the tool,
        // and turns true only with the release that starts the height phase.
        EXPECT_EQ(tool->isActive(), stopIn == 2) << "the height phase holds the mouse";
        registry.deactivate();
        EXPECT_EQ(point.openBatches, 0) << "phase " << stopIn;
        EXPECT_EQ(point.ends.back(), true);
        EXPECT_FALSE(tool->isActive());
        EXPECT_EQ(tool->phase(), 0);
    }
    // One end for each round: stopping closes the batch once, not twice.
    EXPECT_EQ(point.ends.size(), 2u);
    // A miss leaves the point where it was.
    ASSERT_TRUE(registry.activate(tool));
    const std::size_t placed = point.positions.size();
    // The x of -5 makes onPlane report a miss, so no further position may be recorded.
    tool->handleMouseEvent(MouseEvent::Press, MouseEvent::Left, -5, 5, 0, onPlane, flat);
    EXPECT_EQ(point.positions.size(), placed);
    registry.deactivate();
    while (registry.count() > 0)
        registry.removeAt(0);
}

// The tools are constant locals that are not added to the registry: names, descriptions and the
// cursor must be available without activation.
TEST(POITool, NamesAndTheSharedHelpOverlay)
{
    const HeightQuery heights(Datum::sphere(6378137.0), 100.0);
    const tools::UserPOICreationTool a(nullptr, &heights, false);
    const tools::UserPOIPositionTool b(nullptr, &heights, false);
    const tools::UserImagePOICreationTool c(nullptr, &heights, false);
    const tools::UserImagePOIPositionTool d(nullptr, &heights, false);
    const tools::POITool plain(nullptr, &heights, false);
    EXPECT_EQ(a.name(), "Benutzer-POI erzeugen");
    EXPECT_EQ(b.name(), "Benutzer-POI verschieben");
    EXPECT_EQ(c.name(), "Bilder-POI erzeugen");
    EXPECT_EQ(d.description(), "Tool zum Verschieben von neuen Bilder-POIs.");
    EXPECT_EQ(plain.name(), "Repositionieren");
    EXPECT_EQ(tools::POITool::className, "Repositionieren");
    EXPECT_EQ(a.ownCursor().kind, 8u);
}

} // namespace
