#include "terrain-support/SharedByteBuffer.h"

#include "foundation/ObjectRecycler.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

SharedByteBuffer::SharedByteBuffer(void* data, std::uint32_t size, bool owned)
    : m_data(static_cast<std::uint8_t*>(data))
    , m_size(size)
    , m_capacity(size)
    , m_owned(owned)
{
}

SharedByteBuffer::SharedByteBuffer(std::uint8_t* data, std::uint32_t size, std::uint32_t capacity, BlockOwner* owner)
    : m_data(data)
    , m_size(size)
    , m_capacity(capacity)
    , m_owned(true)
    , m_blockOwner(owner)
{
}

void* SharedByteBuffer::operator new(std::size_t n)
{
    return ObjectRecycler<SharedByteBuffer>::allocate(n);
}

void* SharedByteBuffer::operator new(std::size_t n, const std::nothrow_t& tag) noexcept
{
    return ObjectRecycler<SharedByteBuffer>::allocate(n, tag);
}

void SharedByteBuffer::operator delete(void* p, std::size_t n) noexcept
{
    ObjectRecycler<SharedByteBuffer>::release(p, n);
}

SharedByteBuffer::~SharedByteBuffer()
{
    if (m_blockOwner)
        m_blockOwner->giveBack(m_data, m_capacity);
    else if (m_owned)
        std::free(m_data);
}

SharedByteBuffer* SharedByteBuffer::adopt(void* data, std::uint32_t size, bool owned)
{
    return new SharedByteBuffer(data, size, owned);
}

SharedByteBuffer* SharedByteBuffer::adopt(
    std::uint8_t* data, std::uint32_t size, std::uint32_t capacity, BlockOwner* owner) noexcept
{
    return new (std::nothrow) SharedByteBuffer(data, size < capacity ? size : capacity, capacity, owner);
}

SharedByteBuffer* SharedByteBuffer::copyOf(const void* data, std::uint32_t size)
{
    void* copy = nullptr;
    if (size > 0) {
        if (!data)
            return nullptr;
        copy = std::malloc(size);
        if (!copy)
            return nullptr;
        std::memcpy(copy, data, size);
    }
    auto* buffer = new (std::nothrow) SharedByteBuffer(copy, size, true);
    if (!buffer)
        std::free(copy);
    return buffer;
}

void SharedByteBuffer::addReference()
{
    m_references.fetch_add(1, std::memory_order_relaxed);
}

void SharedByteBuffer::release(SharedByteBuffer*& ref)
{
    SharedByteBuffer* buffer = ref;
    ref = nullptr;
    if (buffer && buffer->m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete buffer;
}

SharedByteBufferRef::SharedByteBufferRef(SharedByteBuffer* buffer)
    : m_buffer(buffer)
{
    if (m_buffer)
        m_buffer->addReference();
}

SharedByteBufferRef SharedByteBufferRef::adopt(SharedByteBuffer* buffer)
{
    SharedByteBufferRef ref;
    ref.m_buffer = buffer;
    return ref;
}

SharedByteBufferRef::SharedByteBufferRef(const SharedByteBufferRef& other)
    : SharedByteBufferRef(other.m_buffer)
{
}

SharedByteBufferRef::SharedByteBufferRef(SharedByteBufferRef&& other) noexcept
    : m_buffer(other.m_buffer)
{
    other.m_buffer = nullptr;
}

SharedByteBufferRef& SharedByteBufferRef::operator=(SharedByteBufferRef other) noexcept
{
    std::swap(m_buffer, other.m_buffer);
    return *this;
}

SharedByteBufferRef::~SharedByteBufferRef()
{
    SharedByteBuffer::release(m_buffer);
}

void SharedByteBufferRef::reset()
{
    SharedByteBuffer::release(m_buffer);
}
