// The flooding stage's disc: built in the update pass after each change
// (centre plus a closed rim of 65 vertices, clockwise from above, in an
// east-north-up frame at the water level), dropped when disabled, nothing
// before the first settings. The disc as drawn over terrain is checked in
// the scene picture test.
#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "engine/render/FloodingModelRenderStage.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/gl/RenderOptions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FloodingModel, BuildsTheDiscInTheNextUpdate)
{
    FloodingModelRenderStage stage;
    Camera camera;
    RenderOptions options;
    stage.onUpdate(camera, options);
    EXPECT_TRUE(stage.settings().empty());
    EXPECT_TRUE(stage.meshes().empty());

    FloodingSettings settings;
    settings.enabled = true;
    settings.position = GeodCoordd(46.5, 9.5);
    settings.height = 1200.0;
    stage.setFlooding(settings);
    ASSERT_EQ(stage.meshes().size(), 1u);
    EXPECT_TRUE(stage.meshes()[0].vertices.empty());
    stage.onUpdate(camera, options);

    const auto& mesh = stage.meshes()[0];
    ASSERT_EQ(mesh.vertices.size(), 66u);
    ASSERT_TRUE(mesh.transform);
    EXPECT_EQ(mesh.colour[2], 0.9f);
    EXPECT_EQ(mesh.colour[3], 0.4f);
    EXPECT_EQ(mesh.vertices[0], Vector3f(0, 0, 0));
    EXPECT_NEAR((mesh.vertices[65] - mesh.vertices[1]).length(), 0.0f, 1e-4f); // closed
    for (std::size_t i = 1; i < mesh.vertices.size(); ++i) {
        EXPECT_NEAR(mesh.vertices[i].length(), 25.0f, 1e-4f);
        EXPECT_EQ(mesh.vertices[i].z, 0.0f);
    }
    // Clockwise seen from above: from east towards south.
    EXPECT_LT(mesh.vertices[2].y, 0.0f);
    // At the water level, axes east, north, up.
    Vector3d expected;
    Datum::defaultDatum().geodeticToCartesian(46.5, 9.5, 1200.0, expected);
    EXPECT_NEAR((Vector3d(mesh.transform->origin()) - expected).length(), 0.0, 1.0);
    const Vector3d up = Datum::defaultDatum().upVector(46.5, 9.5);
    EXPECT_NEAR(mesh.transform->matrix()(0, 2), up.x, 1e-6);
    EXPECT_NEAR(mesh.transform->matrix()(2, 2), up.z, 1e-6);

    // A new height: rebuilt at the new level.
    settings.height = 1500.0;
    stage.setFlooding(settings);
    stage.onUpdate(camera, options);
    Datum::defaultDatum().geodeticToCartesian(46.5, 9.5, 1500.0, expected);
    EXPECT_NEAR((Vector3d(stage.meshes()[0].transform->origin()) - expected).length(), 0.0, 1.0);

    // Disabled: no mesh from the next frame on.
    settings.enabled = false;
    stage.setFlooding(settings);
    stage.onUpdate(camera, options);
    EXPECT_TRUE(stage.meshes()[0].vertices.empty());
    EXPECT_FALSE(stage.meshes()[0].transform);
    EXPECT_EQ(stage.settings().size(), 1u);
}

} // namespace
