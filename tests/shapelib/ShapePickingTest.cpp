// Picking and hovering in the shape widget: which presses and releases
// pick in each technique, what a pick selects, announces and opens, where
// a label pop-up goes, which references stay valid, and that the pointer
// resting in a pop-up keeps it. The renderer's picking passes are replaced
// by a picker that answers what the test says lies under the pointer.

#include "shapelib/SHPWidget.h"

#include "foundation/FolderRegistry.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObjectHtmlPage.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectRef.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPToolTip.h"
#include "shapelib/SHPWidgetHost.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

// What the widget announced.
struct Announced {
    explicit Announced(shp::SHPWidget* widget)
    {
        QObject::connect(widget, &shp::SHPWidget::itemClicked,
            [this](shp::SHPObject* object, Qt::MouseButton button, Vector3f) { clicks.push_back({ object, button }); });
        QObject::connect(widget, &shp::SHPWidget::noShapePicked, [this] { ++nothing; });
        QObject::connect(widget, &shp::SHPWidget::relativeToolTipToShow,
            [this](QPoint, QString text, Vector4f, unsigned) { tips.push_back(text); });
    }
    void clear()
    {
        clicks.clear();
        nothing = 0;
    }
    struct Click {
        shp::SHPObject* object;
        Qt::MouseButton button;
    };
    std::vector<Click> clicks;
    int nothing = 0;
    std::vector<QString> tips;
};

class PickingView : public QObject, public shp::SHPWidgetHost {
public:
    QObject* shapeHostObject() override { return this; }
    HeightQuery* shapeHostHeightQuery() override { return nullptr; }
    bool shapeHostHeightRange(const double[3], float&, float&) override { return false; }
    QObject* shapeHostCameraController() override { return nullptr; }
    void shapeHostRequestRedraw() override { }
    void shapeHostViewSize(int& width, int& height) override
    {
        width = 800;
        height = 600;
    }
    void shapeHostSuspendMouse(bool suspended) override { suspends.push_back(suspended); }
    bool shapeHostNavigating() override { return navigating; }

    std::vector<bool> suspends;
    bool navigating = false;
};

class ShapePicking : public testing::Test {
protected:
    ShapePicking()
    {
        testsupport::qtApplication();
        widget = std::make_unique<shp::SHPWidget>(nullptr, "shpWidget", Qt::WindowFlags(), false, nullptr, nullptr);
        widget->setEngineWidget(&view);
        renderer = widget->shapeRenderer();
        // Two huts, the second with a label, in a file the renderer owns.
        shapetest::MemoryLayer layer(
            wkbPoint, { { "NAME", OFTString }, { "ICON_LABEL", OFTString }, { "TOOL_TIP", OFTInteger }, { "LINK", OFTString } });
        layer.add(new OGRPoint(600000.0, 5200000.0), { { "NAME", "Hütte am Grat" }, { "TOOL_TIP", "1" } });
        layer.add(new OGRPoint(600100.0, 5200000.0),
            { { "NAME", "Almhütte" }, { "ICON_LABEL", "Almhütte 1450 m" }, { "TOOL_TIP", "1" },
                { "LINK", "https://example.org/almhuette" } });
        file = new shp::SHPRenderableShapefile(renderer);
        EXPECT_TRUE(layer.openIn(*file));
        for (const auto& entry : file->objects())
            huts.push_back(entry.second);
        widget->listView()->addOpenedShapefile(file, QStringLiteral("Hütten"));
        widget->setPicker([this](int x, int y, bool colour, shp::SHPObject* only) {
            picks.push_back({ x, y, colour });
            exclusive = only;
            return under;
        });
        widget->setMenuOpener([this](const QPoint& at) { menus.push_back(at); });
    }
    ~ShapePicking() override { widget.reset(); }

    shp::SHPObjectRef refOf(shp::SHPObject* object) const
    {
        return shp::SHPObjectRef(-1, std::int32_t(object->getId()), file->fileId());
    }
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button)
            : type == QEvent::MouseMove                               ? Qt::MouseButtons(button)
                                                                      : Qt::MouseButtons(Qt::NoButton);
        QMouseEvent event(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
        const int y = 600 - at.y();
        if (type == QEvent::MouseButtonPress)
            widget->mousePressed(&event, at.x(), y, Vector3f(1, 2, 3));
        else if (type == QEvent::MouseButtonRelease)
            widget->mouseReleased(&event, at.x(), y, Vector3f(1, 2, 3));
        else
            widget->mouseMoved(&event, at.x(), y, Vector3f(1, 2, 3));
    }
    shp::SHPObjectItem* selectedItem() const
    {
        const std::vector<shp::SHPListItem*> selected = widget->listView()->selectedListItems();
        return selected.size() == 1 ? dynamic_cast<shp::SHPObjectItem*>(selected.front()) : nullptr;
    }

    struct Pick {
        int x, y;
        bool colour;
    };
    PickingView view;
    std::unique_ptr<shp::SHPWidget> widget;
    shp::SHPShapefileRenderer* renderer = nullptr;
    shp::SHPRenderableShapefile* file = nullptr;
    std::vector<shp::SHPObject*> huts;
    shp::SHPObjectRef under;
    std::vector<Pick> picks;
    shp::SHPObject* exclusive = nullptr;
    std::vector<QPoint> menus;
};

TEST_F(ShapePicking, GLSelectionPicksOnlyAtAPressWithAlt)
{
    widget->setColorPickingMode(false);
    Announced a(widget.get());
    under = refOf(huts[0]);

    // Without Alt nothing is picked and nothing announced, at the press or the release.
    send(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(100, 100), Qt::LeftButton);
    EXPECT_TRUE(picks.empty());
    EXPECT_TRUE(a.clicks.empty());
    EXPECT_EQ(a.nothing, 0);

    // With Alt over bare ground: noShapePicked.
    under = shp::SHPObjectRef();
    send(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::AltModifier);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].y, 500);
    EXPECT_FALSE(picks[0].colour);
    EXPECT_EQ(a.nothing, 1);
    EXPECT_TRUE(a.clicks.empty());

    // With Alt over the hut: its entry is selected, the click announced, no menu.
    under = refOf(huts[0]);
    send(QEvent::MouseButtonPress, QPoint(120, 110), Qt::LeftButton, Qt::AltModifier);
    ASSERT_EQ(a.clicks.size(), 1u);
    EXPECT_EQ(a.clicks[0].object, huts[0]);
    EXPECT_EQ(a.clicks[0].button, Qt::LeftButton);
    ASSERT_NE(selectedItem(), nullptr);
    EXPECT_EQ(selectedItem()->object(), huts[0]);
    EXPECT_TRUE(menus.empty());
}

TEST_F(ShapePicking, ColourPickingPicksAtAReleaseThatWasNoDragWithTheLeftOrRightButton)
{
    widget->setColorPickingMode(true);
    Announced a(widget.get());
    under = refOf(huts[1]);

    struct Case {
        const char* what;
        QPoint releaseAt;
        Qt::MouseButton button;
        bool picks;
    } cases[] = {
        { "a press alone", QPoint(-1, -1), Qt::LeftButton, false },
        { "a drag of 3 pixels", QPoint(203, 200), Qt::LeftButton, false },
        { "the middle button", QPoint(200, 200), Qt::MiddleButton, false },
        { "a move of 2 pixels", QPoint(202, 200), Qt::LeftButton, true },
        { "the left button", QPoint(200, 200), Qt::LeftButton, true },
    };
    for (const Case& c : cases) {
        picks.clear();
        a.clear();
        send(QEvent::MouseButtonPress, QPoint(200, 200), c.button);
        EXPECT_TRUE(picks.empty()) << c.what << ": a press never picks";
        if (c.releaseAt.x() < 0)
            continue;
        send(QEvent::MouseMove, c.releaseAt, c.button);
        picks.clear();
        send(QEvent::MouseButtonRelease, c.releaseAt, c.button);
        EXPECT_EQ(picks.size(), c.picks ? 1u : 0u) << c.what;
        EXPECT_EQ(a.clicks.size(), c.picks ? 1u : 0u) << c.what;
        EXPECT_EQ(a.nothing, 0) << c.what;
        EXPECT_FALSE(widget->dragged()) << c.what;
    }
    ASSERT_NE(selectedItem(), nullptr);
    EXPECT_EQ(selectedItem()->object(), huts[1]);

    // Over bare ground a release announces that nothing was picked.
    under = shp::SHPObjectRef();
    send(QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(300, 300), Qt::LeftButton);
    EXPECT_EQ(a.nothing, 1);
}

TEST_F(ShapePicking, TheRightButtonSelectsAnnouncesAndOpensTheTreesMenuInsteadOfThePage)
{
    Announced a(widget.get());
    for (bool colour : { true, false }) {
        widget->setColorPickingMode(colour);
        a.clear();
        menus.clear();
        view.suspends.clear();
        widget->listView()->clearSelection();
        under = refOf(huts[colour ? 0 : 1]);
        const Qt::KeyboardModifiers modifiers = colour ? Qt::NoModifier : Qt::AltModifier;
        send(QEvent::MouseButtonPress, QPoint(50, 60), Qt::RightButton, modifiers);
        send(QEvent::MouseButtonRelease, QPoint(50, 60), Qt::RightButton, modifiers);
        ASSERT_EQ(a.clicks.size(), 1u) << colour;
        EXPECT_EQ(a.clicks[0].button, Qt::RightButton);
        ASSERT_NE(selectedItem(), nullptr);
        EXPECT_EQ(selectedItem()->object(), huts[colour ? 0 : 1]);
        EXPECT_EQ(menus.size(), 1u);
        // Navigation is suspended while the menu is open, then resumed.
        EXPECT_EQ(view.suspends, (std::vector<bool> { true, false }));
    }
}

TEST_F(ShapePicking, AReferenceIsValidOnlyWhileItsFileAndObjectAreThere)
{
    const shp::SHPObjectRef empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isValid(*renderer));
    const std::int32_t none[3] = { -1, -1, -1 };
    EXPECT_FALSE(shp::SHPObjectRef(none).isValid(*renderer));

    const shp::SHPObjectRef hut = refOf(huts[0]);
    EXPECT_TRUE(hut.isValid(*renderer));
    EXPECT_EQ(hut.object(*renderer), huts[0]);
    EXPECT_FALSE(shp::SHPObjectRef(-1, hut.objectId(), file->fileId() + 1000).isValid(*renderer));
    EXPECT_FALSE(shp::SHPObjectRef(-1, hut.objectId() + 100000, file->fileId()).isValid(*renderer));

    // The object removed from its file: the reference no longer holds.
    const std::int32_t fileId = file->fileId();
    file->removeObject(huts[0]);
    EXPECT_FALSE(hut.isValid(*renderer));
    file->addObject(huts[0]); // the file deletes it with itself
    // The file unregistered: neither does one to its other object.
    const shp::SHPObjectRef other = refOf(huts[1]);
    EXPECT_TRUE(other.isValid(*renderer));
    ASSERT_TRUE(renderer->unregisterShapefile(file));
    EXPECT_FALSE(other.isValid(*renderer));
    EXPECT_EQ(other.shapefileId(), fileId);
    renderer->registerShapefile(file);
}

// With the picking switch off no technique picks: no selection, no
// announcement, no page, no hover and no tooltip; switched on again, the
// same clicks pick.
TEST_F(ShapePicking, ThePickingSwitchOffPicksNothingInEitherTechnique)
{
    Announced a(widget.get());
    under = refOf(huts[1]);
    for (const bool colour : { false, true }) {
        widget->setColorPickingMode(colour);
        widget->listView()->clearSelection();
        for (const bool on : { false, true }) {
            widget->setPickingEnabled(on);
            EXPECT_EQ(widget->pickingEnabled(), on);
            picks.clear();
            a.clear();
            a.tips.clear();
            send(QEvent::MouseMove, QPoint(200, 200), Qt::NoButton);
            send(QEvent::MouseButtonPress, QPoint(200, 200), Qt::LeftButton, Qt::AltModifier);
            send(QEvent::MouseButtonRelease, QPoint(200, 200), Qt::LeftButton, Qt::AltModifier);
            QString text;
            QPoint at;
            Vector4f tipColour;
            unsigned size = 0;
            widget->pickAtLastPointer(text, at, tipColour, size);
            const std::string what = std::string(colour ? "colour picking" : "GL selection") + (on ? ", on" : ", off");
            EXPECT_EQ(picks.empty(), !on) << what;
            EXPECT_EQ(a.clicks.size(), on ? 1u : 0u) << what;
            EXPECT_EQ(a.nothing, 0) << what;
            EXPECT_EQ(text.isEmpty(), !on) << what;
            EXPECT_EQ(selectedItem() != nullptr, on) << what;
        }
    }
    // Switching off takes the pop-up shown away.
    widget->setColorPickingMode(true);
    huts[1]->icon()->updateFromDataPort();
    send(QEvent::MouseMove, QPoint(210, 200), Qt::NoButton);
    ASSERT_EQ(widget->hoveredObject(), huts[1]);
    widget->setPickingEnabled(false);
    EXPECT_EQ(widget->hoveredObject(), nullptr);
}

TEST(ShapePopupPlacement, ThePopupStaysInsideTheViewAndAWideOneIsScaled)
{
    // A label of 200 x 100 pixels anchored at the pointer (y up) extends
    // by +w and +h; where that leaves the view it goes left or down.
    struct Case {
        const char* what;
        int viewW, viewH, px, py, w, h;
        float ox, oy;
    } cases[] = {
        { "empty label", 800, 600, 790, 590, 0, 40, 0, 0 },
        { "room right and up", 800, 600, 100, 100, 200, 100, 0, 0 },
        { "top edge, room below", 800, 600, 100, 550, 200, 100, 0, -100 },
        { "top edge, no room below", 800, 150, 100, 60, 200, 100, 0, 0 },
        { "right edge, no room left", 250, 600, 100, 100, 200, 100, 0, 0 },
        { "right edge", 800, 600, 700, 100, 200, 100, -200, 0 },
        { "right and top edge", 800, 600, 700, 550, 200, 100, -200, -100 },
        { "right and top edge, no room below", 800, 150, 700, 60, 200, 100, 0, 0 },
    };
    for (const Case& c : cases) {
        const shp::SHPWidget::PopupPlacement p
            = shp::SHPWidget::popupPlacement(c.px, c.py, c.w, c.h, c.viewW, c.viewH, 1.0f);
        EXPECT_EQ(p.offsetX, c.ox) << c.what;
        EXPECT_EQ(p.offsetY, c.oy) << c.what;
        EXPECT_EQ(p.scale, 1.0f) << c.what;
    }

    // 400 pixels are 50 % of 800: scaled to 30 % of the width (the smaller
    // of the two scales), then placed with the scaled size.
    const shp::SHPWidget::PopupPlacement wide = shp::SHPWidget::popupPlacement(700, 100, 400, 50, 800, 600, 0.3f);
    EXPECT_FLOAT_EQ(wide.scale, 0.6f);
    EXPECT_EQ(wide.offsetX, -240.0f);
    EXPECT_EQ(wide.offsetY, 0.0f);
    const shp::SHPWidget::PopupPlacement tall = shp::SHPWidget::popupPlacement(10, 10, 100, 300, 800, 600, 0.3f);
    EXPECT_FLOAT_EQ(tall.scale, 0.6f);
}

TEST_F(ShapePicking, HoveringShowsTheTooltipAndThePopupThatKeepsThePointerInIt)
{
    widget->setColorPickingMode(true);
    Announced a(widget.get());
    huts[1]->icon()->updateFromDataPort();
    ASSERT_TRUE(huts[1]->icon()->hasLabelText());

    under = refOf(huts[1]);
    send(QEvent::MouseMove, QPoint(400, 300), Qt::NoButton);
    EXPECT_EQ(widget->hoveredObject(), huts[1]);
    EXPECT_TRUE(huts[1]->isHovered());
    EXPECT_EQ(huts[1]->hoverX(), 400);
    EXPECT_EQ(huts[1]->hoverY(), 300);
    ASSERT_EQ(a.tips.size(), 1u);
    EXPECT_EQ(a.tips[0], QString::fromUtf8("Almhütte"));

    // The pop-up as drawn around the pointer: moving within it onto
    // another object keeps it.
    huts[1]->icon()->setLabelRect(390, 290, 120, 30);
    under = refOf(huts[0]);
    send(QEvent::MouseMove, QPoint(405, 305), Qt::NoButton);
    EXPECT_EQ(widget->hoveredObject(), huts[1]);
    EXPECT_FALSE(huts[0]->isHovered());

    // Out of it: the other object takes over.
    send(QEvent::MouseMove, QPoint(600, 100), Qt::NoButton);
    EXPECT_EQ(widget->hoveredObject(), huts[0]);
    EXPECT_FALSE(huts[1]->isHovered());
    EXPECT_TRUE(huts[0]->isHovered());

    // Over bare ground the tooltip empties and the pop-up goes.
    under = shp::SHPObjectRef();
    send(QEvent::MouseMove, QPoint(700, 50), Qt::NoButton);
    EXPECT_EQ(widget->hoveredObject(), nullptr);
    ASSERT_FALSE(a.tips.empty());
    EXPECT_TRUE(a.tips.back().isEmpty());

    // While the camera navigates nothing is picked.
    view.navigating = true;
    picks.clear();
    send(QEvent::MouseMove, QPoint(500, 50), Qt::NoButton);
    EXPECT_TRUE(picks.empty());
}

// Only a left click in a label pop-up opens the object's page: not the
// right button (its menu), the middle button or the end of a drag.
TEST_F(ShapePicking, OnlyALeftClickInALabelPopupOpensThePage)
{
    configtest::IniScope ini;
    ini.set("ADVERTISMENT_DIALOG", "1");
    ini.set("ADVERTISMENT_SHOW_EXTERNAL_LINK", "1");
    widget->setColorPickingMode(true);
    huts[1]->icon()->updateFromDataPort();
    int pages = 0;
    QObject::connect(widget.get(), &shp::SHPWidget::showPageRequested, [&pages](shp::SHPObjectHtmlPage* page) {
        ++pages;
        delete page;
    });
    struct Case {
        const char* what;
        Qt::MouseButton button;
        bool drag;
        int pages;
    };
    const Case cases[] = {
        { "left click", Qt::LeftButton, false, 1 },
        { "right click", Qt::RightButton, false, 0 },
        { "middle click", Qt::MiddleButton, false, 0 },
        { "left drag ending in the pop-up", Qt::LeftButton, true, 0 },
    };
    for (const Case& c : cases) {
        under = refOf(huts[1]);
        send(QEvent::MouseMove, QPoint(400, 300), Qt::NoButton);
        huts[1]->icon()->setLabelRect(390, 290, 120, 30);
        ASSERT_EQ(widget->hoveredObject(), huts[1]) << c.what;
        pages = 0;
        // The other hut lies under the pop-up: the pop-up's own is meant.
        under = refOf(huts[0]);
        widget->listView()->clearSelection();
        const QPoint start = c.drag ? QPoint(300, 200) : QPoint(405, 305);
        send(QEvent::MouseButtonPress, start, c.button);
        if (c.drag)
            send(QEvent::MouseMove, QPoint(405, 305), c.button);
        send(QEvent::MouseButtonRelease, QPoint(405, 305), c.button);
        EXPECT_EQ(pages, c.pages) << c.what;
        if (c.pages) {
            ASSERT_NE(selectedItem(), nullptr) << c.what;
            EXPECT_EQ(selectedItem()->object(), huts[1]) << c.what;
        }
        menus.clear();
    }
}

TEST_F(ShapePicking, TheDelayedTooltipOfGLSelectionPicksAtTheLastPointer)
{
    widget->setColorPickingMode(false);
    under = refOf(huts[0]);
    send(QEvent::MouseMove, QPoint(40, 50), Qt::NoButton);
    EXPECT_TRUE(picks.empty());
    QString text;
    QPoint at;
    Vector4f colour;
    unsigned size = 0;
    ASSERT_TRUE(widget->pickAtLastPointer(text, at, colour, size));
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].x, 40);
    EXPECT_EQ(picks[0].y, 550);
    EXPECT_EQ(text, QString::fromUtf8("Hütte am Grat"));
    EXPECT_EQ(at, QPoint(40, 50));
    EXPECT_EQ(size, 12u);
    under = shp::SHPObjectRef();
    ASSERT_TRUE(widget->pickAtLastPointer(text, at, colour, size));
    EXPECT_TRUE(text.isEmpty());
}

} // namespace

// A route's pop-up stands where the pointer found the route: the widget
// hands the hovered line to the renderer, which draws the pop-up there, and
// the pointer moving into the pop-up keeps it.
TEST_F(ShapePicking, AHoveredRouteKeepsItsPopupWhileThePointerIsInIt)
{
    QTemporaryDir images;
    ASSERT_TRUE(images.isValid());
    QImage card(48, 32, QImage::Format_ARGB32);
    card.fill(qRgba(0, 0, 255, 255));
    ASSERT_TRUE(card.save(images.filePath("card.png")));
    FolderRegistry::addFolder(FolderRegistry::Images, images.path().toStdString());
    shapetest::MemoryLayer layer(wkbLineString, { { "NAME", OFTString }, { "HOVER_IMG", OFTString } });
    auto* route = new OGRLineString();
    route->addPoint(600000.0, 5200000.0);
    route->addPoint(601000.0, 5200500.0);
    layer.add(route, { { "NAME", "Panoramaweg" }, { "HOVER_IMG", "card.png" } });
    auto* routes = new shp::SHPRenderableShapefile(renderer);
    ASSERT_TRUE(layer.openIn(*routes));
    auto* line = dynamic_cast<shp::SHPLineString*>(routes->objects().begin()->second);
    ASSERT_NE(line, nullptr);
    line->icon()->updateFromDataPort();
    ASSERT_TRUE(line->icon()->hasHoverImage());
    widget->setColorPickingMode(true);

    under = shp::SHPObjectRef(-1, std::int32_t(line->getId()), routes->fileId());
    send(QEvent::MouseMove, QPoint(400, 200), Qt::NoButton);
    EXPECT_EQ(widget->hoveredObject(), line);
    EXPECT_EQ(renderer->hoveredObject(), line) << "the renderer draws the line's pop-up";
    EXPECT_EQ(line->hoverX(), 400);
    EXPECT_EQ(line->hoverY(), 400);
    const int inPopup[2] = { 410, 420 };
    EXPECT_TRUE(line->isOnIcon(inPopup));

    // Into the pop-up (48 x 32 above the pointer) over a hut: the route stays.
    under = refOf(huts[0]);
    send(QEvent::MouseMove, QPoint(410, 180), Qt::NoButton);
    EXPECT_EQ(widget->hoveredObject(), line);
    EXPECT_FALSE(huts[0]->isHovered());
    // Out of it: the hut takes over, and the renderer draws no route pop-up.
    send(QEvent::MouseMove, QPoint(600, 500), Qt::NoButton);
    EXPECT_EQ(widget->hoveredObject(), huts[0]);
    EXPECT_FALSE(line->isHovered());
    EXPECT_EQ(renderer->hoveredObject(), huts[0]);
    under = shp::SHPObjectRef();
    send(QEvent::MouseMove, QPoint(700, 550), Qt::NoButton);
    EXPECT_EQ(renderer->hoveredObject(), nullptr);
    FolderRegistry::clear();
}

// While an entry of the tree is being edited (highlighted), picking looks
// for its object alone; a new selection in the tree ends that.
TEST_F(ShapePicking, PickingLooksOnlyForTheObjectBeingEdited)
{
    widget->setColorPickingMode(true);
    shp::SHPListView* tree = widget->listView();
    shp::SHPObjectItem* item = tree->findObjectItem(huts[1]);
    ASSERT_NE(item, nullptr);
    under = refOf(huts[1]);
    send(QEvent::MouseMove, QPoint(400, 300), Qt::NoButton);
    EXPECT_EQ(exclusive, nullptr);

    tree->setHighlightedItem(item);
    EXPECT_EQ(tree->highlightedObject(), huts[1]);
    EXPECT_EQ(huts[1]->getSelectionState(), 2u);
    send(QEvent::MouseMove, QPoint(100, 100), Qt::NoButton);
    EXPECT_EQ(exclusive, huts[1]);

    tree->setHighlightedItem(nullptr);
    EXPECT_EQ(tree->highlightedObject(), nullptr);
    send(QEvent::MouseMove, QPoint(700, 500), Qt::NoButton);
    EXPECT_EQ(exclusive, nullptr);
    // An entry being edited that leaves the tree ends the highlight.
    tree->setHighlightedItem(item);
    delete item;
    EXPECT_EQ(tree->highlightedObject(), nullptr);
    EXPECT_EQ(tree->highlightedItem(), nullptr);
}
