// The search-result layer: objects over imported items, found by local id,
// with the attributes the ports read from and write to the items, and the
// geometry handed out as (latitude, longitude, height).

#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/SHPGeoRssFile.h"
#include "terrain/search/SHPObjectGeoRSSDataPort.h"

#include <gtest/gtest.h>

#include <memory>

using namespace GeoDataImport;

namespace {

// The tests build items by hand, let the layer make an object over each and then read or change
// the item through the object's data port and geometry port. The ports work on the item itself, so
// a write through a port shows in the item's fields. The layer gets bare pointers and the test
// keeps the items; they are declared before the layer and so outlive it. Changes are followed
// through two counters, 0 for geometry and 1 for appearance.
std::unique_ptr<PointOfInterest> pointItem(const char* title, const char* localId = "")
{
    auto item = std::make_unique<PointOfInterest>();
    item->title = title;
    item->localId = localId;
    item->latitude = 47.25f;
    item->longitude = 11.4f;
    item->height = 1200.0f;
    item->type = Point;
    return item;
}

// The line is copied from a point and so takes over its title, position and height. The type is
// copied too and has to be set to Line afterwards, since the layer chooses the geometry by it.
// Without vertices the copied position is all the line has.
std::unique_ptr<LineString> lineItem(const char* localId, bool withVertices)
{
    std::unique_ptr<PointOfInterest> point = pointItem("Tour", localId);
    auto line = std::make_unique<LineString>(*point);
    line->type = Line;
    if (withVertices) {
        line->addVertex(47.0f, 11.0f);
        line->addVertex(47.4f, 11.6f);
    }
    return line;
}

// The feature id is read through the concrete port class. The cast result is used unchecked, so
// the object must come from an SHPGeoRssFile.
const SHPObjectGeoRSSDataPort& portOf(const shp::SHPObject* object)
{
    return *dynamic_cast<const SHPObjectGeoRSSDataPort*>(object->dataPort());
}

TEST(SearchLayer, LocalIdIndexKeepsTheLastAndForgetsOnRemoval)
{
    // Both items share one local id on purpose; the layer keeps both objects while the index has
    // room for one of them.
    std::unique_ptr<LineString> first = lineItem("T-1", true), second = lineItem("T-1", false);
    SHPGeoRssFile layer(nullptr);
    shp::SHPObject* a = layer.createObject(first.get());
    shp::SHPObject* b = layer.createObject(second.get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(layer.objectCount(), 2u);
    EXPECT_EQ(layer.findObject(std::string("T-1")), b) << "the index keeps the object added last";
    EXPECT_EQ(layer.findObject(std::string("T-2")), nullptr);

    // The index points at b here, yet removing a clears the entry for their shared id. Object b
    // stays in the layer, counted but no longer found by its id.
    layer.removeObject(a); // either object removes the entry
    EXPECT_EQ(layer.findObject(std::string("T-1")), nullptr);
    EXPECT_EQ(layer.objectCount(), 1u);
    delete a; // a removed object is the remover's
}

TEST(SearchLayer, PointsPassThroughUnchanged)
{
    std::unique_ptr<PointOfInterest> item = pointItem("Alm");
    SHPGeoRssFile layer(nullptr);
    // With this scale applied, the height of 1200 would come out as 12000 below.
    layer.setHeightScale(10.0);
    const shp::SHPObject* object = layer.createObject(item.get());
    const shp::SHPObjectGeometryPort* geometry = object->dataPort()->getGeometryPort();
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->getGeometryType(), 0x80000001u);
    EXPECT_EQ(geometry->getNumPoints(), 1);
    Vector3f p;
    // A point item has a single position, and index 5 gives it just like index 0.
    geometry->getPoint(p, 5);
    EXPECT_FLOAT_EQ(p.x, 47.25f);
    EXPECT_FLOAT_EQ(p.y, 11.4f);
    Vector3d g;
    geometry->getGeodeticPoint(g, 0);
    // The item stores floats, and 11.4 as a float is not the double 11.4, hence the tolerance.
    EXPECT_NEAR(g.x, 47.25, 1e-5) << "latitude, longitude, height, without height scaling";
    EXPECT_NEAR(g.y, 11.4, 1e-5);
    EXPECT_NEAR(g.z, 1200.0, 1e-3);
    Vector3f r;
    geometry->getRepresentativePosition(r);
    EXPECT_FLOAT_EQ(r.z, 1200.0f);
}

TEST(SearchLayer, LineVerticesAndRepresentativePosition)
{
    std::unique_ptr<LineString> item = lineItem("T-3", true), bare = lineItem("T-4", false);
    SHPGeoRssFile layer(nullptr);
    shp::SHPObject* object = layer.createObject(item.get());
    shp::SHPObjectGeometryPort* geometry = object->dataPort()->getGeometryPort();
    EXPECT_EQ(geometry->getGeometryType(), 0x80000002u);
    ASSERT_EQ(geometry->getNumPoints(), 2);
    Vector3f v;
    geometry->getPoint(v, 1);
    EXPECT_FLOAT_EQ(v.x, 47.4f);
    EXPECT_FLOAT_EQ(v.y, 11.6f);
    Vector3f centre;
    geometry->getRepresentativePosition(centre);
    // The expected centre lies halfway between the two vertices: (47.0 + 47.4) / 2 = 47.2 and
    // (11.0 + 11.6) / 2 = 11.3.
    EXPECT_FLOAT_EQ(centre.x, 47.2f);
    EXPECT_FLOAT_EQ(centre.y, 11.3f);

    // A point taken in as (latitude, longitude, height) is a geometry change.
    const std::uint32_t before = object->dataPort()->getChangeCounter(0);
    geometry->addPoint(Vector3f(47.8f, 11.0f, 5.0f));
    // The counter is compared with its value before the call, so the test does not depend on what
    // creating the object counted.
    EXPECT_EQ(object->dataPort()->getChangeCounter(0), before + 1);
    EXPECT_FLOAT_EQ(item->vertices.back().longitude, 11.0f);
    EXPECT_FLOAT_EQ(item->vertices.back().latitude, 47.8f);
    geometry->getRepresentativePosition(centre);
    // The position was already asked for once above, so a value kept from then would still be
    // 47.2. With 47.8 added, the middle of the latitudes moves to 47.4.
    EXPECT_FLOAT_EQ(centre.x, 47.4f) << "recomputed after the change";

    // A line without vertices stands at the item's own position.
    const shp::SHPObjectGeometryPort* empty = layer.createObject(bare.get())->dataPort()->getGeometryPort();
    EXPECT_EQ(empty->getNumPoints(), 0);
    empty->getRepresentativePosition(centre);
    EXPECT_FLOAT_EQ(centre.x, 47.25f);
    EXPECT_FLOAT_EQ(centre.y, 11.4f);
    EXPECT_FLOAT_EQ(centre.z, 1200.0f);
}

TEST(SearchLayer, PortReadsAndWritesTheItem)
{
    std::unique_ptr<PointOfInterest> item = pointItem(",Obere Alm, Pellnau");
    item->group = { L"Tourismus", L"Huetten" };
    item->descriptionPage = "/tmp/alm.html";
    SHPGeoRssFile layer(nullptr);
    shp::SHPObject* object = layer.createObject(item.get());
    shp::SHPObjectDataPort* port = object->dataPort();

    EXPECT_EQ(port->getName(), L"Obere Alm") << "the first non-empty piece before a comma";
    // The path is made of the item's groups and the shortened name, each with a slash in front,
    // not of the full title.
    EXPECT_EQ(port->getPath(), L"/Tourismus/Huetten/Obere Alm");
    EXPECT_EQ(port->getTooltipText(0), L"Obere Alm");
    // The flag starts as true so that the false below must have been written by the call.
    bool isDefault = true;
    EXPECT_EQ(port->getHtml(0, &isDefault), "/tmp/alm.html");
    EXPECT_FALSE(isDefault);
    EXPECT_EQ(port->getShapefile(), &layer);

    // The feed left the selected colour at zero: opaque magenta.
    EXPECT_EQ(port->getColor(1), shp::RGBA(1, 0, 1, 1));
    // Asking for the colour also stores the replacement in the item, so this getter changes its
    // data.
    EXPECT_FLOAT_EQ(item->selectedColor[0], 1.0f);
    EXPECT_FLOAT_EQ(item->selectedColor[3], 1.0f);

    const std::uint32_t appearance = port->getChangeCounter(1);
    port->setSize(7.9f);
    // The item holds the size as a whole number and the fraction is cut off: 7.9 becomes 7, not 8,
    // and reading it back gives 7 as well.
    EXPECT_EQ(item->size, 7);
    EXPECT_FLOAT_EQ(port->getSize(), 7.0f);
    port->setColor(shp::RGBA(0, 1, 0, 1), 0);
    EXPECT_FLOAT_EQ(item->color[1], 1.0f);
    port->setColor(shp::RGBA(0.2f, 0.2f, 0.2f, 1), 2);
    // The three counted changes are setSize and the two setColor calls.
    EXPECT_EQ(port->getChangeCounter(1), appearance + 3) << "state 2 stores nothing but counts";
    // The colour for state 2 is worked out from the green stored for state 0; the grey passed in
    // above has no effect on it.
    EXPECT_EQ(port->getColor(2), shp::contrastColor(shp::RGBA(0, 1, 0, 1)));
    port->setItemIcon("alm.jpg");
    EXPECT_EQ(item->enclosureUrl, "alm.jpg");
    port->setIcon("huette.png");
    // The fourth change comes from setItemIcon, which writes the picture's address; setIcon after
    // it leaves the counter alone.
    EXPECT_EQ(port->getChangeCounter(1), appearance + 4) << "the icon is no appearance change";
    EXPECT_EQ(port->getIcon(), "huette.png");
    EXPECT_DOUBLE_EQ(port->getIconHeight(), 100.0);
    port->setTextScale(1.25);
    EXPECT_DOUBLE_EQ(port->getTextScale(), 1.25);
}

TEST(SearchLayer, TooltipsAndFeatureIds)
{
    std::unique_ptr<PointOfInterest> withIcon = pointItem("Alm"), withoutIcon = pointItem("Stadel");
    withIcon->icon = "huette.png";
    // The line gets an icon too, so its missing tooltip must come from its being a line.
    std::unique_ptr<LineString> line = lineItem("T-5", true);
    line->icon = "tour.png";
    // No type is set on this item, which is what makes its geometry unknown to the layer.
    auto unknown = std::make_unique<PointOfInterest>();
    SHPGeoRssFile layer(nullptr);
    const shp::SHPObject* a = layer.createObject(withIcon.get());
    const shp::SHPObject* b = layer.createObject(withoutIcon.get());
    const shp::SHPObject* c = layer.createObject(line.get());
    EXPECT_TRUE(a->dataPort()->hasTooltip());
    EXPECT_FALSE(b->dataPort()->hasTooltip()) << "a point without icon";
    EXPECT_FALSE(c->dataPort()->hasTooltip()) << "a line never";
    // Ids are handed out one by one in the order of creation; the test compares neighbours because
    // the first id is not fixed here.
    EXPECT_EQ(portOf(b).getFeatureId(), portOf(a).getFeatureId() + 1);
    EXPECT_EQ(layer.createObject(unknown.get()), nullptr) << "an item of unknown geometry makes no object";

    // The layer makes no object for this item, so the port is built directly to show that it copes
    // without a geometry.
    SHPObjectGeoRSSDataPort bare(&layer, unknown.get());
    EXPECT_EQ(bare.getGeometryPort(), nullptr);
    EXPECT_FALSE(bare.hasTooltip());
}

} // namespace
