#pragma once
// The byte-stream family of the program (namespace streams).
//
// Stream is the uniform interface: state, size, position, seeking and a stack
// of saved positions. InputStream adds read, OutputStream adds write and
// flush. Concrete streams live over standard-library streams
// (STLInputStream.h, STLInputOutputStream.h) and over growable memory buffers
// (MemoryStream.h); Reader and Writer (Reader.h, Writer.h) move typed values
// through any of them. The chunks of the chunked container are streams too.
//
// Positions and sizes are 64-bit byte offsets: streams over files may pass
// 4 GiB. Streams are not safe for concurrent use; one thread at a time.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace streams {

// Raised by the typed readers and writers, and by a misused position stack.
class StreamException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Stream {
public:
    using Position = std::uint64_t;
    using Offset = std::int64_t;

    // tell() of a failed stream.
    static constexpr Position npos = ~Position(0);

    // Bits of capabilities(). Streams over standard streams report
    // CanSeek | KnowsSize (5), memory streams all three (7).
    enum Capability : unsigned { CanSeek = 1, InMemory = 2, KnowsSize = 4 };

    // Origins of seek(); other values make seek() do nothing.
    enum Origin : int { FromStart = 0, FromCurrent = 1, FromEnd = 2 };

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream();

    virtual unsigned capabilities() const = 0;
    virtual bool isOpen() const = 0;
    // The stream can be read or written at its position.
    virtual bool good() const = 0;
    // The position is at the end.
    virtual bool eof() const = 0;
    virtual Position size() = 0;
    virtual Position tell() = 0;
    // Origin 0 from the start, 1 from the current position, 2 from the end.
    // Over standard streams an end-relative offset is added to the end;
    // memory streams and chunks subtract it from the size.
    virtual void seek(Offset offset, int origin) = 0;
    virtual void seekAbs(Position position) = 0;

    // Saves tell() on the position stack, then seek(offset, origin).
    virtual void pushPosition(Offset offset = 0, int origin = FromCurrent);
    // Drops count saved positions, then returns to the topmost remaining one
    // and removes it. Needs count + 1 saved positions; with fewer the stack
    // is left as it is and StreamException is raised.
    virtual void popPosition(unsigned count = 0);
    // Returns to the saved position index places below the top (0 = top)
    // without removing it; StreamException when there is no such entry.
    virtual void seekSavedPosition(unsigned index);

    virtual void close() = 0;

    std::size_t savedPositionCount() const { return m_positions.size(); }

private:
    std::vector<Position> m_positions;
};

class InputStream : public virtual Stream {
public:
    // Reads up to count bytes; answers the number delivered.
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
};

class OutputStream : public virtual Stream {
public:
    // Writes up to count bytes; answers the number taken.
    virtual std::size_t write(const void* buffer, std::size_t count) = 0;
    virtual void flush() = 0;
};

class InputOutputStream : public InputStream, public OutputStream { };

} // namespace streams
