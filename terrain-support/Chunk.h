#pragma once
// One chunk of a chunked container (ChunkedIO.h), readable and writable as a
// stream with positions relative to the chunk's start.
//
// A chunk lives either in the file (its data stream is the container's file
// stream) or in memory (new, or moved there when a write would pass its
// end); committing brings it into the file. A chunk can hold sub-chunks:
// records of a 12-byte header (type, id, size) and their data.
//
// Chunks belong to their container and are used on one thread at a time.

#include "config/FourCC.h"
#include "foundation/Callback.h"
#include "foundation/Stream.h"
#include "terrain-support/IOException.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace io {

class ChunkedIO;
class SubChunk;

// One entry of the chunk table; the same 16 bytes in memory and in the file
// (little-endian).
struct ChunkInfo {
    FourCC type;
    std::uint32_t id = 0;
    std::uint32_t offset = 0; // 0 while the chunk lives in memory
    std::uint32_t size = 0;
};
static_assert(sizeof(ChunkInfo) == 16, "a chunk table entry is 16 bytes");

class Chunk : public streams::InputOutputStream {
public:
    // Callback of the (refused) asynchronous transfers: chunk, buffer, count.
    using TransferCallback = Callback3<Chunk*, void*, std::size_t>::BaseFunctor;

    enum ModifiedFlag : unsigned { DataModified = 2 };

    ~Chunk() override;

    FourCC type() const { return m_info->type; }
    std::uint32_t id() const { return m_info->id; }
    const ChunkInfo& info() const { return *m_info; }
    bool isSubChunk() const { return m_isSubChunk; }
    bool isModified() const { return m_modified != 0; }
    ChunkedIO* container() const { return m_container; }

    // Stream operations; state is that of the data stream.
    unsigned capabilities() const override;
    bool isOpen() const override;
    bool good() const override;
    bool eof() const override;
    Position size() override;
    Position tell() override;
    // Origin 2 puts the position at size - offset.
    void seek(Offset offset, int origin) override;
    void seekAbs(Position position) override;
    // Commits the chunk: a chunk through its container, a sub-chunk through
    // its parent (which rewrites the sub-chunk's header).
    void close() override;

    // Reads at most the bytes left before the chunk's end; answers the bytes
    // delivered. Needs the container's read mode.
    std::size_t read(void* buffer, std::size_t count) override;
    // Writes at the position; a chunk whose data lies in the file moves to
    // memory first when the write would pass its end. Needs write mode.
    std::size_t write(const void* buffer, std::size_t count) override;
    // Asynchronous transfers are refused; otherwise the plain read or write.
    std::size_t read(void* buffer, std::size_t count, bool asynchronous, TransferCallback* callback);
    std::size_t write(const void* buffer, std::size_t count, bool asynchronous, TransferCallback* callback);
    void flush() override;

    // Exactly sizeof(T) raw little-endian bytes; IOException "Reading data
    // failed!" when fewer arrive.
    template <typename T> void read(T& value, bool asynchronous, TransferCallback* callback);
    template <typename T> T read();

    // A u32 length L counting a terminating zero, L - 1 characters, the zero.
    std::string readString();

    // Replaces the data stream; the chunk owns the new one unless it is the
    // container's file stream. Refused for sub-chunks.
    void setStream(streams::InputOutputStream* stream);

    // Sets the size to the position (never beyond the current size).
    void truncate();
    void setSizeToPosition() { truncate(); }

    // Reads the sub-chunk header at the position and skips the sub-chunk's
    // data; the caller owns the result. Needs read mode.
    std::unique_ptr<SubChunk> getSubChunk();
    // Writes the sub-chunk's header (type, id, size) back in front of its
    // data. Needs write mode.
    void commitSubChunk(SubChunk& subChunk);

protected:
    Chunk(ChunkedIO* container, Chunk* parent, ChunkInfo* info, streams::InputOutputStream* stream, bool ownsStream,
        std::size_t index);

private:
    friend class ChunkedIO;
    friend class SubChunk;

    bool dataInFile() const;

    ChunkedIO* m_container;
    Chunk* m_parent;
    bool m_isSubChunk;
    std::unique_ptr<ChunkInfo> m_ownInfo; // a sub-chunk's private copy
    ChunkInfo* m_info;
    streams::InputOutputStream* m_stream;
    bool m_ownsStream;
    std::uint32_t m_openSize; // size at opening or at the last commit
    Position m_position = 0;
    unsigned m_modified = 0;
    std::size_t m_index; // entry in the container's table
};

class SubChunk : public Chunk {
public:
    // A sub-chunk over its parent's data (parent must not be null);
    // info.offset is relative to the parent.
    SubChunk(ChunkedIO* container, Chunk* parent, const ChunkInfo& info);

    // Asks the parent to rewrite the header; the sub-chunk stays the
    // caller's to delete.
    void close() override;
};

template <typename T> void Chunk::read(T& value, bool asynchronous, TransferCallback* callback)
{
    static_assert(std::is_trivially_copyable<T>::value, "Chunk::read<T> moves raw bytes");
    if (read(&value, sizeof(T), asynchronous, callback) != sizeof(T) && !asynchronous)
        throw IOException("Reading data failed!");
}

template <typename T> T Chunk::read()
{
    T value;
    read(value, false, nullptr);
    return value;
}

} // namespace io
