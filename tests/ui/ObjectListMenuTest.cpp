// The object list of the main window over the real 3-D view: a right click
// on an entry opens the menu the view fills, and its entries act: a line is
// written as GPX into the file the user chooses, and a layer's show/hide
// entry follows and flips its check box.
#include "config/UserSettingsStore.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPWidget.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/ShapeListSetup.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include "UiTestSupport.h"

#include <QContextMenuEvent>
#include <QDomDocument>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

class ObjectListMenu : public testing::Test {
protected:
    ObjectListMenu()
    {
        uitest::freshConfiguration({ { "SHAPE_ZSCALE", "1" } });
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
        UserSettingsStore::create("VelmarokTest", "ObjectList");
        window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
        auto* container = new QWidget(window->mainSplitter());
        view = new TerrainEngineWidget(nullptr, "MainTerrainEngine");
        controller = new QtCamController(view, QStringLiteral("camcontroller"), view);
        view->setCamController(controller);
        window->setupEngine(view, container);
        window->setCentralWidget(window->coloredFrame());
        window->resize(900, 600);
        shapes = new ShapeListSetup(window.get(), view);
        list = window->findChild<shp::SHPListView*>(QStringLiteral("shapeList"));
    }
    ~ObjectListMenu() override
    {
        setFileDialogHook(nullptr);
        window.reset();
        UserSettingsStore::destroy();
    }

    // Opens the entry's menu as a right click does, notes its entries and
    // clicks the one with the text (none: closes it).
    QStringList menu(QTreeWidgetItem* item, const QString& choice)
    {
        QStringList entries;
        bool opened = false;
        uitest::answerPopup(choice, entries, opened);
        list->scrollToItem(item);
        const QPoint position = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, position);
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, list->viewport()->mapToGlobal(position));
        QApplication::sendEvent(list->viewport(), &event);
        EXPECT_TRUE(opened);
        return entries;
    }

    QTemporaryDir home;
    std::unique_ptr<MainWidget> window;
    TerrainEngineWidget* view = nullptr;
    QtCamController* controller = nullptr;
    ShapeListSetup* shapes = nullptr;
    shp::SHPListView* list = nullptr;
};

} // namespace

TEST_F(ObjectListMenu, ARightClickedLineIsExportedAsGpxAndHiddenFromItsMenu)
{
    ASSERT_NE(list, nullptr);
    shapetest::MemoryLayer layer(wkbLineString25D, { { "NAME", OFTString } }, 4326);
    auto* line = new OGRLineString;
    line->addPoint(11.0, 47.0, 900.0);
    line->addPoint(11.01, 47.005, 950.0);
    line->addPoint(11.02, 47.01, 1000.0);
    layer.add(line, { { "NAME", "Talweg" } });
    auto* file = new shp::SHPRenderableShapefile(window->shapeRenderer());
    ASSERT_TRUE(layer.openIn(*file));
    shapes->showShapefile(file, QStringLiteral("Wege"));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QTreeWidgetItem* fileItem = list->topLevelItem(0);
    fileItem->setExpanded(true);
    ASSERT_EQ(fileItem->childCount(), 1);
    auto* lineItem = dynamic_cast<shp::SHPListItem*>(fileItem->child(0));
    ASSERT_NE(lineItem, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    QTemporaryDir out;
    QString chosen = out.filePath("hoehenweg");
    QStringList captions;
    setFileDialogHook([&](FileDialogKind, QWidget*, const QString& caption, const QString&) {
        captions << caption;
        return chosen;
    });
    const QStringList entries = menu(lineItem, QStringLiteral("Nach GPX exportieren"));
    EXPECT_TRUE(entries.contains(QStringLiteral("Hinfliegen"))) << entries.join('|').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Pfad nachfliegen"))) << entries.join('|').toStdString();
    EXPECT_EQ(captions, QStringList { QStringLiteral("Nach GPX exportieren...") });
    QFile written(out.filePath("hoehenweg.gpx"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QDomDocument gpx;
    ASSERT_TRUE(gpx.setContent(&written));
    EXPECT_EQ(gpx.elementsByTagName("trk").at(0).firstChildElement("name").text(), QStringLiteral("Talweg"));
    const QDomNodeList points = gpx.elementsByTagName("trkpt");
    // The line through its three vertices with points between them, at most
    // 450 (no terrain here: they follow the straight pieces); positions only.
    ASSERT_GT(points.count(), 3);
    ASSERT_LE(points.count(), 450);
    const QDomElement last = points.at(points.count() - 1).toElement();
    EXPECT_NEAR(last.attribute("lat").toDouble(), 47.01, 1e-9) << "full precision";
    EXPECT_NEAR(last.attribute("lon").toDouble(), 11.02, 1e-9);

    // The layer's show/hide entry follows its check box and flips it.
    auto* layerItem = dynamic_cast<shp::SHPListItem*>(fileItem);
    ASSERT_NE(layerItem, nullptr);
    ASSERT_TRUE(layerItem->isCheckItem());
    ASSERT_TRUE(layerItem->isOn());
    EXPECT_EQ(menu(layerItem, QStringLiteral("Ausblenden")), QStringList { QStringLiteral("Ausblenden") });
    EXPECT_FALSE(layerItem->isOn());
    EXPECT_EQ(menu(layerItem, QStringLiteral("Einblenden")), QStringList { QStringLiteral("Einblenden") });
    EXPECT_TRUE(layerItem->isOn());
}
