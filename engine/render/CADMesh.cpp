/*
 * Builds a textured model from a mesh file and a JPEG and draws it at its place on the earth.
 * load() drops the old model, reads the box, lets place() derive the transform and the corners
 * from it, then checks and unpacks the body and decodes the texture. Mesh and texture become
 * members only after the last check, and draw() does nothing without them, so a failed load draws
 * nothing. draw() sets no render state of its own: it belongs between beginDrawing() and
 * endDrawing().
 */
#include "engine/render/CADMesh.h"
#include "engine/gl/MeshFaces.h"

#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/Datum.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "engine/lod/TerrainSurface.h"
#include "engine/mesh/IndexedTriangleMesh.h"
#include "foundation/Log.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <GL/glew.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Joining single bytes makes the result independent of the host's byte order and of the pointer's
// alignment: bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
std::uint32_t cadWord(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

float cadFloat(const std::uint8_t* p)
{
    const std::uint32_t bits = cadWord(p);
    float value;
    // The bits are copied because reading a float through a cast integer pointer would break the
    // aliasing rules. Bytes 00 00 80 3F become 1.0.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct CadFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads exactly size bytes at the offset.
bool readCadBytes(std::FILE* file, std::uint64_t offset, std::uint8_t* out, std::size_t size)
{
    if (fseeko(file, off_t(offset), SEEK_SET) != 0)
        return false;
    return size == 0 || std::fread(out, 1, size, file) == size;
}

} // namespace

CADMesh::CADMesh() = default;

CADMesh::~CADMesh()
{
    release();
}

void CADMesh::release()
{
    // The GPU buffers are freed while the mesh still exists, and only if it has them, so a mesh
    // that was loaded but not drawn skips that step.
    if (m_mesh && m_mesh->hasGpuBuffers())
        m_mesh->freeGpuBuffers();
    m_mesh.reset();
    m_texture.reset();
}

bool CADMesh::load(const std::string& meshFile, const std::string& textureFile,
    const CoordinateTransform* georeference, double offsetX, double offsetY)
{
    // Emptying the record first means that every failure return below leaves it without mesh and
    // texture.
    release();
    std::unique_ptr<std::FILE, CadFileCloser> file(std::fopen(meshFile.c_str(), "rb"));
    if (!file)
        return false;

    std::uint8_t header[24];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
        logging::error() << "Error reading bounding box info from file " << meshFile;
        return false;
    }
    m_box.x0 = cadFloat(header);
    m_box.y0 = cadFloat(header + 4);
    m_box.x1 = cadFloat(header + 8);
    m_box.y1 = cadFloat(header + 12);
    m_box.z0 = cadFloat(header + 16);
    m_box.z1 = cadFloat(header + 20);

    // Placement needs only the box, so a model that cannot be placed is refused before its body is
    // read.
    if (!georeference || !place(*georeference, offsetX, offsetY))
        return false;

    // The counts are checked against the file's size before their arrays
    // are read or allocated: every index and vertex must lie in the file.
    const auto bodyError = [&meshFile]() {
        logging::error() << "Error reading mesh data from file " << meshFile;
        return false;
    };
    struct stat info;
    // 28 bytes are the smallest readable start: 24 for the box and 4 for the index count.
    if (fstat(fileno(file.get()), &info) != 0 || info.st_size < 28)
        return bodyError();
    const std::uint64_t fileSize = std::uint64_t(info.st_size);
    std::uint8_t word[4];
    if (!readCadBytes(file.get(), 24, word, 4))
        return bodyError();
    const std::uint64_t indexCount = cadWord(word);
    // The sums are done in 64 bits, since four times a 32-bit count could wrap and slip past the
    // size check. With 6 indices the vertex count lies at 28 + 24 = 52.
    const std::uint64_t vertexCountAt = 28 + 4 * indexCount;
    if (vertexCountAt + 4 > fileSize || !readCadBytes(file.get(), vertexCountAt, word, 4))
        return bodyError();
    const std::uint64_t vertexCount = cadWord(word);
    // A vertex takes 12 bytes of position and 8 of texture coordinates. With 6 indices and 4
    // vertices the body ends at 52 + 4 + 80 = 136; bytes after that are ignored.
    const std::uint64_t end = vertexCountAt + 4 + 20 * vertexCount;
    if (end > fileSize)
        return bodyError();

    std::vector<std::uint8_t> body;
    // Even a size that fits the file may be more than memory can hold; that too ends in the error
    // line instead of an exception.
    try {
        body.resize(std::size_t(end - 28));
    } catch (const std::bad_alloc&) {
        return bodyError();
    }
    if (!readCadBytes(file.get(), 28, body.data(), body.size()))
        return bodyError();
    file.reset();

    const std::uint8_t* indices = body.data();
    // The test masks the index just as the copy below does, so a stored 0x00010002 counts as 2.
    // With no vertices, any index is refused.
    for (std::uint64_t i = 0; i < indexCount; ++i)
        if ((cadWord(indices + 4 * i) & 0xFFFFu) >= vertexCount)
            return bodyError();

    auto mesh = std::make_unique<IndexedTriangleMesh>();
    if (!mesh->setIndexCount(std::uint32_t(indexCount)) || !mesh->allocateTexturedVertices(std::uint32_t(vertexCount)))
        return bodyError();
    for (std::uint32_t i = 0; i < indexCount; ++i)
        mesh->setIndex(i, std::uint16_t(cadWord(indices + 4 * i) & 0xFFFFu));
    // The body still contains the vertex count between indices and positions; the extra 4 steps
    // over it.
    const std::uint8_t* positions = indices + 4 * indexCount + 4;
    const std::uint8_t* texCoords = positions + 12 * vertexCount;
    Vector2f* uv = mesh->texCoords();
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        const std::uint8_t* p = positions + 12 * std::size_t(i);
        mesh->setVertex(i, cadFloat(p), cadFloat(p + 4), cadFloat(p + 8));
        const std::uint8_t* t = texCoords + 8 * std::size_t(i);
        uv[i] = Vector2f(cadFloat(t), cadFloat(t + 4));
    }

    // The texture reaches GL at the first draw.
    std::unique_ptr<ImageBuffer> image = ImageCodec::decodeFile(textureFile, ImageCodec::JPEG);
    if (!image)
        return false;
    // The image pointer is given up here and passes to the texture along with the OwnsData flag.
    m_texture = std::make_unique<MipMapTextureMapImage>(image.release(), TextureMap::OwnsData | TextureMap::OwnsTexture);
    m_mesh = std::move(mesh);
    return true;
}

// Works in double and narrows late. The transform is set before the corners are converted, so it
// can be set even when this returns false.
bool CADMesh::place(const CoordinateTransform& georeference, double offsetX, double offsetY)
{
    const Datum& datum = Datum::defaultDatum();
    const double cx = (double(m_box.x0) + double(m_box.x1)) / 2.0;
    const double cy = (double(m_box.y0) + double(m_box.y1)) / 2.0;
    const double ch = (double(m_box.z0) + double(m_box.z1)) / 2.0;
    // A NaN or infinite box value is refused before it can reach the projection.
    for (float v : { m_box.x0, m_box.y0, m_box.x1, m_box.y1, m_box.z0, m_box.z1 })
        if (!std::isfinite(v))
            return false;

    GeodCoordd originPosition, centrePosition;
    if (!georeference.projectedToGeodetic(Vector2d(offsetX, offsetY), originPosition)
        || !georeference.projectedToGeodetic(Vector2d(cx + offsetX, cy + offsetY), centrePosition))
        return false;
    const Vector3d origin = datum.toCartesian(originPosition, 0.0);
    const Vector3d centre = datum.toCartesian(centrePosition, ch);
    const Vector3d east = datum.eastVector(centrePosition.lat, centrePosition.lon);
    const Vector3d up = datum.upVector(centrePosition.lat, centrePosition.lon);
    const Vector3d north = datum.northVector(centrePosition.lat, centrePosition.lon);
    // Subtracted in double, because a float near 6,000,000 has steps of 0.5, too coarse to place a
    // building.
    const Vector3d t = centre - origin;
    // Each group of four is where a model axis goes: x to east, y to up, z to north; the last is
    // the translation.
    const Matrix4f matrix(float(east.x), float(east.y), float(east.z), 0.0f, float(up.x), float(up.y), float(up.z),
        0.0f, float(north.x), float(north.y), float(north.z), 0.0f, float(t.x), float(t.y), float(t.z), 1.0f);
    m_transform = std::make_unique<RelativeMatrixTransform>(matrix, Vector3f(origin));

    // Each corner goes through the projection by itself, not through the matrix. For example, i =
    // 1 gives x0, y0 and fills corners 1 (z0) and 5 (z1).
    for (unsigned i = 0; i < 4; ++i) {
        const double x = double((i & 1) ? m_box.x0 : m_box.x1) + offsetX;
        const double y = double(i < 2 ? m_box.y0 : m_box.y1) + offsetY;
        GeodCoordd corner;
        if (!georeference.projectedToGeodetic(Vector2d(x, y), corner))
            return false;
        m_corners[i] = Vector3f(datum.toCartesian(corner, double(m_box.z0)));
        m_corners[i + 4] = Vector3f(datum.toCartesian(corner, double(m_box.z1)));
    }
    return true;
}

void CADMesh::beginDrawing(bool texturing)
{
    glMatrixMode(GL_MODELVIEW);
    deactivateCurrentSurface();
    VertexProgramRegistry::disableAll();
    // Texture enables apply to the active unit, so unit 1 is switched off first and unit 0 stays
    // selected for the calls below and for draw().
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    if (texturing)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    // Replace mode takes the texture's colour as it is, whatever the current colour was left at.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    meshfaces::cullBackFaces();
}

void CADMesh::draw()
{
    if (!m_mesh || !m_texture || !m_transform)
        return;
    m_transform->push();
    m_texture->bind();
    m_mesh->draw();
    m_transform->pop();
}

void CADMesh::endDrawing()
{
    meshfaces::restoreEngineFaces();
}
