#pragma once
// ShaderInstancingMesh: draws a simple mesh's parts for many placements with
// few draw calls. The mesh's geometry is repeated `copies` times in one
// indexed mesh with 16-bit indices; every vertex carries its copy number k in
// the first byte of its secondary colour, and an ARB vertex program places
// copy k by the three matrix rows it finds in its local parameters 3k to
// 3k + 2. A draw of n placements loads the rows of up to `copies` placements
// at a time and draws that many copies of the part with one call.
//
// The program is shared by all objects (built when the first one is made,
// deleted with the last). Its size N, the placements one program holds, is
// min((GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB - 5) / 3, 256); the copies of a
// mesh are min(N, 65536 / vertices, 65535 / triangles), so that a batch stays
// within 16-bit indices.
//
// Where the driver offers no ARB vertex programs or rejects the program, the
// log says why (once per program build) and every placement is drawn on its
// own under its matrix. A mesh without vertices or triangles draws nothing;
// one of more than 65536 vertices or 65535 triangles, or with an index
// beyond its vertices, is refused with a log line and draws nothing.
//
// A draw leaves the GL state as it found it (colour, enables, blending and
// alpha test, texture unit and bindings, matrix mode, the bound vertex
// program).
//
// Threads: GUI/GL thread with a current context; the source mesh outlives
// the object and keeps its vertices and parts while the object lives.

#include "foundation/Matrix.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SimpleMesh;
class IndexedMesh;

// The blend state of a part that may be transparent (the instanced meshes
// of the render stage set it the same way): transparent, blending of
// pre-multiplied alpha and the alpha test that drops fragments under 0.5;
// opaque, neither. GL thread only.
void setTransparentDrawing(bool transparent);

class ShaderInstancingMesh {
public:
    // Where the indices of a part's first copy start, and how many there are.
    struct PartRange {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };

    explicit ShaderInstancingMesh(SimpleMesh* source);
    virtual ~ShaderInstancingMesh();
    ShaderInstancingMesh(const ShaderInstancingMesh&) = delete;
    ShaderInstancingMesh& operator=(const ShaderInstancingMesh&) = delete;

    // Draws part `part` once per placement (null placements draw nothing).
    virtual void draw(unsigned part, const Matrix4f* const* transforms, unsigned count);

    unsigned copies() const { return m_copies; }
    const std::vector<PartRange>& partRanges() const { return m_partRanges; }
    const IndexedMesh* geometry() const;
    // The draw calls the last draw made.
    unsigned lastDrawCalls() const { return m_lastDrawCalls; }

    // ---- the shared program ----
    // The GL program name (0 without a usable program).
    static unsigned program();
    // N (0 while no object lives or without a usable program).
    static unsigned transformsPerProgram();
    static unsigned liveCount();

    // N for a driver's number of local parameters.
    static unsigned transformsFor(int maxLocalParameters);
    // The copies of a mesh per batch; 0 for a mesh that cannot be instanced
    // (no vertices, no triangles, or too many of either for 16-bit indices).
    static unsigned batchSize(unsigned transformsPerProgram, std::uint64_t vertexCount, std::uint64_t triangleCount);
    // The program text for N placements.
    static std::string programText(unsigned transformsPerProgram);
    // For tests: the text the next program build loads instead of the
    // program's own ("$<N_XFORM>" and "$<N_XFORM_MINUS_1>" replaced as
    // there); the empty text restores the own. Answers the previous one.
    static std::string replaceProgramText(const std::string& text);

private:
    bool buildGeometry();
    void drawBatches(const PartRange& range, const Matrix4f* const* transforms, unsigned count);
    void drawSingly(const PartRange& range, const Matrix4f* const* transforms, unsigned count);

    SimpleMesh* m_source;
    std::unique_ptr<IndexedMesh> m_geometry;
    unsigned m_copies = 0;
    std::vector<PartRange> m_partRanges;
    unsigned m_lastDrawCalls = 0;
};
