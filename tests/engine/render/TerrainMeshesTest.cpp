// The terrain's static meshes: the first eight instances of its mesh list,
// placed with their rotation turned from radians into the degrees of a mesh,
// and the hamlet of the mesh maker drawn on the generated relief, where it
// changes the picture only around the houses.
#include "engine/dataset/TerrainDataset.h"
#include "engine/mesh/MeshInstanceList.h"
#include "engine/mesh/SimpleMesh.h"
#include "engine/render/Terrain.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/CapturedLog.h"
#include "tests/engine/FaceCulling.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/InstanceLists.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

namespace {

// The demo models and a hamlet of the given size in a fresh folder.
struct HamletFolder {
    // The list path below is built from this folder, and members are initialised in declaration
    // order, so dir must stay declared before list.
    TempDir dir;
    std::string list = dir.file("hamlet.lxpc");
    // ASSERT macros return from the function and so cannot stand in a constructor. A failed write
    // is only recorded here, construction goes on, and the tests' own load checks stop them.
    explicit HamletFolder(unsigned houses)
    {
        std::string error;
        EXPECT_TRUE(meshmaker::writeDemoModels(dir.path(), error)) << error;
        EXPECT_TRUE(meshmaker::writeHamlet(list, houses, error)) << error;
    }
};

TEST(TerrainMeshes, TwelveEntriesGiveEightMeshesTurnedInDegrees)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    HamletFolder folder(12);
    // A second, separate reading of the same file supplies the expected values, so they do not
    // come from the terrain under test. The raw pointer from load is owned here, and null means
    // the list could not be read.
    std::unique_ptr<MeshInstanceList> list(MeshInstanceList::load(folder.list));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->instances.size(), 12u);

    // No relief is loaded into this terrain: placing mesh instances works without a call to
    // load().
    Terrain terrain;
    ASSERT_TRUE(terrain.loadMeshInstances(folder.list, folder.dir.path()));
    ASSERT_EQ(terrain.meshes().size(), 8u);
    bool turned = false;
    // Mesh i is compared with entry i, so the terrain must keep the order of the list.
    for (std::size_t i = 0; i < 8; ++i) {
        const SimpleMesh& mesh = *terrain.meshes()[i];
        const MeshInstance& instance = list->instances[i];
        EXPECT_EQ(mesh.position(), instance.position());
        EXPECT_EQ(mesh.utmZone(), 32);
        EXPECT_FALSE(mesh.utmSouth());
        // The file turns by r radians clockwise: the mesh by -r in degrees.
        EXPECT_NEAR(mesh.rotation().z, instance.rotation().z * 180.0 / M_PI, 1e-3);
        EXPECT_EQ(mesh.rotation().x, 0.0f);
        // Guards against a comparison of zeros, and against radians passed on as they are: a turn
        // of 0.1 radians is 5.7 degrees and passes the 3, while 0.1 would not.
        turned = turned || std::fabs(mesh.rotation().z) > 3.0f;
    }
    EXPECT_TRUE(turned) << "the hamlet's houses are turned by a few degrees";
}

TEST(TerrainMeshes, AMeshThatDoesNotLoadIsSkippedAndAMissingListFails)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    HamletFolder folder(2);
    {
        // Appending keeps the two houses already listed. The stream closes at the end of this
        // block, so the new entry is in the file before the terrain reads it.
        std::ofstream more(folder.list, std::ios::app);
        more << "3DS_MODEL_5 = gone.mesh\n3DS_MODEL_NAME_5 = gone.mesh\n";
    }
    Terrain terrain;
    enginetest::CapturedLog log;
    // The result speaks for the list as a whole: one mesh that fails to load still gives true,
    // with the other two kept.
    EXPECT_TRUE(terrain.loadMeshInstances(folder.list, folder.dir.path()));
    EXPECT_EQ(terrain.meshes().size(), 2u);
    EXPECT_FALSE(terrain.loadMeshInstances(folder.dir.file("none.lxpc"), folder.dir.path()));
    EXPECT_FALSE(terrain.loadMeshInstances("", folder.dir.path()));
    const std::string text = log.take();
    EXPECT_NE(text.find("Mesh \"" + folder.dir.file("gone.mesh") + "\" could not be loaded..."), std::string::npos)
        << text;
    // The two failed calls neither cleared nor added to the meshes loaded before them.
    EXPECT_EQ(terrain.meshes().size(), 2u);
}

constexpr int kHamletWidth = 480;
constexpr int kHamletHeight = 320;

TEST(TerrainMeshes, TheHamletChangesThePictureOnlyAroundTheHouses)
{
    const std::string& path = relieftest::sharedRelief();
    ASSERT_FALSE(path.empty());
    testsupport::GLTestContext gl(kHamletWidth, kHamletHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    stagetest::RegistrySlots registries;
    stagetest::GlslChoice glsl(true);
    auto engine = stagetest::makeEngine(kHamletWidth, kHamletHeight);
    auto* terrain = new Terrain;
    ASSERT_TRUE(terrain->load(path));
    engine->addTerrain(terrain);
    const GeoRefFactory& factory = *terrain->dataset()->geoRefFactory();

    // From the slope 250 m south of the hamlet, 70 m above it, looking at
    // its middle.
    const Vector3d centre = meshmaker::hamletCentre();
    const Vector3d eye(centre.x - 40, centre.y - 250, centre.z + 70);
    // The target lies 270 m north of the eye and 65 m below it, so the view slopes down by about
    // 13 degrees.
    relieftest::placeCamera(engine->getCamera(), factory, eye, Vector3d(centre.x, centre.y + 20, centre.z + 5), kHamletWidth,
        kHamletHeight);

    // The relief must have finished refining before the first picture. Otherwise later refinement
    // would count as pixels changed outside the houses.
    stagetest::renderUntilStill(gl, *engine, 40);
    const QImage without = gl.grab();
    HamletFolder folder(8);
    // The meshes join a terrain the engine already draws. Camera and relief stay as they were,
    // which leaves the houses as the only difference between the two pictures.
    ASSERT_TRUE(terrain->loadMeshInstances(folder.list, folder.dir.path()));
    ASSERT_EQ(terrain->meshes().size(), 8u);
    stagetest::renderUntilStill(gl, *engine, 40);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const QImage with = gl.grab();
    testsupport::savePicture(without, "TerrainMeshes_relief");
    testsupport::savePicture(with, "TerrainMeshes_hamlet");
    EXPECT_EQ(terrain->visibleMeshes().size(), 8u);

    // Each house's window rectangle from its projected box corners.
    const Camera view = engine->getCamera();
    struct HouseRect {
        int x0, y0, x1, y1;
    };
    std::vector<HouseRect> rects;
    for (const auto& mesh : terrain->meshes()) {
        ASSERT_TRUE(mesh->hasWorldCorners());
        // Starts inside out, with the minimum at the picture size and the maximum at -1, so that
        // the first corner within the picture replaces all four values.
        HouseRect r { kHamletWidth, kHamletHeight, -1, -1 };
        for (int i = 0; i < 8; ++i) {
            const Vector3d w = view.projectToWindow(Vector3d(mesh->worldCorners()[i]));
            // Window y counts up from the bottom edge, image rows down from the top: a window y of
            // 0.5 becomes row 319.
            const int x = int(std::floor(w.x)), y = kHamletHeight - 1 - int(std::floor(w.y));
            r = { std::min(r.x0, x), std::min(r.y0, y), std::max(r.x1, x), std::max(r.y1, y) };
        }
        // A margin for the rasteriser's edges.
        rects.push_back({ r.x0 - 3, r.y0 - 3, r.x1 + 3, r.y1 + 3 });
    }
    int changedOutside = 0, changedInside = 0;
    std::vector<int> changedPerHouse(rects.size(), 0);
    for (int y = 0; y < kHamletHeight; ++y)
        for (int x = 0; x < kHamletWidth; ++x) {
            if (with.pixel(x, y) == without.pixel(x, y))
                continue;
            bool inside = false;
            // The loop does not stop at the first hit: where rectangles overlap, a pixel counts
            // for each house but only once in changedInside.
            for (std::size_t i = 0; i < rects.size(); ++i)
                if (x >= rects[i].x0 && x <= rects[i].x1 && y >= rects[i].y0 && y <= rects[i].y1) {
                    inside = true;
                    ++changedPerHouse[i];
                }
            ++(inside ? changedInside : changedOutside);
        }
    EXPECT_EQ(changedOutside, 0);
    // Without this lower bound, two equal pictures would pass the check above.
    EXPECT_GT(changedInside, 500);
    // A house counts as seen from 21 changed pixels on. One of the eight may fall short, for
    // example when it is largely hidden behind another.
    const int seen = int(std::count_if(changedPerHouse.begin(), changedPerHouse.end(), [](int n) { return n > 20; }));
    EXPECT_GE(seen, 7) << "houses that changed the picture";

    // The houses are closed: drawn with both sides they look the same.
    QImage bothSides;
    {
        // The guard lives only in this block, so the render and the grab must both happen inside
        // it.
        facetest::BothSides both;
        stagetest::renderUntilStill(gl, *engine, 40);
        bothSides = gl.grab();
    }
    testsupport::savePicture(bothSides, "TerrainMeshes_hamlet_both_sides");
    // Integer division allows two percent of the changed pixels to differ: 1000 changed pixels
    // allow 20.
    EXPECT_LE(facetest::differingPixels(with, bothSides), changedInside / 50) << "a house shows its inside";
}

} // namespace
