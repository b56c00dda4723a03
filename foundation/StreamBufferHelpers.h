#pragma once
// Helpers shared by the streams over standard-library streams.

#include "foundation/Stream.h"

#include <ios>
#include <streambuf>

namespace streams {
namespace detail {

inline std::ios_base::seekdir seekDirection(int origin)
{
    return origin == Stream::FromStart  ? std::ios_base::beg
        : origin == Stream::FromCurrent ? std::ios_base::cur
                                        : std::ios_base::end;
}

// The buffer's size in bytes, measured on the buffer itself so that it works
// whatever the stream state; the position of `which` is restored. 0 when the
// buffer cannot seek.
inline Stream::Position bufferSize(std::streambuf* buffer, std::ios_base::openmode which)
{
    if (!buffer)
        return 0;
    std::streampos current = buffer->pubseekoff(0, std::ios_base::cur, which);
    if (current == std::streampos(-1))
        return 0;
    std::streampos end = buffer->pubseekoff(0, std::ios_base::end, which);
    buffer->pubseekpos(current, which);
    return end == std::streampos(-1) ? 0 : Stream::Position(std::streamoff(end));
}

} // namespace detail
} // namespace streams
