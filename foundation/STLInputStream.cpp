/*
 * Adapts a std::istream to the InputStream interface, forwarding operations to it and turning
 * stream failures into return values. The pointer and its ownership flag come in through attach(),
 * which the pointer constructor and FileInputStream share. A null pointer is accepted: it reads as
 * not open, at the end and empty, and seeks on it do nothing.
 */
#include "foundation/STLInputStream.h"

#include "foundation/StreamBufferHelpers.h"

#include <fstream>
#include <istream>

namespace streams {

using detail::seekDirection;

STLInputStream::STLInputStream() = default;

STLInputStream::STLInputStream(std::istream* stream, bool owned)
{
    attach(stream, owned);
}

void STLInputStream::attach(std::istream* stream, bool owned)
{
    m_stream = stream;
    m_owned = owned;
}

STLInputStream::~STLInputStream()
{
    // Also runs for a borrowed stream, so a file stream that is not owned is closed here but not
    // deleted.
    close();
    if (m_owned)
        delete m_stream;
}

unsigned STLInputStream::capabilities() const
{
    return CanSeek | KnowsSize;
}

bool STLInputStream::isOpen() const
{
    if (auto* file = dynamic_cast<std::ifstream*>(m_stream))
        return file->is_open();
    if (auto* file = dynamic_cast<std::fstream*>(m_stream))
        return file->is_open();
    return m_stream != nullptr;
}

bool STLInputStream::good() const
{
    return m_stream && m_stream->good();
}

bool STLInputStream::eof() const
{
    return !m_stream || m_stream->eof();
}

Stream::Position STLInputStream::size()
{
    // Measured on the buffer, so that it works whatever the stream state.
    return detail::bufferSize(m_stream ? m_stream->rdbuf() : nullptr, std::ios_base::in);
}

Stream::Position STLInputStream::tell()
{
    if (!m_stream || m_stream->fail())
        return npos;
    std::streampos position = m_stream->tellg();
    return position == std::streampos(-1) ? npos : Position(std::streamoff(position));
}

void STLInputStream::seek(Offset offset, int origin)
{
    // seekDirection() maps whatever is neither start nor current to the end, so an origin such as
    // 3 must be turned away first.
    if (!m_stream || origin < FromStart || origin > FromEnd)
        return;
    m_stream->seekg(std::streamoff(offset), seekDirection(origin));
}

void STLInputStream::seekAbs(Position position)
{
    if (m_stream)
        m_stream->seekg(std::streampos(std::streamoff(position)));
}

void STLInputStream::close()
{
    if (auto* file = dynamic_cast<std::ifstream*>(m_stream))
        file->close();
    else if (auto* file = dynamic_cast<std::fstream*>(m_stream))
        file->close();
}

std::size_t STLInputStream::read(void* buffer, std::size_t count)
{
    if (!m_stream || count == 0)
        return 0;
    m_stream->read(static_cast<char*>(buffer), std::streamsize(count));
    // Asking for 100 bytes with 30 left answers 30 and sets both eofbit and failbit, after which
    // tell() answers npos.
    return std::size_t(m_stream->gcount());
}

FileInputStream::FileInputStream(const std::string& path)
{
    // A failed open sets failbit instead of throwing, so the stream is attached either way and
    // good() tells the difference.
    attach(new std::ifstream(path, std::ios_base::in | std::ios_base::binary), true);
}

} // namespace streams
