#pragma once
// Bytes of a read-only file handed out without a copy: the file is mapped
// into memory in windows of kWindowBytes (each reaching kSlackBytes into the
// next, so that a range that starts in a window and is at most kSlackBytes
// long lies in it), and a range comes as a SharedByteBuffer over the mapped
// bytes. A window is mapped when a range first needs it and stays mapped
// while the windows object lives (a range asked for again costs nothing),
// until releaseIdle() unmaps the windows no buffer lies in, so that the
// system may drop their pages (it keeps the pages of a mapping otherwise,
// unless it runs short of memory).
//
//   MappedFileWindows windows(fd, fileSize);      // fd is duplicated
//   MappedFileWindows::Batch batch(windows);      // windows peeked stay
//   SharedByteBuffer* bytes = batch.map(offset, length);   // count 1, or null
//
// Buffers may outlive the windows object (and the file's descriptor): their
// window then stays mapped until they are released. Their bytes are
// read-only.
//
// A file cut short under a mapping would make the system kill the process
// when a page beyond the new end is touched; a handler of that signal maps
// zeros over such a page of a window instead (reported by damaged()), and
// hands faults elsewhere to the handler that was there before.
//
// Threads: every operation may run on any thread; buffers are released on
// any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class SharedByteBuffer;

class MappedFileWindows {
    struct Shared;
    struct Window;

public:
    static constexpr std::uint64_t kWindowBytes = 16u << 20;
    static constexpr std::uint64_t kSlackBytes = 1u << 20;

    // Whether ranges are served mapped: Auto lets the caller decide (its
    // reads from the page cache), Never refuses every range (also set by the
    // environment variable VELMAROK_NO_MMAP with anything but "0"), Always
    // tells the caller to map whatever it can.
    enum class Mode { Auto, Never, Always };
    static void setMode(Mode mode);
    static Mode mode();

    // Windows over the first fileSize bytes of the file open as fd (a
    // duplicate of fd is kept while windows are mapped). With a descriptor
    // that cannot be duplicated nothing is ever mapped.
    MappedFileWindows(int fd, std::uint64_t fileSize);
    ~MappedFileWindows();
    MappedFileWindows(const MappedFileWindows&) = delete;
    MappedFileWindows& operator=(const MappedFileWindows&) = delete;

    // Ranges mapped for one batch of reads: windows the batch peeked into
    // stay mapped until it ends.
    class Batch {
    public:
        explicit Batch(MappedFileWindows& windows);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // A buffer over length bytes at offset (one reference, the caller's);
        // null when the range is empty, reaches beyond the file size given,
        // is longer than the slack, or the window cannot be mapped.
        SharedByteBuffer* map(std::uint64_t offset, std::uint32_t length);
        // Where the range lies in memory (its window held until the batch
        // ends), or null as for map().
        const std::uint8_t* peek(std::uint64_t offset, std::uint32_t length);

    private:
        // The window of the range, mapped if need be and held by the batch.
        Window* windowFor(std::uint64_t offset, std::uint32_t length);
        std::shared_ptr<Shared> m_shared;
        // Windows held by peek() until the batch ends.
        std::vector<Window*> m_peeked;
    };

    // Unmaps the windows that no buffer (and no batch) holds.
    void releaseIdle();
    // Windows mapped now (for tests).
    std::size_t mappedWindows() const;
    // Whether a page of some window lay beyond the end of its file when it
    // was touched (zeros were read there instead).
    static bool damaged();

private:
    std::shared_ptr<Shared> m_shared;
};
