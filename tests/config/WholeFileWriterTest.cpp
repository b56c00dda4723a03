// Files replaced as a whole: the new text exactly, the old file's
// permissions (a new one's from the process mask), a link's target; and
// failures (a folder that is read-only or gone, a folder in the file's place)
// that name the file, leave the old one as it was and nothing else behind.

#include "config/WholeFileWriter.h"

#include "tests/ReadOnlyFolder.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

unsigned modeOf(const std::string& path)
{
    struct stat s { };
    ::stat(path.c_str(), &s);
    return s.st_mode & 07777;
}

std::size_t entriesIn(const std::string& folder)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

TEST(WholeFileWriter, TheFileHoldsExactlyTheNewBytesAndKeepsItsPermissions)
{
    configtest::ScratchDir dir;
    const mode_t mask = ::umask(022);
    const struct {
        const char* what;
        const char* old; // null: no file yet
        unsigned oldMode;
        std::string bytes;
        unsigned mode;
    } cases[] = {
        { "new file", nullptr, 0, "A = 1\n", 0644 },
        { "shorter text over a longer file", "a much longer old text ......\n", 0600, "B = 2\n", 0600 },
        { "empty text", "old\n", 0640, "", 0640 },
        { "bytes beyond text", "old", 0644, std::string("x\0y\r\n", 5), 0644 },
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = dir.path("file" + std::to_string(n++) + ".ini");
        if (c.old) {
            dir.write(fs::path(path).filename().string(), c.old);
            ::chmod(path.c_str(), c.oldMode);
        }
        std::string error = "untouched";
        EXPECT_TRUE(replaceFileContents(path, c.bytes, &error)) << c.what << ": " << error;
        EXPECT_EQ(configtest::ScratchDir::read(path), c.bytes) << c.what;
        EXPECT_EQ(modeOf(path), c.mode) << c.what;
    }
    ::umask(mask);
    // Nothing but the files themselves.
    EXPECT_EQ(entriesIn(dir.root()), std::size(cases));

    // A link keeps pointing at its target, which holds the text.
    const std::string target = dir.write("target.ini", "old");
    fs::create_symlink(target, dir.path("link.ini"));
    EXPECT_TRUE(replaceFileContents(dir.path("link.ini"), "new"));
    EXPECT_TRUE(fs::is_symlink(dir.path("link.ini")));
    EXPECT_EQ(configtest::ScratchDir::read(target), "new");
}

TEST(WholeFileWriter, AFailureNamesTheFileAndLeavesTheOldOneWhole)
{
    configtest::ScratchDir dir;
    fs::create_directories(dir.path("locked"));
    const std::string old = "SHAPEFILE_0 = pois.shp\nTERRAIN_NAME = demo\n";
    const std::string locked = dir.write("locked/scene.tq3d", old);
    fs::create_directories(dir.path("folder.ini"));
    {
        testsupport::ReadOnlyFolder readOnly(dir.path("locked"));
        const struct {
            const char* what;
            std::string path;
            bool needsReadOnly;
            const char* reason;
        } cases[] = {
            { "read-only folder", locked, true, "" },
            { "vanished folder", dir.path("gone/scene.ini"), false, "No such file or directory" },
            { "a folder in the file's place", dir.path("folder.ini"), false, "Is a directory" },
        };
        for (const auto& c : cases) {
            if (c.needsReadOnly && !readOnly.active())
                continue;
            std::string error;
            EXPECT_FALSE(replaceFileContents(c.path, "NEW = 1\n", &error)) << c.what;
            EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << c.what << ": " << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        }
        EXPECT_EQ(configtest::ScratchDir::read(locked), old);
        EXPECT_EQ(entriesIn(dir.path("locked")), 1u);
    }
    EXPECT_FALSE(fs::exists(dir.path("gone")));
    EXPECT_TRUE(fs::is_directory(dir.path("folder.ini")));
}

} // namespace
