// Instance lists: LXPC files as a table of cases, the choice of reader by
// name, values that do not convert, and the mesh maker's forest shapefiles
// read back and checked against what GDAL's own ogrinfo reports.
#include "engine/mesh/MeshInstanceList.h"
#include "engine/mesh/MeshInstanceReader.h"
#include "tests/engine/CapturedLog.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makemesh/lib/InstanceLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counts the notifications of a list by code.
struct ListListener {
    // Kept in order of arrival, so a test can compare the whole sequence and notice a notification
    // that is missing, extra or out of turn.
    std::vector<int> codes;
    void onChange(MeshInstanceList*, MeshInstance*, int code) { codes.push_back(code); }
};

void writeText(const std::string& path, const std::string& text)
{
    // Truncating lets the cases reuse one file name without leftovers of a longer text. The stream
    // closes when the function returns, so the file is complete before anything reads it.
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

struct ExpectedInstance {
    std::string mesh, name;
    Vector3d position; // northing, easting, height
    Vector3f scale;
    Vector3f rotation;
};

struct LxpcCase {
    const char* what;
    std::string text;
    std::vector<ExpectedInstance> instances;
    // Zone 32 north is what a read must give when the file names neither, so most rows leave both
    // members out.
    int zone = 32;
    bool south = false;
};

TEST(MeshInstanceList, ReadsLxpcFiles)
{
    const Vector3f unit(1, 1, 1);
    // Files give easting, northing, height while position() holds northing first, so "1 2 3"
    // becomes (2, 1, 3). A number missing from a value counts as 0, which makes a lone scale of 2
    // into (2, 0, 0); only a missing scale key gives (1, 1, 1). Keys sort as text, so "10"
    // precedes "2" because '1' is less than '2'.
    const std::vector<LxpcCase> cases = {
        { "model 10 comes before model 2 (text order)",
            "3DS_MODEL_2 = two.mesh\n3DS_MODEL_NAME_2 = second\n3DS_MODEL_10 = ten.mesh\n3DS_MODEL_NAME_10 = first\n",
            { { "ten.mesh", "first", {}, unit, {} }, { "two.mesh", "second", {}, unit, {} } } },
        { "2A and a group key are no model; the bare key is one",
            "3DS_MODEL_2A = nothing.mesh\n3DS_MODEL_GROUP_0 = g\n3DS_MODEL_ = bare.mesh\n3DS_MODEL_NAME_ = bare\n"
            "3DS_MODEL_POSITION_ = 1 2 3\n",
            { { "bare.mesh", "bare", { 2, 1, 3 }, unit, {} } } },
        { "a position in brackets with semicolons: easting, northing, height",
            "3DS_MODEL_0 = a.mesh\n3DS_MODEL_POSITION_0 = (631000.5; 5178000.25; 1200)\n",
            { { "a.mesh", "", { 5178000.25, 631000.5, 1200 }, unit, {} } } },
        { "one number is the easting",
            "3DS_MODEL_0 = a.mesh\n3DS_MODEL_POSITION_0 = 631000\n",
            { { "a.mesh", "", { 0, 631000, 0 }, unit, {} } } },
        { "scale 2 gives (2, 0, 0); no scale (1, 1, 1); rotation 1.5 turns by -1.5",
            "3DS_MODEL_0 = a.mesh\n3DS_MODEL_SCALE_0 = 2\n3DS_MODEL_ROTATION_0 = 1.5\n3DS_MODEL_1 = a.mesh\n",
            { { "a.mesh", "", {}, { 2, 0, 0 }, { 0, 0, -1.5f } }, { "a.mesh", "", {}, unit, {} } } },
        { "zone and hemisphere from the file",
            "3DS_MODELS_UTM_ZONE = 33\n3DS_MODELS_UTM_SOUTH = 1\n3DS_MODEL_0 = a.mesh\n",
            { { "a.mesh", "", {}, unit, {} } }, 33, true },
        { "no model at all", "# nothing\n3DS_MODELS_UTM_ZONE = 31\n", {}, 31, false },
    };
    TempDir dir;
    for (const LxpcCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("list.lxpc");
        writeText(path, c.text);
        MeshInstanceList list;
        // Neither value is the expected one in any row, so the checks below prove that read() sets
        // zone and hemisphere even when the file does not mention them.
        list.utmZone = 5;
        list.utmSouth = !c.south;
        ListListener listener;
        list.changeSignal().connect(&listener, &ListListener::onChange);
        ASSERT_TRUE(list.read(path));
        // One notification for the whole read: the instances added on the way are not announced
        // singly.
        EXPECT_EQ(listener.codes, std::vector<int> { MeshInstanceList::ReadFinished });
        EXPECT_EQ(list.utmZone, c.zone);
        EXPECT_EQ(list.utmSouth, c.south);
        // ASSERT, because the loop below indexes the list by the number of expected instances.
        ASSERT_EQ(list.instances.size(), c.instances.size());
        for (std::size_t i = 0; i < c.instances.size(); ++i) {
            const MeshInstance& got = list.instances[i];
            const ExpectedInstance& want = c.instances[i];
            EXPECT_EQ(list.meshNames.at(got.meshIndex), want.mesh);
            EXPECT_EQ(got.name, want.name);
            EXPECT_TRUE(got.visible);
            EXPECT_EQ(got.owner, &list);
            // Exact comparison works because the table's fractions, such as .5 and .25, have exact
            // binary forms.
            EXPECT_EQ(got.position(), want.position) << got.position();
            EXPECT_EQ(got.scale(), want.scale) << got.scale();
            EXPECT_EQ(got.rotation(), want.rotation) << got.rotation();
        }
    }
}

TEST(MeshInstanceList, ModelsNamingOneMeshShareItsIndexInOrderOfFirstUse)
{
    TempDir dir;
    const std::string path = dir.file("shared.lxpc");
    writeText(path, "3DS_MODEL_1 = fir.mesh\n3DS_MODEL_2 = chalet.mesh\n3DS_MODEL_3 = fir.mesh\n");
    std::unique_ptr<MeshInstanceList> list(MeshInstanceList::load(path));
    ASSERT_TRUE(list);
    // The name list has no duplicates: the third model finds fir.mesh already there and takes its
    // index 0 instead of adding a third name.
    EXPECT_EQ(list->meshNames, (std::vector<std::string> { "fir.mesh", "chalet.mesh" }));
    ASSERT_EQ(list->instances.size(), 3u);
    EXPECT_EQ(list->instances[0].meshIndex, 0u);
    EXPECT_EQ(list->instances[1].meshIndex, 1u);
    EXPECT_EQ(list->instances[2].meshIndex, 0u);
    // The pair holds 2, matching the two instances that use fir.mesh, and then its index 0 in
    // meshNames.
    EXPECT_EQ(list->meshIndexByName.at("fir.mesh"), std::make_pair(2u, 0u));

    // Reading again replaces the content; outside a read every change is heard.
    ListListener listener;
    list->changeSignal().connect(&listener, &ListListener::onChange);
    // The list is already full here; three instances afterwards, not six, show that the old
    // content was dropped first.
    ASSERT_TRUE(list->read(path));
    EXPECT_EQ(list->instances.size(), 3u);
    list->instances[0].setScale(2, 2, 2);
    list->clear();
    // In order: the read, the new scale, the clear. The read drops the old instances without
    // sending the 4 that an outside clear() sends.
    EXPECT_EQ(listener.codes, (std::vector<int> { 5, 3, 4 }));
}

TEST(MeshInstanceList, ChoosesTheReaderByTheLastExtensionOnly)
{
    TempDir dir;
    const std::string body = "3DS_MODEL_0 = a.mesh\n";
    // The extension is matched without regard to case.
    for (const char* name : { "mixed.Lxpc", "upper.LXPC" }) {
        writeText(dir.file(name), body);
        std::unique_ptr<MeshInstanceList> list(MeshInstanceList::load(dir.file(name)));
        ASSERT_TRUE(list) << name;
        EXPECT_EQ(list->instances.size(), 1u);
    }
    // The content is a valid list each time, so it can only be the name that is refused; in
    // "list.lxpc.bak" the last extension is bak.
    for (const char* name : { "list.lxpc.bak", "nodot", "list.txt" }) {
        writeText(dir.file(name), body);
        EXPECT_EQ(MeshInstanceList::findReader(dir.file(name)), nullptr) << name;
        EXPECT_EQ(MeshInstanceList::load(dir.file(name)), nullptr) << name;
    }
    // An accepted name whose file is not there.
    enginetest::CapturedLog log;
    // Here a reader is found by the name and it is the opening that fails. The caller gets null,
    // and the log has to say which file it was.
    EXPECT_EQ(MeshInstanceList::load(dir.file("missing.lxpc")), nullptr);
    EXPECT_NE(log.take().find("missing.lxpc"), std::string::npos);
}

// A value that does not convert fails the read and leaves nothing half done:
// no exception reaches the caller, the list is empty, the signal is free
// again and the file is released.
TEST(MeshInstanceList, AValueThatDoesNotConvertFailsTheRead)
{
    TempDir dir;
    // The last row fails only at its second model, after values that were fine, so it shows that
    // instances already read are dropped as well.
    const std::vector<std::pair<const char*, std::string>> cases = {
        { "an empty rotation", "3DS_MODEL_0 = a.mesh\n3DS_MODEL_ROTATION_0 =\n" },
        { "a position in words", "3DS_MODEL_0 = a.mesh\n3DS_MODEL_POSITION_0 = north east up\n" },
        { "a scale after good models", "3DS_MODEL_0 = a.mesh\n3DS_MODEL_1 = b.mesh\n3DS_MODEL_SCALE_1 = big\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string path = dir.file("bad.lxpc");
        writeText(path, c.second);
        {
            enginetest::CapturedLog log;
            MeshInstanceList* loaded = nullptr;
            // load() hands over a plain pointer that the caller owns. Null is the only right
            // answer here, so there is nothing to delete.
            EXPECT_NO_THROW(loaded = MeshInstanceList::load(path));
            EXPECT_EQ(loaded, nullptr);
            EXPECT_NE(log.take().find("String conversion"), std::string::npos);
        }
        MeshInstanceList list;
        // Gives the list old content, so that finding it empty afterwards means something. The
        // listener is connected later and does not hear this addition.
        list.addInstance("old.mesh", "old");
        ListListener listener;
        list.changeSignal().connect(&listener, &ListListener::onChange);
        {
            enginetest::CapturedLog log;
            EXPECT_FALSE(list.read(path));
        }
        EXPECT_TRUE(list.instances.empty());
        EXPECT_TRUE(list.meshNames.empty());
        // A failed read still sends its closing notification, once, so a listener that waits for
        // the end of a read is not left waiting.
        EXPECT_EQ(listener.codes, std::vector<int> { MeshInstanceList::ReadFinished });
        list.addInstance("new.mesh", "new");
        // Additions are silent during a read. Hearing this one proves that the failed read ended
        // that silence on its way out.
        EXPECT_EQ(listener.codes.back(), MeshInstanceList::InstanceAdded);
        // Released: the file can be removed and written again at once.
        EXPECT_EQ(std::remove(path.c_str()), 0);
    }
}

TEST(MeshInstanceList, TextHelpers)
{
    // The starting 9s show that a component missing from the text is written as 0 and not left
    // alone: "{1:2}" gives (1, 2, 0).
    double a = 9, b = 9, c = 9;
    instancetext::splitVector3("{1:2}", a, b, c);
    EXPECT_EQ(Vector3d(a, b, c), Vector3d(1, 2, 0));
    // A fourth number is ignored rather than refused.
    instancetext::splitVector3("[1, 2, 3, 4]", a, b, c);
    EXPECT_EQ(Vector3d(a, b, c), Vector3d(1, 2, 3));
    // One bad word among good numbers is enough to throw; this is the kind of failure that read()
    // must turn into false.
    EXPECT_THROW(instancetext::splitVector3("1 x 3", a, b, c), std::domain_error);
    // Each character of the second argument is removed wherever it stands; the space is not among
    // them and stays.
    EXPECT_EQ(instancetext::removeCharacters("(1; 2)", "();"), "1 2");
}

// ---- point shapefiles ----

std::string commandOutput(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        // A pipe may deliver less than a full buffer at a time, so the loop runs until fread()
        // returns 0 and appends just the bytes it got.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// The feature count that ogrinfo reports for the file, or -1.
long ogrinfoFeatureCount(const std::string& path)
{
    // Errors go to /dev/null, so a missing tool or an unreadable file gives text without a count,
    // and so -1. The path stands in single quotes and must not contain one itself.
    const std::string text = commandOutput("ogrinfo -ro -so -al '" + path + "' 2>/dev/null");
    const std::size_t at = text.find("Feature Count: ");
    // The label with its trailing space is 15 characters long; std::stol stops at the first
    // character that is no digit, so the text after the count does no harm.
    return at == std::string::npos ? -1 : std::stol(text.substr(at + 15));
}

std::string makeForest(const TempDir& dir, const std::string& name, const meshmaker::ForestOptions& options)
{
    std::string error;
    const std::string path = dir.file(name);
    EXPECT_TRUE(meshmaker::writeForest(path, options, error)) << error;
    return path;
}

TEST(MeshInstanceShapefile, ReadsEveryPointThatOgrinfoCounts)
{
    TempDir dir;
    meshmaker::ForestOptions options;
    options.trees = 37;
    const std::string path = makeForest(dir, "forest.shp", options);
    const long count = ogrinfoFeatureCount(path);
    // Without the tool the count is -1 and the test stops here, instead of comparing the list with
    // a number nobody confirmed.
    ASSERT_EQ(count, 37) << "ogrinfo is needed for this check";
    std::unique_ptr<MeshInstanceList> list(MeshInstanceList::load(path));
    ASSERT_TRUE(list);
    ASSERT_EQ(long(list->instances.size()), count);
    EXPECT_EQ(list->utmZone, 32);
    EXPECT_FALSE(list->utmSouth);
    // The same trees that the file was written from, in the same order, so point i can be compared
    // with tree i.
    const std::vector<meshmaker::PlacedModel> trees = meshmaker::forestTrees(37);
    for (std::size_t i = 0; i < trees.size(); ++i) {
        const MeshInstance& instance = list->instances[i];
        EXPECT_EQ(list->meshNames.at(instance.meshIndex), trees[i].mesh);
        EXPECT_EQ(instance.name, "");
        // The file already holds UTM coordinates, so nothing is reprojected and only rounding in
        // the last digits is allowed for. The x component is the northing, y the easting.
        EXPECT_NEAR(instance.position().x, trees[i].northing, 1e-6);
        EXPECT_NEAR(instance.position().y, trees[i].easting, 1e-6);
        EXPECT_NEAR(instance.position().z, trees[i].height, 1e-6);
    }
}

TEST(MeshInstanceShapefile, GeographicPositionsEndInUtm32North)
{
    TempDir dir;
    meshmaker::ForestOptions options;
    options.trees = 12;
    options.geographic = true;
    const std::string geographic = makeForest(dir, "geographic.shp", options);
    ASSERT_EQ(ogrinfoFeatureCount(geographic), 12);
    // Far in the west of zone 32's neighbour: still UTM 32 north.
    const std::string west = dir.file("west.shp");
    // ogr2ogr takes the target before the source. The layer in the FROM clause is named after the
    // source file, so renaming geographic.shp means changing the SQL too. The points move 3.5
    // degrees west and keep their height.
    ASSERT_EQ(std::system(("ogr2ogr -q -f 'ESRI Shapefile' '" + west + "' '" + geographic
                              + "' -dialect SQLite -sql \"SELECT IMAGE, WIDTH, HEIGHT, VARIANCE, "
                                "MakePointZ(X(geometry) - 3.5, Y(geometry), Z(geometry), 4326) FROM geographic\"")
                              .c_str()),
        0);
    std::unique_ptr<MeshInstanceList> list(MeshInstanceList::load(geographic));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->utmZone, 32);
    EXPECT_FALSE(list->utmSouth);
    const std::vector<meshmaker::PlacedModel> trees = meshmaker::forestTrees(12);
    ASSERT_EQ(list->instances.size(), trees.size());
    for (std::size_t i = 0; i < trees.size(); ++i) {
        // These went to degrees and back through two projections, hence a centimetre of tolerance
        // instead of the millionth allowed for stored UTM values.
        EXPECT_NEAR(list->instances[i].position().x, trees[i].northing, 0.01);
        EXPECT_NEAR(list->instances[i].position().y, trees[i].easting, 0.01);
    }
    std::unique_ptr<MeshInstanceList> westList(MeshInstanceList::load(west));
    ASSERT_TRUE(westList);
    EXPECT_EQ(westList->utmZone, 32);
    ASSERT_EQ(westList->instances.size(), trees.size());
    // 3.5 degrees west of the trees, at 47 degrees north: some 265 km.
    for (std::size_t i = 0; i < trees.size(); ++i)
        EXPECT_NEAR(westList->instances[i].position().y, trees[i].easting - 265000, 5000);
}

TEST(MeshInstanceShapefile, VarianceKeepsWidthsWithinItsPercent)
{
    TempDir dir;
    meshmaker::ForestOptions options;
    // Enough trees for some widths to land close to either end of the range, which the checks on
    // lowest and highest ask for.
    options.trees = 400;
    options.width = 4;
    options.height = 20;
    // A percentage: width 4 may run from 3.6 to 4.4 and height 20 from 18 to 22, the limits
    // checked below.
    options.variance = 10;
    std::unique_ptr<MeshInstanceList> list(MeshInstanceList::load(makeForest(dir, "varied.shp", options)));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->instances.size(), 400u);
    float lowest = 1e9f, highest = -1e9f;
    for (const MeshInstance& instance : list->instances) {
        const Vector3f& s = instance.scale();
        EXPECT_GE(s.x, 3.6f);
        EXPECT_LE(s.x, 4.4f);
        // One width serves both horizontal axes, so a tree must not become oval; the variation has
        // to scale x and y by the same amount.
        EXPECT_EQ(s.x, s.y);
        EXPECT_GE(s.z, 18.0f);
        EXPECT_LE(s.z, 22.0f);
        EXPECT_EQ(instance.rotation().x, 0.0f);
        EXPECT_GE(instance.rotation().z, 0.0f);
        EXPECT_LT(instance.rotation().z, 360.0f);
        lowest = std::min(lowest, s.x);
        highest = std::max(highest, s.x);
    }
    // The variation spans its range, not one value.
    EXPECT_LT(lowest, 3.7f);
    EXPECT_GT(highest, 4.3f);
    // Reading again varies the same way.
    std::unique_ptr<MeshInstanceList> again(MeshInstanceList::load(dir.file("varied.shp")));
    ASSERT_TRUE(again);
    // The variation has to be repeatable: a forest loaded twice must not change its shape. Tree 17
    // is just a sample.
    EXPECT_EQ(again->instances[17].scale(), list->instances[17].scale());

    // Without variance the fields stand as they are and nothing turns.
    options.variance = 0;
    std::unique_ptr<MeshInstanceList> plain(MeshInstanceList::load(makeForest(dir, "plain.shp", options)));
    ASSERT_TRUE(plain);
    for (const MeshInstance& instance : plain->instances) {
        // WIDTH goes to x and y, HEIGHT to z. With no variation applied the values can be compared
        // exactly.
        EXPECT_EQ(instance.scale(), Vector3f(4, 4, 20));
        EXPECT_EQ(instance.rotation(), Vector3f(0, 0, 0));
    }
}

TEST(MeshInstanceShapefile, WithoutImageFieldOrReferenceOrFile)
{
    TempDir dir;
    meshmaker::ForestOptions options;
    options.trees = 5;
    const std::string forest = makeForest(dir, "forest.shp", options);
    // Without the IMAGE field: read, and empty.
    const std::string noImage = dir.file("noimage.shp");
    // Selecting only WIDTH and HEIGHT drops the IMAGE field. The mesh names come from it, so no
    // point can become an instance, yet load() still returns a list and not null.
    ASSERT_EQ(std::system(("ogr2ogr -q -select WIDTH,HEIGHT '" + noImage + "' '" + forest + "'").c_str()), 0);
    std::unique_ptr<MeshInstanceList> empty(MeshInstanceList::load(noImage));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->instances.empty());

    // Without a reference: UTM 32 north, with the warning.
    ASSERT_EQ(std::remove(dir.file("forest.prj").c_str()), 0);
    {
        enginetest::CapturedLog log;
        MeshInstanceList list;
        // Zone 12 south is wrong on purpose, so that 32 north afterwards can only come from the
        // read.
        list.utmZone = 12;
        list.utmSouth = true;
        ASSERT_TRUE(list.read(forest));
        EXPECT_EQ(list.instances.size(), 5u);
        EXPECT_EQ(list.utmZone, 32);
        EXPECT_FALSE(list.utmSouth);
        EXPECT_NE(log.take().find("has no spatial reference! Assuming UTM 32N..."), std::string::npos);
    }

    // Bytes that are no shapefile.
    writeText(dir.file("junk.shp"), "not a shapefile at all");
    enginetest::CapturedLog log;
    // The extension is one that has a reader, so this refusal rests on the content and not on the
    // name.
    EXPECT_EQ(MeshInstanceList::load(dir.file("junk.shp")), nullptr);
}

// A list of more than 100000 points is read whole, with the reader's
// warning about the size.
TEST(MeshInstanceShapefile, MoreThan100000PointsAreReadWithAWarning)
{
    TempDir dir;
    meshmaker::ForestOptions options;
    // Just one above the limit, so a warning that started any later would be missed.
    options.trees = 100001;
    options.variance = 0;
    const std::string path = makeForest(dir, "large.shp", options);
    enginetest::CapturedLog log(1);
    std::unique_ptr<MeshInstanceList> list(MeshInstanceList::load(path));
    const std::string text = log.take();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->instances.size(), 100001u);
    // The warning must not cut the list short: the count above and this message are wanted
    // together.
    EXPECT_NE(text.find("more features in layer than nutcases in US!"), std::string::npos) << text;
}

} // namespace
