#pragma once
// Area features (a lake, a forest) as the 3D view draws them: every ring of
// the polygon as a flat face, raised by the object's extrusion above the
// ring's own heights, in the object's colour at half opacity. The outer
// ring is drawn first, then the inner rings, each as a fan of its own (or,
// with the outline switch, as an open line strip: a ring is closed only
// when its last point repeats the first). A polygon with an empty outer
// ring draws nothing. SHPMultiPolygon draws each of its polygons so, in
// every render mode.
//
// The rings are converted to scene points once per change of the geometry,
// of the attributes (the extrusion) or of the scene origin, and drawn from
// that list every frame. A ring that crosses itself cannot be filled
// soundly: it is left out, with one log line per conversion. Polygons keep
// no vertex list of their own, so they have no bounding box and are never
// culled for distance.
//
// GUI/GL thread only.

#include "shapelib/SHPObject.h"

#include <vector>

namespace shp {

class SHPPolygonGeometryPort;

class SHPPolygon : public SHPObject {
public:
    SHPPolygon(SHPShapefile* shapefile, SHPObjectDataPort* dataPort);
    ~SHPPolygon() override;

    // An empty list: the faces are drawn from the rings.
    const std::vector<Vector3f>* getStencilGeometry(SHPShapefileRenderer* renderer) override;
    void renderFlat() override;
    void renderStencil() override { renderFlat(); }
    void renderExtruded() override { renderFlat(); }

    void setOutline(bool outline) { m_outline = outline; }
    bool outline() const { return m_outline; }

    // The rings of the last conversion in drawing order (outer ring, then
    // inner rings, polygon by polygon), in render coordinates; converts
    // first when something changed. Null without a renderer.
    const std::vector<std::vector<Vector3f>>* sceneRings();
    // How many times the rings were converted (once per change, not per frame).
    unsigned ringConversions() const { return m_conversions; }

    // Whether the ring (in layer coordinates; a repeated closing point is
    // allowed) has two segments that cross or touch other than at their
    // shared corner.
    static bool crossesItself(const std::vector<Vector3f>& ring);

protected:
    // Appends the rings of one polygon port that are to be drawn.
    void appendPolygon(const SHPPolygonGeometryPort& polygon, SHPShapefileRenderer* renderer);
    // Collects all rings to be drawn (the polygon's own).
    virtual void collectRings(SHPShapefileRenderer* renderer);

private:
    bool ringsStale(const SHPShapefileRenderer* renderer) const;
    void convertRings(SHPShapefileRenderer* renderer);

    bool m_outline = false;
    std::vector<std::vector<Vector3f>> m_rings;
    std::vector<Vector3f> m_noVertices;
    unsigned m_conversions = 0;
    int m_crossingRings = 0;
    bool m_converted = false;
    std::uint32_t m_convertedGeometry = 0;
    std::uint32_t m_convertedAttributes = 0;
    Vector3d m_convertedOrigin;
    double m_convertedScale = 0.0;
    const SHPShapefileRenderer* m_convertedFor = nullptr;
};

class SHPMultiPolygon : public SHPPolygon {
public:
    using SHPPolygon::SHPPolygon;

protected:
    void collectRings(SHPShapefileRenderer* renderer) override;
};

} // namespace shp
