// The customer service's answer grammar, its ids, the cached record text,
// the shared buffer's allocate, and the two customer layers with their
// objects' ports: coordinates, the id map, tooltips and pages.

#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "terrain-support/SharedByteBuffer.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/customer/CustomerPoiRecord.h"
#include "terrain/search/customer/SHPCustomerFile.h"
#include "terrain/search/customer/SHPObjectCustomerDataPort.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <cstring>
#include <memory>

using namespace customerpoi;

namespace {

// parseRecordLine takes one line of an answer and never fails: a line without a usable field gives
// an empty record.
TEST(CustomerRecordGrammar, LinesBecomeRecords)
{
    struct Case {
        const char* line;
        CustomerPoiRecord expected;
    };
    // A field ends at a semicolon and its value at a second colon, so "Web:host:80" keeps "host"
    // and loses the 80. A part without a colon adds nothing, an empty value still adds its name,
    // the last of two equal names wins, and blanks around names and values stay.
    const Case cases[] = {
        { "Id:7;Name:Rose", { { "Id", "7" }, { "Name", "Rose" } } },
        { "Web:host:80", { { "Web", "host" } } },
        { "Name:;Id:3", { { "Name", "" }, { "Id", "3" } } },
        { ";;", {} },
        { "no field here", {} },
        { "Name:a;Name:b", { { "Name", "b" } } },
        { " Id : 7 ", { { " Id ", " 7 " } } },
        { "Geometry:POINT (11.4 47.3);Name:Gasthof", { { "Geometry", "POINT (11.4 47.3)" }, { "Name", "Gasthof" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseRecordLine(QString::fromUtf8(c.line)), c.expected) << c.line;
}

TEST(CustomerRecordGrammar, AnswersKeepLineOrderAndSkipEmptyLines)
{
    QBuffer answer;
    // Of the four lines the empty one is dropped, while ";;" holds no field but still counts as a
    // record, which makes three. The buffer is handed over unopened.
    answer.setData("Id:1;Name:Eins\r\n\nId:2;Name:Zw\xc3\xb6lf\n;;\n");
    const QList<CustomerPoiRecord> records = parseAnswer(answer);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].value("Name"), "Eins") << "the carriage return is no part of the text";
    EXPECT_EQ(records[1].value("Name"), QString::fromUtf8("Zw\xc3\xb6lf")) << "read as UTF-8";
    EXPECT_TRUE(records[2].isEmpty());
}

TEST(CustomerRecordGrammar, TheCachedTextReadsBackAsTheSameRecord)
{
    // The values hold no semicolon or colon, since parseRecordLine would cut them there. The empty
    // Popup has to survive as a field of its own and must not vanish on the way.
    const CustomerPoiRecord record { { "Id", "12" }, { "Name", QString::fromUtf8("H\xc3\xbctte") },
        { "Geometry", "POINT Z (11.4 47.3 900)" }, { "Popup", "" }, { "Timestamp", "17" } };
    const QByteArray text = recordText(record);
    // "Geometry:" is 9 characters and "POINT Z (11.4" another 13, hence 22. Geometry was given
    // third but sorts before Id, Name, Popup and Timestamp.
    EXPECT_EQ(text.left(22), QByteArray("Geometry:POINT Z (11.4")) << "fields in name order";
    // parseAnswer starts a new record at each line break, so a break inside the text would tear
    // one record into two.
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_EQ(parseRecordLine(QString::fromUtf8(text)), record);
}

TEST(CustomerRecordGrammar, IdsAreReadAsNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        qint32 id;
    };
    // Leading zeros and a sign are accepted, trailing letters are not. 4294967296 is 2 to the
    // power of 32: cut down to 32 bits it would pass as 0, so the range has to be checked and not
    // only the digits.
    const Case cases[] = { { "12", true, 12 }, { "012", true, 12 }, { "+12", true, 12 }, { "-3", true, -3 },
        { "", false, 0 }, { "abc", false, 0 }, { "12x", false, 0 }, { "4294967296", false, 0 } };
    for (const Case& c : cases) {
        // Starting at -1 shows that poiId also writes on failure: the refused texts must leave 0
        // here, not the old value.
        qint32 id = -1;
        EXPECT_EQ(poiId(QString::fromLatin1(c.text), id), c.ok) << c.text;
        EXPECT_EQ(id, c.id) << c.text;
    }
}

TEST(CustomerRecordCache, AllocateKeepsTheBlockAndDetachesASharedOne)
{
    SharedByteBufferRef empty;
    empty.allocate(0);
    EXPECT_EQ(empty.size(), 0u);

    SharedByteBufferRef buffer;
    // The first request fixes the capacity at 100. The later one for 10 bytes fits into it, so
    // only the size changes and pointers into the block stay valid.
    buffer.allocate(100);
    const std::uint8_t* block = buffer.data();
    buffer.allocate(10);
    EXPECT_EQ(buffer.size(), 10u);
    EXPECT_EQ(buffer.capacity(), 100u) << "the capacity never shrinks";
    EXPECT_EQ(buffer.data(), block);

    std::memset(buffer.data(), 'a', 10);
    // Copying the handle shares the storage. From here even an allocate of the unchanged size must
    // move buffer to a block of its own, because writing through it would otherwise alter what
    // other sees.
    SharedByteBufferRef other = buffer;
    testsupport::CapturedLog log(1);
    buffer.allocate(10);
    const std::string lines = log.take();
    EXPECT_NE(lines.find("allocate with multiple users!"), std::string::npos) << lines;
    EXPECT_NE(buffer.data(), other.data()) << "the handle left the shared storage";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(other.data()), 10), std::string(10, 'a'));
}

// Objects over customer ports, made as the service makes them.
class CustomerLayers : public ::testing::Test {
protected:
    void SetUp() override { testsupport::qtApplication(); }
    void TearDown() override
    {
        // Gives back the reference that make() took on each definition. The layers are locals of
        // the test bodies and are already gone when this runs.
        for (OGRFeatureDefn* definition : m_definitions)
            definition->Release();
    }

    // Builds geometry, definition, feature, port and object in that order, as each needs the one
    // before. On return the object is registered in the layer under its id, and a second call with
    // the same id takes over the entry in the id map.
    shp::SHPObject* make(SHPCustomerFile& layer, std::int32_t id, const char* wkt, const std::string& icon = "",
        const std::string& hover = "")
    {
        OGRGeometry* geometry = nullptr;
        EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE) << wkt;
        auto* definition = new OGRFeatureDefn();
        // A new definition starts with no references. This one belongs to the fixture and keeps
        // the definition alive until TearDown, whatever happens to the feature.
        definition->Reference();
        definition->SetGeomType(geometry->getGeometryType());
        m_definitions.push_back(definition);
        OGRFeature* feature = OGRFeature::CreateFeature(definition);
        // The feature takes ownership of the geometry here, so it must not be freed separately.
        feature->SetGeometryDirectly(geometry);
        auto item = std::make_unique<GeoDataImport::MapItem>();
        item->setTitle("POI " + std::to_string(id));
        auto port = std::make_unique<SHPObjectCustomerDataPort>(&layer, std::move(item), id, feature);
        port->setIcon(icon);
        port->setHoverImage(hover);
        // The port is only lent while the object is created. Ownership moves with takePort
        // afterwards, so the pointer stays valid throughout.
        shp::SHPObject* object = shp::createShapeObject(&layer, feature, port.get());
        EXPECT_NE(object, nullptr) << wkt;
        object->takePort(std::move(port));
        return object;
    }
    // Only for objects whose port is a SHPObjectCustomerDataPort, as make() gives them: the result
    // of the cast is dereferenced unchecked.
    static SHPObjectCustomerDataPort& port(shp::SHPObject* object)
    {
        return *dynamic_cast<SHPObjectCustomerDataPort*>(object->dataPort());
    }

    std::vector<OGRFeatureDefn*> m_definitions;
};

TEST_F(CustomerLayers, PointsAreHandedOnAsLatitudeLongitudeHeight)
{
    SHPCustomerFile layer(nullptr);
    // Input is x = longitude 11.5 and y = latitude 47.2, so the first two values change places and
    // the height passes through.
    const Vector3d g = layer.toWGS84(Vector3d(11.5, 47.2, 900.0));
    EXPECT_DOUBLE_EQ(g.x, 47.2);
    EXPECT_DOUBLE_EQ(g.y, 11.5);
    EXPECT_DOUBLE_EQ(g.z, 900.0);
    const Vector3f scaled = layer.scalePoint(Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(scaled.z, 3.0f) << "no height scale";
    ASSERT_NE(layer.getSpatialReference(), nullptr);
    EXPECT_TRUE(layer.getSpatialReference()->IsGeographic());
}

TEST_F(CustomerLayers, RemoveAllObjectsGoesInTextOrderAndKeepsTheObjects)
{
    SHPCustomerFile layer(nullptr);
    shp::SHPObject* nine = make(layer, 9, "POINT (11.4 47.3)");
    shp::SHPObject* ten = make(layer, 10, "POINT (11.5 47.3)");
    EXPECT_EQ(layer.objectById("9"), nine);
    EXPECT_EQ(layer.objectById("11"), nullptr);
    EXPECT_EQ(layer.idMap().size(), 2u) << "a lookup adds no entry";
    // The ids are compared as texts: "10" comes before "9" because '1' sorts before '9'.
    EXPECT_EQ(layer.removeAllObjects(), (std::vector<std::string> { "10", "9" }));
    EXPECT_EQ(layer.objectCount(), 0u);
    EXPECT_EQ(port(ten).idText(), "10") << "the removed objects are still alive";
    layer.addObject(ten);
    EXPECT_EQ(layer.objectById("10"), ten) << "a removed object can come back";
}

TEST_F(CustomerLayers, RemovingOneOfTwoObjectsOfAnIdKeepsTheOthersEntry)
{
    SHPCustomerFile layer(nullptr);
    shp::SHPObject* first = make(layer, 5, "POINT (11.4 47.3)");
    shp::SHPObject* second = make(layer, 5, "POINT (11.5 47.3)");
    EXPECT_EQ(layer.objectById("5"), second);
    // The map entry for "5" already points to second. Erasing it by id alone would make second
    // impossible to find though it is still in the layer.
    layer.removeObject(first);
    EXPECT_EQ(layer.objectById("5"), second);
    EXPECT_EQ(layer.objectCount(), 1u);
    layer.removeObject(second);
    EXPECT_EQ(layer.objectById("5"), nullptr);
}

TEST_F(CustomerLayers, TooltipsAndPages)
{
    SHPCustomerFile points(nullptr);
    SHPCustomerFile lines(nullptr);
    struct Case {
        SHPCustomerFile* layer;
        const char* wkt;
        const char* icon;
        const char* hover;
        bool tooltip;
    };
    // A point needs an icon to have a tooltip, a line does not. A hover image switches the tooltip
    // off for both.
    const Case cases[] = {
        { &points, "POINT (11.4 47.3)", "a.png", "", true },
        { &points, "POINT (11.4 47.3)", "", "", false },
        { &points, "POINT (11.4 47.3)", "a.png", "card.jpg", false },
        { &lines, "MULTILINESTRING ((11.4 47.3,11.5 47.4))", "", "", true },
        { &lines, "MULTILINESTRING ((11.4 47.3,11.5 47.4))", "a.png", "", true },
        { &lines, "MULTILINESTRING ((11.4 47.3,11.5 47.4))", "", "card.jpg", false },
    };
    std::int32_t id = 1;
    for (const Case& c : cases) {
        shp::SHPObject* object = make(*c.layer, id++, c.wkt, c.icon, c.hover);
        EXPECT_EQ(object->dataPort()->hasTooltip(), c.tooltip) << c.wkt << " icon " << c.icon << " hover " << c.hover;
        // id was already counted up in the call to make(), so the first object has id 1 and title
        // "POI 1" while id is 2 here.
        EXPECT_EQ(object->dataPort()->getTooltipText(0), L"POI " + std::to_wstring(id - 1));
    }
    shp::SHPObject* object = make(points, 99, "POINT (11.4 47.3)");
    bool isDefault = true;
    const std::string plain = object->dataPort()->getHtml(1, &isDefault);
    port(object).setPopup("<p>Angebot</p>");
    // Set back to true so that the false below can only come from getHtml itself, which reports a
    // popup as not the default page.
    isDefault = true;
    EXPECT_EQ(object->dataPort()->getHtml(1, &isDefault), "<p>Angebot</p>");
    EXPECT_FALSE(isDefault);
    port(object).setPopup("");
    EXPECT_EQ(object->dataPort()->getHtml(1, nullptr), plain) << "without popup the persistent port's page";
    EXPECT_EQ(object->dataPort()->getFeatureId(), 99);
    EXPECT_EQ(object->dataPort()->getShapefile(), &points);
}

} // namespace
