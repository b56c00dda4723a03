#pragma once
// What the main-window suites share: one application with the program's
// translation catalogues and language manager, a fresh INI store per test,
// the toolkit file-update registry, and saved pictures.

#include "config/INIFile.h"
#include "config/LanguageManager.h"
#include "config/TranslatorInstaller.h"
#include "foundation/FileUpdateJobRegistryQt.h"
#include "tests/QtTestApplication.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace uitest {

// How long a suite waits for its window to become active: a loaded machine
// running many GL suites at once can take longer than the toolkit's default
// five seconds for a window manager-less display to hand over the focus.
constexpr int kActivationTimeout = 30000;

// Tries from the event loop every 10 ms, up to 3 s, until the attempt
// succeeds. Never waits in a loop of its own, so that modal runs opened by
// one attempt do not hold up another.
inline void retryUntil(std::function<bool()> attempt, int left = 300)
{
    QTimer::singleShot(left == 300 ? 0 : 10, [attempt, left] {
        if (attempt())
            return;
        if (left > 0)
            retryUntil(attempt, left - 1);
        else
            ADD_FAILURE() << "what the test waited for did not appear";
    });
}

// Answers the pop-up menu the caller is about to open: notes its entries
// (a separator as "-") and clicks the one with the text `choice` (none:
// closes the menu); `opened` tells that it came. Both outputs must live
// until the menu's run has ended.
inline void answerPopup(const QString& choice, QStringList& entries, bool& opened)
{
    retryUntil([choice, &entries, &opened] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup)
            return false;
        opened = true;
        QAction* chosen = nullptr;
        for (QAction* action : popup->actions()) {
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (action->text() == choice)
                chosen = action;
        }
        if (chosen)
            QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(chosen).center());
        else
            popup->close();
        return true;
    });
}

inline QApplication* application()
{
    QApplication* app = testsupport::qtApplication();
    static TranslatorInstaller* installer = [app] {
        auto* made = new TranslatorInstaller(app);
        LanguageManagement::LanguageManager::instance().setup(*made);
        LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::DE);
        return made;
    }();
    (void)installer;
    return app;
}

// A fresh INI store holding exactly these keys, German as the language, and
// a toolkit file-update registry.
// A first base of a fixture whose members are widgets: the application
// exists before they are made (a test run on its own starts without one).
struct ApplicationFirst {
    ApplicationFirst() { application(); }
};

inline void freshConfiguration(const std::map<std::string, std::string>& keys = {})
{
    application();
    auto store = std::make_unique<INIFile>();
    for (const auto& [key, value] : keys)
        store->setString(key, value);
    INIFile::setInstance(std::move(store));
    if (LanguageManagement::LanguageManager::instance().currentLanguage() != LanguageManagement::DE)
        LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::DE);
    FileUpdateJobRegistry::setInstance(std::make_unique<FileUpdateJobRegistryQt>());
}

inline void savePicture(const QImage& image, const QString& name)
{
    QDir().mkpath(QStringLiteral(VELMAROK_TEST_PICTURE_DIR));
    const QString path = QStringLiteral(VELMAROK_TEST_PICTURE_DIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
}

} // namespace uitest
