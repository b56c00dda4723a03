/*
 * Puts typed values into a wrapped output stream. The stream calls are handed straight on, while
 * raw values and strings go through writeAll, which repeats write until the stream has taken every
 * byte.
 */
#include "foundation/Writer.h"

#include <cstdint>

namespace streams {

// The stream must not be null, as the forwarding calls use it unchecked; when not owned, it must
// outlive its use here.
Writer::Writer(OutputStream* stream, bool owned)
    : m_stream(stream)
    , m_owned(owned)
{
}

Writer::~Writer()
{
    if (m_owned)
        delete m_stream;
}

unsigned Writer::capabilities() const
{
    return m_stream->capabilities();
}
bool Writer::isOpen() const
{
    return m_stream->isOpen();
}
bool Writer::good() const
{
    return m_stream->good();
}
bool Writer::eof() const
{
    return m_stream->eof();
}
Stream::Position Writer::size()
{
    return m_stream->size();
}
Stream::Position Writer::tell()
{
    return m_stream->tell();
}
void Writer::seek(Offset offset, int origin)
{
    m_stream->seek(offset, origin);
}
void Writer::seekAbs(Position position)
{
    m_stream->seekAbs(position);
}
void Writer::close()
{
    m_stream->close();
}
std::size_t Writer::write(const void* buffer, std::size_t count)
{
    return m_stream->write(buffer, count);
}
void Writer::flush()
{
    m_stream->flush();
}

void Writer::writeAll(const void* buffer, std::size_t count)
{
    const char* bytes = static_cast<const char*>(buffer);
    while (count) {
        std::size_t taken = write(bytes, count);
        // A stream that takes nothing would keep this loop running forever. Bytes taken by earlier
        // rounds stay written.
        if (taken == 0)
            throw StreamException("ERROR in void Writer::write<T>(const T&): the stream takes no more data!");
        // Keeps count from wrapping below zero.
        if (taken > count)
            taken = count;
        bytes += taken;
        count -= taken;
    }
}

template <> void Writer::write<std::string>(const std::string& text)
{
    // Checked before the length goes out, so a refused string writes nothing.
    if (text.size() > UINT32_MAX)
        throw StreamException("ERROR in void Writer::write<std::string>(const std::string&): string too long!");
    write(std::uint32_t(text.size()));
    writeAll(text.data(), text.size());
}

} // namespace streams
