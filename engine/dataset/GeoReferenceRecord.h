#pragma once
// GeoReferenceRecord: one zone of an external georeference zone file, 4216
// packed bytes: the zone's projection, then the raster's grid and tiling.
// A zone file is a bare array of these records.

#include "engine/geo/trProjection.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct GeoReferenceRecord {
    trProjection projection;
    double pixelSizeX; // 0 marks an empty zone
    double pixelSizeY; // may be negative
    double originX;
    double originY;
    double extentX;
    double extentY;
    double word6; // carried along, not interpreted
    double word7; // carried along, not interpreted
    std::uint32_t tileEdge; // pixels per tile side
    std::uint32_t domainWord; // carried into the quadtree domain, not consulted
    std::uint32_t heightScaleLevel;
    std::uint8_t unused[16];

    // A cleared descriptor followed by zero bytes.
    GeoReferenceRecord() { clear(); }
    void clear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(GeoReferenceRecord) == 4216, "GeoReferenceRecord is stored as 4216 packed bytes");
static_assert(offsetof(GeoReferenceRecord, pixelSizeX) == 4124, "grid fields follow the descriptor");
static_assert(offsetof(GeoReferenceRecord, tileEdge) == 4188, "tiling fields at 4188");
