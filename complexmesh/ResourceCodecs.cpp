/*
 * Turns mesh resources into chunk bodies and back, through codec objects held in two registries
 * keyed by resource type and encoding. The codecs defined here can be found once
 * registerResourceCodecs has run. Writing puts a 16-byte header into a new chunk and hands that
 * chunk to the writer as its output stream. Reading consumes the header, makes an empty resource
 * of the stored type and lets the matching reader attach a buffer or texture to it. Numbers are
 * copied in the machine's own byte order in both directions, with no swapping.
 */
#include "complexmesh/ResourceCodecs.h"

#include "complexmesh/ComplexMeshPlugins.h"
#include "complexmesh/Resource.h"
#include "engine/dataset/TextureMapS3TC.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/ArrayBuffer.h"
#include "foundation/Log.h"
#include "terrain-support/Chunk.h"
#include "terrain-support/ChunkedIO.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

namespace mesh {

std::ostream& operator<<(std::ostream& out, const ResourceIOPluginRegistryKey& key)
{
    return out << "(" << key.type << "," << key.encoding << ")";
}

// Base behaviour for a codec that does not override this: it raises an error, whereas the
// overrides below report bad data by returning false.
bool ResourceReader::read(Resource*, io::Chunk&)
{
    MESH_THROW("Resource", "Reading resource from a stream unsupported!");
}

bool ResourceWriter::write(const Resource*, streams::OutputStream&)
{
    MESH_THROW("Resource", "Writing resource to a stream unsupported!");
}

// The registry is a function-local static, built on the first call, so static initialisers in
// other source files can already use it.
ResourceIOPluginRegistry<ResourceReader>& resourceReaderRegistry()
{
    static ResourceIOPluginRegistry<ResourceReader> registry;
    return registry;
}

ResourceIOPluginRegistry<ResourceWriter>& resourceWriterRegistry()
{
    static ResourceIOPluginRegistry<ResourceWriter> registry;
    return registry;
}

namespace {

const FourCC kRaw("ERAW");

// Upper bound for a size claimed by a body. A position at or past the end gives 0 instead of a
// negative or wrapped difference, so the comparisons in the readers then refuse a body of one byte
// or more.
std::uint64_t bytesLeft(io::Chunk& chunk)
{
    const auto size = chunk.size(), at = chunk.tell();
    return at < size ? std::uint64_t(size - at) : 0;
}

// A short read counts as failure, so callers never go on with a partly filled buffer.
bool readBytes(io::Chunk& chunk, void* data, std::size_t count)
{
    return chunk.read(data, count) == count;
}

// The stream may take fewer bytes than offered, so the rest is offered again from where it
// stopped. A write that takes nothing ends the loop as a failure; without that test it would spin
// forever. With count 0 the loop is skipped, data is never touched and may be null, and the result
// is just the stream's state.
bool writeBytes(streams::OutputStream& stream, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t taken = stream.write(bytes + done, count - done);
        if (taken == 0)
            return false;
        done += taken;
    }
    return stream.good();
}

// The byte count is 4 per listed word, so each value must really be a 32-bit one; narrower fields
// such as the texture width are packed by memcpy instead.
bool writeWords(streams::OutputStream& stream, std::initializer_list<std::uint32_t> words)
{
    const std::vector<std::uint32_t> all(words);
    return writeBytes(stream, all.data(), all.size() * 4);
}

// Fails a read with its reason in the log.
bool refuse(const std::string& reason)
{
    logging::error() << reason;
    return false;
}

// ---- vertex buffers ----

class VertexBufferWriterRAW : public ResourceWriter {
public:
    VertexBufferWriterRAW()
        : ResourceWriter(kRaw)
    {
    }
    // The body is a 20-byte header of five words followed by the elements. The element type code
    // is written twice, and the reader insists that both copies agree.
    bool write(const Resource* resource, streams::OutputStream& stream) override
    {
        // The const_cast is needed to call instanceAs through a const resource; the array is only
        // read here. Null data is accepted for an array of zero elements, because writeBytes then
        // never looks at the pointer.
        auto* array = const_cast<Resource*>(resource)->instanceAs<ArrayBuffer>();
        if (!array || (!array->data() && array->elementCount() > 0))
            return false;
        const std::uint32_t code = elementTypeCode(array->elementType());
        const std::uint32_t count = array->elementCount();
        return writeWords(stream, { code, array->elementSize(), count, code, array->componentSize() })
            && writeBytes(stream, array->data(), std::size_t(count) * array->elementSize());
    }
};

// Builds an array of float components from raw bytes, or returns null after deleting it when
// setData fails. An empty buffer skips setData and still yields a valid array object, so a count
// of 0 is not an error.
template <typename Element> ArrayBuffer* filledArray(std::uint32_t count, const void* data)
{
    auto* array = new VA_GL<Element, float>(ArrayBuffer::VertexKind);
    if (count > 0 && !array->setData(count, data, false)) {
        delete array;
        return nullptr;
    }
    return array;
}

class VertexBufferReaderRAW : public ResourceReader {
public:
    VertexBufferReaderRAW()
        : ResourceReader(kRaw)
    {
    }
    bool read(Resource* resource, io::Chunk& chunk) override
    {
        std::uint32_t h[5];
        if (!readBytes(chunk, h, sizeof h))
            return refuse("Vertex buffer header cut short!");
        // The type code decides the one element size allowed: 2048 is two floats (8 bytes), 4096
        // three (12) and 8192 four (16). These must stay in step with the element class chosen
        // further down, since setData gets a count and no byte size.
        const std::uint32_t code = h[0], size = h[1], count = h[2];
        std::uint32_t expected = 0;
        if (code == 2048)
            expected = 8;
        else if (code == 4096)
            expected = 12;
        else if (code == 8192)
            expected = 16;
        else
            return refuse("Unsupported vertex buffer element type " + std::to_string(code) + "!");
        // The word h[3] is the repeated type code and h[4] the component size, which must be 4
        // because the arrays built below hold floats.
        if (size != expected || h[3] != code || h[4] != 4)
            return refuse("Vertex buffer element size " + std::to_string(size) + " does not match its type "
                + std::to_string(code) + "!");
        // The product is taken in 64 bits. With 536870912 elements of 8 bytes it is 4294967296,
        // which would wrap to 0 in 32 bits and pass the test. Checking before the vector is made
        // also keeps a false count from causing a huge allocation.
        if (std::uint64_t(count) * size > bytesLeft(chunk))
            return refuse("Vertex buffer of " + std::to_string(count) + " elements reaches past its chunk!");
        std::vector<unsigned char> data(std::size_t(count) * size);
        if (!readBytes(chunk, data.data(), data.size()))
            return refuse("Vertex buffer data cut short!");
        ArrayBuffer* array = code == 2048 ? filledArray<Vector2f>(count, data.data())
            : code == 4096                ? filledArray<Vector3f>(count, data.data())
                                          : filledArray<Vector4f>(count, data.data());
        if (!array)
            return refuse("Could not create vertex buffer!");
        // The cast is unchecked. It relies on the reader being registered for this resource type:
        // readResourceChunk uses one stored type code both to find the reader and to create the
        // resource.
        static_cast<ResourceVertexBuffer*>(resource)->attach(array);
        return chunk.good();
    }
};

// ---- index buffers ----

class IndexBufferWriterRAW : public ResourceWriter {
public:
    IndexBufferWriterRAW()
        : ResourceWriter(kRaw)
    {
    }
    // Same scheme as for vertices, but with a 12-byte header of three words: an index has no
    // component size, and the type code is stored once.
    bool write(const Resource* resource, streams::OutputStream& stream) override
    {
        auto* array = const_cast<Resource*>(resource)->instanceAs<IndexArrayBuffer>();
        if (!array || (!array->data() && array->elementCount() > 0))
            return false;
        const std::uint32_t count = array->elementCount();
        return writeWords(stream, { elementTypeCode(array->elementType()), array->elementSize(), count })
            && writeBytes(stream, array->data(), std::size_t(count) * array->elementSize());
    }
};

// Counterpart of filledArray for indices: null means setData failed and the array is already
// deleted, while a count of 0 gives an empty array.
template <typename Index> IndexArrayBuffer* filledIndices(std::uint32_t count, const void* data)
{
    auto* array = new IA_GL<Index>();
    if (count > 0 && !array->setData(count, data, false)) {
        delete array;
        return nullptr;
    }
    return array;
}

class IndexBufferReaderRAW : public ResourceReader {
public:
    IndexBufferReaderRAW()
        : ResourceReader(kRaw)
    {
    }
    bool read(Resource* resource, io::Chunk& chunk) override
    {
        std::uint32_t h[3];
        if (!readBytes(chunk, h, sizeof h))
            return refuse("Index buffer header cut short!");
        const std::uint32_t code = h[0], size = h[1], count = h[2];
        // Two index types are accepted: code 8 with 4-byte indices and code 4 with 2-byte ones.
        // The size stored in the file must agree, so a body with code 4 and size 4 is refused
        // before its data is read.
        if (code != 8 && code != 4)
            return refuse("Unsupported index buffer element type " + std::to_string(code) + "!");
        if (size != (code == 8 ? 4u : 2u))
            return refuse("Index buffer element size " + std::to_string(size) + " does not match its type "
                + std::to_string(code) + "!");
        // Again a 64-bit product, tested before the allocation, so the vector can never be larger
        // than what the chunk still holds.
        if (std::uint64_t(count) * size > bytesLeft(chunk))
            return refuse("Index buffer of " + std::to_string(count) + " indices reaches past its chunk!");
        std::vector<unsigned char> data(std::size_t(count) * size);
        if (!readBytes(chunk, data.data(), data.size()))
            return refuse("Index buffer data cut short!");
        IndexArrayBuffer* array = code == 8 ? filledIndices<unsigned int>(count, data.data())
                                            : filledIndices<unsigned short>(count, data.data());
        if (!array)
            return refuse("Could not index vertex buffer!");
        static_cast<ResourceIndexBuffer*>(resource)->attach(array);
        return chunk.good();
    }
};

// ---- textures ----

class Texture2DWriterRAW : public ResourceWriter {
public:
    Texture2DWriterRAW()
        : ResourceWriter(kRaw)
    {
    }
    // Stores one image, even for a mip-mapped texture; flag 1 just tells the reader which texture
    // class to build from it.
    bool write(const Resource* resource, streams::OutputStream& stream) override
    {
        // The dynamic_cast limits this to textures that keep an image in memory; any other kind
        // has no pixels to store here and fails the write.
        auto* texture = dynamic_cast<TextureMapImage*>(const_cast<Resource*>(resource)->instanceAs<TextureMap>());
        if (!texture || !texture->image())
            return false;
        const ImageBuffer& image = *texture->image();
        // Width and height go into 16-bit fields, so larger images are refused instead of being
        // cut to their low bits: 65536 would become 0.
        if (image.width() > 0xFFFF || image.height() > 0xFFFF || (image.byteCount() > 0 && !image.data()))
            return false;
        std::uint32_t flags = 0;
        if (dynamic_cast<MipMapTextureMapImage*>(texture))
            flags |= 1;
        if (texture->repeatS())
            flags |= 2;
        if (texture->repeatT())
            flags |= 4;
        // Packed by hand so that no struct padding gets into the file: flags at 0, width at 4,
        // height at 6, then four words from 8 to 24. A mip-mapped texture repeating in s alone has
        // flags 1 + 2 = 3.
        unsigned char header[24];
        const std::uint16_t width = std::uint16_t(image.width()), height = std::uint16_t(image.height());
        const std::uint32_t words[4] = { image.pixelType(), image.bytesPerPixel(), std::uint32_t(image.rowBytes()),
            std::uint32_t(image.byteCount()) };
        std::memcpy(header, &flags, 4);
        std::memcpy(header + 4, &width, 2);
        std::memcpy(header + 6, &height, 2);
        std::memcpy(header + 8, words, 16);
        return writeBytes(stream, header, sizeof header) && writeBytes(stream, image.data(), image.byteCount());
    }
};

class Texture2DReaderRAW : public ResourceReader {
public:
    Texture2DReaderRAW()
        : ResourceReader(kRaw)
    {
    }
    bool read(Resource* resource, io::Chunk& chunk) override
    {
        unsigned char header[24];
        if (!readBytes(chunk, header, sizeof header))
            return refuse("Texture header cut short!");
        std::uint32_t flags = 0, words[4];
        std::uint16_t width = 0, height = 0;
        std::memcpy(&flags, header, 4);
        std::memcpy(&width, header + 4, 2);
        std::memcpy(&height, header + 6, 2);
        std::memcpy(words, header + 8, 16);
        const std::uint32_t type = words[0], bpp = words[1], rowSize = words[2], dataSize = words[3];
        // The type must be known before bytesPerPixel and create are asked about it.
        if (!ImageBuffer::validType(type))
            return refuse("Unknown texture pixel type " + std::to_string(type) + "!");
        // Row and data size are worked out again from width, height and type, and the stored
        // values must match exactly. For 4 x 2 pixels of 4 bytes, the row is 16 and the data 32.
        // The equality also guarantees that the later read of dataSize bytes matches the image
        // created from the same three values.
        const std::uint64_t row = std::uint64_t(width) * ImageBuffer::bytesPerPixel(type);
        if (bpp != ImageBuffer::bytesPerPixel(type) || rowSize != row || dataSize != row * height)
            return refuse("Texture sizes do not match its " + std::to_string(width) + " x " + std::to_string(height)
                + " pixels of type " + std::to_string(type) + "!");
        if (dataSize > bytesLeft(chunk))
            return refuse("Texture data reaches past its chunk!");
        // The unique_ptr frees the image on either early return below; release() hands it to the
        // texture once nothing more can be refused.
        auto image = std::make_unique<ImageBuffer>();
        if (!image->create(width, height, type))
            return refuse("Creating image buffer failed!");
        if (dataSize > 0 && !readBytes(chunk, image->data(), dataSize))
            return refuse("Texture data cut short!");
        const int ownership = TextureMap::OwnsData | TextureMap::OwnsTexture;
        TextureMap* texture = (flags & 1) ? new MipMapTextureMapImage(image.release(), ownership)
                                          : new TextureMapImage(image.release(), ownership);
        texture->setWrap((flags & 2) != 0, (flags & 4) != 0);
        static_cast<ResourceTexture2D*>(resource)->attach(texture);
        return chunk.good();
    }
};

// ---- compressed textures (DXT1 blocks of the image codec's "S3TC") ----

const FourCC kS3TC("ES3T");

// The flag bits match those of the raw texture body, so both readers decode wrap modes and
// mip-mapping alike.
std::uint32_t textureFlags(TextureMapImage& texture)
{
    std::uint32_t flags = 0;
    if (dynamic_cast<MipMapTextureMapImage*>(&texture))
        flags |= 1;
    if (texture.repeatS())
        flags |= 2;
    if (texture.repeatT())
        flags |= 4;
    return flags;
}

// The DXT1 blocks of an image, without the codec's size prefix.
bool compressLevel(const ImageBuffer& image, std::vector<unsigned char>& blocks)
{
    // The codec puts 8 bytes ahead of the blocks, so the buffer is that much larger and the prefix
    // is dropped at the end. DXT1 takes 8 bytes per 4 x 4 block: a 16 x 16 image has 128 bytes of
    // blocks, a buffer of 136, and leaves 128. Any other encoded length is treated as failure,
    // because the reader demands the exact block size.
    const std::uint64_t bytes = TextureMapS3TC::blockBytes(ImageCodec::S3TC, image.width(), image.height());
    std::vector<std::uint8_t> encoded(std::size_t(8 + bytes));
    ImageCodec codec;
    codec.setEncodedBuffer(encoded.data(), encoded.size());
    codec.setImage(const_cast<ImageBuffer*>(&image));
    codec.setFormat(ImageCodec::S3TC);
    if (!codec.encode() || codec.encodedLength() != encoded.size())
        return false;
    blocks.assign(encoded.begin() + 8, encoded.end());
    return true;
}

// Half the size (at least 1 x 1) of an RGBA image, each pixel the average of
// the pixels it covers.
std::unique_ptr<ImageBuffer> halved(const ImageBuffer& image)
{
    // The lower bound of 1 lets a long thin image go on shrinking: 4 x 1 becomes 2 x 1, then 1 x
    // 1.
    const std::uint32_t w = std::max(1u, image.width() / 2), h = std::max(1u, image.height() / 2);
    auto out = std::make_unique<ImageBuffer>(w, h, PIXEL_I8888);
    for (std::uint32_t j = 0; j < h; ++j)
        for (std::uint32_t i = 0; i < w; ++i)
            for (int c = 0; c < 4; ++c) {
                // Counts the source pixels really present, since a side of 1 has no second row or
                // column. Halving 2 x 1 averages two pixels, not four. Adding n / 2 rounds to
                // nearest: a sum of 6 over 4 pixels gives (6 + 2) / 4 = 2, and a sum of 5 gives 1.
                unsigned sum = 0, n = 0;
                for (std::uint32_t b = 0; b < 2; ++b)
                    for (std::uint32_t a = 0; a < 2; ++a) {
                        const std::uint32_t x = 2 * i + a, y = 2 * j + b;
                        if (x < image.width() && y < image.height()) {
                            sum += image.row(y)[4 * x + c];
                            ++n;
                        }
                    }
                out->row(j)[4 * i + c] = std::uint8_t((sum + n / 2) / n);
            }
    return out;
}

class Texture2DWriterS3TC : public ResourceWriter {
public:
    Texture2DWriterS3TC()
        : ResourceWriter(kS3TC)
    {
    }
    // All levels are compressed before the first byte is written: the header has to carry the
    // total size ahead of the blocks, and a failed compression then leaves the stream untouched.
    bool write(const Resource* resource, streams::OutputStream& stream) override
    {
        auto* texture = dynamic_cast<TextureMapImage*>(const_cast<Resource*>(resource)->instanceAs<TextureMap>());
        if (!texture || !texture->image() || texture->image()->empty())
            return false;
        const ImageBuffer& image = *texture->image();
        if (image.width() > 0xFFFF || image.height() > 0xFFFF)
            return false;
        const std::uint32_t flags = textureFlags(*texture);
        std::vector<std::vector<unsigned char>> levels;
        if (!(flags & 1)) {
            levels.emplace_back();
            if (!compressLevel(image, levels.back()))
                return false;
        } else {
            // halved reads four bytes per pixel, so the image is converted to RGBA first. Each
            // smaller level comes from the uncompressed one before it, so compression losses do
            // not add up down the chain.
            std::unique_ptr<ImageBuffer> level = image.toRGBA8888();
            if (!level)
                return false;
            for (;;) {
                levels.emplace_back();
                if (!compressLevel(*level, levels.back()))
                    return false;
                if (level->width() == 1 && level->height() == 1)
                    break;
                level = halved(*level);
            }
        }
        // For mip maps the size covers the level count and each level's own length word. A 16 x 8
        // texture has levels of 64, 16, 8, 8 and 8 bytes, giving 4 + 5 * 4 + 104 = 128. A single
        // level stores just its block bytes.
        std::uint32_t size = 0;
        if (flags & 1) {
            size = 4;
            for (const auto& l : levels)
                size += 4 + std::uint32_t(l.size());
        } else {
            size = std::uint32_t(levels[0].size());
        }
        unsigned char header[12];
        const std::uint16_t width = std::uint16_t(image.width()), height = std::uint16_t(image.height());
        std::memcpy(header, &flags, 4);
        std::memcpy(header + 4, &width, 2);
        std::memcpy(header + 6, &height, 2);
        std::memcpy(header + 8, &size, 4);
        if (!writeBytes(stream, header, sizeof header))
            return false;
        if (!(flags & 1))
            return writeBytes(stream, levels[0].data(), levels[0].size());
        if (!writeWords(stream, { std::uint32_t(levels.size()) }))
            return false;
        for (const auto& l : levels)
            if (!writeWords(stream, { std::uint32_t(l.size()) }) || !writeBytes(stream, l.data(), l.size()))
                return false;
        return stream.good();
    }
};

// A block of the C allocator holding count bytes of the chunk, or null.
void* readBlock(io::Chunk& chunk, std::uint64_t count)
{
    // Asks for at least one byte, because malloc(0) may return null and that would look like a
    // failure. On a short read the block is freed here, so the caller has nothing to clean up for
    // it.
    void* block = std::malloc(std::size_t(count ? count : 1));
    if (block && !readBytes(chunk, block, std::size_t(count))) {
        std::free(block);
        return nullptr;
    }
    return block;
}

class Texture2DReaderS3TC : public ResourceReader {
public:
    Texture2DReaderS3TC()
        : ResourceReader(kS3TC)
    {
    }
    bool read(Resource* resource, io::Chunk& chunk) override
    {
        unsigned char header[12];
        if (!readBytes(chunk, header, sizeof header))
            return refuse("Texture header cut short!");
        std::uint32_t flags = 0, size = 0;
        std::uint16_t width = 0, height = 0;
        std::memcpy(&flags, header, 4);
        std::memcpy(&width, header + 4, 2);
        std::memcpy(&height, header + 6, 2);
        std::memcpy(&size, header + 8, 4);
        if (width == 0 || height == 0)
            return refuse("Compressed texture of " + std::to_string(width) + " x " + std::to_string(height)
                + " pixels!");
        const int ownership = TextureMap::OwnsData | TextureMap::OwnsTexture;
        TextureMap* texture = nullptr;
        if (flags & 1) {
            std::uint32_t count = 0;
            if (!readBytes(chunk, &count, 4))
                return refuse("Compressed texture levels cut short!");
            // Level i is (width >> i) x (height >> i), each side at least 1,
            // down to 1 x 1.
            std::uint32_t levelsExpected = 1;
            // Counts the halvings down to 1 x 1, with the same rounding as halved. For 16 x 8 that
            // is 8 x 4, 4 x 2, 2 x 1 and 1 x 1, so five levels with the full one.
            for (unsigned w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2))
                ++levelsExpected;
            if (count != levelsExpected)
                return refuse("Compressed texture of " + std::to_string(count) + " levels, not "
                    + std::to_string(levelsExpected) + "!");
            std::vector<void*> levels;
            // The blocks are raw pointers until the texture is built, so each failure inside the
            // loop must call this before returning.
            const auto freeAll = [&levels] {
                for (void* l : levels)
                    std::free(l);
            };
            unsigned w = width, h = height;
            for (std::uint32_t i = 0; i < count; ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
                std::uint32_t bytes = 0;
                if (!readBytes(chunk, &bytes, 4)) {
                    freeAll();
                    return refuse("Compressed texture levels cut short!");
                }
                // The expected length comes from the level's own size, and both tests come before
                // readBlock allocates. The sides w and h must be halved in step with i, or the
                // lengths would be compared with the wrong level.
                const std::uint64_t expected = TextureMapS3TC::blockBytes(ImageCodec::S3TC, w, h);
                if (bytes != expected || bytes > bytesLeft(chunk)) {
                    freeAll();
                    return refuse("Compressed texture level " + std::to_string(i) + " of " + std::to_string(bytes)
                        + " bytes, not " + std::to_string(expected) + "!");
                }
                void* block = readBlock(chunk, bytes);
                if (!block) {
                    freeAll();
                    return refuse("Compressed texture level cut short!");
                }
                levels.push_back(block);
            }
            // The OwnsData flag goes along with the blocks, so freeAll must not be called from
            // here on.
            texture = new MipMapTextureMapS3TC(ImageCodec::S3TC, width, height, levels, ownership);
        } else {
            const std::uint64_t expected = TextureMapS3TC::blockBytes(ImageCodec::S3TC, width, height);
            if (size != expected || size > bytesLeft(chunk))
                return refuse("Compressed texture of " + std::to_string(size) + " bytes, not "
                    + std::to_string(expected) + "!");
            void* block = readBlock(chunk, size);
            if (!block)
                return refuse("Compressed texture cut short!");
            texture = new TextureMapS3TC(ImageCodec::S3TC, width, height, block, ownership);
        }
        texture->setWrap((flags & 2) != 0, (flags & 4) != 0);
        static_cast<ResourceTexture2D*>(resource)->attach(texture);
        return chunk.good();
    }
};

} // namespace

void registerResourceCodecs()
{
    // Later calls return at once, so the codec objects are created a single time per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    const FourCC tex("TEX2"), vtx("VTXB"), idx("IDXB");
    resourceWriterRegistry().register_({ tex, kRaw }, new Texture2DWriterRAW, true);
    resourceWriterRegistry().register_({ tex, kS3TC }, new Texture2DWriterS3TC, true);
    resourceWriterRegistry().register_({ vtx, kRaw }, new VertexBufferWriterRAW, true);
    resourceWriterRegistry().register_({ idx, kRaw }, new IndexBufferWriterRAW, true);
    resourceReaderRegistry().register_({ tex, kRaw }, new Texture2DReaderRAW, true);
    resourceReaderRegistry().register_({ tex, kS3TC }, new Texture2DReaderS3TC, true);
    resourceReaderRegistry().register_({ vtx, kRaw }, new VertexBufferReaderRAW, true);
    resourceReaderRegistry().register_({ idx, kRaw }, new IndexBufferReaderRAW, true);
}

std::uint32_t writeResourceChunk(const Resource& resource, const FourCC& encoding, io::ChunkedIO& container)
{
    // The writer is looked up first, so no chunk is created for a pair that nobody can write.
    ResourceWriter* writer = resourceWriterRegistry().find({ resource.type(), encoding });
    io::Chunk* chunk = writer ? container.createChunk(FourCC("RESR")) : nullptr;
    if (!chunk) {
        logging::error() << "Could not find writer for resource type \"" << fourCCText(resource.type())
                         << "\" and encoding \"" << fourCCText(encoding) << "\"!";
        return 0;
    }
    unsigned char header[16];
    const std::uint32_t id = resource.id(), reserved = 0;
    std::memcpy(header, &id, 4);
    std::memcpy(header + 4, resource.type().bytes(), 4);
    std::memcpy(header + 8, encoding.bytes(), 4);
    std::memcpy(header + 12, &reserved, 4);
    if (!writeBytes(*chunk, header, sizeof header) || !writer->write(&resource, *chunk))
        return 0;
    // The size is taken from the position after the last byte written, so this must come before
    // the chunk is closed and before anything moves the position.
    chunk->setSizeToPosition();
    chunk->close();
    return chunk->id();
}

Resource* createResource(const FourCC& type, std::uint32_t id)
{
    Resource* resource = resourceFactoryRegistry().create(type);
    if (!resource)
        return nullptr;
    resource->setId(id);
    resource->release();
    return resource;
}

Resource* readResourceChunk(std::uint32_t chunkId, io::ChunkedIO& container)
{
    io::Chunk* chunk = container.getChunkById(chunkId);
    if (!chunk || chunk->type() != FourCC("RESR"))
        return nullptr;
    // One read of the file for the whole body.
    container.restreamChunk(*chunk);
    chunk->seekAbs(0);
    unsigned char header[16];
    if (!readBytes(*chunk, header, sizeof header))
        return nullptr;
    std::uint32_t id = 0;
    std::memcpy(&id, header, 4);
    // Offsets mirror writeResourceChunk: id at 0, type at 4, encoding at 8. The last four bytes
    // are skipped, and the reader starts at byte 16.
    const FourCC type = FourCC::fromBytes(header + 4), encoding = FourCC::fromBytes(header + 8);
    ResourceReader* reader = resourceReaderRegistry().find({ type, encoding });
    if (!reader)
        return nullptr;
    // Held by a unique_ptr so that a failed read deletes the partly filled resource; release()
    // passes it to the caller on success.
    std::unique_ptr<Resource> resource(createResource(type, id));
    if (!resource || !reader->read(resource.get(), *chunk))
        return nullptr;
    return resource.release();
}

} // namespace mesh
