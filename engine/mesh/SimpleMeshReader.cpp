/*
 * Holds the common base of the file readers and the reader of the native mesh format. The base
 * matches a file name against the extension list of the derived reader and runs a hook before
 * properties are applied. Native files go through NativeMeshReading, which tracks the bytes left
 * and throws a StreamException on bad data; SimpleMeshDefaultReader::read() catches it, frees its
 * textures and returns false. Vertices, parts and textures are gathered in locals and moved into
 * the mesh once all of them are complete.
 */
#include "engine/mesh/SimpleMeshReader.h"

#include "config/Conversions.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/SimpleMesh.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "foundation/Reader.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/PixelStorage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace ioplugin {

Reader::Reader(const std::string& name)
    : props::PropertyProvider(name)
{
}

Reader::~Reader() = default;

FourCC Reader::fourCC() const
{
    return FourCC();
}

bool Reader::canReadData(const void*, std::size_t) const
{
    return false;
}

namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    // The sizes must be compared first: this form of std::equal reads as many characters from b as
    // a has.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values, which a plain char above 127 may
               // have, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

bool Reader::canRead(const std::string& fileName) const
{
    const std::string extension = fileExtension(fileName);
    const std::string list = extensions();
    std::size_t start = 0;
    while (start <= list.size()) {
        // Without a further separator find_first_of returns npos, and the minimum turns that into
        // the end of the list, so the last item is taken too.
        const std::size_t end = std::min(list.find_first_of(";, ", start), list.size());
        const std::string item = list.substr(start, end - start);
        // Two separators in a row give an empty item: "JPG, PNG" splits into "JPG", "" and "PNG".
        // Skipping it also keeps a file without an extension from matching.
        if (!item.empty() && equalIgnoringCase(item, extension))
            return true;
        start = end + 1;
    }
    return false;
}

bool Reader::configure(const std::string& text, int mode)
{
    beforeConfigure();
    return props::PropertyProvider::configure(this, text, mode);
}

void Reader::beforeConfigure() { }

} // namespace ioplugin

bool SimpleMeshReader::readTyped(SimpleMesh& mesh, streams::InputStream* stream, const std::string& fileName)
{
    return read(mesh, stream, fileName);
}

namespace {

// One text per thread, so that loader threads do not overwrite each other's reason and no lock is
// needed.
thread_local std::string t_lastFailure;

} // namespace

const std::string& SimpleMeshReader::lastFailure() { return t_lastFailure; }

void SimpleMeshReader::clearLastFailure() { t_lastFailure.clear(); }

void SimpleMeshReader::setLastFailure(const std::string& text) { t_lastFailure = text; }

// ---- the native format ----

namespace {

// Reads the native format with every count and index checked before use.
// The bytes left are known from the stream's size, asked once, and the
// bytes consumed since.
class NativeMeshReading {
public:
    explicit NativeMeshReading(streams::InputStream* stream)
        : m_reader(stream, false)
    {
        // A stream that cannot tell its size keeps the unbounded m_left; count() then refuses
        // hardly anything but negative counts, and a cut-off file shows up when block() reads it.
        if (stream->capabilities() & streams::Stream::KnowsSize) {
            const std::uint64_t size = stream->size();
            const std::uint64_t at = stream->tell();
            // An unknown position or one past the end counts as nothing left, so that the
            // subtraction cannot wrap around.
            m_left = at == streams::Stream::npos || at > size ? 0 : size - at;
        }
    }

    template <typename T> T value()
    {
        const T v = m_reader.read<T>();
        consumed(sizeof(T));
        return v;
    }

    Vector3f vector()
    {
        // Initialisers in one declaration run from left to right. As arguments of the constructor
        // call the three reads would have no fixed order.
        const float x = value<float>(), y = value<float>(), z = value<float>();
        return Vector3f(x, y, z);
    }

    // A count of elements of elementBytes each that the rest of the file
    // must hold; checked before anything is allocated for it.
    std::uint32_t count(const char* what, std::uint64_t elementBytes)
    {
        const std::int32_t n = value<std::int32_t>();
        if (n < 0)
            fail(std::string("negative ") + what + " count " + std::to_string(n));
        // Multiplied in 64 bits, so a large count cannot wrap to a small size. A count of 1000
        // triangles at 12 bytes each needs 12000 bytes left.
        if (std::uint64_t(n) * elementBytes > m_left)
            fail(std::string(what) + " count " + std::to_string(n) + " exceeds the " + std::to_string(m_left)
                + " bytes left");
        return std::uint32_t(n);
    }

    // Exactly bytes bytes, or the file is cut short.
    void block(void* target, std::size_t bytes, const char* what)
    {
        // Zero bytes skip the read, since the data pointer of an empty vector may be null.
        if (bytes != 0 && m_reader.read(target, bytes) != bytes)
            fail(std::string("the file ends inside the ") + what);
        consumed(bytes);
    }

    [[noreturn]] static void fail(const std::string& reason) { throw streams::StreamException(reason); }

private:
    // Stops at 0; wrapping below it would make the rest of the file look almost endless.
    void consumed(std::uint64_t bytes) { m_left = bytes > m_left ? 0 : m_left - bytes; }

    streams::Reader m_reader;
    std::uint64_t m_left = std::numeric_limits<std::uint64_t>::max(); // unknown: unbounded
};

// The smallest part record: colour, texture index, triangle count.
constexpr std::uint64_t minimumPartBytes = 4 * 4 + 4 + 4;

} // namespace

SimpleMeshDefaultReader::SimpleMeshDefaultReader()
    : SimpleMeshReader("Default mesh reader")
{
}

bool SimpleMeshDefaultReader::canRead(const std::string& fileName) const
{
    // The extension of the file's own name (the folders' dots do not count),
    // the whole name when it has no dot.
    const std::string name = fileNameOf(fileName);
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
    return toUpperInPlace(extension) == "MESH";
}

bool SimpleMeshDefaultReader::read(SimpleMesh& mesh, streams::InputStream* stream, const std::string& fileName)
{
    // Declared outside the try block so that the handler can delete the textures made before a
    // failure.
    std::vector<TextureMap*> textures;
    try {
        if (!stream)
            NativeMeshReading::fail("no stream");
        NativeMeshReading in(stream);
        const Vector3f origin = in.vector();
        // The file stores the upper corner before the lower one, while setBoundingBox() takes the
        // lower one first.
        const Vector3f upper = in.vector();
        const Vector3f lower = in.vector();
        mesh.setGeoReference(Vector3d(origin), mesh.utmZone(), mesh.utmSouth());
        mesh.setBoundingBox(lower, upper);

        const std::uint32_t vertexCount = in.count("vertex", sizeof(SimpleMesh::Vertex));
        std::vector<SimpleMesh::Vertex> vertices(vertexCount);
        // The bytes go straight into the array, so the layout of SimpleMesh::Vertex has to stay
        // that of the file.
        in.block(vertices.data(), vertices.size() * sizeof(SimpleMesh::Vertex), "vertex block");

        // Not measured against the bytes left, because the textures lie in files of their own.
        const std::int32_t textureCount = in.value<std::int32_t>();
        if (textureCount < 0)
            NativeMeshReading::fail("negative texture count " + std::to_string(textureCount));
        // Each part takes at least 24 bytes, so 100 bytes left allow a count of 4 at most.
        const std::uint32_t partCount = in.count("part", minimumPartBytes);
        std::vector<SimpleMesh::Part> parts(partCount);
        for (std::uint32_t p = 0; p < partCount; ++p) {
            SimpleMesh::Part& part = parts[p];
            in.block(part.colour, sizeof(part.colour), "colour of a part");
            const std::int32_t textureIndex = in.value<std::int32_t>();
            // An index equal to the count is valid: textures are numbered from 1, and 0 stands for
            // none.
            if (textureIndex < 0 || textureIndex > textureCount)
                NativeMeshReading::fail("part " + std::to_string(p) + " names texture " + std::to_string(textureIndex)
                    + " of " + std::to_string(textureCount));
            part.textureIndex = std::uint32_t(textureIndex);
            part.triangleCount = in.count("triangle", 3 * sizeof(std::uint32_t));
            part.indices.resize(std::size_t(part.triangleCount) * 3);
            in.block(part.indices.data(), part.indices.size() * sizeof(std::uint32_t), "index block");
            // Checked here so that users of the mesh can index the vertices directly. In a file
            // without vertices any index fails.
            for (std::uint32_t index : part.indices)
                if (index >= vertexCount)
                    NativeMeshReading::fail("part " + std::to_string(p) + " names vertex " + std::to_string(index)
                        + " of " + std::to_string(vertexCount));
        }

        // Without a file name there is no place to look for the side files, so no texture is
        // loaded.
        if (!fileName.empty()) {
            const std::string base = splitDirectory(fileName) + removeExtension(fileName);
            for (std::int32_t t = 1; t <= textureCount; ++t) {
                const std::string path = base + "." + std::to_string(t) + ".png";
                std::unique_ptr<ImageBuffer> image = ImageCodec::loadImageAs(path, PIXEL_I8888, ImageCodec::PNG);
                if (!image)
                    NativeMeshReading::fail("Could not load texture \"" + path + "\"!");
                // The raw pointers belong to this function until setTextures() receives them
                // below.
                textures.push_back(new MipMapTextureMapImage(
                    image.release(), TextureMap::OwnsData | TextureMap::OwnsTexture));
            }
        }

        // Nothing after this point reports a format error, so the mesh does not receive half-read
        // geometry.
        mesh.vertices = std::move(vertices);
        mesh.parts = std::move(parts);
        mesh.setTextures(std::move(textures));
        return true;
    } catch (const streams::StreamException& e) {
        for (TextureMap* texture : textures)
            delete texture;
        logging::warning(logging::Normal) << "Mesh file \"" << fileName << "\" not read: " << e.what();
        return false;
    }
}
