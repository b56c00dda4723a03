#pragma once
// Typed writing through any output stream.
//
//   streams::MemoryOutputStream buffer;
//   streams::Writer writer(&buffer, false);
//   writer.write(std::uint32_t(3));
//   writer.write(std::string("abc"));   // 03 00 00 00 61 62 63
//
// Values are written as their raw bytes in little-endian order; a string as
// a 32-bit length and its characters without a terminator. A stream that
// stops taking bytes makes the write throw StreamException.

#include "foundation/Stream.h"

#include <string>
#include <type_traits>

namespace streams {

class Writer : public OutputStream {
public:
    // Writes to stream; deletes it on destruction when owned.
    Writer(OutputStream* stream, bool owned);
    ~Writer() override;

    // Forwarded to the wrapped stream. The position stack is the writer's
    // own and moves the stream through tell, seek and seekAbs.
    unsigned capabilities() const override;
    bool isOpen() const override;
    bool good() const override;
    bool eof() const override;
    Position size() override;
    Position tell() override;
    void seek(Offset offset, int origin) override;
    void seekAbs(Position position) override;
    void close() override;
    std::size_t write(const void* buffer, std::size_t count) override;
    void flush() override;

    template <typename T> void write(const T& value);

    // A C string is written as a std::string, never as raw array bytes.
    void write(const char* text);

    OutputStream* stream() const { return m_stream; }

private:
    // Calls write until all bytes are taken; throws when a call takes none.
    void writeAll(const void* buffer, std::size_t count);

    OutputStream* m_stream;
    bool m_owned;
};

template <typename T> void Writer::write(const T& value)
{
    static_assert(std::is_trivially_copyable<T>::value, "Writer::write<T> moves raw bytes");
#if defined(__BYTE_ORDER__)
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "values are stored little-endian");
#endif
    writeAll(&value, sizeof(T));
}

template <> void Writer::write<std::string>(const std::string& text);

inline void Writer::write(const char* text)
{
    write(std::string(text));
}

} // namespace streams
