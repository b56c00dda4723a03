#pragma once
// One QApplication for a whole test program, made on first use on the
// calling (main) thread and kept until the process ends. Without a display
// the offscreen platform is used.

#include <QApplication>
#include <QByteArray>

// Fontconfig keeps a few caches for the life of the process, and so does
// D-Bus once Qt's X platform has talked to the session bus; the leak checker
// of the sanitizer build is told about them here. The software GL driver
// keeps one block past the end of the terrain program's view tests (the
// allocation is the driver's own; no frame of ours is on its stack). Weak,
// so that several test files may include this header.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:swrast_dri.so\n";
}

// A test program started by hand gets the address checker's setting that
// scripts/run-tests gives every process (see the reason there): no guessing
// of the GL driver's thread-local blocks, which can crash the leak check at
// exit.
extern "C" __attribute__((weak, used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

namespace testsupport {

inline QApplication* qtApplication()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "velmarok-test";
    static char* argv[] = { name, nullptr };
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

} // namespace testsupport
