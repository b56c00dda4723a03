/*
 * Draws several points as small volumes plus dots, each under a pick name nested inside the
 * object's own. The port's geometry counter decides when the shared vertex list is rebuilt; a
 * rebuild marks the buffer dirty, and render uploads it before drawing. Volume ends and dot
 * positions are stored by part index, which render uses again to ask the port for the tag. The
 * bounding box comes from the same vertex list.
 */
#include "shapelib/SHPMultiPoint.h"

#include "engine/gl/GLColorPickBuffer.h"
#include "shapelib/PointVolumeRendering.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <memory>

namespace shp {

SHPMultiPoint::SHPMultiPoint(SHPShapefile* shapefile, SHPObjectDataPort* dataPort)
    : SHPPoint(shapefile, dataPort)
{
}

SHPMultiPoint::~SHPMultiPoint() = default;

SHPMultiPointGeometryPort* SHPMultiPoint::getMultiPointGeometryPort() const
{
    return dynamic_cast<SHPMultiPointGeometryPort*>(m_dataPort ? m_dataPort->getGeometryPort() : nullptr);
}

const std::vector<Vector3f>* SHPMultiPoint::getStencilGeometry(SHPShapefileRenderer* renderer)
{
    // Without a data port the count is 0, which is not above the initial built version, so the
    // list stays empty.
    const unsigned count = m_dataPort ? m_dataPort->getChangeCounter(0) : 0u;
    if (m_builtVersion >= count || !renderer)
        return &m_sceneVertices;
    ++m_builds;
    m_sceneVertices.clear();
    m_endOffsets.clear();
    m_scenePoints.clear();
    if (const SHPMultiPointGeometryPort* points = getMultiPointGeometryPort()) {
        const int n = points->getNumParts();
        for (int i = 0; i < n; ++i) {
            // The caller owns the part that createPart returns, so it is held in a unique_ptr and
            // freed after each round.
            const std::unique_ptr<SHPObjectGeometryPort> part(points->createPart(i));
            Vector3d g;
            if (part)
                part->getGeodeticPoint(g, 0);
            appendPointVolume(*renderer, g, m_sceneVertices);
            // An entry is added even when no part could be created, so that index i means the same
            // point in both lists and at the port.
            m_endOffsets.push_back(int(m_sceneVertices.size()));
            m_scenePoints.push_back(Vector3f(renderer->geodeticToScene(g.x, g.y, g.z, true)));
        }
    }
    m_bufferDirty = true;
    m_geometryDirty = false;
    m_builtVersion = count;
    return &m_sceneVertices;
}

void SHPMultiPoint::computeBoundingBox()
{
    SHPShapefileRenderer* renderer = renderContext();
    if (!renderer)
        return;
    boxFromVertices(getStencilGeometry(renderer));
    m_boundingBoxDirty = false;
}

void SHPMultiPoint::drawDot(const Vector3f& p, const Vector3d& eye) const
{
    const Vector3d q(p.x, p.y, p.z);
    // Moves the dot along the line of sight: a point 100 units from the eye is drawn at 98.
    const Vector3d v = q + (eye - q) * kTowardsEye;
    glBegin(GL_POINTS);
    glVertex3d(v.x, v.y, v.z);
    glEnd();
}

void SHPMultiPoint::render(int, int)
{
    SHPShapefileRenderer* renderer = renderContext();
    if (!renderer)
        return;
    refreshFromDataPort();
    getStencilGeometry(renderer);
    if (m_bufferDirty && uploadVertexBuffer(m_vertexBuffer, m_sceneVertices.size(), m_sceneVertices.data())) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        m_bufferDirty = false;
        ++m_uploads;
    }
    pushPickName(getId());
    const bool colourPicking = pickIsActive();
    if (!colourPicking) {
        RGBA c;
        getColor(c);
        glColor4f(c.x, c.y, c.z, c.w);
    }
    // A null port gives a count of 0. If the last build had 5 volumes and the port now has 3
    // parts, 3 are drawn; a negative part count is raised to 0 before it becomes unsigned.
    const SHPMultiPointGeometryPort* points = getMultiPointGeometryPort();
    // Only the volumes the last build recorded, and only points the port
    // still has: a port that shrank since does not name points it lost.
    const std::size_t n = points ? std::min(m_endOffsets.size(), std::size_t(std::max(points->getNumParts(), 0))) : 0;
    if (n > 0 && !m_sceneVertices.empty() && bindVertexBuffer(m_vertexBuffer, 0, 0)) {
        ++m_pointDraws;
        GLdouble m[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, m);
        // The eye in scene coordinates is the negated translation multiplied by the transposed
        // rotation. This holds only while the model-view matrix has no scaling. With no rotation
        // and a translation of (0, 0, -100) the eye is at (0, 0, 100).
        const Vector3d eye(-(m[0] * m[12] + m[1] * m[13] + m[2] * m[14]), -(m[4] * m[12] + m[5] * m[13] + m[6] * m[14]),
            -(m[8] * m[12] + m[9] * m[13] + m[10] * m[14]));
        const GLboolean culling = glIsEnabled(GL_CULL_FACE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glPointSize(m_pointSize);
        for (std::size_t i = 0; i < n; ++i) {
            // A point whose part cannot be created keeps the name -1, so the push below still
            // matches the pop.
            int name = -1;
            if (const std::unique_ptr<SHPObjectGeometryPort> part(points->createPart(int(i))); part)
                name = part->getTag();
            pushPickName(std::uint32_t(name));
            if (!colourPicking)
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // With end offsets 20 and 40, point 1 covers vertices 20 to 39.
            const int start = i == 0 ? 0 : m_endOffsets[i - 1];
            PointVolumeRendering::drawVolume(start, m_endOffsets[i] - start);
            if (i < m_scenePoints.size()) {
                if (!colourPicking)
                    glEnable(GL_POINT_SMOOTH);
                drawDot(m_scenePoints[i], eye);
                glDisable(GL_POINT_SMOOTH);
            }
            popPickName();
        }
        if (culling)
            glEnable(GL_CULL_FACE);
        unbindVertexBuffer();
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    popPickName();
}

} // namespace shp
