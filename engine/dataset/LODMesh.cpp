/*
 * Turns the bytes of one cell into textured triangle meshes and draws them, either one by one or
 * merged per atlas page. decode walks the records in stored order, checks each block before using
 * it and expands indexed corners into plain vertex lists. It fills two parallel arrays, meshes and
 * textures, which the drawing code reads by the same index. prepareBatch copies the meshes that
 * fit into an atlas to one merged buffer, drawBatchRange draws that buffer page by page, and
 * renderUnbatched draws what was left out. releaseGL has to come last on the GL thread, since it
 * gives back the atlas slots and array objects.
 */
#include "engine/dataset/LODMesh.h"

#include "engine/dataset/LODMeshAtlas.h"
#include "engine/dataset/TextureMapS3TC.h"
#include "engine/dataset/VertexPool.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/Mesh.h"
#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

// Reads the cell's little-endian words in order; every read is checked
// against the end of the cell.
class CellReader {
public:
    CellReader(const std::uint8_t* bytes, std::uint32_t size)
        : m_bytes(bytes)
        , m_size(size)
    {
    }
    // Puts the word together byte by byte, so neither alignment nor the host's byte order matters.
    // On failure the position stays put and out is untouched. With 10 bytes and the position at 8,
    // 2 remain and the read is refused.
    bool u32(std::uint32_t& out)
    {
        if (m_size - m_at < 4 || m_at > m_size)
            return false;
        const std::uint8_t* p = m_bytes + m_at;
        out = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        m_at += 4;
        return true;
    }
    // The position of a block of n elements of `width` bytes, skipped; null
    // when it does not lie within the cell.
    const std::uint8_t* block(std::uint64_t n, std::uint64_t width)
    {
        // The product is taken in 64 bits: 0xFFFFFFFF elements of 8 bytes stay a huge number and
        // are refused, where 32 bits would wrap to a small one. A block of zero elements is
        // accepted and returns the current position, not null.
        const std::uint64_t bytes = n * width;
        if (n > m_size || bytes > std::uint64_t(m_size - m_at))
            return nullptr;
        const std::uint8_t* p = m_bytes + m_at;
        // The narrowing loses nothing, because bytes was just found to be no more than what
        // remains, which is below 2^32.
        m_at += std::uint32_t(bytes);
        return p;
    }
    std::uint32_t offset() const { return m_at; }

private:
    const std::uint8_t* m_bytes;
    std::uint32_t m_size;
    std::uint32_t m_at = 0;
};

// Copies with memcpy because a block can start at any address: a texture length that is not a
// multiple of 4 shifts all later records. There is no range check here, so i must lie within a
// block that CellReader has already accepted. Unlike u32, it takes the bytes in the host's order.
std::uint32_t wordAt(const std::uint8_t* p, std::uint32_t i)
{
    std::uint32_t v;
    std::memcpy(&v, p + 4 * std::size_t(i), 4);
    return v;
}

// The function-local static looks the counter up on the first call and reuses the pointer
// afterwards.
perf::TypedPerformanceCounter<unsigned int>* meshCounter()
{
    static auto* counter = perf::getTypedCounter("LODMesh/meshes", 0u, 0x17, "#meshes", 0, PERF_LOCATION);
    return counter;
}

std::string cellName(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    return std::to_string(x) + "," + std::to_string(y) + "@" + std::to_string(level);
}

std::string codecName(int code)
{
    std::ostringstream out;
    ImageCodec::formatName(out, code);
    return out.str();
}

} // namespace

// The merged form: a slot per mesh (invalid for a mesh left out), the
// merged buffer of the batched meshes ordered by page, and its ranges.
struct LODMesh::Batch {
    // Held weakly, so a batch does not keep the atlas alive; release gives slots back only while
    // the atlas still exists.
    std::weak_ptr<LODMeshAtlas> atlas;
    // Compared by address only, to tell whether the batch belongs to the atlas asked for. It is
    // not dereferenced.
    const LODMeshAtlas* madeFor = nullptr;
    std::vector<LODMeshAtlas::Slot> slots;
    Mesh<4> merged;
    std::vector<BatchRange> ranges;
    // True when at least one mesh has to be drawn through renderUnbatched.
    bool unbatched = false;

    // Must run before the batch is dropped, because Batch has no destructor that returns the
    // slots. It also has to run before atlas is set to another one, or the slots would go back to
    // the wrong atlas. It frees array objects, so it belongs on the GL thread.
    void release()
    {
        if (auto held = atlas.lock())
            for (auto& slot : slots)
                held->release(slot);
        slots.clear();
        ranges.clear();
        merged.releaseArrays();
        merged.clearVertexData();
        madeFor = nullptr;
        unbatched = false;
    }
};

LODMesh::LODMesh() = default;
LODMesh::~LODMesh() = default;

std::unique_ptr<LODMesh> LODMesh::decode(std::uint32_t x, std::uint32_t y, std::uint32_t level,
    const std::uint8_t* bytes, std::uint32_t size, const VertexPool* pool, std::uint32_t baseLevel, bool flipV,
    std::string* error)
{
    const std::string cell = cellName(x, y, level);
    // Shared exit for failed checks: the meshes decoded so far are dropped with result, so a
    // caller gets a whole cell or null.
    auto fail = [&](const std::string& why) -> std::unique_ptr<LODMesh> {
        if (error)
            *error = "Could not instantiate node " + cell + ": " + why;
        return nullptr;
    };
    if (!bytes && size)
        return fail("no cell bytes");
    CellReader in(bytes, size);
    std::uint32_t meshCount = 0;
    if (!in.u32(meshCount))
        return fail("the cell holds no mesh count");
    // A record takes at least its five words: a larger count cannot be true.
    if (std::uint64_t(meshCount) * 20 > size)
        return fail("mesh count " + std::to_string(meshCount) + " exceeds the cell's " + std::to_string(size) + " bytes");

    const VertexPool::Cell* poolCell = nullptr;
    // Cells coarser than baseLevel carry their own positions even when a pool is given, so this
    // choice decides which body layout is read below.
    const bool usesPool = pool && level >= baseLevel;
    if (usesPool) {
        poolCell = pool->cell(x, y, level);
        if (!poolCell) {
            if (error)
                *error = "Could not instantiate node " + cell + " because of missing vertex pool.";
            return nullptr;
        }
    }

    auto result = std::make_unique<LODMesh>();
    result->m_meshes.reserve(meshCount);
    result->m_textures.reserve(meshCount);
    for (std::uint32_t m = 0; m < meshCount; ++m) {
        const std::string record = "mesh " + std::to_string(m) + " at byte " + std::to_string(in.offset());
        std::uint32_t V = 0, K = 0, E = 0;
        if (!in.u32(V) || !in.u32(K) || !in.u32(E))
            return fail(record + " is cut short");
        auto mesh = std::make_unique<Mesh<4>>();
        const std::uint8_t* indices = in.block(K, 4);
        if (!indices)
            return fail(record + ": " + std::to_string(K) + " corners exceed the cell");
        if (usesPool) {
            const std::uint8_t* coords = in.block(K, 8);
            if (!coords)
                return fail(record + ": its texture coordinates exceed the cell");
            const std::uint32_t count = std::uint32_t(poolCell->vertices.size());
            // All indices are checked before anything is allocated, so the copy loop below can use
            // them without further tests.
            for (std::uint32_t i = 0; i < K; ++i)
                if (wordAt(indices, i) >= count)
                    return fail(record + ": corner " + std::to_string(i) + " names vertex "
                        + std::to_string(wordAt(indices, i)) + " of a pool cell of " + std::to_string(count));
            if (!mesh->allocate(K))
                return fail(record + ": no memory for " + std::to_string(K) + " corners");
            Vector3f* positions = mesh->positions();
            Vector2f* texCoords = mesh->texCoords();
            for (std::uint32_t i = 0; i < K; ++i) {
                positions[i] = poolCell->vertices[wordAt(indices, i)];
                std::memcpy(&texCoords[i], coords + 8 * std::size_t(i), 8);
                // Turns the vertical axis of the texture over: v = 0.25 becomes 0.75.
                if (flipV)
                    texCoords[i].y = 1.0f - texCoords[i].y;
            }
            mesh->setFilled(K);
        } else {
            // V counts here, unlike with a pool. For V = 4 and K = 6 the body is 24 index bytes,
            // 48 position bytes and 32 coordinate bytes, and six corners come out, with shared
            // vertices repeated.
            const std::uint8_t* positions = in.block(V, 12);
            const std::uint8_t* coords = positions ? in.block(V, 8) : nullptr;
            if (!positions || !coords)
                return fail(record + ": " + std::to_string(V) + " vertices exceed the cell");
            for (std::uint32_t i = 0; i < K; ++i)
                if (wordAt(indices, i) >= V)
                    return fail(record + ": corner " + std::to_string(i) + " names vertex "
                        + std::to_string(wordAt(indices, i)) + " of " + std::to_string(V));
            if (!mesh->allocate(K))
                return fail(record + ": no memory for " + std::to_string(K) + " corners");
            Vector3f* out = mesh->positions();
            Vector2f* texCoords = mesh->texCoords();
            for (std::uint32_t i = 0; i < K; ++i) {
                const std::uint32_t v = wordAt(indices, i);
                std::memcpy(&out[i], positions + 12 * std::size_t(v), 12);
                std::memcpy(&texCoords[i], coords + 8 * std::size_t(v), 8);
                if (flipV)
                    texCoords[i].y = 1.0f - texCoords[i].y;
            }
            mesh->setFilled(K);
        }

        std::uint32_t T = 0;
        if (!in.u32(T))
            return fail(record + ": no texture length");
        const std::uint8_t* texture = in.block(T, 1);
        if (!texture)
            return fail(record + ": its texture of " + std::to_string(T) + " bytes exceeds the cell");
        std::unique_ptr<TextureMap> map;
        if (E == 5 || E == 7 || E == 8 || E == 9) {
            // Width and height take the first 8 bytes. Refusing shorter textures here also keeps T
            // - 8 below from wrapping around.
            if (T < 8)
                return fail(record + ": a block texture of " + std::to_string(T) + " bytes has no size");
            const std::uint32_t width = wordAt(texture, 0), height = wordAt(texture, 1);
            if (width == 0 || height == 0) {
                // An empty size is not a failed cell: map stays null and the mesh is kept without
                // a texture.
                logging::warning(logging::Normal) << "texture with zero width/height!";
            } else {
                const std::uint64_t needed = TextureMapS3TC::blockBytes(int(E), width, height);
                if (needed > std::uint64_t(T) - 8)
                    return fail(record + ": a " + std::to_string(width) + " x " + std::to_string(height) + " "
                        + codecName(int(E)) + " texture needs " + std::to_string(needed) + " block bytes, it has "
                        + std::to_string(T - 8));
                // The const_cast only satisfies the constructor's parameter type. The blocks still
                // belong to the cell, which is why OwnsData is not passed, as it is for the
                // decoded image below.
                map = std::make_unique<TextureMapS3TC>(
                    int(E), width, height, const_cast<std::uint8_t*>(texture + 8), TextureMap::OwnsTexture);
            }
        } else {
            auto image = std::make_unique<ImageBuffer>();
            ImageCodec codec;
            codec.setFormat(int(E));
            codec.setEncodedBuffer(texture, T);
            codec.setImage(image.get());
            // The image stays owned here until decoding succeeds, so a failed decode frees it and
            // leaves map null.
            if (T > 0 && codec.decode()) {
                map = std::make_unique<TextureMapImage>(
                    image.release(), TextureMap::OwnsData | TextureMap::OwnsTexture);
            } else {
                logging::error() << "Error decoding LODMesh texture! (encoding type is " << codecName(int(E)) << ")";
            }
        }
        // Both arrays grow together, with a null entry for a missing texture, so index i means the
        // same mesh in each.
        result->m_meshes.push_back(std::move(mesh));
        result->m_textures.push_back(std::move(map));
    }
    return result;
}

void LODMesh::drawMesh(std::size_t i)
{
    meshCounter()->increment();
    // Texture 0 is bound explicitly; otherwise an untextured mesh would show the texture of the
    // mesh drawn before it.
    if (m_textures[i])
        m_textures[i]->bind();
    else
        glBindTexture(GL_TEXTURE_2D, 0);
    // Wrapping is a property of the bound texture, so it has to be set after the bind.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    m_meshes[i]->draw();
}

void LODMesh::render()
{
    for (std::size_t i = 0; i < m_meshes.size(); ++i)
        drawMesh(i);
}

bool LODMesh::prepareBatch(const std::shared_ptr<LODMeshAtlas>& atlas)
{
    if (!atlas || m_meshes.empty())
        return false;
    // The expiry test matters because a new atlas may be created at the address of a destroyed
    // one. A batch without ranges also counts as made, so a cell that could not be batched is not
    // tried again every frame.
    if (m_batch && m_batch->madeFor == atlas.get() && !m_batch->atlas.expired())
        return !m_batch->ranges.empty();
    if (m_batch)
        m_batch->release();
    else
        m_batch = std::make_unique<Batch>();
    Batch& batch = *m_batch;
    batch.atlas = atlas;
    batch.madeFor = atlas.get();
    batch.slots.assign(m_meshes.size(), LODMeshAtlas::Slot());
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < m_meshes.size(); ++i) {
        const Mesh<4>& mesh = *m_meshes[i];
        // The merged buffer carries only positions and texture coordinates, so a mesh with normals
        // or colours would lose them.
        bool fits = m_textures[i] && mesh.positionCount() > 0 && mesh.texCoordCount() == mesh.positionCount()
            && !mesh.normals() && !mesh.colours();
        for (std::uint32_t v = 0; fits && v < mesh.texCoordCount(); ++v) {
            const Vector2f& st = mesh.texCoords()[v];
            // Written as a conjunction of comparisons, so a NaN coordinate also leaves the mesh
            // out.
            fits = st.x >= 0.0f && st.x <= 1.0f && st.y >= 0.0f && st.y <= 1.0f;
        }
        if (fits && atlas->insert(m_textures[i].get(), batch.slots[i]))
            total += mesh.positionCount();
        else
            batch.unbatched = true;
    }
    // Reached with no mesh in a page or no memory for the merged buffer. release returns any slots
    // and clears the marks, so atlas and madeFor are set again to remember the attempt. The slot
    // list is now empty, which makes renderUnbatched draw all meshes.
    if (total == 0 || !batch.merged.allocate(total)) {
        batch.release();
        batch.atlas = atlas;
        batch.madeFor = atlas.get();
        batch.unbatched = true;
        return false;
    }
    // Meshes in page order, so that each page's meshes form one range.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < m_meshes.size(); ++i)
        if (batch.slots[i].valid())
            order.push_back(i);
    // Stable, so meshes of the same page keep their order in the cell.
    std::stable_sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return batch.slots[a].page < batch.slots[b].page; });
    Vector3f* positions = batch.merged.positions();
    Vector2f* texCoords = batch.merged.texCoords();
    std::uint32_t at = 0;
    for (std::size_t i : order) {
        const Mesh<4>& mesh = *m_meshes[i];
        const LODMeshAtlas::Slot& slot = batch.slots[i];
        // A new range opens whenever the page changes. Meshes of 6, 3 and 9 vertices on pages 1, 0
        // and 1 give page 0 with first 0, count 3, and page 1 with first 3, count 15, two meshes.
        if (batch.ranges.empty() || batch.ranges.back().page != slot.page)
            batch.ranges.push_back(BatchRange { slot.page, std::int32_t(at), 0, 0 });
        for (std::uint32_t v = 0; v < mesh.positionCount(); ++v, ++at) {
            positions[at] = mesh.positions()[v];
            const Vector2f& st = mesh.texCoords()[v];
            // Maps 0..1 onto the slot's rectangle in the page: with s0 = 0.5 and s1 = 0.75, s =
            // 0.5 becomes 0.625. A coordinate of 1.2 would land at 0.8, outside the slot, hence
            // the range test above.
            texCoords[at] = Vector2f(slot.s0 + st.x * (slot.s1 - slot.s0), slot.t0 + st.y * (slot.t1 - slot.t0));
        }
        batch.ranges.back().count += std::int32_t(mesh.positionCount());
        ++batch.ranges.back().meshes;
    }
    batch.merged.setFilled(total);
    return true;
}

// The reference points into the batch, so it must not be kept across releaseGL.
const std::vector<LODMesh::BatchRange>& LODMesh::batchRanges() const
{
    static const std::vector<BatchRange> none;
    return m_batch ? m_batch->ranges : none;
}

void LODMesh::drawBatchRange(const BatchRange& range)
{
    if (!m_batch || range.count <= 0 || !m_batch->merged.upload())
        return;
    // Counts each merged mesh, so the counter is comparable with drawing them singly, although
    // there is one draw call.
    for (std::uint32_t i = 0; i < range.meshes; ++i)
        meshCounter()->increment();
    if (m_batch->merged.bindArrays())
        glDrawArrays(GL_TRIANGLES, range.first, range.count);
    m_batch->merged.unbindArrays();
}

bool LODMesh::hasUnbatchedMeshes() const
{
    return !m_batch || m_batch->unbatched;
}

void LODMesh::renderUnbatched()
{
    // The sizes differ after a failed prepareBatch, which clears the slots; no mesh is then in a
    // page.
    if (!m_batch || m_batch->slots.size() != m_meshes.size()) {
        render();
        return;
    }
    for (std::size_t i = 0; i < m_meshes.size(); ++i)
        if (!m_batch->slots[i].valid())
            drawMesh(i);
}

void LODMesh::renderWithOpacity(float opacity)
{
    // The negated comparison also catches NaN.
    if (m_meshes.empty() || !(opacity > 0.0f))
        return;
    setTextureOpacity(opacity);
    render();
}

// The state stays set after the call, so a later opaque draw needs a call with 1 to turn blending
// off again. The blend function is not touched; the one in force applies.
void LODMesh::setTextureOpacity(float opacity)
{
    if (opacity >= 1.0f) {
        const float white[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
        glDisable(GL_BLEND);
        return;
    }
    const float o = opacity > 0.0f ? opacity : 0.0f;
    const float colour[4] = { o, o, o, o };
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    glEnable(GL_BLEND);
}

// After this a prepareBatch call builds the batch anew, even for the same atlas.
void LODMesh::releaseGL()
{
    if (m_batch) {
        m_batch->release();
        m_batch.reset();
    }
    for (auto& mesh : m_meshes)
        mesh->releaseArrays();
    for (auto& texture : m_textures)
        if (texture)
            texture->deleteTexture();
}

// Summed in 64 bits and capped at 0xFFFFFFFF, so a huge cell does not wrap around to a small size.
// The merged batch buffer is not included.
std::uint32_t LODMesh::byteSize() const
{
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < m_meshes.size(); ++i) {
        bytes += m_meshes[i]->clientMemory();
        if (m_textures[i])
            bytes += m_textures[i]->byteSize();
    }
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(bytes);
}
