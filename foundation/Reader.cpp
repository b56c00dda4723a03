#include "foundation/Reader.h"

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

} // namespace streams
