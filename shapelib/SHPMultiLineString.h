#pragma once
// A line feature of several parts (a lift of three sections, a tour with a
// gap) as the 3D view draws it: each part built like a line object, as a
// raised ribbon with two walls and an outline along one edge, faded with
// distance when line blending is on. The parts share one vertex list and
// one vertex buffer; the part ends say where each part's vertices end
// (in the full 3D mode each part has two runs, the raised one and the
// draped one, each with an end of its own). A part of fewer than two
// points is left out, with one log line per build.
//
// In the stencil mode a multi-line draws nothing, and it draws no vertex
// markers. The vertices are rebuilt only when the geometry changes.
//
// GUI/GL thread only.

#include "shapelib/SHPLineString.h"

#include <vector>

namespace shp {

class SHPMultiLineString : public SHPLineString {
public:
    SHPMultiLineString(SHPShapefile* shapefile, SHPObjectDataPort* dataPort);
    ~SHPMultiLineString() override;

    // The current vertex list, not rebuilt.
    const std::vector<Vector3f>* getStencilGeometry(SHPShapefileRenderer* renderer) override;
    // Rebuilds the parts when the geometry changed.
    const std::vector<Vector3f>* getExtrudedGeometry(SHPShapefileRenderer* renderer) override;
    void renderFlat() override { }
    void renderStencil() override { }
    void renderExtruded() override;
    void renderSwept() override { renderExtruded(); }
    void renderVertexHandles() override { }
    void renderVertexMarkers() override { }
    // Mode 2: a patterned ribbon per part (TexturedMultiLineRenderingStyle);
    // any other mode draws plainly and logs a warning once.
    ShapeRenderingStyle* setSpecialRenderMode(int mode) override;

    // Entry i: the size of the vertex list after run i was appended.
    const std::vector<int>& partEnds() const { return m_partEnds; }

private:
    std::vector<int> m_partEnds;
};

} // namespace shp
