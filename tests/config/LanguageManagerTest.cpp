/*
 * Tests how the language manager derives its available languages, default, menu order and service
 * code from the INI store and the system locale, and how it announces a switch. The manager is a
 * process-wide object that outlives each test, so a test first writes its keys, then runs setup
 * through the fixture, and only then looks at the manager. Setup reads the keys at that moment;
 * later changes to them need another setup. The fixture restores the store and the default locale,
 * but not the manager.
 */
#include "config/LanguageManager.h"
#include "config/INIBasedLanguageProvider.h"

#include "IniScope.h"
#include "tests/foundation/TestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace LanguageManagement;
using configtest::IniScope;

namespace {

// Records what the manager announces.
struct Listener {
    // Connects to both signals for the lifetime of the object. Tests create it after setup, so
    // that only their own switches are recorded.
    Listener()
    {
        LanguageManager::instance().languageAboutToChange.connect(this, &Listener::aboutToChange);
        LanguageManager::instance().languageChanged.connect(this, &Listener::changed);
    }
    // The manager lives on after the test, so the connections must go before this object does, or
    // later switches would call into a dead listener.
    ~Listener()
    {
        LanguageManager::instance().languageAboutToChange.disconnect(this, &Listener::aboutToChange);
        LanguageManager::instance().languageChanged.disconnect(this, &Listener::changed);
    }
    void aboutToChange(LanguageId id)
    {
        events.push_back("about " + std::to_string(id));
        // Asks for the current language while the signal is being delivered, to prove that the old
        // one is still in force at that point.
        currentAtAboutToChange = LanguageManager::instance().currentLanguage();
    }
    void changed(LanguageId id) { events.push_back("changed " + std::to_string(id)); }

    std::vector<std::string> events;
    LanguageId currentAtAboutToChange = NONE;
};

class IniLanguages : public ::testing::Test {
protected:
    void SetUp() override { m_oldLocale = QLocale(); }
    void TearDown() override { QLocale::setDefault(m_oldLocale); }
    // Sets the locale before running setup, because the choice of default language depends on it.
    // The provider exists only during this call.
    void setupWithLocale(QLocale::Language language)
    {
        QLocale::setDefault(QLocale(language));
        INIBasedLanguageProvider provider;
        LanguageManager::instance().setup(provider);
    }

    IniScope config;
    QLocale m_oldLocale;
};

} // namespace

TEST_F(IniLanguages, ConfiguredListDecidesAvailabilityAndDefault)
{
    config.set("TRANSLATION_LANGUAGE_ID_0", "EN");
    config.set("TRANSLATION_LANGUAGE_ID_1", "DE");
    LanguageManager& manager = LanguageManager::instance();

    setupWithLocale(QLocale::German);
    EXPECT_EQ(manager.availableCount(), 2);
    EXPECT_TRUE(manager.hasLanguage(EN));
    EXPECT_TRUE(manager.hasLanguage(DE));
    EXPECT_FALSE(manager.hasLanguage(IT));
    // NONE counts as present although it is not part of the count of 2.
    EXPECT_TRUE(manager.hasLanguage(NONE));
    // German is the system language and is in the list, so it wins over EN, the first entry.
    EXPECT_EQ(manager.defaultLanguage(), DE);
    // Setup picks a default but does not select it; that takes a call of setLanguage.
    EXPECT_EQ(manager.currentLanguage(), NONE);
    EXPECT_EQ(manager.codeOf(EN), "EN");
    EXPECT_EQ(manager.codeOf(IT), "");
    EXPECT_EQ(manager.idOf("DE", NONE), DE);
    // The second argument is returned for a code that is not available, even if, like IT, it is a
    // known language.
    EXPECT_EQ(manager.idOf("IT", FR), FR);

    // A system language outside the list: the list's first code.
    setupWithLocale(QLocale::Spanish);
    EXPECT_EQ(manager.defaultLanguage(), EN);
    // A system language that is not available either.
    setupWithLocale(QLocale::Italian);
    EXPECT_EQ(manager.defaultLanguage(), EN);
}

TEST_F(IniLanguages, PlainKeyAndUnknownDefaultCode)
{
    config.set("TRANSLATION_LANGUAGE_ID", "IT");
    setupWithLocale(QLocale::Spanish);
    // Without indexed keys the plain key serves as a list of one.
    EXPECT_EQ(LanguageManager::instance().availableCount(), 1);
    EXPECT_EQ(LanguageManager::instance().defaultLanguage(), IT);

    // A first code that is none of the six selects German.
    config.set("TRANSLATION_LANGUAGE_ID_0", "XX");
    config.set("TRANSLATION_LANGUAGE_ID_1", "EN");
    setupWithLocale(QLocale::Spanish);
    // The indexed keys displace the plain IT, and XX is dropped, which leaves EN alone. The
    // default below is still German, although German is not available.
    EXPECT_EQ(LanguageManager::instance().availableCount(), 1);
    EXPECT_EQ(LanguageManager::instance().defaultLanguage(), DE);
}

TEST_F(IniLanguages, MenuOrderFollowsTheConfigurationThenTheIds)
{
    const char* const codes[] = { "DE", "EN", "IT", "FR", "LA", "IN" };
    for (int i = 0; i < 6; ++i)
        config.set("TRANSLATION_LANGUAGE_ID_" + std::to_string(i), codes[i]);
    config.set("TRANSLATION_LANGUAGE_ORDER_0", "IT");
    config.set("TRANSLATION_LANGUAGE_ORDER_1", "EN");
    config.set("TRANSLATION_LANGUAGE_ORDER_2", "XX");
    setupWithLocale(QLocale::German);
    LanguageManager& manager = LanguageManager::instance();
    // The configured IT and EN come first, the unknown XX is skipped, and the remaining languages
    // follow in the order of their ids.
    EXPECT_EQ(manager.order(), (std::vector<LanguageId> { IT, EN, DE, FR, LA, IN }));
    EXPECT_EQ(manager.languageAt(0), IT);
    EXPECT_EQ(manager.languageAt(5), IN);
    EXPECT_THROW(manager.languageAt(6), std::out_of_range);
    EXPECT_EQ(manager.availableCount(), 6);

    // Unavailable languages still take their place in the menu.
    config.erase("TRANSLATION_LANGUAGE_ID_1");
    setupWithLocale(QLocale::German);
    // The gap at index 1 ends the list after DE, so the four codes behind it are not read.
    EXPECT_EQ(manager.availableCount(), 1);
    // The order keys still name IT and EN, but with DE alone available the result is the plain
    // order of the ids.
    EXPECT_EQ(manager.order(), (std::vector<LanguageId> { DE, EN, IT, FR, LA, IN }));
}

TEST_F(IniLanguages, SwitchingAnnouncesBeforeAndAfter)
{
    config.set("TRANSLATION_LANGUAGE_ID_0", "DE");
    config.set("TRANSLATION_LANGUAGE_ID_1", "EN");
    setupWithLocale(QLocale::German);
    LanguageManager& manager = LanguageManager::instance();
    Listener listener;

    manager.setLanguage(NONE); // with languages available: the default
    EXPECT_EQ(manager.currentLanguage(), DE);
    EXPECT_EQ(listener.currentAtAboutToChange, NONE);
    manager.setLanguage(EN);
    manager.setLanguage(EN); // already current: nothing
    // Recorded during the switch to EN, when DE was still current. The repeated call sent no
    // signal that could have overwritten it.
    EXPECT_EQ(listener.currentAtAboutToChange, DE);
    manager.setLanguage(DEFAULT);
    manager.setLanguage(DEFAULT); // the default is current, yet 7 is not: again
    manager.setLanguage(FR); // not available, still made current
    EXPECT_EQ(manager.currentLanguage(), FR);
    EXPECT_EQ(manager.codeOf(manager.currentLanguage()), "");
    // The numbers are language ids: 0 is DE, 1 is EN and 3 is FR. DEFAULT and NONE are announced
    // as the language they resolve to, and the pair for 0 appears twice in a row because of the
    // repeated DEFAULT.
    EXPECT_EQ(listener.events,
        (std::vector<std::string> { "about 0", "changed 0", "about 1", "changed 1", "about 0", "changed 0", "about 0",
            "changed 0", "about 3", "changed 3" }));
}

TEST_F(IniLanguages, NoLanguagesSelectsNone)
{
    setupWithLocale(QLocale::German);
    LanguageManager& manager = LanguageManager::instance();
    EXPECT_EQ(manager.availableCount(), 0);
    EXPECT_EQ(manager.defaultLanguage(), NONE);
    Listener listener;
    manager.setLanguage(DE);
    manager.setLanguage(DEFAULT);
    EXPECT_EQ(manager.currentLanguage(), NONE);
    // Id 8 is NONE. DE is announced and made current although nothing is available, and DEFAULT
    // then resolves to NONE.
    EXPECT_EQ(listener.events, (std::vector<std::string> { "about 0", "changed 0", "about 8", "changed 8" }));
}

// Requests to outside services always carry a language: the current one's
// code, and German, the language of the program's own texts, while the
// configuration offers none.
TEST_F(IniLanguages, ServicesAreAskedInTheCurrentLanguageOrInGerman)
{
    LanguageManager& manager = LanguageManager::instance();
    setupWithLocale(QLocale::German);
    manager.setLanguage(DEFAULT);
    ASSERT_EQ(manager.currentLanguage(), NONE);
    EXPECT_EQ(manager.codeOf(manager.currentLanguage()), "");
    // codeOf gives an empty text for NONE, so a caller that needs a usable code has to ask
    // serviceCode.
    EXPECT_EQ(manager.serviceCode(), "DE");

    config.set("TRANSLATION_LANGUAGE_ID_0", "EN");
    config.set("TRANSLATION_LANGUAGE_ID_1", "IT");
    setupWithLocale(QLocale::German);
    manager.setLanguage(DEFAULT);
    // German is the system language but is not in the list, so DEFAULT selects EN, the first
    // entry. The German fallback does not apply once languages are configured.
    EXPECT_EQ(manager.serviceCode(), "EN");
    manager.setLanguage(IT);
    EXPECT_EQ(manager.serviceCode(), "IT");
}
