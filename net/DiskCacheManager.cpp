#include "net/DiskCacheManager.h"

#include "config/INIFile.h"
#include "config/NetworkSettings.h"
#include "foundation/IStreamWrapper.h"
#include "foundation/Log.h"
#include "net/DiskCacheLayout.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace voskletNet {

namespace {

// Holds the manager's lock for a scope. Every hold is a few table look-ups
// (only an index save's layout and an eviction take longer), while the
// cache's users and its thread take it once or twice per resource each: a
// taker that found it held and slept was woken by a futex call that the
// holder paid on every release. A taker first tries again for a few
// microseconds at most, longer than nearly every hold, and only then sleeps.
class ManagerGuard {
public:
    explicit ManagerGuard(std::recursive_mutex& lock)
        : m_lock(lock)
    {
        for (int attempt = 0; attempt < 64; ++attempt) {
            if (m_lock.try_lock())
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        m_lock.lock();
    }
    ~ManagerGuard() { m_lock.unlock(); }
    ManagerGuard(const ManagerGuard&) = delete;
    ManagerGuard& operator=(const ManagerGuard&) = delete;

private:
    std::recursive_mutex& m_lock;
};

// Beyond this many megabytes the byte limit would not fit in 62 bits.
constexpr std::uint64_t kLargestMegabytes = 1ull << 42;
// No real index sums its blocks beyond this; a damaged one may.
constexpr std::uint64_t kLargestIndexTotal = 1ull << 63;

// Whether path is a regular file that begins with the index's magic (as
// isIndexFile, without a stream).
bool hasIndexMagic(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    unsigned char head[4] = {};
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::pread(fd, head, 4, 0) == 4;
    ::close(fd);
    const std::uint32_t magic = std::uint32_t(head[0]) | std::uint32_t(head[1]) << 8 | std::uint32_t(head[2]) << 16
        | std::uint32_t(head[3]) << 24;
    return read && magic == DiskCacheManager::kIndexMagic;
}

bool writeAll(int fd, const char* bytes, std::size_t size, off_t offset)
{
    while (size) {
        const ssize_t n = ::pwrite(fd, bytes, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

enum class WriteResult { Written, NotOpened, Short };

// Writes the index bytes (their magic still 0) to path, cuts the file to
// their length and then writes the magic over the first word, so that a
// write cut short never leaves a file that passes for an index. Without
// truncate the old bytes are overwritten in place (cheaper than freeing
// and allocating their blocks again).
WriteResult writeIndexBytes(const std::string& path, const std::string& bytes, bool truncate)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
    if (fd < 0)
        return WriteResult::NotOpened;
    unsigned char magic[4];
    for (int i = 0; i < 4; ++i)
        magic[i] = static_cast<unsigned char>(DiskCacheManager::kIndexMagic >> (8 * i));
    bool written = writeAll(fd, bytes.data(), bytes.size(), 0);
    written = written && ::ftruncate(fd, off_t(bytes.size())) == 0;
    written = written && writeAll(fd, reinterpret_cast<const char*>(magic), 4, 0);
    written = ::close(fd) == 0 && written;
    return written ? WriteResult::Written : WriteResult::Short;
}

std::uint64_t megabytesSetting()
{
    const INIFile& ini = INIFile::instance();
    if (!ini.hasKey(kNetworkDiskCacheMaxSizeKey))
        return kNetworkDiskCacheMaxSizeDefault;
    const std::string text = ini.getString(kNetworkDiskCacheMaxSizeKey);
    std::size_t at = 0;
    if (at < text.size() && text[at] == '+')
        ++at;
    std::uint64_t value = 0;
    bool large = false;
    const std::size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + std::uint64_t(text[at] - '0');
        if (value > kLargestMegabytes) {
            large = true;
            value = kLargestMegabytes;
        }
    }
    if (at == first || at != text.size()) {
        logging::warning(logging::Important) << kNetworkDiskCacheMaxSizeKey << ": '" << text
                                             << "' is not a whole number of megabytes; the disk cache takes "
                                             << kNetworkDiskCacheMaxSizeDefault << " MB";
        return kNetworkDiskCacheMaxSizeDefault;
    }
    if (large)
        logging::warning(logging::Important)
            << kNetworkDiskCacheMaxSizeKey << ": '" << text << "' is cut to " << kLargestMegabytes << " MB";
    return value;
}

int minimumLevelSetting()
{
    const INIFile& ini = INIFile::instance();
    return ini.hasKey(kNetworkDiskCacheMinLevelKey) ? ini.getInt(kNetworkDiskCacheMinLevelKey)
                                                    : kNetworkDiskCacheMinLevelDefault;
}

template <std::size_t N> std::uint64_t littleEndian(const std::array<unsigned char, N>& bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = N; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

std::uint32_t readIndexU32(binarystream::IStreamWrapper& in)
{
    std::array<unsigned char, 4> bytes;
    in.read(bytes);
    return std::uint32_t(littleEndian(bytes));
}

std::uint64_t readIndexU64(binarystream::IStreamWrapper& in)
{
    std::array<unsigned char, 8> bytes;
    in.read(bytes);
    return littleEndian(bytes);
}

// The low `count` bytes of value at `at`, least significant first; the
// position after them.
char* putLittle(char* at, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        *at++ = char(value >> (8 * i));
    return at;
}

// One index record (24 bytes, little-endian) at `at`; the position after it.
// Copied whole where the machine's order is the file's.
char* putRecord(char* at, std::uint32_t low, std::uint32_t high, std::uint64_t size, std::uint32_t value,
    std::uint32_t crc)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(at, &low, 4);
    std::memcpy(at + 4, &high, 4);
    std::memcpy(at + 8, &size, 8);
    std::memcpy(at + 16, &value, 4);
    std::memcpy(at + 20, &crc, 4);
    return at + 24;
#else
    at = putLittle(at, low, 4);
    at = putLittle(at, high, 4);
    at = putLittle(at, size, 8);
    at = putLittle(at, value, 4);
    return putLittle(at, crc, 4);
#endif
}

// Cells (bit 63) carry their level in bits 52 to 56.
bool evictableCell(std::uint64_t key, int minimumLevel)
{
    if ((key >> 63) == 0)
        return false;
    const int level = int((key >> 52) & 0x1F);
    return level >= minimumLevel;
}

} // namespace

std::uint64_t DiskCacheManager::blocks(std::uint64_t size)
{
    if (size % kBlockSize == 0)
        return size;
    if (size > UINT64_MAX - kBlockSize)
        return UINT64_MAX;
    return (size / kBlockSize + 1) * kBlockSize;
}

DiskCacheManager::DiskCacheManager(Owner& owner)
    : m_configuredMaximum(megabytesSetting() << 20)
    , m_maximum(m_configuredMaximum)
    , m_minimumLevel(minimumLevelSetting())
    , m_owner(owner)
{
}

DiskCacheManager::~DiskCacheManager() = default;

void DiskCacheManager::clear()
{
    ManagerGuard guard(m_lock);
    m_total = 0;
    m_entries.clear();
    m_queue.clear();
    m_queued = 0;
    m_busy.clear();
}

bool DiskCacheManager::hasEntry(ResourceIdentifier identifier) const
{
    ManagerGuard guard(m_lock);
    const std::uint64_t key = identifier.getIdentifier();
    if (m_pendingDeletion.count(key))
        return false;
    // A store under way counts: the tasks run in queue order, so a read
    // queued after it finds the file.
    return m_reserved.count(key) || m_entries.count(key);
}

bool DiskCacheManager::lookup(ResourceIdentifier identifier, std::uint32_t& value) const
{
    ManagerGuard guard(m_lock);
    const std::uint64_t key = identifier.getIdentifier();
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || m_pendingDeletion.count(key) || m_reserved.count(key))
        return false;
    value = it->second.entry.value;
    return true;
}

std::uint32_t DiskCacheManager::touch(ResourceIdentifier identifier)
{
    std::uint64_t size = 0;
    return touch(identifier, size);
}

std::uint32_t DiskCacheManager::touch(ResourceIdentifier identifier, std::uint64_t& size)
{
    ManagerGuard guard(m_lock);
    size = 0;
    const auto it = m_entries.find(identifier.getIdentifier());
    if (it == m_entries.end())
        return 0;
    size = it->second.entry.size;
    // cached -> cached, now the most recently used. An entry pending
    // deletion has no place on the queue and keeps none (a read queued
    // before its removal may still ask for its crc).
    Record& record = it->second;
    if (record.position && *record.position + 1 != m_queue.size()) {
        const std::array<char, kIndexEntrySize> bytes = m_queue[*record.position].bytes;
        unlinkSlot(record);
        appendSlot(record, bytes);
    }
    return record.entry.crc;
}

void DiskCacheManager::appendSlot(Record& record, const std::array<char, kIndexEntrySize>& bytes)
{
    if (m_queue.size() >= 2 * m_queued + 64) {
        std::size_t kept = 0;
        for (QueueSlot& slot : m_queue)
            if (slot.record) {
                slot.record->position = kept;
                m_queue[kept++] = slot;
            }
        m_queue.resize(kept);
    }
    m_queue.push_back(QueueSlot { &record, bytes });
    record.position = m_queue.size() - 1;
    ++m_queued;
}

void DiskCacheManager::unlinkSlot(Record& record)
{
    if (!record.position)
        return;
    m_queue[*record.position].record = nullptr;
    record.position.reset();
    --m_queued;
}

DiskCacheManager::ReadStart DiskCacheManager::beginRead(ResourceIdentifier identifier, std::uint32_t expected)
{
    ManagerGuard guard(m_lock);
    const std::uint64_t key = identifier.getIdentifier();
    const bool pending = m_pendingDeletion.count(key) != 0;
    const bool reserved = m_reserved.count(key) != 0;
    const auto it = m_entries.find(key);
    if (expected != 0 && it != m_entries.end() && !pending && !reserved && it->second.entry.value != expected)
        return ReadStart::Stale;
    if (pending || (!reserved && it == m_entries.end()))
        return ReadStart::Missing;
    ++m_busy[key];
    return ReadStart::Queued;
}

bool DiskCacheManager::isBusy(ResourceIdentifier identifier) const
{
    ManagerGuard guard(m_lock);
    return busy(identifier.getIdentifier());
}

bool DiskCacheManager::busy(std::uint64_t key) const
{
    return m_busy.count(key) != 0;
}

void DiskCacheManager::markBusy(ResourceIdentifier identifier)
{
    ManagerGuard guard(m_lock);
    ++m_busy[identifier.getIdentifier()];
}

void DiskCacheManager::releaseBusy(ResourceIdentifier identifier)
{
    ManagerGuard guard(m_lock);
    const auto it = m_busy.find(identifier.getIdentifier());
    if (it != m_busy.end() && --it->second == 0)
        m_busy.erase(it);
}

bool DiskCacheManager::reserveSpace(ResourceIdentifier identifier, std::uint64_t size)
{
    ManagerGuard guard(m_lock);
    const std::uint64_t key = identifier.getIdentifier();
    const std::uint64_t need = blocks(size);
    if (need > m_maximum)
        return false; // it can never fit
    if (m_total > m_maximum - need)
        freeSpace(m_maximum - need);
    // absent (or cached, being replaced) -> reserved: the blocks count from
    // now on, until the store task returns them.
    if (!m_reserved.insert(key).second)
        return false;
    m_total += need;
    return true;
}

bool DiskCacheManager::releaseReservation(ResourceIdentifier identifier, std::uint64_t size)
{
    ManagerGuard guard(m_lock);
    const std::uint64_t key = identifier.getIdentifier();
    const std::uint64_t held = blocks(size);
    // Every release answers one reservation, also one that beginRemoval
    // dropped meanwhile: its blocks are still counted until now.
    m_total = m_total >= held ? m_total - held : 0;
    // reserved -> absent; the store task then commits (-> cached) or, when
    // the reservation was dropped, writes nothing.
    return m_reserved.erase(key) != 0;
}

void DiskCacheManager::addEntry(const Entry& entry)
{
    ManagerGuard guard(m_lock);
    const std::uint64_t key = entry.identifier.getIdentifier();
    const std::uint64_t need = blocks(entry.size);
    if (m_total > m_maximum || need > m_maximum - m_total) {
        logging::warning(logging::Important)
            << "Bad state: need to free space in addEntry - disk space invariant not guaranteed";
        freeSpace(need > m_maximum ? 0 : m_maximum - need);
    }
    const auto inserted = m_entries.emplace(key, Record { entry, std::nullopt });
    if (!inserted.second)
        throw std::runtime_error("inconsistent state - resource cached again");
    // absent -> cached: on the queue as the most recently used, its blocks
    // counted.
    std::array<char, kIndexEntrySize> bytes;
    putRecord(bytes.data(), std::uint32_t(key) ^ ResourceIdentifier::lowMask(),
        std::uint32_t(key >> 32) ^ ResourceIdentifier::highMask(), entry.size, entry.value, entry.crc);
    appendSlot(inserted.first->second, bytes);
    m_total += need;
}

void DiskCacheManager::commitEntry(
    ResourceIdentifier identifier, std::uint32_t value, std::uint64_t size, std::uint32_t crc)
{
    addEntry(Entry { std::move(identifier), size, value, crc });
}

bool DiskCacheManager::beginRemoval(ResourceIdentifier identifier)
{
    ManagerGuard guard(m_lock);
    const std::uint64_t key = identifier.getIdentifier();
    // A store queued before the removal is no longer wanted: it finds no
    // reservation and writes nothing. (Its blocks are returned when it
    // runs.)
    m_reserved.erase(key);
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || m_pendingDeletion.count(key))
        return false; // nothing to delete, or a delete is queued already
    // cached -> pending deletion: off the queue, blocks no longer counted;
    // the caller queues the delete, whose forgetEntry ends it.
    m_pendingDeletion.insert(key);
    const std::uint64_t held = blocks(it->second.entry.size);
    m_total = m_total >= held ? m_total - held : 0;
    unlinkSlot(it->second);
    return true;
}

void DiskCacheManager::forgetEntry(ResourceIdentifier identifier)
{
    ManagerGuard guard(m_lock);
    const std::uint64_t key = identifier.getIdentifier();
    const bool pending = m_pendingDeletion.erase(key) != 0;
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    unlinkSlot(it->second);
    // pending deletion -> absent (blocks subtracted by beginRemoval), or
    // cached -> absent for a file deleted without a removal.
    if (!pending) {
        const std::uint64_t held = blocks(it->second.entry.size);
        m_total = m_total >= held ? m_total - held : 0;
    }
    m_entries.erase(it);
}

void DiskCacheManager::freeSpace(std::uint64_t target)
{
    ManagerGuard guard(m_lock);
    if (m_total <= target)
        return;
    // By position: the owner's remove empties the slot (nothing here
    // appends or squeezes the queue meanwhile).
    for (std::size_t at = 0; at < m_queue.size(); ++at) {
        const Record* record = m_queue[at].record;
        if (!record)
            continue;
        const ResourceIdentifier identifier = record->entry.identifier;
        const std::uint64_t key = identifier.getIdentifier();
        if (!busy(key) && evictableCell(key, m_minimumLevel)) {
            m_owner.remove(identifier);
            if (m_total <= target)
                return;
        }
    }
    logging::warning(logging::Normal) << "cache dilemma: no entries in queue but above target size";
}

bool DiskCacheManager::isIndexFile(const std::string& path)
{
    try {
        binarystream::IStreamWrapper in(path);
        return readIndexU32(in) == kIndexMagic;
    } catch (const std::exception&) {
        return false;
    }
}

bool DiskCacheManager::loadIndex(const std::string& path)
{
    ManagerGuard guard(m_lock);
    return loadIndexLocked(path);
}

bool DiskCacheManager::loadIndexLocked(const std::string& path)
{
    clear();
    std::uint64_t maximum = 0;
    std::vector<Entry> entries;
    try {
        // The whole file is read before anything of it is taken.
        binarystream::IStreamWrapper in(path);
        if (readIndexU32(in) != kIndexMagic)
            return false;
        maximum = readIndexU64(in);
        const std::uint32_t count = readIndexU32(in);
        std::set<std::uint64_t> seen;
        std::uint64_t sum = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t low = readIndexU32(in);
            const std::uint32_t high = readIndexU32(in);
            Entry entry;
            entry.size = readIndexU64(in);
            entry.value = readIndexU32(in);
            entry.crc = readIndexU32(in);
            entry.identifier = ResourceIdentifier(low, high, true);
            if (!seen.insert(entry.identifier.getIdentifier()).second)
                throw std::runtime_error("inconsistent state - resource cached again");
            const std::uint64_t held = blocks(entry.size);
            if (held > kLargestIndexTotal - sum)
                throw std::runtime_error("DiskCacheManager::loadIndex: entry sizes beyond any disk");
            sum += held;
            entries.push_back(std::move(entry));
        }
    } catch (const std::runtime_error& error) {
        logging::error() << error.what();
        return false;
    } catch (const std::exception&) {
        return false;
    }
    // The configured maximum holds whatever the index stores: a smaller
    // stored value (damaged bytes, or a smaller setting of an earlier run)
    // would otherwise be taken and saved again, and keep the cache small for
    // good; a larger one (a damaged or foreign index) cannot grow it beyond
    // the configuration. The user lowers it through the setting.
    static_cast<void>(maximum);
    m_maximum = m_configuredMaximum;
    try {
        for (const Entry& entry : entries)
            addEntry(entry);
    } catch (const std::runtime_error& error) {
        logging::error() << error.what();
        return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void DiskCacheManager::openIndex(const std::string& root)
{
    ManagerGuard guard(m_lock);
    const fs::path folder(root);
    if (loadIndexLocked((folder / kDiskCacheIndexName).string()))
        return;
    if (loadIndexLocked((folder / kDiskCacheIndexBackupName).string()))
        return;
    // Neither loads: start empty. The files that the lost index named are
    // unknown, so the cache's whole layout goes; nothing else in the root.
    removeDiskCacheLayout(root);
    if (!root.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error)
            logging::warning(logging::Important) << "Disk cache: cannot create " << root << ": " << error.message();
    }
}

void DiskCacheManager::saveIndex(const std::string& root)
{
    // The records are laid out in memory under the lock and written all at
    // once after it: a save costs the cache's users no file operation, and
    // the file is written in one call instead of five per record. One save
    // at a time (taken before the manager's lock, never inside it), so that
    // a later generation is never overwritten by an earlier one.
    std::lock_guard<std::mutex> saving(m_saveMutex);
    std::string& bytes = m_saveBytes;
    {
        ManagerGuard guard(m_lock);
        bytes.resize(kIndexHeaderSize + m_queued * kIndexEntrySize);
        char* at = &bytes[0];
        at = putLittle(at, 0, 4); // the magic comes last
        at = putLittle(at, m_maximum, 8);
        at = putLittle(at, m_queued, 4);
        for (const QueueSlot& slot : m_queue)
            if (slot.record) {
                std::memcpy(at, slot.bytes.data(), kIndexEntrySize);
                at += kIndexEntrySize;
            }
    }
    const fs::path current = fs::path(root) / kDiskCacheIndexName;
    const fs::path backup = fs::path(root) / kDiskCacheIndexBackupName;
    // Only a valid index becomes the backup: after a cut save the backup
    // keeps the last good generation.
    if (hasIndexMagic(current.string())) {
        // The new generation goes into the backup's file, whose generation
        // is the one to drop, and the two names are then swapped: the same
        // files as after a rename and a new file, without a file made and
        // one freed (with all its blocks) on every save.
        if (writeIndexBytes(backup.string(), bytes, false) == WriteResult::Written
            && ::renameat2(AT_FDCWD, backup.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) == 0)
            return;
        fs::remove(backup);
        fs::rename(current, backup);
    }
    switch (writeIndexBytes(current.string(), bytes, true)) {
    case WriteResult::Written:
        return;
    case WriteResult::NotOpened:
        throw std::runtime_error("OStreamWrapper: error opening file stream");
    case WriteResult::Short:
        throw std::runtime_error("OStreamWrapper::write: error during output");
    }
}

bool DiskCacheManager::trySaveIndex(const std::string& root) noexcept
{
    try {
        saveIndex(root);
        return true;
    } catch (const std::exception& error) {
        logging::error() << "Disk cache: cannot save the index in " << root << ": " << error.what();
    } catch (...) {
        logging::error() << "Disk cache: cannot save the index in " << root;
    }
    return false;
}

std::uint64_t DiskCacheManager::total() const
{
    ManagerGuard guard(m_lock);
    return m_total;
}

std::uint64_t DiskCacheManager::maximum() const
{
    ManagerGuard guard(m_lock);
    return m_maximum;
}

int DiskCacheManager::minimumEvictionLevel() const
{
    return m_minimumLevel;
}

bool DiskCacheManager::isReserved(ResourceIdentifier identifier) const
{
    ManagerGuard guard(m_lock);
    return m_reserved.count(identifier.getIdentifier()) != 0;
}

bool DiskCacheManager::isPendingDeletion(ResourceIdentifier identifier) const
{
    ManagerGuard guard(m_lock);
    return m_pendingDeletion.count(identifier.getIdentifier()) != 0;
}

std::size_t DiskCacheManager::entryCount() const
{
    ManagerGuard guard(m_lock);
    return m_entries.size();
}

bool DiskCacheManager::findEntry(ResourceIdentifier identifier, Entry& out) const
{
    ManagerGuard guard(m_lock);
    const auto it = m_entries.find(identifier.getIdentifier());
    if (it == m_entries.end())
        return false;
    out = it->second.entry;
    return true;
}

std::vector<DiskCacheManager::Entry> DiskCacheManager::queuedEntries() const
{
    ManagerGuard guard(m_lock);
    std::vector<Entry> entries;
    entries.reserve(m_queued);
    for (const QueueSlot& slot : m_queue)
        if (slot.record)
            entries.push_back(slot.record->entry);
    return entries;
}

} // namespace voskletNet
