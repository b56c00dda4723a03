#pragma once
// Jobs that re-apply a file when it changes on disk.
//
// A user-interface element that shows a file which may still be downloaded or
// replaced (an icon, a label picture) hands a FileUpdateJob to the current
// FileUpdateJobRegistry. Whoever finishes writing a file tells the registry,
// and every job registered under the file's leaf name runs again:
//
//   FileUpdateJobRegistry::instance()->postFileUpdated("/cache/icons/hut.png");
//
// Each kind of job takes one bit of nextJobType() during static
// initialisation; maskJobTypes() switches whole kinds off for good and
// deletes their jobs.
//
// Threads: submitJob(), postFileUpdated() and postMaskJobTypes() may be
// called from any thread. The base registry refuses or ignores them; the
// toolkit registry (FileUpdateJobRegistryQt) hands them to the GUI thread,
// where the bookkeeping operations addJob(), notifyFileUpdated() and
// maskJobTypes() run. The bookkeeping itself takes no lock.

#include <map>
#include <memory>
#include <set>
#include <string>

class FileUpdateJob {
public:
    explicit FileUpdateJob(int jobType)
        : m_jobType(jobType)
    {
    }
    FileUpdateJob(const FileUpdateJob&) = delete;
    FileUpdateJob& operator=(const FileUpdateJob&) = delete;
    virtual ~FileUpdateJob();

    // Re-applies the file; fileName is the leaf name that was updated.
    virtual void execute(const std::string& fileName) = 0;
    // The leaf names (no directories) of the files the job depends on.
    virtual std::set<std::string> fileNames() const = 0;
    // A single bit identifying the kind of job.
    virtual int jobType() const { return m_jobType; }

protected:
    int m_jobType;
};

class FileUpdateJobRegistry {
public:
    FileUpdateJobRegistry();
    FileUpdateJobRegistry(const FileUpdateJobRegistry&) = delete;
    FileUpdateJobRegistry& operator=(const FileUpdateJobRegistry&) = delete;
    // Deletes every job still held (each once).
    virtual ~FileUpdateJobRegistry();

    // The current registry; a plain base registry until setInstance().
    static FileUpdateJobRegistry* instance();
    // Destroys the current registry (and the jobs it holds) and makes the
    // given one current. Called once during start-up, before other threads
    // use the registry. A null registry installs a new base registry.
    static void setInstance(std::unique_ptr<FileUpdateJobRegistry> registry);
    // 1, 2, 4, ... one bit per call; 0 once all 32 bits are taken.
    static int nextJobType();
    // The one kind shared by the user interface's picture jobs (icons of
    // buttons and actions, label pictures), taken on first use.
    static int interfaceImageJobType();

    // ---- entry points for any thread --------------------------------------
    // True when the registry took the job (it owns it from then on). False
    // when it did not: the caller keeps the job and deletes it.
    virtual bool submitJob(FileUpdateJob* job);
    // Asks the registry to remove and delete a job it took; a job it does
    // not hold (any more) is left alone. The base registry holds none.
    virtual void postRemoveJob(FileUpdateJob* job);
    virtual void postFileUpdated(const std::string& path);
    virtual void postMaskJobTypes(int bits);

    // ---- bookkeeping, on the GUI thread -----------------------------------
    // Registers the job under each of its non-empty file names and takes
    // ownership. False (nothing registered, the caller keeps the job) when
    // its kind is masked or the job is null.
    bool addJob(FileUpdateJob* job);
    // Runs every job registered under the path's leaf name, in the order of
    // registration. A job may add jobs or mask kinds while it runs; jobs
    // deleted by that are not run.
    void notifyFileUpdated(const std::string& path);
    // Masks the kinds for good and deletes their jobs.
    void maskJobTypes(int bits);
    // Unregisters and deletes the job when the registry holds it; false
    // (and the pointer is not touched) otherwise.
    bool removeJob(FileUpdateJob* job);

    int maskedJobTypes() const { return m_maskedJobTypes; }
    const std::multimap<std::string, FileUpdateJob*>& jobs() const { return m_jobs; }

    // The last path component: "a/b/c.png" -> "c.png"; a path that ends in
    // a separator gives "."; a path made only of separators gives "/". Both
    // '/' and '\' separate (configurations written on Windows use the latter).
    static std::string leafName(const std::string& path);

private:
    int m_maskedJobTypes = 0;
    std::multimap<std::string, FileUpdateJob*> m_jobs;
};
