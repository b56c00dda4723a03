// The engine widget's display switches as one table: what each changes in
// the widget, the engine's option word or the controller, and whether it
// tells the main window (flags_changed). Then the switches that need what
// the widget may lack: a controller, a lens-flare stage, a sky box.
#include "engine/geo/Datum.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/BoxMapWatcher.h"
#include "engine/render/Terrain.h"
#include "engine/render/TextureBlendSettings.h"
#include "terrain/analysis/FloodingModelDialog.h"
#include "terrain/analysis/SightingAnalysisDialog.h"
#include "terrain/analysis/ViewLineDialog.h"
#include "terrain/base/CoordinateWidget.h"
#include "terrain/base/EditableValueSlider.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewOverlays.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>

#include <functional>

namespace {

// Checks that each display switch of the engine widget reaches the state behind it, and that
// flags_changed is emitted as often as expected. The fixture gives each of its tests a fresh
// widget with a camera controller, while the two plain tests build a bare widget of their own. The
// table test drives one widget through all its rows, so state carries over from row to row. The
// later tests follow control outward from the widget: to dialogs fed by the coordinateClicked
// signal, to terrains picked by menu entry, and to the visibility watcher that exists once GL has
// started.
class DisplaySwitches : public testing::Test, navtest::ApplicationFirst {
protected:
    DisplaySwitches()
    {
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        controller = new QtCamController(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller);
    }
    // Reads the option word anew on each call, so the table's lambdas see the state after their
    // switch has run, not the state when the table was built.
    bool bit(std::uint32_t flag) const { return widget->engine().getRenderOptions().hasFlag(flag); }

    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    // Declared after the two scopes, so it is destroyed before them: the widget is gone by the
    // time they end.
    std::unique_ptr<TerrainEngineWidget> widget;
    QtCamController* controller = nullptr;
};

} // namespace

TEST_F(DisplaySwitches, EachSwitchChangesItsStateAndTellsTheMenusWhereItShould)
{
    // The steps are stored as functions so that building the table switches nothing; a row acts
    // only when the loop reaches it.
    struct Case {
        const char* name;
        std::function<void()> before; // the state the switch starts from
        std::function<void()> change;
        std::function<bool()> holds;
        // The exact number of flags_changed emissions during change; 0 demands silence.
        int flagsChanged;
    };
    TerrainEngineWidget& w = *widget;
    // The order of the rows matters. "ellipsoid toggled" expects a hidden ellipsoid only because
    // the row before it showed one, and its empty before step relies on that. A new row must fit
    // the state its predecessor leaves or set its own in before.
    const Case cases[] = {
        { "progressive on", [&] { w.engine().getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, false); },
            [&] { w.setProgressiveRendering(true); }, [&] { return bit(RenderOptions::PROGRESSIVE_RENDERING); }, 1 },
        { "progressive off", [] {}, [&] { w.setProgressiveRendering(false); },
            [&] { return !bit(RenderOptions::PROGRESSIVE_RENDERING); }, 1 },
        { "ellipsoid", [] {}, [&] { w.setEllipsoidVisible(true); }, [&] { return w.overlays().ellipsoidVisible(); },
            1 },
        { "ellipsoid toggled", [] {}, [&] { w.toggleEllipsoid(); }, [&] { return !w.overlays().ellipsoidVisible(); },
            1 },
        { "compass hidden", [] {}, [&] { w.setCompassVisible(false); },
            [&] { return !w.isCompassVisible() && !w.compassOn(); }, 1 },
        { "compass shown", [] {}, [&] { w.setCompassVisible(true); }, [&] { return w.isCompassVisible(); }, 1 },
        { "control panel hidden", [] {}, [&] { w.setControlPanelVisible(false); },
            [&] { return !controller->isEnabled() && !w.isControlPanelVisible(); }, 1 },
        { "control panel shown", [] {}, [&] { w.setControlPanelVisible(true); },
            [&] { return controller->isEnabled() && w.isControlPanelVisible(); }, 1 },
        { "terrain black", [&] { w.engine().getRenderOptions().setFlag(RenderOptions::TEXTURE_MAPPING, true); },
            [&] { w.setTerrainBlack(true); },
            [&] { return !bit(RenderOptions::TEXTURE_MAPPING) && bit(RenderOptions::TERRAIN_BLACK); }, 0 },
        // Texture mapping comes back even when it was off before black.
        { "terrain coloured", [&] { w.engine().getRenderOptions().setFlag(RenderOptions::TEXTURE_MAPPING, false); },
            [&] { w.setTerrainBlack(false); },
            [&] { return bit(RenderOptions::TEXTURE_MAPPING) && !bit(RenderOptions::TERRAIN_BLACK); }, 0 },
        { "stereo with parameters", [] {}, [&] { w.setStereo(true, 30.0f, 640.0f); },
            [&] {
                // The second and third arguments of setStereo come back as parameters 0 and 1.
                // Exact comparison works because a float holds 30 and 640 without rounding. The
                // next row passes 31 while switching stereo off and still expects to read it back.
                return bit(RenderOptions::STEREO_RENDERING) && w.stereoParameter(0) == 30.0f
                    && w.stereoParameter(1) == 640.0f;
            },
            1 },
        { "stereo off", [] {}, [&] { w.setStereo(false, 31.0f, 641.0f); },
            [&] { return !bit(RenderOptions::STEREO_RENDERING) && w.stereoParameter(0) == 31.0f; }, 1 },
        { "first stereo value", [] {}, [&] { w.setStereoValue1(42.0f); },
            [&] { return w.engine().getEyeSeparation() == 42.0f; }, 1 },
        { "second stereo value", [] {}, [&] { w.setStereoValue2(700.0f); },
            [&] { return w.engine().getFocalLength() == 700.0f; }, 1 },
        { "centre marker", [] {}, [&] { w.setPoiMarkerVisible(false); }, [&] { return !w.overlays().poiMarkerShown(); },
            1 },
        // Without their stages these change nothing and say nothing.
        { "sky box", [] {}, [&] { w.setSkyBoxEnabled(true); }, [&] { return w.skyBox() == nullptr; }, 0 },
        { "lens flares", [] {}, [&] { w.setLensFlares(true); }, [&] { return !w.lensFlaresOn(); }, 0 },
        { "surfaces refreshed", [] {}, [&] { w.invalidateTerrainSurfaces(); }, [] { return true; }, 0 },
    };
    for (const Case& c : cases) {
        c.before();
        // Created after before() and anew for each row, so the preparation's own signals are not
        // counted and every count starts at 0.
        QSignalSpy flags(widget.get(), &TerrainEngineWidget::flags_changed);
        c.change();
        // A failed expectation does not end the loop; the row's name tells which switch broke
        // while the rest still run.
        EXPECT_TRUE(c.holds()) << c.name;
        EXPECT_EQ(flags.count(), c.flagsChanged) << c.name;
    }
}

TEST(DisplaySwitchesWithoutController, TheControlPanelStaysAsItIs)
{
    // Qt needs its application object before the first widget is constructed.
    testsupport::qtApplication();
    configtest::IniScope ini;
    TerrainEngineWidget bare(nullptr, "MainTerrainEngine");
    QSignalSpy flags(&bare, &TerrainEngineWidget::flags_changed);
    bare.setControlPanelVisible(false);
    EXPECT_EQ(flags.count(), 0);
    EXPECT_TRUE(bare.isControlPanelVisible()) << "without a controller the panel counts as shown";
}

TEST_F(DisplaySwitches, AnalysisDialogsGetTheHeightsAndShowOnce)
{
    widget->flood();
    // The second call must not add a second dialog or a second connection; the counts below would
    // then be 2.
    widget->flood();
    widget->sightAnalysis();
    widget->viewLine();
    const auto floods = widget->findChildren<FloodingModelDialog*>();
    // Must stop the test on failure, since front() on an empty list is undefined.
    ASSERT_EQ(floods.size(), 1);
    EXPECT_TRUE(floods.front()->isVisible());
    EXPECT_EQ(floods.front()->heightQuery(), widget->heightQuery());
    ASSERT_EQ(widget->findChildren<SightingAnalysisDialog*>().size(), 1);
    ASSERT_EQ(widget->findChildren<ViewLineDialog*>().size(), 1);
    EXPECT_TRUE(widget->findChild<ViewLineDialog*>()->isVisible());

    // A point clicked in the view reaches each dialog once, however often
    // it was shown; the observer takes it while its "Setzen" is active, at
    // the relative height over the ground (0 without terrain).
    auto* sighting = widget->findChild<SightingAnalysisDialog*>();
    // Has to come before the click: the observer takes a point only while setting is active.
    sighting->coordinateWidget()->activateSetPosition();
    Q_EMIT widget->coordinateClicked(GeodCoordd(47.3, 11.4), 2100.0);
    EXPECT_EQ(floods.front()->clickedCount(), 1);
    EXPECT_EQ(floods.front()->clickedPoint().lat, 47.3);
    EXPECT_EQ(widget->findChild<ViewLineDialog*>()->clickedCount(), 1);
    EXPECT_EQ(widget->findChild<ViewLineDialog*>()->clickedPoint().lon, 11.4);
    const SightAnalysisModel& sight = sighting->model();
    EXPECT_NEAR(sight.position.lat, 47.3, 1e-9);
    // The height is compared with the slider, not with the 2100 sent along with the click.
    EXPECT_NEAR(sight.height, sighting->relativeHeightSlider()->value(), 1e-6);
    for (QDialog* dialog : widget->findChildren<QDialog*>())
        dialog->close();
}

// The file menu's terrain entries switch the terrain of their place in the
// widget's terrain-action list; any other entry of the menu changes nothing.
TEST_F(DisplaySwitches, TerrainEntriesSwitchTheirTerrain)
{
    auto* first = new Terrain;
    auto* second = new Terrain;
    widget->engine().addTerrain(first);
    widget->engine().addTerrain(second);
    QAction firstEntry(QStringLiteral("first")), secondEntry(QStringLiteral("second")), other(QStringLiteral("other"));
    // Only a checkable QAction can be checked, which the last step with secondEntry needs.
    for (QAction* action : { &firstEntry, &secondEntry, &other })
        action->setCheckable(true);
    // Position is the only link between entry and terrain: index 1 holds secondEntry and so stands
    // for the terrain added second.
    widget->terrainActions() = { &firstEntry, &secondEntry };

    // The entry's checked state is set first because the toggle takes it as the wanted state:
    // unchecked disables the terrain, checked enables it.
    secondEntry.setChecked(false);
    widget->toggleTerrainAction(&secondEntry);
    EXPECT_TRUE(first->isEnabled());
    EXPECT_FALSE(second->isEnabled());
    other.setChecked(false);
    widget->toggleTerrainAction(&other);
    widget->toggleTerrainAction(nullptr);
    EXPECT_TRUE(first->isEnabled());
    EXPECT_FALSE(second->isEnabled());
    secondEntry.setChecked(true);
    widget->toggleTerrainAction(&secondEntry);
    EXPECT_TRUE(second->isEnabled());
    // The actions live on this function's stack but the widget belongs to the fixture and outlives
    // them, so the list must not keep their addresses.
    widget->terrainActions().clear();
}

// The sight-analysis dialog's settings and the point clicked in the view
// move the visibility watcher; the GL start-up makes it where GLSL draws.
TEST(SightAnalysisSettings, TheDialogAndTheClickedPointMoveTheVisibilityWatcher)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    // The GLSL flag is global to the process, so its value is kept here and put back after the
    // widget's block has ended.
    const bool glslBefore = isGLSLSupported();
    ini.set("GLSL_ENABLED", "1");
    {
        TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
        testing::internal::CaptureStdout(); // the start-up's GL strings
        // Kept in a variable so that the capture is ended before the assertion can leave the test.
        const bool started = widget.checkOpenGL();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started);
        BoxMapWatcher* watcher = widget.boxMapWatcher();
        ASSERT_NE(watcher, nullptr);

        widget.sightAnalysis();
        auto* dialog = widget.findChild<SightingAnalysisDialog*>();
        ASSERT_NE(dialog, nullptr);
        SightAnalysisModel model;
        model.enabled = true;
        model.position = GeodCoordd(47.1, 11.2);
        model.height = 2500.0;
        model.distance = 5000.0;
        model.openingAngle = 60.0;
        model.viewDirection = 135.0;
        dialog->setModel(model);
        const Datum datum = widget.getDatum();
        // The watcher stores a cartesian point, so the expected one is converted with the widget's
        // own datum, and the distance between the two is checked instead of single coordinates.
        EXPECT_LT((watcher->position() - datum.toCartesian(GeodCoordd(47.1, 11.2), 2500.0)).length(), 1e-3);
        EXPECT_FLOAT_EQ(watcher->farDistance(), 5000.0f);
        EXPECT_TRUE(watcher->isEnabled());
        EXPECT_FLOAT_EQ(watcher->heading(), 135.0f);
        EXPECT_FLOAT_EQ(watcher->horizontalFieldOfView(), 60.0f);
        // The model's 60 degrees set only the horizontal angle; the vertical one is 180 although
        // the model given here names no such value.
        EXPECT_FLOAT_EQ(watcher->verticalFieldOfView(), 180.0f);

        // A click in the view while "Setzen" is active is the new observer
        // point, at the relative height over the ground; the rest stays.
        dialog->coordinateWidget()->activateSetPosition();
        Q_EMIT widget.coordinateClicked(GeodCoordd(47.2, 11.3), 1800.0);
        // Read after the click, so it is the slider's value at the new point; the clicked 1800 is
        // not the expected height.
        const double above = dialog->relativeHeightSlider()->value();
        EXPECT_LT((watcher->position() - datum.toCartesian(GeodCoordd(47.2, 11.3), above)).length(), 1e-3);
        EXPECT_FLOAT_EQ(watcher->farDistance(), 5000.0f);

        // Switched off in the dialog, the watcher stops marking.
        model.enabled = false;
        dialog->setModel(model);
        EXPECT_FALSE(watcher->isEnabled());
    }
    setGLSLSupported(glslBefore);
}
