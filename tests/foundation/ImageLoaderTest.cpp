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
#include <sstream>
#include <string>

namespace {

// Icons are pixmaps: they need the GUI application object.
void ensureGuiApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_foundation";
        static char* argv[] = { name, nullptr };
        static QGuiApplication* app = new QGuiApplication(argc, argv);
        (void)app;
    }
}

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
        ASSERT_TRUE(dir.isValid());
        FolderRegistry::clear();
    }
    void TearDown() override { FolderRegistry::clear(); }

    QTemporaryDir dir;
    testsupport::EnvGuard dataHome { "XDG_DATA_HOME", dir.filePath("data").toStdString() };
    testsupport::MapConfig config;
};

TEST_F(ImageLoaderTest, LooksInThreePlacesInOrder)
{
    // The name itself.
    const std::string direct = writeImage(dir.filePath("direct.png"));
    EXPECT_EQ(ImageLoader::locateImage(direct), direct);

    // Below "html" in the per-user data directory.
    const std::string html = joinPath(joinPath(getAppDataDirectory(), "html"), "icons/pin.png");
    writeImage(QString::fromStdString(html));
    EXPECT_EQ(ImageLoader::locateImage("icons/pin.png"), html);

    // In the image folders of the registry.
    writeImage(dir.filePath("images/logo.png"));
    FolderRegistry::addFolder(FolderRegistry::Images, dir.filePath("images").toStdString());
    const std::string located = ImageLoader::locateImage("logo.png");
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

} // namespace
