/*
 * Builds an OpenFlight file as one growing byte buffer and writes it out in a single step. Fields
 * are laid out big-endian in a Body, then record puts opcode and length in front and appends the
 * result to m_bytes; vertex records carry heads of their own and go in through raw. Records land
 * in call order, which is not checked, so the caller gives the header and palettes first and
 * balances push with pop. writeOpenFlight does this for a whole MeshModel.
 */
#include "tools/makemesh/lib/OpenFlightWriter.h"

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace meshmaker {

namespace {

// Field lengths as the reader takes them.
unsigned headerLength(std::int32_t revision)
{
    // These lengths include the record's 4-byte head; the default revision 1570 gets 308.
    return revision >= 1580 ? 324 : revision >= 1560 ? 308 : 300;
}

// Shifts make the bytes big-endian on any host: u16(0x1234) appends 0x12, then 0x34. Wider fields
// are split, high half first, down to u8.
class Body {
public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v)
    {
        u8(std::uint8_t(v >> 8));
        u8(std::uint8_t(v));
    }
    void u32(std::uint32_t v)
    {
        u16(std::uint16_t(v >> 16));
        u16(std::uint16_t(v));
    }
    void f32(float f)
    {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void f64(double d)
    {
        std::uint64_t v;
        std::memcpy(&v, &d, 8);
        u32(std::uint32_t(v >> 32));
        u32(std::uint32_t(v));
    }
    // Fills exactly size bytes: a shorter text is padded with zeros, a longer one is cut, and one
    // that fits exactly has no closing zero.
    void text(const std::string& s, unsigned size)
    {
        for (unsigned i = 0; i < size; ++i)
            u8(i < s.size() ? std::uint8_t(s[i]) : 0);
    }
    void pad(unsigned n) { bytes.insert(bytes.end(), n, 0); }
    std::vector<std::uint8_t> bytes;
};

} // namespace

OpenFlightWriter::OpenFlightWriter(std::int32_t revision)
    : m_revision(revision)
{
}

void OpenFlightWriter::record(std::uint16_t opcode, const std::vector<std::uint8_t>& body)
{
    // The length field has 16 bits and counts the 4-byte head as well, so a body may hold at most
    // 65531 bytes. Throwing here keeps the length from wrapping round.
    if (body.size() + 4 > 0xFFFF)
        throw std::length_error("an OpenFlight record holds at most 65535 bytes");
    Body head;
    head.u16(opcode);
    head.u16(std::uint16_t(body.size() + 4));
    m_bytes.insert(m_bytes.end(), head.bytes.begin(), head.bytes.end());
    m_bytes.insert(m_bytes.end(), body.begin(), body.end());
}

void OpenFlightWriter::raw(const std::vector<std::uint8_t>& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

void OpenFlightWriter::header(unsigned extraBytes)
{
    Body b;
    b.text("db", 8);
    b.u32(std::uint32_t(m_revision));
    // The 16 bytes are the 4-byte head, the 8-byte id and the 4-byte revision. Revision 1570 gets
    // 308 - 16 = 292 bytes of padding.
    b.pad(headerLength(m_revision) - 16 + extraBytes);
    record(1, b.bytes);
}

void OpenFlightWriter::texturePalette(std::int32_t index, const std::string& name, unsigned extraBytes)
{
    Body b;
    // With the 12 bytes that follow and the head, the record takes 216 bytes from revision 14 on
    // and 96 before, plus extraBytes.
    b.text(name, m_revision < 14 ? 80 : 200);
    b.u32(std::uint32_t(index));
    b.u32(0);
    b.u32(0);
    b.pad(extraBytes);
    record(64, b.bytes);
}

std::vector<std::uint32_t> OpenFlightWriter::vertexPalette(const std::vector<Vertex>& vertices)
{
    // The palette record states the length of all vertex records but stands before them, so they
    // are collected here first.
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::uint32_t> offsets;
    // Offsets count from the palette record, which is 8 bytes long itself: a 4-byte head and the
    // 4-byte total. Three vertices of kind 70, at 64 bytes each, get the offsets 8, 72 and 136.
    std::uint32_t at = 8;
    for (const Vertex& v : vertices) {
        Body b;
        b.u16(0); // colour name index
        b.u16(0); // flags
        b.f64(v.x);
        b.f64(v.y);
        b.f64(v.z);
        // The kind decides which optional fields follow, giving records of 40, 56, 64 and 48 bytes
        // for kinds 68 to 71. The normal is fixed at (0, 0, 1).
        if (v.kind == 69 || v.kind == 70) {
            b.f32(0);
            b.f32(0);
            b.f32(1);
        }
        if (v.kind == 70 || v.kind == 71) {
            b.f32(v.u);
            b.f32(v.v);
        }
        b.u32(0xFFFFFFFF); // packed colour
        b.u32(0); // colour index
        if (v.kind == 69 || v.kind == 70)
            b.u32(0); // reserved
        Body head;
        head.u16(std::uint16_t(v.kind));
        head.u16(std::uint16_t(b.bytes.size() + 4));
        head.bytes.insert(head.bytes.end(), b.bytes.begin(), b.bytes.end());
        offsets.push_back(at);
        at += std::uint32_t(head.bytes.size());
        records.push_back(std::move(head.bytes));
    }
    Body palette;
    // By now at is the length of the palette with its vertices, 8 when there are none.
    palette.u32(at);
    record(67, palette.bytes);
    for (const auto& r : records)
        raw(r);
    return offsets;
}

void OpenFlightWriter::group(unsigned extraBytes)
{
    Body b;
    b.text("g1", 8);
    b.u16(0);
    b.u16(0);
    b.u32(0);
    b.pad(extraBytes);
    record(2, b.bytes);
}

void OpenFlightWriter::object(unsigned extraBytes)
{
    Body b;
    b.text("o1", 8);
    b.u32(0);
    b.pad(extraBytes);
    record(4, b.bytes);
}

void OpenFlightWriter::face(std::int16_t texture, std::uint8_t drawType, std::uint8_t billboardTemplate, unsigned extraBytes)
{
    Body b;
    b.text("f1", 8);
    b.u32(0); // IR colour
    b.u16(0); // priority
    b.u8(drawType);
    b.u8(0); // texture white
    b.u16(0);
    b.u16(0);
    b.u8(0);
    b.u8(billboardTemplate);
    b.u16(0xFFFF); // detail texture
    b.u16(std::uint16_t(texture));
    b.u16(0xFFFF); // material
    // The fields above take 28 bytes and the head 4, so 28 bytes of padding bring the record to 60
    // before extraBytes.
    b.pad(60 - 4 - 28 + extraBytes);
    record(5, b.bytes);
}

// Takes offsets as vertexPalette returned them, not vertex numbers. At 4 bytes each, 16382 fit
// before record throws.
void OpenFlightWriter::vertexList(const std::vector<std::uint32_t>& offsets)
{
    Body b;
    for (std::uint32_t offset : offsets)
        b.u32(offset);
    record(72, b.bytes);
}

// Opens a level below the record just written; the records up to the matching pop are its
// children.
void OpenFlightWriter::push()
{
    record(10, {});
}

void OpenFlightWriter::pop()
{
    record(11, {});
}

void OpenFlightWriter::materialPalette()
{
    Body b;
    b.u32(0);
    b.text("stone", 12);
    b.u32(0);
    record(113, b.bytes);
}

void OpenFlightWriter::matrix()
{
    Body b;
    // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix.
    for (int i = 0; i < 16; ++i)
        b.f32(i % 5 == 0 ? 1.0f : 0.0f);
    record(49, b.bytes);
}

bool OpenFlightWriter::save(const std::string& path, std::string& error) const
{
    // If the open fails, the write does nothing and the error state lasts until the check below.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(m_bytes.data()), std::streamsize(m_bytes.size()));
    out.flush();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool writeOpenFlight(const std::string& path, const MeshModel& model, std::string& error, std::int32_t revision)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos)
        stem.resize(dot);
    // Turns exceptions into an error text, such as length_error from record or out_of_range from
    // offsets.at for a bad vertex index. Pictures written before that stay on disk.
    try {
        OpenFlightWriter w(revision);
        w.header();
        for (std::size_t t = 0; t < model.textures.size(); ++t) {
            // The palette holds the name without the folder, while the picture is written with it.
            // File names count from 1 but palette indices from 0, so index 0 is "house_1.png".
            const std::string name = stem + "_" + std::to_string(t + 1) + ".png";
            if (!model.textures[t]) {
                error = "texture " + std::to_string(t + 1) + " has no picture";
                return false;
            }
            ImageBuffer flipped(*model.textures[t]);
            flipped.flipVertical();
            if (!ImageCodec::encodeFile(folder + name, &flipped, ImageCodec::PNG)) {
                error = "cannot write " + folder + name;
                return false;
            }
            w.texturePalette(std::int32_t(t), name);
        }
        w.materialPalette();
        std::vector<OpenFlightWriter::Vertex> vertices;
        // The vertices keep the model's order, so a part's index also finds its offset in the
        // answer of vertexPalette.
        for (const MeshVertex& v : model.vertices)
            vertices.push_back({ 70, v.x, v.y, v.z, v.u, v.v });
        const std::vector<std::uint32_t> offsets = w.vertexPalette(vertices);
        w.group();
        w.push();
        // Levels nest as group, object, face, vertex list, with one push and pop around the
        // children of each. A part without triangles still leaves an object with an empty level.
        for (const MeshPart& part : model.parts) {
            w.object();
            w.push();
            // textureIndex counts from 1 with 0 for none, the palette from 0 with -1 for none: 1
            // becomes 0, and 0 becomes -1, stored as 0xFFFF.
            const std::int16_t texture = part.textureIndex == 0 ? std::int16_t(-1) : std::int16_t(part.textureIndex - 1);
            for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
                w.face(texture);
                w.push();
                // The format's faces run counter-clockwise seen from
                // outside: the model's stored winding backwards.
                w.vertexList({ offsets.at(part.indices[i + 2]), offsets.at(part.indices[i + 1]),
                    offsets.at(part.indices[i]) });
                w.pop();
            }
            w.pop();
        }
        w.pop();
        return w.save(path, error);
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return false;
    }
}

} // namespace meshmaker
