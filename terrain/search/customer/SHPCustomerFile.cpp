/*
 * Keeps a layer's objects findable by id text and holds on to those taken out. addObject enters an
 * object in m_byId and passes it to the base layer; removeObject undoes both and moves the object
 * to m_removed, from which addObject can take it back. The two owners must not overlap, or an
 * object would be destroyed twice.
 */
#include "terrain/search/customer/SHPCustomerFile.h"

#include "shapelib/SHPObject.h"
#include "terrain/search/customer/SHPObjectCustomerDataPort.h"

#include <ogr_spatialref.h>

#include <algorithm>

namespace customerpoi {

namespace {

const SHPObjectCustomerDataPort* customerPortOf(const shp::SHPObject* object)
{
    // An object with another kind of port gives null: it still joins the layer but gets no id
    // entry.
    return object ? dynamic_cast<const SHPObjectCustomerDataPort*>(object->dataPort()) : nullptr;
}

} // namespace

SHPCustomerFile::SHPCustomerFile(shp::SHPShapefileRenderer* renderer)
    : shp::SHPRenderableShapefile(renderer)
    , m_reference(new OGRSpatialReference())
{
    m_reference->SetWellKnownGeogCS("WGS84");
    // Keeps longitude first, as the layer's coordinates have it; toWGS84 relies on x being the
    // longitude.
    m_reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    setHeightScale(1.0);
}

SHPCustomerFile::~SHPCustomerFile()
{
    m_byId.clear();
    // The objects go while the layer is whole: their geometries hold the
    // layer's spatial reference.
    m_removed.clear();
    close();
    m_reference->Release();
}

OGRSpatialReference* SHPCustomerFile::getSpatialReference() const
{
    return m_reference;
}

void SHPCustomerFile::addObject(shp::SHPObject* object)
{
    if (!object)
        return;
    if (const SHPObjectCustomerDataPort* port = customerPortOf(object))
        m_byId[port->idText()] = object;
    // An object taken out earlier comes back: the layer owns it again.
    const auto kept = std::find_if(m_removed.begin(), m_removed.end(),
        [object](const std::unique_ptr<shp::SHPObject>& held) { return held.get() == object; });
    if (kept != m_removed.end()) {
        // Ownership is given up before the erase, which would otherwise destroy the object being
        // added.
        kept->release();
        m_removed.erase(kept);
    }
    shp::SHPRenderableShapefile::addObject(object);
}

void SHPCustomerFile::removeObject(shp::SHPObject* object)
{
    if (!object)
        return;
    if (const SHPObjectCustomerDataPort* port = customerPortOf(object)) {
        const auto it = m_byId.find(port->idText());
        // Another object registered later under the same id keeps its entry.
        if (it != m_byId.end() && it->second == object)
            m_byId.erase(it);
    }
    // Must be asked before the base removes the object. Only an object the layer really had is
    // kept, so a second removal cannot create a second owner.
    const bool held = findObject(std::int32_t(object->getId())) == object;
    shp::SHPRenderableShapefile::removeObject(object);
    if (held)
        m_removed.emplace_back(object);
}

shp::SHPObject* SHPCustomerFile::objectById(const std::string& idText) const
{
    const auto it = m_byId.find(idText);
    return it == m_byId.end() ? nullptr : it->second;
}

std::vector<std::string> SHPCustomerFile::removeAllObjects()
{
    std::vector<std::string> ids;
    while (!m_byId.empty()) {
        const auto first = m_byId.begin();
        ids.push_back(first->first);
        shp::SHPObject* object = first->second;
        // Erased here so that the loop ends even if removeObject finds no entry to drop.
        m_byId.erase(first);
        removeObject(object);
    }
    return ids;
}

} // namespace customerpoi
