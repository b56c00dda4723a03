// The shape model manager: its side files (group translations, icon
// mappings) written by the tests, the items it keeps and turns away over a
// small height raster, and its bounds on side files.

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "tests/config/IniScope.h"
#include "tests/engine/HeightRasterSupport.h"
#include "tests/search/SearchTestSupport.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

using namespace GeoDataImport;

namespace {

// Exercises ShapeModelManager through small text files and a tiny height raster. The side files go
// into a temporary folder and are switched on through INI keys; the manager reads them while it is
// constructed, so keys and files have to be in place before that. Items then pass through addItem,
// which rewrites group, icon and heights in the caller's own object, or returns false. The relief
// tests build on the same fixture and hand a height query to the manager before the first item is
// added.
std::unique_ptr<PointOfInterest> pointAt(float latitude, float longitude, std::vector<std::wstring> group = {})
{
    auto item = std::make_unique<PointOfInterest>();
    item->type = Point;
    item->latitude = latitude;
    item->longitude = longitude;
    item->height = -1.0f;
    // A marker rather than a real icon: finding it unchanged after addItem proves that no mapping
    // touched the item.
    item->icon = "before.png";
    item->group = std::move(group);
    return item;
}

// The list must not be empty, since its first pair also becomes the line's own position. That
// position is separate from the vertices and gets its own height in addItem.
std::unique_ptr<LineString> lineThrough(const std::vector<std::pair<float, float>>& latLons)
{
    std::unique_ptr<PointOfInterest> point = pointAt(latLons.front().first, latLons.front().second);
    auto line = std::make_unique<LineString>(*point);
    line->type = Line;
    for (const auto& p : latLons)
        line->addVertex(p.first, p.second);
    return line;
}

void writeText(const std::string& path, const std::string& text)
{
    // Binary mode keeps "\r\n" and single bytes such as 0xFC exactly as a case spells them. The
    // stream closes on return, so the text is on disk before a manager opens it.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class ShapeModelManagerTest : public testing::Test {
protected:
    // Switches the side files on that are given (null: off).
    void sideFiles(const char* translations, const char* mappings)
    {
        // Both paths are set even for a null argument; only the APPLY_ keys decide whether a file
        // is used. A file left in the folder by an earlier case therefore does no harm while its
        // switch is off.
        ini.set("GROUP_TRANSLATION_FILE", dir.file("groups.txt"));
        ini.set("GROUP_ICON_MAPPING_FILE", dir.file("icons.txt"));
        if (translations) {
            writeText(dir.file("groups.txt"), translations);
            ini.set("APPLY_GROUP_TRANSLATIONS", "1");
        }
        if (mappings) {
            writeText(dir.file("icons.txt"), mappings);
            ini.set("APPLY_GROUP_ICON_MAPPING", "1");
        }
    }

    configtest::IniScope ini;
    TempDir dir;
    std::ostringstream log;
};

// Each case: side files, an item's group, what becomes of it.
struct SideFileCase {
    const char* name;
    const char* translations; // null: switched off
    const char* mappings; // null: switched off
    std::vector<std::wstring> group;
    std::vector<std::wstring> groupAfter;
    const char* iconAfter;
    // An empty string is found at position 0 of any log, so "" checks nothing.
    const char* logPart; // in the progress lines, or ""
    // When this is set, the loop stops after the exception checks, and group, groupAfter,
    // iconAfter and logPart are not looked at.
    const char* error; // the constructor's exception, or null
};

TEST_F(ShapeModelManagerTest, SideFilesTranslateGroupsAndGiveIcons)
{
    // Keys are compared after trimming around each slash, so "A/B" and "A / B" collide and count
    // as corrupt. The item's pieces are not trimmed, which is why "Huetten " misses the key
    // "Huetten". For icons a shorter path also serves deeper groups: { Huetten, Almen, Ost } finds
    // "Huetten", while "Huetten/Almen" wins over it where both exist.
    const SideFileCase cases[] = {
        { "both off: no file is read", nullptr, nullptr, { L"A", L"B" }, { L"A", L"B" }, "before.png", "", nullptr },
        { "keys differing by blanks around a slash", "A/B=X\nA / B=Y\n", nullptr, {}, {}, "", "",
            "Group translation file corrupt" },
        { "a repeated icon key", nullptr, "A=HUT\nA =CAR\n", {}, {}, "", "", "Icon mapping file corrupt" },
        { "a line without = maps to itself", "Huetten / Almen\n", nullptr, { L"Huetten", L"Almen" },
            { L"Huetten", L"Almen" }, "before.png", "Loaded 1 group translation assignments", nullptr },
        { "translation, trimmed into pieces", "Huetten/Almen= Berg / Alm \n", nullptr, { L"Huetten", L"Almen" },
            { L"Berg", L"Alm" }, "before.png", "", nullptr },
        { "a leading = is incomplete, the empty path a key", "=Alles\nA=B\n", nullptr, { L"A" }, { L"B" },
            "before.png", "    Incomplete assignment: =Alles", nullptr },
        { "untrimmed item pieces are not found", "Huetten/Almen=Berg\n", nullptr, { L"Huetten ", L" Almen" },
            { L"Huetten ", L" Almen" }, "before.png", "", nullptr },
        { "a one-piece mapping serves deeper groups", nullptr, "Huetten = HUT_ICON \n", { L"Huetten", L"Almen", L"Ost" },
            { L"Huetten", L"Almen", L"Ost" }, "hut.png", "Loaded 1 icon mappings", nullptr },
        { "a longer path has its own entry", nullptr, "Huetten=HUT_ICON\nHuetten/Almen=ALM_ICON\n",
            { L"Huetten", L"Almen" }, { L"Huetten", L"Almen" }, "alm.png", "", nullptr },
        { "a missing INI key gives an empty icon", nullptr, "Huetten=NO_SUCH_ICON\n", { L"Huetten", L"Almen" },
            { L"Huetten", L"Almen" }, "", "", nullptr },
        { "no prefix mapped keeps the icon", nullptr, "Touren=HUT_ICON\n", { L"Huetten" }, { L"Huetten" },
            "before.png", "", nullptr },
        { "the mapping sees the translated group", "Huts=Huetten\n", "Huetten=HUT_ICON\n", { L"Huts" },
            { L"Huetten" }, "hut.png", "", nullptr },
        { "UTF-8 keys match the feed's groups", "H\xC3\xBCtten=Almh\xC3\xBCtten\n", nullptr, { L"H\u00FCtten" },
            { L"Almh\u00FCtten" }, "before.png", "", nullptr },
        { "Latin-1 keys are read a byte a character", "H\xFCtten=Alm\n", nullptr, { L"H\u00FCtten" }, { L"Alm" },
            "before.png", "", nullptr },
        { "carriage returns are trimmed", "A=B\r\n", nullptr, { L"A" }, { L"B" }, "before.png", "", nullptr },
    };
    for (const SideFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases rely on the keys set below ending with this scope. If APPLY_GROUP_TRANSLATIONS
        // survived the second case, its corrupt groups.txt would be read again in the third, which
        // expects the icon file's error.
        configtest::IniScope scope;
        // The right side of an icon mapping names an INI key, not a picture: "Huetten=HUT_ICON"
        // leads to HUT_ICON and from there to "hut.png". NO_SUCH_ICON stays unset, hence the empty
        // icon in its case.
        ini.set("HUT_ICON", "hut.png");
        ini.set("ALM_ICON", "alm.png");
        sideFiles(c.translations, c.mappings);
        // The stream is shared by all cases; without clearing it, an earlier case's lines could
        // satisfy this one's logPart.
        log.str(std::string());
        if (c.error) {
            try {
                ShapeModelManager manager(&log);
                ADD_FAILURE() << "no exception";
            } catch (const SideFileError& error) {
                EXPECT_STREQ(error.what(), c.error);
                EXPECT_EQ(error.path(), dir.file(c.translations ? "groups.txt" : "icons.txt"));
            }
            continue;
        }
        ShapeModelManager manager(&log);
        if (!c.translations && !c.mappings) {
            EXPECT_EQ(log.str().find("Loading"), std::string::npos) << log.str();
        }
        std::unique_ptr<PointOfInterest> item = pointAt(47.0f, 11.0f, c.group);
        ASSERT_TRUE(manager.addItem(item.get()));
        EXPECT_EQ(item->group, c.groupAfter);
        EXPECT_EQ(item->icon, c.iconAfter);
        EXPECT_NE(log.str().find(c.logPart), std::string::npos) << log.str();
    }
}

TEST_F(ShapeModelManagerTest, ALeadingEqualsMakesTheEmptyPathAKey)
{
    sideFiles("=Alles\n", nullptr);
    ShapeModelManager manager(&log);
    // Asserted first because at() throws on a missing key. The line is logged as incomplete in the
    // table above, yet its entry is kept.
    ASSERT_EQ(manager.groupTranslations().count(L""), 1u);
    EXPECT_EQ(manager.groupTranslations().at(L""), L"Alles");
}

TEST_F(ShapeModelManagerTest, SideFilesThatCannotBeReadAreSkippedWithoutAsking)
{
    // A folder where the translation file should be, no icon file at all;
    // standard input holds a character that nobody must read.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("groups.txt")));
    // The keys are set by hand, as sideFiles() would write a file to the path where the folder has
    // to be.
    ini.set("APPLY_GROUP_TRANSLATIONS", "1");
    ini.set("GROUP_TRANSLATION_FILE", dir.file("groups.txt"));
    ini.set("APPLY_GROUP_ICON_MAPPING", "1");
    ini.set("GROUP_ICON_MAPPING_FILE", dir.file("missing.txt"));
    std::istringstream console("x");
    // Between this swap and the restore nothing may leave the test, or std::cin would keep
    // pointing at a destroyed buffer. EXPECT_NO_THROW catches an exception and carries on, so the
    // restore is reached either way.
    std::streambuf* saved = std::cin.rdbuf(console.rdbuf());
    std::unique_ptr<ShapeModelManager> manager;
    EXPECT_NO_THROW(manager = std::make_unique<ShapeModelManager>(&log));
    std::cin.rdbuf(saved);
    EXPECT_EQ(console.peek(), 'x') << "standard input was read";
    ASSERT_TRUE(manager);
    EXPECT_NE(log.str().find("Could not open group translation file '" + dir.file("groups.txt") + "'"),
        std::string::npos)
        << log.str();
    EXPECT_NE(log.str().find("    Open file failed twice, skipping this step"), std::string::npos);
    EXPECT_NE(log.str().find("     icon mapping file not found, skipping this step"), std::string::npos);
    // Only the translation file that could not be opened is listed as a problem; the missing icon
    // file shows up in the log alone.
    EXPECT_EQ(manager->sideFileProblems(),
        std::vector<std::string> { "Could not open group translation file '" + dir.file("groups.txt") + "'" });
    std::unique_ptr<PointOfInterest> item = pointAt(47.0f, 11.0f, { L"A" });
    EXPECT_TRUE(manager->addItem(item.get()));
    EXPECT_EQ(item->icon, "before.png");
}

TEST_F(ShapeModelManagerTest, SideFileReadersRefuseWhatIsBeyondTheirBounds)
{
    // One character over the limit. The line has no "=", which by itself is legal (it would map to
    // itself), so the length is what raises the error.
    const std::string longLine(ShapeModelManager::kMaxSideFileLine + 1, 'a');
    std::istringstream one(longLine + "\n");
    EXPECT_THROW(ShapeModelManager::readGroupTranslations(one, log, "t"), SideFileError);
    // Many short lines beyond the size bound: corrupt, not read to the end.
    std::string many;
    // The running number keeps the keys distinct. Repeated keys would give the same "corrupt"
    // message, so the check of detail() below tells the two causes apart.
    for (std::size_t i = 0; many.size() <= ShapeModelManager::kMaxSideFileBytes; ++i)
        many += std::to_string(i) + std::string(1000, 'k') + "=HUT\n";
    std::istringstream big(many);
    try {
        ShapeModelManager::readIconMappings(big, log, "big.txt");
        ADD_FAILURE() << "no exception";
    } catch (const SideFileError& error) {
        EXPECT_STREQ(error.what(), "Icon mapping file corrupt");
        EXPECT_EQ(error.path(), "big.txt");
        EXPECT_NE(error.detail().find("larger than"), std::string::npos) << error.detail();
    }
    // A last line without a line feed counts.
    std::istringstream last("A=B\nC=D");
    EXPECT_EQ(ShapeModelManager::readGroupTranslations(last, log, "").size(), 2u);
}

// On a raster of 1-degree pixels (latitude 7 to 10, longitude 0 to 4).
class ManagerOnRelief : public ShapeModelManagerTest {
protected:
    ManagerOnRelief()
        : query(Datum::sphere(6378137.0), 100.0)
    {
        ini.set("HEIGHT_SCALEFACTOR", "3");
        const std::string file = heighttest::writeHeights(
            dir.file("relief.iso"), grid, 's', [](int c, int r) { return 1000.0f + 100.0f * float(c) + 10.0f * float(r); });
        // An ASSERT_ macro returns from its function and cannot be used in a constructor, hence
        // EXPECT_TRUE.
        EXPECT_TRUE(query.addSurface(file, 0.0f, true));
    }
    // Must stay the same formula as the lambda that fills the raster. Column and row land in
    // different digits, so a swapped index shows: (1, 2) gives 1120, (2, 1) gives 1210.
    float reliefAt(int c, int r) const { return 1000.0f + 100.0f * float(c) + 10.0f * float(r); }

    heighttest::Grid grid;
    HeightQuery query;
};

TEST_F(ManagerOnRelief, PointsTakeTheTerrainHeightAndLineVerticesTheScaledOne)
{
    searchtest::OwningManager manager;
    manager.setHeightQuery(&query);
    const GeodCoordf a = grid.centre(1, 1), b = grid.centre(2, 0), c = grid.centre(3, 2);

    std::unique_ptr<LineString> line = lineThrough({ { a.lat, a.lon }, { b.lat, b.lon } });
    ASSERT_TRUE(manager.addItem(line.get()));
    // Released only after addItem returned true, because the owning manager then has the item;
    // rejected items below stay with their unique_ptr.
    LineString* kept = line.release();
    // Pixel (1, 1) has 1110 m, times the scale factor 3 gives 3330. The line's own height stays at
    // 1110.
    EXPECT_FLOAT_EQ(kept->vertices[0].height, reliefAt(1, 1) * 3.0f);
    EXPECT_FLOAT_EQ(kept->vertices[1].height, reliefAt(2, 0) * 3.0f);
    EXPECT_FLOAT_EQ(kept->height, reliefAt(1, 1)) << "the line's own position, not scaled";

    std::unique_ptr<PointOfInterest> point = pointAt(c.lat, c.lon);
    ASSERT_TRUE(manager.addItem(point.get()));
    EXPECT_FLOAT_EQ(point.release()->height, reliefAt(3, 2));

    // A point outside, a line with one vertex outside (its own position
    // inside): turned away, neither translated nor counted.
    std::unique_ptr<PointOfInterest> away = pointAt(40.0f, 2.0f);
    EXPECT_FALSE(manager.addItem(away.get()));
    std::unique_ptr<LineString> partly = lineThrough({ { a.lat, a.lon }, { 40.0f, 2.0f } });
    EXPECT_FALSE(manager.addItem(partly.get()));
    // Vertices are handled in order and a refusal undoes nothing: the first already holds 3330
    // when the second fails.
    EXPECT_FLOAT_EQ(partly->vertices[0].height, reliefAt(1, 1) * 3.0f) << "vertices before it keep their heights";

    // Points first, although the line came first.
    const std::vector<MapItem*> all = manager.allItems();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->type, Point);
    EXPECT_EQ(all[1]->type, Line);
    EXPECT_EQ(manager.totalItemCount(), 2);
}

TEST_F(ManagerOnRelief, MultiLinesLoseTheLinesOutsideAndUnknownItemsThrow)
{
    ShapeModelManager manager(&log);
    manager.setHeightQuery(&query);
    const GeodCoordf a = grid.centre(0, 0), b = grid.centre(1, 2);
    MultiLineString multi;
    multi.type = MultiLine;
    // Vertices here are written longitude first, unlike the latitude-first pairs of lineThrough(),
    // so { 2.0f, 40.0f, 0 } lies outside by its latitude.
    multi.lines = { { { a.lon, a.lat, 0 }, { b.lon, b.lat, 0 } }, { { a.lon, a.lat, 0 }, { 2.0f, 40.0f, 0 } } };
    ASSERT_TRUE(manager.addItem(&multi));
    // The line outside is removed from the caller's object itself. One remaining line is enough
    // for the item to be accepted; with none left, as in the next item, addItem returns false.
    ASSERT_EQ(multi.lines.size(), 1u);
    EXPECT_FLOAT_EQ(multi.lines[0][1].height, reliefAt(1, 2) * 3.0f);
    MultiLineString outside;
    outside.type = MultiLine;
    outside.lines = { { { 2.0f, 40.0f, 0 } } };
    EXPECT_FALSE(manager.addItem(&outside));
    EXPECT_EQ(manager.itemCount(MultiLine), 1);

    // Its type is left at the default, which the message below reports as Unknown. Such an item
    // raises an exception, whereas a place off the raster only gives false.
    PointOfInterest unknown;
    try {
        manager.addItem(&unknown);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid item type for adding to model: Unknown");
    }
    EXPECT_THROW(manager.itemCount(Unknown), std::runtime_error);
}

} // namespace
