/*
 * Copies or borrows mesh arrays and points OpenGL's fixed-function pipeline at them, from ordinary
 * memory or from buffer objects. The expected order is setData, enable on the vertex arrays and
 * the index array, draw, then disable. Both vertex variants go through enableKind and disableKind:
 * the client one passes a real address, the buffer one binds its buffer and passes offset zero.
 * The buffer-object variants create, fill and delete their buffers through loadBuffer and
 * deleteBuffer, where name 0 means no buffer. Client copies come from one replaceable allocator
 * and are released with std::free.
 */
#include "engine/mesh/ArrayBuffer.h"

#include "engine/gl/GLExtensionQuery.h"

#include <GL/glew.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

ArrayBuffer::Allocator g_arrayAllocator = &std::malloc;

// count x element bytes, or 0 when it does not fit the 32-bit byte size.
template <typename Element> std::uint32_t arrayBytes(std::uint32_t count)
{
    // The product is formed in 64 bits so that it cannot wrap before the test. With 12-byte
    // elements, 357913941 give 4294967292 bytes and fit; one more gives 4294967304 and yields 0.
    const std::uint64_t bytes = std::uint64_t(count) * sizeof(Element);
    return bytes > std::numeric_limits<std::uint32_t>::max() ? 0 : std::uint32_t(bytes);
}

// Enables the fixed-function array of the kind and hands GL the pointer (or
// the offset into the bound buffer). False for a kind outside 1..5.
template <typename Element, typename Component> bool enableKind(std::uint32_t kind, const void* p)
{
    constexpr bool bytes = std::is_same<Element, ColourBytes>::value;
    // ColourBytes is instantiated with float as its component, so this comes to 4 / 4 = 1 for it.
    // The byte branches below therefore pass their component count literally.
    constexpr GLint components = GLint(sizeof(Element) / sizeof(Component));
    switch (kind) {
    case ArrayBuffer::ColourKind:
        glEnableClientState(GL_COLOR_ARRAY);
        if (bytes)
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, p);
        else
            glColorPointer(components, GL_FLOAT, 0, p);
        return true;
    case ArrayBuffer::VertexKind:
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(components, GL_FLOAT, 0, p);
        return true;
    case ArrayBuffer::NormalKind:
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, p);
        return true;
    case ArrayBuffer::TexCoordKind:
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(components, GL_FLOAT, 0, p);
        return true;
    case ArrayBuffer::SecondaryColourKind:
        // GL takes three components of the secondary colour: the first three
        // bytes (or floats) of each element, stepping whole elements.
        if (!glSecondaryColorPointer)
            return false;
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
        if (bytes)
            glSecondaryColorPointer(3, GL_UNSIGNED_BYTE, sizeof(Element), p);
        else
            glSecondaryColorPointer(3, GL_FLOAT, sizeof(Element), p);
        return true;
    default:
        return false;
    }
}

// Undoes enableKind for the same kind; an unknown kind changes no GL state.
void disableKind(std::uint32_t kind)
{
    switch (kind) {
    case ArrayBuffer::ColourKind:
        glDisableClientState(GL_COLOR_ARRAY);
        break;
    case ArrayBuffer::VertexKind:
        glDisableClientState(GL_VERTEX_ARRAY);
        break;
    case ArrayBuffer::NormalKind:
        glDisableClientState(GL_NORMAL_ARRAY);
        break;
    case ArrayBuffer::TexCoordKind:
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        break;
    case ArrayBuffer::SecondaryColourKind:
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
        break;
    default:
        break;
    }
}

template <typename Index> constexpr GLenum glIndexType()
{
    // The type must match the stored index width, because glDrawElements steps through the indices
    // by it.
    return sizeof(Index) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
}

// Creates (when needed), binds and fills a buffer object of target.
bool loadBuffer(GLenum target, unsigned& name, std::uint32_t bytes, const void* pointer)
{
    // An existing buffer keeps its name and only has its contents replaced, so the name stays 0
    // only when the first creation fails. The buffer is still bound to target on return.
    if (name == 0) {
        GLuint made = 0;
        glGenBuffersARB(1, &made);
        if (made == 0)
            return false;
        name = made;
    }
    glBindBufferARB(target, name);
    glBufferDataARB(target, GLsizeiptrARB(bytes), pointer, GL_STATIC_DRAW_ARB);
    return true;
}

void deleteBuffer(unsigned& name)
{
    // Name 0 makes no GL call, which is what lets an array be destroyed off the GL thread after
    // abandon().
    if (name != 0 && glDeleteBuffersARB) {
        const GLuint n = name;
        glDeleteBuffersARB(1, &n);
    }
    name = 0;
}

} // namespace

ArrayBuffer::~ArrayBuffer() = default;

bool ArrayBuffer::bufferObjectsAvailable()
{
    // The extension name alone is not enough: GLEW's entry points are pointers that stay null
    // until loaded, and calling a null one would crash.
    return glHasExtension("GL_ARB_vertex_buffer_object") && glGenBuffersARB && glBindBufferARB && glBufferDataARB
        && glDeleteBuffersARB;
}

ArrayBuffer::Allocator ArrayBuffer::setAllocator(Allocator allocator)
{
    Allocator previous = g_arrayAllocator;
    // Null restores std::malloc. A replacement must return memory that std::free accepts, since
    // freeOwned releases it that way. The previous allocator is returned so that the caller can
    // put it back.
    g_arrayAllocator = allocator ? allocator : &std::malloc;
    return previous;
}

void* ArrayBuffer::allocate(std::size_t bytes)
{
    return g_arrayAllocator(bytes);
}

// ---- VA_GL ----

template <typename E, typename C>
VA_GL<E, C>::VA_GL(std::uint32_t kind)
    : TypedArrayBuffer<ArrayBuffer, E, C>(kind)
{
}

template <typename E, typename C> VA_GL<E, C>::~VA_GL()
{
    freeOwned();
}

// Borrowed memory is only forgotten, never freed; it stays the caller's and must outlive its use
// here.
template <typename E, typename C> void VA_GL<E, C>::freeOwned()
{
    if (m_owned)
        std::free(m_data);
    m_data = nullptr;
    m_owned = false;
}

template <typename E, typename C> void VA_GL<E, C>::setKind(std::uint32_t kind)
{
    if (kind == this->m_kind)
        return;
    // disable() reads m_kind, so it has to run before the change; otherwise the old GL array would
    // stay enabled with a stale pointer.
    disable();
    this->m_kind = kind;
}

template <typename E, typename C> bool VA_GL<E, C>::enable()
{
    if (!m_data)
        return false;
    return enableKind<E, C>(this->m_kind, m_data);
}

template <typename E, typename C> bool VA_GL<E, C>::disable()
{
    disableKind(this->m_kind);
    return true;
}

// A null pointer or an oversized count returns before anything is touched, so the old contents
// survive. Count 0 with a non-null pointer empties the array and succeeds.
template <typename E, typename C> bool VA_GL<E, C>::setData(std::uint32_t count, const void* pointer, bool borrow)
{
    if (!pointer)
        return false;
    const std::uint32_t bytes = arrayBytes<E>(count);
    if (count != 0 && bytes == 0)
        return false; // more bytes than the array can count
    // An owned block is kept only when the count is unchanged, since it then has exactly the size
    // needed and the copy below can overwrite it without a new allocation.
    if (count != this->m_count || count == 0)
        freeOwned();
    if (borrow) {
        freeOwned();
        m_data = count ? static_cast<E*>(const_cast<void*>(pointer)) : nullptr;
    } else if (count != 0) {
        // Also reached with the same count after a borrow: the borrowed memory must not be written
        // to, so a block of its own is allocated.
        if (!m_owned) {
            void* memory = ArrayBuffer::allocate(bytes);
            if (!memory) {
                // Nothing is copied: the array is left empty rather than
                // pointing at memory it does not have.
                m_data = nullptr;
                this->m_count = 0;
                m_byteSize = 0;
                return false;
            }
            m_data = static_cast<E*>(memory);
            m_owned = true;
        }
        std::memcpy(m_data, pointer, bytes);
    }
    this->m_count = count;
    m_byteSize = bytes;
    return true;
}

// ---- VA_VBO ----

template <typename E, typename C>
VA_VBO<E, C>::VA_VBO(std::uint32_t kind)
    : TypedArrayBuffer<ArrayBuffer, E, C>(kind)
{
}

template <typename E, typename C> VA_VBO<E, C>::~VA_VBO()
{
    deleteBuffer(m_name);
}

template <typename E, typename C> void VA_VBO<E, C>::abandon()
{
    // With the name cleared the destructor has nothing to delete, and needsLoad() reports true
    // until setData makes a new buffer.
    m_name = 0;
    m_byteSize = 0;
    this->m_count = 0;
}

template <typename E, typename C> void VA_VBO<E, C>::setKind(std::uint32_t kind)
{
    if (kind == this->m_kind)
        return;
    disable();
    this->m_kind = kind;
}

template <typename E, typename C> bool VA_VBO<E, C>::enable()
{
    if (m_name == 0)
        return false;
    // Checked before binding, so an unknown kind leaves the GL state alone.
    if (this->m_kind < ArrayBuffer::ColourKind || this->m_kind > ArrayBuffer::SecondaryColourKind)
        return false;
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m_name);
    // With a buffer bound, GL reads the pointer as a byte offset, so null means the start of the
    // buffer.
    if (!enableKind<E, C>(this->m_kind, nullptr)) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        return false;
    }
    return true;
}

template <typename E, typename C> bool VA_VBO<E, C>::enableAttribute(unsigned index)
{
    if (m_name == 0 || !glEnableVertexAttribArray || !glVertexAttribPointer)
        return false;
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m_name);
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, GLint(sizeof(E) / sizeof(C)), GL_FLOAT, GL_FALSE, 0, nullptr);
    return true;
}

template <typename E, typename C> bool VA_VBO<E, C>::disable()
{
    disableKind(this->m_kind);
    // While a buffer stays bound, GL would take the address a client array passes for an offset
    // into it, so the binding is cleared here.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    return true;
}

// The borrow flag is ignored because GL takes its own copy; the caller may free its memory after
// the call. On failure the earlier buffer and count remain.
template <typename E, typename C> bool VA_VBO<E, C>::setData(std::uint32_t count, const void* pointer, bool)
{
    const std::uint32_t bytes = arrayBytes<E>(count);
    if (count == 0 || !pointer || bytes == 0)
        return false;
    if (!loadBuffer(GL_ARRAY_BUFFER_ARB, m_name, bytes, pointer))
        return false;
    m_byteSize = bytes;
    this->m_count = count;
    return true;
}

// ---- IA_GL ----

template <typename I> IA_GL<I>::~IA_GL()
{
    freeOwned();
}

template <typename I> void IA_GL<I>::freeOwned()
{
    if (m_owned)
        std::free(m_data);
    m_data = nullptr;
    m_owned = false;
}

template <typename I> bool IA_GL<I>::setData(std::uint32_t count, const void* pointer, bool borrow)
{
    const std::uint32_t bytes = arrayBytes<I>(count);
    if (count == 0 || !pointer || bytes == 0)
        return false;
    // Rejected input has already returned, so the old indices are dropped only once the new ones
    // are acceptable.
    freeOwned();
    if (borrow) {
        m_data = static_cast<I*>(const_cast<void*>(pointer));
    } else {
        void* memory = ArrayBuffer::allocate(bytes);
        if (!memory) {
            // The data pointer is already null here, so drawRange refuses to draw until a later
            // setData succeeds.
            this->m_count = 0;
            return false;
        }
        std::memcpy(memory, pointer, bytes);
        m_data = static_cast<I*>(memory);
        m_owned = true;
    }
    this->m_count = count;
    return true;
}

template <typename I> std::uint32_t IA_GL<I>::clientMemory() const
{
    // Borrowed indices count as 0. The product cannot overflow, as setData accepted the same size
    // through arrayBytes.
    return m_owned ? this->m_count * std::uint32_t(sizeof(I)) : 0;
}

template <typename I> bool IA_GL<I>::drawRange(unsigned mode, std::uint32_t count, std::uint32_t first)
{
    // Testing count first keeps the subtraction from wrapping, and first + count, which could
    // overflow, is never formed. With 10 indices and count 4, first may be at most 6.
    if (!m_data || count > this->m_count || first > this->m_count - count)
        return false;
    glDrawElements(mode, GLsizei(count), glIndexType<I>(), m_data + first);
    return true;
}

// ---- IA_VBO ----

template <typename I> IA_VBO<I>::~IA_VBO()
{
    deleteBuffer(m_name);
}

template <typename I> void IA_VBO<I>::abandon()
{
    m_name = 0;
    m_byteSize = 0;
    this->m_count = 0;
}

template <typename I> bool IA_VBO<I>::enable()
{
    if (m_name == 0)
        return false;
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, m_name);
    return true;
}

template <typename I> bool IA_VBO<I>::disable()
{
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    return true;
}

template <typename I> bool IA_VBO<I>::setData(std::uint32_t count, const void* pointer, bool)
{
    const std::uint32_t bytes = arrayBytes<I>(count);
    if (count == 0 || !pointer || bytes == 0)
        return false;
    if (!loadBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, m_name, bytes, pointer))
        return false;
    m_byteSize = bytes;
    this->m_count = count;
    return true;
}

template <typename I> bool IA_VBO<I>::drawRange(unsigned mode, std::uint32_t count, std::uint32_t first)
{
    // Needs enable() beforehand: the pointer argument is a byte offset into the bound index
    // buffer. For two-byte indices, first = 6 becomes offset 12.
    glDrawElements(mode, GLsizei(count), glIndexType<I>(),
        reinterpret_cast<const void*>(std::uintptr_t(first) * sizeof(I)));
    return true;
}

// ---- factories ----

template <typename Element> ArrayBuffer* makeVertexArray(std::uint32_t kind)
{
    // Asked anew at each call, so a current GL context is needed here too. The caller owns the
    // returned array.
    if (ArrayBuffer::bufferObjectsAvailable())
        return new VA_VBO<Element, float>(kind);
    return new VA_GL<Element, float>(kind);
}

template <typename Index> IndexArrayBuffer* makeIndexArray()
{
    if (ArrayBuffer::bufferObjectsAvailable())
        return new IA_VBO<Index>();
    return new IA_GL<Index>();
}

// The template bodies exist only in this source file and the header declares these instances
// extern, so a new element type needs a line in both places or it will not link.
template class VA_GL<Vector3f, float>;
template class VA_GL<Vector2f, float>;
template class VA_GL<Vector4f, float>;
template class VA_GL<ColourBytes, float>;
template class VA_VBO<Vector3f, float>;
template class VA_VBO<Vector2f, float>;
template class VA_VBO<Vector4f, float>;
template class VA_VBO<ColourBytes, float>;
template class IA_GL<unsigned short>;
template class IA_GL<unsigned int>;
template class IA_VBO<unsigned short>;
template class IA_VBO<unsigned int>;

// The factories are likewise instantiated here for each element type that other sources may ask
// for.
template ArrayBuffer* makeVertexArray<Vector3f>(std::uint32_t);
template ArrayBuffer* makeVertexArray<Vector2f>(std::uint32_t);
template ArrayBuffer* makeVertexArray<Vector4f>(std::uint32_t);
template ArrayBuffer* makeVertexArray<ColourBytes>(std::uint32_t);
template IndexArrayBuffer* makeIndexArray<unsigned short>();
template IndexArrayBuffer* makeIndexArray<unsigned int>();
