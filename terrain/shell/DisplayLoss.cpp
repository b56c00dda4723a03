// Compiled outside the unity batches: Xlib's header defines macros (Bool,
// None, Status) that other sources use as names.
#include "terrain/shell/DisplayLoss.h"

#include "terrain/base/LogRerouting.h"

#include <QGuiApplication>
#include <QString>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

#include <unistd.h>

namespace {

QtMessageHandler g_previousHandler = nullptr;

[[noreturn]] void endForLostDisplay()
{
    static std::atomic<bool> ending { false };
    if (ending.exchange(true))
        ::_exit(1); // another thread is ending it already
    static const char line[] = "velmarok: the connection to the display was lost\n";
    [[maybe_unused]] const ssize_t written = ::write(2, line, sizeof line - 1);
    settleLogOutput();
    std::fflush(nullptr);
    ::_exit(1);
}

// The toolkit's X platform says so just before it calls exit(1).
void onToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The toolkit hands back its own default handler when none was set.
    g_previousHandler(type, context, message);
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")))
        endForLostDisplay();
}

// Xlib's fatal error on the display (its GL side): its own handler prints
// and calls exit(1).
int onXlibIOError(Display*)
{
    endForLostDisplay();
}

} // namespace

void installDisplayLossHandling()
{
    static bool installed = false;
    if (installed || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    installed = true;
    g_previousHandler = qInstallMessageHandler(onToolkitMessage);
    XSetIOErrorHandler(onXlibIOError);
}
