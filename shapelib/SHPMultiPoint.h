#pragma once
// A shape object of several points (the live GPS track's last fixes): every
// point is drawn like a point object, as its small closed volume (diameter
// the object's point size, see SHPPoint), and each under a picking name of
// its own, the tag of its point port, so that a click tells which point
// was hit. All volumes share one vertex list and one vertex buffer; the end
// offsets say where each point's volume ends. The points come from the
// data port's geometry port, which must be a SHPMultiPointGeometryPort.
//
// The volumes are rebuilt and uploaded only when the data port's geometry
// count rises above the count of the last build. Since a volume of a few
// metres vanishes from afar, every point also gets a round GL point of the
// point size in pixels, under the same name, drawn 2 % of its distance
// nearer the eye (so the ground it stands on does not hide it, while
// ridges in front still do).
//
//   SHPMultiPoint* track = new SHPMultiPoint(&layer, &dataPort);
//   layer.addObject(track);
//
// GUI/GL thread only.

#include "shapelib/SHPPoint.h"

#include <vector>

namespace shp {

class SHPMultiPointGeometryPort;

class SHPMultiPoint : public SHPPoint {
public:
    // The share of its distance by which a point's dot is drawn nearer the eye.
    static constexpr double kTowardsEye = 0.02;

    SHPMultiPoint(SHPShapefile* shapefile, SHPObjectDataPort* dataPort);
    ~SHPMultiPoint() override;

    // The box of all volumes.
    void computeBoundingBox() override;
    // The volumes of all points, rebuilt when the geometry count rose.
    const std::vector<Vector3f>* getStencilGeometry(SHPShapefileRenderer* renderer) override;
    const std::vector<Vector3f>* getExtrudedGeometry(SHPShapefileRenderer* renderer) override
    {
        return getStencilGeometry(renderer);
    }
    // Draws every point's volume and dot under the point's name, in every
    // render mode; the polygon mode is filled afterwards, drawn or not.
    void render(int renderMode, int unused = 0) override;
    void renderVertexMarkers() override { }
    // The geometry port as a multi-point port; null for a port of another kind.
    virtual SHPMultiPointGeometryPort* getMultiPointGeometryPort() const;

    const std::vector<Vector3f>& vertices() const { return m_sceneVertices; }
    // Entry k: the vertex count after point k's volume.
    const std::vector<int>& endOffsets() const { return m_endOffsets; }
    // The geometry count of the last build (0 before it).
    unsigned builtVersion() const { return m_builtVersion; }
    // How many builds and uploads happened, and how often points were drawn.
    unsigned builds() const { return m_builds; }
    unsigned uploads() const { return m_uploads; }
    unsigned pointDraws() const { return m_pointDraws; }
    // The points' positions (render coordinates) of the last build.
    const std::vector<Vector3f>& scenePoints() const { return m_scenePoints; }

private:
    void drawDot(const Vector3f& p, const Vector3d& eye) const;

    std::vector<int> m_endOffsets;
    std::vector<Vector3f> m_scenePoints;
    unsigned m_builtVersion = 0;
    unsigned m_builds = 0;
    unsigned m_uploads = 0;
    unsigned m_pointDraws = 0;
};

} // namespace shp
