// Font mapper: families and styles of the installed font files, the order
// of style fallbacks, ASCII-case-free names, a deterministic choice among
// several files of one family and kind, the scan of folder trees through
// the toolkit's listing, and the folders fontconfig reports.
#include "tests/overlaylib/FontTestSupport.h"

#include "foundation/FolderRegistry.h"
#include "overlaylib/FileScannerQT.h"
#include "overlaylib/FreeTypeFontMapper.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace {

using fonttest::fontFile;
using fonttest::ListScanner;
namespace fs = std::filesystem;

std::string linkInto(const std::string& folder, const std::string& file)
{
    const std::string target = folder + "/" + fs::path(file).filename().string();
    fs::create_directories(folder);
    fs::create_symlink(file, target);
    return target;
}

TEST(FontMapperTest, StylesFallBackInTheDocumentedOrder)
{
    const std::string serifBold = fontFile("DejaVuSerif-Bold.ttf");
    const std::string monoRegular = fontFile("LiberationMono-Regular.ttf");
    const std::string monoItalic = fontFile("LiberationMono-Italic.ttf");
    ASSERT_FALSE(serifBold.empty());
    ASSERT_FALSE(monoRegular.empty());
    FreeTypeFontMapper mapper;
    mapper.addFolder("fonts");
    mapper.setFileScanner(new ListScanner({ { "fonts", { serifBold, monoRegular, monoItalic } } }));
    mapper.initialize();

    struct Case {
        const char* family;
        unsigned style;
        std::string path;
        int kind;
    };
    const Case cases[] = {
        // Only a bold file: plain and italic requests find nothing.
        { "DejaVu Serif", 0, "", 0 },
        { "DejaVu Serif", 2, "", 0 },
        { "DejaVu Serif", 4, serifBold, 4 },
        { "DejaVu Serif", 6, serifBold, 4 },
        // Regular and italic: bold italic takes the italic file.
        { "Liberation Mono", 6, monoItalic, 2 },
        { "Liberation Mono", 4, monoRegular, 1 },
        { "Liberation Mono", 1, monoRegular, 1 },
        { "Liberation Mono", 2, monoItalic, 2 },
        // Names match in any ASCII case; unknown names map to nothing.
        { "liberation MONO", 0, monoRegular, 1 },
        { "Liberation", 0, "", 0 },
    };
    for (const Case& c : cases) {
        int kind = 0;
        EXPECT_EQ(mapper.mapFont(c.family, c.style, &kind), c.path) << c.family << " style " << c.style;
        EXPECT_EQ(kind, c.kind) << c.family << " style " << c.style;
    }
    EXPECT_EQ(mapper.family("DEJAVU SERIF")->name, "DejaVu Serif");
}

// The faces listed and opened ahead on a thread are the table of the next
// mapper with the same folders (its own scanner is not asked); a mapper
// with other folders drops them and scans itself.
TEST(FontMapperTest, PrefetchedFacesFillTheTableOfTheSameFolders)
{
    const std::string serifBold = fontFile("DejaVuSerif-Bold.ttf");
    const std::string monoRegular = fontFile("LiberationMono-Regular.ttf");
    ASSERT_FALSE(serifBold.empty());
    ASSERT_FALSE(monoRegular.empty());
    const std::map<std::string, std::vector<std::string>> listed { { "a", { serifBold } }, { "b", { monoRegular } } };

    FreeTypeFontMapper::prefetch({ "b", "a" }, new ListScanner(listed));
    FreeTypeFontMapper same;
    same.addFolder("a");
    same.addFolder("b");
    same.setFileScanner(new ListScanner({}));
    same.initialize();
    EXPECT_EQ(same.mapFont("DejaVu Serif", 4), serifBold);
    EXPECT_EQ(same.mapFont("Liberation Mono", 0), monoRegular);
    EXPECT_EQ(same.families().size(), 2u);

    // Taken once: the next mapper scans for itself.
    FreeTypeFontMapper again;
    again.addFolder("a");
    again.addFolder("b");
    again.setFileScanner(new ListScanner({}));
    again.initialize();
    EXPECT_TRUE(again.families().empty());

    FreeTypeFontMapper::prefetch({ "a", "b" }, new ListScanner(listed));
    FreeTypeFontMapper other;
    other.addFolder("a");
    other.setFileScanner(new ListScanner({ { "a", { monoRegular } } }));
    other.initialize();
    EXPECT_EQ(other.mapFont("Liberation Mono", 0), monoRegular);
    EXPECT_EQ(other.mapFont("DejaVu Serif", 4), "");
    EXPECT_EQ(other.families().size(), 1u);
}

TEST(FontMapperTest, OneFamilyWithSeveralFilesOfAKindChoosesThePlainFaceWhateverTheOrder)
{
    // The DejaVu Sans family also has condensed and extra-light faces whose
    // style flags make them regular or bold too.
    const std::string book = fontFile("DejaVuSans.ttf");
    const std::string condensed = fontFile("DejaVuSansCondensed.ttf");
    const std::string light = fontFile("DejaVuSans-ExtraLight.ttf");
    const std::string bold = fontFile("DejaVuSans-Bold.ttf");
    const std::string condensedBold = fontFile("DejaVuSansCondensed-Bold.ttf");
    ASSERT_FALSE(condensed.empty()) << "the extra DejaVu faces are not installed";
    for (bool plainFirst : { true, false }) {
        std::vector<std::string> files = { book, bold, condensed, light, condensedBold };
        if (!plainFirst)
            std::reverse(files.begin(), files.end());
        // In one folder (sorted by the mapper) and across two folders in either order.
        FreeTypeFontMapper oneFolder;
        oneFolder.addFolder("one");
        oneFolder.setFileScanner(new ListScanner({ { "one", files } }));
        oneFolder.initialize();
        FreeTypeFontMapper twoFolders;
        twoFolders.addFolder("a");
        twoFolders.addFolder("b");
        twoFolders.setFileScanner(new ListScanner({ { "a", { files[0], files[1] } }, { "b", { files[2], files[3], files[4] } } }));
        twoFolders.initialize();
        for (FreeTypeFontMapper* mapper : { &oneFolder, &twoFolders }) {
            EXPECT_EQ(mapper->mapFont("DejaVu Sans", 0), book) << plainFirst;
            EXPECT_EQ(mapper->mapFont("DejaVu Sans", 4), bold) << plainFirst;
        }
    }
}

TEST(FontMapperTest, UnreadableFilesAreSkippedAndAScanWithoutScannerThrows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string broken = dir.path().toStdString() + "/broken.ttf";
    std::ofstream(broken) << "not a font at all";
    FreeTypeFontMapper mapper;
    mapper.addFolder("f");
    mapper.setFileScanner(new ListScanner({ { "f", { broken, dir.path().toStdString() + "/missing.ttf", fonttest::sansBold() } } }));
    mapper.initialize();
    ASSERT_EQ(mapper.families().size(), 1u);
    EXPECT_EQ(mapper.families()[0].name, "Liberation Sans");
    EXPECT_EQ(mapper.families()[0].styles, 4);

    FreeTypeFontMapper without;
    try {
        without.initialize();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("ERROR in ", 0), 0u) << what;
        EXPECT_NE(what.find(" - FreeTypeFontMapper::initialize: No file scanner assigned! Font directories could not be scanned."),
            std::string::npos)
            << what;
    }
}

TEST(FontMapperTest, TheToolkitScannerListsMatchingFilesOfOneFolderAndTheMapperWalksTheTree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    linkInto(root + "/sans", fonttest::sansRegular());
    linkInto(root + "/sans/bold", fonttest::sansBold());
    std::ofstream(root + "/sans/readme.txt") << "x";
    std::ofstream(root + "/sans/UPPER.TTF") << "x";
    // A link back up must not hold the walk.
    fs::create_directory_symlink(root, root + "/sans/loop");

    FileScannerQT scanner;
    std::vector<std::string> files { "kept" };
    scanner.scan(root + "/sans", "*.otf;*.ttf", files, true);
    EXPECT_EQ(files,
        (std::vector<std::string> { "kept", root + "/sans/LiberationSans-Regular.ttf", root + "/sans/UPPER.TTF" }));
    scanner.scan(root + "/sans", "*.txt,*.otf", files, false);
    EXPECT_EQ(files, (std::vector<std::string> { root + "/sans/readme.txt" }));

    EXPECT_EQ(FreeTypeFontMapper::folderTree(root),
        (std::vector<std::string> { root, root + "/sans", root + "/sans/bold" }));
    FreeTypeFontMapper mapper;
    mapper.addFolder(root);
    mapper.setFileScanner(new FileScannerQT);
    mapper.initialize();
    EXPECT_EQ(mapper.mapFont("Liberation Sans", 0), root + "/sans/LiberationSans-Regular.ttf");
    EXPECT_EQ(mapper.mapFont("Liberation Sans", 4), root + "/sans/bold/LiberationSans-Bold.ttf");
}

TEST(FontMapperTest, TheFoldersOfTheFontConfigurationHoldThisPlatformsSansFaces)
{
    FolderRegistry::clear();
    FreeTypeFontMapper mapper;
    for (const std::string& folder : getFontDirectories())
        mapper.addFolder(folder);
    mapper.setFileScanner(new FileScannerQT);
    mapper.initialize();
    EXPECT_EQ(mapper.mapFont("Liberation Sans", 0), fonttest::sansRegular());
    EXPECT_EQ(mapper.mapFont("liberation sans", 6), fontFile("LiberationSans-BoldItalic.ttf"));
    EXPECT_EQ(mapper.mapFont("DejaVu Sans", 2), fontFile("DejaVuSans-Oblique.ttf"));
}

} // namespace
