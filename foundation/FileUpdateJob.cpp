/*
 * Runs jobs when a file of a given name changes. addJob enters a job under its file names, and
 * notifyFileUpdated cuts a path to its last element and executes the jobs held under it.
 * removeJob, maskJobTypes and the destructor take out a job's entries before deleting it. One
 * registry at a time is the current one, and setInstance swaps it.
 */
#include "foundation/FileUpdateJob.h"

#include <atomic>
#include <utility>
#include <vector>

FileUpdateJob::~FileUpdateJob() = default;

namespace {

struct RegistryHolder {
    std::unique_ptr<FileUpdateJobRegistry> owned { new FileUpdateJobRegistry };
    // Initialised from owned, so it must stay declared after it.
    std::atomic<FileUpdateJobRegistry*> current { owned.get() };
};

RegistryHolder& holder()
{
    static RegistryHolder h;
    return h;
}

std::atomic<unsigned> nextJobTypeBit { 1 };

} // namespace

FileUpdateJobRegistry::FileUpdateJobRegistry() = default;

FileUpdateJobRegistry::~FileUpdateJobRegistry()
{
    // A job with several names has several entries; the set makes sure it is deleted once.
    std::set<FileUpdateJob*> owned;
    for (const auto& entry : m_jobs)
        owned.insert(entry.second);
    m_jobs.clear();
    for (FileUpdateJob* job : owned)
        delete job;
}

FileUpdateJobRegistry* FileUpdateJobRegistry::instance()
{
    return holder().current.load(std::memory_order_acquire);
}

void FileUpdateJobRegistry::setInstance(std::unique_ptr<FileUpdateJobRegistry> registry)
{
    if (!registry)
        registry.reset(new FileUpdateJobRegistry);
    RegistryHolder& h = holder();
    // The old registry lives until the end of this function, so its jobs are deleted only after
    // the new one is published.
    std::unique_ptr<FileUpdateJobRegistry> previous = std::move(h.owned);
    h.owned = std::move(registry);
    h.current.store(h.owned.get(), std::memory_order_release);
}

int FileUpdateJobRegistry::interfaceImageJobType()
{
    // Drawn once, on the first call, so the value depends on how many types were handed out
    // before.
    static const int type = nextJobType();
    return type;
}

int FileUpdateJobRegistry::nextJobType()
{
    unsigned bit = nextJobTypeBit.load();
    // The bit moves out of the word after the 32nd call and stays 0.
    while (!nextJobTypeBit.compare_exchange_weak(bit, bit << 1)) { }
    return static_cast<int>(bit);
}

bool FileUpdateJobRegistry::submitJob(FileUpdateJob*)
{
    return false;
}

void FileUpdateJobRegistry::postRemoveJob(FileUpdateJob*) { }

void FileUpdateJobRegistry::postFileUpdated(const std::string&) { }

void FileUpdateJobRegistry::postMaskJobTypes(int) { }

bool FileUpdateJobRegistry::addJob(FileUpdateJob* job)
{
    // A refused job is not stored and stays with the caller.
    if (!job || (job->jobType() & m_maskedJobTypes) != 0)
        return false;
    for (const std::string& name : job->fileNames())
        if (!name.empty())
            m_jobs.emplace(name, job); // after entries with an equal name
    return true;
}

void FileUpdateJobRegistry::notifyFileUpdated(const std::string& path)
{
    const std::string leaf = leafName(path);
    auto range = m_jobs.equal_range(leaf);
    // Works on a copy because execute may change m_jobs and invalidate its iterators.
    std::vector<FileUpdateJob*> toRun;
    for (auto it = range.first; it != range.second; ++it)
        toRun.push_back(it->second);
    for (FileUpdateJob* job : toRun) {
        // A job run before may have masked (and deleted) this one.
        bool stillRegistered = false;
        range = m_jobs.equal_range(leaf);
        for (auto it = range.first; it != range.second && !stillRegistered; ++it)
            stillRegistered = it->second == job;
        if (stillRegistered)
            job->execute(leaf);
    }
}

void FileUpdateJobRegistry::maskJobTypes(int bits)
{
    // Masks add up: 1 and then 4 gives 5, which drops jobs of type 1 or 4, keeps type 2 and makes
    // addJob refuse the masked types later.
    m_maskedJobTypes |= bits;
    std::set<FileUpdateJob*> doomed;
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if ((it->second->jobType() & m_maskedJobTypes) != 0) {
            doomed.insert(it->second);
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
    for (FileUpdateJob* job : doomed)
        delete job;
}

bool FileUpdateJobRegistry::removeJob(FileUpdateJob* job)
{
    bool held = false;
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        // The pointer is only compared, so one that is not held is left untouched and gives false.
        if (it->second == job) {
            held = true;
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
    if (held)
        delete job;
    return held;
}

std::string FileUpdateJobRegistry::leafName(const std::string& path)
{
    auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    if (path.empty())
        return std::string();
    // A trailing separator leaves no name: "a/b/" gives ".", while "//" gives "/".
    if (isSeparator(path.back())) {
        for (char c : path)
            if (!isSeparator(c))
                return ".";
        return "/";
    }
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
