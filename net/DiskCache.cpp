/*
 * Keeps the server's resources as files, hands them back to the client protocol, and writes the
 * persistent files the server sends. store, request and remove settle with the manager whether
 * work is needed and queue it for the cache's thread; results reach the protocol through the
 * deliver calls, failures through loadFailed. Separate mutexes guard the protocol link, the
 * version stores, the change count and the persistent names. The link's mutex is held while
 * resources are dispatched or requested, so code called from there must not take it again.
 */
#include "net/DiskCache.h"

#include "foundation/FileUpdateJob.h"
#include "foundation/Log.h"
#include "net/ChannelNames.h"
#include "net/ConnectionError.h"
#include "net/Packet.h"
#include "net/VoskletClientProtocol.h"
#include "terrain-support/VersionStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace voskletNet {

namespace fs = std::filesystem;

// ---- persistent handler ----

PersistentResourceHandler::PersistentResourceHandler(DiskCache& cache)
    : ResourceHandler("persistent_resource")
    , m_cache(&cache)
{
}

// Waits for a handle call in progress, which holds the same mutex while it uses the cache; later
// calls find null and write nothing.
void PersistentResourceHandler::releaseCache()
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_cache = nullptr;
}

// Returns true even when nothing is written, so a late or unordered file counts as handled. The
// wanted check comes before the path is built, because it also rejects names that would lead out
// of the persistents folder.
bool PersistentResourceHandler::handle(
    const std::string&, const std::string& identifier, const SharedByteBufferRef& data, std::uint32_t offset)
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (!m_cache) {
        logging::warning(logging::Normal)
            << "DiskCache: persistent resource '" << identifier << "' arrived after the cache was closed; not written";
        return true;
    }
    if (!m_cache->persistentWanted(identifier)) {
        logging::warning(logging::Important)
            << "DiskCache: persistent resource '" << identifier << "' was not ordered; not written";
        return true;
    }
    SharedByteBufferRef body = offset == 0 ? data : data.slice(offset, data.size() - offset);
    m_cache->createFile(body, m_cache->persistentPath(identifier));
    m_cache->writePersistentResourceList(identifier);
    return true;
}

// ---- construction ----

DiskCache::DiskCache(const std::string& root, const std::string& persistentsFolder)
    : m_root(root)
    , m_persistentsFolder(persistentsFolder)
    , m_thread(*this)
    , m_manager(*this)
    , m_persistentHandler(std::make_shared<PersistentResourceHandler>(*this))
{
    std::error_code error;
    if (!m_root.empty())
        fs::create_directories(m_root, error);
    if (error)
        logging::warning(logging::Important) << "DiskCache: cannot create " << m_root << ": " << error.message();
    m_manager.openIndex(m_root);
    // The held descriptor lets openFile name files relative to the root; O_PATH needs no read
    // permission on the folder. It is opened before the thread starts, since the thread's tasks
    // open files through it.
    if (!m_root.empty())
        m_rootFd = ::open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!m_thread.start(true))
        logging::error() << "DiskCache: the disk cache thread did not start";
}

// The order matters: the thread stops while the protocol is still linked, so queued reads can be
// delivered, and the index is saved after the last task has run.
DiskCache::~DiskCache()
{
    // A protocol that registered the persistent handler keeps it.
    m_persistentHandler->releaseCache();
    // Every queued store, read and delete runs before the thread ends.
    m_thread.stop();
    // A protocol still linked stops pointing at this cache once the queued
    // reads have reached it (and will not unlink it again from its own
    // destructor).
    VoskletClientProtocol* protocol = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_protocolMutex);
        protocol = m_pClientProtocol;
        m_pClientProtocol = nullptr;
    }
    // Called without m_protocolMutex, so the protocol can call setClientProtocol or clientProtocol
    // from here without a deadlock.
    if (protocol)
        protocol->forgetDiskCache(this);
    m_manager.trySaveIndex(m_root);
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

void DiskCache::setClientProtocol(VoskletClientProtocol* protocol)
{
    std::lock_guard<std::mutex> lock(m_protocolMutex);
    m_pClientProtocol = protocol;
}

VoskletClientProtocol* DiskCache::clientProtocol() const
{
    std::lock_guard<std::mutex> lock(m_protocolMutex);
    return m_pClientProtocol;
}

// ---- the protocol's side ----

void DiskCache::store(const std::string& type, const std::string& name, std::uint32_t value,
    const SharedByteBufferRef& data, std::uint32_t offset)
{
    const ResourceIdentifier identifier(type, name);
    // Value 0 is not stored; request uses 0 to mean that no version is expected. An offset equal
    // to the size passes and gives an empty body.
    if (identifier.isNull() || value == 0 || offset > data.size())
        return;
    // A store for a busy identifier is dropped, not queued behind the other work. The mark set
    // next must be released when no space can be reserved, or later stores of the identifier would
    // be dropped too.
    if (m_manager.isBusy(identifier))
        return;
    m_manager.markBusy(identifier);
    const std::uint64_t size = std::uint64_t(data.size()) - offset;
    if (m_manager.reserveSpace(identifier, size))
        m_thread.enqueueStore(identifier, value, data, offset);
    else
        m_manager.releaseBusy(identifier);
}

// True means that a read was queued and its result comes later; false means that the cache will
// not supply the resource, so the server has to be asked.
bool DiskCache::request(const std::string& type, const std::string& name)
{
    const ResourceIdentifier identifier(type, name);
    if (identifier.isNull())
        return false;
    // The version the cell must have been stored with (its version + 1), when
    // the channel's version store knows the cell; 0 when nothing is expected.
    std::uint32_t expected = 0;
    if (identifier.isCellRequest()) {
        std::uint32_t x = 0, y = 0, level = 0, channel = 0;
        identifier.getCellRequestData(x, y, level, channel);
        std::lock_guard<std::mutex> lock(m_versionMutex);
        auto it = m_versionStores.find(std::int64_t(channel));
        std::uint16_t version = 0;
        // Version 7 makes expected 8. The sum has 32 bits, so version 65535 gives 65536 and not 0,
        // which would switch the check off.
        if (it != m_versionStores.end() && it->second && it->second->version(x, y, level, version))
            expected = std::uint32_t(version) + 1u;
    }
    // One taking of the manager's lock per request: the cache's thread takes
    // it for every read it finishes.
    switch (m_manager.beginRead(identifier, expected)) {
    case DiskCacheManager::ReadStart::Queued:
        m_thread.enqueueRequest(type, name, identifier);
        return true;
    case DiskCacheManager::ReadStart::Stale:
        remove(identifier);
        return false;
    case DiskCacheManager::ReadStart::Missing:
        return false;
    }
    return false;
}

void DiskCache::remove(const ResourceIdentifier& identifier)
{
    if (m_manager.beginRemoval(identifier))
        m_thread.enqueueDelete(identifier);
}

void DiskCache::removeByName(const std::string& type, const std::string& name)
{
    const ResourceIdentifier identifier(type, name);
    if (!identifier.isNull())
        remove(identifier);
}

bool DiskCache::hasEntry(const ResourceIdentifier& identifier) const
{
    return !identifier.isNull() && m_manager.hasEntry(identifier);
}

bool DiskCache::lookup(const ResourceIdentifier& identifier, std::uint32_t& value) const
{
    return !identifier.isNull() && m_manager.lookup(identifier, value);
}

bool DiskCache::readFile(const ResourceIdentifier& identifier, SharedByteBufferRef& data) const
{
    if (identifier.isNull())
        return false;
    const int fd = openFile(identifier, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || std::uint64_t(info.st_size) > std::numeric_limits<std::uint32_t>::max()) {
        ::close(fd);
        return false;
    }
    const std::uint32_t size = std::uint32_t(info.st_size);
    if (!data)
        data = SharedByteBufferRef::create(0);
    data.resize(size);
    std::uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::uint32_t(n);
    }
    ::close(fd);
    // A short read shows as a checksum failure.
    data.resize(done);
    return true;
}

// Reads without asking for the file's size: the buffer has one byte more than expected, so a
// longer file shows. With size 100, room is 101; a 100-byte file leaves data at 100 bytes, a
// 5000-byte one at 101. A shorter file also returns true, so the caller must compare data.size()
// with size.
bool DiskCache::readFileOfSize(const ResourceIdentifier& identifier, std::uint64_t size, SharedByteBufferRef& data) const
{
    // The limit itself is refused too, because size + 1 must still fit in 32 bits.
    if (identifier.isNull() || size >= std::numeric_limits<std::uint32_t>::max())
        return false;
    // The access time of a cached file is never looked at: keeping it
    // spared every read a clock reading and a check of the inode's times.
    int fd = -1;
    if (m_readsWithoutAccessTime.load(std::memory_order_relaxed)) {
        fd = openFile(identifier, O_RDONLY | O_NOATIME);
        // Linux refuses O_NOATIME with EPERM when the process neither owns the file nor has the
        // privilege. The switch then goes off for later reads too, which spares them a failing
        // open. Relaxed order is enough, since a thread that sees the old value merely repeats
        // this fallback.
        if (fd < 0 && errno == EPERM) {
            m_readsWithoutAccessTime.store(false, std::memory_order_relaxed);
            fd = openFile(identifier, O_RDONLY);
        }
    } else {
        fd = openFile(identifier, O_RDONLY);
    }
    if (fd < 0)
        return false;
    const std::uint32_t room = std::uint32_t(size) + 1;
    if (!data)
        data = SharedByteBufferRef::create(room);
    else
        data.resize(room);
    std::uint32_t done = 0;
    bool failed = false;
    while (done < room) {
        const ssize_t n = ::read(fd, data.data() + done, room - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true; // a folder in the file's place, or an I/O error
        if (n <= 0)
            break;
        done += std::uint32_t(n);
    }
    ::close(fd);
    data.resize(done);
    return !failed;
}

void DiskCache::setVersionStore(const std::string& channel, std::shared_ptr<VersionStore> store)
{
    // Stores are kept under the channel's number because request gets that number, not the name,
    // from a cell's identifier. A null store makes request expect no version for the channel.
    const std::int64_t index = ChannelNameTable::instance().indexOf(channel);
    std::lock_guard<std::mutex> lock(m_versionMutex);
    m_versionStores[index] = std::move(store);
}

// ---- the tasks' side ----

std::string DiskCache::filePath(const ResourceIdentifier& identifier) const
{
    const std::string relative = identifier.toMaskedHexString();
    if (m_root.empty())
        return relative;
    if (m_root.back() == '/')
        return m_root + relative;
    return m_root + "/" + relative;
}

int DiskCache::openFile(const ResourceIdentifier& identifier, int flags) const
{
    flags |= O_CLOEXEC;
    // The full path is tried only when the file is missing under the descriptor, which stays with
    // the folder opened at construction even if another has taken its place. Other errors return
    // at once, so that readFileOfSize can see EPERM. The mode 0644 counts only with flags that
    // create a file.
    if (m_rootFd >= 0) {
        const int fd = ::openat(m_rootFd, identifier.toMaskedHexString().c_str(), flags, 0644);
        if (fd >= 0 || errno != ENOENT)
            return fd;
    }
    return ::open(filePath(identifier).c_str(), flags, 0644);
}

std::uint32_t DiskCache::touch(const ResourceIdentifier& identifier, std::uint64_t& size)
{
    return m_manager.touch(identifier, size);
}

bool DiskCache::deliver(const std::string& type, const std::string& name, const SharedByteBufferRef& data)
{
    return deliverChecked(type, name, data) == Delivery::Delivered;
}

// Dispatches the very reference it gave to the decoder, whereas deliverChecked dispatches the body
// the decoder returns. The mutex stays locked through the dispatch, so the protocol cannot be
// unlinked midway; a handler must not call clientProtocol, setClientProtocol or requestOnDemand on
// this thread.
DiskCache::Delivery DiskCache::deliverOwned(const std::string& type, const std::string& name, SharedByteBufferRef data)
{
    std::lock_guard<std::mutex> lock(m_protocolMutex);
    if (!m_pClientProtocol) {
        logging::warning(logging::Verbose) << "WARNING: DiskCache::deliver called with no m_pClientProtocol set";
        return Delivery::NoProtocol;
    }
    try {
        m_pClientProtocol->decodeOwnedResourceBody(data, type, name);
    } catch (const ConnectionError&) {
        return Delivery::Undecodable;
    }
    return m_pClientProtocol->dispatchDecodedResource(type, name, data) ? Delivery::Delivered : Delivery::Refused;
}

DiskCache::Delivery DiskCache::deliverChecked(
    const std::string& type, const std::string& name, const SharedByteBufferRef& data)
{
    std::lock_guard<std::mutex> lock(m_protocolMutex);
    if (!m_pClientProtocol) {
        logging::warning(logging::Verbose) << "WARNING: DiskCache::deliver called with no m_pClientProtocol set";
        return Delivery::NoProtocol;
    }
    ReceivedResource resource;
    resource.type = type;
    resource.identifier = name;
    resource.data = data;
    resource.dataOffset = 0;
    // Decoded once: the handler gets this body.
    SharedByteBufferRef body;
    try {
        body = m_pClientProtocol->decodeResourceBody(resource);
    } catch (const ConnectionError&) {
        return Delivery::Undecodable;
    }
    return m_pClientProtocol->dispatchDecodedResource(type, name, body) ? Delivery::Delivered : Delivery::Refused;
}

void DiskCache::loadFailed(const std::string& type, const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_protocolMutex);
    if (!m_pClientProtocol) {
        logging::warning(logging::Verbose) << "WARNING: DiskCache::loadFailed called with no m_pClientProtocol set";
        // The damaged or missing copy still goes.
        removeByName(type, name);
        return;
    }
    removeByName(type, name);
    // Pending deletion now: the cache declines and the server is asked.
    m_pClientProtocol->requestResource(type, name, true);
}

// Saves the index at each multiple of 64 changes, which limits what an abrupt end can lose. The
// save runs after the mutex is released, so other threads can go on counting.
void DiskCache::changeDone()
{
    bool save = false;
    {
        std::lock_guard<std::mutex> lock(m_changeMutex);
        ++m_changeCount;
        save = m_changeCount % 64 == 0;
    }
    if (save)
        m_manager.trySaveIndex(m_root);
}

// ---- persistent files ----

bool DiskCache::createFile(const SharedByteBufferRef& data, const std::string& path)
{
    std::error_code error;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, error);
    {
        // The enclosing block closes the stream before the update is posted, so that whoever reads
        // the file then does not find it half written.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) {
            logging::warning(logging::Important) << "Unable to create File: " << path;
            return false;
        }
        if (data.size())
            out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        if (!out.flush()) {
            logging::warning(logging::Important) << "Unable to create File: " << path;
            return false;
        }
    }
    FileUpdateJobRegistry::instance()->postFileUpdated(path);
    return true;
}

std::string DiskCache::persistentPath(const std::string& name) const
{
    if (m_persistentsFolder.empty())
        return name;
    if (m_persistentsFolder.back() == '/')
        return m_persistentsFolder + name;
    return m_persistentsFolder + "/" + name;
}

} // namespace voskletNet

namespace voskletNet {

bool DiskCache::isSafePersistentName(const std::string& name)
{
    if (name.empty() || name == ".persistent" || name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false; // a drive letter
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

void DiskCache::addOptionalPersistent(const PersistentResourceList::Entry& entry)
{
    if (!isSafePersistentName(entry.name)) {
        logging::warning(logging::Important) << "DiskCache: refusing persistent resource name '" << entry.name << "'";
        return;
    }
    std::lock_guard<std::mutex> lock(m_persistentLock);
    m_optionalPersistents[entry.name] = entry;
}

// Matches by the last part of the path: /data/sky.dat looks for sky.dat. A found entry moves from
// the optional ones to the ordered ones, so a second call for the name returns false unless it is
// added again. The callback runs later, in writePersistentResourceList.
bool DiskCache::requestOnDemand(
    const std::string& path, float number, std::function<void(const OnDemandRequest&)> callback)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    {
        std::lock_guard<std::mutex> lock(m_persistentLock);
        auto it = m_optionalPersistents.find(name);
        if (it == m_optionalPersistents.end())
            return false;
        OnDemandRequest request;
        request.path = path;
        request.number = number;
        request.entry = it->second;
        request.callback = std::move(callback);
        m_optionalPersistents.erase(it);
        m_onDemandRequests[name] = std::move(request);
    }
    // The order is recorded before the request goes out, because the answer may come on another
    // thread and persistentWanted must find it. m_persistentLock is already released, so the two
    // locks are not nested here.
    std::lock_guard<std::mutex> lock(m_protocolMutex);
    if (m_pClientProtocol)
        m_pClientProtocol->requestResource("persistent_resource", name, false);
    return true;
}

bool DiskCache::persistentWanted(const std::string& name) const
{
    if (!isSafePersistentName(name))
        return false;
    std::lock_guard<std::mutex> lock(m_persistentLock);
    return m_onDemandRequests.count(name) != 0 || m_serverListNames.count(name) != 0;
}

// Completes an on-demand order; a name wanted only through the server's list returns early. The
// callback runs with m_persistentLock held, so it must not call requestOnDemand, persistentWanted
// or addOptionalPersistent.
void DiskCache::writePersistentResourceList(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_persistentLock);
    auto it = m_onDemandRequests.find(name);
    if (it == m_onDemandRequests.end())
        return;
    if (it->second.callback)
        it->second.callback(it->second);
    const std::string listPath = persistentPath(".persistent");
    PersistentResourceList list;
    if (list.tryLoadFile(listPath)) {
        list.setEntry(it->second.entry);
        try {
            list.saveFile(listPath);
        } catch (const std::exception&) {
            logging::error() << "error writing new persistent resource list";
        }
    }
    // Erased last, because the callback and the list entry both read the request through this
    // iterator.
    m_onDemandRequests.erase(it);
}

} // namespace voskletNet
