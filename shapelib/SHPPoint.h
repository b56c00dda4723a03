#pragma once
// A point feature (a point of interest, a user point, a tracker position)
// as the 3D scene draws it: a small cylinder of diameter pointSize and
// height 1 around the point's own height, made visible on the terrain by
// the stencil technique of the line objects (render modes 1, 3 and 5), a
// plain GL point (flat) and a pick handle. The point is vertex 0 of the
// geometry port. SHOW_POI_POINTS false suppresses the cylinder.
//
// GUI/GL thread only.

#include "shapelib/SHPObject.h"

#include <vector>

namespace shp {

class SHPPoint : public SHPObject {
public:
    SHPPoint(SHPShapefile* shapefile, SHPObjectDataPort* dataPort);
    ~SHPPoint() override;

    void computeBoundingBox() override;
    const std::vector<Vector3f>* getStencilGeometry(SHPShapefileRenderer* renderer) override;
    void renderFlat() override;
    void renderStencil() override;
    void renderVertexHandles() override;
    void renderVertexMarkers() override;

    const std::vector<Vector3f>& sceneVertices() const { return m_sceneVertices; }
    // How many times the cylinder was drawn (each draw is three passes).
    unsigned cylinderDraws() const { return m_cylinderDraws; }

protected:
    // The point's volume (PointVolumeRendering, diameter pointSize) around
    // a geodetic position, appended in render coordinates.
    void appendPointVolume(const SHPShapefileRenderer& renderer, const Vector3d& geodetic,
        std::vector<Vector3f>& out) const;

    std::vector<Vector3f> m_sceneVertices;

private:
    bool scenePosition(SHPShapefileRenderer* renderer, bool keepHeight, Vector3d& out) const;

    unsigned m_cylinderDraws = 0;
};

} // namespace shp
