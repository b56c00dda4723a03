/*
 * Keeps a map from resource id to resource in step with the list through its own signals, so a
 * lookup by id needs no scan.
 */
#include "complexmesh/ResourceList.h"

namespace mesh {

ResourceList::ResourceList()
{
    added.connect(this, &ResourceList::onAdded);
    removed.connect(this, &ResourceList::onRemoved);
    cleared.connect(this, &ResourceList::onCleared);
}

ResourceList::~ResourceList()
{
    // The base's clear runs after this destructor; the id index goes first.
    clear(false);
    // Disconnected after the clear, since the handlers must still hear it.
    added.disconnect(this, &ResourceList::onAdded);
    removed.disconnect(this, &ResourceList::onRemoved);
    cleared.disconnect(this, &ResourceList::onCleared);
}

Resource* ResourceList::findById(std::uint32_t id) const
{
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

void ResourceList::onAdded(Base* list, Resource* resource)
{
    // The key is the id at this moment, so an id must not change while its resource is listed.
    if (list == this)
        m_byId.emplace(resource->id(), resource);
}

void ResourceList::onRemoved(Base* list, Resource* resource)
{
    if (list == this)
        m_byId.erase(resource->id());
}

void ResourceList::onCleared(Base* list)
{
    if (list == this)
        m_byId.clear();
}

} // namespace mesh
