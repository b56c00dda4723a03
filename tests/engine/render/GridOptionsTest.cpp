// Grid options: the defaults of a new record, the transform into the grid's
// projection for each target (checked against cs2cs for UTM), the refusal of
// unknown targets, and the grid labels stage that draws nothing.
#include "tests/engine/ProjCommandLine.h"

#include "engine/gl/GridOptions.h"
#include "engine/gl/Camera.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/render/GridLabelsRenderStage.h"
#include "engine/geo/LatLonCoordinateTransform.h"
#include "engine/gl/RenderOptions.h"
#include "engine/geo/UTMCoordinateTransform.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(GridOptions, NewOptionsShowAWhiteKilometreGridInUTMZone32North)
{
    const GridOptions options;
    EXPECT_TRUE(options.enabled);
    EXPECT_EQ(options.sizeX, 1000.0f);
    EXPECT_EQ(options.sizeY, 1000.0f);
    EXPECT_EQ(options.lineSize, 2.0f);
    EXPECT_EQ(options.colorRed, 1.0f);
    EXPECT_EQ(options.colorGreen, 1.0f);
    EXPECT_EQ(options.colorBlue, 1.0f);
    EXPECT_EQ(options.targetProjection, GridOptions::UTM);
    EXPECT_EQ(options.utmZone, 32);
    EXPECT_FALSE(options.southernHemisphere);
    // Two calls must return the same object, since settings and drawing code share the options
    // through it.
    EXPECT_EQ(&GridOptions::instance(), &GridOptions::instance());
}

TEST(GridOptions, UTMTargetProjectsIntoTheChosenZoneAndHemisphere)
{
    // Zone and hemisphere both differ from the defaults, so a transform that ignored the options
    // would be noticed.
    GridOptions options;
    options.utmZone = 33;
    options.southernHemisphere = true;
    const std::shared_ptr<CoordinateTransform> transform = options.createTransform();
    ASSERT_TRUE(transform);
    EXPECT_NE(dynamic_cast<UTMCoordinateTransform*>(transform.get()), nullptr);
    EXPECT_EQ(transform->projection().kind, trProjection::UTM);
    EXPECT_EQ(transform->projection().parameters.utm.zone, 33);
    EXPECT_EQ(transform->projection().parameters.utm.southern, 1);
    EXPECT_EQ(transform->projection().geographic, 0u);
    // Packed fields read by value.
    const Datum datum = transform->datum(), expectedDatum = Datum::defaultDatum();
    // EXPECT_EQ takes its arguments by reference, and a packed field may not be aligned for that.
    // Copies in ordinary variables avoid the problem.
    const std::uint32_t kind = datum.kind, expectedKind = expectedDatum.kind;
    const double radius = datum.a, expectedRadius = expectedDatum.a;
    EXPECT_EQ(kind, expectedKind);
    EXPECT_EQ(radius, expectedRadius);

    // By the usual six-degree division, longitude 18.4 belongs to zone 34. The point still has to
    // be projected into zone 33, which shows that the zone comes from the options and not from the
    // position.
    const double latitude = -33.9, longitude = 18.4;
    Vector2d projected;
    ASSERT_TRUE(transform->geodeticToProjected(GeodCoordd(latitude, longitude), projected));
    // cs2cs gets longitude before latitude here, the reverse of GeodCoordd. Swapping them would
    // compare two different places.
    const testsupport::Rows expected = testsupport::cs2cs("+proj=longlat +datum=WGS84 +type=crs",
        "+proj=utm +zone=33 +south +datum=WGS84 +type=crs", { { longitude, latitude } });
    // The row and its columns are checked with ASSERT because the lines below index into them.
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_GE(expected[0].size(), 2u);
    // Easting and northing have to agree with the outside reference to within 1 cm.
    EXPECT_NEAR(projected.x, expected[0][0], 0.01);
    EXPECT_NEAR(projected.y, expected[0][1], 0.01);
}

TEST(GridOptions, GeographicTargetGivesLongitudeAndLatitudeInDegrees)
{
    GridOptions options;
    options.targetProjection = GridOptions::Geographic;
    const std::shared_ptr<CoordinateTransform> transform = options.createTransform();
    ASSERT_TRUE(transform);
    EXPECT_NE(dynamic_cast<LatLonCoordinateTransform*>(transform.get()), nullptr);
    EXPECT_EQ(transform->projection().geographic, 1u);
    Vector2d projected;
    ASSERT_TRUE(transform->geodeticToProjected(GeodCoordd(47.0, 11.0), projected));
    // The order changes on the way: GeodCoordd(47, 11) is latitude first, while the projected x is
    // the longitude, giving (11, 47).
    EXPECT_EQ(projected, Vector2d(11.0, 47.0));
}

TEST(GridOptions, OtherTargetsAreRefused)
{
    for (int target : { 2, -1, 3 }) {
        GridOptions options;
        options.targetProjection = target;
        // A try block instead of EXPECT_THROW, so that the message can be compared too.
        // ADD_FAILURE does not end the test, so the remaining targets are still tried.
        try {
            options.createTransform();
            ADD_FAILURE() << "target " << target << " accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "GridOptions::createTransform: unknown target transformation");
        }
    }
}

TEST(GridLabelsRenderStage, DrawsNothingAndReportsNothing)
{
    // The stage is shared, and its update and render calls have to work without a GL context, as
    // this test creates none.
    GridLabelsRenderStage& stage = GridLabelsRenderStage::instance();
    EXPECT_EQ(&stage, &GridLabelsRenderStage::instance());
    Camera camera;
    RenderOptions options;
    stage.onUpdate(camera, options);
    stage.onRender(camera, 0);
    RenderStage::Progress progress;
    // This value and the two distances below are markers: a query that answers false must leave
    // the caller's variables as they were.
    progress.done = 3.0f;
    EXPECT_FALSE(stage.getProgress(progress));
    EXPECT_EQ(progress.done, 3.0f);
    float nearDistance = 1.0f, farDistance = 2.0f;
    EXPECT_FALSE(stage.getDepthRange(nearDistance, farDistance));
    EXPECT_EQ(nearDistance, 1.0f);
    EXPECT_EQ(farDistance, 2.0f);
}
