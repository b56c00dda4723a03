// The overlay tree without GL: anchors and layout, lazy layout and
// invalidation, names and paths, removal, drawing order and the root.
#include "overlaylib/Overlay.h"
#include "overlaylib/OverlayManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Rect = Overlay::Rect;
// Flags that combine with |. P measures an edge from the parent, O from the opposite edge (the
// parent's with P, the overlay's own without), and R makes the value a share of the parent's size
// in 1024ths. An edge with no flag moves from its previous position.
constexpr int P = Overlay::ANCHOR_PARENT;
constexpr int O = Overlay::ANCHOR_OPPOSITE;
constexpr int R = Overlay::ANCHOR_RELATIVE;

// Where Recording writes. Null switches recording off, so a test that points this at a local
// vector must reset it before the vector dies, since destructors write here too.
std::vector<std::string>* g_trace = nullptr;

// Records draws (name and window rectangle), layouts and destruction.
class Recording : public Overlay {
public:
    Recording(Overlay* parent, const char* name)
        : Overlay(parent, name)
    {
    }
    // Runs before the base destructor, so the name is still readable and an overlay's own entry
    // comes ahead of those of the children destroyed with it.
    ~Recording() override
    {
        if (g_trace)
            g_trace->push_back("~" + overlayName());
    }
    void draw(const Rect& r) override
    {
        if (g_trace)
            g_trace->push_back(overlayName() + " " + std::to_string(r.left) + "," + std::to_string(r.top) + ","
                + std::to_string(r.right) + "," + std::to_string(r.bottom));
    }
    // Counts layouts, so a test can tell that one took place even when the rectangle came out the
    // same.
    void geometryChanged(const Rect&) override { ++layouts; }
    int layouts = 0;
};

// Rectangles are compared as text so that a failed check prints all four edges.
std::string str(const Rect& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + ","
        + std::to_string(r.bottom) + ")";
}

// A parentless overlay of w x h at the origin.
std::unique_ptr<Overlay> frame(int w, int h)
{
    auto root = std::make_unique<Overlay>(nullptr, "root");
    // With O alone the value is a size: right becomes left + w, which is w because left stays at
    // 0.
    root->setAnchor(Overlay::Right, w, O);
    root->setAnchor(Overlay::Bottom, h, O);
    root->updateGeometry();
    return root;
}

// Each row of anchors is { value, flags }, in the order left, top, right, bottom. The row index is
// passed to setAnchor as the edge, so it has to match the edge numbering and the fields of Rect.
struct AnchorCase {
    const char* what;
    int anchors[4][2];
    Rect expected;
};

TEST(OverlayLayout, AnchorsUnderA400x300Parent)
{
    // Values of P edges count inwards: right 10 in a width of 400 gives 390. With P | O they count
    // back from the far edge: top 32 in a height of 300 gives 268. With R, 512 gives 512 / 1024 *
    // 400 = 200. Edges that come out crossed are swapped: left 300 and right 400 - 300 = 100
    // become 100..300.
    const AnchorCase cases[] = {
        { "default anchors", { { 0, P }, { 0, P }, { 0, O }, { 0, O } }, { 0, 0, 0, 0 } },
        { "inset box", { { 10, P }, { 5, P }, { 10, P }, { 100, O } }, { 10, 5, 390, 105 } },
        { "strip hanging below", { { 0, P }, { 0, P | O }, { 0, P }, { 32, O } }, { 0, 300, 400, 332 } },
        { "strip along the bottom", { { 0, P }, { 32, P | O }, { 0, P }, { 0, P } }, { 0, 268, 400, 300 } },
        { "half the width", { { 512, P | R }, { 0, P }, { 0, O }, { 0, O } }, { 200, 0, 200, 0 } },
        { "crossed edges", { { 300, P }, { 0, P }, { 300, P }, { 0, O } }, { 100, 0, 300, 0 } },
        { "left of the right edge", { { 100, P | O }, { 0, P }, { 0, P }, { 20, O } }, { 300, 0, 400, 20 } },
        { "relative size", { { 0, P }, { 0, P }, { 256, O | R }, { 512, O | R } }, { 0, 0, 100, 150 } },
    };
    for (const AnchorCase& c : cases) {
        auto root = frame(400, 300);
        // The parent owns its children and deletes them, so the plain new needs no matching
        // delete.
        Overlay* child = new Overlay(root.get(), "child");
        for (int e = 0; e < 4; ++e)
            child->setAnchor(e, c.anchors[e][0], c.anchors[e][1]);
        child->updateGeometry();
        EXPECT_EQ(str(child->geometry()), str(c.expected)) << c.what;
        EXPECT_FALSE(child->isDirty());
    }
}

TEST(OverlayLayout, FreeEdgesMoveByTheirValueAtEachLayout)
{
    auto root = frame(400, 300);
    Overlay* child = new Overlay(root.get(), nullptr);
    child->setAnchor(Overlay::Left, 10, P);
    // A right edge counts its value leftwards even when free, so 5 moves it from 0 to -5.
    child->setAnchor(Overlay::Right, 5, 0); // moved by +(-5)... from its previous value
    child->updateGeometry();
    // right starts at 0 and moves by -5: below left, so the edges swap.
    EXPECT_EQ(str(child->geometry()), "(-5,0,10,0)");
}

TEST(OverlayLayout, LayoutIsLazyAndFollowsOnlyDependentChildren)
{
    auto root = frame(400, 300);
    auto* anchored = new Recording(root.get(), "anchored");
    anchored->setAnchor(Overlay::Right, 10, P);
    auto* free = new Recording(root.get(), "free");
    free->setAnchor(Overlay::Left, 20, 0);
    // Clears the parent flag from the top edge as well. A single edge with P would make this child
    // dirty along with the root and defeat the check below.
    free->setAnchor(Overlay::Top, 0, 0);
    free->setAnchor(Overlay::Right, 50, O);
    free->setAnchor(Overlay::Bottom, 30, O);
    root->render(0, 0);
    EXPECT_EQ(str(anchored->geometry()), "(0,0,390,0)");
    EXPECT_EQ(str(free->geometry()), "(20,0,70,30)");
    const int freeLayouts = free->layouts;

    // Changing the root marks it and the children anchored to it, but computes nothing: anchored
    // keeps 390 until the next render, which makes it 200 - 10 = 190.
    root->setAnchor(Overlay::Right, 200, O);
    // Marked, not yet laid out.
    EXPECT_TRUE(root->isDirty());
    EXPECT_TRUE(anchored->isDirty());
    EXPECT_FALSE(free->isDirty());
    EXPECT_EQ(str(anchored->geometry()), "(0,0,390,0)");
    EXPECT_TRUE(root->isInvalidated());

    root->render(0, 0);
    EXPECT_EQ(str(anchored->geometry()), "(0,0,190,0)");
    // The root's layout lays out all its children; the free one comes out
    // where it was although its edges are relative to their old values.
    EXPECT_GT(free->layouts, freeLayouts);
    EXPECT_FALSE(root->isInvalidated());
    EXPECT_FALSE(anchored->isInvalidated());
}

TEST(OverlayLayout, ALayoutAsksTheDirtyParentFirst)
{
    auto root = frame(400, 300);
    Overlay* child = new Overlay(root.get(), "c");
    child->setAnchor(Overlay::Right, 0, P);
    root->setAnchor(Overlay::Right, 100, O);
    // Only the child is asked for a layout. Had the root not been brought up to date first, the
    // right edge would still be 400.
    child->updateGeometry();
    EXPECT_FALSE(root->isDirty());
    EXPECT_EQ(child->geometry().right, 100);
}

TEST(OverlayInvalidation, StopsAtTheFirstInvalidatedOverlay)
{
    // The manager is one instance shared by the tests of this process, so each test has to take
    // its overlays and listeners away again.
    OverlayManager* root = OverlayManager::instance();
    std::vector<bool> announced;
    struct Listener {
        std::vector<bool>* out;
        // Receives false when the root is invalidated and true when its geometry has been laid out
        // anew.
        void on(OverlayManager*, bool geometry) { out->push_back(geometry); }
    } listener{ &announced };
    root->changed.connect(&listener, &Listener::on);
    // Clears invalidation left on the shared root; otherwise the first change below would not be
    // announced.
    root->render(0, 0);

    Overlay* a = new Overlay(root, "InvalidationA");
    Overlay* b = new Overlay(a, "b");
    b->setAnchor(Overlay::Left, 3, P);
    b->setVisible(false);
    a->setVisible(false);
    // Several changes, one announcement: once invalidated, the root stays silent until it is
    // rendered.
    EXPECT_EQ(announced, std::vector<bool>({ false }));
    root->render(0, 0);
    // The render above skipped the hidden a and its child, so this change ends below the root and
    // nothing is announced.
    b->setVisible(true);
    EXPECT_EQ(announced, std::vector<bool>({ false }));
    b->setVisible(true); // no change, no invalidation
    root->resize(0, 0, 640, 480);
    // Counts on no earlier test having laid out a size for the shared root.
    EXPECT_EQ(str(root->geometry()), "(0,0,0,0)"); // laid out at the next render
    root->render(0, 0);
    EXPECT_EQ(str(root->geometry()), "(0,0,640,480)");
    // The resize added the false, the layout during the render the true.
    EXPECT_EQ(announced, std::vector<bool>({ false, false, true }));

    root->removeChild(static_cast<unsigned>(root->indexOfChild(a)));
    EXPECT_EQ(announced, std::vector<bool>({ false, false, true, false }));
    // The listener is a local and the root outlives it, so it must be disconnected before the test
    // returns.
    root->changed.disconnect(&listener, &Listener::on);
    root->render(0, 0);
}

TEST(OverlayTree, NamesMustBeUniqueAmongSiblings)
{
    auto root = frame(10, 10);
    new Overlay(root.get(), "A");
    try {
        new Overlay(root.get(), "A");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        // The message carries a source path that varies with the build, so only its start and its
        // end are checked.
        EXPECT_EQ(what.rfind("ERROR in ", 0), 0u) << what;
        EXPECT_NE(what.find("Overlay.cpp - Overlay::Overlay: A child with the name \"A\" already exists!"),
            std::string::npos)
            << what;
    }
    // The overlay whose constructor threw must not stay in the parent's list.
    EXPECT_EQ(root->childOverlays().size(), 1u);
    // Empty and null names both mean unnamed and do not clash with each other.
    new Overlay(root.get(), "");
    new Overlay(root.get(), nullptr);
    EXPECT_EQ(root->childOverlays().size(), 3u);
    new Overlay(root->getOverlay("A"), "A"); // the same name one level down
}

TEST(OverlayTree, LookupByPath)
{
    auto root = frame(10, 10);
    Overlay* a = new Overlay(root.get(), "a");
    Overlay* b = new Overlay(a, "b");
    // Slashes and backslashes both separate, runs of them count as one, and those at either end
    // are ignored. A path without names gives the overlay itself. "b" is not found from the root
    // because lookup goes level by level and does not search deeper.
    const struct {
        const char* path;
        Overlay* expected;
    } cases[] = {
        { "", root.get() }, { "/", root.get() }, { "//\\/", root.get() }, { "a", a }, { "/a", a }, { "a/b", b },
        { "a//b", b }, { "a\\b", b }, { "/a/b/", b }, { "b", nullptr }, { "a/c", nullptr }, { "a/b/c", nullptr },
    };
    for (const auto& c : cases)
        EXPECT_EQ(root->getOverlay(c.path), c.expected) << c.path;
    EXPECT_EQ(a->getOverlay("b"), b);
}

TEST(OverlayTree, RemovalAndDestruction)
{
    std::vector<std::string> trace;
    g_trace = &trace;
    {
        auto root = frame(10, 10);
        auto* a = new Recording(root.get(), "a");
        new Recording(a, "a1");
        new Recording(a, "a2");
        new Recording(root.get(), "b");
        // A path that does not exist removes nothing.
        root->removeChild(static_cast<unsigned>(root->indexOfChild(root->getOverlay("x"))));
        // Only 0 and 1 are valid here; an index past the end is ignored.
        root->removeChild(2);
        EXPECT_EQ(root->childOverlays().size(), 2u);
        EXPECT_EQ(trace.size(), 0u);
        root->render(0, 0);
        trace.clear();

        root->removeChild(static_cast<unsigned>(root->indexOfChild(root->getOverlay("a"))));
        // The removed overlay reports first, then its children from last to first.
        EXPECT_EQ(trace, std::vector<std::string>({ "~a", "~a2", "~a1" }));
        EXPECT_EQ(root->getOverlay("a"), nullptr);
        EXPECT_TRUE(root->isInvalidated());
        // The name is free again.
        new Recording(root.get(), "a");
        trace.clear();

        delete root->getOverlay("b"); // takes itself out of its parent
        EXPECT_EQ(root->getOverlay("b"), nullptr);
        EXPECT_EQ(root->childOverlays().size(), 1u);
        trace.clear();
    }
    // The inner block destroys the root while trace is still alive, which records the end of the
    // one child left.
    EXPECT_EQ(trace, std::vector<std::string>({ "~a" }));
    g_trace = nullptr;
}

TEST(OverlayRender, ParentsFirstSiblingsInOrderInvisibleSubtreesSkipped)
{
    std::vector<std::string> trace;
    g_trace = &trace;
    auto root = frame(400, 300);
    auto* a = new Recording(root.get(), "a");
    a->setAnchor(Overlay::Left, 10, P);
    a->setAnchor(Overlay::Top, 20, P);
    a->setAnchor(Overlay::Right, 10, P);
    a->setAnchor(Overlay::Bottom, 20, P);
    auto* a1 = new Recording(a, "a1");
    a1->setAnchor(Overlay::Left, 5, P);
    a1->setAnchor(Overlay::Top, 5, P);
    a1->setAnchor(Overlay::Right, 10, O);
    a1->setAnchor(Overlay::Bottom, 10, O);
    auto* hidden = new Recording(root.get(), "hidden");
    hidden->setAnchor(Overlay::Right, 0, P);
    auto* inner = new Recording(hidden, "inner");
    inner->setAnchor(Overlay::Right, 0, P);
    new Recording(root.get(), "b");
    hidden->setVisible(false);
    EXPECT_TRUE(inner->isDirty());

    // Repeats the width frame() set; the call serves to mark the root for layout.
    root->setAnchor(Overlay::Right, 400, O); // the root's layout reaches every child
    root->render(100, 50);
    // Geometry is relative to the parent, and drawing adds up the offsets: a lies at 10,20 in the
    // root, so at 110,70 in the window, and a1 lies 5,5 further at 115,75. An overlay of zero
    // size, such as b, is still drawn.
    EXPECT_EQ(trace, std::vector<std::string>({ "a 110,70,490,330", "a1 115,75,125,85", "b 100,50,100,50" }));
    // Laid out through its parent although never drawn.
    EXPECT_EQ(str(inner->geometry()), "(0,0,400,0)");
    EXPECT_FALSE(inner->isDirty());
    g_trace = nullptr;
}

TEST(OverlayManager, ResizeGivesTheWindowRectangle)
{
    OverlayManager* root = OverlayManager::instance();
    EXPECT_EQ(root, OverlayManager::instance());
    EXPECT_EQ(root->parentOverlay(), nullptr);
    root->resize(0, 0, 1024, 768);
    Overlay* bar = new Overlay(root, "ResizeBar");
    bar->setAnchor(Overlay::Left, 0, P);
    // The top edge follows the bottom of the window: 768 - 32 = 736, and after the resize 480 - 32
    // = 448.
    bar->setAnchor(Overlay::Top, 32, P | O);
    bar->setAnchor(Overlay::Right, 0, P);
    bar->setAnchor(Overlay::Bottom, 0, P);
    root->render(0, 0);
    EXPECT_EQ(str(root->geometry()), "(0,0,1024,768)");
    EXPECT_EQ(str(bar->geometry()), "(0,736,1024,768)");
    root->resize(0, 0, 640, 480);
    root->render(0, 0);
    EXPECT_EQ(str(bar->geometry()), "(0,448,640,480)");
    EXPECT_EQ(root->getOverlay("/ResizeBar"), bar);
    // Leaves the shared root without the bar, so its name is free again.
    root->removeChild(static_cast<unsigned>(root->indexOfChild(bar)));
}

} // namespace
