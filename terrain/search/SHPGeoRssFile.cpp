/*
 * Builds the shape object of an imported item and keeps an index from local id to object beside
 * the base class's own store. createObject makes the port, wraps it in a point or line and hands
 * the result to addObject, which fills the index that findObject reads. The index holds plain
 * pointers and owns nothing.
 */
#include "terrain/search/SHPGeoRssFile.h"

#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPPoint.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/SHPObjectGeoRSSDataPort.h"

#include <memory>

namespace GeoDataImport {

namespace {

// Null for a null object or one with another kind of port; such objects go to the base class
// without an index entry.
const SHPObjectGeoRSSDataPort* searchPort(const shp::SHPObject* object)
{
    return object ? dynamic_cast<const SHPObjectGeoRSSDataPort*>(object->dataPort()) : nullptr;
}

} // namespace

SHPGeoRssFile::SHPGeoRssFile(shp::SHPShapefileRenderer* renderer)
    : shp::SHPRenderableShapefile(renderer)
{
}

SHPGeoRssFile::~SHPGeoRssFile()
{
    m_byLocalId.clear();
}

void SHPGeoRssFile::addObject(shp::SHPObject* object)
{
    if (const SHPObjectGeoRSSDataPort* port = searchPort(object))
        m_byLocalId[port->getLocalId()] = object;
    shp::SHPRenderableShapefile::addObject(object);
}

void SHPGeoRssFile::removeObject(shp::SHPObject* object)
{
    // The local id is read through the object's port, so the index is handled before the base
    // class lets go of the object.
    if (const SHPObjectGeoRSSDataPort* port = searchPort(object)) {
        const auto it = m_byLocalId.find(port->getLocalId());
        if (it != m_byLocalId.end())
            m_byLocalId.erase(it);
    }
    shp::SHPRenderableShapefile::removeObject(object);
}

shp::SHPObject* SHPGeoRssFile::findObject(const std::string& localId) const
{
    const auto it = m_byLocalId.find(localId);
    return it == m_byLocalId.end() ? nullptr : it->second;
}

shp::SHPObject* SHPGeoRssFile::createObject(MapItem* item)
{
    if (!item || (item->type != Point && item->type != Line))
        return nullptr;
    auto port = std::make_unique<SHPObjectGeoRSSDataPort>(this, item);
    port->setTextScale(1.0);
    port->setFadeOutDistance(-1.0f);
    shp::SHPObject* object = nullptr;
    if (item->type == Point)
        object = new shp::SHPPoint(this, port.get());
    else
        object = new shp::SHPLineString(this, port.get());
    // Until here the object has only the port's address. Ownership must pass over before the local
    // pointer ends, or the object would keep a dangling port.
    object->takePort(std::move(port));
    addObject(object);
    return object;
}

} // namespace GeoDataImport
