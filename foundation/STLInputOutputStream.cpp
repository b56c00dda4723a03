/*
 * Adapts a standard iostream to the stream interface so that callers see one position for both
 * reading and writing. A file buffer already has one; for other buffers each successful read,
 * write or seek moves the second position to match the first. A null stream is tolerated
 * throughout and acts as closed and at its end.
 */
#include "foundation/STLInputOutputStream.h"

#include "foundation/StreamBufferHelpers.h"

#include <fstream>
#include <iostream>

namespace streams {

using detail::seekDirection;

STLInputOutputStream::STLInputOutputStream(std::iostream* stream, bool owned)
    : m_stream(stream)
    , m_owned(owned)
    ,
    // A file buffer has one joint position for reading and writing.
    m_jointPosition(stream && dynamic_cast<std::filebuf*>(stream->rdbuf()) != nullptr)
{
}

STLInputOutputStream::~STLInputOutputStream()
{
    // Runs even for a stream that is not owned, so a borrowed fstream outlives this object with
    // its file closed.
    close();
    if (m_owned)
        delete m_stream;
}

unsigned STLInputOutputStream::capabilities() const
{
    return CanSeek | KnowsSize;
}

bool STLInputOutputStream::isOpen() const
{
    if (auto* file = dynamic_cast<std::fstream*>(m_stream))
        return file->is_open();
    return m_stream != nullptr;
}

bool STLInputOutputStream::good() const
{
    return m_stream && m_stream->good();
}

bool STLInputOutputStream::eof() const
{
    return !m_stream || m_stream->eof();
}

Stream::Position STLInputOutputStream::size()
{
    // Measured on the buffer, so that it works whatever the stream state.
    return detail::bufferSize(m_stream ? m_stream->rdbuf() : nullptr, std::ios_base::out);
}

Stream::Position STLInputOutputStream::tell()
{
    // After a short read failbit stays set, so this gives npos until the stream's state is
    // cleared.
    if (!m_stream || m_stream->fail())
        return npos;
    std::streampos position = m_stream->tellp();
    return position == std::streampos(-1) ? npos : Position(std::streamoff(position));
}

void STLInputOutputStream::seek(Offset offset, int origin)
{
    if (!m_stream || origin < FromStart || origin > FromEnd)
        return;
    m_stream->seekg(std::streamoff(offset), seekDirection(origin));
    if (!m_jointPosition)
        m_stream->seekp(std::streamoff(offset), seekDirection(origin));
}

void STLInputOutputStream::seekAbs(Position position)
{
    if (!m_stream)
        return;
    m_stream->seekg(std::streampos(std::streamoff(position)));
    if (!m_jointPosition)
        m_stream->seekp(std::streampos(std::streamoff(position)));
}

void STLInputOutputStream::close()
{
    if (auto* file = dynamic_cast<std::fstream*>(m_stream))
        file->close();
}

std::size_t STLInputOutputStream::read(void* buffer, std::size_t count)
{
    if (!m_stream || count == 0)
        return 0;
    m_stream->read(static_cast<char*>(buffer), std::streamsize(count));
    std::size_t got = std::size_t(m_stream->gcount());
    // After reading 4 bytes from the start of a string stream, the next write lands at offset 4. A
    // short read sets failbit, tellg would then return -1, and the put position is left alone.
    if (!m_jointPosition && !m_stream->fail())
        m_stream->seekp(m_stream->tellg());
    return got;
}

std::size_t STLInputOutputStream::write(const void* buffer, std::size_t count)
{
    if (!m_stream || count == 0)
        return 0;
    m_stream->write(static_cast<const char*>(buffer), std::streamsize(count));
    // A failed write reports 0 even if part of the data reached the buffer.
    if (m_stream->fail())
        return 0;
    if (!m_jointPosition)
        m_stream->seekg(m_stream->tellp());
    return count;
}

void STLInputOutputStream::flush()
{
    if (m_stream)
        m_stream->flush();
}

} // namespace streams
