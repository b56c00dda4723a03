#include "terrain-support/MultiIndexedIO.h"

#include "foundation/Log.h"
#include "terrain-support/BatchFileReader.h"
#include "terrain-support/FileIndexTable.h"
#include "terrain-support/MappedFileWindows.h"
#include "terrain-support/SharedByteBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kHeaderSize = 20;
// Bytes read together with a cell's count, so that small cells take one read
// where the index knows no extent.
constexpr std::uint64_t kFirstRead = 4096;
// The largest extent read at once; beyond it the count is read first.
constexpr std::uint64_t kMaxSingleRead = 1u << 20;

std::uint32_t loadU32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// pread of exactly count bytes; false on error or end of file.
bool preadAll(int fd, void* buffer, std::uint64_t count, std::uint64_t offset)
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const iovec part = { out, size_t(count) };
        const std::int64_t n = BatchFileReader::readOne(fd, &part, 1, offset);
        if (n <= 0)
            return false;
        out += n;
        count -= std::uint64_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

} // namespace

MultiIndexedIO::MultiIndexedIO(bool sparse)
    : m_sparseRequested(sparse)
    , m_sparse(sparse)
{
}

MultiIndexedIO::~MultiIndexedIO()
{
    stopAsyncReader();
    close();
}

std::uint32_t MultiIndexedIO::levelCount() const
{
    return m_isOpen ? m_records[m_channel].levels : 0;
}

std::uint32_t MultiIndexedIO::extraLevelCount() const
{
    return m_isOpen ? m_records[m_channel].extraLevels : 0;
}

std::uint32_t MultiIndexedIO::channelBlockSize() const
{
    return m_header.blockSize;
}

std::uint32_t MultiIndexedIO::channelCount() const
{
    return m_header.channels;
}

void MultiIndexedIO::closeFailedOpen()
{
    m_windows.reset();
    m_index.reset();
    m_records.clear();
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_fd = -1;
    m_header = Header();
    m_isOpen = false;
    m_sparse = m_sparseRequested;
}

bool MultiIndexedIO::open(const std::string& path, std::uint32_t channel, bool readOnly)
{
    if (m_file || m_isOpen)
        return false;
    m_readOnly = readOnly;
    m_channel = channel;
    m_path = path;
    m_file = std::fopen(path.c_str(), readOnly ? "rb" : "r+b");
    if (!m_file)
        return false;
    m_fd = fileno(m_file);

    std::lock_guard<std::mutex> lock(m_mutex);
    struct stat st;
    if (fstat(m_fd, &st) != 0) {
        logging::message() << "MultiIndexedIO::open: " << path << ": " << std::strerror(errno);
        closeFailedOpen();
        return false;
    }
    m_fileSize = std::uint64_t(st.st_size);

    unsigned char head[kHeaderSize];
    if (std::fread(head, sizeof head, 1, m_file) != 1) {
        if (std::ferror(m_file)) {
            const int error = errno;
            std::clearerr(m_file);
            logging::message() << "MultiIndexedIO::open: " << path << ": " << std::strerror(error);
        }
        closeFailedOpen();
        return false;
    }
    m_header.magic = loadU32(head);
    m_header.version = loadU32(head + 4);
    m_header.indexKind = loadU32(head + 8);
    m_header.blockSize = loadU32(head + 12);
    m_header.channels = loadU32(head + 16);
    if (m_header.magic != kMagic || m_header.version != kVersion) {
        closeFailedOpen();
        return false;
    }
    if (m_header.indexKind > 1)
        m_sparse = true;

    const std::uint64_t channels = m_header.channels;
    if (channel >= channels || (m_fileSize - kHeaderSize) / 8 < channels) {
        closeFailedOpen(); // no such channel, or records that the file does not hold
        return false;
    }
    std::vector<unsigned char> records(size_t(channels) * 8);
    if (std::fread(records.data(), records.size(), 1, m_file) != 1) {
        std::clearerr(m_file);
        closeFailedOpen();
        return false;
    }
    m_records.resize(size_t(channels));
    for (size_t k = 0; k < m_records.size(); ++k) {
        m_records[k].levels = loadU32(&records[8 * k]);
        m_records[k].extraLevels = loadU32(&records[8 * k + 4]);
    }
    const std::uint64_t blocks = kHeaderSize + 8 * channels;
    m_channelBlockOffset = blocks + std::uint64_t(channel) * m_header.blockSize;
    const ChannelRecord& record = m_records[channel];

    if (m_sparse) {
        auto index = std::make_unique<SparseFileIndexTable>(SparseFileIndexTable::indexPath(path, channel));
        if (!index->load(record.levels, record.extraLevels)) {
            closeFailedOpen();
            return false;
        }
        m_index = std::move(index);
    } else {
        std::uint64_t offset = blocks + channels * m_header.blockSize;
        for (std::uint32_t k = 0; k < channel; ++k)
            offset = sparse_quadtree::saturatingAdd(
                offset, FileIndexTableV1::byteSize(m_records[k].levels, m_records[k].extraLevels));
        if (offset > m_fileSize) {
            closeFailedOpen();
            return false;
        }
        if (fseeko(m_file, off_t(offset), SEEK_SET) != 0) {
            const int error = errno;
            std::clearerr(m_file);
            logging::message() << "MultiIndexedIO::open: " << path << ": " << std::strerror(error);
            closeFailedOpen();
            return false;
        }
        m_denseTableOffset = offset;
        auto index = std::make_unique<FileIndexTableV1>(m_file, offset);
        if (!index->load(record.levels, record.extraLevels)) {
            closeFailedOpen();
            return false;
        }
        m_index = std::move(index);
    }
    if (readOnly)
        m_windows = std::make_unique<MappedFileWindows>(m_fd, m_fileSize);
    m_isOpen = true;
    return true;
}

std::string MultiIndexedIO::damage()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint64_t cells = 0, beyond = 0;
    if (!m_isOpen || !m_index || !m_index->countCellsBeyond(m_fileSize, cells, beyond) || beyond == 0)
        return std::string();
    return std::to_string(beyond) + " of " + std::to_string(cells) + " cells of channel " + std::to_string(m_channel)
        + " lie beyond the end of the file (" + std::to_string(m_fileSize)
        + " bytes): the file is cut short or damaged";
}

bool MultiIndexedIO::cellOffset(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint64_t& offset,
    std::uint64_t& fileSize, std::uint64_t* extent)
{
    if (!m_isOpen || !isValidAddress(x, y, level))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_index->hasEntry(x, y, level))
        return false;
    offset = m_index->getEntry(x, y, level);
    fileSize = m_fileSize;
    if (extent) {
        // Worked out once, with the first read.
        if (!m_index->hasExtents())
            m_index->computeExtents(m_fileSize);
        *extent = m_index->cellExtent(x, y, level);
    }
    return offset <= fileSize && fileSize - offset >= 4;
}

bool MultiIndexedIO::hasCell(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    if (!m_isOpen || !isValidAddress(x, y, level))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_index->hasEntry(x, y, level);
}

namespace {

// readCell()'s memory: a malloc block.
class MallocRoom : public DirectCellReader::Sink {
public:
    ~MallocRoom() { std::free(m_block); }
    std::uint8_t* room(std::uint32_t size) override
    {
        std::free(m_block);
        m_block = static_cast<std::uint8_t*>(std::malloc(size));
        m_size = m_block ? size : 0;
        return m_block;
    }
    void abandon() override { m_block = nullptr; }
    // The block, shrunk to n bytes when it is much larger.
    std::uint8_t* take(std::uint32_t n)
    {
        std::uint8_t* block = m_block;
        m_block = nullptr;
        if (block && m_size - n > m_size / 4)
            if (auto* shrunk = static_cast<std::uint8_t*>(std::realloc(block, n)))
                block = shrunk;
        return block;
    }

private:
    std::uint8_t* m_block = nullptr;
    std::uint32_t m_size = 0;
};

} // namespace

std::uint8_t* MultiIndexedIO::readCell(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& size)
{
    MallocRoom room;
    size = readCellInto(x, y, level, room);
    return size ? room.take(size) : nullptr;
}

std::uint32_t MultiIndexedIO::readCellInto(std::uint32_t x, std::uint32_t y, std::uint32_t level, Sink& sink)
{
    std::uint64_t offset, fileSize, extent = 0;
    if (!cellOffset(x, y, level, offset, fileSize, &extent))
        return 0;
    const std::uint64_t room = fileSize - offset - 4; // bytes a count may claim
    if (extent > 4 && extent - 4 <= kMaxSingleRead && extent - 4 <= room) {
        // The count and the bytes up to the next cell in one read, straight
        // into the room.
        const std::uint32_t guess = std::uint32_t(extent - 4);
        std::uint8_t* data = sink.room(guess);
        if (!data)
            return 0;
        unsigned char count[4];
        iovec parts[2] = { { count, 4 }, { data, guess } };
        const std::int64_t got = BatchFileReader::readOne(m_fd, parts, 2, offset);
        const std::uint32_t n = got >= 4 ? loadU32(count) : 0;
        if (got >= 4 && (n == 0 || n > room))
            return 0; // empty, or reaching past the end of the file
        if (got >= 4 && std::uint64_t(got) - 4 >= std::min<std::uint32_t>(n, guess)) {
            if (n <= guess)
                return n;
            // The extent was too small (cells that overlap): all of it again.
            data = sink.room(n);
            return data && preadAll(m_fd, data, n, offset + 4) ? n : 0;
        }
        // A short or failed read: once more the careful way.
    }
    unsigned char first[kFirstRead];
    std::uint64_t firstCount = std::min(kFirstRead, fileSize - offset);
    if (!preadAll(m_fd, first, firstCount, offset)) {
        // The bytes after the cell's count may belong to other cells: the
        // count alone, so that their fault does not fail this cell.
        firstCount = 4;
        if (!preadAll(m_fd, first, firstCount, offset))
            return 0;
    }
    const std::uint32_t n = loadU32(first);
    if (n == 0 || n > room) // empty, or reaching past the end of the file
        return 0;
    std::uint8_t* data = sink.room(n);
    if (!data)
        return 0;
    const std::uint64_t inFirst = std::min<std::uint64_t>(n, firstCount - 4);
    std::memcpy(data, first + 4, size_t(inFirst));
    if (inFirst < n && !preadAll(m_fd, data + inFirst, n - inFirst, offset + 4 + inFirst))
        return 0;
    return n;
}

// Where a cell of a batch lies: its count's offset, its extent, its index in
// the batch.
struct MultiIndexedIO::Place {
    std::uint64_t offset, extent;
    std::size_t cell;
    bool operator<(const Place& other) const { return offset < other.offset; }
};

void MultiIndexedIO::mapCells(BatchCell* cells, std::vector<Place>& places)
{
    // The file's size now: a cell of a file cut short since the open is
    // left to the reads, which tell.
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return;
    const std::uint64_t size = std::uint64_t(st.st_size);
    rusage before {};
    ::getrusage(RUSAGE_THREAD, &before);
    MappedFileWindows::Batch batch(*m_windows);
    std::size_t kept = 0;
    // Up to kAhead cells at a time: where their counts lie first, each asked
    // of the memory ahead, so that the counts' cache misses overlap.
    constexpr std::size_t kAhead = 32;
    const std::uint8_t* heads[kAhead];
    for (std::size_t from = 0; from < places.size(); from += kAhead) {
        const std::size_t to = std::min(places.size(), from + kAhead);
        for (std::size_t i = from; i < to; ++i) {
            const Place& p = places[i];
            const BatchCell& cell = cells[p.cell];
            heads[i - from] = cell.sink->adopts() && p.offset + p.extent <= size ? batch.peek(p.offset, 4) : nullptr;
            if (heads[i - from])
                __builtin_prefetch(heads[i - from]);
        }
        for (std::size_t i = from; i < to; ++i) {
            const Place& p = places[i];
            BatchCell& cell = cells[p.cell];
            const std::uint8_t* head = heads[i - from];
            const std::uint32_t guess = std::uint32_t(p.extent - 4);
            const std::uint32_t count = head ? loadU32(head) : 0;
            if (head && count == 0)
                continue; // an empty cell keeps size 0
            if (head && count <= guess) {
                if (SharedByteBuffer* bytes = batch.map(p.offset + 4, count)) {
                    if (cell.sink->adopt(bytes)) {
                        cell.size = count;
                        continue;
                    }
                    SharedByteBuffer::release(bytes);
                }
            }
            places[kept++] = p; // read it
        }
    }
    places.resize(kept);
    rusage after {};
    ::getrusage(RUSAGE_THREAD, &after);
    if (after.ru_majflt != before.ru_majflt)
        m_warmBatches.store(0, std::memory_order_relaxed); // the disk was read: reads again
}

void MultiIndexedIO::releaseIdleMappings()
{
    if (m_windows)
        m_windows->releaseIdle();
}

void MultiIndexedIO::readCellsInto(BatchCell* cells, std::size_t n)
{
    // Where each cell lies, under one lock of the index. A cell whose extent
    // is unknown or large is read on its own.
    std::vector<Place> places;
    std::vector<std::size_t> single;
    std::uint64_t fileSize = 0;
    places.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        cells[i].size = 0;
    if (m_isOpen) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_index->hasExtents())
            m_index->computeExtents(m_fileSize);
        fileSize = m_fileSize;
        for (std::size_t i = 0; i < n; ++i) {
            const BatchCell& c = cells[i];
            if (!isValidAddress(c.x, c.y, c.level) || !m_index->hasEntry(c.x, c.y, c.level))
                continue; // absent: size 0
            const std::uint64_t offset = m_index->getEntry(c.x, c.y, c.level);
            const std::uint64_t extent = m_index->cellExtent(c.x, c.y, c.level);
            if (extent > 4 && extent - 4 <= kMaxSingleRead && offset <= fileSize && fileSize - offset >= extent)
                places.push_back({ offset, extent, i });
            else
                single.push_back(i);
        }
    }
    std::sort(places.begin(), places.end());
    if (m_windows && !places.empty()) {
        const MappedFileWindows::Mode mode = MappedFileWindows::mode();
        if (mode == MappedFileWindows::Mode::Always
            || (mode == MappedFileWindows::Mode::Auto
                && m_warmBatches.load(std::memory_order_relaxed) >= kWarmBatches))
            mapCells(cells, places);
    }
    // Up to kBatchCells cells at a time: the runs among them (up to
    // kRunCells cells that follow each other in the file without a gap, each
    // with room; a cell apart from the others is a run of its own) are read
    // one read each, all submitted at once.
    unsigned char counts[kBatchCells][4];
    iovec parts[2 * kBatchCells];
    BatchFileReader::Read reads[kBatchCells];
    std::size_t runEnds[kBatchCells];
    for (std::size_t from = 0; from < places.size();) {
        const std::size_t to = std::min(places.size(), from + kBatchCells);
        std::size_t runs = 0;
        std::size_t k = from;
        while (k < to) {
            std::size_t end = k;
            while (end < to && end - k < kRunCells
                && (end == k || places[end].offset == places[end - 1].offset + places[end - 1].extent)) {
                const Place& p = places[end];
                std::uint8_t* data = cells[p.cell].sink->room(std::uint32_t(p.extent - 4));
                if (!data)
                    break; // no room: that cell cannot be read (size 0)
                parts[2 * (end - from)] = { counts[end - from], 4 };
                parts[2 * (end - from) + 1] = { data, size_t(p.extent - 4) };
                ++end;
            }
            if (end == k) {
                ++k; // the first cell had no room
                continue;
            }
            reads[runs].offset = places[k].offset;
            reads[runs].parts = &parts[2 * (k - from)];
            reads[runs].partCount = int(2 * (end - k));
            runEnds[runs] = end;
            ++runs;
            k = end;
        }
        if (runs > 0) {
            const unsigned warm = m_warmBatches.load(std::memory_order_relaxed);
            const bool waited = BatchFileReader::readAll(m_fd, reads, runs);
            m_warmBatches.store(waited ? 0 : std::min(warm + 1, kWarmBatches), std::memory_order_relaxed);
        }
        for (std::size_t r = 0; r < runs; ++r) {
            const std::int64_t got = reads[r].result;
            const std::size_t first = std::size_t(reads[r].parts - parts) / 2 + from;
            std::uint64_t at = 0; // bytes of the run before the cell
            for (std::size_t j = first; j < runEnds[r]; ++j) {
                const Place& p = places[j];
                const std::uint32_t guess = std::uint32_t(p.extent - 4);
                if (got == BatchFileReader::kStillInFlight) {
                    cells[p.cell].sink->abandon(); // its room may still be written: size 0
                } else if (got < 0 || std::uint64_t(got) < at + p.extent) {
                    single.push_back(p.cell); // a short or failed read: on its own
                } else {
                    const std::uint32_t count = loadU32(counts[j - from]);
                    if (count > guess)
                        single.push_back(p.cell); // cells that overlap: all of it again
                    else if (count > 0)
                        cells[p.cell].size = count;
                    // (an empty cell keeps size 0)
                }
                at += p.extent;
            }
        }
        from = to;
    }
    for (const std::size_t i : single)
        cells[i].size = readCellInto(cells[i].x, cells[i].y, cells[i].level, *cells[i].sink);
}

void MultiIndexedIO::prefetchCells(const BatchCell* cells, std::size_t n)
{
    if (!m_isOpen || n < 2)
        return;
    // backward: some cell of the stretch comes after the one that follows
    // it in the file.
    struct Stretch {
        std::uint64_t begin, end;
        bool backward;
    };
    std::vector<Stretch> stretches;
    // A stretch read forward that goes on from where the last one ended is
    // left to the system's read-ahead: it sees the reads go forward and
    // brings the file ahead of them in requests of up to its window, where
    // hints given a slice at a time would have the disk serve many small
    // requests one after the other. Where such a stream starts, its first
    // kStreamStartBytes are asked for at once, in requests of
    // kStreamPieceBytes served side by side, so that the reads do not wait
    // for the read-ahead's first small windows. (Called under the mutex.)
    const auto wanted = [this](const Stretch& stretch) {
        const bool asked = stretch.end - stretch.begin >= kPrefetchBytes
            && (stretch.backward || stretch.begin != m_streamEnd);
        if (!stretch.backward)
            m_streamEnd = stretch.end;
        return asked;
    };
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_index->hasExtents())
            m_index->computeExtents(m_fileSize);
        Stretch current { 0, 0, false };
        for (std::size_t i = 0; i < n; ++i) {
            const BatchCell& c = cells[i];
            if (!isValidAddress(c.x, c.y, c.level) || !m_index->hasEntry(c.x, c.y, c.level))
                continue;
            const std::uint64_t offset = m_index->getEntry(c.x, c.y, c.level);
            const std::uint64_t extent = m_index->cellExtent(c.x, c.y, c.level);
            if (extent == 0 || offset > m_fileSize || m_fileSize - offset < extent)
                continue;
            if (offset == current.end) {
                current.end = offset + extent; // the next one in the file
            } else if (offset + extent == current.begin) {
                current.begin = offset; // the one before
                current.backward = true;
            } else {
                if (current.end > current.begin && wanted(current))
                    stretches.push_back(current);
                current = { offset, offset + extent, false };
            }
        }
        if (current.end > current.begin && wanted(current))
            stretches.push_back(current);
    }
    for (const Stretch& stretch : stretches) {
        if (stretch.backward) {
            BatchFileReader::readAhead(m_fd, stretch.begin, stretch.end - stretch.begin);
            continue;
        }
        // A stretch not much longer than the stream's start is asked for
        // whole: a few pages left after the asked part would have their
        // reads wait for one more trip to the disk at the very end.
        const std::uint64_t length = stretch.end - stretch.begin;
        const std::uint64_t asked = length <= kStreamWholeBytes ? length : kStreamStartBytes;
        const std::uint64_t pieces = (asked + kStreamPieceBytes - 1) / kStreamPieceBytes;
        std::uint64_t at = stretch.begin;
        for (std::uint64_t k = 0; k < pieces; ++k) {
            // Pieces of about equal length, on page bounds, side by side.
            const std::uint64_t next = k + 1 == pieces ? stretch.begin + asked
                                                       : (stretch.begin + asked * (k + 1) / pieces) & ~std::uint64_t(4095);
            if (next > at)
                BatchFileReader::readAhead(m_fd, at, next - at);
            at = std::max(at, next);
        }
    }
}

std::uint32_t MultiIndexedIO::cellSize(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    std::uint64_t offset, fileSize;
    unsigned char count[4];
    if (!cellOffset(x, y, level, offset, fileSize) || !preadAll(m_fd, count, 4, offset))
        return 0;
    const std::uint32_t n = loadU32(count);
    return n > fileSize - offset - 4 ? 0 : n;
}

void MultiIndexedIO::releaseCellData(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t* data)
{
    std::free(data);
}

bool MultiIndexedIO::writeCell(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size)
{
    if (!m_isOpen || m_readOnly || !isValidAddress(x, y, level) || (size > 0 && !data))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    bool ok = fseeko(m_file, 0, SEEK_END) == 0;
    const off_t end = ok ? ftello(m_file) : -1;
    ok = ok && end >= 0 && std::fwrite(&size, 4, 1, m_file) == 1
        && (size == 0 || std::fwrite(data, size, 1, m_file) == 1) && std::fflush(m_file) == 0;
    if (!ok) {
        const int error = errno;
        std::clearerr(m_file);
        logging::error() << "MultiIndexedIO::writeCell: cannot write cell " << x << " " << y << " " << level << " to "
                         << m_path << ": " << std::strerror(error);
        return false;
    }
    const std::uint64_t offset = std::uint64_t(end);
    m_index->setEntry(x, y, level, offset);
    m_index->setCellExtent(x, y, level, 4 + std::uint64_t(size));
    m_fileSize = std::max(m_fileSize, offset + 4 + size);
    return true;
}

bool MultiIndexedIO::writeChannelBlock(const std::uint8_t* data)
{
    if (!m_isOpen || m_readOnly || m_header.blockSize == 0 || !data)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool ok = fseeko(m_file, off_t(m_channelBlockOffset), SEEK_SET) == 0
        && std::fwrite(data, m_header.blockSize, 1, m_file) == 1 && std::fflush(m_file) == 0;
    if (!ok) {
        const int error = errno;
        std::clearerr(m_file);
        logging::error() << "MultiIndexedIO::writeChannelBlock: " << m_path << ": " << std::strerror(error);
        return false;
    }
    m_fileSize = std::max(m_fileSize, m_channelBlockOffset + m_header.blockSize);
    return true;
}

bool MultiIndexedIO::readChannelBlock(std::uint8_t* buffer)
{
    if (!m_isOpen || m_header.blockSize == 0 || !buffer)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fseeko(m_file, off_t(m_channelBlockOffset), SEEK_SET) != 0
        || std::fread(buffer, m_header.blockSize, 1, m_file) != 1) {
        std::clearerr(m_file);
        return false;
    }
    return true;
}

bool MultiIndexedIO::close()
{
    if (!m_file)
        return true;
    bool ok = true;
    if (m_isOpen && !m_readOnly) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::uint32_t> words
            = { kMagic, kVersion, m_sparse ? 2u : 1u, m_header.blockSize, m_header.channels };
        for (const ChannelRecord& r : m_records) {
            words.push_back(r.levels);
            words.push_back(r.extraLevels);
        }
        if (fseeko(m_file, 0, SEEK_SET) != 0 || std::fwrite(words.data(), words.size() * 4, 1, m_file) != 1
            || std::fflush(m_file) != 0) {
            const int error = errno;
            std::clearerr(m_file);
            logging::error() << "MultiIndexedIO::close: cannot rewrite the header of " << m_path << ": "
                             << std::strerror(error);
            ok = false;
        }
        if (m_index->isModified() && !m_index->save()) {
            logging::error() << "MultiIndexedIO::close: cannot save the "
                             << (m_sparse ? "index file of " : "index tables of ") << m_path;
            ok = false;
        }
    }
    if (std::fflush(m_file) != 0 && !m_readOnly) {
        logging::error() << "MultiIndexedIO::close: cannot write " << m_path << ": " << std::strerror(errno);
        ok = false;
    }
    if (std::fclose(m_file) != 0 && !m_readOnly) {
        logging::error() << "MultiIndexedIO::close: cannot close " << m_path << ": " << std::strerror(errno);
        ok = false;
    }
    m_file = nullptr;
    m_fd = -1;
    m_windows.reset();
    m_index.reset();
    m_records.clear();
    m_header = Header();
    m_isOpen = false;
    m_sparse = m_sparseRequested;
    return ok;
}
