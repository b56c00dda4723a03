/*
 * Turns one mesh into a block of numbered copies and draws many placements of a part in batches of
 * those copies. The constructor builds the vertex program shared by all objects if none is alive,
 * then sizes and fills the replicated geometry, so the program must be settled before the
 * geometry. draw() saves GL state, sets up the part's colour, texture and blending, and hands the
 * index range to drawBatches() when the program is usable or to drawSingly() when it is not. The
 * shared state lives in one InstancingProgram, whose count of live objects decides when the
 * program is created and deleted. A mesh that cannot be instanced leaves the object without
 * geometry, and its draws return at once.
 */
#include "engine/mesh/ShaderInstancingMesh.h"

#include "engine/gl/GLExtensionQuery.h"
#include "engine/gl/TextureMap.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/SimpleMesh.h"
#include "foundation/Log.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

namespace {

// Copy k holds k / 255 in its secondary colour; k / 255 x 765.5 lies in
// [3k, 3k + 0.5] for every k up to 255, so that ARL (which rounds down) gives
// the row address 3k with room for the rounding of the colour conversion.
// The colour passes through unchanged, and the fog coordinate is the
// distance in front of the eye (the clip w of a perspective projection).
const char instancingProgramText[] = "!!ARBvp1.0\n"
                                     "ATTRIB\tinPos = vertex.position;\n"
                                     "ATTRIB\tinTex0 = vertex.texcoord[0];\n"
                                     "ATTRIB\tinColor = vertex.color;\n"
                                     "ATTRIB\tinIndex = vertex.color.secondary;\n"
                                     "PARAM\tmvp[4] = { state.matrix.mvp };\n"
                                     "PARAM\ttransforms[$<N_XFORM>] = { program.local[0..$<N_XFORM_MINUS_1>] };\n"
                                     "OUTPUT\toutPos = result.position;\n"
                                     "OUTPUT\toutTex0 = result.texcoord[0];\n"
                                     "OUTPUT\toutColor = result.color;\n"
                                     "OUTPUT\toutFog = result.fogcoord;\n"
                                     "TEMP\tpos;\n"
                                     "ADDRESS\taddr;\n"
                                     "MUL\tpos.x,\tinIndex.x,\t765.5;\n"
                                     "ARL\taddr.x,\tpos.x;\n"
                                     "DP4\tpos.x,\tinPos,\ttransforms[addr.x+0];\n"
                                     "DP4\tpos.y,\tinPos,\ttransforms[addr.x+1];\n"
                                     "DP4\tpos.z,\tinPos,\ttransforms[addr.x+2];\n"
                                     "SWZ\tpos,\tpos,\tx,\ty,\tz,\t1;\n"
                                     "DP4\toutPos.x,\tmvp[0],\tpos;\n"
                                     "DP4\toutPos.y,\tmvp[1],\tpos;\n"
                                     "DP4\toutPos.z,\tmvp[2],\tpos;\n"
                                     "DP4\toutPos.w,\tmvp[3],\tpos;\n"
                                     "DP4\toutFog.x,\tmvp[3],\tpos;\n"
                                     "MOV\toutTex0,\tinTex0;\n"
                                     "MOV\toutColor,\tinColor;\n"
                                     "END\n";

constexpr unsigned maxTransformsPerProgram = 256; // copy numbers fit a byte
// Indices 0 to 65535 name at most 65536 vertices, counted over all copies together.
constexpr std::uint64_t maxVertices = 65536; // 16-bit indices
constexpr std::uint64_t maxTriangles = 65535;

// What all objects share: the program, N and the objects alive.
struct InstancingProgram {
    // Zero means that no program exists, which also tells the destructor that there is nothing to
    // delete.
    unsigned name = 0;
    unsigned transforms = 0;
    // Counts every constructed object, including those whose mesh was refused, so that constructor
    // and destructor stay balanced.
    unsigned live = 0;
    bool usable = false;
    // Survives both building and teardown, so a text set while no object lives is still there for
    // the next build.
    std::string replacementText;
};

InstancingProgram& sharedProgram()
{
    static InstancingProgram program;
    return program;
}

// The search resumes after the inserted text, so a replacement that contained the placeholder
// would not be expanded again. The placeholder itself must not be empty, or the search would match
// at every position without end.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string substituted(std::string text, unsigned transforms)
{
    // Each placement takes three rows, so 30 placements give an array of 90 with the last index
    // 89. The closing bracket in the placeholders keeps the first from matching inside the second,
    // so their order does not matter. At least one placement is required, since 3 * 0 - 1 would
    // wrap; buildProgram() returns earlier in that case.
    replaceAll(text, "$<N_XFORM>", std::to_string(3 * transforms));
    replaceAll(text, "$<N_XFORM_MINUS_1>", std::to_string(3 * transforms - 1));
    return text;
}

bool vertexProgramsAvailable()
{
    // GLEW's entry points are pointers that stay null when the driver lacks them, so each one used
    // here is tested as well as the extension name. Calling through a null one would crash.
    return glHasExtension("GL_ARB_vertex_program") && glGenProgramsARB && glBindProgramARB && glProgramStringARB
        && glGetProgramivARB && glProgramLocalParameter4fARB && glDeleteProgramsARB;
}

GLint boundVertexProgram()
{
    GLint bound = 0;
    glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
    return bound;
}

// Builds the shared program; on failure the log says why and the objects
// draw their placements one by one.
void buildProgram(InstancingProgram& program)
{
    // Starts from the unusable state, so each early return below leaves the fallback in force
    // without further work.
    program.name = 0;
    program.transforms = 0;
    program.usable = false;
    const char* fallback = "; every placement is drawn on its own";
    if (!vertexProgramsAvailable()) {
        logging::error() << "ShaderInstancingMesh: the driver offers no ARB vertex programs" << fallback;
        return;
    }
    // Stays 0 if the query writes nothing, which transformsFor() then turns into "no placement
    // fits".
    GLint localParameters = 0;
    glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, &localParameters);
    const unsigned transforms = ShaderInstancingMesh::transformsFor(localParameters);
    if (transforms == 0) {
        logging::error() << "ShaderInstancingMesh: " << localParameters
                         << " local parameters of vertex programs hold no placement" << fallback;
        return;
    }
    const std::string text = program.replacementText.empty() ? ShaderInstancingMesh::programText(transforms)
                                                             : substituted(program.replacementText, transforms);
    // Errors left by earlier calls must not be taken for the program's.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i)
        continue;
    // The program must be bound to be loaded, so the binding found here is put back before the
    // result is judged, on success and failure alike.
    const GLint previous = boundVertexProgram();
    GLuint name = 0;
    glGenProgramsARB(1, &name);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, name);
    glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
    // Has to be read straight after loading, before other GL calls can add errors of their own.
    const GLenum error = glGetError();
    // GL reports -1 when the text was accepted; any other value is the character at which parsing
    // stopped.
    GLint errorPosition = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, GLuint(previous));
    if (name == 0 || error != GL_NO_ERROR || errorPosition != -1) {
        const auto* reason = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
        std::string why = reason && *reason ? reason : "no reason given";
        // Driver messages may span several lines; joining them keeps the failure in a single log
        // entry.
        std::replace(why.begin(), why.end(), '\n', ' ');
        logging::error() << "ShaderInstancingMesh: the driver rejects the instancing vertex program at character "
                         << errorPosition << ": " << why << fallback;
        if (name != 0)
            glDeleteProgramsARB(1, &name);
        return;
    }
    program.name = name;
    program.transforms = transforms;
    program.usable = true;
}

// The triangles of a part that its index list holds.
std::uint32_t partTriangles(const SimpleMesh::Part& part)
{
    // A part announcing 10 triangles with only 24 indices yields 8, so the loops over indices
    // never run past the list.
    return std::min<std::uint32_t>(part.triangleCount, std::uint32_t(part.indices.size() / 3));
}

// The replicated geometry: positions, texture coordinates and the copy
// number in the first byte of the (secondary) colour.
class InstancingGeometry : public IndexedMesh {
public:
    // Relies on buildGeometry() having checked the indices and on batchSize() having limited the
    // copies, so vertices * copies stays within 65536. The ranges are written only after both
    // allocations succeed; on failure the caller discards the object.
    bool build(const SimpleMesh& source, unsigned copies, std::vector<ShaderInstancingMesh::PartRange>& ranges)
    {
        const std::uint32_t vertices = std::uint32_t(source.vertices.size());
        const std::uint32_t n = vertices * copies;
        if (!allocate(n) || !setColours(0, nullptr, 0) || !m_colours)
            return false;
        for (unsigned k = 0; k < copies; ++k)
            for (std::uint32_t v = 0; v < vertices; ++v) {
                const SimpleMesh::Vertex& in = source.vertices[v];
                // Copies lie one after another: with 4 vertices per copy, vertex 2 of copy 1 lands
                // at 1 * 4 + 2 = 6.
                const std::uint32_t i = k * vertices + v;
                m_positions[i] = Vector3f(in.x, in.y, in.z);
                m_texCoords[i] = Vector2f(in.u, in.v);
                // k stays below 256 because a program holds at most that many placements, so the
                // byte does not wrap.
                m_colours[i] = ColourBytes { { std::uint8_t(k), 0, 0, 0 } };
            }
        m_positionCount = m_texCoordCount = m_colourCount = n;
        m_positionsDirty = m_texCoordsDirty = m_coloursDirty = true;

        // The total is at most 3 * 65535 = 196605, as batchSize() bounds triangles times copies,
        // so the narrowing below loses nothing.
        std::uint64_t indices = 0;
        for (const SimpleMesh::Part& part : source.parts)
            indices += 3ull * partTriangles(part) * copies;
        if (!allocateIndices(std::uint32_t(indices)))
            return false;
        std::uint32_t at = 0;
        ranges.clear();
        for (const SimpleMesh::Part& part : source.parts) {
            const std::uint32_t perCopy = 3 * partTriangles(part);
            // Only the first copy's extent is recorded. All copies of a part follow each other
            // directly before the next part begins, so the first d copies are the d * perCopy
            // indices from this start, which is what lets drawBatches() draw them with one call.
            ranges.push_back({ at, perCopy });
            for (unsigned k = 0; k < copies; ++k)
                for (std::uint32_t i = 0; i < perCopy; ++i)
                    m_indices[at++] = std::uint16_t((part.indices[i] & 0xFFFFu) + k * vertices);
        }
        setIndexCountInUse(at);
        markIndicesDirty();
        return true;
    }
};

} // namespace

ShaderInstancingMesh::ShaderInstancingMesh(SimpleMesh* source)
    : m_source(source)
{
    // The program comes first because the number of copies depends on whether it is usable and how
    // many placements it holds.
    InstancingProgram& program = sharedProgram();
    if (program.live++ == 0)
        buildProgram(program);
    // A failure may leave a copy count behind, so everything is reset to the state in which draw()
    // does nothing. The object still counts as live and keeps the shared program alive.
    if (!buildGeometry()) {
        m_copies = 0;
        m_partRanges.clear();
        m_geometry.reset();
    }
}

ShaderInstancingMesh::~ShaderInstancingMesh()
{
    // The arrays are released explicitly before the geometry object itself goes, which needs the
    // GL context to be current.
    if (m_geometry)
        m_geometry->releaseArrays();
    InstancingProgram& program = sharedProgram();
    if (program.live > 0 && --program.live == 0) {
        if (program.name != 0) {
            const GLuint name = program.name;
            glDeleteProgramsARB(1, &name);
        }
        // Back to the unbuilt state, so the next first object runs buildProgram() again and picks
        // up any replacement text.
        program.name = 0;
        program.transforms = 0;
        program.usable = false;
    }
}

bool ShaderInstancingMesh::buildGeometry()
{
    if (!m_source)
        return false;
    // Kept in 64 bits so that sums and limits are compared without wrapping.
    const std::uint64_t vertices = m_source->vertices.size();
    std::uint64_t triangles = 0;
    for (const SimpleMesh::Part& part : m_source->parts)
        triangles += partTriangles(part);
    if (vertices == 0 || triangles == 0)
        return false; // nothing to draw
    if (vertices > maxVertices || triangles > maxTriangles) {
        logging::error() << "ShaderInstancingMesh: a mesh of " << vertices << " vertices and " << triangles
                         << " triangles is refused for instancing (at most " << maxVertices << " vertices and "
                         << maxTriangles << " triangles)";
        return false;
    }
    // An index beyond the vertices would, once shifted by k * vertices, point into the next copy
    // and be moved by another placement's matrix, so the whole mesh is refused before anything is
    // built.
    for (std::size_t p = 0; p < m_source->parts.size(); ++p) {
        const SimpleMesh::Part& part = m_source->parts[p];
        for (std::uint32_t i = 0; i < 3 * partTriangles(part); ++i)
            if (part.indices[i] >= vertices) {
                logging::error() << "ShaderInstancingMesh: part " << p << " names vertex " << part.indices[i] << " of "
                                 << vertices << "; the mesh is refused for instancing";
                return false;
            }
    }
    const InstancingProgram& program = sharedProgram();
    // Drawn one by one, a placement needs only the first copy.
    m_copies = batchSize(program.usable ? program.transforms : 1, vertices, triangles);
    if (m_copies == 0)
        return false;
    // Built in a local pointer and handed over only when complete, so m_geometry never holds
    // half-filled arrays.
    auto geometry = std::make_unique<InstancingGeometry>();
    if (!geometry->build(*m_source, m_copies, m_partRanges)) {
        logging::error() << "ShaderInstancingMesh: no memory for " << m_copies << " copies of a mesh of " << vertices
                         << " vertices";
        return false;
    }
    m_geometry = std::move(geometry);
    return true;
}

const IndexedMesh* ShaderInstancingMesh::geometry() const
{
    return m_geometry.get();
}

void ShaderInstancingMesh::draw(unsigned part, const Matrix4f* const* transforms, unsigned count)
{
    // Reset before the checks, so a draw that returns early reports zero calls rather than the
    // previous number.
    m_lastDrawCalls = 0;
    if (!m_geometry || !m_source || part >= m_partRanges.size() || part >= m_source->parts.size() || !transforms
        || count == 0 || m_partRanges[part].count == 0)
        return;
    const InstancingProgram& program = sharedProgram();
    const SimpleMesh::Part& source = m_source->parts[part];

    // These groups cover the colour, the enables, alpha and blend functions, texture state and
    // matrix mode. The bound vertex program is not among them, so it is saved and restored by
    // hand.
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_TRANSFORM_BIT);
    GLint previousProgram = 0;
    if (program.usable) {
        previousProgram = boundVertexProgram();
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program.name);
    }
    // Sets an alpha of 1; the vertex program passes this colour on unchanged.
    glColor3fv(source.colour);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    // A texture index beyond the mesh's textures (a mesh read without its
    // side files) draws the part untextured, as the mesh itself does.
    const std::uint32_t texture = source.textureIndex;
    // Texture indices count from 1 and 0 means none, so index 1 picks textures[0].
    if (texture != 0 && texture <= m_source->textures.size() && m_source->textures[texture - 1]) {
        glEnable(GL_TEXTURE_2D);
        m_source->textures[texture - 1]->bind();
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    setTransparentDrawing(source.transparent);

    IndexedMesh& geometry = *m_geometry;
    // Each step needs the one before it, and the chain stops at the first failure. Nothing is
    // drawn then, but the unbinding and the restoring of state below still run.
    if (geometry.upload() && geometry.uploadIndices() && geometry.bindArrays() && geometry.indexArray()->enable()) {
        if (program.usable)
            drawBatches(m_partRanges[part], transforms, count);
        else
            drawSingly(m_partRanges[part], transforms, count);
        geometry.indexArray()->disable();
    }
    geometry.unbindArrays();

    if (program.usable) {
        glBindProgramARB(GL_VERTEX_PROGRAM_ARB, GLuint(previousProgram));
        glDisable(GL_VERTEX_PROGRAM_ARB);
    }
    glPopAttrib();
}

// Needs the shared program bound, because local parameters belong to the program bound at the
// time. With 30 copies, 70 placements are drawn as 30, 30 and 10 in three calls. m_copies is at
// least 1 whenever geometry exists, so the loop advances.
void ShaderInstancingMesh::drawBatches(const PartRange& range, const Matrix4f* const* transforms, unsigned count)
{
    static const Matrix4f collapsed = Matrix4f::zero();
    IndexArrayBuffer& indices = *m_geometry->indexArray();
    for (unsigned done = 0; done < count;) {
        // A short last batch leaves older rows in the higher parameters; they have no effect since
        // only the first d copies are drawn.
        const unsigned d = std::min(m_copies, count - done);
        for (unsigned i = 0; i < d; ++i) {
            // A missing placement collapses its copy to a point.
            const float* m = transforms[done + i] ? transforms[done + i]->m : collapsed.m;
            // Matrices are stored by columns, so row 0 is elements 0, 4, 8 and 12, with the
            // translation last. The bottom row is not sent: the program sets w to 1, so placements
            // must be affine.
            glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3 * i, m[0], m[4], m[8], m[12]);
            glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3 * i + 1, m[1], m[5], m[9], m[13]);
            glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3 * i + 2, m[2], m[6], m[10], m[14]);
        }
        indices.drawRange(GL_TRIANGLES, d * range.count, range.first);
        ++m_lastDrawCalls;
        done += d;
    }
}

// Uses the fixed-function matrices and the first copy alone. The placement is multiplied onto the
// current modelview matrix, so it acts on the vertices first and the camera afterwards.
void ShaderInstancingMesh::drawSingly(const PartRange& range, const Matrix4f* const* transforms, unsigned count)
{
    IndexArrayBuffer& indices = *m_geometry->indexArray();
    glMatrixMode(GL_MODELVIEW);
    for (unsigned i = 0; i < count; ++i) {
        // Skipped without a draw call, so the count of calls can be lower than the number of
        // placements. In drawBatches() a missing placement still occupies a copy.
        if (!transforms[i])
            continue;
        glPushMatrix();
        glMultMatrixf(transforms[i]->m);
        indices.drawRange(GL_TRIANGLES, range.count, range.first);
        ++m_lastDrawCalls;
        glPopMatrix();
    }
}

unsigned ShaderInstancingMesh::program()
{
    return sharedProgram().name;
}

unsigned ShaderInstancingMesh::transformsPerProgram()
{
    return sharedProgram().transforms;
}

unsigned ShaderInstancingMesh::liveCount()
{
    return sharedProgram().live;
}

unsigned ShaderInstancingMesh::transformsFor(int maxLocalParameters)
{
    // Eight is the smallest number that gives one placement: (8 - 5) / 3 = 1. For 96 parameters
    // the result is 91 / 3 = 30, and for 1024 it is 339, cut to 256. The test also keeps negative
    // values out of the unsigned conversion.
    if (maxLocalParameters < 8)
        return 0;
    return std::min(unsigned(maxLocalParameters - 5) / 3, maxTransformsPerProgram);
}

unsigned ShaderInstancingMesh::batchSize(
    unsigned transformsPerProgram, std::uint64_t vertexCount, std::uint64_t triangleCount)
{
    // Rejecting zero counts here also protects the divisions below. Within the limits both
    // quotients are at least 1, so the result is 0 only if the program size passed in is 0.
    if (vertexCount == 0 || triangleCount == 0 || vertexCount > maxVertices || triangleCount > maxTriangles)
        return 0;
    // With 30 placements per program, 5000 vertices and 2000 triangles, the candidates are 30, 13
    // and 32, so the vertices decide and a batch has 13 copies.
    return unsigned(
        std::min<std::uint64_t>({ transformsPerProgram, maxVertices / vertexCount, maxTriangles / triangleCount }));
}

std::string ShaderInstancingMesh::programText(unsigned transformsPerProgram)
{
    return substituted(instancingProgramText, transformsPerProgram);
}

// A program already built is left as it is; the new text is used when an object is created while
// no other is alive.
std::string ShaderInstancingMesh::replaceProgramText(const std::string& text)
{
    std::string previous = sharedProgram().replacementText;
    sharedProgram().replacementText = text;
    return previous;
}

void setTransparentDrawing(bool transparent)
{
    // The source factor is one because the colour is already multiplied by its alpha. The opaque
    // branch leaves both functions as they were, so a caller that needs them back must save them,
    // as draw() does with its attribute push.
    if (transparent) {
        glAlphaFunc(GL_GEQUAL, 0.5f);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_BLEND);
    }
}
