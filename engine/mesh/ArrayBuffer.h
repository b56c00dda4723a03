#pragma once
// The arrays every mesh hands its geometry to OpenGL through.
//
// An ArrayBuffer holds one per-vertex stream (positions, normals, texture
// coordinates, colours); an IndexArrayBuffer holds the triangle indices of a
// mesh. Each comes as a client-memory variant (VA_GL, IA_GL: the elements
// stay in ordinary memory and GL gets a pointer at draw time) and a
// buffer-object variant (VA_VBO, IA_VBO: the elements are copied once into
// an ARB vertex buffer object). makeVertexArray / makeIndexArray choose the
// buffer-object variant when the driver offers it.
//
// The kind of a vertex array says which fixed-function array it feeds:
// 1 colour, 2 vertex, 3 normal, 4 texture coordinate, 5 secondary colour.
//
// Threads: GL thread only, with a current context. The destructor of a
// buffer-object array deletes its buffer (a GL call); owners that may drop an
// array elsewhere call abandon() first, or release the array on the GL thread.

#include "foundation/Vector.h"

#include <cstddef>
#include <cstdint>
#include <typeinfo>

// The four-byte per-vertex colour of a mesh (red, green, blue, alpha).
struct ColourBytes {
    std::uint8_t c[4];
};

class ArrayBuffer {
public:
    enum Kind : std::uint32_t { NoKind = 0, ColourKind = 1, VertexKind = 2, NormalKind = 3, TexCoordKind = 4,
        SecondaryColourKind = 5 };

    ArrayBuffer() = default;
    ArrayBuffer(const ArrayBuffer&) = delete;
    ArrayBuffer& operator=(const ArrayBuffer&) = delete;
    virtual ~ArrayBuffer();

    virtual const std::type_info& elementType() const = 0;
    virtual const std::type_info& componentType() const = 0;
    virtual unsigned elementSize() const = 0;
    virtual unsigned componentSize() const = 0;
    virtual std::uint32_t elementCount() const = 0;
    // The client variant's element pointer; null for buffer objects.
    virtual const void* data() const = 0;
    virtual void* data() = 0;
    // Client arrays: while they reference data; buffer objects: while none exists.
    virtual bool needsLoad() const = 0;
    // Vertex arrays: disables under the old kind, then keeps the new one.
    virtual void setKind(std::uint32_t kind) = 0;
    // Enables the array for drawing; false without data or for an unknown kind.
    virtual bool enable() = 0;
    // Feeds generic vertex attribute index (buffer-object vertex arrays only).
    virtual bool enableAttribute(unsigned index) = 0;
    virtual bool disable() = 0;
    // Fills the array with count elements from pointer. Client arrays keep a
    // borrowed pointer with borrow, else a copy; buffer objects always copy.
    // False for empty or null input, for a copy whose memory cannot be had
    // (nothing is copied then) and for a buffer object GL fails to make.
    virtual bool setData(std::uint32_t count, const void* pointer, bool borrow) = 0;
    virtual std::uint32_t clientMemory() const = 0;
    virtual std::uint32_t deviceMemory() const = 0;

    std::uint32_t kind() const { return m_kind; }
    // Buffer-object variants: the GL buffer name (0 = none).
    virtual unsigned bufferName() const { return 0; }
    // Forgets the GL buffer without a GL call (its context frees it at the
    // latest); for owners that drop the array off the GL thread.
    virtual void abandon() { }

    // Whether new arrays are made as buffer objects: the driver offers
    // "GL_ARB_vertex_buffer_object" with all its entry points loaded.
    static bool bufferObjectsAvailable();

    // The allocation behind every copy a client array or mesh makes
    // (std::malloc by default); tests replace it to play exhausted memory.
    using Allocator = void* (*)(std::size_t);
    static Allocator setAllocator(Allocator allocator);
    static void* allocate(std::size_t bytes);

protected:
    explicit ArrayBuffer(std::uint32_t kind)
        : m_kind(kind)
    {
    }
    std::uint32_t m_kind = 0;
};

class IndexArrayBuffer : public ArrayBuffer {
public:
    // Draws count indices from first as primitives of mode.
    virtual bool drawRange(unsigned mode, std::uint32_t count, std::uint32_t first) = 0;
    virtual bool draw(unsigned mode, std::uint32_t count) = 0;
    void setKind(std::uint32_t) override { }
    bool enableAttribute(unsigned) override { return false; }

protected:
    IndexArrayBuffer()
        : ArrayBuffer(0)
    {
    }
};

// The typed side of an array (Base: ArrayBuffer or IndexArrayBuffer):
// its element and component types and sizes, and its element count.
template <typename Base, typename Element, typename Component> class TypedArrayBuffer : public Base {
public:
    const std::type_info& elementType() const override { return typeid(Element); }
    const std::type_info& componentType() const override { return typeid(Component); }
    unsigned elementSize() const override { return sizeof(Element); }
    unsigned componentSize() const override { return sizeof(Component); }
    std::uint32_t elementCount() const override { return m_count; }

protected:
    using Base::Base;
    std::uint32_t m_count = 0;
};

// Client-memory vertex array.
template <typename Element, typename Component> class VA_GL : public TypedArrayBuffer<ArrayBuffer, Element, Component> {
public:
    explicit VA_GL(std::uint32_t kind);
    ~VA_GL() override;

    const void* data() const override { return m_data; }
    void* data() override { return m_data; }
    bool needsLoad() const override { return m_data != nullptr; }
    void setKind(std::uint32_t kind) override;
    bool enable() override;
    bool enableAttribute(unsigned) override { return false; }
    bool disable() override;
    bool setData(std::uint32_t count, const void* pointer, bool borrow) override;
    std::uint32_t clientMemory() const override { return m_byteSize; }
    std::uint32_t deviceMemory() const override { return 0; }

    bool owned() const { return m_owned; }

private:
    void freeOwned();

    Element* m_data = nullptr;
    bool m_owned = false;
    std::uint32_t m_byteSize = 0;
};

// Buffer-object vertex array.
template <typename Element, typename Component>
class VA_VBO : public TypedArrayBuffer<ArrayBuffer, Element, Component> {
public:
    explicit VA_VBO(std::uint32_t kind);
    ~VA_VBO() override;

    const void* data() const override { return nullptr; }
    void* data() override { return nullptr; }
    bool needsLoad() const override { return m_name == 0; }
    void setKind(std::uint32_t kind) override;
    bool enable() override;
    bool enableAttribute(unsigned index) override;
    bool disable() override;
    bool setData(std::uint32_t count, const void* pointer, bool borrow) override;
    std::uint32_t clientMemory() const override { return 0; }
    std::uint32_t deviceMemory() const override { return m_byteSize; }
    unsigned bufferName() const override { return m_name; }
    void abandon() override;

private:
    unsigned m_name = 0;
    std::uint32_t m_byteSize = 0;
};

// Client-memory index array.
template <typename Index> class IA_GL : public TypedArrayBuffer<IndexArrayBuffer, Index, Index> {
public:
    IA_GL() = default;
    ~IA_GL() override;

    const void* data() const override { return m_data; }
    void* data() override { return m_data; }
    bool needsLoad() const override { return m_data != nullptr; }
    bool enable() override { return m_data != nullptr; }
    bool disable() override { return true; }
    bool setData(std::uint32_t count, const void* pointer, bool borrow) override;
    std::uint32_t clientMemory() const override;
    std::uint32_t deviceMemory() const override { return 0; }
    bool drawRange(unsigned mode, std::uint32_t count, std::uint32_t first) override;
    bool draw(unsigned mode, std::uint32_t count) override { return drawRange(mode, count, 0); }

    bool owned() const { return m_owned; }

private:
    void freeOwned();

    Index* m_data = nullptr;
    bool m_owned = false;
};

// Buffer-object index array.
template <typename Index> class IA_VBO : public TypedArrayBuffer<IndexArrayBuffer, Index, Index> {
public:
    IA_VBO() = default;
    ~IA_VBO() override;

    const void* data() const override { return nullptr; }
    void* data() override { return nullptr; }
    bool needsLoad() const override { return m_name == 0; }
    bool enable() override;
    bool disable() override;
    bool setData(std::uint32_t count, const void* pointer, bool borrow) override;
    std::uint32_t clientMemory() const override { return 0; }
    std::uint32_t deviceMemory() const override { return m_byteSize; }
    bool drawRange(unsigned mode, std::uint32_t count, std::uint32_t first) override;
    bool draw(unsigned mode, std::uint32_t count) override { return drawRange(mode, count, 0); }
    unsigned bufferName() const override { return m_name; }
    void abandon() override;

private:
    unsigned m_name = 0;
    std::uint32_t m_byteSize = 0;
};

// The vertex array of a kind for the element type, and an index array: the
// buffer-object variant when bufferObjectsAvailable(), else the client one.
template <typename Element> ArrayBuffer* makeVertexArray(std::uint32_t kind);
template <typename Index> IndexArrayBuffer* makeIndexArray();

extern template class VA_GL<Vector3f, float>;
extern template class VA_GL<Vector2f, float>;
extern template class VA_GL<Vector4f, float>;
extern template class VA_GL<ColourBytes, float>;
extern template class VA_VBO<Vector3f, float>;
extern template class VA_VBO<Vector2f, float>;
extern template class VA_VBO<Vector4f, float>;
extern template class VA_VBO<ColourBytes, float>;
extern template class IA_GL<unsigned short>;
extern template class IA_GL<unsigned int>;
extern template class IA_VBO<unsigned short>;
extern template class IA_VBO<unsigned int>;
