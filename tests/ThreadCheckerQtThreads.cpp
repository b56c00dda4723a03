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
//
// Nothing here takes the dynamic loader's lock once the program runs: the
// next prctl is looked up once, as the program starts, before any thread of
// its own, and the thread's flag is a plain thread-local. A lookup on first
// use (dlsym), like the registration of a thread-local's destructor, takes
// that lock, which may be held for ever: by a thread inside dlopen that
// waits for this one, or, in the child of a death test forked while another
// thread was loading a library, by a thread the child does not have. A call
// before the lookup goes to the kernel directly.

#include <dlfcn.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// Whether this thread's accesses are ignored: a plain thread-local, set up
// without any call. A thread-local with a destructor would register that
// destructor on the thread's first prctl, and the registration takes the
// dynamic loader's lock too.
thread_local bool ignoredThread = false;

// Ends the ignoring when its thread ends (the checker refuses a thread that
// finishes while ignored): the destructor of a thread-specific key, which
// runs before the checker's own end of the thread.
pthread_key_t ignoredKey;
bool haveIgnoredKey = false;

void endIgnoring(void*)
{
    __tsan_ignore_thread_end();
}

using PrctlFunction = int (*)(int, unsigned long, unsigned long, unsigned long, unsigned long);

PrctlFunction nextPrctl = nullptr;

// Before the constructors of the program's own statics: none of them starts
// a thread before this one has run.
__attribute__((constructor(101))) void findNextPrctl()
{
    nextPrctl = reinterpret_cast<PrctlFunction>(dlsym(RTLD_NEXT, "prctl"));
    haveIgnoredKey = pthread_key_create(&ignoredKey, endIgnoring) == 0;
}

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
    if (option == PR_SET_NAME && a2 && haveIgnoredKey && !ignoredThread
        && isQtOwnThread(reinterpret_cast<const char*>(a2))
        && pthread_setspecific(ignoredKey, &ignoredThread) == 0) {
        ignoredThread = true;
        __tsan_ignore_thread_begin();
    }
    const PrctlFunction next = nextPrctl;
    if (next)
        return next(option, a2, a3, a4, a5);
    return int(syscall(SYS_prctl, option, a2, a3, a4, a5));
}
