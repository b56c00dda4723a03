// The mesh maker's CAD house on the generated relief as the viewer draws
// it: through the engine's CAD stage, textured with its own picture, back
// faces culled. The pictures are saved for a person to look at; the checks
// compare them with the view drawn without the house and look for the
// texture's colours where the house stands.
#include "tests/engine/FaceCulling.h"
#include "tests/GLTestSupport.h"

#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/gl/Camera.h"
#include "engine/render/CADMesh.h"
#include "engine/render/CADMeshRenderer.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "tests/config/IniScope.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makemesh/lib/CadHouse.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>

namespace {

constexpr int kCadPictureWidth = 400;
constexpr int kCadPictureHeight = 300;

// Colours of the house's texture atlas, with room for JPEG and filtering.
bool roofTile(const QColor& c)
{
    return c.red() > 120 && c.red() < 200 && c.green() > 35 && c.green() < 85 && c.blue() < 70;
}

bool plaster(const QColor& c)
{
    return c.red() > 200 && c.green() > 175 && c.green() < 225 && c.blue() > 120 && c.blue() < 185;
}

struct CadScene {
    testsupport::GLTestContext gl { kCadPictureWidth, kCadPictureHeight };
    configtest::IniScope ini;
    stagetest::RegistrySlots registries;
    stagetest::GlslChoice glsl { true };
    TempDir dir;
    std::unique_ptr<TerrainEngine> engine;
    meshmaker::CadModel house = meshmaker::cadHouse();

    bool start(std::string& error)
    {
        const std::string& relief = relieftest::sharedRelief(&error);
        if (!error.empty() || !gl.valid())
            return false;
        if (!meshmaker::writeCadMesh(dir.file("house.cad"), house, error))
            return false;
        engine = stagetest::makeEngine(kCadPictureWidth, kCadPictureHeight);
        if (!engine->createTerrain(relief)) {
            error = "the relief does not open";
            return false;
        }
        if (!engine->addCADMeshes(dir.file("house.cad"), dir.file("house.jpg"))) {
            error = "the house does not load";
            return false;
        }
        return true;
    }

    const GeoRefFactory& factory() const { return *engine->getTerrains()[0]->dataset()->geoRefFactory(); }

    // The picture with the house, and the same view without it.
    void draw(const Vector3d& eyeUtm, const Vector3d& targetUtm, QImage& picture, QImage& plain)
    {
        relieftest::placeCamera(engine->getCamera(), factory(), eyeUtm, targetUtm, kCadPictureWidth, kCadPictureHeight);
        CADMeshRenderer* stage = engine->getCADMeshStage();
        stage->setEnabled(false);
        stagetest::renderUntilStill(gl, *engine, 40);
        plain = gl.grab();
        stage->setEnabled(true);
        stagetest::renderUntilStill(gl, *engine, 5);
        picture = gl.grab();
    }
};

} // namespace

TEST(CADMeshPicture, TheHouseStandsTexturedOnTheRelief)
{
    CadScene scene;
    std::string error;
    ASSERT_TRUE(scene.start(error)) << error << scene.gl.error().toStdString();
    const Vector3d centre = scene.house.centre();
    const double base = scene.house.box[4];

    // From 60 m south and 40 m west, 25 m above the ground at the house.
    QImage picture, plain;
    scene.draw(Vector3d(centre.x - 40, centre.y - 60, base + 25), Vector3d(centre.x, centre.y, base + 6), picture,
        plain);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    testsupport::savePicture(picture, "CADMeshPicture_house");
    testsupport::savePicture(plain, "CADMeshPicture_plain");
    EXPECT_EQ(scene.engine->getCADMeshStage()->drawnCount(), 1u);

    // Where the box's corners fall in the picture, the house changed it and
    // shows its tiles and its plaster.
    const Camera view = scene.engine->getCamera();
    const CADMesh& mesh = scene.engine->getCADMeshStage()->mesh(0);
    int left = kCadPictureWidth, right = 0, top = kCadPictureHeight, bottom = 0;
    for (int i = 0; i < 8; ++i) {
        const Vector3d w = view.projectToWindow(Vector3d(mesh.corners()[i]));
        left = std::min(left, int(w.x));
        right = std::max(right, int(w.x));
        top = std::min(top, kCadPictureHeight - 1 - int(w.y));
        bottom = std::max(bottom, kCadPictureHeight - 1 - int(w.y));
    }
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, kCadPictureWidth - 1);
    bottom = std::min(bottom, kCadPictureHeight - 1);
    ASSERT_GT(right - left, 40) << "the house is too small in the view";
    ASSERT_GT(bottom - top, 40);
    int changed = 0, tiles = 0, walls = 0, tilesBefore = 0, wallsBefore = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const QColor c(picture.pixel(x, y)), p(plain.pixel(x, y));
            changed += c != p;
            tiles += roofTile(c);
            walls += plaster(c);
            tilesBefore += roofTile(p);
            wallsBefore += plaster(p);
        }
    const int area = (right - left + 1) * (bottom - top + 1);
    EXPECT_GT(changed, area / 4);
    EXPECT_GT(tiles, 200) << "no roof tiles";
    EXPECT_GT(walls, 200) << "no plastered walls";
    EXPECT_LT(tilesBefore + wallsBefore, 50) << "the relief has the house's colours";

    // Drawn with both sides the house looks the same but for the few pixels
    // where the open eaves show their undersides.
    QImage bothSides;
    {
        facetest::BothSides both;
        stagetest::renderUntilStill(scene.gl, *scene.engine, 5);
        bothSides = scene.gl.grab();
    }
    testsupport::savePicture(bothSides, "CADMeshPicture_both_sides");
    EXPECT_LE(facetest::differingPixels(picture, bothSides), changed / 50) << "the house shows its inside";
}

TEST(CADMeshPicture, FromInsideTheWallsAndRoofAreCulled)
{
    CadScene scene;
    std::string error;
    ASSERT_TRUE(scene.start(error)) << error << scene.gl.error().toStdString();
    const Vector3d centre = scene.house.centre();
    // At the house's centre, at its middle height, looking north: the
    // north wall and the roof face away, so the upper half of the view is
    // the view without the house. (The stone base's top, below the eye,
    // faces the eye and is drawn.)
    const double eye = (double(scene.house.box[4]) + scene.house.box[5]) / 2;
    QImage picture, plain;
    scene.draw(Vector3d(centre.x, centre.y, eye), Vector3d(centre.x, centre.y + 50, eye), picture, plain);
    testsupport::savePicture(picture, "CADMeshPicture_inside");
    EXPECT_EQ(scene.engine->getCADMeshStage()->drawnCount(), 1u);
    int changed = 0, all = 0;
    for (int y = 0; y < kCadPictureHeight / 2 - 10; ++y)
        for (int x = 0; x < kCadPictureWidth; ++x, ++all)
            changed += picture.pixel(x, y) != plain.pixel(x, y);
    EXPECT_LT(changed, all / 50) << changed << " of " << all << " pixels show the inside of the house";
}
