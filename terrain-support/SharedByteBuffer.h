#pragma once
// A reference-counted byte block shared between threads without copying: the
// cell bytes that a store's asynchronous read delivers travel to the tile
// cache in one of these.
//
//   SharedByteBuffer* buffer = SharedByteBuffer::adopt(block, size); // count 1
//   buffer->addReference();                                         // count 2
//   SharedByteBuffer::release(buffer);   // count 1, buffer is now null
//
// or, with the handle that does the counting:
//
//   SharedByteBufferRef keep(buffer);    // takes its own reference
//
// The count is atomic, so references may be taken and dropped on any thread;
// the bytes themselves are not guarded (writers finish before they share).
//
// The network client's payloads are the same buffers, grown and cut through
// the handle:
//
//   SharedByteBufferRef body = SharedByteBufferRef::create(0);
//   body.resize(n);                  // keeps the bytes, grows by quarters
//   body.allocate(n);                // n bytes, contents unspecified
//   SharedByteBufferRef tail = body.slice(offset, 0); // a copy of offset..end
//
// allocate and resize on a buffer that others also hold (count above 1) log
// a warning and detach the handle first: the other holders keep the old
// bytes untouched. Allocation failures throw std::bad_alloc.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

class SharedByteBuffer {
public:
    // Where a block came from when it is not the C allocator's: a pool of
    // blocks gets its block back with the last release. The owner must
    // outlive every buffer made over its blocks; giveBack may run on any
    // thread.
    class BlockOwner {
    public:
        virtual void giveBack(std::uint8_t* data, std::uint32_t capacity) = 0;

    protected:
        ~BlockOwner() = default;
    };

    // Wraps a block allocated with malloc; with owned, the last release frees
    // it with free. The buffer starts with one reference, held by the caller.
    static SharedByteBuffer* adopt(void* data, std::uint32_t size, bool owned = true);
    // Wraps size bytes at the start of a block of capacity bytes that the
    // last release gives back to owner. Null when the buffer cannot be made
    // (the block stays with the caller then).
    static SharedByteBuffer* adopt(
        std::uint8_t* data, std::uint32_t size, std::uint32_t capacity, BlockOwner* owner) noexcept;
    // A buffer owning a copy of the given bytes (null data with size 0 gives
    // an empty buffer). Returns null when the copy cannot be allocated.
    static SharedByteBuffer* copyOf(const void* data, std::uint32_t size);

    SharedByteBuffer(const SharedByteBuffer&) = delete;
    SharedByteBuffer& operator=(const SharedByteBuffer&) = delete;

    void addReference();

    // Storage operations on a buffer that the caller alone holds; the
    // handle versions below detach a shared buffer first.
    // Size becomes n; the block is replaced (contents lost) when its
    // capacity is below n.
    void reserve(std::uint32_t n);
    // Size becomes n, bytes kept up to min(old size, n): within the capacity
    // nothing moves; beyond it the block grows to max(n, size + size / 4);
    // a smaller size shrinks the block to exactly n.
    void resizeStorage(std::uint32_t n);

    // The bytes from offset to the end (empty when offset is past the end).
    std::string toString(std::uint32_t offset = 0) const;

    // Drops the reference held in ref and clears ref; the last reference
    // frees the block (when owned) and the buffer. A null ref is ignored.
    static void release(SharedByteBuffer*& ref);

    // Records of buffers come from a free list: the tile pipeline makes one
    // for every cell it reads.
    static void* operator new(std::size_t n);
    static void* operator new(std::size_t n, const std::nothrow_t&) noexcept;
    static void operator delete(void* p, std::size_t n) noexcept;

    std::uint8_t* data() { return m_data; }
    const std::uint8_t* data() const { return m_data; }
    std::uint32_t size() const { return m_size; }
    std::uint32_t capacity() const { return m_capacity; }
    bool owned() const { return m_owned; }
    unsigned referenceCount() const { return m_references.load(std::memory_order_acquire); }

private:
    // The old block handed back (to its owner, or freed when owned) and the
    // new one, owned, taken in its place.
    void replaceBlock(std::uint8_t* block, std::uint32_t capacity);
    friend class SharedByteBufferRef;
    SharedByteBuffer(void* data, std::uint32_t size, bool owned);
    SharedByteBuffer(std::uint8_t* data, std::uint32_t size, std::uint32_t capacity, BlockOwner* owner);
    ~SharedByteBuffer();

    std::atomic<unsigned> m_references { 1 };
    std::uint8_t* m_data;
    std::uint32_t m_size;
    std::uint32_t m_capacity;
    bool m_owned;
    BlockOwner* m_blockOwner = nullptr;
};

// A counted handle: copying takes a reference, destruction drops it.
class SharedByteBufferRef {
public:
    SharedByteBufferRef() = default;
    // Takes a new reference to buffer (which may be null).
    explicit SharedByteBufferRef(SharedByteBuffer* buffer);
    // Takes over the reference the caller holds (from adopt or copyOf).
    static SharedByteBufferRef adopt(SharedByteBuffer* buffer);

    SharedByteBufferRef(const SharedByteBufferRef& other);
    SharedByteBufferRef(SharedByteBufferRef&& other) noexcept;
    SharedByteBufferRef& operator=(SharedByteBufferRef other) noexcept;
    ~SharedByteBufferRef();

    // A new buffer of n bytes (contents unspecified), count 1.
    static SharedByteBufferRef create(std::uint32_t n = 0);
    // A new buffer holding a copy of the bytes.
    static SharedByteBufferRef copyOf(const void* data, std::uint32_t size);

    // Null handles act as empty buffers; the resizing operations give them
    // a buffer of their own.
    std::uint8_t* data() const { return m_buffer ? m_buffer->data() : nullptr; }
    std::uint32_t size() const { return m_buffer ? m_buffer->size() : 0; }
    std::uint32_t capacity() const { return m_buffer ? m_buffer->capacity() : 0; }
    // Size n, contents unspecified (see the header comment for shared buffers).
    void allocate(std::uint32_t n);
    // Size n, contents kept up to min(old size, n).
    void resize(std::uint32_t n);
    // A new buffer with a copy of count bytes from offset; count 0 means up
    // to the end. Offsets and counts beyond the end are cut to it.
    SharedByteBufferRef slice(std::uint32_t offset, std::uint32_t count) const;
    // A new buffer with a copy of all bytes.
    SharedByteBufferRef clone() const { return slice(0, 0); }
    std::string toString(std::uint32_t offset = 0) const;

    // A body longer than 8 bytes that starts with 70 69 5A FF holds one
    // zlib stream from byte 8 on (bytes 4 to 7 are not read): it is
    // inflated into a new buffer that replaces this handle's. Any other
    // body stays as it is. A damaged stream, or one that would inflate
    // beyond limit bytes, leaves the handle alone and answers false with
    // the reason in error.
    static constexpr std::uint8_t kCompressedMagic[4] = { 0x70, 0x69, 0x5A, 0xFF };
    bool inflateIfCompressed(std::uint64_t limit, std::string& error);

    SharedByteBuffer* get() const { return m_buffer; }
    SharedByteBuffer* operator->() const { return m_buffer; }
    explicit operator bool() const { return m_buffer != nullptr; }
    void reset();

private:
    SharedByteBuffer* m_buffer = nullptr;
};
