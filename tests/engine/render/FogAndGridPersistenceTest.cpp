// The fog and grid records in the per-user settings: their first use adds
// them to the user settings store, which then loads and saves them with its
// own values.
#include "config/UserScopeSettings.h"
#include "config/UserSettingsStore.h"
#include "engine/gl/GridOptions.h"
#include "engine/render/FogSettings.h"
#include "tests/foundation/TestSupport.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char* const kOrg = "VelmarokEngineTest";
const char* const kApp = "FogAndGrid";

// Per-user settings below a scratch folder and fresh records.
class FogAndGridPersistenceTest : public ::testing::Test {
protected:
    // The paths have to be redirected before any store exists, because QSettings::setPath does not
    // affect QSettings objects that are already open. Both formats are redirected, so the store's
    // files land in the scratch folder whichever of the two it uses. Destroying the store and
    // resetting the records then drops what an earlier test in the same process left behind.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.path());
        UserSettingsStore::destroy();
        resetRecords();
    }
    void TearDown() override
    {
        UserSettingsStore::destroy();
        resetRecords();
    }
    static void resetRecords()
    {
        // Assigning a fresh record keeps the address of the process-wide one, so references taken
        // before a reset stay valid and show the new values. The tests below rely on this when
        // they read `grid` after a restart.
        FogSettings::instance() = FogSettings();
        GridOptions::instance() = GridOptions();
    }
    UserSettingsStore& create() { return UserSettingsStore::create(kOrg, kApp); }
    // What a later run sees: fresh records and a new store, loaded.
    UserSettingsStore& restart()
    {
        resetRecords();
        UserSettingsStore::destroy();
        return create();
    }

    QTemporaryDir m_home;
    // Declared after m_home because its initialiser reads the folder's path. Members are destroyed
    // in reverse order, so the guard goes before the folder is removed.
    testsupport::EnvGuard m_homeVariable { "HOME", m_home.path().toStdString() };
};

TEST_F(FogAndGridPersistenceTest, BothRecordsSurviveARestartWithTheirValueTypes)
{
    UserSettingsStore& store = create();
    GridOptions& grid = GridOptions::instance();
    // Every grid value set here differs from that of a new record, so a key that was not saved or
    // loaded shows up after the restart. The fractions are exact in binary, which allows EXPECT_EQ
    // on floats.
    grid.enabled = false;
    grid.sizeX = 250.0f;
    grid.sizeY = 500.0f;
    grid.lineSize = 1.5f;
    grid.colorRed = 0.25f;
    grid.colorGreen = 0.5f;
    grid.colorBlue = 0.75f;
    // GridOptions::createTransform refuses this target, yet the store has to carry it unchanged:
    // the value is kept as it is, not checked.
    grid.targetProjection = 2;
    grid.utmZone = 33;
    grid.southernHemisphere = true;
    FogSettings::instance().setEffect(3);
    FogSettings::instance().setSightDistance(8000.0f);
    store.save();
    // The stored variant must still be a float. A double or a string here would mean that the
    // value type was lost on saving.
    EXPECT_EQ(store.settings().value("Grid/GridSizeX").userType(), QMetaType::Float);
    EXPECT_EQ(store.settings().value("FogMaxSight").userType(), QMetaType::Float);

    // The restart destroys the object behind `store`, so from here on only the records are read.
    restart();
    EXPECT_FALSE(grid.enabled);
    EXPECT_EQ(grid.sizeX, 250.0f);
    EXPECT_EQ(grid.sizeY, 500.0f);
    EXPECT_EQ(grid.lineSize, 1.5f);
    EXPECT_EQ(grid.colorRed, 0.25f);
    EXPECT_EQ(grid.colorGreen, 0.5f);
    EXPECT_EQ(grid.colorBlue, 0.75f);
    EXPECT_EQ(grid.targetProjection, 2);
    EXPECT_EQ(grid.utmZone, 33);
    EXPECT_TRUE(grid.southernHemisphere);

    const FogSettings& fog = FogSettings::instance();
    // The test never set the flag or the colour itself; both follow from preset 3.
    EXPECT_TRUE(fog.enabled);
    EXPECT_EQ(fog.effect, 3);
    EXPECT_FLOAT_EQ(fog.colour[0], 0.75f);
    EXPECT_EQ(fog.sightDistance(), 8000.0f);
    // The density is derived from the loaded distance: 4 / 8000 = 0.0005.
    EXPECT_FLOAT_EQ(fog.density, 0.0005f);
}

TEST_F(FogAndGridPersistenceTest, GridColourOnlyAsAWhole)
{
    {
        // The inner block ends the raw settings object before the store opens the same
        // organisation and application.
        UserScopeSettings raw(kOrg, kApp);
        raw.setValue("Grid/GridColorRed", 0.1f);
        raw.setValue("Grid/GridColorGreen", 0.2f);
        raw.setValue("Grid/GridUTMZone", 31);
    }
    UserSettingsStore& store = create();
    const GridOptions& grid = GridOptions::instance();
    EXPECT_EQ(grid.colorRed, 1.0f); // two of three colour keys: colour unchanged
    EXPECT_EQ(grid.colorGreen, 1.0f);
    EXPECT_EQ(grid.utmZone, 31);

    store.settings().setValue("Grid/GridColorBlue", 0.3f);
    // The third key completes the colour, so this load takes over all three components.
    store.load();
    EXPECT_EQ(grid.colorRed, 0.1f);
    EXPECT_EQ(grid.colorGreen, 0.2f);
    EXPECT_EQ(grid.colorBlue, 0.3f);
}

TEST_F(FogAndGridPersistenceTest, FogFromStoredValues)
{
    UserSettingsStore& store = create();
    // The fraction is deliberate: the loaded distance has to be a whole number, and the bound of
    // 0.5 accepts 1234 as well as 1235.
    FogSettings::instance().setSightDistance(1234.5f);
    store.save();
    // Without this reset the record would still hold the distance set above, and the load would
    // prove nothing.
    resetRecords();
    store.load();
    const float sight = FogSettings::instance().sightDistance();
    EXPECT_EQ(sight, static_cast<float>(static_cast<int>(sight))) << sight; // a whole number
    EXPECT_NEAR(sight, 1234.5f, 0.5f);

    // A stored preset decides over the stored flag.
    store.settings().setValue("FogEnabled", false);
    // Flag and preset contradict each other here and again below with the values swapped, so the
    // result shows which of them wins.
    store.settings().setValue("FogEffect", 1);
    store.load();
    EXPECT_TRUE(FogSettings::instance().enabled);
    store.settings().setValue("FogEnabled", true);
    store.settings().setValue("FogEffect", 0);
    store.load();
    EXPECT_FALSE(FogSettings::instance().enabled);
    // Nonsense distances stay finite.
    store.settings().setValue("FogMaxSight", "1e300");
    store.load();
    // The distance is limited to the largest int. As a float that literal rounds to 2147483648, so
    // the comparison is with that value.
    EXPECT_EQ(FogSettings::instance().sightDistance(), 2147483647.0f);
}

} // namespace
