// Fuzz target: a channel's 16384-byte header block, taken the way a dataset
// takes its main channel's header: checked and repaired, then turned into
// the quadtree domain, the georeference factory (a composed one looks for
// its zone file in an empty folder), the raster georeference, the
// coordinate transform and the bounding-box factory, which are asked about
// cells on every level of the pyramid.
//
// Input: one byte whose value modulo 4 gives the store's extra levels, then
// the header's first bytes (the rest of the block is zero).

#include "engine/dataset/AABBFactory.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/CoordinateTransformFactory.h"
#include "engine/geo/PixelGeoTransform.h"
#include "engine/geo/RenderSpace.h"
#include "engine/geo/Transform.h"
#include "foundation/Log.h"

#include "FuzzSupport.h"

#include <cpl_error.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

double askCell(
    const GeoRefFactory& factory, const AABBFactory& boxes, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    double sum = 0;
    bool flags[4];
    sum += factory.contains(x, y, level, true) + factory.contains(x, y, level, false);
    sum += factory.borderFlags(x, y, level, flags[0], flags[1], flags[2], flags[3]);
    sum += factory.cellCoverage(x, y, level).x + factory.cellPixelExtent(x, y, level).y;
    sum += factory.cellWorldExtent(x, y, level).x + factory.cellSampleSpacing(x, y, level).x;
    sum += factory.sampleSpacing(x, y, level).z + factory.worldSampleSpacing(x, y, level).y;
    sum += factory.cellToProjected(x, y, level, 0.5f, 0.5f).x;
    sum += factory.cellToGeodetic(x, y, level, 1.0f, 0.0f).lon;
    double rectangle[4];
    float zMin = 0, zMax = 0;
    boxes.getBox(x, y, level, 0, rectangle, zMin, zMax);
    sum += rectangle[2] + zMax;
    float corners[24];
    std::unique_ptr<Transform> transform;
    boxes.getCorners(x, y, level, 0, corners, &transform);
    sum += corners[23] + (transform ? 1 : 0);
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        logging::setLevels(0);
        // Transforms of odd projections make GDAL and PROJ complain.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        return true;
    }();
    (void)quiet;
    static fuzzsupport::ScratchFolder zones;
    if (size < 1)
        return 0;
    const std::uint32_t extraLevels = data[0] % 4;
    TerrainQuadtreeHeader header;
    std::memset(header.data(), 0, TerrainQuadtreeHeader::kSize);
    std::memcpy(header.data(), data + 1, std::min<std::size_t>(size - 1, TerrainQuadtreeHeader::kSize));

    double sum = header.channelName().size() + header.textureFlipV();
    if (!repairHeader(header))
        return 0;
    const QuadtreeDomain domain(header, extraLevels);
    sum += domain.levels + domain.tilesX + domain.extent().x + domain.resolution();

    const double width = header.extentX() / header.pixelSizeX();
    const double height = header.extentY() / header.pixelSizeY();
    const PixelGeoTransform raster(float(header.originX()), float(header.originY()), float(header.pixelSizeX()),
        float(header.pixelSizeY()), std::uint32_t(std::int32_t(width)), std::uint32_t(std::int32_t(height)));
    sum += raster.pixelToProjected(1.5, 2.5).x + raster.projectedToPixel(header.originX(), header.originY()).y;

    if (const auto transform = CoordinateTransformFactory::instance().create(projectionOf(header))) {
        GeodCoordd geodetic;
        Vector2d projected;
        if (transform->projectedToGeodetic(Vector2d(header.originX(), header.originY()), geodetic))
            sum += geodetic.lat;
        if (transform->geodeticToProjected(GeodCoordd(46.5, 11.5), projected))
            sum += projected.x;
    }

    const std::unique_ptr<GeoRefFactory> factory = makeGeoRefFactoryFromHeader(header, extraLevels, zones.path());
    if (factory) {
        const AABBFactory boxes(header, factory.get());
        sum += factory->rootToGeodetic(0.5f, 0.5f).lat + factory->firstDataLevel();
        const std::uint32_t levels = std::min<std::uint32_t>(factory->levels + factory->extraLevels + 1, 40);
        for (std::uint32_t level = 0; level < levels; ++level) {
            const std::uint64_t side = level < 32 ? std::uint64_t(1) << level : std::uint64_t(1) << 32;
            // The first cell, one inside and the last cell of every level.
            const std::uint64_t last = std::min<std::uint64_t>(side - 1, 0xFFFFFFFFu);
            sum += askCell(*factory, boxes, 0, 0, level);
            if (side > 2)
                sum += askCell(*factory, boxes, 1, std::uint32_t(last / 2), level);
            if (side > 1)
                sum += askCell(*factory, boxes, std::uint32_t(last), std::uint32_t(last), level);
        }
        if (const RenderSpace* space = factory->renderSpace())
            sum += space->fromProjected(factory->cellToProjected(0, 0, 0, 0.25f, 0.75f), 1000.0).z;
    }
    volatile double sink = sum;
    (void)sink;
    return 0;
}
