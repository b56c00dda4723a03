/*
 * Checks helpers for path text, per-user and program folders, file versions and sizes, and
 * machine-wide settings. The path tests are tables of inputs and expected strings. Others first
 * change what the helpers look at, namely environment variables through guard objects,
 * configuration entries through a MapConfig and the settings location through a fixture, and then
 * compare the answers. Tests that need real files work in a temporary folder that is removed when
 * its object is destroyed.
 */
#include "foundation/Environment.h"

#include "TestSupport.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testsupport::EnvGuard;
using testsupport::MapConfig;

namespace {

std::string tempPath(const QTemporaryDir& dir)
{
    return dir.path().toStdString();
}

// Parent folders are created first because std::ofstream does not create them. An existing file is
// overwritten.
void writeFile(const std::string& path, const std::string& text = "x")
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

} // namespace

TEST(PathText, JoinAndComplete)
{
    struct Case {
        std::string base, relative, joined;
    };
    // A separator is added only when neither side has one, and a trailing backslash on the base
    // counts as one. Backslashes in the relative part become slashes, while the base keeps its
    // own. If one side is empty, the other comes back alone.
    const Case cases[] = {
        { "a", "b", "a/b" },
        { "a/", "b", "a/b" },
        { "a\\", "b", "a\\b" },
        { "", "b", "b" },
        { "a", "", "a" },
        { "a", "/b", "a/b" },
        { "/data", "images\\sub\\x.png", "/data/images/sub/x.png" },
        { "/data", "html_img/html", "/data/html_img/html" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joinPath(c.base, c.relative), c.joined) << c.base << " + " << c.relative;
        // The C string variant must agree with the std::string one on the whole table.
        EXPECT_EQ(joinPathCStr(c.base, c.relative.c_str()), c.joined);
    }
    // An empty path stays empty instead of turning into the base folder, and an absolute path
    // ignores the base.
    EXPECT_EQ(completePath("", "/base"), "");
    EXPECT_EQ(completePath("/abs/x", "/base"), "/abs/x");
    EXPECT_EQ(completePath("rel\\x", "/base"), "/base/rel/x");
    EXPECT_EQ(absolutePath("x"), initialWorkingDirectory() + "/x");
    EXPECT_EQ(absolutePath("/x"), "/x");
}

TEST(PathText, NamesAndExtensions)
{
    struct Case {
        std::string path, fileName, stem, extension, removed, extNoDot, extDot, directory;
    };
    // The helpers differ at the edges, and the rows pin that down. For ".bashrc" the stem is empty
    // and the whole name is the extension. For "a/.." pathStem keeps "..", while removeExtension
    // cuts at the last dot and leaves ".". fileExtension with the dot requested gives "." when
    // there is no extension. The directory part ends in "/" even after backslashes, as in
    // "C:\data/", and is empty for a bare name.
    const Case cases[] = {
        { "/a/b/file.tar.gz", "file.tar.gz", "file.tar", ".gz", "file.tar", "gz", ".gz", "/a/b/" },
        { "C:\\data\\pic.png", "pic.png", "pic", ".png", "pic", "png", ".png", "C:\\data/" },
        { "dir/name", "name", "name", "", "name", "", ".", "dir/" },
        { "name", "name", "name", "", "name", "", ".", "" },
        { "dir.d/name", "name", "name", "", "name", "", ".", "dir.d/" },
        { ".bashrc", ".bashrc", "", ".bashrc", "", "bashrc", ".bashrc", "" },
        { "a/..", "..", "..", "", ".", "", ".", "a/" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pathFileName(c.path), c.fileName);
        EXPECT_EQ(fileNameOf(c.path), c.fileName);
        EXPECT_EQ(pathStem(c.path), c.stem);
        EXPECT_EQ(pathExtension(c.path), c.extension);
        EXPECT_EQ(removeExtension(c.path), c.removed);
        EXPECT_EQ(fileExtension(c.path, false), c.extNoDot);
        EXPECT_EQ(fileExtension(c.path, true), c.extDot);
        EXPECT_EQ(splitDirectory(c.path), c.directory);
    }
}

TEST(PathText, NativeSeparators)
{
    EXPECT_EQ(toNativeSeparators("a\\b/c", false), "a/b/c");
    // The second argument asks for a trailing separator. It is not doubled when one is already
    // there, and empty text stays empty, since a lone "/" would name the root folder.
    EXPECT_EQ(toNativeSeparators("a\\b", true), "a/b/");
    EXPECT_EQ(toNativeSeparators("a\\b\\", true), "a/b/");
    EXPECT_EQ(toNativeSeparators("a/", true), "a/");
    EXPECT_EQ(toNativeSeparators("", true), "");
    // Both leading backslashes are converted one by one and not merged into a single slash.
    EXPECT_EQ(nativePathString("\\\\server\\share/x"), "//server/share/x");
}

TEST(Environment, HomeDirectoryFromHomeElseAccount)
{
    {
        EnvGuard home("HOME", std::string("/some/home"));
        EXPECT_EQ(getHomeDirectory(), "/some/home");
    }
    EnvGuard home("HOME", std::nullopt);
    // Without HOME the account's home folder is used; it is never taken
    // from Windows-style variables.
    EnvGuard profile("USERPROFILE", std::string("/not/this"));
    // The account's real home folder differs between machines, so the test can only check that the
    // decoy value is not returned.
    EXPECT_NE(getHomeDirectory(), "/not/this");
}

TEST(Environment, HomeDirectoryWritableLeavesNoMarker)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        EnvGuard home("HOME", tempPath(dir));
        EXPECT_TRUE(isHomeDirectoryWritable());
        EXPECT_FALSE(fs::exists(tempPath(dir) + "/.velmarok"));
    }
    // This folder is not created, and a missing home folder counts as not writable.
    EnvGuard home("HOME", tempPath(dir) + "/missing");
    EXPECT_FALSE(isHomeDirectoryWritable());
}

TEST(Environment, PerUserAndTemporaryFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder does not exist yet, so the is_directory check below shows that the call itself
    // created it.
    const std::string dataHome = tempPath(dir) + "/xdg-data";
    EnvGuard xdg("XDG_DATA_HOME", dataHome);
    MapConfig config;

    // Default program folder name; the data folder is created when missing.
    EXPECT_EQ(getAppDataDirectory(), dataHome + "/VoskletVis");
    EXPECT_TRUE(fs::is_directory(dataHome));
    // The same call gave the default name a moment ago, so the setting is looked up again on each
    // call and not kept from the first one.
    config.set("REGISTRY_APPNAME", "OtherApp");
    const std::string appData = dataHome + "/OtherApp";
    EXPECT_EQ(getAppDataDirectory(), appData);
    // A name passed in takes precedence over the configured one.
    EXPECT_EQ(getAppDataDirectory("elsewhere"), dataHome + "/elsewhere");
    EXPECT_EQ(getOutputLogPath(), appData + "/out.log");
    EXPECT_EQ(getErrorLogPath(), appData + "/err.log");
    EXPECT_EQ(getCrashReportDirectory(), appData + "/crashreports");
    // Asking for the crash report folder only names it; creating it is left to the caller, unlike
    // the user data sub-folders below.
    EXPECT_FALSE(fs::exists(appData + "/crashreports"));

    // cleanPath drops a trailing slash that the temporary path may carry, which would otherwise
    // break the text comparison.
    EXPECT_EQ(getTempAppDataDirectory(), QDir::cleanPath(QDir::tempPath()).toStdString() + "/OtherApp");

    // Sub-folders are created with their parents.
    EXPECT_EQ(getUserDataSubdirectory("shapes\\user"), appData + "/shapes/user");
    EXPECT_TRUE(fs::is_directory(appData + "/shapes/user"));
    // A file in the way is a filesystem error.
    writeFile(appData + "/blocked");
    EXPECT_THROW(getUserDataSubdirectory("blocked/inner"), fs::filesystem_error);
}

TEST(Environment, FoldersRelativeToBaseDirectory)
{
    MapConfig config;
    const std::string cwd = initialWorkingDirectory();
    // The default base is "." appended to the start folder as text. It is not normalised, so the
    // "/./" shows up in the folders built on it.
    EXPECT_EQ(getBaseDirectory(), cwd + "/.");
    EXPECT_EQ(getDiskCacheDirectory(), cwd + "/./netcache");
    EXPECT_EQ(getPersistentDatasetDirectory(), cwd + "/./persistent");

    config.set("BASE_DIR", "/opt/velmarok");
    EXPECT_EQ(getBaseDirectory(), "/opt/velmarok");
    EXPECT_EQ(getBaseRelativePath("maps\\alps"), "/opt/velmarok/maps/alps");
    EXPECT_EQ(getBaseRelativePath("/abs"), "/abs");
    // An absolute setting replaces the default cache folder entirely, while the relative one set
    // next is placed under the base folder with its backslash converted.
    config.set("NETWORK/DISKCACHE_PATH", "/var/cache/velmarok");
    EXPECT_EQ(getDiskCacheDirectory(), "/var/cache/velmarok");
    config.set("NETWORK/DATASET_PERSISTENTS", "cache\\persistent");
    EXPECT_EQ(getPersistentDatasetDirectory(), "/opt/velmarok/cache/persistent");

    // A relative base is resolved against the working directory the process started in.
    config.set("BASE_DIR", "relative");
    EXPECT_EQ(getBaseDirectory(), cwd + "/relative");
}

TEST(Environment, ApplicationDirectoryAndVersion)
{
    // The value stays set after this test, as nothing here puts the earlier one back.
    setApplicationDirectory("/opt/velmarok/bin");
    EXPECT_EQ(applicationDirectory(), "/opt/velmarok/bin");

    const std::string own = getFileVersion();
    // Three dots and nothing but digits between them make a version of four numeric fields.
    EXPECT_EQ(std::count(own.begin(), own.end(), '.'), 3) << own;
    EXPECT_EQ(own.find_first_not_of("0123456789."), std::string::npos) << own;
    EXPECT_NE(own, "0.0.0.0");
    // On Linux this link leads to the running executable, so asking by path must give the same
    // version as asking without one.
    EXPECT_EQ(getFileVersion("/proc/self/exe"), own);
    // All zeros is the answer for a program in which no version is found.
    EXPECT_EQ(getFileVersion("/bin/sh"), "0.0.0.0");
    EXPECT_EQ(getPlatformName(), "Linux");
    EXPECT_FALSE(getOSVersionName().empty());
}

TEST(Environment, FileHasSizeBeyond32Bits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = tempPath(dir) + "/big.bin";
    // A sparse file of 4 GiB + 5 bytes: its size taken modulo 2^32 would be 5.
    {
        std::ofstream(path) << "";
    }
    fs::resize_file(path, (std::uint64_t(1) << 32) + 5);
    EXPECT_TRUE(fileHasSize(path, (std::uint64_t(1) << 32) + 5));
    EXPECT_FALSE(fileHasSize(path, 5));
    // A missing file matches no size, not even 0.
    EXPECT_FALSE(fileHasSize(tempPath(dir) + "/missing.bin", 0));
}

class MachineSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Qt applies a new path only to QSettings objects created afterwards, so this has to
        // happen before a test reads a setting. The files then come from the temporary folder and
        // not from the machine's own settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_dir.path());
        m_file = tempPath(m_dir) + "/velmarok/machine.ini";
    }
    void TearDown() override
    {
        // The path is global to the process. Without this reset, later tests would look for
        // settings in a folder that has been deleted.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("/etc/xdg"));
    }
    QTemporaryDir m_dir;
    std::string m_file;
};

TEST_F(MachineSettings, ReadsAndEnumeratesValues)
{
    const std::string longValue(1000, 'v');
    // In Qt's INI format a backslash inside a key separates nested groups, so these lines form a
    // tree below Software. The value with a comma is quoted because Qt would otherwise read it as
    // a list.
    writeFile(m_file,
        "[Software]\n"
        "Velmarok\\Gipfor3D\\Datasets\\Alps=alps-uninstall\n"
        "Velmarok\\Gipfor3D\\Datasets\\Dolomites=dolo-uninstall\n"
        "Velmarok\\Gipfor3D\\Datasets\\Long="
            + longValue
            + "\n"
              "Velmarok\\Gipfor3D\\Datasets\\Sub\\Deeper=not a value of Datasets\n"
              "Velmarok\\Gipfor3D\\Path=\"/opt/a, b\"\n");

    EXPECT_EQ(readRegistryString("Software\\Velmarok\\Gipfor3D\\Datasets", "Alps"), "alps-uninstall");
    // Forward slashes and a trailing separator are accepted in the key as well.
    EXPECT_EQ(readRegistryString("Software/Velmarok/Gipfor3D/Datasets/", "Dolomites"), "dolo-uninstall");
    EXPECT_EQ(readRegistryString("Software\\Velmarok\\Gipfor3D", "Path"), "/opt/a, b");
    // No buffer limit: long values are read whole.
    EXPECT_EQ(readRegistryString("Software\\Velmarok\\Gipfor3D\\Datasets", "Long"), longValue);
    // A missing value and a missing key both read as empty text, so a caller cannot tell them from
    // a value that is stored empty.
    EXPECT_EQ(readRegistryString("Software\\Velmarok\\Gipfor3D\\Datasets", "Missing"), "");
    EXPECT_EQ(readRegistryString("Software\\Nobody", "Alps"), "");

    // Only values directly under the key are listed: Deeper sits one level further down and Path
    // one level up, so both are absent.
    const std::map<std::string, std::string> expected
        = { { "Alps", "alps-uninstall" }, { "Dolomites", "dolo-uninstall" }, { "Long", longValue } };
    EXPECT_EQ(enumerateRegistryValues("Software\\Velmarok\\Gipfor3D\\Datasets"), expected);
    EXPECT_TRUE(enumerateRegistryValues("Software\\Nobody").empty());
}

TEST_F(MachineSettings, MissingStoreGivesEmptyResults)
{
    // No file is written in this test, so the search path leads to an empty folder and the lookups
    // must come back empty without throwing.
    EXPECT_EQ(readRegistryString("Software\\Velmarok", "X"), "");
    EXPECT_TRUE(enumerateRegistryValues("Software\\Velmarok").empty());
}
