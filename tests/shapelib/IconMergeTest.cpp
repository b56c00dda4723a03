// Icons of many objects: how their opacity fades with the eye distance,
// how the render list merges crowded icons into one by grid cell, and how
// a merged icon lays its icons out in rows.

#include "shapelib/SHPIcon.h"
#include "shapelib/SHPMultiIcon.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace shapetest;

namespace {

// An icon that records where it was told to draw.
class FakeIcon : public shp::SHPRenderableIcon {
public:
    // The defaults make two icons built with different x equal in name and image, so the list
    // counts them as one. Tests that want both kept pass another name.
    FakeIcon(float x, double depth = -100.0, bool mergeable = true, std::wstring name = L"Hut",
        std::string image = "hut.png")
        : m_depth(depth)
        , m_mergeable(mergeable)
        , m_name(std::move(name))
        , m_image(std::move(image))
    {
        // Only x is set; y and z stay 0, so x alone decides the grid cell an icon falls into.
        m_anchor[0] = x;
    }
    // Draws nothing: it asks the placement icon for the offset and the pole line during the call
    // and stores the answers. A merged icon must therefore have the right offset ready at the
    // moment it renders the icon in question.
    void render(const float[16], shp::SHPRenderableIcon* placement) override
    {
        float x = 0, y = 0;
        placement->getLayoutOffset(x, y);
        drawn.emplace_back(x, y);
        poles.push_back(placement->hasPoleLine());
    }
    double getDepth() const override { return m_depth; }
    // Hands out the address of the member, which lets tests compare pointers to see whose anchor a
    // merged icon returns.
    const float* getAnchor() const override { return m_anchor; }
    bool hasPoleLine() const override { return pole; }
    bool isMergeable() const override { return m_mergeable; }
    void iconExtent(float& w, float& h) const override
    {
        w = width;
        h = height;
    }
    std::wstring mergeName() const override { return m_name; }
    std::string mergeImage() const override { return m_image; }

    float m_anchor[3] = { 0, 0, 0 };
    std::vector<std::pair<float, float>> drawn;
    std::vector<bool> poles;
    // The row offsets expected in MergedIconsStandInCentredRows are worked out from this 10 by 8
    // size and change with it.
    float width = 10.0f;
    float height = 8.0f;
    // True by default, so a merged icon that reports no line does so by its own rule and not
    // because its icons have none.
    bool pole = true;

private:
    double m_depth;
    bool m_mergeable;
    std::wstring m_name;
    std::string m_image;
};

// Sets the process-wide snap distance for one scope. The old value comes back in the destructor,
// also when a failed ASSERT leaves the test early, so later tests don't inherit it.
class SnapDistance {
public:
    explicit SnapDistance(int d)
        : m_saved(shp::iconSnapDistance())
    {
        shp::setIconSnapDistance(d);
    }
    ~SnapDistance() { shp::setIconSnapDistance(m_saved); }

private:
    int m_saved;
};

const float kIdentity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

} // namespace

// Alpha is the smaller of two ramps, one rising from the near distance and one falling to the far
// distance, each multiplied by its slope and capped at 1. Both slopes get the same value here, so
// the curve is symmetric about the middle of the range.
TEST(IconFading, AlphaAndVisibilityByDistance)
{
    struct Case {
        const char* what;
        const char* nearDistance; // DIST_OUT
        const char* farDistance;  // DISTANCE
        const char* slope;        // both slopes
        double d;
        float alpha;
        bool visible;
    };
    // With 500 to 20000 the range is 19500. At 2937.5 the icon is 2437.5 in, an eighth of the
    // range, and slope 4 makes that 0.5; 17562.5 is the same distance from the far end. With slope
    // 1 the middle reaches only 0.5, so full opacity is never reached. The two negative cases use
    // distances outside the other limit, 5000 beyond 2000 and 100 before 500, to show that one
    // negative limit switches off both.
    const Case cases[] = {
        { "negative near: always shown", "-1", "2000", "4", 5000, 1.0f, true },
        { "negative far: always shown", "500", "-1", "4", 100, 1.0f, true },
        { "near beyond far: never", "3000", "2000", "4", 2500, 0.0f, false },
        { "near beyond far, nearer", "3000", "2000", "4", 1000, 0.0f, false },
        { "at the near distance", "500", "20000", "4", 500, 0.0f, false },
        { "at the far distance", "500", "20000", "4", 20000, 0.0f, false },
        { "beyond the far distance", "500", "20000", "4", 30000, 0.0f, false },
        { "defaults, fading in", "500", "20000", "4", 2937.5, 0.5f, true },
        { "defaults, the middle", "500", "20000", "4", 10000, 1.0f, true },
        { "defaults, fading out", "500", "20000", "4", 17562.5, 0.5f, true },
        { "slope 2, the middle", "500", "20000", "2", 10250, 1.0f, true },
        { "slope 2, a quarter in", "500", "20000", "2", 5375, 0.5f, true },
        { "slope 1, the middle", "500", "20000", "1", 10250, 0.5f, true },
        { "slope 1, a quarter in", "500", "20000", "1", 5375, 0.25f, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The slopes are set before the layer is opened and the state is built, so they are in
        // place whenever either of them reads the settings.
        configtest::IniScope ini;
        ini.set("SHAPE_FADESLOPE", c.slope);
        ini.set("SHAPE_FADESLOPE_NEAR", c.slope);
        MemoryLayer layer(wkbPoint25D, { { "DISTANCE", OFTReal }, { "DIST_OUT", OFTReal } });
        layer.add(point(600000, 5200000, 0), { { "DISTANCE", c.farDistance }, { "DIST_OUT", c.nearDistance } });
        shp::SHPShapefile file;
        ASSERT_TRUE(layer.openIn(file));
        shp::SHPDistanceBasedAlphaState state(firstObject(file)->dataPort());
        EXPECT_FLOAT_EQ(state.alpha(), 1.0f) << "before the first frame";
        // update() and isVisible() take the squared eye distance, while the limits in the
        // attributes are plain distances.
        const double s = c.d * c.d;
        state.update(0.0f, s);
        EXPECT_NEAR(state.alpha(), c.alpha, 1e-5);
        EXPECT_EQ(state.isVisible(s), c.visible);
        EXPECT_FALSE(state.isAnimating());
        // The frame value plays no part.
        const float before = state.alpha();
        // A large and a negative frame value at an unchanged distance must leave alpha exactly as
        // it was: the fade depends on distance alone, not on time.
        state.update(1000.0f, s);
        EXPECT_EQ(state.alpha(), before);
        state.update(-3.0f, s);
        EXPECT_EQ(state.alpha(), before);
    }
    // A distance that is not a number hides the icon.
    MemoryLayer layer(wkbPoint25D, { { "DISTANCE", OFTReal }, { "DIST_OUT", OFTReal } });
    layer.add(point(600000, 5200000, 0), { { "DISTANCE", "20000" }, { "DIST_OUT", "500" } });
    shp::SHPShapefile file;
    ASSERT_TRUE(layer.openIn(file));
    shp::SHPDistanceBasedAlphaState state(firstObject(file)->dataPort());
    // Comparisons with NaN are false, so a test that only asks whether the distance lies outside
    // the limits would let it through as visible.
    state.update(0.0f, std::nan(""));
    EXPECT_EQ(state.alpha(), 0.0f);
    EXPECT_FALSE(state.isVisible(std::nan("")));
}

// Adds icons in order and checks both the number of list entries and how many icons each merged
// entry holds. With snapping on, even a mergeable icon alone in its cell is wrapped in a merged
// icon, hence the counts of 1; labelled icons and those without a finite position go in as
// themselves.
TEST(IconMerging, CrowdedIconsShareTheirGridCell)
{
    struct Icon {
        float x;
        bool mergeable = true;
        std::wstring name = L"Hut";
        std::string image = "hut.png";
    };
    struct Case {
        const char* what;
        bool snapping;
        int distance;
        std::vector<Icon> icons;
        std::size_t entries; // in the list
        std::vector<std::size_t> merged; // icons held by each merged icon
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The cell index is the coordinate divided by the distance and cut toward zero: 99 / 100 gives
    // 0 and 100 / 100 gives 1, while -50 / 100 also gives 0. Cell 0 is thus twice as wide as the
    // others. Rounding down instead would put -50 in cell -1 and fail the fourth case. Distances
    // below 1 count as 1, so 0.2 and 0.7 share cell 0 and 1.5 lies in cell 1.
    const Case cases[] = {
        { "snapping off: each icon on its own", false, 100, { { 50 }, { 99, true, L"B" } }, 2, {} },
        { "50 and 99 share a cell of 100", true, 100, { { 50 }, { 99, true, L"B" } }, 1, { 2 } },
        { "99 and 100 do not", true, 100, { { 99 }, { 100, true, L"B" } }, 2, { 1, 1 } },
        { "-50 and 50 share cell 0", true, 100, { { -50 }, { 50, true, L"B" } }, 1, { 2 } },
        { "distance 0: unit cells", true, 0, { { 0.2f }, { 0.7f, true, L"B" }, { 1.5f, true, L"C" } }, 2, { 2, 1 } },
        { "distance 1: unit cells", true, 1, { { 0.2f }, { 0.7f, true, L"B" }, { 1.5f, true, L"C" } }, 2, { 2, 1 } },
        { "distance -5: unit cells", true, -5, { { 10 }, { 20, true, L"B" } }, 2, { 1, 1 } },
        { "a labelled icon never merges", true, 100, { { 50 }, { 60, false, L"B" }, { 70, false, L"C" } }, 3, { 1 } },
        { "the same name and image once", true, 100, { { 50 }, { 60 } }, 1, { 1 } },
        { "the same name with another image merges", true, 100, { { 50 }, { 60, true, L"Hut", "other.png" } }, 1,
            { 2 } },
        { "a position that is not finite stays apart", true, 100, { { inf }, { 50, true, L"B" }, { -inf, true, L"C" } },
            3, { 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SnapDistance snap(c.distance);
        std::vector<std::unique_ptr<FakeIcon>> icons;
        // Declared after the icons, so it is destroyed before them; the list holds only raw
        // pointers to them.
        shp::SHPIconRenderList list(c.snapping);
        for (const Icon& i : c.icons) {
            icons.push_back(std::make_unique<FakeIcon>(i.x, -100.0, i.mergeable, i.name, i.image));
            list.add(icons.back().get());
        }
        EXPECT_EQ(list.size(), c.entries);
        std::vector<std::size_t> merged;
        for (shp::SHPRenderableIcon* entry : list.entries())
            if (auto* multi = dynamic_cast<shp::SHPMultiIcon*>(entry))
                merged.push_back(multi->icons().size());
        EXPECT_EQ(merged, c.merged);
    }
}

TEST(IconMerging, AnIconAddedTwiceStaysOnce)
{
    SnapDistance snap(100);
    shp::SHPIconRenderList list(true);
    FakeIcon a(10), b(20, -50.0, true, L"Other");
    list.add(&a);
    list.add(&b);
    list.add(&a);
    ASSERT_EQ(list.size(), 1u);
    auto* multi = dynamic_cast<shp::SHPMultiIcon*>(list.entries().front());
    ASSERT_NE(multi, nullptr);
    // The outer parentheses are needed: the macro would otherwise split its arguments at the comma
    // inside the braces.
    EXPECT_EQ(multi->icons(), (std::vector<shp::SHPRenderableIcon*> { &a, &b }));
    // Depth and anchor stay those of the icon that made it.
    EXPECT_EQ(multi->getDepth(), -100.0);
    // Compares addresses, not coordinates: the merged icon passes on the first icon's own anchor
    // array.
    EXPECT_EQ(multi->getAnchor(), a.getAnchor());
    // Reset deletes the merged icons; the list starts again.
    list.reset();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.mergedIconCount(), 0u);
}

TEST(IconMerging, DepthRangeAndOrder)
{
    SnapDistance snap(100);
    shp::SHPIconRenderList list(true);
    // Both start at 1 so that the checks below show an empty list writing zeros, besides returning
    // false.
    float nearDistance = 1, farDistance = 1;
    EXPECT_FALSE(list.depthRange(nearDistance, farDistance));
    EXPECT_EQ(nearDistance, 0.0f);
    EXPECT_EQ(farDistance, 0.0f);
    FakeIcon nearIcon(10, -50.0), farIcon(5000, -900.0, true, L"Far"), later(20, -2000.0, true, L"Later"),
        nan(9000, std::nan(""), false);
    list.add(&nearIcon);
    list.add(&farIcon);
    list.add(&later); // joins the near icon's cell, keeps its depth
    list.add(&nan);
    // Ascending depth puts the farthest icon first, as the view looks along negative z. If the
    // merged entry took the depth of its deepest icon, -2000 would sort ahead of -900. The NaN
    // needs its own rule in the ordering, since a plain less-than on it is no valid order for a
    // sort.
    const auto& sorted = list.sortedEntries();
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0], &nan) << "an icon without a depth sorts first";
    EXPECT_EQ(sorted[1]->getDepth(), -900.0);
    EXPECT_EQ(sorted[2]->getDepth(), -50.0);
}

TEST(IconMerging, MergedIconsStandInCentredRows)
{
    struct Case {
        std::size_t n;
        // Offsets at which the icons are drawn, in order.
        std::vector<std::pair<float, float>> offsets;
    };
    // Icons 10 wide stand 15 apart, and the offsets of every row average -2.5: for two icons -10
    // and 5, for three -17.5, -2.5 and 12.5. Five still fit one row; six split into 3 and 3, seven
    // into 4 and 3 with the longer row first. The second row is one icon height, 8, further on.
    const Case cases[] = {
        { 2, { { -10, 0 }, { 5, 0 } } },
        { 5, { { -32.5f, 0 }, { -17.5f, 0 }, { -2.5f, 0 }, { 12.5f, 0 }, { 27.5f, 0 } } },
        { 6, { { -17.5f, 0 }, { -2.5f, 0 }, { 12.5f, 0 }, { -17.5f, 8 }, { -2.5f, 8 }, { 12.5f, 8 } } },
        { 7,
            { { -25, 0 }, { -10, 0 }, { 5, 0 }, { 20, 0 }, { -17.5f, 8 }, { -2.5f, 8 }, { 12.5f, 8 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<std::unique_ptr<FakeIcon>> icons;
        // Distinct names keep the icons from counting as duplicates, and the falling depths show
        // that the merged icon keeps the -100 of the first.
        for (std::size_t i = 0; i < c.n; ++i)
            icons.push_back(std::make_unique<FakeIcon>(float(i), -100.0 - double(i), true, std::to_wstring(i)));
        shp::SHPMultiIcon multi(icons[0].get());
        for (std::size_t i = 1; i < c.n; ++i)
            multi.add(icons[i].get());
        EXPECT_FALSE(multi.hasPoleLine()) << "merged icons stand without lines";
        multi.render(kIdentity, &multi);
        for (std::size_t i = 0; i < c.n; ++i) {
            ASSERT_EQ(icons[i]->drawn.size(), 1u) << i;
            EXPECT_FLOAT_EQ(icons[i]->drawn[0].first, c.offsets[i].first) << i;
            EXPECT_FLOAT_EQ(icons[i]->drawn[0].second, c.offsets[i].second) << i;
        }
        EXPECT_EQ(multi.getDepth(), -100.0);
        EXPECT_EQ(multi.getAnchor(), icons[0]->getAnchor());
    }
    // One icon is drawn as itself: no offset, its own line to the ground.
    FakeIcon single(0);
    shp::SHPMultiIcon one(&single);
    EXPECT_TRUE(one.hasPoleLine());
    one.render(kIdentity, &one);
    ASSERT_EQ(single.drawn.size(), 1u);
    // A lone icon gets exactly 0, not the -2.5 about which the rows are centred.
    EXPECT_EQ(single.drawn[0], std::make_pair(0.0f, 0.0f));
    EXPECT_TRUE(single.poles[0]);
}

// The fraction is cut off, and a negative value passes through, to be treated as unit cells by the
// list. Values that are not finite or don't fit an int become 1, because converting them to int
// would be undefined; text that is no number gives 1 as well.
TEST(IconMerging, SnapDistanceSetting)
{
    EXPECT_EQ(shp::snapDistanceFromSetting(2.9), 2);
    EXPECT_EQ(shp::snapDistanceFromSetting(-5.0), -5);
    EXPECT_EQ(shp::snapDistanceFromSetting(std::numeric_limits<double>::infinity()), 1);
    EXPECT_EQ(shp::snapDistanceFromSetting(std::nan("")), 1);
    EXPECT_EQ(shp::snapDistanceFromSetting(1e300), 1);
    configtest::IniScope ini;
    ini.set("ICON_SNAP_DISTANCE", "250.5");
    EXPECT_EQ(shp::configuredIconSnapDistance(), 250);
    ini.set("ICON_SNAP_DISTANCE", "near");
    EXPECT_EQ(shp::configuredIconSnapDistance(), 1);
    // The switch is read when a list is made.
    ini.set("ICON_SNAP_ENABLED", "true");
    EXPECT_TRUE(shp::SHPIconRenderList().snapping());
    ini.set("ICON_SNAP_ENABLED", "false");
    EXPECT_FALSE(shp::SHPIconRenderList().snapping());
}

TEST(IconMerging, ShapeIconsMergeByTheirAttributes)
{
    // Real icons of point objects: images merge, an icon with a label text
    // does not, and two objects of the same name and image count once.
    configtest::IniScope ini;
    const float position[3] = { 46.94f, 10.31f, 0.0f };
    const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    shp::SHPShapefileRenderer renderer;
    // Anchors are relative to the scene origin, so the frame must lie near the points for them to
    // fall into cell 0, 0, 0.
    renderer.setReferenceFrame(position, identity, false);
    SnapDistance snap(100000);
    MemoryLayer layer(wkbPoint25D,
        { { "NAME", OFTString }, { "ICON", OFTString }, { "ICON_LABEL", OFTString }, { "DISTANCE", OFTReal },
            { "DIST_OUT", OFTReal } });
    // Negative limits keep the icons fully opaque at any distance, so fading has no say in this
    // test.
    const std::vector<std::pair<std::string, std::string>> common = { { "DISTANCE", "-1" }, { "DIST_OUT", "-1" } };
    auto with = [&common](std::vector<std::pair<std::string, std::string>> values) {
        values.insert(values.end(), common.begin(), common.end());
        return values;
    };
    layer.add(point(600000, 5200000, 0), with({ { "NAME", "Hut A" }, { "ICON", "hut.png" } }));
    layer.add(point(600010, 5200000, 0), with({ { "NAME", "Hut B" }, { "ICON", "hut.png" } }));
    layer.add(point(600020, 5200000, 0), with({ { "NAME", "Hut A" }, { "ICON", "hut.png" } }));
    layer.add(point(600030, 5200000, 0), with({ { "NAME", "Hut C" }, { "ICON", "hut.png" }, { "ICON_LABEL", "C" } }));
    auto* file = new shp::SHPRenderableShapefile(&renderer); // the renderer deletes it
    ASSERT_TRUE(layer.openIn(*file));
    shp::SHPIconRenderList list(true);
    std::vector<shp::SHPIcon*> icons;
    // The checks below pick icons by index, with 3 as the labelled one, so they rely on objects()
    // walking in the order the points were added.
    for (const auto& entry : file->objects()) {
        entry.second->setVisible(true);
        shp::SHPIcon* icon = entry.second->icon();
        icon->updateFromDataPort();
        icons.push_back(icon);
    }
    // The points lie a few kilometres from the scene origin at most: all
    // in the cell around it.
    for (shp::SHPIcon* icon : icons) {
        shp::SHPIconRenderList::CellKey k {};
        ASSERT_TRUE(shp::SHPIconRenderList::cellOf(icon->getAnchor(), 100000, k));
        ASSERT_TRUE((k == shp::SHPIconRenderList::CellKey { 0, 0, 0 }));
    }
    EXPECT_TRUE(icons[0]->isMergeable());
    EXPECT_FALSE(icons[3]->isMergeable()) << "it has a label text";
    for (shp::SHPIcon* icon : icons)
        list.add(icon);
    // Four icons give two entries: the first two merge, the third repeats the first one's name and
    // image and is dropped, and the labelled fourth stands alone although it shares their cell.
    ASSERT_EQ(list.size(), 2u);
    auto* multi = dynamic_cast<shp::SHPMultiIcon*>(list.entries()[0]);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->icons(), (std::vector<shp::SHPRenderableIcon*> { icons[0], icons[1] }));
    EXPECT_EQ(list.entries()[1], icons[3]);
}
