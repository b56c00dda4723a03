#include "terrain-support/MappedFileWindows.h"

#include "terrain-support/SharedByteBuffer.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>

namespace {

std::atomic<int> g_mode { -1 }; // -1: not yet read from the environment
std::atomic<bool> g_damaged { false };

// The address ranges of the mapped windows, read by the signal handler
// without a lock: a slot is taken by setting its begin (end still 0, so the
// range is empty) and then its end; it is given up in the opposite order.
constexpr std::size_t kSlots = 4096;
struct Slot {
    std::atomic<std::uintptr_t> begin { 0 };
    std::atomic<std::uintptr_t> end { 0 };
};
Slot g_slots[kSlots];
struct sigaction g_previous;
std::once_flag g_handlerInstalled;

std::uintptr_t pageSize()
{
    static const std::uintptr_t size = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    return size;
}

void onBusError(int signal, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : g_slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire))
            continue;
        // A page of a window beyond the end of its file (cut short since):
        // zeros instead, and the access is tried again.
        void* page = reinterpret_cast<void*>(address & ~(pageSize() - 1));
        if (::mmap(page, pageSize(), PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
            g_damaged.store(true);
            return;
        }
        break;
    }
    // Not a window's: whoever handled the signal before, or the default
    // (the faulting access runs again and ends the process).
    if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
        g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
    } else {
        struct sigaction fallback;
        std::memset(&fallback, 0, sizeof fallback);
        fallback.sa_handler = SIG_DFL;
        ::sigaction(SIGBUS, &fallback, nullptr);
    }
}

void installHandler()
{
    std::call_once(g_handlerInstalled, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previous);
    });
}

Slot* registerRange(const std::uint8_t* base, std::size_t length)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    for (Slot& slot : g_slots) {
        std::uintptr_t expected = 0;
        if (slot.begin.compare_exchange_strong(expected, begin, std::memory_order_acq_rel)) {
            slot.end.store(begin + length, std::memory_order_release);
            return &slot;
        }
    }
    return nullptr;
}

void unregisterRange(Slot* slot)
{
    slot->end.store(0, std::memory_order_release);
    slot->begin.store(0, std::memory_order_release);
}

} // namespace

struct MappedFileWindows::Shared {
    std::mutex mutex;
    bool closed = false; // the windows object is gone: idle windows go at once
    int fd = -1;
    std::uint64_t fileSize = 0;
    std::unordered_map<std::uint64_t, MappedFileWindows::Window*> windows;
    ~Shared()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// One mapped window; once the windows object is gone it unmaps itself when
// the last holder lets it go. A holder that holds it already may add another
// without the lock; a window goes from no holder to one, and from one to
// none, only under the lock (so that releaseIdle() never takes one that is
// about to be held, nor one whose last holder is still letting it go).
struct MappedFileWindows::Window final : SharedByteBuffer::BlockOwner {
    std::shared_ptr<MappedFileWindows::Shared> shared;
    std::uint64_t index = 0; // the window starts at index * kWindowBytes in the file
    std::uint8_t* base = nullptr;
    std::size_t length = 0;
    Slot* slot = nullptr;
    std::atomic<std::uint32_t> holders { 0 }; // buffers and batches

    // Where the byte at the file offset lies in memory.
    std::uint8_t* at(std::uint64_t offset) const { return base + (offset - index * kWindowBytes); }
    // Lets one hold go (no lock held by the caller).
    void release()
    {
        std::uint32_t n = holders.load(std::memory_order_relaxed);
        while (n > 1)
            if (holders.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel))
                return;
        bool last;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            last = holders.fetch_sub(1, std::memory_order_acq_rel) == 1 && shared->closed;
            if (last)
                shared->windows.erase(index);
        }
        if (last)
            unmap();
    }
    // Unmaps and deletes the window (no lock held, out of the table).
    void unmap()
    {
        if (slot)
            unregisterRange(slot);
        ::munmap(base, length);
        delete this;
    }
    void giveBack(std::uint8_t*, std::uint32_t) override { release(); }
};

void MappedFileWindows::setMode(Mode mode)
{
    g_mode.store(int(mode));
}

MappedFileWindows::Mode MappedFileWindows::mode()
{
    int mode = g_mode.load();
    if (mode < 0) {
        const char* off = std::getenv("VELMAROK_NO_MMAP");
        mode = int(off && *off && std::strcmp(off, "0") != 0 ? Mode::Never : Mode::Auto);
        int expected = -1;
        if (!g_mode.compare_exchange_strong(expected, mode))
            mode = expected;
    }
    return Mode(mode);
}

bool MappedFileWindows::damaged()
{
    return g_damaged.load();
}

MappedFileWindows::MappedFileWindows(int fd, std::uint64_t fileSize)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->fd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    m_shared->fileSize = fileSize;
}

MappedFileWindows::~MappedFileWindows()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->closed = true;
    }
    releaseIdle();
}

void MappedFileWindows::releaseIdle()
{
    std::vector<Window*> idle;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        for (auto it = m_shared->windows.begin(); it != m_shared->windows.end();) {
            if (it->second->holders.load() == 0) {
                idle.push_back(it->second);
                it = m_shared->windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Window* window : idle)
        window->unmap();
}

std::size_t MappedFileWindows::mappedWindows() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->windows.size();
}

MappedFileWindows::Batch::Batch(MappedFileWindows& windows)
    : m_shared(windows.m_shared)
{
}

MappedFileWindows::Batch::~Batch()
{
    for (Window* window : m_peeked)
        window->release();
}

MappedFileWindows::Window* MappedFileWindows::Batch::windowFor(std::uint64_t offset, std::uint32_t length)
{
    Shared& shared = *m_shared;
    if (shared.fd < 0 || length == 0 || length > kSlackBytes || offset > shared.fileSize
        || shared.fileSize - offset < length)
        return nullptr;
    const std::uint64_t index = offset / kWindowBytes;
    for (Window* window : m_peeked)
        if (window->index == index)
            return window;
    std::lock_guard<std::mutex> lock(shared.mutex);
    auto found = shared.windows.find(index);
    Window* window = found != shared.windows.end() ? found->second : nullptr;
    if (!window) {
        installHandler();
        const std::uint64_t start = index * kWindowBytes;
        const std::size_t span = std::size_t(std::min(shared.fileSize - start, kWindowBytes + kSlackBytes));
        void* base = ::mmap(nullptr, span, PROT_READ, MAP_PRIVATE, shared.fd, off_t(start));
        if (base == MAP_FAILED)
            return nullptr;
        window = new (std::nothrow) Window;
        Slot* slot = window ? registerRange(static_cast<std::uint8_t*>(base), span) : nullptr;
        if (!slot) {
            // No room to watch it for a file cut short: not mapped.
            delete window;
            ::munmap(base, span);
            return nullptr;
        }
        window->shared = m_shared;
        window->index = index;
        window->base = static_cast<std::uint8_t*>(base);
        window->length = span;
        window->slot = slot;
        try {
            shared.windows.emplace(index, window);
        } catch (...) {
            window->unmap();
            return nullptr;
        }
    }
    // Held by the batch until it ends.
    try {
        m_peeked.push_back(window);
    } catch (...) {
        return nullptr;
    }
    window->holders.fetch_add(1, std::memory_order_relaxed);
    return window;
}

const std::uint8_t* MappedFileWindows::Batch::peek(std::uint64_t offset, std::uint32_t length)
{
    Window* window = windowFor(offset, length);
    return window ? window->at(offset) : nullptr;
}

SharedByteBuffer* MappedFileWindows::Batch::map(std::uint64_t offset, std::uint32_t length)
{
    Window* window = windowFor(offset, length);
    if (!window)
        return nullptr;
    std::uint8_t* data = window->at(offset);
    // (the batch holds the window: another hold needs no lock)
    window->holders.fetch_add(1, std::memory_order_relaxed);
    SharedByteBuffer* buffer = SharedByteBuffer::adopt(data, length, length, window);
    if (!buffer)
        window->release();
    return buffer;
}
