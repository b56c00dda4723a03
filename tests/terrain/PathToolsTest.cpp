// The path tools driven as the engine widget drives them, with the pick and
// projection of a fixed camera over a terrain of known shape: the default
// datum's sphere raised by 500 m everywhere, seen from 1 km above it,
// looking north at a point 10 km away (the upper rows of the 320 x 240
// view show sky). The hooks are bound to this fixture.
#include "terrain/widget/tools/PathCreationTool.h"
#include "terrain/widget/tools/PathEditingTool.h"
#include "terrain/widget/tools/ToolSettings.h"

#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

using tools::MouseEvent;
using tools::PointList;

// The sphere of the datum, the picks and heightOf all use this radius in metres, so heights come
// out right only while they share it.
constexpr double kRadius = 6378137.0;
constexpr double kTerrain = 500.0;

// Stands in for the widget: one camera answers both pick and projection, and the hook calls are
// recorded. gtest builds a fresh fixture for each test, so camera, records and counters start
// anew, while the settings and hooks are shared by all tools and have to be reset by hand.
class PathToolsTest : public ::testing::Test {
public:
    // Public: the hooks bind these members from the tests.
    PathToolsTest()
    {
        // The settings outlive a test, so both ends of the fixture put the defaults back; one test
        // changes the insertion thresholds.
        tools::pathToolSettings() = tools::PathToolSettings();
        lookFrom(1500.0, 10000.0);
        // The draping hook is left unbound here. Inserting a point on a segment needs it, so tests
        // that don't bind it see only the rules for selecting, dragging and extending.
        tools::PathTool::terrainHeightHook.bind(this, &PathToolsTest::heightAt);
        tools::PathTool::pathChangedHook.bind(this, &PathToolsTest::pathChanged);
    }
    ~PathToolsTest() override
    {
        // The hooks hold a pointer to this fixture and must be cleared before it is gone. The
        // draping hook is cleared here too, so a test that stops at a failed ASSERT doesn't leave
        // it bound.
        tools::PathTool::terrainHeightHook.set(nullptr, false);
        tools::PathTool::pathChangedHook.set(nullptr, false);
        tools::PathTool::drapeHook.set(nullptr, false);
        tools::pathToolSettings() = tools::PathToolSettings();
    }

    // The eye at that height over (46.5, 11.3), looking north at the
    // terrain that far away.
    void lookFrom(double eyeHeight, double distance)
    {
        const Datum datum = Datum::sphere(kRadius);
        const Vector3d eye = datum.toCartesian(GeodCoordd(46.5, 11.3), eyeHeight);
        // Turns an arc length into degrees of latitude: 10000 / 6378137 is 0.001568 rad, about
        // 0.0898 degrees further north.
        const double dLat = distance / kRadius * 180.0 / M_PI;
        const Vector3d target = datum.toCartesian(GeodCoordd(46.5 + dLat, 11.3), kTerrain);
        camera.setViewport(320, 240);
        camera.setFieldOfView(45.0);
        camera.setNearFar(10.0, 200000.0);
        camera.setLookAt(eye, target, datum.upVector(46.5, 11.3));
        camera.update();
    }
    // Straight down onto (46.5, 11.3) from 2 km above the terrain.
    void lookDown()
    {
        // Changes only the eye and the direction; viewport, field of view and clipping planes stay
        // as lookFrom set them in the constructor.
        const Datum datum = Datum::sphere(kRadius);
        const Vector3d eye = datum.toCartesian(GeodCoordd(46.5, 11.3), kTerrain + 2000.0);
        const Vector3d target = datum.toCartesian(GeodCoordd(46.5, 11.3), kTerrain);
        // The view runs along the local vertical, so the up vector would be parallel to it and fix
        // no orientation. North takes its place and points up on the screen.
        camera.setLookAt(eye, target, datum.northVector(46.5, 11.3));
        camera.update();
    }

    // The ray through the pixel against the sphere of the terrain.
    Vector3f pickAt(int x, int y, bool& hit) const
    {
        // Window depths 0 and 1 give the ray's points on the near and the far plane. Rows count
        // from the bottom, so y = 235 lies near the upper edge of the 240 rows.
        const Vector3d a = camera.unproject(x, y, 0.0);
        const Vector3d b = camera.unproject(x, y, 1.0);
        const Vector3d d = (b - a).normalized();
        // With d of unit length, |a + t d| = r becomes t² + 2 t (a·d) + |a|² - r² = 0, whose roots
        // are -half ± sqrt(disc). Without the normalization the leading coefficient would not be 1
        // and the formula would not hold.
        const double r = kRadius + kTerrain;
        const double half = a.dot(d);
        const double disc = half * half - (a.lengthSquared() - r * r);
        // The smaller root is where the ray enters the sphere, the side facing the eye. It has to
        // be positive, or the sphere lies behind the start. The test of disc comes first so that
        // no root of a negative number is taken.
        hit = disc >= 0.0 && -half - std::sqrt(disc) > 0.0;
        if (!hit)
            return Vector3f(-1, -1, -1); // nothing the tools may keep
        // The computation stays in double until the end. Floats between about 4.2 and 8.4 million
        // are 0.5 apart, so the returned point can be off by a fraction of a metre, which the 1 m
        // tolerances of the tests allow for.
        const Vector3d p = a + d * (-half - std::sqrt(disc));
        return Vector3f(float(p.x), float(p.y), float(p.z));
    }
    Vector3f projectOf(const Vector3f& p) const
    {
        const Vector3d w = camera.projectToWindow(Vector3d(p.x, p.y, p.z));
        return Vector3f(float(w.x), float(w.y), float(w.z));
    }
    // The pick for pixels that must lie on the terrain. A miss fails the test but doesn't stop it,
    // and the caller then gets the (-1, -1, -1) of pickAt.
    Vector3f ground(int x, int y) const
    {
        bool hit = false;
        const Vector3f p = pickAt(x, y, hit);
        EXPECT_TRUE(hit) << x << ", " << y;
        return p;
    }
    // The distance to the sphere's centre less the radius, so a picked point gives about 500, not
    // 0.
    static double heightOf(const Vector3f& p) { return Vector3d(p.x, p.y, p.z).length() - kRadius; }

    // The terrain is equally high everywhere, so the position is ignored. The counter lets a test
    // prove that the tool really asked for the height.
    float heightAt(float, float)
    {
        ++heightCalls;
        return float(kTerrain);
    }
    void pathChanged(const PointList& points, bool finished) { hookCalls.push_back({ points, finished }); }
    // A path laid over the terrain: for this test the points themselves.
    void drape(const PointList& points, PointList& out, bool)
    {
        // Paths of fewer than two points have no segment and give an empty result, whatever out
        // held before.
        out.clear();
        if (points.size() >= 2)
            out = points;
    }

    // The lambdas read the camera at the time of the event, so a test may move the camera between
    // two events. A state of 0 means no button held and no modifier, so drags must pass LeftHeld
    // themselves.
    void send(tools::Tool& tool, int type, int button, int x, int y, int state = 0)
    {
        tool.handleMouseEvent(
            type, button, x, y, state, [this](int px, int py, bool& hit) { return pickAt(px, py, hit); },
            [this](const Vector3f& p) { return projectOf(p); });
    }
    void click(tools::Tool& tool, int button, int x, int y)
    {
        send(tool, MouseEvent::Press, button, x, y);
        send(tool, MouseEvent::Release, button, x, y);
    }

    // Holds the points by value, so that a record keeps the path as it was reported while the tool
    // goes on changing its own.
    struct HookCall {
        PointList points;
        bool finished;
    };
    Camera camera;
    std::vector<HookCall> hookCalls;
    int heightCalls = 0;
};

// ---- creation ----

TEST_F(PathToolsTest, ThePickSeesSkyAboveAndTerrainBelow)
{
    // Starts as true, so that the false below must come from the pick.
    bool hit = true;
    pickAt(160, 235, hit);
    EXPECT_FALSE(hit);
    const Vector3f p = ground(160, 60);
    EXPECT_NEAR(heightOf(p), kTerrain, 1.0);
    const Vector3f w = projectOf(p);
    EXPECT_NEAR(w.x, 160.0, 0.01);
    EXPECT_NEAR(w.y, 60.0, 0.01);
}

// A press that misses the terrain must leave no trace: no point, no signal, no hook call. The move
// that follows shows that the tool did not begin a path unnoticed.
TEST_F(PathToolsTest, CreationPressOverTheSkyStaysIdle)
{
    tools::PathCreationTool tool(false);
    tool.activate();
    int changes = 0;
    struct Counter {
        int& n;
        void count(tools::Tool*) { ++n; }
    } counter { changes };
    tool.changed.connect(&counter, &Counter::count);

    send(tool, MouseEvent::Press, MouseEvent::Left, 160, 235);
    EXPECT_FALSE(tool.creating);
    EXPECT_TRUE(tool.points.empty()) << "no point of a missed pick is kept";
    EXPECT_TRUE(hookCalls.empty());
    EXPECT_EQ(changes, 0);
    // A move over the terrain while idle does nothing.
    send(tool, MouseEvent::Move, 0, 160, 60);
    EXPECT_TRUE(tool.points.empty());

    // The next press over the terrain starts with two equal points.
    send(tool, MouseEvent::Press, MouseEvent::Left, 160, 60);
    EXPECT_TRUE(tool.creating);
    ASSERT_EQ(tool.points.size(), 2u);
    // The first entry is the fixed start, the second the moving point that follows the mouse; they
    // are equal until the first move.
    EXPECT_EQ(tool.points[0], tool.points[1]);
    EXPECT_EQ(tool.points[0], ground(160, 60));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(hookCalls.empty()) << "the first press calls no hook";
    // The counter is destroyed before the tool, being declared after it, so the connection is cut
    // while both exist.
    tool.changed.disconnect(&counter, &Counter::count);
}

TEST_F(PathToolsTest, CreationRightReleaseRemovesTheLastFixedPoint)
{
    tools::PathCreationTool tool(false);
    tool.activate();
    click(tool, MouseEvent::Left, 80, 60);
    // Two entries (start and moving point): a right release changes nothing.
    send(tool, MouseEvent::Move, 0, 120, 70);
    send(tool, MouseEvent::Release, MouseEvent::Right, 120, 70);
    ASSERT_EQ(tool.points.size(), 2u);
    EXPECT_EQ(tool.points[1], ground(120, 70));

    // This click fixes (120, 70) and adds a new moving point: start, (120, 70), moving. The right
    // release then takes out the middle entry, not the last one, which still belongs to the mouse.
    click(tool, MouseEvent::Left, 120, 70);
    send(tool, MouseEvent::Move, 0, 200, 50);
    ASSERT_EQ(tool.points.size(), 3u);
    const std::size_t callsBefore = hookCalls.size();
    send(tool, MouseEvent::Release, MouseEvent::Right, 200, 50);
    ASSERT_EQ(tool.points.size(), 2u);
    EXPECT_EQ(tool.points[0], ground(80, 60));
    EXPECT_EQ(tool.points[1], ground(200, 50)) << "the moving point stays";
    ASSERT_EQ(hookCalls.size(), callsBefore + 1);
    EXPECT_FALSE(hookCalls.back().finished);
    // Left and middle releases do nothing.
    send(tool, MouseEvent::Release, MouseEvent::Left, 200, 50);
    send(tool, MouseEvent::Release, MouseEvent::Middle, 200, 50);
    EXPECT_EQ(tool.points.size(), 2u);
}

// The first click gives start and moving point, the second fixes another, which makes three
// entries. Over the sky there is no ground point to follow, so the moving entry takes the last
// fixed one rather than the (-1, -1, -1) of the missed pick.
TEST_F(PathToolsTest, CreationMoveOverTheSkyTakesTheLastFixedPoint)
{
    tools::PathCreationTool tool(false);
    tool.activate();
    click(tool, MouseEvent::Left, 80, 60);
    click(tool, MouseEvent::Left, 80, 60);
    send(tool, MouseEvent::Move, 0, 100, 235);
    ASSERT_EQ(tool.points.size(), 3u);
    EXPECT_EQ(tool.points[2], tool.points[1]);
}

// The toolkit sends a full click before the double click, so the end point arrives twice. With A =
// (80, 60) and B = (200, 50) the entries go from A, A over A, B to A, B, B after the click; the
// double click has to leave A, B.
TEST_F(PathToolsTest, CreationDoubleClickEndsThePath)
{
    tools::PathCreationTool tool(false);
    tool.activate();
    int finished = 0;
    struct Counter {
        int& n;
        void count(tools::Tool*) { ++n; }
    } counter { finished };
    tool.finished.connect(&counter, &Counter::count);

    click(tool, MouseEvent::Left, 80, 60);
    send(tool, MouseEvent::Move, 0, 200, 50);
    // A double click as the toolkit delivers it: press, release, double click, release.
    click(tool, MouseEvent::Left, 200, 50);
    send(tool, MouseEvent::DoubleClick, MouseEvent::Left, 200, 50);
    send(tool, MouseEvent::Release, MouseEvent::Left, 200, 50);
    EXPECT_FALSE(tool.creating);
    ASSERT_EQ(tool.points.size(), 2u);
    EXPECT_EQ(tool.points[0], ground(80, 60));
    EXPECT_EQ(tool.points[1], ground(200, 50)) << "the path ends where the double click was";
    EXPECT_EQ(finished, 1);
    ASSERT_FALSE(hookCalls.empty());
    EXPECT_TRUE(hookCalls.back().finished);
    EXPECT_EQ(hookCalls.back().points, tool.points);

    // A double click without a path is no measurement: nothing is
    // reported, so the last path and its length stay; drawing goes on.
    tool.activate();
    // Drops the records of the first path, so that the checks for an empty list below speak only
    // of the double clicks that follow.
    hookCalls.clear();
    send(tool, MouseEvent::DoubleClick, MouseEvent::Left, 160, 60);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(hookCalls.empty());
    // Nor is a double click whose own first press began a path of one point.
    click(tool, MouseEvent::Left, 160, 60);
    // The click has just put in two equal entries, which make one place and no length. The double
    // click therefore discards them and ends drawing without a signal or a hook call.
    send(tool, MouseEvent::DoubleClick, MouseEvent::Left, 160, 60);
    send(tool, MouseEvent::Release, MouseEvent::Left, 160, 60);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(hookCalls.empty());
    EXPECT_TRUE(tool.points.empty());
    EXPECT_FALSE(tool.creating);
    // A right double click is nothing.
    send(tool, MouseEvent::DoubleClick, MouseEvent::Right, 160, 60);
    EXPECT_EQ(finished, 1);
    tool.finished.disconnect(&counter, &Counter::count);
}

// The port can replace the path while it is being drawn. After that the list is empty although a
// click had begun a path, so a move must not reach for a last point, and the next press has to
// begin again with two entries.
TEST_F(PathToolsTest, CreationPathEmptiedThroughThePortStartsAnew)
{
    tools::PathCreationTool tool(false);
    tools::PathCreationTool empty(false);
    tool.activate();
    click(tool, MouseEvent::Left, 80, 60);
    ASSERT_TRUE(tool.creating);
    empty.outputPort()->sendData(tool.inputPort());
    ASSERT_TRUE(tool.points.empty());
    send(tool, MouseEvent::Move, 0, 120, 60);
    send(tool, MouseEvent::Press, MouseEvent::Left, 160, 60);
    ASSERT_EQ(tool.points.size(), 2u);
    EXPECT_EQ(tool.points[0], ground(160, 60));
}

// Distance counts from the last sample, not from the last event. From 100, columns 101 and 102
// only shift the moving point; 103 is three pixels off and becomes the new sample. From there 104
// and 105 are too near and 106 adds the fourth entry.
TEST_F(PathToolsTest, FreehandAddsAPointPastTwoPixels)
{
    tools::PathCreationTool tool(true);
    tool.activate();
    send(tool, MouseEvent::Press, MouseEvent::Left, 100, 60);
    const int held = MouseEvent::LeftHeld;
    const struct {
        int x;
        std::size_t count; // entries after the move
    } steps[] = { { 101, 2 }, { 102, 2 }, { 103, 3 }, { 104, 3 }, { 105, 3 }, { 106, 4 } };
    for (const auto& step : steps) {
        send(tool, MouseEvent::Move, 0, step.x, 60, held);
        EXPECT_EQ(tool.points.size(), step.count) << step.x;
        EXPECT_EQ(tool.points.back(), ground(step.x, 60)) << step.x;
    }
    EXPECT_EQ(tool.lastSampleX, 106);
    // Without the button held the freehand tool follows like the other.
    send(tool, MouseEvent::Move, 0, 140, 60);
    EXPECT_EQ(tool.points.size(), 4u);
}

// Unlike the plain move over the sky, which falls back on the last fixed point, a freehand drag
// that leaves the terrain changes nothing at all.
TEST_F(PathToolsTest, FreehandDragOverTheSkyKeepsTheMovingPoint)
{
    tools::PathCreationTool tool(true);
    tool.activate();
    send(tool, MouseEvent::Press, MouseEvent::Left, 100, 60);
    send(tool, MouseEvent::Move, 0, 101, 61, MouseEvent::LeftHeld);
    const PointList before = tool.points;
    send(tool, MouseEvent::Move, 0, 120, 235, MouseEvent::LeftHeld);
    EXPECT_EQ(tool.points, before);
}

// ---- editing ----

class PathEditingTest : public PathToolsTest {
protected:
    // A path of three points along the row 60, selected none.
    void start(tools::PathEditingTool& tool, std::vector<int> columns = { 80, 160, 240 })
    {
        // Clearing first lets a test call this repeatedly on one tool, as the table tests do for
        // each case.
        tool.points.clear();
        for (int x : columns)
            tool.points.push_back(ground(x, 60));
        // The points are written straight into the member instead of arriving through the port, so
        // the flag is set by hand. It has to be set before activate, after which the tests rely on
        // surfacePoints matching the path.
        tool.pointsChanged = true;
        tool.activate();
    }
};

// Follows one drag from press to release. The checks show mode 0 at rest and 1 while a point is
// dragged, with cursor kind 7 away from the points and 4 on one.
TEST_F(PathEditingTest, SelectWithinThreePixelsAndDragWithTheOffset)
{
    tools::PathEditingTool tool(false);
    start(tool);
    EXPECT_EQ(tool.cursor().kind, 7u);
    // Four pixels away: not hit (and with no selection nothing else happens).
    send(tool, MouseEvent::Press, MouseEvent::Left, 84, 60);
    EXPECT_EQ(tool.selected, -1);
    EXPECT_EQ(tool.mode, 0);
    EXPECT_EQ(tool.points.size(), 3u);

    // Two columns and one row beside the point at (80, 60) make a distance of about 2.2 pixels,
    // inside the limit of three.
    send(tool, MouseEvent::Press, MouseEvent::Left, 82, 61);
    EXPECT_EQ(tool.selected, 0);
    EXPECT_EQ(tool.mode, 1);
    EXPECT_EQ(tool.cursor().kind, 4u);
    const Vector3f s = projectOf(tool.surfacePoints[0]);
    // The offset is cut to whole pixels, so a projection a hair above 80 gives 1 instead of 2.
    // This is why the checks after the move allow a difference of one pixel.
    EXPECT_EQ(tool.dragOffsetX, int(82.0f - s.x));
    EXPECT_EQ(tool.dragOffsetY, int(61.0f - s.y));

    send(tool, MouseEvent::Move, 0, 112, 71, MouseEvent::LeftHeld);
    // The mouse position less the offset is picked, not the mouse position itself. With offsets of
    // 2 and 1 the point lands on the ground at (110, 70), and it doesn't jump to the mouse when
    // the drag begins.
    EXPECT_EQ(tool.points[0], ground(112 - tool.dragOffsetX, 71 - tool.dragOffsetY));
    const Vector3f w = projectOf(tool.points[0]);
    EXPECT_NEAR(112 - w.x, 82 - s.x, 1.0) << "the offset to the mouse is kept";
    EXPECT_NEAR(71 - w.y, 61 - s.y, 1.0);
    // A drag over the sky leaves the point.
    const Vector3f kept = tool.points[0];
    send(tool, MouseEvent::Move, 0, 112, 235, MouseEvent::LeftHeld);
    EXPECT_EQ(tool.points[0], kept);

    send(tool, MouseEvent::Release, MouseEvent::Left, 112, 71);
    EXPECT_EQ(tool.mode, 0);
    EXPECT_EQ(tool.cursor().kind, 7u);
    EXPECT_EQ(tool.selected, 0) << "the selection stays";
}

TEST_F(PathEditingTest, HoverShowsThePointingHandOverAPoint)
{
    tools::PathEditingTool tool(false);
    start(tool);
    send(tool, MouseEvent::Move, 0, 161, 61);
    EXPECT_EQ(tool.cursor().kind, 4u);
    send(tool, MouseEvent::Move, 0, 170, 61);
    EXPECT_EQ(tool.cursor().kind, 7u);
    // With a modifier held hovering changes nothing.
    send(tool, MouseEvent::Move, 0, 161, 61, MouseEvent::Control);
    EXPECT_EQ(tool.cursor().kind, 7u);
}

TEST_F(PathEditingTest, ControlDragMovesAlongTheVerticalNeverBelowTheTerrain)
{
    tools::PathEditingTool tool(false);
    start(tool);
    send(tool, MouseEvent::Press, MouseEvent::Left, 160, 60);
    ASSERT_EQ(tool.selected, 1);
    const Datum datum = Datum::sphere(kRadius);
    const GeodCoordd before = datum.toGeodetic(Vector3d(tool.points[1].x, tool.points[1].y, tool.points[1].z));
    const int lift = MouseEvent::LeftHeld | MouseEvent::Control;

    send(tool, MouseEvent::Move, 0, 160, 100, lift);
    const Vector3f up = tool.points[1];
    EXPECT_GT(heightOf(up), kTerrain + 50.0) << "40 pixels up";
    const GeodCoordd moved = datum.toGeodetic(Vector3d(up.x, up.y, up.z));
    // 1e-5 degrees are about 1.1 m on the ground, enough for the rounding of the float coordinates
    // but not for a sideways move.
    EXPECT_NEAR(moved.lat, before.lat, 1e-5);
    EXPECT_NEAR(moved.lon, before.lon, 1e-5);
    EXPECT_EQ(tool.surfacePoints[1], up);
    // The point is at the mouse's height on screen.
    EXPECT_NEAR(projectOf(up).y, 100.0, 4.0);

    // Row 20 is below the row 60 where the point began, so following the mouse would take it under
    // the ground; the terrain height stops it.
    send(tool, MouseEvent::Move, 0, 160, 20, lift);
    EXPECT_NEAR(heightOf(tool.points[1]), kTerrain, 1.0) << "clamped to the terrain";
    EXPECT_GT(heightCalls, 0);
}

TEST_F(PathEditingTest, WithoutAHeightHookPointsStayUnclamped)
{
    // Has to come before start, because activating the tool already computes the surface points.
    // Without a height they equal the path, and the same downward drag as in the test before goes
    // on below 450 m.
    tools::PathTool::terrainHeightHook.set(nullptr, false);
    tools::PathEditingTool tool(false);
    start(tool);
    EXPECT_EQ(tool.surfacePoints, tool.points);
    send(tool, MouseEvent::Press, MouseEvent::Left, 160, 60);
    EXPECT_NO_THROW(send(tool, MouseEvent::Move, 0, 160, 20, MouseEvent::LeftHeld | MouseEvent::Control));
    EXPECT_LT(heightOf(tool.points[1]), kTerrain - 50.0) << "no terrain to stop it";
}

// Seen from straight above, the point's vertical shrinks to a single spot on the screen, so moving
// the mouse says nothing about height. The drag must then leave the point as it is and not produce
// infinite or NaN coordinates.
TEST_F(PathEditingTest, ControlDragLookingStraightDownChangesNothing)
{
    tools::PathEditingTool tool(false);
    tool.points = { ground(160, 120), ground(200, 120) };
    lookDown();
    // The first point under the middle of the view.
    const Datum datum = Datum::sphere(kRadius);
    tool.points[0] = Vector3f(datum.toCartesian(GeodCoordf(46.5f, 11.3f), float(kTerrain)));
    // Picked again, because the point taken above belongs to the camera before lookDown.
    tool.points[1] = ground(200, 120);
    tool.pointsChanged = true;
    tool.activate();
    const Vector3f s = projectOf(tool.points[0]);
    ASSERT_NEAR(s.x, 160.0, 1.0);
    // Presses where the point really projects, since its float coordinates may put it slightly off
    // the middle of the view.
    send(tool, MouseEvent::Press, MouseEvent::Left, int(std::lround(s.x)), int(std::lround(s.y)));
    ASSERT_EQ(tool.selected, 0);
    const PointList before = tool.points;
    send(tool, MouseEvent::Move, 0, 160, 200, MouseEvent::LeftHeld | MouseEvent::Control);
    EXPECT_EQ(tool.points, before);
    for (const Vector3f& p : tool.points)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

TEST_F(PathEditingTest, RightClickDeletesFromThreePointsOnly)
{
    tools::PathEditingTool tool(false);
    start(tool);
    click(tool, MouseEvent::Left, 240, 60);
    ASSERT_EQ(tool.selected, 2);
    const Vector3f selectedPoint = tool.points[2];
    click(tool, MouseEvent::Right, 80, 60);
    ASSERT_EQ(tool.points.size(), 2u);
    EXPECT_EQ(tool.surfacePoints.size(), 2u);
    // Removing index 0 shifts the later points down, so the selection goes from 2 to 1 to stay on
    // the same point.
    EXPECT_EQ(tool.selected, 1);
    EXPECT_EQ(tool.points[1], selectedPoint) << "the selection stays on its point";
    // Two points: a right click on a point does nothing.
    click(tool, MouseEvent::Right, 160, 60);
    EXPECT_EQ(tool.points.size(), 2u);
    // Deleting the selected first point leaves no selection.
    start(tool);
    click(tool, MouseEvent::Left, 80, 60);
    click(tool, MouseEvent::Right, 80, 60);
    EXPECT_EQ(tool.points.size(), 2u);
    EXPECT_EQ(tool.selected, -1);
}

// New points join only at the ends. In front of the first point the new one takes index 0 and the
// selection; behind the last one it takes index 3. With the middle point selected the press far
// away changes neither path nor selection.
TEST_F(PathEditingTest, ExtensionOnlyAtASelectedEnd)
{
    tools::PathEditingTool tool(false);
    const struct {
        const char* name;
        int select; // pixel column of the point selected first
        std::size_t count; // points after a press far from the path
        int selectedAfter;
        int newAt; // index of the new point, -1 for none
    } cases[] = {
        { "first point: a new first point", 80, 4, 0, 0 },
        { "last point: appended", 240, 4, 3, 3 },
        { "middle point: nothing", 160, 3, 1, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(tool);
        click(tool, MouseEvent::Left, c.select, 60);
        click(tool, MouseEvent::Left, 160, 20);
        EXPECT_EQ(tool.points.size(), c.count);
        EXPECT_EQ(tool.surfacePoints.size(), c.count);
        EXPECT_EQ(tool.selected, c.selectedAfter);
        if (c.newAt >= 0) {
            EXPECT_EQ(tool.points[std::size_t(c.newAt)], ground(160, 20));
        }
    }
    // A right click beside the path removes the selected end point.
    start(tool);
    click(tool, MouseEvent::Left, 240, 60);
    // The minimum of three points applies to a right click on a point, not to one beside the path.
    // Here the path shrinks from three to two and then to one, and the selection moves to the
    // neighbour that remains.
    click(tool, MouseEvent::Right, 160, 20);
    EXPECT_EQ(tool.points.size(), 2u);
    EXPECT_EQ(tool.selected, 1);
    click(tool, MouseEvent::Left, 80, 60);
    click(tool, MouseEvent::Right, 160, 20);
    EXPECT_EQ(tool.points.size(), 1u);
    EXPECT_EQ(tool.selected, 0);
}

TEST_F(PathEditingTest, OnAnEmptyPathTheFirstPressAppendsAndSelects)
{
    tools::PathEditingTool tool(false);
    start(tool, {});
    click(tool, MouseEvent::Left, 160, 60);
    ASSERT_EQ(tool.points.size(), 1u);
    EXPECT_EQ(tool.selected, 0);
    EXPECT_EQ(tool.points[0], ground(160, 60));
}

TEST_F(PathEditingTest, InsertionOnASegmentWithinBothThresholds)
{
    // The cast makes the object's type match the class named in the member pointer, as this test
    // runs in a class derived from it.
    tools::PathTool::drapeHook.bind(static_cast<PathToolsTest*>(this), &PathToolsTest::drape);
    tools::PathEditingTool tool(false);
    // Both limits must hold at once. Row 70 is ten pixels off the path: within 100 pixels but too
    // far in world distance for 20, and outside 5 pixels even with 100000. The index is the place
    // in the list, so a point on the first segment becomes 1 and on the second 2.
    const struct {
        const char* name;
        int x, y;
        int screenThreshold, worldThreshold;
        int insertedAt; // -1 for none
    } cases[] = {
        { "on the segment", 120, 60, 100, 20, 1 },
        { "on the second segment", 200, 60, 100, 20, 2 },
        { "beyond the world distance", 120, 70, 100, 20, -1 },
        { "beyond the screen distance", 120, 70, 5, 100000, -1 },
        { "within both when widened", 120, 70, 100, 100000, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools::pathToolSettings().pointCreationThreshold = c.screenThreshold;
        tools::pathToolSettings().pointCreationThresholdWorld = c.worldThreshold;
        start(tool);
        send(tool, MouseEvent::Press, MouseEvent::Left, c.x, c.y);
        if (c.insertedAt < 0) {
            EXPECT_EQ(tool.points.size(), 3u);
            EXPECT_EQ(tool.mode, 0);
            continue;
        }
        ASSERT_EQ(tool.points.size(), 4u);
        EXPECT_EQ(tool.points[std::size_t(c.insertedAt)], ground(c.x, c.y));
        EXPECT_EQ(tool.selected, c.insertedAt);
        EXPECT_EQ(tool.mode, 1) << "the new point is dragged at once";
        // Ends the drag that the insertion began, so the next case starts from mode 0.
        send(tool, MouseEvent::Release, MouseEvent::Left, c.x, c.y);
    }
    // Without the drape hook the end rules apply.
    tools::PathTool::drapeHook.set(nullptr, false);
    // Back to the default thresholds, so that the missing draping hook, not a limit left over from
    // the table, is what prevents the insertion.
    tools::pathToolSettings() = tools::PathToolSettings();
    start(tool);
    send(tool, MouseEvent::Press, MouseEvent::Left, 120, 60);
    EXPECT_EQ(tool.points.size(), 3u);
}

TEST_F(PathEditingTest, ClosestSegmentSkipsWhatTheQueryDoesNotProjectOnto)
{
    double distance = 0;
    // The repeated point makes segment 1 zero long, with no direction to project onto. (5, 2)
    // falls on segment 0 at distance 2 and on segment 2 at 5, so 0 wins. (11, 5) lies past the end
    // of segment 0 and meets only segment 2.
    const PointList line { Vector3f(0, 0, 0), Vector3f(10, 0, 0), Vector3f(10, 0, 0), Vector3f(10, 10, 0) };
    EXPECT_EQ(tools::PathEditingTool::closestSegment(line, Vector3f(5, 2, 0), false, distance), 0);
    EXPECT_DOUBLE_EQ(distance, 2.0);
    EXPECT_EQ(tools::PathEditingTool::closestSegment(line, Vector3f(11, 5, 0), false, distance), 2);
    EXPECT_DOUBLE_EQ(distance, 1.0);
    // This query lies before the start of both real segments. Index and distance both become -1,
    // so the distance must not be read as a length without checking the index.
    EXPECT_EQ(tools::PathEditingTool::closestSegment(line, Vector3f(-3, -1, 0), false, distance), -1);
    EXPECT_EQ(distance, -1.0);
    EXPECT_EQ(tools::PathEditingTool::closestSegment({ Vector3f() }, Vector3f(), false, distance), -1);
}

// Here the selected point is the last one, yet the press inserts before it instead of appending as
// the plain tool does. Each sample pushes it one further, 2, 3, 4, 5, so the new points stay in
// drawing order: (200, 40), (203, 40), (206, 40).
TEST_F(PathEditingTest, FreehandInsertionBeforeTheSelectedPoint)
{
    tools::PathEditingTool tool(true);
    start(tool);
    click(tool, MouseEvent::Left, 240, 60);
    ASSERT_EQ(tool.selected, 2);
    const Vector3f selectedPoint = tool.points[2];
    send(tool, MouseEvent::Press, MouseEvent::Left, 200, 40);
    EXPECT_EQ(tool.mode, 2);
    ASSERT_EQ(tool.points.size(), 4u);
    EXPECT_EQ(tool.selected, 3);
    const int held = MouseEvent::LeftHeld;
    send(tool, MouseEvent::Move, 0, 201, 41, held); // 2 squared pixels: nothing
    EXPECT_EQ(tool.points.size(), 4u);
    send(tool, MouseEvent::Move, 0, 203, 40, held); // 9: a point
    EXPECT_EQ(tool.points.size(), 5u);
    send(tool, MouseEvent::Move, 0, 204, 41, held); // 2 from the last: nothing
    send(tool, MouseEvent::Move, 0, 206, 40, held);
    ASSERT_EQ(tool.points.size(), 6u);
    EXPECT_EQ(tool.selected, 5);
    EXPECT_EQ(tool.points[5], selectedPoint) << "the inserted points come before it";
    EXPECT_EQ(tool.points[2], ground(200, 40));
    EXPECT_EQ(tool.points[4], ground(206, 40));
    send(tool, MouseEvent::Release, MouseEvent::Left, 206, 40);
    EXPECT_EQ(tool.mode, 0);
    // Without a selection a press beside the path does nothing.
    start(tool);
    send(tool, MouseEvent::Press, MouseEvent::Left, 200, 40);
    EXPECT_EQ(tool.points.size(), 3u);
}

// One point lies 300 m under the terrain of 500 m, the other 400 m above it. Only the first is
// lifted in surfacePoints; the second must come through exactly equal.
TEST_F(PathEditingTest, SurfacePointsNeverBelowTheTerrain)
{
    tools::PathEditingTool tool(false);
    const Datum datum = Datum::sphere(kRadius);
    tool.points = { Vector3f(datum.toCartesian(GeodCoordf(46.6f, 11.3f), 200.0f)),
        Vector3f(datum.toCartesian(GeodCoordf(46.6f, 11.31f), 900.0f)) };
    tool.pointsChanged = true;
    tool.activate();
    ASSERT_EQ(tool.surfacePoints.size(), 2u);
    EXPECT_NEAR(heightOf(tool.surfacePoints[0]), kTerrain, 1.0) << "raised onto the terrain";
    EXPECT_EQ(tool.surfacePoints[1], tool.points[1]) << "above the terrain it stays";
    ASSERT_FALSE(hookCalls.empty()) << "activation reports the path";
    EXPECT_FALSE(hookCalls.back().finished);
    // A double click ends the tool, leaving the path.
    send(tool, MouseEvent::DoubleClick, MouseEvent::Left, 10, 10);
    EXPECT_TRUE(hookCalls.back().finished);
    EXPECT_EQ(tool.points.size(), 2u);
}

} // namespace
