// The three analysis dialogs over a relief made by the height-file maker:
// the re-entry counter between the coordinate widgets and the "Relative
// Höhe:" sliders (no echo, a picked point keeps its height over the new
// ground), the exclusive pick buttons, the distance slider's decades, the
// water disc handed to the flooding stage, points off the terrain and over
// ground without heights (a raster's no-data) refused, and the line of
// sight sampled against the terrain.
#include "terrain/analysis/FloodingModelDialog.h"
#include "terrain/analysis/LineOfSight.h"
#include "terrain/analysis/PointAnalysisDialog.h"
#include "terrain/analysis/SightingAnalysisDialog.h"
#include "terrain/analysis/ViewLineDialog.h"
#include "terrain/base/CoordinateFormating.h"
#include "terrain/base/CoordinateWidget.h"
#include "terrain/base/EditableValueSlider.h"
#include "terrain/base/ProjectedCoordinateSpinBox.h"

#include "engine/geo/UTMInverseTable.h"
#include "engine/heights/HeightQuery.h"
#include "engine/render/Gizmo.h"
#include "engine/render/GizmoRenderStage.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makedataset/lib/ReliefModel.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace analysisdialogstest {

namespace {

// The demo's relief as a height file, made once for the suite.
HeightQuery& relief()
{
    // Function statics are destroyed in reverse order of construction, so the query goes before
    // the directory that holds its height file. Keep this declaration first.
    static TempDir dir;
    static std::unique_ptr<HeightQuery> heights;
    if (!heights) {
        const QString iso = QString::fromStdString(dir.file("relief-0.iso"));
        QProcess maker;
        maker.start(QStringLiteral(VELMAROK_MAKEISOFIELD),
            { QStringLiteral("--relief"), QStringLiteral("--pixel-size"), QStringLiteral("100"), iso });
        // The limit is in milliseconds, so the maker gets five minutes. The checks are EXPECT
        // because ASSERT returns without a value and does not compile in a function that returns a
        // reference.
        EXPECT_TRUE(maker.waitForFinished(300000) && maker.exitCode() == 0)
            << maker.readAllStandardError().toStdString();
        heights = std::make_unique<HeightQuery>(Datum::defaultDatum(), 0.0);
        EXPECT_TRUE(heights->addSurface(iso.toStdString(), 0.0f, true));
    }
    return *heights;
}

// Turns grid metres into the geodetic position the dialogs take. The zone is fixed at 32, which
// the back conversion in the line-of-sight test and the raster's projection below must match.
GeodCoordd utm(double easting, double northing)
{
    GeodCoordd position;
    EXPECT_TRUE(utmToLatLon(easting, northing, 32, false, position));
    return position;
}

// The terrain height that the tests take as reference. Latitude and longitude are narrowed to
// float for the lookup, one reason why heights are compared with a tolerance and not exactly.
double ground(const GeodCoordd& position)
{
    return relief().getHeight(float(position.lat), float(position.lon));
}

double heightOf(const CoordinateWidget* widget)
{
    GeodCoordd position;
    double height = 0.0;
    widget->getPosition(position, height);
    return height;
}

// Enters text by key events, so the widget handles it as user input and not as a setValue() call.
// Deleting the selection first keeps the old number from joining the new one, and Return makes the
// spin box take the text.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// What the table drives in each dialog: its coordinate widget, its slider
// and the signal with which it reports a change.
struct Dialog {
    const char* name;
    // Owns the dialog; the two widget pointers below point into it and are valid only as long as
    // it lives.
    std::unique_ptr<QDialog> dialog;
    CoordinateWidget* coordinates;
    EditableValueSlider* slider;
    // Returns how often the dialog has reported so far. The callable holds the signal spy, and as
    // the last member it is destroyed first, so the spy goes before the dialog it watches.
    std::function<int()> reports;
};

} // namespace

// Gives each test the Qt application, the relief and its own ini scope. The relief is shared by
// the whole run and made by the first test that needs it, which therefore takes longer than the
// rest.
class AnalysisDialogs : public testing::Test {
protected:
    // Qt needs the application object before the first widget is created, and the test bodies
    // create dialogs at once. Calling relief() here puts the run of the maker ahead of the body.
    void SetUp() override
    {
        testsupport::qtApplication();
        relief();
    }
    // Constructed before SetUp() and destroyed after the test body, so it spans the whole life of
    // the dialogs made in the body.
    configtest::IniScope ini;
};

// Each dialog: a slider change moves the absolute height once and is not
// set back; a typed height moves the slider once; a terrain click while
// "Setzen" is active keeps the relative height over the new ground; a click
// without it changes nothing.
TEST_F(AnalysisDialogs, RelativeHeightAndCoordinatesFollowEachOtherWithoutEcho)
{
    std::vector<Dialog> dialogs;
    {
        auto flood = std::make_unique<FloodingModelDialog>(nullptr);
        // The raw pointer is taken before the move: the braces below are evaluated from left to
        // right, so the unique_ptr is already empty when the widgets are asked for.
        auto* f = flood.get();
        // A QSignalSpy cannot be copied, but std::function needs a copyable callable. The
        // shared_ptr lets the lambda own the spy and still be copied.
        auto spy = std::make_shared<QSignalSpy>(f, &FloodingModelDialog::needsUpdate);
        dialogs.push_back({ "flooding", std::move(flood), f->coordinateWidget(), f->relativeHeightSlider(),
            [spy] { return spy->count(); } });
        auto sight = std::make_unique<SightingAnalysisDialog>(nullptr);
        auto* s = sight.get();
        auto sightSpy = std::make_shared<QSignalSpy>(s, &SightingAnalysisDialog::modelChanged);
        dialogs.push_back({ "sighting", std::move(sight), s->coordinateWidget(), s->relativeHeightSlider(),
            [sightSpy] { return sightSpy->count(); } });
        auto line = std::make_unique<ViewLineDialog>(nullptr);
        auto* l = line.get();
        auto lineSpy = std::make_shared<QSignalSpy>(l, &ViewLineDialog::modelChanged);
        dialogs.push_back({ "view line", std::move(line), l->viewpointWidget(), l->viewpointHeightSlider(),
            [lineSpy] { return lineSpy->count(); } });
    }
    const GeodCoordd valley = utm(600000.0, 5205700.0);
    const GeodCoordd slope = utm(597000.0, 5209000.0);
    for (Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        // The dialogs have no common setter for the terrain, so each is found by its type;
        // qobject_cast gives null for the other two.
        if (auto* flood = qobject_cast<FloodingModelDialog*>(d.dialog.get()))
            flood->setHeightQuery(&relief());
        if (auto* sight = qobject_cast<SightingAnalysisDialog*>(d.dialog.get()))
            sight->updateTerrainHeight(&relief());
        if (auto* line = qobject_cast<ViewLineDialog*>(d.dialog.get())) {
            line->setHeightQuery(&relief());
            // The line has two ends. Fixing the target here leaves the viewpoint as the one thing
            // the shared steps below move.
            line->targetWidget()->setPosition(slope);
        }
        // Set before the two spies below exist, so the signals of this first placement are not
        // counted in the checks.
        d.coordinates->setPosition(valley);

        QSignalSpy coordinateChanges(d.coordinates, &CoordinateWidget::valueChanged);
        QSignalSpy sliderChanges(d.slider, &EditableValueSlider::valueChanged);
        // The report spies were made together with the dialogs and have already counted the setup,
        // so the check needs a starting count. It asks for at least one more report and leaves the
        // exact number open.
        const int reportsBefore = d.reports();
        // First direction, from slider to height: 120 m over the valley floor has to arrive in the
        // coordinate widget as ground plus 120. An echo would show as a second coordinate signal
        // or as a slider value that has drifted from 120.
        d.slider->setValue(120.0);
        EXPECT_NEAR(heightOf(d.coordinates), ground(valley) + 120.0, 0.02);
        EXPECT_EQ(coordinateChanges.count(), 1) << "the coordinate widget answers once";
        EXPECT_NEAR(d.slider->value(), 120.0, 1e-6) << "the slider is not set back";
        EXPECT_GE(d.reports(), reportsBefore + 1);

        // A typed height moves the slider, and the slider does not move the
        // height again.
        coordinateChanges.clear();
        d.coordinates->heightBox()->setValue(ground(valley) + 250.0);
        EXPECT_NEAR(d.slider->value(), 250.0, 0.02);
        EXPECT_EQ(coordinateChanges.count(), 1);
        EXPECT_NEAR(heightOf(d.coordinates), ground(valley) + 250.0, 0.02);

        // A click without "Setzen" changes nothing; with it the point moves
        // and keeps its 250 m over the new ground, and "Setzen" is released.
        auto click = [&d](const GeodCoordd& at) {
            // Sends the click to the dialog's own handler, whose signature differs by type. The
            // final cast is unchecked and relies on the table holding just these three types, so a
            // fourth dialog needs a branch of its own here.
            if (auto* flood = qobject_cast<FloodingModelDialog*>(d.dialog.get()))
                flood->clickedCoordinate(at);
            else if (auto* sight = qobject_cast<SightingAnalysisDialog*>(d.dialog.get()))
                sight->clickedCoordinate(at, 0.0);
            else
                static_cast<ViewLineDialog*>(d.dialog.get())->clickedCoordinate(at);
        };
        // This point lies 3 km east and 2.7 km south of the valley point, far more than the 1e-7
        // tolerance, so comparing the latitude is enough to tell whether the first click moved
        // anything.
        const GeodCoordd other = utm(603000.0, 5203000.0);
        click(other);
        GeodCoordd position;
        double height = 0.0;
        d.coordinates->getPosition(position, height);
        EXPECT_NEAR(position.lat, valley.lat, 1e-7);
        // Pressed with a real mouse event so that the button's own toggling is covered. If it did
        // not end up checked, the next click would be ignored and the checks after it would
        // mislead, hence the ASSERT.
        QTest::mouseClick(d.coordinates->setButton(), Qt::LeftButton);
        ASSERT_TRUE(d.coordinates->setButton()->isChecked());
        click(other);
        d.coordinates->getPosition(position, height);
        EXPECT_NEAR(position.lat, other.lat, 1e-7);
        EXPECT_NEAR(position.lon, other.lon, 1e-7);
        // The relative height is what survives the move: 250 m over the valley becomes 250 m over
        // the new ground, so the absolute height changes by the difference between the two
        // grounds.
        EXPECT_NEAR(height, ground(other) + 250.0, 0.5);
        EXPECT_NEAR(d.slider->value(), 250.0, 0.5);
        EXPECT_FALSE(d.coordinates->setButton()->isChecked());
        // These dialogs are never shown, so isVisible() would be false whatever the note's state.
        // isVisibleTo() tells whether the note would appear if the dialog were shown.
        EXPECT_EQ(d.dialog.get()->findChild<QLabel*>(QStringLiteral("refusalNote"))->isVisibleTo(d.dialog.get()),
            false);
    }
}

TEST_F(AnalysisDialogs, TheFloodingDialogHandsTheDiscToTheStageAndUncheckingRemovesIt)
{
    FloodingModelDialog dialog(nullptr);
    dialog.setHeightQuery(&relief());
    EXPECT_FALSE(dialog.floodingModel().enabled) << "nothing drawn before the first change";
    EXPECT_DOUBLE_EQ(dialog.radiusSlider()->value(), 100.0);
    QSignalSpy updates(&dialog, &FloodingModelDialog::needsUpdate);
    const GeodCoordd valley = utm(600000.0, 5205700.0);
    dialog.coordinateWidget()->setPosition(valley);
    dialog.relativeHeightSlider()->setValue(40.0);
    dialog.radiusSlider()->setValue(1500.0);
    // The stage is reached through instance() and not through the dialog, so these checks see what
    // the dialog handed over and not merely what it holds itself. The ASSERT on the size guards
    // the index 0 used from here on.
    const FloodingModelRenderStage& stage = FloodingModelRenderStage::instance();
    ASSERT_EQ(stage.settings().size(), 1u);
    EXPECT_TRUE(stage.settings()[0].enabled);
    EXPECT_NEAR(stage.settings()[0].height, ground(valley) + 40.0, 0.02);
    EXPECT_FLOAT_EQ(stage.settings()[0].radius, 1500.0f);
    EXPECT_NEAR(stage.settings()[0].position.lat, valley.lat, 1e-7);
    EXPECT_FLOAT_EQ(stage.settings()[0].colour[3], 0.4f);

    // The three setters above have already caused updates, so the one expected from the check box
    // is measured against this count.
    const int before = updates.count();
    dialog.groupBox()->setChecked(false);
    // Unchecking does not shorten the list: the entry can still be read at index 0, and only its
    // enabled flag has changed.
    EXPECT_FALSE(stage.settings()[0].enabled) << "unchecked, the disc leaves the scene";
    EXPECT_FALSE(dialog.floodingModel().enabled);
    EXPECT_EQ(updates.count(), before + 1) << "and the view is still told";
}

TEST_F(AnalysisDialogs, TheAreaAnalysisDistanceMovesFortyStepsPerDecadeAndTheMarkerShowsWithTheDialog)
{
    SightingAnalysisDialog dialog(nullptr);
    dialog.updateTerrainHeight(&relief());
    QSlider* slider = dialog.distanceSlider()->slider();
    EXPECT_DOUBLE_EQ(dialog.distanceSlider()->value(), 1000.0);
    // Slider positions are logarithmic, with metres = 10^(position / 40). Position 120 gives 10^3
    // = 1000 m, and the ends 0 and 200 give 1 m and 100000 m.
    EXPECT_EQ(slider->value(), 120);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 200);
    const double metres[] = { 1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0 };
    for (int i = 0; i < 6; ++i) {
        slider->setValue(i * 40);
        // The tolerance grows with the distance, from 1e-9 m at 1 m to 1e-4 m at 100000 m, because
        // the power is rounded in proportion to its size.
        EXPECT_NEAR(dialog.distanceSlider()->value(), metres[i], metres[i] * 1e-9) << i;
    }

    // Created after the loop over the decades, so the models sent for those distances are not
    // recorded.
    QSignalSpy models(&dialog, &SightingAnalysisDialog::modelChanged);
    dialog.coordinateWidget()->setPosition(utm(600000.0, 5205700.0));
    dialog.relativeHeightSlider()->setValue(30.0);
    ASSERT_GE(models.count(), 1);
    // Unpacks the newest model sent. It reads the last recorded signal and would fail on an empty
    // list, which is why the count is asserted first. Being a lambda, it looks again on each call
    // and so follows later signals.
    const auto last = [&models] { return qvariant_cast<SightAnalysisModel>(models.last().at(0)); };
    EXPECT_TRUE(last().enabled);
    EXPECT_NEAR(last().height, ground(utm(600000.0, 5205700.0)) + 30.0, 0.02);
    EXPECT_NEAR(dialog.marker()->height(), last().height, 1e-6) << "the marker stands at the observer";

    auto& gizmos = GizmoRenderStage::instance();
    // Searches the stage's list for the dialog's own marker by address, so gizmos put there by
    // others do not matter. The list is read anew on each call, which lets the same check serve
    // before and after hiding.
    const auto shown = [&] {
        return std::any_of(gizmos.gizmos().begin(), gizmos.gizmos().end(),
            [&](const std::shared_ptr<Gizmo>& g) { return g.get() == dialog.marker().get(); });
    };
    dialog.show();
    EXPECT_TRUE(shown());
    dialog.hide();
    EXPECT_FALSE(shown()) << "hidden, the marker leaves the scene";
    // Holds whether hiding sent no model at all or sent one that is still enabled; what it rules
    // out is a model that switches the analysis off.
    EXPECT_TRUE(last().enabled) << "but the analysis stays on";

    dialog.groupBox()->setChecked(false);
    EXPECT_FALSE(last().enabled);
}

TEST_F(AnalysisDialogs, TheLineOfSightDialogTruncatesItsSlidersAndItsPickButtonsExcludeEachOther)
{
    ViewLineDialog dialog(nullptr);
    dialog.setHeightQuery(&relief());
    const GeodCoordd valley = utm(600000.0, 5205700.0);
    // The height is passed explicitly, so the dialog has to derive the slider value as height
    // minus ground. With 12.7 the two ways of dropping decimals differ: rounding would show 13,
    // truncating shows 12.
    dialog.viewpointWidget()->setPosition(valley, ground(valley) + 12.7);
    EXPECT_DOUBLE_EQ(dialog.viewpointHeightSlider()->value(), 12.0) << "12.7 m shows 12";

    dialog.show();
    // The buttons are pressed with mouse events, so the test waits until the window is really on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.viewpointWidget()->setButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.viewpointWidget()->setButton()->isChecked());
    QTest::mouseClick(dialog.targetWidget()->setButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.targetWidget()->setButton()->isChecked());
    EXPECT_FALSE(dialog.viewpointWidget()->setButton()->isChecked()) << "one pick button at a time";
    // Going back to the first button checks the exclusion in the other direction too; a link from
    // target to viewpoint alone would pass the checks above and fail here.
    QTest::mouseClick(dialog.viewpointWidget()->setButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.targetWidget()->setButton()->isChecked());
    dialog.hide();
}

// A line from the valley west over the massif's summit to its far side is
// seen up to where it enters the terrain: the relief there (the maker's own
// function, not the height file) is at the line's height, and every point
// of the line before it is above the relief.
TEST_F(AnalysisDialogs, TheLineOfSightEndsWhereTheTerrainFirstRisesAboveIt)
{
    const double y = 5209000.0;
    // Both ends share one northing, so the line runs 9 km due west in the grid.
    const double x0 = 600500.0, x1 = 591500.0;
    const GeodCoordd from = utm(x0, y), to = utm(x1, y);
    const double fromHeight = ground(from) + 2.0, toHeight = ground(to) + 2.0;
    const LineOfSightResult seen = lineOfSight(relief(), from, fromHeight, to, toHeight);
    ASSERT_GT(seen.visibleFraction, 0.0);
    ASSERT_LT(seen.visibleFraction, 1.0) << "the summit hides the far side";
    // Steps of 10 m over 9 km make 900 samples for the full line. Asking for 850 leaves some
    // slack: a line cut at 0.5 would take about 450 samples and must exceed 425.
    EXPECT_GT(seen.samples, int(seen.visibleFraction * 850)) << "about every 10 m of the 9 km up to the summit";

    const Datum& datum = Datum::defaultDatum();
    // The line is straight in Cartesian space. Interpolating latitude, longitude and height
    // instead would bend it along the ellipsoid and give other heights between the ends.
    const Vector3d a = datum.toCartesian(from, fromHeight), b = datum.toCartesian(to, toHeight);
    // Height of the line over the maker's relief at fraction t, with 0 at the viewpoint and 1 at
    // the target; negative means below ground. The point goes from Cartesian to geodetic and then
    // to zone 32, the grid in which the relief function is evaluated.
    auto clearance = [&](double t) {
        double lat = 0, lon = 0, h = 0;
        datum.cartesianToGeodetic(a + (b - a) * t, lat, lon, h);
        Vector2d en;
        EXPECT_TRUE(latLonToUtmInZone(lat, lon, 32, false, en));
        return h - datasetmaker::reliefHeight({}, en.x, en.y);
    };
    // The height file samples the relief every 100 m: allow its error.
    EXPECT_NEAR(clearance(seen.visibleFraction), 0.0, 40.0);
    // The loop leaves out 0.02 of the line, or 180 m, at both ends: near the viewpoint it is just
    // 2 m above ground, and near the hit the clearance runs to zero. Steps of 0.005 are 45 m
    // apart.
    for (double t = 0.02; t < seen.visibleFraction - 0.02; t += 0.005)
        EXPECT_GT(clearance(t), -40.0) << t;

    // Two points high over the valley see each other.
    const LineOfSightResult free
        = lineOfSight(relief(), utm(599000.0, 5205700.0), 2500.0, utm(601000.0, 5205700.0), 2500.0);
    // With nothing in the way the fraction must be exactly 1, not merely close to it.
    EXPECT_DOUBLE_EQ(free.visibleFraction, 1.0);
}

TEST_F(AnalysisDialogs, TheLineOfSightDialogDrawsAndReportsTheVisibleFraction)
{
    ViewLineDialog dialog(nullptr);
    dialog.setHeightQuery(&relief());
    QSignalSpy models(&dialog, &ViewLineDialog::modelChanged);
    // The same ends as in the test before, so the summit again lies between them. No heights are
    // passed here, which makes the dialog put both points on the ground.
    dialog.viewpointWidget()->setPosition(utm(600500.0, 5209000.0));
    dialog.targetWidget()->setPosition(utm(591500.0, 5209000.0));
    ASSERT_GE(models.count(), 1);
    const ViewLineModel model = qvariant_cast<ViewLineModel>(models.last().at(0));
    EXPECT_GT(model.visibleFraction, 0.0);
    EXPECT_LT(model.visibleFraction, 1.0);
    // The marker keeps the fraction as a float and the model as a double, so the model's value is
    // narrowed before the two are compared.
    EXPECT_FLOAT_EQ(dialog.marker()->visibleFraction(), float(model.visibleFraction));
    EXPECT_FLOAT_EQ(dialog.marker()->visibleColour[0], 1.0f);
    EXPECT_FLOAT_EQ(dialog.marker()->visibleColour[2], 0.0f);
    EXPECT_FLOAT_EQ(dialog.marker()->hiddenColour[1], 0.0f) << "the hidden part in another colour";
    EXPECT_NEAR(model.viewpointHeight, ground(utm(600500.0, 5209000.0)), 0.02) << "set on the ground";
}

// Bad input: a typed point off the terrain and a click off it are refused
// with a note and the last analysis stays; a distance of 0 is not taken.
TEST_F(AnalysisDialogs, PointsOffTheTerrainAndAZeroDistanceAreRefused)
{
    const GeodCoordd valley = utm(600000.0, 5205700.0);
    const GeodCoordd far = utm(650000.0, 5205700.0); // 40 km east of the relief
    {
        FloodingModelDialog dialog(nullptr);
        dialog.setHeightQuery(&relief());
        dialog.coordinateWidget()->setPosition(valley);
        // Taken before the refused input; the longitude is later compared with == because a
        // refusal must leave the stored value untouched, not write back a nearly equal one.
        const FloodingSettings before = dialog.floodingModel();
        QSignalSpy updates(&dialog, &FloodingModelDialog::needsUpdate);
        dialog.show();
        // typeInto() needs a window that can take the focus, and isVisible() on the note is true
        // only while the dialog itself is shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        typeInto(dialog.coordinateWidget()->xBox(), QStringLiteral("650000"));
        EXPECT_EQ(updates.count(), 0);
        EXPECT_TRUE(dialog.noteLabel()->isVisible()) << "the refusal is shown";
        EXPECT_EQ(dialog.floodingModel().position.lon, before.position.lon);
        EXPECT_NEAR(FloodingModelRenderStage::instance().settings()[0].position.lon, valley.lon, 1e-7);

        // A click off the terrain leaves "Setzen" waiting for another one.
        dialog.coordinateWidget()->activateSetPosition();
        // Hidden by hand because the typed point has already raised the note. Without this the
        // check after the click would pass even if the click showed nothing.
        dialog.noteLabel()->hide();
        dialog.clickedCoordinate(far);
        EXPECT_TRUE(dialog.noteLabel()->isVisible());
        EXPECT_TRUE(dialog.coordinateWidget()->setButton()->isChecked());
        // The button is still waiting after the refused click, so this one is taken without
        // pressing it again, and it clears the note as well.
        dialog.clickedCoordinate(valley);
        EXPECT_FALSE(dialog.noteLabel()->isVisible()) << "a point on the terrain is taken again";
        dialog.hide();
    }
    {
        SightingAnalysisDialog dialog(nullptr);
        dialog.updateTerrainHeight(&relief());
        dialog.coordinateWidget()->setPosition(valley);
        const SightAnalysisModel before = dialog.model();
        QSignalSpy models(&dialog, &SightingAnalysisDialog::modelChanged);
        dialog.coordinateWidget()->setPosition(far);
        EXPECT_EQ(models.count(), 0);
        // The dialog is not shown yet, so isVisible() would be false here. isHidden() reports only
        // the label's own state and works before show().
        EXPECT_FALSE(dialog.noteLabel()->isHidden());
        EXPECT_EQ(dialog.model().position.lon, before.position.lon);

        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        typeInto(dialog.distanceSlider()->spinBox(), QStringLiteral("0"));
        // Losing the focus makes a spin box finish its editing, so the typed 0 has been dealt with
        // before the value is read. The check asks for at least 1, which allows both a refused and
        // a clamped entry.
        dialog.distanceSlider()->spinBox()->clearFocus();
        EXPECT_GE(dialog.distanceSlider()->value(), 1.0);
        // The same limit when the value is set by code. On the logarithmic scale zero has no
        // position, as its logarithm is not finite, so the smallest distance of 1 m takes its
        // place.
        dialog.distanceSlider()->setValue(0.0);
        EXPECT_DOUBLE_EQ(dialog.distanceSlider()->value(), 1.0) << "clamped to the smallest distance";
        EXPECT_GE(dialog.model().distance, 1.0);
        dialog.hide();
    }
    {
        ViewLineDialog dialog(nullptr);
        dialog.setHeightQuery(&relief());
        dialog.viewpointWidget()->setPosition(valley);
        dialog.targetWidget()->setPosition(utm(597000.0, 5209000.0));
        const ViewLineModel before = dialog.model();
        QSignalSpy models(&dialog, &ViewLineDialog::modelChanged);
        dialog.targetWidget()->setPosition(far);
        EXPECT_EQ(models.count(), 0);
        EXPECT_FALSE(dialog.noteLabel()->isHidden());
        EXPECT_EQ(dialog.model().target.lon, before.target.lon);
        // Compared as floats, so a small rounding difference between the marker's end point and
        // the model does not count as a move.
        EXPECT_FLOAT_EQ(float(dialog.marker()->endGeodetic().lon), float(before.target.lon)) << "the line stays";
    }
}

// A raster of 40 x 40 cells of 50 m in UTM zone 32 from (640000, 5205000)
// down and east, gently rising eastwards from 1500 m, with a block of
// no-data (cells 15 to 25 both ways) in its middle, as GDAL writes it.
constexpr double kHoleWest = 640000.0, kHoleNorth = 5205000.0, kHoleCell = 50.0;

// Adding 0.5 gives the centre of the cell, and rows count southwards from the north edge. Cell (8,
// 8) becomes easting 640000 + 8.5 * 50 = 640425 and northing 5205000 - 425 = 5204575.
GeodCoordd holeyCell(double column, double row)
{
    return utm(kHoleWest + (column + 0.5) * kHoleCell, kHoleNorth - (row + 0.5) * kHoleCell);
}

HeightQuery& holeyRelief()
{
    // As in relief(), the directory is declared first so that it outlives the query reading from
    // it.
    static TempDir dir;
    static std::unique_ptr<HeightQuery> heights;
    if (!heights) {
        // The drivers have to be registered before GDALGetDriverByName() can find GTiff.
        GDALAllRegister();
        const std::string tif = dir.file("holey.tif");
        GDALDatasetH raster = GDALCreate(GDALGetDriverByName("GTiff"), tif.c_str(), 40, 40, 1, GDT_Float32, nullptr);
        EXPECT_NE(raster, nullptr);
        // GDAL's order is west edge, cell width, row rotation, north edge, column rotation, cell
        // height. The height is negative because rows run from north to south.
        double transform[6] = { kHoleWest, kHoleCell, 0.0, kHoleNorth, 0.0, -kHoleCell };
        GDALSetGeoTransform(raster, transform);
        OGRSpatialReferenceH utm32 = OSRNewSpatialReference(nullptr);
        // EPSG 32632 is WGS 84 / UTM zone 32N, the zone that utm() uses, so holeyCell() and the
        // raster agree on the ground.
        OSRImportFromEPSG(utm32, 32632);
        char* wkt = nullptr;
        OSRExportToWkt(utm32, &wkt);
        GDALSetProjection(raster, wkt);
        // OSRExportToWkt() allocates the text and leaves it to the caller, to be released with
        // CPLFree().
        CPLFree(wkt);
        OSRDestroySpatialReference(utm32);
        std::vector<float> samples(40 * 40);
        // Stored row by row. Both limits of the block are inclusive, so 11 x 11 = 121 cells hold
        // -9999, the value declared as no-data below.
        for (int row = 0; row < 40; ++row)
            for (int column = 0; column < 40; ++column)
                samples[std::size_t(row * 40 + column)] = row >= 15 && row <= 25 && column >= 15 && column <= 25
                    ? -9999.0f
                    : 1500.0f + 2.0f * float(column);
        // GDAL counts bands from 1.
        GDALRasterBandH band = GDALGetRasterBand(raster, 1);
        GDALSetRasterNoDataValue(band, -9999.0);
        EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 40, 40, samples.data(), 40, 40, GDT_Float32, 0, 0), CE_None);
        // Closing writes out what GDAL still holds in memory, so it has to come before
        // addSurface() opens the same file.
        GDALClose(raster);
        heights = std::make_unique<HeightQuery>(Datum::defaultDatum(), 0.0);
        EXPECT_TRUE(heights->addSurface(tif, 0.0f, false));
    }
    return *heights;
}

// A point over the raster's no-data has no known height: the cursor line
// says "–" there, and each analysis dialog refuses it, typed or clicked,
// with a note that says so, keeping the point and the analysis it had.
TEST_F(AnalysisDialogs, PointsOverGroundWithoutHeightsAreRefused)
{
    HeightQuery& heights = holeyRelief();
    const GeodCoordd known = holeyCell(8, 8), hole = holeyCell(20, 20);
    // Column 8 was filled with 1500 + 2 * 8 = 1516. The ASSERTs make sure that one point has a
    // height and the other has none, as the rest of the test rests on that difference.
    ASSERT_NEAR(heights.getHeight(float(known.lat), float(known.lon)), 1516.0, 0.5);
    ASSERT_FALSE(std::isfinite(heights.getHeight(float(hole.lat), float(hole.lon))));
    const CoordinateFormating cursorLine(CoordinateFormating::NoHeightSystem, CoordinateFormating::UTM, &heights);
    EXPECT_TRUE(cursorLine.formatPosition(hole.lat, hole.lon, 1, CoordinateFormating::LookUpHeight, 0.0f)
                    .endsWith(QStringLiteral(": \u2013")));
    EXPECT_TRUE(PointAnalysisDialog::onTerrain(&heights, known));
    EXPECT_FALSE(PointAnalysisDialog::onTerrain(&heights, hole));
    // Looks at the wording as well as the visibility, so a note raised for some other reason does
    // not pass. isVisibleTo() is used because the dialogs in this test are never shown.
    auto saysUnknown = [](QLabel* note) {
        return note->isVisibleTo(note->window()) && note->text().contains(QStringLiteral("nicht bekannt"));
    };
    {
        FloodingModelDialog dialog(nullptr);
        dialog.setHeightQuery(&heights);
        dialog.coordinateWidget()->setPosition(known);
        const FloodingSettings before = dialog.floodingModel();
        EXPECT_NEAR(before.position.lat, known.lat, 1e-7);
        // Clicks are ignored unless the button is active, so without this call the point would
        // stay where it is for the wrong reason.
        dialog.coordinateWidget()->activateSetPosition();
        dialog.clickedCoordinate(hole);
        EXPECT_TRUE(saysUnknown(dialog.noteLabel())) << dialog.noteLabel()->text().toStdString();
        EXPECT_TRUE(dialog.coordinateWidget()->setButton()->isChecked()) << "Setzen waits for another click";
        EXPECT_NEAR(dialog.floodingModel().position.lat, known.lat, 1e-7);
        EXPECT_NEAR(dialog.floodingModel().height, before.height, 1e-6) << "the water keeps its height";
        // Needs no new activation, because the refused click has left the button checked.
        dialog.clickedCoordinate(known);
        EXPECT_FALSE(dialog.noteLabel()->isVisibleTo(&dialog)) << "a point with a height is taken";
    }
    {
        SightingAnalysisDialog dialog(nullptr);
        dialog.updateTerrainHeight(&heights);
        dialog.coordinateWidget()->setPosition(known);
        const SightAnalysisModel before = dialog.model();
        QSignalSpy models(&dialog, &SightingAnalysisDialog::modelChanged);
        // Goes in through the coordinate widget and not through a click, so the refusal is covered
        // on that path too. The spy above was created after the first placement and must stay
        // empty.
        dialog.coordinateWidget()->setPosition(hole);
        EXPECT_EQ(models.count(), 0);
        EXPECT_TRUE(saysUnknown(dialog.noteLabel())) << dialog.noteLabel()->text().toStdString();
        EXPECT_EQ(dialog.model().position.lon, before.position.lon);
    }
    {
        ViewLineDialog dialog(nullptr);
        dialog.setHeightQuery(&heights);
        dialog.viewpointWidget()->setPosition(known);
        // Row 8 lies north of the no-data rows 15 to 25, so the line from column 8 to column 35
        // passes the hole and the dialog starts from a valid model.
        dialog.targetWidget()->setPosition(holeyCell(35, 8));
        const ViewLineModel before = dialog.model();
        QSignalSpy models(&dialog, &ViewLineDialog::modelChanged);
        dialog.targetWidget()->setPosition(hole);
        EXPECT_EQ(models.count(), 0);
        EXPECT_TRUE(saysUnknown(dialog.noteLabel())) << dialog.noteLabel()->text().toStdString();
        // The target has to remain at column 35, the last one accepted, and no model may have been
        // sent for the refused one.
        EXPECT_EQ(dialog.model().target.lon, before.target.lon);
    }
}

} // namespace analysisdialogstest
