// Built into every test program of the thread checker's build only
// (cmake/VelmarokModule.cmake, VELMAROK_TSAN).
//
// Qt starts threads of its own that run none of our code: the HTTP thread
// of a network access manager, the D-Bus connection thread and the bearer
// thread it brings along, the file dialog's information gatherer, the X11
// platform's event reader, and the global pool's workers, on which Qt splits
// an image's conversion or scaling (none of our code uses a QThreadPool or
// QtConcurrent: a pool of ours must not run on these names). Qt is not
// built with the checker: it hands memory to and from these threads under
// its own locks (atomics and futexes the checker does not see), so every
// handover looks like a race, and the frames of Qt's side have no names
// that a suppression could match. Instead of passing over Qt Core's calls
// of the C library everywhere (which also hides a race between our code and
// Qt's copy of our memory on our own threads), the checker ignores the
// memory accesses of exactly these threads, recognised by the names Qt
// gives them as they start. Their synchronisation is still seen, and every
// other thread (the GUI thread, our workers, our QThreads) is checked in
// full.
//
// Qt names a thread it starts through prctl(PR_SET_NAME) on that thread,
// before the thread's own work begins: this program's prctl takes the call,
// starts ignoring when the name is one of Qt's threads', and passes it on
// (to the checker's own interceptor, which records the name, then to the C
// library). The ignoring ends as the thread ends.

#include <dlfcn.h>
#include <sys/prctl.h>

#include <cstdarg>
#include <cstring>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

namespace {

// Thread names as Qt sets them, cut to the 15 bytes the kernel keeps.
bool isQtOwnThread(const char* name)
{
    static const char* const names[] = {
        "QNetworkAccessM", // QNetworkAccessManager's HTTP thread
        "QDBusConnection", // the D-Bus connection manager
        "Qt bearer threa", // the network configuration (bearer) thread
        "QFileInfoGather", // the file dialog's information gatherer
        "QXcbEventQueue", // the X11 platform's event reader
        "Thread (pooled)", // a worker of Qt's global thread pool (image conversions)
    };
    for (const char* qtName : names)
        if (std::strncmp(name, qtName, 15) == 0)
            return true;
    return false;
}

// Ends the ignoring when its thread ends: the checker refuses a thread that
// finishes while ignored.
struct IgnoredThread {
    bool ignored = false;
    ~IgnoredThread()
    {
        if (ignored)
            __tsan_ignore_thread_end();
    }
};
thread_local IgnoredThread ignoredThread;

using PrctlFunction = int (*)(int, unsigned long, unsigned long, unsigned long, unsigned long);

} // namespace

extern "C" int prctl(int option, ...)
{
    va_list arguments;
    va_start(arguments, option);
    const unsigned long a2 = va_arg(arguments, unsigned long);
    const unsigned long a3 = va_arg(arguments, unsigned long);
    const unsigned long a4 = va_arg(arguments, unsigned long);
    const unsigned long a5 = va_arg(arguments, unsigned long);
    va_end(arguments);
    static const auto next = reinterpret_cast<PrctlFunction>(dlsym(RTLD_NEXT, "prctl"));
    if (option == PR_SET_NAME && a2 && !ignoredThread.ignored
        && isQtOwnThread(reinterpret_cast<const char*>(a2))) {
        ignoredThread.ignored = true;
        __tsan_ignore_thread_begin();
    }
    return next ? next(option, a2, a3, a4, a5) : -1;
}
