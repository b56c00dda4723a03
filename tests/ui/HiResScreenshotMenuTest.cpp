// "Hi-Res Screenshot" through the real main window: the entry clicked in
// the options menu opens the dialog, "..." is answered by the file-dialog
// hook, "Create Screenshot" clicked, and the tile files with their world
// files and the camera description appear in the chosen folder.
#include "config/INIFile.h"
#include "config/StartConfiguration.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/widget/capture/HiResScreenshotDialog.h"

#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The menu click opens a modal dialog, so the answers are prepared beforehand: the file hook
// supplies the name, and a timer operates the dialog once it is up. The files on disk are checked
// last.
TEST(HiResScreenshotMenu, EntryClickedWritesTheTilesToTheChosenFile)
{
    QTemporaryDir out;
    uitest::freshConfiguration({ { "RENDER_OPTIONS_MENU", "1" }, { "SCREENSHOT_DEFAULT_DIR", out.path().toStdString() } });
    // StartConfiguration is filled from the INI values, so this has to follow freshConfiguration
    // and come before the window is built.
    StartConfiguration::instance().readFromIni(INIFile::instance());
    auto* view = new TerrainEngineWidget(nullptr, "MainTerrainEngine");
    auto window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
    auto* container = new QWidget(window->mainSplitter());
    window->setupEngine(view, container);
    window->setCentralWidget(window->coloredFrame());
    window->resize(900, 600);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), uitest::kActivationTimeout));

    const QString chosen = out.filePath("menu.jpg");
    QStringList filters;
    // Answers the save dialog at once with the chosen name and keeps the filter for a later check.
    // It refers to locals, so it is removed at the end of the test.
    setFileDialogHook([&](FileDialogKind kind, QWidget*, const QString&, const QString& filter) {
        EXPECT_EQ(kind, FileDialogKind::Save);
        filters << filter;
        return chosen;
    });

    // The dialog, once up: "..." and "Create Screenshot" clicked, tiles
    // and the camera description chosen.
    bool answered = false;
    // The timer has to run before the menu entry is clicked: a modal dialog spins its own event
    // loop, and the ticks delivered there are what reaches it.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Until the dialog is up there is no matching modal widget; the cast then gives null and
        // the next tick, 20 ms later, tries again.
        auto* dialog = qobject_cast<HiResScreenshotDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the clicks, so that events handled during them cannot start this answer a
        // second time.
        poll.stop();
        answered = true;
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("browse_files")), Qt::LeftButton);
        for (const char* name : { "mosaic", "camera_description" }) {
            auto* box = dialog->findChild<QCheckBox*>(QString::fromLatin1(name));
            // Aims at the box's indicator near the left edge. The centre of a check box stretched
            // by its layout can lie beyond its label, where a click does nothing.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        }
        EXPECT_EQ(dialog->getFileName(), chosen.toStdString());
        EXPECT_EQ(dialog->getOptions(), 2);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("accept_button")), Qt::LeftButton);
    });
    poll.start();

    QMenu* menu = window->menu("menuOptions");
    ASSERT_NE(menu, nullptr);
    QMenuBar* bar = window->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* entry = window->action("actionHiResScreenshot");
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());

    // The chosen name menu.jpg only supplies the stem: the description becomes menu.txt, the tile
    // menu_0.jpg and its world file menu_0.jpgW. A file called menu.jpg must not appear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out.filePath("menu.txt")); }, 30000));
    EXPECT_TRUE(answered);
    EXPECT_EQ(filters, QStringList { QStringLiteral("JPG Files (*.jpg)") });
    // The view's own size: one tile, placed at the origin.
    EXPECT_TRUE(QFile::exists(out.filePath("menu_0.jpg")));
    QFile world(out.filePath("menu_0.jpgW"));
    ASSERT_TRUE(world.open(QIODevice::ReadOnly));
    // The six lines of a world file: pixel width 1, two rotation terms of 0, pixel height -1
    // because image rows run downwards, and the origin 0, 0. Lines are separated by CR LF, with
    // none after the last.
    EXPECT_EQ(world.readAll(), QByteArray("1.0\r\n0.0\r\n0.0\r\n-1.0\r\n0\r\n0"));
    EXPECT_FALSE(QFile::exists(out.filePath("menu.jpg")));
    setFileDialogHook(nullptr);
}

} // namespace
