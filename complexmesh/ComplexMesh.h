#pragma once
// mesh::ComplexMesh: a named 3-D model made of a tree of nodes (each with
// its placement, bounding box and material groups) over one list of shared
// resources (vertex arrays, index arrays, textures) that the shaders of all
// groups reference. Meshes come from the complex-mesh reader plug-ins or,
// converted, from any file a simple-mesh reader reads:
//
//   std::unique_ptr<mesh::ComplexMesh> m(mesh::loadComplexMesh("church.mesh"));
//   m->root().transformation().scale[2] = 2.0f;
//   m->root().transformation().changed = true;
//   m->render();                                  // GL thread, placement on the model-view stack
//
// Drawing pairs every shader with the node of its group in two render lists,
// opaque and transparent, each sorted by shader type: all opaque materials
// first, then the transparent ones. The lists are rebuilt before every
// frame, so new slot values, replaced shaders or changed alpha settings take
// effect at the next one.
//
// A resource taken out of the resource list is released from every slot
// that references it; those shaders are then incomplete and are skipped.
//
// GUI/GL thread only.

#include "complexmesh/MeshNode.h"
#include "complexmesh/ResourceList.h"

#include <functional>
#include <string>
#include <vector>

class SimpleMesh;

namespace mesh {

class Shader;

class ComplexMesh {
public:
    struct RenderListEntry {
        Shader* shader;
        MeshNode* node;
    };
    class ResourceList : public mesh::ResourceList { };

    explicit ComplexMesh(const std::string& name = std::string());
    // Converts a simple mesh (only read; its textures are copied).
    ComplexMesh(const SimpleMesh& simple, const std::string& name);
    ComplexMesh(const ComplexMesh&) = delete;
    ComplexMesh& operator=(const ComplexMesh&) = delete;
    virtual ~ComplexMesh();

    // Removes the resources, then the root's children (deleting the owned
    // ones); the root's groups stay, with their resource slots emptied.
    void clear();
    // Reads the file with the first complex-mesh reader plug-in that accepts
    // its name. False (the mesh cleared) without a reader, for a file that
    // does not open, or a failed read; a reader's exception passes through.
    bool load(const std::string& path);

    // prepare, draw, finish.
    void render();
    // Rebuilds the render lists when the root is marked; selects the
    // model-view stack.
    virtual void prepare();
    // The opaque list, then the transparent one.
    virtual void draw();
    virtual void finish();

    void rebuildRenderLists();
    void drawRenderList(const std::vector<RenderListEntry>& list);
    const std::vector<RenderListEntry>& opaqueList() const { return m_opaque; }
    const std::vector<RenderListEntry>& transparentList() const { return m_transparent; }

    // Every node, breadth-first from the root, children in list order.
    void visitNodes(const std::function<void(MeshNode*)>& visitor);

    const std::string& name() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    MeshNode& root() { return m_root; }
    const MeshNode& root() const { return m_root; }
    ResourceList& resources() { return m_resources; }
    const ResourceList& resources() const { return m_resources; }

private:
    void connectResources();
    void onResourceRemoved(mesh::ResourceList::Base* list, Resource* resource);
    void onResourcesCleared(mesh::ResourceList::Base* list);
    void convert(const SimpleMesh& simple);

    std::string m_name;
    MeshNode m_root;
    std::vector<RenderListEntry> m_opaque;
    std::vector<RenderListEntry> m_transparent;
    ResourceList m_resources;
};

// A new mesh (the caller's) from the file, or null. Complex-mesh readers
// win over simple-mesh readers when both accept the name.
ComplexMesh* loadComplexMesh(const std::string& path);

} // namespace mesh
