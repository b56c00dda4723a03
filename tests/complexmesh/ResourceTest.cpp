// Resources: ids from the process-wide counter, typed access to the data
// object, replacing the object, and the element type codes of the files.
#include "complexmesh/Resource.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/ArrayBuffer.h"
#include "foundation/Matrix.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace resourcetest {

namespace {

// A client index array that says when it is deleted.
struct WatchedIndices : IA_GL<unsigned int> {
    explicit WatchedIndices(bool* deleted)
        : m_deleted(deleted)
    {
    }
    ~WatchedIndices() override { *m_deleted = true; }
    bool* m_deleted;
};

} // namespace

TEST(ResourceIds, FreshIdsNeverFallBelowARequestedOne)
{
    // Relative to the counter as the earlier tests of this program left it.
    const std::uint32_t c = mesh::Resource::idCounter();
    struct Step {
        std::uint32_t requested; // relative to c; 0 asks for a fresh id
        bool fresh;
        std::uint32_t expected; // relative to c
    };
    const std::vector<Step> steps = {
        { 0, true, 1 }, { 0, true, 2 }, { 0, true, 3 },
        { 10, false, 10 }, // above the counter: kept
        { 0, true, 11 },
        { 5, false, 12 }, // below the counter: a fresh one instead
        { 12, false, 12 }, // equal to the counter: kept, counter unchanged
        { 0, true, 13 },
    };
    std::vector<std::unique_ptr<mesh::Resource>> made;
    for (const Step& s : steps) {
        made.push_back(std::make_unique<mesh::ResourceIndexBuffer>(nullptr, true, s.fresh ? 0 : c + s.requested));
        EXPECT_EQ(made.back()->id(), c + s.expected) << "requested " << s.requested;
    }
}

TEST(ResourceAccess, OnlyTheExactDataClassIsHandedOut)
{
    mesh::ResourceVertexBuffer vertices;
    EXPECT_EQ(vertices.type(), FourCC("VTXB"));
    ArrayBuffer* array = vertices.instanceAs<ArrayBuffer>();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->elementType(), typeid(Vector3f));
    EXPECT_EQ(array->kind(), ArrayBuffer::VertexKind);
    try {
        vertices.instance(typeid(IndexArrayBuffer));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("ERROR in Resource(", 0), 0u) << text;
        EXPECT_NE(text.find(" : invalid type \"IndexArrayBuffer\"!"), std::string::npos) << text;
    }
    // A derived class is not the data class either.
    mesh::ResourceTexture2D texture;
    EXPECT_NE(texture.instanceAs<TextureMap>(), nullptr);
    EXPECT_THROW(texture.instance(typeid(TextureMapImage)), std::runtime_error);
    EXPECT_EQ(texture.defaultEncoding(), FourCC("ERAW"));
}

TEST(ResourceAccess, AttachDeletesTheOwnedObjectItReplaces)
{
    bool firstDeleted = false, secondDeleted = false;
    {
        mesh::ResourceIndexBuffer owning(new WatchedIndices(&firstDeleted), true, 0);
        owning.attach(new WatchedIndices(&secondDeleted));
        EXPECT_TRUE(firstDeleted);
        EXPECT_FALSE(secondDeleted);
    }
    EXPECT_TRUE(secondDeleted);

    // A resource that does not own its object leaves it alone.
    bool kept = false;
    WatchedIndices shared(&kept);
    {
        mesh::ResourceIndexBuffer borrowing(&shared, false, 0);
        borrowing.release();
        EXPECT_EQ(borrowing.object(), nullptr);
    }
    EXPECT_FALSE(kept);
}

TEST(ResourceAccess, BuiltBuffersCopyTheirElements)
{
    std::vector<Vector2f> coordinates = { { 0, 1 }, { 2, 3 } };
    std::unique_ptr<mesh::ResourceVertexBuffer> r(
        mesh::makeVertexBufferResource(ArrayBuffer::TexCoordKind, coordinates, true));
    coordinates[0] = Vector2f(9, 9);
    ArrayBuffer* array = r->instanceAs<ArrayBuffer>();
    ASSERT_EQ(array->elementCount(), 2u);
    EXPECT_EQ(array->kind(), ArrayBuffer::TexCoordKind);
    EXPECT_EQ(static_cast<const Vector2f*>(array->data())[0], Vector2f(0, 1));

    // An empty input gives an empty array, not a refusal.
    std::unique_ptr<mesh::ResourceIndexBuffer> none(mesh::makeIndexBufferResource({}, true));
    EXPECT_EQ(none->instanceAs<IndexArrayBuffer>()->elementCount(), 0u);
}

TEST(ResourceAccess, ElementTypeCodes)
{
    struct Case {
        const std::type_info& type;
        std::uint32_t code;
    };
    const Case cases[] = { { typeid(bool), 1 }, { typeid(unsigned char), 2 }, { typeid(unsigned short), 4 },
        { typeid(unsigned int), 8 }, { typeid(signed char), 32 }, { typeid(short), 64 }, { typeid(int), 128 },
        { typeid(float), 512 }, { typeid(double), 1024 }, { typeid(Vector2f), 2048 }, { typeid(Vector3f), 4096 },
        { typeid(Vector4f), 8192 }, { typeid(Matrix3f), 0x10000 }, { typeid(Matrix4f), 0x20000 },
        { typeid(long), 0 }, { typeid(char), 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(mesh::elementTypeCode(c.type), c.code) << c.type.name();
}

} // namespace resourcetest
