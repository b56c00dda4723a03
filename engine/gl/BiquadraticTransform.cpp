/*
 * Bends a flat terrain cell onto the curved earth with a patch that is quadratic in both s and t.
 * The constructor samples the cell at nine points and turns them into nine coefficients relative
 * to the cell's centre; heights are then added along a normal blended from the four corners. The
 * same formula exists three times and has to stay in step: in the ARB program, in the GLSL shader
 * and in localPoint on the CPU. The ARB route runs through push, apply and pop, while
 * prepareShader serves the GLSL route and also places draped images and the grid. Program bindings
 * live in a registry and the grid's transform in a process-wide cache, both shared by all cells.
 */
#include "engine/gl/BiquadraticTransform.h"

#include "engine/gl/GridOptions.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/gl/GLSLProgramManager.h"
#include "engine/gl/GLSLShader.h"
#include "engine/gl/MaskTexture.h"
#include "engine/gl/OrthoProjectedTextureOptions.h"
#include "engine/gl/ProjectedTextureOptions.h"
#include "engine/geo/RenderSpace.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "foundation/Log.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>

namespace {

// The ARB form of the warp. Environment parameters:
//   0..8  K[0..8] (xyz; w = 1)      9..12 N0..N3 (xyz; w = 0)
//   13    (1/sizeX, 1/sizeY, heightScale, 0)
//   17    (mask scale x, mask scale y, mask offset x, mask offset y)
// Texture coordinate 0 is the cell's (s, t), texture coordinate 1 the mask's.
const char arbProgram[] = "!!ARBvp1.0\n"
                          "ATTRIB inPos = vertex.position;\n"
                          "ATTRIB inColor = vertex.color;\n"
                          "PARAM mvp[4] = { state.matrix.mvp };\n"
                          "PARAM K[9] = { program.env[0..8] };\n"
                          "PARAM N[4] = { program.env[9..12] };\n"
                          "PARAM scale = program.env[13];\n"
                          "PARAM mask = program.env[17];\n"
                          "TEMP lc, st, n, m, c, b, a, p;\n"
                          "OUTPUT outPos = result.position;\n"
                          "OUTPUT outTex0 = result.texcoord[0];\n"
                          "OUTPUT outTex1 = result.texcoord[1];\n"
                          "OUTPUT outColor = result.color;\n"
                          "OUTPUT outFog = result.fogcoord;\n"
                          "MUL lc, inPos, scale;\n"
                          "MOV st.x, lc.x;\n"
                          "MOV st.y, -lc.y;\n"
                          // n = normalise(mix(mix(N0, N1, s), mix(N2, N3, s), t))
                          "SUB m, N[1], N[0];\n"
                          "MAD n, st.x, m, N[0];\n"
                          "SUB m, N[3], N[2];\n"
                          "MAD m, st.x, m, N[2];\n"
                          "SUB m, m, n;\n"
                          "MAD n, st.y, m, n;\n"
                          "DP3 m.w, n, n;\n"
                          "RSQ m.w, m.w;\n"
                          "MUL n.xyz, n, m.w;\n"
                          // c(s), b(s), a(s) and X = c + t (b + t a), Horner form
                          "MAD c, st.x, K[2], K[1];\n"
                          "MAD c, st.x, c, K[0];\n"
                          "MAD b, st.x, K[5], K[4];\n"
                          "MAD b, st.x, b, K[3];\n"
                          "MAD a, st.x, K[8], K[7];\n"
                          "MAD a, st.x, a, K[6];\n"
                          "MAD p, st.y, a, b;\n"
                          "MAD p, st.y, p, c;\n"
                          "MAD p.xyz, lc.z, n, p;\n"
                          "MOV p.w, 1.0;\n"
                          "DP4 outPos.x, mvp[0], p;\n"
                          "DP4 outPos.y, mvp[1], p;\n"
                          "DP4 outPos.z, mvp[2], p;\n"
                          "DP4 outPos.w, mvp[3], p;\n"
                          // The fog's distance: the clip w, which is the
                          // eye depth under a perspective projection.
                          "DP4 outFog.x, mvp[3], p;\n"
                          "MOV outTex0.xy, st;\n"
                          "MOV outTex0.zw, 1.0;\n"
                          "MAD outTex1.xy, lc, mask, mask.zwzw;\n"
                          "MOV outTex1.zw, 1.0;\n"
                          "MOV outColor, inColor;\n"
                          "END\n";

// The GLSL form; the draped-image definitions go behind the version line.
const char glslVersionLine[] = "#version 330\n";
// This text cannot be compiled alone: MAX_ORTHO_PROJECTED_TEXTURES and projectedOrthos are not
// declared in it and must come from the text put in front. Vertices have y running from 0 down to
// -sizeY, so t is the negated scaled y. acrossCell blends along t first and then along s, which
// fits the corner order c0 (0,0), c1 (1,0), c2 (0,1), c3 (1,1) used throughout. The position p
// stays relative to the cell's origin, so modelView has to include the shift to it.
const char glslBody[] = R"(uniform mat4 modelView;
uniform mat4 modelViewProjection;

struct BiquadraticBlock {
    vec3 coeffs[9];
    vec3 n[4];
    vec3 clip_xy_z_scale;
};
uniform BiquadraticBlock biquadratic;

// The cell's corners in the grid's projection, relative to a grid line.
uniform vec2 projectionCorners[4];


layout(location = 0) in vec3 position;

out vec2 terrain_uv_coordinate;
out vec2 projCoord;
out vec2 projOrthoCoords[MAX_ORTHO_PROJECTED_TEXTURES];
out float depthValue;
out vec3 relativePosition;

vec2 acrossCell(vec2 c0, vec2 c1, vec2 c2, vec2 c3, float s, float t)
{
    return mix(mix(c0, c2, t), mix(c1, c3, t), s);
}

void main()
{
    vec3 lc = position * biquadratic.clip_xy_z_scale;
    float s = lc.x;
    float t = -lc.y;
    vec3 n = normalize(mix(mix(biquadratic.n[0], biquadratic.n[1], s), mix(biquadratic.n[2], biquadratic.n[3], s), t));
    vec3 c = biquadratic.coeffs[0] + s * (biquadratic.coeffs[1] + s * biquadratic.coeffs[2]);
    vec3 b = biquadratic.coeffs[3] + s * (biquadratic.coeffs[4] + s * biquadratic.coeffs[5]);
    vec3 a = biquadratic.coeffs[6] + s * (biquadratic.coeffs[7] + s * biquadratic.coeffs[8]);
    vec3 p = c + t * (b + t * a) + lc.z * n;

    terrain_uv_coordinate = vec2(s, t);
    projCoord = acrossCell(projectionCorners[0], projectionCorners[1], projectionCorners[2], projectionCorners[3], s, t);
    for (int i = 0; i < MAX_ORTHO_PROJECTED_TEXTURES; ++i)
        projOrthoCoords[i] = acrossCell(projectedOrthos[i].corners[0], projectedOrthos[i].corners[1],
            projectedOrthos[i].corners[2], projectedOrthos[i].corners[3], s, t);
    vec4 eye = modelView * vec4(p, 1.0);
    depthValue = -eye.z / eye.w;
    relativePosition = p;
    gl_Position = modelViewProjection * vec4(p, 1.0);
}
)";

// The quadratic q(u) = k0 + u k1 + u^2 k2 through q(0), q(0.5), q(1).
void fitQuadratic(const Vector3d& q0, const Vector3d& q1, const Vector3d& q2, Vector3d k[3])
{
    // Solves the three conditions directly. For the values 0, 3, 4 this gives k0 = 0, k1 = 12 - 0
    // - 4 = 8 and k2 = 4 - 0 - 8 = -4; at u = 0.5 that is 4 - 1 = 3 and at u = 1 it is 8 - 4 = 4,
    // as sampled.
    k[0] = q0;
    k[1] = q1 * 4.0 - q0 * 3.0 - q2;
    k[2] = q2 - q0 - k[1];
}

// The grid transform kept between cells, with what it was made for.
struct GridTransformCache {
    std::shared_ptr<CoordinateTransform> transform;
    // These three settings are the key: prepareGrid rebuilds the transform as soon as one of them
    // differs from the current grid options.
    int targetProjection = 0;
    int utmZone = 0;
    bool southernHemisphere = false;
};

GridTransformCache& gridCache()
{
    // Created on first use and kept until the process ends, so all cells share one transform.
    static GridTransformCache cache;
    return cache;
}

} // namespace

// The key under which prepareShader finds the shader again after registering it once.
const char* const BiquadraticTransform::shaderName = "BiquadraticTransform";

const char* BiquadraticTransform::arbProgramText()
{
    return arbProgram;
}

std::string BiquadraticTransform::glslShaderSource()
{
    // The version line must come first in GLSL, and the definitions and uniforms must precede the
    // body that uses them.
    return std::string(glslVersionLine) + OrthoProjectedTextureOptions::shaderDefinitions()
        + ProjectedTextureOptions::shaderDefinitions() + OrthoProjectedTextureOptions::shaderUniforms() + glslBody;
}

std::shared_ptr<CoordinateTransform> BiquadraticTransform::gridTransform()
{
    // Null until prepareGrid has run once. The caller shares ownership, so a transform it holds
    // stays alive when the cache later replaces its own.
    return gridCache().transform;
}

// The corners are expected in the order (s,t) = (0,0), (1,0), (0,1), (1,1), and the normals in the
// same order. sizeX and sizeY become divisors later and must not be zero. Only the address of
// renderSpace is kept, not a copy.
BiquadraticTransform::BiquadraticTransform(const RenderSpace& renderSpace, const Vector2d& c0, const Vector2d& c1,
    const Vector2d& c2, const Vector2d& c3, const std::array<Vector3d, 4>& normals, float heightScale, float sizeX,
    float sizeY)
    : m_renderSpace(&renderSpace)
    , m_heightScale(heightScale)
    , m_sizeX(sizeX)
    , m_sizeY(sizeY)
{
    const CoordinateTransform& transform = renderSpace.transform();
    const Vector2d centre = (c0 + c1 + c2 + c3) * 0.25;
    Vector3d origin;
    transform.projectedToCartesian(centre, 0.0, true, origin);
    // The patch is expressed relative to the cell's centre, which keeps the coefficients small
    // enough to survive the conversion to single precision.
    m_renderOrigin = renderSpace.fromCartesian(origin);

    const Vector2d corners[4] = { c0, c1, c2, c3 };
    for (int k = 0; k < 4; ++k) {
        Vector3d point;
        transform.projectedToCartesian(corners[k], 0.0, false, point);
        // Kept in double precision and in cartesian form, because prepareOrthos and prepareGrid
        // project these corners again into other systems.
        m_cornerPoints[k] = point;
    }

    // Nine samples in three rows of fixed s, each at t = 0, 0.5, 1.
    const Vector2d samples[3][3] = {
        { c0, (c0 + c2) * 0.5, c2 },
        { (c0 + c1) * 0.5, centre, (c2 + c3) * 0.5 },
        { c1, (c1 + c3) * 0.5, c3 },
    };
    // rows[r][j]: the coefficient of t^j along row r.
    Vector3d rows[3][3];
    // First pass: along each row s is fixed at 0, 0.5 or 1, and the fit over t leaves three
    // coefficients for that row.
    for (int r = 0; r < 3; ++r) {
        Vector3d q[3];
        for (int j = 0; j < 3; ++j)
            q[j] = renderSpace.fromProjectedLocal(samples[r][j], m_renderOrigin);
        fitQuadratic(q[0], q[1], q[2], rows[r]);
    }
    // Second pass: the coefficient of t^i is itself a quadratic in s through its three row values.
    // The result for t^i s^j goes to index 3 * i + j, so index 5 holds t s^2; both shaders and
    // localPoint rely on this order.
    for (int i = 0; i < 3; ++i) {
        Vector3d k[3];
        fitQuadratic(rows[0][i], rows[1][i], rows[2][i], k);
        for (int j = 0; j < 3; ++j)
            m_coeffs[static_cast<std::size_t>(3 * i + j)] = Vector3f(k[j]);
    }

    // Unit length matters here, since blending normals of unequal length would pull the direction
    // towards the longer one.
    for (int k = 0; k < 4; ++k)
        m_normals[static_cast<std::size_t>(k)] = Vector3f(normals[static_cast<std::size_t>(k)].normalized());

    const MaskTexture::Extent& mask = MaskTexture::extent();
    // The y scale has its sign reversed because the ARB program multiplies it by the scaled vertex
    // y, which is -t. With mask y from 0 to 100 and a cell from 20 to 40, the scale is 20 / -100 =
    // -0.2 and the offset 0.2; at t = 1 this gives 0.2 + 0.2 = 0.4, which is 40 of 100. Using only
    // c0 and c3 presumes a cell aligned with the mask's axes.
    m_maskScaleOffset = Vector4f(static_cast<float>((c3.x - c0.x) / (mask.x1 - mask.x0)),
        static_cast<float>((c3.y - c0.y) / (mask.y0 - mask.y1)),
        static_cast<float>((c0.x - mask.x0) / (mask.x1 - mask.x0)),
        static_cast<float>((c0.y - mask.y0) / (mask.y1 - mask.y0)));
}

// Takes s and t directly, each from 0 to 1 across the cell, with t positive; the shaders instead
// derive them from the vertex position. Only z is scaled here.
Vector3f BiquadraticTransform::localPoint(float s, float t, float z) const
{
    const float h = z * m_heightScale;
    const std::array<Vector3f, 9>& k = m_coeffs;
    auto mix = [](const Vector3f& a, const Vector3f& b, float u) { return a + (b - a) * u; };
    // A blend of unit vectors is shorter than one: halfway between two normals 60 degrees apart it
    // measures about 0.87. Without normalising again, heights would shrink in the middle of the
    // cell.
    const Vector3f n = mix(mix(m_normals[0], m_normals[1], s), mix(m_normals[2], m_normals[3], s), t).normalized();
    // c, b and a are the factors of t^0, t^1 and t^2 at this s, each evaluated in Horner form.
    const Vector3f c = k[0] + (k[1] + k[2] * s) * s;
    const Vector3f b = k[3] + (k[4] + k[5] * s) * s;
    const Vector3f a = k[6] + (k[7] + k[8] * s) * s;
    return c + (b + a * t) * t + n * h;
}

Vector3f BiquadraticTransform::transformPoint(const Vector3f& local) const
{
    // local carries (s, t, unscaled height), not a vertex position. Adding the origin turns the
    // cell-relative point into a render space position.
    return localPoint(local.x, local.y, local.z) + Vector3f(m_renderOrigin);
}

Vector3f BiquadraticTransform::origin() const
{
    // The shaders emit points relative to this one, so whoever sets up the modelview matrix needs
    // it for the translation.
    return Vector3f(m_renderOrigin);
}

void BiquadraticTransform::apply()
{
    VertexProgramRegistry& registry = VertexProgramRegistry::biquadratic();
    // While the program is still bound from an earlier cell, all the setup is skipped and only the
    // parameters below are sent.
    if (!registry.bound()) {
        // The vertex program target holds one binding at a time, so the other registry has to give
        // up its program before this one is bound.
        VertexProgramRegistry::first().disableVertexProgram();
        if (!registry.currentSlotLive()) {
            // Without a slot for this context there is nowhere to keep the
            // program: draw without it rather than make one per cell, and
            // say so once per slot value, not per cell.
            static unsigned reportedSlot = ~0u;
            if (reportedSlot != registry.currentSlot())
                logging::error() << "BiquadraticTransform: no vertex-program slot is current for this GL context";
            reportedSlot = registry.currentSlot();
            return;
        }
        glEnable(GL_VERTEX_PROGRAM_ARB);
        registry.setBound(true);
        GLuint program = registry.currentProgram();
        if (program) {
            glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
        } else {
            // Errors left over from earlier calls are drained first, since the check after loading
            // could otherwise blame the program for them. glGetError hands out one error per call,
            // hence the loop.
            while (glGetError() != GL_NO_ERROR) { }
            glGenProgramsARB(1, &program);
            // The name is stored before the text is loaded, so a rejected program is reported when
            // it is created and not built again for each cell.
            registry.setCurrentProgram(program);
            glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
            glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                static_cast<GLsizei>(std::strlen(arbProgram)), arbProgram);
            // This is the error that glProgramStringARB raises for a program text it cannot
            // accept; the driver's explanation is in the error string.
            if (glGetError() == GL_INVALID_OPERATION) {
                const GLubyte* text = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
                logging::error() << "BiquadraticTransform: the vertex program was rejected: "
                                 << (text ? reinterpret_cast<const char*>(text) : "");
            }
        }
    }
    // Environment parameters belong to the target and not to one program, and their values differ
    // from cell to cell, so they are sent on each call, whether or not the program was already
    // bound.
    for (GLuint i = 0; i < 9; ++i)
        glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, i, m_coeffs[i].x, m_coeffs[i].y, m_coeffs[i].z, 1.0f);
    for (GLuint i = 0; i < 4; ++i)
        glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 9 + i, m_normals[i].x, m_normals[i].y, m_normals[i].z, 0.0f);
    // The program multiplies the vertex by this vector. With both sizes 64, a vertex at x = 16, y
    // = -48 gets s = 0.25 and t = 0.75.
    glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 13, 1.0f / m_sizeX, 1.0f / m_sizeY, m_heightScale, 0.0f);
    glProgramEnvParameter4fARB(
        GL_VERTEX_PROGRAM_ARB, 17, m_maskScaleOffset.x, m_maskScaleOffset.y, m_maskScaleOffset.z, m_maskScaleOffset.w);
}

void BiquadraticTransform::push()
{
    setBiquadraticTransformActive(true);
    apply();
}

void BiquadraticTransform::pop()
{
    // pop does not itself ask the registry to unbind the program, which lets a following push take
    // the short path in apply.
    setBiquadraticTransformActive(false);
}

void BiquadraticTransform::prepareShader(GLSLProgramManager* manager)
{
    // The ARB program is off while GLSL draws; its registry forgets it is
    // bound, so that the next ARB cell binds it again.
    VertexProgramRegistry::biquadratic().disableVertexProgram();
    if (!manager)
        return;
    std::shared_ptr<GLSLVertexShader> shader = manager->findVertexShader(shaderName);
    // The source is assembled only when the manager does not know the shader yet; later cells
    // reuse the registered one.
    if (!shader)
        shader = manager->registerVertexShader(shaderName, glslShaderSource());
    manager->setVertexShader(shader);

    prepareOrthos(*manager);
    if (GridOptions::instance().enabled)
        prepareGrid(*manager);

    // The same values that apply sends to the ARB program, here addressed by uniform name.
    for (int i = 0; i < 4; ++i)
        manager->setUniform3f(
            GLSLProgramManager::uniformArrayName("biquadratic.n", i), m_normals[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 9; ++i)
        manager->setUniform3f(
            GLSLProgramManager::uniformArrayName("biquadratic.coeffs", i), m_coeffs[static_cast<std::size_t>(i)]);
    manager->setUniform3f("biquadratic.clip_xy_z_scale", 1.0f / m_sizeX, 1.0f / m_sizeY, m_heightScale);
}

// Gives the shader the cell's corners in each draped image's own coordinates, from which it
// interpolates the image position across the cell. Values outside 0 to 1 mean that the cell
// reaches beyond the image.
void BiquadraticTransform::prepareOrthos(GLSLProgramManager& manager) const
{
    OrthoProjectedTextureOptions& orthos = OrthoProjectedTextureOptions::instance();
    for (unsigned i = 0; i < OrthoProjectedTextureOptions::slotCount; ++i) {
        const OrthoProjectedTextureOptions::Slot& ortho = orthos.getTexture(i);
        if (!ortho.used || !ortho.transform)
            continue;
        // Each corner relative to corner 0 in the basis (corner 1 - corner 0,
        // corner 2 - corner 0).
        const Vector2d& p0 = ortho.corners[0];
        const Vector2d u = ortho.corners[1] - p0;
        const Vector2d v = ortho.corners[2] - p0;
        // Corner 3 plays no part, so the image is treated as a parallelogram. A determinant of 0
        // means that its two sides are parallel or empty; no coordinates exist then and the
        // division below would fail.
        const double determinant = u.x * v.y - u.y * v.x;
        if (determinant == 0.0)
            continue;
        const std::string element
            = GLSLProgramManager::uniformArrayName("projectedOrthos", static_cast<int>(i)) + ".corners";
        for (int k = 0; k < 4; ++k) {
            Vector2d projected;
            double height = 0.0;
            ortho.transform->cartesianToProjected(m_cornerPoints[static_cast<std::size_t>(k)], projected, height);
            const Vector2d d = projected - p0;
            // Cramer's rule for d = a * u + b * v. With u = (10, 0), v = (0, -20) and d = (5, -5)
            // the determinant is -200, so a = -100 / -200 = 0.5 and b = -50 / -200 = 0.25.
            const Vector2d uv((d.x * v.y - d.y * v.x) / determinant, (u.x * d.y - u.y * d.x) / determinant);
            manager.setUniform2f(GLSLProgramManager::uniformArrayName(element, k), Vector2f(uv));
        }
    }
}

void BiquadraticTransform::prepareGrid(GLSLProgramManager& manager) const
{
    const GridOptions& grid = GridOptions::instance();
    GridTransformCache& cache = gridCache();
    // Creating a transform for each cell would be wasteful, so it is renewed only when the cache
    // is empty or the grid settings have changed.
    if (!cache.transform || cache.targetProjection != grid.targetProjection || cache.utmZone != grid.utmZone
        || cache.southernHemisphere != grid.southernHemisphere) {
        cache.transform.reset();
        cache.transform = grid.createTransform();
        cache.targetProjection = grid.targetProjection;
        cache.utmZone = grid.utmZone;
        cache.southernHemisphere = grid.southernHemisphere;
    }
    const CoordinateTransform& transform = *cache.transform;

    // Metres per projected unit along x and y at the cell centre.
    const Vector3d centre = (m_cornerPoints[0] + m_cornerPoints[1] + m_cornerPoints[2] + m_cornerPoints[3]) * 0.25;
    Vector2d projectedCentre;
    double height = 0.0;
    // The mean of the corners generally lies off the curved surface. Its height is passed back
    // below, so that the distances measure the step of one unit alone and not a difference in
    // height.
    transform.cartesianToProjected(centre, projectedCentre, height);
    Vector3d px, py;
    transform.projectedToCartesian(Vector2d(projectedCentre.x + 1.0, projectedCentre.y), height, false, px);
    transform.projectedToCartesian(Vector2d(projectedCentre.x, projectedCentre.y + 1.0), height, false, py);
    // The scale is the cartesian length of a step of one projected unit. It is near 1 for a grid
    // in metres; for one in degrees at 60 degrees latitude, the x value would be about half the y
    // value.
    manager.setUniform2f("projToCartesianScale",
        Vector2f(static_cast<float>((centre - px).length()), static_cast<float>((centre - py).length())));

    // The corners relative to the grid line below corner 0.
    Vector2d corners[4];
    for (int k = 0; k < 4; ++k) {
        double h = 0.0;
        transform.cartesianToProjected(m_cornerPoints[static_cast<std::size_t>(k)], corners[k], h);
    }
    // Shifting by whole grid steps leaves the line pattern unchanged. For a size of 100 and a
    // corner at 1234 the base is 1200 and the corner becomes 34. fmod keeps the sign of its first
    // argument, so a corner at -30 gives base 0 and stays -30. The grid sizes must not be zero.
    const Vector2d base(corners[0].x - std::fmod(corners[0].x, static_cast<double>(grid.sizeX)),
        corners[0].y - std::fmod(corners[0].y, static_cast<double>(grid.sizeY)));
    for (int k = 0; k < 4; ++k)
        manager.setUniform2f(GLSLProgramManager::uniformArrayName("projectionCorners", k), Vector2f(corners[k] - base));
}
