// Placed models: coordinate modes by extension, the placement transform
// (a quarter turn about z puts the model's x axis along local north), the
// size, the name, loading failures, the stage's set of models, and under
// Xvfb that drawing leaves the matrix stack as it was and that the stage
// hands back the models' GL objects while the context is current.
#include "engine/geo/Datum.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/gl/Camera.h"
#include "engine/mesh/PlaceableMesh.h"
#include "engine/mesh/SimpleMesh.h"
#include "engine/render/PlaceableMeshRenderStage.h"
#include "tests/GLTestSupport.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace {

// An OBJ box from min to max (twelve triangles).
void writeBoxObj(const std::string& path, const Vector3f& min, const Vector3f& max)
{
    std::ofstream out(path);
    // The bits of i choose the corner: bit 0 takes x, bit 1 y and bit 2 z from max instead of min.
    // So i = 5 writes (max.x, min.y, max.z), which the faces below name as vertex 6, because OBJ
    // counts from one.
    for (int i = 0; i < 8; ++i)
        out << "v " << ((i & 1) ? max.x : min.x) << ' ' << ((i & 2) ? max.y : min.y) << ' '
            << ((i & 4) ? max.z : min.z) << '\n';
    // Each quad runs counter-clockwise seen from outside, so the normals point outwards. The
    // first, 1 3 4 2, goes along +y and then +x on the min.z side, which gives -z. Reordering the
    // corners above would break this.
    out << "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
}

const GeodCoordd kPlace(46.8, 9.8);

// A tolerance of 0 asks for equal components, but a -0 from a matrix product still passes for 0.
void expectNear(const Vector3f& a, const Vector3f& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST(PlaceableMesh, CoordinateModeFollowsTheExtension)
{
    // Only what follows the last dot of the file name counts, in upper or lower case. A dot in a
    // directory or an earlier one in the name changes nothing, and a name without an extension
    // gets mode 1.
    const std::pair<const char*, int> cases[] = {
        { "house.3DS", 0 },
        { "house.3ds", 0 },
        { "dir.3ds/house.obj", 1 },
        { "tower.flt", 1 },
        { "tower.obj", 1 },
        { "noextension", 1 },
        // glTF is Y-up like 3DS.
        { "house.gltf", 0 },
        { "house.GLB", 0 },
        { "house.gltf.obj", 1 },
    };
    for (const auto& [name, mode] : cases)
        EXPECT_EQ(PlaceableMesh::coordinateModeOf(name), mode) << name;

    TempDir temp;
    writeBoxObj(temp.file("box.obj"), Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // Starts in mode 0 so that the 1 expected below can only come from load.
    PlaceableMesh mesh(kPlace, 1000.0, 0);
    mesh.load(temp.file("box.obj"));
    EXPECT_EQ(mesh.coordinateMode(), 1);
    EXPECT_EQ(mesh.name(), temp.file("box.obj"));
}

TEST(PlaceableMesh, CoordinateSystemsAndAnInvalidMode)
{
    PlaceableMesh yUp(kPlace, 0.0, 0);
    expectNear(yUp.coordinateSystemZAxis(), Vector3f(0, -1, 0), 0, "mode 0");
    // Mode 0 maps (x, y, z) to (x, -z, y), a quarter turn about x, so (1, 2, 3) becomes (1, -3, 2)
    // and the z axis becomes (0, -1, 0) as checked above.
    expectNear(yUp.getCoordinateSystemMatrix().transformPoint(Vector3f(1, 2, 3)), Vector3f(1, -3, 2), 0, "mode 0");
    PlaceableMesh zUp(kPlace, 0.0, 1);
    expectNear(zUp.coordinateSystemZAxis(), Vector3f(0, 0, 1), 0, "mode 1");
    try {
        // The constructor itself has to throw, as no other call is made on the object.
        PlaceableMesh invalid(kPlace, 0.0, 2);
        FAIL() << "mode 2 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "PlaceableMesh::getCoordinateSystemMatrix: invalid coordinate mode");
    }
}

TEST(PlaceableMesh, TransformTurnsScalesAndPlaces)
{
    PlaceableMesh mesh(kPlace, 1500.0, 1);
    // The transform exists from construction on, with no model loaded; the checks below
    // dereference it.
    ASSERT_TRUE(mesh.transform());
    const Datum& datum = Datum::defaultDatum();
    const Vector3f east(datum.eastVector(kPlace.lat, kPlace.lon)), north(datum.northVector(kPlace.lat, kPlace.lon)),
        up(datum.upVector(kPlace.lat, kPlace.lon));
    const Vector3d expectedOrigin = datum.toCartesian(kPlace, 1500.0);
    EXPECT_NEAR((mesh.cartesianPosition() - expectedOrigin).length(), 0.0, 1e-6);
    // The tolerance is a whole unit here against 1e-6 above: a float in the millions, where
    // earth-centred coordinates lie, has steps of up to half a unit.
    EXPECT_NEAR((Vector3d(mesh.transform()->origin()) - expectedOrigin).length(), 0.0, 1.0);
    EXPECT_NEAR((mesh.upVector() - Vector3d(up)).length(), 0.0, 1e-6);

    // The matrix carries turn and scale without the place, which is why (1, 0, 0) comes out as the
    // bare east vector. After each setter the checks fetch transform() again instead of using this
    // reference.
    const Matrix4f& unturned = mesh.transform()->matrix();
    expectNear(unturned.transformPoint(Vector3f(1, 0, 0)), east, 1e-6f, "x east");
    expectNear(unturned.transformPoint(Vector3f(0, 1, 0)), north, 1e-6f, "y north");

    mesh.setRotation(0, 0, 90);
    expectNear(mesh.transform()->matrix().transformPoint(Vector3f(1, 0, 0)), north, 1e-6f, "quarter turn: x north");
    expectNear(mesh.transform()->matrix().transformPoint(Vector3f(0, 1, 0)), -east, 1e-6f, "quarter turn: y west");

    // Scaled, then turned about x (z goes to -y), then about z.
    mesh.setRotation(90, 0, 90);
    mesh.setScale(1, 1, 3);
    // (0, 0, 1) is scaled to (0, 0, 3), tipped to (0, -3, 0) and turned to (3, 0, 0), three units
    // east. Scaling last would stretch a z that is already 0 and leave one unit.
    expectNear(mesh.transform()->matrix().transformPoint(Vector3f(0, 0, 1)), east * 3.0f, 1e-5f, "z tipped east");

    // A 3DS model's y axis stands up.
    PlaceableMesh yUp(kPlace, 1500.0, 0);
    expectNear(yUp.transform()->matrix().transformPoint(Vector3f(0, 1, 0)), up, 1e-6f, "y up");

    // Moving rebuilds the transform at the new place.
    const GeodCoordd elsewhere(47.0, 10.0);
    mesh.setPosition(elsewhere, 200.0);
    EXPECT_EQ(mesh.getPosition(), elsewhere);
    EXPECT_NEAR((Vector3d(mesh.transform()->origin()) - datum.toCartesian(elsewhere, 200.0)).length(), 0.0, 1.0);

    Camera camera;
    camera.setPosition(datum.toCartesian(elsewhere, 700.0));
    const Camera relative = mesh.getRelativeCamera(camera);
    // The relative camera is the world camera minus the model's position, here 500 units along up.
    // The turn and the scale of 3 still set on the mesh do not enter.
    EXPECT_NEAR((relative.getPosition() - datum.toCartesian(elsewhere, 700.0) + datum.toCartesian(elsewhere, 200.0))
                    .length(),
        0.0, 1e-6);
}

TEST(PlaceableMesh, SizeNameAndLoading)
{
    TempDir temp;
    PlaceableMesh mesh(kPlace, 0.0, 1);
    EXPECT_EQ(mesh.name(), "<unbekannt>");
    EXPECT_EQ(mesh.size(), 1.0f);
    EXPECT_FALSE(mesh.mesh());

    writeBoxObj(temp.file("box.obj"), Vector3f(10, 20, 30), Vector3f(12, 24, 34));
    mesh.load(temp.file("box.obj"));
    ASSERT_TRUE(mesh.mesh());
    // Centred on its box.
    EXPECT_EQ(mesh.mesh()->boundingBoxMin(), Vector3f(-1, -2, -2));
    // The file's box has its centre at (11, 22, 32), so its maximum (12, 24, 34) becomes (1, 2,
    // 2).
    EXPECT_EQ(mesh.mesh()->boundingBoxMax(), Vector3f(1, 2, 2));
    mesh.setScale(1, 1, 0.5f);
    // The size is the diagonal of the scaled box: extents (2, 4, 4) with z halved give the square
    // root of 24, about 4.9.
    EXPECT_FLOAT_EQ(mesh.size(), Vector3f(2, 4, 2).length());

    // A file no reader reads: the model keeps what it had.
    const std::shared_ptr<SimpleMesh> before = mesh.mesh();
    // The temporary stream closes at the end of the statement, so the text is on disk before load
    // reads it.
    std::ofstream(temp.file("junk.obj")) << "this is no model\n";
    // Unreadable content, a missing file and an unknown extension all end in the same message.
    for (const std::string& file : { temp.file("junk.obj"), temp.file("missing.obj"), temp.file("model.xyz") }) {
        try {
            mesh.load(file);
            ADD_FAILURE() << file << " loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "PlaceableMesh::load: cannot open '" + file + "'");
        }
        EXPECT_EQ(mesh.mesh(), before);
        EXPECT_EQ(mesh.name(), temp.file("box.obj"));
    }
}

TEST(PlaceableMeshRenderStage, HoldsEachModelOnce)
{
    PlaceableMeshRenderStage stage;
    auto a = std::make_shared<PlaceableMesh>(kPlace, 0.0, 1);
    // Built with the same values as a, so the checks below show that the stage tells models apart
    // by pointer.
    auto b = std::make_shared<PlaceableMesh>(kPlace, 0.0, 1);
    stage.add(a);
    stage.add(a);
    stage.add(nullptr);
    EXPECT_EQ(stage.meshes().size(), 1u);
    stage.remove(b);
    stage.remove(nullptr);
    EXPECT_EQ(stage.meshes().size(), 1u);
    EXPECT_EQ(stage.meshes().count(a), 1u);
    stage.add(b);
    stage.remove(a);
    EXPECT_EQ(stage.meshes().size(), 1u);
    EXPECT_EQ(stage.meshes().count(b), 1u);
    EXPECT_EQ(&PlaceableMeshRenderStage::instance(), &PlaceableMeshRenderStage::instance());
}

TEST(PlaceableMeshRenderStage, DrawingLeavesTheStacksAndFreesGLObjectsInTheContext)
{
    // Declared first and so destroyed last, after the stage and the model.
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    TempDir temp;
    writeBoxObj(temp.file("box.obj"), Vector3f(-5, -5, 0), Vector3f(5, 5, 10));
    auto model = std::make_shared<PlaceableMesh>(kPlace, 1000.0, 1);
    model->load(temp.file("box.obj"));
    PlaceableMeshRenderStage stage;
    stage.add(model);

    Camera camera;
    camera.setViewport(64, 64);
    camera.setPosition(Datum::defaultDatum().toCartesian(kPlace, 1100.0));
    gl.bind();
    GLint depthBefore = 0, attribBefore = 0;
    glMatrixMode(GL_MODELVIEW);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attribBefore);
    GLint maxDepth = 0;
    // With a limit of 32 the loop runs 40 frames, so even one push left over per frame would
    // overflow the stack and show up in glGetError too.
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &maxDepth);
    // More frames than the stack has room for.
    for (int frame = 0; frame < maxDepth + 8; ++frame)
        stage.onRender(camera, 0);
    GLint depthAfter = 0, attribAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attribAfter);
    EXPECT_EQ(depthAfter, depthBefore);
    EXPECT_EQ(attribAfter, attribBefore);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // Copied by value, because releaseGL sets the field to 0 and the old name is still needed for
    // glIsList.
    const unsigned list = model->mesh()->parts.at(0).displayList;
    ASSERT_NE(list, 0u);
    EXPECT_TRUE(glIsList(list));
    stage.releaseGL();
    EXPECT_FALSE(glIsList(list));
    EXPECT_EQ(model->mesh()->parts.at(0).displayList, 0u);

    // A removed model gives its objects back in the next frame; the caller
    // still holds it.
    stage.onRender(camera, 0);
    // The zeroed field made this frame compile a new list. GL may hand out the freed name again,
    // so it is not compared with the first one.
    const unsigned again = model->mesh()->parts.at(0).displayList;
    ASSERT_NE(again, 0u);
    stage.remove(model);
    stage.onRender(camera, 0);
    EXPECT_FALSE(glIsList(again));
    EXPECT_EQ(model->mesh()->parts.at(0).displayList, 0u);
    EXPECT_TRUE(stage.meshes().empty());
}

} // namespace
