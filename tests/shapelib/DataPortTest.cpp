// The data ports over OGR features: defaults, attribute fields, colours,
// groups, texts and their encodings.

#include "shapelib/SHPObjectPersistentDataPort.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace shapetest;

namespace {

// A port that stores nothing: the built-in defaults of every getter.
class BarePort : public shp::SHPObjectDefaultDataPort {
public:
    // The port has no geometry, feature or file behind it, so whatever the getters answer in the
    // comparison below comes from the base class alone.
    shp::SHPObjectGeometryPort* getGeometryPort() const override { return nullptr; }
    long getFeatureId() const override { return -1; }
    shp::SHPShapefile* getShapefile() const override { return nullptr; }
};

// One feature of a layer with these fields, opened as a shapefile.
struct OneFeature {
    // Without a geometry of its own, a feature gets a point for wkbPoint25D and a line of two
    // points for any other type. The encoding goes to the shapefile as its third argument; the
    // name test uses 1 for UTF-8 and 0 for one byte a character.
    OneFeature(OGRwkbGeometryType type, const std::vector<Field>& fields,
        const std::vector<std::pair<std::string, std::string>>& values = {}, OGRGeometry* geometry = nullptr,
        std::uint32_t encoding = 0)
        : layer(type, fields)
        , file(false, false, encoding)
    {
        // The cast gives both arms of the conditional one pointer type.
        layer.add(geometry ? geometry : (type == wkbPoint25D ? static_cast<OGRGeometry*>(point(600000, 5200000, 0))
                                                             : line({ { 600000, 5200000 }, { 601000, 5200000 } })),
            values);
        // The feature has to be in the layer before this, because firstObject takes its object
        // from the opened file.
        opened = layer.openIn(file);
        object = firstObject(file);
        // The cast is unchecked and relies on objects of an opened layer having a persistent port.
        // Without an object the port stays null, which a test can assert before using it.
        port = object ? static_cast<shp::SHPObjectPersistentDataPort*>(object->dataPort()) : nullptr;
    }
    // Reads the field straight from the OGR feature, past the port's getters, so a test sees the
    // stored bytes and not the port's reading of them. A field that was never set gives an empty
    // string.
    std::string stored(const char* field) const { return port->feature()->GetFieldAsString(field); }

    // The order matters: members are destroyed in reverse, so the file goes before the layer it
    // was opened from. The object and port below are plain pointers that this struct doesn't
    // delete.
    MemoryLayer layer;
    shp::SHPShapefile file;
    bool opened = false;
    shp::SHPObject* object = nullptr;
    shp::SHPObjectPersistentDataPort* port = nullptr;
};

// Google Test builds a new fixture for each test, so each one has its own IniScope to put settings
// in.
class DataPort : public testing::Test {
protected:
    configtest::IniScope ini;
};

} // namespace

TEST_F(DataPort, FeatureWithoutFieldsActsAsTheDefaultPortButForThreeAnswers)
{
    ini.set("SHAPE_DEFAULT_HTML", "<p>default</p>");
    OneFeature line(wkbLineString, {});
    ASSERT_TRUE(line.port);
    BarePort bare;
    // Both ports are called through the same const interface, so each pair of calls differs only
    // in the override that answers.
    const shp::SHPObjectDataPort& p = *line.port;
    const shp::SHPObjectDataPort& d = bare;
    EXPECT_EQ(p.getLabelAlignment(), d.getLabelAlignment());
    EXPECT_EQ(p.getExtrusion(), d.getExtrusion());
    for (int state = 0; state < 5; ++state)
        EXPECT_EQ(p.getColor(state), d.getColor(state)) << state;
    EXPECT_EQ(p.getFadeOutDistance(), d.getFadeOutDistance());
    EXPECT_EQ(p.getViewDistance(), d.getViewDistance());
    EXPECT_EQ(p.getGroups(), d.getGroups());
    // With neither groups nor a name, only the leading slash of the path is left.
    EXPECT_EQ(p.getPath(), L"/");
    EXPECT_EQ(p.getFont(), "Arial");
    EXPECT_EQ(p.getSize(), 50.0f);
    EXPECT_EQ(p.isPoleLineVisible(), d.isPoleLineVisible());
    EXPECT_EQ(p.getPointSize(), 3.0f);
    EXPECT_EQ(p.getVisualizationType(), 2);
    EXPECT_EQ(p.getLineWidth(), 3.0f);
    // Both flags start false, so the true expected below must have been written by getHtml.
    bool pageDefault = false, bareDefault = false;
    EXPECT_EQ(p.getHtml(0, &pageDefault), d.getHtml(0, &bareDefault));
    EXPECT_TRUE(pageDefault);
    // The second page falls back to the configured text as well, and the flag pointer may be null.
    EXPECT_EQ(p.getHtml(1, nullptr), "<p>default</p>");
    int w = 7, h = 9;
    EXPECT_FALSE(p.getPopupSize(&w, &h));
    EXPECT_EQ(p.getIconHeight(), 100.0);
    EXPECT_EQ(p.getTextScale(), 1.0);
    EXPECT_EQ(p.getFontSize(), 21.0f);
    EXPECT_EQ(p.getTooltipSize(), 12);
    EXPECT_EQ(p.getFlyToDistance(), 500.0f);
    EXPECT_EQ(p.getSpecialRenderMode(), 0);
    EXPECT_EQ(p.getMiId(), -1);
    EXPECT_EQ(p.getIconPosition(), 0.5f);
    EXPECT_EQ(p.getPatternDistance(), 100.0f);
    EXPECT_FALSE(p.hasCamera());
    EXPECT_TRUE(p.isActive());
    // The three differences.
    EXPECT_TRUE(d.hasAttributeField(0));
    EXPECT_FALSE(p.hasAttributeField(0));
    EXPECT_FALSE(p.hasAttributeField(1));
    EXPECT_TRUE(d.isIconShown());
    EXPECT_FALSE(p.isIconShown()) << "no icon for a line by default";
    // The profile depends on the number of points, here the two of the line that OneFeature makes
    // by default.
    EXPECT_TRUE(p.hasHeightProfile()) << "two points";
    OneFeature pointFeature(wkbPoint25D, {});
    EXPECT_TRUE(pointFeature.port->isIconShown());
    EXPECT_FALSE(pointFeature.port->hasHeightProfile()) << "one point";
}

// FONT_SIZE wins, then a stored SIZE, then the built-in 21. The default icon size of 50 is not
// passed on: the feature without fields above answers 50 for the size but 21 for the font.
TEST_F(DataPort, FontSizeFallsBackToTheIconSize)
{
    OneFeature withSize(wkbLineString, { { "SIZE", OFTReal } }, { { "SIZE", "33" } });
    EXPECT_EQ(withSize.port->getFontSize(), 33.0f);
    OneFeature both(wkbLineString, { { "SIZE", OFTReal }, { "FONT_SIZE", OFTReal } },
        { { "SIZE", "33" }, { "FONT_SIZE", "14" } });
    EXPECT_EQ(both.port->getFontSize(), 14.0f);
}

TEST_F(DataPort, HtmlPagesSwapOnlyForTheExactTarget)
{
    ini.set("SHAPE_DEFAULT_HTML", "fallback");
    // For the exact target, page 0 comes from HTML_IMG_A and page 1 from HTML_IMG. One more
    // letter, a trailing blank or an empty target keeps the usual order, so the comparison neither
    // trims nor matches prefixes.
    struct Case {
        const char* target;
        const char* page0;
        const char* page1;
    } cases[] = {
        { "RightHTMLWidget", "alternative", "description" },
        { "RightHTMLWidgetX", "description", "alternative" },
        { "RightHTMLWidget ", "description", "alternative" },
        { "", "description", "alternative" },
    };
    for (const Case& c : cases) {
        OneFeature f(wkbLineString, { { "HTML_TAR", OFTString }, { "HTML_IMG", OFTString }, { "HTML_IMG_A", OFTString } },
            { { "HTML_TAR", c.target }, { "HTML_IMG", "description" }, { "HTML_IMG_A", "alternative" } });
        // Starts true, so that the false expected after the call must come from getHtml.
        bool isDefault = true;
        EXPECT_EQ(f.port->getHtml(0, &isDefault), c.page0) << "'" << c.target << "'";
        EXPECT_FALSE(isDefault);
        EXPECT_EQ(f.port->getHtml(1, &isDefault), c.page1) << "'" << c.target << "'";
    }
    // The field exists but its text is empty, which counts as no page: the configured text is
    // returned and flagged as default.
    OneFeature empty(wkbLineString, { { "HTML_IMG", OFTString } }, { { "HTML_IMG", "" } });
    bool isDefault = false;
    EXPECT_EQ(empty.port->getHtml(0, &isDefault), "fallback");
    EXPECT_TRUE(isDefault);
}

TEST_F(DataPort, GroupLevelsStopAtTheFirstMissingOrEmptyLevel)
{
    // GROUP_L_1 is missing, so reading ends after "Lifts" and never reaches "Chairs". The path
    // joins the groups found and then the name, each after a slash.
    OneFeature gap(wkbLineString, { { "GROUP_L_0", OFTString }, { "GROUP_L_2", OFTString }, { "NAME", OFTString } },
        { { "GROUP_L_0", "Lifts" }, { "GROUP_L_2", "Chairs" }, { "NAME", "Alpha" } });
    EXPECT_EQ(gap.port->getGroups(), std::vector<std::wstring> { L"Lifts" });
    EXPECT_EQ(gap.port->getPath(), L"/Lifts/Alpha");
    OneFeature empty(wkbLineString, { { "GROUP_L_0", OFTString }, { "GROUP_L_1", OFTString } },
        { { "GROUP_L_0", "" }, { "GROUP_L_1", "Later" } });
    EXPECT_TRUE(empty.port->getGroups().empty());
}

TEST_F(DataPort, SetGroupsWritesAtMostSixteenLevelsAndStopsAtAMissingField)
{
    // With 18 fields and 20 names, neither runs out at 16, so the limit seen below is the setter's
    // own.
    std::vector<Field> fields;
    for (int i = 0; i < 18; ++i)
        fields.push_back({ "GROUP_L_" + std::to_string(i), OFTString });
    OneFeature all(wkbLineString, fields);
    std::vector<std::wstring> names;
    for (int i = 0; i < 20; ++i)
        names.push_back(L"g" + std::to_wstring(i));
    const std::uint32_t before = all.port->getChangeCounter(1);
    all.port->setGroups(names);
    EXPECT_EQ(all.stored("GROUP_L_15"), "g15");
    EXPECT_EQ(all.stored("GROUP_L_16"), "");
    EXPECT_EQ(all.port->getGroups().size(), 16u);
    EXPECT_EQ(all.port->getChangeCounter(1), before) << "group levels count nothing";

    // "b" has no GROUP_L_1 to go to. Writing ends there, and "c" doesn't reach GROUP_L_2 although
    // that field exists.
    OneFeature one(wkbLineString, { { "GROUP_L_0", OFTString }, { "GROUP_L_2", OFTString } });
    one.port->setGroups({ L"a", L"b", L"c" });
    EXPECT_EQ(one.stored("GROUP_L_0"), "a");
    EXPECT_EQ(one.stored("GROUP_L_2"), "");
}

TEST_F(DataPort, ColourStackOverridesTheNormalColourOnlyWithAColourField)
{
    const shp::RGBA translucent(0.2f, 0.4f, 0.6f, 0.5f), second(0, 0, 1, 1);
    OneFeature coloured(wkbLineString, { { "COLOR", OFTString } }, { { "COLOR", "#ff0000" } });
    shp::SHPObjectDataPort& p = *coloured.port;
    // Kept in step by hand: the pre-increment after the first push expects exactly one more count.
    std::uint32_t counter = p.getChangeCounter(1);
    p.pushColor(translucent);
    EXPECT_EQ(p.getColor(0), translucent);
    EXPECT_EQ(p.getChangeCounter(1), ++counter);
    p.pushColor(second);
    EXPECT_EQ(p.getColor(0), second);
    p.popColor();
    EXPECT_EQ(p.getColor(0), translucent);
    p.popColor();
    // With the stack empty the stored "#ff0000" shows again, read as opaque red, so pushing never
    // overwrote the field.
    EXPECT_EQ(p.getColor(0), shp::RGBA(1, 0, 0, 1));
    // Read afresh, since the second push and the two pops came after the last check.
    counter = p.getChangeCounter(1);
    p.popColor();
    EXPECT_EQ(p.getChangeCounter(1), counter) << "popping an empty stack changes nothing";

    // Without a COLOR field the pushed colour isn't seen, and state 0 stays at the default white.
    OneFeature plain(wkbLineString, {});
    plain.port->pushColor(translucent);
    EXPECT_EQ(plain.port->getColor(0), shp::RGBA(1, 1, 1, 1));
}

TEST_F(DataPort, SetColorWritesTheStateFieldAndTheHighlightNowhereButCounts)
{
    OneFeature f(wkbLineString, { { "COLOR", OFTString }, { "SEL_COLOR", OFTString }, { "HIG_COLOR", OFTString } },
        { { "HIG_COLOR", "#123456" } });
    const std::uint32_t before = f.port->getChangeCounter(1);
    // Channels are cut off, not rounded: 0.5 * 255 = 127.5 becomes 127, hex 7f. The alpha of 0.3
    // is dropped, as the text holds only red, green and blue.
    f.port->setColor(shp::RGBA(1, 0.5f, 0, 0.3f), 0);
    EXPECT_EQ(f.stored("COLOR"), "#ff7f00");
    // State 2 is the highlight. Its field keeps the old text, yet the call still counts, which
    // makes two with the call before.
    f.port->setColor(shp::RGBA(0, 1, 0, 1), 2);
    EXPECT_EQ(f.stored("HIG_COLOR"), "#123456");
    EXPECT_EQ(f.port->getChangeCounter(1), before + 2);
}

TEST_F(DataPort, PopupSizeNeedsBothValuesPositive)
{
    OneFeature f(wkbLineString, { { "POP_WIDTH", OFTInteger }, { "POP_HEIGHT", OFTInteger } },
        { { "POP_WIDTH", "0" }, { "POP_HEIGHT", "300" } });
    // Negative start values show that a refused size leaves both outputs untouched, even the
    // height, whose field holds a valid 300.
    int w = -5, h = -6;
    EXPECT_FALSE(f.port->getPopupSize(&w, &h));
    EXPECT_EQ(w, -5);
    EXPECT_EQ(h, -6);
    // Set on the feature directly, behind the port's back: the next call sees 400, so the port
    // reads the fields anew and keeps no copy.
    f.port->feature()->SetField("POP_WIDTH", 400);
    EXPECT_TRUE(f.port->getPopupSize(&w, &h));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
}

TEST_F(DataPort, CameraNeedsPositionDirectionAndUp)
{
    std::vector<Field> fields;
    for (const char* n : { "CAM_X", "CAM_Y", "CAM_Z", "CAM_DIRX", "CAM_DIRY", "CAM_DIRZ", "CAM_UPX", "CAM_UPY", "CAM_UPZ" })
        fields.push_back({ n, OFTReal });
    OneFeature f(wkbLineString, fields);
    // Position and direction are set first, leaving the up vector as the one missing part. Its
    // unset fields read as zero.
    f.port->setCameraPosition(Vector3d(4e6, 7e5, 4.7e6));
    f.port->setCameraDirection(Vector3d(0, 1, 0));
    EXPECT_FALSE(f.port->hasCamera()) << "zero up vector";
    // The length is compared with a small tolerance, not with exact zero, so 1e-9 still counts as
    // no vector.
    f.port->setCameraUp(Vector3d(1e-9, 0, 0));
    EXPECT_FALSE(f.port->hasCamera()) << "an up vector of nearly zero length";
    f.port->setCameraUp(Vector3d(0, 0, 1));
    EXPECT_TRUE(f.port->hasCamera());
    EXPECT_EQ(f.port->getCameraPosition(), Vector3d(4e6, 7e5, 4.7e6));
}

TEST_F(DataPort, NamesInUtf8AndInTheEightBitCodePage)
{
    const std::vector<Field> fields { { "NAME", OFTString } };
    OneFeature utf8(wkbLineString, fields, {}, nullptr, 1);
    utf8.port->setName(L"M\u00fcnster \u20ac");
    // The umlaut takes two bytes and the euro sign three. A hex escape swallows every hex digit
    // after it, so these end properly only because "n" and the blank are none.
    EXPECT_EQ(utf8.stored("NAME"), "M\xc3\xbcnster \xe2\x82\xac");
    EXPECT_EQ(utf8.port->getName(), L"M\u00fcnster \u20ac");

    OneFeature latin(wkbLineString, fields, {}, nullptr, 0);
    // The umlaut fits into one byte, while the euro sign and U+0100 do not. The loss is permanent:
    // reading back gives the question marks too.
    latin.port->setName(L"M\u00fcnster \u20ac \u0100bis");
    // One byte a character; what the code page cannot hold is "?", and the
    // text goes on after it.
    EXPECT_EQ(latin.stored("NAME"), "M\xfcnster ? ?bis");
    EXPECT_EQ(latin.port->getName(), L"M\u00fcnster ? ?bis");
}

TEST_F(DataPort, NameGoesThroughTheContentMapping)
{
    auto mapping = std::make_unique<shp::SHPFieldContentMapping>();
    mapping->add(L"SL_1", L"Sessellift Nord");
    // The mapping is global and the file takes ownership of none of it: the pointer is moved into
    // the class, and the local one is empty afterwards.
    shp::SHPFieldContentMapping::setInstance(std::move(mapping));
    OneFeature f(wkbLineString, { { "NAME", OFTString } }, { { "NAME", "SL_1" } });
    EXPECT_EQ(f.port->getName(), L"Sessellift Nord");
    EXPECT_EQ(f.port->getTooltipText(0), L"Sessellift Nord");
    // Removes the global mapping again, so that names in later tests are read as stored.
    shp::SHPFieldContentMapping::setInstance(nullptr);
}

TEST_F(DataPort, FlyToDistanceWithAndWithoutItsFieldKey)
{
    OneFeature f(wkbLineString, { { "FLY_DIST", OFTReal } }, { { "FLY_DIST", "1200" } });
    // Settings are changed after the feature was opened, and each call follows them, so the port
    // looks them up when asked.
    ini.set("FLYTO_DISTANCE", "750");
    EXPECT_EQ(f.port->getFlyToDistance(), 750.0f) << "no FLYTO_DISTANCE_FIELD: the configured distance";
    ini.set("FLYTO_DISTANCE_FIELD", "FLY_DIST");
    EXPECT_EQ(f.port->getFlyToDistance(), 1200.0f);
    // A key that names a field the layer doesn't have falls back to the configured 750, not to the
    // built-in 500.
    ini.set("FLYTO_DISTANCE_FIELD", "MISSING");
    EXPECT_EQ(f.port->getFlyToDistance(), 750.0f);
}

TEST_F(DataPort, FieldMappingTranslatesLogicalNames)
{
    shp::SHPFieldMapping& mapping = shp::SHPFieldMapping::instance();
    mapping.setLanguage("X");
    mapping.setMapping("NAME", "NM");
    // An empty mapping keeps the logical name but still gets the language prefix, giving
    // "X_COLOR". A name with no entry, such as SIZE, gets no prefix either.
    mapping.setMapping("COLOR", "");
    EXPECT_EQ(mapping.fieldName("NAME"), "X_NM");
    EXPECT_EQ(mapping.fieldName("COLOR"), "X_COLOR");
    EXPECT_EQ(mapping.fieldName("SIZE"), "SIZE");
    MemoryLayer layer(wkbLineString, { { "X_NM", OFTString } });
    layer.add(line({ { 600000, 5200000 }, { 600100, 5200000 } }), { { "X_NM", "mapped" } });
    // Made by hand, since OneFeature passes false as the second argument. It is declared after the
    // layer and so destroyed before it.
    shp::SHPShapefile file(false, true, 0);
    ASSERT_TRUE(layer.openIn(file));
    EXPECT_EQ(firstObject(file)->dataPort()->getName(), L"mapped");
    // The instance is shared by the whole process, so the language and names set here have to be
    // taken back for other tests.
    mapping.reset();
}

TEST_F(DataPort, SettersCountOnlyWhatTheyStore)
{
    OneFeature f(wkbLineString, { { "DIST_OUT", OFTReal }, { "DISTANCE", OFTReal } });
    shp::SHPObjectDataPort& p = *f.port;
    // The two counters are separate: of the setters here, fade-out distance and size move counter
    // 1, extrusion moves counter 0.
    const std::uint32_t a = p.getChangeCounter(1), g = p.getChangeCounter(0);
    p.setFadeOutDistance(100);
    p.setFontSize(5); // no field: nothing stored, nothing counted
    p.setViewDistance(900); // stored, never counted
    p.setSize(5); // counted always
    // One count from setFadeOutDistance and one from setSize, although the layer has no SIZE
    // field.
    EXPECT_EQ(p.getChangeCounter(1), a + 2);
    EXPECT_EQ(p.getViewDistance(), 900.0f);
    p.setExtrusion(10);
    EXPECT_EQ(p.getChangeCounter(0), g + 1);
}
