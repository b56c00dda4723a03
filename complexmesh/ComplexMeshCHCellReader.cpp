#include "complexmesh/ComplexMeshCHCellReader.h"

#include "complexmesh/ComplexMesh.h"
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/Resource.h"
#include "complexmesh/Shader.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/ArrayBuffer.h"
#include "foundation/Log.h"
#include "foundation/Reader.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

namespace mesh {

namespace {

constexpr std::size_t kCellHeaderBytes = 32;

struct CellFileHeader {
    unsigned char unused[28];
    std::uint32_t cellCount;
};
static_assert(sizeof(CellFileHeader) == kCellHeaderBytes, "the cell file header is 32 bytes");

std::string cellNumbered(const char* prefix, std::size_t i)
{
    return prefix + std::to_string(i);
}

// The texture's file: a relative name beside the cell file when it is
// there, else as named (an absolute path, or against the working folder).
// Looking beside the cell file first departs on purpose from opening the
// name exactly as stored: the mesh tools write texture names relative to
// the cell file, and a scene is started from any folder (the desktop entry,
// the scene chooser, a test), so against the working folder alone the
// textures were found only when the program happened to run in the mesh's
// folder, and a picture of the same name in the working folder was drawn
// on the wrong mesh. Files that name their textures absolutely or relative
// to the working folder load as before.
std::string cellTexturePath(const std::string& name, const std::string& folder)
{
    const std::filesystem::path named(name);
    if (!folder.empty() && named.is_relative()) {
        std::error_code ec;
        const std::filesystem::path beside = std::filesystem::path(folder) / named;
        if (std::filesystem::is_regular_file(beside, ec))
            return beside.string();
    }
    return name;
}

} // namespace

ComplexMeshCHCellReader::ComplexMeshCHCellReader()
    : ioplugin::TypedReader<ComplexMesh>("RuroroVazazorav cell reader")
{
}

bool ComplexMeshCHCellReader::read(ComplexMesh& mesh, streams::InputStream* stream, const std::string& source)
{
    if (!stream)
        return false;
    streams::Reader reader(stream, false);
    const CellFileHeader header = reader.read<CellFileHeader>();
    const std::string folder = source.empty() ? std::string() : std::filesystem::path(source).parent_path().string();

    CellMeshList cells(true);
    std::uint64_t vertexTotal = 0, indexTotal = 0;
    for (std::uint32_t i = 0; i < header.cellCount; ++i) {
        auto cell = std::make_unique<CellMesh>();
        if (!readCellMesh(cell.get(), reader, folder)) {
            logging::error() << "Reading mesh #" << i << " from \"" << source << "\" failed!";
            return false;
        }
        // The shared arrays count in 32 bits.
        vertexTotal += cell->vertices.size();
        indexTotal += cell->indices.size();
        if (vertexTotal > std::numeric_limits<std::uint32_t>::max()
            || indexTotal > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
            logging::error() << "Reading mesh #" << i << " from \"" << source << "\" failed!";
            return false;
        }
        if (cells.indexOf(cell.get()) < 0)
            cells.add(cell.release());
    }
    buildMesh(&mesh, cells);
    return reader.good();
}

bool ComplexMeshCHCellReader::readCellMesh(CellMesh* cell, streams::Reader& reader, const std::string& folder)
{
    cell->textureName = reader.readString();
    if (!reader.readArray(cell->indices) || !reader.readArray(cell->vertices)
        || !reader.readArray(cell->textureCoordinates, std::uint32_t(cell->vertices.size()))) {
        logging::error() << "Cell arrays of \"" << cell->textureName << "\" reach past the end of the file!";
        return false;
    }
    const std::size_t vertexCount = cell->vertices.size();
    for (std::size_t k = 0; k < cell->indices.size(); ++k)
        if (cell->indices[k] >= vertexCount) {
            logging::error() << "Index " << cell->indices[k] << " at " << k << " lies beyond the cell's " << vertexCount
                             << " vertices!";
            return false;
        }
    // Only a regular file: a name from the file must not open a device or
    // a pipe that never ends.
    const std::string texturePath = cellTexturePath(cell->textureName, folder);
    std::error_code ec;
    if (std::filesystem::is_regular_file(texturePath, ec))
        cell->texture = ImageCodec::decodeFile(texturePath);
    if (!cell->texture || cell->texture->empty()) {
        cell->texture.reset();
        logging::error() << "Could not load texture \"" << cell->textureName << "\"!";
        return false;
    }
    return reader.good();
}

void ComplexMeshCHCellReader::buildMesh(ComplexMesh* mesh, const CellMeshList& cells)
{
    std::size_t indexTotal = 0, vertexTotal = 0;
    for (const CellMesh* cell : cells) {
        indexTotal += cell->indices.size();
        vertexTotal += cell->vertices.size();
    }
    // Nothing to draw: no arrays of no elements, no groups.
    if (indexTotal == 0 || vertexTotal == 0)
        return;

    std::vector<Vector3f> positions(vertexTotal);
    std::vector<Vector2f> coordinates(vertexTotal);
    std::vector<std::uint32_t> indices(indexTotal);
    std::size_t b = 0, k = 0;
    for (const CellMesh* cell : cells) {
        std::copy(cell->vertices.begin(), cell->vertices.end(), positions.begin() + std::ptrdiff_t(b));
        std::copy(cell->textureCoordinates.begin(), cell->textureCoordinates.end(),
            coordinates.begin() + std::ptrdiff_t(b));
        for (std::size_t j = 0; j < cell->indices.size(); ++j)
            indices[k + j] = cell->indices[j] + std::uint32_t(b);
        b += cell->vertices.size();
        k += cell->indices.size();
    }

    constexpr float inf = std::numeric_limits<float>::infinity();
    Vector3f min(inf, inf, inf), max(-inf, -inf, -inf);
    for (const Vector3f& p : positions) {
        min = Vector3f(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
        max = Vector3f(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
    }
    mesh->root().boundingBoxMin = min;
    mesh->root().boundingBoxMax = max;

    ResourceList& resources = mesh->resources();
    Resource* vertices = makeVertexBufferResource(ArrayBuffer::VertexKind, positions, true);
    resources.add(vertices, "CellVertices", true);
    Resource* texCoords = makeVertexBufferResource(ArrayBuffer::TexCoordKind, coordinates, true);
    resources.add(texCoords, "CellTextureCoordinates", true);
    Resource* indexArray = makeIndexBufferResource(indices, true);
    resources.add(indexArray, "CellIndices", true);

    for (int i = 0; i < cells.count(); ++i) {
        const ImageBuffer& image = *cells.at(i)->texture;
        auto* pixels = new ImageBuffer(image.width(), image.height(), image.pixelType());
        std::memcpy(pixels->data(), image.data(), std::min(pixels->byteCount(), image.byteCount()));
        auto* texture = new MipMapTextureMapImage(pixels, TextureMap::OwnsData | TextureMap::OwnsTexture);
        texture->setWrap(true, true);
        resources.add(new ResourceTexture2D(texture, true, 0), cellNumbered("CellTexture#", std::size_t(i)), true);
    }

    std::int32_t base = 0;
    for (int i = 0; i < cells.count(); ++i) {
        const std::int32_t count = std::int32_t(cells.at(i)->indices.size());
        auto shader = std::make_unique<ShaderSingleTexture>();
        shader->slot("PCOL")->setVector4(Vector4f(1, 1, 1, 1));
        shader->slot("PTYP")->setPrimitiveType(5);
        shader->slot("IDXC")->setInt(count);
        shader->slot("IDXB")->setInt(base);
        shader->slot("IDXA")->setResource(indexArray);
        shader->slot("VTXA")->setResource(vertices);
        shader->slot("TX1A")->setResource(texCoords);
        shader->slot("TXM1")->setResource(resources.find(cellNumbered("CellTexture#", std::size_t(i))));
        shader->slot("ABMD")->setInt(0);
        shader->slot("ATOP")->setInt(0);
        shader->slot("ATRF")->setFloat(0.0f);
        base += count;
        auto* group = new MaterialGroup(&mesh->root(), cellNumbered("CellMatGroup#", std::size_t(i)));
        group->setShader(shader.release(), true, true);
    }
}

} // namespace mesh
