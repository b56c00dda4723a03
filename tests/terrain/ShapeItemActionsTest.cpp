// The engine widget's object actions in the shape list: the menus they
// build for each kind of entry, their labels, the one registration that
// joins a panel to the widget and its undoing, the shape renderer that
// joins the scene once, and the commands on the selected object (show or
// hide, link, export, height profile, follow and fly through a path).
#include "config/UserScopeSettings.h"
#include "config/UserSettingsStore.h"
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectHtmlPage.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "terrain/analysis/FollowPathPlayerWidget.h"
#include "terrain/widget/HeightProfileData.h"
#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/gpx/GPXDocument.h"
#include "terrain/gpx/GPXWriterQt.h"
#include "terrain/navigation/CamPathFlyer.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include "engine/geo/Datum.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/Terrain.h"
#include "overlaylib/OverlayManager.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewOverlays.h"
#include "terrain/widget/ViewShapeLayer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDomDocument>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <functional>

namespace {

// A feature of the wkt geometry with text fields.
OGRFeature* actionFeature(const char* wkt, const std::vector<std::pair<const char*, const char*>>& fields = {})
{
    // The definition is reference-counted and starts at zero. Reference makes the count one for
    // this function, the feature adds its own when created, and the Release after that leaves the
    // feature as sole holder, so the definition goes away together with it.
    auto* definition = new OGRFeatureDefn("test");
    definition->Reference();
    for (const auto& field : fields) {
        // AddFieldDefn stores a copy, so a local column is enough. The columns must be complete
        // before CreateFeature, because the feature sizes its value array from the definition.
        OGRFieldDefn column(field.first, OFTString);
        definition->AddFieldDefn(&column);
    }
    OGRFeature* f = OGRFeature::CreateFeature(definition);
    definition->Release();
    for (const auto& field : fields)
        f->SetField(field.first, field.second);
    OGRGeometry* geometry = nullptr;
    // This is an EXPECT since an ASSERT can't be used in a function that returns a value. If the
    // text can't be parsed, the test fails with the wkt in its message and the feature goes on
    // without a usable geometry.
    EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE) << wkt;
    // The feature takes over the geometry here, so it must not be deleted by this function or by
    // the caller.
    f->SetGeometryDirectly(geometry);
    return f;
}

// A panel that records what the widget asks of it, and with passOn also
// does it.
class RecordingPanel : public shp::SHPWidget {
public:
    using shp::SHPWidget::SHPWidget;
    void exportToGPX(shp::SHPObject* object) override
    {
        // The request is noted before it is passed on, so the record stands even if the base class
        // does nothing with the object.
        exported.push_back(object);
        if (passOn)
            shp::SHPWidget::exportToGPX(object);
    }
    void showObjectPage(shp::SHPObject* object) override
    {
        pages.push_back(object);
        if (passOn)
            shp::SHPWidget::showObjectPage(object);
    }
    std::vector<shp::SHPObject*> exported;
    std::vector<shp::SHPObject*> pages;
    // Off by default, so a test can check that the widget asked for an export or a page without
    // the base class acting on it. The tests of the real export and the real page switch it on
    // first.
    bool passOn = false;
};

// A terrain that notes when the shape layer's terrain pass draws it.
class PassTerrain : public Terrain {
public:
    PassTerrain(int id, std::vector<int>& drawn)
        : m_id(id)
        , m_drawn(drawn)
    {
    }
    // Several terrains share one vector, so it holds the order of drawing across them and not just
    // the fact that one of them was drawn.
    void renderSubWindow(const Camera&) override { m_drawn.push_back(m_id); }

private:
    int m_id;
    std::vector<int>& m_drawn;
};

// A four-vertex 2.5-D line north-east of 47, 11, 2 km long.
const char* const kLine = "LINESTRING Z (11 47 1500, 11.01 47.002 1500, 11.02 47.004 1500, 11.03 47.006 1500)";
// Position, viewing direction and up vector, x, y, z in turn. The test with recording positions
// pairs these names with its values by index, so the order here and there must stay the same.
const char* const kCameraFields[] = { "CAM_X", "CAM_Y", "CAM_Z", "CAM_DIRX", "CAM_DIRY", "CAM_DIRZ", "CAM_UPX",
    "CAM_UPY", "CAM_UPZ" };

// Builds a complete view with a shape panel for each test and takes it apart in a fixed order.
// ApplicationFirst is a base class because bases are constructed before members, and Qt needs its
// application object before the first of the widgets held as members below.
class ShapeActions : public testing::Test, navtest::ApplicationFirst {
protected:
    ShapeActions()
    {
        // The settings are written before the widget is built, so whatever it reads during
        // construction already sees them. Colour picking is what later makes the view show the
        // panel's tooltips in place of the panel itself.
        ini.set("AVAILABILITY/FLY_THROUGH_PATH_FUNCTION", "1");
        ini.set("COLOR_PICKING_ENABLE", "1");
        navtest::journal().clear();
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        controller = new QtCamController(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller);
        // This mode lies at the bottom of the controller's modes. The tests compare currentMode()
        // with it to prove that a flight pushed on top has ended.
        mode = new navtest::ScriptedMode("NM_POI");
        controller->addMode(mode);
        controller->setModeByName("NM_POI", false, false);
        panel = std::make_unique<RecordingPanel>(&list);
        // The player and the profile panel are handed to the panel before setShapeWidget, so the
        // registration finds both in place. The list has no renderer yet at this point, which the
        // renderer tests rely on.
        panel->setFollowPathPlayer(&player);
        panel->setHeightProfilePanel(&profilePanel);
        widget->setShapeWidget(panel.get());
        layer = new shp::SHPGroupItem(&list, "Layer");
    }
    ~ShapeActions() override
    {
        // Both hooks are static and outlive the test, while the functions set by the tests capture
        // locals of the test body by reference. Left in place, they would refer to dead variables
        // in the next test.
        setFileDialogHook(nullptr);
        shp::SHPWidget::setUrlOpener(nullptr);
        // The widget lets go of the panel and is then destroyed by hand. Left to the member order
        // it would go last, because panel and list are declared after it and are destroyed first.
        widget->setShapeWidget(nullptr);
        widget.reset();
        navtest::journal().clear();
        // The tooltip overlay stays with the process's overlay tree.
        OverlayManager* root = OverlayManager::instance();
        // Removes from the back until nothing is left. The size is read anew in each round, and
        // the loop condition keeps the subtraction from running on an empty list.
        while (!root->childOverlays().empty())
            root->removeChild(static_cast<unsigned>(root->childOverlays().size() - 1));
    }

    shp::SHPObjectItem* add(const char* label, OGRFeature* f, bool checkable = true, bool on = true)
    {
        shp::SHPShapefile* file = list.shapefile();
        // The object is built with a plain pointer to the port and takes ownership right
        // afterwards. The port has to exist first, and the unique_ptr keeps it owned until
        // takePort.
        auto port = std::make_unique<shp::SHPObjectPersistentDataPort>(file, f);
        auto* object = new shp::SHPObject(file, port.get());
        object->takePort(std::move(port));
        file->addObject(object);
        // The item goes below the fixture's layer, so entries added in one test pile up there.
        // With checkable false the item gets no check box and the on argument has no effect.
        auto* item = new shp::SHPObjectItem(layer, label, object);
        if (checkable)
            item->setCheckItem(true, on);
        return item;
    }
    // The menu the list shows for the item: texts, "-" for separators.
    QStringList menu(shp::SHPListItem* item)
    {
        // The texts are copied out before prepareMenu is called with null arguments, so the
        // returned list doesn't depend on what becomes of the actions afterwards.
        QStringList texts;
        for (QAction* a : list.popupActions(item))
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        list.contextMenuCreator()->prepareMenu(nullptr, nullptr);
        return texts;
    }
    QAction* menuAction(shp::SHPListItem* item, const QString& text)
    {
        // Unlike menu(), this leaves out the prepareMenu call and hands out the action itself, so
        // that the caller can trigger it. The text must match exactly, otherwise the result is
        // null.
        for (QAction* a : list.popupActions(item))
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // As a click does it: the first item becomes current, then the selection changes.
    void select(std::initializer_list<QTreeWidgetItem*> items)
    {
        // NoUpdate moves the current item without touching the selection, so the handlers of the
        // selection change already find the new current item. The list of items must not be empty,
        // because its first element is read unconditionally. The items are selected one after
        // another, so with two of them the handlers first see one and then both.
        list.setCurrentItem(*items.begin(), 0, QItemSelectionModel::NoUpdate);
        list.clearSelection();
        for (QTreeWidgetItem* item : items)
            item->setSelected(true);
    }

    // Members are constructed from top to bottom and destroyed in reverse. The two settings scopes
    // therefore come first and outlast the widgets that are built after them.
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    // Before the widget: the widget's scene may hold it to the end.
    shp::SHPShapefileRenderer renderer;
    std::unique_ptr<TerrainEngineWidget> widget;
    QtCamController* controller = nullptr;
    navtest::ScriptedMode* mode = nullptr;
    // Declared before the panel, which is constructed on it and has to be destroyed before it.
    shp::SHPListView list;
    FollowPathPlayerWidget player;
    HeightProfileWidget profilePanel;
    // Held by pointer so that a test can drop the panel early and make another one.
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
        // The entry is made by a function and not in the table, so it comes into being when its
        // case runs and not before.
        std::function<shp::SHPListItem*()> make;
        QStringList expected;
    };
    // Separators stand between groups and are expected neither first nor last, as the area and the
    // layer show. H_PROFILE set to 0 takes the profile and both path flights from the line but
    // leaves the GPX export, while an area loses the export as well.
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
        // The earlier cases' entries are still in the layer. Selecting just the new one matters,
        // because the menu for several selected entries is a different one.
        select({ item });
        EXPECT_EQ(menu(item), c.expected) << c.name;
    }
}

TEST_F(ShapeActions, LabelsFollowTheActionTableAndTheCheckBox)
{
    shp::SHPObjectItem* on = add("on", actionFeature("POINT (11 47)"));
    shp::SHPObjectItem* off = add("off", actionFeature("POINT (11 47)"), true, false);
    // The first number is the action id. An id without a label for this entry, such as 99, must
    // give an empty text and not fail.
    const std::pair<int, const char*> labels[] = { { 0, "Hinfliegen" }, { 1, "Zur Aufnahmeposition fliegen" },
        { 4, "Koordinatenmarkierung ausblenden" }, { 6, "Nach GPX exportieren" }, { 7, "Höhenprofil anzeigen" },
        { 8, "Pfad nachfliegen" }, { 9, "Pfad durchfliegen" }, { 10, "Pfad rendern" },
        { 36, "Daten importieren" }, { 3, "" }, { 2, "" }, { 99, "" } };
    for (const auto& label : labels)
        EXPECT_EQ(widget->text(label.first, on), QString::fromUtf8(label.second)) << label.first;
    // The label names what the action will do, not the present state: a shown entry offers to
    // hide. No entry at all counts as hidden.
    EXPECT_EQ(widget->text(35, on), QStringLiteral("Ausblenden"));
    EXPECT_EQ(widget->text(35, off), QStringLiteral("Einblenden"));
    EXPECT_EQ(widget->text(35, nullptr), QStringLiteral("Einblenden"));

    // The show/hide entry switches the current entry's check box.
    select({ on });
    // The entry starts on, the menu action turns it off, and the direct call to activateShapeItem
    // further down turns it on again. The menu is read in between to show that its label follows
    // the box.
    menuAction(on, QStringLiteral("Ausblenden"))->trigger();
    EXPECT_FALSE(on->isOn());
    EXPECT_EQ(menu(on).back(), QStringLiteral("Einblenden"));
    widget->activateShapeItem();
    EXPECT_TRUE(on->isOn());
    shp::SHPObjectItem* plain = add("plain", actionFeature("POINT (11 47)"), false);
    select({ plain });
    // An entry without a check box must not gain one by being activated.
    widget->activateShapeItem();
    EXPECT_FALSE(plain->isCheckItem());
}

TEST_F(ShapeActions, SeveralEntriesOfferOnlyTheRecordingPosition)
{
    std::vector<std::pair<const char*, const char*>> fields { { "ICON", "pin.png" } };
    // Same order as kCameraFields. The position has a length of about 6354 km, sqrt(4200² + 800² +
    // 4700²), close to the earth's radius, so it is a point near the ground in earth-centred
    // metres. The direction is the y axis and the up vector the z axis.
    const char* values[] = { "4200000", "800000", "4700000", "0", "1", "0", "0", "0", "1" };
    for (int i = 0; i < 9; ++i)
        fields.emplace_back(kCameraFields[i], values[i]);
    shp::SHPObjectItem* first = add("first", actionFeature("POINT (11 47)", fields));
    shp::SHPObjectItem* second = add("second", actionFeature("POINT (11.1 47)", fields));
    shp::SHPObjectItem* line = add("line", actionFeature(kLine));
    select({ first });
    // For a single entry with a recording position, the flight there takes the place of the plain
    // flight. The other entries stay as for any shown point.
    EXPECT_EQ(menu(first),
        (QStringList { "Zur Aufnahmeposition fliegen", "-", "Nach GPX exportieren", "-", "Ausblenden" }));
    // Now second is the current item although the menu is asked for first. Export and show or hide
    // drop out, and so do the separators around them.
    select({ second, first });
    EXPECT_EQ(menu(first), QStringList { "Zur Aufnahmeposition fliegen" });
    // The entry makes the first selected entry the current one.
    QAction* recording = menuAction(first, QStringLiteral("Zur Aufnahmeposition fliegen"));
    ASSERT_NE(recording, nullptr);
    // Moves the current item to an entry outside the selection, so that the check after the
    // trigger can't succeed by leaving things as they are.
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
    // The entry is a child of the layer and has no rectangle while the layer is closed. The list
    // must also be shown and laid out first, or there would be no valid place to click.
    list.expandAll();
    const QRect rect = list.visualItemRect(hut);
    ASSERT_TRUE(rect.isValid());
    // Drops what building and showing have logged, so the flights counted below come from the
    // mouse alone.
    navtest::journal().clear();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    std::vector<std::string> flights;
    for (const std::string& line : navtest::journal())
        if (line.find(" flyTo ") != std::string::npos)
            flights.push_back(line);
    // Exactly one flight: the single click before the double click must not start one of its own.
    ASSERT_EQ(flights.size(), 1u);
    // rfind with position 0 tries just the start of the line, so this is a test for a prefix. What
    // follows the coordinates is left open.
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
    // The probes run twice, before and after the panel is let go, so they must not depend on a
    // fresh state. The ones that listen to a signal make their own spy, which therefore counts
    // nothing from earlier probes.
    const Probe probes[] = {
        { "menu entries", [&] { return !menu(point).isEmpty(); } },
        // A point has no profile: picking it clears the profile at once.
        { "selection",
            [&] {
                QSignalSpy updates(&widget->heightProfileModel(), &HeightProfileModel::pathUpdate);
                select({ line });
                select({ point });
                return updates.count() > 0;
            } },
        { "object click",
            [&] {
                QSignalSpy updates(&widget->heightProfileModel(), &HeightProfileModel::pathUpdate);
                Q_EMIT panel->itemClicked(point->object(), Qt::LeftButton, Vector3f());
                return updates.count() > 0;
            } },
        { "tooltip hidden",
            [&] {
                // The tooltip is put up by the widget itself, which works with or without a panel.
                // Whether it disappears then depends on the panel's signal alone.
                widget->showToolTip(5, 5, "tip", Vector4f(1, 1, 1, 1), 12u);
                Q_EMIT panel->toolTipToHide();
                return !widget->overlays().toolTipShown();
            } },
        { "blend slider",
            [&] {
                // The new value is chosen to differ from the present one, 60 if that is 40 and 40
                // otherwise. An unchanged widget value then means that the slider was not heard.
                const int before = widget->blendValue();
                panel->setBlendValue(before == 40 ? 60 : 40);
                return widget->blendValue() != before;
            } },
        { "blend value shown",
            [&] {
                // The opposite direction, from the widget to the panel. The first round leaves the
                // widget at 10, so in the second round the slider probe gives the panel 40 and
                // this one sets the widget to 20. The two can agree only if they are still joined.
                widget->setTextureBlending(widget->blendValue() == 10 ? 20 : 10);
                return panel->shownBlendValue() == widget->blendValue();
            } },
        { "follow-path waypoint",
            [&] {
                navtest::CapturedLog log;
                // The old waypoint is kept for comparison, so that one left from earlier doesn't
                // pass as newly placed. Deleting it at the end lets the next probe and the next
                // round start without one.
                const shp::SHPObject* before = widget->flyToWaypoint();
                player.setPOI(GeodCoordd(47.0, 11.0), true);
                const bool placed = widget->flyToWaypoint() && widget->flyToWaypoint() != before;
                widget->deleteFlyToWaypoint();
                return placed;
            } },
        { "fly to coordinates",
            [&] {
                // The journal still holds flights of earlier probes and has to be emptied,
                // otherwise the search below would find one of those.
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
    // This round proves that the probes can hear at all. Without it, a probe that never reacts
    // would pass the round after the release.
    for (const Probe& probe : probes)
        EXPECT_TRUE(probe.heard()) << probe.name << " before";

    // Undoes the registration while the panel, the list and the player all still exist, so the
    // probes can go on speaking to a widget that should no longer listen.
    widget->setShapeWidget(nullptr);
    EXPECT_EQ(widget->shapeWidget(), nullptr);
    EXPECT_FALSE(panel->ownToolTipsSuppressed()) << "the panel's own tooltips are back";
    EXPECT_EQ(panel->blendLayerTarget(), nullptr) << "the slider is detached";
    for (const Probe& probe : probes)
        EXPECT_FALSE(probe.heard()) << probe.name << " after";
    for (int id : { 0, 1, 3, 4, 6, 7, 8, 9, 35 })
        EXPECT_FALSE(list.contextMenuCreator()->isRegistered(id)) << id;

    // The first panel stays alone; a panel made after it is gone gets
    // everything (one shape widget exists at a time).
    EXPECT_FALSE(probes[0].heard());
    // The fixture's panel has to be gone before the second one is constructed. The new list is
    // declared before its panel for the same reason as in the fixture.
    panel.reset();
    shp::SHPListView otherList;
    shp::SHPWidget other(&otherList);
    widget->setShapeWidget(&other);
    EXPECT_TRUE(otherList.contextMenuCreator()->isRegistered(8));
    EXPECT_EQ(other.blendLayerTarget(), widget.get());
    // The second panel is a local and dies at the end of the test body, before the fixture's
    // destructor runs. The widget must let go of it here.
    widget->setShapeWidget(nullptr);
}

TEST_F(ShapeActions, TheShapeRendererJoinsTheSceneOnce)
{
    // The fixture registered the panel while the list had no renderer. That registration could not
    // add one to the scene, so the count starts at zero.
    list.setRenderer(&renderer);
    ASSERT_EQ(shp::SHPWidget::instance(), panel.get());
    auto entries = [this] {
        int n = 0;
        // Entries are compared by address, so other stages in the scene list don't count.
        for (const RenderStageList::Entry& entry : widget->engine().getSceneList().entries())
            n += entry.stage == &renderer ? 1 : 0;
        return n;
    };
    EXPECT_EQ(entries(), 0) << "registered before the list had a renderer";
    // Three repeated registrations, a release and another registration must together leave one
    // entry. A second one would draw the shapes twice.
    for (int i = 0; i < 3; ++i)
        widget->setShapeWidget(panel.get());
    widget->setShapeWidget(nullptr);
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
    // A layer has no single object to export. The action is called directly because the layer's
    // menu has no export entry to trigger.
    select({ layer });
    widget->exportSelectedShapeItemToGPX();
    EXPECT_TRUE(panel->exported.empty()) << "a layer entry exports nothing";
    select({ line });
    menuAction(line, QStringLiteral("Nach GPX exportieren"))->trigger();
    // Comparing the whole vector checks the object and also that it was asked for once. The panel
    // doesn't pass requests on here, so no file dialog comes up.
    EXPECT_EQ(panel->exported, std::vector<shp::SHPObject*> { line->object() });
    // The line has no link, and still the panel is asked for its page. Deciding whether there is
    // something to open is left to the panel.
    widget->openSelectedLink();
    EXPECT_EQ(panel->pages, std::vector<shp::SHPObject*> { line->object() });

    // The height-profile panel is the child "messen" of the view's window.
    auto* profile = new HeightProfileWidget(widget.get());
    // Hidden first, so that being visible afterwards is the work of the action.
    profile->hide();
    menuAction(line, QStringLiteral("Höhenprofil anzeigen"))->trigger();
    // The view itself is never shown in this test, so isVisible would be false in any case.
    // isVisibleTo tells whether the profile would appear together with its parent.
    EXPECT_TRUE(profile->isVisibleTo(widget.get()));
    // The selection starts the line's profile.
    ASSERT_NE(widget->heightProfileModel().runningWorker(), nullptr);
    EXPECT_EQ(widget->heightProfileModel().runningWorker()->sourceObject(), line->object());
}

TEST_F(ShapeActions, FlyingThroughALinePushesItsFlight)
{
    shp::SHPObjectItem* line = add("line", actionFeature(kLine));
    select({ line });
    QAction* through = menuAction(line, QStringLiteral("Pfad durchfliegen"));
    ASSERT_NE(through, nullptr);
    // The cast of the current mode below identifies the flight by its class. Finishing it must
    // bring back the fixture's mode, which shows that the flight was pushed on top and did not
    // replace it.
    through->trigger();
    auto* flyer = dynamic_cast<CamPathFlyer*>(controller->currentMode());
    ASSERT_NE(flyer, nullptr) << controller->currentModeName();
    controller->finishMode(true);
    EXPECT_EQ(controller->currentMode(), mode);

    // A layer entry flies through its first active object.
    select({ layer });
    widget->flyThroughSelectedPath();
    EXPECT_NE(dynamic_cast<CamPathFlyer*>(controller->currentMode()), nullptr);
    // Ends the second flight, so that finding the fixture's mode after the point below means that
    // no new flight began.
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
    // A failed ASSERT leaves just the function it stands in, here the lambda, which must return
    // void for it. The callers wrap the call in ASSERT_NO_FATAL_FAILURE so that the test stops as
    // well.
    auto pushFollow = [&] {
        auto* port = dynamic_cast<shp::SHPObjectPersistentGeometryPort*>(
            line->object()->dataPort()->getGeometryPort());
        ASSERT_NE(port, nullptr);
        // The start lies on the line: 47.003, 11.015 is the middle between its second vertex
        // (47.002, 11.01) and its third (47.004, 11.02), at the line's height of 1500 m.
        FollowPathControlMode* follow = followPathTo(port, Datum::sphere(6378137.0).toCartesian(GeodCoordd(47.003, 11.015), 1500.0),
            2500.0, nullptr, controller->datum(), *widget->getCamera());
        ASSERT_NE(follow, nullptr);
        // The fixture's mode is passed along as the one beneath, and the checks below expect to
        // come back to it when the flight ends.
        controller->pushMode(follow, mode, nullptr);
        ASSERT_NE(dynamic_cast<FollowPathControlMode*>(controller->currentMode()), nullptr);
    };

    // Points and areas are not followed; the request is remembered.
    EXPECT_EQ(widget->createFollowPathMode(point->object()), nullptr);
    EXPECT_EQ(widget->createFollowPathMode(nullptr), nullptr);
    select({ point });
    // No flight begins because the point can't be followed, so the remembered request is the one
    // visible effect. The clicks further down take it back.
    widget->followSelectedPath();
    EXPECT_TRUE(widget->shapeLayer().followRequested());
    EXPECT_EQ(controller->currentMode(), mode);

    ASSERT_NO_FATAL_FAILURE(pushFollow());
    // The new selection is the very line being followed, and the flight ends all the same. What
    // counts is the change of selection, not which object is picked.
    select({ line });
    EXPECT_EQ(controller->currentMode(), mode) << "a new selection ends the flight";

    // Also while a turn the flight asked for runs on top of it.
    ASSERT_NO_FATAL_FAILURE(pushFollow());
    auto* turn = new navtest::ScriptedMode("NM_FLYTO", true);
    // Now the turn lies on the flight and the flight on the fixture's mode. Ending the topmost
    // mode alone would bring the flight back, so the selection has to remove both.
    controller->pushMode(turn, controller->currentMode(), nullptr);
    ASSERT_EQ(controller->currentMode(), turn);
    select({ point });
    EXPECT_EQ(controller->currentMode(), mode) << controller->currentModeName();

    ASSERT_NO_FATAL_FAILURE(pushFollow());
    Q_EMIT panel->itemClicked(point->object(), Qt::RightButton, Vector3f());
    EXPECT_FALSE(widget->shapeLayer().followRequested()) << "any click ends the request";
    EXPECT_NE(dynamic_cast<FollowPathControlMode*>(controller->currentMode()), nullptr)
        << "a right click lets the flight go on";
    // The flight from before the right click is still running, so this one click shows both
    // effects: the end of the flight and the start of the profile.
    Q_EMIT panel->itemClicked(line->object(), Qt::LeftButton, Vector3f(1, 2, 3));
    EXPECT_EQ(controller->currentMode(), mode) << "a left click ends it";
    // The click starts the line's profile, to be positioned where it hit.
    const HeightProfileData* started = widget->heightProfileModel().runningWorker();
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->sourceObject(), line->object());
    EXPECT_EQ(started->initialPoint(), Vector3f(1, 2, 3));
}

TEST_F(ShapeActions, TheUserObjectsFollowThePanel)
{
    ugo::UserGeoObjectManager manager;
    ugo::UserGeoObjectManagerUIAdapter adapter(&manager);
    widget->setUserObjects(&adapter);
    // The fixture has already registered this panel. Giving it again after the user objects are
    // set must attach them, although the panel itself is not new.
    widget->setShapeWidget(panel.get());
    EXPECT_EQ(adapter.attachedWidget(), panel.get());
    widget->setShapeWidget(nullptr);
    EXPECT_EQ(adapter.attachedWidget(), nullptr);
    // The adapter is a local and is destroyed before the fixture's widget, so the widget has to
    // let go of it first.
    widget->setUserObjects(nullptr);
}

TEST_F(ShapeActions, AllShapesOnOrOffAndThePathPositionReachesTheProfile)
{
    // One entry that is shown, one that is hidden and one without a check box. Switching
    // everything must bring the first two to the same state, whatever it was, and leave the third
    // without a box.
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

    // The follow-path camera's progress moves the profile's position: the
    // end of a flight clears it, a distance over the ground places it.
    QSignalSpy moved(&widget->heightProfileModel(), &HeightProfileModel::currentPathPositionChanged);
    Q_EMIT controller->pathPositionChanged(-1.0, 2);
    ASSERT_EQ(moved.count(), 1);
    // takeFirst also removes the signal from the spy, so the count expected after the next signal
    // is one again.
    EXPECT_EQ(moved.takeFirst().at(0).toDouble(), -1.0);
    shp::SHPObjectItem* line = add("line", actionFeature(kLine));
    // The profile is asserted directly after the call without waiting for a worker. The distance
    // sent next needs a profile on which it can be placed.
    widget->heightProfileModel().setPath(line->object(), false);
    ASSERT_NE(widget->heightProfileModel().currentProfile(), nullptr);
    Q_EMIT controller->pathPositionChanged(500.0, 0);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_NEAR(moved.takeFirst().at(0).toDouble(), 500.0, 1e-3);
    EXPECT_NEAR(widget->heightProfileModel().currentPathPosition(), 500.0, 1e-3);
}

namespace {

// The elements of a GPX file by tag name, and their attributes.
QDomDocument readGpx(const QString& path)
{
    QFile file(path);
    QDomDocument document;
    // A file that can't be opened gives an empty document. Its element counts are then zero, and
    // the test fails on them and not in here.
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    return document;
}

} // namespace

TEST_F(ShapeActions, ThePanelsGpxExportWritesTheChosenFileAndRemembersItsFolder)
{
    // Here the panel's own export has to run, down to the file.
    panel->passOn = true;
    QTemporaryDir dir;
    QString answer;
    QStringList captions;
    // The hook stands in for the file dialog and returns the answer held at the time of the call,
    // since it captures the variable by reference. Changing it between two exports is enough to
    // steer the next one.
    setFileDialogHook([&](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
        EXPECT_EQ(kind, FileDialogKind::Save);
        EXPECT_EQ(filter, QStringLiteral("*.gpx"));
        captions << caption;
        return answer;
    });
    // Reads the stored setting anew on each call, so it shows the state after the export just
    // made.
    auto remembered = [] {
        return UserSettingsStore::instance().settings().value("Directories/GPXExportDialogDirectory").toString();
    };
    shp::SHPObjectItem* line = add("line", actionFeature(kLine, { { "NAME", "Talweg" } }));
    shp::SHPObjectItem* point = add("point", actionFeature("POINT Z (11.5 47.25 2100)", { { "NAME", "Gipfel" } }));

    // Cancelled: no file, and the folder is not remembered.
    select({ line });
    menuAction(line, QStringLiteral("Nach GPX exportieren"))->trigger();
    EXPECT_EQ(captions, QStringList { QStringLiteral("Nach GPX exportieren...") });
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(remembered().isEmpty());

    // A name without the ending gets it; the line is one track through its
    // four vertices, with points between them (there is no terrain here to
    // lay them on, so they follow the straight pieces), at most 450.
    answer = dir.filePath("tour");
    menuAction(line, QStringLiteral("Nach GPX exportieren"))->trigger();
    ASSERT_TRUE(QFile::exists(dir.filePath("tour.gpx")));
    EXPECT_EQ(remembered(), QDir(dir.path()).absolutePath());
    QDomDocument gpx = readGpx(dir.filePath("tour.gpx"));
    ASSERT_EQ(gpx.elementsByTagName("trk").count(), 1);
    EXPECT_EQ(gpx.elementsByTagName("trk").at(0).firstChildElement("name").text(), QStringLiteral("Talweg"));
    QDomNodeList points = gpx.elementsByTagName("trkpt");
    // More points than the line has vertices proves that some were put in between.
    ASSERT_GT(points.count(), 4);
    EXPECT_LE(points.count(), 450);
    // The first latitude and the last longitude together show that the track runs the full line in
    // its own direction. A tolerance of 1e-6 degrees is about 11 cm on the ground.
    EXPECT_NEAR(points.at(0).toElement().attribute("lat").toDouble(), 47.0, 1e-6);
    EXPECT_NEAR(points.at(points.count() - 1).toElement().attribute("lon").toDouble(), 11.03, 1e-6);

    // A point is a waypoint; an upper-case ending is kept as it is.
    answer = dir.filePath("GIPFEL.GPX");
    select({ point });
    menuAction(point, QStringLiteral("Nach GPX exportieren"))->trigger();
    ASSERT_TRUE(QFile::exists(dir.filePath("GIPFEL.GPX")));
    // The ending is compared without regard to case, so no second one may be appended.
    EXPECT_FALSE(QFile::exists(dir.filePath("GIPFEL.GPX.gpx")));
    gpx = readGpx(dir.filePath("GIPFEL.GPX"));
    ASSERT_EQ(gpx.elementsByTagName("wpt").count(), 1);
    EXPECT_NEAR(gpx.elementsByTagName("wpt").at(0).toElement().attribute("lat").toDouble(), 47.25, 1e-6);
    EXPECT_EQ(gpx.elementsByTagName("trk").count(), 0);

    // A panel let go exports nothing any more.
    widget->setShapeWidget(nullptr);
    EXPECT_FALSE(panel->hasGpxExporter());
}

TEST_F(ShapeActions, TheObjectPageOpensItsLinkOrGoesToThePagePopup)
{
    panel->passOn = true;
    std::vector<QUrl> opened;
    // Takes the place of opening a browser: the address is recorded and reported as handled.
    shp::SHPWidget::setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    shp::SHPObjectItem* linked
        = add("linked", actionFeature("POINT (11 47)", { { "LINK", "https://example.org/huette" } }));
    shp::SHPObjectItem* plain = add("plain", actionFeature("POINT (11 47)"));

    select({ plain });
    widget->openSelectedLink();
    EXPECT_TRUE(opened.empty()) << "an object without a link opens nothing";
    select({ linked });
    widget->openSelectedLink();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org/huette")));

    // With the page pop-up for links, the page goes there instead.
    ini.set("ADVERTISMENT_DIALOG", "1");
    ini.set("ADVERTISMENT_SHOW_EXTERNAL_LINK", "1");
    // The signal hands over a bare pointer and the receiver becomes the owner, hence the
    // unique_ptr around each page.
    std::vector<std::unique_ptr<shp::SHPObjectHtmlPage>> pages;
    QObject::connect(panel.get(), &shp::SHPWidget::showPageRequested,
        [&](shp::SHPObjectHtmlPage* page) { pages.emplace_back(page); });
    widget->openSelectedLink();
    // Still the one address from before: the link was not opened a second time alongside the
    // pop-up.
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->object(), linked->object());
    EXPECT_EQ(pages[0]->pageIndex(), 1);
}

TEST_F(ShapeActions, TheRendererGetsTheTerrainPassAndTheServersShapeDataIsForwarded)
{
    list.setRenderer(&renderer);
    EXPECT_FALSE(renderer.hasTerrainPass());
    // Setting the renderer on the list is not enough, as the check before shows. Registering the
    // panel again is what gives it the terrain pass.
    widget->setShapeWidget(panel.get());
    ASSERT_TRUE(renderer.hasTerrainPass());
    // Every terrain draws its cut again, in list order; the corners come
    // back ordered and inside the view.
    std::vector<int> drawn;
    widget->engine().addTerrain(new PassTerrain(1, drawn));
    widget->engine().addTerrain(new PassTerrain(2, drawn));
    widget->getCamera()->setViewport(320, 240);
    // The first corner is the larger one on both axes and lies outside the 320 by 240 view.
    // Ordered and clipped, the rectangle would run from 20 to 320 and from 10 to 240. The
    // variables are passed by reference and hold the result afterwards.
    unsigned x0 = 500, y0 = 300, x1 = 20, y1 = 10;
    EXPECT_TRUE(renderer.renderTerrainPass(x0, y0, x1, y1));
    EXPECT_EQ(drawn, (std::vector<int> { 1, 2 }));
    EXPECT_LE(x0, x1);
    EXPECT_LE(y0, y1);
    EXPECT_LE(x1, 320u);
    EXPECT_LE(y1, 240u);

    // The network side's shape data reaches Qt as bytes, zeros included.
    QSignalSpy data(widget.get(), &TerrainEngineWidget::handleShapeTocData);
    // The length is given because a string built from the bare literal would end at the zero byte
    // and hold two characters of the five. The same goes for the QByteArray it is compared with.
    widget->forwardShapeTocData(17, std::string("ab\0cd", 5));
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0).toUInt(), 17u);
    EXPECT_EQ(data.at(0).at(1).toByteArray(), QByteArray("ab\0cd", 5));
}

TEST_F(ShapeActions, GpxImportAsksForTheFileAndFillsTheSelectedGroup)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("walk.gpx");
    {
        // The block ends the life of the document and the writer before the import begins, so the
        // import has nothing but the file to work from.
        GPXDocument document;
        auto* segment = new GPXTrackSegment;
        segment->setPoints({ new GPXPoint(47.0, 11.0), new GPXPoint(47.01, 11.01), new GPXPoint(47.02, 11.02) });
        auto* track = new GPXTrack;
        // The track's name differs from the file's name by its capital letter, which lets the path
        // looked up at the end tell the two apart.
        track->name = L"Walk";
        track->setSegments({ segment });
        document.setTracks({ track });
        GPXWriterQt writer;
        ASSERT_TRUE(writer.write(path.toStdString(), document));
    }
    QString answer;
    QStringList captions;
    setFileDialogHook([&](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
        EXPECT_EQ(kind, FileDialogKind::Open);
        EXPECT_EQ(filter, QStringLiteral("GPX Dateien (*.gpx)"));
        captions << caption;
        return answer;
    });
    QTemporaryDir userFolder;
    // The folder is created before the manager that is pointed at its parent.
    QDir(userFolder.path()).mkpath(QStringLiteral("html"));
    ugo::UserGeoObjectManager manager(userFolder.path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
    ugo::UserGeoObjectManagerUIAdapter adapter(&manager);
    widget->setUserObjects(&adapter);

    // Without a selected group nothing is asked.
    controller->executeAction(std::string("GPX_IMPORT"));
    // The hook records a caption on each call, so an empty list means that no dialog was
    // requested.
    EXPECT_TRUE(captions.isEmpty());

    ugo::UserGroup* tours = manager.addGroup("/Touren");
    adapter.selectUserGroup(tours);
    controller->executeAction(std::string("GPX_IMPORT"));
    EXPECT_EQ(captions, QStringList { QStringLiteral("Von GPX importieren...") });
    // The cancelled dialog must leave both the group and the remembered folder as they were.
    EXPECT_EQ(tours->groups().count(), 0) << "cancelled";
    EXPECT_TRUE(UserSettingsStore::instance().directory(0).empty());

    // The track becomes a path in a group named after the file.
    answer = path;
    controller->executeAction(std::string("GPX_IMPORT"));
    // The path reads from the root down: the manager's name, the selected group, the group called
    // walk after walk.gpx, and the object called Walk after the track.
    EXPECT_NE(manager.findShapeObject("//Eigene Touren/Touren/walk/Walk"), nullptr);
    EXPECT_EQ(QString::fromStdString(UserSettingsStore::instance().directory(0)), QDir(dir.path()).absolutePath());
    // As with the panel, the adapter dies with the test body, so it is detached while it still
    // exists.
    widget->setUserObjects(nullptr);
}
