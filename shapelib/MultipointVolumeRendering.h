#pragma once
// Special render mode 1 of a line object: a point volume (radius 1 m, see
// PointVolumeRendering) at every vertex of the object's geometry, or at
// every point of a multi-point geometry, around the point's own height (a
// line without heights: the terrain's height there). All volumes share one
// vertex buffer; the volume ends record where each one stops, and drawing
// covers only the volumes of the last build.
//
// GUI/GL thread only.

#include "shapelib/PointVolumeRendering.h"
#include "shapelib/ShapeRenderingStyle.h"

namespace shp {

class MultipointVolumeRendering : public PointVolumeRendering, public ShapeRenderingStyle {
public:
    MultipointVolumeRendering(SHPShapefile* shapefile, SHPObjectDataPort* dataPort);
    ~MultipointVolumeRendering() override;

    int kind() const override { return 1; }
    bool buildGeometry(SHPShapefileRenderer* renderer) override;
    // The volumes of the last build, with colour writes on (except in a
    // colour-ID pass); then depth test on and stencil test off.
    void draw(SHPShapefileRenderer* renderer) override;
    // Point i in file coordinates: the first point of the multi-point
    // port's point i, or the port's vertex i.
    Vector3f point(int index) const;
    int pointCount() const;

    // Entry i: the vertex count after the volume of point i.
    const std::vector<int>& volumeEnds() const { return m_volumeEnds; }

private:
    std::vector<int> m_volumeEnds;
};

} // namespace shp
