// The tracker layer: positions and day lines over their ports, what the
// ports answer the renderer, and the points handed out as (latitude,
// longitude, height).

#include "shapelib/SHPColor.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPPoint.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/tracker/SHPSpotFile.h"
#include "terrain/search/tracker/SHPSpotPorts.h"
#include "tests/search/SpotTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

// Checks the answers of a tracker layer's ports directly, without a widget or a drawn picture.
// Each test builds its own SpotLayer, which puts positions and lines into an SHPSpotFile and hands
// back the raw port, while the object takes the port over. The tests then set values on the port
// and read them back through its getters, through its geometry port, or through the object after
// refreshFromDataPort. Settings are changed through the fixture's scope while the ports exist. A
// returned port pointer is good only as long as its SpotLayer.
void expectPoint(const Vector3f& p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

// The colour's x, y, z and w are compared as red, green, blue and alpha.
void expectColor(const shp::RGBA& c, float r, float g, float b, float a)
{
    EXPECT_FLOAT_EQ(c.x, r);
    EXPECT_FLOAT_EQ(c.y, g);
    EXPECT_FLOAT_EQ(c.z, b);
    EXPECT_FLOAT_EQ(c.w, a);
}

// Positions and lines of one layer, made as the tracker panel makes them:
// the items and the position storage live beside the objects.
struct SpotLayer {
    // Declared before the layer, so the settings are in place when the layer is made and still
    // there when it is destroyed.
    spottest::SpotScope scope { { { "SHAPE_DEFAULT_HTML", "standard.html" } } };
    SHPSpotFile layer { nullptr };
    // Held by pointer, so an item keeps its address when the vector grows; the ports are given raw
    // pointers to the items.
    std::vector<std::unique_ptr<GeoDataImport::MapItem>> items;
    // Longitude, latitude, height, the reverse of the order in which the geometry port gives the
    // first two. Held by pointer for the same reason as the items.
    std::vector<std::unique_ptr<std::array<float, 3>>> positions;
    // Owning raw pointers: the destructor below deletes them.
    std::vector<shp::SHPObject*> points;
    std::vector<shp::SHPObject*> lines;

    SHPObjectSpotDataPort* addPosition(float lon, float lat, float height, const char* title = "21.05.2013 10:37")
    {
        items.push_back(std::make_unique<GeoDataImport::MapItem>());
        items.back()->setTitle(title);
        positions.push_back(std::make_unique<std::array<float, 3>>(std::array<float, 3> { lon, lat, height }));
        // The number counts from 1: the vector does not hold the new object yet, so the first
        // position gets 0 + 1 = 1.
        auto port = std::make_unique<SHPObjectSpotDataPort>(
            &layer, items.back().get(), positions.back()->data(), std::int32_t(points.size() + 1));
        // Taken before the move below, which leaves the unique_ptr empty.
        SHPObjectSpotDataPort* raw = port.get();
        auto* object = new shp::SHPPoint(&layer, raw);
        object->takePort(std::move(port));
        layer.addObject(object);
        points.push_back(object);
        return raw;
    }
    SHPLineSpotDataPort* addLine()
    {
        // No engine is passed here; the picture tests pass the widget's.
        auto port = std::make_unique<SHPLineSpotDataPort>(&layer, nullptr);
        SHPLineSpotDataPort* raw = port.get();
        auto* object = new shp::SHPLineString(&layer, raw);
        object->takePort(std::move(port));
        layer.addObject(object);
        lines.push_back(object);
        return raw;
    }
    // The body runs before the members are destroyed, so the layer, the items and the position
    // storage are all still there while the objects go.
    ~SpotLayer()
    {
        // Lines before the positions they list.
        for (auto* list : { &lines, &points }) {
            for (shp::SHPObject* object : *list) {
                // Taken out of the layer first, so that the layer is not left holding a pointer to
                // a deleted object.
                layer.removeObject(object);
                delete object;
            }
        }
    }
};

TEST(SpotLayer, PositionVertexIsLatitudeLongitudeHeight)
{
    SpotLayer s;
    // Longitude goes in first, and comes out second in the points below.
    SHPObjectSpotDataPort* port = s.addPosition(11.5f, 47.2f, 1800.0f);
    shp::SHPObjectGeometryPort* geometry = port->getGeometryPort();
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->getNumPoints(), 1);
    EXPECT_EQ(geometry->getGeometryType(), 0x80000001u);
    Vector3f p;
    geometry->getPoint(p, 0);
    expectPoint(p, 47.2f, 11.5f, 1800.0f);
    geometry->getRepresentativePosition(p);
    expectPoint(p, 47.2f, 11.5f, 1800.0f);
    // Both conversions of the layer pass the point on unchanged.
    expectPoint(s.layer.scalePoint(Vector3f(47.2f, 11.5f, 1800.0f)), 47.2f, 11.5f, 1800.0f);
    Vector3d g;
    geometry->getGeodeticPoint(g, 0);
    // The position is stored as floats, and 47.2f is about 47.2000008, so the double can only be
    // compared within a tolerance.
    EXPECT_NEAR(g.x, 47.2, 1e-5);
    EXPECT_NEAR(g.y, 11.5, 1e-5);
    EXPECT_NEAR(g.z, 1800.0, 1e-3);
    EXPECT_EQ(geometry->getShapefile(), &s.layer);
    EXPECT_EQ(port->getShapefile(), &s.layer);
    EXPECT_EQ(port->getFeatureId(), 1);
    EXPECT_EQ(s.layer.objectCount(), 1u);
}

TEST(SpotLayer, SelectedPositionStaysMagenta)
{
    SpotLayer s;
    SHPObjectSpotDataPort* port = s.addPosition(11.5f, 47.2f, 1800.0f);
    expectColor(port->getColor(0), 1, 1, 1, 1); // the default normal colour
    // Setting colours 1 and 2 must change neither the magenta at 1 nor the normal colour at 0.
    port->setColor(shp::RGBA(0, 1, 0, 1), 1);
    port->setColor(shp::RGBA(0, 1, 0, 1), 2);
    expectColor(port->getColor(1), 1, 0, 1, 1);
    expectColor(port->getColor(0), 1, 1, 1, 1);
    port->setColor(shp::RGBA(0, 0, 1, 1), 0);
    expectColor(port->getColor(0), 0, 0, 1, 1);
    expectColor(port->getColor(1), 1, 0, 1, 1);
    // Colour 2 follows the normal colour: it is the contrast of the blue just set at 0, not the
    // green that was set at 2.
    const shp::RGBA highlight = shp::contrastColor(shp::RGBA(0, 0, 1, 1));
    expectColor(port->getColor(2), highlight.x, highlight.y, highlight.z, highlight.w);
    // The object shows its normal colour, and magenta when selected.
    shp::SHPObject* object = s.points.back();
    object->refreshFromDataPort();
    shp::RGBA shown;
    object->getColor(shown);
    expectColor(shown, 0, 0, 1, 1);
    object->setSelectionState(1);
    object->getColor(shown);
    expectColor(shown, 1, 0, 1, 1);
}

TEST(SpotLayer, EmptyPageAnswersTheDefaultPage)
{
    SpotLayer s;
    SHPObjectSpotDataPort* port = s.addPosition(11.5f, 47.2f, 1800.0f);
    // Starts with the opposite of the expected answer, so a port that left the flag unwritten
    // would fail. The second call below does the same with true.
    bool isDefault = false;
    EXPECT_EQ(port->getHtml(0, &isDefault), "standard.html");
    EXPECT_TRUE(isDefault);
    port->setHtml("spot__2013_05_21_10_37_00.html");
    isDefault = true;
    EXPECT_EQ(port->getHtml(0, &isDefault), "spot__2013_05_21_10_37_00.html");
    EXPECT_FALSE(isDefault);
    // The flag is optional: a null pointer is accepted.
    EXPECT_EQ(port->getHtml(1, nullptr), "spot__2013_05_21_10_37_00.html");
}

TEST(SpotLayer, PositionsNeverFadeAndShowNoLabelNorIconLine)
{
    SpotLayer s;
    // The two bytes C3 BC are the UTF-8 form of the u umlaut, which getName must return as one
    // wide character. The escape ends by itself at the t, which is no hex digit.
    SHPObjectSpotDataPort* port = s.addPosition(11.5f, 47.2f, 1800.0f, "21.05.2013 10:37 H\xC3\xBCtte");
    EXPECT_FLOAT_EQ(port->getFadeOutDistance(), -1.0f);
    EXPECT_EQ(port->getLabelAlignment(), 0);
    EXPECT_FALSE(port->isPoleLineVisible());
    EXPECT_EQ(port->getName(), L"21.05.2013 10:37 H\u00fctte");
    // What the object takes over from its port.
    shp::SHPObject* object = s.points.back();
    object->refreshFromDataPort();
    EXPECT_FLOAT_EQ(object->fadeDistance(), -1.0f);
}

TEST(SpotLayer, PositionAttributesAndSettings)
{
    SpotLayer s;
    SHPObjectSpotDataPort* port = s.addPosition(11.5f, 47.2f, 1800.0f);
    EXPECT_FLOAT_EQ(port->getSize(), 50.0f);
    port->setSize(30.0f);
    port->setIcon("current.png");
    port->setIconLabel("10:37");
    EXPECT_FLOAT_EQ(port->getSize(), 30.0f);
    EXPECT_EQ(port->getIcon(), "current.png");
    EXPECT_EQ(port->getIconLabel(), "10:37");
    // The settings' defaults, then read again at every call.
    EXPECT_DOUBLE_EQ(port->getIconHeight(), 50.0);
    EXPECT_FLOAT_EQ(port->getSelectionScaleFactor(), 2.0f);
    EXPECT_FLOAT_EQ(port->getFontSize(), 50.0f);
    EXPECT_EQ(port->getTooltipSize(), 15);
    EXPECT_FLOAT_EQ(port->getFlyToDistance(), 1000.0f);
    // Values are set as text and come back as numbers from the same port. Each differs from its
    // default, 75 against 50 for instance, so a getter that kept the old value would fail.
    s.scope.set("SPOTFINDER/POSITION_ICON_HEIGHT", "75");
    s.scope.set("SPOTFINDER/POSITION_ICON_SELECTION_SCALE", "3.5");
    s.scope.set("SPOTFINDER/FONT_SIZE", "12");
    s.scope.set("SPOTFINDER/TOOLTIP_FONTSIZE", "9");
    s.scope.set("SPOTFINDER/FLYTO_DISTANCE", "250");
    EXPECT_DOUBLE_EQ(port->getIconHeight(), 75.0);
    EXPECT_FLOAT_EQ(port->getSelectionScaleFactor(), 3.5f);
    EXPECT_FLOAT_EQ(port->getFontSize(), 12.0f);
    EXPECT_EQ(port->getTooltipSize(), 9);
    EXPECT_FLOAT_EQ(port->getFlyToDistance(), 250.0f);
}

TEST(SpotLayer, LineWithoutPositionsHasNoVertices)
{
    SpotLayer s;
    SHPLineSpotDataPort* line = s.addLine();
    SHPLineSpotGeometryPort* geometry = line->linePort();
    // Both getters give the same object, so what is appended through linePort is what a reader of
    // getGeometryPort sees.
    EXPECT_EQ(line->getGeometryPort(), geometry);
    EXPECT_EQ(geometry->getNumPoints(), 0);
    // Starts away from zero to show who writes: without vertices the representative position is
    // set to zero, while getPoint leaves its argument untouched. A caller of getPoint must
    // therefore check the count first.
    Vector3f p(5.0f, 5.0f, 5.0f);
    geometry->getRepresentativePosition(p);
    expectPoint(p, 0.0f, 0.0f, 0.0f);
    p = Vector3f(5.0f, 5.0f, 5.0f);
    geometry->getPoint(p, 0);
    expectPoint(p, 5.0f, 5.0f, 5.0f);
    EXPECT_EQ(geometry->getGeometryType(), 2u);
    EXPECT_EQ(line->getFeatureId(), -1);
    EXPECT_FLOAT_EQ(line->getExtrusion(), 0.0f);
    EXPECT_FLOAT_EQ(line->getLineWidth(), 10.0f);
    s.scope.set("SPOTFINDER/POSITION_LINE_WIDTH", "4.5");
    EXPECT_FLOAT_EQ(line->getLineWidth(), 4.5f);
    EXPECT_DOUBLE_EQ(geometry->offset(), 0.0);
}

TEST(SpotLayer, LineListsItsPositionsInAppendOrder)
{
    SpotLayer s;
    SHPObjectSpotDataPort* first = s.addPosition(11.5f, 47.2f, 1800.0f);
    SHPObjectSpotDataPort* second = s.addPosition(11.6f, 47.3f, 1900.0f);
    SHPLineSpotDataPort* line = s.addLine();
    line->setName(L"Tag 1");
    line->setColor(shp::RGBA(1, 1, 0, 1), 0);
    // As with positions, the selected colour cannot be set and stays magenta.
    line->setColor(shp::RGBA(0, 1, 0, 1), 1);
    EXPECT_EQ(line->getName(), L"Tag 1");
    expectColor(line->getColor(0), 1, 1, 0, 1);
    expectColor(line->getColor(1), 1, 0, 1, 1);
    SHPLineSpotGeometryPort* geometry = line->linePort();
    // Read after the name and colours are set, so the differences below count only the geometry
    // calls.
    const std::uint32_t changes = line->getChangeCounter(0);
    // Brings the layer to a clean state first; otherwise the dirty flag checked after the appends
    // would prove nothing.
    s.layer.rebuildBounds();
    ASSERT_FALSE(s.layer.boundsDirty());
    // Appended against the order of creation, so vertex 0 must be the second position. The
    // representative position is that vertex too.
    geometry->append(second->pointPort());
    geometry->append(first->pointPort());
    EXPECT_EQ(line->getChangeCounter(0), changes + 2) << "each append is a geometry change";
    EXPECT_TRUE(s.layer.boundsDirty()) << "and marks the layer changed";
    ASSERT_EQ(geometry->getNumPoints(), 2);
    Vector3f p;
    geometry->getPoint(p, 0);
    expectPoint(p, 47.3f, 11.6f, 1900.0f);
    geometry->getPoint(p, 1);
    expectPoint(p, 47.2f, 11.5f, 1800.0f);
    geometry->getRepresentativePosition(p);
    expectPoint(p, 47.3f, 11.6f, 1900.0f);
    geometry->clear();
    EXPECT_EQ(geometry->getNumPoints(), 0);
    // Clearing counts as one change although two positions go: two appends and one clear make 3.
    EXPECT_EQ(line->getChangeCounter(0), changes + 3);
}

} // namespace
