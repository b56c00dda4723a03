/*
 * Resolves a shapefile id and an object id through the renderer on each call; a negative id or an
 * unknown shapefile gives null.
 */
#include "shapelib/SHPObjectRef.h"

#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

namespace shp {

SHPObject* SHPObjectRef::object(const SHPShapefileRenderer& renderer) const
{
    if (m_shapefileId < 0 || m_objectId < 0)
        return nullptr;
    SHPRenderableShapefile* file = renderer.findShapefile(m_shapefileId);
    return file ? file->findObject(m_objectId) : nullptr;
}

} // namespace shp
