// The remembered updates: versions as update lists write them, and the
// questions the update checker asks of the set (which update is pending,
// which one may be installed).

#include "config/UserUpdateSettings.h"
#include "tests/TestOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks how update versions are parsed, ordered and queried, using a set that lives only in
// memory because its load and save do nothing. Records come from a helper that parses the version
// text, and go into a fresh set in each test that needs one. The set's answers are then compared
// through versionText(), the normalised four-number form. Only the installable-update test touches
// the disk, since that question depends on whether a record's file exists.
class RememberedUpdates : public UserUpdateSettings {
public:
    void load() override {}
    void save() override {}
};

UpdateRecord rememberedUpdate(const std::string& version, bool downloaded, const std::string& path = {})
{
    UpdateRecord update;
    update.readLooseVersionText(version);
    update.downloaded = downloaded;
    update.path = path;
    update.name = "update " + version;
    return update;
}

TEST(UpdateVersionText, ListVersionsReadAsTheCLibraryReadsNumbers)
{
    // Each pair holds the raw text and its four-number form: missing parts become 0 and a fifth is
    // dropped. The last case expects an oversized part to clamp to 2147483647; wrapping to 32 bits
    // would give 1215752191 instead.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "1.2", "1.2.0.0" },
        { "1.2.3.4.5", "1.2.3.4" },
        { "1.2.3.4", "1.2.3.4" },
        { "", "0.0.0.0" },
        { "7", "7.0.0.0" },
        { "1..2", "1.2.0.0" },       // empty parts do not count
        { ".3.", "3.0.0.0" },
        { "x.7", "0.7.0.0" },        // no digits: 0
        { "2a.3b", "2.3.0.0" },      // leading digits
        { " 4.+5", "4.5.0.0" },
        { "-1", "4294967295.0.0.0" }, // atoi's -1 as an unsigned number
        { "99999999999.1", "2147483647.1.0.0" },
    };
    for (const auto& [text, expected] : cases) {
        UpdateRecord update;
        update.readLooseVersionText(text);
        EXPECT_EQ(update.versionText(), expected) << "'" << text << "'";
    }
}

TEST(UpdateVersionText, VersionsCompareNumberByNumberAsUnsignedValues)
{
    RememberedUpdates set;
    // "-1" reads as 4294967295: compared as unsigned, it is the newest.
    for (const char* version : { "1.10", "1.9.9.9", "-1", "1.2.3.4.5", "1.2.3.4" })
        set.addUpdate(rememberedUpdate(version, false));
    std::vector<std::string> order;
    for (const UpdateRecord& update : set.updates())
        order.push_back(update.versionText());
    EXPECT_EQ(order, (std::vector<std::string> { "1.2.3.4", "1.9.9.9", "1.10.0.0", "4294967295.0.0.0" }))
        << "one record per version";
}

TEST(RememberedUpdateQuestions, PendingIsTheNewestWhenNotDownloaded)
{
    RememberedUpdates set;
    UpdateRecord pending;
    EXPECT_FALSE(set.getPendingUpdate(pending)) << "empty";
    set.addUpdate(rememberedUpdate("2.0", false));
    // Added after 2.0 although it is older, so an answer based on insertion order would pick this
    // downloaded record and fail.
    set.addUpdate(rememberedUpdate("1.0", true));
    ASSERT_TRUE(set.getPendingUpdate(pending));
    EXPECT_EQ(pending.versionText(), "2.0.0.0");
    set.addUpdate(rememberedUpdate("3.0", true));
    EXPECT_FALSE(set.getPendingUpdate(pending)) << "the newest is downloaded";
    // "2" matches the stored "2.0" although their names differ, as both read as 2.0.0.0.
    EXPECT_TRUE(set.hasVersion(rememberedUpdate("2", false)));
    EXPECT_FALSE(set.hasVersion(rememberedUpdate("2.1", false)));
}

TEST(RememberedUpdateQuestions, InstallableIsTheNewestDownloadedNewerOneWithItsFile)
{
    const std::filesystem::path folder = testoutput::path("remembered-updates");
    // A failed ASSERT_TRUE leaves the test before the cleanup at its end, so leftovers are cleared
    // here too.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string present = (folder / "present.bin").string();
    // The temporary stream closes at the end of this statement, so the file exists before any
    // query.
    std::ofstream(present) << "x";
    const std::string missing = (folder / "missing.bin").string();

    RememberedUpdates set;
    UpdateRecord found;
    // The only record that qualifies; the three newer ones each fail one condition, so the search
    // must pass over them instead of stopping at the newest.
    set.addUpdate(rememberedUpdate("1.5", true, present));
    set.addUpdate(rememberedUpdate("1.6", false, present));          // not downloaded
    set.addUpdate(rememberedUpdate("1.7", true, missing));           // its file is gone
    set.addUpdate(rememberedUpdate("1.8", true, folder.string()));   // a folder, no file
    ASSERT_TRUE(set.findInstallableUpdate(found, "1.0.0.0"));
    EXPECT_EQ(found.versionText(), "1.5.0.0");
    EXPECT_EQ(found.path, present);
    EXPECT_FALSE(set.findInstallableUpdate(found, "1.5.0.0")) << "not newer than the running program";
    EXPECT_FALSE(set.findInstallableUpdate(found, "9.0.0.0"));
    set.addUpdate(rememberedUpdate("2.0", true, present));
    ASSERT_TRUE(set.findInstallableUpdate(found, "1.5.0.0"));
    EXPECT_EQ(found.versionText(), "2.0.0.0");
    std::filesystem::remove_all(folder);
}

} // namespace
