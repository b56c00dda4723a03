/*
 * Presents a piece of another stream as a stream of its own, with its own position and size. A
 * chunk's data stream is the container's file, shared with other chunks, or a memory stream it
 * owns; a sub-chunk's is its parent chunk, so its transfers pass through the parent's read and
 * write. Writing changes the size and marks the chunk modified, and close() hands it on: a chunk
 * to its container, a sub-chunk to its parent for the header. Growing past the end of data in the
 * file first moves that data to memory.
 */
#include "terrain-support/Chunk.h"

#include "foundation/MemoryStream.h"
#include "foundation/STLInputOutputStream.h"
#include "terrain-support/ChunkedIO.h"

#include <algorithm>
#include <cstring>

namespace io {

Chunk::Chunk(ChunkedIO* container, Chunk* parent, ChunkInfo* info, streams::InputOutputStream* stream, bool ownsStream,
    std::size_t index)
    : m_container(container)
    , m_parent(parent)
    , m_isSubChunk(false)
    , m_info(info)
    , m_stream(stream)
    , m_ownsStream(ownsStream)
    , m_openSize(info->size)
    , m_index(index)
{
}

Chunk::~Chunk()
{
    if (m_ownsStream)
        delete m_stream;
}

// A sub-chunk answers false even when its parent's data is in the file, so growing it leaves any
// move to memory to the parent's own write.
bool Chunk::dataInFile() const
{
    return m_container && !m_isSubChunk && m_stream == m_container->fileStream();
}

// Macros, so that a refusal names the operation that raises it.
#define VELMAROK_CHUNK_NEEDS_READ_MODE()                                                                               \
    if (m_container && !(m_container->mode() & ChunkedIO::Read))                                                       \
    throw VELMAROK_IO_ERROR("ChunkedIO not in read mode!")
#define VELMAROK_CHUNK_NEEDS_WRITE_MODE()                                                                              \
    if (m_container && !(m_container->mode() & ChunkedIO::Write))                                                      \
    throw VELMAROK_IO_ERROR("ChunkedIO not in write mode!")

unsigned Chunk::capabilities() const
{
    return m_stream->capabilities();
}
bool Chunk::isOpen() const
{
    return m_stream->isOpen();
}
bool Chunk::good() const
{
    return m_stream->good();
}
bool Chunk::eof() const
{
    return m_position == m_info->size;
}
streams::Stream::Position Chunk::size()
{
    return m_info->size;
}
streams::Stream::Position Chunk::tell()
{
    return m_position;
}

void Chunk::seek(Offset offset, int origin)
{
    switch (origin) {
    case FromStart:
        seekAbs(Position(offset));
        break;
    case FromCurrent:
        seekAbs(m_position + Position(offset));
        break;
    // A positive offset goes back from the end: with size 100, offset 4 gives position 96.
    case FromEnd:
        seekAbs(Position(m_info->size) - Position(offset));
        break;
    default:
        break;
    }
}

void Chunk::seekAbs(Position position)
{
    m_position = position;
    // A position past the end is only remembered: reads and writes there
    // move nothing, and the data stream is placed again before each transfer.
    if (position <= m_info->size)
        m_stream->seekAbs(m_info->offset + position);
}

void Chunk::close()
{
    if (m_container)
        m_container->commitChunkById(m_info->id);
}

std::size_t Chunk::read(void* buffer, std::size_t count)
{
    VELMAROK_CHUNK_NEEDS_READ_MODE();
    if (m_position >= m_info->size || count == 0)
        return 0;
    // Chunks share the file stream, so another one may have moved it since the last transfer; it
    // is placed again here.
    seekAbs(m_position);
    const Position left = m_info->size - m_position;
    const std::size_t wanted = count < left ? count : std::size_t(left);
    const std::size_t got = m_stream->read(buffer, wanted);
    m_position += got;
    return got;
}

std::size_t Chunk::write(const void* buffer, std::size_t count)
{
    VELMAROK_CHUNK_NEEDS_WRITE_MODE();
    // Position equal to size is allowed and appends. Starting beyond the end would leave a gap of
    // undefined bytes, so nothing is written.
    if (count == 0 || m_position > m_info->size)
        return 0;
    const Position end = m_position + count;
    if (end > ChunkedIO::kMaxOffset || end < m_position)
        throw VELMAROK_IO_ERROR("A chunk can't grow beyond 4 GiB!");
    // Growing in place would run over whatever follows in the file. A sub-chunk opened with size 0
    // has no limit of its own and may grow with its parent; one opened with a size must stay
    // within it.
    if (dataInFile() && end > m_info->size)
        m_container->restreamChunk(*this);
    else if (m_isSubChunk && m_openSize != 0 && end > m_openSize)
        throw VELMAROK_IO_ERROR("Writing past the end of the sub chunk!");
    // Must follow the move to memory, which replaces both the data stream and the offset used
    // here.
    seekAbs(m_position);
    const std::size_t written = m_stream->write(buffer, count);
    m_position += written;
    if (written) {
        // Overwriting inside the chunk keeps its size: with size 100, 20 bytes at 40 leave 100,
        // while 20 bytes at 90 make it 110.
        m_info->size = std::uint32_t(std::max<Position>(m_info->size, m_position));
        m_modified |= DataModified;
    }
    return written;
}

std::size_t Chunk::read(void* buffer, std::size_t count, bool asynchronous, TransferCallback*)
{
    if (asynchronous)
        throw VELMAROK_IO_ERROR("Asynchronous read not yet supported by ChunkedIO!");
    return read(buffer, count);
}

std::size_t Chunk::write(const void* buffer, std::size_t count, bool asynchronous, TransferCallback*)
{
    if (asynchronous)
        throw VELMAROK_IO_ERROR("Asynchronous write not yet supported by ChunkedIO!");
    return write(buffer, count);
}

void Chunk::flush()
{
    m_stream->flush();
}

std::string Chunk::readString()
{
    const std::uint32_t length = read<std::uint32_t>();
    if (length == 0)
        return std::string();
    // The characters and their terminator must lie inside the chunk.
    if (m_position > m_info->size || length > m_info->size - m_position)
        throw IOException("Reading data failed!");
    // Allocated after the check above, so a wrong length cannot ask for more memory than the chunk
    // has bytes.
    std::string text(length - 1, '\0');
    if (length > 1 && read(&text[0], length - 1) != length - 1)
        throw IOException("Reading data failed!");
    // Steps over the terminator without looking at it. A length of 6 thus reads 5 characters and
    // moves 6 bytes.
    seek(1, FromCurrent);
    return text;
}

// Frees the old stream if the chunk owned it, so data still needed must be copied out beforehand.
// The offset is left alone; the container's copy routine sets it to match the new stream.
void Chunk::setStream(streams::InputOutputStream* stream)
{
    if (!m_container || m_isSubChunk)
        throw VELMAROK_IO_ERROR("Can't change the stream of a sub chunk!");
    // Without this, an owned stream would be deleted and then kept in use.
    if (stream == m_stream)
        return;
    if (m_ownsStream)
        delete m_stream;
    m_stream = stream;
    m_ownsStream = stream != m_container->fileStream();
}

void Chunk::truncate()
{
    if (m_position > m_info->size)
        throw VELMAROK_IO_ERROR("Can't truncate a chunk beyond its end!");
    // Only the recorded size shrinks here; the container returns the freed tail to its free space
    // at the next commit.
    if (m_position != m_info->size) {
        m_info->size = std::uint32_t(m_position);
        m_modified |= DataModified;
    }
}

// Repeated calls walk the records one after another. Using the returned sub-chunk moves this
// chunk's position as well, because this chunk is its stream, so seek before going on to the next
// record.
std::unique_ptr<SubChunk> Chunk::getSubChunk()
{
    VELMAROK_CHUNK_NEEDS_READ_MODE();
    ChunkInfo info;
    char type[4];
    read(type, false, nullptr);
    info.type = FourCC::fromBytes(type);
    read(info.id, false, nullptr);
    read(info.size, false, nullptr);
    if (info.size > m_info->size - m_position)
        throw VELMAROK_IO_ERROR("Sub chunk reaches past the end of its chunk!");
    // Relative to this chunk, so it stays right when the chunk's data moves. A header at position
    // 0 gives offset 12, and with size 30 the position ends at 42.
    info.offset = std::uint32_t(m_position);
    auto subChunk = std::make_unique<SubChunk>(m_container, this, info);
    seek(info.size, FromCurrent);
    return subChunk;
}

// Goes through write(), so this chunk becomes modified and still has to be committed itself.
void Chunk::commitSubChunk(SubChunk& subChunk)
{
    VELMAROK_CHUNK_NEEDS_WRITE_MODE();
    // A smaller offset would make the subtraction below go beneath the chunk's start.
    if (subChunk.m_info->offset < ChunkedIO::kSubChunkHeaderSize)
        throw VELMAROK_IO_ERROR("Sub chunk has no header in front of it!");
    unsigned char header[ChunkedIO::kSubChunkHeaderSize];
    std::memcpy(header, subChunk.m_info->type.bytes(), 4);
    std::memcpy(header + 4, &subChunk.m_info->id, 4);
    std::memcpy(header + 8, &subChunk.m_info->size, 4);
    pushPosition(0, FromCurrent);
    seekAbs(subChunk.m_info->offset - ChunkedIO::kSubChunkHeaderSize);
    const std::size_t written = write(header, sizeof header);
    // Restored before the result is checked, so a short write leaves the position as the caller
    // had it.
    popPosition(0);
    if (written != sizeof header)
        throw VELMAROK_IO_ERROR("Writing the sub chunk header failed!");
}

SubChunk::SubChunk(ChunkedIO* container, Chunk* parent, const ChunkInfo& info)
    : Chunk(container, parent, new ChunkInfo(info), parent, false, 0)
{
    // The copy gets its owner before the null check, so that a refused construction still frees
    // it.
    m_ownInfo.reset(m_info);
    m_isSubChunk = true;
    if (!parent)
        throw VELMAROK_IO_ERROR("A sub chunk needs the chunk that holds it!");
}

// The data already went into the parent as it was written; what remains is the header with the
// final size.
void SubChunk::close()
{
    if (m_parent)
        m_parent->commitSubChunk(*this);
    else
        Chunk::close();
}

} // namespace io
