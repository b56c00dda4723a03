// The mesh maker's cell file (pieces of the relief's surface with framed
// textures) loaded by the engine's complex-mesh stage through the cell
// reader and drawn over the generated relief: the cells' magenta frames
// show where the cells lie, and vanish when the stage drops the mesh.

#include "complexmesh/ComplexMeshPlugins.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/render/ComplexMeshRenderStage.h"
#include "engine/render/Terrain.h"
#include "tests/TestOutput.h"
#include "tests/config/IniScope.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"
#include "tools/makemesh/lib/CellFile.h"

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <QColor>
#include <QImage>

#include <filesystem>
#include <string>

namespace cellmeshpicturetest {

namespace {

constexpr int kPictureWidth = 400, kPictureHeight = 300;

bool frameColoured(const QColor& c)
{
    return c.red() > 150 && c.blue() > 150 && c.green() < 110;
}

int framePixels(const QImage& picture)
{
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            n += frameColoured(QColor(picture.pixel(x, y)));
    return n;
}

QImage drawFrames(testsupport::GLTestContext& gl, TerrainEngine& engine)
{
    for (int f = 0; f < 40; ++f) {
        gl.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (!engine.renderFrame() && f > 2)
            break;
    }
    return gl.grab();
}

} // namespace

TEST(CellMeshPicture, TheMakersCellsLieOnTheRelief)
{
    std::string error;
    const std::string& relief = relieftest::sharedRelief(&error);
    ASSERT_EQ(error, "");
    const std::filesystem::path folder = testoutput::path("cell-picture");
    std::filesystem::create_directories(folder);
    const std::string cells = (folder / "valley.dat").string();
    meshmaker::CellFileOptions options;
    meshmaker::CellFileResult made;
    ASSERT_TRUE(meshmaker::writeReliefCells(cells, options, error, &made)) << error;
    ASSERT_EQ(made.cells, 16u);

    testsupport::GLTestContext gl(kPictureWidth, kPictureHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    stagetest::RegistrySlots registries;
    stagetest::GlslChoice glsl(false);
    mesh::registerComplexMeshPlugins();
    auto engine = stagetest::makeEngine(kPictureWidth, kPictureHeight);
    ASSERT_TRUE(engine->createTerrain(relief));
    const GeoRefFactory& factory = *engine->getTerrains()[0]->dataset()->geoRefFactory();
    ASSERT_TRUE(engine->addComplexMesh(cells, made.origin, Vector3d(2000, 2000, 1500), 32, false, 0.0f,
        Vector3d(0, 0, 0), Vector3d(1, 1, 1), false));
    ComplexMeshRenderStage* stage = engine->getComplexMeshStage();
    ASSERT_TRUE(stage->hasMesh(0)) << "the cell file loads through the cell reader";

    // From 4 km south-east and 2.5 km above the cells' middle.
    const Vector3d& o = made.origin;
    Camera& camera = engine->getCamera();
    relieftest::placeCamera(camera, factory, { o.x + 2500, o.y - 3500, o.z + 2500 }, o, kPictureWidth, kPictureHeight);
    const QImage withCells = drawFrames(gl, *engine);
    testsupport::savePicture(withCells, "CellMesh_reliefCells");
    EXPECT_EQ(stage->visibleCount(), 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The frames of the 4 x 4 cells cross the view; the four cells meet in
    // the middle, so frame pixels lie around the origin's place.
    const int frames = framePixels(withCells);
    EXPECT_GT(frames, 800);
    const Vector3d w = camera.projectToWindow(relieftest::renderPoint(factory, o.x, o.y, o.z + options.lift));
    ASSERT_TRUE(w.x > 5 && w.y > 5 && w.x < kPictureWidth - 5 && w.y < kPictureHeight - 5);
    int nearOrigin = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
            nearOrigin += frameColoured(withCells.pixelColor(int(w.x) + dx, kPictureHeight - 1 - int(w.y) + dy));
    EXPECT_GT(nearOrigin, 10);
    // Inside a cell the texture shows the relief's own colours: the middle
    // of the south-west cell is no frame.
    const Vector3d inside = camera.projectToWindow(relieftest::renderPoint(factory, o.x - 750, o.y - 750,
        relieftest::reliefHeight(o.x - 750, o.y - 750) + options.lift));
    EXPECT_FALSE(frameColoured(withCells.pixelColor(int(inside.x), kPictureHeight - 1 - int(inside.y))));

    stage->setMesh(0, nullptr);
    const QImage without = drawFrames(gl, *engine);
    testsupport::savePicture(without, "CellMesh_reliefWithoutCells");
    EXPECT_LT(framePixels(without) * 20, frames);
}

} // namespace cellmeshpicturetest
