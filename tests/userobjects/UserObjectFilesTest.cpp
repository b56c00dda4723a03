// The user's objects through a restart of the manager, kind by kind and
// enciphered or not: groups with umlauts, a label, a picture, a tour with
// its control points, a tour not yet drawn and a camera position (both
// records without a shape), an object copied from another layer; positions
// and lines bit for bit, also where the enciphered pattern of a coordinate
// would be a NaN, an infinity or a denormal. A user folder with a damaged
// record in each file: the rest opens, the user is told which record could
// not be read, and after further saves its bytes are still on disk. A save
// that fails says why, keeps the last files and tells when it works again.

#include "terrain/userobjects/UserCameraPos.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserGeoShapeObject.h"
#include "terrain/userobjects/UserGroup.h"
#include "terrain/userobjects/UserImagePOI.h"
#include "terrain/userobjects/UserLabelPOI.h"
#include "terrain/userobjects/UserPOI.h"
#include "terrain/userobjects/UserPath.h"

#include "config/IniCipherTable.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileOperations.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace userobjectfiles {

using ugo::UserGeoObjectManager;
using ugo::UserGroup;
using ugo::UserObject;

// Comparing bit patterns rather than doubles makes the checks strict: a NaN equals itself when its
// bits agree, and 0.0 and -0.0 count as different, neither of which holds for ==.
std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inverse of bitsOf. Any 64-bit pattern is accepted, so the result can itself be a NaN, an
// infinity or a denormal. memcpy moves the bits without the aliasing trouble a pointer cast would
// bring.
double fromBits(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A file that cannot be opened gives the same empty array as a file without content, so callers
// cannot tell the two apart from the result.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A user's folder on disk that outlives the managers opened on it. Destroying one manager and
// calling open() again is what the tests use as a restart. The ciphers it installs are global, so
// two Folders with different settings must not be alive at the same time.
struct Folder {
    explicit Folder(bool encipher)
        : encipher(encipher)
    {
        testsupport::qtApplication();
        QDir(dir.path()).mkpath(QStringLiteral("html"));
        // The table has to be in place before the first open() and before awkwardCoordinates,
        // which probes iniCipherTable directly.
        if (encipher)
            installIniCiphers();
    }
    // Runs in both modes and puts the global table back, so the next test starts without ciphers.
    // Managers must be gone by then; the tests declare them after the Folder or in an inner block,
    // so they are destroyed first.
    ~Folder() { restoreDoNothingIniCiphers(); }
    std::unique_ptr<UserGeoObjectManager> open() const
    {
        // "userdata" returns as the prefix of the files on disk, such as userdata_POI.shp, and
        // "Eigene Touren" as the first part of each group and object path.
        return std::make_unique<UserGeoObjectManager>(
            dir.path().toStdString(), "userdata", "Eigene Touren", "", encipher, nullptr);
    }
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QStringList files(const QString& pattern) const { return QDir(dir.path()).entryList({ pattern }, QDir::Files); }

    bool encipher;
    configtest::IniScope ini;
    QTemporaryDir dir;
};

// Plain coordinates whose plain enciphered pattern (xor with the key
// stream) at position i is each pattern: NaN, infinities, denormals.
std::vector<double> awkwardCoordinates(int array, std::size_t count)
{
    // Six patterns taken in turn by position, so any six consecutive positions cover them all.
    static const std::uint64_t patterns[] = { 0x7FF8000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
        0x0000000000000001ull, 0x800FFFFFFFFFFFFFull, 0x7FF0000000000007ull };
    // Two known inputs, 0.0 and 1.0, are enciphered in place to reveal the key stream. For a plain
    // xor, the result for 0.0 is the key itself, and the result for 1.0 gives the key after
    // another xor with the bits of 1.0.
    std::vector<double> zero(count, 0.0), one(count, 1.0);
    // Just one of the three coordinate arrays is passed at a time and the others stay null, so the
    // stream found belongs to the x, y or z chosen by array (0, 1 or 2).
    double* arrays[3] = { nullptr, nullptr, nullptr };
    arrays[array] = zero.data();
    iniCipherTable.pair5.encode(arrays[0], arrays[1], arrays[2], count);
    arrays[array] = one.data();
    iniCipherTable.pair5.encode(arrays[0], arrays[1], arrays[2], count);
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t fromZero = bitsOf(zero[i]), fromOne = bitsOf(one[i]) ^ bitsOf(1.0);
        // When both probes agree, that value is the key. They can differ where one result was not
        // a plain xor. A key with exponent 0x7FF would turn 0.0 into an infinity or NaN, while 1.0
        // gets the ordinary exponent 0x3FF ^ 0x7FF = 0x400, so the probe with 1.0 is then the one
        // to use.
        const std::uint64_t key = fromZero == fromOne || (fromOne >> 52 & 0x7FF) == 0x7FF ? fromOne : fromZero;
        // Xor undoes itself: the value is pattern ^ key, so enciphering it by plain xor gives
        // (pattern ^ key) ^ key = pattern. At position 3, for example, the enciphered bits would
        // be 0x0000000000000001, the smallest denormal.
        values.push_back(fromBits(patterns[i % (sizeof patterns / sizeof patterns[0])] ^ key));
    }
    return values;
}

// Gives null for a null object, a missing feature and a record without a shape alike. The geometry
// still belongs to the feature, so the pointer must not be deleted or kept beyond it.
const OGRGeometry* geometryOf(const ugo::UserGeoShapeObject* object)
{
    const OGRFeature* feature = object ? ugo::featureOf(object->shapeObject()) : nullptr;
    return feature ? feature->GetGeometryRef() : nullptr;
}

// What a restart must bring back, compared field by field and coordinate
// by coordinate (bit for bit).
struct Expected {
    // Object paths start with two slashes, as findShapeObject is given them here; the group paths
    // passed to addGroup and findGroup start with one.
    std::string path;
    int kind;
    std::vector<std::uint64_t> coordinates;
    std::string color;
    std::vector<Vector3f> controlPoints;
    // Nine numbers for a camera position, in the order position, direction, up; empty for other
    // kinds.
    std::vector<double> camera;
};

// Three entries per point in the order x, y, z, so a line of two points gives six. A null
// geometry, an empty point and any other geometry type give an empty vector, which is also how a
// record without a shape is expected to come back.
std::vector<std::uint64_t> coordinateBits(const OGRGeometry* geometry)
{
    std::vector<std::uint64_t> bits;
    if (!geometry)
        return bits;
    // wkbFlatten drops the Z flag from the type, so points and lines with heights match the plain
    // type constants.
    if (wkbFlatten(geometry->getGeometryType()) == wkbPoint && !geometry->IsEmpty()) {
        const OGRPoint* p = geometry->toPoint();
        bits = { bitsOf(p->getX()), bitsOf(p->getY()), bitsOf(p->getZ()) };
    } else if (wkbFlatten(geometry->getGeometryType()) == wkbLineString) {
        const OGRLineString* l = geometry->toLineString();
        for (int i = 0; i < l->getNumPoints(); ++i)
            bits.insert(bits.end(), { bitsOf(l->getX(i)), bitsOf(l->getY(i)), bitsOf(l->getZ(i)) });
    }
    return bits;
}

// Used on the live object before saving and again on the one read back, so both sides of the
// comparison are gathered the same way. A null object or one of another class leaves the fields
// concerned empty or zero.
Expected expectationOf(const std::string& path, ugo::UserGeoObject* object)
{
    auto* shape = dynamic_cast<ugo::UserGeoShapeObject*>(object);
    Expected e { path, object ? object->type() : 0, coordinateBits(geometryOf(shape)),
        shape ? ugo::featureText(ugo::featureOf(shape->shapeObject()), "COLOR") : std::string(), {}, {} };
    if (auto* tour = dynamic_cast<ugo::UserPath*>(object))
        e.controlPoints = tour->controlPoints();
    if (auto* camera = dynamic_cast<ugo::UserCameraPos*>(object))
        for (const Vector3d& v : { camera->cameraPosition(), camera->direction(), camera->up() })
            e.camera.insert(e.camera.end(), { v.x, v.y, v.z });
    return e;
}

// A failed ASSERT leaves this function but not the test that called it, so the caller's loop still
// checks the remaining objects. The trace adds the path to each failure message.
void expectBack(const UserGeoObjectManager& manager, const Expected& e)
{
    SCOPED_TRACE(e.path);
    ugo::UserGeoObject* object = manager.findShapeObject(e.path);
    ASSERT_NE(object, nullptr) << "the object is back in its group";
    const Expected got = expectationOf(e.path, object);
    EXPECT_EQ(got.kind, e.kind);
    EXPECT_EQ(got.coordinates, e.coordinates) << "its position or line, bit for bit";
    EXPECT_EQ(got.color, e.color);
    EXPECT_EQ(got.controlPoints.size(), e.controlPoints.size());
    // The size check before this does not stop the function, so the loop runs to the shorter
    // length and cannot read past either vector.
    for (std::size_t i = 0; i < std::min(got.controlPoints.size(), e.controlPoints.size()); ++i)
        EXPECT_TRUE(got.controlPoints[i] == e.controlPoints[i]) << "control point " << i;
    // The view is kept in Real fields of 15 decimals.
    ASSERT_EQ(got.camera.size(), e.camera.size());
    // The tolerance grows with the value but does not fall below 1e-9: about 0.0047 for a position
    // of 4712000.25, and 1e-9 for a direction component such as -0.25.
    for (std::size_t i = 0; i < e.camera.size(); ++i)
        EXPECT_NEAR(got.camera[i], e.camera[i], 1e-9 * std::max(1.0, std::abs(e.camera[i]))) << "the camera's view, " << i;
}

// The parameter is passed to Folder as its encipher flag.
class UserObjectFiles : public testing::TestWithParam<bool> { };

// Snapshots are taken from the live objects, then the folder goes through two restarts. After each
// one every snapshot is compared with what the new manager finds under the same path.
TEST_P(UserObjectFiles, EveryKindOfObjectComesBackAfterARestartInItsGroup)
{
    Folder user(GetParam());
    std::vector<Expected> expected;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    const QString picture = user.file(QStringLiteral("blick.png"));
    ASSERT_TRUE(image.save(picture));
    // Another layer's line, copied into the user's objects.
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    // Keeps x as easting and y as northing, whatever axis order the EPSG definition carries.
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<shp::SHPShapefile> layer(shp::createShapefile(
        user.file(QStringLiteral("fremd.shp")).toStdString().c_str(), &utm, wkbLineString25D, false, nullptr));
    ASSERT_NE(layer, nullptr);
    OGRFieldDefn nameField("NAME", OFTString);
    // The field must exist before the feature is created, because a feature takes its set of
    // fields from the layer's definition.
    layer->layer()->CreateField(&nameField);
    shp::SHPObject* foreign = shp::createFeature(layer.get());
    ASSERT_NE(foreign, nullptr);
    {
        OGRFeature* feature = dynamic_cast<shp::SHPObjectPersistentDataPort*>(foreign->dataPort())->feature();
        feature->SetField("NAME", "Talabfahrt");
        auto* line = new OGRLineString();
        line->addPoint(603100.0, 5208900.0, 1400.0);
        line->addPoint(603300.5, 5208700.25, 1350.0);
        line->assignSpatialReference(&utm);
        // The feature takes ownership of the line, so it is not deleted here. The points go in
        // first, since the pointer belongs to the feature afterwards.
        feature->SetGeometryDirectly(line);
    }
    {
        // The inner block ends the first manager's life before the folder is opened again.
        auto manager = user.open();
        ASSERT_EQ(manager->openingStatus(), 0);
        // The order of these calls matters: the check on the root's groups after the restart
        // expects Gipfelstürmer before Leere Gruppe.
        UserGroup* summits = manager->addGroup("/Eigene Touren/Gipfelstürmer");
        UserGroup* passes = manager->addGroup("/Eigene Touren/Gipfelstürmer/Übergänge");
        manager->addGroup("/Eigene Touren/Leere Gruppe");
        ASSERT_TRUE(summits && passes);

        auto* label = dynamic_cast<ugo::UserLabelPOI*>(summits->createObject(UserObject::LabelPOIKind, L"Aussicht Süd"));
        ASSERT_NE(label, nullptr);
        label->setPosition(603412.125, 5209033.5, 1523.75);
        label->setColor(1.0f, 0.0f, 0.0f);
        label->setFont("Tahoma");
        // Taken after the last setter, since the snapshot copies the values as they are at this
        // moment.
        expected.push_back(expectationOf("//Eigene Touren/Gipfelstürmer/Aussicht Süd", label));

        auto* shot = dynamic_cast<ugo::UserImagePOI*>(summits->createObject(UserObject::ImagePOIKind, L"Blick übers Tal"));
        ASSERT_NE(shot, nullptr);
        shot->setPosition(603500.0, 5209100.0, 1600.0);
        shot->setImage(picture.toStdString(), 0.0f);
        expected.push_back(expectationOf("//Eigene Touren/Gipfelstürmer/Blick übers Tal", shot));

        auto* tour = dynamic_cast<ugo::UserPath*>(passes->createObject(UserObject::PathKind, L"Höhenweg"));
        ASSERT_NE(tour, nullptr);
        tour->setControlPoints({ Vector3f(1.5f, 2.5f, 3.5f), Vector3f(4.0f, 5.0f, 6.0f), Vector3f(7.f, 8.f, 9.f) });
        auto* line = new OGRLineString();
        line->set3D(TRUE);
        // Ordinary coordinates, then (enciphered) those whose plain xor
        // would be NaN, infinity or denormal.
        const std::size_t awkward = user.encipher ? 12 : 0;
        // 15 values are made for each axis although the first three are not used. The key depends
        // on the position, so entry i must become point i of the line; shifting the entries would
        // pair them with the wrong key.
        const std::vector<double> xs = user.encipher ? awkwardCoordinates(0, awkward + 3) : std::vector<double>(),
                                  ys = user.encipher ? awkwardCoordinates(1, awkward + 3) : std::vector<double>(),
                                  zs = user.encipher ? awkwardCoordinates(2, awkward + 3) : std::vector<double>();
        for (std::size_t i = 0; i < 3; ++i)
            line->addPoint(603000.0 + 100.0 * double(i), 5209000.0 - 50.0 * double(i), 1500.0 + double(i));
        // Points 3 to 14 go through the six patterns twice on each axis. In the plain run awkward
        // is 0 and the line keeps its three ordinary points.
        for (std::size_t i = 3; i < 3 + awkward; ++i)
            line->addPoint(xs[i], ys[i], zs[i]);
        tour->setPathGeometry(line);
        tour->setColor(0.0f, 1.0f, 0.0f);
        expected.push_back(expectationOf("//Eigene Touren/Gipfelstürmer/Übergänge/Höhenweg", tour));

        // A tour whose drawing has just begun: its record has no shape.
        auto* begun = dynamic_cast<ugo::UserPath*>(summits->createObject(UserObject::PathKind, L"Neue Tour"));
        ASSERT_NE(begun, nullptr);
        // No points were set, so the snapshot has no coordinates, and the object must still come
        // back under its name and kind.
        expected.push_back(expectationOf("//Eigene Touren/Gipfelstürmer/Neue Tour", begun));

        auto* camera
            = dynamic_cast<ugo::UserCameraPos*>(manager->root()->createObject(UserObject::CameraPosKind, L"Über dem Tal"));
        ASSERT_NE(camera, nullptr);
        camera->setCameraPosition(4321987.125, 812345.5, 4712000.25);
        camera->setDirection(-0.25, 0.5, -0.8291561975888);
        camera->setUp(0.1, 0.2, 0.9746794344808963);
        expected.push_back(expectationOf("//Eigene Touren/Über dem Tal", camera));

        ugo::UserGeoObject* copied = summits->createObjectFromShape(foreign, nullptr, true, true, false);
        ASSERT_NE(copied, nullptr);
        expected.push_back(expectationOf("//Eigene Touren/Gipfelstürmer/Talabfahrt", copied));
        // Two points of three coordinates. Without this check a copy that lost its line would be
        // expected as empty, come back empty and pass.
        ASSERT_EQ(expected.back().coordinates.size(), 6u);

        EXPECT_TRUE(manager->saveUserShapefiles());
        // No reporter is set on this manager, so problems would be waiting in this list.
        EXPECT_TRUE(manager->pendingProblems().isEmpty()) << manager->pendingProblems().join('\n').toStdString();
    }
    auto manager = user.open();
    EXPECT_EQ(manager->openingStatus(), 0);
    EXPECT_TRUE(manager->pendingProblems().isEmpty()) << manager->pendingProblems().join('\n').toStdString();
    for (const Expected& e : expected)
        expectBack(*manager, e);
    UserGroup* summits = manager->findGroup("/Eigene Touren/Gipfelstürmer");
    ASSERT_NE(summits, nullptr);
    ASSERT_NE(manager->findGroup("/Eigene Touren/Leere Gruppe"), nullptr) << "an empty group comes back";
    // The groups keep their order; the objects of a kind theirs.
    const auto& groups = manager->root()->groups().items();
    // Übergänge lies inside Gipfelstürmer and so does not count among the root's groups.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->name(), L"Gipfelstürmer");
    EXPECT_EQ(groups[1]->name(), L"Leere Gruppe");
    std::vector<std::wstring> names;
    for (const ugo::UserGeoObject* object : summits->objects())
        names.push_back(object->name());
    // Höhenweg is absent because it belongs to the subgroup Übergänge. Neue Tour comes before
    // Talabfahrt, the order in which the two were created.
    EXPECT_EQ(names, (std::vector<std::wstring> { L"Aussicht Süd", L"Blick übers Tal", L"Neue Tour", L"Talabfahrt" }));
    auto* shot = dynamic_cast<ugo::UserImagePOI*>(manager->findShapeObject("//Eigene Touren/Gipfelstürmer/Blick übers Tal"));
    ASSERT_NE(shot, nullptr);
    // The record's field names the copy, which sideFilePath turns into a path on disk, while
    // picture() must still give the path the user chose. Both have to survive the restart.
    const std::string copy = ugo::featureText(ugo::featureOf(shot->shapeObject()), "HOVER_IMG");
    EXPECT_FALSE(copy.empty());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(shot->sideFilePath(copy)))) << "the picture's copy: " << copy;
    EXPECT_EQ(shot->picture(), picture.toStdString()) << "the image the user chose";
    auto* label = dynamic_cast<ugo::UserLabelPOI*>(manager->findShapeObject("//Eigene Touren/Gipfelstürmer/Aussicht Süd"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font(), "Tahoma");

    // A second round: what came back is written back unchanged.
    EXPECT_TRUE(manager->saveUserShapefiles());
    // Assigning the result of open() alone would build the new manager while the old one still
    // existed. The group and object pointers obtained above are invalid from here on.
    manager.reset();
    manager = user.open();
    for (const Expected& e : expected)
        expectBack(*manager, e);
}

INSTANTIATE_TEST_SUITE_P(EncipheredAndPlain, UserObjectFiles, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "Enciphered" : "Plain"; });

// The offset of record n (from 1) in the .shp, read from the .shx.
qint64 recordOffset(const QString& shx, int n)
{
    // The index has a 100-byte header and then 8 bytes per record, the first four being the
    // offset, so record 2 starts at byte 108. Record n must exist, as the length is not checked.
    const QByteArray bytes = readBytes(shx);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData() + 100 + 8 * (n - 1));
    // Offsets are big-endian and count 16-bit words, hence the factor 2. The bytes 00 00 00 48
    // mean 72 words, or byte 144: the 100-byte header plus a first record of 44 bytes. Reading
    // through unsigned char keeps bytes above 0x7F from being sign-extended.
    return 2 * ((qint64(b[0]) << 24) | (qint64(b[1]) << 16) | (qint64(b[2]) << 8) | qint64(b[3]));
}

// Overwrites the shape type of record n of the .shp with one that no
// shapefile knows.
void damageRecord(const QString& shp, int n)
{
    // Swaps the last three characters of the name, so shp must end in "shp" and have its index
    // beside it.
    const qint64 offset = recordOffset(shp.left(shp.size() - 3) + QStringLiteral("shx"), n);
    QFile file(shp);
    // Opening for reading as well as writing keeps the existing content; write-only access would
    // truncate the file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Skips the record header, four bytes of record number and four of content length, to reach
    // the shape type. That is a little-endian integer, so the four bytes written read as 77.
    // Lengths and index stay as they were, and the other records are untouched.
    ASSERT_TRUE(file.seek(offset + 8));
    const char type[4] = { 0x4D, 0x00, 0x00, 0x00 };
    ASSERT_EQ(file.write(type, 4), 4);
}

// Two objects of each kind are saved, the second record of each file is damaged, and the folder is
// opened twice: once to see what is told and kept, once to see that the files saved since are
// whole.
TEST(UserObjectFilesDamaged, ADamagedRecordInEachFileIsToldByNameAndItsBytesStayOnDisk)
{
    for (const bool encipher : { false, true }) {
        SCOPED_TRACE(encipher ? "enciphered" : "plain");
        Folder user(encipher);
        {
            auto manager = user.open();
            UserGroup* group = manager->addGroup("/Eigene Touren/Wanderung");
            // The order of creation decides the record numbers: the second name of each pair
            // becomes record 2, the one damaged below.
            for (const wchar_t* name : { L"Erster Gipfel", L"Zweiter Gipfel" }) {
                auto* point = dynamic_cast<ugo::UserPOI*>(group->createObject(UserObject::LabelPOIKind, name));
                point->setPosition(603400.0, 5209000.0, 1500.0);
            }
            for (const wchar_t* name : { L"Erste Tour", L"Zweite Tour" }) {
                auto* tour = dynamic_cast<ugo::UserPath*>(group->createObject(UserObject::PathKind, name));
                tour->setPathPoints({ Vector3f(603000.f, 5209000.f, 1500.f), Vector3f(603100.f, 5209100.f, 1510.f) });
            }
            for (const wchar_t* name : { L"Erster Blick", L"Zweiter Blick" }) {
                auto* camera = dynamic_cast<ugo::UserCameraPos*>(group->createObject(UserObject::CameraPosKind, name));
                camera->setCameraPosition(1.0, 2.0, 3.0);
            }
            EXPECT_TRUE(manager->saveUserShapefiles());
        }
        // The second point and tour get a shape type that no file knows; the
        // camera file's records have no shape, so its second record loses
        // its record header's type as well.
        QByteArray before[3];
        // The same order is expected of the messages in told: points, tours, camera positions.
        const QString names[3] = { QStringLiteral("userdata_POI"), QStringLiteral("userdata_PTH"),
            QStringLiteral("userdata_CAM") };
        for (int slot = 0; slot < 3; ++slot) {
            damageRecord(user.file(names[slot] + QStringLiteral(".shp")), 2);
            // Read after the damage, because it is the damaged file that must be found again byte
            // for byte.
            before[slot] = readBytes(user.file(names[slot] + QStringLiteral(".shp")));
        }

        // Lives outside the block because the reporter holds a reference to it and the count is
        // checked again once the manager is gone.
        QStringList told;
        {
            auto manager = user.open();
            EXPECT_EQ(manager->openingStatus(), 0);
            // The reporter is set after the files were opened, so problems found while opening
            // must have been held back and passed on to it.
            manager->setProblemReporter([&told](const QString& problem) { told << problem; });
            EXPECT_NE(manager->findShapeObject("//Eigene Touren/Wanderung/Erster Gipfel"), nullptr);
            EXPECT_NE(manager->findShapeObject("//Eigene Touren/Wanderung/Erste Tour"), nullptr);
            EXPECT_NE(manager->findShapeObject("//Eigene Touren/Wanderung/Erster Blick"), nullptr);
            EXPECT_EQ(manager->findShapeObject("//Eigene Touren/Wanderung/Zweiter Gipfel"), nullptr);
            ASSERT_EQ(told.size(), 3) << told.join('\n').toStdString();
            // Only the .shp was altered, so the name can still be told from the record's
            // attributes. The number counts records from 1.
            EXPECT_TRUE(told[0].contains(QStringLiteral("\"Zweiter Gipfel\" (Eintrag 2)"))) << told[0].toStdString();
            EXPECT_TRUE(told[1].contains(QStringLiteral("\"Zweite Tour\" (Eintrag 2)"))) << told[1].toStdString();
            EXPECT_TRUE(told[2].contains(QStringLiteral("\"Zweiter Blick\" (Eintrag 2)"))) << told[2].toStdString();
            // A further edit, saved.
            auto* first = dynamic_cast<ugo::UserPOI*>(manager->findShapeObject("//Eigene Touren/Wanderung/Erster Gipfel"));
            ASSERT_NE(first, nullptr);
            // No save is called here; the new position must reach the disk on its own by the time
            // the manager is destroyed, which the reopening below checks by x = 603450.
            first->setPosition(603450.0, 5209050.0, 1520.0);
        }
        EXPECT_EQ(told.size(), 3) << "each told once";
        for (int slot = 0; slot < 3; ++slot) {
            // One copy is expected for each of the three files, although only a point was edited.
            const QStringList aside = user.files(names[slot] + QStringLiteral(".damaged-*.shp"));
            ASSERT_EQ(aside.size(), 1) << names[slot].toStdString();
            EXPECT_EQ(readBytes(user.file(aside.front())), before[slot])
                << "the damaged record's bytes stay on disk: " << aside.front().toStdString();
        }
        // The next start reads the saved files whole and tells nothing.
        auto manager = user.open();
        EXPECT_TRUE(manager->pendingProblems().isEmpty()) << manager->pendingProblems().join('\n').toStdString();
        auto* first = dynamic_cast<ugo::UserPOI*>(manager->findShapeObject("//Eigene Touren/Wanderung/Erster Gipfel"));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->position().x, 603450.0);
    }
}

// The saves after the first are not called explicitly: each setter on the tour triggers one, and
// the number of messages in told shows what came of it.
TEST(UserObjectFilesSaving, AFailedSaveSaysWhyKeepsTheLastFilesAndTellsWhenItWorksAgain)
{
    Folder user(false);
    auto manager = user.open();
    QStringList told;
    manager->setProblemReporter([&told](const QString& problem) { told << problem; });
    auto* tour = dynamic_cast<ugo::UserPath*>(manager->root()->createObject(UserObject::PathKind, L"Runde"));
    ASSERT_NE(tour, nullptr);
    tour->setPathPoints({ Vector3f(603000.f, 5209000.f, 1500.f), Vector3f(603100.f, 5209100.f, 1510.f) });
    ASSERT_TRUE(manager->saveUserShapefiles());
    // The reference for the checks below: failed saves must leave exactly these bytes, and the
    // mended one must change them.
    const QByteArray good = readBytes(user.file(QStringLiteral("userdata_PTH.shp")));

    // A coordinate that no shapefile takes.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only the x of the second point is bad, but that is enough to make the whole save fail.
    tour->setPathPoints({ Vector3f(603000.f, 5209000.f, 1500.f), Vector3f(nan, 5209100.f, 1510.f) });
    ASSERT_EQ(told.size(), 1) << "the failed save is told";
    EXPECT_TRUE(told[0].contains(QStringLiteral("userdata_PTH.shp"))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("non-finite"))) << "in OGR's words: " << told[0].toStdString();
    // The message must not blame missing write permission when the cause is the coordinate.
    EXPECT_FALSE(told[0].contains(QStringLiteral("Schreibrechte"))) << told[0].toStdString();
    EXPECT_EQ(readBytes(user.file(QStringLiteral("userdata_PTH.shp"))), good) << "the last good file stays";

    // Still failing: told once more, then quiet while the reason is the same.
    tour->setColor(1.0f, 0.0f, 0.0f);
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[1].contains(QStringLiteral("wieder nicht"))) << told[1].toStdString();
    tour->setColor(0.0f, 0.0f, 1.0f);
    // The third failure in a row with the same reason adds no message, and the count stays at 2.
    EXPECT_EQ(told.size(), 2);
    EXPECT_EQ(readBytes(user.file(QStringLiteral("userdata_PTH.shp"))), good);

    // Mended at the next change: saved, and told so.
    tour->setPathPoints({ Vector3f(603000.f, 5209000.f, 1500.f), Vector3f(603200.f, 5209100.f, 1510.f) });
    ASSERT_EQ(told.size(), 3);
    EXPECT_EQ(told[2], QStringLiteral("Die Benutzerobjekte werden wieder gespeichert."));
    // The second point's x is now 603200 instead of the 603100 in the reference, so an unchanged
    // file would mean that nothing was written.
    EXPECT_NE(readBytes(user.file(QStringLiteral("userdata_PTH.shp"))), good);
}

} // namespace userobjectfiles
