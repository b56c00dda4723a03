#pragma once
// Streams over a growable memory buffer. The buffer grows in steps of
// 4096 bytes and is always owned (freed by the destructor).
//
// Trouble shows in counts only: a write at a position past the end takes
// nothing, a read at or past the end delivers nothing.

#include "foundation/Stream.h"

namespace streams {

class MemoryStream : public virtual Stream {
public:
    ~MemoryStream() override;

    unsigned capabilities() const override;
    bool isOpen() const override;
    // The position is not beyond the size.
    bool good() const override;
    bool eof() const override;
    Position size() override;
    Position tell() override;
    // Origin 2 puts the position at size - offset.
    void seek(Offset offset, int origin) override;
    void seekAbs(Position position) override;
    void close() override;

    // The valid bytes (size() of them); null while nothing was written.
    const char* data() const { return m_buffer; }
    char* data() { return m_buffer; }
    Position capacity() const { return m_capacity; }

protected:
    MemoryStream() = default;
    std::size_t readBytes(void* buffer, std::size_t count);
    std::size_t writeBytes(const void* buffer, std::size_t count);

private:
    char* m_buffer = nullptr;
    Position m_size = 0;
    Position m_position = 0;
    Position m_capacity = 0;
};

class MemoryOutputStream : public MemoryStream, public OutputStream {
public:
    MemoryOutputStream() = default;

    std::size_t write(const void* buffer, std::size_t count) override;
    void flush() override;
};

class MemoryInputOutputStream : public MemoryStream, public InputOutputStream {
public:
    MemoryInputOutputStream() = default;

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    void flush() override;
};

} // namespace streams
