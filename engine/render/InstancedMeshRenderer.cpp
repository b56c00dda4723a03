/*
 * Draws many placed copies of meshes by baking them into static batches. Each list resolves its
 * mesh names, turns visible instances into matrices relative to one common origin, and sorts them
 * into a tree of boxes whose leaves hold vertices that are already transformed. In each frame
 * onUpdate has to run before onRender: it rebuilds lists marked dirty, walks each tree against the
 * camera's frustum and chains the draw records of the leaves it reaches. Rendering then sets the
 * GL state and follows those chains. The records point into batches owned by the leaves, so a
 * rebuild must drop the chains too.
 */
#include "engine/render/InstancedMeshRenderer.h"
#include "engine/gl/MeshFaces.h"

#include "engine/geo/UTMGeoRefTransform.h"
#include "engine/gl/Camera.h"
#include "engine/gl/TextureMap.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "engine/lod/TerrainSurface.h"
#include "engine/mesh/InstanceableMesh.h"
#include "engine/mesh/InstanceableMeshPool.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/MeshInstanceList.h"
#include "engine/mesh/ShaderInstancingMesh.h"
#include "engine/mesh/SimpleMesh.h"
#include "foundation/Callback.h"
#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace {

perf::TimingPerformanceCounter* instancingTraverseTimer()
{
    // The static pointer means the counter is looked up on the first call only.
    static perf::TimingPerformanceCounter* counter = perf::getTimingCounter(
        "Rendering/Instancing traverse", 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION);
    return counter;
}

perf::TimingPerformanceCounter* instancingRenderTimer()
{
    static perf::TimingPerformanceCounter* counter
        = perf::getTimingCounter("Rendering/Instancing render", 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION);
    return counter;
}

// The triangles a part draws: its count, bounded by the indices it holds.
std::uint32_t instancedPartTriangles(const SimpleMesh::Part& part)
{
    return std::min<std::uint32_t>(part.triangleCount, std::uint32_t(part.indices.size() / 3));
}

std::uint64_t instancedMeshTriangles(const SimpleMesh& mesh)
{
    std::uint64_t triangles = 0;
    for (const SimpleMesh::Part& part : mesh.parts)
        triangles += instancedPartTriangles(part);
    return triangles;
}

// Why a mesh cannot be batched, or empty when it can.
std::string unusableReason(const SimpleMesh& mesh)
{
    const std::uint64_t vertices = mesh.vertices.size();
    const std::uint64_t triangles = instancedMeshTriangles(mesh);
    // Tested before the batch size, which is 0 for an empty mesh as well and would lead to the
    // wrong reason.
    if (vertices == 0 || triangles == 0)
        return "it has no vertices or no triangles";
    if (InstancedMeshRenderer::batchSize(vertices, triangles) == 0)
        return "its " + std::to_string(vertices) + " vertices and " + std::to_string(triangles)
            + " triangles do not fit 16-bit indices";
    // Only the indices of drawn triangles are checked, since the batches read no others.
    for (const SimpleMesh::Part& part : mesh.parts)
        for (std::uint32_t i = 0; i < 3 * instancedPartTriangles(part); ++i)
            if (part.indices[i] >= vertices)
                return "a part names vertex " + std::to_string(part.indices[i]) + " of " + std::to_string(vertices);
    return std::string();
}

// A batch's streams, filled directly.
class StaticBatch : public IndexedMesh {
public:
    // Must succeed before any vertex or index is added, with room for all of them, because
    // addVertex and addIndex write without a bounds check.
    bool reserve(std::uint32_t vertices, std::uint32_t indices)
    {
        return allocate(vertices) && allocateIndices(indices);
    }
    void addVertex(const Vector3f& position, const Vector2f& texCoord)
    {
        m_positions[m_positionCount++] = position;
        m_texCoords[m_texCoordCount++] = texCoord;
    }
    void addIndex(std::uint16_t index) { m_indices[m_indexCount++] = index; }
    void finish()
    {
        // The add methods write straight into the arrays and set no flags, so the changes are
        // marked once here, after the filling.
        m_positionsDirty = m_texCoordsDirty = true;
        markIndicesDirty();
    }
};

} // namespace

// ---- leaves ----

InstancedMeshRenderer::LeafNode::~LeafNode() = default;

// Gives the number of copies of a mesh that fit one batch, the smaller of the limits set by
// triangles and by vertices. For 1000 vertices and 1500 triangles these are 65 and 43, so 43. Past
// the check above the division the result is at least 1; 0 means the mesh cannot be batched.
unsigned InstancedMeshRenderer::batchSize(std::uint64_t vertexCount, std::uint64_t triangleCount)
{
    if (vertexCount == 0 || triangleCount == 0 || vertexCount > 65536 || triangleCount > 65535)
        return 0;
    return unsigned(std::min<std::uint64_t>(65535 / triangleCount, 65536 / vertexCount));
}

namespace {

// What a leaf batches for one mesh: the mesh's own vertices and triangles,
// or those of its stand-in; the parts' states are the mesh's either way.
struct BatchSource {
    // Null marks a mesh that is not drawn; buildBatches then skips its items.
    const SimpleMesh* mesh = nullptr;
    const InstancedMeshRenderer::DistantMesh* distant = nullptr;

    std::uint32_t vertexCount() const
    {
        return std::uint32_t(distant ? distant->vertices.size() : mesh->vertices.size());
    }
    std::uint64_t triangleCount() const { return distant ? distant->triangles : instancedMeshTriangles(*mesh); }
    void vertex(std::uint32_t i, Vector3f& position, Vector2f& texCoord) const
    {
        if (distant) {
            const auto& v = distant->vertices[i];
            position = Vector3f(v.x, v.y, v.z);
            texCoord = Vector2f(v.u, v.v);
        } else {
            const SimpleMesh::Vertex& v = mesh->vertices[i];
            position = Vector3f(v.x, v.y, v.z);
            texCoord = Vector2f(v.u, v.v);
        }
    }
    std::uint32_t partTriangles(std::size_t part) const
    {
        // The part number is valid for both sources because distantVersion keeps one entry for
        // each part of the mesh, even an empty one.
        return distant ? std::uint32_t(distant->parts[part].size() / 3) : instancedPartTriangles(mesh->parts[part]);
    }
    const std::uint32_t* partIndices(std::size_t part) const
    {
        return distant ? distant->parts[part].data() : mesh->parts[part].indices.data();
    }
};

// The batches of a leaf's items (sorted by mesh), each mesh's copies in
// chunks that 16-bit indices address; false when memory ran out.
bool buildBatches(const std::vector<BatchSource>& sources, const std::vector<InstancedMeshRenderer::Record>& records,
    const std::vector<std::size_t>& items, std::vector<InstancedMeshRenderer::DrawRecord>& drawRecords,
    std::vector<IndexedMesh*>& batches)
{
    // Each pass takes one run of items with the same mesh index, which is why the items have to
    // arrive sorted: unsorted ones would give many small batches.
    std::size_t runStart = 0;
    while (runStart < items.size()) {
        const unsigned meshIndex = records[items[runStart]].meshIndex;
        std::size_t runEnd = runStart;
        while (runEnd < items.size() && records[items[runEnd]].meshIndex == meshIndex)
            ++runEnd;
        const BatchSource* source
            = meshIndex < sources.size() && sources[meshIndex].mesh ? &sources[meshIndex] : nullptr;
        const std::uint32_t V = source ? source->vertexCount() : 0;
        const std::uint64_t T = source ? source->triangleCount() : 0;
        // The list refuses such meshes; a chunk of 0 would never end.
        const unsigned chunkMax = InstancedMeshRenderer::batchSize(V, T);
        // With room for 43 copies, a run of 100 becomes chunks of 43, 43 and 14.
        for (std::size_t at = runStart; chunkMax != 0 && at < runEnd; at += chunkMax) {
            const std::uint32_t chunk = std::uint32_t(std::min<std::size_t>(chunkMax, runEnd - at));
            auto* batch = new (std::nothrow) StaticBatch();
            // The vertex count stays within 65536 through batchSize, but the index count may go
            // well beyond it: 43 copies of 1500 triangles need 193500 indices, so it is held in 32
            // bits.
            if (!batch || !batch->reserve(chunk * V, std::uint32_t(chunk * T * 3))) {
                delete batch;
                logging::error() << "InstancedMeshRenderer: no memory for a batch of " << chunk << " instances";
                return false;
            }
            // Handed to the leaf's list before filling, so that the leaf's destructor frees it
            // even when a later batch fails.
            batches.push_back(batch);
            Vector3f position;
            Vector2f texCoord;
            // Copy k's vertices start at k * V, and the index loop below counts on that: with V =
            // 1000, index 7 of copy 2 becomes 2007.
            for (std::uint32_t k = 0; k < chunk; ++k) {
                const Matrix4f& m = records[items[at + k]].matrix;
                for (std::uint32_t v = 0; v < V; ++v) {
                    source->vertex(v, position, texCoord);
                    // The instance's matrix is applied here once, so drawing needs no matrix for
                    // each copy.
                    batch->addVertex(m.transformPoint(position), texCoord);
                }
            }
            const SimpleMesh& mesh = *source->mesh;
            for (std::size_t p = 0; p < mesh.parts.size(); ++p) {
                const SimpleMesh::Part& part = mesh.parts[p];
                const std::uint32_t triangles = source->partTriangles(p);
                if (triangles == 0)
                    continue;
                const std::uint32_t* indices = source->partIndices(p);
                // One record covers this part in all copies of the chunk, as they share texture,
                // colour and transparency; a single range of indices then draws them together.
                InstancedMeshRenderer::DrawRecord record;
                record.transparent = part.transparent;
                record.firstIndex = batch->indexCount();
                record.indexCount = triangles * chunk * 3;
                // Texture indices count from 1, so 1 means textures[0]. With 0, or an index past
                // the end, no texture is assigned.
                if (part.textureIndex != 0 && part.textureIndex <= mesh.textures.size())
                    record.texture = mesh.textures[part.textureIndex - 1].get();
                record.batch = batch;
                std::copy(part.colour, part.colour + 4, record.colour);
                drawRecords.push_back(record);
                // Corners in the order the mesh itself draws them (last to
                // first), so that front faces stay front faces.
                for (std::uint32_t k = 0; k < chunk; ++k)
                    for (std::uint32_t t = 0; t < triangles; ++t)
                        for (int corner = 2; corner >= 0; --corner)
                            batch->addIndex(std::uint16_t((indices[3 * t + corner] & 0xFFFFu) + k * V));
            }
            batch->finish();
        }
        runStart = runEnd;
    }
    return true;
}

} // namespace

InstancedMeshRenderer::StaticMeshLeaf::StaticMeshLeaf(const std::vector<SimpleMesh*>& meshes,
    const std::vector<Record>& records, std::vector<std::size_t> items, const std::vector<const DistantMesh*>& distant)
    : m_instanceCount(items.size())
{
    // Brings the copies of one mesh together as the single run buildBatches expects; copies of the
    // same mesh keep their order.
    std::stable_sort(items.begin(), items.end(),
        [&records](std::size_t a, std::size_t b) { return records[a].meshIndex < records[b].meshIndex; });
    std::vector<BatchSource> sources(meshes.size());
    bool anyDistant = false;
    for (std::size_t i = 0; i < meshes.size(); ++i)
        sources[i].mesh = meshes[i];
    if (!buildBatches(sources, records, items, m_drawRecords, m_batches))
        return;
    for (std::size_t i = 0; i < meshes.size() && i < distant.size(); ++i) {
        sources[i].distant = meshes[i] ? distant[i] : nullptr;
        anyDistant = anyDistant || sources[i].distant;
    }
    if (anyDistant && !buildBatches(sources, records, items, m_distantDrawRecords, m_distantBatches))
        m_distantDrawRecords.clear(); // the near batches serve far away as well
}

InstancedMeshRenderer::StaticMeshLeaf::~StaticMeshLeaf()
{
    // The distant batches are freed even when their records were cleared after a failed build.
    for (std::vector<IndexedMesh*>* batches : { &m_batches, &m_distantBatches })
        for (IndexedMesh* batch : *batches) {
            if (batch->hasBufferObjects())
                batch->releaseArrays();
            delete batch;
        }
}

// Hands over either the distant records or the near ones, never both, so a copy is not drawn
// twice. The records are chained through their own next field and can therefore be in only one
// chain at a time.
void InstancedMeshRenderer::StaticMeshLeaf::collect(InternalInstanceList& list)
{
    std::vector<DrawRecord>& records
        = list.collectingDistant() && !m_distantDrawRecords.empty() ? m_distantDrawRecords : m_drawRecords;
    for (DrawRecord& record : records)
        list.pushDrawRecord(&record);
}

// Simplifies a mesh by dividing its bounding box into cells along each axis and merging the
// vertices that share a small box into one at their mean position. Triangles that collapse or
// repeat are then dropped. Fewer cells give a coarser result, and a single cell leaves no
// triangles at all.
InstancedMeshRenderer::DistantMesh InstancedMeshRenderer::distantVersion(const SimpleMesh& mesh, int cells)
{
    DistantMesh out;
    cells = std::max(1, cells);
    const std::size_t n = mesh.vertices.size();
    float lo[3] = { 3.4e38f, 3.4e38f, 3.4e38f }, hi[3] = { -3.4e38f, -3.4e38f, -3.4e38f };
    for (const SimpleMesh::Vertex& v : mesh.vertices) {
        const float p[3] = { v.x, v.y, v.z };
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], p[i]);
            hi[i] = std::max(hi[i], p[i]);
        }
    }
    // Each vertex's box, and each box's merged vertex.
    std::vector<std::uint32_t> merged(n);
    std::vector<std::int64_t> boxOf(std::size_t(cells) * cells * cells, -1);
    std::vector<std::uint32_t> members;
    for (std::size_t k = 0; k < n; ++k) {
        const SimpleMesh::Vertex& v = mesh.vertices[k];
        const float p[3] = { v.x, v.y, v.z };
        std::size_t box = 0;
        for (int i = 0; i < 3; ++i) {
            const float extent = hi[i] - lo[i];
            // With 8 cells over an extent of 10, an offset of 3.7 falls in cell 2. The vertex on
            // the upper bound would give 8, which the next line brings back to 7. A flat axis has
            // extent 0 and puts everything in cell 0 instead of dividing by zero.
            int c = extent > 0 ? int((p[i] - lo[i]) / extent * float(cells)) : 0;
            c = std::min(std::max(c, 0), cells - 1);
            // Builds one number from three cells: with 8 cells per axis, cells 2, 0 and 7 give 2,
            // then 16, then 135.
            box = box * std::size_t(cells) + std::size_t(c);
        }
        // The first vertex in a box creates the merged one and fixes its texture coordinates;
        // later ones add only to the position sum.
        if (boxOf[box] < 0) {
            boxOf[box] = std::int64_t(out.vertices.size());
            out.vertices.push_back({ 0, 0, 0, v.u, v.v });
            members.push_back(0);
        }
        const std::uint32_t m = std::uint32_t(boxOf[box]);
        merged[k] = m;
        out.vertices[m].x += v.x;
        out.vertices[m].y += v.y;
        out.vertices[m].z += v.z;
        ++members[m];
    }
    for (std::size_t m = 0; m < out.vertices.size(); ++m) {
        // The count is at least 1, because a merged vertex is created only when a vertex falls
        // into its box.
        out.vertices[m].x /= float(members[m]);
        out.vertices[m].y /= float(members[m]);
        out.vertices[m].z /= float(members[m]);
    }
    out.parts.resize(mesh.parts.size());
    std::set<std::array<std::uint32_t, 3>> seen;
    for (std::size_t p = 0; p < mesh.parts.size(); ++p) {
        const SimpleMesh::Part& part = mesh.parts[p];
        const std::uint32_t triangles = instancedPartTriangles(part);
        // Repeats are dropped within a part only, since the same triangle in another part may have
        // a different colour or texture.
        seen.clear();
        for (std::uint32_t t = 0; t < triangles; ++t) {
            const std::uint32_t* c = &part.indices[3 * t];
            if (c[0] >= n || c[1] >= n || c[2] >= n)
                continue;
            const std::uint32_t a = merged[c[0]], b = merged[c[1]], d = merged[c[2]];
            // Two corners merged into the same vertex leave a triangle without area.
            if (a == b || b == d || a == d)
                continue;
            // The same triangle in the same turn, from whichever corner.
            std::array<std::uint32_t, 3> key { a, b, d };
            // Turning the smallest index to the front keeps the winding: 5, 2, 9 becomes 2, 9, 5,
            // while the opposite side 5, 9, 2 becomes 2, 5, 9 and counts as a different triangle.
            std::rotate(key.begin(), std::min_element(key.begin(), key.end()), key.end());
            if (!seen.insert(key).second)
                continue;
            out.parts[p].insert(out.parts[p].end(), { a, b, d });
        }
        out.triangles += out.parts[p].size() / 3;
    }
    return out;
}

// ---- the internal list ----

class InstancedMeshRenderer::InternalInstanceList::Listener {
public:
    explicit Listener(InternalInstanceList* owner)
        : m_owner(owner)
    {
    }
    void onChange(MeshInstanceList* list, MeshInstance* instance, int code)
    {
        m_owner->onListChanged(list, instance, code);
    }

private:
    // Not owned; the list owns this listener and disconnects it in its destructor.
    InternalInstanceList* m_owner;
};

// List and pool may each be null, which ends in an empty tree. A list that is given must outlive
// this object, because the destructor goes back to it to disconnect.
InstancedMeshRenderer::InternalInstanceList::InternalInstanceList(MeshInstanceList* list, InstanceableMeshPool* pool)
    : m_list(list)
    , m_pool(pool)
    , m_listener(std::make_unique<Listener>(this))
{
    rebuildIfNeeded();
    if (m_list)
        m_list->changeSignal().connect(m_listener.get(), &Listener::onChange);
}

InstancedMeshRenderer::InternalInstanceList::~InternalInstanceList()
{
    if (m_list)
        m_list->changeSignal().disconnect(m_listener.get(), &Listener::onChange);
    deleteLeaves();
}

void InstancedMeshRenderer::InternalInstanceList::onListChanged(MeshInstanceList*, MeshInstance*, int code)
{
    // Moving many instances one by one costs one rebuild before the next
    // frame, not one per move.
    if (code != 0)
        m_dirty = true;
}

void InstancedMeshRenderer::InternalInstanceList::rebuildIfNeeded()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    // Meshes come first, because rebuild leaves out instances whose mesh is null.
    resolveMeshes();
    rebuild();
}

void InstancedMeshRenderer::InternalInstanceList::resolveMeshes()
{
    m_meshes.clear();
    if (!m_list)
        return;
    // Every name adds exactly one entry, null when the mesh is unusable, so that an instance's
    // meshIndex can be used directly on m_meshes.
    for (const std::string& name : m_list->meshNames) {
        InstanceableMesh* mesh = nullptr;
        if (m_pool && m_pool->load(name))
            mesh = m_pool->getInstanceable(name);
        if (mesh && mesh->getMesh()) {
            const std::string why = unusableReason(*mesh->getMesh());
            if (!why.empty()) {
                // The insert succeeds only the first time, so a bad mesh is logged once and not at
                // every rebuild.
                if (m_reported.insert(name).second)
                    logging::error() << "InstancedMeshRenderer: mesh \"" << name << "\" is not drawn: " << why;
                mesh = nullptr;
            }
        } else {
            if (mesh == nullptr && m_reported.insert(name).second)
                logging::error() << "InstancedMeshRenderer: mesh \"" << name << "\" could not be loaded";
            mesh = nullptr;
        }
        m_meshes.push_back(mesh);
    }
    // The stand-ins, where they save enough to be worth a batch of their own.
    m_distantMeshes.clear();
    for (InstanceableMesh* mesh : m_meshes) {
        std::unique_ptr<DistantMesh> distant;
        if (mesh && mesh->getMesh()) {
            const std::uint64_t triangles = instancedMeshTriangles(*mesh->getMesh());
            distant = std::make_unique<DistantMesh>(distantVersion(*mesh->getMesh(), kDistantCells));
            if (distant->triangles == 0 || distant->triangles * 4 > triangles * 3)
                distant.reset();
        }
        // Null entries are pushed as well, which keeps this list in step with m_meshes.
        m_distantMeshes.push_back(std::move(distant));
    }
}

// Takes angles in radians and turns by a1 about the y axis first, then by a2 about x, then by a3
// about z. Changing the order of the turns would change the orientation of every instance that
// uses more than one angle.
Matrix3f InstancedMeshRenderer::rotation(float a1, float a2, float a3)
{
    const float c1 = std::cos(a1), s1 = std::sin(a1);
    const float c2 = std::cos(a2), s2 = std::sin(a2);
    const float c3 = std::cos(a3), s3 = std::sin(a3);
    // Rows (c3 c1 - s1 s3 s2, -c2 s3, c3 s1 + c1 s3 s2),
    //      (c1 s3 + s1 c3 s2, c3 c2, s3 s1 - c1 c3 s2),
    //      (-s1 c2, s2, c2 c1); stored column by column.
    return Matrix3f(c3 * c1 - s1 * s3 * s2, c1 * s3 + s1 * c3 * s2, -s1 * c2, //
        -c2 * s3, c3 * c2, s2, //
        c3 * s1 + c1 * s3 * s2, s3 * s1 - c1 * c3 * s2, c2 * c1);
}

void InstancedMeshRenderer::InternalInstanceList::rebuild()
{
    ++m_rebuildCount;
    m_records.clear();
    m_hasOrigin = false;
    m_origin = Vector3f();
    if (m_list) {
        m_records.reserve(m_list->instances.size());
        const int zone = m_list->utmZone;
        const bool south = m_list->utmSouth;
        for (const MeshInstance& instance : m_list->instances) {
            if (!instance.visible || instance.meshIndex >= m_meshes.size() || !m_meshes[instance.meshIndex])
                continue;
            const Vector3f& a = instance.rotation();
            const Vector3f& s = instance.scale();
            // Scaling acts first, along the mesh's own axes, and the rotation follows; the other
            // order would skew meshes scaled unevenly.
            const Matrix4f L = Matrix4f::fromRotationTranslation(rotation(a.x, a.y, a.z), Vector3f())
                * Matrix4f::scaling(s);
            const Vector3d& p = instance.position();
            const UTMGeoRefTransform P(zone, south, p.x, p.y, p.z);
            const Vector3f localOrigin(P.renderOrigin());
            // The first instance drawn supplies the origin for the whole list, which keeps the
            // float coordinates in the batches small for instances near each other.
            if (!m_hasOrigin) {
                m_hasOrigin = true;
                m_origin = localOrigin;
            }
            Matrix4f M = P.matrix() * L;
            // An instance with an origin of its own is moved into the common frame: with
            // m_origin.x at 1000 and its own at 1250, it is shifted by 250.
            if (localOrigin != m_origin)
                M = Matrix4f::translation(localOrigin - m_origin) * M;
            Record record;
            record.meshIndex = instance.meshIndex;
            record.matrix = M;
            m_records.push_back(record);
        }
    }
    buildTree();
    m_meshRecordLists.assign(m_meshes.size(), nullptr);
    // buildTree has deleted the leaves whose records this chain ran through, so the old pointer
    // must not survive.
    m_drawList = nullptr;
}

void InstancedMeshRenderer::InternalInstanceList::deleteLeaves()
{
    // Only leaf nodes own an object; inner nodes refer to their children by index.
    for (Node& node : m_tree)
        if (node.leaf)
            delete node.object;
    m_tree.clear();
}

void InstancedMeshRenderer::InternalInstanceList::buildTree()
{
    deleteLeaves();
    m_largestInstance = 0.0f;
    std::vector<Item> items;
    items.reserve(m_records.size());
    for (std::size_t r = 0; r < m_records.size(); ++r) {
        // Both pointers hold here, since rebuild records only instances whose mesh was resolved.
        const SimpleMesh* mesh = m_meshes[m_records[r].meshIndex]->getMesh();
        const Vector3f& lo = mesh->boundingBoxMin();
        const Vector3f& hi = mesh->boundingBoxMax();
        Item item;
        item.record = r;
        for (int i = 0; i < 3; ++i) {
            item.min[i] = 3.4e38f;
            item.max[i] = -3.4e38f;
        }
        for (int c = 0; c < 8; ++c) {
            // The three bits of c pick the upper or lower bound on each axis: 5 takes hi.x, lo.y
            // and hi.z. All eight corners are needed because after a rotation any of them can be
            // the outermost.
            const Vector3f corner(c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z);
            Vector3f w = m_records[r].matrix.transformPoint(corner);
            // The boxes include the origin, unlike the matrices, because visit compares them with
            // the camera before it is shifted.
            if (m_hasOrigin)
                w = w + m_origin;
            const float v[3] = { w.x, w.y, w.z };
            for (int i = 0; i < 3; ++i) {
                item.min[i] = std::min(item.min[i], v[i]);
                item.max[i] = std::max(item.max[i], v[i]);
            }
        }
        for (int i = 0; i < 3; ++i) {
            item.centre[i] = (item.min[i] + item.max[i]) / 2;
            m_largestInstance = std::max(m_largestInstance, item.max[i] - item.min[i]);
        }
        items.push_back(item);
    }
    if (items.empty())
        return;
    // The root has to exist before split, which writes into the node it is given.
    m_tree.emplace_back();
    split(0, items, 0, items.size(), kMaxDepth);
}

// Stores the box around the given range of items in the node, then either makes a leaf or divides
// the range in two and recurses. It reorders items only inside that range, so the sibling's half
// is not disturbed.
void InstancedMeshRenderer::InternalInstanceList::split(
    std::size_t node, std::vector<Item>& items, std::size_t first, std::size_t count, int depth)
{
    Node box;
    for (int i = 0; i < 3; ++i) {
        box.min[i] = 3.4e38f;
        box.max[i] = -3.4e38f;
    }
    float centreMin[3] = { 3.4e38f, 3.4e38f, 3.4e38f }, centreMax[3] = { -3.4e38f, -3.4e38f, -3.4e38f };
    for (std::size_t k = first; k < first + count; ++k)
        for (int i = 0; i < 3; ++i) {
            box.min[i] = std::min(box.min[i], items[k].min[i]);
            box.max[i] = std::max(box.max[i], items[k].max[i]);
            centreMin[i] = std::min(centreMin[i], items[k].centre[i]);
            centreMax[i] = std::max(centreMax[i], items[k].centre[i]);
        }
    // Nodes are reached by index throughout, since adding children can move the vector's storage
    // and leave a reference dangling.
    std::copy(box.min, box.min + 3, m_tree[node].min);
    std::copy(box.max, box.max + 3, m_tree[node].max);
    if (depth <= 0 || count <= kMaxLeafInstances) {
        std::vector<SimpleMesh*> meshes(m_meshes.size(), nullptr);
        for (std::size_t i = 0; i < m_meshes.size(); ++i)
            meshes[i] = m_meshes[i] ? m_meshes[i]->getMesh() : nullptr;
        std::vector<std::size_t> recordIndices;
        recordIndices.reserve(count);
        for (std::size_t k = first; k < first + count; ++k)
            recordIndices.push_back(items[k].record);
        std::vector<const DistantMesh*> distant(m_distantMeshes.size(), nullptr);
        for (std::size_t i = 0; i < m_distantMeshes.size(); ++i)
            distant[i] = m_distantMeshes[i].get();
        m_tree[node].leaf = true;
        m_tree[node].object = new StaticMeshLeaf(meshes, m_records, std::move(recordIndices), distant);
        return;
    }
    // The two children are added side by side, so the node stores only the first and visit finds
    // the other at child + 1.
    const std::size_t child = m_tree.size();
    m_tree.emplace_back();
    m_tree.emplace_back();
    m_tree[node].leaf = false;
    m_tree[node].firstChild = child;
    const float spread[3]
        = { centreMax[0] - centreMin[0], centreMax[1] - centreMin[1], centreMax[2] - centreMin[2] };
    // Picks the axis along which the centres spread furthest. Ties go to the earlier axis: spreads
    // of 2, 7 and 7 choose axis 1.
    int axis = 0;
    if (spread[2] > spread[0] && spread[2] > spread[1])
        axis = 2;
    else if (spread[1] > spread[0])
        axis = 1;
    // Dividing by count keeps the tree balanced even when many centres coincide: 9 items become 4
    // and 5. nth_element only separates the halves around the median, which is enough here and
    // cheaper than a full sort.
    const std::size_t half = count / 2;
    std::nth_element(items.begin() + std::ptrdiff_t(first), items.begin() + std::ptrdiff_t(first + half),
        items.begin() + std::ptrdiff_t(first + count),
        [axis](const Item& a, const Item& b) { return a.centre[axis] < b.centre[axis]; });
    split(child, items, first, half, depth - 1);
    split(child + 1, items, first + half, count - half, depth - 1);
}

void InstancedMeshRenderer::InternalInstanceList::pushDrawRecord(DrawRecord* record)
{
    // Added at the front, so the records are drawn in the reverse of the order they were collected
    // in.
    record->next = m_drawList;
    m_drawList = record;
}

void InstancedMeshRenderer::InternalInstanceList::update(const Camera& camera)
{
    rebuildIfNeeded();
    m_meshRecordLists.assign(m_meshes.size(), nullptr);
    // The chain is started afresh at each update; otherwise records of leaves now out of view
    // would stay in it.
    m_drawList = nullptr;
    m_collectedLeaves = 0;
    m_distantLeaves = 0;
    // The five set bits stand for frustum planes 0 to 4, all still to be tested at the root.
    if (!m_tree.empty())
        visit(0, 0x1F, camera);
}

// Skips a subtree as soon as its box lies wholly behind one plane, and collects the leaves that
// remain. The mask is passed by value, so what one child rules out does not affect its sibling.
void InstancedMeshRenderer::InternalInstanceList::visit(std::size_t index, unsigned mask, const Camera& camera)
{
    const Node& node = m_tree[index];
    for (unsigned plane = 0; plane < 5; ++plane) {
        if (!(mask & (1u << plane)))
            continue;
        const Plane& p = camera.getFrustumPlane(plane);
        // The corner furthest along the normal, and the opposite one.
        const Vector3d far(p.n.x >= 0 ? node.max[0] : node.min[0], p.n.y >= 0 ? node.max[1] : node.min[1],
            p.n.z >= 0 ? node.max[2] : node.min[2]);
        if (p.distanceTo(far) < 0)
            return;
        const Vector3d near(p.n.x >= 0 ? node.min[0] : node.max[0], p.n.y >= 0 ? node.min[1] : node.max[1],
            p.n.z >= 0 ? node.min[2] : node.max[2]);
        // If even the nearest corner is in front, so is every box below this node, and the plane
        // need not be tested again: clearing plane 1 turns 0x1F into 0x1D.
        if (p.distanceTo(near) >= 0)
            mask &= ~(1u << plane);
    }
    if (node.leaf) {
        ++m_collectedLeaves;
        // The largest instance's size on the screen at the box's nearest
        // point (no nearer than the eye itself).
        const Vector3d& eye = camera.getPosition();
        const double e[3] = { eye.x, eye.y, eye.z };
        double squared = 0.0;
        for (int i = 0; i < 3; ++i) {
            // The distance to the box along one axis, 0 between its bounds: for 10 to 20, an eye
            // at 4 gives 6, at 15 gives 0 and at 25 gives 5.
            const double d = std::max({ double(node.min[i]) - e[i], 0.0, e[i] - double(node.max[i]) });
            squared += d * d;
        }
        float perUnitX = 0.0f, perUnitY = 0.0f;
        camera.getPixelsPerUnitF(perUnitX, perUnitY, float(std::sqrt(squared)));
        // An eye inside the box has distance 0 and gets the full meshes. Otherwise 10 units at 0.5
        // pixels each count as 5 pixels against the limit. The flag has to be set before collect,
        // which reads it to choose its records.
        m_collectingDistant = squared > 0.0 && m_largestInstance * std::max(perUnitX, perUnitY) < kDistantPixels;
        if (m_collectingDistant)
            ++m_distantLeaves;
        if (node.object)
            node.object->collect(*this);
        m_collectingDistant = false;
        return;
    }
    const std::size_t child = node.firstChild;
    visit(child, mask, camera);
    visit(child + 1, mask, camera);
}

void InstancedMeshRenderer::InternalInstanceList::draw(const Camera& camera, std::vector<const Matrix4f*>& scratch)
{
    if (m_tree.empty())
        return;
    if (m_hasOrigin) {
        Camera moved(camera);
        // The batches are relative to m_origin, so the camera moves by the same amount: 1003.5
        // with an origin at 1000 becomes 3.5. Subtracting in double precision keeps the fraction
        // that large float coordinates would lose.
        moved.setPosition(camera.getPosition() - Vector3d(m_origin));
        moved.apply();
    } else {
        camera.apply();
    }
    for (std::size_t i = 0; i < m_meshRecordLists.size() && i < m_meshes.size(); ++i) {
        if (!m_meshRecordLists[i] || !m_meshes[i])
            continue;
        scratch.clear();
        for (const Record* r = m_meshRecordLists[i]; r; r = r->next)
            scratch.push_back(&r->matrix);
        const SimpleMesh* mesh = m_meshes[i]->getMesh();
        for (unsigned part = 0; mesh && part < mesh->parts.size(); ++part)
            m_meshes[i]->draw(part, scratch.data(), unsigned(scratch.size()));
    }
    for (const DrawRecord* record = m_drawList; record; record = record->next) {
        glActiveTexture(GL_TEXTURE0);
        glColor4fv(record->colour);
        // Texturing is switched for every record, since its neighbour in the chain may differ.
        if (record->texture) {
            glEnable(GL_TEXTURE_2D);
            record->texture->bind();
            // The wrap mode belongs to the bound texture, so it can only be set after the bind.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        setTransparentDrawing(record->transparent);
        record->batch->drawRange(record->firstIndex, record->indexCount);
    }
    // Leaves both off for whatever is drawn next, whether or not the last record was transparent.
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
}

// ---- the stage ----

InstancedMeshRenderer::InstancedMeshRenderer() = default;

InstancedMeshRenderer::~InstancedMeshRenderer()
{
    // The stage owns its lists, which are deleted in the reverse of the order they were added in.
    for (auto it = m_lists.rbegin(); it != m_lists.rend(); ++it)
        delete *it;
    m_lists.clear();
}

int InstancedMeshRenderer::addInstanceList(MeshInstanceList* list)
{
    // The position returned equals the number of lists before this one, so the first gets 0.
    const int position = int(m_lists.size());
    m_lists.push_back(new InternalInstanceList(list, m_meshPool));
    return position;
}

void InstancedMeshRenderer::onUpdate(const Camera& camera, const RenderOptions&)
{
    perf::TimingScope timing(instancingTraverseTimer());
    for (InternalInstanceList* list : m_lists)
        list->update(camera);
}

void InstancedMeshRenderer::onRender(const Camera& camera, int)
{
    // Without lists the GL state is left untouched.
    if (m_lists.empty())
        return;
    glMatrixMode(GL_MODELVIEW);
    // The surface and both vertex programs are turned off so that the batches go through the fixed
    // pipeline with the colour and texture of their records.
    deactivateCurrentSurface();
    VertexProgramRegistry::first().disableVertexProgram();
    VertexProgramRegistry::second().disableVertexProgram();
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    // Multiplies the texture by the record's colour, so a white record shows the texture
    // unchanged.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Relies on the corner order chosen in buildBatches; the engine's own setting is put back
    // after the lists are drawn.
    meshfaces::cullBackFaces();
    {
        perf::TimingScope timing(instancingRenderTimer());
        for (InternalInstanceList* list : m_lists)
            list->draw(camera, m_transformScratch);
    }
    meshfaces::restoreEngineFaces();
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
}
