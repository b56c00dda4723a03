// The engine widget built from a scene configuration: its defaults and the
// settings it reads, the network time-outs, the option slots, the effect
// stack, the controller's wiring and the empty mode's push and pop.
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/analysis/SightingAnalysisDialog.h"

#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "engine/render/FloodingModelRenderStage.h"
#include "engine/render/GizmoRenderStage.h"
#include "engine/render/GridLabelsRenderStage.h"
#include "engine/render/PlaceableMeshRenderStage.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/StereoRenderStageList.h"
#include "foundation/PerformanceCounter.h"
#include "net/NetworkCollectionManager.h"
#include "terrain/navigation/EmptyControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "terrain/widget/ViewExtensions.h"
#include "engine/render/TerrainRenderingEffect.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewDatasets.h"
#include "terrain/widget/ViewOverlays.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <QDialog>
#include <QSignalSpy>

#include <algorithm>
#include <memory>

using navtest::ScriptedMode;

namespace {

// Looks for one entry that matches both the stage pointer and the priority, so a stage listed at a
// different priority counts as absent.
bool inScene(TerrainEngineWidget& widget, RenderStage* stage, int priority)
{
    const auto& entries = widget.engine().getSceneList().entries();
    return std::any_of(entries.begin(), entries.end(),
        [&](const RenderStageList::Entry& e) { return e.stage == stage && e.priority == priority; });
}

// Each test gets its own fixture, sets its keys, then calls build(). The order matters, because
// the widget takes its settings while it is constructed and a key set afterwards would not show in
// what these tests read.
class TerrainEngineWidgetTest : public testing::Test {
protected:
    // Qt needs an application object before the first widget is constructed, and the fixture's
    // constructor runs before the test body can build one.
    TerrainEngineWidgetTest() { testsupport::qtApplication(); }

    // Builds the widget while the log is captured; the lines are kept.
    std::unique_ptr<TerrainEngineWidget> build(unsigned logLevel = 10)
    {
        // Both captures have to be running before the constructor is called, since the time-outs
        // and their warnings are written during construction.
        navtest::CapturedLog log(logLevel);
        // Information lines (the timeouts) go to standard output.
        testing::internal::CaptureStdout();
        auto widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        // The assignment drops the text of an earlier build, so a test that builds several widgets
        // searches only the output of the latest one. The log's lines are appended after the
        // standard output and are not interleaved with it.
        constructionLog = testing::internal::GetCapturedStdout();
        constructionLog += log.take();
        return widget;
    }

    // The tests keep their widget in a local variable, so it is destroyed before this scope and
    // the user settings end.
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    std::string constructionLog;
};

TEST_F(TerrainEngineWidgetTest, DefaultsOfAnEmptyConfiguration)
{
    auto widget = build(1);
    EXPECT_EQ(widget->objectName(), "MainTerrainEngine");
    EXPECT_EQ(widget->engine().getName(), "MainTerrainEngine");
    // The stereo keys' one default, the same that the render options read
    // at start-up.
    EXPECT_EQ(widget->engine().getEyeSeparation(), 100.0f);
    EXPECT_EQ(widget->engine().getFocalLength(), 1000.0f);
    // A second reader of the same INI instance. Comparing it with the engine makes the test fail
    // if one of the two places changes its default alone.
    RenderOptions options;
    options.readFromIni(INIFile::instance());
    EXPECT_EQ(widget->engine().getEyeSeparation(), options.eyeSeparation);
    EXPECT_EQ(widget->engine().getFocalLength(), options.focalLength);
    EXPECT_TRUE(widget->osdVisible());
    EXPECT_TRUE(widget->compassShown());
    EXPECT_TRUE(widget->overlays().poiMarkerShown());
    EXPECT_FALSE(widget->overlays().poiMarkerActive());
    EXPECT_FALSE(widget->overlays().logoShown());
    EXPECT_FALSE(widget->textureBlendingEnabled());
    EXPECT_EQ(widget->blendValue(), -1);
    EXPECT_TRUE(widget->colorPickingEnabled());
    EXPECT_TRUE(widget->overlays().osdAlignBottom());
    EXPECT_TRUE(widget->overlays().osdAlignWithMap());
    EXPECT_EQ(widget->overlays().osdPositionX(), 0);
    EXPECT_EQ(widget->overlays().osdPositionY(), 0);
    EXPECT_EQ(widget->overlays().osdFontSize(), 12);
    EXPECT_FALSE(widget->overlays().ellipsoidVisible());
    EXPECT_FALSE(widget->isFullScreen());
    EXPECT_FALSE(widget->isSetupComplete());
    EXPECT_FALSE(widget->isSceneReady());
    // Nothing creates a controller or a height query along with the widget. Both getters return
    // null at this point, so a caller has to test the result.
    EXPECT_EQ(widget->camController(), nullptr);
    EXPECT_EQ(widget->heightQuery(), nullptr);
    // With mouse tracking Qt delivers move events while no button is held, and the strong focus
    // policy lets the view take the keyboard by click as well as by Tab.
    EXPECT_TRUE(widget->hasMouseTracking());
    EXPECT_EQ(widget->focusPolicy(), Qt::StrongFocus);
    // The grid is available unless the scene says otherwise, as on the
    // settings dialog's grid page.
    EXPECT_TRUE(inScene(*widget, &GridLabelsRenderStage::instance(), TerrainEngine::GridLabelsPriority));
    EXPECT_TRUE(inScene(*widget, &GizmoRenderStage::instance(), TerrainEngine::GizmoPriority));
    // The placed models' stage is the view's context's: it joins when GL starts.
    EXPECT_FALSE(inScene(*widget, &PlaceableMeshRenderStage::instance(), TerrainEngine::PlaceableMeshPriority));
    EXPECT_FALSE(inScene(*widget, &FloodingModelRenderStage::instance(), TerrainEngine::FloodingModelPriority));
    EXPECT_EQ(widget->skyBox(), nullptr);
    // The list holds addresses because a braced list of the objects themselves would copy the
    // collections. Both collections must get the same three values.
    for (const auto* collection : { &widget->datasets().mainCollection(), &widget->datasets().overviewCollection() }) {
        EXPECT_TRUE(collection->initialised());
        EXPECT_EQ(collection->defaultTimeout(), 30.0f);
        EXPECT_EQ(collection->resourceListTimeout(), 30.0f);
        EXPECT_EQ(collection->resourceTimeout(), 300.0f);
    }
    // The match is exact: the first line has a space after its colon, the other two have none, and
    // the numbers print without decimals.
    EXPECT_NE(constructionLog.find("Setting Timeouts:\nDefault timeout: 30\nPersistent resource list timeout:30\n"
                                   "Persistent resource file timeout:300"),
        std::string::npos)
        << constructionLog;
    EXPECT_EQ(constructionLog.find("Invalid timeout"), std::string::npos);

    // A sphere of the WGS84 semi-major axis, whatever is loaded.
    const Datum datum = widget->getDatum();
    // EXPECT_EQ takes its arguments by const reference, which cannot bind to a possibly unaligned
    // member of a packed record. The casts hand it temporaries instead.
    EXPECT_EQ(std::uint32_t(datum.kind), std::uint32_t(Datum::Sphere));
    EXPECT_EQ(double(datum.a), 6378137.0); // a copy: the record is packed
    // The same address, not an equal camera: a change made through the widget's getter is a change
    // to the engine's own camera.
    EXPECT_EQ(widget->getCamera(), &widget->engine().getCamera());
}

// Each value differs from the default checked in the test above, so a key that is not read shows
// up as a failure. For instance, SHOW_LOGO is 1 where the default is off, and SHOW_COMPASS is 0
// where the default is on.
TEST_F(TerrainEngineWidgetTest, SettingsOfTheSceneConfiguration)
{
    ini.set("EYE_SEPARATION", "40");
    // 900.5 has an exact binary form, so the comparison below needs no tolerance, and the fraction
    // shows that the value is not cut to an integer.
    ini.set("FOCAL_LENGTH", "900.5");
    ini.set("COLOR_PICKING_ENABLE", "0");
    ini.set("TMAP_BLEND_ENABLE", "1");
    ini.set("SHOW_COMPASS", "0");
    ini.set("SHOW_LOGO", "1");
    ini.set("SHOW_POIMARKER", "0");
    ini.set("SHOW_OSD", "0");
    ini.set("OSD_ALIGN_BOTTOM", "0");
    ini.set("OSD_POSITION_X", "15");
    ini.set("OSD_POSITION_Y", "-4");
    ini.set("OSD_FONT_SIZE", "18");
    ini.set("AVAILABILITY/GRID", "0");
    ini.set("AVAILABILITY/FLOODINGMODEL_DIALOG", "1");
    auto widget = build();
    EXPECT_EQ(widget->engine().getEyeSeparation(), 40.0f);
    EXPECT_EQ(widget->engine().getFocalLength(), 900.5f);
    EXPECT_FALSE(widget->colorPickingEnabled());
    EXPECT_TRUE(widget->textureBlendingEnabled());
    EXPECT_FALSE(widget->compassShown());
    EXPECT_TRUE(widget->overlays().logoShown());
    EXPECT_FALSE(widget->overlays().poiMarkerShown());
    EXPECT_FALSE(widget->osdVisible());
    EXPECT_FALSE(widget->overlays().osdAlignBottom());
    // No key was set for this one: it must keep its default although its neighbour, the bottom
    // alignment, was switched off.
    EXPECT_TRUE(widget->overlays().osdAlignWithMap());
    EXPECT_EQ(widget->overlays().osdPositionX(), 15);
    EXPECT_EQ(widget->overlays().osdPositionY(), -4);
    EXPECT_EQ(widget->overlays().osdFontSize(), 18);
    EXPECT_FALSE(inScene(*widget, &GridLabelsRenderStage::instance(), TerrainEngine::GridLabelsPriority));
    EXPECT_TRUE(inScene(*widget, &FloodingModelRenderStage::instance(), TerrainEngine::FloodingModelPriority));
}

// Each row sets one key and lists all three resulting time-outs, which also shows that the other
// two stay put. A value of -0.5 for the list gives back 30, while 12.5 is positive and is kept.
TEST_F(TerrainEngineWidgetTest, TimeoutsThatAreNotPositiveFallBackToTheirDefaults)
{
    const struct {
        const char* key;
        const char* value;
        float defaultTimeout, listTimeout, fileTimeout;
        const char* warning;
    } cases[] = {
        { "NETWORK/PERSISTENT_RESOURCE_TIMEOUT", "0", 30, 30, 300,
            "Invalid timeout for NETWORK/PERSISTENT_RESOURCE_TIMEOUT specified: 0" },
        { "NETWORK/DEFAULT_TIMEOUT", "-5", 30, 30, 300, "Invalid timeout for NETWORK/DEFAULT_TIMEOUT specified: -5" },
        { "NETWORK/PERSISTENT_RESOURCE_LIST_TIMEOUT", "-0.5", 30, 30, 300,
            "Invalid timeout for NETWORK/PERSISTENT_RESOURCE_LIST_TIMEOUT specified: -0.5" },
        { "NETWORK/PERSISTENT_RESOURCE_LIST_TIMEOUT", "12.5", 30, 12.5f, 300, nullptr },
        { "NETWORK/DEFAULT_TIMEOUT", "5", 5, 30, 300, nullptr },
    };
    for (const auto& c : cases) {
        // The scope is made anew for each row, so that no row sees its predecessor's key. The last
        // row depends on this: it expects a list time-out of 30 directly after a row that set
        // 12.5.
        configtest::IniScope scope;
        scope.set(c.key, c.value);
        auto widget = build(10);
        EXPECT_EQ(widget->datasets().mainCollection().defaultTimeout(), c.defaultTimeout) << c.key << " " << c.value;
        EXPECT_EQ(widget->datasets().mainCollection().resourceListTimeout(), c.listTimeout) << c.key << " " << c.value;
        EXPECT_EQ(widget->datasets().mainCollection().resourceTimeout(), c.fileTimeout) << c.key << " " << c.value;
        EXPECT_EQ(widget->datasets().overviewCollection().resourceTimeout(), c.fileTimeout);
        if (c.warning) {
            const std::size_t at = constructionLog.find(c.warning);
            EXPECT_NE(at, std::string::npos) << constructionLog;
            // The search goes on one character past the hit, or it would find the same warning
            // again. If there was no hit, npos + 1 wraps to 0 and the whole log is searched.
            EXPECT_EQ(constructionLog.find("Invalid timeout", at + 1), std::string::npos) << "one warning only";
        } else {
            EXPECT_EQ(constructionLog.find("Invalid timeout"), std::string::npos) << constructionLog;
        }
    }
    // Below level 10 the replacement is silent; it happens all the same.
    configtest::IniScope scope;
    scope.set("NETWORK/DEFAULT_TIMEOUT", "0");
    auto widget = build(9);
    EXPECT_EQ(widget->datasets().mainCollection().defaultTimeout(), 30.0f);
    EXPECT_EQ(constructionLog.find("Invalid timeout"), std::string::npos);
}

// The slots are called by name through the meta-object, so the strings in the table must match the
// declared slot names. A renamed slot compiles here and fails only when the test runs.
TEST_F(TerrainEngineWidgetTest, OptionSlotsFlipOneBitEachAndNothingElse)
{
    auto widget = build();
    QSignalSpy flags(widget.get(), &TerrainEngineWidget::flags_changed);
    const struct {
        const char* slot;
        std::uint32_t bit;
    } toggles[] = {
        { "occlusion_culling", 0x80 },
        { "prefetching", 0x100 },
        { "impostors", 0x8 },
        { "stereo", 0x1000 },
        { "texture_mapping", 0x2000 },
        { "normal_mapping", 0x40 },
        { "shape_mapping", 0x800 },
        { "cell_rendering", 0x4 },
        { "wireframe", 0x8000 },
        { "fog", 0x10 },
        { "bb", 0x2 },
        { "shape_bb", 0x400000 },
        { "shape_labels", 0x20 },
        { "progressive", 0x200 },
        { "toggleLODMeshes", 0x20000 },
        { "toggleLODMeshBBoxes", 0x40000 },
        { "toggleLODMeshTextureMapping", 0x80000 },
        { "toggleLODMeshWireframe", 0x100000 },
        { "toggleViewDependentLODMeshes", 0x200000 },
    };
    const std::uint32_t before = widget->engine().getRenderOptions().flags;
    for (const auto& s : toggles) {
        // invokeMethod returns false for a name it does not find, hence the assertion. The widget
        // lives in the calling thread, so the slot has finished when the call returns and the
        // flags can be read at once.
        ASSERT_TRUE(QMetaObject::invokeMethod(widget.get(), s.slot)) << s.slot;
        // The exclusive or leaves just the bits that differ from the start. After "fog" that must
        // be 0x10 alone, whatever the initial flags were, and the second call must clear the
        // difference again.
        EXPECT_EQ(widget->engine().getRenderOptions().flags ^ before, s.bit) << s.slot;
        ASSERT_TRUE(QMetaObject::invokeMethod(widget.get(), s.slot));
        EXPECT_EQ(widget->engine().getRenderOptions().flags, before) << s.slot;
    }
    // The slots change the flags without sending the signal, unlike the settings callbacks in the
    // next test.
    EXPECT_EQ(flags.count(), 0);
}

TEST_F(TerrainEngineWidgetTest, SettingsCallbacksReadAndWriteTheView)
{
    auto widget = build();
    // Not the widget's child: the widget goes first below.
    QtCamController controller(nullptr, "camcontroller", widget.get());
    widget->setCamController(&controller);
    SettingsCallbacks& callbacks = SettingsCallbacks::instance();
    QSignalSpy flags(widget.get(), &TerrainEngineWidget::flags_changed);

    ASSERT_TRUE(callbacks.view.eyeSeparation);
    EXPECT_EQ(callbacks.view.eyeSeparation(), 100.0f);
    EXPECT_EQ(callbacks.view.focalLength(), 1000.0f);
    callbacks.view.setPixelError(3.5f);
    EXPECT_EQ(callbacks.view.pixelError(), 3.5f);
    EXPECT_EQ(flags.count(), 0); // the pixel error is only stored

    // Setting the opposite of the current value guarantees a real change, whichever default the
    // engine starts with.
    const bool progressive = callbacks.view.progressiveRendering();
    callbacks.view.setProgressiveRendering(!progressive);
    EXPECT_EQ(widget->engine().isProgressiveRendering(), !progressive);
    EXPECT_EQ(flags.count(), 1);

    // Eye separation and focal length redraw only while stereo is on.
    callbacks.view.setEyeSeparation(30.0f);
    EXPECT_EQ(widget->engine().getEyeSeparation(), 30.0f);
    // The new eye separation is stored but starts no redraw. The inactive timer here is also what
    // gives the check after the focal length its meaning.
    EXPECT_FALSE(controller.redrawTimer().isActive());
    widget->engine().getRenderOptions().setFlag(RenderOptions::STEREO_RENDERING, true);
    callbacks.view.setFocalLength(600.0f);
    EXPECT_EQ(widget->engine().getFocalLength(), 600.0f);
    EXPECT_TRUE(controller.redrawTimer().isActive());
    // One signal from the progressive switch and one from each of the two stereo setters. The
    // signal does not depend on stereo being on, only the redraw does.
    EXPECT_EQ(flags.count(), 3);

    // The entries go with the widget.
    widget.reset();
    // The callbacks object is shared and outlives the widget. An entry left in place would call
    // into a destroyed view, so the entries become empty and code that uses them has to test them
    // first.
    EXPECT_FALSE(callbacks.view.eyeSeparation);
    EXPECT_FALSE(callbacks.view.setEyeSeparation);
}

// The view reaches the analyses, the user's objects and the network client
// only through the record their libraries fill in: without them it does
// without, with them the same commands reach them.
TEST_F(TerrainEngineWidgetTest, WithoutTheProgramsPartsTheViewDoesWithout)
{
    auto widget = build();
    // The names of the view's own dialogs.
    auto dialogs = [&widget] {
        QStringList names;
        for (const QDialog* dialog : widget->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly))
            names << dialog->objectName();
        // String lists compare position by position, and children come in creation order. Sorting
        // reduces the comparison to which dialogs exist, and duplicates still count.
        names.sort();
        return names;
    };
    const QStringList before = dialogs();
    // A copy, because the record is shared by the whole program and is emptied two lines below.
    // Until it is put back, use no ASSERT: it would leave the function early and later tests would
    // run with an empty record.
    const ViewExtensions installed = viewExtensions();
    ASSERT_TRUE(installed.showAnalysisDialog) << "the test program installs the program's parts";
    viewExtensions() = ViewExtensions();
    widget->flood();
    widget->sightAnalysis();
    widget->viewLine();
    EXPECT_EQ(dialogs(), before);
    widget->initUserGeoObjects(nullptr);
    EXPECT_EQ(widget->userObjects(), nullptr);
    EXPECT_EQ(widget->userObjectManager(), nullptr);
    // Network mode has to be on for this check, so that the refusal comes from the lacking client.
    // The key is erased again before the rest of the test runs.
    ini.set("NETWORK/ACTIVE", "1");
    EXPECT_FALSE(widget->connectToMapServer()) << "no network client: no connection";
    ini.erase("NETWORK/ACTIVE");

    viewExtensions() = installed;
    // The second call has to reuse the first dialog. Another one would put "flooding" into the
    // sorted list twice and break the comparison.
    widget->flood();
    widget->flood();
    widget->viewLine();
    QStringList expected = before;
    expected << "flooding" << "viewLine";
    expected.sort();
    EXPECT_EQ(dialogs(), expected) << "one dialog of each kind";

    // Without the terrain shader nothing can be tinted: the area dialog says so.
    ASSERT_EQ(widget->boxMapWatcher(), nullptr);
    widget->sightAnalysis();
    auto* sight = widget->findChild<SightingAnalysisDialog*>();
    ASSERT_NE(sight, nullptr);
    // isVisibleTo asks whether the label would show if the dialog did, so the answer does not
    // depend on the dialog being on screen.
    EXPECT_TRUE(sight->unavailableLabel()->isVisibleTo(sight));
    EXPECT_TRUE(sight->unavailableLabel()->text().contains(QStringLiteral("GLSL_ENABLED")));
    sight->close();
}

// Popping an empty stack is logged and otherwise ignored, so the widget stays usable for the
// pushes that follow.
TEST_F(TerrainEngineWidgetTest, RenderingEffectStack)
{
    auto widget = build();
    {
        navtest::CapturedLog log(1);
        widget->popRenderingEffect();
        widget->popRenderingEffect();
        const std::string lines = log.take();
        const std::string text = "Pop rendering effect called although no rendering effect is in use!";
        const std::size_t first = lines.find(text);
        ASSERT_NE(first, std::string::npos) << lines;
        EXPECT_NE(lines.find(text, first + 1), std::string::npos) << "logged once per call";
    }
    // The controller has a Qt parent but lives on the stack. Declared after the widget, it is
    // destroyed first and leaves the parent's child list, so the widget does not delete it as
    // well.
    QtCamController controller(widget.get(), "camcontroller", widget.get());
    widget->setCamController(&controller);
    EXPECT_EQ(widget->camController(), &controller);
    EXPECT_EQ(controller.getCamera(), widget->getCamera());
    // The test has pushed nothing yet: attaching the controller is what puts the first effect on
    // the stack.
    ASSERT_EQ(widget->renderingEffects().size(), 1u);

    // An effect pushed on top pops itself through its hook.
    DefaultTerrainRenderingEffect video(widget->effectSide(), &controller);
    EXPECT_THROW(video.pop(), std::bad_function_call); // not pushed yet: no hook
    widget->pushRenderingEffect(&video);
    ASSERT_EQ(widget->renderingEffects().size(), 2u);
    EXPECT_EQ(widget->renderingEffects().back(), &video);
    // The stack holds the address of a local object, so the effect has to be off it before the
    // test ends. Its pop takes away itself alone and leaves the controller's first effect in
    // place.
    video.pop();
    ASSERT_EQ(widget->renderingEffects().size(), 1u);
    EXPECT_NE(widget->renderingEffects().back(), &video);
}

TEST_F(TerrainEngineWidgetTest, ControllerSignalsReachTheWidget)
{
    auto widget = build();
    QtCamController controller(widget.get(), "camcontroller", widget.get());
    widget->setCamController(&controller);
    controller.addMode(new ScriptedMode("NM_POI"));
    controller.addMode(new ScriptedMode("NM_PANNING"));
    QSignalSpy marker(widget.get(), &TerrainEngineWidget::poi_marker_active_changed);
    // The POI marker is active exactly in the POI mode.
    controller.setModeByName("NM_POI", false, true);
    EXPECT_TRUE(widget->overlays().poiMarkerActive());
    controller.setModeByName("NM_PANNING", true, true);
    EXPECT_FALSE(widget->overlays().poiMarkerActive());
    // One signal for entering the POI mode and one for leaving it; the first argument of each
    // carries the new state.
    ASSERT_EQ(marker.count(), 2);
    EXPECT_TRUE(marker.at(0).at(0).toBool());
    EXPECT_FALSE(marker.at(1).at(0).toBool());
    // A performance counter whose display changes asks for a redraw.
    EXPECT_FALSE(controller.redrawTimer().isActive());
    // The signal belongs to the class and not to a single counter. It is sent with a null counter
    // here, so the redraw must not rely on being given one.
    perf::PerformanceCounter::counterDisplayChanged().emit(nullptr);
    EXPECT_TRUE(controller.redrawTimer().isActive());
}

// Pushes nest. The first, at (1,2,3), enters the empty mode; the camera then moves to (7,8,9) and
// a second push makes the depth 2. The first pop changes neither mode nor camera, and the second
// brings back the POI mode and (1,2,3).
TEST_F(TerrainEngineWidgetTest, EmptyModeFreezesNavigationAndTooManyPopsThrow)
{
    auto widget = build();
    QtCamController controller(widget.get(), "camcontroller", widget.get());
    widget->setCamController(&controller);
    controller.addMode(new ScriptedMode("NM_POI"));
    controller.setModeByName("NM_POI", false, true);
    Camera& camera = *widget->getCamera();
    camera.setLookAt(Vector3d(1, 2, 3), Vector3d(0, 0, 0), Vector3d(0, 0, 1));

    // EXPECT_THROW checks only the type. The inner handler compares the message and throws again,
    // so that the outer check still sees the exception.
    EXPECT_THROW(
        {
            try {
                EmptyControlMode::push(nullptr);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "EmptyControlMode::push: TerrainEngineWidget pointer must not be null");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(EmptyControlMode::pop(nullptr), std::runtime_error);

    EmptyControlMode::push(widget.get());
    EXPECT_EQ(controller.currentModeName(), "NM_EMPTY");
    camera.setLookAt(Vector3d(7, 8, 9), Vector3d(0, 0, 0), Vector3d(0, 0, 1));
    EmptyControlMode::push(widget.get());
    EXPECT_EQ(EmptyControlMode::depth(&controller), 2);
    EmptyControlMode::pop(widget.get());
    EXPECT_EQ(controller.currentModeName(), "NM_EMPTY");
    EXPECT_EQ(camera.getPosition(), Vector3d(7, 8, 9));

    // The spy starts after the inner pop, so its single entry belongs to the pop that really
    // leaves the empty mode.
    QSignalSpy changed(&controller, &QtCamController::navigationModeChanged);
    EmptyControlMode::pop(widget.get());
    EXPECT_EQ(controller.currentModeName(), "NM_POI");
    EXPECT_EQ(camera.getPosition(), Vector3d(1, 2, 3));
    // The last pop also takes the mode out of the controller, so it exists there only while a push
    // is open.
    EXPECT_EQ(controller.findMode("NM_EMPTY"), nullptr);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<std::string>(), "NM_POI");

    try {
        EmptyControlMode::pop(widget.get());
        ADD_FAILURE() << "a third pop must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "EmptyControlMode: inconsistent state: too many pops");
    }
    // The failed pop must leave everything as it was: the depth stays at 0 instead of going
    // negative, and the POI mode remains current.
    EXPECT_EQ(EmptyControlMode::depth(&controller), 0);
    EXPECT_EQ(controller.currentModeName(), "NM_POI");
}

} // namespace
