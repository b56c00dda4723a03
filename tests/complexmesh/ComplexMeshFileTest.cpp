// The complex-mesh file: the bytes the writer lays down, the maker's church
// written and read back, the writer's encoding properties, a failed write
// that keeps the file it would replace, and files the reader refuses, each
// with its reason (counts and sizes that disagree with their chunk among
// them).
#include "complexmesh/ComplexMesh.h"
#include "complexmesh/ComplexMeshFile.h"
#include "complexmesh/ComplexMeshPlugins.h"
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/ResourceCodecs.h"
#include "complexmesh/Shader.h"
#include "config/Property.h"
#include "engine/dataset/TextureMapS3TC.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/ArrayBuffer.h"
#include "engine/mesh/ComplexMeshDrawable.h"
#include "foundation/STLInputOutputStream.h"
#include "terrain-support/Chunk.h"
#include "terrain-support/ChunkedIO.h"
#include "terrain-support/ImageBuffer.h"
#include "tests/CapturedLog.h"
#include "tests/TestOutput.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/MeshModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace complexmeshfiletest {

namespace {

namespace fs = std::filesystem;

// Safe to call repeatedly, since create_directories accepts a folder that is already there. The
// tests share this folder and nothing here empties it, so a file keeps its name and contents until
// some test overwrites or removes it.
std::string folder()
{
    const fs::path dir = testoutput::path("complexmesh-files");
    fs::create_directories(dir);
    return dir.string();
}

// Reads through stream buffer iterators, so no byte is skipped as white space and binary mode
// leaves line ends alone. A file that cannot be opened gives an empty vector, not an error, which
// is why callers check the size before they index into the result.
std::vector<unsigned char> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

template <typename T> T at(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    T value {};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Registration has to come before the lookup, whose result is dereferenced at once. The tests
// share the registered writer, so an encoding that one of them sets stays in force for the next
// until resetProperties() is called.
mesh::ComplexMeshDefaultWriter& writer()
{
    mesh::registerComplexMeshPlugins();
    return *mesh::complexMeshWriterRegistry().find(FourCC("CMPM"));
}

// A data block of a chunk in the file's layout.
class Raw {
public:
    // Copies the value's own bytes in the machine's byte order, with no padding between values.
    // The argument's type therefore decides how many bytes go in: an integer without its cast to
    // uint16_t or uint32_t would shift everything after it. Only plain, trivially copyable types
    // belong here.
    template <typename T> Raw& put(const T& value)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
    // Takes exactly four characters and adds neither a length nor a zero byte, so the text must be
    // at least four long.
    Raw& code(const char* text)
    {
        bytes.insert(bytes.end(), text, text + 4);
        return *this;
    }
    // The stored length counts the closing zero byte: "m" becomes the length 2, then 'm' and 0,
    // six bytes in all.
    Raw& text(const std::string& s)
    {
        put(std::uint32_t(s.size() + 1));
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }
    // A sub-chunk is a twelve-byte header of type, id and data size, followed by the data. An
    // idTable of one id is 8 bytes, so wrapped it takes 20. The id is 77 for every sub-chunk, and
    // the "valid" case loads all the same, so the reader does not need these ids to be distinct.
    Raw& sub(const char* type, const Raw& data)
    {
        code(type).put(std::uint32_t(77)).put(std::uint32_t(data.bytes.size()));
        bytes.insert(bytes.end(), data.bytes.begin(), data.bytes.end());
        return *this;
    }
    std::vector<unsigned char> bytes;
};

// Three doubles and twelve floats, 24 + 48 = 72 bytes. The loop variables' types matter, because
// put() writes as many bytes as the type has.
Raw transformation()
{
    Raw t;
    for (double d : { 1.0, 2.0, 3.0 })
        t.put(d);
    for (float f : { 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f })
        t.put(f);
    return t;
}

// The count comes first, then the ids. An empty list still writes its count, so the table is never
// shorter than four bytes.
Raw idTable(std::vector<std::uint32_t> ids)
{
    Raw r;
    r.put(std::uint32_t(ids.size()));
    for (std::uint32_t id : ids)
        r.put(id);
    return r;
}

// The parts of a small hand-made file: chunk 1 the mesh, 2 the root, 3 a
// group with a single-colour shader, 4 a vertex buffer of one element.
struct FileParts {
    // The 2 is the chunk id of the root and the 4 in REST that of the vertex buffer. Both hold
    // only as long as makeFile() creates the chunks in its present order.
    Raw mesh = Raw().text("m").put(std::uint32_t(2)).sub("REST", idTable({ 4 }));
    // MGRT lists the group by its chunk id, 3, while the empty NODT table leaves the root without
    // child nodes.
    Raw node = Raw().text("root").sub("TRNS", transformation()).sub("BBOX", Raw().put(Vector3f()).put(Vector3f()))
                   .sub("MGRT", idTable({ 3 })).sub("NODT", idTable({}));
    // The slot names its resource by resource id, 900001, not by chunk id. It has to equal the
    // first word of the resource chunk below, or the slot finds nothing, as the "slotid" case
    // shows.
    Raw group = Raw().text("g").code("SCOL").put(std::uint32_t(1)).sub(
        "SHSA", Raw().code("VTXA").put(std::uint32_t(4096)).put(std::uint32_t(900001)));
    // Sixteen bytes of common header (resource id, type, encoding, a zero word), then five words
    // for the buffer: type 4096, element size 12, count 1, and then 4096 and 4. The one Vector3f
    // supplies the 12 bytes which that size and count promise.
    Raw resource = Raw().put(std::uint32_t(900001)).code("VTXB").code("ERAW").put(std::uint32_t(0))
        .put(std::uint32_t(4096)).put(std::uint32_t(12)).put(std::uint32_t(1)).put(std::uint32_t(4096))
        .put(std::uint32_t(4)).put(Vector3f(1, 2, 3));
    // The two type codes are kept apart from the chunk data, so a case can spoil a code and leave
    // every byte of the contents valid.
    const char* meshType = "CMSH";
    const char* fileType = "CMPM";
};

// Writes the parts as they are, without checking them, so that a spoiled part reaches the reader
// unchanged. The name becomes the file's name, and a second call with the same name replaces the
// first file.
std::string makeFile(const std::string& name, const FileParts& parts)
{
    const std::string path = folder() + "/" + name + ".cpm";
    io::ChunkedIO out(path, io::ChunkedIO::Write | io::ChunkedIO::Truncate);
    out.setFileType(FourCC(parts.fileType));
    // The order of this table fixes the chunk ids, counted from 1, to which the tables in
    // FileParts refer. Moving an entry would break those references. The pairs only point into
    // parts, which outlives the loop.
    const std::pair<const char*, const Raw*> chunks[] = { { parts.meshType, &parts.mesh }, { "CMND", &parts.node },
        { "CMMG", &parts.group }, { "RESR", &parts.resource } };
    for (const auto& c : chunks) {
        io::Chunk* chunk = out.createChunk(FourCC(c.first));
        chunk->write(c.second->bytes.data(), c.second->bytes.size());
        chunk->close();
    }
    // The chunks are all closed by now. The commit has to come before the path is handed back, as
    // callers open the file straight away.
    out.commit();
    return path;
}

} // namespace

TEST(ComplexMeshFile, TheWriterLaysDownChunksSubChunksAndResourceBodies)
{
    mesh::ComplexMesh m("");
    auto* vertices = mesh::makeVertexBufferResource(
        ArrayBuffer::VertexKind, std::vector<Vector3f> { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } }, true);
    m.resources().add(vertices, "v", true);
    auto* image = new ImageBuffer(300, 200, PIXEL_I888);
    std::memset(image->data(), 7, image->byteCount());
    auto* texture = new TextureMapImage(image, TextureMap::OwnsData | TextureMap::OwnsTexture);
    // Wrapping differs between s and t, so a writer that mixed up the two would give another flags
    // word than the 2 expected below.
    texture->setWrap(true, false);
    m.resources().add(new mesh::ResourceTexture2D(texture, true, 0), "t", true);
    auto* group = new mesh::MaterialGroup(&m.root(), "");
    group->setShader(new mesh::ShaderSingleColor, false, true);
    // The group refers to the same buffer that the resource list holds. The file still has one
    // chunk for it, number 4, with the texture following as number 5.
    group->shader()->slot("VTXA")->setResource(vertices);

    const std::string path = folder() + "/layout.cpm";
    ASSERT_TRUE(writer().write(m, path));
    const std::vector<unsigned char> bytes = bytesOf(path);
    // Stops here on a short file, since the next line reads four bytes from the start without a
    // check of its own.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CMPM");

    io::ChunkedIO in(path, io::ChunkedIO::Read);
    io::Chunk* meshChunk = in.findChunk(FourCC("CMSH"));
    ASSERT_NE(meshChunk, nullptr);
    EXPECT_EQ(meshChunk->id(), 1u);
    meshChunk->seekAbs(0);
    EXPECT_EQ(meshChunk->read<std::uint32_t>(), 1u); // the empty name: length 1 ...
    EXPECT_EQ(meshChunk->read<std::uint8_t>(), 0u); // ... and its zero byte
    EXPECT_EQ(meshChunk->read<std::uint32_t>(), 2u); // the root
    io::Chunk* root = in.getChunkById(2);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type(), FourCC("CMND"));
    EXPECT_EQ(in.getChunkById(3)->type(), FourCC("CMMG"));

    // The resources after the nodes, in list order: the vertex body ...
    io::Chunk* vertexChunk = in.getChunkById(4);
    ASSERT_EQ(vertexChunk->type(), FourCC("RESR"));
    // The common header is 16 bytes, the five buffer words are 20, and three vertices of 12 bytes
    // make 36.
    EXPECT_EQ(vertexChunk->info().size, 16u + 20u + 36u);
    vertexChunk->seekAbs(0);
    // Nine words cover the four of the common header and the five of the buffer. The comparison
    // below therefore starts at header + 4.
    std::uint32_t header[9];
    vertexChunk->read(header, false, nullptr);
    EXPECT_EQ(header[0], vertices->id());
    EXPECT_EQ(std::vector<std::uint32_t>(header + 4, header + 9), std::vector<std::uint32_t>({ 4096, 12, 3, 4096, 4 }));
    // ... and the texture body: repeat in s only, 300 x 200 RGB.
    io::Chunk* textureChunk = in.getChunkById(5);
    ASSERT_EQ(textureChunk->type(), FourCC("RESR"));
    // After the 16 bytes of header come 24 for the texture: flags (4), width and height (2 + 2)
    // and four more words (16). The pixels take 300 * 200 * 3 = 180000 bytes.
    EXPECT_EQ(textureChunk->info().size, 16u + 24u + 180000u);
    textureChunk->seekAbs(16);
    EXPECT_EQ(textureChunk->read<std::uint32_t>(), 2u);
    EXPECT_EQ(textureChunk->read<std::uint16_t>(), 300u);
    EXPECT_EQ(textureChunk->read<std::uint16_t>(), 200u);
    // Reading goes on from where the height ended. The words are pixel type, bytes per pixel,
    // bytes per row (300 * 3 = 900) and total bytes (900 * 200 = 180000).
    std::uint32_t rest[4];
    textureChunk->read(rest, false, nullptr);
    EXPECT_EQ(std::vector<std::uint32_t>(rest, rest + 4),
        std::vector<std::uint32_t>({ std::uint32_t(PIXEL_I888), 3, 900, 180000 }));
}

TEST(ComplexMeshFile, TheMakersChurchReadsBackAsItWasWritten)
{
    mesh::registerComplexMeshPlugins();
    const std::string dir = folder();
    std::string error;
    ASSERT_TRUE(meshmaker::writeMesh(dir + "/church.mesh", meshmaker::church(), error)) << error;
    std::unique_ptr<mesh::ComplexMesh> church(mesh::loadComplexMesh(dir + "/church.mesh"));
    ASSERT_NE(church, nullptr);
    // A changed translation shows that the value travels through the file. 12.5 is exact in
    // binary, so no rounding can blur the comparison.
    church->root().transformation().translation[0] = 12.5;
    ASSERT_TRUE(writer().write(*church, dir + "/church-a.cpm"));
    ASSERT_TRUE(writer().write(*church, dir + "/church-b.cpm"));

    std::unique_ptr<mesh::ComplexMesh> back(mesh::loadComplexMesh(dir + "/church-a.cpm"));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->resources().count(), church->resources().count());
    for (std::size_t i = 0; i < back->resources().count(); ++i) {
        mesh::Resource* a = church->resources().item(i);
        mesh::Resource* b = back->resources().item(i);
        EXPECT_EQ(b->id(), a->id());
        EXPECT_EQ(b->type(), a->type());
        EXPECT_EQ(back->resources().name(i), ""); // names are not stored
        // An index buffer has to be asked for as IndexArrayBuffer and the others as ArrayBuffer.
        // Both then pass through the base pointer, so one set of checks serves the two kinds.
        ArrayBuffer* x = a->type() == FourCC("IDXB") ? a->instanceAs<IndexArrayBuffer>() : a->instanceAs<ArrayBuffer>();
        ArrayBuffer* y = b->type() == FourCC("IDXB") ? b->instanceAs<IndexArrayBuffer>() : b->instanceAs<ArrayBuffer>();
        // Count and type must agree before memcmp runs, because its length is taken from the first
        // buffer alone and is applied to both.
        ASSERT_EQ(y->elementCount(), x->elementCount());
        ASSERT_EQ(y->elementType(), x->elementType());
        EXPECT_EQ(std::memcmp(y->data(), x->data(), std::size_t(x->elementCount()) * x->elementSize()), 0) << i;
    }
    EXPECT_DOUBLE_EQ(back->root().transformation().translation[0], 12.5);
    EXPECT_EQ(back->root().boundingBoxMax, church->root().boundingBoxMax);
    const auto& groupsA = church->root().materialGroups();
    const auto& groupsB = back->root().materialGroups();
    ASSERT_EQ(groupsB.count(), groupsA.count());
    for (std::size_t g = 0; g < groupsA.count(); ++g) {
        EXPECT_EQ(groupsB.name(g), groupsA.name(g));
        const mesh::Shader* a = groupsA.item(g)->shader();
        const mesh::Shader* b = groupsB.item(g)->shader();
        // Slots are paired by position below, which makes sense only between shaders of the same
        // type.
        ASSERT_EQ(b->type(), a->type());
        for (std::size_t s = 0; s < a->slotCount(); ++s) {
            const mesh::Shader::Slot* x = a->slotAt(s);
            const mesh::Shader::Slot* y = b->slotAt(s);
            // The getters that follow are chosen by x's type and used on y too, so a mismatch has
            // to end the test here. Slots of a type not listed below are compared by type only.
            ASSERT_EQ(y->type(), x->type()) << x->name();
            if (x->type() == mesh::Shader::Slot::ResourceRef) {
                // Ids are compared and not pointers, since each mesh holds resource objects of its
                // own.
                EXPECT_EQ(y->getResource()->id(), x->getResource()->id());
            } else if (x->type() == mesh::Shader::Slot::Vector4) {
                EXPECT_EQ(y->getVector4(), x->getVector4());
            } else if (x->type() == mesh::Shader::Slot::Int) {
                EXPECT_EQ(y->getInt(), x->getInt());
            }
        }
    }

    // The second write differs only in the sub-chunk ids: each differing
    // byte lies in the id word after a sub-chunk's type.
    const std::vector<unsigned char> a = bytesOf(dir + "/church-a.cpm"), b = bytesOf(dir + "/church-b.cpm");
    // The loop below indexes both files with one counter, so different lengths must stop the test
    // first.
    ASSERT_EQ(a.size(), b.size());
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        ++differing;
        bool inIdWord = false;
        // With a type at bytes 100 to 103, its id word is 104 to 107. For i = 107 the search tries
        // k = 100 to 103, for i = 104 it tries 97 to 100, and both meet the type at 100. The test
        // on i >= 7 keeps the unsigned subtraction from wrapping near the start of the file.
        for (std::size_t k = i >= 7 ? i - 7 : 0; k + 4 <= i; ++k) {
            const std::string type(a.begin() + std::ptrdiff_t(k), a.begin() + std::ptrdiff_t(k + 4));
            inIdWord = inIdWord || type == "TRNS" || type == "BBOX" || type == "MGRT" || type == "NODT"
                || type == "SHSA" || type == "REST";
        }
        EXPECT_TRUE(inIdWord) << "byte " << i;
    }
    // Without this the loop would also pass if the two files were identical and no byte had been
    // examined.
    EXPECT_GT(differing, 0);
}

TEST(ComplexMeshFile, EncodingPropertiesTakeFourCharactersAfterBlanks)
{
    mesh::ComplexMeshDefaultWriter& w = writer();
    auto* texture = dynamic_cast<props::WriteProperty*>(w.property("TextureEncoding"));
    ASSERT_NE(texture, nullptr);
    texture->set("  ES3T");
    EXPECT_EQ(w.textureEncoding(), FourCC("ES3T"));
    // Two characters are too few. The setter throws before it changes anything, so the encoding
    // set earlier is still there afterwards.
    EXPECT_THROW(texture->set("ES"), std::domain_error);
    EXPECT_EQ(w.textureEncoding(), FourCC("ES3T"));
    EXPECT_NE(w.description("TextureEncoding").find("Supported encodings are: ES3T ERAW "), std::string::npos);
    EXPECT_NE(w.description("IndexEncoding").find("Supported encodings are: ERAW "), std::string::npos);

    // Without a codec for the encoding the write fails, and a file already
    // at the destination stays as it was.
    texture->set("EXXX");
    mesh::ComplexMesh m("textured");
    m.resources().add(new mesh::ResourceTexture2D(), "t", true);
    const std::string path = folder() + "/kept.cpm";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // write is tried.
    std::ofstream(path) << "the file that was there";
    {
        testsupport::CapturedLog log(1);
        EXPECT_FALSE(w.write(m, path));
        EXPECT_NE(log.take().find("Could not find writer for resource type \"TEX2\" and encoding \"EXXX\"!"),
            std::string::npos);
    }
    const std::vector<unsigned char> kept = bytesOf(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the file that was there");
    // A failed write must leave no half-written neighbour behind either.
    EXPECT_FALSE(fs::exists(path + ".partial"));
    // The writer is shared, so the unknown encoding would make later tests fail. The same mesh
    // then writes to the same path, which shows that the encoding alone was at fault.
    w.resetProperties();
    EXPECT_EQ(w.textureEncoding(), FourCC("ERAW"));
    EXPECT_TRUE(w.write(m, path));
}

TEST(ComplexMeshFile, CompressedTexturesKeepTheirBlocksAndLevels)
{
    mesh::ComplexMeshDefaultWriter& w = writer();
    w.setTextureEncoding(FourCC("ES3T"));
    struct Case {
        std::uint32_t width, height;
        bool mipmapped;
        // In the flags, 1 stands for mip-mapped, 2 for repeat in s and 4 for repeat in t. The size
        // counts what follows the size word itself, including the level count and level sizes of a
        // mip-mapped texture.
        std::uint32_t flags, size;
        std::vector<std::uint32_t> levels; // byte counts, mip-mapped only
    };
    // A 4 x 4 block takes 8 bytes. 8 x 8 pixels are four blocks, 32 bytes. 8 x 2 has levels 8 x 2,
    // 4 x 1, 2 x 1 and 1 x 1: two blocks and then one each, 16 + 8 + 8 + 8 = 40. The level count
    // (4) and four size words (16) bring that to 60.
    const Case cases[] = { { 8, 8, false, 4, 32, {} }, { 8, 2, true, 1 | 2, 60, { 16, 8, 8, 8 } } };
    for (const Case& c : cases) {
        auto* image = new ImageBuffer(c.width, c.height, PIXEL_I888);
        for (std::size_t i = 0; i < image->byteCount(); ++i)
            image->data()[i] = std::uint8_t(i * 37);
        const int owns = TextureMap::OwnsData | TextureMap::OwnsTexture;
        TextureMapImage* texture = c.mipmapped ? new MipMapTextureMapImage(image, owns) : new TextureMapImage(image, owns);
        // The plain texture repeats in t only and the mip-mapped one in s only, so between them
        // the cases cover both wrap flags.
        texture->setWrap(c.mipmapped, !c.mipmapped);
        mesh::ComplexMesh m("compressed");
        m.resources().add(new mesh::ResourceTexture2D(texture, true, 0), "t", true);
        const std::string path = folder() + "/compressed.cpm";
        ASSERT_TRUE(w.write(m, path));
        {
            // The inner scope closes this reader before the mesh loader opens the same file.
            io::ChunkedIO in(path, io::ChunkedIO::Read);
            io::Chunk* chunk = in.findChunk(FourCC("RESR"));
            ASSERT_NE(chunk, nullptr);
            // The 12 bytes are flags (4), width and height (2 + 2) and the size word (4).
            EXPECT_EQ(chunk->info().size, 16u + 12u + c.size) << c.width << " x " << c.height;
            // The encoding is the third word of the common header, after resource id and type.
            chunk->seekAbs(8);
            EXPECT_EQ(chunk->read<FourCC>(), FourCC("ES3T"));
            chunk->seekAbs(16);
            EXPECT_EQ(chunk->read<std::uint32_t>(), c.flags);
            EXPECT_EQ(chunk->read<std::uint16_t>(), c.width);
            EXPECT_EQ(chunk->read<std::uint16_t>(), c.height);
            EXPECT_EQ(chunk->read<std::uint32_t>(), c.size);
            if (c.mipmapped) {
                EXPECT_EQ(chunk->read<std::uint32_t>(), c.levels.size());
                for (std::uint32_t bytes : c.levels) {
                    const std::uint32_t stored = chunk->read<std::uint32_t>();
                    EXPECT_EQ(stored, bytes);
                    // Skips the level's blocks to reach the next size word. It moves by the stored
                    // size, so one wrong size also upsets the levels after it.
                    chunk->seek(stored, streams::Stream::FromCurrent);
                }
            }
        }
        std::unique_ptr<mesh::ComplexMesh> back(mesh::loadComplexMesh(path));
        ASSERT_NE(back, nullptr);
        TextureMap* read = back->resources().item(0)->instanceAs<TextureMap>();
        // The texture must come back still compressed. A reader that unpacked it into plain pixels
        // would fail this cast.
        auto* blocks = dynamic_cast<TextureMapS3TC*>(read);
        ASSERT_NE(blocks, nullptr);
        EXPECT_EQ(blocks->getWidth(), c.width);
        EXPECT_EQ(read->repeatS(), c.mipmapped);
        EXPECT_EQ(read->repeatT(), !c.mipmapped);
        if (c.mipmapped) {
            auto* levels = dynamic_cast<MipMapTextureMapS3TC*>(read);
            ASSERT_NE(levels, nullptr);
            EXPECT_EQ(levels->levels().size(), 4u);
        }
    }
    w.resetProperties();
}

TEST(ComplexMeshFile, SixteenBitIndicesReadBack)
{
    mesh::ComplexMesh m("short");
    auto* indices = new IA_GL<unsigned short>();
    // 65535 is the largest 16-bit value, so a reader that took the indices as signed or as bytes
    // would not return it.
    const unsigned short values[] = { 0, 1, 2, 65535 };
    indices->setData(4, values, false);
    m.resources().add(new mesh::ResourceIndexBuffer(indices, true, 0), "i", true);
    const std::string path = folder() + "/short.cpm";
    ASSERT_TRUE(writer().write(m, path));
    std::unique_ptr<mesh::ComplexMesh> back(mesh::loadComplexMesh(path));
    ASSERT_NE(back, nullptr);
    IndexArrayBuffer* read = back->resources().item(0)->instanceAs<IndexArrayBuffer>();
    // The cast to unsigned short below relies on this type, and the count after it guards the
    // access to element 3.
    ASSERT_EQ(read->elementType(), typeid(unsigned short));
    ASSERT_EQ(read->elementCount(), 4u);
    EXPECT_EQ(static_cast<const unsigned short*>(read->data())[3], 65535);
}

TEST(ComplexMeshFile, TheReaderRefusesFilesThatDisagreeWithThemselves)
{
    mesh::registerComplexMeshPlugins();
    struct Case {
        const char* name;
        std::function<void(FileParts&)> spoil;
        const char* message;
        bool loads; // the mesh still loads (a slot is skipped)
    };
    // Each entry spoils one part of an otherwise valid file, so the message can be put down to
    // that change. "nonresource" lists chunk 3, which exists but is a material group. "emptyname"
    // gives length 0, impossible for a stored name since its zero byte is counted. "longname"
    // claims 4000 bytes in a chunk that holds only one more word.
    const Case cases[] = {
        { "valid", [](FileParts&) {}, "", true },
        { "magic", [](FileParts& p) { p.fileType = "XXXX"; }, "has an unknown format!", false },
        { "nomesh", [](FileParts& p) { p.meshType = "CMSX"; }, "Could not find chunk \"CMSH\"!", false },
        { "nonresource", [](FileParts& p) { p.mesh = Raw().text("m").put(std::uint32_t(2)).sub("REST", idTable({ 3 })); },
            "Resource chunk with id 3 could not be found!", false },
        { "slotid", [](FileParts& p) {
             // No resource has the id 5, the buffer being 900001. Such a slot is reported but does
             // not cost the user the mesh.
             p.group = Raw().text("g").code("SCOL").put(std::uint32_t(1)).sub(
                 "SHSA", Raw().code("VTXA").put(std::uint32_t(4096)).put(std::uint32_t(5)));
         },
            "Resource with id 5 not found!", true },
        { "emptyname", [](FileParts& p) { p.mesh = Raw().put(std::uint32_t(0)).put(std::uint32_t(2)).sub("REST", idTable({})); },
            "Invalid string length 0!", false },
        { "longname", [](FileParts& p) { p.mesh = Raw().put(std::uint32_t(4000)).put(std::uint32_t(2)); },
            "String of length 4000 reaches past its chunk!", false },
        { "grouptable", [](FileParts& p) {
             // The table claims a million entries and holds one. The count has to be checked
             // against the chunk's size before the entries are read.
             p.node = Raw().text("root").sub("TRNS", transformation()).sub("BBOX", Raw().put(Vector3f()).put(Vector3f()))
                          .sub("MGRT", Raw().put(std::uint32_t(1000000)).put(std::uint32_t(3)));
         },
            "Material group table of 1000000 entries reaches past its chunk!", false },
        { "elementsize", [](FileParts& p) {
             // The 16 bytes of data do agree with element size 16 and count 1, so only the clash
             // with type 4096, whose elements take 12 bytes, is left to find.
             p.resource = Raw().put(std::uint32_t(1)).code("VTXB").code("ERAW").put(std::uint32_t(0))
                 .put(std::uint32_t(4096)).put(std::uint32_t(16)).put(std::uint32_t(1)).put(std::uint32_t(4096))
                 .put(std::uint32_t(4)).put(Vector4f());
         },
            "Vertex buffer element size 16 does not match its type 4096!", false },
        { "vertexcount", [](FileParts& p) {
             // 400000000 elements of 12 bytes are 4800000000 bytes, more than 32 bits can hold,
             // and the chunk contains no vertex data at all.
             p.resource = Raw().put(std::uint32_t(1)).code("VTXB").code("ERAW").put(std::uint32_t(0))
                 .put(std::uint32_t(4096)).put(std::uint32_t(12)).put(std::uint32_t(400000000))
                 .put(std::uint32_t(4096)).put(std::uint32_t(4));
         },
            "Vertex buffer of 400000000 elements reaches past its chunk!", false },
        { "texturesize", [](FileParts& p) {
             // Two pixels of 3 bytes make the row size 6 correct, so the total should be 12. The
             // stored 100 is the one value that disagrees.
             p.resource = Raw().put(std::uint32_t(1)).code("TEX2").code("ERAW").put(std::uint32_t(0))
                 .put(std::uint32_t(0)).put(std::uint16_t(2)).put(std::uint16_t(2)).put(std::uint32_t(PIXEL_I888))
                 .put(std::uint32_t(3)).put(std::uint32_t(6)).put(std::uint32_t(100)).put(std::uint32_t(0));
         },
            "Texture sizes do not match its 2 x 2 pixels of type 2!", false },
        { "pixeltype", [](FileParts& p) {
             // Bytes per pixel, per row and in total are all 3, right for a single pixel of 3
             // bytes, so the refusal can only come from the type 9.
             p.resource = Raw().put(std::uint32_t(1)).code("TEX2").code("ERAW").put(std::uint32_t(0))
                 .put(std::uint32_t(0)).put(std::uint16_t(1)).put(std::uint16_t(1)).put(std::uint32_t(9))
                 .put(std::uint32_t(3)).put(std::uint32_t(3)).put(std::uint32_t(3)).put(std::uint32_t(0));
         },
            "Unknown texture pixel type 9!", false },
        { "dxtlevel", [](FileParts& p) {
             // Flags, total size 60 and level count 4 are those of a proper 8 x 2 texture. Only
             // the first level's size is off: two blocks of 8 bytes are 16, not 999.
             p.resource = Raw().put(std::uint32_t(1)).code("TEX2").code("ES3T").put(std::uint32_t(0))
                 .put(std::uint32_t(1)).put(std::uint16_t(8)).put(std::uint16_t(2)).put(std::uint32_t(60))
                 .put(std::uint32_t(4)).put(std::uint32_t(999));
         },
            "Compressed texture level 0 of 999 bytes, not 16!", false },
    };
    for (const Case& c : cases) {
        // Fresh parts for each case keep one spoiled value from leaking into the next.
        FileParts parts;
        c.spoil(parts);
        const std::string path = makeFile(c.name, parts);
        testsupport::CapturedLog log(1);
        std::unique_ptr<mesh::ComplexMesh> m(mesh::loadComplexMesh(path));
        const std::string text = log.take();
        EXPECT_EQ(m != nullptr, c.loads) << c.name << ": " << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
    }

    // A transformation sub-chunk cut short is the container's exception.
    FileParts cut;
    // TRNS holds one double, 8 of the 72 bytes a transformation takes, so reading it runs off the
    // end of the sub-chunk.
    cut.node = Raw().text("root").sub("TRNS", Raw().put(1.0)).sub("BBOX", Raw()).sub("MGRT", idTable({}));
    const std::string path = makeFile("cut", cut);
    // Unlike the cases above, this fault leaves loadComplexMesh() as an exception and not as a
    // null result. Code that calls it directly has to be ready for both.
    try {
        std::unique_ptr<mesh::ComplexMesh> m(mesh::loadComplexMesh(path));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Reading data failed!");
    }
    // The engine's loader reports it as a failed load.
    testsupport::CapturedLog log(1);
    EXPECT_EQ(mesh::loadComplexMeshDrawable(path), nullptr);
    EXPECT_NE(log.take().find("Reading data failed!"), std::string::npos);
}

// A user's .cpm file cut at several places, and one that is not there: the
// engine's loader refuses each with one line that names the file and what
// is wrong with it, and no place in our sources.
TEST(ComplexMeshFile, ACutFileIsToldByItsNameAndFault)
{
    mesh::registerComplexMeshPlugins();
    const std::string dir = folder();
    std::string error;
    ASSERT_TRUE(meshmaker::writeMesh(dir + "/church-cut.mesh", meshmaker::church(), error)) << error;
    std::unique_ptr<mesh::ComplexMesh> church(mesh::loadComplexMesh(dir + "/church-cut.mesh"));
    ASSERT_NE(church, nullptr);
    const std::string whole = dir + "/church-whole.cpm";
    ASSERT_TRUE(writer().write(*church, whole));
    const std::vector<unsigned char> bytes = bytesOf(whole);
    // Keeps the cuts below meaningful: both the six-byte header and the half are then really
    // shorter than the whole.
    ASSERT_GT(bytes.size(), 64u);
    struct Case {
        const char* name;
        // Zero means that no file is written at all, not that an empty one is.
        std::size_t keep; // bytes kept of the whole file
        const char* fault;
    };
    const Case cases[] = {
        { "church-half.cpm", bytes.size() / 2, "cut short" },
        { "church-header.cpm", 6, "cut short" },
        // The table loses its last entry: the reader's own reason.
        { "church-lasttablebyte.cpm", bytes.size() - 1, "" },
        { "church-missing.cpm", 0, "does not exist" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        // A file left by an earlier run would otherwise still be there for the "missing" case,
        // which writes nothing.
        fs::remove(path);
        if (c.keep)
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(c.keep));
        testsupport::CapturedLog log(1);
        EXPECT_EQ(mesh::loadComplexMeshDrawable(path), nullptr);
        const std::string text = log.take();
        const std::string said = "The complex mesh file " + path + " cannot be read: ";
        const std::size_t at = text.find(said);
        ASSERT_NE(at, std::string::npos) << text;
        // The reason runs from the end of the prefix to the end of that line, so words from later
        // log lines cannot satisfy the checks below.
        const std::string reason = text.substr(at + said.size(), text.find('\n', at) - at - said.size());
        EXPECT_GT(reason.size(), 5u) << text;
        EXPECT_NE(reason.find(c.fault), std::string::npos) << text;
        // These fragments would give away a source file name, a source position or an internal
        // name. The whole captured text is searched, not just the reason.
        for (const char* source : { ".cpp", ".h(", "ERROR in", "io::" })
            EXPECT_EQ(text.find(source), std::string::npos) << source << " in: " << text;
    }
}

} // namespace complexmeshfiletest
