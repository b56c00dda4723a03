#pragma once
// Input streams over standard-library streams and files.

#include "foundation/Stream.h"

#include <iosfwd>
#include <string>

namespace streams {

// Wraps a std::istream; deletes it on destruction when owned.
class STLInputStream : public InputStream {
public:
    STLInputStream(std::istream* stream, bool owned);
    ~STLInputStream() override;

    unsigned capabilities() const override;
    // False only for a file stream that is not open.
    bool isOpen() const override;
    // The wrapped stream has no error or end flag set.
    bool good() const override;
    bool eof() const override;
    Position size() override;
    // The read position, npos when the stream has failed.
    Position tell() override;
    void seek(Offset offset, int origin) override;
    void seekAbs(Position position) override;
    // Closes the wrapped stream when it is a file stream.
    void close() override;

    // Answers the bytes that really arrived; a short read also shows in
    // good() and eof().
    std::size_t read(void* buffer, std::size_t count) override;

    std::istream* stream() const { return m_stream; }

protected:
    STLInputStream();
    void attach(std::istream* stream, bool owned);

private:
    std::istream* m_stream = nullptr;
    bool m_owned = false;
};

// A file opened for binary reading. A file that can't be opened leaves a
// stream that is not good.
class FileInputStream : public STLInputStream {
public:
    explicit FileInputStream(const std::string& path);
};

} // namespace streams
