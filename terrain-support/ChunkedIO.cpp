/*
 * Keeps typed chunks in one file laid out as header, chunk data and chunk table. Opening reads the
 * table into entries and derives the free space from them; Chunk objects are made when first asked
 * for. New and outgrown chunks live in memory until a commit places them into free space, and the
 * table then moves to the end of the data. The entries, the free ranges, the cached data end and
 * the table's dirty flag must change together. A commit of single chunks may leave table and
 * header stale in the file; commit() or the destructor writes them.
 */
#include "terrain-support/ChunkedIO.h"

#include "foundation/Log.h"
#include "foundation/MemoryStream.h"
#include "foundation/STLInputOutputStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace io {

namespace {

#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the container's fields are stored little-endian");
#endif

// The byte layout must match decodeEntry(): type at 0, id at 4, offset at 8, size at 12.
void encodeEntry(const ChunkInfo& info, unsigned char* out)
{
    std::memcpy(out, info.type.bytes(), 4);
    std::memcpy(out + 4, &info.id, 4);
    std::memcpy(out + 8, &info.offset, 4);
    std::memcpy(out + 12, &info.size, 4);
}

ChunkInfo decodeEntry(const unsigned char* in)
{
    ChunkInfo info;
    info.type = FourCC::fromBytes(in);
    std::memcpy(&info.id, in + 4, 4);
    std::memcpy(&info.offset, in + 8, 4);
    std::memcpy(&info.size, in + 12, 4);
    return info;
}

// Starts at 1 because writeSubChunk() answers 0 for failure. Atomic, as sub-chunks may be written
// to different streams on different threads.
std::atomic<std::uint32_t> g_nextSubChunkId { 1 };

} // namespace

// Truncate counts only together with Write; without it an existing file is opened and its table
// read. Writing without either Read or Truncate is refused, since the chunks already there would
// be unknown.
ChunkedIO::ChunkedIO(const std::string& path, unsigned mode)
    : m_path(path)
    , m_mode(mode | OwnsStream)
{
    std::ios_base::openmode open = std::ios_base::binary;
    // Writing also reads: a chunk moved to memory copies its bytes back.
    if (mode & (Read | Write))
        open |= std::ios_base::in;
    if (mode & Write)
        open |= std::ios_base::out;
    if ((mode & Truncate) && (mode & Write))
        open |= std::ios_base::trunc;
    m_file = std::make_unique<streams::STLInputOutputStream>(new std::fstream(path, open), true);

    if ((mode & Truncate) && (mode & Write)) {
        writeHeader();
        clearChunks();
    } else if (mode & Read) {
        readHeader();
        const std::uint64_t fileSize = m_file->size();
        if (m_header.tableOffset < kHeaderSize || m_header.tableOffset > fileSize)
            throw VELMAROK_IO_ERROR("Chunk table offset lies outside the file!");
        // The table is taken to run to the end of the file; the count in the header is not
        // consulted. A table at 904 in a file of 1000 bytes has 96 bytes, hence 6 entries.
        readChunkTable(*m_file, m_header.tableOffset, fileSize - m_header.tableOffset);
    } else if (mode & Write) {
        throw VELMAROK_IO_ERROR("Writing without truncating needs read mode!");
    }
}

ChunkedIO::~ChunkedIO()
{
    if (m_mode & Write) {
        // An exception leaving a destructor would end the program, so a failed commit is logged.
        // Callers who need to know of the failure call commit() themselves first.
        try {
            commit();
        } catch (const std::exception& e) {
            logging::error() << "ChunkedIO::~ChunkedIO: committing " << m_path << " failed: " << e.what();
        }
    }
    // Chunks hold plain pointers to the file stream, so they go before it.
    m_entries.clear();
    m_file.reset();
}

void ChunkedIO::readHeader()
{
    if (!(m_mode & Read))
        throw VELMAROK_IO_ERROR("ChunkedIO is not in read mode!");
    unsigned char bytes[kHeaderSize];
    m_file->seekAbs(0);
    const std::size_t got = m_file->read(bytes, kHeaderSize);
    if (got != kHeaderSize || !m_file->good())
        throw VELMAROK_IO_ERROR("Reading header failed!");
    m_header.fileType = FourCC::fromBytes(bytes);
    std::memcpy(&m_header.chunkCount, bytes + 4, 4);
    std::memcpy(&m_header.tableOffset, bytes + 8, 4);
}

void ChunkedIO::writeHeader()
{
    if (!(m_mode & Write))
        throw VELMAROK_IO_ERROR("ChunkedIO is not in write mode!");
    unsigned char bytes[kHeaderSize];
    std::memcpy(bytes, m_header.fileType.bytes(), 4);
    std::memcpy(bytes + 4, &m_header.chunkCount, 4);
    std::memcpy(bytes + 8, &m_header.tableOffset, 4);
    m_file->seek(0, streams::Stream::FromStart);
    const std::size_t written = m_file->write(bytes, kHeaderSize);
    m_file->flush();
    if (written != kHeaderSize || !m_file->good())
        throw VELMAROK_IO_ERROR("Writing header failed!");
}

// Replaces all entries, which destroys the Chunk objects handed out before. A bad entry or a short
// read clears the list again before throwing, so no half-read table stays behind.
void ChunkedIO::readChunkTable(streams::InputStream& stream, std::uint64_t tableOffset, std::uint64_t tableLength)
{
    if (!(m_mode & Read))
        throw VELMAROK_IO_ERROR("ChunkedIO is not in read mode!");
    const std::uint64_t streamSize = stream.size();
    if (tableOffset < kHeaderSize || tableOffset > streamSize || tableLength > streamSize - tableOffset)
        throw VELMAROK_IO_ERROR("Chunk table lies outside the file!");

    clearChunks();
    // clearChunks() leaves the free ranges in m_free. Here the set first collects the used ranges,
    // header included, and is turned into the free ones at the end.
    m_free.clear();
    m_free.insert(0, kHeaderSize);
    stream.seekAbs(tableOffset);
    // Trailing bytes that do not fill an entry are ignored: 100 bytes give 6 entries.
    const std::uint64_t count = tableLength / kEntrySize;
    // Read in blocks: the count is bounded by the bytes the file really has.
    constexpr std::size_t kBlockEntries = 256;
    unsigned char block[kBlockEntries * kEntrySize];
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t entries = std::size_t(std::min<std::uint64_t>(count - done, kBlockEntries));
        if (stream.read(block, entries * kEntrySize) != entries * kEntrySize) {
            clearChunks();
            throw VELMAROK_IO_ERROR("Reading chunk table failed!");
        }
        for (std::size_t i = 0; i < entries; ++i) {
            const ChunkInfo info = decodeEntry(block + i * kEntrySize);
            // Chunk data lies between the header and the table (an empty
            // chunk that was never placed keeps offset 0).
            if (info.size != 0 && (info.offset < kHeaderSize || std::uint64_t(info.offset) + info.size > tableOffset)) {
                clearChunks();
                throw VELMAROK_IO_ERROR("Chunk " + std::to_string(info.id) + " lies outside the chunk data!");
            }
            const std::size_t index = m_entries.size();
            m_entries.push_back({ std::make_unique<ChunkInfo>(info), nullptr });
            m_ids.emplace(info.id, index); // the first entry with an id wins
            // Counted in 64 bits: after id 0xFFFFFFFF the next one is 0x100000000, which
            // createChunk() refuses instead of starting again at 0.
            m_nextId = std::max<std::uint64_t>(m_nextId, std::uint64_t(info.id) + 1);
            m_free.insert(info.offset, std::uint64_t(info.offset) + info.size);
        }
        done += entries;
    }
    m_tableDirty = false;
    m_dataEndValid = false;
    // The table's own bytes are not marked as used, so a new chunk may be placed over the old
    // table; commitChunk() then has the table rewritten. With one chunk at 12 to 112 and the table
    // at 112, the free space begins at 112.
    m_free.invert();
}

// Leaves everything but the header free. Pointers obtained from getChunk() or createChunk() are
// invalid afterwards.
void ChunkedIO::clearChunks()
{
    m_entries.clear();
    m_ids.clear();
    m_free.clear();
    m_free.insert(0, kHeaderSize);
    m_free.invert();
    m_dataEndValid = false;
}

// The chunk starts empty in memory and takes no room in the file until it is committed. If nothing
// is ever written to it, commitChunk() passes it over and its table entry keeps offset 0 and size
// 0, which readChunkTable() accepts.
Chunk* ChunkedIO::createChunk(FourCC type)
{
    if (!(m_mode & Write))
        throw VELMAROK_IO_ERROR("ChunkedIO is not in write mode!");
    if (m_mode & RestreamToFiles)
        throw VELMAROK_IO_ERROR("Restreaming to files not yet supported by ChunkedIO!");
    if (m_nextId > 0xFFFFFFFFu)
        throw VELMAROK_IO_ERROR("No chunk id left!");
    auto info = std::make_unique<ChunkInfo>();
    info->type = type;
    info->id = std::uint32_t(m_nextId++);
    const std::size_t index = m_entries.size();
    auto* memory = new streams::MemoryInputOutputStream;
    std::unique_ptr<Chunk> chunk(new Chunk(this, nullptr, info.get(), memory, true, index));
    m_ids.emplace(info->id, index);
    // The chunk keeps a plain pointer to its info. That stays valid when the vector grows, because
    // the info is held on the heap and only its owner moves.
    m_entries.push_back({ std::move(info), std::move(chunk) });
    // The table in the file has no slot for the new entry, so it must be written whole.
    m_tableDirty = true;
    return m_entries.back().chunk.get();
}

// Repeated calls give the same object, which the container owns. A bad index throws, whereas
// getChunkById() and findChunk() answer null when nothing matches.
Chunk* ChunkedIO::getChunk(std::size_t index)
{
    if (index >= m_entries.size())
        throw VELMAROK_IO_ERROR("Chunk index out of range!");
    Entry& entry = m_entries[index];
    if (!entry.chunk)
        entry.chunk.reset(new Chunk(this, nullptr, entry.info.get(), m_file.get(), false, index));
    return entry.chunk.get();
}

Chunk* ChunkedIO::getChunkById(std::uint32_t id)
{
    auto it = m_ids.find(id);
    return it == m_ids.end() ? nullptr : getChunk(it->second);
}

// Searches in table order and opens just the chunk it returns; further chunks of the same type are
// reached by index or id.
Chunk* ChunkedIO::findChunk(FourCC type)
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].info->type == type)
            return getChunk(i);
    return nullptr;
}

std::uint64_t ChunkedIO::dataEnd()
{
    if (!m_dataEndValid) {
        m_dataEnd = kHeaderSize;
        for (const Entry& entry : m_entries)
            if (entry.info->offset != 0)
                m_dataEnd = std::max<std::uint64_t>(m_dataEnd, std::uint64_t(entry.info->offset) + entry.info->size);
        m_dataEndValid = true;
    }
    return m_dataEnd;
}

// Brings one chunk's bytes into the file and updates the free space and data end. The table entry
// is written at once while the table in the file still fits; otherwise the table waits for
// commit().
void ChunkedIO::commitChunk(Chunk* chunk)
{
    if (!(m_mode & Write))
        throw VELMAROK_IO_ERROR("ChunkedIO is not in write mode!");
    // commit() passes null for entries whose chunk was not opened.
    if (!chunk || !chunk->m_modified)
        return;
    if (chunk->m_container != this || chunk->m_isSubChunk)
        throw VELMAROK_IO_ERROR("Not a chunk of this container!");
    ChunkInfo& info = *chunk->m_info;

    if (chunk->dataInFile()) {
        // Grown or shrunk in place: take or free the difference.
        const std::uint64_t start = info.offset, now = info.size, before = chunk->m_openSize;
        if (now > before) {
            m_free.remove(start + before, start + now);
            if (m_dataEndValid)
                m_dataEnd = std::max(m_dataEnd, start + now);
        } else if (now < before) {
            // With start 500, a chunk cut from 100 to 60 bytes frees 560 to 600. It may have been
            // the last one, so the data end has to be searched again.
            m_free.insert(start + now, start + before);
            m_dataEndValid = false;
        }
        if (!m_tableDirty)
            writeChunkTableEntry(*m_file, m_header.tableOffset, chunk->m_index, info);
    } else {
        // Built in memory: place it first-fit into the free space.
        const std::optional<Range> place = m_free.strategy()->findRange(info.size);
        if (!place)
            throw VELMAROK_IO_ERROR("No free space left in the container!");
        const std::uint64_t offset = place->begin;
        // Set before the copy, so the damage to the table is remembered even if the copy throws. A
        // chunk that starts before the table and runs into it is caught below, where the data end
        // no longer equals the table offset.
        if (offset >= m_header.tableOffset)
            m_tableDirty = true; // the chunk overwrites the old table
        streams::InputOutputStream* memory = chunk->m_stream;
        copyChunkData(info, *memory, offset, *m_file);
        // Deletes the memory stream, so it must come after the copy.
        chunk->setStream(m_file.get());
        m_free.remove(offset, offset + info.size);
        if (m_dataEndValid)
            m_dataEnd = std::max(m_dataEnd, offset + info.size);
        // The table follows the data; when its place moves it is rewritten whole.
        const std::uint64_t tableOffset = dataEnd();
        if (tableOffset != m_header.tableOffset)
            m_tableDirty = true;
        m_header.chunkCount = std::uint32_t(m_entries.size());
        m_header.tableOffset = std::uint32_t(tableOffset);
        if (!m_tableDirty)
            writeChunkTableEntry(*m_file, m_header.tableOffset, chunk->m_index, info);
    }
    // Reached only on success; after an exception the chunk still counts as modified.
    chunk->m_modified = 0;
    chunk->m_openSize = info.size;
    m_file->flush();
}

// An id without an entry is ignored in write mode, as is a chunk that was not opened.
void ChunkedIO::commitChunkById(std::uint32_t id)
{
    auto it = m_ids.find(id);
    if (it != m_ids.end())
        commitChunk(m_entries[it->second].chunk.get());
    else if (!(m_mode & Write))
        throw VELMAROK_IO_ERROR("ChunkedIO is not in write mode!");
}

// The order matters: placing the chunks settles where the data ends, which gives the table offset
// for the header; the table is written there and the file cut behind it. The header is rewritten
// even when the table is unchanged.
void ChunkedIO::commit()
{
    if (!(m_mode & Write))
        throw VELMAROK_IO_ERROR("ChunkedIO is not in write mode!");
    for (Entry& entry : m_entries)
        commitChunk(entry.chunk.get());
    const bool tableDirty = m_tableDirty;
    if (tableDirty) {
        m_header.tableOffset = std::uint32_t(dataEnd());
        m_header.chunkCount = std::uint32_t(m_entries.size());
    }
    writeHeader();
    if (tableDirty) {
        writeChunkTable(*m_file, m_header.tableOffset);
        // No bytes of an older, longer table may stay behind the new one.
        cutFileAt(std::uint64_t(m_header.tableOffset) + std::uint64_t(kEntrySize) * m_entries.size());
    }
}

// Opening derives the entry count from the file size, so 32 stale bytes behind the table would
// come back as two extra entries.
void ChunkedIO::cutFileAt(std::uint64_t end)
{
    // Bytes still buffered would be missing from the size, or could arrive after the cut.
    m_file->flush();
    if (m_file->size() <= end)
        return;
    std::error_code error;
    std::filesystem::resize_file(m_path, end, error);
    if (error)
        throw VELMAROK_IO_ERROR("Cutting the file after the chunk table failed: " + error.message());
}

// Entries go out in the order of m_entries, since a chunk's index is also its slot in the table.
void ChunkedIO::writeChunkTable(streams::OutputStream& stream, std::uint64_t tableOffset)
{
    if (!(m_mode & Write))
        throw VELMAROK_IO_ERROR("ChunkedIO is not in write mode!");
    stream.seekAbs(tableOffset);
    constexpr std::size_t kBlockEntries = 256;
    unsigned char block[kBlockEntries * kEntrySize];
    for (std::size_t done = 0; done < m_entries.size();) {
        const std::size_t entries = std::min(m_entries.size() - done, kBlockEntries);
        for (std::size_t i = 0; i < entries; ++i)
            encodeEntry(*m_entries[done + i].info, block + i * kEntrySize);
        const std::size_t bytes = entries * kEntrySize;
        if (stream.write(block, bytes) != bytes || !stream.good())
            throw VELMAROK_IO_ERROR("Writing chunk table failed!");
        done += entries;
    }
    stream.flush();
    if (!stream.good())
        throw VELMAROK_IO_ERROR("Writing chunk table failed!");
    // Cleared after the flush has succeeded, so a failed attempt is repeated by the next commit.
    m_tableDirty = false;
}

void ChunkedIO::writeChunkTableEntry(
    streams::OutputStream& stream, std::uint64_t tableOffset, std::size_t index, const ChunkInfo& info)
{
    if (!(m_mode & Write))
        throw VELMAROK_IO_ERROR("ChunkedIO is not in write mode!");
    unsigned char bytes[kEntrySize];
    encodeEntry(info, bytes);
    // Entry 2 of a table at 904 lies at 936. This holds only while the table in the file has the
    // current order and place, so callers check m_tableDirty first.
    stream.seekAbs(tableOffset + std::uint64_t(kEntrySize) * index);
    if (stream.write(bytes, kEntrySize) != kEntrySize || !stream.good())
        throw VELMAROK_IO_ERROR("Writing chunk table entry failed!");
}

// Serves both directions, memory to file and file to memory. info.offset is read as the source
// position and then replaced by the destination, so a caller that still needs the old place must
// save it.
void ChunkedIO::copyChunkData(
    ChunkInfo& info, streams::InputStream& source, std::uint64_t destinationOffset, streams::OutputStream& destination)
{
    if (destinationOffset + info.size > kMaxOffset)
        throw VELMAROK_IO_ERROR("Copying chunk data failed!");
    unsigned char buffer[4096];
    source.seekAbs(info.offset);
    destination.seekAbs(destinationOffset);
    bool complete = true;
    // A short read or write ends the loop. 10000 bytes go in pieces of 4096, 4096 and 1808.
    for (std::uint64_t remaining = info.size; remaining && complete;) {
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(remaining, sizeof buffer));
        complete = source.read(buffer, piece) == piece && destination.write(buffer, piece) == piece;
        remaining -= piece;
    }
    info.offset = std::uint32_t(destinationOffset);
    // Flushed before the check, so that a failure to write buffered bytes is seen by good().
    destination.flush();
    if (!complete || !source.good() || !destination.good())
        throw VELMAROK_IO_ERROR("Copying chunk data failed!");
}

// Called by Chunk::write() before data in the file grows. The new size is not known yet, so a new
// place is sought only at the commit.
void ChunkedIO::restreamChunk(Chunk& chunk)
{
    if (!chunk.dataInFile())
        return;
    if (m_mode & RestreamToFiles)
        throw VELMAROK_IO_ERROR("Restreaming to files not yet supported by ChunkedIO!");
    ChunkInfo& info = *chunk.m_info;
    const std::uint64_t start = info.offset;
    // A chunk cut from 100 to 60 bytes since its last commit still occupies all 100 in the file,
    // and all of them are to be freed.
    const std::uint64_t used = std::max<std::uint64_t>(info.size, chunk.m_openSize);
    auto memory = std::make_unique<streams::MemoryInputOutputStream>();
    // Destination 0 also sets the chunk's offset to 0, the mark of a chunk in memory; the old
    // place is kept in start.
    copyChunkData(info, *m_file, 0, *memory);
    chunk.setStream(memory.release());
    m_free.insert(start, start + used);
    m_dataEndValid = false;
}

// Writes a header and the data at the stream's current position and answers the new id, or 0 on
// failure. A failure midway can leave part of the record in the stream.
std::uint32_t writeSubChunk(streams::OutputStream& stream, FourCC type, const void* data, std::size_t count)
{
    if (count > 0xFFFFFFFFu)
        return 0;
    const std::uint32_t id = g_nextSubChunkId.fetch_add(1);
    const std::uint32_t size = std::uint32_t(count);
    unsigned char header[ChunkedIO::kSubChunkHeaderSize];
    std::memcpy(header, type.bytes(), 4);
    std::memcpy(header + 4, &id, 4);
    std::memcpy(header + 8, &size, 4);
    bool complete = stream.write(header, sizeof header) == sizeof header;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t done = 0; complete && done < count;) {
        // The stream may take less than offered, so the rest is offered again; taking nothing
        // counts as failure and prevents an endless loop.
        const std::size_t taken = stream.write(bytes + done, count - done);
        complete = taken != 0;
        done += taken;
    }
    stream.flush();
    return complete && stream.good() ? id : 0;
}

// Peeks at the next four bytes and puts the position back, whatever the answer. Fewer than four
// bytes give false.
bool hasFileType(streams::InputStream& stream, FourCC type)
{
    // The fifth byte stays zero and ends the string for FourCC.
    char bytes[5] = { 0, 0, 0, 0, 0 };
    stream.pushPosition(0, streams::Stream::FromCurrent);
    const std::size_t got = stream.read(bytes, 4);
    stream.popPosition(0);
    return got == 4 && FourCC(bytes) == type;
}

} // namespace io
