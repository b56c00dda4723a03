/*
 * Tests the per-user settings store: what it loads and saves, the exact form of the stored values,
 * and how it combines with other parts that write to the same QSettings object. The fixture
 * redirects QSettings and HOME to a scratch folder and removes proxy variables, so the real user's
 * settings play no part. A typical test prepares raw keys or fills a store, saves, and calls
 * restart() to load a new store from the same files. Loading also writes into process-wide records
 * such as FollowPathSettings and the INI store, which is why some tests change those before the
 * restart. The proxy parser and the version order of update records are tested without a store.
 */
#include "config/UserSettingsStore.h"

#include "ConfigTestSupport.h"
#include "IniScope.h"
#include "config/EngineWidgetSettings.h"
#include "config/FollowPathSettings.h"
#include "config/INIFile.h"
#include "config/IniCipherTable.h"
#include "config/LanguageManager.h"
#include "config/ProxySettingsReader.h"
#include "config/StartConfiguration.h"
#include "config/UserScopeSettings.h"
#include "config/UserSettingsSection.h"
#include "config/UserUpdateSettingsQt.h"
#include "tests/foundation/TestSupport.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>

namespace {

// The same names that instance() uses when the configuration gives none, as
// ProcessWideStoreUsesTheConfiguredNames checks.
const char* const kOrg = "Velmarok";
const char* const kApp = "VoskletVis";

// Every language available (or none); German as the default.
class AllLanguages : public LanguageProvider {
public:
    explicit AllLanguages(bool available = true)
        : m_available(available)
    {
    }
    bool isAvailable(LanguageManagement::LanguageId, const std::string&) override { return m_available; }
    LanguageChoice defaultLanguage() override { return LanguageChoice { true, LanguageManagement::DE, "" }; }
    std::vector<std::string> languageOrder() override { return {}; }

private:
    bool m_available;
};

// Sets the language manager up with every language and leaves it without
// any (current language NONE, no language code for INI keys) afterwards.
class LanguageScope {
public:
    LanguageScope() { LanguageManagement::LanguageManager::instance().setup(m_all); }
    ~LanguageScope()
    {
        // Runs before m_all is destroyed, so the manager is set up anew while its former provider
        // still exists.
        AllLanguages none(false);
        LanguageManagement::LanguageManager::instance().setup(none);
    }

private:
    AllLanguages m_all;
};

using testsupport::EnvGuard;

// Per-user settings below a scratch folder, fresh process-wide records and
// INI store, no system proxies.
class UserSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // QSettings::setPath affects only objects created afterwards, so it must come before the
        // first store. Both formats are redirected, so it does not matter which one a settings
        // object uses.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.path());
        resetRecords();
    }
    void TearDown() override
    {
        // The store goes while the scratch folder still exists, because QSettings writes pending
        // changes when it is destroyed.
        UserSettingsStore::destroy();
        resetRecords();
    }
    static void resetRecords()
    {
        // Assigns to the existing record instead of replacing it, so references that tests hold to
        // it stay valid.
        FollowPathSettings::instance() = FollowPathSettings();
    }

    UserSettingsStore& create() { return UserSettingsStore::create(kOrg, kApp); }
    // What a later run sees: the current store destroyed and a new one loaded.
    UserSettingsStore& restart()
    {
        // The records are reset before loading, so what they contain afterwards came from the
        // stored file. The INI store and the current language are left alone, and references to
        // the old store are invalid after this call.
        resetRecords();
        UserSettingsStore::destroy();
        return create();
    }
    std::string fileName() { return UserSettingsStore::instance().settings().fileName().toStdString(); }
    void ini(const std::string& key, const std::string& value) { m_ini.set(key, value); }

    // Declared first because m_homeVariable below uses its path, and members are initialised in
    // declaration order. It is also destroyed last.
    QTemporaryDir m_home;
    configtest::IniScope m_ini;
    // std::nullopt means the variable is unset during the test. Both spellings of each name are
    // covered.
    EnvGuard m_http { "http_proxy", std::nullopt };
    EnvGuard m_httpUpper { "HTTP_PROXY", std::nullopt };
    EnvGuard m_https { "https_proxy", std::nullopt };
    EnvGuard m_httpsUpper { "HTTPS_PROXY", std::nullopt };
    // No browser of the real home folder takes part.
    EnvGuard m_homeVariable { "HOME", m_home.path().toStdString() };
};

TEST_F(UserSettingsStoreTest, FirstRunKeepsInitialValuesAndStaysInTheScratchFolder)
{
    UserSettingsStore& store = create();
    // -1 has every bit set, which as a mask selects all groups.
    EXPECT_EQ(store.userSettingParams(), -1);
    EXPECT_TRUE(store.successfulSession());
    for (int axis = 0; axis < 7; ++axis)
        EXPECT_EQ(store.userSpeed(axis), 1.0);
    EXPECT_TRUE(store.updatePaths().empty());
    EXPECT_EQ(store.directory(0), "");
    EXPECT_EQ(store.osdFormat(), StartConfiguration::instance().osdFormat);
    EXPECT_EQ(store.osdHeightDatum(), StartConfiguration::instance().osdHeightDatum);
    EXPECT_FALSE(store.proxySetting().useProxy);
    EXPECT_TRUE(store.updateSettings().updates().empty());
    // rfind with position 0 can only match at the very start, so this asks whether the file name
    // begins with the scratch path.
    EXPECT_EQ(fileName().rfind(m_home.path().toStdString(), 0), 0u) << fileName();
    // The valid axes are 0 to 6, so 7 and -1 are the nearest values outside the range on either
    // side.
    EXPECT_THROW(store.userSpeed(7), std::out_of_range);
    EXPECT_THROW(store.setUserSpeed(-1, 2.0), std::out_of_range);
}

TEST_F(UserSettingsStoreTest, ProcessWideStoreUsesTheConfiguredNames)
{
    EXPECT_EQ(UserSettingsStore::instance().settings().organizationName(), QString("Velmarok"));
    EXPECT_EQ(UserSettingsStore::instance().settings().applicationName(), QString("VoskletVis"));
    // The names are read when the store is made, so an existing store has to go before new ones
    // can take effect.
    UserSettingsStore::destroy();
    ini("REGISTRY_VENDOR", "Alpha");
    ini("REGISTRY_APPNAME", "Beta");
    EXPECT_EQ(UserSettingsStore::instance().settings().organizationName(), QString("Alpha"));
    EXPECT_EQ(UserSettingsStore::instance().settings().applicationName(), QString("Beta"));
    EXPECT_EQ(&UserSettingsStore::instance(), &UserSettingsStore::instance());
}

TEST_F(UserSettingsStoreTest, EveryGroupSurvivesARestart)
{
    // Together these give the server collection under which the current language is saved.
    ini("NETWORK/ACTIVE", "1");
    ini("NETWORK/SERVER_COLLECTION_ID", "alps");
    // Without this switch the field of view is neither saved nor loaded.
    ini("AVAILABILITY/ADJUSTABLE_FOV", "1");
    ini("FIELD_OF_VIEW", "60");
    ini("FOLLOW_PATH/MIN_FLIGHT_HEIGHT", "250");
    // Must live until the end of the test, since the later switch to EN also needs the languages
    // to be available.
    LanguageScope languages;
    LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::IT);

    UserSettingsStore& store = create();
    store.setUserSettingParams(0x1234ABCD);
    // Gives 0.25 to 1.75 in steps of a quarter. Speeds are stored with six significant digits,
    // which holds these values exactly, so the comparison after the restart can be exact.
    for (int axis = 0; axis < 7; ++axis)
        store.setUserSpeed(axis, 0.25 * (axis + 1));
    store.setUpdatePaths({ "/opt/a", "/opt/b" });
    store.setPostInstallDone("maps", 3);
    store.setShowInstalledProduct(17, true);
    store.setShowInstalledProduct(4, false);
    store.setSelectedEdition(17, "Winter");
    store.setDirectory(0, "/home/u/gpx");
    store.setDirectory(1, "/home/u/bilder ä");
    store.setSuccessfulSession(false);
    store.setOsdFormat(4);
    store.setOsdHeightDatum(2);
    store.setRecentlyOpenedFile("/data/scene.tq3d");
    ProxySetting proxy;
    proxy.useProxy = true;
    proxy.host = "proxy.example";
    proxy.port = 3128;
    proxy.useAuthentication = true;
    proxy.userName = "anna";
    // Mixes a two-byte UTF-8 character, a control character and a byte that is invalid in UTF-8.
    // The password has to come back byte for byte and not as converted text.
    proxy.password = "p\xC3\xA4ss w\x01rd\xFF";
    store.setProxySetting(proxy);
    UpdateRecord update;
    update.setVersionText("2.1.0.7");
    update.date = "2026-11-02";
    // More than the largest 32-bit value, 4294967295, so a size cut to 32 bits anywhere on the way
    // would be noticed.
    update.size = 5000000000ull;
    update.name = "Velmarok 2.1";
    update.url = "https://updates.example/2.1";
    update.downloaded = true;
    update.path = "/tmp/setup-2.1";
    update.sha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    store.updateSettings().addUpdate(update);

    // This reference is used again after the restart, which works because the record is reset in
    // place.
    FollowPathSettings& path = FollowPathSettings::instance();
    path.viewYaw = 12.5f;
    path.viewPitch = -7.25f;
    path.flightSpeed = 450.5;
    path.flightDuration = 90.25;
    path.cameraHeightOffset = 35.0f;
    path.speedUnit = 2;
    path.speedType = 1;
    store.save();

    // A later run with another language and a changed INI store.
    LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::EN);
    // The INI values are changed after saving, so that finding 60 and 250 again at the end proves
    // they came from the user's settings.
    ini("FIELD_OF_VIEW", "45");
    ini("FOLLOW_PATH/MIN_FLIGHT_HEIGHT", "100");
    UserSettingsStore& again = restart();

    EXPECT_EQ(again.userSettingParams(), 0x1234ABCD);
    for (int axis = 0; axis < 7; ++axis)
        EXPECT_EQ(again.userSpeed(axis), 0.25 * (axis + 1));
    EXPECT_EQ(again.updatePaths(), (std::vector<std::string> { "/opt/a", "/opt/b" }));
    EXPECT_EQ(again.postInstallDone(), (std::map<std::string, unsigned> { { "maps", 3 } }));
    EXPECT_EQ(again.showInstalledProducts(), (std::map<unsigned, bool> { { 4, false }, { 17, true } }));
    EXPECT_EQ(again.selectedEditions(), (std::map<unsigned, std::string> { { 17, "Winter" } }));
    EXPECT_EQ(again.directory(0), "/home/u/gpx");
    EXPECT_EQ(again.directory(1), "/home/u/bilder ä");
    EXPECT_FALSE(again.successfulSession());
    EXPECT_EQ(again.osdFormat(), 4);
    EXPECT_EQ(again.osdHeightDatum(), 2);
    ProxySetting loaded = again.proxySetting();
    proxy.source.clear(); // not stored
    EXPECT_TRUE(loaded == proxy);
    EXPECT_EQ(loaded.password, proxy.password);
    // The code is the language at the time of saving, although the current language is now EN.
    EXPECT_EQ(again.languageSettings(), (std::map<std::string, std::string> { { "alps", "IT" } }));
    EXPECT_EQ(again.applyServerCollection(), LanguageManagement::IT);
    ASSERT_EQ(again.updateSettings().updates().size(), 1u);
    const UpdateRecord& back = again.updateSettings().updates()[0];
    EXPECT_EQ(back.versionText(), "2.1.0.7");
    EXPECT_EQ(back.date, update.date);
    EXPECT_EQ(back.size, update.size);
    EXPECT_EQ(back.name, update.name);
    EXPECT_EQ(back.url, update.url);
    EXPECT_TRUE(back.downloaded);
    EXPECT_EQ(back.path, update.path);
    EXPECT_EQ(back.sha256, update.sha256);
    EXPECT_EQ(again.settings().value("RecentlyOpenedFile").toString(), QString("/data/scene.tq3d"));
    // The key is in the file, as the line above shows, but loading does not fill the getter.
    EXPECT_EQ(again.recentlyOpenedFile(), ""); // written, never read back

    EXPECT_EQ(path.viewYaw, 12.5f);
    EXPECT_EQ(path.viewPitch, -7.25f);
    EXPECT_EQ(path.flightSpeed, 450.5);
    EXPECT_EQ(path.flightDuration, 90.25);
    EXPECT_EQ(path.cameraHeightOffset, 35.0f);
    EXPECT_EQ(path.speedUnit, 2);
    EXPECT_EQ(path.speedType, 1);
    // Loading writes the saved value over the 100 set before the restart.
    EXPECT_EQ(INIFile::instance().getReal("FOLLOW_PATH/MIN_FLIGHT_HEIGHT"), 250.0f);
    EXPECT_EQ(INIFile::instance().getReal("FIELD_OF_VIEW"), 60.0f);
}

TEST_F(UserSettingsStoreTest, StoredLayoutAndValueTypes)
{
    UserSettingsStore& store = create();
    store.setUserSettingParams(0x01020304);
    store.setUserSpeed(2, 1.5);
    store.setUserSpeed(6, 1.0 / 3.0);
    store.save();
    QSettings& st = store.settings();
    // The integer is stored as four raw bytes, lowest first: 0x01020304 becomes 04 03 02 01. The
    // length is passed explicitly so the comparison does not depend on a terminating zero.
    EXPECT_EQ(st.value("UserSettingParams").toByteArray(), QByteArray("\x04\x03\x02\x01", 4));
    // Seven numbers, each followed by a space, with six significant digits. A speed of 1/3
    // therefore comes back as 0.333333 and not as the exact value.
    EXPECT_EQ(st.value("UserSpeed").toString(), QString("1 1 1.5 1 1 1 0.333333 "));
    EXPECT_FALSE(st.contains("UpdatePaths")); // an empty list is not written
    EXPECT_EQ(st.value("RecentlyOpenedFile").toString(), QString(""));
    // A missing key would also read as an empty string, so only contains() shows that the key was
    // written.
    EXPECT_TRUE(st.contains("RecentlyOpenedFile"));
    EXPECT_EQ(st.value("FollowPath/Speed").userType(), QMetaType::Double);

    // A value shorter than four bytes gives the default.
    st.setValue("UserSettingParams", QByteArray("\x01\x02", 2));
    EXPECT_EQ(store.readIntBytes("UserSettingParams", 77), 77);
    EXPECT_EQ(store.readIntBytes("Missing", -5), -5);
}

TEST_F(UserSettingsStoreTest, UpdatePathsSkipEmptyPiecesAndAnEmptyListRemovesTheKey)
{
    {
        // The block closes the raw settings object before the store opens the same file. Other
        // tests prepare their keys in the same way.
        UserScopeSettings raw(kOrg, kApp);
        raw.setValue("UpdatePaths", ";a;;b;");
    }
    UserSettingsStore& store = create();
    // Splitting ";a;;b;" gives empty pieces at the start, in the middle and at the end. They are
    // dropped, and the next save writes the shorter "a;b".
    EXPECT_EQ(store.updatePaths(), (std::vector<std::string> { "a", "b" }));
    store.save();
    EXPECT_EQ(store.settings().value("UpdatePaths").toString(), QString("a;b"));
    store.setUpdatePaths({});
    store.save();
    EXPECT_FALSE(store.settings().contains("UpdatePaths"));
}

TEST_F(UserSettingsStoreTest, UserSpeedTextFillsMissingAxesWithTheLastNumber)
{
    struct Case {
        const char* text;
        std::vector<double> expected;
    };
    // Reading stops at the first piece that is no number, so in "0.5 0.75 x 4" the 4 is never
    // reached and 0.75 fills the remaining axes. Without any number all axes stay at 1, and an
    // eighth number is ignored.
    const Case cases[] = {
        { "2 3", { 2, 3, 3, 3, 3, 3, 3 } },
        { "0.5 0.75 x 4", { 0.5, 0.75, 0.75, 0.75, 0.75, 0.75, 0.75 } },
        { "garbage", { 1, 1, 1, 1, 1, 1, 1 } },
        { "", { 1, 1, 1, 1, 1, 1, 1 } },
        { "1 2 3 4 5 6 7 8", { 1, 2, 3, 4, 5, 6, 7 } },
    };
    for (const Case& c : cases) {
        {
            UserScopeSettings raw(kOrg, kApp);
            raw.setValue("UserSpeed", c.text);
        }
        UserSettingsStore& store = restart();
        for (int axis = 0; axis < 7; ++axis)
            EXPECT_EQ(store.userSpeed(axis), c.expected[static_cast<std::size_t>(axis)]) << c.text << " axis " << axis;
    }
}

TEST_F(UserSettingsStoreTest, ProductKeysAndEditions)
{
    {
        UserScopeSettings raw(kOrg, kApp);
        raw.setValue("ShowInstalledProducts/12", true);
        // A key that is not a number is not dropped but counts as product 0, and the edition key
        // "x1" below does the same. Several such keys would share that one entry.
        raw.setValue("ShowInstalledProducts/abc", true);
        raw.setValue("SelectedEditions/12", "Sommer");
        raw.setValue("SelectedEditions/99", "Winter"); // no matching ShowInstalledProducts entry
        raw.setValue("SelectedEditions/x1", "Herbst");
    }
    UserSettingsStore& store = create();
    EXPECT_EQ(store.showInstalledProducts(), (std::map<unsigned, bool> { { 0, true }, { 12, true } }));
    EXPECT_EQ(store.selectedEditions(),
        (std::map<unsigned, std::string> { { 0, "Herbst" }, { 12, "Sommer" }, { 99, "Winter" } }));
}

TEST_F(UserSettingsStoreTest, FieldOfViewOnlyWhenAdjustable)
{
    ini("FIELD_OF_VIEW", "50");
    UserSettingsStore& store = create();
    // The switch for an adjustable field of view is not set yet, so the load must leave the 50 in
    // the INI store untouched.
    store.settings().setValue("FollowPath/FieldOfView", 70.0);
    store.load();
    EXPECT_EQ(INIFile::instance().getReal("FIELD_OF_VIEW"), 50.0f);
    // The key is removed first, so that its absence afterwards proves save() did not write it.
    store.settings().remove("FollowPath/FieldOfView");
    store.save();
    EXPECT_FALSE(store.settings().contains("FollowPath/FieldOfView"));

    ini("AVAILABILITY/ADJUSTABLE_FOV", "1");
    store.save();
    // The saved value is taken from the INI store, not from a member of the settings store.
    EXPECT_EQ(store.settings().value("FollowPath/FieldOfView").toDouble(), 50.0);
    EXPECT_EQ(store.settings().value("FollowPath/FieldOfView").userType(), QMetaType::Double);
    store.settings().setValue("FollowPath/FieldOfView", 70.0);
    store.load();
    EXPECT_EQ(INIFile::instance().getReal("FIELD_OF_VIEW"), 70.0f);
}

// A section of another module: one value under its own key.
class CountingSection : public UserSettingsSection {
public:
    void load(QSettings& settings) override
    {
        ++loads;
        // An absent key leaves the value as it was, so a load from empty settings does not reset
        // the section.
        if (settings.contains("Section/Value"))
            value = settings.value("Section/Value").toInt();
    }
    void save(QSettings& settings) const override { settings.setValue("Section/Value", value); }

    int value = 0;
    int loads = 0;
};

TEST_F(UserSettingsStoreTest, AddedSectionsLoadAndSaveWithTheStore)
{
    // Sections live for the rest of the process, as the store keeps them.
    static CountingSection early;
    static CountingSection late;
    {
        UserScopeSettings raw(kOrg, kApp);
        raw.setValue("Section/Value", 7);
    }
    UserSettingsStore::destroy();
    // Sections are registered independently of any one store and survive destroy(). Stores made
    // later in this process load and save them too.
    UserSettingsStore::addSection(&early);
    EXPECT_EQ(early.loads, 0) << "no store, nothing to load";
    UserSettingsStore& store = create();
    EXPECT_EQ(early.loads, 1);
    EXPECT_EQ(early.value, 7);

    UserSettingsStore::addSection(&late);
    EXPECT_EQ(late.loads, 1) << "a store exists: read at once";
    EXPECT_EQ(late.value, 7);
    // Adding a known section again neither registers it twice nor reads it again, so load() raises
    // the count from 1 to just 2.
    UserSettingsStore::addSection(&late);
    store.load();
    EXPECT_EQ(late.loads, 2) << "added twice, loaded once per load";

    // Both write the one key, in the order they were added.
    early.value = 11;
    late.value = 12;
    // The early section writes 11 and the late one then overwrites it with 12. After the restart
    // both read 12, which is why the early section changes as well.
    store.save();
    EXPECT_EQ(store.settings().value("Section/Value").toInt(), 12);
    UserSettingsStore& again = restart();
    EXPECT_EQ(again.settings().value("Section/Value").toInt(), 12);
    EXPECT_EQ(early.value, 12);
    EXPECT_EQ(late.value, 12);
}

// A hook like the engine widget's of old: empties the whole object, then
// writes its own keys.
void clearingHook(UserScopeSettings& settings)
{
    // Removes the keys of other parts too, which is the damage the store has to make good after
    // calling the hook.
    settings.clear();
    settings.setValue("Camera/Position", "(1.000000000000000, 2.000000000000000, 3.000000000000000)");
}

TEST_F(UserSettingsStoreTest, SaveKeepsKeysOfOtherPartsEvenWhenTheHookClears)
{
    UserSettingsStore& store = create();
    store.setDirectory(0, "/gpx/in");
    store.settings().setValue("Directories/GPXExportDialogDirectory", "/gpx/out");
    store.settings().setValue("Camera/ResetPosition", "(0, 0, 100)");
    // Ownership goes by single key and not by group. This key stays away because the hook did not
    // write it again, while Camera/ResetPosition in the same group is put back.
    store.settings().setValue("Camera/LookAt", "(9, 9, 9)"); // the hook's own: it decides
    store.settings().setValue("Something/Else", 42);
    store.setSaveHook(clearingHook);
    store.save();

    UserSettingsStore& again = restart();
    QSettings& st = again.settings();
    EXPECT_EQ(st.value("Directories/GPXExportDialogDirectory").toString(), QString("/gpx/out"));
    // The directory set with index 0 is stored under this name.
    EXPECT_EQ(st.value("Directories/GPXImportDirectory").toString(), QString("/gpx/in"));
    EXPECT_EQ(st.value("Camera/ResetPosition").toString(), QString("(0, 0, 100)"));
    EXPECT_EQ(st.value("Something/Else").toInt(), 42);
    EXPECT_FALSE(st.contains("Camera/LookAt"));
    EXPECT_TRUE(st.contains("Camera/Position"));
}

TEST_F(UserSettingsStoreTest, EngineWidgetHookWritesItsGroupsAsTheMaskSelects)
{
    configtest::CapturedLog log;
    EngineWidgetSettings view;
    view.pixelError = 3.0f;
    view.showCompass = false;
    view.position = Vector3d(10, 20, 30);
    view.lookAt = Vector3d(11, 21, 5);
    UserSettingsStore& store = create();
    // The lambda holds references to the view and the store, so both must outlive its use. It asks
    // for the mask at every save, so a change made with setUserSettingParams counts from the next
    // save on.
    store.setSaveHook([&](UserScopeSettings& settings) { view.save(settings, store.userSettingParams()); });
    store.save();

    // First save, mask -1: every group in full.
    QSettings& st = store.settings();
    for (const char* key : { "GraphicSettings/PixelError", "GraphicSettings/ProgressiveRendering",
             "GraphicSettings/EyeSeparation", "GraphicSettings/FocalLength", "GraphicSettings/OSDFormat",
             "GraphicSettings/OSDInfoType", "BrowserSettings/ShowMap", "BrowserSettings/ShowControlPanel",
             "BrowserSettings/ShowCompass", "BrowserSettings/ShowOSD", "Camera/UpVector", "Camera/Position",
             "Camera/LookAt", "FollowPath/ViewDistance" })
        EXPECT_TRUE(st.contains(key)) << key;
    EXPECT_EQ(st.value("FollowPath/ViewDistance").toFloat(), 500.0f);

    // A new object starts with its own defaults, so the values checked here must have come from
    // the settings.
    EngineWidgetSettings restored;
    restored.restore(st, false);
    EXPECT_EQ(restored.pixelError, 3.0f);
    EXPECT_FALSE(restored.showCompass);
    EXPECT_EQ(restored.position.y, 20.0);
    // The look-at point is optional, and the assertion has to come before the dereference on the
    // next line.
    ASSERT_TRUE(restored.lookAt);
    EXPECT_EQ(restored.lookAt->z, 5.0);

    // Camera bit off and no look-at point: the camera keys go, the rest stays.
    store.setUserSettingParams(~0x20);
    view.lookAt.reset();
    store.save();
    EXPECT_FALSE(st.contains("Camera/Position"));
    EXPECT_FALSE(st.contains("Camera/LookAt"));
    EXPECT_TRUE(st.contains("GraphicSettings/PixelError"));
    store.setUserSettingParams(-1);
    store.save();
    // With the camera group back on but no look-at point, the position is still written, the
    // look-at key stays absent and the failure is logged.
    EXPECT_NE(log.err().find("Could not save LookAt"), std::string::npos);
    EXPECT_FALSE(st.contains("Camera/LookAt"));
    EXPECT_TRUE(st.contains("Camera/Position"));
}

// Returns only the permission bits; the mask drops the file type. A failed stat gives 0, which can
// never equal the expected 0600.
unsigned modeOf(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 0777u;
}

TEST_F(UserSettingsStoreTest, PasswordIsEncipheredAndTheFilePrivate)
{
    // The ASCII words can be searched for in the raw file, while the two-byte character shows that
    // other bytes survive enciphering and deciphering.
    const std::string secret = "Geheim-Passwort-\xC3\xBC-42";
    UserSettingsStore& store = create();
    ProxySetting proxy;
    proxy.useProxy = true;
    proxy.host = "proxy.local";
    proxy.port = 8080;
    proxy.useAuthentication = true;
    proxy.userName = "max";
    proxy.password = secret;
    store.setProxySetting(proxy);
    store.save();

    const std::string path = fileName();
    const std::string bytes = configtest::ScratchDir::read(path);
    // An empty read would let the two searches below succeed without proving anything.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("Geheim"), std::string::npos);
    EXPECT_EQ(bytes.find("Passwort"), std::string::npos);
    // The host is stored in plain text, so finding it shows that the right file was read and that
    // the proxy settings reached it.
    EXPECT_NE(bytes.find("proxy.local"), std::string::npos);
    EXPECT_EQ(modeOf(path), 0600u);

    // The stored bytes are the cipher's; a later write by the toolkit keeps
    // the file private.
    EXPECT_EQ(store.settings().value("ProxySettings/Password").toByteArray().toStdString(),
        UserSettingsStore::encodePassword(secret));
    EXPECT_NE(UserSettingsStore::encodePassword(secret), secret);
    EXPECT_EQ(UserSettingsStore::decodePassword(UserSettingsStore::encodePassword(secret)), secret);
    store.settings().setValue("Other", 1);
    // Destroying the store makes QSettings write the pending "Other" key, so the permissions are
    // checked again after a write that did not go through save().
    UserSettingsStore::destroy();
    EXPECT_EQ(modeOf(path), 0600u);

    EXPECT_EQ(create().proxySetting().password, secret);
}

TEST_F(UserSettingsStoreTest, PasswordKeyWordIsASetting)
{
    const std::uint32_t saved = iniCipherSettings().proxyPasswordKeyWord;
    const std::string encoded = UserSettingsStore::encodePassword("secret");
    // Flipping a single bit of the key word must already change the encoded text.
    iniCipherSettings().proxyPasswordKeyWord = saved ^ 0x1;
    EXPECT_NE(UserSettingsStore::encodePassword("secret"), encoded);
    // The key word is shared by the whole process, so it must be put back. The checks above are
    // EXPECT and not ASSERT, so a failure there still reaches this line.
    iniCipherSettings().proxyPasswordKeyWord = saved;
    EXPECT_EQ(UserSettingsStore::encodePassword("secret"), encoded);
}

TEST_F(UserSettingsStoreTest, ProxyCandidateOrder)
{
    // Overrides the unset variable of the fixture for this test. As a local it is undone before
    // the fixture's own guard is.
    EnvGuard system("http_proxy", "http://sys:pw@sysproxy.local:3129/");
    UserSettingsStore& store = create();
    ProxySetting mine;
    mine.useProxy = true;
    mine.host = "mine.local";
    mine.port = 8000;
    store.setProxySetting(mine);

    // The order is the user's proxy, then a direct connection with useProxy off, then the system's
    // proxy from the environment.
    std::vector<ProxySetting> list = store.proxyCandidates();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].host, "mine.local");
    EXPECT_FALSE(list[1].useProxy);
    EXPECT_EQ(list[1].host, "");
    EXPECT_EQ(list[2].host, "sysproxy.local");
    EXPECT_EQ(list[2].port, 3129u);
    EXPECT_TRUE(list[2].useAuthentication);
    EXPECT_EQ(list[2].userName, "sys");
    EXPECT_EQ(list[2].password, "pw");
    EXPECT_EQ(list[2].source, "http_proxy");

    // The configuration's proxy replaces the user's.
    ini("NETWORK/PROXY_SERVER_NAME", "config.local");
    ini("NETWORK/PROXY_SERVER_PORT", "8888");
    list = store.proxyCandidates();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].host, "config.local");
    EXPECT_EQ(list[0].port, 8888u);
    EXPECT_TRUE(list[0].useProxy);
    EXPECT_FALSE(list[0].useAuthentication);
    EXPECT_FALSE(list[1].useProxy);

    // Only one of the two keys: the user's proxy, here switched off.
    INIFile::instance().erase("NETWORK/PROXY_SERVER_PORT");
    mine.useProxy = false;
    store.setProxySetting(mine);
    list = store.proxyCandidates();
    // With the user's proxy switched off, the first entry already stands for a direct connection,
    // so no second one is added and the list has two entries instead of three.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].useProxy);
}

TEST(ProxySettingsReader, ParsesProxyVariables)
{
    struct Case {
        const char* value;
        bool use;
        const char* host;
        unsigned port;
        const char* user;
        const char* password;
    };
    // Without a port 80 is used. Percent codes are decoded after the text is split, so %40 and %3A
    // can put "@" and ":" into the name and password. An empty host, a space in the host and a
    // port above 65535 are refused.
    const Case cases[] = {
        { "http://proxy:3128", true, "proxy", 3128, "", "" },
        { "proxy.example", true, "proxy.example", 80, "", "" },
        { "http://a%40b:p%3Aw@h:1/", true, "h", 1, "a@b", "p:w" },
        { "", false, "", 0, "", "" },
        { "http://:80", false, "", 0, "", "" },
        { "http://host:99999", false, "", 0, "", "" },
        { "http://ho st:80", false, "", 0, "", "" },
    };
    for (const Case& c : cases) {
        const ProxySetting p = ProxySettingsReader::parse(c.value, "test");
        EXPECT_EQ(p.useProxy, c.use) << c.value;
        // For refused values the remaining columns of the table are only fillers and are not
        // compared.
        if (!c.use)
            continue;
        EXPECT_EQ(p.host, c.host) << c.value;
        EXPECT_EQ(p.port, c.port) << c.value;
        EXPECT_EQ(p.userName, c.user) << c.value;
        EXPECT_EQ(p.password, c.password) << c.value;
        // Authentication is on exactly when the variable contains a user name.
        EXPECT_EQ(p.useAuthentication, *c.user != 0) << c.value;
    }
}

TEST(UpdateRecord, OrderedByVersion)
{
    auto record = [](const char* version) {
        UpdateRecord r;
        // ASSERT_TRUE cannot be used here, because it returns without a value and this lambda
        // returns a record.
        EXPECT_TRUE(r.setVersionText(version)) << version;
        return r;
    };
    EXPECT_TRUE(record("1.2.3.4") < record("1.2.3.5"));
    // The parts are compared as numbers, so 2 comes before 10. Comparing the texts would give the
    // opposite order.
    EXPECT_TRUE(record("1.2.3.4") < record("1.10.0.0"));
    EXPECT_FALSE(record("2.0.0.0") < record("1.9.9.9"));
    EXPECT_TRUE(record("1.2.3.4") == record("1.2.3.4"));
    EXPECT_FALSE(record("1.2.3.4") < record("1.2.3.4"));
    UpdateRecord r;
    // Covers too few and too many parts, letters, an empty part, a number beyond 32 bits and empty
    // text.
    for (const char* bad : { "1.2.3", "1.2.3.4.5", "a.b.c.d", "1..3.4", "1.2.3.99999999999", "" })
        EXPECT_FALSE(r.setVersionText(bad)) << bad;
    EXPECT_EQ(r.versionText(), "0.0.0.0");
}

TEST_F(UserSettingsStoreTest, UpdateListIsSortedAndSkipsMalformedEntries)
{
    {
        UserScopeSettings raw(kOrg, kApp);
        raw.setValue("Updates/3.0.0.0/Name", "three");
        raw.setValue("Updates/1.5.0.0/Name", "one-five");
        // A group name that is no version is skipped with a log line naming it, and the other
        // updates still load.
        raw.setValue("Updates/latest/Name", "bad");
    }
    // Capturing has to begin before create(), because the message is logged while the store loads.
    configtest::CapturedLog log(10);
    UserSettingsStore& store = create();
    const std::vector<UpdateRecord>& updates = store.updateSettings().updates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].name, "one-five");
    EXPECT_EQ(updates[1].name, "three");
    EXPECT_NE(log.err().find("latest"), std::string::npos);
}

} // namespace
