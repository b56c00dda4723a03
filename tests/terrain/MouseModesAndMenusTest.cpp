// The cursor of the 3-D view by the modifiers held (with real key and mouse
// events through the application) and the context menus of the shape list.
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPListView.h"
#include "terrain/navigation/MouseModeManager.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/MouseHoldingTool.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <ogr_feature.h>

namespace {

// Base classes are constructed before data members, so a fixture that inherits this has the
// QApplication in place before its QWidget or list view member is built. The fixture's own
// constructor body runs after its members and would be too late for them.
struct ApplicationFirst {
    ApplicationFirst() { testsupport::qtApplication(); }
};

class MouseModes : public testing::Test, ApplicationFirst {
protected:
    MouseModes()
    {
        testsupport::qtApplication();
        view.resize(100, 100);
        // In the first test the widget is never shown, so no enter event can set this attribute.
        // It is set by hand because key presses change the cursor only while the pointer counts as
        // over the view.
        view.setAttribute(Qt::WA_UnderMouse);
    }
    // A mouse move with the modifiers, delivered as the toolkit delivers it.
    void move(Qt::KeyboardModifiers modifiers)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton, modifiers);
        // sendEvent delivers synchronously, so the cursor can be checked right after the call
        // without running an event loop.
        QApplication::sendEvent(&view, &event);
    }
    // A key event as the platform delivers it to the view: the state of the
    // modifiers before the key (the event reports the state after it).
    void key(QEvent::Type type, int code, Qt::KeyboardModifiers modifiers)
    {
        // For a modifier key Qt flips that key's own bit when the event is asked for its
        // modifiers. Alt pressed with NoModifier passed in reports Alt, and Alt released with
        // AltModifier passed in reports none.
        QKeyEvent event(type, code, modifiers);
        QApplication::sendEvent(&view, &event);
    }
    Qt::CursorShape shape() const { return view.cursor().shape(); }

    QWidget view;
};

TEST_F(MouseModes, TheFirstEnabledMatchingModeShowsItsCursor)
{
    // With no mode added yet nothing can match, so even Alt leaves the plain arrow.
    MouseModeManager modes(&view);
    move(Qt::AltModifier);
    EXPECT_EQ(shape(), Qt::ArrowCursor);

    // The mask has every bit but 0x02000000, which is Qt::ShiftModifier, so Shift alone does not
    // fit this mode while Control and Alt do. It also matches with no modifier held, as the first
    // case below shows; the Alt mode, added with false, does not.
    MouseMode* tool = modes.addMode(1, Qt::KeyboardModifiers(QFlag(int(0xFDFFFFFFu))), true, QCursor(Qt::CrossCursor));
    MouseMode* blend = modes.addMode(2, Qt::AltModifier, false, QCursor(Qt::SizeHorCursor));
    struct Case {
        Qt::KeyboardModifiers held;
        Qt::CursorShape shown;
    };
    // Shift with Alt shows that the Alt mode tolerates further modifiers: Alt is among those held,
    // and priority 2 goes before priority 1. Shift alone fits neither mask, so the view falls back
    // to the arrow.
    const Case cases[] = {
        { Qt::NoModifier, Qt::CrossCursor },
        { Qt::ShiftModifier, Qt::ArrowCursor }, // neither mode takes Shift alone
        { Qt::AltModifier, Qt::SizeHorCursor }, // blending before the tool
        { Qt::ControlModifier, Qt::CrossCursor },
        { Qt::ShiftModifier | Qt::AltModifier, Qt::SizeHorCursor },
    };
    for (const Case& c : cases) {
        move(c.held);
        EXPECT_EQ(shape(), c.shown) << int(c.held);
    }

    // A higher priority that matches takes over at once, without an event.
    move(Qt::ControlModifier);
    // This relies on the move just before, which left Control as the last known state. The tool
    // matches Control too, so the wait cursor can only come from priority 3 being preferred to 1.
    modes.addMode(3, Qt::ControlModifier, false, QCursor(Qt::WaitCursor));
    EXPECT_EQ(shape(), Qt::WaitCursor);
    // A disabled mode is skipped even when it matches.
    move(Qt::AltModifier);
    // This sets only the flag; applyCurrentMode then makes the choice again. Alt is still held, so
    // the choice falls through from the blend mode to the tool, whose mask includes Alt, and to
    // the arrow once the tool is off as well.
    blend->enabled = false;
    modes.applyCurrentMode();
    EXPECT_EQ(shape(), Qt::CrossCursor);
    tool->enabled = false;
    modes.applyCurrentMode();
    EXPECT_EQ(shape(), Qt::ArrowCursor);
    // A new cursor of the current mode shows at once.
    tool->enabled = true;
    // No applyCurrentMode follows the re-enabling, so setCursor itself has to bring the new cursor
    // onto the view. The tool is the mode that fits here, since Alt is held and the blend mode is
    // still off.
    tool->setCursor(QCursor(Qt::PointingHandCursor));
    EXPECT_EQ(shape(), Qt::PointingHandCursor);
}

TEST_F(MouseModes, KeysChangeTheCursorOnlyOverTheView)
{
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Once the window is shown, real enter and leave events can change this attribute depending on
    // where the pointer happens to be, so it is set again for a known start.
    view.setAttribute(Qt::WA_UnderMouse);
    MouseModeManager modes(&view);
    modes.addMode(2, Qt::AltModifier, false, QCursor(Qt::SizeHorCursor));
    key(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(shape(), Qt::SizeHorCursor);
    key(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(shape(), Qt::ArrowCursor);
    // A key pressed while the pointer is elsewhere changes nothing; a release does.
    view.setAttribute(Qt::WA_UnderMouse, false);
    key(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(shape(), Qt::ArrowCursor);
    // Releasing Control out of Alt and Control leaves Alt in the reported state, so the Alt mode's
    // cursor appears although the pointer is not over the view.
    key(QEvent::KeyRelease, Qt::Key_Control, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(shape(), Qt::SizeHorCursor);
}

// A tool that holds the mouse, with the cross cursor.
class CrossTool : public testtools::MouseHoldingTool {
public:
    CrossTool()
        : MouseHoldingTool("Kreuz")
    {
        // The view shows shape 2 as Qt::CrossCursor while this tool is active, which tells it
        // apart from the arrow and from the blend cursor.
        setCursorShape(2, true);
    }
};

TEST(ViewCursor, TheToolsCursorShowsUnlessShiftOrAltHandTheMouseOver)
{
    testsupport::qtApplication();
    // Declared before the view, so the settings scope is still there when the view is destroyed.
    configtest::IniScope ini;
    ini.set("TMAP_BLEND_ENABLE", "1");
    TerrainEngineWidget view(nullptr, "MainTerrainEngine");
    auto move = [&view](Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(&view, &event);
        return view.cursor().shape();
    };
    EXPECT_EQ(move(Qt::NoModifier), Qt::ArrowCursor);
    // The blend shape is read from the view instead of being named. The test requires only that it
    // differs from the arrow and that the same shape comes back under Alt while the tool is
    // active.
    const Qt::CursorShape blend = move(Qt::AltModifier);
    EXPECT_NE(blend, Qt::ArrowCursor);

    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    auto* tool = new CrossTool;
    ASSERT_TRUE(registry.add(tool));
    registry.activate(tool);
    EXPECT_EQ(move(Qt::NoModifier), Qt::CrossCursor);
    EXPECT_EQ(move(Qt::ShiftModifier), Qt::ArrowCursor);
    EXPECT_EQ(move(Qt::AltModifier), blend);
    EXPECT_EQ(move(Qt::ControlModifier), Qt::CrossCursor);
    // The registry is a process-wide instance, so a tool left in it would reach later tests.
    // Removing the active tool is enough for the next move to show the arrow again.
    registry.remove(tool);
    EXPECT_EQ(move(Qt::NoModifier), Qt::ArrowCursor);
}

// ---- context menus ----

OGRFeature* menuFeature(const char* wkt, const std::vector<std::pair<const char*, const char*>>& fields)
{
    // The definition is reference counted from zero. Reference makes it 1, the feature created
    // from it makes it 2, and Release drops it to 1, so the feature holds the last reference.
    // Without the first Reference, Release would free a definition still in use.
    auto* definition = new OGRFeatureDefn("test");
    definition->Reference();
    for (const auto& field : fields) {
        OGRFieldDefn column(field.first, OFTString);
        // AddFieldDefn stores a copy, so the local column may go out of scope on each turn.
        definition->AddFieldDefn(&column);
    }
    OGRFeature* f = OGRFeature::CreateFeature(definition);
    definition->Release();
    for (const auto& field : fields)
        f->SetField(field.first, field.second);
    OGRGeometry* geometry = nullptr;
    OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry);
    // The feature takes ownership of the geometry made by createFromWkt, so it must not be deleted
    // here.
    f->SetGeometryDirectly(geometry);
    return f;
}

// Holds a shape list whose menu creator knows a fixed set of ids, plus helpers that build list
// objects from WKT and fields and turn a menu into text. Id 41 is left unregistered on purpose: in
// the menus it stands for a separator.
class Menus : public testing::Test, ApplicationFirst {
protected:
    Menus()
    {
        testsupport::qtApplication();
        for (int id : { 0, 1, 2, 3, 7, 8, 9, 25, 27, 29, 36 }) {
            // The creator is given the address of the entry. A std::map keeps its elements in
            // place as more are added, so the earlier addresses stay valid.
            auto& entry = entries[id];
            // The id doubles as the action's text, which lets menu() write down the ids that came
            // through. The list is the action's parent and deletes it.
            entry.action = new QAction(QString::number(id), &list);
            list.contextMenuCreator()->registerAction(id, &entry, nullptr);
        }
        layer = new shp::SHPGroupItem(&list, "Layer");
    }
    shp::SHPObjectItem* object(const char* wkt, const std::vector<std::pair<const char*, const char*>>& fields)
    {
        shp::SHPShapefile* file = list.shapefile();
        auto port = std::make_unique<shp::SHPObjectPersistentDataPort>(file, menuFeature(wkt, fields));
        // The object is built on the raw pointer while the local unique_ptr still owns the port;
        // takePort then hands the ownership over. The order matters, as port is empty after the
        // move.
        auto* o = new shp::SHPObject(file, port.get());
        o->takePort(std::move(port));
        file->addObject(o);
        // Every object goes under the same layer with the same name "o", so they can be told apart
        // only by their order of creation.
        return new shp::SHPObjectItem(layer, "o", o);
    }
    // The menu as the listener fills it: the ids in order, separators as "-".
    std::string menu(shp::SHPListItem* item, const std::vector<int>& ids)
    {
        std::vector<ContextMenuEntry*> built;
        ContextMenuCreator& creator = *list.contextMenuCreator();
        // prepareMenu names the item and the vector to fill, so it has to come before the
        // addMenuEntry calls, which pass nothing but an id.
        creator.prepareMenu(item, &built);
        for (int id : ids)
            creator.addMenuEntry(id);
        std::string text;
        for (const ContextMenuEntry* entry : built)
            text += (entry->action->isSeparator() ? std::string("-") : entry->action->text().toStdString()) + " ";
        return text;
    }

    configtest::IniScope ini;
    shp::SHPListView list;
    std::map<int, ContextMenuEntry> entries;
    shp::SHPGroupItem* layer = nullptr;
};

TEST_F(Menus, TheItemDecidesWhichActionsFit)
{
    // The separators are placed to test their handling: the leading 41 yields nothing, the
    // adjacent pair yields a single "-", and the last one stays. For the plain point this gives "0
    // - 29 - ".
    const std::vector<int> all = { 41, 0, 1, 2, 41, 41, 3, 7, 8, 9, 25, 27, 29, 36, 41 };
    // These nine fields turn the point's entry 0 into 2. With ICON added it becomes 1, and 25 and
    // 27 appear as well.
    const std::vector<std::pair<const char*, const char*>> camera = { { "CAM_X", "1" }, { "CAM_Y", "1" },
        { "CAM_Z", "1" }, { "CAM_DIRX", "1" }, { "CAM_DIRY", "0" }, { "CAM_DIRZ", "0" }, { "CAM_UPX", "0" },
        { "CAM_UPY", "0" }, { "CAM_UPZ", "1" } };
    auto with = [](std::vector<std::pair<const char*, const char*>> fields,
                    std::vector<std::pair<const char*, const char*>> more) {
        fields.insert(fields.end(), more.begin(), more.end());
        return fields;
    };
    struct Case {
        const char* name;
        shp::SHPListItem* item;
        const char* menu;
    };
    auto* empty = new shp::SHPGroupItem(&list, "Leer");
    // The initialisers run from top to bottom, so the plain point becomes the layer's first child.
    // The standing group below takes child 0 and depends on this order.
    const Case cases[] = {
        // No object: everything registered comes, 3 too; 9 and 36 are switched off.
        { "group without objects", empty, "0 1 2 - 3 7 8 25 27 29 - " },
        { "plain point", object("POINT (11 47)", {}), "0 - 29 - " },
        { "line", object("LINESTRING (11 47, 11.1 47.1)", {}), "0 - 7 8 29 - " },
        { "line without profile", object("LINESTRING (11 47, 11.1 47.1)", { { "H_PROFILE", "0" } }), "0 - 29 - " },
        { "camera", object("POINT (11 47)", camera), "2 - 29 - " },
        { "camera and icon", object("POINT (11 47)", with(camera, { { "ICON", "hut.png" } })), "1 - 25 27 29 - " },
        { "link", object("POINT (11 47)", { { "LINK", "http://example.org/hut" } }),
            "0 - Link \"http://example.org/hut\" öffnen 29 - " },
    };
    for (const Case& c : cases)
        EXPECT_EQ(menu(c.item, all), c.menu) << c.name;
    // A group that stands for its object (kind 1003): its first active
    // object decides (the plain point, first of the equally named objects).
    auto* standing = new shp::SHPGroupItem(&list, "Haupt", shp::SHPListItem::CheckBox, true);
    ASSERT_EQ(standing->type(), shp::SHPListItem::ObjectGroupType);
    // The item is taken out of the layer first, since a tree item has one parent at a time. The
    // group must then give the same menu as the point did by itself.
    standing->addChild(layer->takeChild(0));
    EXPECT_EQ(menu(standing, all), "0 - 29 - ");
}

TEST_F(Menus, SwitchedOnActionsAppearAndTranslatorsNameThem)
{
    ini.set("AVAILABILITY/FLY_THROUGH_PATH_FUNCTION", "1");
    ini.set("AVAILABILITY/IMPORT_FROM_GPX_FUNCTION", "0");
    struct Named : ContextMenuTranslator {
        QString text(int id, shp::SHPListItem* item) override
        {
            return QString("%1 for %2").arg(id).arg(item ? item->text(0) : QString("none"));
        }
    } translator;
    ContextMenuEntry through, gpx, named;
    through.action = new QAction("9", &list);
    gpx.action = new QAction("29", &list);
    named.action = new QAction("5", &list);
    // A fresh creator is needed because the fixture's own one registered its ids before the two
    // settings above were made. The entries are declared earlier and so outlive it.
    ContextMenuCreator creator;
    creator.registerAction(9, &through, nullptr);
    creator.registerAction(29, &gpx, nullptr);
    creator.registerAction(5, &named, &translator);
    EXPECT_TRUE(creator.isRegistered(9));
    EXPECT_FALSE(creator.isRegistered(29));
    shp::SHPObjectItem* line = object("LINESTRING (11 47, 11.1 47.1)", {});
    std::vector<ContextMenuEntry*> built;
    creator.prepareMenu(line, &built);
    for (int id : { 9, 29, 5 })
        creator.addMenuEntry(id);
    // Three ids were asked for but 29 was refused at registration, so 9 and 5 remain, in the order
    // of the calls.
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[0], &through);
    // The translator is asked with the item the menu was prepared for, whose first column reads
    // "o".
    EXPECT_EQ(built[1]->action->text(), "5 for o");
}

// The list's own menu on a right click: the listener's entries, no
// trailing separator; a registered receiver runs when the entry is chosen.
TEST_F(Menus, TheListAsksItsListenersAndRunsTheDefaultAction)
{
    shp::SHPObjectItem* point = object("POINT (11 47)", {});
    std::vector<std::string> asked;
    QObject::connect(&list, &shp::SHPListView::initItemPopupMenu,
        [&](shp::SHPListItem* item, ContextMenuCreator* creator) {
            asked.push_back(item->text(0).toStdString());
            creator->addMenuEntry(0);
            creator->addMenuEntry(41);
        });
    // The entries come back as copies, so the check below compares the action pointers and not the
    // entries' addresses. The listener added 0 and a separator, yet one entry remains because the
    // trailing separator is dropped.
    const std::vector<ContextMenuEntry> actions = list.itemActions(point);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].action, entries[0].action);
    EXPECT_EQ(asked, std::vector<std::string> { "o" });

    std::vector<shp::SHPListItem*> defaults;
    QObject::connect(&list, &shp::SHPListView::execItemDefaultAction,
        [&](shp::SHPListItem* item) { defaults.push_back(item); });
    list.resize(200, 200);
    list.expandAll();
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // The object sits below the layer, so its row exists only after expandAll, and forcing the
    // layout makes the rectangle current before it is read.
    list.doItemsLayout();
    const QRect where = list.visualItemRect(point);
    ASSERT_TRUE(where.isValid());
    // As the platform sends a double click: a click, then the second press
    // with the double click, then its release.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
    // One element is expected, so the whole sequence of click and double click must raise the
    // default action exactly once.
    EXPECT_EQ(defaults, std::vector<shp::SHPListItem*> { point });
}

TEST(ListPaths, PathsFindEntriesAndEntriesGiveTheirPaths)
{
    testsupport::qtApplication();
    shp::SHPListView list;
    auto* a = new shp::SHPGroupItem(&list, "A");
    auto* b = new shp::SHPGroupItem(a, "B");
    auto* c = new shp::SHPGroupItem(&list, "C");
    // The leading slash is optional, backslashes count as separators, and repeated or trailing
    // separators are ignored. A path starts at the top level, so "/B" does not find the B below A.
    EXPECT_EQ(shp::findListItem(&list, "/A/B"), b);
    EXPECT_EQ(shp::findListItem(&list, "A\\\\B//"), b);
    EXPECT_EQ(shp::findListItem(&list, "C"), c);
    EXPECT_EQ(shp::findListItem(&list, "/B"), nullptr);
    EXPECT_EQ(shp::findListItem(&list, ""), nullptr);
    EXPECT_EQ(shp::listItemPath(b), "/A/B");
    EXPECT_EQ(shp::listItemPath(nullptr), "/");

    // Showing an entry's layer switches on the nearest shapefile entry above it.
    auto* file = new shp::SHPShapefileItem(&list, "pois", new shp::SHPShapefile(), true);
    file->setCheckItem(true, false);
    auto* inner = new shp::SHPGroupItem(file, "inner");
    // The group passed in is no shapefile entry itself, so the search has to climb to its parent,
    // and that is where the check is expected.
    list.showItemLayer(inner);
    EXPECT_TRUE(file->isOn());
}

} // namespace
