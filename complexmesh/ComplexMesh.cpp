/*
 * Loads, converts and draws a tree of nodes whose shaders share one list of resources. A file
 * reaches the mesh through a complex-mesh reader or by conversion from a SimpleMesh. For drawing,
 * prepare() flattens the tree into an opaque and a transparent list when the root is marked
 * changed, and draw() walks them in that order. The lists hold plain pointers, so their shaders
 * and nodes must stay alive until the next rebuild. Signals from the resource list lead back into
 * the tree, where the nodes release what was removed.
 */
#include "complexmesh/ComplexMesh.h"

#include "complexmesh/ComplexMeshPlugins.h"
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/Shader.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/ArrayBuffer.h"
#include "engine/mesh/SimpleMesh.h"
#include "foundation/STLInputStream.h"
#include "terrain-support/ImageBuffer.h"

#include <GL/glew.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace mesh {

ComplexMesh::ComplexMesh(const std::string& name)
    : m_name(name)
    , m_root(nullptr, "root")
{
    connectResources();
}

// The delegated constructor has already connected the resource signals when convert() adds the
// first resource.
ComplexMesh::ComplexMesh(const SimpleMesh& simple, const std::string& name)
    : ComplexMesh(name)
{
    convert(simple);
}

// Takes down the users before what they use: child nodes and the root's groups first, then the
// resources. The handlers stay connected through that clearing and are disconnected last.
ComplexMesh::~ComplexMesh()
{
    m_root.clearChildren(false);
    m_root.materialGroups().clear(false);
    m_resources.clear(false);
    m_resources.removed.disconnect(this, &ComplexMesh::onResourceRemoved);
    m_resources.cleared.disconnect(this, &ComplexMesh::onResourcesCleared);
}

void ComplexMesh::connectResources()
{
    m_resources.removed.connect(this, &ComplexMesh::onResourceRemoved);
    m_resources.cleared.connect(this, &ComplexMesh::onResourcesCleared);
}

void ComplexMesh::onResourceRemoved(mesh::ResourceList::Base* list, Resource* resource)
{
    // Signals carry the list they come from; those of any other list are ignored.
    if (list == &m_resources)
        visitNodes([resource](MeshNode* node) { node->releaseResource(resource); });
}

void ComplexMesh::onResourcesCleared(mesh::ResourceList::Base* list)
{
    if (list == &m_resources)
        visitNodes([](MeshNode* node) { node->releaseAllResources(); });
}

// Visits level by level: a root with children A and B, where A has a child C, gives root, A, B, C.
// A node's children are read after its visitor returns, so the visitor may change them, but it
// must not delete a node that is already queued.
void ComplexMesh::visitNodes(const std::function<void(MeshNode*)>& visitor)
{
    std::deque<MeshNode*> queue { &m_root };
    while (!queue.empty()) {
        MeshNode* node = queue.front();
        queue.pop_front();
        visitor(node);
        for (std::size_t i = 0; i < node->childCount(); ++i)
            queue.push_back(node->child(i));
    }
}

void ComplexMesh::clear()
{
    // Resources go first here, unlike in the destructor, so that the clearing signal reaches the
    // nodes while they still exist. The root's groups survive and must not keep references to
    // resources that are gone.
    m_resources.clear(false);
    m_root.clearChildren(false);
}

// The old content is dropped only once a reader is found and the file is open. Each failing path
// ends in the clear() at the bottom, which also removes whatever an unsuccessful read left behind.
bool ComplexMesh::load(const std::string& path)
{
    if (ioplugin::TypedReader<ComplexMesh>* reader = complexMeshReaderRegistry().findReader(path)) {
        auto stream = std::make_unique<streams::FileInputStream>(path);
        if (stream->isOpen() && stream->good()) {
            clear();
            const bool done = reader->read(*this, stream.get(), path);
            stream.reset();
            if (done)
                return true;
        }
    }
    clear();
    return false;
}

// The file name alone decides the route: once a complex-mesh reader accepts it, a failed load
// returns null without trying the simple-mesh readers.
ComplexMesh* loadComplexMesh(const std::string& path)
{
    if (complexMeshReaderRegistry().findReader(path)) {
        auto mesh = std::make_unique<ComplexMesh>(std::string());
        return mesh->load(path) ? mesh.release() : nullptr;
    }
    SimpleMesh::registerReaders();
    if (SimpleMesh::findReader(path)) {
        std::unique_ptr<SimpleMesh> simple = SimpleMesh::load(path);
        if (simple)
            return new ComplexMesh(*simple, std::string());
    }
    return nullptr;
}

// ---- drawing ----

void ComplexMesh::render()
{
    prepare();
    draw();
    finish();
}

void ComplexMesh::prepare()
{
    if (m_root.isChanged())
        rebuildRenderLists();
    // drawRenderList() pushes and multiplies on whichever matrix stack is current, so this has to
    // run before draw().
    glMatrixMode(GL_MODELVIEW);
}

void ComplexMesh::draw()
{
    drawRenderList(m_opaque);
    drawRenderList(m_transparent);
}

void ComplexMesh::finish() { }

void ComplexMesh::rebuildRenderLists()
{
    m_opaque.clear();
    m_transparent.clear();
    visitNodes([this](MeshNode* node) {
        const MeshNode::MaterialGroupList& groups = node->materialGroups();
        m_opaque.reserve(m_opaque.size() + groups.count());
        m_transparent.reserve(m_transparent.size() + groups.count());
        for (std::size_t i = 0; i < groups.count(); ++i) {
            Shader* shader = groups.item(i)->shader();
            if (!shader)
                continue;
            (shader->isTransparent() ? m_transparent : m_opaque).push_back({ shader, node });
        }
    });
    // Grouped by shader class; within a class the node order is kept, so
    // that consecutive entries of one node share its matrix.
    const auto byType = [](const RenderListEntry& a, const RenderListEntry& b) {
        return a.shader->type() < b.shader->type();
    };
    // For example, entries of types 2, 1, 2, 1 from nodes A, A, B, B become 1A, 1B, 2A, 2B.
    std::stable_sort(m_opaque.begin(), m_opaque.end(), byType);
    std::stable_sort(m_transparent.begin(), m_transparent.end(), byType);
}

// The first push saves the caller's matrix. Each change of node pops back to it and pushes it
// again, so a world matrix is applied to the caller's placement and never on top of the previous
// node's. Pushes and pops stay balanced, even for an empty list.
void ComplexMesh::drawRenderList(const std::vector<RenderListEntry>& list)
{
    glPushMatrix();
    const MeshNode* current = nullptr;
    for (const RenderListEntry& entry : list) {
        if (!entry.shader)
            continue;
        // current starts as null, so the first entry drawn loads its matrix; later entries of the
        // same node reuse it.
        if (entry.node != current) {
            glPopMatrix();
            glPushMatrix();
            if (entry.node->transformationChanged())
                entry.node->updateWorldMatrix();
            glMultMatrixf(entry.node->worldMatrix());
            current = entry.node;
        }
        entry.shader->bind();
        entry.shader->draw();
        entry.shader->unbind();
    }
    glPopMatrix();
}

// ---- conversion from a simple mesh ----

namespace {

// These names are the lookup keys of the resources, so adding and finding must build them from the
// same prefix and number.
std::string numbered(const char* prefix, std::size_t i)
{
    return prefix + std::to_string(i);
}

} // namespace

// Resources are added before the groups, because the shader slots take pointers to them and look
// textures up by name.
void ComplexMesh::convert(const SimpleMesh& simple)
{
    m_root.boundingBoxMin = simple.boundingBoxMin();
    m_root.boundingBoxMax = simple.boundingBoxMax();

    std::vector<Vector3f> positions;
    std::vector<Vector2f> coordinates;
    positions.reserve(simple.vertices.size());
    coordinates.reserve(simple.vertices.size());
    for (const SimpleMesh::Vertex& v : simple.vertices) {
        positions.emplace_back(v.x, v.y, v.z);
        coordinates.emplace_back(v.u, v.v);
    }
    // Both arrays keep the order of the source vertices, so a part's indices fit positions and
    // texture coordinates unchanged.
    Resource* vertices = makeVertexBufferResource(ArrayBuffer::VertexKind, positions, true);
    m_resources.add(vertices, "MeshVertices", true);
    Resource* texCoords = makeVertexBufferResource(ArrayBuffer::TexCoordKind, coordinates, true);
    m_resources.add(texCoords, "MeshTextureCoordinates", true);

    for (std::size_t i = 0; i < simple.textures.size(); ++i) {
        auto* source = dynamic_cast<TextureMapImage*>(simple.textures[i].get());
        TextureMap* copy = nullptr;
        if (source && source->image()) {
            const ImageBuffer* image = source->image();
            auto* pixels = new ImageBuffer(image->width(), image->height(), image->pixelType());
            // Copies only when both byte counts agree, since a larger source would run past the
            // end of the new buffer.
            if (!image->empty() && pixels->byteCount() == image->byteCount())
                std::copy(image->data(), image->data() + image->byteCount(), pixels->data());
            copy = new MipMapTextureMapImage(pixels, TextureMap::OwnsData | TextureMap::OwnsTexture);
            copy->setWrap(true, true);
        }
        // A texture of another kind has no pixels to copy: its place in the
        // numbering is kept with an empty texture.
        m_resources.add(new ResourceTexture2D(copy, true, 0), numbered("Texture#", i), true);
    }

    for (std::size_t h = 0; h < simple.parts.size(); ++h) {
        const SimpleMesh::Part& part = simple.parts[h];
        Resource* indices = makeIndexBufferResource(part.indices, true);
        m_resources.add(indices, numbered("FaceIndicesMatGroup#", h), true);
        auto* group = new MaterialGroup(&m_root, numbered("MatGroup#", h));
        std::unique_ptr<Shader> shader;
        // Texture indices count from 1 and 0 means untextured: index 3 refers to the resource
        // "Texture#2".
        if (part.textureIndex != 0) {
            shader = std::make_unique<ShaderSingleTexture>();
            shader->slot("PCOL")->setVector4(Vector4f(1, 1, 1, 1));
            shader->slot("TX1A")->setResource(texCoords);
            shader->slot("TXM1")->setResource(m_resources.find(numbered("Texture#", part.textureIndex - 1)));
        } else {
            shader = std::make_unique<ShaderSingleColor>();
            shader->slot("PCOL")->setVector4(Vector4f(part.colour[0], part.colour[1], part.colour[2], part.colour[3]));
        }
        shader->slot("PTYP")->setPrimitiveType(5);
        // Three indices per triangle, so 200 triangles give 600. The start below is 0 because
        // every part has its own index array.
        shader->slot("IDXC")->setInt(std::int32_t(3 * part.triangleCount));
        shader->slot("IDXB")->setInt(0);
        shader->slot("IDXA")->setResource(indices);
        shader->slot("VTXA")->setResource(vertices);
        shader->slot("ABMD")->setInt(part.transparent ? 1 : 0);
        shader->slot("ATOP")->setInt(part.transparent ? 3 : 0);
        shader->slot("ATRF")->setFloat(0.25f);
        // Until this point the unique_ptr owns the shader, so an exception while filling the slots
        // does not leak it.
        group->setShader(shader.release(), true, true);
    }
}

} // namespace mesh
