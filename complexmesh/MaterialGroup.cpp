/*
 * Ties a group to its node's list and manages the shader it draws with, deleting that shader only
 * when owned.
 */
#include "complexmesh/MaterialGroup.h"

#include "complexmesh/Error.h"
#include "complexmesh/MeshNode.h"
#include "complexmesh/Shader.h"

namespace mesh {

MaterialGroup::MaterialGroup(MeshNode* node, const std::string& name)
    : m_name(name)
{
    // m_node is not set here: the list's added signal runs MeshNode::onGroupAdded, which fills in
    // node and name.
    if (node)
        node->materialGroups().add(this, name, true);
}

MaterialGroup::~MaterialGroup()
{
    if (m_node)
        m_node->materialGroups().remove(this, true);
    if (m_ownsShader)
        delete m_shader;
}

void MaterialGroup::setName(const std::string& name)
{
    if (m_node)
        MESH_THROW("MaterialGroup", "Can't rename a material group with a parent!");
    m_name = name;
}

void MaterialGroup::setShader(Shader* shader, bool copy, bool owned)
{
    // Without this return, an owned shader set again would be deleted below and then stored.
    if (shader == m_shader) {
        m_ownsShader = owned;
        return;
    }
    if (m_shader && copy && shader) {
        // Copies before anything is deleted, so a throwing assign leaves the group unchanged.
        for (std::size_t i = 0; i < m_shader->slotCount(); ++i) {
            const Shader::Slot* from = m_shader->slotAt(i);
            if (Shader::Slot* to = shader->slot(from->tag()))
                to->assign(*from);
        }
    }
    if (m_ownsShader)
        delete m_shader;
    m_shader = shader;
    m_ownsShader = owned;
}

} // namespace mesh
