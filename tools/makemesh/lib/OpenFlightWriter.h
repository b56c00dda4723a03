#pragma once
// Writes OpenFlight model files (".flt", big-endian records) for the
// viewer's OpenFlight reader: the header of a chosen format revision, the
// texture palette, the vertex palette with its four vertex kinds, groups,
// objects, faces, vertex lists, push and pop, and any other record as
// filler. Records take the lengths the reader's fields have; extra bytes
// make a record longer than that on purpose.
//
//   meshmaker::OpenFlightWriter w(1570);
//   w.header();
//   w.texturePalette(0, "bark.png");
//   auto offsets = w.vertexPalette({ { 70, 0, 0, 0, 0, 0 }, ... });
//   w.group(); w.push(); w.object(); w.push();
//   w.face(0); w.push(); w.vertexList({ offsets[0], offsets[1], offsets[2] }); w.pop();
//   w.pop(); w.pop();
//   w.save("model.flt", error);

#include "tools/makemesh/lib/MeshModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace meshmaker {

class OpenFlightWriter {
public:
    struct Vertex {
        int kind = 70; // 68 colour, 69 colour and normal, 70 colour, normal and uv, 71 colour and uv
        double x = 0, y = 0, z = 0;
        float u = 0, v = 0;
    };

    explicit OpenFlightWriter(std::int32_t revision = 1570);

    void header(unsigned extraBytes = 0);
    // Names of 200 characters from revision 14 on, of 80 before.
    void texturePalette(std::int32_t index, const std::string& name, unsigned extraBytes = 0);
    // The palette record and its vertex records; answers each vertex's
    // offset from the start of the palette record.
    std::vector<std::uint32_t> vertexPalette(const std::vector<Vertex>& vertices);
    void group(unsigned extraBytes = 0);
    void object(unsigned extraBytes = 0);
    void face(std::int16_t texture, std::uint8_t drawType = 0, std::uint8_t billboardTemplate = 0,
        unsigned extraBytes = 0);
    void vertexList(const std::vector<std::uint32_t>& offsets);
    void push();
    void pop();
    void materialPalette();
    // A transformation matrix record (16 floats, the identity).
    void matrix();
    // Any record: opcode, then the body as given (the length is the body's plus 4).
    void record(std::uint16_t opcode, const std::vector<std::uint8_t>& body);
    // Bytes as they are, for records with a wrong length.
    void raw(const std::vector<std::uint8_t>& bytes);

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    bool save(const std::string& path, std::string& error) const;

private:
    std::int32_t m_revision;
    std::vector<std::uint8_t> m_bytes;
};

// The model as an OpenFlight file: one object per part, one face per
// triangle (the part's texture, or none), every vertex with colour, normal
// and texture coordinates; the textures as "<name>_N.png" beside it (rows
// stored bottom first, as the reader expects). Untextured parts are
// written, but the reader shows only textured faces.
bool writeOpenFlight(const std::string& path, const MeshModel& model, std::string& error, std::int32_t revision = 1570);

} // namespace meshmaker
