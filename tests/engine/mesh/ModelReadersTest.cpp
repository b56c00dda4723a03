// The readers of pictures and general model files: billboards from PNG and
// JPEG pictures (the choice by extension, power-of-two sizes, the darkening
// by alpha, the fixed crossed quads) and models read through the import
// library, checked against the library's own command-line report ("assimp
// info") and against the mesh maker's conversion of the same files read by
// the native reader.
#include "engine/mesh/SimpleMesh.h"
#include "engine/mesh/SimpleMeshAssimpReader.h"
#include "engine/mesh/SimpleMeshBillboardReader.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/PixelStorage.h"
#include "engine/gl/TextureMapImage.h"
#include "tests/engine/CapturedLog.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/ModelConverter.h"
#include "tools/makemesh/lib/ModelExporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <tuple>

namespace {

// Each pixel gets the same four bytes, in the order PIXEL_I8888 stores them, so a test can look at
// one pixel and know the whole picture, even after scaling.
ImageBuffer picture(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba)
{
    ImageBuffer image(width, height, PIXEL_I8888);
    // The cast comes before the multiplication, so the pixel count is worked out as std::size_t
    // and not in 32 bits.
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        std::copy(rgba.begin(), rgba.end(), image.data() + 4 * i);
    return image;
}

// The index counts from 0 into mesh.textures, while a part's textureIndex counts from 1 and keeps
// 0 for "no texture". A bad index or a texture without a picture throws, which gtest reports as a
// failure of the running test. The mesh must stay loaded while the result is in use.
const ImageBuffer& textureImage(const SimpleMesh& mesh, std::size_t index = 0)
{
    auto* texture = dynamic_cast<TextureMapImage*>(mesh.textures.at(index).get());
    if (!texture || !texture->image())
        throw std::runtime_error("no texture picture");
    return *texture->image();
}

// Error output is merged into the result and the exit status is dropped, so a command that fails
// shows itself only by its text. If the pipe cannot be opened the result is empty. The caller has
// to search the text for what it expects.
std::string assimpCommandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

TEST(BillboardReader, TakesJpgAndPngInAnyCaseOnly)
{
    SimpleMeshBillboardReader reader;
    // Only names are judged here; none of these files exists. What counts is the text after the
    // last dot, whatever it holds: "fir.png.txt" gives "txt" and "dir.png/fir" gives "png/fir", so
    // neither is taken.
    const std::pair<const char*, bool> cases[] = {
        { "tree.Png", true },
        { "a/b/fir.jpg", true },
        { "FIR.JPG", true },
        { "fir.jpeg", false },
        { "fir.png.txt", false },
        { "fir.gif", false },
        { "png", true }, // the whole name counts when it has no dot
        { "dir.png/fir", false },
    };
    for (const auto& [name, taken] : cases)
        EXPECT_EQ(reader.canRead(name), taken) << name;
    EXPECT_EQ(reader.fourCC(), FourCC("BILL"));
    EXPECT_EQ(reader.providerName(), "SimpleMesh billboard reader");

    SimpleMesh::registerReaders();
    // The cast gives null both when no reader was found and when another kind was found, so one
    // check covers both.
    EXPECT_TRUE(dynamic_cast<SimpleMeshBillboardReader*>(SimpleMesh::findReader("tree.Png")));
    EXPECT_EQ(SimpleMesh::findReader("tree.jpeg"), nullptr);
}

TEST(BillboardReader, DarkensColoursByAlpha)
{
    struct Case {
        std::array<std::uint8_t, 4> in, out;
    };
    // The alpha's distance from 255 is subtracted from each colour and the result stops at 0. With
    // alpha 128 the distance is 127: 200 becomes 73, while 100 and 50 would fall below zero and
    // become 0. Alpha 255 subtracts nothing, alpha 0 blackens everything, and alpha 1 leaves 255 -
    // 254 = 1. Alpha itself is kept.
    const Case cases[] = {
        { { 200, 100, 50, 128 }, { 73, 0, 0, 128 } },
        { { 10, 20, 30, 255 }, { 10, 20, 30, 255 } },
        { { 90, 200, 255, 0 }, { 0, 0, 0, 0 } },
        { { 255, 255, 255, 1 }, { 1, 1, 1, 1 } },
    };
    for (const Case& c : cases) {
        const std::unique_ptr<ImageBuffer> out = SimpleMeshBillboardReader::darkenByAlpha(picture(1, 1, c.in));
        ASSERT_TRUE(out);
        // Comparing all four bytes as vectors makes a failure print the whole pixel.
        EXPECT_EQ(std::vector<std::uint8_t>(out->data(), out->data() + 4),
            std::vector<std::uint8_t>(c.out.begin(), c.out.end()))
            << int(c.in[0]) << " " << int(c.in[3]);
    }
}

TEST(BillboardReader, BuildsTheCrossedQuadsWithAPowerOfTwoTexture)
{
    TempDir temp;
    struct Size {
        std::uint32_t width, height, textureWidth, textureHeight;
    };
    // Each side is rounded up by itself to the next power of two: 100 to 128, 60 to 64, 3 to 4,
    // 130 to 256. Sides that already are powers of two, 1 included, stay as they are.
    const Size sizes[] = { { 100, 60, 128, 64 }, { 64, 64, 64, 64 }, { 1, 1, 1, 1 }, { 3, 130, 4, 256 } };
    for (const Size& size : sizes) {
        // The widths differ from case to case, so no file overwrites another, and tree64.png is
        // still there for the check after the loop.
        const std::string file = temp.file("tree" + std::to_string(size.width) + ".png");
        const ImageBuffer image = picture(size.width, size.height, { 200, 100, 50, 128 });
        ASSERT_TRUE(ImageCodec::encodeFile(file, &image, ImageCodec::PNG));
        SimpleMesh mesh;
        ASSERT_TRUE(mesh.loadFromFile(file)) << file;
        const ImageBuffer& texture = textureImage(mesh);
        EXPECT_EQ(texture.width(), size.textureWidth) << size.width;
        EXPECT_EQ(texture.height(), size.textureHeight) << size.height;
        EXPECT_EQ(texture.pixelType(), PIXEL_I8888);
        // A uniform picture stays uniform when scaled: darkened throughout.
        EXPECT_EQ(texture.data()[0], 73);
        EXPECT_EQ(texture.data()[1], 0);
        EXPECT_EQ(texture.data()[3], 128);

        ASSERT_EQ(mesh.parts.size(), 1u);
        const SimpleMesh::Part& part = mesh.parts[0];
        // Two quads of two triangles, each stored once per side: 2 * 2 * 2 = 8.
        EXPECT_EQ(part.triangleCount, 8u);
        // Counted from 1, so this is mesh.textures[0].
        EXPECT_EQ(part.textureIndex, 1u);
        EXPECT_TRUE(part.transparent);
        EXPECT_EQ(part.name, file);
        // The box is the same for each size: the picture's proportions do not change the quads, so
        // 3 x 130 is stretched over the same area as 64 x 64.
        EXPECT_EQ(mesh.boundingBoxMin(), Vector3f(-1, -1, 0));
        EXPECT_EQ(mesh.boundingBoxMax(), Vector3f(1, 1, 1));
    }

    SimpleMesh mesh;
    ASSERT_TRUE(mesh.loadFromFile(temp.file("tree64.png")));
    // Vertices 0 to 3 span the plane y = 0 and 4 to 7 the plane x = 0, crossing on the z axis. The
    // texture's v runs against z: 1 at the foot (z = 0) and 0 at the top (z = 1).
    const SimpleMesh::Vertex expected[8] = {
        { -1, 0, 0, 0, 1 },
        { 1, 0, 0, 1, 1 },
        { -1, 0, 1, 0, 0 },
        { 1, 0, 1, 1, 0 },
        { 0, -1, 0, 0, 1 },
        { 0, 1, 0, 1, 1 },
        { 0, -1, 1, 0, 0 },
        { 0, 1, 1, 1, 0 },
    };
    ASSERT_EQ(mesh.vertices.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const SimpleMesh::Vertex& v = mesh.vertices[std::size_t(i)];
        EXPECT_EQ(std::make_tuple(v.x, v.y, v.z, v.u, v.v),
            std::make_tuple(expected[i].x, expected[i].y, expected[i].z, expected[i].u, expected[i].v))
            << i;
    }
    // Each quad lists its two triangles and then the same two with their corners reversed: 0, 1, 3
    // returns as 3, 1, 0. The quads therefore show from both sides even when back faces are
    // culled. The second quad repeats the pattern with 4 added to each index.
    const std::vector<std::uint32_t> indices
        = { 0, 1, 3, 0, 3, 2, 3, 1, 0, 2, 3, 0, 4, 5, 7, 4, 7, 6, 7, 5, 4, 6, 7, 4 };
    EXPECT_EQ(mesh.parts[0].indices, indices);
}

TEST(BillboardReader, APictureWithoutAlphaIsOpaque)
{
    TempDir temp;
    // JPEG stores no alpha, so the source has three bytes a pixel. Sides of 16 are powers of two
    // already and need no scaling.
    ImageBuffer rgb(16, 16, PIXEL_I888);
    std::fill(rgb.data(), rgb.data() + rgb.byteCount(), std::uint8_t(120));
    ASSERT_TRUE(ImageCodec::encodeFile(temp.file("bush.jpg"), &rgb, ImageCodec::JPEG));
    SimpleMesh mesh;
    ASSERT_TRUE(mesh.loadFromFile(temp.file("bush.jpg")));
    const ImageBuffer& texture = textureImage(mesh);
    // The missing alpha is filled in as 255, which also means that darkening takes nothing from
    // the colours.
    EXPECT_EQ(texture.data()[3], 255);
    // JPEG is lossy, so the grey value may come back slightly changed.
    EXPECT_NEAR(texture.data()[0], 120, 3);
}

TEST(BillboardReader, RefusesWhatItCannotDecode)
{
    TempDir temp;
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the mesh is loaded from it.
    std::ofstream(temp.file("broken.png")) << "not a picture";
    // Has to exist before the load, or the message checked below would not be caught.
    enginetest::CapturedLog log;
    SimpleMesh mesh;
    EXPECT_FALSE(mesh.loadFromFile(temp.file("broken.png")));
    EXPECT_TRUE(mesh.parts.empty());
    EXPECT_TRUE(mesh.textures.empty());
    SimpleMeshBillboardReader reader;
    // Called directly, past the choice of a reader: a null second argument with an empty name has
    // to be refused as well.
    EXPECT_FALSE(reader.read(mesh, nullptr, ""));
    EXPECT_NE(log.take().find("Couldn't load image '" + temp.file("broken.png") + "', not creating billboard mesh!"),
        std::string::npos);
    EXPECT_EQ(SimpleMesh::load(temp.file("missing.png")), nullptr);
}

// ---- general models ----

// Two objects: a textured quad (material "bark" with a texture) and an
// untextured triangle without texture coordinates.
const char* twoMeshObj = R"(mtllib two.mtl
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 5 5 5
v 6 5 5
v 5 6 7
vt 0 0
vt 1 0
vt 1 1
vt 0 1
o quad
usemtl bark
f 1/1 2/2 3/3 4/4
o spike
usemtl plain
f 5 6 7
)";

// The OBJ text refers to this as two.mtl, and the map line names bark.png without a folder, so a
// test has to write all three files side by side under these names.
const char* twoMeshMtl = R"(newmtl bark
Kd 1 1 1
map_Kd bark.png
newmtl plain
Kd 0.5 0.5 0.5
)";

TEST(AssimpReader, OneMeshPerPartTexturedWhereTheMaterialSaysSo)
{
    TempDir temp;
    std::ofstream(temp.file("two.obj")) << twoMeshObj;
    std::ofstream(temp.file("two.mtl")) << twoMeshMtl;
    const ImageBuffer bark = picture(4, 2, { 90, 60, 30, 255 });
    ASSERT_TRUE(ImageCodec::encodeFile(temp.file("bark.png"), &bark, ImageCodec::PNG));

    SimpleMesh mesh;
    ASSERT_TRUE(mesh.loadFromFile(temp.file("two.obj")));
    ASSERT_EQ(mesh.parts.size(), 2u);
    ASSERT_EQ(mesh.textures.size(), 1u);
    EXPECT_EQ(mesh.parts[0].textureIndex, 1u);
    EXPECT_EQ(mesh.parts[0].name, "bark.png");
    // The OBJ file has a single face with four corners here; it arrives split into two triangles.
    EXPECT_EQ(mesh.parts[0].triangleCount, 2u);
    EXPECT_EQ(mesh.parts[1].textureIndex, 0u);
    EXPECT_EQ(mesh.parts[1].name, "");
    EXPECT_EQ(mesh.parts[1].triangleCount, 1u);
    for (const SimpleMesh::Part& part : mesh.parts) {
        // This holds for the spike too, although its material has Kd 0.5: the material's diffuse
        // colour does not reach the part.
        EXPECT_EQ(part.colour[0], 1.0f);
        EXPECT_FALSE(part.transparent);
        EXPECT_EQ(part.indices.size(), 3u * part.triangleCount);
        // All parts index one shared vertex list, so the limit is the mesh's vertex count, not the
        // part's.
        for (std::uint32_t index : part.indices)
            EXPECT_LT(index, mesh.vertices.size());
    }
    // The texture is the picture without alpha, bottom row first.
    const ImageBuffer& texture = textureImage(mesh);
    // The PNG was written with four bytes a pixel; the alpha has been dropped on the way.
    EXPECT_EQ(texture.pixelType(), PIXEL_I888);
    EXPECT_EQ(texture.width(), 4u);
    EXPECT_EQ(texture.data()[0], 90);

    // The spike has no texture coordinates: (0, 0) at each of its corners.
    for (std::uint32_t index : mesh.parts[1].indices) {
        EXPECT_EQ(mesh.vertices[index].u, 0.0f);
        EXPECT_EQ(mesh.vertices[index].v, 0.0f);
        // Shows that the second part's indices were moved past the first part's vertices. Left
        // unshifted, they would reach the quad's corners, whose x is 0 or 1.
        EXPECT_GE(mesh.vertices[index].x, 5.0f);
    }
    // Not recentred: the box is the file's.
    EXPECT_EQ(mesh.boundingBoxMin(), Vector3f(0, 0, 0));
    EXPECT_EQ(mesh.boundingBoxMax(), Vector3f(6, 6, 7));

    // Without the picture the part stays untextured and white.
    std::remove(temp.file("bark.png").c_str());
    // Loading again into the same mesh must replace its contents: the texture of the first load
    // may not linger in the list.
    ASSERT_TRUE(mesh.loadFromFile(temp.file("two.obj")));
    EXPECT_TRUE(mesh.textures.empty());
    EXPECT_EQ(mesh.parts[0].textureIndex, 0u);
    EXPECT_EQ(mesh.parts[0].name, "");
}

TEST(AssimpReader, ChoosesByTheTextAfterTheLastDot)
{
    SimpleMeshAssimpReader reader;
    // The native, billboard and OpenFlight extensions are left alone. Unlike the billboard reader,
    // which takes a bare "png", this one refuses a name without a dot, even "obj".
    const std::pair<const char*, bool> cases[] = {
        { "a.mesh.xml", true }, // through "xml"
        { "house.OBJ", true },
        { "house.3DS", true },
        { "scan.ply", true },
        { "part.stl", true },
        { "house.mesh", false },
        { "tree.png", false },
        { "model.flt", false },
        { "obj", false },
    };
    for (const auto& [name, taken] : cases)
        EXPECT_EQ(reader.canRead(name), taken) << name;
    EXPECT_EQ(reader.fourCC(), FourCC());
    EXPECT_EQ(reader.providerName(), "");
    // The exact value is pinned, so any change to the import steps has to be repeated here.
    EXPECT_EQ(SimpleMeshAssimpReader::importFlags(), 0x10Au);

    SimpleMesh::registerReaders();
    // Counted after the first call: registering again must not add the readers a second time.
    const std::size_t count = SimpleMesh::readers().size();
    SimpleMesh::registerReaders();
    EXPECT_EQ(SimpleMesh::readers().size(), count);
    EXPECT_TRUE(dynamic_cast<SimpleMeshAssimpReader*>(SimpleMesh::findReader("a.mesh.xml")));
    EXPECT_TRUE(dynamic_cast<SimpleMeshDefaultReader*>(SimpleMesh::findReader("a.mesh")));
}

TEST(AssimpReader, RefusesFilesWithoutTriangles)
{
    TempDir temp;
    struct Case {
        const char* name;
        const char* text;
    };
    // One bad element is enough to refuse a whole file: mixed.obj holds a proper triangle but also
    // a line. The PLY headers promise more than follows: many.ply announces 100 floats, 400 bytes,
    // and has none, and cut.ply announces two faces and has one.
    const Case cases[] = {
        { "lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3\n" },
        { "mixed.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nl 1 2\n" },
        { "empty.obj", "" },
        // Counts far beyond the file and a header without its end (the
        // library itself would work on them for minutes), an element
        // without properties.
        { "huge.ply", "ply\nformat ascii 1.0\nelement vertex 99999999999\nproperty float x\nend_header\n1 2\n" },
        { "many.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 100\nproperty float x\nend_header\n" },
        { "headless.ply", "ply\nformat ascii 1.0\ncomment" },
        { "cut.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                     "element face 2\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n" },
        { "hollow.ply", "ply\nformat ascii 1.0\nelement vertex 10\nelement face 1\nproperty list uchar int i\nend_header\n" },
        // A type the format does not have: the data's layout is unknown (the
        // library would guess and make room for gigabytes).
        { "oddtype.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty flaot x\nproperty float y\nproperty float z\n"
                         "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n" },
        { "oddcount.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                          "element face 1\nproperty list byte int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n" },
        { "cut.stl", "binary header, but nothing after it" },
    };
    enginetest::CapturedLog log;
    for (const Case& c : cases) {
        std::ofstream(temp.file(c.name)) << c.text;
        SimpleMesh mesh;
        EXPECT_FALSE(mesh.loadFromFile(temp.file(c.name))) << c.name;
        EXPECT_TRUE(mesh.parts.empty()) << c.name;
    }
    EXPECT_FALSE(SimpleMesh::load(temp.file("missing.obj")));
    // Empties the captured log; the wording of these refusals is not checked, only that each load
    // fails and leaves no parts.
    log.take();
}

// A triangle as its corners (position, texture coordinates), in stored order.
using Corner = std::array<float, 5>;
using Triangle = std::array<Corner, 3>;

// Replaces indices by the corner values they stand for and sorts the triangles, so two meshes
// compare equal even if they number their vertices, order their triangles or divide their parts
// differently. The corner order inside a triangle is kept: the same triangle started at another
// corner, or wound the other way, counts as different.
std::vector<Triangle> trianglesOf(const SimpleMesh& mesh)
{
    std::vector<Triangle> out;
    // The inner loop's test i + 2 < size skips an incomplete last triple and, unlike size - 2,
    // cannot wrap around for an empty part.
    for (const SimpleMesh::Part& part : mesh.parts)
        for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
            Triangle t;
            for (int c = 0; c < 3; ++c) {
                const SimpleMesh::Vertex& v = mesh.vertices.at(part.indices[i + std::size_t(c)]);
                t[std::size_t(c)] = { v.x, v.y, v.z, v.u, v.v };
            }
            out.push_back(t);
        }
    std::sort(out.begin(), out.end());
    return out;
}

std::uint32_t texturedTriangles(const SimpleMesh& mesh)
{
    std::uint32_t n = 0;
    for (const SimpleMesh::Part& part : mesh.parts)
        n += part.textureIndex != 0 ? part.triangleCount : 0;
    return n;
}

TEST(AssimpReader, ReadsTheMakersModelFilesAsTheMakerConvertsThem)
{
    TempDir temp;
    std::string error;
    // Has to come first: the loops below expect a file named after each demo model in each export
    // format.
    ASSERT_TRUE(meshmaker::writeDemoSources(temp.path(), error)) << error;
    for (const meshmaker::DemoModel& demo : meshmaker::demoModels())
        for (const std::string& format : meshmaker::exportFormats()) {
            const std::string file = temp.file(demo.name + "." + format);
            SimpleMesh mesh;
            ASSERT_TRUE(mesh.loadFromFile(file)) << file;

            // Needs the assimp command on the search path. Without it the text has no "Faces:"
            // line, and the assertion below stops the test and prints what the shell said.
            const std::string info = assimpCommandOutput("assimp info " + file);
            std::smatch faces;
            ASSERT_TRUE(std::regex_search(info, faces, std::regex("Faces:\\s+(\\d+)"))) << info;
            EXPECT_EQ(mesh.triangleCount(), std::stoul(faces[1])) << file;
            // A second, independent count, taken from the demo model in memory and not from the
            // file.
            EXPECT_EQ(mesh.triangleCount(), demo.model.triangleCount()) << file;

            meshmaker::MeshModel converted;
            ASSERT_TRUE(meshmaker::convertModel(file, converted, error)) << error;
            // The same file is overwritten in each round, so it must be loaded again before the
            // next model is converted.
            ASSERT_TRUE(meshmaker::writeMesh(temp.file("converted.mesh"), converted, error)) << error;
            SimpleMesh native;
            ASSERT_TRUE(native.loadFromFile(temp.file("converted.mesh"))) << file;
            // Floats are compared exactly, without a tolerance, so both routes must deliver
            // identical positions and texture coordinates.
            EXPECT_TRUE(trianglesOf(mesh) == trianglesOf(native)) << file;
            // The triangle lists carry no texture, so a part that lost its texture would go
            // unnoticed without this count.
            EXPECT_EQ(texturedTriangles(mesh), texturedTriangles(native)) << file;
        }
}

} // namespace
