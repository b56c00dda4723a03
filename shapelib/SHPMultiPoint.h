#pragma once
// A multi-point feature (a live GPS track, a set of fixes) as the 3D scene
// draws it: every point a round GL point of the object's point size in
// pixels at its own position (latitude, longitude, height scaled as the
// shapefile scales its points), hidden by the terrain in front of it but not
// by the ground it stands on (it is drawn 2 % of its distance nearer the
// eye, on its line of sight). The points come from the parts of the geometry
// port, which must be a SHPMultiPointGeometryPort; the scene positions are
// taken again only when the port reports a geometry change.
//
// GUI/GL thread only.

#include "shapelib/SHPObject.h"

#include <vector>

namespace shp {

class SHPMultiPoint : public SHPObject {
public:
    // The share of its distance by which a point is drawn nearer the eye.
    static constexpr double kTowardsEye = 0.02;

    SHPMultiPoint(SHPShapefile* shapefile, SHPObjectDataPort* dataPort);
    ~SHPMultiPoint() override;

    void computeBoundingBox() override;
    const std::vector<Vector3f>* getStencilGeometry(SHPShapefileRenderer* renderer) override;
    void renderFlat() override;
    void renderStencil() override;
    void renderVertexMarkers() override { renderStencil(); }

    // The scene positions of the points last drawn.
    const std::vector<Vector3f>& scenePoints() const { return m_scenePoints; }
    // How many times the points were drawn.
    unsigned pointDraws() const { return m_pointDraws; }

private:
    void drawPoints();

    std::vector<Vector3f> m_scenePoints;
    unsigned m_pointDraws = 0;
};

} // namespace shp
