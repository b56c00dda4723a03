#include "net/DiskCacheThread.h"

#include "foundation/Log.h"
#include "net/DiskCache.h"
#include "net/DiskCacheLayout.h"
#include "net/FastCrc32.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <typeinfo>

namespace voskletNet {

namespace fs = std::filesystem;

namespace {

// The IEEE CRC-32 (that of config/Crc32.h), folded 16 bytes at a step:
// through a table or zlib it cost more than the read of a cached cell.
std::uint32_t checksumOf(const std::uint8_t* bytes, std::uint64_t size)
{
    return fastCrc32(0, bytes, std::size_t(size));
}

// Writes the bytes to a new file for the identifier (its folder made when
// missing); false when they are not all written (the caller removes what
// was left).
bool writeWholeFile(DiskCache& cache, const ResourceIdentifier& identifier, const std::uint8_t* bytes, std::uint64_t size)
{
    int fd = cache.openFile(identifier, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0 && errno == ENOENT) {
        const fs::path path = cache.filePath(identifier);
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        fd = cache.openFile(identifier, O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (fd < 0)
        return false;
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, std::size_t(std::min<std::uint64_t>(size - done, 1u << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::uint64_t(n);
    }
    const bool closed = ::close(fd) == 0;
    return closed && done == size;
}

// Deletes the folder when it exists and is empty; errors are only logged.
void removeFolderIfEmpty(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error) && fs::is_empty(folder, error) && !error)
        fs::remove(folder, error);
    if (error)
        logging::warning(logging::Normal)
            << "DiskCache: cannot remove folder " << folder.string() << ": " << error.message();
}

// Gives the busy mark of the task back however execute ends.
class BusyRelease {
public:
    BusyRelease(DiskCache& cache, ResourceIdentifier identifier)
        : m_cache(cache)
        , m_identifier(identifier)
    {
    }
    ~BusyRelease() { release(); }
    void release()
    {
        if (m_held)
            m_cache.manager().releaseBusy(m_identifier);
        m_held = false;
    }
    BusyRelease(const BusyRelease&) = delete;
    BusyRelease& operator=(const BusyRelease&) = delete;

private:
    DiskCache& m_cache;
    ResourceIdentifier m_identifier;
    bool m_held = true;
};

} // namespace

// ---- tasks ----

DiskCacheTaskRequest::DiskCacheTaskRequest(std::string type, std::string name, ResourceIdentifier identifier)
    : m_type(std::move(type))
    , m_name(std::move(name))
    , m_identifier(identifier)
{
}

void DiskCacheTaskRequest::reuse(const std::string& type, const std::string& name, ResourceIdentifier identifier)
{
    m_type = type;
    m_name = name;
    m_identifier = identifier;
}

void DiskCacheTaskRequest::execute(DiskCache& cache)
{
    BusyRelease busy(cache, m_identifier);
    // The entry's checksum and size come first (and the entry becomes the
    // most recently used): the size spares the read a question to the file
    // system, and an entry that fails below is removed all the same.
    std::uint64_t size = 0;
    const std::uint32_t expected = cache.touch(m_identifier, size);
    SharedByteBufferRef data;
    // The busy mark goes before a failure is reported, so that the fresh
    // copy the server sends is not turned away as a store under way.
    if (!cache.readFileOfSize(m_identifier, size, data)) {
        busy.release();
        cache.loadFailed(m_type, m_name);
        return;
    }
    if (data.size() != size || checksumOf(data.data(), data.size()) != expected) {
        logging::warning(logging::Important) << "Resource: " << m_type << ", " << m_name << ": "
                                             << " CRC error in disk cache.";
        busy.release();
        cache.loadFailed(m_type, m_name);
        return;
    }
    // The bytes are this task's alone: decoded where they lie.
    switch (cache.deliverOwned(m_type, m_name, std::move(data))) {
    case DiskCache::Delivery::Undecodable:
        // Damaged in a way the checksum cannot see (written so by an older
        // run): dropped and fetched again like a checksum failure.
        logging::warning(logging::Important) << "Resource: " << m_type << ", " << m_name << ": "
                                             << " undecodable body in disk cache.";
        busy.release();
        cache.loadFailed(m_type, m_name);
        return;
    case DiskCache::Delivery::Delivered:
    case DiskCache::Delivery::Refused:
        cache.changeDone();
        return;
    case DiskCache::Delivery::NoProtocol:
        return;
    }
}

DiskCacheTaskStore::DiskCacheTaskStore(
    ResourceIdentifier identifier, std::uint32_t value, SharedByteBufferRef data, std::uint32_t offset)
    : m_identifier(identifier)
    , m_value(value)
    , m_data(std::move(data))
    , m_offset(offset)
{
}

void DiskCacheTaskStore::execute(DiskCache& cache)
{
    BusyRelease busy(cache, m_identifier);
    const std::uint64_t size = m_offset <= m_data.size() ? std::uint64_t(m_data.size()) - m_offset : 0;
    if (!cache.manager().releaseReservation(m_identifier, size))
        return;
    if (!writeWholeFile(cache, m_identifier, m_data.data() + m_offset, size)) {
        const fs::path path = cache.filePath(m_identifier);
        std::error_code error;
        fs::remove(path, error);
        removeFolderIfEmpty(path.parent_path());
        return;
    }
    cache.manager().commitEntry(m_identifier, m_value, size, checksumOf(m_data.data() + m_offset, size));
    cache.changeDone();
}

DiskCacheTaskDelete::DiskCacheTaskDelete(ResourceIdentifier identifier)
    : m_identifier(identifier)
{
}

void DiskCacheTaskDelete::execute(DiskCache& cache)
{
    const fs::path path = cache.filePath(m_identifier);
    std::error_code error;
    fs::remove(path, error);
    if (error)
        logging::warning(logging::Normal) << "DiskCache: cannot delete " << path.string() << ": " << error.message();
    removeFolderIfEmpty(path.parent_path());
    cache.manager().forgetEntry(m_identifier);
    cache.changeDone();
}

// ---- thread ----

DiskCacheThread::DiskCacheThread(DiskCache& cache)
    : m_cache(cache)
{
}

DiskCacheThread::~DiskCacheThread()
{
    // The cache joins first; anything still queued is dropped unrun.
    stop();
    std::lock_guard<std::mutex> lock(m_queueMutex);
    for (DiskCacheTask* task : m_tasks)
        delete task;
    m_tasks.clear();
    for (DiskCacheTaskRequest* task : m_spareRequests)
        delete task;
    m_spareRequests.clear();
}

void DiskCacheThread::push(DiskCacheTask* task)
{
    {
        std::lock_guard<std::mutex> lock(m_countMutex);
        ++m_queued;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_tasks.push_back(task);
        wake = m_tasks.size() == 1;
    }
    if (wake)
        m_queueFilled.notify_one();
}

void DiskCacheThread::finished()
{
    std::lock_guard<std::mutex> lock(m_countMutex);
    ++m_completed;
    if (!m_waitTargets.empty() && m_completed >= *m_waitTargets.begin())
        m_countChanged.notify_all();
}

void DiskCacheThread::enqueueStore(
    ResourceIdentifier identifier, std::uint32_t value, SharedByteBufferRef data, std::uint32_t offset)
{
    push(new DiskCacheTaskStore(identifier, value, std::move(data), offset));
}

void DiskCacheThread::enqueueRequest(const std::string& type, const std::string& name, ResourceIdentifier identifier)
{
    DiskCacheTaskRequest* task = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (!m_spareRequests.empty()) {
            task = m_spareRequests.back();
            m_spareRequests.pop_back();
        }
    }
    if (task)
        task->reuse(type, name, identifier);
    else
        task = new DiskCacheTaskRequest(type, name, identifier);
    push(task);
}

void DiskCacheThread::enqueueDelete(ResourceIdentifier identifier)
{
    push(new DiskCacheTaskDelete(identifier));
}

void DiskCacheThread::enqueue(std::unique_ptr<DiskCacheTask> task)
{
    if (task)
        push(task.release());
}

void DiskCacheThread::requestStop()
{
    m_stop = true;
    // An empty entry wakes an idle thread at once; it queues behind every
    // task, so those still run first.
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_tasks.push_back(nullptr);
    }
    m_queueFilled.notify_one();
}

bool DiskCacheThread::waitUntilIdle(float seconds)
{
    std::unique_lock<std::mutex> lock(m_countMutex);
    const std::uint64_t target = m_queued;
    const auto waiting = m_waitTargets.insert(target);
    const bool idle
        = m_countChanged.wait_for(lock, std::chrono::duration<float>(seconds), [&] { return m_completed >= target; });
    m_waitTargets.erase(waiting);
    return idle;
}

std::uint64_t DiskCacheThread::completedTasks() const
{
    std::lock_guard<std::mutex> lock(m_countMutex);
    return m_completed;
}

void DiskCacheThread::beforeRun()
{
    // Files of the layout that the index does not name were left by a run
    // that ended between writing them and saving the index: nothing will
    // ever read them, so they go.
    std::set<std::string> named;
    for (const DiskCacheManager::Entry& entry : m_cache.manager().queuedEntries())
        named.insert(entry.identifier.toMaskedHexString());
    const fs::path root = m_cache.root().empty() ? fs::path(".") : fs::path(m_cache.root());
    std::error_code error;
    std::size_t removed = 0;
    for (fs::directory_iterator folder(root, error), end; !error && folder != end; folder.increment(error)) {
        const std::string high = folder->path().filename().string();
        std::error_code kindError;
        if (!isDiskCacheLayoutName(high) || folder->is_symlink(kindError) || !folder->is_directory(kindError))
            continue;
        std::error_code inner;
        for (fs::directory_iterator file(folder->path(), inner), fileEnd; !inner && file != fileEnd;
             file.increment(inner)) {
            const std::string low = file->path().filename().string();
            std::error_code fileError;
            if (!isDiskCacheLayoutName(low) || !file->is_regular_file(fileError) || file->is_symlink(fileError))
                continue;
            if (named.count(high + "/" + low))
                continue;
            if (fs::remove(file->path(), fileError))
                ++removed;
        }
        removeFolderIfEmpty(folder->path());
    }
    if (removed)
        logging::warning(logging::Normal) << "DiskCache: removed " << removed << " files that the index does not name";
}

void DiskCacheThread::handBackSpares(std::vector<DiskCacheTaskRequest*>& done)
{
    if (done.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        while (!done.empty() && m_spareRequests.size() < kSpareRequests) {
            m_spareRequests.push_back(done.back());
            done.pop_back();
        }
    }
    for (DiskCacheTaskRequest* task : done)
        delete task;
    done.clear();
}

void DiskCacheThread::run()
{
    std::vector<DiskCacheTask*> batch;
    std::vector<DiskCacheTaskRequest*> done;
    for (;;) {
        handBackSpares(done);
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            if (m_tasks.empty()) {
                if (m_stop.load())
                    break;
                m_queueFilled.wait_for(lock, std::chrono::seconds(1));
                if (m_tasks.empty())
                    continue;
            }
            // The two buffers trade places, so that neither is reallocated
            // once both have grown to the largest batch.
            batch.swap(m_tasks);
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            DiskCacheTask* task = batch[i];
            if (!task)
                continue;
            try {
                task->execute(m_cache);
            } catch (const std::exception& error) {
                logging::error() << "DiskCache: task failed: " << error.what();
            } catch (...) {
                logging::error() << "DiskCache: task failed";
            }
            // Only the plain request task is reused, never a class made from it.
            if (typeid(*task) == typeid(DiskCacheTaskRequest))
                done.push_back(static_cast<DiskCacheTaskRequest*>(task));
            else
                delete task;
            finished();
            if (done.size() == kSparesHandedBack)
                handBackSpares(done);
        }
        batch.clear();
    }
    for (DiskCacheTaskRequest* task : done)
        delete task;
}

} // namespace voskletNet
