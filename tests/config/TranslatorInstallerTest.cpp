/*
 * Tests how the installer loads program and toolkit catalogues into the running Qt application and
 * how it follows the language manager. Constructing the installer reads the configuration and sets
 * the start-up locale; passing it to the manager's setup lets later setLanguage calls reach it.
 * The tests observe the outcome through translated texts, the default QLocale and captured error
 * lines. Since the application, the manager and the default locale are shared by the process,
 * configuration must be set before an installer is constructed, and the fixture puts the locale
 * and the error stream back afterwards.
 */
#include "config/TranslatorInstaller.h"

#include "IniScope.h"
#include "tests/foundation/TestSupport.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace LanguageManagement;
using configtest::IniScope;

namespace {

// Qt allows one application object per process, so an existing one is reused. Otherwise it is
// created once and kept to the end. argc and argv are static because Qt keeps referring to them
// for as long as the application lives.
QCoreApplication* application()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_config";
        static char* argv[] = { name, nullptr };
        static QCoreApplication* app = new QCoreApplication(argc, argv);
        (void)app;
    }
    return QCoreApplication::instance();
}

// Looks the text up in one toolkit context. Without a matching translation Qt returns the source
// text, so an English result can also mean that no catalogue is loaded.
std::string toolkitText(const char* source)
{
    return QCoreApplication::translate("QPlatformTheme", source).toUtf8().toStdString();
}

// A fresh application state per test: empty configuration, error lines
// captured, the default locale put back.
class TranslatorInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        m_oldErr = std::cerr.rdbuf(m_err.rdbuf());
    }
    void TearDown() override
    {
        // Has to happen before m_err is destroyed, or std::cerr would keep writing into a dead
        // buffer.
        std::cerr.rdbuf(m_oldErr);
        QLocale::setDefault(m_oldLocale);
    }
    std::string errors() const { return m_err.str(); }

    IniScope config;
    testsupport::LogLevelGuard m_levels { 100 };
    // A default-constructed QLocale copies the current default, so this member holds the locale
    // from before the test changed anything.
    QLocale m_oldLocale;
    std::ostringstream m_err;
    std::streambuf* m_oldErr = nullptr;
};

// Records, when the change is announced, the texts views would show.
struct Retranslator {
    Retranslator() { LanguageManager::instance().languageChanged.connect(this, &Retranslator::changed); }
    ~Retranslator() { LanguageManager::instance().languageChanged.disconnect(this, &Retranslator::changed); }
    // One text comes from the program catalogue and the other from the toolkit's. Both are looked
    // up during the announcement, so a catalogue installed too late would leave the previous
    // language in the record.
    void changed(LanguageId) { shown.push_back(languageName(EN) + " / " + toolkitText("Cancel")); }
    std::vector<std::string> shown;
};

} // namespace

TEST_F(TranslatorInstallerTest, OffersTheLanguagesWhoseCataloguesExist)
{
    TranslatorInstaller installer(application());
    LanguageManager& manager = LanguageManager::instance();
    manager.setup(installer);

    EXPECT_EQ(manager.availableCount(), 4);
    for (LanguageId id : { DE, EN, IT, LA })
        EXPECT_TRUE(manager.hasLanguage(id)) << id;
    EXPECT_FALSE(manager.hasLanguage(FR));
    EXPECT_FALSE(manager.hasLanguage(IN)); // program texts only, no toolkit catalogue
    // Asking which languages exist is no error: a start logs none for it.
    EXPECT_EQ(errors().find("Could not open translation resource"), std::string::npos) << errors();
    // The start-up locale (German by default) decides the default language.
    EXPECT_EQ(QLocale().language(), QLocale::German);
    // DE is the manager's answer to the locale the installer set, so setup must come after
    // construction.
    EXPECT_EQ(manager.defaultLanguage(), DE);
    EXPECT_FALSE(installer.fixedTranslation());
}

TEST_F(TranslatorInstallerTest, SwitchInstallsTheCataloguesBeforeAnnouncingTheChange)
{
    TranslatorInstaller installer(application());
    LanguageManager& manager = LanguageManager::instance();
    manager.setup(installer);
    // Connected after setup, so the list holds just the four switches below.
    Retranslator views;

    // DEFAULT resolves to German here, which gives the first entry, "Englisch / Abbrechen".
    manager.setLanguage(DEFAULT);
    manager.setLanguage(EN);
    manager.setLanguage(IT);
    manager.setLanguage(LA); // Ladin uses the Italian catalogues
    EXPECT_EQ(views.shown,
        (std::vector<std::string> {
            "Englisch / Abbrechen", "English / Cancel", "Inglese / Annulla", "Inglese / Annulla" }));
    EXPECT_EQ(QLocale().name(), "it_IT");
    EXPECT_EQ(languageName(NONE), "");
}

TEST_F(TranslatorInstallerTest, FailedToolkitCatalogueKeepsThePreviousProgramTexts)
{
    TranslatorInstaller installer(application());
    LanguageManager& manager = LanguageManager::instance();
    manager.setup(installer);
    // Italian goes first so that there are earlier program texts to keep.
    manager.setLanguage(IT);
    manager.setLanguage(FR); // no French catalogues
    EXPECT_EQ(languageName(DE), "Tedesco");
    // The toolkit's Italian texts are gone, and the lookup falls back to the source text. The
    // program's Italian texts stay, and the locale still becomes French.
    EXPECT_EQ(toolkitText("Cancel"), "Cancel");
    EXPECT_TRUE(installer.qtTranslator().isEmpty());
    EXPECT_EQ(QLocale().language(), QLocale::French);
}

// The toolkit's own dialogs (file dialogs) speak the program's language
// through the system's toolkit catalogue; ours still wins where both have a
// text.
TEST_F(TranslatorInstallerTest, ToolkitDialogsSpeakTheProgramsLanguage)
{
    TranslatorInstaller installer(application());
    LanguageManager& manager = LanguageManager::instance();
    manager.setup(installer);
    manager.setLanguage(DE);
    // Depends on the German Qt catalogue being installed on the machine that runs the test.
    EXPECT_FALSE(installer.toolkitCatalogue().isEmpty()) << "the system's German toolkit catalogue is installed";
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Suchen in:");
    EXPECT_EQ(toolkitText("Cancel"), "Abbrechen");
    manager.setLanguage(EN);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Look in:");
}

TEST_F(TranslatorInstallerTest, StartupLocaleFromTheConfiguration)
{
    // The constructor reads both keys, so they have to be set first. This pair selects it_IT, as
    // the locale check shows.
    config.set("LOCALE_LANGUAGE", "58");
    config.set("LOCALE_COUNTRY", "106");
    TranslatorInstaller installer(application());
    EXPECT_EQ(QLocale().name(), "it_IT");
    // Only the toolkit catalogue is loaded at start-up.
    EXPECT_EQ(toolkitText("Cancel"), "Annulla");
    // With no program catalogue loaded, the program's own source texts appear, and those are
    // German.
    EXPECT_EQ(languageName(EN), "Englisch");
    EXPECT_TRUE(installer.appTranslator().isEmpty());
}

TEST_F(TranslatorInstallerTest, ResourceIdFixesTheProgramCatalogue)
{
    // The id joins the language and country numbers with an underscore. A program catalogue chosen
    // this way survives language switches, so EN below still yields the Italian "Tedesco".
    config.set("TRANSLATION_RESOURCE_ID", "58_106");
    TranslatorInstaller installer(application());
    EXPECT_TRUE(installer.fixedTranslation());
    LanguageManager& manager = LanguageManager::instance();
    manager.setup(installer);
    manager.setLanguage(EN);
    EXPECT_EQ(languageName(DE), "Tedesco");
    EXPECT_EQ(toolkitText("Cancel"), "Abbrechen"); // the start-up toolkit catalogue stays too
}

TEST_F(TranslatorInstallerTest, MissingTranslationFileOrResourceLeavesSwitchesWorking)
{
    config.set("TRANSLATION_FILE", "no-such-catalogue.qm");
    {
        // A missing file must not count as a fixed translation, since that would block later
        // switches. The block ends this installer before the next one is constructed.
        TranslatorInstaller installer(application());
        EXPECT_FALSE(installer.fixedTranslation());
    }
    config.erase("TRANSLATION_FILE");
    config.set("TRANSLATION_RESOURCE_ID", "no_such_resource");
    TranslatorInstaller installer(application());
    EXPECT_FALSE(installer.fixedTranslation());
    EXPECT_NE(errors().find("[e] Could not open translation resource no_such_resource\n"), std::string::npos);
    LanguageManager::instance().setup(installer);
    LanguageManager::instance().setLanguage(EN);
    // "German" shows that the switch to English loaded its program catalogue in spite of the
    // failed resource.
    EXPECT_EQ(languageName(DE), "German");
}

TEST_F(TranslatorInstallerTest, BadLocaleValues)
{
    config.set("LOCALE_LANGUAGE", "99999");
    QLocale before;
    {
        TranslatorInstaller installer(application());
        EXPECT_EQ(QLocale(), before);
        // The country was not configured, so its default 82 appears next to the bad language
        // number.
        EXPECT_NE(errors().find("[e] TranslatorInstaller: unknown locale 99999_82\n"), std::string::npos);
    }
    // A value that is no number at all is reported and the default (German) taken.
    config.set("LOCALE_LANGUAGE", "german");
    TranslatorInstaller installer(application());
    EXPECT_NE(errors().find("'LOCALE_LANGUAGE = german' is not a number: using 42"), std::string::npos) << errors();
}

TEST_F(TranslatorInstallerTest, DestroyedInstallerNoLongerListens)
{
    {
        TranslatorInstaller installer(application());
        // The manager has been set up with this installer when the block destroys it, so the next
        // switch shows whether the installer withdrew itself.
        LanguageManager::instance().setup(installer);
    }
    // Must not reach the destroyed installer.
    LanguageManager::instance().setLanguage(EN);
    EXPECT_EQ(LanguageManager::instance().currentLanguage(), EN);
    // The switch is recorded, but nobody loads catalogues any more, so the German source text
    // appears instead of "German".
    EXPECT_EQ(languageName(DE), "Deutsch");
}
