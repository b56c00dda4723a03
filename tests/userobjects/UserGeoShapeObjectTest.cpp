// The user's objects as features of user shapefiles: the attributes a new
// object writes (read back with ogrinfo), group fields after moves, copies
// of foreign features, features without the schema's fields, the
// description page and the safety of the side-file names a feature holds.

#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserGeoShapeObject.h"
#include "terrain/userobjects/UserGroup.h"
#include "terrain/userobjects/UserObjectDefaults.h"

#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefile.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>

namespace {

using ugo::UserGeoShapeObject;
using ugo::UserGroup;

// Runs the command through the shell and returns what it writes to standard output. A pipe that
// can't be opened gives empty text, and the exit status is dropped, so callers append 2>&1 to get
// error messages into the text they print on failure.
std::string commandOutput(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        // The count read, not a terminating zero, sets how much is appended, so short reads and
        // embedded zero bytes are kept as they come; a count of 0 ends the loop.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// Built on the first call and then shared by every layer these tests create; it is never freed.
// The traditional axis order keeps x as longitude and y as latitude, so POINT (11.5 47.25) means
// 11.5 east, 47.25 north.
OGRSpatialReference* wgs84()
{
    static OGRSpatialReference* reference = [] {
        auto* r = new OGRSpatialReference();
        r->SetWellKnownGeogCS("WGS84");
        r->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        return r;
    }();
    return reference;
}

// A shapefile of the geometry type with the user schema (or only a Name
// field), closed again; its features' (name, wkt) pairs are written first.
std::string makeShapefile(const QString& folder, const char* name, OGRwkbGeometryType type, bool schema,
    const std::vector<std::pair<std::string, std::string>>& features = {})
{
    GDALAllRegister();
    const std::string path = QDir(folder).filePath(QString::fromUtf8(name)).toStdString() + ".shp";
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    // The owning pointer closes the dataset when the function returns, which flushes it, so a
    // caller opening the returned path finds complete files.
    std::unique_ptr<GDALDataset> data(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    EXPECT_TRUE(data);
    OGRLayer* layer = data->CreateLayer(name, wgs84(), type, nullptr);
    if (schema) {
        EXPECT_TRUE(UserGeoShapeObject::addMissingSchemaFields(layer));
    } else {
        // Leaves out the colour, group, distance and page fields, so objects over such a file must
        // cope with fields that aren't there.
        OGRFieldDefn field("Name", OFTString);
        layer->CreateField(&field);
    }
    for (const auto& [featureName, wkt] : features) {
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("Name", featureName.c_str());
        OGRGeometry* geometry = nullptr;
        OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &geometry);
        // The feature takes over the geometry allocated from the WKT, so it isn't freed here.
        feature.SetGeometryDirectly(geometry);
        EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
    return path;
}

// The manager over a temporary folder: the root "Eigene Touren", side files
// in the folder's "html".
struct UserFiles {
    UserFiles()
    {
        // Must exist before objects are added, since their description pages are looked for in it.
        QDir(folder.path()).mkpath(QStringLiteral("html"));
        manager = std::make_unique<ugo::UserGeoObjectManager>(
            folder.path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
    }
    std::string sideFile(const std::string& name) const { return folder.path().toStdString() + "/html/" + name; }

    // Declared before the manager so that it is destroyed after it: the directory is still there
    // while the manager shuts down.
    QTemporaryDir folder;
    std::unique_ptr<ugo::UserGeoObjectManager> manager;
};

// A missing field, or a null feature, reads as "<no field>", which keeps it apart from a field
// that exists but is empty and reads as "". Checks for cleared fields depend on that difference.
std::string field(OGRFeature* feature, const char* name)
{
    const int index = feature ? feature->GetFieldIndex(name) : -1;
    return index >= 0 ? feature->GetFieldAsString(index) : std::string("<no field>");
}

// "<missing>" marks a file that can't be opened, so an empty file and an absent one compare
// differently.
std::string fileText(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
}

TEST(UserGeoShapeObjectNew, TwoGroupsDownAsOgrinfoReadsIt)
{
    UserFiles s;
    const std::string path = makeShapefile(s.folder.path(), "points", wkbPoint, true);
    shp::SHPShapefile file;
    ASSERT_TRUE(file.open(path.c_str(), false, false));
    // The path may start with the root's own name without doubling it: Eigene Touren lands in
    // GROUP_L_0, Sommer in GROUP_L_1 and Grate in GROUP_L_2.
    UserGroup* group = s.manager->addGroup("/Eigene Touren/Sommer/Grate");
    ASSERT_NE(group, nullptr);
    auto* object = new UserGeoShapeObject(group, &file);
    ASSERT_TRUE(group->addObject(object, L"Gipfel", true));
    object->setPosition(11.5, 47.25, 2000.0);
    ASSERT_NE(object->feature(), nullptr);
    // ogrinfo runs as a separate process and sees only what is on disk, so the feature is first
    // stored in the layer and the layer then synced.
    ASSERT_EQ(file.layer()->SetFeature(object->feature()), OGRERR_NONE);
    ASSERT_EQ(file.layer()->SyncToDisk(), OGRERR_NONE);

    const std::string text = commandOutput("ogrinfo -ro -al -q '" + path + "' 2>&1");
    ASSERT_NE(text.find("OGRFeature"), std::string::npos) << "ogrinfo is needed for this check:\n" << text;
    // Takes a field's value out of the ogrinfo listing: the line "Name (String) = Gipfel" gives
    // "Gipfel". The leading newline ties the name to the start of a line, so it can't match the
    // tail of a longer field name.
    const auto value = [&text](const std::string& name) {
        std::smatch match;
        const std::regex line("\\n\\s*" + name + " \\([A-Za-z0-9]+\\) = ([^\\n]*)");
        return std::regex_search(text, match, line) ? match[1].str() : std::string("<absent>");
    };
    EXPECT_EQ(value("Name"), "Gipfel");
    EXPECT_EQ(value("GROUP_L_0"), "Eigene Touren");
    EXPECT_EQ(value("GROUP_L_1"), "Sommer");
    EXPECT_EQ(value("GROUP_L_2"), "Grate");
    EXPECT_EQ(value("GROUP_L_3"), "(null)") << "an empty group field is stored empty";
    // Colours are one hexadecimal number without leading zeros: #7fff is 0x007fff, that is red 0,
    // green 7f, blue ff.
    EXPECT_EQ(value("COLOR"), "#7fff");
    EXPECT_EQ(value("SEL_COLOR"), "#ffff");
    EXPECT_EQ(value("active"), "1");
    EXPECT_EQ(value("DISTANCE"), "50000");
    EXPECT_EQ(value("DIST_OUT"), "45000");
    const std::string page = value("HTML_IMG");
    EXPECT_TRUE(std::regex_match(page, std::regex("user_[0-9a-f]+\\.html"))) << page;
    EXPECT_NE(text.find("POINT (11.5 47.25"), std::string::npos) << text;

    EXPECT_EQ(fileText(s.sideFile(page)), "<HTML><body></body></HTML>");
    // The empty page counts 6 + 6 + 7 + 7 = 26 characters for its four tags.
    EXPECT_EQ(object->readDescription().size(), 26u);
    EXPECT_TRUE(object->writeDescription("<HTML><body>Aussicht</body></HTML>"));
    EXPECT_EQ(fileText(s.sideFile(page)), "<HTML><body>Aussicht</body></HTML>");
    EXPECT_EQ(object->namePath(), L"//Eigene Touren/Sommer/Grate/Gipfel");

    // Removal takes the object out of the file's objects and deletes its page.
    const std::size_t objects = file.objectCount();
    // The checks after this go through the file, the group and the page name copied earlier, not
    // through the object.
    ASSERT_TRUE(object->remove());
    EXPECT_EQ(file.objectCount(), objects - 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(s.sideFile(page))));
    EXPECT_EQ(group->objects().count(), 0);
}

TEST(UserGeoShapeObjectNew, DefaultsFromTheSettingsAndUnchangedColours)
{
    configtest::IniScope ini;
    ini.set("USER_DEFAULT_COLOR", "(1, 0, 0)");
    ini.set("USER_DEFAULT_CULL_DISTANCE", "1234");
    // The settings have to be in place before this call, and the call has to come before the
    // object is constructed, because a new object takes its colour and distance from these
    // defaults.
    ugo::UserObjectDefaults::read();
    UserFiles s;
    const std::string path = makeShapefile(s.folder.path(), "points", wkbPoint, true);
    shp::SHPShapefile file;
    ASSERT_TRUE(file.open(path.c_str(), false, false));
    auto* object = new UserGeoShapeObject(s.manager->root(), &file);
    s.manager->root()->addObject(object, L"Rot", true);
    EXPECT_EQ(field(object->feature(), "COLOR"), "#ff0000");
    EXPECT_EQ(field(object->feature(), "DISTANCE"), "1234");
    // The defaults are shared by the whole process, so they are put back for the tests that
    // follow. The object keeps the values it was given.
    ugo::UserObjectDefaults::reset();

    int changes = 0;
    // A local struct can't reach the test's local variables, so it carries a pointer to the count.
    struct Counter {
        int* changes;
        void onChanged(ugo::UserObject*) { ++*changes; }
    } counter { &changes };
    object->changed.connect(&counter, &Counter::onChanged);
    object->setColor(1.0f, 0.0f, 0.0f);
    object->setCullDistance(1234);
    EXPECT_EQ(changes, 0) << "the cached values write and announce nothing";
    object->setColor(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(changes, 1);
    // Pure blue is 0x0000ff, written without its leading zeros.
    EXPECT_EQ(field(object->feature(), "COLOR"), "#ff");
}

TEST(UserGeoShapeObjectGroups, MovedUpAllDeeperGroupFieldsAreCleared)
{
    UserFiles s;
    const std::string path = makeShapefile(s.folder.path(), "points", wkbPoint, true);
    shp::SHPShapefile file;
    ASSERT_TRUE(file.open(path.c_str(), false, false));
    // Adding the deepest path also creates the groups on the way, which is why /A can be looked up
    // right after.
    UserGroup* deep = s.manager->addGroup("/A/B/C/D");
    UserGroup* top = s.manager->findGroup("/A");
    ASSERT_TRUE(deep && top);
    auto* object = new UserGeoShapeObject(deep, &file);
    deep->addObject(object, L"Hütte", true);
    // The root takes level 0, so the fourth group below it is in GROUP_L_4.
    EXPECT_EQ(field(object->feature(), "GROUP_L_4"), "D");
    // Taken after the object was added, so that only the move can raise the count.
    const int saves = s.manager->saveCount();

    object->moveToGroup(top);
    EXPECT_EQ(field(object->feature(), "GROUP_L_0"), "Eigene Touren");
    EXPECT_EQ(field(object->feature(), "GROUP_L_1"), "A");
    for (const char* name : { "GROUP_L_2", "GROUP_L_3", "GROUP_L_4" })
        EXPECT_EQ(field(object->feature(), name), "") << name << ": the path read back ends at A";
    EXPECT_GT(s.manager->saveCount(), saves) << "the move asks for a save";

    // A renamed group rewrites the fields of the objects below it; the file
    // (ISO-8859-1, as GDAL makes it) holds them as Latin-1 bytes.
    ASSERT_TRUE(top->rename(L"Übergang"));
    // Renaming changes the feature held in memory; ogrinfo and the raw read of the dbf need it on
    // disk.
    ASSERT_EQ(file.layer()->SetFeature(object->feature()), OGRERR_NONE);
    ASSERT_EQ(file.layer()->SyncToDisk(), OGRERR_NONE);
    const std::string text = commandOutput("ogrinfo -ro -al -q '" + path + "' 2>&1");
    EXPECT_NE(text.find("GROUP_L_1 (String) = Übergang"), std::string::npos) << text;
    EXPECT_NE(text.find("Name (String) = Hütte"), std::string::npos) << text;
    std::string dbf = path;
    dbf.replace(dbf.size() - 3, 3, "dbf");
    // The literal is split because a hex escape swallows every hex digit after it, and b and e are
    // such digits. DC is Ü in Latin-1, where UTF-8 would hold the two bytes C3 9C.
    EXPECT_NE(fileText(dbf).find("\xDC" "bergang"), std::string::npos);
}

// A source layer in memory with the fields and features given.
struct SourceLayer {
    // The color argument counts only if withColor is set; otherwise the layer has no such field at
    // all, which is a different case from an empty one.
    SourceLayer(bool withColor, const char* color, const char* wkt)
    {
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("Memory");
        data = driver->Create("source", 0, 0, 0, GDT_Unknown, nullptr);
        OGRLayer* layer = data->CreateLayer("source", wgs84(), wkbMultiLineString, nullptr);
        OGRFieldDefn name("NAME", OFTString);
        layer->CreateField(&name);
        OGRFieldDefn size("line_size", OFTInteger);
        layer->CreateField(&size);
        if (withColor) {
            OGRFieldDefn colorField("color", OFTString);
            layer->CreateField(&colorField);
        }
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("NAME", "Fremd");
        feature.SetField("line_size", 7);
        if (withColor)
            feature.SetField("color", color);
        OGRGeometry* geometry = nullptr;
        OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry);
        feature.SetGeometryDirectly(geometry);
        EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        layer->ResetReading();
        // The feature is read back from the layer because the local one ends with this
        // constructor, while the shape object goes on being used.
        OGRFeature* read = layer->GetNextFeature();
        EXPECT_TRUE(file.openLayer(data, layer, false));
        object = shp::createShapeObject(&file, read);
        EXPECT_NE(object, nullptr);
    }
    GDALDataset* data = nullptr;
    shp::SHPShapefile file;
    shp::SHPObject* object = nullptr;
};

TEST(UserGeoShapeObjectCopy, ForeignFeatures)
{
    UserFiles s;
    const std::string path = makeShapefile(s.folder.path(), "paths", wkbLineString, true);
    shp::SHPShapefile target;
    ASSERT_TRUE(target.open(path.c_str(), false, false));
    UserGroup* group = s.manager->addGroup("/Importiert");
    // Parts of three and two points, so the geometry copied shows which part was taken.
    const char* twoParts = "MULTILINESTRING ((1 2,3 4,5 6),(7 8,9 10))";
    struct Case {
        const char* what;
        bool withColor;
        const char* color;
        std::string expectedColor;
    };
    const Case cases[] = {
        { "no COLOR field: the default", false, "", "#7fff" },
        { "an empty COLOR field is kept", true, "", "" },
        { "a COLOR is copied", true, "#ff0000", "#ff0000" },
    };
    int n = 0;
    for (const Case& c : cases) {
        SourceLayer source(c.withColor, c.color, twoParts);
        // The copy's own name comes from addObject, not from the source's NAME value "Fremd".
        auto* copy = new UserGeoShapeObject(group, &target, source.object, true);
        ASSERT_TRUE(group->addObject(copy, L"Kopie " + std::to_wstring(++n), true)) << c.what;
        OGRFeature* feature = copy->feature();
        ASSERT_NE(feature, nullptr) << c.what;
        EXPECT_EQ(field(feature, "COLOR"), c.expectedColor) << c.what;
        EXPECT_EQ(field(feature, "LINE_SIZE"), "7") << c.what << ": fields match without regard to case";
        EXPECT_EQ(field(feature, "active"), "1") << c.what;
        EXPECT_EQ(field(feature, "GROUP_L_1"), "Importiert") << c.what;
        EXPECT_EQ(copy->name(), L"Kopie " + std::to_wstring(n)) << c.what;
        const std::string page = copy->descriptionFileName();
        EXPECT_TRUE(std::regex_match(page, std::regex("user_[0-9a-f]+\\.html"))) << page;
        EXPECT_EQ(fileText(s.sideFile(page)), "<HTML><body></body></HTML>") << c.what;
        OGRGeometry* geometry = feature->GetGeometryRef();
        ASSERT_NE(geometry, nullptr);
        char* wkt = nullptr;
        geometry->exportToWkt(&wkt);
        EXPECT_STREQ(wkt, "LINESTRING (1 2,3 4,5 6)") << c.what << ": the first part only";
        // exportToWkt allocates the text, so it is released once compared.
        CPLFree(wkt);
        copy->remove();
    }
}

TEST(UserGeoShapeObjectCopy, NumbersTheDefaultsCannotWriteEndTheCopy)
{
    EXPECT_EQ(ugo::numberToText(45000), "45000");
    try {
        // Not a number has no text form and must throw; FAIL is reached only if it doesn't.
        ugo::numberToText(std::nan(""));
        FAIL() << "no error";
    } catch (const std::domain_error& error) {
        EXPECT_STREQ(error.what(), "Value conversion of type \"double\" to a string faild!");
    }
}

TEST(UserGeoShapeObjectForeign, FeatureWithoutSchemaFieldsReadsDefaults)
{
    UserFiles s;
    const std::string path
        = makeShapefile(s.folder.path(), "bare", wkbPoint, false, { { "Alt", "POINT (1 2)" } });
    shp::SHPShapefile file;
    ASSERT_TRUE(file.open(path.c_str(), false, false));
    ASSERT_EQ(file.objectCount(), 1u);
    // With false as the last argument the object stands for the feature already in the file rather
    // than a copy: the file counts one object here and none after the removal.
    auto* object = new UserGeoShapeObject(s.manager->root(), &file, file.objects().begin()->second, false);
    s.manager->root()->addObject(object, L"Alt", false);
    EXPECT_EQ(object->name(), L"Alt");
    EXPECT_TRUE(object->isActive());
    EXPECT_EQ(object->descriptionFileName(), "") << "no page of its own";
    EXPECT_EQ(object->readDescription(), "");
    EXPECT_FALSE(object->writeDescription("x"));
    // There is no colour or group field to write to, so these two calls must pass without effect.
    object->setColor(1.0f, 1.0f, 1.0f);
    object->updateGroupFields();
    EXPECT_FALSE(object->rename(L"Neu\x01")) << "a control character";
    EXPECT_EQ(object->name(), L"Alt");
    EXPECT_TRUE(object->remove());
    EXPECT_EQ(file.objectCount(), 0u);
}

TEST(UserGeoShapeObjectSideFiles, StoredPageNamesStayInTheSideFileDirectory)
{
    UserFiles s;
    const std::string path = makeShapefile(s.folder.path(), "points", wkbPoint, true);
    shp::SHPShapefile file;
    ASSERT_TRUE(file.open(path.c_str(), false, false));
    auto* object = new UserGeoShapeObject(s.manager->root(), &file);
    s.manager->root()->addObject(object, L"Fremd", true);
    // Lies beside the html directory, so "../outside.html" seen from there leads exactly to this
    // file.
    const std::string outside = s.folder.path().toStdString() + "/outside.html";
    {
        QFile keep(QString::fromStdString(outside));
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("keep");
    }
    // A relative step up, an absolute path, a step up with a backslash and the bare parent
    // directory. Each must resolve to an empty path, so reading gives "" even though outside.html
    // holds "keep".
    for (const char* stored : { "../outside.html", "/etc/hostname", "..\\outside.html", ".." }) {
        object->feature()->SetField("HTML_IMG", stored);
        EXPECT_EQ(object->sideFilePath(object->descriptionFileName()), "") << stored;
        EXPECT_FALSE(object->writeDescription("overwritten")) << stored;
        EXPECT_EQ(object->readDescription(), "") << stored;
    }
    EXPECT_TRUE(object->remove());
    EXPECT_EQ(fileText(outside), "keep") << "removal deletes no file outside the side-file directory";
}

TEST(UserGeoShapeObjectSideFiles, TakenNameCountsTheLastGroupUp)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    std::srand(77);
    int r[4];
    // Repeats the draws expected for seed 77. Each value stays below 32768, so it has at most four
    // hex digits, and the name joins them without padding.
    for (int& value : r)
        value = std::rand() % 32768;
    char hex[64];
    std::snprintf(hex, sizeof hex, "%x%x%x", r[0], r[1], r[2]);
    const auto name = [&hex](int last) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "%x", last);
        return std::string("user_") + hex + tail + ".html";
    };
    const std::string first = ugo::UserGeoObject::makeUniqueFileName(folder, "user", ".html", 77);
    EXPECT_EQ(first, name(r[3]));
    // Opening for writing creates the empty file; its existence alone makes the name taken.
    QFile(QString::fromStdString(folder + "/" + first)).open(QIODevice::WriteOnly);
    // The last group goes up as a number, not as text: an ending of 1f would become 20.
    EXPECT_EQ(ugo::UserGeoObject::makeUniqueFileName(folder, "user", ".html", 77), name(r[3] + 1));
}

} // namespace
