#pragma once
// Read-write stream over a standard-library stream (a file stream in the
// chunked container).

#include "foundation/Stream.h"

#include <iosfwd>

namespace streams {

// Keeps the read and the write position of the wrapped stream together:
// every seek moves both, a read moves the write position along and a write
// the read position.
class STLInputOutputStream : public InputOutputStream {
public:
    STLInputOutputStream(std::iostream* stream, bool owned);
    ~STLInputOutputStream() override;

    unsigned capabilities() const override;
    bool isOpen() const override;
    bool good() const override;
    bool eof() const override;
    Position size() override;
    // The write position, npos when the stream has failed.
    Position tell() override;
    void seek(Offset offset, int origin) override;
    void seekAbs(Position position) override;
    void close() override;

    // Answers the bytes that really arrived or were taken.
    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    void flush() override;

    std::iostream* stream() const { return m_stream; }

private:
    std::iostream* m_stream;
    bool m_owned;
    bool m_jointPosition;
};

} // namespace streams
