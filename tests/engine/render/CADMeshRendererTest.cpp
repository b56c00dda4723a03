// The CAD mesh stage with CAD files of one box each: culling and depth
// range of the visible boxes, an empty stage that leaves the GL state
// alone, and the engine's precondition of one terrain.
#include "tests/GLTestSupport.h"

#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/Datum.h"
#include "engine/geo/trProjection.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/CADMeshRenderer.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "tests/config/IniScope.h"
#include "tests/engine/CapturedLog.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makemesh/lib/CadHouse.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// SphereGeoreference maps this point to 47 degrees north, 10 degrees east, and the boxes and the
// camera are placed by offsets from it.
constexpr double kStageEast = 601830.0, kStageNorth = 5207050.0;

// Projected metres to degrees on the render sphere around (kStageEast,
// kStageNorth), so that distances stay metres.
class SphereGeoreference : public CoordinateTransform {
public:
    // The base class takes a projection, but the override below computes its result without it.
    SphereGeoreference()
        : CoordinateTransform(trProjection())
    {
    }
    bool projectedToGeodetic(const Vector2d& p, GeodCoordd& out) const override
    {
        // One degree of latitude is 6378137 * pi / 180, about 111319.5 m. A degree of longitude is
        // shorter by cos(47 degrees), about 0.682, so 100 m east is about 0.00132 degrees. The
        // cosine is fixed, so distances are true only near latitude 47.
        const double metresPerDegree = 6378137.0 * M_PI / 180.0;
        out.lat = 47.0 + (p.y - kStageNorth) / metresPerDegree;
        out.lon = 10.0 + (p.x - kStageEast) / (metresPerDegree * std::cos(47.0 * M_PI / 180.0));
        // The output is written even when the result is false; NaN, infinity and latitudes of 85
        // degrees or more are refused.
        return std::isfinite(out.lat) && std::isfinite(out.lon) && std::fabs(out.lat) < 85.0;
    }
};

// The result of the conversion is ignored, so the point must lie where the georeference accepts
// it. The camera helper stays within 100 m of the stage point.
Vector3d stagePoint(const SphereGeoreference& georeference, double east, double north, double height)
{
    GeodCoordd g;
    georeference.projectedToGeodetic(Vector2d(east, north), g);
    return Datum::defaultDatum().toCartesian(g, height);
}

// A box of 20 x 20 x 10 m (heights 900 to 910) around the position, as a
// CAD file with the maker's texture beside it.
std::string writeBoxFile(const TempDir& dir, const std::string& name, double east, double north)
{
    // The house supplies triangles and texture; only its bounding box is replaced, which is what
    // the culling and depth checks are about.
    meshmaker::CadModel box = meshmaker::cadHouse();
    // The order is x0, y0, x1, y1, z0, z1. Eastings and northings are stored less the maker's
    // origin, heights as they are.
    const float values[6] = { float(east - 10 - meshmaker::kCadOriginX), float(north - 10 - meshmaker::kCadOriginY),
        float(east + 10 - meshmaker::kCadOriginX), float(north + 10 - meshmaker::kCadOriginY), 900.0f, 910.0f };
    std::copy(values, values + 6, box.box);
    std::string error;
    // A failed write is reported here, but the path is still returned, so the caller has to check
    // that the mesh loads.
    EXPECT_TRUE(meshmaker::writeCadMesh(dir.file(name + ".cad"), box, error)) << error;
    return dir.file(name + ".cad");
}

// At (kStageEast, kStageNorth), 905 m high, looking along the direction.
Camera stageCamera(const SphereGeoreference& georeference, double towardsEast, double towardsNorth)
{
    // The eye and the target share the height 905, the middle of the boxes, so the view is level
    // and the boxes lie on its axis.
    const Vector3d eye = stagePoint(georeference, kStageEast, kStageNorth, 905);
    const Vector3d target
        = stagePoint(georeference, kStageEast + 100 * towardsEast, kStageNorth + 100 * towardsNorth, 905);
    Camera camera;
    camera.setViewport(100, 100);
    camera.setFieldOfView(45.0);
    // Render space is centred on the Earth, so the unit vector from the centre to the eye is the
    // local up direction.
    camera.setLookAt(eye, target, eye * (1.0 / eye.length()));
    return camera;
}

// This camera is for a stage without meshes, where the pose has nothing to cull and no
// georeference is needed.
Camera cadOriginCamera()
{
    Camera camera;
    camera.setViewport(100, 100);
    camera.setFieldOfView(45.0);
    camera.setLookAt(Vector3d(0, 0, 0), Vector3d(0, 0, -1), Vector3d(0, 1, 0));
    return camera;
}

} // namespace

TEST(CADMeshRenderer, ReportsAndDrawsOnlyTheVisibleBoxes)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const TempDir dir;
    const SphereGeoreference georeference;
    CADMeshRenderer stage;
    EXPECT_TRUE(stage.isEnabled());
    // In front at 300 m, behind at 300 m, in front at 1000 m.
    const double norths[] = { 300, -300, 1000 };
    for (int i = 0; i < 3; ++i) {
        const std::string file = writeBoxFile(dir, "box" + std::to_string(i), kStageEast, kStageNorth + norths[i]);
        ASSERT_TRUE(stage.addMesh(file, dir.file("box" + std::to_string(i) + ".jpg"), &georeference));
    }
    // The texture exists, so the missing mesh file alone causes the refusal, and the count below
    // must stay at three.
    EXPECT_FALSE(stage.addMesh(dir.file("none.cad"), dir.file("box0.jpg"), &georeference));
    EXPECT_EQ(stage.meshCount(), 3u);

    const Camera camera = stageCamera(georeference, 0, 1);
    // The depth range is read after onUpdate and before onRender, so it has to come from the
    // update.
    stage.onUpdate(camera, RenderOptions());
    float nearDepth = 0, farDepth = 0;
    ASSERT_TRUE(stage.getDepthRange(nearDepth, farDepth));
    // The nearest visible face is at 300 - 10 = 290 m, the farthest at 1000 + 10 = 1010 m. The box
    // behind the eye must not widen the range.
    EXPECT_NEAR(nearDepth, 290.0f, 0.5);
    EXPECT_NEAR(farDepth, 1010.0f, 0.5);
    camera.apply();
    stage.onRender(camera, 0);
    EXPECT_EQ(stage.drawnCount(), 2u) << "the box behind the eye was drawn";
    // OpenGL starts with GL_CCW, so GL_CW here checks that clockwise winding is in force once the
    // meshes are drawn.
    GLint front = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(front, GL_CW);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Looking east: nothing visible, the float limits.
    const Camera away = stageCamera(georeference, 1, 0);
    stage.onUpdate(away, RenderOptions());
    // With nothing visible the call still succeeds, but near lies above far: an empty range that
    // changes nothing when merged with another by minimum and maximum.
    ASSERT_TRUE(stage.getDepthRange(nearDepth, farDepth));
    EXPECT_EQ(nearDepth, 3.4028235e38f);
    EXPECT_EQ(farDepth, -3.4028235e38f);
    stage.onRender(away, 0);
    EXPECT_EQ(stage.drawnCount(), 0u);
}

TEST(CADMeshRenderer, AnEmptyStageLeavesTheGLStateAlone)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    CADMeshRenderer stage;
    // Clockwise winding and enabled texturing differ from OpenGL's initial state, so a stage that
    // restored the defaults would be noticed. Culling is off to catch a stage that turns it on
    // without having anything to draw.
    glFrontFace(GL_CW);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    stage.onUpdate(cadOriginCamera(), RenderOptions());
    stage.onRender(cadOriginCamera(), 0);
    GLint front = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(front, GL_CW);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    // Both start at zero, so outputs left unwritten would fail the check on the near value.
    float nearDepth = 0, farDepth = 0;
    EXPECT_TRUE(stage.getDepthRange(nearDepth, farDepth));
    EXPECT_EQ(nearDepth, 3.4028235e38f);
}

TEST(CADMeshRenderer, TheEngineNeedsExactlyOneTerrain)
{
    std::string error;
    const std::string& relief = relieftest::sharedRelief(&error);
    ASSERT_EQ(error, "");
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    const TempDir dir;
    ASSERT_TRUE(meshmaker::writeCadMesh(dir.file("house.cad"), meshmaker::cadHouse(), error)) << error;
    auto engine = stagetest::makeEngine(64, 64);
    const std::string refusal
        = "HACK: LOD mesh rendering only supported for single dataset. Make sure dataset has been loaded.";

    {
        // The log is captured in its own scope, so the refusal found in it belongs to this one
        // call.
        enginetest::CapturedLog log;
        EXPECT_FALSE(engine->addCADMeshes(dir.file("house.cad"), dir.file("house.jpg")));
        EXPECT_NE(log.take().find(refusal), std::string::npos);
    }
    // A refused call must not leave an empty stage behind in the engine.
    EXPECT_EQ(engine->getCADMeshStage(), nullptr);

    ASSERT_TRUE(engine->createTerrain(relief));
    EXPECT_TRUE(engine->addCADMeshes(dir.file("house.cad"), dir.file("house.jpg")));
    // With one terrain the precondition holds, so this call fails for its missing texture and must
    // not add a second mesh.
    EXPECT_FALSE(engine->addCADMeshes(dir.file("house.cad"), dir.file("none.jpg")));
    ASSERT_NE(engine->getCADMeshStage(), nullptr);
    EXPECT_EQ(engine->getCADMeshStage()->meshCount(), 1u);

    // Opening the same relief again gives the engine a second terrain, which breaks the
    // precondition from the other side. The mesh added earlier stays.
    ASSERT_TRUE(engine->createTerrain(relief));
    {
        enginetest::CapturedLog log;
        EXPECT_FALSE(engine->addCADMeshes(dir.file("house.cad"), dir.file("house.jpg")));
        EXPECT_NE(log.take().find(refusal), std::string::npos);
    }
    EXPECT_EQ(engine->getCADMeshStage()->meshCount(), 1u);
}
