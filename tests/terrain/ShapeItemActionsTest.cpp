// The engine widget's object actions in the shape list: the menus they
// build for each kind of entry, their labels, the one registration that
// joins a panel to the widget and its undoing, the shape renderer that
// joins the scene once, and the commands on the selected object (show or
// hide, link, export, height profile, follow and fly through a path).
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "terrain/analysis/FollowPathPlayerWidget.h"
#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/navigation/CamPathFlyer.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include "engine/geo/Datum.h"
#include "engine/render/StereoRenderStageList.h"
#include "overlaylib/OverlayManager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <functional>

namespace {

// A feature of the wkt geometry with text fields.
OGRFeature* actionFeature(const char* wkt, const std::vector<std::pair<const char*, const char*>>& fields = {})
{
    auto* definition = new OGRFeatureDefn("test");
    definition->Reference();
    for (const auto& field : fields) {
        OGRFieldDefn column(field.first, OFTString);
        definition->AddFieldDefn(&column);
    }
    OGRFeature* f = OGRFeature::CreateFeature(definition);
    definition->Release();
    for (const auto& field : fields)
        f->SetField(field.first, field.second);
    OGRGeometry* geometry = nullptr;
    EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE) << wkt;
    f->SetGeometryDirectly(geometry);
    return f;
}

// A panel that records what the widget asks of it.
class RecordingPanel : public shp::SHPWidget {
public:
    using shp::SHPWidget::SHPWidget;
    void exportToGPX(shp::SHPObject* object) override { exported.push_back(object); }
    void showObjectPage(shp::SHPObject* object) override { pages.push_back(object); }
    std::vector<shp::SHPObject*> exported;
    std::vector<shp::SHPObject*> pages;
};

// A four-vertex 2.5-D line north-east of 47, 11, 2 km long.
const char* const kLine = "LINESTRING Z (11 47 1500, 11.01 47.002 1500, 11.02 47.004 1500, 11.03 47.006 1500)";
const char* const kCameraFields[] = { "CAM_X", "CAM_Y", "CAM_Z", "CAM_DIRX", "CAM_DIRY", "CAM_DIRZ", "CAM_UPX",
    "CAM_UPY", "CAM_UPZ" };

class ShapeActions : public testing::Test, navtest::ApplicationFirst {
protected:
    ShapeActions()
    {
        ini.set("AVAILABILITY/FLY_THROUGH_PATH_FUNCTION", "1");
        ini.set("COLOR_PICKING_ENABLE", "1");
        navtest::journal().clear();
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        controller = new QtCamController(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller);
        mode = new navtest::ScriptedMode("NM_POI");
        controller->addMode(mode);
        controller->setModeByName("NM_POI", false, false);
        panel = std::make_unique<RecordingPanel>(&list);
        panel->setFollowPathPlayer(&player);
        panel->setHeightProfilePanel(&profilePanel);
        widget->setShapeWidget(panel.get());
        layer = new shp::SHPGroupItem(&list, "Layer");
    }
    ~ShapeActions() override
    {
        widget->setShapeWidget(nullptr);
        widget.reset();
        navtest::journal().clear();
        // The tooltip overlay stays with the process's overlay tree.
        OverlayManager* root = OverlayManager::instance();
        while (!root->childOverlays().empty())
            root->removeChild(static_cast<unsigned>(root->childOverlays().size() - 1));
    }

    shp::SHPObjectItem* add(const char* label, OGRFeature* f, bool checkable = true, bool on = true)
    {
        shp::SHPShapefile* file = list.shapefile();
        auto port = std::make_unique<shp::SHPObjectPersistentDataPort>(file, f);
        auto* object = new shp::SHPObject(file, port.get());
        object->takePort(std::move(port));
        file->addObject(object);
        auto* item = new shp::SHPObjectItem(layer, label, object);
        if (checkable)
            item->setCheckItem(true, on);
        return item;
    }
    // The menu the list shows for the item: texts, "-" for separators.
    QStringList menu(shp::SHPListItem* item)
    {
        QStringList texts;
        for (QAction* a : list.popupActions(item))
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        list.contextMenuCreator()->prepareMenu(nullptr, nullptr);
        return texts;
    }
    QAction* menuAction(shp::SHPListItem* item, const QString& text)
    {
        for (QAction* a : list.popupActions(item))
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // As a click does it: the first item becomes current, then the selection changes.
    void select(std::initializer_list<QTreeWidgetItem*> items)
    {
        list.setCurrentItem(*items.begin(), 0, QItemSelectionModel::NoUpdate);
        list.clearSelection();
        for (QTreeWidgetItem* item : items)
            item->setSelected(true);
    }

    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    // Before the widget: the widget's scene may hold it to the end.
    shp::SHPShapefileRenderer renderer;
    std::unique_ptr<TerrainEngineWidget> widget;
    QtCamController* controller = nullptr;
    navtest::ScriptedMode* mode = nullptr;
    shp::SHPListView list;
    FollowPathPlayerWidget player;
    HeightProfileWidget profilePanel;
    std::unique_ptr<RecordingPanel> panel;
    shp::SHPGroupItem* layer = nullptr;
};

} // namespace

TEST_F(ShapeActions, EachKindOfEntryGetsItsMenu)
{
    const QString hide = QStringLiteral("Ausblenden");
    const QString show = QStringLiteral("Einblenden");
    struct Case {
        const char* name;
        std::function<shp::SHPListItem*()> make;
        QStringList expected;
    };
    const Case cases[] = {
        { "point, shown", [&] { return add("p", actionFeature("POINT (11 47)")); },
            { "Hinfliegen", "-", "Nach GPX exportieren", "-", hide } },
        { "point, hidden", [&] { return add("q", actionFeature("POINT (11 47)"), true, false); },
            { "Hinfliegen", "-", "Nach GPX exportieren", "-", show } },
        { "point with a link",
            [&] { return add("l", actionFeature("POINT (11 47)", { { "LINK", "https://example.org/h" } })); },
            { "Hinfliegen", "Link \"https://example.org/h\" öffnen", "-", "Nach GPX exportieren", "-", hide } },
        { "2.5-D line", [&] { return add("line", actionFeature(kLine)); },
            { "Hinfliegen", "-", "Höhenprofil anzeigen", "Pfad nachfliegen", "Pfad durchfliegen",
                "Nach GPX exportieren", "-", hide } },
        { "line without profile", [&] { return add("flat", actionFeature(kLine, { { "H_PROFILE", "0" } })); },
            { "Hinfliegen", "-", "Nach GPX exportieren", "-", hide } },
        { "area", [&] { return add("a", actionFeature("POLYGON ((11 47, 11.1 47, 11.1 47.1, 11 47))")); },
            { "Hinfliegen", "-", hide } },
        { "layer", [&] { return layer; }, { show } },
    };
    for (const Case& c : cases) {
        shp::SHPListItem* item = c.make();
        select({ item });
        EXPECT_EQ(menu(item), c.expected) << c.name;
    }
}

TEST_F(ShapeActions, LabelsFollowTheActionTableAndTheCheckBox)
{
    shp::SHPObjectItem* on = add("on", actionFeature("POINT (11 47)"));
    shp::SHPObjectItem* off = add("off", actionFeature("POINT (11 47)"), true, false);
    const std::pair<int, const char*> labels[] = { { 0, "Hinfliegen" }, { 1, "Zur Aufnahmeposition fliegen" },
        { 4, "Koordinatenmarkierung ausblenden" }, { 6, "Nach GPX exportieren" }, { 7, "Höhenprofil anzeigen" },
        { 8, "Pfad nachfliegen" }, { 9, "Pfad durchfliegen" }, { 10, "Pfad rendern" },
        { 36, "Daten importieren" }, { 3, "" }, { 2, "" }, { 99, "" } };
    for (const auto& label : labels)
        EXPECT_EQ(widget->text(label.first, on), QString::fromUtf8(label.second)) << label.first;
    EXPECT_EQ(widget->text(35, on), QStringLiteral("Ausblenden"));
    EXPECT_EQ(widget->text(35, off), QStringLiteral("Einblenden"));
    EXPECT_EQ(widget->text(35, nullptr), QStringLiteral("Einblenden"));

    // The show/hide entry switches the current entry's check box.
    select({ on });
    menuAction(on, QStringLiteral("Ausblenden"))->trigger();
    EXPECT_FALSE(on->isOn());
    EXPECT_EQ(menu(on).back(), QStringLiteral("Einblenden"));
    widget->activateShapeItem();
    EXPECT_TRUE(on->isOn());
    shp::SHPObjectItem* plain = add("plain", actionFeature("POINT (11 47)"), false);
    select({ plain });
    widget->activateShapeItem();
    EXPECT_FALSE(plain->isCheckItem());
}

TEST_F(ShapeActions, SeveralEntriesOfferOnlyTheRecordingPosition)
{
    std::vector<std::pair<const char*, const char*>> fields { { "ICON", "pin.png" } };
    const char* values[] = { "4200000", "800000", "4700000", "0", "1", "0", "0", "0", "1" };
    for (int i = 0; i < 9; ++i)
        fields.emplace_back(kCameraFields[i], values[i]);
    shp::SHPObjectItem* first = add("first", actionFeature("POINT (11 47)", fields));
    shp::SHPObjectItem* second = add("second", actionFeature("POINT (11.1 47)", fields));
    shp::SHPObjectItem* line = add("line", actionFeature(kLine));
    select({ first });
    EXPECT_EQ(menu(first),
        (QStringList { "Zur Aufnahmeposition fliegen", "-", "Nach GPX exportieren", "-", "Ausblenden" }));
    select({ second, first });
    EXPECT_EQ(menu(first), QStringList { "Zur Aufnahmeposition fliegen" });
    // The entry makes the first selected entry the current one.
    QAction* recording = menuAction(first, QStringLiteral("Zur Aufnahmeposition fliegen"));
    ASSERT_NE(recording, nullptr);
    list.setCurrentItem(line, 0, QItemSelectionModel::NoUpdate);
    recording->trigger();
    EXPECT_EQ(list.currentItem(), first);
    // Objects without a recording position offer nothing together.
    select({ line, add("p", actionFeature("POINT (11 47)")) });
    EXPECT_TRUE(menu(line).isEmpty());
}

TEST_F(ShapeActions, DoubleClickRunsTheFlight)
{
    shp::SHPObjectItem* hut = add("Hütte", actionFeature("POINT (11 47)"));
    list.resize(300, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.expandAll();
    const QRect rect = list.visualItemRect(hut);
    ASSERT_TRUE(rect.isValid());
    navtest::journal().clear();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    std::vector<std::string> flights;
    for (const std::string& line : navtest::journal())
        if (line.find(" flyTo ") != std::string::npos)
            flights.push_back(line);
    ASSERT_EQ(flights.size(), 1u);
    EXPECT_EQ(flights.front().rfind("NM_POI flyTo 47.000000 11.000000", 0), 0u) << flights.front();
    list.hide();
}

TEST_F(ShapeActions, LettingThePanelGoLeavesNoConnection)
{
    shp::SHPObjectItem* line = add("line", actionFeature(kLine));
    shp::SHPObjectItem* point = add("point", actionFeature("POINT (11 47)"));
    // Each probe makes the panel side speak and says whether the widget heard.
    struct Probe {
        const char* name;
        std::function<bool()> heard;
    };
    const Probe probes[] = {
        { "menu entries", [&] { return !menu(point).isEmpty(); } },
        { "selection",
            [&] {
                const int before = widget->heightProfileModel().pathsSet();
                select({ line });
                select({ point });
                return widget->heightProfileModel().pathsSet() > before;
            } },
        { "object click",
            [&] {
                const int before = widget->heightProfileModel().pathsSet();
                Q_EMIT panel->itemClicked(line->object(), Qt::LeftButton, Vector3f());
                return widget->heightProfileModel().pathsSet() > before;
            } },
        { "tooltip hidden",
            [&] {
                widget->showToolTip(5, 5, "tip", Vector4f(1, 1, 1, 1), 12u);
                Q_EMIT panel->toolTipToHide();
                return !widget->toolTipShown();
            } },
        { "blend slider",
            [&] {
                const int before = widget->blendValue();
                panel->setBlendValue(before == 40 ? 60 : 40);
                return widget->blendValue() != before;
            } },
        { "blend value shown",
            [&] {
                widget->setTextureBlending(widget->blendValue() == 10 ? 20 : 10);
                return panel->shownBlendValue() == widget->blendValue();
            } },
        { "follow-path waypoint",
            [&] {
                navtest::CapturedLog log;
                const shp::SHPObject* before = widget->flyToWaypoint();
                player.requestPOI(GeodCoordd(47.0, 11.0), true);
                const bool placed = widget->flyToWaypoint() && widget->flyToWaypoint() != before;
                widget->deleteFlyToWaypoint();
                return placed;
            } },
        { "fly to coordinates",
            [&] {
                navtest::journal().clear();
                Q_EMIT list.flyToCoordinates(GeodCoordd(47.0, 11.0));
                widget->deleteFlyToWaypoint();
                for (const std::string& line : navtest::journal())
                    if (line.find(" flyTo ") != std::string::npos)
                        return true;
                return false;
            } },
    };
    EXPECT_TRUE(panel->ownToolTipsSuppressed()) << "with colour picking the view shows the panel's tooltips";
    EXPECT_EQ(panel->blendLayerTarget(), widget.get());
    for (const Probe& probe : probes)
        EXPECT_TRUE(probe.heard()) << probe.name << " before";

    widget->setShapeWidget(nullptr);
    EXPECT_EQ(widget->shapeWidget(), nullptr);
    EXPECT_FALSE(panel->ownToolTipsSuppressed()) << "the panel's own tooltips are back";
    EXPECT_EQ(panel->blendLayerTarget(), nullptr) << "the slider is detached";
    for (const Probe& probe : probes)
        EXPECT_FALSE(probe.heard()) << probe.name << " after";
    for (int id : { 0, 1, 3, 4, 6, 7, 8, 9, 35 })
        EXPECT_FALSE(list.contextMenuCreator()->isRegistered(id)) << id;

    // A second panel gets everything; the first stays alone.
    shp::SHPListView otherList;
    shp::SHPWidget other(&otherList);
    widget->setShapeWidget(&other);
    EXPECT_TRUE(otherList.contextMenuCreator()->isRegistered(8));
    EXPECT_EQ(other.blendLayerTarget(), widget.get());
    EXPECT_FALSE(probes[0].heard());
    widget->setShapeWidget(nullptr);
}

TEST_F(ShapeActions, TheShapeRendererJoinsTheSceneOnce)
{
    list.setRenderer(&renderer);
    ASSERT_EQ(shp::SHPWidget::instance(), panel.get());
    auto entries = [this] {
        int n = 0;
        for (const RenderStageList::Entry& entry : widget->getSceneList().entries())
            n += entry.stage == &renderer ? 1 : 0;
        return n;
    };
    EXPECT_EQ(entries(), 0) << "registered before the list had a renderer";
    for (int i = 0; i < 3; ++i)
        widget->setShapeWidget(panel.get());
    shp::SHPListView otherList;
    shp::SHPWidget other(&otherList);
    widget->setShapeWidget(&other);
    widget->setShapeWidget(panel.get());
    EXPECT_EQ(widget->shapeRenderer(), &renderer);
    EXPECT_EQ(entries(), 1);
    // A menu is built once per registration, not once per call.
    shp::SHPObjectItem* point = add("point", actionFeature("POINT (11 47)"));
    select({ point });
    EXPECT_EQ(menu(point).count(QStringLiteral("Hinfliegen")), 1);
}

TEST_F(ShapeActions, ExportLinkAndHeightProfileActOnTheSelectedObject)
{
    shp::SHPObjectItem* line = add("line", actionFeature(kLine));
    select({ layer });
    widget->exportSelectedShapeItemToGPX();
    EXPECT_TRUE(panel->exported.empty()) << "a layer entry exports nothing";
    select({ line });
    menuAction(line, QStringLiteral("Nach GPX exportieren"))->trigger();
    EXPECT_EQ(panel->exported, std::vector<shp::SHPObject*> { line->object() });
    widget->openSelectedLink();
    EXPECT_EQ(panel->pages, std::vector<shp::SHPObject*> { line->object() });

    // The height-profile panel is the child "messen" of the view's window.
    auto* profile = new HeightProfileWidget(widget.get());
    profile->hide();
    menuAction(line, QStringLiteral("Höhenprofil anzeigen"))->trigger();
    EXPECT_TRUE(profile->isVisibleTo(widget.get()));
    // The selection starts the line's profile.
    EXPECT_EQ(widget->heightProfileModel().path(), line->object());
    EXPECT_EQ(widget->heightProfileModel().pathFlag(), 1);
}

TEST_F(ShapeActions, FlyingThroughALinePushesItsFlight)
{
    shp::SHPObjectItem* line = add("line", actionFeature(kLine));
    select({ line });
    QAction* through = menuAction(line, QStringLiteral("Pfad durchfliegen"));
    ASSERT_NE(through, nullptr);
    through->trigger();
    auto* flyer = dynamic_cast<CamPathFlyer*>(controller->currentMode());
    ASSERT_NE(flyer, nullptr) << controller->currentModeName();
    controller->finishMode(true);
    EXPECT_EQ(controller->currentMode(), mode);

    // A layer entry flies through its first active object.
    select({ layer });
    widget->flyThroughSelectedPath();
    EXPECT_NE(dynamic_cast<CamPathFlyer*>(controller->currentMode()), nullptr);
    controller->finishMode(true);

    // A point gives no flight.
    select({ add("p", actionFeature("POINT (11 47)")) });
    widget->flyThroughSelectedPath();
    EXPECT_EQ(controller->currentMode(), mode);
}

TEST_F(ShapeActions, FollowingEndsWithTheSelectionOrALeftClick)
{
    shp::SHPObjectItem* line = add("line", actionFeature(kLine));
    shp::SHPObjectItem* point = add("point", actionFeature("POINT (11 47)"));
    auto pushFollow = [&] {
        auto* port = dynamic_cast<shp::SHPObjectPersistentGeometryPort*>(
            line->object()->dataPort()->getGeometryPort());
        ASSERT_NE(port, nullptr);
        FollowPathControlMode* follow = followPathTo(port, Datum::sphere(6378137.0).toCartesian(GeodCoordd(47.003, 11.015), 1500.0),
            2500.0, nullptr, controller->datum(), *widget->getCamera());
        ASSERT_NE(follow, nullptr);
        controller->pushMode(follow, mode, nullptr);
        ASSERT_NE(dynamic_cast<FollowPathControlMode*>(controller->currentMode()), nullptr);
    };

    // Points and areas are not followed; the request is remembered.
    EXPECT_EQ(widget->createFollowPathMode(point->object()), nullptr);
    EXPECT_EQ(widget->createFollowPathMode(nullptr), nullptr);
    select({ point });
    widget->followSelectedPath();
    EXPECT_TRUE(widget->followRequested());
    EXPECT_EQ(controller->currentMode(), mode);

    ASSERT_NO_FATAL_FAILURE(pushFollow());
    select({ line });
    EXPECT_EQ(controller->currentMode(), mode) << "a new selection ends the flight";

    // Also while a turn the flight asked for runs on top of it.
    ASSERT_NO_FATAL_FAILURE(pushFollow());
    auto* turn = new navtest::ScriptedMode("NM_FLYTO", true);
    controller->pushMode(turn, controller->currentMode(), nullptr);
    ASSERT_EQ(controller->currentMode(), turn);
    select({ point });
    EXPECT_EQ(controller->currentMode(), mode) << controller->currentModeName();

    ASSERT_NO_FATAL_FAILURE(pushFollow());
    Q_EMIT panel->itemClicked(point->object(), Qt::RightButton, Vector3f());
    EXPECT_FALSE(widget->followRequested()) << "any click ends the request";
    EXPECT_NE(dynamic_cast<FollowPathControlMode*>(controller->currentMode()), nullptr)
        << "a right click lets the flight go on";
    Q_EMIT panel->itemClicked(point->object(), Qt::LeftButton, Vector3f(1, 2, 3));
    EXPECT_EQ(controller->currentMode(), mode) << "a left click ends it";
    EXPECT_EQ(widget->heightProfileModel().path(), point->object());
    EXPECT_TRUE(widget->heightProfileModel().hasClickPosition());
}

TEST_F(ShapeActions, TheUserObjectsFollowThePanel)
{
    ugo::UserGeoObjectManager manager;
    ugo::UserGeoObjectManagerUIAdapter adapter(&manager);
    widget->setUserObjects(&adapter);
    widget->setShapeWidget(panel.get());
    EXPECT_EQ(adapter.attachedWidget(), panel.get());
    widget->setShapeWidget(nullptr);
    EXPECT_EQ(adapter.attachedWidget(), nullptr);
    widget->setUserObjects(nullptr);
}

TEST_F(ShapeActions, AllShapesOnOrOffAndThePathPositionReachesTheProfile)
{
    shp::SHPObjectItem* on = add("on", actionFeature("POINT (11 47)"));
    shp::SHPObjectItem* off = add("off", actionFeature("POINT (11 47)"), true, false);
    shp::SHPObjectItem* plain = add("plain", actionFeature("POINT (11 47)"), false);
    widget->toggleShapes(false);
    EXPECT_FALSE(on->isOn());
    EXPECT_FALSE(off->isOn());
    EXPECT_FALSE(plain->isCheckItem());
    widget->toggleShapes(true);
    EXPECT_TRUE(on->isOn());
    EXPECT_TRUE(off->isOn());
    EXPECT_FALSE(plain->isCheckItem());

    // The follow-path camera's distance moves the profile's marker.
    QSignalSpy moved(&widget->heightProfileModel(), &HeightProfileModel::currentPathPositionChanged);
    Q_EMIT controller->pathPositionChanged(1250.0, 2);
    EXPECT_EQ(widget->heightProfileModel().pathPosition(), 1250.0);
    EXPECT_EQ(widget->heightProfileModel().positionScale(), HeightProfileModel::CameraDistance);
    EXPECT_EQ(moved.count(), 1);
}
