// Cell files: the typed array reads, the owning list of cells, and the cell
// reader over small files written here (two cells of 3 and 4 vertices, files
// cut short, counts and indices that lie, textures that do not decode).

#include "complexmesh/CellMesh.h"
#include "complexmesh/ComplexMesh.h"
#include "complexmesh/ComplexMeshCHCellReader.h"
#include "complexmesh/ComplexMeshPlugins.h"
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/Resource.h"
#include "complexmesh/Shader.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/ArrayBuffer.h"
#include "foundation/MemoryStream.h"
#include "foundation/Reader.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "tests/CapturedLog.h"
#include "tests/TestOutput.h"
#include "tools/makemesh/lib/CellFile.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace cellmeshtest {

namespace {

namespace fs = std::filesystem;

using meshmaker::CellRecord;

// A fresh folder of the test's own below the build folder.
std::string cellFolder(const std::string& name)
{
    // Each test passes a folder name of its own. With a shared name, the removal below would
    // delete another test's files. Clearing first also keeps textures of an earlier run from being
    // found where a test expects none.
    const fs::path dir = testoutput::path("cell-meshes") / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file can be read as soon as the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A small PNG of one colour.
void writeTexture(const std::string& path, std::uint8_t r, std::uint8_t g, std::uint8_t b, unsigned edge = 4)
{
    // Three bytes per pixel, filled in steps of three, so the loop counts on rows that follow each
    // other without a gap.
    ImageBuffer image(edge, edge, PIXEL_I888);
    for (std::size_t i = 0; i < image.byteCount(); i += 3) {
        image.data()[i] = r;
        image.data()[i + 1] = g;
        image.data()[i + 2] = b;
    }
    // ASSERT macros need a function returning void, and on failure they leave only this helper:
    // the calling test runs on.
    ASSERT_TRUE(ImageCodec::encodeFile(path, &image, ImageCodec::PNG)) << path;
}

// Cell A: a triangle of 3 vertices; cell B: a quad of 4 vertices and 6
// indices, its corners reaching below and above cell A's.
std::vector<CellRecord> twoCells()
{
    CellRecord a;
    a.texture = "a.png";
    a.indices = { 0, 1, 2 };
    a.vertices = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 2 } };
    a.coordinates = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    CellRecord b;
    b.texture = "b.png";
    // Two triangles along the diagonal 0-3. The highest index, 3, is the last of the four
    // vertices, so 4 is the first value out of range, which the test of broken files uses.
    b.indices = { 0, 1, 3, 0, 3, 2 };
    // Neither cell spans the common box alone: x from -5 to 3, the lowest z of -1 and the highest
    // y of 4 come from here, while the lowest y of 0 and the highest z of 2 come from cell A.
    b.vertices = { { -5, 2, 1 }, { 3, 2, 1 }, { -5, 4, -1 }, { 3, 4, 1 } };
    b.coordinates = { { 0, 0 }, { 0.5f, 0 }, { 0, 0.5f }, { 0.5f, 0.5f } };
    return { a, b };
}

// The two cells as FOLDER/cells.dat with their textures beside it.
std::string writeTwoCells(const std::string& folder)
{
    writeTexture(folder + "/a.png", 255, 0, 0);
    writeTexture(folder + "/b.png", 0, 0, 255);
    const std::string path = folder + "/cells.dat";
    // The origin does not shift the vertices: the test that reads this file finds the first one at
    // (0, 0, 0), not at 600000, 5200000.
    writeBytes(path, meshmaker::cellFileBytes(twoCells(), Vector3d(600000, 5200000, 1000)));
    return path;
}

// Several tests call this and drop the result. They need only the registration, without which
// loadComplexMesh would have no cell reader to find. Registering therefore has to bear repetition
// within one process. The reader is handed out by reference and stays with the registry.
mesh::ComplexMeshCHCellReader& cellReader()
{
    mesh::registerComplexMeshPlugins();
    auto* reader = dynamic_cast<mesh::ComplexMeshCHCellReader*>(mesh::complexMeshReaderRegistry().find(FourCC("CHCL")));
    EXPECT_NE(reader, nullptr);
    return *reader;
}

// Copies the elements out of an array resource. A null resource gives an empty vector, so a
// resource that was not found shows up as a wrong size in the caller's check and not as a crash.
template <typename T> std::vector<T> elementsOf(mesh::Resource* resource)
{
    std::vector<T> out;
    if (!resource)
        return out;
    // An index resource is asked for by its own class and then cast to the common base, so the
    // copying below serves both kinds.
    ArrayBuffer* array = resource->type() == FourCC("IDXB")
        ? static_cast<ArrayBuffer*>(resource->instanceAs<IndexArrayBuffer>())
        : resource->instanceAs<ArrayBuffer>();
    // The copy below takes elementCount() times sizeof(T) bytes, which matches the buffer only if
    // both sizes agree.
    EXPECT_EQ(array->elementSize(), sizeof(T));
    out.resize(array->elementCount());
    if (!out.empty())
        std::memcpy(out.data(), array->data(), out.size() * sizeof(T));
    return out;
}

// A memory stream holding the bytes, read from the start.
std::unique_ptr<streams::MemoryInputOutputStream> memoryOf(const std::vector<std::uint8_t>& bytes)
{
    auto stream = std::make_unique<streams::MemoryInputOutputStream>();
    stream->write(bytes.data(), bytes.size());
    // Writing leaves the position behind the last byte, so without going back a reader would find
    // nothing.
    stream->seekAbs(0);
    return stream;
}

// Appends the value just as it lies in memory, in the machine's own byte order. T therefore has to
// be a plain type without pointers or padding.
template <typename T> void put(std::vector<std::uint8_t>& bytes, const T& value)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

} // namespace

// ---- typed arrays ----

TEST(ReaderReadArray, CountsFromTheStreamOrTheCallerAndNothingBeyondTheBytesLeft)
{
    // The stream holds a count of 2, two triples and one pair. The first read takes the count and
    // both triples, which leaves just the pair's 8 bytes for the later steps.
    std::vector<std::uint8_t> bytes;
    put(bytes, std::uint32_t(2));
    put(bytes, Vector3f(1, 2, 3));
    put(bytes, Vector3f(4, 5, 6));
    put(bytes, Vector2f(7, 8));
    auto stream = memoryOf(bytes);
    streams::Reader reader(stream.get(), false);

    std::vector<Vector3f> positions;
    ASSERT_TRUE(reader.readArray(positions));
    EXPECT_EQ(positions, (std::vector<Vector3f> { { 1, 2, 3 }, { 4, 5, 6 } }));

    // Count 0 empties the vector and reads nothing.
    std::vector<std::uint32_t> indices { 9, 9 };
    ASSERT_TRUE(reader.readArray(indices, 0));
    EXPECT_TRUE(indices.empty());

    // Two pairs asked for, one left: refused before anything is sized, the
    // vector and the position as they were.
    std::vector<Vector2f> pairs { { 1, 1 } };
    const auto at = reader.tell();
    EXPECT_FALSE(reader.readArray(pairs, 2));
    EXPECT_EQ(pairs.size(), 1u);
    EXPECT_EQ(reader.tell(), at);
    // The refused call has moved nothing, so the same reader can go on and take the one pair that
    // is there.
    ASSERT_TRUE(reader.readArray(pairs, 1));
    EXPECT_EQ(pairs, (std::vector<Vector2f> { { 7, 8 } }));

    // Nothing left for a count: the count's short read throws.
    EXPECT_THROW(reader.readArray(indices), streams::StreamException);
}

// A memory stream that does not tell its size, as a pipe would not.
class SizelessStream : public streams::MemoryInputOutputStream {
public:
    // With no capability reported, the reader cannot ask how many bytes are left and has to take
    // the path that reads in pieces. The test itself still calls seekAbs() directly.
    unsigned capabilities() const override { return 0; }
};

TEST(ReaderReadArray, AHugeCountInAShortFileAllocatesNothingBeyondItsBytes)
{
    // 2^32 - 2 indices announced, three bytes follow: refused at once where
    // the size is known; read in pieces of 1 MiB otherwise, which runs dry
    // in the first piece.
    std::vector<std::uint8_t> bytes;
    // At 4 bytes each these indices would need nearly 16 GiB, a size that does not fit into 32
    // bits. A product cut to 32 bits would be 4294967288, still far beyond the three bytes that
    // follow.
    put(bytes, std::uint32_t(0xFFFFFFFE));
    bytes.insert(bytes.end(), { 1, 2, 3 });
    auto stream = memoryOf(bytes);
    streams::Reader reader(stream.get(), false);
    std::vector<std::uint32_t> indices { 5 };
    EXPECT_FALSE(reader.readArray(indices));
    // The single 5 put in beforehand is still there, so the refusal came before the vector was
    // touched.
    EXPECT_EQ(indices, std::vector<std::uint32_t> { 5 });

    SizelessStream sizeless;
    sizeless.write(bytes.data(), bytes.size());
    sizeless.seekAbs(0);
    streams::Reader piecewise(&sizeless, false);
    EXPECT_FALSE(piecewise.readArray(indices));
    // The limit is 2 MiB: room for the first piece of 1 MiB and as much again for the way a vector
    // may grow. The contents after a failed piecewise read are left open.
    EXPECT_LE(indices.capacity() * sizeof(std::uint32_t), std::size_t(2) << 20);
}

// ---- the owning list ----

TEST(CellMeshList, AnOwningListOfThreeAnnouncesClearingOnceAndDeletesThem)
{
    // Static, because the member functions of a local class cannot use the function's automatic
    // variables. It keeps its value between runs in one process, so it is set back to 0 below.
    static int deleted = 0;
    struct CountedCell : CellMesh {
        ~CountedCell() override { ++deleted; }
    };
    deleted = 0;
    int clearings = 0;
    {
        CellMeshList list(true);
        struct Counter {
            int* n;
            void onClearing(CellMeshList*) { ++*n; }
        } counter { &clearings };
        list.clearing.connect(&counter, &Counter::onClearing);
        auto* failed = new CountedCell;
        failed->textureName = "broken.png"; // never decoded: no picture
        list.add(new CountedCell);
        list.add(failed);
        list.add(new CountedCell);
        // The list refuses a cell it already holds. Taken twice, the cell would be deleted twice
        // when the list goes.
        EXPECT_FALSE(list.add(failed));
        EXPECT_EQ(list.count(), 3);
        EXPECT_EQ(failed->texture, nullptr);
    }
    // One announcement for the whole list, not one for each of the three cells.
    EXPECT_EQ(clearings, 1);
    EXPECT_EQ(deleted, 3);
}

// ---- the reader ----

TEST(CellMeshReader, IsFoundForDatFilesOnly)
{
    mesh::ComplexMeshCHCellReader& reader = cellReader();
    EXPECT_EQ(reader.providerName(), "RuroroVazazorav cell reader");
    EXPECT_EQ(mesh::complexMeshReaderRegistry().findReader("valley.DAT"), &reader);
    EXPECT_EQ(mesh::complexMeshReaderRegistry().findReader("valley.dat"), &reader);
    EXPECT_NE(mesh::complexMeshReaderRegistry().findReader("church.cpm"), &reader);
    // The whole extension has to match: ".data" begins with the right letters and still finds no
    // reader, while upper and lower case make no difference.
    EXPECT_EQ(mesh::complexMeshReaderRegistry().findReader("valley.data"), nullptr);
}

TEST(CellMeshReader, TwoCellsShareThreeArraysWithOneGroupEach)
{
    cellReader();
    const std::string path = writeTwoCells(cellFolder("two"));
    std::unique_ptr<mesh::ComplexMesh> m(mesh::loadComplexMesh(path));
    ASSERT_NE(m, nullptr);

    // Resources: the three shared arrays, then one texture per cell.
    const auto& resources = m->resources();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < resources.count(); ++i)
        names.push_back(resources.name(i));
    EXPECT_EQ(names, (std::vector<std::string> { "CellVertices", "CellTextureCoordinates", "CellIndices",
                         "CellTexture#0", "CellTexture#1" }));

    const auto positions = elementsOf<Vector3f>(resources.find("CellVertices"));
    // 3 + 4 vertices. Place 3 is the first vertex of cell B and place 6 its last, and the ASSERT
    // guards these accesses.
    ASSERT_EQ(positions.size(), 7u);
    EXPECT_EQ(positions[0], Vector3f(0, 0, 0));
    EXPECT_EQ(positions[3], Vector3f(-5, 2, 1));
    EXPECT_EQ(positions[6], Vector3f(3, 4, 1));
    const auto coordinates = elementsOf<Vector2f>(resources.find("CellTextureCoordinates"));
    ASSERT_EQ(coordinates.size(), 7u);
    EXPECT_EQ(coordinates[4], Vector2f(0.5f, 0));
    // The second cell's indices raised by the first cell's 3 vertices.
    EXPECT_EQ(elementsOf<std::uint32_t>(resources.find("CellIndices")),
        (std::vector<std::uint32_t> { 0, 1, 2, 3, 4, 6, 3, 6, 5 }));

    // The root's box over every position of both cells.
    EXPECT_EQ(m->root().boundingBoxMin, Vector3f(-5, 0, -1));
    EXPECT_EQ(m->root().boundingBoxMax, Vector3f(3, 4, 2));

    // One single-texture group per cell over its run of the indices.
    const auto& groups = m->root().materialGroups();
    ASSERT_EQ(groups.count(), 2u);
    // The base counts indices, not vertices. Cell A happens to have 3 of both, so cell B's run
    // starts at 3 and covers its 6 indices, up to the end of the 9.
    const int base[2] = { 0, 3 }, count[2] = { 3, 6 };
    const QColor colour[2] = { QColor(255, 0, 0), QColor(0, 0, 255) };
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(groups.name(i), "CellMatGroup#" + std::to_string(i));
        const mesh::Shader* shader = groups.item(i)->shader();
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->type(), FourCC("STEX"));
        EXPECT_TRUE(shader->isComplete());
        EXPECT_FALSE(shader->isTransparent());
        EXPECT_EQ(shader->slot("IDXB")->getInt(), base[i]);
        EXPECT_EQ(shader->slot("IDXC")->getInt(), count[i]);
        EXPECT_EQ(shader->slot("PTYP")->getPrimitiveType(), 5u);
        EXPECT_EQ(shader->slot("PCOL")->getVector4(), Vector4f(1, 1, 1, 1));
        EXPECT_EQ(shader->slot("ATRF")->getFloat(), 0.0f);
        EXPECT_EQ(shader->slot("VTXA")->getResource(), resources.find("CellVertices"));
        EXPECT_EQ(shader->slot("TX1A")->getResource(), resources.find("CellTextureCoordinates"));
        EXPECT_EQ(shader->slot("IDXA")->getResource(), resources.find("CellIndices"));
        mesh::Resource* texture = shader->slot("TXM1")->getResource();
        // The same object as in the resource list, so the shader refers to the mesh's texture and
        // holds no second one.
        ASSERT_EQ(texture, resources.find("CellTexture#" + std::to_string(i)));
        // The cell's own picture, copied, repeating.
        auto* map = dynamic_cast<MipMapTextureMapImage*>(texture->instanceAs<TextureMap>());
        ASSERT_NE(map, nullptr);
        ASSERT_NE(map->image(), nullptr);
        EXPECT_EQ(map->image()->width(), 4u);
        const std::uint8_t* px = map->image()->data();
        EXPECT_EQ(QColor(px[0], px[1], px[2]), colour[i]);
    }
}

TEST(CellMeshReader, ARelativeTextureIsLookedUpBesideTheFileThenInTheWorkingFolder)
{
    cellReader();
    const std::string folder = cellFolder("lookup");
    // "a.png" beside the file (red) and in the working folder (green): the
    // one beside wins. "b.png" only in the working folder.
    const std::string path = writeTwoCells(folder);
    // With its neighbour gone, b.png can come only from the working folder. There both pictures
    // are green, so each colour found later names the folder it came from.
    fs::remove(folder + "/b.png");
    const fs::path work = fs::path(cellFolder("lookup-work"));
    writeTexture((work / "a.png").string(), 0, 255, 0);
    writeTexture((work / "b.png").string(), 0, 255, 0);
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process. It is put back right after loading and
    // before the ASSERT, since leaving the test in between would make later tests run in the wrong
    // folder.
    fs::current_path(work);
    std::unique_ptr<mesh::ComplexMesh> m(mesh::loadComplexMesh(path));
    fs::current_path(before);
    ASSERT_NE(m, nullptr);
    const auto pixel = [&](const char* name) {
        auto* map = dynamic_cast<TextureMapImage*>(m->resources().find(name)->instanceAs<TextureMap>());
        const std::uint8_t* px = map->image()->data();
        return QColor(px[0], px[1], px[2]);
    };
    EXPECT_EQ(pixel("CellTexture#0"), QColor(255, 0, 0));
    EXPECT_EQ(pixel("CellTexture#1"), QColor(0, 255, 0));
}

TEST(CellMeshReader, FilesWithoutAnythingToDrawGiveAnEmptyMesh)
{
    mesh::ComplexMeshCHCellReader& reader = cellReader();
    const std::string folder = cellFolder("empty");
    writeTexture(folder + "/a.png", 10, 20, 30);
    CellRecord noVertices;
    noVertices.texture = "a.png";
    CellRecord noIndices = noVertices;
    noIndices.vertices = { { 1, 2, 3 } };
    noIndices.coordinates = { { 0, 0 } };
    // A file without cells, one cell without vertices, and a cell with a vertex but no indices
    // followed by one without vertices.
    const std::vector<std::vector<CellRecord>> files = { {}, { noVertices }, { noIndices, noVertices } };
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(f);
        // The cells come from memory and empty.dat is never written: its path only tells the
        // reader in which folder to look for textures.
        auto stream = memoryOf(meshmaker::cellFileBytes(files[f], Vector3d()));
        mesh::ComplexMesh m;
        EXPECT_TRUE(reader.read(m, stream.get(), folder + "/empty.dat"));
        // Reading succeeds, yet not even a.png becomes a resource, although it exists and two of
        // the files name it.
        EXPECT_EQ(m.resources().count(), 0u);
        EXPECT_EQ(m.root().materialGroups().count(), 0u);
    }
}

TEST(CellMeshReader, BrokenFilesFailWithTheirReasonAndBuildNothing)
{
    mesh::ComplexMeshCHCellReader& reader = cellReader();
    const std::string folder = cellFolder("broken");
    writeTexture(folder + "/a.png", 255, 0, 0);
    writeTexture(folder + "/b.png", 0, 0, 255);
    std::ofstream(folder + "/bad.png") << "not a picture";
    const std::vector<std::uint8_t> good = meshmaker::cellFileBytes(twoCells(), Vector3d());
    // Offsets in the good file: header 32, cell A's name 4 + 5, its index
    // count then 3 indices, its vertex count.
    constexpr std::size_t kIndexCountA = 32 + 4 + 5, kVertexCountA = kIndexCountA + 4 + 12;
    // Changes four bytes in a copy, so good stays whole for the next case. The index count lies at
    // 32 + 4 + 5 = 41 and the vertex count at 41 + 4 + 12 = 57. Neither is a multiple of 4, so the
    // value is copied bytewise and not stored through a pointer.
    const auto patched = [&](std::size_t offset, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    std::vector<CellRecord> badTexture = twoCells();
    badTexture[1].texture = "bad.png";
    std::vector<CellRecord> missingTexture = twoCells();
    missingTexture[1].texture = "missing.png";
    std::vector<CellRecord> folderTexture = twoCells();
    folderTexture[1].texture = ".";
    std::vector<CellRecord> indexBeyond = twoCells();
    // Turns the 3 at place 4 into a 4, one past the last vertex. In the expected message, "Index 4
    // at 4", the first number is the value and the second its place within the cell.
    indexBeyond[1].indices[4] = 4;
    std::vector<std::uint8_t> cutInCoordinates = good;
    // Four bytes are one float, the last half of cell B's final coordinate pair. Cell A stays
    // complete, so the failure is reported for mesh #1.
    cutInCoordinates.resize(good.size() - 4);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        // Pieces that must occur in the log, not whole lines. The space after the number keeps
        // "#1" from also matching "#10".
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        { "a texture that does not decode", meshmaker::cellFileBytes(badTexture, Vector3d()),
            { "Could not load texture \"bad.png\"!", "Reading mesh #1 from \"" + folder + "/c.dat\" failed!" } },
        { "a texture that is not there", meshmaker::cellFileBytes(missingTexture, Vector3d()),
            { "Could not load texture \"missing.png\"!", "Reading mesh #1 " } },
        { "a texture name that is a folder", meshmaker::cellFileBytes(folderTexture, Vector3d()),
            { "Could not load texture \".\"!", "Reading mesh #1 " } },
        { "an index beyond its cell's vertices", meshmaker::cellFileBytes(indexBeyond, Vector3d()),
            { "Index 4 at 4 lies beyond the cell's 4 vertices!", "Reading mesh #1 " } },
        { "2^32 - 1 indices announced", patched(kIndexCountA, 0xFFFFFFFFu), { "Reading mesh #0 " } },
        { "more vertices than the file holds", patched(kVertexCountA, 1000), { "Reading mesh #0 " } },
        { "texture coordinates cut short", cutInCoordinates, { "Reading mesh #1 " } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto stream = memoryOf(c.bytes);
        mesh::ComplexMesh m;
        // Set up before the read, so that the messages of this case, and only these, end up in the
        // text taken below.
        testsupport::CapturedLog log(100);
        EXPECT_FALSE(reader.read(m, stream.get(), folder + "/c.dat"));
        const std::string lines = log.take();
        for (const std::string& message : c.messages)
            EXPECT_NE(lines.find(message), std::string::npos) << lines;
        // In the cases that fail at mesh #1 cell A was already read without an error. Nothing of
        // it may remain, so a caller does not get half a mesh.
        EXPECT_EQ(m.resources().count(), 0u);
        EXPECT_EQ(m.root().materialGroups().count(), 0u);
    }
}

TEST(CellMeshReader, MoreCellsAnnouncedThanHeldThrowsAtTheMissingNameAndLoadLeavesNoMesh)
{
    cellReader();
    const std::string folder = cellFolder("short");
    writeTexture(folder + "/a.png", 255, 0, 0);
    writeTexture(folder + "/b.png", 0, 0, 255);
    const std::string path = folder + "/short.dat";
    // The last argument is the number of cells announced in the header: 3, while only two follow.
    // Both are complete, so the reader gets as far as the third cell's name.
    writeBytes(path, meshmaker::cellFileBytes(twoCells(), Vector3d(), 3));
    mesh::ComplexMesh m;
    // Data missing inside a cell makes the reader return false, but a missing name or header
    // throws, and load() lets the exception through to its caller.
    EXPECT_THROW(m.load(path), streams::StreamException);
    EXPECT_EQ(m.resources().count(), 0u);
    EXPECT_EQ(m.root().materialGroups().count(), 0u);
    // A header cut short throws as well.
    writeBytes(path, std::vector<std::uint8_t>(20, 0));
    // 20 bytes are less than the 32 of the header, so reading ends before the first cell.
    EXPECT_THROW(m.load(path), streams::StreamException);
}

TEST(CellMeshReader, TheMakersFileReadsWithOneGroupPerCell)
{
    cellReader();
    const std::string folder = cellFolder("maker");
    meshmaker::CellFileOptions options;
    options.cellsPerSide = 2;
    options.quadsPerCell = 4;
    options.textureEdge = 16;
    std::string error;
    meshmaker::CellFileResult made;
    ASSERT_TRUE(meshmaker::writeReliefCells(folder + "/relief.dat", options, error, &made)) << error;
    EXPECT_EQ(made.cells, 4u);
    // Four quads along each side need 5 x 5 = 25 vertices, and 16 quads of two triangles give 96
    // indices. With two cells per side there are four such cells.
    EXPECT_EQ(made.vertices, 4u * 25u);
    EXPECT_EQ(made.indices, 4u * 96u);
    std::unique_ptr<mesh::ComplexMesh> m(mesh::loadComplexMesh(folder + "/relief.dat"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->resources().count(), 3u + 4u);
    EXPECT_EQ(m->root().materialGroups().count(), 4u);
    // 1 km square around the origin, the surface 10 m above the relief.
    EXPECT_FLOAT_EQ(m->root().boundingBoxMin.x, -500.0f);
    EXPECT_FLOAT_EQ(m->root().boundingBoxMax.y, 500.0f);
    // 4 x 25 vertices: cells that touch keep their own copies of the border vertices. With shared
    // borders the 9 x 9 grid would have only 81.
    EXPECT_EQ(elementsOf<Vector3f>(m->resources().find("CellVertices")).size(), 100u);
}

} // namespace cellmeshtest
