#include "terrain/shell/ShellHooks.h"

#include "terrain/network/INIFileRemoteInitializer.h"
#include "terrain/ui/HTMLConfigSelectionWidget.h"
#include "terrain/ui/HtmlWidgetCloseOnOpenLink.h"
#include "terrain/ui/HtmlWindow.h"
#include "terrain/ui/NetworkStartPage.h"

#include "terrain/ui/SHPAbstractHtmlWidget.h"

#include <QGuiApplication>
#include <QSize>
#include <QUrl>

#include <cstdlib>

ShellHooks& shellHooks()
{
    static ShellHooks hooks = [] {
        ShellHooks defaults;
        defaults.createStartPage = []() -> NetworkStartPage* {
            // The start page waits for the user to pick a scene: where no one
            // can (no screen, or the answering hook closes every window at
            // once) the program says so and ends instead of waiting forever.
            const char* answer = std::getenv("VELMAROK_ANSWER_DIALOGS");
            const QString platform = QGuiApplication::platformName();
            if ((answer && *answer) || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
                return nullptr;
            return new HTMLConfigSelectionWidget(nullptr);
        };
        defaults.createRemoteInitializer = [](const QString& failureMessage) {
            return INIFileRemoteInitializer::create(failureMessage);
        };
        defaults.showUpdatePage = [](const QUrl& address, const QString& title, const QSize& size,
                                      const std::string& closePattern) {
            HtmlWindow window(nullptr, false, false);
            window.setWindowTitle(title);
            window.setInitialGeometry(0, 0, size.width(), size.height(), true);
            window.htmlWidget()->displayPage(QString::fromUtf8(address.toEncoded()));
            HtmlWidgetCloseOnOpenLink watcher(5, closePattern);
            window.htmlWidget()->addEventListener(&watcher);
            runDialog(window);
            window.htmlWidget()->removeEventListener(&watcher);
        };
        return defaults;
    }();
    return hooks;
}

