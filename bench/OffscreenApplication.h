#pragma once
// The one QApplication of a widget benchmark, on the offscreen platform
// unless QT_QPA_PLATFORM names another; made at the first call.

#include <QApplication>
#include <QtGlobal>

namespace bench {

inline QApplication& offscreenApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = { name, nullptr };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

} // namespace bench
