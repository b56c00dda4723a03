#pragma once
// Reads of one file at many places, submitted together: through an io_uring
// of the reading thread where the kernel allows it (one system call for a
// whole batch; reads that miss the page cache are served by the disk side
// by side instead of one after the other), else one preadv() after the
// other. Each read goes straight into the memory its parts name.
//
//   BatchFileReader::Read reads[n] = { { offset, parts, partCount }, ... };
//   BatchFileReader::readAll(fd, reads, n);    // reads[i].result set
//
// A read's result is the bytes it read (fewer than asked for at the end of
// the file) or -errno; one read's failure leaves the others alone.
// readAll() returns only when no read of the batch is in flight any more,
// so the caller may give the memory back at once. The one exception: a read
// whose end could not be confirmed (the ring refused to report) gets the
// result kStillInFlight, and its memory must never be used again.
//
// The plain path is taken where the kernel refuses io_uring (no support, a
// seccomp filter), when the environment variable VELMAROK_NO_IO_URING is set
// to anything but "0", or after forceFallback(true).
//
// Threads: every thread has its own ring, made at its first batch and closed
// when the thread ends; readAll() may run on any number of threads at once.

#include <cstddef>
#include <cstdint>

struct iovec;

class BatchFileReader {
public:
    static constexpr std::int64_t kStillInFlight = INT64_MIN;

    struct Read {
        std::uint64_t offset = 0;
        const iovec* parts = nullptr;
        int partCount = 0;
        // Set by the read: bytes read, or -errno, or kStillInFlight.
        std::int64_t result = 0;
    };

    // Reads every one of the n reads of the file fd; true when some of them
    // had to wait for the disk (as far as the path taken can tell: the plain
    // path cannot, and says false).
    static bool readAll(int fd, Read* reads, std::size_t n);
    // One read on its own (preadv, repeated when a signal interrupts it):
    // bytes read or -errno.
    static std::int64_t readOne(int fd, const iovec* parts, int partCount, std::uint64_t offset);

    // Asks the system to bring length bytes at offset from the disk ahead
    // (posix_fadvise WILLNEED; the thread may wait for room in the disk's
    // queue meanwhile, as it waits for reads).
    static void readAhead(int fd, std::uint64_t offset, std::uint64_t length);

    // Whether batches of the calling thread go through its ring.
    static bool ringInUse();
    // Forces the plain path for every thread (on) or lets the ring be used
    // again where it can be (off).
    static void forceFallback(bool on);

    // Faults for tests: a read (of a batch or on its own) whose range holds
    // the given file offset fails with -error; error 0 ends it. With
    // ringLosesReads, the ring path acts as if the kernel no longer reported
    // the ends of the reads it had taken (they come out kStillInFlight).
    static void injectFault(std::uint64_t offset, int error);
    static void setRingLosesReads(bool on);
};
