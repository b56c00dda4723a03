/*
 * Maintains a tree of nodes with local and world matrices and keeps groups and children in step
 * with the lists that hold them. Signals do the bookkeeping: adding a group sets its node and
 * name, and adding a child gives it the name its parent lists it under. markChanged passes a flag
 * up towards the root. Matrices are computed on demand: Transformation::update builds the local
 * one, and updateWorldMatrix combines it with the parent's.
 */
#include "complexmesh/MeshNode.h"

#include "complexmesh/MaterialGroup.h"
#include "complexmesh/Shader.h"

#include <cmath>
#include <cstring>

namespace mesh {

Transformation::Transformation()
{
    setRotation(0, 0, 0);
    update();
    // update() has just cleared the flag; setting it again makes a new node count as changed.
    changed = true;
}

// Angles are in radians: a turns about y first, then b about x, then c about z, stored column by
// column. Only rotation is written; updateWorldMatrix rebuilds local from it only while changed is
// set.
void Transformation::setRotation(float a, float b, float c)
{
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c),
                cc = std::cos(c);
    rotation[0] = ca * cc - sa * sb * sc;
    rotation[1] = ca * sc + sa * sb * cc;
    rotation[2] = -sa * cb;
    rotation[3] = -cb * sc;
    rotation[4] = cb * cc;
    rotation[5] = sb;
    rotation[6] = sa * cc + ca * sb * sc;
    rotation[7] = sa * sc - ca * sb * cc;
    rotation[8] = ca * cb;
}

void Transformation::update()
{
    for (int c = 0; c < 3; ++c) {
        // Scaling whole columns makes the scale act along the node's own axes, before the
        // rotation.
        for (int r = 0; r < 3; ++r)
            local[c * 4 + r] = scale[c] * rotation[c * 3 + r];
        local[c * 4 + 3] = 0.0f;
    }
    local[12] = float(translation[0]);
    local[13] = float(translation[1]);
    local[14] = float(translation[2]);
    local[15] = 1.0f;
    changed = false;
}

MeshNode::MeshNode(MeshNode* parent, const std::string& name)
    : m_name(name)
{
    std::memcpy(m_world, m_transformation.local, sizeof m_world);
    m_groups.added.connect(this, &MeshNode::onGroupAdded);
    m_groups.removed.connect(this, &MeshNode::onGroupRemoved);
    m_groups.changed.connect(this, &MeshNode::onGroupsChanged);
    childAdded.connect(this, &MeshNode::onChildAdded);
    changed.connect(this, &MeshNode::onNodeChanged);
    if (parent)
        parent->addChild(this, name, true);
}

MeshNode::~MeshNode()
{
    // Children and groups go while this node is still whole; their
    // notifications then only mark it.
    clearChildren(false);
    m_groups.clear(false);
    m_groups.added.disconnect(this, &MeshNode::onGroupAdded);
    m_groups.removed.disconnect(this, &MeshNode::onGroupRemoved);
    m_groups.changed.disconnect(this, &MeshNode::onGroupsChanged);
    childAdded.disconnect(this, &MeshNode::onChildAdded);
    changed.disconnect(this, &MeshNode::onNodeChanged);
}

void MeshNode::setName(const std::string& name)
{
    if (name == m_name)
        return;
    MeshNode* p = parent();
    if (!p) {
        m_name = name;
        return;
    }
    // An empty name skips the check, so it never counts as taken.
    if (!name.empty()) {
        MeshNode* holder = p->findChild(name);
        if (holder && holder != this)
            MESH_THROW("Node", "Name \"" + name + "\" already in use!");
    }
    // Ownership must be read before the removal, as the parent no longer lists the node
    // afterwards. Adding it again files it under the new name.
    const bool owned = p->ownsChild(this);
    p->removeChild(this, true);
    m_name = name;
    p->addChild(this, name, owned);
}

void MeshNode::markChanged()
{
    if (m_changed)
        return;
    m_changed = true;
    // Stops at the first marked ancestor, relying on the rule that everything above a marked node
    // is marked too.
    for (MeshNode* p = parent(); p && !p->m_changed; p = p->parent())
        p->m_changed = true;
}

bool MeshNode::transformationChanged() const
{
    // A change in any ancestor makes this node's world matrix stale, so the whole chain counts.
    for (const MeshNode* n = this; n; n = n->parent())
        if (n->m_transformation.changed)
            return true;
    return false;
}

void MeshNode::updateWorldMatrix()
{
    if (m_transformation.changed)
        m_transformation.update();
    MeshNode* p = parent();
    if (!p) {
        std::memcpy(m_world, m_transformation.local, sizeof m_world);
        return;
    }
    // The parent goes first because its m_world is a factor below.
    if (p->transformationChanged())
        p->updateWorldMatrix();
    // world = parent's world x local (column-major): the local matrix acts first.
    const float* a = p->m_world;
    const float* b = m_transformation.local;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // For two unrotated, unscaled nodes shifted by 1 (parent) and 2 (local) along x,
            // m_world[12] becomes 1 * 2 + 1 * 1 = 3.
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + r] * b[c * 4 + k];
            m_world[c * 4 + r] = sum;
        }
}

void MeshNode::releaseResource(const Resource* resource)
{
    // Reaches only the shaders of this node's own groups; children are not visited.
    for (std::size_t i = 0; i < m_groups.count(); ++i)
        if (Shader* s = m_groups.item(i)->shader())
            s->releaseResource(resource);
    markChanged();
}

void MeshNode::releaseAllResources()
{
    for (std::size_t i = 0; i < m_groups.count(); ++i)
        if (Shader* s = m_groups.item(i)->shader())
            s->releaseAllResources();
    markChanged();
}

void MeshNode::onGroupAdded(MaterialGroupList* list, MaterialGroup* group)
{
    // Leaves the former node's list while m_node still names that node, so a group never stays
    // listed in two nodes.
    if (group->m_node && group->m_node != this)
        group->m_node->materialGroups().remove(group, true);
    group->m_name = list->nameOf(group);
    group->m_node = this;
    markChanged();
}

void MeshNode::onGroupRemoved(MaterialGroupList*, MaterialGroup* group)
{
    // A group taken out of this list no longer belongs to this node.
    if (group->m_node == this)
        group->m_node = nullptr;
}

void MeshNode::onGroupsChanged(MaterialGroupList*)
{
    markChanged();
}

void MeshNode::onChildAdded(MeshNode* node, MeshNode* child)
{
    if (node != this)
        return;
    child->m_name = nameOf(child);
    markChanged();
}

void MeshNode::onNodeChanged(MeshNode* node)
{
    if (node == this)
        markChanged();
}

} // namespace mesh
