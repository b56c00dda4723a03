#pragma once
// OpenFlightParser: the record parser of OpenFlight model files (".flt"),
// for the subset a simple mesh needs: the header, the texture and material
// palettes, the vertex palette with its four vertex kinds, groups, objects,
// faces with their vertex lists (triangle fans) and the push/pop level
// records. Every other record is skipped with a line naming it on standard
// output, indented two spaces per open level. Geometry is taken as it
// stands: transformation, LOD, switch and instancing records are not
// applied, so every level of detail and every switch child is collected.
//
// The file is big-endian; every record starts with its opcode and its
// length (both uint16, the length counting the 4-byte header). Records
// read short or long are reported on standard error and reading goes on at
// the record's end (a header record longer than its fields is usual and
// not reported). A record length below 4, or one that reaches past the end
// of the file, ends the parse with an error line. A vertex list that names
// an offset outside the vertex palette is reported and the triangles that
// use that corner are dropped. Fixed-size text fields end at their first
// zero byte or at their size.
//
// Every object becomes one part per texture of its faces, faces without a
// texture (pattern index -1) are dropped. The mesh's vertices are all
// palette vertices, centred on their box.
//
// Threads: no GL call and no shared state; a parser reads one file.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class SimpleMesh;

class OpenFlightParser {
public:
    struct Vertex {
        // Byte offset of the vertex record from the start of the palette record.
        std::int32_t offset = 0;
        double position[3] = { 0, 0, 0 };
        std::uint8_t colour[4] = { 0, 0, 0, 0 };
        float normal[3] = { 0, 0, 0 };
        float u = 0, v = 0;
    };
    struct Triangle {
        std::int32_t texture = -1;
        std::uint32_t index[3] = { 0, 0, 0 };
    };
    struct Group {
        std::int32_t texture = -1;
        // Position of the group's first index in the object's index list.
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    struct Object {
        std::vector<std::uint32_t> indices;
        std::vector<Group> groups;
    };

    // The bytes each record kind's fields take; a record of another length
    // is read short or long.
    enum RecordBytes : unsigned {
        GroupBytes = 20,
        ObjectBytes = 16,
        FaceBytes = 60,
        VertexPaletteBytes = 8,
        MaterialPaletteBytes = 24,
        VertexCBytes = 40,
        VertexCNBytes = 56,
        VertexCNTBytes = 64,
        VertexCTBytes = 48,
    };
    // Header fields by format revision (the later fields from 1560 and 1580 on).
    static unsigned headerBytes(std::int32_t revision);
    // Texture palette entries: a 200-character name from revision 14 on,
    // 80 before, then pattern index and x and y location.
    static unsigned texturePaletteBytes(std::int32_t revision);

    // Messages go to the given streams (standard output and error by default).
    OpenFlightParser();
    OpenFlightParser(std::ostream& out, std::ostream& err);

    // Parses the whole file; a file that cannot be opened yields no records.
    void readRecords(const std::string& fileName);
    void readRecords(std::istream& in);
    std::size_t objectCount() const { return m_objects.size(); }
    // Builds the mesh from the objects; textures are looked for in the
    // folder (ending in "/", or empty). False on any failure, the textures
    // made so far deleted.
    bool convert(SimpleMesh& mesh, const std::string& directory);

    // The opcode's name for messages; "UNKNOWN_OP" for one not in the table.
    static const char* opcodeName(int opcode);
    // Index into vertices() of the vertex at the palette offset, or -1.
    int findVertex(std::uint32_t offset) const;

    std::int32_t formatRevision() const { return m_formatRevision; }
    const std::vector<Vertex>& vertices() const { return m_vertices; }
    const std::map<std::int32_t, std::string>& texturePalette() const { return m_texturePalette; }
    const std::vector<Object>& objects() const { return m_objects; }

private:
    class Record;

    void readHeader(Record& record);
    void readGroup(Record& record);
    void readObject(Record& record);
    void readFace(Record& record);
    void readTexturePalette(Record& record);
    void readMaterialPalette(Record& record);
    void readVertex(Record& record, std::int32_t offset, int opcode);
    void readVertexList(Record& record, unsigned length);
    void finishObject();

    std::ostream& m_out;
    std::ostream& m_err;
    std::int32_t m_formatRevision = 0;
    std::vector<Vertex> m_vertices;
    std::vector<Triangle> m_triangles;
    std::map<std::int32_t, std::string> m_texturePalette;
    std::vector<Object> m_objects;
    // No face yet: vertex lists have no texture.
    std::int32_t m_currentTexture = -1;
};
