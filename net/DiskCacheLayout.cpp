/*
 * Clears a disk cache's own files out of a root folder that may hold other things too. The index
 * files go first, then each real directory under the root with a layout name is handed to a second
 * pass, which deletes the matching files and then the emptied folder. Every step writes into one
 * DiskCacheCleanup, whose list of leftovers decides at the end whether a warning is written.
 * File-system calls take an error_code, so their failures do not throw.
 */
#include "net/DiskCacheLayout.h"

#include "foundation/Log.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace voskletNet {

bool isDiskCacheLayoutName(const std::string& name)
{
    // The length test also rules out "index.dat", which has nine characters; upper-case digits
    // fail below, so "0123ABCD" is foreign.
    if (name.size() != 8)
        return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

namespace {

void leaveInPlace(DiskCacheCleanup& result, const std::string& relative, const std::error_code& error = {})
{
    // A set error adds its message in brackets after the name; the default one converts to false
    // and leaves the name bare.
    result.leftAlone.push_back(error ? relative + " (" + error.message() + ")" : relative);
}

// A regular file of ours (not a link, which stays, whatever it points at).
void removeOwnFile(const fs::path& path, const std::string& relative, DiskCacheCleanup& result)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // An absent file is normal here and is not reported as left.
    if (error || status.type() == fs::file_type::not_found)
        return;
    if (status.type() != fs::file_type::regular) {
        leaveInPlace(result, relative);
        return;
    }
    // A false result without an error means the file vanished after the status check: neither
    // counted nor listed.
    if (fs::remove(path, error))
        ++result.removedFiles;
    else if (error)
        leaveInPlace(result, relative, error);
}

// One layout folder: its files named like ours go, the folder itself when
// that leaves it empty.
void clearLayoutFolder(const fs::path& folder, const std::string& name, DiskCacheCleanup& result)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        leaveInPlace(result, name, error);
        return;
    }
    bool keep = false;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        const std::string file = it->path().filename().string();
        const std::string relative = name + "/" + file;
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (!statusError && status.type() == fs::file_type::regular && isDiskCacheLayoutName(file)) {
            // removeOwnFile returns nothing, so a longer list is the sign that the file is still
            // there and the folder must stay.
            const std::size_t before = result.leftAlone.size();
            removeOwnFile(it->path(), relative, result);
            keep |= result.leftAlone.size() != before;
        } else {
            leaveInPlace(result, relative, statusError);
            keep = true;
        }
    }
    // A failed increment ends the loop as if at the end, so an incomplete listing shows only here.
    if (error) {
        leaveInPlace(result, name, error);
        return;
    }
    if (!keep) {
        if (fs::remove(folder, error))
            ++result.removedFolders;
        else if (error)
            leaveInPlace(result, name, error);
    }
}

} // namespace

DiskCacheCleanup removeDiskCacheLayout(const std::string& root)
{
    DiskCacheCleanup result;
    const fs::path folder = root.empty() ? fs::path(".") : fs::path(root);
    removeOwnFile(folder / kDiskCacheIndexName, kDiskCacheIndexName, result);
    removeOwnFile(folder / kDiskCacheIndexBackupName, kDiskCacheIndexBackupName, result);

    std::error_code error;
    // A root that does not exist gives an empty result, not an error.
    if (fs::exists(folder, error)) {
        fs::directory_iterator it(folder, error);
        for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name == kDiskCacheIndexName || name == kDiskCacheIndexBackupName)
                continue; // what could not be removed is listed already
            std::error_code statusError;
            const fs::file_status status = it->symlink_status(statusError);
            // The status is the link's own, so a symbolic link to a directory is listed, not
            // entered.
            if (!statusError && status.type() == fs::file_type::directory && isDiskCacheLayoutName(name))
                clearLayoutFolder(it->path(), name, result);
            else
                leaveInPlace(result, name, statusError);
        }
    }
    if (error)
        leaveInPlace(result, ".", error);

    if (!result.leftAlone.empty()) {
        auto line = logging::warning(logging::Important);
        line << "Disk cache: clearing " << folder.string() << " left " << result.leftAlone.size()
             << " entries that are not the cache's own in place:";
        // With seven leftovers, five are named and ", ..." follows.
        const std::size_t shown = result.leftAlone.size() < 5 ? result.leftAlone.size() : 5;
        for (std::size_t i = 0; i < shown; ++i)
            line << (i ? ", " : " ") << result.leftAlone[i];
        if (shown < result.leftAlone.size())
            line << ", ...";
    }
    return result;
}

} // namespace voskletNet
