// Enciphered coordinates on disk: every coordinate comes back bit for bit
// through save and open, also those whose plain enciphered pattern would be
// a NaN, an infinity or a denormal (a NaN or an infinity is refused by OGR's
// shapefile writer: "Coordinates with non-finite values are not allowed");
// every stored value is finite; values whose plain enciphered pattern is
// finite are stored as earlier versions stored them, so their files read
// as before. A record whose shape is damaged, or that has none, is listed or
// kept as the file asks.

#include "config/IniCipherTable.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileOperations.h"
#include "tests/config/IniScope.h"

#include <QFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace encipheredcoordinates {

constexpr std::uint64_t kExponent = 0x7FF0000000000000ull;

std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double fromBits(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The key stream of one coordinate array at positions 0 to count - 1, as
// the plain xor of the installed cipher uses it: found from what the
// cipher makes of 0 and of 1 (at most one of the two can meet the guard
// for a non-finite result, and then the other gives the key).
std::vector<std::uint64_t> keyStream(int array, std::size_t count)
{
    std::vector<std::uint64_t> keys(count);
    std::vector<double> zero(count, 0.0), one(count, 1.0);
    double* none = nullptr;
    iniCipherTable.pair5.encode(array == 0 ? zero.data() : none, array == 1 ? zero.data() : none,
        array == 2 ? zero.data() : none, count);
    iniCipherTable.pair5.encode(array == 0 ? one.data() : none, array == 1 ? one.data() : none,
        array == 2 ? one.data() : none, count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t fromZero = bitsOf(zero[i]);
        const std::uint64_t fromOne = bitsOf(one[i]) ^ bitsOf(1.0);
        keys[i] = fromZero == fromOne || (fromOne & kExponent) == kExponent ? fromOne : fromZero;
    }
    return keys;
}

// Plain values whose plain enciphered pattern is each of these: NaNs,
// infinities, denormals, and an ordinary value.
const std::uint64_t kPatterns[] = {
    0x7FF8000000000000ull, // quiet NaN
    0xFFF8000000000001ull, // negative NaN with payload
    0x7FF0000000000001ull, // signalling NaN pattern
    0x7FF0000000000000ull, // +infinity
    0xFFF0000000000000ull, // -infinity
    0x0000000000000001ull, // smallest denormal
    0x800FFFFFFFFFFFFFull, // largest negative denormal
    0x0000000000000000ull, // zero
    0x4122CB8000000000ull, // 615872.0, an easting
};
constexpr std::size_t kCount = sizeof kPatterns / sizeof kPatterns[0];

class EncipheredCoordinates : public testing::Test {
protected:
    EncipheredCoordinates()
    {
        installIniCiphers();
        GDALAllRegister();
        reference.importFromEPSG(32632);
        reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        for (int array = 0; array < 3; ++array)
            keys[array] = keyStream(array, kCount);
    }
    ~EncipheredCoordinates() override { restoreDoNothingIniCiphers(); }

    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    // The plain coordinate (array, position) whose plain xor is the pattern.
    double plain(int array, std::size_t position, std::uint64_t pattern) const
    {
        return fromBits(pattern ^ keys[array][position]);
    }

    configtest::IniScope ini;
    QTemporaryDir dir;
    OGRSpatialReference reference;
    std::vector<std::uint64_t> keys[3];
};

// The raw coordinates of the first feature of every record, as stored.
std::vector<std::vector<double>> storedCoordinates(const std::string& file)
{
    std::vector<std::vector<double>> out;
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    EXPECT_NE(ds, nullptr);
    if (!ds)
        return out;
    OGRLayer* layer = ds->GetLayer(0);
    while (OGRFeature* f = layer->GetNextFeature()) {
        std::vector<double> values;
        if (const OGRGeometry* g = f->GetGeometryRef()) {
            if (wkbFlatten(g->getGeometryType()) == wkbPoint) {
                const OGRPoint* p = g->toPoint();
                values = { p->getX(), p->getY(), p->getZ() };
            } else if (wkbFlatten(g->getGeometryType()) == wkbLineString) {
                const OGRLineString* l = g->toLineString();
                for (int i = 0; i < l->getNumPoints(); ++i)
                    values.insert(values.end(), { l->getX(i), l->getY(i), l->getZ(i) });
            }
        }
        out.push_back(values);
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(ds);
    return out;
}

OGRGeometry* geometryOf(shp::SHPObject* object)
{
    auto* port = object ? dynamic_cast<shp::SHPObjectPersistentDataPort*>(object->dataPort()) : nullptr;
    return port && port->feature() ? port->feature()->GetGeometryRef() : nullptr;
}

TEST_F(EncipheredCoordinates, ALineWhoseCipheredPatternsAreNanInfinityAndDenormalRoundTripsBitForBit)
{
    // One line holding every pattern at its position in x, y and z alike.
    std::unique_ptr<shp::SHPShapefile> file(
        shp::createShapefile(path("line.shp").c_str(), &reference, wkbLineString25D, true, nullptr));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->isEnciphered());
    shp::SHPObject* object = shp::createFeature(file.get());
    ASSERT_NE(object, nullptr);
    auto* line = new OGRLineString();
    line->set3D(TRUE);
    for (std::size_t i = 0; i < kCount; ++i)
        line->addPoint(plain(0, i, kPatterns[i]), plain(1, i, kPatterns[i]), plain(2, i, kPatterns[i]));
    for (std::size_t i = 0; i < kCount; ++i)
        ASSERT_TRUE(std::isfinite(line->getX(i)) && std::isfinite(line->getY(i)) && std::isfinite(line->getZ(i)))
            << "the plain coordinates of the table are finite, position " << i;
    const std::unique_ptr<OGRLineString> wanted(line->clone());
    dynamic_cast<shp::SHPObjectPersistentDataPort*>(object->dataPort())
        ->feature()
        ->SetGeometryDirectly(line);

    std::string reason;
    ASSERT_TRUE(shp::saveShapefileAs(file.get(), path("saved.shp").c_str(), true, &reason)) << reason;
    EXPECT_TRUE(reason.empty()) << reason;

    // On disk: every value finite; where the plain xor is finite, it is
    // that xor (as earlier versions wrote it).
    const auto stored = storedCoordinates(path("saved.shp"));
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored[0].size(), 3 * kCount);
    for (std::size_t i = 0; i < kCount; ++i)
        for (int array = 0; array < 3; ++array) {
            const double value = stored[0][3 * i + array];
            EXPECT_TRUE(std::isfinite(value)) << "position " << i << " array " << array;
            const std::uint64_t oldForm = bitsOf(plain(array, i, kPatterns[i])) ^ keys[array][i];
            if ((oldForm & kExponent) != kExponent) {
                EXPECT_EQ(bitsOf(value), oldForm) << "position " << i << " array " << array;
            }
        }

    // Read back: bit for bit.
    shp::SHPShapefile reopened;
    ASSERT_TRUE(reopened.open(path("saved.shp").c_str(), true, true));
    ASSERT_EQ(reopened.objectCount(), 1u);
    EXPECT_TRUE(reopened.unreadFeatures().empty());
    const OGRGeometry* back = geometryOf(reopened.orderedObjects().front());
    ASSERT_NE(back, nullptr);
    const OGRLineString* got = back->toLineString();
    ASSERT_EQ(got->getNumPoints(), int(kCount));
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(bitsOf(got->getX(i)), bitsOf(wanted->getX(i))) << "x at " << i;
        EXPECT_EQ(bitsOf(got->getY(i)), bitsOf(wanted->getY(i))) << "y at " << i;
        EXPECT_EQ(bitsOf(got->getZ(i)), bitsOf(wanted->getZ(i))) << "z at " << i;
    }
}

TEST_F(EncipheredCoordinates, TheCoordinateCipherIsItsOwnInverseOnEveryFiniteValueAndKeepsItFinite)
{
    // Each pattern's plain value, and values around the guarded exponent.
    std::vector<double> x, y, z;
    for (std::size_t i = 0; i < kCount; ++i) {
        x.push_back(plain(0, i, kPatterns[i]));
        y.push_back(plain(1, i, kPatterns[i]));
        z.push_back(plain(2, i, kPatterns[i]));
    }
    const std::vector<double> x0 = x, y0 = y, z0 = z;
    iniCipherTable.pair5.encode(x.data(), y.data(), z.data(), kCount);
    for (std::size_t i = 0; i < kCount; ++i)
        EXPECT_TRUE(std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(z[i])) << i;
    iniCipherTable.pair5.decode(x.data(), y.data(), z.data(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(bitsOf(x[i]), bitsOf(x0[i])) << i;
        EXPECT_EQ(bitsOf(y[i]), bitsOf(y0[i])) << i;
        EXPECT_EQ(bitsOf(z[i]), bitsOf(z0[i])) << i;
    }
}

TEST_F(EncipheredCoordinates, PointsWithSuchPatternsAndARecordWithoutShapeRoundTripWhenTheFileKeepsIt)
{
    std::unique_ptr<shp::SHPShapefile> file(
        shp::createShapefile(path("points.shp").c_str(), &reference, wkbPoint25D, true, nullptr));
    ASSERT_NE(file, nullptr);
    OGRFieldDefn nameField("NAME", OFTString);
    file->layer()->CreateField(&nameField);
    std::vector<std::uint64_t> wanted;
    for (std::size_t i = 0; i < kCount; ++i) {
        shp::SHPObject* object = shp::createFeature(file.get());
        ASSERT_NE(object, nullptr);
        OGRFeature* feature = dynamic_cast<shp::SHPObjectPersistentDataPort*>(object->dataPort())->feature();
        // A point is enciphered at position 0 of each array.
        const double px = plain(0, 0, kPatterns[i]), py = plain(1, 0, kPatterns[i]), pz = plain(2, 0, kPatterns[i]);
        feature->SetGeometryDirectly(new OGRPoint(px, py, pz));
        feature->SetField("NAME", ("Punkt " + std::to_string(i)).c_str());
        wanted.insert(wanted.end(), { bitsOf(px), bitsOf(py), bitsOf(pz) });
    }
    // A camera position keeps its view in fields: a record without shape.
    shp::SHPObject* camera = shp::createFeature(file.get());
    ASSERT_NE(camera, nullptr);
    dynamic_cast<shp::SHPObjectPersistentDataPort*>(camera->dataPort())->feature()->SetField("NAME", "Kamera");
    std::string reason;
    ASSERT_TRUE(shp::saveShapefileAs(file.get(), path("saved.shp").c_str(), true, &reason)) << reason;

    shp::SHPShapefile plainReader;
    ASSERT_TRUE(plainReader.open(path("saved.shp").c_str(), true, true));
    EXPECT_EQ(plainReader.objectCount(), kCount) << "without asking, the record without shape gives no object";
    ASSERT_EQ(plainReader.unreadFeatures().size(), 1u);
    EXPECT_EQ(plainReader.unreadFeatures().front().name, "Kamera");

    shp::SHPShapefile keeping;
    keeping.setKeepsFeaturesWithoutGeometry(true);
    ASSERT_TRUE(keeping.open(path("saved.shp").c_str(), true, true));
    ASSERT_EQ(keeping.objectCount(), kCount + 1);
    EXPECT_TRUE(keeping.unreadFeatures().empty());
    const std::vector<shp::SHPObject*>& objects = keeping.orderedObjects();
    for (std::size_t i = 0; i < kCount; ++i) {
        const OGRPoint* p = geometryOf(objects[i])->toPoint();
        EXPECT_EQ(bitsOf(p->getX()), wanted[3 * i]) << i;
        EXPECT_EQ(bitsOf(p->getY()), wanted[3 * i + 1]) << i;
        EXPECT_EQ(bitsOf(p->getZ()), wanted[3 * i + 2]) << i;
    }
    const OGRGeometry* empty = geometryOf(objects[kCount]);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->IsEmpty());
    EXPECT_EQ(wkbFlatten(empty->getGeometryType()), wkbPoint);
}

// The offset of record n (from 1) in the .shp, read from the .shx.
long recordOffset(const std::string& shx, int n)
{
    QFile index(QString::fromStdString(shx));
    EXPECT_TRUE(index.open(QIODevice::ReadOnly));
    const QByteArray bytes = index.readAll();
    const int at = 100 + 8 * (n - 1);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return 2L * ((long(b[0]) << 24) | (long(b[1]) << 16) | (long(b[2]) << 8) | long(b[3]));
}

TEST_F(EncipheredCoordinates, ARecordWhoseShapeIsDamagedIsListedByNameAndTheOthersAreRead)
{
    std::unique_ptr<shp::SHPShapefile> file(
        shp::createShapefile(path("lines.shp").c_str(), &reference, wkbLineString25D, false, nullptr));
    ASSERT_NE(file, nullptr);
    OGRFieldDefn nameField("NAME", OFTString);
    file->layer()->CreateField(&nameField);
    for (const char* name : { "Erste", "Zweite", "Dritte" }) {
        shp::SHPObject* object = shp::createFeature(file.get());
        OGRFeature* feature = dynamic_cast<shp::SHPObjectPersistentDataPort*>(object->dataPort())->feature();
        auto* line = new OGRLineString();
        line->addPoint(600000, 5200000, 1000);
        line->addPoint(600100, 5200100, 1010);
        feature->SetGeometryDirectly(line);
        feature->SetField("NAME", name);
    }
    ASSERT_TRUE(shp::saveShapefileAs(file.get(), path("saved.shp").c_str(), false));
    // The second record's point count made huge.
    const long offset = recordOffset(path("saved.shx"), 2);
    QFile shp(QString::fromStdString(path("saved.shp")));
    ASSERT_TRUE(shp.open(QIODevice::ReadWrite));
    ASSERT_TRUE(shp.seek(offset + 8 + 4 + 32 + 4));
    const char huge[4] = { '\xff', '\xff', '\xff', '\x0f' };
    ASSERT_EQ(shp.write(huge, 4), 4);
    shp.close();

    shp::SHPShapefile reader;
    reader.setKeepsFeaturesWithoutGeometry(true);
    ASSERT_TRUE(reader.open(path("saved.shp").c_str(), true, false));
    EXPECT_EQ(reader.objectCount(), 2u) << "the records before and after the damaged one are read";
    ASSERT_EQ(reader.unreadFeatures().size(), 1u) << "a damaged shape is not taken for a record without one";
    EXPECT_EQ(reader.unreadFeatures().front().name, "Zweite");
    EXPECT_EQ(reader.unreadFeatures().front().id, 1);
    EXPECT_FALSE(reader.unreadFeatures().front().reason.empty());
}

TEST_F(EncipheredCoordinates, ASaveThatOgrRefusesSaysWhyInOgrsWords)
{
    std::unique_ptr<shp::SHPShapefile> file(
        shp::createShapefile(path("plain.shp").c_str(), &reference, wkbLineString25D, false, nullptr));
    ASSERT_NE(file, nullptr);
    shp::SHPObject* object = shp::createFeature(file.get());
    auto* line = new OGRLineString();
    line->addPoint(600000, 5200000, 0);
    line->addPoint(std::numeric_limits<double>::quiet_NaN(), 5200000, 0);
    dynamic_cast<shp::SHPObjectPersistentDataPort*>(object->dataPort())->feature()->SetGeometryDirectly(line);
    std::string reason;
    EXPECT_FALSE(shp::saveShapefileAs(file.get(), path("saved.shp").c_str(), false, &reason));
    EXPECT_NE(reason.find("non-finite"), std::string::npos) << reason;
}

} // namespace encipheredcoordinates
