// Full screen as a part of its own over a plain view in a window: leaving
// gives back what entering took and what changed meanwhile, the explorer
// panel comes back only when it was shown, asking to leave outside full
// screen does nothing at all, the leave button (clicked) ends it, and a
// picture of the view leaves the bar out.

#include "terrain/widget/FullScreen.h"

#include "terrain/base/QImageButton.h"
#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace fullscreenpart {

namespace {

// The view's display state as the hooks see it, and a log of what the part
// did through them.
struct ViewState {
    bool compass = true;
    bool map = true;
    bool input = true;
    bool stereo = false;
    // The two counters and the two logs only grow; a test that wants to see one phase clears them
    // or compares with a copy.
    int flagsChanged = 0;
    int redraws = 0;
    // One entry per setter call in the order of the calls. Reading a state through a hook leaves
    // no entry.
    std::vector<std::string> calls;
    // The values passed to the changed hook, in order.
    std::vector<bool> reported;
};

class FullScreenPart : public ::testing::Test {
protected:
    // Builds window, frame and view nested, with the explorer and measure panels below the frame,
    // then the part over them, and waits until the window is on screen, since the tests ask for
    // real visibility.
    void SetUp() override
    {
        // Qt needs the application object before the first widget is created.
        testsupport::qtApplication();
        window = std::make_unique<QWidget>();
        auto* outer = new QVBoxLayout(window.get());
        // These margins and the line width of 3 below are nonzero, so the tests can tell a value
        // that was restored from one that was left at the zero of full screen.
        outer->setContentsMargins(7, 7, 7, 7);
        frame = new QFrame(window.get());
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        frame->setLineWidth(3);
        outer->addWidget(frame);
        auto* inner = new QVBoxLayout(frame);
        view = new QWidget(frame);
        view->setMinimumSize(200, 150);
        inner->addWidget(view);
        explorer = new QWidget(window.get());
        explorer->setMinimumHeight(20);
        outer->addWidget(explorer);
        measure = new QWidget(window.get());
        measure->setMinimumHeight(20);
        outer->addWidget(measure);

        FullScreen::Hooks hooks;
        // The hooks capture the fixture and read its members when called, so a test can change
        // state or measure at any time and the part sees it.
        hooks.measureWidget = [this] { return measure; };
        hooks.compassShown = [this] { return state.compass; };
        hooks.setCompassShown = [this](bool on) {
            state.calls.push_back("compass");
            state.compass = on;
        };
        hooks.overviewMapVisible = [this] { return state.map; };
        hooks.setOverviewMapVisible = [this](bool on) {
            state.calls.push_back("map");
            state.map = on;
        };
        hooks.cameraInputEnabled = [this] { return state.input; };
        hooks.setCameraInputEnabled = [this](bool on) {
            state.calls.push_back("input");
            state.input = on;
        };
        hooks.stereoOn = [this] { return state.stereo; };
        hooks.setStereo = [this](bool on) {
            state.calls.push_back("stereo");
            state.stereo = on;
        };
        hooks.flagsChanged = [this] { ++state.flagsChanged; };
        hooks.requestRedraw = [this] { ++state.redraws; };
        hooks.changed = [this](bool on) { state.reported.push_back(on); };
        // Keeps a reference to the view, so the view has to outlive the part.
        part = std::make_unique<FullScreen>(*view, std::move(hooks));
        part->setContainers(window.get(), frame);
        part->setExplorerPanel(explorer);

        window->resize(480, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
    }
    void TearDown() override
    {
        // The part goes first because it refers to the view, which is deleted with its window.
        part.reset();
        window.reset();
    }
    void waitForState(bool full)
    {
        // The window system may apply the change of state after the call has returned, so this
        // polls for up to five seconds. The pause afterwards leaves time for the resize and layout
        // that follow.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen() == full; }, 5000));
        QTest::qWait(100);
    }

    ViewState state;
    std::unique_ptr<QWidget> window;
    // This and the next three are children of the window and deleted with it; they dangle after
    // TearDown().
    QFrame* frame = nullptr;
    QWidget* view = nullptr;
    QWidget* explorer = nullptr;
    QWidget* measure = nullptr;
    std::unique_ptr<FullScreen> part;
};

TEST_F(FullScreenPart, LeavingGivesBackWhatEnteringTookAndWhatChangedMeanwhile)
{
    measure->show();
    part->set(true);
    waitForState(true);
    EXPECT_TRUE(part->isOn());
    EXPECT_FALSE(explorer->isVisible());
    EXPECT_EQ(frame->frameStyle(), int(QFrame::NoFrame));
    EXPECT_EQ(frame->lineWidth(), 0);
    EXPECT_EQ(window->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_TRUE(part->bar()->isVisible());
    EXPECT_TRUE(part->leaveButton()->isVisible());
    EXPECT_EQ(part->leaveButton()->objectName(), QStringLiteral("LeaveFullScreenButton"));
    // QRect's bottomRight() is the last point inside: a bar at x 300 with width 100 has its right
    // at 399. Adding one gives the outer corner, which must meet the outer corner of the view.
    EXPECT_EQ(part->bar()->frameGeometry().bottomRight() + QPoint(1, 1),
        view->mapToGlobal(QPoint(view->width(), view->height())));
    EXPECT_EQ(state.reported, std::vector<bool> { true });

    // Changed in full screen.
    state.compass = false;
    // The changes are written to the state directly, past the setters, so after the clear below
    // the log shows only what leaving does.
    state.map = false;
    state.input = false;
    state.stereo = true;
    measure->hide();
    state.calls.clear();
    part->set(false);
    waitForState(false);

    EXPECT_FALSE(part->isOn());
    EXPECT_FALSE(part->bar()->isVisible());
    EXPECT_TRUE(explorer->isVisible());
    EXPECT_EQ(frame->frameStyle(), int(QFrame::Box | QFrame::Plain));
    EXPECT_EQ(frame->lineWidth(), 3);
    EXPECT_EQ(window->layout()->contentsMargins(), QMargins(7, 7, 7, 7));
    EXPECT_TRUE(state.compass);
    EXPECT_TRUE(state.map);
    EXPECT_TRUE(state.input);
    EXPECT_TRUE(measure->isVisible());
    // The other states were on when full screen was entered and come back on; stereo was off then,
    // so the same rule switches it off.
    EXPECT_FALSE(state.stereo) << "stereo switched on in full screen ends with it";
    // The comparison is exact: each setter is called once, and in this order.
    EXPECT_EQ(state.calls, (std::vector<std::string> { "map", "input", "compass", "stereo" }));
    // The counter was not cleared, so this is one redraw for entering and leaving together.
    EXPECT_EQ(state.redraws, 1);
    EXPECT_EQ(state.reported, (std::vector<bool> { true, false }));
}

TEST_F(FullScreenPart, StereoOnBeforeEnteringStays)
{
    state.stereo = true;
    part->set(true);
    waitForState(true);
    part->set(false);
    waitForState(false);
    EXPECT_TRUE(state.stereo);
    // Not even a call with the same value is allowed, neither on entering nor on leaving.
    for (const std::string& call : state.calls)
        EXPECT_NE(call, "stereo");
}

TEST_F(FullScreenPart, TheExplorerPanelComesBackOnlyWhenItWasShown)
{
    const struct {
        const char* name;
        bool shownBefore;
    } cases[] = { { "shown", true }, { "hidden by the user", false } };
    // Both cases use the same part, so the second also shows that a panel remembered as shown in
    // the first round is not brought back in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        explorer->setVisible(c.shownBefore);
        part->set(true);
        waitForState(true);
        EXPECT_FALSE(explorer->isVisible());
        part->set(false);
        waitForState(false);
        EXPECT_EQ(explorer->isVisible(), c.shownBefore);
    }
}

TEST_F(FullScreenPart, AskingToLeaveOutsideFullScreenDoesNothing)
{
    // The user's own choices outside full screen: explorer hidden, a
    // compass switched off, stereo on.
    explorer->hide();
    measure->hide();
    state.compass = false;
    state.stereo = true;
    const struct {
        const char* name;
        bool enterAndLeaveFirst;
    } cases[] = { { "never entered", false }, { "left already", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In this case the part has been through a full round and has saved a state before. Asking
        // to leave again must not apply that state a second time.
        if (c.enterAndLeaveFirst) {
            part->set(true);
            waitForState(true);
            part->set(false);
            waitForState(false);
        }
        // The user changes things after leaving.
        state.map = false;
        state.input = false;
        // Both panels were hidden when full screen was entered in the second case, so a repeated
        // restore would hide them again and be noticed below.
        explorer->show();
        measure->show();
        // Taken after the user's changes, so the calls and counts of the round before are part of
        // the comparison and do not disturb it.
        const ViewState before = state;
        const QRect geometry = window->geometry();

        part->set(false);
        // Gives a change that arrives through the event loop the chance to show up before the
        // checks.
        QTest::qWait(50);
        EXPECT_FALSE(part->isOn());
        EXPECT_TRUE(explorer->isVisible());
        EXPECT_TRUE(measure->isVisible());
        EXPECT_FALSE(state.map);
        EXPECT_FALSE(state.input);
        EXPECT_EQ(state.calls, before.calls) << "no display state touched";
        EXPECT_EQ(state.flagsChanged, before.flagsChanged);
        EXPECT_EQ(state.redraws, before.redraws);
        EXPECT_EQ(state.reported, before.reported) << "nothing reported to the menus";
        EXPECT_FALSE(window->isFullScreen());
        EXPECT_EQ(window->geometry(), geometry);
        EXPECT_EQ(frame->frameStyle(), int(QFrame::Box | QFrame::Plain));
        // Puts the panels back to hidden, so the next case enters full screen with them off.
        explorer->hide();
        measure->hide();
    }
}

TEST_F(FullScreenPart, TheLeaveButtonClickedEndsFullScreenAndEnteringAgainKeepsTheFirstSave)
{
    measure->show();
    part->set(true);
    waitForState(true);
    // Changed between the two entries. If the second entry saved anew, leaving would keep the
    // measure panel hidden and the compass off.
    measure->hide();
    state.compass = false;
    // Asked again (the menu following the first entry): the bar is placed
    // anew, what leaving gives back stays.
    part->set(true);
    EXPECT_TRUE(part->bar()->isVisible());
    // The second entry is reported as well, although nothing changed for the caller.
    EXPECT_EQ(state.reported, (std::vector<bool> { true, true }));

    QImageButton* leave = part->leaveButton();
    QTest::mouseClick(leave, Qt::LeftButton, Qt::NoModifier, leave->rect().center());
    waitForState(false);
    EXPECT_FALSE(part->isOn());
    EXPECT_TRUE(measure->isVisible()) << "as on the first entry";
    EXPECT_TRUE(state.compass);
    EXPECT_EQ(state.reported, (std::vector<bool> { true, true, false }));
}

TEST_F(FullScreenPart, APictureLeavesTheBarOutAndPutsItBack)
{
    // Outside full screen there is no bar to hide, and none appears.
    part->hideForGrab();
    part->restoreAfterGrab();
    // bar() is used here before full screen was ever entered, so it has to exist from the start
    // and merely be hidden.
    EXPECT_FALSE(part->bar()->isVisible());

    part->set(true);
    waitForState(true);
    part->hideForGrab();
    EXPECT_FALSE(part->bar()->isVisible());
    part->restoreAfterGrab();
    EXPECT_TRUE(part->bar()->isVisible());
    // Leaves full screen so that TearDown() takes down an ordinary window.
    part->set(false);
    waitForState(false);
}

} // namespace

} // namespace fullscreenpart
