/*
 * Builds one volume per point into a shared vertex list and later draws them one by one.
 * buildGeometry takes each point from file coordinates through scaling to WGS84, appends its
 * vertices and records where they end; draw walks these ends to recover each range. Points and
 * their number come from the object's geometry port, either as parts of a multi-point port or as
 * plain vertices.
 */
#include "shapelib/MultipointVolumeRendering.h"

#include "engine/gl/GLColorPickBuffer.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <GL/glew.h>
#include <ogr_core.h>

#include <memory>

namespace shp {

namespace {

const SHPMultiPointGeometryPort* multiPointPort(const SHPObjectGeometryPort* port)
{
    return dynamic_cast<const SHPMultiPointGeometryPort*>(port);
}

} // namespace

MultipointVolumeRendering::MultipointVolumeRendering(SHPShapefile* shapefile, SHPObjectDataPort* dataPort)
    : ShapeRenderingStyle(shapefile, dataPort)
{
    m_usesBuffer = true;
}

MultipointVolumeRendering::~MultipointVolumeRendering() = default;

Vector3f MultipointVolumeRendering::point(int index) const
{
    Vector3f p;
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    if (const SHPMultiPointGeometryPort* multi = multiPointPort(port)) {
        // createPart hands over a new port, which is freed here; when it gives none, the point
        // keeps its constructed value.
        const std::unique_ptr<SHPObjectGeometryPort> single(multi->createPart(index));
        if (single)
            single->getPoint(p, 0);
    } else if (port) {
        port->getPoint(p, index);
    }
    return p;
}

int MultipointVolumeRendering::pointCount() const
{
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    // Takes the same branch as point(), so the indices below this count suit it.
    if (const SHPMultiPointGeometryPort* multi = multiPointPort(port))
        return multi->getNumParts();
    return port ? port->getNumPoints() : 0;
}

bool MultipointVolumeRendering::buildGeometry(SHPShapefileRenderer* renderer)
{
    m_volumeEnds.clear();
    m_vertices.clear();
    if (!renderer)
        return false;
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    // A line without heights of its own lies on the terrain: its prisms
    // stand there, not at height 0 under the ground.
    const bool onTerrain = port && !multiPointPort(port) && !wkbHasZ(OGRwkbGeometryType(port->getGeometryType()));
    const int n = pointCount();
    for (int i = 0; i < n; ++i) {
        const Vector3f p = point(i);
        const Vector3f q = m_shapefile ? m_shapefile->scalePoint(p) : p;
        // Without a shapefile x and y trade places here, and the terrain query below accordingly
        // pairs g.y with the x scale and g.x with the y scale.
        Vector3d g = m_shapefile ? m_shapefile->toWGS84(Vector3d(q.x, q.y, q.z)) : Vector3d(q.y, q.x, q.z);
        if (onTerrain)
            g.z = renderer->heightAt(Vector3d(g.y * renderer->scaleX(), g.x * renderer->scaleY(), 0.0)).z;
        appendVolume(*renderer, g, 1.0, m_vertices);
        // Two volumes of 36 vertices, say, would record 36 and 72, which draw turns into the
        // ranges 0 to 35 and 36 to 71.
        m_volumeEnds.push_back(int(m_vertices.size()));
    }
    m_uploadPending = true;
    return true;
}

void MultipointVolumeRendering::draw(SHPShapefileRenderer*)
{
    const bool colourPicking = pickIsActive();
    // Solid volumes, seen from any side: both caps are drawn.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    int start = 0;
    for (int end : m_volumeEnds) {
        if (!colourPicking)
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        drawVolume(start, end - start);
        start = end;
    }
    // Only culling goes back to what the caller had; the depth and stencil tests end in a fixed
    // state.
    if (culling)
        glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
}

} // namespace shp
