// The user's files as the manager keeps them: the first start in an empty
// folder (read back with ogrinfo), objects and groups that survive a
// restart, user shapefiles of an older schema (made with ogr2ogr), look-ups
// by path, the group file and the index with their damaged forms, and saves
// that never leave a user file half written.

#include "terrain/live/rtgps/RtgpsShapefile.h"
#include "terrain/userobjects/GpsLayerMaker.h"
#include "terrain/userobjects/UserDataIndex.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserGeoShapeObject.h"
#include "terrain/userobjects/UserGroup.h"
#include "terrain/userobjects/UserLabelPOI.h"
#include "terrain/userobjects/UserObjectDefaults.h"

#include "shapelib/SHPShapefile.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using ugo::UserDataIndex;
using ugo::UserGeoObjectManager;
using ugo::UserGroup;

// Gives an empty array when the file cannot be opened, so a missing file fails a comparison with
// non-empty content instead of stopping the test.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed when the function returns, so the bytes are on disk before a manager opens
// the folder. A failed ASSERT leaves this helper only; the calling test runs on, marked as failed.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Runs an outside tool and waits for it, ten seconds for the start and a minute for the end. The
// standard output is returned, and callers judge success by that text or by the files the tool has
// made.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString() << " (gdal-bin) is needed";
    EXPECT_TRUE(process.waitForFinished(60000));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The number of fields ogrinfo lists for the shapefile's layer.
int ogrFieldCount(const QString& shapefile)
{
    const QString summary = run(QStringLiteral("ogrinfo"), { QStringLiteral("-so"), QStringLiteral("-al"), shapefile });
    // Matches lines such as "Name: String (80.0)". Anchoring a single word before the colon keeps
    // out the other lines of the summary, such as "Layer name: ..." with its space or "Geometry:
    // Point", which has no field type.
    static const QRegularExpression field(QStringLiteral("^\\w+: (String|Integer|Integer64|Real) \\("));
    int fields = 0;
    for (const QString& line : summary.split(QLatin1Char('\n')))
        if (field.match(line).hasMatch())
            ++fields;
    return fields;
}

// Returns -1 when the summary has no count, which keeps a layer that could not be read apart from
// an empty one with 0.
int ogrFeatureCount(const QString& shapefile)
{
    const QString summary = run(QStringLiteral("ogrinfo"), { QStringLiteral("-so"), QStringLiteral("-al"), shapefile });
    const int at = summary.indexOf(QStringLiteral("Feature Count: "));
    // The label is 15 characters long, so mid(at + 15) starts at the number; from "Feature Count:
    // 2" followed by a line break, section keeps "2".
    return at < 0 ? -1 : summary.mid(at + 15).section(QLatin1Char('\n'), 0, 0).toInt();
}

// A fresh folder for one test. Declare it before the manager, as the tests do: locals are
// destroyed in reverse order, so the manager can still finish its files before the temporary
// folder is deleted.
struct UserFolder {
    UserFolder()
    {
        testsupport::qtApplication();
        QDir(folder.path()).mkpath(QStringLiteral("html"));
    }
    // The builder is set through a static call and would outlast this object, so it is taken out
    // here, while the folder still exists.
    ~UserFolder() { ugo::IconBuilder::install(nullptr); }
    QString file(const char* name) const { return QDir(folder.path()).filePath(QString::fromUtf8(name)); }
    // Calling this a second time on the same folder, after the first manager is gone, is how the
    // tests play a restart of the program.
    std::unique_ptr<UserGeoObjectManager> open(bool encipher = false) const
    {
        return std::make_unique<UserGeoObjectManager>(
            folder.path().toStdString(), "userdata", "Eigene Touren", "", encipher, nullptr);
    }
    configtest::IniScope ini;
    QTemporaryDir folder;
};

} // namespace

// Follows two families of files: the working copies with "_WRK" in their names, which exist while
// a manager is open, and the user's own files, which first appear with a save.
TEST(UserGeoObjectManager, AFirstStartMakesWorkingCopiesIndexAndGroupFile)
{
    UserFolder user;
    auto manager = user.open();
    EXPECT_EQ(manager->openingStatus(), 0);
    for (const char* suffix : { "_POI.shp", "_PTH.shp", "_CAM.shp" }) {
        const QString work = user.file((std::string("userdata_WRK") + suffix).c_str());
        ASSERT_TRUE(QFile::exists(work)) << suffix;
        // 57 is the number of fields in a layer made by the manager; the conversion test further
        // down expects the same number from an older file.
        EXPECT_EQ(ogrFieldCount(work), 57) << suffix;
        EXPECT_EQ(ogrFeatureCount(work), 0) << suffix;
        EXPECT_FALSE(QFile::exists(user.file((std::string("userdata") + suffix).c_str())))
            << "no user shapefile before the first save";
    }
    const auto& entries = manager->index().entries();
    ASSERT_EQ(entries.size(), 3u);
    // The index has to list the files in slot order, because entry and slot are matched by number
    // here.
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(entries[std::size_t(slot)]->kind, UserDataIndex::UserShapefile);
        EXPECT_EQ(entries[std::size_t(slot)]->path, manager->userFileName(slot));
        EXPECT_EQ(entries[std::size_t(slot)]->id, "");
        EXPECT_EQ(entries[std::size_t(slot)]->workfile, manager->workFileName(slot));
    }
    // Reads the index from disk into a second object, which shows that opening has already written
    // it and not merely filled it in memory.
    UserDataIndex reread;
    reread.read(manager->indexFileName());
    EXPECT_EQ(reread.entries().size(), 3u);
    // The group file holds a group's name, the number of its subgroups, and then those subgroups
    // in the same form. A root without subgroups is thus its name and a 0.
    EXPECT_EQ(readBytes(user.file("userdata.grp")), QByteArray("Eigene Touren\n0\n"));
    EXPECT_EQ(manager->userShapefile(UserGeoObjectManager::GpsSlot), nullptr) << "no GPS layer installed";

    // At the end the working copies go, the user's files stay.
    manager->saveUserShapefiles();
    // Destroying the manager is what removes the working copies. The save comes first so that
    // there is a user file whose survival can be checked.
    manager.reset();
    EXPECT_FALSE(QFile::exists(user.file("userdata_WRK_POI.shp")));
    EXPECT_FALSE(QFile::exists(user.file("userdata_WRK_POI.dbf")));
    EXPECT_TRUE(QFile::exists(user.file("userdata_POI.shp")));
}

// Runs once plain and once enciphered with the same expectations: field count, feature count and
// group file have to come out alike, and the object has to be found again at its position.
TEST(UserGeoObjectManager, ObjectsAndGroupsSurviveARestart)
{
    for (const bool encipher : { false, true }) {
        SCOPED_TRACE(encipher ? "enciphered" : "plain");
        UserFolder user;
        {
            auto manager = user.open(encipher);
            UserGroup* hut = manager->addGroup("/Eigene Touren/Hütte");
            ASSERT_NE(hut, nullptr);
            manager->addGroup("/Eigene Touren/Leer");
            // Taken after the groups were added, so the rise checked below comes from the object
            // and not from them.
            const int saves = manager->saveCount();
            auto* label = dynamic_cast<ugo::UserLabelPOI*>(hut->createObject(ugo::UserObject::LabelPOIKind, L"Gipfel"));
            ASSERT_NE(label, nullptr);
            label->setPosition(650000.0, 5200000.0, 2100.0);
            EXPECT_GT(manager->saveCount(), saves) << "every change is saved at once";
            EXPECT_TRUE(manager->saveUserShapefiles());
            for (int slot = 0; slot < 3; ++slot) {
                const QString temporary = QString::fromStdString(manager->temporaryFileName(slot));
                EXPECT_FALSE(QFile::exists(temporary)) << temporary.toStdString();
                // Swaps the last three letters "shp" for "dbf", since a shapefile's attributes lie
                // in a second file that must be cleaned up as well.
                EXPECT_FALSE(QFile::exists(temporary.left(temporary.size() - 3) + QStringLiteral("dbf")));
            }
        }
        EXPECT_EQ(ogrFeatureCount(user.file("userdata_POI.shp")), 1);
        EXPECT_EQ(ogrFieldCount(user.file("userdata_POI.shp")), 57);
        // "Hütte" is one Latin-1 byte per character in the group file.
        EXPECT_EQ(readBytes(user.file("userdata.grp")), QByteArray("Eigene Touren\n2\nH\xFCtte\n0\nLeer\n0\n"));

        // The first manager went out of scope above, so what is found from here on was read from
        // the files.
        auto manager = user.open(encipher);
        EXPECT_EQ(manager->openingStatus(), 0);
        ASSERT_NE(manager->findGroup("/Eigene Touren/Leer"), nullptr) << "empty groups come back";
        ugo::UserGeoObject* object = manager->findShapeObject("//Eigene Touren/Hütte/Gipfel");
        ASSERT_NE(object, nullptr);
        auto* label = dynamic_cast<ugo::UserLabelPOI*>(object);
        ASSERT_NE(label, nullptr);
        // The position has been through a file and back, so it is compared with a tolerance of a
        // hundredth and not exactly.
        EXPECT_NEAR(label->position().x, 650000.0, 0.01);
        EXPECT_NEAR(label->position().y, 5200000.0, 0.01);
    }
}

// Builds a user file with few fields through ogr2ogr, opens it, and checks the converted working
// copy first and the saved user file last.
TEST(UserGeoObjectManager, AnOlderSchemaIsConvertedAndItsGroupsBuilt)
{
    UserFolder user;
    // 17 group names, of which 16 are read; and a second feature in A/B.
    std::string deep = R"({"type":"Feature","geometry":{"type":"Point","coordinates":[651000,5201000,1500]},"properties":{"Name":"Tief")";
    // Levels 0 to 16 make 17 names: the root's own name at level 0, then G1 to G16.
    for (int level = 0; level <= 16; ++level)
        deep += ",\"GROUP_L_" + std::to_string(level) + "\":\"" + (level == 0 ? std::string("Eigene Touren") : "G" + std::to_string(level)) + "\"";
    deep += "}}";
    const std::string geojson = R"({"type":"FeatureCollection","features":[)"
        R"({"type":"Feature","geometry":{"type":"Point","coordinates":[650000,5200000,1000]},)"
        R"("properties":{"Name":"Alt","GROUP_L_0":"Eigene Touren","GROUP_L_1":"A","GROUP_L_2":"B"}},)"
        + deep + "]}";
    writeBytes(user.file("old.geojson"), QByteArray::fromStdString(geojson));
    // The option -a_srs labels the coordinates as UTM zone 32 north without changing them. GeoJSON
    // is otherwise taken as longitude and latitude, for which 650000 makes no sense.
    run(QStringLiteral("ogr2ogr"), { QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-a_srs"),
                                         QStringLiteral("EPSG:32632"), user.file("userdata_POI.shp"),
                                         user.file("old.geojson") });
    // Name and the 17 fields GROUP_L_0 to GROUP_L_16 make 18; ogr2ogr gives the layer the fields
    // of both features together. The assertion makes sure that the input really has the older
    // schema before the conversion is judged.
    ASSERT_EQ(ogrFieldCount(user.file("userdata_POI.shp")), 18) << "no MAIN_OBJ";

    auto manager = user.open();
    EXPECT_EQ(manager->openingStatus(), 0);
    // The conversion happens while opening and shows in the working copy; the user's own file is
    // checked for it after the save below.
    EXPECT_EQ(ogrFieldCount(user.file("userdata_WRK_POI.shp")), 57);
    ASSERT_NE(manager->findShapeObject("//Eigene Touren/A/B/Alt"), nullptr);
    std::string path = "//Eigene Touren";
    // The root and G1 to G15 are the 16 names that count. G16, the 17th, must not become a group,
    // and the object lands one level above it.
    for (int level = 1; level <= 15; ++level)
        path += "/G" + std::to_string(level);
    EXPECT_NE(manager->findShapeObject(path + "/Tief"), nullptr) << "the first 16 names place it";
    EXPECT_EQ(manager->findGroup(path + "/G16"), nullptr);
    EXPECT_TRUE(manager->saveUserShapefiles());
    EXPECT_EQ(ogrFieldCount(user.file("userdata_POI.shp")), 57);
    // Both features must survive the conversion, the one with three properties as well as the one
    // with the deep path.
    EXPECT_EQ(ogrFeatureCount(user.file("userdata_POI.shp")), 2);
}

// An object in group B is given the name of group A on purpose, so that a look-up which goes by
// the last name alone would return the wrong thing.
TEST(UserGeoObjectManager, LookUpsByPath)
{
    UserFolder user;
    auto manager = user.open();
    UserGroup* a = manager->addGroup("/Eigene Touren/A");
    UserGroup* b = manager->addGroup("/Eigene Touren/B");
    ASSERT_TRUE(a && b);
    ugo::UserGeoObject* object = b->createObject(ugo::UserObject::LabelPOIKind, L"A");
    ASSERT_NE(object, nullptr);
    // What the two look-ups should return for a path; nullptr means that the look-up must find
    // nothing.
    struct Case {
        const char* path;
        UserGroup* group;
        ugo::UserGeoObject* object;
    };
    // Single, doubled and leading slashes and backslashes must lead to the same place, a path to
    // an object must not be taken for a group, and the empty path means the root as a group but no
    // object.
    const Case cases[] = {
        { "//Eigene Touren//A", a, nullptr },
        { "Eigene Touren/A", a, nullptr },
        { "Eigene Touren\\A", a, nullptr },
        { "//Eigene Touren", manager->root(), nullptr },
        { "//Eigene Touren/B/A", nullptr, object },
        { "\\Eigene Touren\\B\\A", nullptr, object },
        { "//Andere/B/A", nullptr, nullptr },
        { "", manager->root(), nullptr },
    };
    for (const Case& c : cases) {
        // Paths with a group to expect or with "Eigene" in them go through findGroup; that leaves
        // out "//Andere/B/A", which is tried as an object path alone.
        if (c.group || std::string(c.path).find("Eigene") != std::string::npos) {
            EXPECT_EQ(manager->findGroup(c.path), c.group) << c.path;
        }
        EXPECT_EQ(manager->findShapeObject(c.path), c.object) << c.path;
    }
    // The root is never removed nor renamed; other renames still happen.
    EXPECT_FALSE(manager->root()->rename(L"Neu"));
    EXPECT_FALSE(manager->root()->remove());
    EXPECT_EQ(manager->root()->name(), L"Eigene Touren");
    EXPECT_TRUE(a->rename(L"C"));
    // The same group object must answer to the new name, so a rename does not replace it.
    EXPECT_EQ(manager->findGroup("//Eigene Touren/C"), a);
}

// Feeds hand-written group files to a new manager and checks three things: the tree that results,
// the number of problems told, and whether the damaged original was kept.
TEST(UserGeoObjectManager, GroupFilesAreReadInStep)
{
    struct Case {
        const char* name;
        QByteArray content;
        std::vector<std::string> groups; // paths below the root, in tree order
        bool damaged;
    };
    // Trace of the duplicate case: R announces three children. A is taken; the second A is
    // refused, but its count of 1 and its child X are still consumed, so B is read as the third
    // child. Stopping right after the refused name would make its count look like the next name.
    const Case cases[] = {
        { "order kept, CR LF", "R\r\n2\r\nA\r\n1\r\nA1\r\n0\r\nB\r\n0\r\n", { "A", "A/A1", "B" }, false },
        { "Latin-1 byte", "R\n1\nH\xFCtte\n0\n", { "Hütte" }, false },
        { "duplicate read past with its own", "R\n3\nA\n0\nA\n1\nX\n0\nB\n0\n", { "A", "B" }, true },
        { "count beyond the file", "R\n99\nA\n0\n", { "A" }, true },
        { "no count", "R\n", {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserFolder user;
        writeBytes(user.file("userdata.grp"), c.content);
        std::vector<QString> told;
        auto manager = user.open();
        EXPECT_EQ(manager->openingStatus(), 0);
        EXPECT_EQ(manager->root()->name(), L"R");
        std::vector<std::string> groups;
        std::vector<std::pair<const UserGroup*, std::string>> pending { { manager->root(), "" } };
        while (!pending.empty()) {
            // Copies the pair, because the vector's last element is removed in the next statement
            // and a reference to it would dangle.
            auto [group, path] = pending.back();
            pending.pop_back();
            const auto& children = group->groups().items();
            // The stack hands out the last entry first, so children are pushed in reverse. That
            // gives the order of the file, parents before children: A, A/A1, B.
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                const std::string name = QString::fromStdWString((*it)->name()).toStdString();
                pending.push_back({ *it, path.empty() ? name : path + "/" + name });
            }
            if (!path.empty())
                groups.push_back(path);
        }
        EXPECT_EQ(groups, c.groups);
        // No reporter has been set, so a problem found while opening waits in this list.
        EXPECT_EQ(manager->pendingProblems().size(), c.damaged ? 1 : 0);
        // The name of the kept file has a varying part, hence the pattern instead of a fixed name.
        const QStringList kept = QDir(user.folder.path()).entryList({ QStringLiteral("userdata.damaged-*.grp") });
        EXPECT_EQ(kept.size(), c.damaged ? 1 : 0) << "a damaged group file is kept aside";
        if (c.damaged) {
            // value(0) yields an empty string for an empty list, so a missing copy ends as a
            // failed comparison and not as an index out of range.
            EXPECT_EQ(readBytes(QDir(user.folder.path()).filePath(kept.value(0))), c.content);
        }
    }

    // Too deep: the 17th level is refused and read past; the root stays.
    UserFolder user;
    QByteArray deep = "R\n1\n";
    // A single chain G1 to G18: a group announces one child, and the last one announces none.
    for (int level = 1; level <= 18; ++level)
        deep += "G" + QByteArray::number(level) + "\n" + (level < 18 ? "1\n" : "0\n");
    writeBytes(user.file("userdata.grp"), deep);
    auto manager = user.open();
    const UserGroup* group = manager->root();
    int depth = 0;
    // Follows the first child downwards and counts the steps. The root is not counted, so 16 means
    // that G16 was kept and G17 refused.
    while (!group->groups().items().empty()) {
        group = group->groups().items().front();
        ++depth;
    }
    EXPECT_EQ(depth, 16) << "a group deeper than 16 is refused";
    EXPECT_EQ(manager->pendingProblems().size(), 1);
}

// The earlier file has one full path per line, the group file nested names with counts. The first
// opening translates one into the other, and from then on the group file decides.
TEST(UserGeoObjectManager, AnEarlierHierarchyIsReadOnceWhenThereIsNoGroupFile)
{
    UserFolder user;
    writeBytes(user.file("userdata.groups"), "//Eigene Touren\n//Eigene Touren/Sommer\n//Eigene Touren/Sommer/Grate\n");
    {
        auto manager = user.open();
        EXPECT_NE(manager->findGroup("//Eigene Touren/Sommer/Grate"), nullptr);
    }
    // Three nested paths turn into three names, with a count of 1 for the two that have a child
    // and 0 for the last.
    EXPECT_EQ(readBytes(user.file("userdata.grp")), QByteArray("Eigene Touren\n1\nSommer\n1\nGrate\n0\n"));
    EXPECT_TRUE(QFile::exists(user.file("userdata.groups"))) << "left alone";
    // New content makes the difference visible: if the earlier file were read again, the group
    // Anders would appear.
    writeBytes(user.file("userdata.groups"), "//Eigene Touren\n//Eigene Touren/Anders\n");
    auto manager = user.open();
    EXPECT_EQ(manager->findGroup("//Eigene Touren/Anders"), nullptr) << "read only once";
}

// Goes from objects to text and back, then tries texts with unknown, missing or broken parts.
TEST(UserDataIndex, WritesAndReadsItsEntries)
{
    UserDataIndex index;
    index.addUserFile(0, "/home/a & b/userdata_POI.shp", "").workfile = "/home/a & b/userdata_WRK_POI.shp";
    // Quotation marks in this path and the ampersand in the one before must be escaped in an XML
    // attribute. The entry with the id "7" comes back as Imported, unlike the user files with
    // empty ids in the first-start test.
    auto& imported = index.addUserFile(2, "/d/\"x\".shp", "7");
    imported.properties = std::make_unique<ugo::UserFileProperties>();
    imported.properties->objectColor[0] = 0.8f;
    // Chosen because a value of a million is written in exponent form as 1e+06, which the checks
    // below look for in the text and follow through the reader.
    imported.properties->maximumDistance = 1e6;
    imported.properties->heightType = 2;
    const std::string text = index.text();
    EXPECT_NE(text.find("path=\"/home/a &amp; b/userdata_POI.shp\""), std::string::npos) << text;
    EXPECT_NE(text.find("<objectColor red=\"0.8\""), std::string::npos) << text;
    EXPECT_NE(text.find("<maximumDistance distance=\"1e+06\"/>"), std::string::npos) << text;

    UserDataIndex read;
    read.parse(text);
    ASSERT_EQ(read.entries().size(), 2u);
    EXPECT_EQ(read.entries()[0]->path, "/home/a & b/userdata_POI.shp");
    EXPECT_EQ(read.entries()[0]->workfile, "/home/a & b/userdata_WRK_POI.shp");
    EXPECT_EQ(read.entries()[1]->path, "/d/\"x\".shp");
    EXPECT_EQ(read.entries()[1]->kind, UserDataIndex::Imported);
    ASSERT_TRUE(read.entries()[1]->properties);
    EXPECT_FLOAT_EQ(read.entries()[1]->properties->objectColor[0], 0.8f);
    EXPECT_EQ(read.entries()[1]->properties->heightType, 2);
    EXPECT_EQ(read.entries()[1]->properties->maximumDistance, 1000.0) << "1e+06 is not a whole number";

    // A successful parse replaces the entries, so two become one. An unknown type does not cost
    // the entry its place; a missing path does.
    read.parse("<userdata><userfile type=\"vector\" path=\"/x.shp\"/><userfile type=\"digitized\"/></userdata>");
    ASSERT_EQ(read.entries().size(), 1u) << "an entry without a path is dropped";
    EXPECT_EQ(read.entries()[0]->kind, UserDataIndex::UnknownKind);
    // Four ways to fail: no XML at all, another root element, an entry without a type, and an
    // element that is not closed.
    for (const char* bad : { "not xml", "<other/>", "<userdata><userfile path=\"/x.shp\"/></userdata>",
             "<userdata><userfile type=\"usershapefile\" path=\"/x.shp\">" }) {
        EXPECT_THROW(read.parse(bad), ugo::UserDataIndexError) << bad;
        // The one entry comes from the successful parse above, so a failed parse must leave the
        // old list untouched instead of clearing it first.
        EXPECT_EQ(read.entries().size(), 1u) << "the entries stay";
    }
}

TEST(UserGeoObjectManager, DamagedFilesAreKeptAsideAndTheRestOpens)
{
    {
        SCOPED_TRACE("an index that is not XML, a folder with an ampersand");
        QTemporaryDir parent;
        const QString folder = QDir(parent.path()).filePath(QStringLiteral("a & b"));
        QDir().mkpath(folder);
        {
            // Lives for this block alone. Its end plays the program's exit, and no explicit save
            // is called, so the label has to reach the files without one.
            UserGeoObjectManager manager(folder.toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
            auto* label = dynamic_cast<ugo::UserLabelPOI*>(
                manager.addGroup("//Eigene Touren/X")->createObject(ugo::UserObject::LabelPOIKind, L"P"));
            ASSERT_NE(label, nullptr);
            label->setPosition(650000.0, 5200000.0, 2100.0);
        }
        {
            UserGeoObjectManager manager(folder.toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
            EXPECT_NE(manager.findShapeObject("//Eigene Touren/X/P"), nullptr) << "the escaped index reads back";
            EXPECT_TRUE(manager.pendingProblems().isEmpty());
        }
        // Cuts the index off in the middle of a tag, after the managers above have closed, so that
        // the next opening meets it.
        writeBytes(QDir(folder).filePath(QStringLiteral("userdata.xml")), "<userdata><userfile");
        UserGeoObjectManager manager(folder.toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
        EXPECT_EQ(manager.openingStatus(), 0);
        EXPECT_NE(manager.findShapeObject("//Eigene Touren/X/P"), nullptr) << "the user's files open by their names";
        std::vector<QString> told;
        // Setting the reporter hands over the problem found during opening right away, which is
        // why the count is checked without running the event loop.
        manager.setProblemReporter([&told](const QString& problem) { told.push_back(problem); });
        EXPECT_EQ(told.size(), 1u);
        EXPECT_EQ(QDir(folder).entryList({ QStringLiteral("userdata.damaged-*.xml") }).size(), 1);
        // Read from disk again: three entries show that the broken text was replaced by an index
        // with all three user files.
        UserDataIndex index;
        index.read(manager.indexFileName());
        EXPECT_EQ(index.entries().size(), 3u) << "a good index is written again";
    }
    {
        SCOPED_TRACE("a user shapefile that does not open");
        UserFolder user;
        // Damages the file of one slot, with content that can be recognised afterwards in the copy
        // set aside.
        writeBytes(user.file("userdata_PTH.shp"), "not a shapefile at all");
        auto manager = user.open();
        EXPECT_EQ(manager->openingStatus(), 0);
        EXPECT_EQ(manager->pendingProblems().size(), 1);
        EXPECT_EQ(readBytes(QDir(user.folder.path())
                                .filePath(QDir(user.folder.path())
                                              .entryList({ QStringLiteral("userdata_PTH.damaged-*.shp") })
                                              .value(0))),
            QByteArray("not a shapefile at all"));
    }
}

// Saving goes through temporary files, so blocking one of them makes saves fail without touching
// the user's files. The test then follows the messages through failure, repetition and recovery.
TEST(UserGeoObjectManager, AFailedSaveLeavesTheUserFilesAndIsToldWhyAgainAndWhenItWorks)
{
    UserFolder user;
    auto manager = user.open();
    UserGroup* group = manager->addGroup("//Eigene Touren/A");
    ASSERT_NE(group->createObject(ugo::UserObject::LabelPOIKind, L"Erster"), nullptr);
    ASSERT_TRUE(manager->saveUserShapefiles());
    // The bytes of the last good save, to be compared after the failed ones.
    const QByteArray shp = readBytes(user.file("userdata_POI.shp"));
    const QByteArray dbf = readBytes(user.file("userdata_POI.dbf"));
    std::vector<QString> told;
    manager->setProblemReporter([&told](const QString& problem) { told.push_back(problem); });

    // The temporary copy cannot be made.
    QDir(user.folder.path()).mkpath(QStringLiteral("userdata_TMP_POI.dbf"));
    // The new point saves at once, and fails.
    ASSERT_NE(group->createObject(ugo::UserObject::LabelPOIKind, L"Zweiter"), nullptr);
    // Creating the point has already failed to save once, so these are the second and third
    // failures. Two messages are expected: one for the first failure, one with "wieder nicht" for
    // the second, and silence for the third.
    EXPECT_FALSE(manager->saveUserShapefiles());
    EXPECT_FALSE(manager->saveUserShapefiles());
    ASSERT_EQ(told.size(), 2u) << "the failure is told, once more as it goes on, then not again for the same reason";
    EXPECT_TRUE(told[0].contains(QStringLiteral("userdata_POI.shp"))) << told[0].toStdString();
    EXPECT_FALSE(told[0].contains(QStringLiteral("Schreibrechte"))) << "the reason, not a guess";
    EXPECT_TRUE(told[1].contains(QStringLiteral("wieder nicht"))) << told[1].toStdString();
    EXPECT_EQ(readBytes(user.file("userdata_POI.shp")), shp) << "the last good file stays whole";
    EXPECT_EQ(readBytes(user.file("userdata_POI.dbf")), dbf);

    // Removes the folder that stood in the temporary file's place, so the next save can go
    // through.
    QDir(user.folder.path()).rmdir(QStringLiteral("userdata_TMP_POI.dbf"));
    EXPECT_TRUE(manager->saveUserShapefiles());
    ASSERT_EQ(told.size(), 3u) << "the save that works again is told";
    EXPECT_EQ(told[2], QStringLiteral("Die Benutzerobjekte werden wieder gespeichert."));
    // The second point was made while saving failed, yet it was kept in memory and now reaches the
    // file beside the first.
    EXPECT_EQ(ogrFeatureCount(user.file("userdata_POI.shp")), 2);
}

TEST(UserGeoObjectManager, OpeningStatusOfUnwritableFiles)
{
    {
        UserFolder user;
        // A folder in the place of the group file cannot be written as a file, and the subfolder
        // keeps it from being removed as an empty one. An opening that fails here is told by
        // status 1.
        QDir(user.folder.path()).mkpath(QStringLiteral("userdata.grp/blocked"));
        auto manager = user.open();
        EXPECT_EQ(manager->openingStatus(), 1);
    }
    {
        UserFolder user;
        // The same trick on a working copy of the path layer, which gives status 2 and so keeps
        // the two causes apart.
        QDir(user.folder.path()).mkpath(QStringLiteral("userdata_WRK_PTH.dbf/blocked"));
        auto manager = user.open();
        EXPECT_EQ(manager->openingStatus(), 2);
    }
}

TEST(UserGeoObjectManager, AddedAndRemovedObjectsAreSavedOnTheNextTurn)
{
    UserFolder user;
    auto manager = user.open();
    auto* label = dynamic_cast<ugo::UserLabelPOI*>(
        manager->addGroup("//Eigene Touren/A")->createObject(ugo::UserObject::LabelPOIKind, L"P"));
    ASSERT_NE(label, nullptr);
    label->setPosition(650000.0, 5200000.0, 2100.0);
    auto* second = dynamic_cast<ugo::UserLabelPOI*>(manager->findGroup("//Eigene Touren/A")->createObject(
        ugo::UserObject::LabelPOIKind, L"Q"));
    ASSERT_NE(second, nullptr);
    // Groups the change of position between beginUpdate and endUpdate, unlike the first label,
    // whose position is set directly.
    second->beginUpdate();
    second->setPosition(651000.0, 5201000.0, 2000.0);
    second->endUpdate(false);
    // Runs the event loop once, so that saves put off to the next turn are done before the file is
    // examined.
    QCoreApplication::processEvents();
    EXPECT_EQ(ogrFeatureCount(user.file("userdata_POI.shp")), 2) << "an added object is saved";
    const int saves = manager->saveCount();
    ASSERT_TRUE(label->remove());
    QCoreApplication::processEvents();
    // Exactly one more save than before the removal: it must neither be forgotten nor done twice.
    EXPECT_EQ(manager->saveCount(), saves + 1);
    // The layer in memory is checked first and the user's file after it, so a failure shows which
    // of the two still holds the removed label.
    EXPECT_EQ(manager->pointShapefile()->objectCount(), 1u);
    EXPECT_EQ(ogrFeatureCount(user.file("userdata_POI.shp")), 1) << "a removal is saved once it is done";
}

// The GPS slot holds the live track layer the program installs, in the
// user data's spatial reference (UTM zone 32 north when none is set).
TEST(UserGeoObjectManager, TheGpsSlotHoldsTheInstalledLiveTrackLayer)
{
    UserFolder user;
    // Has to be installed before the manager opens, since the GPS slot is filled while opening.
    ugo::setGpsLayerMaker([](shp::SHPShapefileRenderer* renderer, const OGRSpatialReference* reference) {
        return std::unique_ptr<shp::SHPShapefile>(new rtgps::RtgpsShapefile(renderer, reference));
    });
    std::unique_ptr<UserGeoObjectManager> manager = user.open();
    // The maker is shared by the whole process. Taking it out again keeps the other tests free of
    // a GPS layer, as the first-start test expects; the layer already made stays with the manager.
    ugo::setGpsLayerMaker(nullptr);
    auto* layer = dynamic_cast<rtgps::RtgpsShapefile*>(manager->userShapefile(UserGeoObjectManager::GpsSlot));
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->getSpatialReference(), nullptr);
    EXPECT_EQ(layer->getSpatialReference()->GetUTMZone(), 32);
    // Points pass the layer unchanged: (latitude, longitude, height).
    const Vector3d p = layer->toWGS84(Vector3d(46.5, 11.25, 1200.0));
    EXPECT_DOUBLE_EQ(p.x, 46.5);
    EXPECT_DOUBLE_EQ(p.y, 11.25);
    EXPECT_DOUBLE_EQ(p.z, 1200.0);
}
