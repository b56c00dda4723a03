#pragma once
// InstancedMeshRenderer: the render stage that draws instance lists (forests,
// bushes, small buildings): thousands of placements of a few meshes from an
// instanceable mesh pool.
//
// For every list it keeps an InternalInstanceList, which transforms all
// visible instances into large static vertex batches (16-bit indices, one
// draw call per mesh part and batch), organises them in a box tree of at
// most 800 instances per leaf, culls the tree against the camera's frustum
// each frame and draws the batches of the visible leaves. Positions are kept
// relative to a per-list origin on a 10 km grid; the camera is moved by the
// same origin when drawing, so that single-precision vertices stay exact.
//
//   InstancedMeshRenderer renderer;
//   renderer.setMeshPool(&pool);             // not owned
//   renderer.addInstanceList(list);          // not owned; outlives the renderer
//   engine.getSceneList().addStage(60, &renderer, 0);
//
// Instances seen from far away are drawn from a stand-in of their mesh: its
// vertices merged on a coarse grid over its box (kDistantCells per axis),
// its parts' triangles that keep three corners. A leaf whose largest
// instance, at the leaf box's nearest point, would cover fewer than
// kDistantPixels pixels draws its stand-in batches; a mesh whose stand-in
// saves less than a quarter of its triangles has none.
//
// A change of a list (an instance added, moved or the list cleared or read
// again) rebuilds that list's records, tree and batches before the next
// frame; nothing is updated incrementally.
//
// A mesh the pool cannot load, or one without vertices or triangles, with
// more vertices or triangles than one 16-bit batch can address, or with an
// index beyond its vertices, contributes nothing (logged once per list and
// mesh name); invisible instances are skipped.
//
// GUI/GL thread only, rebuilds included.

#include "engine/render/RenderStage.h"
#include "foundation/Matrix.h"
#include "foundation/Vector.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class IndexedMesh;
class InstanceableMesh;
class InstanceableMeshPool;
class MeshInstance;
class MeshInstanceList;
class SimpleMesh;
class TextureMap;

class InstancedMeshRenderer : public RenderStage {
public:
    class InternalInstanceList;

    // One draw call: a range of a batch's indices with the state of a mesh part.
    struct DrawRecord {
        DrawRecord* next = nullptr;
        bool transparent = false;
        std::uint32_t firstIndex = 0;
        std::uint32_t indexCount = 0;
        // The part's texture, null for none; owned by the mesh.
        TextureMap* texture = nullptr;
        IndexedMesh* batch = nullptr;
        float colour[4] = { 1, 1, 1, 1 };
    };

    static constexpr int kDistantCells = 3;
    static constexpr float kDistantPixels = 12.0f;

    // A mesh's stand-in for instances far away; the parts, their colours,
    // textures and transparency are the mesh's.
    struct DistantMesh {
        struct Vertex {
            float x, y, z, u, v;
        };
        std::vector<Vertex> vertices;
        // Three vertex indices per triangle, one list per part of the mesh.
        std::vector<std::vector<std::uint32_t>> parts;
        std::uint64_t triangles = 0;
    };
    // The stand-in with the mesh's vertices merged into cells x cells x
    // cells boxes of its bounding box (each at the mean of its vertices,
    // with the texture coordinates of the first) and the triangles whose
    // corners fall into three different boxes, once each.
    static DistantMesh distantVersion(const SimpleMesh& mesh, int cells);

    // The placement of one visible instance.
    struct Record {
        Record* next = nullptr; // chains the records of one mesh during a frame
        unsigned meshIndex = 0;
        // Column by column, relative to the list's origin.
        Matrix4f matrix;
    };

    class LeafNode {
    public:
        virtual ~LeafNode();
        // Adds what the leaf draws to the list's frame.
        virtual void collect(InternalInstanceList& list) = 0;
    };

    // Largest batch of copies of a mesh with vertexCount vertices and
    // triangleCount triangles that 16-bit indices address:
    // min(65535 / triangles, 65536 / vertices); 0 for a mesh that cannot be
    // batched (no vertices, no triangles, or too many of either).
    static unsigned batchSize(std::uint64_t vertexCount, std::uint64_t triangleCount);

    // The leaf of pre-transformed batches.
    class StaticMeshLeaf : public LeafNode {
    public:
        // items: indices into records; meshes by mesh index (none null for
        // an item's mesh); distant: the meshes' stand-ins by mesh index (a
        // null entry or none: the mesh itself serves far away too).
        StaticMeshLeaf(const std::vector<SimpleMesh*>& meshes, const std::vector<Record>& records,
            std::vector<std::size_t> items, const std::vector<const DistantMesh*>& distant = {});
        ~StaticMeshLeaf() override;
        void collect(InternalInstanceList& list) override;

        const std::vector<DrawRecord>& drawRecords() const { return m_drawRecords; }
        const std::vector<IndexedMesh*>& batches() const { return m_batches; }
        // The batches drawn far away; empty when no mesh of the leaf has a
        // stand-in (the near ones serve then).
        const std::vector<DrawRecord>& distantDrawRecords() const { return m_distantDrawRecords; }
        const std::vector<IndexedMesh*>& distantBatches() const { return m_distantBatches; }
        std::size_t instanceCount() const { return m_instanceCount; }

    private:
        std::vector<DrawRecord> m_drawRecords;
        std::vector<IndexedMesh*> m_batches;
        std::vector<DrawRecord> m_distantDrawRecords;
        std::vector<IndexedMesh*> m_distantBatches;
        std::size_t m_instanceCount = 0;
    };

    struct Node {
        float min[3] = { 0, 0, 0 };
        float max[3] = { 0, 0, 0 };
        bool leaf = false;
        LeafNode* object = nullptr; // a leaf's
        std::size_t firstChild = 0; // an inner node's; the second follows
    };

    class InternalInstanceList {
    public:
        static constexpr std::size_t kMaxLeafInstances = 800;
        static constexpr int kMaxDepth = 50;

        InternalInstanceList(MeshInstanceList* list, InstanceableMeshPool* pool);
        ~InternalInstanceList();
        InternalInstanceList(const InternalInstanceList&) = delete;
        InternalInstanceList& operator=(const InternalInstanceList&) = delete;

        // Resolves the meshes and rebuilds records, tree and batches when
        // the list changed since the last build.
        void rebuildIfNeeded();
        // Culls the tree and collects the draw records of the frame.
        void update(const class Camera& camera);
        // Draws what the last update collected (GL thread).
        void draw(const class Camera& camera, std::vector<const Matrix4f*>& scratch);

        const std::vector<Record>& records() const { return m_records; }
        const std::vector<Node>& tree() const { return m_tree; }
        const std::vector<InstanceableMesh*>& meshes() const { return m_meshes; }
        bool hasOrigin() const { return m_hasOrigin; }
        const Vector3f& origin() const { return m_origin; }
        // The draw records collected by the last update, from the head.
        const DrawRecord* drawList() const { return m_drawList; }
        // Leaves that passed the last update's culling, and how many of
        // them were collected with their stand-ins.
        std::size_t collectedLeaves() const { return m_collectedLeaves; }
        std::size_t distantLeaves() const { return m_distantLeaves; }
        // Whether the leaf being collected is far enough for stand-ins.
        bool collectingDistant() const { return m_collectingDistant; }
        // Complete rebuilds so far.
        unsigned rebuildCount() const { return m_rebuildCount; }

        void pushDrawRecord(DrawRecord* record);

    private:
        struct Item {
            std::size_t record;
            float min[3], max[3], centre[3];
        };
        class Listener;

        void onListChanged(MeshInstanceList* list, MeshInstance* instance, int code);
        void resolveMeshes();
        void rebuild();
        void buildTree();
        void deleteLeaves();
        void split(std::size_t node, std::vector<Item>& items, std::size_t first, std::size_t count, int depth);
        void visit(std::size_t node, unsigned mask, const class Camera& camera);

        MeshInstanceList* m_list;
        InstanceableMeshPool* m_pool;
        std::vector<InstanceableMesh*> m_meshes;
        // By mesh index; null where the mesh serves far away itself.
        std::vector<std::unique_ptr<DistantMesh>> m_distantMeshes;
        // The largest extent of an instance's box (world units).
        float m_largestInstance = 0.0f;
        std::vector<Record> m_records;
        std::vector<Record*> m_meshRecordLists;
        DrawRecord* m_drawList = nullptr;
        std::vector<Node> m_tree;
        bool m_hasOrigin = false;
        Vector3f m_origin;
        bool m_dirty = true;
        std::size_t m_collectedLeaves = 0;
        std::size_t m_distantLeaves = 0;
        bool m_collectingDistant = false;
        unsigned m_rebuildCount = 0;
        // Mesh names already reported as unusable.
        std::set<std::string> m_reported;
        std::unique_ptr<Listener> m_listener;
    };

    InstancedMeshRenderer();
    ~InstancedMeshRenderer() override;

    void setMeshPool(InstanceableMeshPool* pool) { m_meshPool = pool; }
    InstanceableMeshPool* meshPool() const { return m_meshPool; }
    // Adds the list (not owned; it outlives the renderer) with the current
    // pool; answers its position.
    int addInstanceList(MeshInstanceList* list);

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;

    const std::vector<InternalInstanceList*>& lists() const { return m_lists; }

    // The rotation of an instance's three angles (radians):
    // Rz(a3) * Rx(a2) * Ry(a1).
    static Matrix3f rotation(float a1, float a2, float a3);

private:
    InstanceableMeshPool* m_meshPool = nullptr;
    std::vector<InternalInstanceList*> m_lists;
    std::vector<const Matrix4f*> m_transformScratch;
};
