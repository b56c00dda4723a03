// The CAD mesh stage with test meshes standing in for the CAD mesh reader:
// culling and depth range of the visible boxes, an empty stage that leaves
// the GL state alone, and the engine's precondition of one terrain.
#include "tests/GLTestSupport.h"

#include "engine/render/CADMeshRenderer.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "tests/config/IniScope.h"
#include "tests/engine/CapturedLog.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <string>
#include <vector>

namespace {

struct LoadCall {
    std::string meshFile, secondFile;
    CoordinateTransform* transform;
    double originX, originY;
};

// A box around a centre; "bad" files do not load. Counts its draws.
class BoxCADMesh : public CADMesh {
public:
    BoxCADMesh(std::vector<LoadCall>* calls, int* drawn, Vector3f centre = Vector3f(0, 0, -300))
        : m_calls(calls)
        , m_drawn(drawn)
    {
        place(centre);
    }
    void place(const Vector3f& centre)
    {
        for (unsigned i = 0; i < 8; ++i)
            m_corners[i] = centre + Vector3f((i & 1) ? 10.0f : -10.0f, (i & 2) ? 10.0f : -10.0f, (i & 4) ? 10.0f : -10.0f);
    }
    bool load(const std::string& meshFile, const std::string& secondFile, CoordinateTransform* transform,
        double originX, double originY) override
    {
        if (m_calls)
            m_calls->push_back({ meshFile, secondFile, transform, originX, originY });
        return meshFile.find("bad") == std::string::npos;
    }
    const Vector3f* corners() const override { return m_corners; }
    void render() override
    {
        if (m_drawn)
            ++*m_drawn;
    }

private:
    std::vector<LoadCall>* m_calls;
    int* m_drawn;
    Vector3f m_corners[8];
};

struct FactoryScope {
    explicit FactoryScope(std::function<CADMesh*()> f) { CADMeshRenderer::setMeshFactory(std::move(f)); }
    ~FactoryScope() { CADMeshRenderer::setMeshFactory(nullptr); }
};

Camera originCamera()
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
    const Camera camera = originCamera();
    int drawn = 0;
    std::vector<Vector3f> centres = { { 0, 0, -300 }, { 0, 0, 300 }, { 0, 0, -1000 } };
    std::size_t next = 0;
    FactoryScope factory([&] { return new BoxCADMesh(nullptr, &drawn, centres[next++ % centres.size()]); });
    CADMeshRenderer stage;
    EXPECT_TRUE(stage.isEnabled());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(stage.addMesh("box", "", nullptr));
    EXPECT_FALSE(stage.addMesh("bad box", "", nullptr));
    EXPECT_EQ(stage.meshCount(), 3u);

    stage.onUpdate(camera, RenderOptions());
    float nearDepth = 0, farDepth = 0;
    ASSERT_TRUE(stage.getDepthRange(nearDepth, farDepth));
    EXPECT_NEAR(nearDepth, 290.0f, 1e-3);
    EXPECT_NEAR(farDepth, 1010.0f, 1e-3);
    stage.onRender(camera, 0);
    EXPECT_EQ(drawn, 2) << "the box behind the eye was drawn";
    GLint front = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(front, GL_CW);

    // Looking away: nothing visible, the float limits.
    Camera away = camera;
    away.setLookAt(Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0));
    stage.onUpdate(away, RenderOptions());
    ASSERT_TRUE(stage.getDepthRange(nearDepth, farDepth));
    EXPECT_EQ(nearDepth, 3.4028235e38f);
    EXPECT_EQ(farDepth, -3.4028235e38f);
}

TEST(CADMeshRenderer, AnEmptyStageLeavesTheGLStateAlone)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    CADMeshRenderer stage;
    glFrontFace(GL_CW);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    stage.onUpdate(originCamera(), RenderOptions());
    stage.onRender(originCamera(), 0);
    GLint front = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(front, GL_CW);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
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
    std::vector<LoadCall> calls;
    FactoryScope factory([&] { return new BoxCADMesh(&calls, nullptr); });
    auto engine = stagetest::makeEngine(64, 64);
    const std::string refusal
        = "HACK: LOD mesh rendering only supported for single dataset. Make sure dataset has been loaded.";

    {
        enginetest::CapturedLog log;
        EXPECT_FALSE(engine->addCADMeshes("house.cad", "house.aux"));
        EXPECT_NE(log.take().find(refusal), std::string::npos);
    }
    EXPECT_EQ(engine->getCADMeshStage(), nullptr);

    ASSERT_TRUE(engine->createTerrain(relief));
    EXPECT_TRUE(engine->addCADMeshes("house.cad", "house.aux"));
    EXPECT_FALSE(engine->addCADMeshes("bad.cad", ""));
    ASSERT_NE(engine->getCADMeshStage(), nullptr);
    EXPECT_EQ(engine->getCADMeshStage()->meshCount(), 1u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].secondFile, "house.aux");
    EXPECT_NE(calls[0].transform, nullptr);
    EXPECT_EQ(calls[0].originX, 4455599.877908);
    EXPECT_EQ(calls[0].originY, 5343694.200752);

    ASSERT_TRUE(engine->createTerrain(relief));
    {
        enginetest::CapturedLog log;
        EXPECT_FALSE(engine->addCADMeshes("house.cad", ""));
        EXPECT_NE(log.take().find(refusal), std::string::npos);
    }
    EXPECT_EQ(calls.size(), 2u);
}
