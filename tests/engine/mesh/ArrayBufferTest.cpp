// The vertex and index arrays and the meshes over them, each case run with
// buffer objects and with client arrays (a driver without
// "GL_ARB_vertex_buffer_object"): both must behave and draw alike.
#include "engine/gl/GLExtensionQuery.h"
#include "engine/mesh/ArrayBuffer.h"
#include "engine/mesh/IndexedTriangleMesh.h"
#include "engine/mesh/Mesh.h"
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

// Each corner is three floats, 12 bytes, so a copy of all three takes the 36 bytes that the memory
// checks below expect. The coordinates stay within -1 to 1, so with identity matrices the whole
// triangle is in view.
const Vector3f arrayTestCorners[3] = { { -0.8f, -0.8f, 0 }, { 0.8f, -0.8f, 0 }, { 0, 0.8f, 0 } };

// Plays a driver with or without vertex buffer objects while it lives.
std::unique_ptr<GLExtensionOverride> arrayVariant(bool bufferObjects)
{
    // No override leaves the driver's own answer standing, so this variant needs a driver that
    // really has the extension; EdgeCases checks that before it runs a case.
    if (bufferObjects)
        return nullptr;
    return std::make_unique<GLExtensionOverride>(
        [](const char* name) { return std::string(name) != "GL_ARB_vertex_buffer_object"; });
}

// One row of the table. An ASSERT inside check returns from that lambda only, so the cases after
// it still run; a case that ignores its argument expects the same result in both variants.
struct ArrayEdgeCase {
    const char* name;
    std::function<void(bool bufferObjects)> check;
};

// Playing exhausted memory for the copies.
void* arrayTestNoMemory(std::size_t)
{
    return nullptr;
}

const ArrayEdgeCase arrayCases[] = {
    { "an empty fill fails and leaves the array as it was",
        [](bool) {
            std::unique_ptr<ArrayBuffer> vertices(makeVertexArray<Vector3f>(ArrayBuffer::VertexKind));
            ASSERT_TRUE(vertices->setData(3, arrayTestCorners, false));
            // The sizes depend on the variant, so they are noted here and compared after the
            // refused fills rather than written as numbers.
            const std::uint32_t client = vertices->clientMemory(), device = vertices->deviceMemory();
            std::unique_ptr<IndexArrayBuffer> indices(makeIndexArray<unsigned short>());
            const unsigned short idx[3] = { 0, 1, 2 };
            ASSERT_TRUE(indices->setData(3, idx, false));
            // The pointer is good and only the count is zero; the refusal must leave the three
            // indices from the fill above in place.
            EXPECT_FALSE(indices->setData(0, idx, false));
            EXPECT_EQ(indices->elementCount(), 3u);
            EXPECT_FALSE(vertices->setData(2, nullptr, false));
            if (vertices->bufferName() != 0) { // a buffer object also refuses count 0
                EXPECT_FALSE(vertices->setData(0, arrayTestCorners, false));
            }
            EXPECT_EQ(vertices->elementCount(), 3u);
            EXPECT_EQ(vertices->clientMemory(), client);
            EXPECT_EQ(vertices->deviceMemory(), device);
        } },
    { "a client copy of the same count reuses its memory; a borrowed array owns nothing",
        [](bool) {
            // Built directly rather than through makeVertexArray(), so the client array is tested
            // even in the run with buffer objects.
            VA_GL<Vector3f, float> array(ArrayBuffer::VertexKind);
            ASSERT_TRUE(array.setData(3, arrayTestCorners, false));
            const void* first = array.data();
            EXPECT_NE(first, static_cast<const void*>(arrayTestCorners));
            EXPECT_TRUE(array.owned());
            // A refill with an equal count must keep the address, so a pointer taken from data()
            // before it still points at the array's memory.
            ASSERT_TRUE(array.setData(3, arrayTestCorners, false));
            EXPECT_EQ(array.data(), first);
            // With true as the last argument the array only points at the caller's data, which
            // must therefore outlive its use. The memory is still counted: 3 corners of 12 bytes
            // are 36.
            ASSERT_TRUE(array.setData(3, arrayTestCorners, true));
            EXPECT_EQ(array.data(), static_cast<const void*>(arrayTestCorners));
            EXPECT_FALSE(array.owned());
            EXPECT_EQ(array.clientMemory(), 36u);
        } },
    { "a client copy whose memory cannot be had answers false and copies nothing",
        [](bool) {
            VA_GL<Vector3f, float> array(ArrayBuffer::VertexKind);
            IA_GL<unsigned short> indices;
            const unsigned short idx[3] = { 0, 1, 2 };
            IndexedMesh mesh;
            // The allocator is shared by all arrays and meshes, so the previous one is kept and
            // put back below. Up to that point the checks are EXPECT: an ASSERT would leave the
            // lambda early and the failing allocator would stay in place for the following cases.
            const ArrayBuffer::Allocator previous = ArrayBuffer::setAllocator(&arrayTestNoMemory);
            EXPECT_FALSE(array.setData(3, arrayTestCorners, false));
            EXPECT_FALSE(indices.setData(3, idx, false));
            EXPECT_FALSE(mesh.allocate(10));
            EXPECT_FALSE(mesh.allocateIndices(10));
            ArrayBuffer::setAllocator(previous);
            // After a failed first fill the array must look like one never filled: no data, count
            // 0, and enable() refuses instead of handing GL a null pointer.
            EXPECT_EQ(array.data(), nullptr);
            EXPECT_EQ(array.elementCount(), 0u);
            EXPECT_FALSE(array.enable());
            EXPECT_EQ(indices.data(), nullptr);
            EXPECT_EQ(mesh.positions(), nullptr);
            EXPECT_EQ(mesh.indexCapacity(), 0u);
            EXPECT_FALSE(mesh.draw());
        } },
    { "a client index draw of more indices than held draws nothing",
        [](bool) {
            IA_GL<unsigned short> indices;
            const unsigned short idx[3] = { 0, 1, 2 };
            ASSERT_TRUE(indices.setData(3, idx, true));
            // Count comes before the first index here. Four from 0 and three from 1 would both
            // read index 3, one past the held 0 to 2; three from 0 fits exactly.
            EXPECT_FALSE(indices.drawRange(GL_TRIANGLES, 4, 0));
            EXPECT_FALSE(indices.drawRange(GL_TRIANGLES, 3, 1));
            EXPECT_TRUE(indices.drawRange(GL_TRIANGLES, 3, 0));
        } },
    { "a mesh without positions draws nothing; positions and texture coordinates enable exactly their arrays",
        [](bool bufferObjects) {
            Mesh<4> empty;
            EXPECT_FALSE(empty.draw());
            EXPECT_EQ(empty.positionArray(), nullptr);

            Mesh<4> mesh;
            ASSERT_TRUE(mesh.allocate(3));
            const std::uint16_t order[3] = { 0, 1, 2 };
            mesh.gatherPositions(0, order, arrayTestCorners, 3);
            const Vector2f uv[3] = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
            mesh.setTexCoords(0, uv, 3);
            // The arrays have to be filled from the mesh's own memory before bindArrays() can
            // enable them, hence ASSERT on both steps: the glIsEnabled() checks mean nothing if
            // either fails.
            ASSERT_TRUE(mesh.upload());
            ASSERT_TRUE(mesh.bindArrays());
            EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
            EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
            EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
            EXPECT_FALSE(glIsEnabled(GL_SECONDARY_COLOR_ARRAY));
            // Unbinding only switches the GL arrays off. The array objects stay with the mesh, as
            // the non-null checks below show, until releaseArrays().
            mesh.unbindArrays();
            EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
            EXPECT_NE(mesh.positionArray(), nullptr);
            EXPECT_NE(mesh.texCoordArray(), nullptr);
            EXPECT_EQ(mesh.normalArray(), nullptr);
            EXPECT_EQ(mesh.colourArray(), nullptr);
            EXPECT_EQ(mesh.positionArray()->bufferName() != 0, bufferObjects);
            // Three positions of 12 bytes and three texture coordinates of 8 make 60 bytes in
            // buffer objects; client arrays take nothing on the device.
            EXPECT_EQ(mesh.deviceMemory(), bufferObjects ? 3u * 12 + 3u * 8 : 0u);
            mesh.releaseArrays();
        } },
    { "setKind with the current kind changes nothing; another kind disables the old one first",
        [](bool) {
            std::unique_ptr<ArrayBuffer> array(makeVertexArray<Vector3f>(ArrayBuffer::VertexKind));
            ASSERT_TRUE(array->setData(3, arrayTestCorners, true));
            ASSERT_TRUE(array->enable());
            array->setKind(ArrayBuffer::VertexKind);
            EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
            // The old GL array has to go off before the kind changes, because disable() acts on
            // the current kind: afterwards nothing here would switch GL_VERTEX_ARRAY off again.
            array->setKind(ArrayBuffer::NormalKind);
            EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
            EXPECT_EQ(array->kind(), ArrayBuffer::NormalKind);
            ASSERT_TRUE(array->enable());
            EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
            array->disable();
            EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
            array->setKind(9);
            EXPECT_FALSE(array->enable());
        } },
    { "gatherPositions stops at the capacity",
        [](bool) {
            Mesh<4> mesh;
            ASSERT_TRUE(mesh.allocate(2));
            const std::uint16_t order[3] = { 2, 1, 0 };
            // The start equals the capacity of 2, so no slot is left and the count stays 0. From
            // start 0 the same call fills two slots, with corners 2 and 1, and drops the third
            // entry of the order.
            mesh.gatherPositions(2, order, arrayTestCorners, 3);
            EXPECT_EQ(mesh.positionCount(), 0u);
            mesh.gatherPositions(0, order, arrayTestCorners, 3);
            EXPECT_EQ(mesh.positionCount(), 2u);
            EXPECT_EQ(mesh.positions()[0], arrayTestCorners[2]);
            EXPECT_EQ(mesh.positions()[1], arrayTestCorners[1]);
        } },
    { "the arrays of a drawn mesh go on the GL thread; its destructor elsewhere makes no GL call",
        [](bool bufferObjects) {
            auto mesh = std::make_unique<IndexedTriangleMesh>();
            ASSERT_TRUE(mesh->allocateVertices(3));
            ASSERT_TRUE(mesh->setIndexCount(3));
            for (std::uint32_t i = 0; i < 3; ++i) {
                mesh->setVertex(i, arrayTestCorners[i].x, arrayTestCorners[i].y, 0);
                mesh->setIndex(i, std::uint16_t(i));
            }
            // There is no upload() before this: the first draw makes the buffers itself, on the
            // thread that has the context.
            ASSERT_TRUE(mesh->draw());
            EXPECT_EQ(mesh->hasGpuBuffers(), bufferObjects);
            // Read now, because the mesh is moved into the thread and destroyed there, and only
            // the name is left to ask GL about.
            const unsigned name = mesh->positionArray()->bufferName();
            // Dropped on a thread without a GL context: the buffer is left to
            // the context rather than deleted through a context not there.
            std::thread([m = std::move(mesh)]() mutable { m.reset(); }).join();
            if (bufferObjects) {
                EXPECT_TRUE(glIsBufferARB(name));
            }
            // Released on the GL thread first, the buffers go.
            IndexedTriangleMesh released;
            ASSERT_TRUE(released.allocateVertices(3));
            ASSERT_TRUE(released.setIndexCount(3));
            released.setIndex(1, 1);
            released.setIndex(2, 2);
            // What this draws does not matter; it creates the buffers that freeGpuBuffers() then
            // has to delete.
            ASSERT_TRUE(released.draw());
            const unsigned other = released.positionArray()->bufferName();
            released.freeGpuBuffers();
            EXPECT_FALSE(released.hasGpuBuffers());
            if (bufferObjects) {
                EXPECT_FALSE(glIsBufferARB(other));
            }
        } },
};

class ArrayVariant : public ::testing::TestWithParam<bool> { };

TEST_P(ArrayVariant, EdgeCases)
{
    // Declared before the override, so the context is current for every case and outlives the
    // override, locals being destroyed in reverse order.
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const auto fake = arrayVariant(GetParam());
    // Stops the run if the driver lacks buffer objects; otherwise the true variant would quietly
    // test client arrays a second time.
    ASSERT_EQ(ArrayBuffer::bufferObjectsAvailable(), GetParam());
    // All cases share this one context, so a case has to switch off the arrays it enabled, or the
    // glIsEnabled() checks of a later one could fail.
    for (const ArrayEdgeCase& c : arrayCases) {
        SCOPED_TRACE(c.name);
        c.check(GetParam());
    }
    // GL keeps an error until it is read, so this one check catches an error from any case, though
    // it cannot tell which.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(BufferObjectsAndClientArrays, ArrayVariant, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "BufferObjects" : "ClientArrays"; });

// A coloured, textured-coordinate triangle list and an indexed strip, drawn
// once with each variant: the same pixels.
QImage drawArrayScene(bool bufferObjects)
{
    // The checks in this function are EXPECT because ASSERT needs a function returning void, and
    // this one returns the picture.
    testsupport::GLTestContext gl(96, 96);
    EXPECT_TRUE(gl.valid());
    const auto fake = arrayVariant(bufferObjects);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Both shapes lie at z = 0. With the default depth comparison the later one would lose
    // wherever they overlap.
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    Mesh<4> triangles;
    EXPECT_TRUE(triangles.allocate(3));
    const std::uint16_t order[3] = { 0, 1, 2 };
    triangles.gatherPositions(0, order, arrayTestCorners, 3);
    const Vector2f uv[3] = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    triangles.setTexCoords(0, uv, 3);
    glColor3f(0.9f, 0.5f, 0.1f);
    EXPECT_TRUE(triangles.draw());

    IndexedTriangleMesh quad;
    EXPECT_TRUE(quad.allocateVertices(4));
    EXPECT_TRUE(quad.setIndexCount(6));
    const float corners[4][2] = { { 0.2f, 0.2f }, { 0.9f, 0.2f }, { 0.9f, 0.9f }, { 0.2f, 0.9f } };
    for (std::uint32_t i = 0; i < 4; ++i)
        quad.setVertex(i, corners[i][0], corners[i][1], 0);
    const std::uint16_t idx[6] = { 0, 1, 2, 0, 2, 3 };
    for (std::uint32_t i = 0; i < 6; ++i)
        quad.setIndex(i, idx[i]);
    glColor3f(0.1f, 0.4f, 0.9f);
    // Indices 3 to 5 hold 0, 2, 3, which are the corners (0.2, 0.2), (0.9, 0.9) and (0.2, 0.9).
    EXPECT_TRUE(quad.drawRange(3, 3)); // the upper-left half only
    const QImage picture = gl.grab();
    triangles.releaseArrays();
    quad.freeGpuBuffers();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return picture;
}

TEST(ArrayVariants, DrawTheSamePixels)
{
    const QImage withBuffers = drawArrayScene(true);
    const QImage withClientArrays = drawArrayScene(false);
    testsupport::savePicture(withBuffers, "ArrayVariants_buffer_objects");
    testsupport::savePicture(withClientArrays, "ArrayVariants_client_arrays");
    // Two null images compare equal, so without this check a failed grab in both variants would
    // pass the comparison.
    ASSERT_FALSE(withBuffers.isNull());
    EXPECT_EQ(withBuffers, withClientArrays);
    // Both drew: the triangle's orange in the middle, the blue half-quad
    // above and right of it, black in a corner.
    EXPECT_GT(QColor(withBuffers.pixel(48, 60)).red(), 200);
    // Pixel (65, 12) of 96 is about x = 0.36, y = 0.74 in GL coordinates: inside the half-quad,
    // since y is greater than x, and beside the narrow tip of the triangle. A blue of 0.9 gives
    // about 230, well over the limit.
    EXPECT_GT(QColor(withBuffers.pixel(65, 12)).blue(), 200);
    EXPECT_EQ(QColor(withBuffers.pixel(2, 2)), QColor(Qt::black));
}

} // namespace
