#pragma once
// A quadtree domain that also knows its georeference: it holds the dataset's
// RenderSpace (a coordinate transform and the conversions into the render
// space) and converts cell points to geodetic coordinates. Every dataset owns
// one, built from its main channel's header when it loads; copies of a
// factory share its RenderSpace, which goes with the last of them.
//
// Threads: built on the loading thread, then used on the render thread.

#include "engine/dataset/QuadtreeDomain.h"
#include "foundation/GeodCoord.h"

#include <cstdint>
#include <memory>
#include <string>

class RenderSpace;
class TerrainQuadtreeHeader;
struct trProjection;

class GeoRefFactory : public QuadtreeDomain {
public:
    // A new RenderSpace from the descriptor, referenced at the projected
    // centre of the root cell.
    GeoRefFactory(const QuadtreeDomain& domain, const trProjection& descriptor);
    // The other factory's domain, sharing its RenderSpace.
    GeoRefFactory(const GeoRefFactory& other);
    GeoRefFactory& operator=(const GeoRefFactory&) = delete;
    ~GeoRefFactory() override;

    RenderSpace* renderSpace() const { return m_renderSpace.get(); }
    // Always true.
    virtual bool hasGeoreference(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    // cellToGeodetic of the root cell.
    virtual GeodCoordd rootToGeodetic(float fx, float fy) const;
    // Latitude and longitude of a cell point; (0, 0) when the transform
    // cannot convert it.
    virtual GeodCoordd cellToGeodetic(std::uint32_t x, std::uint32_t y, std::uint32_t level, float fx, float fy) const;

private:
    std::shared_ptr<RenderSpace> m_renderSpace;
};

// The factory for a domain and a projection descriptor; null when the
// descriptor's coordinate transform is not valid. A composed descriptor
// (kind 4) makes a ComposedGeoRefFactory whose zone file is looked up in
// zoneDirectory, then in the working folder; nesting counts the composed factories around this one
// (a composed zone deeper than ComposedGeoRefFactory::kMaxNesting gets none).
std::unique_ptr<GeoRefFactory> makeGeoRefFactory(const QuadtreeDomain& domain, const trProjection& descriptor,
    const std::string& zoneDirectory = ".", unsigned nesting = 0);
// The factory of a (repaired) channel header and its store's extra levels.
std::unique_ptr<GeoRefFactory> makeGeoRefFactoryFromHeader(
    const TerrainQuadtreeHeader& header, std::uint32_t extraLevels, const std::string& zoneDirectory = ".");
// The header's projection descriptor.
trProjection projectionOf(const TerrainQuadtreeHeader& header);
