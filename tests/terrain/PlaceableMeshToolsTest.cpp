// The placed-model tools as the registry drives them, with the picks and
// projections of a scripted view: the screen shows the model's local east
// as x and its local up as y (two pixels a metre), the model's position at
// (160, 120). The model stands at latitude and longitude 0, where its
// position and vertical are exact in single precision, so that the tools'
// arithmetic is seen without the rounding of world points.
#include "engine/geo/Datum.h"
#include "engine/mesh/PlaceableMesh.h"
#include "terrain/widget/tools/PlaceableMeshTool.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

namespace {

using tools::MouseEvent;

const GeodCoordd kModelPlace(0.0, 0.0);
constexpr double kModelHeight = 1500.0;
constexpr float kPixelsPerMetre = 2.0f;
constexpr float kCentreX = 160.0f;
constexpr float kCentreY = 120.0f;

// A side view through the model's first position.
struct SideView {
    SideView()
    {
        const Datum& datum = Datum::defaultDatum();
        origin = datum.toCartesian(kModelPlace, kModelHeight);
        east = datum.eastVector(kModelPlace.lat, kModelPlace.lon);
        up = datum.upVector(kModelPlace.lat, kModelPlace.lon);
    }
    Vector3f project(const Vector3f& point) const
    {
        const Vector3d d = Vector3d(point.x, point.y, point.z) - origin;
        return Vector3f(
            kCentreX + kPixelsPerMetre * float(d.dot(east)), kCentreY + kPixelsPerMetre * float(d.dot(up)), 0.5f);
    }
    Vector3d origin, east, up;
};

class PlaceableMeshTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = std::make_shared<PlaceableMesh>(kModelPlace, kModelHeight, 1);
        for (tools::PlaceableMeshTool* tool :
            { (tools::PlaceableMeshTool*)move, (tools::PlaceableMeshTool*)rotate, (tools::PlaceableMeshTool*)scale }) {
            ASSERT_TRUE(registry().add(tool));
            tool->setMesh(model);
        }
        project = [this](const Vector3f& p) { return view.project(p); };
        pick = [this](int, int, bool& hit) {
            hit = pickHits;
            return pickResult;
        };
    }
    void TearDown() override
    {
        registry().deactivate();
        registry().remove(move);
        registry().remove(rotate);
        registry().remove(scale);
    }
    static tools::ToolRegistry& registry() { return tools::ToolRegistry::instance(); }

    void send(tools::Tool* tool, int type, int button, float x, float y, int state = 0)
    {
        tool->handleMouseEvent(type, button, int(x), int(y), state, pick, project);
    }

    SideView view;
    std::shared_ptr<PlaceableMesh> model;
    int changes = 0;
    tools::MovePlaceableMeshTool* move = new tools::MovePlaceableMeshTool([this] { ++changes; });
    tools::RotatePlaceableMeshTool* rotate = new tools::RotatePlaceableMeshTool([this] { ++changes; });
    tools::ScalePlaceableMeshTool* scale = new tools::ScalePlaceableMeshTool([this] { ++changes; });
    tools::PickFunction pick;
    tools::ProjectFunction project;
    bool pickHits = true;
    Vector3f pickResult;
};

TEST_F(PlaceableMeshTools, NamesAndTheMouse)
{
    EXPECT_EQ(move->name(), "Modell bewegen");
    EXPECT_EQ(rotate->name(), "Modell rotieren");
    EXPECT_EQ(scale->name(), "Modell skalieren");
    EXPECT_EQ(move->description(), "<Modell bewegen Beschreibung>");
    EXPECT_EQ(rotate->description(), "<Modell rotieren Beschreibung>");
    EXPECT_EQ(scale->description(), "<Modell skalieren Beschreibung>");
    for (tools::PlaceableMeshTool* tool :
        { (tools::PlaceableMeshTool*)move, (tools::PlaceableMeshTool*)rotate, (tools::PlaceableMeshTool*)scale }) {
        EXPECT_TRUE(tool->wantsMouseEvents()) << tool->name();
        EXPECT_TRUE(tool->isExclusive()) << tool->name();
        EXPECT_EQ(tool->cursor().kind, 1u) << tool->name();
    }
}

TEST_F(PlaceableMeshTools, TheModelFollowsTheTerrainUntilAButtonIsReleased)
{
    move->activateSelf();
    ASSERT_TRUE(move->isActiveTool());
    const GeodCoordd target(0.01, -0.02);
    pickResult = Vector3f(Datum::defaultDatum().toCartesian(target, 1234.0));

    // No button held: the model goes to the terrain point under the cursor.
    send(move, MouseEvent::Move, 0, 10, 10);
    EXPECT_NEAR(model->getPosition().lat, target.lat, 1e-5);
    EXPECT_NEAR(model->getPosition().lon, target.lon, 1e-5);
    EXPECT_NEAR(model->getHeight(), 1234.0, 1.0);
    EXPECT_EQ(changes, 1);

    // A pick that misses leaves it there; presses change nothing.
    pickHits = false;
    pickResult = Vector3f();
    send(move, MouseEvent::Move, 0, 20, 20);
    send(move, MouseEvent::Press, MouseEvent::Left, 20, 20, MouseEvent::LeftHeld);
    EXPECT_NEAR(model->getPosition().lat, target.lat, 1e-5);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(move->isActiveTool());

    // Either release ends the tool; afterwards positions are not applied.
    for (int button : { int(MouseEvent::Left), int(MouseEvent::Right) }) {
        move->activateSelf();
        send(move, MouseEvent::Release, MouseEvent::Middle, 0, 0);
        EXPECT_TRUE(move->isActiveTool());
        send(move, MouseEvent::Release, button, 0, 0);
        EXPECT_FALSE(move->isActiveTool()) << button;
        EXPECT_EQ(registry().activeTool, nullptr);
    }
    move->applyPosition(kModelPlace, 99.0);
    EXPECT_NEAR(model->getHeight(), 1234.0, 1.0);
    EXPECT_EQ(changes, 1);
}

TEST_F(PlaceableMeshTools, ControlChangesOnlyTheHeight)
{
    move->activateSelf();
    // 50 pixels above the model on screen: 25 m up; then 30 pixels below
    // its new place: 15 m down. Sideways offsets do not count.
    send(move, MouseEvent::Move, 0, kCentreX + 40, kCentreY + 50, MouseEvent::Control);
    EXPECT_EQ(model->getPosition(), kModelPlace);
    EXPECT_NEAR(model->getHeight(), kModelHeight + 25.0, 0.01);
    const float now = view.project(Vector3f(model->cartesianPosition())).y;
    send(move, MouseEvent::Move, 0, kCentreX - 70, now - 30, MouseEvent::Control | MouseEvent::LeftHeld);
    EXPECT_EQ(model->getPosition(), kModelPlace);
    EXPECT_NEAR(model->getHeight(), kModelHeight + 10.0, 0.01);
    EXPECT_EQ(changes, 2);
}

TEST_F(PlaceableMeshTools, ControlLookingStraightDownTheVerticalChangesNothing)
{
    move->activateSelf();
    // Every point lands on the same pixel: the vertical has no length on screen.
    project = [](const Vector3f&) { return Vector3f(kCentreX, kCentreY, 0.5f); };
    send(move, MouseEvent::Move, 0, kCentreX + 5, kCentreY + 50, MouseEvent::Control);
    EXPECT_EQ(model->getHeight(), kModelHeight);
    EXPECT_FALSE(std::isnan(model->getHeight()));
    EXPECT_EQ(changes, 0);
}

struct TurnCase {
    const char* name;
    float startYaw;
    float pressX, pressY; // relative to the model's screen position
    float moveX, moveY;
    float yaw;
};

class RotateTool : public PlaceableMeshTools, public ::testing::WithParamInterface<TurnCase> { };

TEST_P(RotateTool, TurnsByTheSweptAngle)
{
    const TurnCase& c = GetParam();
    model->setRotation(12.0f, -7.0f, c.startYaw);
    rotate->activateSelf();
    send(rotate, MouseEvent::Press, MouseEvent::Left, kCentreX + c.pressX, kCentreY + c.pressY, MouseEvent::LeftHeld);
    EXPECT_TRUE(rotate->isRotating());
    send(rotate, MouseEvent::Move, 0, kCentreX + c.moveX, kCentreY + c.moveY, MouseEvent::LeftHeld);
    EXPECT_NEAR(model->getRotation().z, c.yaw, 0.01f);
    // The first two angles are reset.
    EXPECT_EQ(model->getRotation().x, 0.0f);
    EXPECT_EQ(model->getRotation().y, 0.0f);
    EXPECT_EQ(changes, 1);
}

INSTANTIATE_TEST_SUITE_P(Turns, RotateTool,
    ::testing::Values(TurnCase { "QuarterCounterClockwise", 0, 100, 0, 0, 100, 90 },
        TurnCase { "QuarterClockwise", 30, 100, 0, 0, -100, -60 },
        TurnCase { "BeyondHalfWraps", 100, 100, 0, 0, 100, -170 },
        TurnCase { "BelowMinusHalfWraps", -150, 0, 100, 100, 0, 120 },
        TurnCase { "QuarterClockwiseFromBelow", 45, 0, -100, -100, 0, -45 }),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

TEST_F(PlaceableMeshTools, RotatingNeedsThePressAndEndsWithTheRightButton)
{
    rotate->activateSelf();
    // A move before any press turns nothing.
    send(rotate, MouseEvent::Move, 0, kCentreX, kCentreY + 100, MouseEvent::LeftHeld);
    EXPECT_EQ(changes, 0);
    send(rotate, MouseEvent::Press, MouseEvent::Left, kCentreX + 100, kCentreY, MouseEvent::LeftHeld);
    // On the model's own screen point there is no angle: nothing changes.
    send(rotate, MouseEvent::Move, 0, kCentreX, kCentreY, MouseEvent::LeftHeld);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(std::isnan(model->getRotation().z));
    // The left release stops turning, the tool stays.
    send(rotate, MouseEvent::Release, MouseEvent::Left, kCentreX, kCentreY + 100);
    EXPECT_FALSE(rotate->isRotating());
    send(rotate, MouseEvent::Move, 0, kCentreX, kCentreY + 100);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(rotate->isActiveTool());
    send(rotate, MouseEvent::Release, MouseEvent::Right, 0, 0);
    EXPECT_FALSE(rotate->isActiveTool());
}

// A model with a 2 x 4 x 4 box: its size is the box diagonal, 6 at scale 1.
void writeModelBox(const std::string& path)
{
    std::ofstream out(path);
    for (int i = 0; i < 8; ++i)
        out << "v " << ((i & 1) ? 1 : -1) << ' ' << ((i & 2) ? 2 : -2) << ' ' << ((i & 4) ? 2 : -2) << '\n';
    out << "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
}

TEST_F(PlaceableMeshTools, ScalingPutsHalfTheDiagonalAtTheMouseDistance)
{
    TempDir temp;
    writeModelBox(temp.file("box.obj"));
    model->load(temp.file("box.obj"));
    ASSERT_FLOAT_EQ(model->size(), 6.0f);
    scale->activateSelf();

    // 30 pixels from the model with the left button held: half the
    // diagonal becomes 30, whatever the scale was.
    send(scale, MouseEvent::Press, MouseEvent::Left, kCentreX + 30, kCentreY, MouseEvent::LeftHeld);
    EXPECT_NEAR(model->size(), 60.0f, 0.01f);
    EXPECT_NEAR(model->getScale().x, 10.0f, 1e-3f);
    send(scale, MouseEvent::Move, 0, kCentreX, kCentreY - 15, MouseEvent::LeftHeld);
    EXPECT_NEAR(model->size(), 30.0f, 0.01f);
    EXPECT_EQ(changes, 2);

    // Without the left button nothing changes.
    send(scale, MouseEvent::Move, 0, kCentreX + 90, kCentreY, 0);
    send(scale, MouseEvent::Move, 0, kCentreX + 90, kCentreY, MouseEvent::RightHeld);
    EXPECT_NEAR(model->size(), 30.0f, 0.01f);

    // On the model's screen position: the factor 0.01.
    const Vector3f before = model->getScale();
    send(scale, MouseEvent::Move, 0, kCentreX, kCentreY, MouseEvent::LeftHeld);
    EXPECT_NEAR(model->getScale().x, before.x * 0.01f, 1e-5f);
    EXPECT_NEAR(model->getScale().y, before.y * 0.01f, 1e-5f);
    EXPECT_NEAR(model->getScale().z, before.z * 0.01f, 1e-5f);

    send(scale, MouseEvent::Release, MouseEvent::Left, 0, 0);
    EXPECT_TRUE(scale->isActiveTool());
    send(scale, MouseEvent::Release, MouseEvent::Right, 0, 0);
    EXPECT_FALSE(scale->isActiveTool());
}

TEST_F(PlaceableMeshTools, DeselectingTheModelEndsOnlyTheActiveTool)
{
    move->activateSelf();
    // Another tool losing its model leaves the active one alone.
    rotate->setMesh(nullptr);
    EXPECT_TRUE(move->isActiveTool());
    move->setMesh(nullptr);
    EXPECT_EQ(registry().activeTool, nullptr);

    // Without a model every event is ignored.
    for (tools::PlaceableMeshTool* tool : { (tools::PlaceableMeshTool*)move, (tools::PlaceableMeshTool*)rotate }) {
        tool->activateSelf();
        send(tool, MouseEvent::Press, MouseEvent::Left, 300, 10, MouseEvent::LeftHeld);
        send(tool, MouseEvent::Move, 0, 10, 10, MouseEvent::LeftHeld | MouseEvent::Control);
        send(tool, MouseEvent::Release, MouseEvent::Right, 10, 10);
        EXPECT_TRUE(tool->isActiveTool()) << tool->name();
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model->getHeight(), kModelHeight);
    EXPECT_EQ(model->getRotation().z, 0.0f);
}

} // namespace
