#pragma once
// trProjection: the stored description of a map projection that every
// dataset channel, external georeference zone and coordinate transform
// carries. 4124 packed bytes, little-endian, copied whole as a value:
//
//   offset  width  field
//   0       4      kind (None, Geographic, UTM, TransverseMercator, Composed)
//   4       4096   parameters of the kind, the remaining bytes zero
//   4100    4      geographic flag: 1 when imported from a geographic system
//   4104    20     Datum
//
// Import goes through GDAL/OGR spatial references; projected systems are
// always taken as WGS84 whatever their own datum. GDAL's headers stay in
// the source file.

#include "engine/geo/Datum.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class OGRSpatialReference;
class OGRCoordinateTransformation;
class GDALDataset;

#pragma pack(push, 1)
struct trProjection {
    enum Kind : std::uint32_t { None = 0, Geographic = 1, UTM = 2, TransverseMercator = 3, Composed = 4 };

    struct UTMParameters {
        std::int32_t zone; // 1..60
        std::uint8_t southern; // 1 south, 0 north
    };
    struct TransverseMercatorParameters {
        double latitudeOfOrigin; // degrees
        double centralMeridian; // degrees
        double scaleFactor;
        double falseEasting; // metres
        double falseNorthing; // metres
    };
    // An external georeference zone file: its name (opened relative to the
    // working directory) and where the dataset sits in its zone table.
    struct ComposedParameters {
        char zoneFile[255]; // NUL-terminated
        std::int32_t firstColumn; // offset 259 in the descriptor, unaligned
        std::int32_t firstRow; // offset 263, unaligned
    };

    std::uint32_t kind;
    union {
        UTMParameters utm;
        TransverseMercatorParameters tm;
        ComposedParameters composed;
        std::uint8_t bytes[4096];
    } parameters;
    std::uint32_t geographic;
    Datum datum;

    // A cleared descriptor: kind None with a sphere datum of radius 0.
    trProjection() { clear(); }

    // All 4124 bytes zero.
    void clear();

    // The zone file name of a Composed descriptor, read up to its NUL or the
    // end of the field (a stored name need not be terminated).
    std::string zoneFileName() const;

    // Fill kind and parameters from a spatial reference; false (kind None,
    // "WARNING: Unhandled projection!" on standard output) for projections
    // other than geographic, UTM and transverse Mercator.
    bool fromSpatialReference(const OGRSpatialReference& reference);
    // Import a WKT or PROJ text; an import error gives kind None and false.
    bool fromWkt(const std::string& wkt);
    bool fromProj4(const std::string& proj4);
    // The dataset's projection text as WKT. A null dataset gives false and
    // leaves the descriptor untouched.
    bool fromGDALDataset(GDALDataset* dataset);

    // The PROJ text of the projection on WGS84; throws std::runtime_error
    // ("trProjection::toProj4: cannot convert this projection" for kinds
    // other than Geographic, UTM and TransverseMercator).
    std::string toProj4() const;

    // Geographic WGS84 (longitude, latitude) to the projection and back, both
    // in longitude-first order; both null for kinds other than Geographic,
    // UTM and TransverseMercator.
    struct Transformations {
        std::shared_ptr<OGRCoordinateTransformation> forward;
        std::shared_ptr<OGRCoordinateTransformation> inverse;
    };
    Transformations makeTransformations() const;
};
#pragma pack(pop)

static_assert(sizeof(trProjection) == 4124, "trProjection is stored as 4124 packed bytes");
static_assert(offsetof(trProjection, geographic) == 4100, "geographic flag at 4100");
static_assert(offsetof(trProjection, datum) == 4104, "datum at 4104");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored records are little-endian, as is this host");
