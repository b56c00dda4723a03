#pragma once
// AABBFactory: the bounding-box factory of a terrain dataset. The dataset's
// box file ("<dataset path>.bb", a "sparseBB" or "compV1BB" file) holds the
// height range of every cell; the factory combines it with the dataset's
// quadtree domain and georeference into the corners of a cell's volume in
// render space.
//
// A cell's volume stands on its four projected corners at the bottom of its
// height range and reaches at the top a height that also covers the earth's
// bulge between the corners. A cell spanning 50 degrees or more of latitude
// or longitude gets the cube around the whole earth instead, and no
// transform.
//
// Threads: filled on the loading thread, read-only on the render thread.

#include "engine/dataset/BBFactory.h"
#include "engine/geo/trProjection.h"
#include "terrain-support/BoundingBoxFile.h"

#include <string>

class GeoRefFactory;
class TerrainQuadtreeHeader;

class AABBFactory : public BBFactory {
public:
    // Copies the header's projection descriptor (its datum gives the earth
    // radius) and keeps the dataset's georeference factory (not owned).
    AABBFactory(const TerrainQuadtreeHeader& header, const GeoRefFactory* geoRefFactory);
    ~AABBFactory() override;

    // Reads the box file; its level counts must be the geometry channel's.
    // false, logged, otherwise.
    bool readFile(const std::string& path, std::uint32_t levels, std::uint32_t extraLevels);

    void getBox(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t extraLevel, double rectangle[4],
        float& zMin, float& zMax) const override;
    void setTransformFactory(TileTransformFactory* factory) override { m_transformFactory = factory; }
    void getCorners(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t extraLevel,
        float corners[24], std::unique_ptr<Transform>* transform) const override;

    std::uint32_t levels() const { return m_levels; }
    std::uint32_t extraLevels() const { return m_extraLevels; }
    float earthRadius() const { return m_earthRadius; }
    const BoundingBoxFile& heightRanges() const { return m_heightRanges; }

    // Height of the top face over a cell whose diagonal corners have the up
    // vectors' dot product f: high enough that the flat top still covers the
    // sphere of radius + zMax between them.
    static float topHeight(double f, float zMax, float earthRadius);

private:
    std::uint32_t m_levels = 0;
    std::uint32_t m_extraLevels = 0;
    TileTransformFactory* m_transformFactory = nullptr;
    BoundingBoxFile m_heightRanges;
    trProjection m_projection;
    const GeoRefFactory* m_geoRefFactory;
    float m_earthRadius = 0.0f;
};
