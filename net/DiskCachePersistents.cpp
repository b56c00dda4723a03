// The synchronisation of the persistents folder with the server's list.
#include "net/DiskCache.h"

#include "foundation/Log.h"
#include "net/ConnectionError.h"
#include "net/PersistentConfiguration.h"
#include "net/VoskletClientProtocol.h"

#include <filesystem>
#include <system_error>

namespace voskletNet {

namespace {

namespace fs = std::filesystem;

// Deletes every empty folder below folder, deepest first, and folder itself
// when asked.
void removeEmptyFolders(const fs::path& folder, bool removeItself)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return;
    // The children go first, so a folder that held nothing but empty folders is itself empty by
    // the test below. is_directory follows links, hence the extra symlink check, which keeps the
    // walk inside the tree.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_directory(error) && !entry.is_symlink(error))
            removeEmptyFolders(entry.path(), true);
    if (removeItself && fs::is_empty(folder, error))
        fs::remove(folder, error);
}

// The size of a regular file; false when there is none.
bool regularFileSize(const std::string& path, std::uint64_t& size)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return false;
    size = fs::file_size(path, error);
    // After a failed file_size the number in size means nothing, so callers may use it only on
    // true.
    return !error;
}

// A file that is already gone counts as deleted. Other failures throw, which
// synchronizePersistents turns into false.
void removeFile(const std::string& path)
{
    std::error_code error;
    fs::remove(path, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("cannot delete persistent file", path, error);
}

} // namespace

// Gives true for a success and for a failure whose name differs from the last failed one. Failures
// of "a", "a", "b" in a row give true, false, true. A success leaves the stored name as it is.
bool DiskCache::noteResult(bool success, const std::string& name)
{
    if (success)
        return true;
    const bool report = name != m_lastFailedName;
    m_lastFailedName = name;
    return report;
}

// Works in a fixed order: fetch the server's list, read the configuration, delete what is no
// longer listed, then download what is new, changed or missing. False means the folder may be
// incomplete; connection errors are rethrown to the caller.
bool DiskCache::synchronizePersistents(float listTimeout, float resourceTimeout, const ProgressCallback& progress)
{
    VoskletClientProtocol* protocol = clientProtocol();
    if (!protocol) {
        logging::warning(logging::Important) << "DiskCache: no protocol to synchronise the persistent files with";
        return false;
    }
    Progress status;
    const auto report = [&] {
        if (progress)
            progress(status);
    };
    // Declared outside the try block so that the handler below can tell which resource was being
    // worked on.
    std::string step;
    const std::string listPath = persistentPath(".persistent");

    // One persistent file into the folder; false when no answer came.
    const auto fetch = [&](const std::string& name, float timeout) {
        // The old copy goes before the request, so a failed download leaves no outdated file that
        // a later run could take for the current one by its size.
        removeFile(persistentPath(name));
        PersistentFileBody body;
        if (!protocol->requestInstance(name, body, timeout))
            return false;
        return createFile(body.bytes, persistentPath(name));
    };

    try {
        std::error_code error;
        fs::create_directories(m_persistentsFolder.empty() ? "." : m_persistentsFolder, error);
        if (error)
            throw fs::filesystem_error("cannot create the persistents folder", m_persistentsFolder, error);
        report();

        step = PersistentResourceList::kResourceName;
        PersistentResourceList server;
        const bool listed = protocol->requestInstance(step, server, listTimeout);
        noteResult(listed, step);
        if (!listed)
            return false;
        // Names that could leave the folder are never fetched, written or
        // deleted.
        {
            PersistentResourceList safe;
            for (std::size_t i = 0; i < server.count(); ++i) {
                if (isSafePersistentName(server.name(i)))
                    safe.setEntry(server.entry(i));
                else
                    logging::warning(logging::Important)
                        << "DiskCache: refusing persistent resource name '" << server.name(i) << "'";
            }
            // Everything below works on the filtered list, so names need no second check except
            // those from the old list on disk.
            server = std::move(safe);
        }
        status.state = 1;
        report();

        // The configuration decides which files this client wants.
        step = ".conf";
        std::set<std::string> optional;
        // Stays true when the server lists no ".conf"; optional is then empty and every file that
        // needs fetching is queued.
        bool configured = true;
        if (server.contains(".conf")) {
            const PersistentResourceList::Entry conf = server.getEntry(".conf");
            std::uint64_t size = 0;
            if (!regularFileSize(persistentPath(".conf"), size) || size != conf.size)
                configured = fetch(".conf", resourceTimeout);
            PersistentConfiguration configuration;
            if (configured)
                configured = configuration.load(persistentPath(".conf"));
            if (configured)
                configuration.filter(server, optional);
        }
        noteResult(configured, step);
        if (!configured)
            return false;
        {
            // Cleared and refilled under one lock, so that another holder of the lock never sees a
            // half-filled set.
            std::lock_guard<std::mutex> lock(m_persistentLock);
            m_serverListNames.clear();
            for (std::size_t i = 0; i < server.count(); ++i)
                m_serverListNames.insert(server.name(i));
        }

        // Files the server no longer lists go.
        PersistentResourceList old;
        old.tryLoadFile(listPath);
        PersistentResourceList kept;
        for (std::size_t i = 0; i < old.count(); ++i) {
            if (server.contains(old.name(i)))
                kept.setEntry(old.entry(i));
            else if (isSafePersistentName(old.name(i)))
                removeFile(persistentPath(old.name(i)));
        }
        // Saved before the downloads, so the list on disk already lacks the deleted files if a
        // download fails.
        kept.saveFile(listPath);

        std::vector<PersistentResourceList::Entry> queue;
        for (std::size_t i = 0; i < server.count(); ++i) {
            const PersistentResourceList::Entry& entry = server.entry(i);
            bool attention;
            std::uint64_t size = 0;
            // With an unchanged entry of 500 bytes, a 500-byte file that the old list names is
            // left alone, while a missing or 300-byte file is fetched again. A file of the right
            // size that the old list lacks is fetched too, since its tag is unknown.
            if (kept.hasChanged(entry.name, entry.tag, entry.size))
                attention = true;
            else if (regularFileSize(persistentPath(entry.name), size) && size == entry.size)
                attention = !old.contains(entry.name);
            else
                attention = true;
            if (!attention)
                continue;
            // Optional files are handed over instead of queued, so they count in neither total.
            if (optional.count(entry.name)) {
                addOptionalPersistent(entry);
                removeFile(persistentPath(entry.name));
            } else {
                queue.push_back(entry);
            }
        }
        // The totals are complete before state 2 is reported: files of 100 and 300 bytes give a
        // count of 2 and 400 bytes.
        for (const PersistentResourceList::Entry& entry : queue) {
            ++status.totalCount;
            status.totalBytes += entry.size;
        }
        status.state = 2;
        report();

        status.state = 3;
        for (const PersistentResourceList::Entry& entry : queue) {
            step = entry.name;
            const bool fetched = fetch(entry.name, resourceTimeout);
            noteResult(fetched, step);
            if (!fetched)
                return false;
            // The entry is recorded only once its file is written, and the list is saved after
            // each file. A run that breaks off therefore repeats only the files not yet finished.
            kept.setEntry(server.getEntry(entry.name));
            kept.saveFile(listPath);
            ++status.doneCount;
            status.doneBytes += entry.size;
            report();
        }
        removeEmptyFolders(m_persistentsFolder.empty() ? "." : m_persistentsFolder, false);
        // Reached only when every queued file has arrived; the earlier returns leave the handler
        // unregistered here.
        protocol->registerResourceHandler(m_persistentHandler);
        return true;
    } catch (ConnectionError& error) {
        // The detail is true for the first failure of this resource and false when the same name
        // fails again in a row. The error is caught by reference, so the plain throw passes the
        // detail on.
        if (error.code() == ConnectionError::ConnectionReset || error.code() == ConnectionError::Timeout)
            error.setDetail(noteResult(false, step));
        throw;
    } catch (const std::exception& error) {
        // Files fetched so far stay listed; the caller does not go on as if
        // the folder were complete.
        logging::error() << "Error while synchronizing persistents: " << error.what();
        return false;
    }
}

} // namespace voskletNet
