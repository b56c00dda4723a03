/*
 * Tests how a file name is turned into a path by combining search folders, which are the program
 * base and installed datasets, with the folder list registered for each file type. The fixture
 * builds a small tree on disk, writes a machine settings file that names the datasets and fills
 * the registry from the configuration. The registry is static, so it is cleared before and after
 * each test, and the base folder is set before the lists are read. The remaining tests replace
 * single lists and look at the effect on lookups and font directories.
 */
#include "foundation/FolderRegistry.h"

#include "TestSupport.h"
#include "foundation/Environment.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::MapConfig;

namespace {

// Creates the parent folders first, since opening an ofstream does not.
void touch(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

// A temporary tree with a program base folder, two installed datasets and an
// absolute image folder, and a machine settings file that lists the datasets.
class FolderRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path().toStdString();
        base = root + "/base";
        alps = root + "/install/alps";
        abs = root + "/absolute-images";

        touch(base + "/images/logo.png");
        // This name exists only in images2, while logo.png is in both image folders, so the path
        // found shows which folder was tried first.
        touch(base + "/images2/only-in-images2.png");
        touch(base + "/images2/logo.png");
        touch(abs + "/absolute.png");
        touch(base + "/terrain/valley.dat");
        touch(alps + "/terrain/peaks.dat");
        touch(alps + "/mesh/hut.obj");
        touch(base + "/html_img/html/index.html");
        touch(base + "/shapes/sub/lifts.shp");

        // Makes QSettings look for system-wide INI files below the temporary tree, as
        // <path>/<organisation>/<application>.ini, so the test does not read the settings of the
        // real machine.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_dir.path() + "/etc");
        std::string machine = root + "/etc/velmarok/machine.ini";
        fs::create_directories(fs::path(machine).parent_path());
        // QSettings reads a backslash in an INI key as a group separator. Alps names an uninstall
        // entry, and that entry's InstallLocation gives the folder; Broken names an entry that
        // does not exist and ends up with an empty folder.
        std::ofstream(machine) << "[Software]\n"
                                  "Velmarok\\Gipfor3D\\Datasets\\Alps=AlpsUninstall\n"
                                  "Velmarok\\Gipfor3D\\Datasets\\Broken=NoSuchKey\n"
                                  "Microsoft\\Windows\\CurrentVersion\\Uninstall\\AlpsUninstall\\InstallLocation="
                               << alps << "\n";

        config.set("IMAGE_DIR_0", "images2");
        config.set("IMAGE_DIR_1", abs);
        config.set("TERRAIN_DIR", "terrain");
        // Written with a backslash on purpose: the lookup of lifts.shp below has to find it under
        // shapes/sub.
        config.set("SHAPE_DIR", "shapes\\sub");
        // Starts from an empty registry, because its static lists would otherwise carry over from
        // an earlier test.
        FolderRegistry::clear();
        FolderRegistry::setSearchFolder("", base);
        FolderRegistry::setupFromIni();
    }
    void TearDown() override
    {
        FolderRegistry::clear();
        // The path set in SetUp holds for the whole process and would point into a deleted
        // directory after the test.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("/etc/xdg"));
    }

    QTemporaryDir m_dir;
    MapConfig config;
    std::string root, base, alps, abs;
};

} // namespace

TEST_F(FolderRegistryTest, FoldersFromConfigurationAndDefaults)
{
    using V = std::vector<std::string>;
    // Numbered keys come in the order of their numbers and the built-in default follows them.
    EXPECT_EQ(FolderRegistry::folders(FolderRegistry::Images), (V { "images2", abs, "images" }));
    // A key without a number puts its folder into the list twice.
    EXPECT_EQ(FolderRegistry::folders(FolderRegistry::Terrain), (V { "terrain", "terrain" }));
    EXPECT_EQ(FolderRegistry::folders(FolderRegistry::Meshes), (V { "mesh" }));
    EXPECT_EQ(FolderRegistry::folders(FolderRegistry::Html), (V { "html_img/html" }));
    EXPECT_EQ(FolderRegistry::folders(FolderRegistry::Fonts), (V { "fonts" }));
    // No type has the number 8, and asking for its folders gives an empty list rather than an
    // error.
    EXPECT_TRUE(FolderRegistry::folders(8).empty());

    // The program base is filed under the empty name, next to the datasets under theirs.
    const std::map<std::string, std::string> search = { { "", base }, { "Alps", alps }, { "Broken", "" } };
    EXPECT_EQ(FolderRegistry::searchFolders(), search);
}

TEST_F(FolderRegistryTest, ResolvesNamesAgainstFoldersAndSearchFolders)
{
    struct Case {
        int type;
        std::string name, suffix;
        bool found;
        std::string path;
    };
    // Each expected path is search folder, listed folder and name joined together. Backslashes in
    // a name become slashes, but ".." is kept as it is, as in images2/../images/logo.png. With a
    // suffix, the file tested is the name plus suffix: peaks with .dat is found through peaks.dat
    // and returned as peaks, whereas valley with .idx fails because only valley.dat exists.
    const Case cases[] = {
        // the first listed folder wins
        { FolderRegistry::Images, "logo.png", "", true, base + "/images2/logo.png" },
        // an absolute folder is tried before the default
        { FolderRegistry::Images, "absolute.png", "", true, abs + "/absolute.png" },
        // the default comes last
        { FolderRegistry::Images, "only-in-images2.png", "", true, base + "/images2/only-in-images2.png" },
        // not found: the last folder is relative, so the result is empty
        { FolderRegistry::Images, "nothing.png", "", false, "" },
        // relative names with Windows separators
        { FolderRegistry::Images, "..\\images\\logo.png", "", true, base + "/images2/../images/logo.png" },
        // an installed dataset's folder
        { FolderRegistry::Meshes, "hut.obj", "", true, alps + "/mesh/hut.obj" },
        // found by a companion file; the result carries no suffix
        { FolderRegistry::Terrain, "peaks", ".dat", true, alps + "/terrain/peaks" },
        { FolderRegistry::Terrain, "valley", ".dat", true, base + "/terrain/valley" },
        { FolderRegistry::Terrain, "valley", ".idx", false, "" },
        { FolderRegistry::Html, "index.html", "", true, base + "/html_img/html/index.html" },
        { FolderRegistry::Shapes, "lifts.shp", "", true, base + "/shapes/sub/lifts.shp" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.name + c.suffix);
        // Starts with the opposite of the expected value, so the check fails if resolve leaves the
        // flag unwritten.
        bool found = !c.found;
        EXPECT_EQ(FolderRegistry::resolve(c.type, c.name, &found, c.suffix), c.path);
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(FolderRegistryTest, AbsoluteLastFolderIsTheResultWhenNothingIsFound)
{
    // Replaces the image list from SetUp, so that the folders added next stand at its end.
    FolderRegistry::registerFromIni(FolderRegistry::Images, "NO_SUCH_KEY", "");
    FolderRegistry::addFolder(FolderRegistry::Images, "images");
    FolderRegistry::addFolder(FolderRegistry::Images, abs);
    bool found = true;
    // When nothing matches, the last folder decides the result: an absolute one gives a path to a
    // file that does not exist, with found set to false. Callers therefore have to look at the
    // flag and not just at an empty string.
    EXPECT_EQ(FolderRegistry::resolve(FolderRegistry::Images, "missing.png", &found), abs + "/missing.png");
    EXPECT_FALSE(found);
}

TEST_F(FolderRegistryTest, UrlsPassTheSearchPathUnchanged)
{
    // The flag is tried with both starting values, because a URL is returned without a lookup and
    // must leave it as the caller set it.
    bool found = false;
    EXPECT_EQ(FolderRegistry::findInSearchPath("http://example.invalid/a.png", &found), "http://example.invalid/a.png");
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(
        FolderRegistry::findInSearchPath("https://example.invalid/a.png", &found), "https://example.invalid/a.png");
    EXPECT_TRUE(found);
}

TEST_F(FolderRegistryTest, UnknownTypeIsAnErrorLine)
{
    testsupport::LogLevelGuard levels(100);
    std::ostringstream err;
    // The old buffer is put back before the checks; err is local, and cerr must not keep a pointer
    // to its buffer beyond this test.
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    bool found = true;
    std::string result = FolderRegistry::resolve(8, "x", &found);
    std::cerr.rdbuf(old);
    EXPECT_EQ(result, "");
    EXPECT_FALSE(found);
    EXPECT_NE(err.str().find("[e] Unknown folder type: 8\n"), std::string::npos);
}

TEST_F(FolderRegistryTest, RegisterFromIniReplacesOneList)
{
    config.set("MESH_DIR", "models");
    FolderRegistry::registerFromIni(FolderRegistry::Meshes, "MESH_DIR", "mesh");
    // A key given only in its plain form is tried twice.
    EXPECT_EQ(FolderRegistry::folders(FolderRegistry::Meshes), (std::vector<std::string> { "models", "models" }));
    // The images keep their three folders: only the list of the given type is replaced.
    EXPECT_EQ(FolderRegistry::folders(FolderRegistry::Images).size(), 3u);
}

TEST_F(FolderRegistryTest, FontDirectories)
{
    config.set("FONT_DIR_0", "fonts-a");
    config.set("FONT_DIR_1", "fonts-b");
    FolderRegistry::registerFromIni(FolderRegistry::Fonts, "FONT_DIR", "fonts");
    std::vector<std::string> dirs = getFontDirectories();
    // At least one folder from the font configuration plus the four in the tail; this also keeps
    // end() - 4 within the vector.
    ASSERT_GE(dirs.size(), 5u);
    const std::vector<std::string> tail(dirs.end() - 4, dirs.end());
    EXPECT_EQ(tail, (std::vector<std::string> { "/usr/share/fonts", "fonts-a", "fonts-b", "fonts" }));
    // The folders of the system font configuration come first.
    EXPECT_FALSE(dirs.front().empty());
    // The last system folder is part of the tail above, so only the three program folders are cut
    // off here.
    EXPECT_EQ(std::vector<std::string>(dirs.begin(), dirs.end() - 3), systemFontDirectories());

    // The system's part is read once; the program's folders are read anew.
    FolderRegistry::clear();
    config.set("FONT_DIR_0", "fonts-c");
    // With the second key gone, the program's part shrinks to fonts-c and the default, which is
    // why two entries are cut off below instead of three.
    config.erase("FONT_DIR_1");
    FolderRegistry::registerFromIni(FolderRegistry::Fonts, "FONT_DIR", "fonts");
    dirs = getFontDirectories();
    ASSERT_GE(dirs.size(), 3u);
    // Clearing the registry has not touched the system's part, which still comes first and
    // complete.
    EXPECT_EQ(std::vector<std::string>(dirs.begin(), dirs.end() - 2), systemFontDirectories());
    EXPECT_EQ(std::vector<std::string>(dirs.end() - 2, dirs.end()), (std::vector<std::string> { "fonts-c", "fonts" }));
}
