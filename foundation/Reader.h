#pragma once
// Typed reading through any input stream.
//
//   streams::Reader reader(&chunk, false);
//   auto count = reader.read<std::uint32_t>();
//   auto name = reader.read<std::string>();
//
// Values are their raw bytes in little-endian order (compound values as
// their consecutive components). A string is a 32-bit length L and L bytes;
// the text ends at the first zero byte among them. Short reads throw
// StreamException.
//
//   std::vector<std::uint32_t> indices;
//   bool ok = reader.readArray(indices);            // u32 count, then the elements
//   bool more = reader.readArray(uvs, positions.size());
//
// readArray never sizes a vector beyond what its stream still holds: a
// count larger than the bytes left (when the stream knows its size) is
// refused before anything is allocated, and elements of a stream of unknown
// size arrive in pieces.

#include "foundation/Stream.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace streams {

class Reader : public InputStream {
public:
    // Reads from stream; deletes it on destruction when owned.
    Reader(InputStream* stream, bool owned);
    ~Reader() override;

    // Forwarded to the wrapped stream. The position stack is the reader's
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
    std::size_t read(void* buffer, std::size_t count) override;

    template <typename T> T read();

    std::string readString();
    std::uint32_t readInt32() { return read<std::uint32_t>(); }

    // Count value meaning "the count precedes the elements".
    static constexpr std::uint32_t kCountInStream = 0xFFFFFFFFu;
    // Reads count elements into values (replacing what it held); with
    // kCountInStream a u32 count is read first (StreamException when it is
    // cut short). False, with values untouched, when the stream is not good
    // or the count exceeds the bytes left; otherwise whether the stream is
    // still good after the elements (a short read leaves it not good).
    // Instances: std::uint32_t, Vector3<float>, Vector2<float>.
    template <typename T> bool readArray(std::vector<T>& values, std::uint32_t count = kCountInStream);

    InputStream* stream() const { return m_stream; }

private:
    [[noreturn]] static void throwShortRead();

    InputStream* m_stream;
    bool m_owned;
};

template <typename T> T Reader::read()
{
    static_assert(std::is_trivially_copyable<T>::value, "Reader::read<T> moves raw bytes");
#if defined(__BYTE_ORDER__)
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "values are stored little-endian");
#endif
    T value;
    if (read(&value, sizeof(T)) != sizeof(T))
        throwShortRead();
    return value;
}

template <> std::string Reader::read<std::string>();

inline std::string Reader::readString()
{
    return read<std::string>();
}

} // namespace streams
