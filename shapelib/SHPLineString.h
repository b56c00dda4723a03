#pragma once
// A line feature (a tour, a lift, a slope, a user path) as the 3D view draws
// it: a band draped on the terrain by a stencil volume (render mode 3), an
// extruded wall with a top band (modes 1 and 5), a flat band, and pickable
// vertex markers for editing. Multi-line features draw their first part.
//
// GUI/GL thread only.

#include "shapelib/SHPObject.h"

#include <memory>
#include <string>
#include <vector>

namespace shp {

class SHPObjectGeometryPort;
class ShapeRenderingStyle;

class SHPLineString : public SHPObject {
public:
    SHPLineString(SHPShapefile* shapefile, SHPObjectDataPort* dataPort);
    ~SHPLineString() override;

    // The hover pop-up of the line stands at the window position where the
    // pointer found the line (hoverX, hoverY): isOnIcon tells whether a
    // window position lies in it, renderIcon draws it while hovered.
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
    // The style of a special render mode ("SPRM"): 1 point volumes at the
    // vertices, 2 a patterned ribbon. The style is kept while the mode
    // stays and replaced when it changes. Any other mode gives none (the
    // object then draws plainly) and logs "Invalid special render mode
    // passed!" once, until the mode changes.
    virtual ShapeRenderingStyle* setSpecialRenderMode(int mode);
    ShapeRenderingStyle* renderingStyle() const { return m_renderingStyle.get(); }
    // The pattern image name for the object's state: "HIG_PAT" while
    // hovered, else "SEL_PAT" when selected (state 1), "HIG_PAT" when
    // highlighted (state 3), else "PAT".
    std::string texturePattern() const;

    const std::vector<Vector3f>& sceneVertices() const { return m_sceneVertices; }
    const std::vector<unsigned>& partSizes() const { return m_partSizes; }
    // The fade factor of the last renderExtruded (1 without fading; 0 when
    // nothing was drawn for distance).
    float lastFade() const { return m_lastFade; }
    // The fade factor at an eye distance: 0 beyond the view distance, 1 at
    // or within the fade distance, linear between.
    static float fadeFactor(float distance, float viewDistance, float fadeDistance);

    // Line preparation: planar points of the port's vertices (heights
    // smoothed for lines with z, draped on the terrain for 2D lines and for
    // the lines of GPX files), simplified; false for fewer than two
    // vertices.
    static bool prepareLinePoints(
        const SHPObjectGeometryPort* port, SHPShapefileRenderer* renderer, std::vector<Vector3d>& out);
    // Planar points laid on the terrain of the installed terrain info
    // (drapePlanarPoints at the step MEASURE_PRECISION_HIGH).
    static void drapeOnTerrain(
        const std::vector<Vector3d>& planar, const SHPShapefileRenderer* renderer, std::vector<Vector3d>& out);
    // The two sides of a band of that width along scene points.
    static void buildBand(const std::vector<Vector3f>& line, std::vector<Vector3f>& minus,
        std::vector<Vector3f>& plus, const SHPShapefileRenderer* renderer, float width, bool mitre);
    // One pair of vertices per planar point raised by the height, on the two
    // edges of a ribbon of the width (mitred at the joints); the even
    // vertex of each pair lies on one edge, the odd one on the other.
    static void buildRibbon(const std::vector<Vector3d>& planar, float width, float height,
        const SHPShapefileRenderer* renderer, std::vector<Vector3f>& out);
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
    // Logs the refusal of a special render mode once per mode.
    void rejectSpecialMode(int mode);

    std::vector<Vector3f> m_sceneVertices;
    std::vector<unsigned> m_partSizes;
    bool m_mitreJoins = true;
    std::unique_ptr<ShapeRenderingStyle> m_renderingStyle;
    // The special render mode last refused (0: none).
    int m_rejectedMode = 0;
    float m_lastFade = 1.0f;
    float m_simplificationError;
    float m_smoothingSupport;
    float m_smoothingExponent;
    float m_thinLineWidth;
};

} // namespace shp
