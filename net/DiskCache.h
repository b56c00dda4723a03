#pragma once
// The client's disk cache as the rest of the program sees it: one per
// client protocol. The protocol asks it before sending a request whether
// the resource can be answered from disk, and hands it every received
// resource to keep. Every file access runs as a task on the cache's own
// thread (DiskCacheThread); the bookkeeping is the DiskCacheManager's.
//
// Two folders: the cache root (one file per cached resource, named by the
// masked key as "hhhhhhhh/llllllll", and the index files) and the
// persistents folder (whole files the server publishes, mirrored by the
// local list ".persistent").
//
// The value of a resource is the number the server sends with it: 0 means
// "do not cache"; for a cell of a channel with a version store it is the
// cell's version plus 1, and a cached cell whose value differs from that is
// dropped and fetched again.
//
// Threads: store and request run on the protocol's threads, the task
// callbacks (deliver, loadFailed, changeDone) on the cache's thread. The
// manager's lock comes before the task queue's lock. The protocol link has
// its own lock, held while a delivery runs, so that unlinking the protocol
// waits for a delivery under way.

#include "net/DiskCacheManager.h"
#include "net/DiskCacheThread.h"
#include "net/DiskCacheTypes.h"
#include "net/PersistentResourceList.h"
#include "net/ResourceHandler.h"
#include "terrain-support/SharedByteBuffer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <set>
#include <string>

class VersionStore;

namespace voskletNet {

class DiskCache;
class VoskletClientProtocol;

// Takes every "persistent_resource" answer once a synchronisation has
// registered it: writes the file and completes an on-demand order. The
// protocol shares it and may outlive the cache (its dispatch thread can be
// telling its handlers while the window closes the cache): the cache lets go
// of it first, after which answers are dropped.
class PersistentResourceHandler : public ResourceHandler {
public:
    explicit PersistentResourceHandler(DiskCache& cache);
    bool accepts(const std::string&) const override { return true; }
    bool handle(const std::string& type, const std::string& identifier, const SharedByteBufferRef& data,
        std::uint32_t offset) override;
    // Waits for an answer being written, then drops every later one.
    void releaseCache();

private:
    std::mutex m_cacheMutex;
    DiskCache* m_cache;
};

class DiskCache : public DiskCacheTypes, public DiskCacheManager::Owner {
public:
    // An optional persistent file asked for and not yet arrived.
    struct OnDemandRequest {
        std::string path;
        float number = 0.0f;
        PersistentResourceList::Entry entry;
        std::function<void(const OnDemandRequest&)> callback;
    };
    // Progress of synchronizePersistents.
    struct Progress {
        std::uint32_t state = 0;
        std::uint32_t doneCount = 0;
        std::uint32_t totalCount = 0;
        std::uint32_t doneBytes = 0;
        std::uint32_t totalBytes = 0;
    };

    // Creates the root, opens its index and starts the thread.
    DiskCache(const std::string& root, const std::string& persistentsFolder);
    // Runs every queued task, then saves the index (a failure is logged).
    ~DiskCache() override;
    DiskCache(const DiskCache&) = delete;
    DiskCache& operator=(const DiskCache&) = delete;

    // The protocol that receives deliveries; set by the protocol itself.
    // Unlinking waits for a delivery under way.
    void setClientProtocol(VoskletClientProtocol* protocol);
    VoskletClientProtocol* clientProtocol() const;

    // ---- used by the protocol ----
    // Keeps the payload data[offset..] unless value is 0 or a task for the
    // resource is under way.
    void store(const std::string& type, const std::string& name, std::uint32_t value, const SharedByteBufferRef& data,
        std::uint32_t offset);
    // True when the resource will be delivered from disk (later, on the
    // cache's thread); false when the server must be asked.
    bool request(const std::string& type, const std::string& name);
    void remove(const ResourceIdentifier& identifier) override;
    void removeByName(const std::string& type, const std::string& name);
    bool hasEntry(const ResourceIdentifier& identifier) const;
    bool lookup(const ResourceIdentifier& identifier, std::uint32_t& value) const;
    // The identifier's whole file; false when it is missing, no regular
    // file or too large for a buffer.
    bool readFile(const ResourceIdentifier& identifier, SharedByteBufferRef& data) const;
    // The identifier's file when the index gives its size: read without
    // asking the file system for it, up to one byte beyond, so that a file
    // longer or shorter than the index says comes back with another length
    // (and fails its checksum). False when it cannot be opened or read.
    bool readFileOfSize(const ResourceIdentifier& identifier, std::uint64_t size, SharedByteBufferRef& data) const;
    // Replaces the channel's version store; an unknown channel name throws
    // as the channel table does.
    void setVersionStore(const std::string& channel, std::shared_ptr<VersionStore> store);

    // ---- used by the tasks, on the cache's thread ----
    std::string filePath(const ResourceIdentifier& identifier) const;
    // Opens the identifier's file (flags as open's; created files get mode
    // 0644) relative to the root folder, which the cache holds open: no walk
    // of the root's own path per file. When that finds nothing (the root
    // folder was replaced meanwhile) the file's whole path is opened. -1,
    // with errno, on failure.
    int openFile(const ResourceIdentifier& identifier, int flags) const;
    // Marks the entry most recently used; its crc and size (both 0 when
    // there is no cached entry).
    std::uint32_t touch(const ResourceIdentifier& identifier, std::uint64_t& size);
    // False when no protocol is linked or the body does not decode.
    bool deliver(const std::string& type, const std::string& name, const SharedByteBufferRef& data);
    // Like deliver, and tells the two failures apart.
    enum class Delivery { Delivered, Refused, NoProtocol, Undecodable };
    Delivery deliverChecked(const std::string& type, const std::string& name, const SharedByteBufferRef& data);
    // deliverChecked for bytes that nothing else holds (a file the task has
    // just read): decoded in their own buffer, without a copy.
    Delivery deliverOwned(const std::string& type, const std::string& name, SharedByteBufferRef data);
    void loadFailed(const std::string& type, const std::string& name);
    // Counts a completed change; every 64th saves the index.
    void changeDone();
    DiskCacheManager& manager() { return m_manager; }
    const DiskCacheManager& manager() const { return m_manager; }
    DiskCacheThread& thread() { return m_thread; }
    const std::string& root() const { return m_root; }

    // ---- persistent files ----
    // Writes the whole buffer to path (folders created) and tells the
    // file-update registry; false, with a level-1 warning, when the file
    // cannot be created.
    bool createFile(const SharedByteBufferRef& data, const std::string& path);
    std::string persistentPath(const std::string& name) const;
    const std::string& persistentsFolder() const { return m_persistentsFolder; }
    // A server name that stays inside the persistents folder: relative, no
    // empty, "." or ".." part (either slash), not the local list itself.
    static bool isSafePersistentName(const std::string& name);

    // Records an optional file of the server's list that may be fetched on
    // demand (a synchronisation does this for every optional file that is
    // not on disk).
    void addOptionalPersistent(const PersistentResourceList::Entry& entry);
    // For the icon textures: true when the file (found by the last component
    // of path) is an optional persistent file; it is then ordered from the
    // server and callback runs once it has arrived and was written.
    bool requestOnDemand(const std::string& path, float number, std::function<void(const OnDemandRequest&)> callback);
    // Whether a "persistent_resource" answer of this name may be written:
    // ordered on demand or named in the server's last list, and safe.
    bool persistentWanted(const std::string& name) const;
    // An on-demand file has arrived and was written: its requester is told
    // and it is added to the local list.
    void writePersistentResourceList(const std::string& name);
    PersistentResourceHandler& persistentHandler() { return *m_persistentHandler; }

    // Mirrors the server's persistent files in the persistents folder: the
    // server's list (filtered by its ".conf"), files the server no longer
    // lists deleted, changed or unlisted ones fetched with the protocol's
    // blocking requests, optional ones only recorded for requestOnDemand.
    // Registers the persistent handler with the protocol at the end. False
    // when a step fails (its name is kept for noteResult); a ConnectionError
    // passes to the caller, with detail set on a reset (14) or time-out
    // (200) that noteResult reports; any other error ends the
    // synchronisation with an error line and false.
    using ProgressCallback = std::function<void(const Progress&)>;
    bool synchronizePersistents(float listTimeout, float resourceTimeout, const ProgressCallback& progress);
    // The report flag of a step's result: true on success, and on a failure
    // whose step differs from the last failed one (which it then becomes).
    bool noteResult(bool success, const std::string& name);

    // Waits (at most seconds) until every task queued so far has run.
    bool waitUntilIdle(float seconds) { return m_thread.waitUntilIdle(seconds); }

private:
    std::string m_root;
    // The root folder, held open from the start of the thread to its end;
    // -1 when the cache works in the current folder or the root could not
    // be opened.
    int m_rootFd = -1;
    // Cleared once the system refuses reads without access-time updates
    // (files of another owner): the reads then open plainly.
    mutable std::atomic<bool> m_readsWithoutAccessTime { true };
    std::string m_persistentsFolder;
    mutable std::mutex m_protocolMutex;
    VoskletClientProtocol* m_pClientProtocol = nullptr;
    DiskCacheThread m_thread;
    DiskCacheManager m_manager;
    std::mutex m_changeMutex;
    std::uint32_t m_changeCount = 0;
    mutable std::mutex m_versionMutex;
    std::map<std::int64_t, std::shared_ptr<VersionStore>> m_versionStores;
    mutable std::mutex m_persistentLock;
    std::map<std::string, PersistentResourceList::Entry> m_optionalPersistents;
    std::map<std::string, OnDemandRequest> m_onDemandRequests;
    std::set<std::string> m_serverListNames;
    std::shared_ptr<PersistentResourceHandler> m_persistentHandler;
    std::string m_lastFailedName;
};

} // namespace voskletNet
