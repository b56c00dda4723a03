/*
 * Keeps the geometry of one drawing mode current and puts it on screen: derived classes supply the
 * vertices and the draw call, while the base decides when to rebuild, upload and bind. Settings
 * have to be updated before geometry, since a build may use them, and render comes last because it
 * consumes the pending flag that updateGeometry sets.
 */
#include "shapelib/ShapeRenderingStyle.h"

#include "foundation/Log.h"
#include "shapelib/SHPObject.h"

#include <GL/glew.h>

namespace shp {

ShapeRenderingStyle::ShapeRenderingStyle(SHPShapefile* shapefile, SHPObjectDataPort* dataPort)
    : m_shapefile(shapefile)
    , m_dataPort(dataPort)
{
}

ShapeRenderingStyle::~ShapeRenderingStyle()
{
    if (m_vertexBuffer != 0)
        glDeleteBuffers(1, &m_vertexBuffer);
}

void ShapeRenderingStyle::updateSettings(unsigned stamp)
{
    if (stamp <= m_settingsStamp)
        return;
    ++m_settingsReads;
    reloadSettings();
    m_settingsStamp = stamp;
}

void ShapeRenderingStyle::updateGeometry(unsigned stamp, SHPShapefileRenderer* renderer)
{
    if (stamp <= m_geometryStamp)
        return;
    ++m_builds;
    if (buildGeometry(renderer))
        m_geometryStamp = stamp;
    // A build that fails may already have cleared or shortened the vertex list, so the buffer has
    // to follow it in that case too.
    m_uploadPending = true;
}

void ShapeRenderingStyle::render(SHPShapefileRenderer* renderer)
{
    if (!renderer) {
        logging::error() << "skipped - shapefile not renderable";
        return;
    }
    // A failed upload stays pending and is tried again at the next drawing.
    if (m_uploadPending && upload())
        m_uploadPending = false;
    if (!m_usesBuffer) {
        draw(renderer);
        return;
    }
    if (bindBuffers()) {
        draw(renderer);
        unbindBuffers();
    }
}

bool ShapeRenderingStyle::upload()
{
    if (!SHPObject::uploadVertexBuffer(m_vertexBuffer, m_vertices.size(), m_vertices.data()))
        return false;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

bool ShapeRenderingStyle::bindBuffers() { return SHPObject::bindVertexBuffer(m_vertexBuffer, 0, 0); }

bool ShapeRenderingStyle::unbindBuffers()
{
    SHPObject::unbindVertexBuffer();
    return true;
}

} // namespace shp
