/*
 * Implements the saved-position stack once for the stream classes, using the virtual tell(),
 * seek() and seekAbs() to read and move the position.
 */
#include "foundation/Stream.h"

namespace streams {

Stream::~Stream() = default;

void Stream::pushPosition(Offset offset, int origin)
{
    m_positions.push_back(tell());
    seek(offset, origin);
}

void Stream::popPosition(unsigned count)
{
    if (m_positions.size() < std::size_t(count) + 1)
        throw StreamException("Stream::popPosition: not enough saved positions");
    // With 10, 20 and 30 saved, a count of 1 drops 30, seeks to 20 and leaves 10.
    m_positions.resize(m_positions.size() - count);
    Position position = m_positions.back();
    m_positions.pop_back();
    seekAbs(position);
}

void Stream::seekSavedPosition(unsigned index)
{
    if (m_positions.size() < std::size_t(index) + 1)
        throw StreamException("Stream::seekSavedPosition: not enough saved positions");
    seekAbs(m_positions[m_positions.size() - 1 - index]);
}

} // namespace streams
