#pragma once
// The nodes of a complex mesh: a tree of named nodes, each with its own
// placement (mesh::Transformation), bounding box and material groups.
// A node's name and each group's name always equal the names under which
// their parent lists them; any change of a node's children or groups marks
// the node and its ancestors as changed (the mesh then rebuilds its render
// lists).
//
// GUI thread only.

#include "complexmesh/NamedInstanceList.h"
#include "complexmesh/NamedNode.h"
#include "foundation/Vector.h"

#include <string>

namespace mesh {

class MaterialGroup;
class Resource;

// A node's local placement: a point is scaled, then rotated, then
// translated. Whoever changes rotation, translation or scale sets changed.
class Transformation {
public:
    Transformation();

    // The rotation Rz(c) * Rx(b) * Ry(a) of three angles in radians (a
    // point turns about y first); the changed flag is left alone.
    void setRotation(float a, float b, float c);
    // Recomputes the local matrix and clears the changed flag.
    void update();

    // Three columns: (r[0], r[1], r[2]), (r[3], r[4], r[5]), (r[6], r[7], r[8]).
    float rotation[9];
    double translation[3] = { 0.0, 0.0, 0.0 };
    float scale[3] = { 1.0f, 1.0f, 1.0f };
    bool changed = true;
    // Column-major 4 x 4 (GL order).
    float local[16];
};

class MeshNode : public NamedNode<std::string, MeshNode> {
public:
    using MaterialGroupList = NamedInstanceList<std::string, MaterialGroup>;

    // With a parent, the node is listed there under its name, owned.
    explicit MeshNode(MeshNode* parent = nullptr, const std::string& name = std::string());
    ~MeshNode() override;

    const std::string& name() const { return m_name; }
    // Lists the node under the new name in its parent. A name the parent
    // already lists for another node throws and changes nothing.
    void setName(const std::string& name);

    // Marks this node and its ancestors up to the first one already marked.
    void markChanged();
    bool isChanged() const { return m_changed; }
    void clearChanged() { m_changed = false; }

    // Refreshes the local matrix when changed, and the world matrix (the
    // parent's world matrix times the local one).
    void updateWorldMatrix();
    // Whether this node's or an ancestor's transformation is changed.
    bool transformationChanged() const;

    // Empties the slots of every group's shader that reference the resource.
    void releaseResource(const Resource* resource);
    void releaseAllResources();

    Vector3f boundingBoxMin;
    Vector3f boundingBoxMax;
    Transformation& transformation() { return m_transformation; }
    const Transformation& transformation() const { return m_transformation; }
    const float* worldMatrix() const { return m_world; }
    MaterialGroupList& materialGroups() { return m_groups; }
    const MaterialGroupList& materialGroups() const { return m_groups; }

private:
    void onGroupAdded(MaterialGroupList* list, MaterialGroup* group);
    void onGroupRemoved(MaterialGroupList* list, MaterialGroup* group);
    void onGroupsChanged(MaterialGroupList* list);
    void onChildAdded(MeshNode* node, MeshNode* child);
    void onNodeChanged(MeshNode* node);

    std::string m_name;
    Transformation m_transformation;
    float m_world[16];
    bool m_changed = true;
    MaterialGroupList m_groups;
};

} // namespace mesh
