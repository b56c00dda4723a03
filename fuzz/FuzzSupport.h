#pragma once
// Helpers shared by the fuzz targets.
//
// Readers that take a path get the input through MemoryFile: an anonymous
// in-memory file (memfd) that lives for the whole run and is refilled for
// every input, reached by its /proc/self/fd path. Nothing touches the disk.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzsupport {

class MemoryFile {
public:
    explicit MemoryFile(const char* name)
    {
        m_fd = memfd_create(name, 0);
        if (m_fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() { close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the file's contents; answers its path.
    const std::string& fill(const std::uint8_t* data, std::size_t size)
    {
        if (ftruncate(m_fd, 0) != 0)
            std::abort();
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        return m_path;
    }

    const std::string& path() const { return m_path; }
    // The current contents (the reader may have written to the file).
    std::string contents() const
    {
        std::string data;
        char buffer[65536];
        off_t offset = 0;
        for (;;) {
            ssize_t n = pread(m_fd, buffer, sizeof buffer, offset);
            if (n <= 0)
                break;
            data.append(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
        return data;
    }

private:
    int m_fd = -1;
    std::string m_path;
};

// A folder of the process's own for readers that find files next to each
// other by name; removed with its files when the process ends.
class ScratchFolder {
public:
    ScratchFolder()
    {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/velmarok-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_path; }

    // Writes the file (replacing it) and answers its path; size 0 with
    // data null removes it.
    std::string write(const std::string& name, const std::uint8_t* data, std::size_t size)
    {
        std::string path = m_path + "/" + name;
        if (!data) {
            unlink(path.c_str());
            return path;
        }
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || (size && std::fwrite(data, size, 1, file) != 1) || std::fclose(file) != 0)
            std::abort();
        return path;
    }

private:
    std::string m_path;
};

// A new, empty read-write stdio stream in memory; the caller closes it.
inline std::FILE* memoryStream()
{
    int fd = memfd_create("fuzz-stream", 0);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "w+b");
    if (!file)
        close(fd);
    return file;
}

// What a target asserts about a result: a failed check names the target and
// what did not hold, and aborts, so that the fuzzer keeps the input.
class Check {
public:
    explicit constexpr Check(const char* target)
        : m_target(target)
    {
    }
    void operator()(bool ok, const char* what) const
    {
        if (!ok) {
            std::fprintf(stderr, "%s: %s\n", m_target, what);
            std::abort();
        }
    }

private:
    const char* m_target;
};

} // namespace fuzzsupport
