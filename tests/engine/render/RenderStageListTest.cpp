// Stage lists: order by priority, update and render passes, progress and
// depth ranges, and the stereo list's eye buffers (anaglyph picture read back).
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/RenderStageList.h"
#include "engine/render/StereoRenderStageList.h"
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Writes "name:update" and "name:render<pass>" into a shared log.
class RecordingStage : public RenderStage {
public:
    RecordingStage(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }

    // Each callback appends to the log in call order, so one vector shows both how a list orders
    // its stages and which of them it leaves out.
    void onUpdate(const Camera&, const RenderOptions& options) override
    {
        m_log.push_back(m_name + ":update");
        lastOptions = options;
    }
    void onRender(const Camera& camera, int pass) override
    {
        m_log.push_back(m_name + ":render" + std::to_string(pass));
        lastEyeOffset = camera.getEyeOffset();
    }
    // The query is logged before the answer is chosen, so a stage with nothing to report still
    // shows that it was asked.
    bool getProgress(Progress& progress) override
    {
        m_log.push_back(m_name + ":progress");
        if (!reportedProgress)
            return false;
        progress = *reportedProgress;
        return true;
    }
    // Unlike the other callbacks this one logs nothing, so the tests judge it by the returned
    // range alone. Without a range both outputs stay untouched.
    bool getDepthRange(float& nearDistance, float& farDistance) override
    {
        if (!depthRange)
            return false;
        nearDistance = depthRange->first;
        farDistance = depthRange->second;
        return true;
    }

    // While these are empty the stage answers false to the matching query; a test fills them in to
    // make it report.
    std::optional<Progress> reportedProgress;
    std::optional<std::pair<float, float>> depthRange;
    RenderOptions lastOptions;
    double lastEyeOffset = 0.0;

private:
    std::string m_name;
    // Held by reference so that several stages interleave their entries in one sequence; the
    // vector has to outlive the stages.
    std::vector<std::string>& m_log;
};

struct RenderStageListTest : ::testing::Test {
    void SetUp() override
    {
        // onRender applies the camera: the lists need a current GL context.
        if (!gl.valid())
            GTEST_SKIP() << gl.error().toStdString();
    }

    // Declared first, so the context exists before the other members and is destroyed after them.
    // GoogleTest builds a new fixture for each test, so the log starts empty every time.
    testsupport::GLTestContext gl { 64, 64 };
    std::vector<std::string> log;
    Camera camera;
    RenderOptions options;
};

} // namespace

TEST_F(RenderStageListTest, EqualPrioritiesKeepInsertionOrder)
{
    // The stages live on the stack and are declared before the list: they outlive it, and it must
    // not delete them.
    RecordingStage a("a", log), b("b", log), c("c", log);
    RenderStageList list;
    list.addStage(20, &a);
    list.addStage(10, &b);
    list.addStage(20, &c);
    list.onUpdate(camera, options);
    // The 7 must not reach the stages: each is rendered with the pass it was added with, here the
    // default 0, as the log shows.
    list.onRender(camera, 7);
    EXPECT_EQ(log, (std::vector<std::string> { "b:update", "a:update", "c:update", "b:render0", "a:render0",
                       "c:render0" }));
}

TEST_F(RenderStageListTest, SeveralPassesAreRenderedInPriorityOrderButUpdatedOnce)
{
    // Sorted, the entries are m/0 at 20, s30 at 30, p/3 at 35, m/1 and s40 at 40, m/2 at 41 and
    // s50 at 50. At 40, m goes first because it was added before s40. Update and progress go
    // through the pass 0 entries alone, which is why m appears once there and p not at all.
    RecordingStage multi("m", log), s30("s30", log), s40("s40", log), s50("s50", log), passOnly("p", log);
    RenderStageList list;
    list.addStage(50, &s50);
    list.addStage(20, &multi, 0);
    list.addStage(40, &multi, 1);
    list.addStage(30, &s30);
    list.addStage(41, &multi, 2);
    list.addStage(40, &s40);
    list.addStage(35, &passOnly, 3); // never pass 0: rendered, never updated nor asked
    list.onUpdate(camera, options);
    RenderStage::Progress progress;
    // The result is ignored because no stage here has progress to report; only the logged queries
    // matter.
    list.getProgress(progress);
    list.onRender(camera, 0);
    EXPECT_EQ(log, (std::vector<std::string> { "m:update", "s30:update", "s40:update", "s50:update",
                       "m:progress", "s30:progress", "s40:progress", "s50:progress", "m:render0", "s30:render0",
                       "p:render3", "m:render1", "s40:render0", "m:render2", "s50:render0" }));
}

TEST_F(RenderStageListTest, DisabledStageIsSkippedButItsDepthRangeCounts)
{
    RecordingStage on("on", log), off("off", log);
    on.reportedProgress = RenderStage::Progress { 1, 4 };
    off.reportedProgress = RenderStage::Progress { 2, 8 };
    on.depthRange = std::make_pair(50.0f, 500.0f);
    off.depthRange = std::make_pair(5.0f, 90000.0f);
    off.setEnabled(false);
    RenderStageList list;
    list.addStage(1, &off);
    list.addStage(2, &on);
    list.onUpdate(camera, options);
    list.onRender(camera, 0);
    // Only the enabled stage may add to this: 1 of 4, where counting both would give 3 of 12.
    RenderStage::Progress progress;
    EXPECT_TRUE(list.getProgress(progress));
    EXPECT_EQ(log, (std::vector<std::string> { "on:update", "on:render0", "on:progress" }));
    EXPECT_EQ(progress.done, 1.0f);
    EXPECT_EQ(progress.total, 4.0f);

    // Both limits come from the disabled stage, since 5 to 90000 encloses the other's 50 to 500.
    float nearDistance = 0, farDistance = 0;
    EXPECT_TRUE(list.getDepthRange(nearDistance, farDistance));
    EXPECT_EQ(nearDistance, 5.0f);
    EXPECT_EQ(farDistance, 90000.0f);
}

TEST_F(RenderStageListTest, DepthRangesMergeOverEveryEntryAndNoneLeavesTheEmptyRange)
{
    RecordingStage a("a", log), b("b", log), silent("s", log);
    RenderStageList list;
    list.addStage(1, &silent);
    // Neither start value is a result the list may leave behind: even when it returns false it
    // writes the empty range, FLT_MAX to 0. Near then lies beyond far, so a caller has to check
    // the return value before using the pair.
    float nearDistance = 1, farDistance = 1;
    EXPECT_FALSE(list.getDepthRange(nearDistance, farDistance));
    EXPECT_EQ(nearDistance, FLT_MAX);
    EXPECT_EQ(nearDistance, 3.4028235e38f);
    EXPECT_EQ(farDistance, 0.0f);

    a.depthRange = std::make_pair(100.0f, 200.0f);
    b.depthRange = std::make_pair(150.0f, 7000.0f);
    list.addStage(2, &a);
    list.addStage(3, &b, 1); // any pass counts
    // The nearest near and the farthest far win, even from different stages: min(100, 150) = 100
    // and max(200, 7000) = 7000. The silent stage adds nothing.
    EXPECT_TRUE(list.getDepthRange(nearDistance, farDistance));
    EXPECT_EQ(nearDistance, 100.0f);
    EXPECT_EQ(farDistance, 7000.0f);
}

TEST_F(RenderStageListTest, ProgressAddsToTheCallersPairAndNestedListsCountOnce)
{
    RecordingStage leaf("leaf", log), inner1("i1", log), inner2("i2", log), quiet("q", log);
    leaf.reportedProgress = RenderStage::Progress { 1, 2 };
    inner1.reportedProgress = RenderStage::Progress { 3, 4 };
    inner2.reportedProgress = RenderStage::Progress { 5, 6 };
    RenderStageList nested;
    nested.addStage(0, &inner1);
    // Sits between two reporting stages, so its false answer must not end the sum early.
    nested.addStage(0, &quiet);
    nested.addStage(0, &inner2);
    RenderStageList list;
    list.addStage(0, &leaf);
    list.addStage(1, &nested); // behind a leaf that reported: the leaf is not counted again

    // Starts away from zero to show that the list adds to the pair: done becomes 10 + 1 + 3 + 5 =
    // 19 and total 100 + 2 + 4 + 6 = 112. Adding the nested list's result on top of a running sum
    // it had already been handed would count the leaf twice.
    RenderStage::Progress progress { 10, 100 };
    EXPECT_TRUE(list.getProgress(progress));
    EXPECT_EQ(progress.done, 10.0f + 1 + 3 + 5);
    EXPECT_EQ(progress.total, 100.0f + 2 + 4 + 6);

    RenderStageList empty;
    RenderStage::Progress none;
    EXPECT_FALSE(empty.getProgress(none));
    EXPECT_EQ(none.done, 0.0f);
}

TEST_F(RenderStageListTest, RenderAppliesTheCameraFirst)
{
    // Reads the GL state from inside the render call, so it sees what the list had set by the time
    // the stage was drawn.
    struct GLStateProbe : RenderStage {
        void onUpdate(const Camera&, const RenderOptions&) override { }
        void onRender(const Camera&, int) override
        {
            glGetIntegerv(GL_VIEWPORT, viewport);
            glGetFloatv(GL_PROJECTION_MATRIX, projection);
        }
        GLint viewport[4] {};
        GLfloat projection[16] {};
    } probe;
    // The camera takes the size first and then the corner, while GL reports x, y, width, height;
    // four different numbers expose a mix-up. They also differ from the 64 x 64 context.
    camera.setViewport(32, 16, 4, 8);
    camera.setNearFar(10, 1000);
    RenderStageList list;
    list.addStage(0, &probe);
    list.onRender(camera, 0);
    EXPECT_EQ(probe.viewport[0], 4);
    EXPECT_EQ(probe.viewport[1], 8);
    EXPECT_EQ(probe.viewport[2], 32);
    EXPECT_EQ(probe.viewport[3], 16);
    // Compared index by index with no transpose, so the camera's matrix has to use the same
    // element order as GL's column-major readback.
    const Matrix4d& expected = camera.getProjectionMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(probe.projection[i], static_cast<float>(expected.m[i])) << "element " << i;
}

TEST_F(RenderStageListTest, ExceptionsOfStagesPassThrough)
{
    // Different messages, but both are std::runtime_error; the test checks the type and not the
    // text.
    struct Throwing : RenderStage {
        void onUpdate(const Camera&, const RenderOptions&) override { throw std::runtime_error("update"); }
        void onRender(const Camera&, int) override { throw std::runtime_error("render"); }
    } throwing;
    RecordingStage after("after", log);
    RenderStageList list;
    list.addStage(0, &throwing);
    list.addStage(1, &after);
    EXPECT_THROW(list.onUpdate(camera, options), std::runtime_error);
    EXPECT_THROW(list.onRender(camera, 0), std::runtime_error);
    // The throwing stage has the lower priority number and runs first, so the exception leaves the
    // list before the second stage is reached, in the update as well as in the render pass.
    EXPECT_TRUE(log.empty());
}
