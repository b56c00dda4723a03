// Two engine widgets in one process each keep their own GL context state
// (context record: delete queue, program registries, shaders, overlays,
// placed-model stage): both draw the generated relief, and closing one
// leaves the other drawing the same picture. A view with no terrain still
// empties its context's delete queue every frame. The process-wide hooks
// stay with the view that set them last and go back to the other one.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/gl/DeferredDeleteQueue.h"
#include "engine/gl/GLContextRecord.h"
#include "engine/render/PlaceableMeshRenderStage.h"
#include "engine/render/RenderStageList.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/TerrainRenderingEffect.h"
#include "overlaylib/OverlayManager.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace twoenginewidgetstest {

namespace {

using widgetpicture::FrameGrabber;
using widgetpicture::StillMode;

// Whether the view's scene draws the stage.
bool inScene(TerrainEngineWidget& widget, RenderStage* stage)
{
    const auto& entries = widget.engine().getSceneList().entries();
    return std::any_of(
        entries.begin(), entries.end(), [&](const RenderStageList::Entry& e) { return e.stage == stage; });
}

// One view over the relief: the widget at a place of its own on the
// display, its controller holding the start camera.
struct View {
    View(const char* name, int x)
    {
        widget = std::make_unique<TerrainEngineWidget>(nullptr, name);
        widget->move(x, 0);
    }
    ~View() { close(); }
    bool start(const std::string& dataset)
    {
        if (!widgetpicture::showExposed(*widget) || !widget->checkOpenGL())
            return false;
        controller = std::make_unique<QtCamController>(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller.get());
        if (!widget->addTerrainDataset(dataset, false))
            return false;
        controller->addMode(new StillMode);
        controller->reset();
        widget->setSceneReady(true);
        return true;
    }
    // Frames on the controller's timer until the terrain is complete and
    // the camera rests, then one more asked for here; that one's picture.
    QImage restedPicture()
    {
        FrameGrabber grabber(*widget);
        TerrainRenderingEffect& effect = *widget->renderingEffects().back();
        effect.traceHook = [&grabber](const char* step) { grabber.onStep(step); };
        QSignalSpy ticks(controller.get(), &QtCamController::controllerEventTriggered);
        controller->requestRedraw();
        const bool rested = QTest::qWaitFor(
            [&] { return !controller->redrawTimer().isActive() && grabber.frames > 0 && grabber.frames >= ticks.count(); },
            120000);
        EXPECT_TRUE(rested) << ticks.count() << " ticks, " << grabber.frames << " frames";
        widget->updateGL();
        effect.traceHook = nullptr;
        return grabber.last;
    }
    void close()
    {
        controller.reset();
        widget.reset();
    }
    std::unique_ptr<TerrainEngineWidget> widget;
    std::unique_ptr<QtCamController> controller;
};

TEST(TwoEngineWidgets, EachDrawsItsTerrainAndClosingOneLeavesTheOtherDrawing)
{
    widgetpicture::ReliefScene scene;
    widgetpicture::setSouthView(scene.ini);
    ASSERT_TRUE(scene.made);

    // Placed models are drawn only where the scene offers placing them:
    // here in the second view.
    View first("MainTerrainEngine", 0);
    View second("SecondTerrainEngine", 400);
    ASSERT_TRUE(first.start(scene.dataset));
    scene.ini.set("AVAILABILITY/PLACEABLE_MESHES", "1");
    ASSERT_TRUE(second.start(scene.dataset));

    // Each view hangs its state on its own context's record.
    GLContextRecord* firstRecord = first.widget->engine().contextRecord().get();
    GLContextRecord* secondRecord = second.widget->engine().contextRecord().get();
    ASSERT_NE(firstRecord, nullptr);
    ASSERT_NE(secondRecord, nullptr);
    EXPECT_NE(firstRecord, secondRecord);
    {
        GLContextRecord::Scope scope(firstRecord);
        OverlayManager* firstRoot = OverlayManager::instance();
        PlaceableMeshRenderStage* firstStage = &PlaceableMeshRenderStage::instance();
        EXPECT_FALSE(inScene(*first.widget, firstStage));
        GLContextRecord::Scope inner(secondRecord);
        EXPECT_NE(OverlayManager::instance(), firstRoot);
        EXPECT_NE(&PlaceableMeshRenderStage::instance(), firstStage);
        EXPECT_TRUE(inScene(*second.widget, &PlaceableMeshRenderStage::instance()));
        EXPECT_FALSE(inScene(*second.widget, firstStage));
    }

    const QImage firstPicture = first.restedPicture();
    const QImage secondPicture = second.restedPicture();
    ASSERT_FALSE(firstPicture.isNull());
    ASSERT_FALSE(secondPicture.isNull());
    testsupport::savePicture(firstPicture, "TwoEngineWidgets_first");
    testsupport::savePicture(secondPicture, "TwoEngineWidgets_second");
    EXPECT_GT(widgetpicture::terrainShare(firstPicture), 0.9);
    EXPECT_GT(widgetpicture::terrainShare(secondPicture), 0.9);
    // The same relief from the same start camera at the same size.
    EXPECT_LT(widgetpicture::meanDifference(firstPicture, secondPicture), 6.0);

    // The first view goes (its context and record with it); the second
    // draws on, as before.
    first.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(second.widget->engine().contextRecord().get(), secondRecord);
    const QImage afterwards = second.restedPicture();
    ASSERT_FALSE(afterwards.isNull());
    testsupport::savePicture(afterwards, "TwoEngineWidgets_second_after_first_closed");
    EXPECT_GT(widgetpicture::terrainShare(afterwards), 0.9);
    EXPECT_LT(widgetpicture::meanDifference(secondPicture, afterwards), 2.0);
    EXPECT_EQ(second.widget->engine().getTerrains().size(), 1u);
    EXPECT_GT(second.widget->engine().getTriangleCount(), 1000u);
}

// Counts its runs.
class CountedDelete : public DeferredDeleteOp {
public:
    explicit CountedDelete(std::atomic<int>& runs)
        : m_runs(runs)
    {
    }
    void run() override { ++m_runs; }

private:
    std::atomic<int>& m_runs;
};

TEST(TwoEngineWidgets, AViewWithoutTerrainEmptiesItsDeleteQueueEveryFrame)
{
    widgetpicture::ReliefScene scene;
    widgetpicture::setSouthView(scene.ini);
    ASSERT_TRUE(scene.show());
    TerrainEngineWidget& widget = *scene.widget;
    ASSERT_TRUE(widget.checkOpenGL());
    QtCamController& controller = scene.attachController();
    controller.addMode(new StillMode);
    controller.reset();
    ASSERT_TRUE(widget.engine().getTerrains().empty());
    ASSERT_NE(widget.engine().contextRecord(), nullptr);
    const std::shared_ptr<DeferredDeleteQueue> queue = widget.engine().contextRecord()->deleteQueue();

    std::atomic<int> runs { 0 };
    TerrainRenderingEffect& effect = *widget.renderingEffects().back();
    for (int frame = 1; frame <= 3; ++frame) {
        // Let go on another thread between two frames.
        std::thread([&] { queue->push(std::make_unique<CountedDelete>(runs)); }).join();
        EXPECT_EQ(queue->size(), 1u);
        const unsigned before = widget.engine().getFrameCounter();
        widget.makeCurrent();
        effect.requestRedraw(true);
        EXPECT_EQ(widget.engine().getFrameCounter(), before + 1);
        EXPECT_EQ(runs, frame);
        EXPECT_EQ(queue->size(), 0u);
    }
}

// The settings dialog's entries (one of the hooks the views set) read the
// view that serves them.
float servedEyeSeparation()
{
    const auto& entry = SettingsCallbacks::instance().view.eyeSeparation;
    return entry ? entry() : -1.0f;
}

TEST(TwoEngineWidgets, EachViewLetsGoOnlyTheHooksItHolds)
{
    widgetpicture::ReliefScene scene;
    for (const bool firstGoesFirst : { true, false }) {
        SCOPED_TRACE(firstGoesFirst ? "the first view goes first" : "the second view goes first");
        auto first = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        first->engine().setEyeSeparation(1.0f);
        EXPECT_EQ(servedEyeSeparation(), 1.0f);
        auto second = std::make_unique<TerrainEngineWidget>(nullptr, "SecondTerrainEngine");
        second->engine().setEyeSeparation(2.0f);
        EXPECT_EQ(servedEyeSeparation(), 2.0f);
        EXPECT_EQ(SettingsCallbacks::instance().view.owner, second.get());
        if (firstGoesFirst) {
            first.reset();
            EXPECT_EQ(servedEyeSeparation(), 2.0f);
            EXPECT_EQ(SettingsCallbacks::instance().view.owner, second.get());
            second.reset();
        } else {
            second.reset();
            EXPECT_EQ(servedEyeSeparation(), 1.0f);
            EXPECT_EQ(SettingsCallbacks::instance().view.owner, first.get());
            first.reset();
        }
        EXPECT_FALSE(SettingsCallbacks::instance().view.eyeSeparation);
        EXPECT_EQ(SettingsCallbacks::instance().view.owner, nullptr);
    }
}

} // namespace

} // namespace twoenginewidgetstest
