#pragma once
// A line feature (a tour, a lift, a slope, a user path) as the 3D view draws
// it: a band draped on the terrain by a stencil volume (render mode 3), an
// extruded wall with a top band (modes 1 and 5), a flat band, and pickable
// vertex markers for editing. Multi-line features draw their first part.
//
// GUI/GL thread only.

#include "shapelib/SHPObject.h"

#include <vector>

namespace shp {

class SHPObjectGeometryPort;
class ShapeRenderingStyle;

class SHPLineString : public SHPObject {
public:
    SHPLineString(SHPShapefile* shapefile, SHPObjectDataPort* dataPort);
    ~SHPLineString() override;

    bool isOnIcon(const int position[2]) override;
    void renderIcon() override;
    const std::vector<Vector3f>* getStencilGeometry(SHPShapefileRenderer* renderer) override;
    const std::vector<Vector3f>* getExtrudedGeometry(SHPShapefileRenderer* renderer) override;
    const std::vector<Vector3f>* getRenderGeometry(SHPShapefileRenderer* renderer) override;
    bool renderSpecial(int specialMode) override;
    void renderFlat() override;
    void renderStencil() override;
    void renderExtruded() override;
    void renderSwept() override;
    void renderVertexHandles() override;
    void renderVertexMarkers() override;
    // The style of a special render mode; none until the styles exist (the
    // object then draws plainly). An unknown mode logs a warning.
    virtual ShapeRenderingStyle* setSpecialRenderMode(int mode);

    const std::vector<Vector3f>& sceneVertices() const { return m_sceneVertices; }
    const std::vector<unsigned>& partSizes() const { return m_partSizes; }
    // The fade factor of the last renderExtruded (1 without fading; 0 when
    // nothing was drawn for distance).
    float lastFade() const { return m_lastFade; }
    // The fade factor at an eye distance: 0 beyond the view distance, 1 at
    // or within the fade distance, linear between.
    static float fadeFactor(float distance, float viewDistance, float fadeDistance);

    // Line preparation: planar points of the port's vertices (heights
    // smoothed for lines with z, resampled on the terrain for 2D lines),
    // simplified; false for fewer than two vertices.
    static bool prepareLinePoints(
        const SHPObjectGeometryPort* port, SHPShapefileRenderer* renderer, std::vector<Vector3d>& out);
    // The two sides of a band of that width along scene points.
    static void buildBand(const std::vector<Vector3f>& line, std::vector<Vector3f>& minus,
        std::vector<Vector3f>& plus, const SHPShapefileRenderer* renderer, float width, bool mitre);
    // Top band and two walls of height 2H below planar points raised by H
    // (three strips of 2k vertices, or the band alone without sides).
    static void buildWall(const std::vector<Vector3d>& planar, float width, float height,
        const SHPShapefileRenderer* renderer, std::vector<Vector3f>& out, bool withSides = true);

protected:
    // Begins drawing the ribbon: the polygon offset of a selected or
    // hovered line, and the distance fade of the box's centre (with line
    // blending; no box, no fade). False, the offset undone, when the line
    // is beyond its view distance and draws nothing.
    bool beginRibbon(const OrientedBoundingBox* box, float& fade);

    std::vector<Vector3f> m_sceneVertices;
    std::vector<unsigned> m_partSizes;
    bool m_mitreJoins = true;
    ShapeRenderingStyle* m_renderingStyle = nullptr;
    float m_lastFade = 1.0f;
    float m_simplificationError;
    float m_smoothingSupport;
    float m_smoothingExponent;
    float m_thinLineWidth;
};

} // namespace shp
