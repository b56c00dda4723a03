/*
 * Builds and draws a line of several parts from one shared vertex list. A rebuild walks the port's
 * parts, appends one run of vertices per part (two in the full 3D mode) and records where each run
 * ends. Drawing first brings the list and the vertex buffer up to date, then goes through the run
 * ends twice, once for ribbons and walls and once for the outlines. The dirty flags link the two
 * halves: the geometry flag triggers a rebuild, which in turn sets the buffer flag for the next
 * upload.
 */
#include "shapelib/SHPMultiLineString.h"

#include "engine/gl/GLColorPickBuffer.h"
#include "foundation/Log.h"
#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPPolylineTools.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/TexturedLineRenderingStyle.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace shp {

SHPMultiLineString::SHPMultiLineString(SHPShapefile* shapefile, SHPObjectDataPort* dataPort)
    : SHPLineString(shapefile, dataPort)
{
}

SHPMultiLineString::~SHPMultiLineString() = default;

ShapeRenderingStyle* SHPMultiLineString::setSpecialRenderMode(int mode)
{
    if (mode != 2) {
        rejectSpecialMode(mode);
        return nullptr;
    }
    m_rejectedMode = 0;
    // A style of kind 2 is kept, so repeated calls return the same object. The pointer handed out
    // stays owned by this line and dies when the style is replaced.
    if (!m_renderingStyle || m_renderingStyle->kind() != 2) {
        m_renderingStyle.reset();
        m_renderingStyle = std::make_unique<TexturedMultiLineRenderingStyle>(this);
    }
    return m_renderingStyle.get();
}

const std::vector<Vector3f>* SHPMultiLineString::getStencilGeometry(SHPShapefileRenderer*) { return &m_sceneVertices; }

const std::vector<Vector3f>* SHPMultiLineString::getExtrudedGeometry(SHPShapefileRenderer* renderer)
{
    if (!m_geometryDirty)
        return &m_sceneVertices;
    m_sceneVertices.clear();
    m_partEnds.clear();
    m_geometryDirty = false;
    m_bufferDirty = true;
    auto* port = dynamic_cast<SHPMultiLinePersistentGeometryPort*>(m_dataPort ? m_dataPort->getGeometryPort() : nullptr);
    if (!renderer || !port)
        return &m_sceneVertices;
    // The data port cannot be null here, because the geometry port was obtained from it.
    const float height = m_dataPort->getExtrusion();
    // The port reads points from whichever part is selected, so the loop has to move the
    // selection. The former one is put back at the end for other users of the port.
    const int previous = port->selectedPart();
    int leftOut = 0;
    for (int i = 0; i < port->getNumParts(); ++i) {
        port->selectPart(i);
        std::vector<Vector3d> prepared;
        if (port->getNumPoints() < 2 || !prepareLinePoints(port, renderer, prepared)) {
            ++leftOut;
            continue;
        }
        buildWall(prepared, m_lineWidth, height, renderer, m_sceneVertices);
        m_partEnds.push_back(int(m_sceneVertices.size()));
        // The second run follows the terrain at half the width and half the height. With runs of
        // 24 vertices, the ends after one part are 24 and 48.
        if (renderer->renderMode() == Full3D) {
            std::vector<Vector3d> draped;
            drapeOnTerrain(prepared, renderer, draped);
            buildWall(draped, m_lineWidth / 2.0f, height / 2.0f, renderer, m_sceneVertices);
            m_partEnds.push_back(int(m_sceneVertices.size()));
        }
    }
    port->selectPart(previous);
    if (leftOut > 0)
        logging::warning(logging::Normal)
            << "Multi-line of object " << getId() << ": " << leftOut << " part(s) of fewer than two points left out";
    return &m_sceneVertices;
}

void SHPMultiLineString::renderExtruded()
{
    SHPShapefileRenderer* renderer = renderContext();
    if (!renderer)
        return;
    getExtrudedGeometry(renderer);
    // The flag is cleared only after a successful upload, so a failed one is tried again at the
    // next draw.
    if (m_bufferDirty && !m_sceneVertices.empty()
        && uploadVertexBuffer(m_vertexBuffer, m_sceneVertices.size(), m_sceneVertices.data()))
        m_bufferDirty = false;
    const bool offset = m_selectionState != 0 || m_hovered;
    float fade = 1.0f;
    if (!beginRibbon(getBoundingBox(), fade))
        return;
    const bool picking = pickIsActive();
    // SHPObject::render sets the colour before it calls this method; it is read back here so that
    // fading can scale its alpha. While picking, the current colour is left as it stands.
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    const float alpha = colour[3] * fade;
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0);
    if (!picking) {
        glEnable(GL_BLEND);
        glColor4f(colour[0], colour[1], colour[2], alpha);
    }
    const bool opaque = alpha >= 0.99f;
    if (!m_sceneVertices.empty() && bindVertexBuffer(m_vertexBuffer, 0, 0)) {
        int start = 0;
        for (int end : m_partEnds) {
            // A run consists of three strips of equal length: the ribbon, then the two walls. A
            // run of 24 vertices starting at 0 has its ribbon at 0 to 7 and its walls at 8 to 15
            // and 16 to 23.
            const int m = end - start;
            const GLsizei u = GLsizei(m / 3);
            // The ribbon: opaque ones write depth, so that walls behind
            // them do not show through.
            glDisable(GL_CULL_FACE);
            if (opaque) {
                glDisable(GL_BLEND);
                glDepthMask(GL_TRUE);
            }
            glDrawArrays(GL_TRIANGLE_STRIP, start, u);
            if (opaque) {
                glDepthMask(GL_FALSE);
                if (!picking)
                    glEnable(GL_BLEND);
            }
            // The walls, faint.
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            // With the wall alpha of 0.2 from the base constructor, a line of alpha 1 gets walls
            // of alpha 0.2.
            if (!picking)
                glColor4f(colour[0], colour[1], colour[2], alpha * m_wallAlpha);
            glDrawArrays(GL_TRIANGLE_STRIP, start + u, u);
            glDrawArrays(GL_TRIANGLE_STRIP, start + 2 * m / 3, u);
            if (!picking)
                glColor4f(colour[0], colour[1], colour[2], alpha);
            start = end;
        }
        unbindVertexBuffer();
    }
    // The outline along one edge of each ribbon: every second vertex.
    if (!picking)
        glEnable(GL_LINE_SMOOTH);
    glLineWidth(m_thinLineWidth);
    // A stride of 24 bytes skips every other 12-byte vertex, so indices and counts are halved: a
    // run from 24 to 48 draws 4 vertices from index 12. This needs each run to start at an even
    // vertex.
    if (!m_sceneVertices.empty() && bindVertexBuffer(m_vertexBuffer, 24, 0)) {
        int start = 0;
        for (int end : m_partEnds) {
            const int m = end - start;
            glDrawArrays(GL_LINE_STRIP, start / 2, GLsizei(m / 3 / 2));
            start = end;
        }
        unbindVertexBuffer();
    }
    glDisable(GL_LINE_SMOOTH);
    if (!picking)
        glColor4f(colour[0], colour[1], colour[2], colour[3]);
    if (offset)
        glDisable(GL_POLYGON_OFFSET_FILL);
}

} // namespace shp
