/*
 * Checks which file name and which start folder the file dialogs work with. A hook takes the place
 * of the dialog, so chooseFile runs without a window, completes the returned name from the filter
 * and remembers its folder for the next start path.
 */
#include "terrain/base/FileDialogHook.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The first pattern of the filter supplies the extension, and only for a name that has none:
// tour.txt stays as it is under *.gpx. A bare * supplies nothing, and an empty name, as from a
// cancelled dialog, stays empty.
TEST(FileDialogHook, ASavedNameWithoutExtensionGetsTheFiltersFirst)
{
    struct Case {
        const char* typed;
        const char* filter;
        const char* saved;
    };
    const Case cases[] = {
        { "/home/u/meinblick", "KML-Dateien (*.kml)", "/home/u/meinblick.kml" },
        { "/home/u/meinblick.kml", "KML-Dateien (*.kml)", "/home/u/meinblick.kml" },
        { "/home/u/tour.txt", "*.gpx", "/home/u/tour.txt" },
        { "/home/u/tour", "*.gpx", "/home/u/tour.gpx" },
        { "/home/u/bild", "PNG Files (*.png);;All Files (*)", "/home/u/bild.png" },
        { "/home/u/film", "*.mpg *.mpeg", "/home/u/film.mpg" },
        { "/home/u/einstellungen", "", "/home/u/einstellungen" },
        { "/home/u/alles", "All Files (*)", "/home/u/alles" },
        { "", "*.gpx", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(withFilterSuffix(QString::fromUtf8(c.typed), QString::fromUtf8(c.filter)), QString::fromUtf8(c.saved))
            << c.typed << " with " << c.filter;
}

// The dialog opens where it was told, else where the last file was chosen,
// else in the home folder (never the program's data folder).
TEST(FileDialogHook, DialogsOpenInTheLastFolderOrHome)
{
    EXPECT_EQ(fileDialogStartPath(QStringLiteral("/tmp/x.kml")), QStringLiteral("/tmp/x.kml"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setFileDialogHook([&](FileDialogKind, QWidget*, const QString&, const QString&) { return dir.filePath("a"); });
    EXPECT_EQ(chooseFile(FileDialogKind::Save, nullptr, QString(), QStringLiteral("*.gpx")), dir.filePath("a.gpx"));
    // The hook refers to the local dir, so it has to go before dir does.
    setFileDialogHook(nullptr);
    EXPECT_EQ(fileDialogStartPath(QString()), QDir(dir.path()).absolutePath());
    dir.remove();
    EXPECT_EQ(fileDialogStartPath(QString()), QDir::homePath()) << "a folder since removed is not offered";
}

} // namespace
