#pragma once
// Special render mode 2 of a line object: the line as a flat ribbon of the
// line width ("LINE_WIDTH"), raised by the extrusion height ("EXTRUSION",
// or 0 when "O_VIS_TYPE" is not 2) above its display points, covered with
// the pattern image of the object's state ("PAT", "SEL_PAT", "HIG_PAT")
// repeated every "PAT_DIST" metres along the line (u) and stretched once
// across it (v, 0 on one edge and 1 on the other). The vertices are one
// pair per display point, interleaved with their texture coordinates (x, y,
// z, u, v) in one buffer. A pattern that cannot be loaded leaves the ribbon
// in the object's colour, with one log line per pattern name.
//
// TexturedMultiLineRenderingStyle does the same for every part of a
// multi-line, u starting at 0 again on each part.
//
// GUI/GL thread only.

#include "shapelib/ShapeRenderingStyle.h"

#include <string>
#include <utility>
#include <vector>

namespace shp {

class SHPLineString;

class TexturedLineRenderingStyle : public ShapeRenderingStyle {
public:
    explicit TexturedLineRenderingStyle(SHPLineString* line);
    ~TexturedLineRenderingStyle() override;

    int kind() const override { return 2; }
    // The pattern length from "PAT_DIST" (100 when missing; a length that
    // is not a positive number is taken as 100).
    void reloadSettings() override;
    bool buildGeometry(SHPShapefileRenderer* renderer) override;
    bool upload() override;
    bool bindBuffers() override;
    bool unbindBuffers() override;
    void draw(SHPShapefileRenderer* renderer) override;

    float patternLength() const { return m_patternLength; }
    const std::vector<std::pair<float, float>>& textureCoordinates() const { return m_textureCoordinates; }
    // Whether the last drawing bound a pattern image.
    bool drewTextured() const { return m_drewTextured; }

    // Appends the texture coordinates of a ribbon (pairs of edge vertices):
    // (0, 0), (0, 1), then for each further pair (a / length, 0), (a /
    // length, 1) with a the distance along the even vertices.
    static void appendTextureCoordinates(
        const std::vector<Vector3f>& ribbon, float length, std::vector<std::pair<float, float>>& out);

protected:
    // The ribbon vertices of the line's geometry port (a multi-line's
    // selected part); false when the line has fewer than two points.
    bool buildRibbon(SHPShapefileRenderer* renderer, float height, std::vector<Vector3f>& out) const;
    // The ribbon's height above the line.
    float ribbonHeight() const;
    // Binds the pattern of the line's state for texturing, or switches
    // texturing off (picking, no pattern, or an image that cannot be had).
    void beginPattern();
    // The drawing state of a ribbon and its pattern; false (with a log
    // line) without a renderer.
    bool beginDraw(SHPShapefileRenderer* renderer);
    void endPattern();

    float m_patternLength = 100.0f;
    std::vector<std::pair<float, float>> m_textureCoordinates;
    SHPLineString* m_line;
    bool m_drewTextured = false;
    // The pattern name already reported as missing.
    std::string m_reportedPattern;
};

class TexturedMultiLineRenderingStyle : public TexturedLineRenderingStyle {
public:
    using TexturedLineRenderingStyle::TexturedLineRenderingStyle;
    ~TexturedMultiLineRenderingStyle() override;

    bool buildGeometry(SHPShapefileRenderer* renderer) override;
    void draw(SHPShapefileRenderer* renderer) override;

    // Entry i: the vertex count after part i.
    const std::vector<int>& partEnds() const { return m_partEnds; }

private:
    std::vector<int> m_partEnds;
};

} // namespace shp
