#pragma once
// A container file of typed, identified byte blocks (chunks), each readable
// and writable as a stream (Chunk.h), with a table that says where each
// chunk lies. New and grown chunks are built in memory and placed into the
// file's free space first-fit when committed, so a file is modified without
// being rewritten whole.
//
// Layout (little-endian, u32 fields, so a container stays below 4 GiB):
//   0  file type (FourCC)   4  chunk count   8  chunk table offset
//   12 chunk data, in any order, with free gaps allowed
//   table offset: 16-byte ChunkInfo entries in creation order, to the end
//
//   io::ChunkedIO out(path, io::ChunkedIO::Write | io::ChunkedIO::Truncate);
//   out.setFileType("CMPM");
//   io::Chunk* chunk = out.createChunk("CMSH");
//   chunk->write(data, size);
//   out.commit();                       // also done by the destructor
//
// Reading checks every count, offset and length against the file: a corrupt
// or truncated file gives an IOException, never a read outside the file.
// Failures throw IOException. One thread at a time.

#include "config/FourCC.h"
#include "terrain-support/Chunk.h"
#include "terrain-support/IOException.h"
#include "terrain-support/RangeSet.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace streams {
class InputStream;
class OutputStream;
class STLInputOutputStream;
} // namespace streams

namespace io {

class ChunkedIO {
public:
    enum Mode : unsigned {
        Read = 1,
        Write = 2,
        Truncate = 4,
        RestreamToFiles = 8, // always refused
        OwnsStream = 16, // set by the constructor
    };

    struct Header {
        FourCC fileType;
        std::uint32_t chunkCount = 0;
        std::uint32_t tableOffset = 12;
    };

    static constexpr std::uint32_t kHeaderSize = 12;
    static constexpr std::uint32_t kEntrySize = 16;
    static constexpr std::uint32_t kSubChunkHeaderSize = 12;
    // The largest file offset the u32 fields hold.
    static constexpr std::uint64_t kMaxOffset = 4294967295u;

    // Write | Truncate starts an empty container; Read (with or without
    // Write) reads the header and the chunk table. Write alone is refused.
    ChunkedIO(const std::string& path, unsigned mode);
    // Commits when opened for writing (a failure is logged), then closes.
    virtual ~ChunkedIO();
    ChunkedIO(const ChunkedIO&) = delete;
    ChunkedIO& operator=(const ChunkedIO&) = delete;

    unsigned mode() const { return m_mode; }
    const std::string& path() const { return m_path; }
    // The header as it will be written; set the file type before committing.
    Header& header() { return m_header; }
    const Header& header() const { return m_header; }
    void setFileType(FourCC type) { m_header.fileType = type; }
    FourCC fileType() const { return m_header.fileType; }
    // Check its good() after a series of chunk reads or writes.
    streams::STLInputOutputStream* fileStream() const { return m_file.get(); }
    const RangeSet& freeSpace() const { return m_free; }

    std::size_t chunkCount() const { return m_entries.size(); }
    const ChunkInfo& chunkInfo(std::size_t index) const { return *m_entries.at(index).info; }

    // A new, empty chunk living in memory, with the next id.
    Chunk* createChunk(FourCC type);
    // The chunk of table entry index (below chunkCount()).
    Chunk* getChunk(std::size_t index);
    // The chunk with that id (the first entry with it), or null.
    Chunk* getChunkById(std::uint32_t id);
    // The first chunk in table order with that type, or null.
    Chunk* findChunk(FourCC type);

    void commitChunk(Chunk* chunk);
    void commitChunkById(std::uint32_t id);
    // Commits every chunk, then writes the header and, when it changed, the
    // chunk table, cutting the file after it.
    void commit();

    // The steps of opening and committing.
    void readHeader();
    void writeHeader();
    void readChunkTable(streams::InputStream& stream, std::uint64_t tableOffset, std::uint64_t tableLength);
    void writeChunkTable(streams::OutputStream& stream, std::uint64_t tableOffset);
    void writeChunkTableEntry(
        streams::OutputStream& stream, std::uint64_t tableOffset, std::size_t index, const ChunkInfo& info);
    void copyChunkData(ChunkInfo& info, streams::InputStream& source, std::uint64_t destinationOffset,
        streams::OutputStream& destination);
    void restreamChunk(Chunk& chunk);
    void clearChunks();

private:
    friend class Chunk;

    struct Entry {
        std::unique_ptr<ChunkInfo> info;
        std::unique_ptr<Chunk> chunk;
    };

    std::uint64_t dataEnd();
    void cutFileAt(std::uint64_t end);

    std::string m_path;
    unsigned m_mode;
    std::unique_ptr<streams::STLInputOutputStream> m_file;
    Header m_header;
    std::uint64_t m_nextId = 1;
    std::vector<Entry> m_entries;
    std::map<std::uint32_t, std::size_t> m_ids; // id -> entry
    RangeSet m_free;
    bool m_tableDirty = false;
    // The largest end of chunk data in the file, kept while it is cheap to.
    std::uint64_t m_dataEnd = kHeaderSize;
    bool m_dataEndValid = false;
};

// Writes one sub-chunk record (12-byte header, then the data) at the
// stream's position and flushes. Ids come from one process-wide counter
// starting at 1. Answers the id, or 0 when the stream failed.
std::uint32_t writeSubChunk(streams::OutputStream& stream, FourCC type, const void* data, std::size_t count);

// Whether the next four bytes of the stream, taken as text, are the type;
// the position is kept.
bool hasFileType(streams::InputStream& stream, FourCC type);

} // namespace io
