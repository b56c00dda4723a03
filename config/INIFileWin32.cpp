/*
 * Reads a whole file into memory with the POSIX calls open, fstat and read, refusing directories
 * and anything larger than kMaxWholeFileBytes. When a step fails, the path is logged first, then
 * reportLastError adds the call name and error code where there is one, and the result is nullopt.
 * A scoped owner closes the descriptor on whichever return is taken.
 */
#include "config/INIFileWin32.h"

#include "foundation/Log.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// strerror_r comes in two flavours; take the text from either.
[[maybe_unused]] const char* errorText(int result, const char* buffer) { return result == 0 ? buffer : "Unknown error"; }
// Overload resolution on the return type of strerror_r picks the variant. The GNU one may return a
// static string and leave the buffer untouched, so its result is used and not the buffer.
[[maybe_unused]] const char* errorText(const char* result, const char*) { return result; }

// Sole owner of a descriptor: copying is deleted because two owners would close the same number
// twice. A negative value marks a failed open and is not closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

INIFileWin32::~INIFileWin32() = default;

void INIFileWin32::reportLastError(const std::string& callName, int code)
{
    if (!logging::errorEnabled())
        return;
    char buffer[256] = { 0 };
    const char* text = errorText(strerror_r(code, buffer, sizeof buffer), buffer);
    logging::error() << callName << " failed with error " << code << ": " << text;
}

void INIFileWin32::reportLastError(const std::string& callName) { reportLastError(callName, errno); }

std::optional<std::string> INIFileWin32::readWholeFile(const std::string& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        // Save errno at once, because the logging below may itself change it.
        int code = errno;
        logging::error() << "Cannot read file: " << path;
        reportLastError("open", code);
        return std::nullopt;
    }

    struct stat info;
    if (::fstat(file.get(), &info) != 0) {
        int code = errno;
        logging::error() << "Cannot determine size of file: " << path;
        reportLastError("fstat", code);
        return std::nullopt;
    }
    // Opening a directory read-only succeeds on POSIX systems, so the error code is supplied by
    // hand as EISDIR.
    if (S_ISDIR(info.st_mode)) {
        logging::error() << "Cannot read file: " << path;
        reportLastError("open", EISDIR);
        return std::nullopt;
    }
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > kMaxWholeFileBytes) {
        logging::error() << "Cannot read file: " << path << " (" << info.st_size << " bytes, more than "
                         << kMaxWholeFileBytes << " allowed)";
        return std::nullopt;
    }

    std::string data(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < data.size()) {
        // A read may deliver fewer bytes than asked for; done marks where the next call continues.
        ssize_t n = ::read(file.get(), &data[done], data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int code = errno;
            logging::error() << "Cannot read data from file: " << path;
            reportLastError("read", code);
            return std::nullopt;
        }
        if (n == 0)
            break; // the file became shorter while we read it
        done += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes that were never filled: if 1000 bytes were expected and 600 arrived,
    // the result has 600.
    data.resize(done);
    return data;
}
