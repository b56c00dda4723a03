// The shape layer as a part of its own over a plain widget and engine: the
// object actions that join the list's menus (only the commands the view
// has, run on the view when chosen), the menus of each kind of entry, the
// registration undone when the panel goes, the double click's default
// action or flight, the renderer that joins the scene once, the layer's own
// terrain information, and the table of contents' data and local file.

#include "terrain/widget/ViewShapeLayer.h"

#include "engine/gl/InputAPI.h"
#include "engine/render/RenderStageList.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/TerrainEngine.h"
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "shapelib/SHPWidgetHost.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace viewshapelayertest {

namespace {

// A view with some of the object commands the layer's actions call by
// name: fly (0), link (3), recording position (1), hide the waypoint (4),
// GPX export (6), follow (8) and show/hide (35); not the profile (7), fly
// through (9), render (10) nor import (36).
class CommandView : public QWidget {
    Q_OBJECT
public:
    // The slots below note their own names here, in the order they were called.
    std::vector<std::string> calls;

public Q_SLOTS:
    // The layer finds these by name through the meta-object, so a renamed or removed slot drops
    // its entry from the menus. A slot added for one of the left-out commands would break the rows
    // that expect it to be missing.
    void activateShapeItem() { calls.push_back("activateShapeItem"); }
    void flyToSelectedShapeItem() { calls.push_back("flyToSelectedShapeItem"); }
    void openSelectedLink() { calls.push_back("openSelectedLink"); }
    void flyToRecordingPosition() { calls.push_back("flyToRecordingPosition"); }
    void deleteFlyToWaypoint() { calls.push_back("deleteFlyToWaypoint"); }
    void exportSelectedShapeItemToGPX() { calls.push_back("exportSelectedShapeItemToGPX"); }
    void followSelectedPath() { calls.push_back("followSelectedPath"); }
};

class NoInput : public InputAPI { };

// Answers the shape library on behalf of the view, with no heights and no camera controller. It
// keeps a reference to the view, which therefore has to outlive it.
class Host : public shp::SHPWidgetHost {
public:
    explicit Host(QObject& view)
        : m_view(view)
    {
    }
    QObject* shapeHostObject() override { return &m_view; }
    HeightQuery* shapeHostHeightQuery() override { return nullptr; }
    bool shapeHostHeightRange(const double*, float&, float&) override { return false; }
    QObject* shapeHostCameraController() override { return nullptr; }
    void shapeHostRequestRedraw() override { }

private:
    QObject& m_view;
};

// Hands the menus the texts of ViewShapeLayer::actionText, so the tests can look entries up by the
// labels a user would see.
class Labels : public ContextMenuTranslator {
public:
    QString text(int actionId, shp::SHPListItem* item) override { return ViewShapeLayer::actionText(actionId, item); }
};

// A feature of the wkt geometry.
OGRFeature* feature(const char* wkt)
{
    // Reference and Release bracket the feature's creation: the feature takes its own reference,
    // and after Release it is the one holder, so the definition goes when the feature does.
    // SetGeometryDirectly passes ownership of the geometry to the feature, so it must not be freed
    // here.
    auto* definition = new OGRFeatureDefn("test");
    definition->Reference();
    OGRFeature* f = OGRFeature::CreateFeature(definition);
    definition->Release();
    OGRGeometry* geometry = nullptr;
    EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE) << wkt;
    f->SetGeometryDirectly(geometry);
    return f;
}

// Well-known text puts longitude first: this path starts at 11 east, 47 north. GeodCoordd, used
// further down, takes latitude first.
const char* const kLine = "LINESTRING Z (11 47 1500, 11.01 47.002 1500, 11.02 47.004 1500)";

// What the part asked of the view through its hooks.
struct Heard {
    std::vector<std::string> calls;
    // True by default, which makes the view responsible for showing the panel's tooltips; the
    // registration test relies on it.
    bool colorPicking = true;
};

// The application before the view member.
struct ApplicationFirst {
    ApplicationFirst() { testsupport::qtApplication(); }
};

// Bases are constructed before members, so deriving from ApplicationFirst has the QApplication
// ready when the `view` member, a QWidget, is built. Creating the application in SetUp would be
// too late for that.
class ViewShapeLayerPart : public ::testing::Test, ApplicationFirst {
protected:
    // The panel is made over the list and the group item inside it, so the list comes before both.
    // The part is last because it takes the engine and the host by reference. It starts without a
    // panel; each test attaches one when it is ready.
    void SetUp() override
    {
        engine = std::make_unique<TerrainEngine>(nullptr, &input, "ViewShapeLayerTest");
        host = std::make_unique<Host>(view);
        list = std::make_unique<shp::SHPListView>();
        panel = std::make_unique<shp::SHPWidget>(list.get());
        layer = new shp::SHPGroupItem(list.get(), "Layer");
        part = makePart(view);
    }
    // The panel is let go while it and the list still exist, so the part can undo its registration
    // on them. After that everything goes in the reverse order of SetUp.
    void TearDown() override
    {
        if (part)
            part->setShapeWidget(nullptr);
        part.reset();
        panel.reset();
        list.reset();
        host.reset();
        engine.reset();
    }

    // Takes the widget as a parameter so that a test can also build a part over one without the
    // object commands. The hooks do nothing but write to `heard`, so two parts made here share one
    // record.
    std::unique_ptr<ViewShapeLayer> makePart(QWidget& onView)
    {
        ViewShapeLayer::Hooks hooks;
        // The hooks copy this lambda instead of referring to it, because they live on after
        // makePart has returned. It captures just the fixture.
        auto note = [this](std::string what) { heard.calls.push_back(std::move(what)); };
        hooks.colorPicking = [this] { return heard.colorPicking; };
        hooks.flyToItem = [note](shp::SHPListItem* item) { note("flyToItem " + item->text(0).toStdString()); };
        hooks.flyToCoordinates = [note](const GeodCoordd&) { note("flyToCoordinates"); };
        hooks.deleteWaypoint = [note] { note("deleteWaypoint"); };
        hooks.hideToolTip = [note] { note("hideToolTip"); };
        hooks.showToolTipRelative
            = [note](const QPoint&, const QString& text, const Vector4f&, unsigned) { note("tip " + text.toStdString()); };
        // The text tells whether a panel or null was passed, so the release can be checked for
        // what it hands over and not merely for having happened.
        hooks.linkPanel = [note](shp::SHPWidget* p, bool on) { note(std::string(on ? "link " : "unlink ") + (p ? "panel" : "null")); };
        hooks.attachUserObjects = [note](shp::SHPWidget* p) { note(std::string("userObjects ") + (p ? "panel" : "null")); };
        return std::make_unique<ViewShapeLayer>(onView, *engine, *host, labels, std::move(hooks));
    }
    // The object is built with a plain pointer to the port and takes ownership in a separate step.
    // Moving the port within the constructor call could empty the pointer before it was read. The
    // item's check box starts as `on`, which decides between the show and hide labels.
    shp::SHPObjectItem* add(const char* label, const char* wkt, bool on = true)
    {
        shp::SHPShapefile* file = list->shapefile();
        auto port = std::make_unique<shp::SHPObjectPersistentDataPort>(file, feature(wkt));
        auto* object = new shp::SHPObject(file, port.get());
        object->takePort(std::move(port));
        file->addObject(object);
        auto* item = new shp::SHPObjectItem(layer, label, object);
        item->setCheckItem(true, on);
        return item;
    }
    // The texts are copied out before prepareMenu runs with no item, so the caller holds on to no
    // action of the menu.
    QStringList menu(shp::SHPListItem* item)
    {
        QStringList texts;
        for (QAction* a : list->popupActions(item))
            if (!a->isSeparator())
                texts << a->text();
        list->contextMenuCreator()->prepareMenu(nullptr, nullptr);
        return texts;
    }
    // Unlike menu(), this leaves the prepared menu in place, because the caller still has to
    // trigger the action. The caller then calls prepareMenu itself. Null means the entry is not
    // offered.
    QAction* menuAction(shp::SHPListItem* item, const QString& text)
    {
        for (QAction* a : list->popupActions(item))
            if (a->text() == text)
                return a;
        return nullptr;
    }
    int heardCount(const std::string& what) const
    {
        return int(std::count(heard.calls.begin(), heard.calls.end(), what));
    }

    NoInput input;
    // Before the engine: its scene holds the renderer to the end.
    shp::SHPShapefileRenderer renderer;
    CommandView view;
    Labels labels;
    Heard heard;
    std::unique_ptr<TerrainEngine> engine;
    std::unique_ptr<Host> host;
    std::unique_ptr<shp::SHPListView> list;
    std::unique_ptr<shp::SHPWidget> panel;
    // Made as a child of the list, which deletes it; the pointer is of no use once the list is
    // gone.
    shp::SHPGroupItem* layer = nullptr;
    std::unique_ptr<ViewShapeLayer> part;
};

} // namespace

TEST_F(ViewShapeLayerPart, OnlyTheViewsCommandsJoinTheMenusAndRunOnTheView)
{
    part->setShapeWidget(panel.get());
    // The ids marked false are those for which CommandView has no slot.
    const struct {
        int id;
        bool offered;
    } rows[] = { { 35, true }, { 0, true }, { 3, true }, { 1, true }, { 4, true }, { 6, true }, { 7, false },
        { 8, true }, { 9, false }, { 10, false }, { 36, false } };
    for (const auto& row : rows)
        EXPECT_EQ(list->contextMenuCreator()->isRegistered(row.id), row.offered) << row.id;

    // Each kind of entry gets its menu; the view's missing commands stay out.
    shp::SHPObjectItem* line = add("line", kLine);
    shp::SHPObjectItem* point = add("point", "POINT (11 47)", false);
    shp::SHPObjectItem* area = add("area", "POLYGON ((11 47, 11.01 47, 11.01 47.01, 11 47))");
    // A line can be followed and exported, a point exported but not followed, an area neither, and
    // the group offers none of these. "Pfad durchfliegen" is absent even for the line because the
    // view lacks that command. The point was added unchecked, so it offers "Einblenden" where the
    // others offer "Ausblenden".
    const struct {
        shp::SHPListItem* item;
        QStringList present;
        QStringList absent;
    } menus[] = {
        { line, { "Hinfliegen", "Pfad nachfliegen", "Nach GPX exportieren", "Ausblenden" },
            { "Pfad durchfliegen", "Höhenprofil anzeigen", "Pfad rendern", "Einblenden" } },
        { point, { "Hinfliegen", "Nach GPX exportieren", "Einblenden" }, { "Pfad nachfliegen", "Ausblenden" } },
        { area, { "Hinfliegen", "Ausblenden" }, { "Nach GPX exportieren", "Pfad nachfliegen" } },
        { layer, {}, { "Hinfliegen", "Nach GPX exportieren", "Pfad nachfliegen" } },
    };
    for (const auto& expected : menus) {
        // The item is made current as well as passed on, as it would be after a click on it.
        list->setCurrentItem(expected.item);
        const QStringList texts = menu(expected.item);
        for (const QString& text : expected.present)
            EXPECT_TRUE(texts.contains(text)) << expected.item->text(0).toStdString() << ": " << text.toStdString();
        for (const QString& text : expected.absent)
            EXPECT_FALSE(texts.contains(text)) << expected.item->text(0).toStdString() << ": " << text.toStdString();
    }

    // A chosen entry runs the view's command of that name.
    list->setCurrentItem(line);
    QAction* follow = menuAction(line, QStringLiteral("Pfad nachfliegen"));
    ASSERT_NE(follow, nullptr);
    // Triggered before the menu is prepared anew, while the action is still the one that was
    // looked up.
    follow->trigger();
    list->contextMenuCreator()->prepareMenu(nullptr, nullptr);
    EXPECT_EQ(view.calls, (std::vector<std::string> { "followSelectedPath" }));
}

TEST_F(ViewShapeLayerPart, LabelsComeFromTheTableAndTheCheckBox)
{
    shp::SHPObjectItem* on = add("on", "POINT (11 47)", true);
    shp::SHPObjectItem* off = add("off", "POINT (11 47)", false);
    // Id 35 is the one whose text depends on the item: checked offers hiding, unchecked offers
    // showing, and no item counts as unchecked.
    const struct {
        int id;
        shp::SHPListItem* item;
        const char* label;
    } rows[] = {
        { 35, on, "Ausblenden" }, { 35, off, "Einblenden" }, { 35, nullptr, "Einblenden" },
        { 0, on, "Hinfliegen" }, { 1, on, "Zur Aufnahmeposition fliegen" },
        { 4, on, "Koordinatenmarkierung ausblenden" }, { 6, on, "Nach GPX exportieren" },
        { 7, on, "Höhenprofil anzeigen" }, { 8, on, "Pfad nachfliegen" }, { 9, on, "Pfad durchfliegen" },
        { 10, on, "Pfad rendern" }, { 36, on, "Daten importieren" },
        // The link shows the creator's text; ids the table lacks have none.
        { 3, on, "" }, { 2, on, "" }, { 99, on, "" }, { -1, nullptr, "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(ViewShapeLayer::actionText(row.id, row.item), QString::fromUtf8(row.label)) << row.id;
}

TEST_F(ViewShapeLayerPart, LettingThePanelGoUndoesTheRegistration)
{
    shp::SHPObjectItem* point = add("point", "POINT (11 47)");
    part->setShapeWidget(panel.get());
    EXPECT_EQ(part->shapeWidget(), panel.get());
    EXPECT_TRUE(panel->ownToolTipsSuppressed()) << "with colour picking the view shows the panel's tooltips";
    EXPECT_EQ(panel->blendLayerTarget(), &view) << "the host's object drives the blend slider";
    EXPECT_EQ(heardCount("link panel"), 1);
    EXPECT_EQ(heardCount("userObjects panel"), 1);

    // Each probe makes the panel side speak; what the view heard is counted
    // (the double click runs the view's default command).
    auto viewCalls = [&](const std::string& what) {
        return int(std::count(view.calls.begin(), view.calls.end(), what));
    };
    // Each probe pairs a way to make the list or panel signal with a count of what arrived. The
    // same probes run before and after the release, so silence afterwards cannot come from a probe
    // that did not work in the first place.
    const struct {
        const char* name;
        std::function<void()> speak;
        std::function<int()> heardSoFar;
    } probes[] = {
        { "double click", [&] { Q_EMIT list->execItemDefaultAction(point); },
            [&] { return viewCalls("flyToSelectedShapeItem"); } },
        { "fly to coordinates", [&] { Q_EMIT list->flyToCoordinates(GeodCoordd(47.0, 11.0)); },
            [&] { return heardCount("flyToCoordinates"); } },
        { "tooltip hidden", [&] { Q_EMIT panel->toolTipToHide(); }, [&] { return heardCount("hideToolTip"); } },
        { "tooltip shown", [&] { Q_EMIT panel->relativeToolTipToShow(QPoint(1, 2), "tip", Vector4f(1, 1, 1, 1), 12u); },
            [&] { return heardCount("tip tip"); } },
    };
    for (const auto& probe : probes) {
        // Compared as a difference, since earlier steps may already have left entries. After the
        // release both records are cleared and the count has to be plain zero.
        const int before = probe.heardSoFar();
        probe.speak();
        EXPECT_EQ(probe.heardSoFar(), before + 1) << probe.name << " before";
    }
    EXPECT_FALSE(menu(point).isEmpty());

    heard.calls.clear();
    part->setShapeWidget(nullptr);
    EXPECT_EQ(part->shapeWidget(), nullptr);
    // The full list in order: the waypoint is removed first, then the panel is unlinked, and last
    // the user objects are told there is none.
    EXPECT_EQ(heard.calls,
        (std::vector<std::string> { "deleteWaypoint", "unlink panel", "userObjects null" }));
    EXPECT_FALSE(panel->ownToolTipsSuppressed()) << "the panel's own tooltips are back";
    EXPECT_EQ(panel->blendLayerTarget(), nullptr) << "the slider is detached";
    // The ids that the first test found to be offered; each has to be gone from the list's menu
    // creator.
    for (int id : { 0, 1, 3, 4, 6, 8, 35 })
        EXPECT_FALSE(list->contextMenuCreator()->isRegistered(id)) << id;
    heard.calls.clear();
    view.calls.clear();
    for (const auto& probe : probes) {
        probe.speak();
        EXPECT_EQ(probe.heardSoFar(), 0) << probe.name << " after";
    }
    EXPECT_TRUE(menu(point).isEmpty());

    // Registered again, everything is back once (no doubled entries).
    part->setShapeWidget(panel.get());
    // Attaching the same panel twice must not connect it twice: a doubled connection would be
    // heard as two tooltip calls below, a doubled registration as two "Hinfliegen" entries.
    part->setShapeWidget(panel.get());
    EXPECT_EQ(menu(point).count(QStringLiteral("Hinfliegen")), 1);
    heard.calls.clear();
    Q_EMIT panel->toolTipToHide();
    EXPECT_EQ(heardCount("hideToolTip"), 1);
}

TEST_F(ViewShapeLayerPart, DoubleClickRunsTheDefaultActionOrTheFlight)
{
    shp::SHPObjectItem* point = add("point", "POINT (11 47)");
    // The view with the flight command: the default action runs it.
    part->setShapeWidget(panel.get());
    Q_EMIT list->execItemDefaultAction(point);
    EXPECT_EQ(view.calls, (std::vector<std::string> { "flyToSelectedShapeItem" }));
    // The flight hook is the fallback and must stay silent when the view's own command has run.
    EXPECT_EQ(heardCount("flyToItem point"), 0);
    // Nothing for no item.
    part->execDefaultAction(nullptr);
    EXPECT_EQ(view.calls.size(), 1u);
    // Let go before the second part takes the same panel, so that the first one's registrations
    // are not on the list when the bare view's are checked.
    part->setShapeWidget(nullptr);

    // A view without it offers no default action: the item is flown to.
    QWidget plain;
    std::unique_ptr<ViewShapeLayer> bare = makePart(plain);
    bare->setShapeWidget(panel.get());
    EXPECT_FALSE(list->contextMenuCreator()->isRegistered(0));
    Q_EMIT list->execItemDefaultAction(point);
    EXPECT_EQ(heardCount("flyToItem point"), 1);
    // Still the one call from the beginning: the released part no longer hears the double click.
    EXPECT_EQ(view.calls.size(), 1u);
    bare->setShapeWidget(nullptr);
}

TEST_F(ViewShapeLayerPart, TheRendererJoinsTheSceneOnceWithTheTerrainPass)
{
    // Given to the list before the panel is attached, so the part can pick the renderer up from
    // there.
    list->setRenderer(&renderer);
    ASSERT_EQ(shp::SHPWidget::instance(), panel.get());
    // Kept for the comparison at the end, which shows that attaching the panel did not replace it.
    shp::SHPTerrainInfo* panelsInfo = shp::SHPTerrainInfo::instance();
    // Counts the scene's entries for this renderer by address, so joining twice would give 2.
    auto entries = [&] {
        int n = 0;
        for (const RenderStageList::Entry& entry : engine->getSceneList().entries())
            n += entry.stage == &renderer ? 1 : 0;
        return n;
    };
    // Attaching again, and then letting go and coming back, are the two ways a second entry could
    // slip in.
    for (int i = 0; i < 3; ++i)
        part->setShapeWidget(panel.get());
    part->setShapeWidget(nullptr);
    part->setShapeWidget(panel.get());
    EXPECT_EQ(part->shapeRenderer(), &renderer);
    EXPECT_EQ(entries(), 1);
    EXPECT_TRUE(renderer.hasTerrainPass());
    // The panel is the layer's terrain information: the part sets none.
    EXPECT_EQ(shp::SHPTerrainInfo::instance(), panelsInfo);
    part->setShapeWidget(nullptr);
}

TEST_F(ViewShapeLayerPart, WithoutAPanelTheLayerGetsTheViewsHeights)
{
    // No process-wide panel: the part answers the layer's height questions.
    panel.reset();
    ASSERT_EQ(shp::SHPWidget::instance(), nullptr);
    ASSERT_EQ(shp::SHPTerrainInfo::instance(), nullptr);
    part->setShapeRenderer(&renderer);
    // The second call with the same renderer must leave the information in place just like the
    // first.
    part->setShapeRenderer(&renderer);
    shp::SHPTerrainInfo* info = shp::SHPTerrainInfo::instance();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->heightQuery(), nullptr) << "no heights yet";
    float lo = 0.0f, hi = 0.0f;
    // A point on the equator in Cartesian metres, at the WGS84 semi-major axis. The engine has no
    // terrain, so no height range can be found for it.
    const double point[3] = { 6378137.0, 0.0, 0.0 };
    EXPECT_FALSE(info->heightRange(point, lo, hi));
    // Takes the process-wide pointer back; otherwise it would still lead to this part after
    // TearDown has destroyed it.
    part->releaseTerrainInfo();
    EXPECT_EQ(shp::SHPTerrainInfo::instance(), nullptr);
}

TEST_F(ViewShapeLayerPart, TheMapServersShapeDataIsEmittedOnTheGuiThread)
{
    // The spy is connected directly and counts at the moment of emission, on whatever thread that
    // is. The receiver belongs to the GUI thread and would get a signal from another thread
    // queued, so it alone could not tell where the emission took place.
    QSignalSpy spy(part.get(), &ViewShapeLayer::shapeTocData);
    std::vector<QByteArray> received;
    QObject receiver;
    QObject::connect(part.get(), &ViewShapeLayer::shapeTocData, &receiver,
        [&](uint id, const QByteArray& bytes) { received.push_back(QByteArray::number(id) + ":" + bytes); });
    // The explicit length of 5 carries the zero byte along; built from the literal alone, the
    // string would end after "ab".
    std::thread network([this] { part->forwardShapeTocData(17, std::string("ab\0cd", 5)); });
    // After the join the call is over, but no event loop has run here yet, so an emission handed
    // to the GUI thread must still be pending.
    network.join();
    EXPECT_EQ(spy.count(), 0) << "nothing is emitted on the network thread";
    EXPECT_TRUE(received.empty()) << "nothing runs on the network thread";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 10000));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(1).toByteArray(), QByteArray("ab\0cd", 5)) << "zeros are kept";
    ASSERT_EQ(received.size(), 1u);
    // Eight bytes: three for "17:" and five for the data with its zero.
    EXPECT_EQ(received[0], QByteArray("17:ab\0cd", 8));
}

TEST_F(ViewShapeLayerPart, ALocalTableThatDoesNotReadLoadsNothing)
{
    part->setShapeWidget(panel.get());
    QSignalSpy opened(part.get(), &ViewShapeLayer::tocOpened);
    {
        configtest::IniScope ini;
        ini.set("SHAPEFILE_TOC", "");
        part->loadLocalShapeToc();
        EXPECT_EQ(opened.count(), 0) << "no table configured";
    }
    {
        configtest::IniScope ini;
        // The key holds the path without an ending; the message below shows that .toc is added
        // before reading.
        ini.set("SHAPEFILE_TOC", "/nonexistent/velmarok/shapes");
        testsupport::CapturedLog log(50);
        const int before = list->topLevelItemCount();
        part->initShapeToc();
        // The signal also comes when reading fails, so whoever waits for the table is not left
        // waiting, while the list keeps its number of entries.
        EXPECT_EQ(opened.count(), 1) << "the tree is told the table is done";
        EXPECT_EQ(list->topLevelItemCount(), before);
        const std::string text = log.take();
        EXPECT_NE(text.find("/nonexistent/velmarok/shapes.toc cannot be read"), std::string::npos) << text;
    }
    part->setShapeWidget(nullptr);
    // Without a panel there is no tree to fill, and no signal.
    configtest::IniScope ini;
    ini.set("SHAPEFILE_TOC", "/nonexistent/velmarok/shapes");
    part->loadLocalShapeToc();
    // Still the one signal from the failed read above; without a panel this call adds none.
    EXPECT_EQ(opened.count(), 1);
}

} // namespace viewshapelayertest

#include "ViewShapeLayerTest.moc"
