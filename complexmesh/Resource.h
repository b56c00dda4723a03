#pragma once
// Resources: the shareable pieces of a complex mesh (vertex arrays, index
// arrays, textures) behind one interface, so that shader slots, files and
// builders handle them alike. A resource has a type code ("VTXB", "IDXB",
// "TEX2"), a process-wide id and one data object, reached through
// instance() with the object's exact class:
//
//   mesh::ResourceVertexBuffer* r = mesh::makeVertexBufferResource(2, positions, true);
//   ArrayBuffer* array = r->instanceAs<ArrayBuffer>();   // IndexArrayBuffer would throw
//
// Ids: a resource asked for id 0, or for one below the process-wide counter,
// gets the counter's next value; one asked for a higher id keeps it and
// moves the counter there; one asked for the counter's value keeps it.
//
// Threads: resources are made and deleted where their mesh lives (the GUI
// thread); the id counter itself is guarded. Deleting a resource that owns a
// buffer-object array makes a GL call.

#include "complexmesh/Error.h"
#include "config/FourCC.h"
#include "foundation/Vector.h"

#include <cstdint>
#include <typeinfo>
#include <vector>

class ArrayBuffer;
class IndexArrayBuffer;
class TextureMap;

namespace mesh {

class Resource {
public:
    Resource(const FourCC& type, std::uint32_t requestedId);
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    virtual ~Resource();

    // The data object when type is exactly its class; throws otherwise.
    virtual void* instance(const std::type_info& type) = 0;
    // Deletes an owned data object; the resource holds none afterwards.
    virtual void release() = 0;
    virtual FourCC defaultEncoding() const;

    template <typename T> T* instanceAs() { return static_cast<T*>(instance(typeid(T))); }

    std::uint32_t id() const { return m_id; }
    const FourCC& type() const { return m_type; }
    // Gives the resource an id of the caller's choice (a file's), moving the
    // counter past it so that later fresh ids do not repeat it.
    void setId(std::uint32_t id);

    // The last id handed out or requested.
    static std::uint32_t idCounter();

private:
    std::uint32_t m_id;
    FourCC m_type;
};

template <typename T> class TypedResource : public Resource {
public:
    TypedResource(const FourCC& type, T* object, bool owned, std::uint32_t requestedId);
    ~TypedResource() override;

    void* instance(const std::type_info& type) override;
    void release() override;
    // Releases the current object, then holds this one (owned when the
    // resource owns its objects).
    void attach(T* object);

    T* object() const { return m_object; }
    bool owned() const { return m_owned; }

protected:
    // Constructors of the concrete classes put their default object here.
    void setDefault(T* object)
    {
        m_object = object;
        m_owned = true;
    }

private:
    bool m_owned;
    T* m_object;
};

// "VTXB": a vertex array of any kind and element type. Without an object:
// a new empty client-memory array of Vector3<float> positions.
class ResourceVertexBuffer : public TypedResource<ArrayBuffer> {
public:
    explicit ResourceVertexBuffer(ArrayBuffer* array = nullptr, bool owned = true, std::uint32_t requestedId = 0);
};

// "IDXB": an index array of 16- or 32-bit indices. Without an object: a
// new empty client-memory array of 32-bit indices.
class ResourceIndexBuffer : public TypedResource<IndexArrayBuffer> {
public:
    explicit ResourceIndexBuffer(IndexArrayBuffer* array = nullptr, bool owned = true, std::uint32_t requestedId = 0);
};

// "TEX2": a 2-D texture map. Without an object: a TextureMapImage over an
// empty RGB image, owning the image and its GL texture.
class ResourceTexture2D : public TypedResource<TextureMap> {
public:
    explicit ResourceTexture2D(TextureMap* texture = nullptr, bool owned = true, std::uint32_t requestedId = 0);
};

// A new owning resource with a fresh id over a copy of the elements: a
// client-memory array when clientMemory is set, else a buffer object where
// the driver has them. The kind is that of ArrayBuffer (2 positions, 4
// texture coordinates). Empty input gives a resource with an empty array.
ResourceVertexBuffer* makeVertexBufferResource(
    std::uint32_t kind, const std::vector<Vector3f>& elements, bool clientMemory);
ResourceVertexBuffer* makeVertexBufferResource(
    std::uint32_t kind, const std::vector<Vector2f>& elements, bool clientMemory);
ResourceIndexBuffer* makeIndexBufferResource(const std::vector<std::uint32_t>& indices, bool clientMemory);

// The stored code of an array element type: bool 1, unsigned char 2,
// unsigned short 4, unsigned int 8, signed char 32, short 64, int 128,
// float 512, double 1024, Vector2<float> 2048, Vector3<float> 4096,
// Vector4<float> 8192, Matrix3x3T<float> 0x10000, Matrix4x4T<float>
// 0x20000; 0 for any other type.
std::uint32_t elementTypeCode(const std::type_info& type);

extern template class TypedResource<ArrayBuffer>;
extern template class TypedResource<IndexArrayBuffer>;
extern template class TypedResource<TextureMap>;

} // namespace mesh
