#pragma once
// What the main-window suites share: one application with the program's
// translation catalogues and language manager, a fresh INI store per test,
// the toolkit file-update registry, and saved pictures.

#include "config/INIFile.h"
#include "config/LanguageManager.h"
#include "config/TranslatorInstaller.h"
#include "foundation/FileUpdateJobRegistryQt.h"
#include "tests/QtTestApplication.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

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
