/*
 * Keeps a block of bytes alive while anyone holds a reference to it, with a handle class that does
 * the counting. A record starts with one reference, which the handle's adopt takes over uncounted,
 * while constructing a handle from a pointer adds one. The handle's resizing operations look at
 * the count first: a shared buffer is left to its other holders and the handle moves to a new one,
 * otherwise the record changes its own storage. Compressed bodies are inflated in two passes and
 * replace the old buffer only when both succeed.
 */
#include "terrain-support/SharedByteBuffer.h"

#include "foundation/Log.h"
#include "foundation/ObjectRecycler.h"

#include <zlib.h>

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

// A class-level operator new hides the global forms, so new (std::nothrow) on this class needs
// this overload.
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
    // The owner is tested first because m_owned is also true for pool blocks, and those must not
    // reach free. The owner gets the full capacity, not the size in use.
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
    // The size is cut to the capacity, so 300 bytes claimed in a 256-byte block become 256.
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
    // When no record can be made, nothing else refers to the copy, so it is freed here before null
    // is returned.
    auto* buffer = new (std::nothrow) SharedByteBuffer(copy, size, true);
    if (!buffer)
        std::free(copy);
    return buffer;
}

void SharedByteBuffer::addReference()
{
    // Relaxed order is enough: the caller already holds a reference, so the count cannot reach
    // zero meanwhile.
    m_references.fetch_add(1, std::memory_order_relaxed);
}

void SharedByteBuffer::release(SharedByteBuffer*& ref)
{
    SharedByteBuffer* buffer = ref;
    ref = nullptr;
    // fetch_sub returns the count before the drop, so 1 marks the last holder. The acquire-release
    // order makes the other holders' earlier writes visible to the thread that deletes.
    if (buffer && buffer->m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete buffer;
}

namespace {

std::uint8_t* allocateBlock(std::uint32_t n)
{
    // An empty block is a null pointer, so a null result never means failure; that is thrown
    // instead.
    if (n == 0)
        return nullptr;
    auto* block = static_cast<std::uint8_t*>(std::malloc(n));
    if (!block)
        throw std::bad_alloc();
    return block;
}

} // namespace

void SharedByteBuffer::reserve(std::uint32_t n)
{
    if (m_capacity < n) {
        // The new block is allocated before the old one is given up, so a throw leaves the buffer
        // as it was.
        replaceBlock(allocateBlock(n), n);
    }
    m_size = n;
}

void SharedByteBuffer::resizeStorage(std::uint32_t n)
{
    if (n > m_size && n <= m_capacity) {
        m_size = n;
        return;
    }
    // Only an exact fit returns early: size 1000 in a capacity of 1250 resized to 1000 goes on and
    // moves to a block of 1000.
    if (n == m_size && m_capacity == n)
        return;
    std::uint32_t capacity = n;
    if (n > m_capacity) {
        // With size and capacity 1000, n = 1100 gets a block of 1250, while n = 2000 gets exactly
        // 2000. The sum is made in 64 bits so that it cannot wrap near 4 GiB, and is then capped
        // to what the 32-bit capacity can hold.
        const std::uint64_t grown = std::uint64_t(m_size) + m_size / 4;
        if (grown > n)
            capacity = grown > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(grown);
    }
    std::uint8_t* block = allocateBlock(capacity);
    const std::uint32_t kept = m_size < n ? m_size : n;
    if (kept)
        std::memcpy(block, m_data, kept);
    replaceBlock(block, capacity);
    m_size = n;
}

void SharedByteBuffer::replaceBlock(std::uint8_t* block, std::uint32_t capacity)
{
    // The old block must go back with its old capacity, so this comes before the fields are
    // overwritten. Clearing m_blockOwner then makes the destructor free the new malloc block
    // instead of handing it to the pool.
    if (m_blockOwner)
        m_blockOwner->giveBack(m_data, m_capacity);
    else if (m_owned)
        std::free(m_data);
    m_blockOwner = nullptr;
    m_data = block;
    m_capacity = capacity;
    m_owned = true;
}

std::string SharedByteBuffer::toString(std::uint32_t offset) const
{
    // Also keeps the unsigned subtraction below from wrapping.
    if (offset >= m_size)
        return std::string();
    return std::string(reinterpret_cast<const char*>(m_data) + offset, m_size - offset);
}

SharedByteBufferRef SharedByteBufferRef::create(std::uint32_t n)
{
    // The handle holds the still empty record before reserve runs, so a throw there releases it.
    // With n = 0 the buffer exists but its data stays null.
    SharedByteBufferRef ref = adopt(new SharedByteBuffer(nullptr, 0, false));
    ref.m_buffer->reserve(n);
    return ref;
}

SharedByteBufferRef SharedByteBufferRef::copyOf(const void* data, std::uint32_t size)
{
    SharedByteBufferRef ref = create(size);
    if (size)
        std::memcpy(ref.data(), data, size);
    return ref;
}

void SharedByteBufferRef::allocate(std::uint32_t n)
{
    if (m_buffer && m_buffer->referenceCount() > 1) {
        logging::warning(logging::Important) << "allocate with multiple users!";
        // Drops only this handle's reference; the old bytes are not needed, so a new buffer is
        // created below.
        reset();
    }
    if (!m_buffer)
        *this = create(n);
    else
        m_buffer->reserve(n);
}

void SharedByteBufferRef::resize(std::uint32_t n)
{
    if (!m_buffer) {
        *this = create(n);
        return;
    }
    if (m_buffer->referenceCount() > 1) {
        logging::warning(logging::Important) << "resize with multiple users!";
        // The new buffer is filled while this handle still holds the old one, so the source stays
        // alive during the copy and a failed allocation leaves the handle unchanged.
        SharedByteBufferRef own = create(n);
        const std::uint32_t kept = m_buffer->size() < n ? m_buffer->size() : n;
        if (kept)
            std::memcpy(own.data(), m_buffer->data(), kept);
        *this = std::move(own);
        return;
    }
    m_buffer->resizeStorage(n);
}

SharedByteBufferRef SharedByteBufferRef::slice(std::uint32_t offset, std::uint32_t count) const
{
    const std::uint32_t total = size();
    if (offset > total)
        offset = total;
    // Comparing with the remainder avoids an overflowing offset + count. For 10 bytes, (4, 0)
    // gives 6 bytes, (8, 5) gives 2 and (12, 3) gives an empty buffer.
    if (count == 0 || count > total - offset)
        count = total - offset;
    return copyOf(count ? data() + offset : nullptr, count);
}

std::string SharedByteBufferRef::toString(std::uint32_t offset) const
{
    return m_buffer ? m_buffer->toString(offset) : std::string();
}

namespace {

// One pass over a zlib stream: every block of output handed to take
// (nullptr: only counted). False with error set when the stream is damaged,
// cut short, or goes beyond limit bytes; total is the inflated length.
bool inflateStream(const std::uint8_t* in, std::uint32_t size, std::uint64_t limit, std::uint8_t* out,
    std::uint64_t& total, std::string& error)
{
    // Zeroed fields select zlib's default allocators and tell inflateInit that there is no input
    // yet.
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK) {
        error = "zlib could not be initialised";
        return false;
    }
    stream.next_in = const_cast<std::uint8_t*>(in);
    stream.avail_in = size;
    std::uint8_t block[16384];
    total = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = block;
        stream.avail_out = sizeof block;
        status = inflate(&stream, Z_NO_FLUSH);
        // Each turn offers a fresh output block, so Z_BUF_ERROR, meaning no progress, can only
        // come from input that has run out.
        if (status != Z_OK && status != Z_STREAM_END) {
            error = status == Z_BUF_ERROR ? std::string("compressed body ends inside its stream")
                                          : std::string("corrupt compressed body: ") + (stream.msg ? stream.msg : "zlib error");
            inflateEnd(&stream);
            return false;
        }
        const std::uint32_t produced = std::uint32_t(sizeof block - stream.avail_out);
        // Checked before the copy, so out never receives more than limit bytes. With a limit of
        // 20000, a first full block brings total to 16384 and a second would make 32768, which is
        // refused.
        if (total + produced > limit || total + produced > 0xFFFFFFFFull) {
            error = "compressed body inflates beyond " + std::to_string(limit) + " bytes";
            inflateEnd(&stream);
            return false;
        }
        if (out && produced)
            std::memcpy(out + total, block, produced);
        total += produced;
    }
    inflateEnd(&stream);
    return true;
}

} // namespace

bool SharedByteBufferRef::inflateIfCompressed(std::uint64_t limit, std::string& error)
{
    // The size test comes first, so memcmp never reads a null or too short body.
    if (size() <= 8 || std::memcmp(data(), kCompressedMagic, 4) != 0)
        return true;
    // The stream is measured first and only then inflated into a buffer of
    // exactly its length: a body that goes beyond the limit, or is damaged
    // on its way, is refused before anything of it is held, and one within
    // the limit never holds more than its length (a growing buffer would
    // hold up to twice that while it is copied).
    std::uint64_t total = 0;
    if (!inflateStream(data() + 8, size() - 8, limit, nullptr, total, error))
        return false;
    SharedByteBufferRef result = create(std::uint32_t(total));
    std::uint64_t written = 0;
    // The measured total is the limit of this pass, which keeps the writes inside result even if
    // the input bytes differ from those of the first pass.
    if (!inflateStream(data() + 8, size() - 8, total, result.data(), written, error) || written != total) {
        if (error.empty())
            error = "compressed body changed while it was inflated";
        return false;
    }
    *this = std::move(result);
    return true;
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

// The parameter is already a copied or moved handle; after the swap it carries the old reference
// away when it is destroyed. Self-assignment therefore works too.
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
