/*
 * Copies bytes between the caller and a shared buffer at one common position, which a call moves
 * on only when it succeeds.
 */
#include "net/MemoryIO.h"

#include <cstring>
#include <limits>

namespace voskletNet {

bool memory_io::write(const void* bytes, uint64_t count)
{
    const uint64_t end = m_position + count;
    // Buffers hold at most 2^32 - 1 bytes.
    if (end < m_position || end > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (end > m_buffer.size())
        m_buffer.resize(std::uint32_t(end));
    if (count)
        std::memcpy(m_buffer.data() + m_position, bytes, count);
    m_position = end;
    return true;
}

bool memory_io::read(void* bytes, uint64_t count)
{
    const uint64_t size = m_buffer.size();
    // The position is compared first so that the subtraction cannot wrap: with size 10 and
    // position 8, a count of 3 fails.
    if (m_position > size || count > size - m_position)
        return false;
    if (count)
        std::memcpy(bytes, m_buffer.data() + m_position, count);
    m_position += count;
    return true;
}

} // namespace voskletNet
