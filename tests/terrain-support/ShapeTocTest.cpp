// Shape tables of contents as written by the project's writer, the local
// index/data file pair and the decoding of shape records into OGR features.

#include "terrain-support/LocalShapeDataLoader.h"
#include "terrain-support/TocFile.h"
#include "tests/CapturedLog.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/shapetocwriter/ShapeTocWriter.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using shapetocwriter::ByteWriter;

shptoc::ShapeTemplate poiTemplate()
{
    // Each field tuple holds the OGR type, the width and the precision. The fields are visited in
    // name order, HEIGHT, NAME, RANK, whatever the order of these assignments, and records are
    // laid out in that order.
    shptoc::ShapeTemplate t;
    t.fields["NAME"] = std::make_tuple(std::int32_t(OFTString), 40, 0);
    t.fields["HEIGHT"] = std::make_tuple(std::int32_t(OFTReal), 12, 3);
    t.fields["RANK"] = std::make_tuple(std::int32_t(OFTInteger), 6, 0);
    t.geometryType = std::int32_t(wkbPoint25D);
    return t;
}

// Two trees ("de", "en"), one template, shapes at the root and in groups.
shptoc::TocFile sampleToc()
{
    shptoc::TocFile toc;
    toc.name = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";
    toc.templates[0] = poiTemplate();
    // An empty path puts the shape into the root group of its tree. Shape 2 appears in both trees
    // under different names but with one checksum, so a lookup by name shows which tree answered.
    toc.trees["de"].addPath({}, shptoc::ShapeEntry(1, "Gipfel", 0, 0x11111111u));
    // The escape \xfc is one byte and ends before the t, which is not a hex digit. The path test
    // expects it widened to the single character U+00FC.
    toc.trees["de"].addPath({ "H\xfctten", "Tirol" }, shptoc::ShapeEntry(2, "Alm", 0, 0x22222222u));
    toc.trees["en"].addPath({ "Huts" }, shptoc::ShapeEntry(2, "Alp", 0, 0x22222222u));
    return toc;
}

shptoc::TocFile readToc(const std::string& bytes)
{
    shptoc::TocFile toc;
    std::istringstream in(bytes, std::ios::binary);
    toc.readStream(in);
    return toc;
}

// Turns the outcome of a read into a text that can be compared. A stream that reads without
// complaint gives "no error", and exceptions other than std::runtime_error pass through and fail
// the test.
std::string readError(const std::string& bytes)
{
    try {
        readToc(bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(ShapeToc, WrittenTablesReadBackAsTheyWereBuilt)
{
    const shptoc::TocFile built = sampleToc();
    // The second argument selects the form: true keeps both trees with their names, false writes
    // the single-tree form.
    const shptoc::TocFile two = readToc(shapetocwriter::tocStream(built, true));
    EXPECT_EQ(two.getName(), built.getName());
    ASSERT_EQ(two.trees.size(), 2u);
    EXPECT_TRUE(two.templates.at(0) == poiTemplate());
    EXPECT_EQ(two.trees.at("de").findShapeById(2).name, "Alm");
    EXPECT_EQ(two.getChecksum(2), 0x22222222u); // first tree by name: "de"

    // "TOC1" holds one tree, read back under the empty name.
    const shptoc::TocFile one = readToc(shapetocwriter::tocStream(built, false));
    ASSERT_EQ(one.trees.size(), 1u);
    EXPECT_EQ(one.trees.begin()->first, "");
    // Shape 1 exists only in "de", so finding it shows which of the two trees was written.
    EXPECT_EQ(one.trees.begin()->second.findShapeById(1).name, "Gipfel");

    // The paths are the group names, widened.
    std::vector<std::wstring> paths;
    // A root shape comes with an empty path, hence "1:" without a slash. The expected order also
    // fixes that shapes of a group are visited before those of its sub-groups.
    two.trees.at("de").visitShapes([&](const std::vector<std::wstring>& path, const shptoc::ShapeEntry& entry) {
        std::wstring joined = std::to_wstring(entry.shapeId) + L":";
        for (const std::wstring& name : path)
            joined += L"/" + name;
        paths.push_back(joined);
    });
    EXPECT_EQ(paths, (std::vector<std::wstring> { L"1:", L"2:/H\u00fctten/Tirol" }));
}

TEST(ShapeToc, AddTemplateAnswersTheIdOfAnEqualTemplate)
{
    shptoc::TocFile toc;
    // These four templates get the ids 0 to 3, so the one with geometry type 6 has id 3.
    for (int geometry : { 1, 2, 3, 6 }) {
        shptoc::ShapeTemplate t;
        t.geometryType = geometry;
        toc.addTemplate(t);
    }
    shptoc::ShapeTemplate equal;
    equal.geometryType = 6;
    // Output is captured around the single call, because an equal template must be found silently
    // while a new one prints a message. The messages of the loop above are not part of the check.
    testing::internal::CaptureStdout();
    EXPECT_EQ(toc.addTemplate(equal), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(toc.templates.size(), 4u);

    // Only one added field sets this template apart, so equality has to cover the fields as well
    // as the geometry type. Ids 0 to 3 are taken, and the next one is 4.
    shptoc::ShapeTemplate wider = equal;
    wider.fields["NAME"] = std::make_tuple(std::int32_t(OFTString), 10, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(toc.addTemplate(wider), 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Added a new template...\n");
}

// Counts and string lengths are neither negative nor beyond the bytes left;
// groups do not nest without end. Each such stream fails as a cut-short one
// does, at once.
TEST(ShapeToc, CorruptNumbersFailWithTheReadError)
{
    // Builds the common start of the damaged streams, up to the length of the name. With length 0
    // no name bytes follow, and the caller continues with the template count, the root group's
    // shape count and its sub-group count.
    auto header = [](std::int32_t nameLength) {
        ByteWriter w;
        w.raw("TOC1");
        w.i32(0);
        w.i32(nameLength);
        return w;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // The zero bytes after the bad length keep the stream from simply ending there, so the
    // negative number itself has to be refused.
    cases.push_back({ "negative name length", header(-4).out + std::string(16, '\0') });
    {
        ByteWriter w = header(0);
        w.i32(-1); // templates
        w.out += std::string(16, '\0');
        cases.push_back({ "negative template count", w.out });
    }
    {
        ByteWriter w = header(0);
        w.i32(0);
        // A loop running up to a negative count would just do nothing, and the zero sub-group
        // count after it would then complete a valid table. The count must be checked before it is
        // used.
        w.i32(-7); // shapes of the root group
        w.i32(0);
        cases.push_back({ "negative shape count", w.out });
    }
    {
        ByteWriter w = header(0);
        w.i32(0);
        w.i32(0);
        w.i32(0x7fffffff); // sub-groups
        cases.push_back({ "sub-group count beyond the stream", w.out });
    }
    {
        ByteWriter w = header(0);
        w.i32(1);
        w.i32(0);
        w.i32(1); // one field whose name claims 2 GB
        // Only 20 bytes follow, so the length has to be compared with what is left in the stream
        // instead of being used to size a buffer.
        w.i32(0x7ffffff0);
        w.out += std::string(20, '\0');
        cases.push_back({ "field name beyond the stream", w.out });
    }
    {
        // A chain of 300 nested groups, each with one sub-group.
        ByteWriter w = header(0);
        w.i32(0);
        // Each level has no shapes and one sub-group, whose name follows. The two zeros after the
        // loop close the innermost group, so the stream is complete and only its depth can make it
        // fail.
        for (int i = 0; i < 300; ++i) {
            w.i32(0);
            w.i32(1);
            w.str("g");
        }
        w.i32(0);
        w.i32(0);
        cases.push_back({ "groups nested 300 deep", w.out });
    }
    for (const Case& c : cases)
        EXPECT_EQ(readError(c.bytes), "error reading from stream") << c.what;
}

TEST(ShapeToc, OpeningAFileNamesItInItsErrors)
{
    TempDir dir;
    // One object serves all three opens: the two failures must not keep the last, valid file from
    // loading.
    shptoc::TocFile toc;
    try {
        toc.open(dir.file("missing.toc"));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open file '" + dir.file("missing.toc") + "' for reading");
    }
    // The file exists and opens, but its code is unknown. The error of the stream reader is
    // expected inside a text that adds the path.
    ASSERT_TRUE(shapetocwriter::writeFile(dir.file("other.toc"), "TOCX" + std::string(20, '\0')));
    try {
        toc.open(dir.file("other.toc"));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "File: '" + dir.file("other.toc") + "', error: 'unknown FourCC code in stream'");
    }
    ASSERT_TRUE(shapetocwriter::writeFile(dir.file("good.toc"), shapetocwriter::tocStream(sampleToc(), true)));
    toc.open(dir.file("good.toc"));
    EXPECT_EQ(toc.trees.size(), 2u);
}

// ---- the local index/data pair ----

namespace {

// Gives each test its own directory and loader. Members are destroyed in reverse order, so the
// loader goes before the directory it reads from; keep dir declared first.
class LocalShapes : public testing::Test {
protected:
    // Opens the loader on the given index bytes and data bytes.
    void open(const std::string& index, const std::string& data)
    {
        // A failed ASSERT returns from this helper only, not from the calling test, which would go
        // on with a loader that was not opened.
        ASSERT_TRUE(shapetocwriter::writeFile(dir.file("s.idx"), index));
        ASSERT_TRUE(shapetocwriter::writeFile(dir.file("s.dat"), data));
        loader.open(dir.file("s.idx"), dir.file("s.dat"));
    }
    // Also checks that a failed open leaves the loader closed and its index empty. The temporary
    // directory and the separator after it are cut from the message, so the expected texts can
    // name just "s.idx" or "s.dat".
    std::string openError(const std::string& index, const std::string& data)
    {
        try {
            open(index, data);
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(loader.isOpen());
            EXPECT_TRUE(loader.index().empty());
            std::string what = e.what();
            const std::size_t at = what.find(dir.path());
            return at == std::string::npos ? what : what.substr(0, at) + what.substr(at + dir.path().size() + 1);
        }
        return "no error";
    }
    // Writes the count as given, whatever the number of entries, so that tests can make the two
    // disagree. An entry is id, offset and size. Offsets count from the start of the data file:
    // the entry 5, 4, 3 reads "abc" from "SDATabc", since 4 is the first byte after the code.
    static std::string index(std::int32_t count, const std::vector<std::vector<std::int32_t>>& entries)
    {
        ByteWriter w;
        w.raw("SIDX");
        w.i32(count);
        for (const auto& e : entries)
            for (std::int32_t v : e)
                w.i32(v);
        return w.out;
    }

    TempDir dir;
    shptoc::LocalShapeDataLoader loader;
};

} // namespace

TEST_F(LocalShapes, RecordsReachTheCallbackAtOnce)
{
    const shapetocwriter::ShapeDataFiles files
        = shapetocwriter::shapeDataFiles({ { 3, "third record" }, { 9, "ninth" }, { 12, "" } });
    open(files.index, files.data);
    std::vector<std::pair<shptoc::ShapeIdType, std::string>> delivered;
    loader.setDataCallback([&](shptoc::ShapeIdType id, const std::string& record) { delivered.emplace_back(id, record); });
    // The callback runs before requestShape returns, so the records arrive in the order of the
    // requests, 9, 12, 3, and not in index order.
    loader.requestShape(9);
    loader.requestShape(4); // not in the index: nothing
    loader.requestShape(12); // size 0: an empty record
    loader.requestShape(3);
    EXPECT_EQ(delivered, (std::vector<std::pair<shptoc::ShapeIdType, std::string>> {
                             { 9, "ninth" }, { 12, "" }, { 3, "third record" } }));
    // Reading an unknown id directly throws, while requesting the same id above was silent.
    try {
        loader.readShape(4);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no shape data available for shape 4");
    }
    loader.clear();
    EXPECT_FALSE(loader.isOpen());
    EXPECT_FALSE(loader.hasShape(3));
}

TEST_F(LocalShapes, IndexCountsOfZeroOrLessAndRepeatedIds)
{
    // An entry follows the count in each of these files, but a count of zero or less means that
    // none is read. This is not an error, and the loader stays open.
    for (std::int32_t count : { 0, -1, std::numeric_limits<std::int32_t>::min() }) {
        open(index(count, { { 1, 4, 3 } }), "SDATabc");
        EXPECT_TRUE(loader.index().empty()) << count;
        EXPECT_TRUE(loader.isOpen()) << count;
    }
    // The later entry for an id replaces the earlier one: offset 5 and size 2 give "yz", where the
    // first entry would have given "x".
    open(index(2, { { 5, 4, 1 }, { 5, 5, 2 } }), "SDATxyz");
    ASSERT_EQ(loader.index().size(), 1u);
    EXPECT_EQ(loader.readShape(5), "yz");
}

TEST_F(LocalShapes, BadFilesFailWithTheirTextsAndLeaveTheLoaderCleared)
{
    // A complete index with one entry: 4 bytes of code, 4 of count and 12 of entry. Dropping the
    // last 2 of these 20 bytes cuts through the size field, and "SIDX\x01" ends after one byte of
    // the count.
    const std::string good = index(1, { { 1, 4, 3 } });
    struct Case {
        const char* what;
        std::string index;
        std::string data;
        const char* error;
    } cases[] = {
        { "index FourCC", "SIDY" + good.substr(4), "SDATabc", "invalid FourCC in file: s.idx" },
        { "index without count", "SIDX\x01", "SDATabc", "error reading from file: s.idx" },
        { "index cut short", good.substr(0, good.size() - 2), "SDATabc", "error reading from file: s.idx" },
        { "count beyond the index", index(0x7fffffff, { { 1, 4, 3 } }), "SDATabc", "error reading from file: s.idx" },
        { "data FourCC", good, "SDAXabc", "error reading data file: s.dat" },
        { "data too short for its FourCC", good, "SD", "error reading data file: s.dat" },
    };
    for (const Case& c : cases) {
        open(good, "SDATabc"); // open first: a failed open must clear it
        EXPECT_EQ(openError(c.index, c.data), c.error) << c.what;
    }
    // This message carries the full path, so it is compared directly and not through the helper
    // that shortens paths.
    try {
        loader.open(dir.file("none.idx"), dir.file("s.dat"));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open index file: " + dir.file("none.idx"));
    }
}

// An entry whose offset or size is negative, or whose record reaches past
// the data file, reads nothing (and allocates nothing): requests of it are
// logged and deliver nothing.
TEST_F(LocalShapes, EntriesOutsideTheDataFileAreReadErrors)
{
    // The data file has 7 bytes. Entry 3 would end at 5 + 3 = 8, one byte too far, while entry 5
    // ends exactly at 7 and is valid. For entry 4, offset plus size does not fit a signed 32-bit
    // integer, so a check by a 32-bit sum would overflow.
    open(index(5, { { 1, -4, 2 }, { 2, 4, -1 }, { 3, 5, 3 }, { 4, 4, 0x7fffffff }, { 5, 4, 3 } }), "SDATabc");
    for (shptoc::ShapeIdType id : { 1, 2, 3, 4 }) {
        try {
            loader.readShape(id);
            ADD_FAILURE() << id << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "error reading from data stream") << id;
        }
    }
    int calls = 0;
    loader.setDataCallback([&](shptoc::ShapeIdType, const std::string&) { ++calls; });
    testsupport::CapturedLog log(1);
    loader.requestShape(3);
    EXPECT_NE(log.take().find("error reading from data stream"), std::string::npos);
    EXPECT_EQ(calls, 0);
    // A valid entry must still be readable after the errors: one bad request may not leave the
    // data stream in a failed state.
    EXPECT_EQ(loader.readShape(5), "abc");
}

// ---- records ----

namespace {

// A feature of an in-memory layer of the template, with an empty geometry
// of the template's type.
class TemplateLayer {
public:
    explicit TemplateLayer(const shptoc::ShapeTemplate& t)
    {
        // Drivers have to be registered before the lookup, which otherwise finds no "Memory"
        // driver and returns null.
        GDALAllRegister();
        dataset = GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown, nullptr);
        layer = dataset->CreateLayer("MyLayer", nullptr, OGRwkbGeometryType(t.geometryType), nullptr);
        // CreateField copies the definition, so the temporary list may go away after the loop. The
        // fields must exist before the feature is created, because its values are laid out by the
        // layer's definition at that moment.
        for (const auto& definition : t.fieldDefns())
            layer->CreateField(definition.get(), TRUE);
        feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        // The feature takes ownership of the geometry and frees it. Decoding fills this object, so
        // it has to be present beforehand.
        feature->SetGeometryDirectly(OGRGeometryFactory::createGeometry(OGRwkbGeometryType(t.geometryType)));
    }
    ~TemplateLayer()
    {
        // The feature refers to the definition of its layer, so it goes before the dataset that
        // owns the layer.
        OGRFeature::DestroyFeature(feature);
        GDALClose(dataset);
    }
    // The destructor releases raw pointers, so a copy would release the same feature and dataset a
    // second time.
    TemplateLayer(const TemplateLayer&) = delete;
    TemplateLayer& operator=(const TemplateLayer&) = delete;
    GDALDataset* dataset;
    OGRLayer* layer;
    OGRFeature* feature;
};

// The decoding counterpart of readError: gives the exception text, or "no error" when the record
// was accepted.
std::string decodeError(const shptoc::ShapeTemplate& t, OGRFeature& feature, const std::string& record)
{
    try {
        t.decodeRecord(feature, record);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(ShapeRecords, AttributesAndGeometryAreDecodedIntoTheFeature)
{
    const shptoc::ShapeTemplate t = poiTemplate();
    TemplateLayer layer(t);
    OGRPoint summit(652000.5, 5232000.25, 2345.5);
    // The byte \xe4 on its own is not valid UTF-8. It has to come back unchanged, so neither the
    // writer nor the decoder may convert strings.
    const std::string record = shapetocwriter::shapeRecord(
        t, { { "NAME", std::string("Gipfel \xe4") }, { "HEIGHT", 2345.5 }, { "RANK", std::int32_t(-3) } }, &summit);
    t.decodeRecord(*layer.feature, record);
    EXPECT_STREQ(layer.feature->GetFieldAsString("NAME"), "Gipfel \xe4"); // bytes as stored
    EXPECT_DOUBLE_EQ(layer.feature->GetFieldAsDouble("HEIGHT"), 2345.5);
    EXPECT_EQ(layer.feature->GetFieldAsInteger("RANK"), -3);
    ASSERT_NE(layer.feature->GetGeometryRef(), nullptr);
    EXPECT_TRUE(layer.feature->GetGeometryRef()->Equals(&summit));

    // The template read from a feature is the one it was made with.
    EXPECT_TRUE(shptoc::ShapeTemplate(*layer.feature) == t);
}

TEST(ShapeRecords, AGeometrySizeOfZeroLeavesTheGeometryEmpty)
{
    const shptoc::ShapeTemplate t = poiTemplate();
    TemplateLayer layer(t);
    // Without a geometry the record carries a WKB size of 0, and the decoder leaves the empty
    // point made by TemplateLayer in place. Fields not named here are still written, since the
    // layout comes from the template.
    t.decodeRecord(*layer.feature, shapetocwriter::shapeRecord(t, { { "NAME", std::string("leer") } }, nullptr));
    EXPECT_STREQ(layer.feature->GetFieldAsString("NAME"), "leer");
    ASSERT_NE(layer.feature->GetGeometryRef(), nullptr);
    EXPECT_TRUE(layer.feature->GetGeometryRef()->IsEmpty());

    // WKB for a feature without a geometry.
    layer.feature->SetGeometryDirectly(nullptr);
    OGRPoint p(1, 2, 3);
    // The record is sound, but there is no geometry object to fill. The decoder reports this and
    // does not create one.
    EXPECT_EQ(decodeError(t, *layer.feature, shapetocwriter::shapeRecord(t, {}, &p)),
        "unexpected: feature does not have a geometry");
}

// A bad record is refused as a whole: the feature keeps its values.
TEST(ShapeRecords, BadRecordsAreRefusedAndChangeNothing)
{
    const shptoc::ShapeTemplate t = poiTemplate();
    OGRPoint p(1, 2, 3);
    const std::string good = shapetocwriter::shapeRecord(t, { { "NAME", std::string("x") } }, &p);
    // Field order by name: HEIGHT (8 bytes), NAME (4 + 1), RANK (4), then the WKB size.
    const std::size_t wkbSizeAt = 8 + 5 + 4;
    auto le = [](std::int32_t v) {
        ByteWriter w;
        w.i32(v);
        return w.out;
    };
    // Returns a copy of the good record with four bytes replaced. HEIGHT takes bytes 0 to 7, so
    // the length of NAME is at 8, its one character at 12, RANK at 13 and the WKB size at 17.
    auto withInt = [&](std::size_t at, std::int32_t v) { return std::string(good).replace(at, 4, le(v)); };
    // A valid geometry of the wrong kind: its WKB can be parsed, but the template asks for a
    // point.
    OGRLineString line;
    line.addPoint(0, 0, 0);
    line.addPoint(1, 1, 1);
    // Cases that end early or hold impossible sizes expect the stream error, those with complete
    // but unusable WKB the geometry error. The garbage case passes an explicit length of 5 because
    // its literal contains zero bytes, at which a plain C string would end.
    struct Case {
        const char* what;
        std::string record;
        const char* error;
    } cases[] = {
        { "cut short in the WKB", good.substr(0, good.size() - 1), "error reading from stream" },
        { "cut short in the fields", good.substr(0, 6), "error reading from stream" },
        { "empty", "", "error reading from stream" },
        { "negative string length", withInt(8, -1), "error reading from stream" },
        { "string beyond the record", withInt(8, 0x7fffffff), "error reading from stream" },
        { "negative WKB size", withInt(wkbSizeAt, -29), "error reading from stream" },
        { "WKB size beyond the record", withInt(wkbSizeAt, 1000), "error reading from stream" },
        { "WKB of another type", shapetocwriter::shapeRecord(t, {}, &line), "invalid WKB geometry in shape record" },
        { "garbage WKB", good.substr(0, wkbSizeAt) + le(5) + std::string("\x01\x63\x00\x00\x00", 5),
            "invalid WKB geometry in shape record" },
    };
    for (const Case& c : cases) {
        // A fresh layer for each case keeps a change made by one record from hiding in the next.
        // When only the WKB is bad, the fields before it have already been read correctly, so the
        // decoder must hold them back until the geometry is accepted too.
        TemplateLayer layer(t);
        layer.feature->SetField("NAME", "before");
        EXPECT_EQ(decodeError(t, *layer.feature, c.record), c.error) << c.what;
        EXPECT_STREQ(layer.feature->GetFieldAsString("NAME"), "before") << c.what;
        EXPECT_TRUE(layer.feature->GetGeometryRef()->IsEmpty()) << c.what;
    }

    shptoc::ShapeTemplate dated = t;
    // DAY sorts before the other fields, so it is the first one the decoder meets. The good record
    // has no data for it, yet the error must name the unsupported type.
    dated.fields["DAY"] = std::make_tuple(std::int32_t(OFTDate), 0, 0);
    TemplateLayer layer(dated);
    EXPECT_EQ(decodeError(dated, *layer.feature, good), "cannot handle data type of field 'DAY'");
}

TEST(ShapeRecords, FieldDefinitionsFollowTheTemplate)
{
    shptoc::ShapeTemplate t = poiTemplate();
    // A negative width must not reach OGR. It becomes 0, which OGR takes as no width limit.
    t.fields["NAME"] = std::make_tuple(std::int32_t(OFTString), -5, 0);
    const auto definitions = t.fieldDefns();
    // Stops the test here if the count is wrong, since the checks below index into the list.
    // HEIGHT comes first because the definitions follow the name order of the template's fields.
    ASSERT_EQ(definitions.size(), 3u);
    EXPECT_STREQ(definitions[0]->GetNameRef(), "HEIGHT");
    EXPECT_EQ(definitions[0]->GetType(), OFTReal);
    EXPECT_EQ(definitions[0]->GetWidth(), 12);
    EXPECT_EQ(definitions[0]->GetPrecision(), 3);
    EXPECT_STREQ(definitions[1]->GetNameRef(), "NAME");
    EXPECT_EQ(definitions[1]->GetWidth(), 0);
}
