// The coordinate entry widget: its fresh position in both projections
// (UTM checked against GeoConvert), typed angles, picking with "Setzen",
// terrain and relative heights over a relief made by the height-file maker,
// and the positions and projections it cannot show.
#include "terrain/base/CoordinateWidget.h"

#include "engine/geo/UTMInverseTable.h"
#include "engine/heights/HeightQuery.h"
#include "terrain/base/ProjectedCoordinateSpinBox.h"
#include "tests/GLTestSupport.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makedataset/lib/ReliefModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace coordinatewidgettest {

namespace {

// GeoConvert's easting and northing of the position in the zone.
bool geoConvertUtm(double lat, double lon, int zone, double& easting, double& northing)
{
    // The options ask for UTM output with three decimals of a metre, converted in the zone given
    // with -z, even where the position's standard zone would be another one. This makes the result
    // comparable with a widget whose zone box is fixed.
    QProcess process;
    process.start(QStringLiteral("GeoConvert"),
        { QStringLiteral("-u"), QStringLiteral("-p"), QStringLiteral("3"), QStringLiteral("-z"),
            QString::number(zone) });
    // Fails when the program is not installed; the caller's ASSERT then names the package that has
    // it.
    if (!process.waitForStarted())
        return false;
    process.write(QString::asprintf("%.9f %.9f\n", lat, lon).toLatin1());
    // GeoConvert reads positions until its input ends. With the channel left open it would go on
    // waiting for lines, and waitForFinished would run into its timeout.
    process.closeWriteChannel();
    process.waitForFinished();
    // A good answer is three words: the zone with its hemisphere, the easting and the northing.
    // Any other number of words counts as a failure, and the output arguments stay untouched.
    const QStringList parts = QString::fromLatin1(process.readAllStandardOutput()).simplified().split(' ');
    if (parts.size() != 3)
        return false;
    easting = parts[1].toDouble();
    northing = parts[2].toDouble();
    return true;
}

// Enters text through key events, so that it passes the box's own input checks and commit
// handling, which setValue would bypass. A failing ASSERT leaves only this helper; the calling
// test goes on.
void typeInto(QWidget* box, const QString& text)
{
    box->setFocus();
    auto* spin = qobject_cast<QAbstractSpinBox*>(box);
    ASSERT_NE(spin, nullptr);
    // In a spin box selectAll leaves out prefix and suffix, so Delete clears the number and a " m"
    // stays.
    spin->selectAll();
    QTest::keyClick(spin, Qt::Key_Delete);
    QTest::keyClicks(spin, text);
    // Return commits the text; until then the box may still treat it as unfinished input.
    QTest::keyClick(spin, Qt::Key_Return);
}

// The steps build on each other: each one starts from the position and projection the one before
// it left, so they cannot be reordered or taken out singly.
TEST(CoordinateWidget, FreshPositionInBothProjections)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    CoordinateWidget widget;
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));

    EXPECT_EQ(widget.getProjection(), CoordinateWidget::PROJECTION_UTM);
    EXPECT_EQ(widget.projectionBox()->currentText(), QStringLiteral("UTM-WGS 84"));
    EXPECT_EQ(widget.zoneBox()->value(), 33);
    EXPECT_FALSE(widget.southBox()->isChecked());
    EXPECT_EQ(widget.heightBox()->value(), 0.0);
    EXPECT_EQ(widget.terrainHeightBox()->value(), 0.0);
    EXPECT_FALSE(widget.terrainHeightBox()->isEnabled());
    EXPECT_TRUE(widget.setButton()->isCheckable());
    EXPECT_FALSE(widget.setButton()->isChecked());
    GeodCoordd position;
    // Starts at a value other than the expected 0, so the check below proves that getPosition
    // writes the height.
    double height = 1.0;
    widget.getPosition(position, height);
    EXPECT_NEAR(position.lat, 52.5, 1e-9);
    EXPECT_NEAR(position.lon, 13.38, 1e-9);
    EXPECT_NEAR(height, 0.0, 1e-6);
    double easting = 0.0, northing = 0.0;
    ASSERT_TRUE(geoConvertUtm(52.5, 13.38, 33, easting, northing)) << "GeoConvert (geographiclib-tools)";
    // GeoConvert's three decimals are at most 0.5 mm off and a value rounded to centimetres at
    // most 5 mm, together 5.5 mm.
    EXPECT_NEAR(widget.xBox()->value(), easting, 0.006);
    EXPECT_NEAR(widget.yBox()->value(), northing, 0.006);
    EXPECT_TRUE(widget.xBox()->text().endsWith(QStringLiteral(" m")));
    testsupport::savePicture(widget.grab().toImage(), "CoordinateWidget_utm");

    // The user picks the geographic projection with the keyboard.
    QSignalSpy changes(&widget, &CoordinateWidget::valueChanged);
    widget.projectionBox()->setFocus();
    QTest::keyClick(widget.projectionBox(), Qt::Key_Down);
    ASSERT_EQ(widget.getProjection(), CoordinateWidget::PROJECTION_GEOGRAPHIC);
    // In the geographic projection the x box holds the latitude and the y box the longitude, both
    // in arc seconds: 52.5 * 3600 = 189000 and 13.38 * 3600 = 48168. The latter reads 13 degrees
    // (46800), 22 minutes (1320) and 48 seconds.
    EXPECT_NEAR(widget.xBox()->value(), 189000.0, 0.01);
    EXPECT_NEAR(widget.yBox()->value(), 48168.0, 0.01);
    EXPECT_EQ(widget.xBox()->text(), QString::fromUtf8("52\u00b0 30' 0\""));
    EXPECT_EQ(widget.yBox()->text(), QString::fromUtf8("13\u00b0 22' 48\""));
    EXPECT_FALSE(widget.zoneBox()->isEnabled());
    EXPECT_FALSE(widget.southBox()->isEnabled());
    EXPECT_EQ(changes.count(), 0) << "changing the projection only rewrites the boxes";
    testsupport::savePicture(widget.grab().toImage(), "CoordinateWidget_geographic");

    // A typed angle moves the position and is written back in its normal form.
    typeInto(widget.xBox(), QString::fromUtf8("47\u00b015'36''"));
    // The text was typed without blanks and with two apostrophes for the seconds: 47 + 15/60 +
    // 36/3600 = 47.26 degrees. The longitude must stay as it was.
    widget.getPosition(position, height);
    EXPECT_NEAR(position.lat, 47.26, 1e-9);
    EXPECT_NEAR(position.lon, 13.38, 1e-9);
    EXPECT_EQ(widget.xBox()->text(), QString::fromUtf8("47\u00b0 15' 36\""));
    EXPECT_GE(changes.count(), 1);

    // Back in UTM the zone box edits the position: the same easting and
    // northing in zone 32 lie six degrees further west.
    widget.setProjection(CoordinateWidget::PROJECTION_UTM);
    EXPECT_TRUE(widget.zoneBox()->isEnabled());
    widget.zoneBox()->setFocus();
    // One step down takes the zone from 33 to 32. The central meridian moves from 15 to 9 degrees
    // east, and with easting and northing unchanged the longitude drops by the same 6 degrees, to
    // 7.38, at the same latitude.
    QTest::keyClick(widget.zoneBox(), Qt::Key_Down);
    widget.getPosition(position, height);
    EXPECT_NEAR(position.lon, 13.38 - 6.0, 1e-6);
    EXPECT_NEAR(position.lat, 47.26, 1e-6);
}

TEST(CoordinateWidget, SetzenTakesOneClickOnly)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    CoordinateWidget widget;
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QSignalSpy activated(&widget, &CoordinateWidget::setPositionActivated);
    QSignalSpy deactivated(&widget, &CoordinateWidget::setPositionDeactivated);

    GeodCoordd position;
    double height = 0.0;
    widget.setPositionClick(GeodCoordd(46.5, 11.0));
    widget.getPosition(position, height);
    EXPECT_NEAR(position.lat, 52.5, 1e-9) << "without Setzen a click changes nothing";

    QTest::mouseClick(widget.setButton(), Qt::LeftButton);
    EXPECT_TRUE(widget.setButton()->isChecked());
    EXPECT_EQ(activated.count(), 1);
    widget.setPositionClick(GeodCoordd(46.5, 11.0), 1500.0);
    widget.getPosition(position, height);
    EXPECT_NEAR(position.lat, 46.5, 1e-9);
    EXPECT_NEAR(position.lon, 11.0, 1e-9);
    EXPECT_NEAR(height, 1500.0, 1e-6);
    EXPECT_FALSE(widget.setButton()->isChecked());
    EXPECT_EQ(deactivated.count(), 1);
    // Longitude 11 lies between 6 and 12 degrees, in zone 32, so the box has to follow the click
    // away from its initial 33.
    EXPECT_EQ(widget.zoneBox()->value(), 32);

    // The second click goes nowhere.
    widget.setPositionClick(GeodCoordd(47.0, 12.0));
    widget.getPosition(position, height);
    EXPECT_NEAR(position.lat, 46.5, 1e-9);
    // Called from code, the two methods raise the same signals as the button and the accepted
    // click did, which brings both counts from 1 to 2.
    widget.activateSetPosition();
    widget.deactivateSetPosition();
    EXPECT_EQ(activated.count(), 2);
    EXPECT_EQ(deactivated.count(), 2);
}

TEST(CoordinateWidget, TerrainAndRelativeHeightOverTheRelief)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    TempDir dir;
    const QString iso = QString::fromStdString(dir.file("relief-0.iso"));
    QProcess maker;
    maker.start(QStringLiteral(VELMAROK_MAKEISOFIELD),
        { QStringLiteral("--relief"), QStringLiteral("--pixel-size"), QStringLiteral("200"), iso });
    // The exit code means something only once the process has ended, hence the order of the two
    // conditions.
    ASSERT_TRUE(maker.waitForFinished(300000) && maker.exitCode() == 0) << maker.readAllStandardError().toStdString();
    // Declared before the widget that gets its address, so it is destroyed after it.
    HeightQuery heights(Datum::defaultDatum(), 0.0);
    ASSERT_TRUE(heights.addSurface(iso.toStdString(), 0.0f, true));

    // The middle of the relief, 600000 / 5205000 in zone 32 north.
    GeodCoordd centre;
    ASSERT_TRUE(utmToLatLon(600000.0, 5205000.0, 32, false, centre));
    // The reference comes from the formula of the relief, the widget's height from a surface with
    // 200 m pixels; the 25 m tolerance below covers the difference between the two.
    const double relief = datasetmaker::reliefHeight({}, 600000.0, 5205000.0);

    CoordinateWidget widget;
    widget.setHeightSource(&heights);
    QSignalSpy changes(&widget, &CoordinateWidget::valueChanged);
    widget.setPosition(centre);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_NEAR(widget.terrainHeightBox()->value(), relief, 25.0) << "the relief's own height there";
    EXPECT_NEAR(widget.heightBox()->value(), widget.terrainHeightBox()->value(), 0.011) << "set on the ground";
    EXPECT_NEAR(widget.getRelativeHeight(), 0.0, 0.011);
    EXPECT_NEAR(widget.xBox()->value(), 600000.0, 0.01);
    EXPECT_NEAR(widget.yBox()->value(), 5205000.0, 0.01);

    // The relative height counts from the terrain, while getPosition returns the absolute one:
    // over ground at 1000 m, 250 would give 1250.
    widget.setRelativeHeight(250.0);
    GeodCoordd position;
    double height = 0.0;
    widget.getPosition(position, height);
    EXPECT_NEAR(height, widget.terrainHeightBox()->value() + 250.0, 1e-6);
    EXPECT_NEAR(widget.getRelativeHeight(), 250.0, 1e-6);
    widget.setRelativeHeight(0.0);
    widget.getPosition(position, height);
    EXPECT_NEAR(height, widget.terrainHeightBox()->value(), 1e-6);
    EXPECT_NEAR(position.lat, centre.lat, 1e-9);
    // One signal for setPosition and one for each of the two setRelativeHeight calls.
    EXPECT_EQ(changes.count(), 3);

    // A typed easting moves the position 1 km east onto another terrain height.
    widget.show();
    // The calls so far work on a hidden widget, but typing needs a shown window that can take the
    // focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    typeInto(widget.xBox(), QStringLiteral("601000"));
    EXPECT_NEAR(widget.terrainHeightBox()->value(), datasetmaker::reliefHeight({}, 601000.0, 5205000.0), 25.0);
    testsupport::savePicture(widget.grab().toImage(), "CoordinateWidget_relief");
}

TEST(CoordinateWidget, WhatItCannotShowChangesNothingElse)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    CoordinateWidget widget;
    // The widget is never shown in this test, so isVisible would be false for its children in any
    // case; isHidden tells whether the label itself was hidden.
    EXPECT_TRUE(widget.noticeLabel()->isHidden());

    // Longitude 180 has no UTM zone: shown geographically, with a notice.
    widget.setPosition(GeodCoordd(10.0, 180.0), 100.0);
    EXPECT_EQ(widget.getProjection(), CoordinateWidget::PROJECTION_GEOGRAPHIC);
    EXPECT_FALSE(widget.noticeLabel()->isHidden());
    EXPECT_NEAR(widget.yBox()->value(), 648000.0, 0.01);
    // Asking for UTM there falls back again.
    widget.setProjection(CoordinateWidget::PROJECTION_UTM);
    EXPECT_EQ(widget.getProjection(), CoordinateWidget::PROJECTION_GEOGRAPHIC);
    // Elsewhere UTM works and the notice goes.
    widget.setPosition(GeodCoordd(-33.8568, 151.2153), 0.0);
    widget.setProjection(CoordinateWidget::PROJECTION_UTM);
    EXPECT_EQ(widget.getProjection(), CoordinateWidget::PROJECTION_UTM);
    EXPECT_TRUE(widget.noticeLabel()->isHidden());
    // (151.2153 + 180) / 6 is 55.2, which makes it the 56th zone; the negative latitude sets the
    // south box.
    EXPECT_EQ(widget.zoneBox()->value(), 56);
    EXPECT_TRUE(widget.southBox()->isChecked());

    // An unknown projection leaves the selection.
    widget.setProjection(7);
    EXPECT_EQ(widget.getProjection(), CoordinateWidget::PROJECTION_UTM);

    // The spin box's units.
    ProjectedCoordinateSpinBox box;
    box.setDisplayUnit(0);
    EXPECT_EQ(box.maximum(), 500000.0);
    EXPECT_EQ(box.suffix(), QStringLiteral(" m"));
    box.setDisplayUnit(2);
    // A full circle in arc seconds: 360 * 3600.
    EXPECT_EQ(box.maximum(), 1296000.0);
    EXPECT_EQ(box.singleStep(), 15.0);
    // Unlike setProjection, which ignores an unknown number, the spin box throws.
    EXPECT_THROW(box.setDisplayUnit(4), std::runtime_error);
    // The value is just short of one degree. The seconds, 59.999, are cut to 59.99, since rounding
    // would show 60.00, and the sign stays although the degrees are zero.
    EXPECT_EQ(box.textFromValue(-3599.999), QString::fromUtf8("-0\u00b0 59' 59.99\""));
    // The minus has to be taken from the text, because a number -0 would lose it: -(30 * 60) =
    // -1800. The seconds may be left out.
    EXPECT_EQ(box.valueFromText(QString::fromUtf8("-0\u00b030'")), -1800.0);
}

} // namespace

} // namespace coordinatewidgettest
