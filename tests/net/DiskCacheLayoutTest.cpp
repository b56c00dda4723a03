// Starting without an index clears only the cache's own files: the root may
// be the program's folder (an empty cache path) or one above it ("..").

#include "net/DiskCacheLayout.h"
#include "config/IniConfigLookup.h"
#include "foundation/ConfigLookup.h"
#include "foundation/Environment.h"
#include "net/RecordingCacheOwner.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/net/DiskCacheTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// Named, not anonymous: the tests of a module build in unity batches.
namespace diskcachelayouttest {

using namespace voskletNet;
using namespace diskcachetest;
namespace fs = std::filesystem;

// A layout name is exactly eight hexadecimal digits in lower case; length, case and character set
// each have a refused example below.
TEST(DiskCacheLayout, Names)
{
    for (const char* name : { "00000000", "0123abcd", "ffffffff" })
        EXPECT_TRUE(isDiskCacheLayoutName(name)) << name;
    // "0123abc." has the right length but a character that is no digit, while "0123abc" and
    // "0123abcde" miss the length by one either way.
    for (const char* name : { "", "0123abc", "0123abcde", "0123ABCD", "0123abcg", "index.dat", "..", "0123abc." })
        EXPECT_FALSE(isDiskCacheLayoutName(name)) << name;
}

// A program folder that also serves as the cache root: the cache's files
// beside the program's and a few look-alikes.
class ForeignFilesInRoot : public testing::Test {
protected:
    // EmptyOrParentCachePath also calls this by hand for each of its cases, on top of the
    // framework's own call, so every step has to work on a folder that is already filled.
    void SetUp() override
    {
        program = scratch.path() / "program";
        outside = scratch.path() / "outside";
        // Each look-alike is wrong in one respect: 0000000a lies in a folder that is no layout
        // name, notes.txt sits in a proper layout folder, ABCDEF01 is upper case, fedcba98 is a
        // file where a folder belongs, and 22222222 is a folder where a file belongs.
        const std::vector<std::string> files = { "velmarok", "app.ini", "data/0000000a", "0123abcd/notes.txt",
            "ABCDEF01/00000004", "fedcba98", "0000bbbb/22222222/x" };
        for (const std::string& f : files)
            writeFile(program / f, "foreign " + f);
        for (const std::string& f : ours)
            writeFile(program / f, "cached");
        writeFile(program / "index.dat", "damaged index");
        writeFile(program / "index.bak", std::string(4, '\0'));
        // Through the link deadbeef this file would appear as deadbeef/00000005, a perfect layout
        // path, so it survives only if the cleanup does not follow folder links.
        writeFile(outside / "00000005", "outside");
        writeFile(outside / "victim", "outside");
        // Creating a link where one exists throws, hence the check when the setup runs again.
        if (!fs::is_symlink(program / "deadbeef"))
            fs::create_directory_symlink(outside, program / "deadbeef");
        fs::create_directories(program / "0000aaaa");
        if (!fs::is_symlink(program / "0000aaaa" / "11111111"))
            fs::create_symlink(outside / "victim", program / "0000aaaa" / "11111111");
        // An empty folder the cache did not make: being empty must not be enough for removal.
        fs::create_directories(program / "bin");
    }

    void expectOnlyOursRemoved()
    {
        EXPECT_TRUE(fs::is_directory(program));
        EXPECT_FALSE(fs::exists(program / "index.dat"));
        EXPECT_FALSE(fs::exists(program / "index.bak"));
        for (const std::string& f : ours)
            EXPECT_FALSE(fs::exists(program / f)) << f;
        // 0123abcd loses its cached file too, but stays because notes.txt is still in it.
        EXPECT_FALSE(fs::exists(program / "89abcdef")); // left empty: gone
        for (const char* f : { "velmarok", "app.ini", "data/0000000a", "0123abcd/notes.txt", "ABCDEF01/00000004",
                 "fedcba98", "0000bbbb/22222222/x", "bin" })
            EXPECT_TRUE(fs::exists(program / f)) << f;
        // is_symlink looks at the link itself, whereas exists would follow it and report on the
        // target.
        EXPECT_TRUE(fs::is_symlink(program / "deadbeef"));
        EXPECT_TRUE(fs::is_symlink(program / "0000aaaa" / "11111111"));
        EXPECT_EQ(readFile(outside / "00000005"), "outside");
        EXPECT_EQ(readFile(outside / "victim"), "outside");
    }

    ScratchFolder scratch;
    fs::path program;
    fs::path outside;
    const std::vector<std::string> ours = { "0123abcd/00000001", "89abcdef/00000002", "89abcdef/00000003" };
};

TEST_F(ForeignFilesInRoot, CleanupTakesOnlyTheLayout)
{
    testsupport::CapturedLog log(1);
    const DiskCacheCleanup result = removeDiskCacheLayout(program.string());
    const std::string lines = log.take();
    expectOnlyOursRemoved();
    EXPECT_EQ(result.removedFiles, 5u); // two index files, three of ours
    // Only 89abcdef becomes empty; 0123abcd, 0000aaaa and 0000bbbb each still hold a foreign
    // entry.
    EXPECT_EQ(result.removedFolders, 1u);
    // Directory iteration has no fixed order, so the list is sorted before it is compared.
    std::vector<std::string> left = result.leftAlone;
    std::sort(left.begin(), left.end());
    // A refused entry of the root is reported by its own name without its contents, as data and
    // ABCDEF01 show; inside a layout folder the entry is reported with that folder.
    const std::vector<std::string> expected = { "0000aaaa/11111111", "0000bbbb/22222222", "0123abcd/notes.txt",
        "ABCDEF01", "app.ini", "bin", "data", "deadbeef", "fedcba98", "velmarok" };
    EXPECT_EQ(left, expected);
    EXPECT_NE(lines.find("[w 1] Disk cache: clearing " + program.string()
                  + " left 10 entries that are not the "
                    "cache's own in place:"),
        std::string::npos)
        << lines;
}

TEST_F(ForeignFilesInRoot, StartWithoutIndexKeepsForeignFiles)
{
    configtest::IniScope ini;
    RecordingCacheOwner owner;
    testsupport::CapturedLog log(1);
    // Neither index file holds a usable index, so opening takes the same clearing path as the
    // direct call in the test above.
    owner.manager().openIndex(program.string());
    const std::string lines = log.take();
    expectOnlyOursRemoved();
    EXPECT_NE(lines.find("not the cache's own"), std::string::npos) << lines;
    EXPECT_EQ(owner.manager().entryCount(), 0u);
}

// The cache path of the configuration, empty or "..", puts the root at the
// program's folder or above it.
TEST_F(ForeignFilesInRoot, EmptyOrParentCachePath)
{
    struct Case {
        const char* cachePath;
        fs::path base;
        fs::path workingFolder;
    };
    // All rows end at program: ".." from program/bin, and "bin/.." from program. Their working
    // folder is the scratch folder, so a path resolved against it instead of BASE_DIR would miss.
    const Case cases[] = {
        { "", program / "bin", program }, // empty: the working folder
        { "..", program / "bin", scratch.path() },
        { "bin/..", program, scratch.path() },
    };
    const ConfigLookup* previousLookup = ConfigLookup::installed();
    const fs::path previousFolder = fs::current_path();
    for (const Case& c : cases) {
        SetUp(); // the same files again
        configtest::IniScope ini;
        installIniConfigLookup();
        ini.set("BASE_DIR", c.base.string());
        ini.set("NETWORK/DISKCACHE_PATH", c.cachePath);
        fs::current_path(c.workingFolder);
        const std::string root = getDiskCacheDirectory();
        {
            // The owner must be gone before the working folder changes back, because an empty root
            // depends on that folder.
            RecordingCacheOwner owner;
            testsupport::CapturedLog log(1);
            owner.manager().openIndex(root);
            log.take();
        }
        // Both settings belong to the whole process, so they are put back before the checks and
        // before ini ends with this pass.
        fs::current_path(previousFolder);
        ConfigLookup::install(previousLookup);
        // An empty path stays empty and cannot be passed to canonical, which needs something that
        // exists.
        if (std::string(c.cachePath).empty())
            EXPECT_EQ(root, "");
        else
            EXPECT_EQ(fs::canonical(root), fs::canonical(program)) << root;
        expectOnlyOursRemoved();
        EXPECT_TRUE(fs::is_directory(outside));
    }
}

} // namespace diskcachelayouttest
