/*
 * Runs the image lookup against real PNG files in temporary directories. The lookup depends on
 * process-wide state: XDG_DATA_HOME, the folder registry and the working directory. The fixture
 * therefore points the data directory into its own temporary directory and empties the registry
 * before and after a test, and the table test sets up all three again for each row. Results are
 * checked as paths, and std::cerr is redirected where the error line matters.
 */
#include "foundation/ImageLoader.h"
#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Icons are pixmaps: they need the GUI application object.
void ensureGuiApplication()
{
    // Qt allows one application object per process, so an existing one is kept.
    if (!QCoreApplication::instance()) {
        // QGuiApplication holds on to argc and argv for its whole life, so they are static like
        // the pointer to it; the object is never deleted.
        static int argc = 1;
        static char name[] = "test_foundation";
        static char* argv[] = { name, nullptr };
        static QGuiApplication* app = new QGuiApplication(argc, argv);
        (void)app;
    }
}

// Creates missing parent folders first, because QImage::save() does not, and hands the path back
// unchanged for use as an expected value. A failed save is recorded, but the test goes on.
std::string writeImage(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path.toStdString();
}

class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureGuiApplication();
        // A fatal failure in SetUp() keeps the test body from running without a usable directory.
        ASSERT_TRUE(dir.isValid());
        FolderRegistry::clear();
    }
    void TearDown() override { FolderRegistry::clear(); }

    // Must stay declared before dataHome, whose initializer calls dir.filePath(); members are
    // initialized in the order of declaration.
    QTemporaryDir dir;
    testsupport::EnvGuard dataHome { "XDG_DATA_HOME", dir.filePath("data").toStdString() };
    testsupport::MapConfig config;
};

TEST_F(ImageLoaderTest, LooksInThreePlacesInOrder)
{
    // The name itself.
    const std::string direct = writeImage(dir.filePath("direct.png"));
    // An absolute path to an existing file comes back as it was given.
    EXPECT_EQ(ImageLoader::locateImage(direct), direct);

    // Below "html" in the per-user data directory.
    const std::string html = joinPath(joinPath(getAppDataDirectory(), "html"), "icons/pin.png");
    writeImage(QString::fromStdString(html));
    EXPECT_EQ(ImageLoader::locateImage("icons/pin.png"), html);

    // In the image folders of the registry.
    writeImage(dir.filePath("images/logo.png"));
    FolderRegistry::addFolder(FolderRegistry::Images, dir.filePath("images").toStdString());
    const std::string located = ImageLoader::locateImage("logo.png");
    // Canonical paths are compared, so links or redundant separators make no difference. A failed
    // lookup would still show, since an empty name has no canonical path.
    EXPECT_EQ(QFileInfo(QString::fromStdString(located)).canonicalFilePath(),
        QFileInfo(dir.filePath("images/logo.png")).canonicalFilePath());

    // The user's copy wins over the registry's.
    writeImage(dir.filePath("images/icons/pin.png"));
    EXPECT_EQ(ImageLoader::locateImage("icons/pin.png"), html);

    EXPECT_FALSE(ImageLoader::loadIcon("logo.png").isNull());
}

TEST_F(ImageLoaderTest, MissingImagesGiveAnEmptyIconAndAnErrorLine)
{
    testsupport::LogLevelGuard levels(1);
    std::ostringstream err;
    // The old buffer goes back before the checks and before err is destroyed; otherwise std::cerr
    // would be left writing into a dead buffer.
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    const std::string located = ImageLoader::locateImage("nowhere.png");
    const QIcon icon = ImageLoader::loadIcon("nowhere.png");
    std::cerr.rdbuf(old);
    EXPECT_EQ(located, "");
    EXPECT_TRUE(icon.isNull());
    EXPECT_NE(err.str().find("ImageLoader::locateImage(): could not locate image nowhere.png"), std::string::npos);
    // A folder is not an image.
    EXPECT_EQ(ImageLoader::locateImage(dir.path().toStdString()), "");
}

// Where a relative name may lie, in the order of the lookup.
enum Place { WorkingDir = 1, UserHtml = 2, ImageFolder1 = 4, ImageFolder2 = 8 };

// Both fields use the bits of Place. UserHtml | ImageFolder2 is 2 | 8 = 10, and the expected
// winner is the single bit 2.
struct LookupCase {
    int places; // the places that hold the name
    int expected; // the place whose file is found; 0: none
};

TEST_F(ImageLoaderTest, LookupOrderTable)
{
    // The working folder beats the per-user "html" folder, which beats the
    // image folders in their registered order.
    const LookupCase cases[] = {
        { WorkingDir | UserHtml | ImageFolder1 | ImageFolder2, WorkingDir },
        { WorkingDir | ImageFolder2, WorkingDir },
        { UserHtml | ImageFolder1 | ImageFolder2, UserHtml },
        { UserHtml | ImageFolder2, UserHtml },
        { ImageFolder1 | ImageFolder2, ImageFolder1 },
        { ImageFolder2, ImageFolder2 },
        { 0, 0 },
    };
    const std::string name = "pics/marker.png";
    // The working directory belongs to the whole process, so each row puts this one back.
    const QString previousCwd = QDir::currentPath();
    int row = 0;
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(row++);
        // A fresh root per row keeps the files of earlier rows out of the lookup.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // Has to be set before htmlDir is computed below, so that the "html" folder lies under
        // this row's root.
        testsupport::EnvGuard home { "XDG_DATA_HOME", root.filePath("data").toStdString() };
        FolderRegistry::clear();
        FolderRegistry::addFolder(FolderRegistry::Images, root.filePath("images1").toStdString());
        FolderRegistry::addFolder(FolderRegistry::Images, root.filePath("images2").toStdString());
        QDir().mkpath(root.filePath("cwd"));
        const QString htmlDir = QString::fromStdString(joinPath(getAppDataDirectory(), "html"));
        const std::map<int, QString> folders = { { WorkingDir, root.filePath("cwd") }, { UserHtml, htmlDir },
            { ImageFolder1, root.filePath("images1") }, { ImageFolder2, root.filePath("images2") } };
        // For the mask 9 (WorkingDir | ImageFolder2) this writes files for the bits 1 and 8 and
        // skips 2 and 4.
        for (const auto& [place, folder] : folders)
            if (c.places & place)
                writeImage(folder + "/" + QString::fromStdString(name));

        // The relative name is resolved against the working directory, so the row's "cwd" folder
        // must be current during the lookup.
        ASSERT_TRUE(QDir::setCurrent(root.filePath("cwd")));
        testsupport::LogLevelGuard levels(1);
        std::ostringstream err;
        std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
        const std::string located = ImageLoader::locateImage(name);
        std::cerr.rdbuf(old);
        QDir::setCurrent(previousCwd);

        if (c.expected == 0) {
            EXPECT_EQ(located, "");
            EXPECT_NE(err.str().find("ImageLoader::locateImage(): could not locate image " + name), std::string::npos);
            continue;
        }
        // A successful lookup writes nothing, even when earlier places had to be passed over.
        EXPECT_EQ(err.str(), "");
        if (c.expected == WorkingDir) {
            EXPECT_EQ(located, name); // found under its own name: unchanged
            continue;
        }
        const QString expected = folders.at(c.expected) + "/" + QString::fromStdString(name);
        EXPECT_EQ(QFileInfo(QString::fromStdString(located)).canonicalFilePath().toStdString(),
            QFileInfo(expected).canonicalFilePath().toStdString());
    }
}

} // namespace
