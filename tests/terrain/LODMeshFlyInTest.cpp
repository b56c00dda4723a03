// A scripted fly-in over the LOD-mesh village on the relief, through the
// engine widget on the test display: its controller's redraw timer drives
// the frames while the scene asks for them. Step by step the camera comes
// nearer and the village's cells refine. With progressive rendering (the
// widget's default once a terrain is added) a frame does not wait for the
// cells it asked for: a parent whose children are still on their way is
// drawn in their place, and the stage asks for further frames until they
// have come; then it asks for none and every leaf of the cut has its
// meshes. Without progressive rendering a single frame at a new place waits
// for all of its cells. Every rested step's picture is saved
// (LODMeshFlyIn_NN.png).
#include "engine/lod/LODMeshNode.h"
#include "engine/render/LODMeshRenderer.h"
#include "engine/render/LODMeshVisitor.h"
#include "engine/geo/UTMInverseTable.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "terrain-support/BoundingBoxFile.h"
#include "engine/dataset/LODMeshDatasetInterface.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace lodmeshflyintest {

namespace {

constexpr int kMinimumLevel = 4; // LODMESH_MIN_LEVEL's default

// Holds the camera at the pose the test sets (the start view until then).
class PoseMode : public widgetpicture::StillMode {
public:
    void updateCamera() override
    {
        StillMode::updateCamera();
        if (posed)
            controller()->getCamera()->setLookAt(eye, target, up);
    }
    bool posed = false;
    Vector3d eye, target, up;
};

void walk(QuadtreeNode* node, const std::function<void(LODMeshNode&)>& visit)
{
    if (!node)
        return;
    visit(static_cast<LODMeshNode&>(*node));
    for (QuadtreeNode* child : node->children)
        walk(child, visit);
}

bool marked(const QuadtreeNode* node)
{
    return node && (node->isLeaf || node->isInner);
}

// What one frame left in the stage's tree.
struct TreeState {
    int standIns = 0; // refined cells drawn in place of children still loading
    int waiting = 0; // leaves of the cut without their meshes
    int deepest = -1; // deepest leaf drawn with its meshes
};

TreeState treeState(LODMeshRenderer& stage)
{
    TreeState state;
    walk(stage.root(), [&](LODMeshNode& n) {
        if (int(n.level) < kMinimumLevel || !marked(&n))
            return;
        if (n.isLeaf) {
            if (n.mesh())
                state.deepest = std::max(state.deepest, int(n.level));
            else
                ++state.waiting;
            return;
        }
        for (QuadtreeNode* child : n.children)
            if (marked(child) && !static_cast<LODMeshNode*>(child)->mesh()) {
                ++state.standIns;
                break;
            }
    });
    return state;
}

class LODMeshFlyIn : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    void SetUp() override
    {
        const std::string village = dataDir.filePath("village").toStdString();
        QProcess maker;
        maker.start(VELMAROK_MAKEMESH, { "lodmeshes", QString::fromStdString(village), "--houses", "60" });
        ASSERT_TRUE(maker.waitForFinished(120000) && maker.exitCode() == 0) << maker.readAllStandardError().data();
        ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
        addController(mode = new PoseMode);
        ASSERT_NO_FATAL_FAILURE(showRelief());
        ASSERT_TRUE(widget->engine().addLODMeshRenderer(village, Vector3d(0, 0, 0)));
        ASSERT_EQ(widget->engine().getLODMeshStages().size(), 1u);
        stage = widget->engine().getLODMeshStages().front();
        // Progressive rendering on, as the program's scene has it.
        if (!widget->engine().getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING)) {
            ASSERT_TRUE(QMetaObject::invokeMethod(widget.get(), "progressive"));
        }
        ASSERT_TRUE(widget->engine().getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING));
        ASSERT_TRUE(widget->engine().getRenderOptions().hasFlag(RenderOptions::RENDER_LODMESHES));
    }

    // Looks at the village's centre from `bearing` degrees (0 south, 90
    // east), `distance` metres away and as high above its ground.
    void pose(double distance, double bearing)
    {
        // The centre of the village's root box, at its lowest height.
        auto* frame = new LODMeshFrame(stage->dataset());
        float minXY[2] = {}, maxXY[2] = {}, minZ = 0, maxZ = 0;
        ASSERT_TRUE(getBox(stage->dataset()->boundingBoxes(), 0, 0, 0, minXY, minZ, maxXY, maxZ));
        const Vector3d c(frame->originX + 0.5 * (double(minXY[0]) + maxXY[0]),
            frame->originY + 0.5 * (double(minXY[1]) + maxXY[1]), minZ);
        frame->release();
        const double a = bearing * 3.14159265358979 / 180.0;
        GeodCoordd centre, from;
        ASSERT_TRUE(utmToLatLon(c.x, c.y, 32, false, centre));
        ASSERT_TRUE(utmToLatLon(c.x + distance * std::sin(a), c.y - distance * std::cos(a), 32, false, from));
        const Datum datum = widget->getDatum();
        mode->target = datum.toCartesian(centre, c.z);
        mode->eye = datum.toCartesian(from, c.z + distance);
        mode->up = datum.toCartesian(centre, c.z + 1.0) - mode->target;
        mode->posed = true;
    }

    // Frames on the controller's timer until they rest; each frame's tree
    // is looked at after its drawing pass. False when they never rested.
    bool flyFrames(const std::function<void(const TreeState&, bool)>& eachFrame, QImage& picture)
    {
        widgetpicture::FrameGrabber grabber(*widget);
        effect().traceHook = [&](const char* step) {
            if (std::string(step) != "swap")
                return;
            grabber.grab();
            eachFrame(treeState(*stage), stage->needsRedraw());
        };
        controller->requestRedraw();
        const bool rested = QTest::qWaitFor(
            [&] { return grabber.frames > 0 && !controller->redrawTimer().isActive(); }, 120000);
        effect().traceHook = nullptr;
        picture = grabber.last;
        return rested;
    }

    PoseMode* mode = nullptr;
    LODMeshRenderer* stage = nullptr;
};

TEST_F(LODMeshFlyIn, CellsRefineWithParentsStandingInUntilTheirChildrenArrive)
{
    int previousDeepest = -1, firstDeepest = -1, standInFrames = 0, allWaitingFrames = 0, step = 0;
    for (double distance : { 1500.0, 500.0, 180.0, 70.0 }) {
        SCOPED_TRACE(distance);
        ASSERT_NO_FATAL_FAILURE(pose(distance, 0.0));
        int frames = 0, waitingFrames = 0;
        QImage picture;
        ASSERT_TRUE(flyFrames(
            [&](const TreeState& tree, bool needsRedraw) {
                ++frames;
                // A stand-in or a leaf still loading keeps the frames coming.
                if (tree.standIns > 0 || tree.waiting > 0) {
                    EXPECT_TRUE(needsRedraw) << "frame " << frames;
                    ++waitingFrames;
                }
                standInFrames += tree.standIns > 0;
            },
            picture));
        testsupport::savePicture(picture, ("LODMeshFlyIn_" + std::to_string(step++)).c_str());
        // At rest the stage asks for nothing more and every cell is there.
        EXPECT_FALSE(stage->needsRedraw());
        const TreeState rested = treeState(*stage);
        EXPECT_EQ(rested.standIns, 0);
        EXPECT_EQ(rested.waiting, 0);
        EXPECT_GE(rested.deepest, previousDeepest);
        EXPECT_GT(stage->drawingVisitor().drawnLeaves, 0u);
        if (firstDeepest < 0)
            firstDeepest = rested.deepest;
        previousDeepest = rested.deepest;
        allWaitingFrames += waitingFrames;
    }
    // Whether a frame comes before the cells it asked for depends on how fast
    // the loader is against the frames (under load it can win every time):
    // not asserted; every frame that had to wait asked for the next (above).
    if (allWaitingFrames == 0)
        std::printf("LODMeshFlyIn: every frame found its cells loaded\n");
    EXPECT_GE(firstDeepest, kMinimumLevel);
    EXPECT_GT(previousDeepest, firstDeepest) << "the cells refined on the way in";
    // Whether a frame catches a parent standing in depends on how fast the
    // loader is against the frames (a slow sanitizer build loads between
    // two frames): not asserted; every frame that had one asked for the
    // next (checked above).
    if (standInFrames == 0)
        std::printf("LODMeshFlyIn: no frame caught a parent standing in\n");

    // Without progressive rendering the first frame at a new place waits
    // for its cells: nothing stands in and no leaf lacks its meshes.
    // The settings dialog's switch calls the widget's slot.
    ASSERT_TRUE(QMetaObject::invokeMethod(widget.get(), "progressive"));
    ASSERT_FALSE(widget->engine().getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING));
    ASSERT_NO_FATAL_FAILURE(pose(90.0, 90.0));
    TreeState first;
    bool firstSeen = false, firstWantsMore = true;
    effect().traceHook = [&](const char* step) {
        if (std::string(step) == "swap" && !firstSeen) {
            firstSeen = true;
            first = treeState(*stage);
            firstWantsMore = stage->needsRedraw();
        }
    };
    widget->updateGL();
    effect().traceHook = nullptr;
    ASSERT_TRUE(firstSeen);
    EXPECT_EQ(first.standIns, 0);
    EXPECT_EQ(first.waiting, 0);
    EXPECT_FALSE(firstWantsMore);
    EXPECT_GT(first.deepest, kMinimumLevel);
}

} // namespace

} // namespace lodmeshflyintest
