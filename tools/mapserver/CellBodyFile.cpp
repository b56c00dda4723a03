/*
 * Keeps ready-made cell bodies in one file beside the store and looks them up by channel name and
 * address. open measures the store, tries read, and when that fails runs make and then read again,
 * so the entries in memory come from a file that passed read's checks. make walks the channels'
 * pyramids and writes bodies, table and header to a temporary file that is renamed into place.
 * After that, body needs just the entry map and a positioned read on the open descriptor.
 */
#include "tools/mapserver/CellBodyFile.h"

#include "foundation/Log.h"
#include "terrain-support/QuadtreeIO.h"
#include "terrain-support/SharedByteBuffer.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kMagic[4] = { 'V', 'M', 'C', 'B' };
constexpr std::uint32_t kVersion = 1;
// Magic, version, store size, store time, entry count and the reserved word: 32 bytes. With 3
// entries of 32 bytes the bodies start at 32 + 96 = 128.
constexpr std::size_t kHeaderSize = 4 + 4 + 8 + 8 + 4 + 4;
constexpr std::size_t kEntrySize = 6 * 4 + 8;
constexpr std::uint32_t kCompressedFlag = 1;
// A body larger than this is not a cell.
constexpr std::uint32_t kLargestBody = 256u << 20;

// Lowest byte first whatever the host's own order: 0x01020304 is appended as 04 03 02 01.
void putU32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char(value >> (8 * i));
}

void putU64(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out += char(value >> (8 * i));
}

std::uint32_t getU32(const unsigned char* p)
{
    // The bytes are widened before the shift; as a plain int, a high byte shifted by 24 could run
    // into the sign bit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t getU64(const unsigned char* p)
{
    return std::uint64_t(getU32(p)) | std::uint64_t(getU32(p + 4)) << 32;
}

// Repeats pread until the whole range is in, since one call may return less. It leaves the
// descriptor's file position alone, so several threads can share the descriptor.
bool preadAll(int fd, void* buffer, std::size_t size, std::uint64_t offset)
{
    auto* at = static_cast<char*>(buffer);
    while (size) {
        const ssize_t n = ::pread(fd, at, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the range did, which counts as a failure just like an
        // error.
        if (n <= 0)
            return false;
        at += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

// Writes at the descriptor's current position and moves it on, which is how make lays the bodies
// one behind the other.
bool writeAll(int fd, const std::string& bytes)
{
    const char* at = bytes.data();
    std::size_t size = bytes.size();
    while (size) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= std::size_t(n);
    }
    return true;
}

// The cell's answer body: compressed when that saves a sixteenth at least.
bool cellBody(const std::uint8_t* data, std::uint32_t size, std::string& body, bool& compressed)
{
    // The worst-case size, so that compress2 cannot run out of room. After the call, bound holds
    // the real length of the stream.
    uLongf bound = compressBound(uLong(size));
    body.resize(8 + bound);
    std::memcpy(&body[0], SharedByteBufferRef::kCompressedMagic, 4);
    for (int i = 0; i < 4; ++i)
        body[4 + i] = char(size >> (8 * i));
    if (compress2(reinterpret_cast<Bytef*>(&body[8]), &bound, data, uLong(size), Z_BEST_SPEED) != Z_OK)
        return false;
    // For 1600 bytes the limit is 1600 - 100 = 1500, so a stream of up to 1492 bytes plus the 8 in
    // front is kept. Below 16 bytes the division gives 0 and the limit is the size itself.
    compressed = 8 + std::uint64_t(bound) <= std::uint64_t(size) - size / 16;
    if (compressed)
        body.resize(8 + bound);
    else
        body.assign(reinterpret_cast<const char*>(data), size);
    return true;
}

} // namespace

CellBodyFile::~CellBodyFile()
{
    close();
}

// May be called repeatedly, also when nothing is open. It drops the entries with the descriptor
// because their offsets mean nothing without it.
void CellBodyFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_entries.clear();
}

std::string CellBodyFile::pathFor(const std::string& storePath)
{
    return storePath + "z";
}

std::string CellBodyFile::key(const std::string& channel, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    // The numbers come first and the name last, so a name with spaces or digits cannot produce
    // another cell's key: channel "a b" at 3, 5, level 2 gives "3 5 2 a b".
    return std::to_string(x) + ' ' + std::to_string(y) + ' ' + std::to_string(level) + ' ' + channel;
}

bool CellBodyFile::open(const std::string& storePath, const std::vector<Channel>& channels)
{
    close();
    m_made = false;
    struct stat info {};
    if (channels.empty() || ::stat(storePath.c_str(), &info) != 0)
        return false;
    const std::uint64_t storeSize = std::uint64_t(info.st_size);
    // Seconds and nanoseconds in one number, compared for equality in read: a store with any other
    // time, older or newer, does not match.
    const std::int64_t storeTime = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    const std::string path = pathFor(storePath);
    if (read(path, storeSize, storeTime, channels))
        return true;
    // A failed read can leave the descriptor open and part of the entries filled in; both go
    // before the file is made anew.
    close();
    if (!make(path, storeSize, storeTime, channels)) {
        close();
        return false;
    }
    m_made = true;
    return read(path, storeSize, storeTime, channels);
}

bool CellBodyFile::read(
    const std::string& path, std::uint64_t storeSize, std::int64_t storeTime, const std::vector<Channel>& channels)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || std::uint64_t(info.st_size) < kHeaderSize)
        return false;
    const std::uint64_t fileSize = std::uint64_t(info.st_size);
    unsigned char header[kHeaderSize];
    if (!preadAll(m_fd, header, kHeaderSize, 0) || std::memcmp(header, kMagic, 4) != 0
        || getU32(header + 4) != kVersion || getU64(header + 8) != storeSize
        || std::int64_t(getU64(header + 16)) != storeTime)
        return false;
    const std::uint32_t count = getU32(header + 24);
    // The count is checked against the room in the file before it sizes any memory, by division so
    // that nothing overflows. A file of 100 bytes has room for (100 - 32) / 32 = 2 entries.
    if (count > (fileSize - kHeaderSize) / kEntrySize)
        return false;
    const std::uint64_t bodiesStart = kHeaderSize + std::uint64_t(count) * kEntrySize;
    std::vector<unsigned char> table(std::size_t(count) * kEntrySize);
    if (count && !preadAll(m_fd, table.data(), table.size(), kHeaderSize))
        return false;
    // The table stores channel indexes while lookups use names. The pointers lead into channels
    // and are needed just during this call.
    std::unordered_map<std::uint32_t, const std::string*> names;
    for (const Channel& channel : channels)
        names[channel.index] = &channel.name;
    m_entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = table.data() + std::size_t(i) * kEntrySize;
        const auto name = names.find(getU32(e));
        const std::uint32_t flags = getU32(e + 16);
        const std::uint32_t size = getU32(e + 20);
        const std::uint64_t offset = getU64(e + 24);
        // One bad entry refuses the whole file, also when its channel is not among those passed
        // in. The offset is compared with the file size first, so that the unsigned subtraction
        // after it cannot wrap.
        if (name == names.end() || (flags & ~kCompressedFlag) || size > kLargestBody || offset < bodiesStart
            || offset > fileSize || size > fileSize - offset)
            return false;
        m_entries[key(*name->second, getU32(e + 4), getU32(e + 8), getU32(e + 12))]
            = Entry { offset, size, (flags & kCompressedFlag) != 0 };
    }
    return true;
}

bool CellBodyFile::make(
    const std::string& path, std::uint64_t storeSize, std::int64_t storeTime, const std::vector<Channel>& channels)
{
    // The cells first (their count sizes the table), then the bodies
    // streamed to the file one by one: only the table is held in memory.
    struct Cell {
        const Channel* channel;
        std::uint32_t x, y, level;
    };
    std::vector<Cell> cells;
    for (const Channel& channel : channels) {
        MultiChannelIO& store = *channel.store;
        const std::uint32_t levels = store.levelCount();
        const std::uint32_t total = levels + store.extraLevelCount();
        // Zero levels are refused before the subtraction could wrap, and more than 13 before the
        // shift could grow too wide. 13 levels give a side of 1 << 12 = 4096, the largest still
        // walked.
        if (levels == 0 || levels > 13 || (std::uint32_t(1) << (levels - 1)) > kLargestWalkedSide)
            return false;
        for (std::uint32_t level = 0; level < total; ++level) {
            // Extra levels keep the side of the pyramid's last level: with 3 levels and 2 extra
            // ones the sides are 1, 2, 4, 4, 4.
            const std::uint32_t side = std::uint32_t(1) << std::min(level, levels - 1);
            for (std::uint32_t y = 0; y < side; ++y)
                for (std::uint32_t x = 0; x < side; ++x)
                    if (store.hasCell(x, y, level))
                        cells.push_back(Cell { &channel, x, y, level });
        }
    }
    // Written beside, then renamed: a reader never sees half a file.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    // The process id in the name keeps two processes making the same store's file apart, and
    // O_TRUNC empties a leftover of that name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        logging::warning(logging::Important) << "MapServer: cannot write " << temporary << ": " << std::strerror(errno);
        return false;
    }
    // Room for an entry per cell found, passed over now and filled once the offsets and sizes are
    // known.
    const std::uint64_t bodiesStart = kHeaderSize + cells.size() * kEntrySize;
    bool written = ::lseek(fd, off_t(bodiesStart), SEEK_SET) == off_t(bodiesStart);
    std::string table;
    std::uint32_t count = 0;
    std::uint64_t offset = bodiesStart;
    std::string body;
    for (const Cell& cell : cells) {
        if (!written)
            break;
        MultiChannelIO& store = *cell.channel->store;
        std::uint32_t size = 0;
        std::uint8_t* data = store.readCell(cell.x, cell.y, cell.level, size);
        if (!data)
            continue;
        bool compressed = false;
        // The same size limit as in read, which would refuse the whole file over one larger body.
        // A cell skipped here has no entry, so the server falls back to the store for it.
        const bool ok = size != 0 && size <= kLargestBody && cellBody(data, size, body, compressed);
        // Given back before the result is looked at, so that a failed cell does not keep the
        // store's data. The body has its own copy by now.
        store.releaseCellData(cell.x, cell.y, cell.level, data);
        if (!ok)
            continue;
        // The order is the one read expects: channel at byte 0, x at 4, y at 8, level at 12, flags
        // at 16, size at 20, then the offset at 24.
        for (std::uint32_t value : { cell.channel->index, cell.x, cell.y, cell.level,
                 compressed ? kCompressedFlag : 0u, std::uint32_t(body.size()) })
            putU32(table, value);
        putU64(table, offset);
        written = writeAll(fd, body);
        offset += body.size();
        ++count;
    }
    // The table and, last, the header with the count of the cells written
    // (those that could not be read leave the end of the table unused).
    std::string head;
    head.append(kMagic, 4);
    putU32(head, kVersion);
    putU64(head, storeSize);
    putU64(head, std::uint64_t(storeTime));
    putU32(head, count);
    putU32(head, 0);
    head += table;
    // count is at most the number of cells found, so header and table end at or before bodiesStart
    // and cannot overwrite a body.
    written = written && ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size());
    // Closed also after a failed write, and its result counts, because a delayed write error may
    // show up just here.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        logging::warning(logging::Important) << "MapServer: cannot write " << path;
        std::remove(temporary.c_str());
        return false;
    }
    // Nothing on the log: the program's first line of output is its port.
    return true;
}

// compressed is set just on success; out may have been resized and partly filled when the read
// fails. Concurrent calls share the map and the descriptor without changing either.
bool CellBodyFile::body(const std::string& channel, std::uint32_t x, std::uint32_t y, std::uint32_t level,
    std::string& out, bool& compressed) const
{
    if (m_fd < 0)
        return false;
    const auto it = m_entries.find(key(channel, x, y, level));
    if (it == m_entries.end())
        return false;
    out.resize(it->second.size);
    if (it->second.size && !preadAll(m_fd, &out[0], it->second.size, it->second.offset))
        return false;
    compressed = it->second.compressed;
    return true;
}
