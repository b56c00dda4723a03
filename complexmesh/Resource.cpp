/*
 * Implements the mesh resources: a base that gives out ids from one process-wide counter, and a
 * typed layer that holds a single data object and deletes it if owned. Construction passes the
 * requested id through the counter, then stores the object; the concrete classes put in an empty
 * default when they are given null. The factory functions at the end build an array, fill it and
 * wrap it in an owning resource with a fresh id. Every access to the counter takes the same mutex.
 */
#include "complexmesh/Resource.h"

#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/ArrayBuffer.h"
#include "foundation/Matrix.h"
#include "foundation/TypeName.h"
#include "terrain-support/ImageBuffer.h"

#include <mutex>

namespace mesh {

namespace {

std::mutex& idMutex()
{
    static std::mutex m;
    return m;
}
// Guarded by idMutex(), which is not recursive: code already holding the lock must not call
// assignId, setId or idCounter.
std::uint32_t g_idCounter = 0;

std::uint32_t assignId(std::uint32_t requested)
{
    std::lock_guard<std::mutex> lock(idMutex());
    // With the counter at 5, a request for 3 yields 6, while a request for 5 falls through and
    // yields 5 again, so equal ids are possible.
    if (requested == 0 || requested < g_idCounter)
        return ++g_idCounter;
    g_idCounter = requested;
    return requested;
}

} // namespace

Resource::Resource(const FourCC& type, std::uint32_t requestedId)
    : m_id(assignId(requestedId))
    , m_type(type)
{
}

Resource::~Resource() = default;

FourCC Resource::defaultEncoding() const
{
    return FourCC("ERAW");
}

void Resource::setId(std::uint32_t id)
{
    std::lock_guard<std::mutex> lock(idMutex());
    // Stored even when it is below the counter or already used by another resource; the counter
    // itself never moves back.
    m_id = id;
    if (id > g_idCounter)
        g_idCounter = id;
}

std::uint32_t Resource::idCounter()
{
    std::lock_guard<std::mutex> lock(idMutex());
    return g_idCounter;
}

template <typename T>
TypedResource<T>::TypedResource(const FourCC& type, T* object, bool owned, std::uint32_t requestedId)
    : Resource(type, requestedId)
    , m_owned(owned)
    , m_object(object)
{
}

template <typename T> TypedResource<T>::~TypedResource()
{
    if (m_owned)
        delete m_object;
}

template <typename T> void* TypedResource<T>::instance(const std::type_info& type)
{
    // The pointer leaves as void* and instanceAs casts it straight back to T, so only an exact
    // match will do; even a base or derived class of T is refused.
    if (type != typeid(T))
        MESH_THROW("Resource", std::string("invalid type \"") + typeName(type) + "\"!");
    return m_object;
}

template <typename T> void TypedResource<T>::release()
{
    if (m_owned)
        delete m_object;
    // Nulling the pointer makes a second release, or the destructor after it, a harmless delete of
    // null. The ownership flag stays as it was and applies to the next attached object.
    m_object = nullptr;
}

template <typename T> void TypedResource<T>::attach(T* object)
{
    // Without this check, re-attaching the current object would delete it when owned and then
    // store the dangling pointer.
    if (object == m_object)
        return;
    release();
    m_object = object;
}

// The member templates are defined only in this source file, so each object class in use needs its
// instantiation here.
template class TypedResource<ArrayBuffer>;
template class TypedResource<IndexArrayBuffer>;
template class TypedResource<TextureMap>;

ResourceVertexBuffer::ResourceVertexBuffer(ArrayBuffer* array, bool owned, std::uint32_t requestedId)
    : TypedResource(FourCC("VTXB"), array, owned, requestedId)
{
    // setDefault also turns ownership on, so the default array is deleted with the resource even
    // if the caller passed owned as false.
    if (!array)
        setDefault(new VA_GL<Vector3f, float>(ArrayBuffer::VertexKind));
}

ResourceIndexBuffer::ResourceIndexBuffer(IndexArrayBuffer* array, bool owned, std::uint32_t requestedId)
    : TypedResource(FourCC("IDXB"), array, owned, requestedId)
{
    if (!array)
        setDefault(new IA_GL<unsigned int>());
}

ResourceTexture2D::ResourceTexture2D(TextureMap* texture, bool owned, std::uint32_t requestedId)
    : TypedResource(FourCC("TEX2"), texture, owned, requestedId)
{
    if (!texture)
        setDefault(new TextureMapImage(new ImageBuffer(0, 0, PIXEL_I888),
            TextureMap::OwnsData | TextureMap::OwnsTexture));
}

namespace {

template <typename Element>
ResourceVertexBuffer* vertexResource(std::uint32_t kind, const std::vector<Element>& elements, bool clientMemory)
{
    ArrayBuffer* array = clientMemory ? new VA_GL<Element, float>(kind) : makeVertexArray<Element>(kind);
    if (!elements.empty())
        array->setData(std::uint32_t(elements.size()), elements.data(), false);
    return new ResourceVertexBuffer(array, true, 0);
}

} // namespace

ResourceVertexBuffer* makeVertexBufferResource(
    std::uint32_t kind, const std::vector<Vector3f>& elements, bool clientMemory)
{
    return vertexResource(kind, elements, clientMemory);
}

ResourceVertexBuffer* makeVertexBufferResource(
    std::uint32_t kind, const std::vector<Vector2f>& elements, bool clientMemory)
{
    return vertexResource(kind, elements, clientMemory);
}

ResourceIndexBuffer* makeIndexBufferResource(const std::vector<std::uint32_t>& indices, bool clientMemory)
{
    IndexArrayBuffer* array = clientMemory ? new IA_GL<unsigned int>() : makeIndexArray<unsigned int>();
    if (!indices.empty())
        array->setData(std::uint32_t(indices.size()), indices.data(), false);
    return new ResourceIndexBuffer(array, true, 0);
}

std::uint32_t elementTypeCode(const std::type_info& type)
{
    struct Code {
        const std::type_info& type;
        std::uint32_t code;
    };
    // The match is by exact type: plain char, distinct from signed and unsigned char, gives 0.
    static const Code codes[] = { { typeid(bool), 1 }, { typeid(unsigned char), 2 }, { typeid(unsigned short), 4 },
        { typeid(unsigned int), 8 }, { typeid(signed char), 32 }, { typeid(short), 64 }, { typeid(int), 128 },
        { typeid(float), 512 }, { typeid(double), 1024 }, { typeid(Vector2f), 2048 }, { typeid(Vector3f), 4096 },
        { typeid(Vector4f), 8192 }, { typeid(Matrix3f), 0x10000 }, { typeid(Matrix4f), 0x20000 } };
    for (const Code& c : codes)
        if (c.type == type)
            return c.code;
    return 0;
}

} // namespace mesh
