// The projection descriptor: packed layout, import from OGR, WKT, PROJ text
// and GDAL datasets, export as PROJ text and OGR transformations.
#include "engine/geo/GdalDriverRegistration.h"
#include "engine/dataset/GeoReferenceRecord.h"
#include "engine/geo/trProjection.h"
#include "tests/engine/ProjCommandLine.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

// The copy is a snapshot: bytes taken before a field is set don't show the change, so the layout
// test calls this again after switching to the UTM parameters.
std::vector<unsigned char> bytesOf(const void* p, std::size_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    return std::vector<unsigned char>(b, b + n);
}

bool allZero(const void* p, std::size_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

// EXPECT is used because ASSERT can't return from a function with a result. Text that OGR rejects
// therefore marks the test as failed, but the caller still goes on with the unset reference.
OGRSpatialReference reference(const char* userInput)
{
    OGRSpatialReference r;
    EXPECT_EQ(r.SetFromUserInput(userInput), OGRERR_NONE) << userInput;
    return r;
}

} // namespace

TEST(trProjection, PackedLayout)
{
    // A 4-byte kind and two doubles make 20 only when packed; natural alignment would usually pad
    // the kind and give 24. The descriptor's 4124 is the datum's offset 4104 plus these 20.
    EXPECT_EQ(sizeof(Datum), 20u);
    EXPECT_EQ(sizeof(trProjection), 4124u);
    EXPECT_EQ(sizeof(GeoReferenceRecord), 4216u);

    trProjection p;
    EXPECT_TRUE(allZero(&p, sizeof(p)));
    p.kind = trProjection::Composed;
    std::strcpy(p.parameters.composed.zoneFile, "zones.geo");
    // Four different bytes make the byte order visible. In the row, -2 is 0xFFFFFFFE, so its
    // lowest byte is FE and its highest FF.
    p.parameters.composed.firstColumn = 0x01020304;
    p.parameters.composed.firstRow = -2;
    p.geographic = 1;
    p.datum = Datum::ellipsoid(6377397.155, 299.1528128);
    const std::vector<unsigned char> b = bytesOf(&p, sizeof(p));
    // Little-endian, unaligned: the column at 259, the row at 263.
    EXPECT_EQ(b[0], 4);
    // The parameters start right after the 4-byte kind. The name field runs from byte 4 to 258,
    // which puts the column at the odd offset 259.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4])), "zones.geo");
    EXPECT_EQ(b[259], 0x04);
    EXPECT_EQ(b[262], 0x01);
    EXPECT_EQ(b[263], 0xFE);
    EXPECT_EQ(b[266], 0xFF);
    EXPECT_EQ(b[4100], 1);
    EXPECT_EQ(b[4104], 2); // datum kind
    double a = 0.0, invf = 0.0;
    std::memcpy(&a, &b[4108], 8);
    std::memcpy(&invf, &b[4116], 8);
    EXPECT_EQ(a, 6377397.155);
    EXPECT_EQ(invf, 299.1528128);

    EXPECT_EQ(p.zoneFileName(), "zones.geo");
    // A name that fills the whole field without its NUL ends at the field.
    std::memset(p.parameters.composed.zoneFile, 'z', sizeof(p.parameters.composed.zoneFile));
    // The byte after the field is the column's 0x04, not a NUL, so a reader that searched for the
    // terminator would run on into the numbers. The length has to be capped at 255.
    EXPECT_EQ(p.zoneFileName(), std::string(255, 'z'));
    // The fill stopped at the field's end and left the column alone. The unary plus passes a copy
    // of the value, so the macro's reference parameters never bind to an unaligned packed member.
    EXPECT_EQ(+p.parameters.composed.firstColumn, 0x01020304);

    // The parameter sets overlap: the zone now lies at byte 4, where the file name began, and the
    // hemisphere flag at byte 8. Nine bytes are just enough to reach it.
    p.kind = trProjection::UTM;
    p.parameters.utm.zone = 33;
    p.parameters.utm.southern = 1;
    EXPECT_EQ(bytesOf(&p, 9)[4], 33);
    EXPECT_EQ(bytesOf(&p, 9)[8], 1);
    p.kind = trProjection::TransverseMercator;
    p.parameters.tm = { 1.0, 2.0, 3.0, 4.0, 5.0 };
    double v = 0.0;
    // Five doubles start at byte 4, so the second is at 4 + 8 = 12 and the fifth at 4 + 32 = 36.
    // Neither is a multiple of 8, hence memcpy instead of reading through a double pointer.
    std::memcpy(&v, reinterpret_cast<const char*>(&p) + 12, 8);
    EXPECT_EQ(v, 2.0);
    std::memcpy(&v, reinterpret_cast<const char*>(&p) + 36, 8);
    EXPECT_EQ(v, 5.0);

    // Most of the z bytes are still behind the five doubles here, so clearing only the active
    // parameter set would fail the next check.
    p.clear();
    EXPECT_TRUE(allZero(&p, sizeof(p)));

    GeoReferenceRecord r;
    EXPECT_TRUE(allZero(&r, sizeof(r)));
    r.pixelSizeX = 2.5;
    r.tileEdge = 256;
    r.heightScaleLevel = 7;
    const std::vector<unsigned char> rb = bytesOf(&r, sizeof(r));
    // The record begins with the 4124-byte descriptor, and the pixel size follows without a gap.
    // The tile edge starts at 4188; 256 has a zero low byte, so the 1 shows up in the byte after
    // it.
    std::memcpy(&v, &rb[4124], 8);
    EXPECT_EQ(v, 2.5);
    EXPECT_EQ(rb[4189], 1); // 256 little-endian
    EXPECT_EQ(rb[4196], 7);
}

// One descriptor takes all the imports without being cleared in between, so each has to overwrite
// what the last one left. The southern flag, for example, must go from 1 back to 0 for the second
// system.
TEST(trProjection, ImportsFromSpatialReferences)
{
    trProjection p;
    // Southern UTM zone 33.
    ASSERT_TRUE(p.fromSpatialReference(reference("EPSG:32733")));
    EXPECT_EQ(+p.kind, trProjection::UTM);
    EXPECT_EQ(+p.parameters.utm.zone, 33);
    EXPECT_EQ(+p.parameters.utm.southern, 1);
    EXPECT_EQ(+p.geographic, 0u);
    EXPECT_EQ(+p.datum.kind, Datum::WGS84);
    // For a projected system the datum holds only its kind and the axis stays 0. A geographic
    // import stores the axis itself, as the sphere and EPSG:4326 show below.
    EXPECT_EQ(+p.datum.a, 0.0);

    // UTM on another datum is still taken as WGS84.
    ASSERT_TRUE(p.fromSpatialReference(reference("EPSG:25832")));
    EXPECT_EQ(+p.parameters.utm.zone, 32);
    EXPECT_EQ(+p.parameters.utm.southern, 0);
    EXPECT_EQ(+p.datum.kind, Datum::WGS84);

    // A geographic system on a sphere: kind 1, flag 1, a sphere of its radius.
    ASSERT_TRUE(p.fromSpatialReference(reference("+proj=longlat +R=6371000 +no_defs")));
    EXPECT_EQ(+p.kind, trProjection::Geographic);
    EXPECT_EQ(+p.geographic, 1u);
    EXPECT_EQ(+p.datum.kind, Datum::Sphere);
    EXPECT_EQ(+p.datum.a, 6371000.0);
    ASSERT_TRUE(p.fromSpatialReference(reference("EPSG:4326")));
    EXPECT_EQ(+p.datum.a, 6378137.0);

    // Transverse Mercator that is no UTM zone (Austria's M28).
    ASSERT_TRUE(p.fromSpatialReference(reference("EPSG:31257")));
    EXPECT_EQ(+p.kind, trProjection::TransverseMercator);
    // M28 counts 28 degrees from Ferro, which lies 17°40' west of Greenwich, so the meridian from
    // Greenwich is 10°20'.
    EXPECT_NEAR(+p.parameters.tm.centralMeridian, 10.0 + 1.0 / 3.0, 1e-12);
    EXPECT_EQ(+p.parameters.tm.latitudeOfOrigin, 0.0);
    EXPECT_EQ(+p.parameters.tm.scaleFactor, 1.0);
    EXPECT_EQ(+p.parameters.tm.falseEasting, 150000.0);
    EXPECT_EQ(+p.parameters.tm.falseNorthing, -5000000.0);
    // This system's own datum is MGI on the Bessel ellipsoid, yet it is recorded as WGS84, like
    // the UTM case above.
    EXPECT_EQ(+p.datum.kind, Datum::WGS84);
}

TEST(trProjection, UnhandledProjectionWarnsAndCannotExport)
{
    trProjection p;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(p.fromSpatialReference(reference("EPSG:31287"))); // Lambert conformal conic
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: Unhandled projection!\n");
    EXPECT_EQ(+p.kind, trProjection::None);
    // Caught by hand because EXPECT_THROW checks only the type, and the message is part of what is
    // tested.
    try {
        p.toProj4();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "trProjection::toProj4: cannot convert this projection");
    }
    // Unlike the text export, this doesn't throw for a kind it can't handle; callers have to test
    // both pointers.
    const trProjection::Transformations t = p.makeTransformations();
    EXPECT_FALSE(t.forward);
    EXPECT_FALSE(t.inverse);
    p.kind = trProjection::Composed;
    EXPECT_THROW(p.toProj4(), std::runtime_error);
}

TEST(trProjection, ImportsTextAndFailsSilentlyOnBadText)
{
    trProjection p;
    ASSERT_TRUE(p.fromProj4("+proj=utm +zone=31 +south +datum=WGS84 +units=m +no_defs"));
    EXPECT_EQ(+p.kind, trProjection::UTM);
    EXPECT_EQ(+p.parameters.utm.zone, 31);
    EXPECT_EQ(+p.parameters.utm.southern, 1);

    OGRSpatialReference tm = reference("EPSG:31257");
    char* wkt = nullptr;
    ASSERT_EQ(tm.exportToWkt(&wkt), OGRERR_NONE);
    // Cleared so that the transverse Mercator values can only come from the WKT.
    p.clear();
    ASSERT_TRUE(p.fromWkt(wkt));
    CPLFree(wkt);
    EXPECT_EQ(+p.kind, trProjection::TransverseMercator);
    EXPECT_EQ(+p.parameters.tm.falseNorthing, -5000000.0);

    // GDAL's default error handler writes to stderr, so both streams are watched. Unreadable text
    // must stay quiet, whereas a readable but unhandled projection prints a warning.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(p.fromWkt("PROJCS[nonsense"));
    EXPECT_EQ(+p.kind, trProjection::None);
    // Set to a real kind first, so that finding None afterwards proves the failed import reset it.
    p.kind = trProjection::UTM;
    EXPECT_FALSE(p.fromProj4("+proj=nonsense +zone=99"));
    EXPECT_EQ(+p.kind, trProjection::None);
    EXPECT_FALSE(p.fromWkt(""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(trProjection, ImportsFromGdalDatasets)
{
    // The driver manager finds MEM only once the drivers are registered.
    registerGdalDriversOnce();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    ASSERT_NE(mem, nullptr);
    std::unique_ptr<GDALDataset> ds(mem->Create("", 4, 4, 1, GDT_Byte, nullptr));
    ASSERT_TRUE(ds);
    OGRSpatialReference utm = reference("EPSG:32632");
    ASSERT_EQ(ds->SetSpatialRef(&utm), CE_None);

    trProjection p;
    // A marker that tells two failures apart: a null dataset returns before anything is changed,
    // while a dataset without a projection resets the kind to None.
    p.kind = trProjection::Geographic;
    EXPECT_FALSE(p.fromGDALDataset(nullptr));
    EXPECT_EQ(+p.kind, trProjection::Geographic); // untouched
    ASSERT_TRUE(p.fromGDALDataset(ds.get()));
    EXPECT_EQ(+p.kind, trProjection::UTM);
    EXPECT_EQ(+p.parameters.utm.zone, 32);

    // A dataset without a projection imports nothing.
    std::unique_ptr<GDALDataset> bare(mem->Create("", 4, 4, 1, GDT_Byte, nullptr));
    EXPECT_FALSE(p.fromGDALDataset(bare.get()));
    EXPECT_EQ(+p.kind, trProjection::None);
}

TEST(trProjection, ExportsAndImportsAgain)
{
    trProjection utm;
    utm.kind = trProjection::UTM;
    utm.parameters.utm.zone = 33;
    utm.parameters.utm.southern = 1;
    const std::string text = utm.toProj4();
    EXPECT_NE(text.find("+proj=utm"), std::string::npos) << text;
    EXPECT_NE(text.find("+zone=33"), std::string::npos) << text;
    EXPECT_NE(text.find("+south"), std::string::npos) << text;
    trProjection back;
    ASSERT_TRUE(back.fromProj4(text));
    EXPECT_EQ(+back.kind, trProjection::UTM);
    EXPECT_EQ(+back.parameters.utm.zone, 33);
    EXPECT_EQ(+back.parameters.utm.southern, 1);

    trProjection tm;
    tm.kind = trProjection::TransverseMercator;
    // In order: latitude of origin, central meridian, scale factor, false easting, false northing.
    tm.parameters.tm = { 0.0, 13.0 + 1.0 / 3.0, 1.0, 450000.0, -5000000.0 };
    ASSERT_TRUE(back.fromProj4(tm.toProj4()));
    EXPECT_EQ(+back.kind, trProjection::TransverseMercator);
    // A third of a degree has no exact decimal or binary form, so the trip through text is allowed
    // a rounding error; the whole-number offsets must return exactly.
    EXPECT_NEAR(+back.parameters.tm.centralMeridian, 13.0 + 1.0 / 3.0, 1e-12);
    EXPECT_EQ(+back.parameters.tm.falseEasting, 450000.0);
    EXPECT_EQ(+back.parameters.tm.falseNorthing, -5000000.0);

    trProjection geo;
    geo.kind = trProjection::Geographic;
    EXPECT_NE(geo.toProj4().find("+proj=longlat"), std::string::npos);
}

// Both transformations of a southern UTM zone work in the southern
// hemisphere and agree with cs2cs, longitude first.
TEST(trProjection, TransformationsAgreeWithCs2cs)
{
    trProjection p;
    p.kind = trProjection::UTM;
    p.parameters.utm.zone = 33;
    p.parameters.utm.southern = 1;
    const trProjection::Transformations t = p.makeTransformations();
    ASSERT_TRUE(t.forward);
    ASSERT_TRUE(t.inverse);
    const testsupport::Rows expected = testsupport::cs2cs("+proj=longlat +datum=WGS84 +type=crs",
        "+proj=utm +zone=33 +south +datum=WGS84 +type=crs", { { 18.42, -33.92, 0.0 } });
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_GE(expected[0].size(), 2u);
    // Longitude goes in x and latitude in y. Transform works in place, so after the forward call
    // the same variables hold easting and northing and feed the inverse.
    double x = 18.42, y = -33.92;
    ASSERT_TRUE(t.forward->Transform(1, &x, &y));
    EXPECT_NEAR(x, expected[0][0], 1e-3);
    EXPECT_NEAR(y, expected[0][1], 1e-3);
    // The latitude lies about 3.76 million metres south of the equator, so with the southern false
    // northing of 10,000,000 y is about 6.24 million. Without it y would be negative.
    EXPECT_GT(y, 6000000.0);
    ASSERT_TRUE(t.inverse->Transform(1, &x, &y));
    EXPECT_NEAR(x, 18.42, 1e-9);
    EXPECT_NEAR(y, -33.92, 1e-9);
}

TEST(trProjection, DriversAreRegisteredOnce)
{
    // The first result is ignored because an earlier test in the same process may already have
    // registered the drivers. Only the second call has a certain answer: false, nothing left to
    // do.
    registerGdalDriversOnce();
    EXPECT_FALSE(registerGdalDriversOnce());
    registerOgrDriversOnce();
    EXPECT_FALSE(registerOgrDriversOnce());
    EXPECT_GT(GetGDALDriverManager()->GetDriverCount(), 10);
}
