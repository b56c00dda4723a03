#include "foundation/Reader.h"

#include "foundation/Vector.h"

#include <algorithm>

#include <cstring>

namespace streams {

Reader::Reader(InputStream* stream, bool owned)
    : m_stream(stream)
    , m_owned(owned)
{
}

Reader::~Reader()
{
    if (m_owned)
        delete m_stream;
}

unsigned Reader::capabilities() const
{
    return m_stream->capabilities();
}
bool Reader::isOpen() const
{
    return m_stream->isOpen();
}
bool Reader::good() const
{
    return m_stream->good();
}
bool Reader::eof() const
{
    return m_stream->eof();
}
Stream::Position Reader::size()
{
    return m_stream->size();
}
Stream::Position Reader::tell()
{
    return m_stream->tell();
}
void Reader::seek(Offset offset, int origin)
{
    m_stream->seek(offset, origin);
}
void Reader::seekAbs(Position position)
{
    m_stream->seekAbs(position);
}
void Reader::close()
{
    m_stream->close();
}
std::size_t Reader::read(void* buffer, std::size_t count)
{
    return m_stream->read(buffer, count);
}

void Reader::throwShortRead()
{
    throw StreamException("ERROR in T Reader::read<T>(): could not read enough data!");
}

template <> std::string Reader::read<std::string>()
{
    const std::uint32_t length = read<std::uint32_t>();
    // The text is read in pieces, so that a corrupt length costs at most one
    // piece of memory beyond the bytes that really arrive.
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    std::string text;
    std::size_t remaining = length;
    while (remaining) {
        std::size_t piece = remaining < kPiece ? remaining : kPiece;
        std::size_t done = text.size();
        text.resize(done + piece);
        if (read(&text[done], piece) != piece)
            throw StreamException("ERROR in T Reader::read<std::string>(): could not read enough data!");
        remaining -= piece;
    }
    std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    return text;
}

template <typename T> bool Reader::readArray(std::vector<T>& values, std::uint32_t count)
{
    static_assert(std::is_trivially_copyable<T>::value, "Reader::readArray moves raw bytes");
    if (!good())
        return false;
    if (count == kCountInStream)
        count = readInt32();
    const std::uint64_t bytes = std::uint64_t(count) * sizeof(T);
    // A count is believed only as far as the stream's bytes reach: a corrupt
    // count must not size the vector first.
    if ((capabilities() & KnowsSize) && (capabilities() & CanSeek)) {
        const Position at = tell(), end = size();
        if (at == npos || at > end || bytes > end - at)
            return false;
    }
    values.clear();
    // Pieces of at most 1 MiB: a stream of unknown size that ends early
    // costs at most one piece beyond the bytes that arrived.
    constexpr std::size_t kPieceElements = (std::size_t(1) << 20) / sizeof(T) + 1;
    std::size_t remaining = count;
    while (remaining) {
        const std::size_t piece = std::min(remaining, kPieceElements);
        const std::size_t done = values.size();
        values.resize(done + piece);
        const std::size_t want = piece * sizeof(T);
        if (read(values.data() + done, want) != want)
            return false;
        remaining -= piece;
    }
    return good();
}

template bool Reader::readArray<std::uint32_t>(std::vector<std::uint32_t>&, std::uint32_t);
template bool Reader::readArray<Vector3<float>>(std::vector<Vector3<float>>&, std::uint32_t);
template bool Reader::readArray<Vector2<float>>(std::vector<Vector2<float>>&, std::uint32_t);

} // namespace streams
