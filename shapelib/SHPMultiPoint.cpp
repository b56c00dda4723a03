#include "shapelib/SHPMultiPoint.h"

#include "engine/gl/GLColorPickBuffer.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <GL/glew.h>

#include <memory>

namespace shp {

SHPMultiPoint::SHPMultiPoint(SHPShapefile* shapefile, SHPObjectDataPort* dataPort)
    : SHPObject(shapefile, dataPort)
{
    if (shapefile)
        shapefile->setFlag(SHPShapefile::HoldsPoints);
}

SHPMultiPoint::~SHPMultiPoint() = default;

const std::vector<Vector3f>* SHPMultiPoint::getStencilGeometry(SHPShapefileRenderer* renderer)
{
    if (!m_geometryDirty)
        return &m_scenePoints;
    m_scenePoints.clear();
    m_geometryDirty = false;
    const auto* points = dynamic_cast<const SHPMultiPointGeometryPort*>(
        m_dataPort ? m_dataPort->getGeometryPort() : nullptr);
    if (!points || !renderer)
        return &m_scenePoints;
    // Heights as the shapefile scales its points.
    const double scale = m_shapefile ? double(m_shapefile->scalePoint(Vector3f(0.0f, 0.0f, 1.0f)).z) : 1.0;
    const int n = points->getNumParts();
    m_scenePoints.reserve(std::size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        const std::unique_ptr<SHPObjectGeometryPort> part(points->createPart(i));
        if (!part)
            continue;
        Vector3d g;
        part->getGeodeticPoint(g, 0);
        m_scenePoints.push_back(Vector3f(renderer->geodeticToScene(g.x, g.y, g.z * scale, true)));
    }
    return &m_scenePoints;
}

void SHPMultiPoint::computeBoundingBox()
{
    SHPShapefileRenderer* renderer = renderContext();
    if (!renderer)
        return;
    const std::vector<Vector3f>* points = getStencilGeometry(renderer);
    boxFromVertices(points);
    if (m_boundingBox && points->size() == 1)
        m_boundingBox->setExtents(Vector3f(10, 10, 10));
    m_boundingBoxDirty = false;
}

void SHPMultiPoint::drawPoints()
{
    SHPShapefileRenderer* renderer = renderContext();
    if (!renderer)
        return;
    getStencilGeometry(renderer);
    if (m_scenePoints.empty())
        return;
    ++m_pointDraws;
    // A point on the ground lies in the terrain's own depth (and the
    // terrain's triangles pass a little above or below it): each point is
    // drawn moved a small share of its distance towards the eye, along its
    // line of sight, so it shows where it is and stays hidden behind ridges.
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    const Vector3d eye(-(m[0] * m[12] + m[1] * m[13] + m[2] * m[14]), -(m[4] * m[12] + m[5] * m[13] + m[6] * m[14]),
        -(m[8] * m[12] + m[9] * m[13] + m[10] * m[14]));
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    if (!pickIsActive())
        glEnable(GL_POINT_SMOOTH);
    glBegin(GL_POINTS);
    for (const Vector3f& p : m_scenePoints) {
        const Vector3d q(p.x, p.y, p.z);
        const Vector3d v = q + (eye - q) * kTowardsEye;
        glVertex3d(v.x, v.y, v.z);
    }
    glEnd();
    glDisable(GL_POINT_SMOOTH);
}

void SHPMultiPoint::renderStencil()
{
    drawPoints();
}

void SHPMultiPoint::renderFlat()
{
    drawPoints();
}

} // namespace shp
