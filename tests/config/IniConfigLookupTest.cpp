/*
 * Tests that folder settings and language-specific keys reach their readers through the INI-backed
 * lookup. The scope member empties the process-wide store before SetUp installs the lookup, and
 * puts the old contents back after TearDown has removed it. Each test then fills the store from
 * text, or runs the application setup, and reads through the foundation functions.
 */
#include "config/IniConfigLookup.h"

#include "IniScope.h"
#include "config/ApplicationIni.h"
#include "config/INIBasedLanguageProvider.h"
#include "config/LanguageManager.h"
#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Installs the INI-backed lookup for one test and removes it afterwards.
class IniConfigLookupTest : public ::testing::Test {
protected:
    void SetUp() override { installIniConfigLookup(); }
    void TearDown() override
    {
        ConfigLookup::install(nullptr);
        FolderRegistry::clear();
    }
    void load(const std::string& text)
    {
        std::istringstream in(text);
        INIFile::instance().loadFromStream(in);
    }
    configtest::IniScope m_scope;
};

} // namespace

TEST_F(IniConfigLookupTest, FoundationFoldersReadTheConfiguration)
{
    load("BASE_DIR = /opt/velmarok\n"
         "IMAGE_DIR_0 = ${BASE_DIR}/img\n"
         "IMAGE_DIR_1 = pictures\\extra\n"
         "[NETWORK]\n"
         "DISKCACHE_PATH = cache\\net\n");
    // Keys ahead of the first section header are reached by their bare name. The relative cache
    // path is joined to BASE_DIR with its backslash turned into a slash.
    EXPECT_EQ(getBaseDirectory(), "/opt/velmarok");
    EXPECT_EQ(getDiskCacheDirectory(), "/opt/velmarok/cache/net");
    EXPECT_EQ(getPersistentDatasetDirectory(), "/opt/velmarok/persistent");

    FolderRegistry::setupFromIni();
    // Image folders keep their configured spelling, backslash included, and the built-in "images"
    // comes last.
    EXPECT_EQ(FolderRegistry::folders(FolderRegistry::Images),
        (std::vector<std::string> { "/opt/velmarok/img", "pictures\\extra", "images" }));
    EXPECT_EQ(FolderRegistry::folders(FolderRegistry::Meshes), (std::vector<std::string> { "mesh" }));
}

TEST_F(IniConfigLookupTest, SetupOfTheApplicationIniInstallsTheLookup)
{
    ConfigLookup::install(nullptr);
    setupApplicationIni("/nonexistent-base", "/data", "/tmp/data");
    // SetUp already installed a lookup, so it had to be removed above for this check to prove
    // anything.
    ASSERT_NE(ConfigLookup::installed(), nullptr);
    EXPECT_EQ(getBaseDirectory(), "/nonexistent-base");
}

TEST_F(IniConfigLookupTest, LanguageSpecificKeysFollowTheCurrentLanguage)
{
    load("TRANSLATION_LANGUAGE_ID_0 = IT\n"
         "TRANSLATION_LANGUAGE_ID_1 = EN\n");
    using namespace LanguageManagement;
    INIBasedLanguageProvider provider;
    LanguageManager::instance().setup(provider);
    EXPECT_EQ(INIFile::localizedKey("HELP_PAGE"), "HELP_PAGE");
    LanguageManager::instance().setLanguage(EN);
    EXPECT_EQ(INIFile::localizedKey("HELP_PAGE"), "HELP_PAGE_EN");
    LanguageManager::instance().setLanguage(FR); // not available: no code
    EXPECT_EQ(INIFile::localizedKey("HELP_PAGE"), "HELP_PAGE");
    LanguageManager::instance().setLanguage(IT);
    // A second setup drops the current language, so the IT suffix disappears again.
    LanguageManager::instance().setup(provider);
    EXPECT_EQ(INIFile::localizedKey("HELP_PAGE"), "HELP_PAGE");
}
