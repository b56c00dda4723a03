/*
 * Draws a line object as a textured triangle strip. reloadSettings fixes the pattern length,
 * buildGeometry turns the display points into ribbon vertices and derives texture coordinates from
 * them, upload interleaves the two lists into one buffer, and draw issues the strip between
 * beginDraw and endPattern. The two lists are matched by index, so a change to one needs the same
 * change to the other. The multi-line variant reuses these helpers and adds a list of part ends,
 * which keeps neighbouring parts from being joined by triangles.
 */
#include "shapelib/TexturedLineRenderingStyle.h"

#include "engine/gl/TextureMapImage.h"
#include "engine/render/SHPIconFactory.h"
#include "foundation/Log.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace shp {

namespace {

constexpr float kDefaultPatternLength = 100.0f;

} // namespace

TexturedLineRenderingStyle::TexturedLineRenderingStyle(SHPLineString* line)
    : ShapeRenderingStyle(line ? line->shapefile() : nullptr, line ? line->dataPort() : nullptr)
    , m_line(line)
{
    m_usesBuffer = true;
}

TexturedLineRenderingStyle::~TexturedLineRenderingStyle() = default;

void TexturedLineRenderingStyle::reloadSettings()
{
    const float length = m_dataPort ? m_dataPort->getPatternDistance() : kDefaultPatternLength;
    // The length is a divisor in appendTextureCoordinates, so zero must not get through. NaN fails
    // the comparison and infinity fails isfinite; both become 100.
    m_patternLength = length > 0.0f && std::isfinite(length) ? length : kDefaultPatternLength;
}

float TexturedLineRenderingStyle::ribbonHeight() const
{
    if (!m_dataPort || m_dataPort->getVisualizationType() != 2)
        return 0.0f;
    return m_dataPort->getExtrusion();
}

bool TexturedLineRenderingStyle::buildRibbon(
    SHPShapefileRenderer* renderer, float height, std::vector<Vector3f>& out) const
{
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    std::vector<Vector3d> points;
    if (!renderer || !SHPLineString::prepareLinePoints(port, renderer, points))
        return false;
    SHPLineString::buildRibbon(points, m_dataPort->getLineWidth(), height, renderer, out);
    return true;
}

// Both vertices of a pair get the same u, measured along the even entries. With these at x = 0, 50
// and 150 and a length of 100, the running distance gives u = 0, 0.5 and 1.5. The output is
// appended to and not cleared, so several ribbons can share one list.
void TexturedLineRenderingStyle::appendTextureCoordinates(
    const std::vector<Vector3f>& v, float length, std::vector<std::pair<float, float>>& out)
{
    if (v.empty())
        return;
    out.emplace_back(0.0f, 0.0f);
    out.emplace_back(0.0f, 1.0f);
    float a = 0.0f;
    if (v.size() < 4)
        return;
    for (std::size_t c = 0; c + 3 < v.size(); c += 2) {
        a += (v[c + 2] - v[c]).length();
        out.emplace_back(a / length, 0.0f);
        out.emplace_back(a / length, 1.0f);
    }
}

bool TexturedLineRenderingStyle::buildGeometry(SHPShapefileRenderer* renderer)
{
    const float height = ribbonHeight();
    // Cleared before the build, so that a failure leaves nothing to draw instead of the old
    // ribbon.
    m_vertices.clear();
    m_textureCoordinates.clear();
    if (!buildRibbon(renderer, height, m_vertices))
        return false;
    appendTextureCoordinates(m_vertices, m_patternLength, m_textureCoordinates);
    return true;
}

bool TexturedLineRenderingStyle::upload()
{
    const std::size_t n = std::min(m_vertices.size(), m_textureCoordinates.size());
    std::vector<float> interleaved;
    interleaved.reserve(n * 5);
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3f& p = m_vertices[i];
        interleaved.insert(interleaved.end(),
            { p.x, p.y, p.z, m_textureCoordinates[i].first, m_textureCoordinates[i].second });
    }
    if (m_vertexBuffer == 0)
        glGenBuffers(1, &m_vertexBuffer);
    if (m_vertexBuffer == 0)
        return false;
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // Five floats of 4 bytes make 20 bytes a vertex, so 6 vertices take 120. bindBuffers relies on
    // the same stride, and its offset of 12 skips x, y and z.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n * 20), interleaved.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

bool TexturedLineRenderingStyle::bindBuffers()
{
    // Without a buffer the pointers would read client memory at address 0.
    if (m_vertexBuffer == 0)
        return false;
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // GL records the buffer that is bound when the pointer calls are made, so the bind above must
    // come first; the last argument is then an offset into that buffer.
    glVertexPointer(3, GL_FLOAT, 20, reinterpret_cast<const void*>(0));
    glTexCoordPointer(2, GL_FLOAT, 20, reinterpret_cast<const void*>(12));
    return true;
}

bool TexturedLineRenderingStyle::unbindBuffers()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void TexturedLineRenderingStyle::beginPattern()
{
    m_drewTextured = false;
    glActiveTexture(GL_TEXTURE0);
    // A picking pass draws names or ID colours, never the pattern (which
    // would replace the ID colour).
    const bool picking = SHPShapefileRenderer::pickingRenderer() != nullptr;
    const std::string name = m_line ? m_line->texturePattern() : std::string();
    TextureMapImage* image = nullptr;
    if (!picking && !name.empty()) {
        float rect[4];
        image = SHPIconFactory::instance(false).getImage(name, rect, false);
        if (image) {
            image->setWrap(true, true);
            glEnable(GL_TEXTURE_2D);
            // The image's colours replace the object's own, so endPattern has to go back to
            // GL_MODULATE or later textured drawing would ignore its colour.
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            if (image->bind() == 0)
                image = nullptr;
        }
        if (!image && name != m_reportedPattern) {
            m_reportedPattern = name;
            logging::warning(logging::Normal)
                << "Line pattern " << name << " could not be loaded; the line is drawn without it";
        }
    }
    if (!image) {
        glDisable(GL_TEXTURE_2D);
        return;
    }
    // These act on the texture bound at this moment, so they must follow the bind. Without
    // repeating in S, a line longer than the pattern would show it only once.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    m_drewTextured = true;
}

void TexturedLineRenderingStyle::endPattern()
{
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

bool TexturedLineRenderingStyle::beginDraw(SHPShapefileRenderer* renderer)
{
    if (!renderer) {
        logging::error() << "skipped - shapefile not renderable";
        return false;
    }
    // The draw methods put back the culling flag and reset the texture state, but the line width,
    // depth test and stencil settings stay as set here.
    glLineWidth(1.0f);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0);
    beginPattern();
    return true;
}

void TexturedLineRenderingStyle::draw(SHPShapefileRenderer* renderer)
{
    if (!beginDraw(renderer))
        return;
    // The ribbon is seen from above and from below.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    const std::size_t n = std::min(m_vertices.size(), m_textureCoordinates.size());
    if (n > 0)
        glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(n));
    if (culling)
        glEnable(GL_CULL_FACE);
    endPattern();
}

// ---- multi-lines ----

TexturedMultiLineRenderingStyle::~TexturedMultiLineRenderingStyle() = default;

// buildRibbon reads whichever part the port has selected, so the parts are selected in turn. A
// part that fails ends the loop: the parts before it stay in the lists and can be drawn, while the
// false result makes updateGeometry build again at its next call.
bool TexturedMultiLineRenderingStyle::buildGeometry(SHPShapefileRenderer* renderer)
{
    m_partEnds.clear();
    m_vertices.clear();
    m_textureCoordinates.clear();
    auto* port = dynamic_cast<SHPMultiLinePersistentGeometryPort*>(m_dataPort ? m_dataPort->getGeometryPort() : nullptr);
    if (!port || !renderer)
        return false;
    const float height = ribbonHeight();
    // Other readers rely on the part the port has selected.
    const int selected = port->selectedPart();
    bool complete = true;
    for (int i = 0; i < port->getNumParts(); ++i) {
        port->selectPart(i);
        std::vector<Vector3f> part;
        if (!buildRibbon(renderer, height, part)) {
            complete = false;
            break;
        }
        appendTextureCoordinates(part, m_patternLength, m_textureCoordinates);
        m_vertices.insert(m_vertices.end(), part.begin(), part.end());
        // At two vertices a point, parts of 3 and 2 points give the ends 6 and 10; draw then
        // issues 6 vertices from 0 and 4 from 6.
        m_partEnds.push_back(int(m_vertices.size()));
    }
    port->selectPart(selected);
    return complete;
}

void TexturedMultiLineRenderingStyle::draw(SHPShapefileRenderer* renderer)
{
    if (!beginDraw(renderer))
        return;
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    // Only the parts of the last build, whatever the port holds by now.
    const int uploaded = int(std::min(m_vertices.size(), m_textureCoordinates.size()));
    int start = 0;
    for (int end : m_partEnds) {
        const int stop = std::min(end, uploaded);
        glDisable(GL_CULL_FACE);
        if (stop > start)
            glDrawArrays(GL_TRIANGLE_STRIP, start, stop - start);
        // Moves on to the unclamped end, so once a part reaches past the uploaded count, the parts
        // after it find stop no greater than start and are skipped.
        start = end;
    }
    if (culling)
        glEnable(GL_CULL_FACE);
    endPattern();
}

} // namespace shp
