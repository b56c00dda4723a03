// The display texts of attribute values and the sorting characters of the
// layer tree, read from the content mapping file; the default tooltip
// provider the shape widget registers.

#include "shapelib/SHPFieldContentMappingQt.h"

#include "config/INIFile.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPWidget.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPToolTip.h"
#include "shapelib/SHPTooltipDefaultProvider.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <fstream>
#include <memory>
#include <string>

namespace {

// The sorting characters and the installed mapping are static state shared by the whole process.
// The fixture clears them around each test, so that a test sees only what it loaded itself,
// whatever ran before it.
class ContentMapping : public testing::Test {
protected:
    // Loading appends to the sorting characters instead of replacing them, so pairs left by an
    // earlier test would upset the exact counts below.
    ContentMapping() { shp::SHPListItem::setSortCharacterMap({}); }
    ~ContentMapping() override
    {
        shp::SHPListItem::setSortCharacterMap({});
        // Without an instance, names are shown unchanged again, so a mapping installed by one test
        // can't translate the names read in the next.
        shp::SHPFieldContentMapping::setInstance(nullptr);
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before a caller loads it. Binary mode keeps the UTF-8 bytes
        // and line ends as given. Writing the same name again replaces the earlier content.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Removes its files when the fixture is destroyed; paths returned by write() are valid only
    // within the test.
    QTemporaryDir dir;
};

TEST_F(ContentMapping, KeysCompareExactlyAndAMissingKeyMapsToItself)
{
    shp::SHPFieldContentMapping mapping;
    mapping.add(L"SL_1", L"Sessellift Nord");
    // The empty string is a key like any other: once it has an entry, map(L"") gives that text
    // instead of the key itself.
    mapping.add(L"", L"(ohne Namen)");
    EXPECT_EQ(mapping.map(L"SL_1"), L"Sessellift Nord");
    // Neither case nor a trailing space is forgiven: each of these keys has no entry and comes
    // back as it was passed.
    EXPECT_EQ(mapping.map(L"sl_1"), L"sl_1");
    EXPECT_EQ(mapping.map(L"SL_1 "), L"SL_1 ");
    EXPECT_EQ(mapping.map(L"Almhütte"), L"Almhütte");
    EXPECT_EQ(mapping.map(L""), L"(ohne Namen)");
    // The base class reads no file.
    EXPECT_FALSE(mapping.load(write("m.xml", "<root/>")));
}

TEST_F(ContentMapping, ANameReadBeforeAnyMappingIsInstalledIsShownUnchanged)
{
    shp::SHPFieldContentMapping::setInstance(nullptr);
    // The static lookup must cope with no instance at all, giving back the key.
    EXPECT_EQ(shp::SHPFieldContentMapping::mapped(L"SL_1"), L"SL_1");
    shapetest::MemoryLayer layer(wkbPoint, { { "NAME", OFTString } });
    layer.add(new OGRPoint(600000.0, 5200000.0), { { "NAME", "SL_1" } });
    shp::SHPShapefile file;
    ASSERT_TRUE(layer.openIn(file));
    shp::SHPObject* object = shapetest::firstObject(file);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->dataPort()->getName(), L"SL_1");

    auto mapping = std::make_unique<shp::SHPFieldContentMappingQt>();
    ASSERT_TRUE(mapping->load(write("m.xml", "<root><mapping from=\"SL_1\" to=\"Sessellift Nord\"/></root>")));
    // Ownership moves to the static instance and the local pointer is null afterwards, which is
    // why the file is loaded first.
    shp::SHPFieldContentMapping::setInstance(std::move(mapping));
    // The object is not read again between the two calls, so a name kept from the first call would
    // fail here: the mapping has to take effect on names already read.
    EXPECT_EQ(object->dataPort()->getName(), L"Sessellift Nord");
}

TEST_F(ContentMapping, TheFileFillsTheMapTheLaterEntryWinsAndEntriesAnywhereBelowRootCount)
{
    shp::SHPFieldContentMappingQt mapping;
    // The literal is split before the "d" of "Süd" because a hex escape takes in every hex digit
    // that follows, and "d" is one. "Hütte" needs no split, as "t" is not.
    ASSERT_TRUE(mapping.load(write("m.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<root>\n"
        "  <mapping from=\"SL_1\" to=\"Sessellift Nord\"/>\n"
        "  <mapping from=\"SL_1\" to=\"Sessellift S\xc3\xbc" "d\"/>\n"
        "  <gruppe><mapping from=\"H_7\" to=\"H\xc3\xbctte am Grat\"/></gruppe>\n"
        "  <mapping to=\"ohne Herkunft\"/>\n"
        "</root>\n")));
    EXPECT_EQ(mapping.map(L"SL_1"), L"Sessellift S\u00fcd");
    EXPECT_EQ(mapping.map(L"H_7"), L"H\u00fctte am Grat");
    // An entry without "from" is kept under the empty key.
    EXPECT_EQ(mapping.map(L""), L"ohne Herkunft");
    // Four entries give three keys: SL_1 (given twice), H_7 and the empty one.
    EXPECT_EQ(mapping.size(), 3u);
}

TEST_F(ContentMapping, SortingEntriesAppendPairsAndSortOetztalAmongTheANames)
{
    shp::SHPFieldContentMappingQt mapping;
    // The bytes are the UTF-8 form of "ÄÖÜ". Each character of "from" becomes a pair of its own
    // with the "to" character, so this single entry yields three pairs.
    const std::string path
        = write("s.xml", "<root><sortingmapping from=\"\xc3\x84\xc3\x96\xc3\x9c\" to=\"A\"/></root>");
    ASSERT_TRUE(mapping.load(path));
    const auto& pairs = shp::SHPListItem::sortCharacters();
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0], std::make_pair(QChar(0xc4), QChar('A')));
    EXPECT_EQ(pairs[1], std::make_pair(QChar(0xd6), QChar('A')));
    EXPECT_EQ(pairs[2], std::make_pair(QChar(0xdc), QChar('A')));

    // Loading again appends the pairs twice; the order stays the same.
    ASSERT_TRUE(mapping.load(path));
    EXPECT_EQ(shp::SHPListItem::sortCharacters().size(), 6u);

    // Qt needs the application object before any widget is made.
    testsupport::qtApplication();
    QTreeWidget tree;
    for (const char* name : { "Bergsee", "Almhütte", "Ötztal", "Zugspitze" })
        new shp::SHPListItem(&tree, QString::fromUtf8(name), shp::SHPListItem::GroupType);
    // With Ö counted as A, "Ötztal" sorts like "Atztal": after "Almhütte", since l comes before t,
    // and before "Bergsee". The items are added with "Bergsee" first, so the expected order can't
    // come from insertion.
    tree.sortItems(0, Qt::AscendingOrder);
    QStringList order;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        order << tree.topLevelItem(i)->text(0);
    EXPECT_EQ(order.join(','), QString::fromUtf8("Almhütte,Ötztal,Bergsee,Zugspitze"));
}

TEST_F(ContentMapping, AnInvalidSortingEntryIsReportedAndUsedAsFarAsItGoes)
{
    shp::SHPFieldContentMappingQt mapping;
    testsupport::CapturedLog log(50);
    // Faulty entries don't make the load fail; they are only logged, and the entries after them
    // are still read.
    ASSERT_TRUE(mapping.load(write("s.xml",
        "<root><sortingmapping from=\"\" to=\"A\"/><sortingmapping from=\"ab\" to=\"\"/>"
        "<sortingmapping from=\"cd\" to=\"XY\"/></root>")));
    const std::string text = log.take();
    // The two spaces enclose the empty "from" value.
    EXPECT_NE(text.find("Invalid character mapping, From.  to: A"), std::string::npos) << text;
    EXPECT_NE(text.find("Invalid character mapping, From. cd to: XY"), std::string::npos) << text;
    // An empty "to" adds nothing; "XY" gives its first character.
    const auto& pairs = shp::SHPListItem::sortCharacters();
    // Only the third entry contributes: "cd" gives one pair for c and one for d. The first has no
    // character to map, the second none to map to.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], std::make_pair(QChar('c'), QChar('X')));
    EXPECT_EQ(pairs[1], std::make_pair(QChar('d'), QChar('X')));
}

TEST_F(ContentMapping, ABadFileLoadsNothingAndSaysWhy)
{
    struct Case {
        const char* what;
        const char* text; // null: no file
        const char* logged;
    } cases[] = {
        { "missing", nullptr, "could not be opened" },
        { "not XML", "root mapping from=a", "no valid XML" },
        { "cut off", "<root><mapping from=\"a\" to=\"b\">", "no valid XML" },
        { "another document element", "<mappings><mapping from=\"a\" to=\"b\"/></mappings>", "instead of root" },
    };
    for (const Case& c : cases) {
        shp::SHPFieldContentMappingQt mapping;
        // Stands for content from before the load; a failed load must leave it in place.
        mapping.add(L"kept", L"as it was");
        // none.xml is never written, so the path lies in an existing directory but leads to no
        // file.
        const std::string path = c.text ? write("bad.xml", c.text) : dir.filePath("none.xml").toStdString();
        testsupport::CapturedLog log(1);
        EXPECT_FALSE(mapping.load(path)) << c.what;
        const std::string text = log.take();
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(mapping.size(), 1u) << c.what;
        // In the cut off file the entry for "a" is complete before the text breaks off, and in the
        // last case it is well formed under the wrong root. Neither may reach the map, so a file
        // counts as a whole or not at all.
        EXPECT_EQ(mapping.map(L"a"), L"a") << c.what;
        EXPECT_TRUE(shp::SHPListItem::sortCharacters().empty()) << c.what;
    }
}

TEST_F(ContentMapping, TheDefaultProviderAnswersWithPriorityTwoUnlessTheObjectHasNoTooltip)
{
    shapetest::MemoryLayer layer(
        wkbPoint, { { "NAME", OFTString }, { "TOOL_TIP", OFTInteger }, { "TIP_TXT", OFTString } });
    layer.add(new OGRPoint(600000.0, 5200000.0), { { "NAME", "Hütte" }, { "TOOL_TIP", "1" }, { "TIP_TXT", "Offen" } });
    layer.add(new OGRPoint(600100.0, 5200000.0), { { "NAME", "Stadel" }, { "TOOL_TIP", "0" } });
    shp::SHPShapefile file;
    ASSERT_TRUE(layer.openIn(file));
    std::vector<shp::SHPObject*> objects;
    for (const auto& entry : file.objects())
        objects.push_back(entry.second);
    // Without the attribute a line has its name as its tooltip, a point none.
    shapetest::MemoryLayer plain(wkbLineString, { { "NAME", OFTString } });
    plain.add(shapetest::line({ { 600000.0, 5200000.0 }, { 600500.0, 5200300.0 } }), { { "NAME", "Panoramaweg" } });
    plain.add(new OGRPoint(600200.0, 5200000.0), { { "NAME", "Alm" } });
    shp::SHPShapefile plainFile;
    ASSERT_TRUE(plain.openIn(plainFile));
    for (const auto& entry : plainFile.objects())
        objects.push_back(entry.second);
    // The cases below index the objects 0 to 3 in the order they were added, the two of the first
    // layer before the two of the second.
    ASSERT_EQ(objects.size(), 4u);

    shp::SHPTooltipDefaultProvider provider;
    struct Case {
        shp::SHPObject* object;
        bool handled;
        const wchar_t* text;
    } cases[] = {
        { objects[0], true, L"Offen" },
        { objects[1], false, L"" },
        { objects[2], true, L"Panoramaweg" },
        { objects[3], false, L"" },
        { nullptr, false, L"" },
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so the provider has to write the flag
        // itself, also for a null object; a flag left untouched fails.
        bool handled = !c.handled;
        unsigned priority = 0;
        std::wstring text;
        provider.provideTooltip(c.object, 0, handled, priority, text);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(text, c.text);
        // An unhandled request leaves the priority at 0.
        EXPECT_EQ(priority, c.handled ? 2u : 0u);
    }
    // Through the registry, as the view's tooltip asks.
    shp::SHPTooltipRegistry::addProvider(&provider);
    EXPECT_EQ(shp::SHPTooltipRegistry::tooltipText(objects[0], 0), L"Offen");
    EXPECT_EQ(shp::SHPTooltipRegistry::tooltipText(objects[1], 0), L"");
    // The provider lives on this test's stack while the registry is static, so it has to be taken
    // out before the function ends.
    shp::SHPTooltipRegistry::removeProvider(&provider);
}

TEST_F(ContentMapping, TheShapeWidgetInstallsTheMappingOfItsKeyAndRegistersTheDefaultProvider)
{
    testsupport::qtApplication();
    shapetest::MemoryLayer layer(wkbLineString, { { "NAME", OFTString } });
    layer.add(shapetest::line({ { 600000.0, 5200000.0 }, { 600500.0, 5200300.0 } }), { { "NAME", "SL_1" } });
    shp::SHPShapefile file;
    ASSERT_TRUE(layer.openIn(file));
    shp::SHPObject* lift = shapetest::firstObject(file);
    ASSERT_NE(lift, nullptr);

    struct Case {
        const char* what;
        const char* file; // null: no key
        const wchar_t* name;
    } cases[] = {
        { "without the key", nullptr, L"SL_1" },
        { "with a file", "<root><mapping from=\"SL_1\" to=\"Sessellift Nord\"/></root>", L"Sessellift Nord" },
        { "with a broken file", "<root><mapping", L"SL_1" },
    };
    for (const Case& c : cases) {
        // The key stays unset in the first case, which shows that the widget works without it.
        if (c.file)
            INIFile::instance().setString("SHAPE_CONTENT_MAPPING_FILE", write("mapping.xml", c.file));
        {
            // The inner block ends the widget's life before the last check of the loop, which
            // looks at what is left once it is gone.
            shp::SHPWidget widget(nullptr, "shpWidget", Qt::WindowFlags(), false, nullptr, nullptr);
            // A mapping is installed in all three cases, also without a file or with one that
            // fails to load; it is then merely empty. The cast gives null for a missing instance
            // too, so this covers both presence and type.
            EXPECT_NE(dynamic_cast<shp::SHPFieldContentMappingQt*>(shp::SHPFieldContentMapping::instance()), nullptr)
                << c.what;
            // The third case follows one that translated SL_1, so the raw name shows that the new
            // widget replaced the earlier mapping and did not keep it when its own file failed.
            EXPECT_EQ(lift->dataPort()->getName(), c.name) << c.what;
            // The line's tooltip is its name, as the default provider gives it.
            EXPECT_EQ(shp::SHPTooltipRegistry::tooltipText(lift, 0), c.name) << c.what;
        }
        // The settings are shared by the process; a key left behind would reach later tests.
        INIFile::instance().erase("SHAPE_CONTENT_MAPPING_FILE");
        EXPECT_EQ(shp::SHPTooltipRegistry::tooltipText(lift, 0), L"") << c.what << ": the provider goes with the widget";
    }
}

} // namespace
