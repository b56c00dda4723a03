// The chained tools as the registry and the engine widget drive them: the
// measuring chain starts a new path after every double click, the user-path
// chain hands the drawn points to its editing step, and a chain without
// steps stays idle. Picks land on a flat plane (window x, y -> world x, y).
#include "terrain/widget/tools/ChainedTool.h"
#include "terrain/widget/tools/DataPort.h"
#include "terrain/widget/tools/PathCreationTool.h"
#include "terrain/widget/tools/PathEditingTool.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "tests/terrain/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tools::MouseEvent;

// The registry is one object shared by the whole test program, so each test must leave it as it
// found it: no listeners of this fixture, no active tool, no tools. gtest builds a new fixture per
// test, so both lists start empty.
class ChainedTools : public ::testing::Test {
public:
    void SetUp() override
    {
        registry().toolFinished.connect(this, &ChainedTools::onFinished);
        registry().toolChanged.connect(this, &ChainedTools::onChanged);
    }
    // The listeners go first, so that ending the active tool and emptying the registry no longer
    // call into the fixture. The loop removes at index 0 and relies on the count dropping with
    // each removal.
    void TearDown() override
    {
        registry().toolFinished.disconnect(this, &ChainedTools::onFinished);
        registry().toolChanged.disconnect(this, &ChainedTools::onChanged);
        registry().deactivate();
        while (registry().count() > 0)
            registry().removeAt(0);
    }
    static tools::ToolRegistry& registry() { return tools::ToolRegistry::instance(); }

    void onFinished(tools::ToolRegistry*, tools::Tool* tool) { finishedBy.push_back(tool); }
    void onChanged(tools::ToolRegistry*, tools::Tool* tool) { changedBy.push_back(tool); }

    // The mouse over the plane: a left click at each point, then a double
    // click at the last.
    void click(tools::Tool& tool, int x, int y)
    {
        // Each pixel hits, so no click can miss: a click at 40, 50 yields the world point (40, 50,
        // 0).
        const tools::PickFunction pick = [](int px, int py, bool& hit) {
            hit = true;
            return Vector3f(float(px), float(py), 0.0f);
        };
        // Undoes the pick in x and y, so a drawn point projects back onto the pixel it was clicked
        // at. The depth is the same for all points.
        const tools::ProjectFunction project = [](const Vector3f& p) { return Vector3f(p.x, p.y, 0.5f); };
        // The button mask gives the state after the event: held on the press, zero on the release.
        // One click is therefore two events, which the last mouse test counts.
        tool.handleMouseEvent(MouseEvent::Press, MouseEvent::Left, x, y, MouseEvent::LeftHeld, pick, project);
        tool.handleMouseEvent(MouseEvent::Release, MouseEvent::Left, x, y, 0, pick, project);
    }
    // Sends the DoubleClick event alone, without a press or release before it.
    void doubleClick(tools::Tool& tool, int x, int y)
    {
        const tools::PickFunction pick = [](int px, int py, bool& hit) {
            hit = true;
            return Vector3f(float(px), float(py), 0.0f);
        };
        const tools::ProjectFunction project = [](const Vector3f& p) { return Vector3f(p.x, p.y, 0.5f); };
        tool.handleMouseEvent(MouseEvent::DoubleClick, MouseEvent::Left, x, y, MouseEvent::LeftHeld, pick, project);
    }
    // The list must not be empty, because its last point is read again for the double click. Three
    // points give three press and release pairs and then one DoubleClick at the third point, seven
    // events in all.
    void draw(tools::Tool& tool, const std::vector<std::pair<int, int>>& at)
    {
        for (const auto& p : at)
            click(tool, p.first, p.second);
        doubleClick(tool, at.back().first, at.back().second);
    }

    // Tools in the order they were reported. The tests use the pointers only to compare identity
    // and never reach through them.
    std::vector<tools::Tool*> finishedBy;
    std::vector<tools::Tool*> changedBy;
};

TEST_F(ChainedTools, AChainWithoutStepsStaysIdleAndDropsTheMouse)
{
    tools::ChainedTool chain("Leer", "", true);
    chain.activate();
    EXPECT_EQ(chain.runningIndex(), -1);
    EXPECT_EQ(chain.runningTool(), nullptr);
    EXPECT_EQ(chain.outputPort(), nullptr);
    EXPECT_EQ(chain.inputPort(), nullptr);
    EXPECT_EQ(chain.firstSubToolInputPort(), nullptr);
    EXPECT_EQ(chain.firstSubToolOutputPort(), nullptr);
    // The chain says it wants no mouse events, yet the next lines send some straight to it, past
    // any check a caller would make.
    EXPECT_FALSE(chain.wantsMouseEvents());
    click(chain, 10, 10); // dropped, no crash
    doubleClick(chain, 10, 10);
    EXPECT_EQ(chain.runningIndex(), -1);
}

TEST_F(ChainedTools, MeasuringFinishesOnceAtADoubleClickAndDrawsAgainFromAnEmptyPath)
{
    auto* measure = new tools::MeasureTool(false);
    ASSERT_TRUE(registry().add(measure));
    ASSERT_TRUE(registry().activateByName("Messen"));
    ASSERT_EQ(measure->runningIndex(), 0);
    auto* creation = dynamic_cast<tools::PathCreationTool*>(measure->runningTool());
    ASSERT_NE(creation, nullptr);
    // The cursor depends on the chain that holds the step: the same tool class shows kind 5 here
    // and kind 7 in the user-path chain.
    EXPECT_EQ(creation->ownCursor().kind, 5u);

    draw(*measure, { { 10, 10 }, { 40, 50 }, { 100, 50 } });
    ASSERT_EQ(finishedBy.size(), 1u);
    EXPECT_EQ(finishedBy[0], measure);
    EXPECT_EQ(registry().activeTool, measure) << "the chain stays active";
    // The very same step object runs again, so its points must have been emptied for the second
    // path to start clean.
    EXPECT_EQ(measure->runningTool(), creation) << "drawing starts again";
    EXPECT_TRUE(creation->points.empty());

    // A second path is measured the same way.
    draw(*measure, { { 0, 0 }, { 0, 30 } });
    EXPECT_EQ(finishedBy.size(), 2u);
    EXPECT_EQ(measure->runningIndex(), 0);
}

TEST_F(ChainedTools, AListenerThatEndsTheMeasuringOnFinishedIsNotOverruled)
{
    auto* measure = new tools::MeasureTool(false);
    ASSERT_TRUE(registry().add(measure));
    registry().activate(measure);
    // Ends the active tool from inside the chain's own finished signal, while the chain is still
    // handling the double click. A chain that restarted its first step regardless would have a
    // running tool again afterwards.
    struct Ender {
        void finished(tools::Tool*) { tools::ToolRegistry::instance().deactivate(); }
    } ender;
    measure->finished.connect(&ender, &Ender::finished);
    draw(*measure, { { 10, 10 }, { 40, 50 } });
    EXPECT_EQ(registry().activeTool, nullptr);
    EXPECT_EQ(measure->runningTool(), nullptr) << "no step runs in a chain the registry ended";
    // The listener is a local that dies at the end of the test, while the tool stays in the
    // registry until TearDown.
    measure->finished.disconnect(&ender, &Ender::finished);
}

TEST_F(ChainedTools, CreatingAUserPathHandsTheDrawnPointsToTheEditingStepThenFinishes)
{
    auto* chain = new tools::UserPathCreationTool(false);
    ASSERT_TRUE(registry().add(chain));
    ASSERT_TRUE(registry().activateByName("Benutzerpfad erzeugen"));
    auto* creation = dynamic_cast<tools::PathCreationTool*>(chain->runningTool());
    ASSERT_NE(creation, nullptr);
    EXPECT_EQ(creation->ownCursor().kind, 7u);

    draw(*chain, { { 10, 10 }, { 40, 50 }, { 100, 50 } });
    EXPECT_TRUE(finishedBy.empty()) << "the first double click only hands over";
    ASSERT_EQ(chain->runningIndex(), 1);
    auto* editing = dynamic_cast<tools::PathEditingTool*>(chain->runningTool());
    ASSERT_NE(editing, nullptr);
    EXPECT_EQ(editing->points, creation->points);
    ASSERT_FALSE(editing->points.empty());
    EXPECT_NE(&editing->points, &creation->points);
    // Guards the back() below, which needs at least one entry.
    ASSERT_FALSE(changedBy.empty());
    EXPECT_EQ(changedBy.back(), chain) << "the chain reports the hand-over as changed";

    // This double click reaches the editing step, the last one. The chain then finishes and its
    // index drops to -1, whereas the measuring chain goes back to 0.
    doubleClick(*chain, 100, 50);
    ASSERT_EQ(finishedBy.size(), 1u);
    EXPECT_EQ(finishedBy[0], chain);
    EXPECT_EQ(chain->runningIndex(), -1);
    EXPECT_EQ(chain->runningTool(), nullptr);
}

TEST_F(ChainedTools, ActivatingARunningChainAgainRestartsAtTheFirstStep)
{
    auto* chain = new tools::UserPathCreationTool(false);
    ASSERT_TRUE(registry().add(chain));
    registry().activate(chain);
    draw(*chain, { { 10, 10 }, { 40, 50 } });
    ASSERT_EQ(chain->runningIndex(), 1);
    // Activating the tool that is already active must not be a no-op: the chain stands at step 1
    // and has to return to 0.
    registry().activate(chain);
    EXPECT_EQ(chain->runningIndex(), 0);
    EXPECT_EQ(chain->runningTool(), chain->tools().front());
}

TEST_F(ChainedTools, EditingAUserPathWorksOnThePathPutIntoTheFirstPort)
{
    auto* chain = new tools::UserPathEditingTool(false);
    ASSERT_TRUE(registry().add(chain));
    // Never registered or activated; it only supplies a filled output port.
    tools::PathCreationTool source(false);
    source.points = { Vector3f(0, 0, 0), Vector3f(50, 0, 0), Vector3f(50, 50, 0) };
    // The path is sent before the chain is activated, so activation must not clear what already
    // lies in the first step's port.
    source.outputPort()->sendData(chain->firstSubToolInputPort());
    registry().activateByName("Benutzerpfad bearbeiten");
    auto* editing = dynamic_cast<tools::PathEditingTool*>(chain->runningTool());
    ASSERT_NE(editing, nullptr);
    EXPECT_EQ(editing->points, source.points);
    // Lands away from all three path points, the nearest being (50, 50).
    doubleClick(*chain, 300, 300);
    EXPECT_EQ(finishedBy.size(), 1u);
    EXPECT_EQ(chain->runningIndex(), -1);
}

TEST_F(ChainedTools, AChainWantsTheMouseWhenAnyStepDoesAndOwnsItsSteps)
{
    auto* quiet = new tooltest::RecordingTool("still");
    quiet->wants = false;
    auto* listening = new tooltest::RecordingTool("hört");
    tools::ChainedTool chain("Kette", "", false, { quiet, listening });
    // Asked before activation, the answer covers all steps: the first refuses the mouse, the
    // second accepts it. Which events get through is then decided by the running step alone.
    EXPECT_TRUE(chain.wantsMouseEvents());
    chain.activate();
    EXPECT_EQ(chain.runningTool(), quiet);
    click(chain, 1, 1);
    EXPECT_TRUE(quiet->events.empty()) << "the running step does not want the mouse";
    // Emitting the signal by hand plays the part of a step that has done its work, and the chain
    // moves on to the next one.
    quiet->finished.emit(quiet);
    EXPECT_EQ(chain.runningTool(), listening);
    click(chain, 1, 1);
    // Press and release of the second click only; the click dropped earlier is not replayed.
    EXPECT_EQ(listening->events.size(), 2u);
}

TEST_F(ChainedTools, StepsWithPortsThatDoNotFitAreRefused)
{
    struct OtherPort : data::DataPort {
        void transferTo(data::DataPort*) override { }
        // A type the path tool's port does not match, so the two neighbours cannot be joined.
        int type() const override { return 77; }
    };
    struct PortTool : tooltest::RecordingTool {
        data::DataPort* outputPort() override { return &port; }
        OtherPort port;
    };
    // The refusal comes from the constructor, so a mismatched chain never gets as far as running.
    EXPECT_THROW(tools::ChainedTool("Falsch", "", false, { new PortTool, new tools::PathCreationTool(false) }),
        std::runtime_error);
}

} // namespace
