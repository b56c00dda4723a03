#pragma once
// The disk cache's bookkeeping: which resources are cached (exact size, the
// value that came with them, the CRC-32 of their bytes), how much room the
// cache takes in whole 4096-byte blocks against its maximum, which resources
// have a space reservation for a store under way, which are removed but not
// yet deleted, which have a task under way; the least-recently-used queue,
// the eviction that keeps the cache below its maximum, and the index file
// that carries all this across runs.
//
// The manager never opens a resource file: the cache's tasks write, read and
// delete them and report back here. Eviction removes resources through the
// owner (the cache front), which calls beginRemoval and queues the delete.
//
// States of one identifier (busy, "a task is under way", is independent):
//   absent           unknown here
//   reserved         a store is queued; its blocks are counted
//   cached           an entry on the queue; its blocks are counted
//   pending deletion an entry off the queue whose delete has not run; its
//                    blocks are no longer counted
//
// Threads: every operation holds one recursive lock for its whole run (the
// owner's remove comes back into the manager on the same thread). Lock
// order: this lock before the cache's task-queue lock.
//
// Index file (little-endian): u32 magic 0xFA57F012 (written last), u64
// maximum, u32 count, then per entry in queue order (least recently used
// first) the masked low and high key words, u64 size, u32 value, u32 crc.

#include "net/DiskCacheTypes.h"
#include "net/ResourceIdentifier.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace voskletNet {

class DiskCacheManager : public DiskCacheTypes {
public:
    // The cache front that owns the manager.
    class Owner {
    public:
        virtual ~Owner() = default;
        // Drops the resource from the cache: beginRemoval here and, when
        // that is true, a queued delete of its file. It may change nothing
        // in the manager but the given identifier.
        virtual void remove(const ResourceIdentifier& identifier) = 0;
    };

    struct Entry {
        ResourceIdentifier identifier;
        std::uint64_t size = 0; // exact bytes of the file
        std::uint32_t value = 0; // as it came with the resource
        std::uint32_t crc = 0; // CRC-32 of the file's bytes
    };

    static constexpr std::uint32_t kIndexMagic = 0xFA57F012u;
    static constexpr std::uint64_t kBlockSize = 4096;
    static constexpr std::size_t kIndexHeaderSize = 16;
    static constexpr std::size_t kIndexEntrySize = 24;

    // The size rounded up to whole blocks (0 stays 0); a size that cannot
    // be rounded in 64 bits gives the largest 64-bit number, which no
    // maximum admits.
    static std::uint64_t blocks(std::uint64_t size);

    // Reads NETWORK/DISKCACHE_MAX_SIZE_IN_MB (default 100; a value that is
    // not a whole number of megabytes gives the default, one beyond 2^42 MB
    // is cut to that, each with a warning) and NETWORK/DISKCACHE_MIN_LEVEL
    // (default 6). Reads no file. The owner must outlive the manager.
    explicit DiskCacheManager(Owner& owner);
    virtual ~DiskCacheManager();
    DiskCacheManager(const DiskCacheManager&) = delete;
    DiskCacheManager& operator=(const DiskCacheManager&) = delete;

    // At start-up: "index.dat" of the root, else "index.bak"; when neither
    // loads, the index files and the cache's own folders and files are
    // removed (nothing else in the root) and the root is created.
    void openIndex(const std::string& root);
    // Replaces the bookkeeping with the file's; the file's maximum takes the
    // place of the current one when it is lower than the configured one
    // (never above it). False for a wrong magic and
    // for a file that cannot be read whole (error line with the reason) or
    // that holds an identifier twice ("inconsistent state - resource cached
    // again"): such a file is refused as a whole, nothing of it is kept and
    // the maximum stays as it was.
    bool loadIndex(const std::string& path);
    static bool isIndexFile(const std::string& path);
    // Moves a valid "index.dat" to "index.bak" and writes the queue to a new
    // "index.dat". Throws on failure (std::filesystem_error,
    // std::runtime_error of the stream wrappers); the bookkeeping is
    // unchanged.
    void saveIndex(const std::string& root);
    // saveIndex for callers that must go on (the cache's thread and its
    // destructor): a failure is written as an error line and answered false.
    bool trySaveIndex(const std::string& root) noexcept;
    // Empties entries, queue and busy and sets total to 0.
    void clear();

    // Present for a request: reserved or cached, and not pending deletion.
    bool hasEntry(ResourceIdentifier identifier) const;
    // Cached, neither reserved nor pending deletion: true with the value.
    bool lookup(ResourceIdentifier identifier, std::uint32_t& value) const;
    // The crc of a cached entry (made the most recently used when on the
    // queue); 0 for any other identifier.
    std::uint32_t touch(ResourceIdentifier identifier);
    // touch that also gives the entry's size (0 when there is none).
    std::uint32_t touch(ResourceIdentifier identifier, std::uint64_t& size);

    // The start of a request's read, under one taking of the lock: Stale
    // when expected is not 0 and the cached entry (as lookup sees it) holds
    // another value; otherwise Queued, with the identifier marked busy once,
    // when it is present for a request (as hasEntry sees it); else Missing.
    enum class ReadStart { Queued, Stale, Missing };
    ReadStart beginRead(ResourceIdentifier identifier, std::uint32_t expected);

    bool isBusy(ResourceIdentifier identifier) const;
    void markBusy(ResourceIdentifier identifier);
    void releaseBusy(ResourceIdentifier identifier);

    // False when the blocks of size exceed the maximum or the identifier is
    // reserved already; evicts to make room.
    bool reserveSpace(ResourceIdentifier identifier, std::uint64_t size);
    // Returns the blocks; true when the reservation was still there (the
    // store is still wanted).
    bool releaseReservation(ResourceIdentifier identifier, std::uint64_t size);

    // Throws std::runtime_error "inconsistent state - resource cached again"
    // for an identifier that is cached already (after any eviction).
    void addEntry(const Entry& entry);
    void commitEntry(ResourceIdentifier identifier, std::uint32_t value, std::uint64_t size, std::uint32_t crc);
    // True when a cached entry became pending deletion: the caller queues
    // the delete. A reservation of the identifier is dropped in any case, so
    // that a store queued before the removal writes nothing.
    bool beginRemoval(ResourceIdentifier identifier);
    // The file is gone: the entry and its pending-deletion mark go.
    void forgetEntry(ResourceIdentifier identifier);
    // Evicts cells of the minimum level or deeper, least recently used
    // first and never busy ones, until total is at most target.
    void freeSpace(std::uint64_t target);

    // For the front and for tests.
    std::uint64_t total() const;
    std::uint64_t maximum() const;
    int minimumEvictionLevel() const;
    bool isReserved(ResourceIdentifier identifier) const;
    bool isPendingDeletion(ResourceIdentifier identifier) const;
    // Cached entries, pending deletion included.
    std::size_t entryCount() const;
    bool findEntry(ResourceIdentifier identifier, Entry& out) const;
    // The entries on the queue, least recently used first.
    std::vector<Entry> queuedEntries() const;

private:
    // The queue is an array of slots in use order, least recently used
    // first: a use or a removal empties the entry's slot (a hole) and a use
    // appends a new one; the holes are squeezed out when they are as many
    // as the entries. Each slot points at its record (the map's nodes stay
    // where they are) and keeps the entry's index record as the file holds
    // it (an entry never changes once added), so that an index save copies
    // the slots in one sweep through contiguous memory.
    struct Record;
    struct QueueSlot {
        Record* record; // null: a hole
        std::array<char, kIndexEntrySize> bytes;
    };
    struct Record {
        Entry entry;
        std::optional<std::size_t> position; // its slot; none once removed
    };

    bool loadIndexLocked(const std::string& path);
    bool busy(std::uint64_t key) const;
    // Appends a slot for the record (squeezing out the holes first when
    // they are many) and makes it the record's position.
    void appendSlot(Record& record, const std::array<char, kIndexEntrySize>& bytes);
    // Empties the record's slot; its position becomes none.
    void unlinkSlot(Record& record);

    mutable std::recursive_mutex m_lock;
    // Held while the index files are written (not the lock above).
    std::mutex m_saveMutex;
    std::uint64_t m_total = 0;
    // The limit of the configuration, an upper bound for the stored one.
    const std::uint64_t m_configuredMaximum;
    std::uint64_t m_maximum = 0;
    int m_minimumLevel = 6;
    // By key (no order: the queue holds the order); looked up for every
    // record of every index save.
    std::unordered_map<std::uint64_t, Record> m_entries;
    std::vector<QueueSlot> m_queue;
    std::size_t m_queued = 0; // slots that are no holes
    // The tasks under way per key (a key stands once per task): a count
    // by key, so that a full task queue costs no scan per mark.
    std::unordered_map<std::uint64_t, std::uint32_t> m_busy;
    std::set<std::uint64_t> m_reserved;
    std::set<std::uint64_t> m_pendingDeletion;
    Owner& m_owner;
    // The bytes of the index being saved (under the save mutex), kept
    // between saves.
    std::string m_saveBytes;
};

} // namespace voskletNet
