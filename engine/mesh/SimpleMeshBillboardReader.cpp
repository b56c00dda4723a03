/*
 * Turns a cut-out picture into a crossed-quad mesh. read() decodes the file, converts it to RGBA,
 * darkens it by alpha and scales it to power-of-two sides, then lets buildGeometry() make the
 * quads and hands the picture to the mesh as its one texture. The image steps come first, so a
 * picture that cannot be used leaves the mesh as it was. The helpers are static and share no
 * state.
 */
#include "engine/mesh/SimpleMeshBillboardReader.h"

#include "config/Conversions.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/SimpleMesh.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/PixelStorage.h"

#include <algorithm>
#include <cctype>

SimpleMeshBillboardReader::SimpleMeshBillboardReader()
    : SimpleMeshReader("SimpleMesh billboard reader")
{
}

bool SimpleMeshBillboardReader::canRead(const std::string& fileName) const
{
    const std::string name = fileNameOf(fileName);
    const std::size_t dot = name.rfind('.');
    // A name without a dot counts as its own extension, so a file called just "png" is accepted,
    // while "tree." gives an empty extension and is refused.
    std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
    toUpperInPlace(extension);
    return extension == "JPG" || extension == "PNG";
}

std::uint32_t SimpleMeshBillboardReader::nextPowerOfTwo(std::uint32_t n)
{
    std::uint32_t p = 1;
    // 300 gives 512 and 512 stays 512. The second condition stops at 2^31: one more shift would
    // make p zero and the loop endless. A larger n therefore gets 2^31, which is below n.
    while (p < n && p < (1u << 31))
        p <<= 1;
    return p;
}

std::unique_ptr<ImageBuffer> SimpleMeshBillboardReader::darkenByAlpha(const ImageBuffer& rgba)
{
    auto out = std::make_unique<ImageBuffer>(rgba.width(), rgba.height(), PIXEL_I8888);
    // Null for a source of another pixel type, or when the new image got no storage although the
    // source has some.
    if (rgba.pixelType() != PIXEL_I8888 || (out->empty() && !rgba.empty()))
        return nullptr;
    const std::size_t pixels = std::size_t(rgba.width()) * rgba.height();
    const std::uint8_t* in = rgba.data();
    std::uint8_t* to = out->data();
    for (std::size_t i = 0; i < pixels; ++i, in += 4, to += 4) {
        const int a = in[3];
        // With a = 200 a channel of 100 becomes 45 and one of 40 is clamped to 0; a = 255 changes
        // nothing.
        for (int c = 0; c < 3; ++c)
            to[c] = a == 0 ? 0 : std::uint8_t(std::max(0, in[c] + a - 255));
        to[3] = std::uint8_t(a);
    }
    return out;
}

void SimpleMeshBillboardReader::buildGeometry(SimpleMesh& mesh, const std::string& name)
{
    // Vertex k of a quad: bit 1 lifts it by the up vector, bit 0 picks the
    // side vector's sign; u follows bit 0, v is 0 at the top.
    const Vector3f sides[2] = { Vector3f(1, 0, 0), Vector3f(0, 1, 0) };
    const Vector3f up(0, 0, 1);
    // Two triangles for one face, then the same two with reversed winding, so that back-face
    // culling leaves the quad visible from either side.
    static const std::uint32_t quadIndices[12] = { 0, 1, 3, 0, 3, 2, 3, 1, 0, 2, 3, 0 };
    mesh.vertices.clear();
    SimpleMesh::Part part;
    for (const Vector3f& side : sides) {
        // 0 for the first quad and 4 for the second; together they give 24 indices, or 8
        // triangles.
        const std::uint32_t base = std::uint32_t(mesh.vertices.size());
        for (int k = 0; k < 4; ++k) {
            const Vector3f p = ((k & 2) ? up : Vector3f(0, 0, 0)) + ((k & 1) ? side : Vector3f(0, 0, 0) - side);
            mesh.vertices.push_back({ p.x, p.y, p.z, (k & 1) ? 1.0f : 0.0f, (k & 2) ? 0.0f : 1.0f });
        }
        for (std::uint32_t index : quadIndices)
            part.indices.push_back(base + index);
    }
    part.triangleCount = std::uint32_t(part.indices.size() / 3);
    part.name = name;
    part.textureIndex = 1;
    part.transparent = true;
    mesh.parts.clear();
    mesh.parts.push_back(std::move(part));
}

bool SimpleMeshBillboardReader::read(SimpleMesh& mesh, streams::InputStream*, const std::string& fileName)
{
    if (fileName.empty())
        return false;
    std::unique_ptr<ImageBuffer> decoded = ImageCodec::decodeFile(fileName, ImageCodec::formatFromFileName(fileName));
    // A picture without alpha of its own counts as opaque.
    std::unique_ptr<ImageBuffer> rgba = decoded && !decoded->empty() ? decoded->toRGBA8888() : nullptr;
    // Freed early so that no more than two copies of the picture are held at once.
    decoded.reset();
    std::unique_ptr<ImageBuffer> image = rgba ? darkenByAlpha(*rgba) : nullptr;
    rgba.reset();
    if (!image) {
        if (logging::warningEnabled(logging::Normal))
            logging::warning(logging::Normal)
                << "Couldn't load image '" << fileName << "', not creating billboard mesh!";
        return false;
    }

    const std::uint32_t width = nextPowerOfTwo(image->width()), height = nextPowerOfTwo(image->height());
    // The scaled texture stays within what a decoded picture may take.
    if (std::uint64_t(width) * height * 4 > ImageCodec::kMaxDecodedBytes) {
        logging::warning(logging::Normal) << "Image '" << fileName << "' is too large for a billboard ("
                                          << image->width() << " x " << image->height() << ")";
        return false;
    }
    if ((width != image->width() || height != image->height()) && !image->resize(int(width), int(height)))
        return false;

    mesh.clear();
    buildGeometry(mesh, fileName);
    auto* texture = new MipMapTextureMapImage(image.release(), TextureMap::OwnsData | TextureMap::OwnsTexture);
    texture->setWrap(false, false);
    mesh.setTextures({ texture });
    // Encloses exactly the quads of buildGeometry(); change both together.
    mesh.setBoundingBox(Vector3f(-1, -1, 0), Vector3f(1, 1, 1));
    return true;
}
