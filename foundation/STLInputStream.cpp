#include "foundation/STLInputStream.h"

#include <fstream>
#include <istream>

namespace streams {

namespace {

std::ios_base::seekdir seekDirection(int origin)
{
    return origin == Stream::FromStart  ? std::ios_base::beg
        : origin == Stream::FromCurrent ? std::ios_base::cur
                                        : std::ios_base::end;
}

} // namespace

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
    std::streambuf* buffer = m_stream ? m_stream->rdbuf() : nullptr;
    if (!buffer)
        return 0;
    std::streampos current = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (current == std::streampos(-1))
        return 0;
    std::streampos end = buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    buffer->pubseekpos(current, std::ios_base::in);
    return end == std::streampos(-1) ? 0 : Position(std::streamoff(end));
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
    return std::size_t(m_stream->gcount());
}

FileInputStream::FileInputStream(const std::string& path)
{
    attach(new std::ifstream(path, std::ios_base::in | std::ios_base::binary), true);
}

} // namespace streams
