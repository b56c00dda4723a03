/*
 * Pairs each diffuse triangle with the light-map triangle on the same three welded corners and
 * writes both sets of texture coordinates into parallel vertex arrays. merge works in phases: it
 * checks the inputs, numbers the light map's corners and faces, matches the diffuse faces into
 * local arrays, checks that the names are free, and only then adds to the destination. This order
 * is what leaves the destination untouched when a check fails, so a new check belongs before the
 * first add. Resources are made ahead of the shader slots that point at them.
 */
#include "complexmesh/MeshMergerLightMap.h"

#include "complexmesh/ComplexMesh.h"
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/PointMap.h"
#include "complexmesh/Resource.h"
#include "complexmesh/ShaderLightMap.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/ArrayBuffer.h"
#include "engine/mesh/SimpleMesh.h"
#include "foundation/Log.h"
#include "terrain-support/ImageBuffer.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mesh {

namespace {

// Returns false so that a caller can log and fail in a single return statement.
bool mergeFailed(const std::string& reason)
{
    logging::error() << reason;
    return false;
}

std::string mergeNumbered(const char* prefix, std::size_t i)
{
    return prefix + std::to_string(i);
}

using FaceKey = std::array<std::uint32_t, 3>;

// Sorting makes the key independent of starting corner and winding: (7, 2, 5) and (5, 7, 2) both
// become {2, 5, 7}.
FaceKey sortedFace(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    FaceKey key { a, b, c };
    std::sort(key.begin(), key.end());
    return key;
}

// The image of a texture the merge copies; null for a texture of another
// kind or without pixels.
const ImageBuffer* mergedImage(const TextureMap* texture)
{
    const auto* image = dynamic_cast<const TextureMapImage*>(texture);
    // dynamic_cast of a null pointer gives null, so a missing texture fails here too. merge tests
    // every texture with this function first and can therefore dereference the result unchecked
    // when it copies.
    return image && image->image() && !image->image()->empty() ? image->image() : nullptr;
}

// Indices of a part: three per triangle, each naming a vertex.
bool partIsSound(const SimpleMesh& mesh, const SimpleMesh::Part& part, const char* which, std::size_t number)
{
    // The product is formed in std::size_t so that a large triangle count does not wrap in a
    // narrower type. Indices beyond three per triangle are tolerated and never read.
    if (part.indices.size() < std::size_t(part.triangleCount) * 3)
        return mergeFailed(std::string(which) + " part " + std::to_string(number) + " holds "
            + std::to_string(part.indices.size()) + " indices for " + std::to_string(part.triangleCount)
            + " triangles!");
    // With 4 vertices the valid indices are 0 to 3, and a 4 fails. The loops in merge index the
    // vertices without a further test and depend on this.
    for (std::size_t k = 0; k < std::size_t(part.triangleCount) * 3; ++k)
        if (part.indices[k] >= mesh.vertices.size())
            return mergeFailed(std::string(which) + " part " + std::to_string(number) + ": index "
                + std::to_string(part.indices[k]) + " lies beyond the " + std::to_string(mesh.vertices.size())
                + " vertices!");
    return true;
}

} // namespace

// The colours are declared ahead of the properties, so they are already initialised when the
// properties are bound to them. Keep that member order.
MeshMergerLightMap::MeshMergerLightMap()
    : ComplexMeshMerger("Lightmap complex mesh merger")
    , m_multiplicativeProperty(this, "AmbientMultiplicativeColor", m_multiplicative)
    , m_additiveProperty(this, "AmbientAdditiveColor", m_additive)
{
    setDescription("AmbientMultiplicativeColor",
        "Defines the multiplicative ambient color. All vertex colors are multiplied with this color.");
    setDescription("AmbientAdditiveColor",
        "Defines the additive ambient color. This color is added to all vertex colors during rendering.");
}

MeshMergerLightMap::~MeshMergerLightMap() = default;

void MeshMergerLightMap::resetProperties()
{
    // One for the factor and zero for the summand are the neutral values: they leave the colours
    // unchanged.
    m_multiplicative = Vector3f(1, 1, 1);
    m_additive = Vector3f(0, 0, 0);
}

bool MeshMergerLightMap::merge(ComplexMesh* destination, int sourceCount, const SimpleMesh* const* sources)
{
    if (!destination)
        return mergeFailed("No destination mesh specified!");
    // Has to come before the two tests below, which read sources[0] and sources[1].
    if (sourceCount != 2 || !sources)
        return mergeFailed("Invalid number of source meshes!");
    if (!sources[0])
        return mergeFailed("Diffuse map mesh not specified!");
    if (!sources[1])
        return mergeFailed("Light map mesh not specified!");
    const SimpleMesh& diffuse = *sources[0];
    const SimpleMesh& lightMap = *sources[1];
    if (lightMap.parts.size() != 1)
        return mergeFailed("Light map mesh has more than one material group!");
    if (lightMap.textures.size() != 1)
        return mergeFailed("Light map mesh has more than one texture or no textures at all!");

    // What the merge reads must be there: indices within the vertices,
    // texture numbers within the textures, pictures to copy.
    const SimpleMesh::Part& lightPart = lightMap.parts[0];
    // partIsSound has logged the reason already, hence the bare false.
    if (!partIsSound(lightMap, lightPart, "Light map", 0))
        return false;
    if (!mergedImage(lightMap.textures[0].get()))
        return mergeFailed("The light map holds no picture!");
    for (std::size_t i = 0; i < diffuse.parts.size(); ++i) {
        const SimpleMesh::Part& part = diffuse.parts[i];
        if (!partIsSound(diffuse, part, "Diffuse", i))
            return false;
        // Texture numbers count from one, and zero means untextured. An index equal to the texture
        // count is therefore valid: with 2 textures, 0, 1 and 2 pass and 3 fails.
        if (part.textureIndex > diffuse.textures.size())
            return mergeFailed("Diffuse part " + std::to_string(i) + " names texture " + std::to_string(part.textureIndex)
                + " of " + std::to_string(diffuse.textures.size()) + "!");
    }
    // Covers textures that no part names as well, because all of them are copied below.
    for (std::size_t n = 0; n < diffuse.textures.size(); ++n)
        if (!mergedImage(diffuse.textures[n].get()))
            return mergeFailed("Diffuse texture " + std::to_string(n) + " holds no picture!");

    // Weld the light map's corners by position and number its faces.
    PointMap<float, unsigned int, int> points(3, 0.1f);
    // Leads from a face's sorted corner ids to its triangle number in the light part.
    std::map<FaceKey, std::uint32_t> faces;
    unsigned int nextId = 0;
    const auto positionOf = [](const SimpleMesh::Vertex& v) { return std::array<float, 3> { v.x, v.y, v.z }; };
    for (std::uint32_t j = 0; j < lightPart.triangleCount; ++j) {
        unsigned int ids[3];
        for (int k = 0; k < 3; ++k) {
            const auto p = positionOf(lightMap.vertices[lightPart.indices[3 * j + k]]);
            // A corner that matches a known point reuses its id, and only a new point draws the
            // next one. Two triangles that share an edge thus use four ids, 0 to 3, not six.
            if (!points.find(p.data(), ids[k])) {
                ids[k] = nextId++;
                points.insert(p.data(), ids[k]);
            }
        }
        // When two light-map triangles have the same three corners, the later one replaces the
        // earlier.
        faces[sortedFace(ids[0], ids[1], ids[2])] = j;
    }

    // Match the diffuse triangles; every corner becomes a vertex of its own,
    // emitted backwards as the simple mesh draws them.
    std::vector<Vector3f> positions;
    // Entry n of positions, coordinates and lightCoordinates describes the same corner, so one
    // index serves all three; they must grow together.
    std::vector<Vector2f> coordinates, lightCoordinates;
    std::vector<std::vector<std::uint32_t>> partIndices(diffuse.parts.size());
    for (std::size_t i = 0; i < diffuse.parts.size(); ++i) {
        const SimpleMesh::Part& part = diffuse.parts[i];
        const std::size_t n = part.triangleCount;
        partIndices[i].reserve(3 * n);
        positions.reserve(positions.size() + 3 * n);
        coordinates.reserve(coordinates.size() + 3 * n);
        lightCoordinates.reserve(lightCoordinates.size() + 3 * n);
        for (std::size_t j = 0; j < n; ++j) {
            // Diffuse corners are only looked up, never inserted. One without a light-map partner
            // ends the merge while just local arrays have been filled.
            unsigned int ids[3];
            for (int k = 0; k < 3; ++k)
                if (!points.find(positionOf(diffuse.vertices[part.indices[3 * j + k]]).data(), ids[k]))
                    return mergeFailed("Could not map vertex!");
            const auto face = faces.find(sortedFace(ids[0], ids[1], ids[2]));
            if (face == faces.end())
                return mergeFailed("Could not map face!");
            const std::uint32_t t = face->second;
            // Running k from 2 down to 0 reverses the winding: a triangle stored as vertices 10,
            // 11, 12 is emitted as 12, 11, 10.
            for (int k = 2; k >= 0; --k) {
                const SimpleMesh::Vertex& v = diffuse.vertices[part.indices[3 * j + k]];
                const SimpleMesh::Vertex& l = lightMap.vertices[lightPart.indices[3 * t + k]];
                positions.emplace_back(v.x, v.y, v.z);
                coordinates.emplace_back(v.u, v.v);
                lightCoordinates.emplace_back(l.u, l.v);
                // The index of the corner just appended. Numbering runs on across parts: after a
                // first part of 2 triangles, the next part starts at 6.
                partIndices[i].push_back(std::uint32_t(positions.size() - 1));
            }
        }
    }

    // Every name the merge adds must be free, so that nothing is added to a
    // destination that cannot take the whole merge.
    std::vector<std::string> resourceNames { "MeshVertices", "MeshTextureCoordinates",
        "MeshLightMapTextureCoordinates", "LightMap" };
    std::vector<std::string> groupNames;
    for (std::size_t n = 0; n < diffuse.textures.size(); ++n)
        resourceNames.push_back(mergeNumbered("Texture#", n));
    // A part without triangles gets no index buffer and no group. The others keep their part
    // number, so the names can have gaps, such as MatGroup#0 followed by MatGroup#2.
    for (std::size_t i = 0; i < diffuse.parts.size(); ++i)
        if (!partIndices[i].empty()) {
            resourceNames.push_back(mergeNumbered("FaceIndicesMatGroup#", i));
            groupNames.push_back(mergeNumbered("MatGroup#", i));
        }
    for (const std::string& name : resourceNames)
        if (destination->resources().find(name))
            return mergeFailed("The destination already holds a resource \"" + name + "\"!");
    for (const std::string& name : groupNames)
        if (destination->root().materialGroups().find(name))
            return mergeFailed("The destination already holds a material group \"" + name + "\"!");

    ResourceList& resources = destination->resources();
    // The pointers to the shared buffers are kept because the shader slots of the parts refer to
    // them further down.
    Resource* vertices = makeVertexBufferResource(ArrayBuffer::VertexKind, positions, true);
    resources.add(vertices, "MeshVertices", true);
    Resource* texCoords = makeVertexBufferResource(ArrayBuffer::TexCoordKind, coordinates, true);
    resources.add(texCoords, "MeshTextureCoordinates", true);
    Resource* lightCoords = makeVertexBufferResource(ArrayBuffer::TexCoordKind, lightCoordinates, true);
    resources.add(lightCoords, "MeshLightMapTextureCoordinates", true);

    for (std::size_t n = 0; n < diffuse.textures.size(); ++n) {
        // The picture is copied, so the result does not depend on the source mesh staying alive,
        // and the ownership flags leave the copy to the new texture map.
        auto* copy = new MipMapTextureMapImage(new ImageBuffer(*mergedImage(diffuse.textures[n].get())),
            TextureMap::OwnsData | TextureMap::OwnsTexture);
        copy->setWrap(true, true);
        resources.add(new ResourceTexture2D(copy, true, 0), mergeNumbered("Texture#", n), true);
    }
    auto* light = new TextureMapImage(
        new ImageBuffer(*mergedImage(lightMap.textures[0].get())), TextureMap::OwnsData | TextureMap::OwnsTexture);
    // Without repeating, filtering at the border of the light map does not blend in texels from
    // the opposite edge.
    light->setWrap(false, false);
    Resource* lightTexture = new ResourceTexture2D(light, true, 0);
    resources.add(lightTexture, "LightMap", true);

    for (std::size_t i = 0; i < diffuse.parts.size(); ++i) {
        if (partIndices[i].empty())
            continue;
        const SimpleMesh::Part& part = diffuse.parts[i];
        Resource* indices = makeIndexBufferResource(partIndices[i], true);
        resources.add(indices, mergeNumbered("FaceIndicesMatGroup#", i), true);
        // The constructor enters the group in the root's list, which owns it; no delete is needed
        // here.
        auto* group = new MaterialGroup(&destination->root(), mergeNumbered("MatGroup#", i));
        const bool textured = part.textureIndex != 0;
        // Holds the shader until the group takes it, so a slot that throws on a value does not
        // leak it.
        std::unique_ptr<Shader> shader;
        if (textured) {
            shader = std::make_unique<ShaderSingleTextureLightMap>();
            // A textured part takes its colour from the picture, so part.colour is not used here.
            shader->slot("PCOL")->setVector4(Vector4f(m_multiplicative.x, m_multiplicative.y, m_multiplicative.z, 1));
        } else {
            shader = std::make_unique<ShaderSingleColorLightMap>();
            // Channel by channel: a factor of 0.5 and a part colour of 0.8 give 0.4. The part's
            // alpha passes through unscaled.
            shader->slot("PCOL")->setVector4(Vector4f(m_multiplicative.x * part.colour[0],
                m_multiplicative.y * part.colour[1], m_multiplicative.z * part.colour[2], part.colour[3]));
        }
        shader->slot("SCOL")->setVector3(m_additive);
        shader->slot("PTYP")->setPrimitiveType(5);
        // Counts indices, not triangles: 2 triangles give 6. It equals the size of partIndices[i],
        // which received three entries per triangle.
        shader->slot("IDXC")->setInt(std::int32_t(3 * part.triangleCount));
        shader->slot("IDXB")->setInt(0);
        shader->slot("IDXA")->setResource(indices);
        shader->slot("VTXA")->setResource(vertices);
        if (textured) {
            shader->slot("TX1A")->setResource(texCoords);
            // Goes from the one-based part number to the zero-based name: textureIndex 1 finds
            // "Texture#0".
            shader->slot("TXM1")->setResource(resources.find(mergeNumbered("Texture#", part.textureIndex - 1)));
            shader->slot("TX2A")->setResource(lightCoords);
            shader->slot("TXM2")->setResource(lightTexture);
        } else {
            // With no diffuse picture, the light map and its coordinates take the first texture
            // slots instead of the second.
            shader->slot("TX1A")->setResource(lightCoords);
            shader->slot("TXM1")->setResource(lightTexture);
        }
        shader->slot("ABMD")->setInt(part.transparent ? 1 : 0);
        shader->slot("ATOP")->setInt(part.transparent ? 3 : 0);
        shader->slot("ATRF")->setFloat(0.25f);
        // The group is new and has no shader yet, so the copy flag has nothing to carry over.
        group->setShader(shader.release(), true, true);
    }
    // The diffuse mesh supplied every position, so its box fits the result.
    destination->root().boundingBoxMin = diffuse.boundingBoxMin();
    destination->root().boundingBoxMax = diffuse.boundingBoxMax();
    return true;
}

} // namespace mesh
