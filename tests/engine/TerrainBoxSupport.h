#pragma once
// Terrain boxes and cameras for the quadtree tests and the LOD benchmark,
// without GL: a box source over a dataset's georeference, anchored tile
// transforms, an LOD visitor whose GL state changes are left out, and a
// camera looking over the dataset.

#include "engine/Camera.h"
#include "engine/GeoRefFactory.h"
#include "engine/GeoReferencedDatasetInterface.h"
#include "engine/LODVisitor.h"
#include "engine/RenderSpace.h"
#include "engine/TerrainQuadtreeNode.h"
#include "engine/Transform.h"

namespace lodtest {

// A transform anchored at a point; nothing of GL.
class AnchoredTransform : public Transform {
public:
    explicit AnchoredTransform(const Vector3f& origin)
        : m_origin(origin)
    {
    }
    void apply() override { }
    void push() override { ++m_pushCount; }
    void pop() override { --m_pushCount; }
    Vector3f transformPoint(const Vector3f& local) const override { return local + m_origin; }
    bool hasOrigin() const override { return true; }
    Vector3f origin() const override { return m_origin; }

private:
    Vector3f m_origin;
};

// Boxes from the dataset's georeference: the covered part of the cell
// between heights zMin and zMax, and a transform anchored at its first
// corner, except for cells coarser than largeBelow (treated as cells too
// large for a tile transform).
class DomainBoxSource : public TerrainBoxSource {
public:
    explicit DomainBoxSource(GeoReferencedDatasetInterface* dataset)
        : m_dataset(dataset)
    {
    }
    void getCorners(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t, float corners[24],
        Transform** transform) override
    {
        const GeoRefFactory* f = m_dataset->geoRefFactory();
        const Vector2f c = f->cellCoverage(x, y, level);
        ++calls;
        for (unsigned g = 0; g < 4; ++g) {
            const Vector2d p = f->cellToProjected(x, y, level, (g & 1) * c.x, (g >> 1) * c.y);
            const Vector3d bottom = f->renderSpace()->fromProjected(p, zMin);
            const Vector3d top = f->renderSpace()->fromProjected(p, zMax);
            const double v[6] = { bottom.x, bottom.y, bottom.z, top.x, top.y, top.z };
            for (int i = 0; i < 6; ++i)
                corners[6 * g + i] = float(v[i]);
        }
        if (transform)
            *transform = int(level) < largeBelow
                ? nullptr
                : new AnchoredTransform(Vector3f(corners[0], corners[1], corners[2]));
    }

    double zMin = 0.0;
    double zMax = 800.0;
    int largeBelow = 0;
    int calls = 0;

private:
    GeoReferencedDatasetInterface* m_dataset;
};

class FakeLODVisitor : public LODVisitor {
protected:
    void saveRenderState() override { }
    void restoreRenderState() override { }
};

// Eye above the dataset's point (fx, fy) of the root cell at a height,
// looking at the centre of the dataset.
inline Camera cameraAbove(const GeoRefFactory& f, float fx, float fy, double height)
{
    const Vector2d centre = f.cellToProjected(0, 0, 0, 0.5f, 0.5f);
    const Vector2d below = f.cellToProjected(0, 0, 0, fx, fy);
    const Vector3d target = f.renderSpace()->fromProjected(centre, 0.0);
    const Vector3d eye = f.renderSpace()->fromProjected(below, height);
    const Vector3d north = f.renderSpace()->fromProjected(centre + Vector2d(0.0, 1000.0), 0.0);
    Camera camera;
    camera.setViewport(800, 600);
    camera.setFieldOfView(45.0);
    camera.setLookAt(eye, target, (north - target).normalized());
    return camera;
}

} // namespace lodtest
