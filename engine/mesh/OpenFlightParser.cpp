/*
 * Turns a big-endian record file into vertices, a texture name table and triangles grouped by
 * object, and those into a SimpleMesh. readRecords loads each record's body, wraps it in a Record
 * and hands it to the handler for its opcode; the handlers pass results on through the members.
 * Order in the file matters: the header's revision sets the texture name size, a face sets the
 * texture of the vertex lists after it, and a vertex list finds only vertices already read. The
 * pop that closes an object's level gathers its triangles into groups. convert comes last and
 * makes one part of each group whose picture loads.
 */
#include "engine/mesh/OpenFlightParser.h"

#include "engine/gl/TextureMap.h"
#include "engine/mesh/ModelTextures.h"
#include "engine/mesh/SimpleMesh.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>

namespace {

struct OpcodeName {
    int opcode;
    const char* name;
};

// Sorted by opcode, for a binary search.
const OpcodeName kOpcodeNames[] = { { 0, "UNKNOWN_OP" }, { 1, "HEADER_OP" }, { 2, "GROUP_OP" }, { 3, "OLD_LOD_OP" },
    { 4, "OBJECT_OP" }, { 5, "FACE_OP" }, { 7, "OLD_ABSOLUTE_VERTEX_OP" }, { 8, "OLD_SHADED_VERTEX_OP" },
    { 9, "OLD_NORMAL_VERTEX_OP" }, { 10, "PUSH_LEVEL_OP" }, { 11, "POP_LEVEL_OP" }, { 14, "DOF_OP" },
    { 19, "PUSH_SUBFACE_OP" }, { 20, "POP_SUBFACE_OP" }, { 21, "PUSH_EXTENSION_OP" }, { 22, "POP_EXTENSION_OP" },
    { 23, "CONTINUATION_OP" }, { 31, "COMMENT_OP" }, { 32, "COLOR_PALETTE_OP" }, { 33, "LONG_ID_OP" },
    { 40, "OLD_TRANSLATE_OP" }, { 41, "OLD_ROTATE_ABOUT_POINT_OP" }, { 42, "OLD_ROTATE_ABOUT_EDGE_OP" },
    { 43, "OLD_SCALE_OP" }, { 44, "OLD_TRANSLATE2_OP" }, { 45, "OLD_NONUNIFORM_SCALE_OP" },
    { 46, "OLD_ROTATE_ABOUT_POINT2_OP" }, { 47, "OLD_ROTATE_SCALE_TO_POINT_OP" }, { 48, "OLD_PUT_TRANSFORM_OP" },
    { 49, "MATRIX_OP" }, { 50, "VECTOR_OP" }, { 51, "OLD_BOUNDING_BOX_OP" }, { 52, "MULTITEXTURE_OP" },
    { 53, "UV_LIST_OP" }, { 55, "BINARY_SEPARATING_PLANE_OP" }, { 60, "REPLICATE_OP" },
    { 61, "INSTANCE_REFERENCE_OP" }, { 62, "INSTANCE_DEFINITION_OP" }, { 63, "EXTERNAL_REFERENCE_OP" },
    { 64, "TEXTURE_PALETTE_OP" }, { 65, "OLD_EYEPOINT_PALETTE_OP" }, { 66, "OLD_MATERIAL_PALETTE_OP" },
    { 67, "VERTEX_PALETTE_OP" }, { 68, "VERTEX_C_OP" }, { 69, "VERTEX_CN_OP" }, { 70, "VERTEX_CNT_OP" },
    { 71, "VERTEX_CT_OP" }, { 72, "VERTEX_LIST_OP" }, { 73, "LOD_OP" }, { 74, "BOUNDING_BOX_OP" },
    { 76, "ROTATE_ABOUT_EDGE_OP" }, { 77, "SCALE_OP" }, { 78, "TRANSLATE_OP" }, { 79, "NONUNIFORM_SCALE_OP" },
    { 80, "ROTATE_ABOUT_POINT_OP" }, { 81, "ROTATE_SCALE_TO_POINT_OP" }, { 82, "PUT_TRANSFORM_OP" },
    { 83, "EYEPOINT_AND_TRACKPLANE_PALETTE_OP" }, { 84, "MESH_OP" }, { 85, "LOCAL_VERTEX_POOL_OP" },
    { 86, "MESH_PRIMITIVE_OP" }, { 87, "ROAD_SEGMENT_OP" }, { 88, "ROAD_ZONE_OP" }, { 89, "MORPH_VERTEX_LIST_OP" },
    { 90, "LINKAGE_PALETTE_OP" }, { 91, "SOUND_OP" }, { 92, "ROAD_PATH_OP" }, { 93, "SOUND_PALETTE_OP" },
    { 94, "GENERAL_MATRIX_OP" }, { 95, "TEXT_OP" }, { 96, "SWITCH_OP" }, { 97, "LINE_STYLE_PALETTE_OP" },
    { 98, "CLIP_REGION_OP" }, { 100, "EXTENSION_OP" }, { 101, "LIGHT_SOURCE_OP" },
    { 102, "LIGHT_SOURCE_PALETTE_OP" }, { 105, "BOUNDING_SPHERE_OP" }, { 106, "BOUNDING_CYLINDER_OP" },
    { 107, "BOUNDING_CONVEX_HULL_OP" }, { 108, "BOUNDING_VOLUME_CENTER_OP" },
    { 109, "BOUNDING_VOLUME_ORIENTATION_OP" }, { 110, "HISTOGRAM_BOUNDING_VOLUME_OP" }, { 111, "LIGHT_POINT_OP" },
    { 112, "TEXTURE_MAPPING_PALETTE_OP" }, { 113, "MATERIAL_PALETTE_OP" }, { 114, "NAME_TABLE_OP" },
    { 115, "CAT_OP" }, { 116, "CAT_DATA_OP" }, { 119, "BOUNDING_HISTOGRAM" }, { 122, "PUSH_ATTRIBUTE_OP" },
    { 123, "POP_ATTRIBUTE_OP" }, { 125, "ADAPTIVE_ATTRIBUTE_OP" }, { 126, "CURVE_NODE_OP" },
    { 127, "ROAD_CONSTRUCTION_OP" }, { 128, "LIGHT_POINT_APPEARANCE_PALETTE_OP" },
    { 129, "LIGHT_POINT_ANIMATION_PALETTE_OP" }, { 130, "INDEXED_LIGHT_POINT_OP" }, { 131, "LIGHT_POINT_SYSTEM_OP" },
    { 132, "INDEXED_STRING_OP" }, { 133, "SHADER_PALETTE_OP" } };

static_assert(sizeof(kOpcodeNames) / sizeof(kOpcodeNames[0]) == 100, "the name table has 100 entries");

} // namespace

// One record's bytes after its header, read field by field. Fields past the
// record's end read as zero; consumed() counts every byte asked for,
// header included, so that a record read short or long shows.
class OpenFlightParser::Record {
public:
    // The record keeps a reference, so the body must have its final size before the record is made
    // and must outlive it.
    explicit Record(std::vector<std::uint8_t>& body)
        : m_body(body)
    {
    }

    std::uint64_t consumed() const { return m_at + 4; }
    // The larger value is kept so that a position already past the end is not pulled back, which
    // would hide an overrun from consumed().
    void skipRest() { m_at = std::max<std::uint64_t>(m_at, m_body.size()); }
    void skip(std::uint64_t bytes) { m_at += bytes; }

    std::uint64_t unsignedValue(unsigned bytes)
    {
        std::uint64_t value = 0;
        // The first byte ends up highest: 0x01 0x2C gives 1 * 256 + 44 = 300. At most 8 bytes fit
        // the result.
        for (unsigned i = 0; i < bytes; ++i)
            value = (value << 8) | byteAt(m_at + i);
        m_at += bytes;
        return value;
    }
    std::uint8_t u8() { return std::uint8_t(unsignedValue(1)); }
    std::uint16_t u16() { return std::uint16_t(unsignedValue(2)); }
    std::int16_t i16() { return std::int16_t(u16()); }
    std::uint32_t u32() { return std::uint32_t(unsignedValue(4)); }
    std::int32_t i32() { return std::int32_t(u32()); }
    float f32()
    {
        const std::uint32_t bits = u32();
        float value;
        // Copying the bits avoids a pointer cast, which would break the aliasing rules; the byte
        // order is already settled by u32().
        std::memcpy(&value, &bits, 4);
        return value;
    }
    double f64()
    {
        const std::uint64_t bits = unsignedValue(8);
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }
    // A fixed-size text field: up to its first zero byte, at most size characters.
    std::string text(unsigned size)
    {
        std::string value;
        for (unsigned i = 0; i < size; ++i) {
            const std::uint8_t c = byteAt(m_at + i);
            if (c == 0)
                break;
            value.push_back(char(c));
        }
        // The whole field is stepped over even when the text ended early, so that the next field
        // is read from its right place.
        m_at += size;
        return value;
    }

private:
    std::uint8_t byteAt(std::uint64_t at) const { return at < m_body.size() ? m_body[std::size_t(at)] : 0; }

    std::vector<std::uint8_t>& m_body;
    std::uint64_t m_at = 0;
};

unsigned OpenFlightParser::headerBytes(std::int32_t revision)
{
    return revision >= 1580 ? 324 : revision >= 1560 ? 308 : 300;
}

unsigned OpenFlightParser::texturePaletteBytes(std::int32_t revision)
{
    // Record header, name, then three 4-byte integers: 96 bytes before revision 14, 216 from it
    // on. readTexturePalette makes the same revision test, so the two must change together.
    return 4 + (revision < 14 ? 80 : 200) + 12;
}

OpenFlightParser::OpenFlightParser()
    : OpenFlightParser(std::cout, std::cerr)
{
}

OpenFlightParser::OpenFlightParser(std::ostream& out, std::ostream& err)
    : m_out(out)
    , m_err(err)
{
}

const char* OpenFlightParser::opcodeName(int opcode)
{
    const auto* end = std::end(kOpcodeNames);
    // The search gives the first entry not below the opcode, so the match still has to be tested:
    // 6 lands on entry 7 and 200 on the end, and both fall back to the first row's name.
    const auto* found = std::lower_bound(
        std::begin(kOpcodeNames), end, opcode, [](const OpcodeName& entry, int op) { return entry.opcode < op; });
    return found != end && found->opcode == opcode ? found->name : kOpcodeNames[0].name;
}

int OpenFlightParser::findVertex(std::uint32_t offset) const
{
    // m_vertices must ascend by offset, which holds for one palette's records read in file order.
    // One side is signed and the other is not, so both are widened to 64 bits; an offset above
    // 2147483647 then matches nothing instead of wrapping.
    const auto found = std::lower_bound(m_vertices.begin(), m_vertices.end(), offset,
        [](const Vertex& v, std::uint32_t o) { return std::int64_t(v.offset) < std::int64_t(o); });
    if (found == m_vertices.end() || std::int64_t(found->offset) != std::int64_t(offset))
        return -1;
    return int(found - m_vertices.begin());
}

void OpenFlightParser::readRecords(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (in)
        readRecords(in);
}

void OpenFlightParser::readRecords(std::istream& in)
{
    // The size is measured by seeking, so a stream that cannot seek yields no records and no
    // message. Positions below count from where the stream stood on entry.
    const std::istream::pos_type begin = in.tellg();
    in.seekg(0, std::ios::end);
    const std::istream::pos_type endOfFile = in.tellg();
    in.seekg(begin);
    if (begin == std::istream::pos_type(-1) || endOfFile == std::istream::pos_type(-1))
        return;
    const std::uint64_t fileSize = std::uint64_t(endOfFile - begin);

    // For each open push this holds the node opcode read last before it; palette and vertex
    // records leave lastNode alone. Object, push, face, push, vertex list, pop, pop stacks 4 and
    // then 5: the first pop removes the 5, the second finds the 4 and closes the object.
    std::vector<int> levels;
    int lastNode = 0;
    std::uint64_t paletteStart = 0, paletteEnd = 0;
    std::uint64_t start = 0;
    std::vector<std::uint8_t> body;
    while (in.good() && start < fileSize) {
        std::uint8_t head[4];
        if (!in.read(reinterpret_cast<char*>(head), 4))
            break;
        const int opcode = (head[0] << 8) | head[1];
        const unsigned length = unsigned((head[2] << 8) | head[3]);
        // Below 4, length - 4 would wrap to a huge body size, and a length of 0 would never move
        // start on.
        if (length < 4) {
            m_err << "error: " << opcodeName(opcode) << " (" << opcode << ") record at byte " << start
                  << " gives the length " << length << ", shorter than its own header; reading stops." << std::endl;
            break;
        }
        if (start + length > fileSize) {
            m_err << "error: " << opcodeName(opcode) << " (" << opcode << ") record at byte " << start << " of "
                  << length << " bytes reaches past the end of the file (" << fileSize
                  << " bytes); reading stops." << std::endl;
            break;
        }
        body.resize(length - 4);
        if (!body.empty() && !in.read(reinterpret_cast<char*>(body.data()), std::streamsize(body.size())))
            break;
        Record record(body);

        switch (opcode) {
        case 1:
            readHeader(record);
            lastNode = opcode;
            break;
        case 2:
            readGroup(record);
            lastNode = opcode;
            break;
        case 4:
            readObject(record);
            lastNode = opcode;
            break;
        case 5:
            readFace(record);
            lastNode = opcode;
            break;
        case 10:
            levels.push_back(lastNode);
            break;
        case 11:
            // The object is finished while its opcode is still on the stack, so this test must
            // come before the pop. A pop record without an open push changes nothing.
            if (!levels.empty() && levels.back() == 4)
                finishObject();
            if (!levels.empty())
                levels.pop_back();
            break;
        case 64:
            readTexturePalette(record);
            break;
        case 113:
            readMaterialPalette(record);
            break;
        case 72:
            readVertexList(record, length);
            break;
        case 67:
            paletteStart = start;
            // The stored length covers the palette record and the vertices after it. A palette at
            // byte 1000 with length 88 ends at 1088: 40-byte vertices at 1008 and 1048 get the
            // offsets 8 and 48, and one at 1088 is refused.
            paletteEnd = start + record.u32();
            break;
        case 68:
        case 69:
        case 70:
        case 71:
            if (start < paletteEnd && start - paletteStart <= std::uint64_t(std::numeric_limits<std::int32_t>::max()))
                readVertex(record, std::int32_t(start - paletteStart), opcode);
            else
                m_err << "Unexpected vertex record!" << std::endl;
            break;
        case 32:
        case 33:
        case 102:
            record.skipRest();
            break;
        default: {
            char line[160];
            std::snprintf(line, sizeof line, "%*s%s (%d bytes)\n", int(2 * levels.size()), "", opcodeName(opcode),
                int(length));
            m_out << line;
            record.skipRest();
            break;
        }
        }

        // No seek is needed to get back in step: the whole body has already been taken from the
        // stream, so the next header follows whatever the handler consumed.
        if (record.consumed() != length && opcode != 1)
            m_err << "warning: out of sync in IO, re-syncing (op was " << opcodeName(opcode) << ").\n"
                  << record.consumed() << " bytes consumed, should be " << length << "." << std::endl;
        start += length;
    }
}

// The 16 bytes subtracted from the size are the record header, the 8-byte text and the revision,
// which has to be read first because the size depends on it.
void OpenFlightParser::readHeader(Record& record)
{
    record.text(8);
    m_formatRevision = record.i32();
    // Edit revision, date, node counters, units, projection, origin and
    // corners, ellipsoid and the later fields: read over.
    record.skip(headerBytes(m_formatRevision) - 16);
}

void OpenFlightParser::readGroup(Record& record)
{
    record.text(8);
    record.i16(); // priority
    record.i16(); // reserved
    record.i32(); // flags
}

void OpenFlightParser::readObject(Record& record)
{
    record.text(8);
    record.i32(); // flags
}

// The fields up to the texture index take 26 bytes, 30 with the record header, so the skip ends at
// 60. An unsupported draw type or billboard flag only warns; the face's triangles are still
// collected.
void OpenFlightParser::readFace(Record& record)
{
    record.text(8);
    record.i32(); // IR colour
    record.i16(); // priority
    const std::uint8_t drawType = record.u8();
    record.u8(); // texture white
    record.u16(); // colour name index
    record.u16(); // alternate colour name index
    record.u8(); // reserved
    const std::uint8_t billboardTemplate = record.u8();
    record.i16(); // detail texture
    // Stays in force until the next face; readVertexList copies it into each triangle it makes.
    m_currentTexture = record.i16();
    // Material, surface and feature codes, IR material, transparency, LOD
    // control, line style, flags, light mode, reserved, packed colour.
    record.skip(FaceBytes - 30);
    if (drawType > 1)
        m_err << "Warning: face with non-solid Draw type present, this is not really supported." << std::endl;
    if (billboardTemplate != 0)
        m_err << "Warning: face with nonzero billboard template flag, this is not properly supported." << std::endl;
}

// Needs the header's revision: until one is read it is 0 and names are taken as 80 characters.
// When an index occurs twice, the later name replaces the earlier one.
void OpenFlightParser::readTexturePalette(Record& record)
{
    const std::string name = record.text(m_formatRevision < 14 ? 80 : 200);
    const std::int32_t index = record.i32();
    record.i32(); // x location
    record.i32(); // y location
    m_texturePalette[index] = name;
}

void OpenFlightParser::readMaterialPalette(Record& record)
{
    record.i32(); // index
    record.text(12);
    record.i32(); // flags
}

// The four kinds differ in the normal (69, 70) and the texture coordinates (70, 71), which stand
// between position and colour. With the record header the reads add up to 40, 56, 64 and 48 bytes
// for 68, 69, 70 and 71. Fields a kind lacks keep their zero defaults.
void OpenFlightParser::readVertex(Record& record, std::int32_t offset, int opcode)
{
    Vertex vertex;
    vertex.offset = offset;
    record.u16(); // colour name index
    record.u16(); // flags
    for (double& p : vertex.position)
        p = record.f64();
    if (opcode == 69 || opcode == 70)
        for (float& n : vertex.normal)
            n = record.f32();
    if (opcode == 70 || opcode == 71) {
        vertex.u = record.f32();
        vertex.v = record.f32();
    }
    for (std::uint8_t& c : vertex.colour)
        c = record.u8();
    record.u32(); // colour index
    if (opcode == 69 || opcode == 70)
        record.skip(4);
    // The vertex's place in this list is the index that triangles and the finished mesh use, so
    // vertices must not be reordered later.
    m_vertices.push_back(vertex);
}

void OpenFlightParser::readVertexList(Record& record, unsigned length)
{
    // Each corner is a 4-byte offset: a length of 20 gives 4 corners and the triangles (0, 1, 2)
    // and (0, 2, 3). Fewer than three corners give none.
    const unsigned count = (length - 4) / 4;
    std::vector<int> found(count);
    for (unsigned i = 0; i < count; ++i) {
        found[i] = findVertex(record.u32());
        if (found[i] < 0)
            m_err << "Unknown vertex referenced!" << std::endl;
    }
    // A fan around the first corner; a triangle with an unknown corner is left out.
    for (unsigned k = 2; k < count; ++k) {
        if (found[0] < 0 || found[k - 1] < 0 || found[k] < 0)
            continue;
        Triangle t;
        t.texture = m_currentTexture;
        t.index[0] = std::uint32_t(found[0]);
        t.index[1] = std::uint32_t(found[k - 1]);
        t.index[2] = std::uint32_t(found[k]);
        m_triangles.push_back(t);
    }
}

void OpenFlightParser::finishObject()
{
    if (m_triangles.empty())
        return;
    // Sorting brings equal textures together so that each gets a single group, and stability keeps
    // the file's order within it. Textures 3, 1, 3 give texture 1 the first 0 and count 1, and
    // texture 3 the first 3 and count 2: first counts indices, count counts triangles.
    std::stable_sort(m_triangles.begin(), m_triangles.end(),
        [](const Triangle& a, const Triangle& b) { return a.texture < b.texture; });
    Object object;
    for (const Triangle& t : m_triangles) {
        if (object.groups.empty() || object.groups.back().texture != t.texture)
            object.groups.push_back({ t.texture, std::uint32_t(object.indices.size()), 0 });
        ++object.groups.back().count;
        object.indices.insert(object.indices.end(), std::begin(t.index), std::end(t.index));
    }
    m_objects.push_back(std::move(object));
    m_triangles.clear();
}

bool OpenFlightParser::convert(SimpleMesh& mesh, const std::string& directory)
{
    // These pointers own the textures while parts and vertices are built, so an exception there
    // deletes them. The mesh is not touched until both lists are complete.
    std::vector<std::unique_ptr<TextureMap>> textures;
    try {
        std::vector<SimpleMesh::Part> parts;
        for (const Object& object : m_objects)
            for (const Group& group : object.groups) {
                const auto named = m_texturePalette.find(group.texture);
                const std::string name = named == m_texturePalette.end() ? std::string() : named->second;
                std::unique_ptr<TextureMap> texture
                    = name.empty() ? nullptr : modeltextures::load(modeltextures::completePath(directory, name));
                // An index without a palette entry, an empty name and a picture that cannot be
                // loaded all end here: the group is dropped and the conversion goes on.
                if (!texture)
                    continue;
                SimpleMesh::Part part;
                // Counts from 1 and is taken before the texture is appended: the first part gets 1
                // while its texture sits at position 0. Dropped groups use up no number.
                part.textureIndex = std::uint32_t(textures.size() + 1);
                part.triangleCount = group.count;
                part.name = name;
                // Counter-clockwise from outside, as the format gives its
                // faces, becomes the native meshes' clockwise winding.
                part.indices.reserve(3 * std::size_t(group.count));
                for (std::uint32_t t = 0; t < group.count; ++t)
                    for (int corner = 2; corner >= 0; --corner)
                        part.indices.push_back(object.indices[group.first + 3 * std::size_t(t) + std::size_t(corner)]);
                parts.push_back(std::move(part));
                textures.push_back(std::move(texture));
            }

        const double big = std::numeric_limits<double>::max();
        double min[3] = { big, big, big }, max[3] = { -big, -big, -big };
        for (const Vertex& v : m_vertices)
            for (int i = 0; i < 3; ++i) {
                min[i] = std::min(min[i], v.position[i]);
                max[i] = std::max(max[i], v.position[i]);
            }
        double centre[3];
        for (int i = 0; i < 3; ++i)
            centre[i] = (min[i] + max[i]) / 2;
        // Every palette vertex is copied in order, so the parts' indices need no renumbering. The
        // centre is subtracted in double before narrowing: near 10000000 a float moves in steps of
        // 1, and 10000000.5 would lose its half.
        std::vector<SimpleMesh::Vertex> vertices;
        vertices.reserve(m_vertices.size());
        for (const Vertex& v : m_vertices)
            vertices.push_back({ float(v.position[0] - centre[0]), float(v.position[1] - centre[1]),
                float(v.position[2] - centre[2]), v.u, v.v });

        mesh.clear();
        mesh.vertices = std::move(vertices);
        mesh.parts = std::move(parts);
        std::vector<TextureMap*> owned;
        for (auto& texture : textures)
            owned.push_back(texture.release());
        mesh.setTextures(std::move(owned));
        mesh.recomputeBoundingBox();
        return true;
    } catch (const std::exception& e) {
        m_out << e.what() << std::endl;
        return false;
    }
}
