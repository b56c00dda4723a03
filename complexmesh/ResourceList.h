#pragma once
// mesh::ResourceList: the named list of a complex mesh's resources, with an
// index by resource id kept current through the list's own signals. Two
// resources with one id: the index keeps the first; removing either erases
// the id.
//
// GUI thread only.

#include "complexmesh/NamedInstanceList.h"
#include "complexmesh/Resource.h"

#include <cstdint>
#include <map>
#include <string>

namespace mesh {

class ResourceList : public NamedInstanceList<std::string, Resource> {
public:
    using Base = NamedInstanceList<std::string, Resource>;

    ResourceList();
    ~ResourceList() override;

    // The resource with the id, or null.
    Resource* findById(std::uint32_t id) const;

private:
    void onAdded(Base* list, Resource* resource);
    void onRemoved(Base* list, Resource* resource);
    void onCleared(Base* list);

    std::map<std::uint32_t, Resource*> m_byId;
};

} // namespace mesh
