#pragma once
// Seekable byte streams that the sparse quadtree reads and writes through.
//
// file_io wraps a stdio file that the caller owns: destroying the wrapper
// leaves the file open, close() closes it. The network client supplies a
// second implementation over received memory.

#include <cstdint>
#include <cstdio>

class seekable_io {
public:
    virtual ~seekable_io() = default;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual void seek(uint64_t offset) = 0;
    virtual void seekEnd() = 0;
    virtual uint64_t tell() = 0;
    // true only when the whole block was transferred
    virtual bool write(const void* bytes, uint64_t count) = 0;
    virtual bool read(void* bytes, uint64_t count) = 0;
    virtual bool error() const = 0;
    virtual void clearError() = 0;

    // Total size of the stream in bytes; the position is kept. Readers use it
    // to check offsets and counts that come from the stream against its end.
    virtual uint64_t size();
};

class file_io : public seekable_io {
public:
    explicit file_io(std::FILE* file)
        : m_file(file)
    {
    }
    ~file_io() override = default; // the file stays open

    bool isOpen() const override { return m_file != nullptr; }
    void close() override;
    void seek(uint64_t offset) override;
    void seekEnd() override;
    uint64_t tell() override;
    bool write(const void* bytes, uint64_t count) override;
    bool read(void* bytes, uint64_t count) override;
    bool error() const override;
    void clearError() override;

private:
    std::FILE* m_file;
    bool m_seekFailed = false; // a failed seek counts as a stream error
};
