/*
 * Settles the real target and its permission bits first, then fills, syncs and closes a temporary
 * file, and renames it as the last step. Once the temporary file exists, the first error is kept
 * in one code variable, and a single exit removes the file and reports.
 */
#include "config/WholeFileWriter.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(const std::string& path, int code, std::string* error)
{
    if (error)
        *error = path + ": " + std::strerror(code);
    return false;
}

bool writeAll(int fd, const std::string& bytes)
{
    // write may take fewer bytes than asked, so the loop continues from what was accepted.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

} // namespace

bool replaceFileContents(const std::string& path, const std::string& bytes, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    // Renaming onto a link would replace the link itself, so its target is resolved; a dangling
    // link fails here.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::canonical(target, ec);
        if (ec)
            return fail(path, ec.value(), error);
        target = resolved;
    }

    mode_t mode = 0;
    struct stat existing { };
    if (::stat(target.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            return fail(path, S_ISDIR(existing.st_mode) ? EISDIR : EINVAL, error);
        mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(path, errno, error);
    } else {
        // What open(O_CREAT, 0666) would give under the process's mask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // A mask of 022 gives 0644.
        mode = 0666 & ~mask;
    }

    // The same folder keeps both names on one file system, which rename requires; a bare file name
    // uses ".".
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return fail(path, errno, error);
    const std::string temporary(name.data());

    int code = 0;
    // mkstemp creates the file with owner-only access, hence fchmod. Syncing before the rename
    // keeps the name from pointing at unwritten data after a crash.
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        code = errno;
    if (code != 0) {
        ::unlink(temporary.c_str());
        return fail(path, code, error);
    }
    return true;
}
