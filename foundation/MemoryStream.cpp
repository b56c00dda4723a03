/*
 * Keeps a byte stream in one heap block, with a single position shared by reading and writing.
 * Seeking only stores the position; the next read or write judges it against the size. Writing
 * grows the block when needed and leaves the position behind the last byte, so reading the data
 * back takes a seek first.
 */
#include "foundation/MemoryStream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace streams {

namespace {
constexpr Stream::Position kGrowStep = 4096;
}

MemoryStream::~MemoryStream()
{
    std::free(m_buffer);
}

unsigned MemoryStream::capabilities() const
{
    return CanSeek | InMemory | KnowsSize;
}

bool MemoryStream::isOpen() const
{
    return true;
}

bool MemoryStream::good() const
{
    return m_position <= m_size;
}

bool MemoryStream::eof() const
{
    return m_position == m_size;
}

Stream::Position MemoryStream::size()
{
    return m_size;
}

Stream::Position MemoryStream::tell()
{
    return m_position;
}

void MemoryStream::seek(Offset offset, int origin)
{
    // Unsigned arithmetic: a position before the start wraps to a huge one,
    // which good() reports as past the end.
    switch (origin) {
    case FromStart:
        m_position = Position(offset);
        break;
    case FromCurrent:
        m_position += Position(offset);
        break;
    case FromEnd:
        // With size 100, offset 10 gives position 90, and offset -10 gives 110, past the end.
        m_position = m_size - Position(offset);
        break;
    default:
        break;
    }
}

void MemoryStream::seekAbs(Position position)
{
    m_position = position;
}

void MemoryStream::close() { }

std::size_t MemoryStream::readBytes(void* buffer, std::size_t count)
{
    if (m_position >= m_size)
        return 0;
    Position left = m_size - m_position;
    std::size_t k = count < left ? count : std::size_t(left);
    if (k)
        std::memcpy(buffer, m_buffer + m_position, k);
    m_position += k;
    return k;
}

std::size_t MemoryStream::writeBytes(const void* buffer, std::size_t count)
{
    if (!good())
        return 0;
    if (count == 0)
        return 0;
    Position end = m_position + count;
    if (end < m_position)
        return 0;
    if (end > m_capacity) {
        // Rounds end up to a multiple of the step: 4096 stays 4096, 4097 becomes 8192. The mask
        // needs the step to be a power of two.
        Position capacity = ((end - 1) & ~(kGrowStep - 1)) + kGrowStep;
        if (capacity != std::size_t(capacity))
            throw std::bad_alloc();
        void* grown = std::realloc(m_buffer, std::size_t(capacity));
        // A failed realloc leaves the old block intact and the members still describe it, so the
        // stream keeps its contents.
        if (!grown)
            throw std::bad_alloc();
        // Growing may move the block, so pointers taken earlier from data() are stale.
        m_buffer = static_cast<char*>(grown);
        m_capacity = capacity;
    }
    std::memcpy(m_buffer + m_position, buffer, count);
    m_position = end;
    // Overwriting inside the data leaves the size alone.
    if (end > m_size)
        m_size = end;
    return count;
}

std::size_t MemoryOutputStream::write(const void* buffer, std::size_t count)
{
    return writeBytes(buffer, count);
}

void MemoryOutputStream::flush() { }

std::size_t MemoryInputOutputStream::read(void* buffer, std::size_t count)
{
    return readBytes(buffer, count);
}

std::size_t MemoryInputOutputStream::write(const void* buffer, std::size_t count)
{
    return writeBytes(buffer, count);
}

void MemoryInputOutputStream::flush() { }

} // namespace streams
