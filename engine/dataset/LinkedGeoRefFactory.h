#pragma once
// The georeference factory of a linked dataset: a copy of the default
// dataset's factory (sharing its render space) that answers every per-cell
// question with the factory of the dataset the cell resolves to, for the
// cell inside that dataset. A cell that resolves to no dataset is not
// contained and answers zero values. The raster-wide answers (extent,
// origin, border flags) are the default domain's; the first data level and
// the resolution are the default factory's.
//
// Threads: render thread only (it resolves through the linked dataset's
// resolver, which is not re-entrant).

#include "engine/dataset/GeoRefFactory.h"

class LinkResolver;
class TerrainDataset;

class LinkedGeoRefFactory : public GeoRefFactory {
public:
    // The resolver (not owned) must have a default dataset with a factory.
    explicit LinkedGeoRefFactory(LinkResolver* resolver);
    ~LinkedGeoRefFactory() override;

    bool contains(std::uint32_t x, std::uint32_t y, std::uint32_t level, bool partial) const override;
    Vector2f cellCoverage(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    Vector2f cellPixelExtent(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    Vector2f cellWorldExtent(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    Vector3f cellSampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    Vector3f sampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    Vector3f worldSampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    Vector2d cellToProjected(std::uint32_t x, std::uint32_t y, std::uint32_t level, float fx, float fy) const override;
    int firstDataLevel() const override;
    float resolution() const override;
    bool hasGeoreference(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    GeodCoordd cellToGeodetic(std::uint32_t x, std::uint32_t y, std::uint32_t level, float fx, float fy) const override;

private:
    // The factory owning the cell, the cell replaced by the one inside it;
    // null for none.
    const GeoRefFactory* target(std::uint32_t& x, std::uint32_t& y, std::uint32_t& level) const;

    LinkResolver* m_resolver;
};
