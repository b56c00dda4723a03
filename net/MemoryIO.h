#pragma once
// A seekable stream over a received body, so that the sparse quadtree
// readers and writers work on memory: reads past the end fail and read
// nothing, writes past the end grow the buffer.
//
// Not thread-safe; the buffer handle belongs to the caller and must outlive
// the stream.

#include "terrain-support/SeekableIO.h"
#include "terrain-support/SharedByteBuffer.h"

#include <cstdint>

namespace voskletNet {

class memory_io : public seekable_io {
public:
    explicit memory_io(SharedByteBufferRef& buffer)
        : m_buffer(buffer)
    {
    }

    bool isOpen() const override { return true; }
    void close() override { }
    void seek(uint64_t offset) override { m_position = offset; }
    void seekEnd() override { m_position = m_buffer.size(); }
    uint64_t tell() override { return m_position; }
    bool write(const void* bytes, uint64_t count) override;
    bool read(void* bytes, uint64_t count) override;
    bool error() const override { return false; }
    void clearError() override { }
    uint64_t size() override { return m_buffer.size(); }

private:
    SharedByteBufferRef& m_buffer;
    std::uint64_t m_position = 0;
};

} // namespace voskletNet
