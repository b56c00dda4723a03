/*
 * Draws one point feature as a stencilled volume on the terrain, as a plain GL point and as a pick
 * handle. The volume's vertices are rebuilt only while the geometry is dirty and uploaded only
 * while the buffer is, so an unchanged point costs just its draw calls. The flat point and the
 * handle bypass that cache and work out a position at height 0 on each call. Without a renderer
 * nothing is drawn.
 */
#include "shapelib/SHPPoint.h"

#include "engine/geo/Datum.h"
#include "engine/gl/GLColorPickBuffer.h"
#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/PointVolumeRendering.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPVertexHandle.h"

#include <GL/glew.h>

#include <cmath>

namespace shp {

SHPPoint::SHPPoint(SHPShapefile* shapefile, SHPObjectDataPort* dataPort)
    : SHPObject(shapefile, dataPort)
{
    if (shapefile)
        shapefile->setFlag(SHPShapefile::HoldsPoints);
}

SHPPoint::~SHPPoint() = default;

bool SHPPoint::scenePosition(SHPShapefileRenderer* renderer, bool keepHeight, Vector3d& out) const
{
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    if (!port || !renderer)
        return false;
    Vector3d g;
    port->getGeodeticPoint(g, 0);
    out = renderer->geodeticToScene(g.x, g.y, keepHeight ? g.z : 0.0, true);
    return true;
}

const std::vector<Vector3f>* SHPPoint::getStencilGeometry(SHPShapefileRenderer* renderer)
{
    if (!m_geometryDirty)
        return &m_sceneVertices;
    m_sceneVertices.clear();
    // The flag drops before the checks below, so a point lacking port, renderer or shapefile keeps
    // an empty list until its geometry is marked dirty again.
    m_geometryDirty = false;
    m_bufferDirty = true;
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    if (!port || !renderer || !m_shapefile)
        return &m_sceneVertices;
    Vector3f p;
    port->getScaledPoint(p, 0);
    const Vector3d g = m_shapefile->toWGS84(Vector3d(p.x, p.y, p.z));
    appendPointVolume(*renderer, g, m_sceneVertices);
    return &m_sceneVertices;
}

void SHPPoint::appendPointVolume(
    const SHPShapefileRenderer& renderer, const Vector3d& geodetic, std::vector<Vector3f>& out) const
{
    PointVolumeRendering::appendVolume(renderer, geodetic, double(m_pointSize) / 2.0, out);
}

void SHPPoint::computeBoundingBox()
{
    SHPShapefileRenderer* renderer = renderContext();
    // The dirty flag stays set here, so a later call that has a renderer still builds the box.
    if (!renderer)
        return;
    if (settings::showPoiPoints()) {
        boxFromVertices(getRenderGeometry(renderer));
        m_boundingBoxDirty = false;
        return;
    }
    Vector3d centre;
    if (!scenePosition(renderer, true, centre)) {
        m_boundingBox.reset();
        m_boundingBoxDirty = false;
        return;
    }
    if (!m_boundingBox)
        m_boundingBox = std::make_unique<OrientedBoundingBox>();
    *m_boundingBox = OrientedBoundingBox();
    m_boundingBox->centre = Vector3f(centre);
    // With the cylinder switched off there are no vertices to measure, so the box gets a fixed
    // extent of 10 on each axis.
    m_boundingBox->setExtents(Vector3f(10, 10, 10));
    m_boundingBoxDirty = false;
}

void SHPPoint::renderStencil()
{
    if (!settings::showPoiPoints())
        return;
    SHPShapefileRenderer* renderer = renderContext();
    if (!renderer)
        return;
    getStencilGeometry(renderer);
    if (m_sceneVertices.size() < 6)
        return;
    // The flag survives a failed upload, so the next draw tries again.
    if (m_bufferDirty && uploadVertexBuffer(m_vertexBuffer, m_sceneVertices.size(), m_sceneVertices.data()))
        m_bufferDirty = false;
    if (!bindVertexBuffer(m_vertexBuffer, 0, 0))
        return;
    ++m_cylinderDraws;
    const GLsizei n = GLsizei(m_sceneVertices.size());
    // The list holds two caps of b vertices and a side strip of 2b + 2, hence n = 4b + 2: 34
    // vertices give b = 8, fans starting at 0 and 8, and an 18-vertex strip starting at 16.
    const GLsizei b = (n - 2) / 4;
    auto draw = [&] {
        glDrawArrays(GL_TRIANGLE_FAN, 0, b);
        glDrawArrays(GL_TRIANGLE_FAN, b, b);
        glDrawArrays(GL_TRIANGLE_STRIP, 2 * b, 2 * b + 2);
    };
    const bool colorPicking = pickIsActive();
    if (!colorPicking)
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(0xFFFFFFFFu);
    glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
    // Front faces hidden by the terrain subtract one and hidden back faces add one, so the count
    // stays non-zero just where the visible surface lies inside the volume. The wrapping
    // operations keep the sum right although the subtraction comes first.
    glCullFace(GL_BACK);
    glStencilOp(GL_KEEP, GL_DECR_WRAP, GL_KEEP);
    draw();
    glCullFace(GL_FRONT);
    glStencilOp(GL_KEEP, GL_INCR_WRAP, GL_KEEP);
    draw();
    glDisable(GL_DEPTH_TEST);
    if (!colorPicking)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The back faces, still selected by the culling above, now colour the marked pixels. Each
    // pixel's count is zeroed as it is drawn, which avoids double painting and leaves the stencil
    // empty for the next object.
    glStencilFunc(GL_NOTEQUAL, 0, 0xFFFFFFFFu);
    glStencilOp(GL_KEEP, GL_ZERO, GL_ZERO);
    draw();
    glCullFace(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    unbindVertexBuffer();
}

void SHPPoint::renderFlat()
{
    Vector3d p;
    if (!scenePosition(renderContext(), false, p))
        return;
    glBegin(GL_POINTS);
    glVertex3d(p.x, p.y, p.z);
    glEnd();
}

void SHPPoint::renderVertexHandles()
{
    Vector3d c;
    if (!scenePosition(renderContext(), false, c))
        return;
    pushPickName(0);
    drawVertexHandle(c, 2.0 * m_pointSize);
    popPickName();
}

void SHPPoint::renderVertexMarkers()
{
    pushPickName(0);
    renderStencil();
    popPickName();
}

} // namespace shp
