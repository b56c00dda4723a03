// A placed model on the generated relief as the viewer draws it: the mesh
// maker's chalet, written as an OBJ file and read through the general-model
// reader, placed on the valley floor at scale 2 with its axis marker. The
// marker's lines are 100 model units long, so 200 m here: red along local
// east, green along north, blue up. The picture is saved for a person to
// look at; the checks follow the lines in the picture and compare the
// model's place with the view drawn without it.
#include "tests/engine/FaceCulling.h"
#include "tests/GLTestSupport.h"

#include "engine/render/StereoRenderStageList.h"

#include "engine/geo/Datum.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/gl/Camera.h"
#include "engine/mesh/PlaceableMesh.h"
#include "engine/mesh/SimpleMesh.h"
#include "engine/render/PlaceableMeshRenderStage.h"
#include "engine/render/Terrain.h"
#include "engine/dataset/TerrainDataset.h"
#include "tests/config/IniScope.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/ModelExporter.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>

namespace {

constexpr int kPictureWidth = 400;
constexpr int kPictureHeight = 300;

enum class Hue { Red, Green, Blue };

bool hasHue(const QColor& c, Hue hue)
{
    switch (hue) {
    case Hue::Red:
        return c.red() > 170 && c.green() < 90 && c.blue() < 90;
    case Hue::Green:
        return c.green() > 170 && c.red() < 90 && c.blue() < 90;
    case Hue::Blue:
        return c.blue() > 170 && c.red() < 90 && c.green() < 90;
    }
    return false;
}

// Whether a pixel of the hue lies within two pixels of the window point.
bool hueNear(const QImage& picture, const Vector3d& window, Hue hue)
{
    const int cx = int(window.x), cy = kPictureHeight - 1 - int(window.y);
    for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x)
            if (x >= 0 && y >= 0 && x < picture.width() && y < picture.height() && hasHue(QColor(picture.pixel(x, y)), hue))
                return true;
    return false;
}

TEST(PlacedModelPicture, ModelWithItsMarkerOnTheRelief)
{
    const std::string& relief = relieftest::sharedRelief();
    testsupport::GLTestContext gl(kPictureWidth, kPictureHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    TempDir temp;
    std::string error;
    ASSERT_TRUE(meshmaker::writeModelFile(temp.file("chalet.obj"), meshmaker::chalet(), error)) << error;

    stagetest::RegistrySlots registries;
    stagetest::GlslChoice glsl(true);
    auto engine = stagetest::makeEngine(kPictureWidth, kPictureHeight);
    auto* terrain = new Terrain;
    ASSERT_TRUE(terrain->load(relief));
    engine->addTerrain(terrain);
    const GeoRefFactory& factory = *terrain->dataset()->geoRefFactory();

    // The lowest place near the relief's middle, the model 20 m above it.
    double lowX = 600000, lowY = 5200000, lowHeight = 1e9;
    for (double y = 5197000; y <= 5203000; y += 100)
        for (double x = 597000; x <= 603000; x += 100)
            if (relieftest::reliefHeight(x, y) < lowHeight) {
                lowX = x;
                lowY = y;
                lowHeight = relieftest::reliefHeight(x, y);
            }
    const double modelHeight = lowHeight + 20.0;
    double latitude = 0, longitude = 0, ignored = 0;
    Datum::defaultDatum().cartesianToGeodetic(
        relieftest::renderPoint(factory, lowX, lowY, 0.0), latitude, longitude, ignored);

    auto model = std::make_shared<PlaceableMesh>(GeodCoordd(latitude, longitude), modelHeight, 1);
    model->load(temp.file("chalet.obj"));
    model->setScale(2, 2, 2);
    ASSERT_TRUE(model->mesh());
    EXPECT_GT(model->mesh()->textures.size(), 0u);
    PlaceableMeshRenderStage stage;
    engine->getSceneList().addStage(TerrainEngine::PlaceableMeshPriority, &stage, 0);

    // From 450 m south-west, 220 m above the model, looking at it.
    const Vector3d eyeUtm(lowX - 150, lowY - 420, modelHeight + 220), targetUtm(lowX + 60, lowY + 40, modelHeight);
    relieftest::placeCamera(engine->getCamera(), factory, eyeUtm, targetUtm, kPictureWidth, kPictureHeight);

    stagetest::renderUntilStill(gl, *engine, 40);
    const QImage plain = gl.grab();
    stage.add(model);
    stagetest::renderUntilStill(gl, *engine, 5);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "PlacedModelPicture_chalet");
    testsupport::savePicture(plain, "PlacedModelPicture_plain");
    const Camera view = engine->getCamera();

    // The marker's lines in the model's frame: samples along each up to
    // its end are of its colour, a sample well past the end is not.
    const Matrix4f& m = model->transform()->matrix();
    const Vector3d origin(model->transform()->origin());
    const struct {
        Vector3f axis;
        Hue hue;
    } lines[] = { { Vector3f(1, 0, 0), Hue::Red }, { Vector3f(0, 1, 0), Hue::Green }, { Vector3f(0, 0, 1), Hue::Blue } };
    for (const auto& line : lines) {
        int seen = 0, samples = 0;
        for (float t = 0.3f; t <= 0.95f; t += 0.05f, ++samples) {
            const Vector3f local = line.axis * (PlaceableMesh::kMarkerLength * t);
            seen += hueNear(picture, view.projectToWindow(origin + Vector3d(m.transformPoint(local))), line.hue);
        }
        EXPECT_GE(seen, samples * 3 / 4) << int(line.hue);
        const Vector3f beyond = line.axis * (PlaceableMesh::kMarkerLength * 1.25f);
        EXPECT_FALSE(hueNear(picture, view.projectToWindow(origin + Vector3d(m.transformPoint(beyond))), line.hue))
            << int(line.hue);
        // 200 m in the world at scale 2.
        EXPECT_NEAR(m.transformPoint(line.axis * PlaceableMesh::kMarkerLength).length(), 200.0f, 0.01f);
    }

    // The chalet itself: pixels around its centre changed from the plain view.
    const Vector3d centre = view.projectToWindow(origin);
    int changed = 0;
    for (int y = -6; y <= 6; ++y)
        for (int x = -6; x <= 6; ++x) {
            const int px = int(centre.x) + x, py = kPictureHeight - 1 - int(centre.y) + y;
            changed += picture.pixel(px, py) != plain.pixel(px, py);
        }
    EXPECT_GT(changed, 100);

    // The chalet is closed: drawn with both sides it looks the same.
    QImage bothSides;
    {
        facetest::BothSides both;
        stagetest::renderUntilStill(gl, *engine, 5);
        bothSides = gl.grab();
    }
    testsupport::savePicture(bothSides, "PlacedModelPicture_chalet_both_sides");
    int modelPixels = 0;
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x)
            modelPixels += picture.pixel(x, y) != plain.pixel(x, y);
    EXPECT_LE(facetest::differingPixels(picture, bothSides), modelPixels / 50) << "the chalet shows its inside";

    stage.releaseGL();
}

} // namespace
