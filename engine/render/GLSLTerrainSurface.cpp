/*
 * Colours the terrain with a fragment shader that has a separate variant for each set of features
 * in use. On activate(), shaderParts() turns the process-wide options into a bit mask,
 * fragmentShader() finds or makes the variant for it in the current context, uploadUniforms()
 * fills the program manager, and dropUniformsLeftOut() removes what that variant does not use. The
 * texture binds follow. Camera and render origin must be set beforehand, because the grid width,
 * the photograph matrices and the watcher's centre are computed from them at upload.
 */
#include "engine/render/GLSLTerrainSurface.h"

#include "engine/gl/GridOptions.h"
#include "engine/render/BoxMapWatcher.h"
#include "engine/gl/GLContextRecord.h"
#include "engine/gl/GLSLProgramManager.h"
#include "engine/gl/GLSLShader.h"
#include "engine/gl/OrthoProjectedTextureOptions.h"
#include "engine/gl/ProjectedTextureOptions.h"
#include "engine/render/TextureBlendSettings.h"
#include "engine/render/FogSettings.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>

namespace {

// The terrain colour: two blended channels, draped ortho images, projected
// photographs, grid lines, the watcher's visibility and fog. Samplers may
// only be indexed by constants here, so the slots are unrolled by macro.
const char fragmentText[] = R"(#version 330

// TERRAIN_PARTS names the parts of the computation this variant has; a part
// left out costs nothing per fragment (a software rasteriser runs both sides
// of a branch, and evaluates every uniform test per fragment). A part left
// out reads none of its uniforms: the surface drops them before they are
// sent (GLSLDefaultTerrainSurface::activate), its switches being off
// whenever this variant is drawn.
#define HAS_PART(bit) ((TERRAIN_PARTS & (bit)) != 0)
#define PART_BLEND 1
#define PART_GRID 2
#define PART_WATCHER 4
#define PART_FOG 8
#define PART_ORTHO(i) (16 << (i))
#define PART_PHOTOGRAPH(i) (64 << (i))
#define ANY_ORTHO_PART (16 | 32)
#define ANY_PHOTOGRAPH_PART 0xFC0

// Only the inputs a part in use reads are declared.
in vec2 terrain_uv_coordinate;
#if HAS_PART(PART_GRID)
in vec2 projCoord;
#endif
#if HAS_PART(PART_GRID | PART_FOG)
in float depthValue;
#endif
#if HAS_PART(ANY_ORTHO_PART)
in vec2 projOrthoCoords[MAX_ORTHO_PROJECTED_TEXTURES];
#define ORTHO_COORDS(i) projOrthoCoords[i]
#else
#define ORTHO_COORDS(i) vec2(0.0)
#endif
#if HAS_PART(ANY_PHOTOGRAPH_PART | PART_WATCHER)
in vec3 relativePosition;
#define RELATIVE_POSITION relativePosition
#else
#define RELATIVE_POSITION vec3(0.0)
#endif

out vec4 fragmentColor;

// The uniforms and helpers of each part, declared only with it.
uniform sampler2D tmap1;
#if HAS_PART(PART_BLEND)
uniform sampler2D tmap2;
uniform float blendFactor;
#endif

#if HAS_PART(PART_GRID)
uniform vec2 gridSize;
uniform vec3 gridColor;
uniform float gridLineFactor;
uniform vec2 projToCartesianScale;
#endif

#if HAS_PART(PART_FOG)
uniform vec3 fogColor;
uniform float fogDensity;
#endif

#if HAS_PART(PART_WATCHER)
uniform mat3 cubeOrientation;
uniform vec2 cameraDirLocal;
uniform float cameraHalfAngleCos;
uniform vec4 shadowColor;
uniform int shadowCubeMapEnabled;
uniform float shadowCamNear;
uniform float shadowCamFar;
uniform vec3 shadowCenter;
uniform samplerCube shadowCubeMap;
#endif

#if HAS_PART(ANY_ORTHO_PART | ANY_PHOTOGRAPH_PART)
bool insideUnitSquare(vec2 p)
{
    return p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0;
}
#endif

#if HAS_PART(ANY_ORTHO_PART)
vec4 drapeOrtho(vec4 c, sampler2D map, vec2 uv, float opacity)
{
    vec4 t = texture(map, uv);
    return insideUnitSquare(uv) ? mix(c, t, t.a * opacity) : c;
}
#endif

#if HAS_PART(ANY_PHOTOGRAPH_PART)
struct ProjectedTextureBlock {
    int enabled;
    mat4 tmatrix;
    float opacity;
};
uniform ProjectedTextureBlock projectedTextures[MAX_PROJECTED_TEXTURES];
uniform sampler2D projectedTextureMaps[MAX_PROJECTED_TEXTURES];

vec4 projectPhotograph(vec4 c, sampler2D map, mat4 tmatrix, float opacity)
{
    vec4 p = tmatrix * vec4(RELATIVE_POSITION, 1.0);
    vec3 q = p.xyz / p.w;
    vec4 t = texture(map, q.xy);
    return insideUnitSquare(q.xy) ? mix(c, t, opacity) : c;
}
#endif

// A slot's part in the variant: its image or photograph where its switch
// is on; a slot left out: nothing.
#define DRAPE_ORTHO(i) \
    if (projectedOrthos[i].enabled != 0) \
        c = drapeOrtho(c, projectedOrthos[i].tmap, ORTHO_COORDS(i), projectedOrthos[i].opacity);
#define PROJECT_PHOTOGRAPH(i) \
    if (projectedTextures[i].enabled != 0) \
        c = projectPhotograph(c, projectedTextureMaps[i], projectedTextures[i].tmatrix, projectedTextures[i].opacity);

#if HAS_PART(PART_GRID)
// Distance to the nearest grid line along one axis: the smaller of the
// distances to the lines below and above (mod(c, -size) is m - size for a
// remainder m above 0, and 0 with it).
float lineDistance(float coordinate, float size)
{
    float m = mod(coordinate, size);
    return min(m, size - m);
}
#endif

void main()
{
    vec2 uv = terrain_uv_coordinate;
#if HAS_PART(PART_BLEND)
    vec4 c = mix(texture(tmap1, uv), texture(tmap2, uv), blendFactor);
#else
    vec4 c = texture(tmap1, uv);
#endif

#if MAX_ORTHO_PROJECTED_TEXTURES > 0 && HAS_PART(PART_ORTHO(0))
    DRAPE_ORTHO(0)
#endif
#if MAX_ORTHO_PROJECTED_TEXTURES > 1 && HAS_PART(PART_ORTHO(1))
    DRAPE_ORTHO(1)
#endif
#if MAX_ORTHO_PROJECTED_TEXTURES > 2 && HAS_PART(PART_ORTHO(2))
    DRAPE_ORTHO(2)
#endif
#if MAX_ORTHO_PROJECTED_TEXTURES > 3 && HAS_PART(PART_ORTHO(3))
    DRAPE_ORTHO(3)
#endif

#if MAX_PROJECTED_TEXTURES > 0 && HAS_PART(PART_PHOTOGRAPH(0))
    PROJECT_PHOTOGRAPH(0)
#endif
#if MAX_PROJECTED_TEXTURES > 1 && HAS_PART(PART_PHOTOGRAPH(1))
    PROJECT_PHOTOGRAPH(1)
#endif
#if MAX_PROJECTED_TEXTURES > 2 && HAS_PART(PART_PHOTOGRAPH(2))
    PROJECT_PHOTOGRAPH(2)
#endif
#if MAX_PROJECTED_TEXTURES > 3 && HAS_PART(PART_PHOTOGRAPH(3))
    PROJECT_PHOTOGRAPH(3)
#endif
#if MAX_PROJECTED_TEXTURES > 4 && HAS_PART(PART_PHOTOGRAPH(4))
    PROJECT_PHOTOGRAPH(4)
#endif
#if MAX_PROJECTED_TEXTURES > 5 && HAS_PART(PART_PHOTOGRAPH(5))
    PROJECT_PHOTOGRAPH(5)
#endif
#if MAX_PROJECTED_TEXTURES > 6 && HAS_PART(PART_PHOTOGRAPH(6))
    PROJECT_PHOTOGRAPH(6)
#endif
#if MAX_PROJECTED_TEXTURES > 7 && HAS_PART(PART_PHOTOGRAPH(7))
    PROJECT_PHOTOGRAPH(7)
#endif

#if HAS_PART(PART_GRID)
    if (gridSize.x * gridSize.y > 0.0) {
        float epsilon = depthValue * gridLineFactor;
        float dx = lineDistance(projCoord.x, gridSize.x);
        float dy = lineDistance(projCoord.y, gridSize.y);
        float d = min(min(projToCartesianScale.x * dx, projToCartesianScale.y * dy) / epsilon, 1.0);
        float w = (1.0 - d) * (1.0 - d);
        // The line colours the ground; the ground stays opaque under it.
        c.rgb = mix(c.rgb, gridColor, w);
    }
#endif

#if HAS_PART(PART_WATCHER)
    if (shadowCubeMapEnabled != 0) {
        vec3 v = relativePosition - shadowCenter;
        float dist = length(v);
        float s = max(max(abs(v.x), abs(v.y)), abs(v.z)) / dist;
        float r = texture(shadowCubeMap, v).r;
        float n = shadowCamNear;
        float f = shadowCamFar;
        float depth = (f * n / (n - f)) / ((r + f / (n - f)) * s);
        float a = dot(normalize((cubeOrientation * v).xy), cameraDirLocal);
        if (a >= cameraHalfAngleCos && dist < f && dist * 0.995 < depth + 1.0)
            c = vec4(mix(c.rgb, shadowColor.rgb, shadowColor.a), 1.0);
    }
#endif

#if HAS_PART(PART_FOG)
    float fog = fogDensity > 0.0 ? 1.0 - exp(-depthValue * fogDensity) : 0.0;
    c = mix(c, vec4(fogColor, 1.0), fog);
#endif
    fragmentColor = c;
}
)";

// The variants compiled so far in a context, by their parts.
struct DefaultSurfaceShaders : GLContextRecord::Attachment {
    // The key is the mask from shaderParts(). Entries stay when a feature is switched off, so
    // switching it on again finds the earlier shader instead of making another.
    std::map<unsigned, std::shared_ptr<GLSLFragmentShader>> byParts;
};

// Those of the current context.
std::map<unsigned, std::shared_ptr<GLSLFragmentShader>>& sharedFragmentShaders()
{
    return GLContextRecord::current().attachment<DefaultSurfaceShaders>().byParts;
}

} // namespace

// ---- GLSLTerrainSurface ----

GLSLTerrainSurface::GLSLTerrainSurface(std::shared_ptr<GLSLProgramManager> programs)
    : m_programs(std::move(programs))
{
}

GLSLTerrainSurface::~GLSLTerrainSurface() = default;

// The derived class supplies both steps through its virtual methods. With a null program manager
// neither is called and no uniform is set.
void GLSLTerrainSurface::activate()
{
    if (!m_programs)
        return;
    m_programs->setFragmentShader(fragmentShader());
    uploadUniforms(*m_programs);
}

// Kept in double because earth-centred coordinates are too large for float: near 6,378,137
// neighbouring floats lie 0.5 apart. uploadUniforms() does its arithmetic with the origin in
// double and narrows afterwards, so a new origin reaches the shader only with the next upload.
void GLSLTerrainSurface::setRenderOrigin(double x, double y, double z)
{
    m_renderOrigin[0] = x;
    m_renderOrigin[1] = y;
    m_renderOrigin[2] = z;
}

// ---- GLSLDefaultTerrainSurface ----

GLSLDefaultTerrainSurface::GLSLDefaultTerrainSurface(std::shared_ptr<GLSLProgramManager> programs)
    : GLSLTerrainSurface(std::move(programs))
{
}

// The slots belong to process-wide records and not to this object, so destroying one default
// surface empties them for other users of those records too.
GLSLDefaultTerrainSurface::~GLSLDefaultTerrainSurface()
{
    OrthoProjectedTextureOptions::instance().clearTextures();
    ProjectedTextureOptions::instance().clearTextures();
}

unsigned GLSLDefaultTerrainSurface::channelCount() const
{
    return TextureBlendSettings::instance().isSingleChannel() ? 1u : 2u;
}

// Index 1 gives channel B's name in either mode, so channelCount() has to tell whether that
// channel is in use. Higher indices give an empty string.
std::string GLSLDefaultTerrainSurface::channelName(unsigned index) const
{
    const TextureBlendSettings& blend = TextureBlendSettings::instance();
    if (index == 0)
        return blend.isSingleChannel() ? blend.singleChannelName() : blend.channelA;
    if (index == 1)
        return blend.channelB;
    return std::string();
}

// A true result means m_boxMapWatcher may be dereferenced. The shader parts, the uniforms and the
// cube map bind all rely on this one test and so agree.
bool GLSLDefaultTerrainSurface::watcherActive() const
{
    return m_boxMapWatcher && m_boxMapWatcher->isActive();
}

void GLSLDefaultTerrainSurface::activate()
{
    // The base call uploads the uniforms of all parts, so the dropping must come after it, or the
    // upload would put the dropped names back. The mask is computed a second time here and has to
    // equal the one fragmentShader() just used: the options must not change in between.
    GLSLTerrainSurface::activate();
    if (m_programs)
        dropUniformsLeftOut(*m_programs, shaderParts());
    // The first units passed here must match the sampler numbers uploadUniforms() sends: ortho
    // slot 1 is read from unit 3 + 1 = 4, photograph slot 0 from unit 5.
    OrthoProjectedTextureOptions::instance().bindTextures(FirstOrthoUnit);
    ProjectedTextureOptions::instance().bindTextures(FirstProjectedUnit);
    if (watcherActive()) {
        m_boxMapWatcher->bindCubeMap(CubeMapUnit);
        // Remembered because the watcher may become inactive before deactivate(); asking
        // watcherActive() there would then leave the cube map bound.
        m_cubeMapBound = true;
    }
}

void GLSLDefaultTerrainSurface::deactivate()
{
    if (m_boxMapWatcher && m_cubeMapBound) {
        m_boxMapWatcher->unbindCubeMap(CubeMapUnit);
        m_cubeMapBound = false;
    }
    TerrainSurface::deactivate();
    // Later texture calls that name no unit then act on unit 0.
    glActiveTexture(GL_TEXTURE0);
}

void GLSLDefaultTerrainSurface::dropUniformsLeftOut(GLSLProgramManager& programs, unsigned parts)
{
    // Drops the names only if none of the bits in part is set, so a mask of two bits is kept by
    // either. For parts = GridPart, 2 & (2 | 8) is 2 and "modelView" stays; for BlendPart, 1 & 10
    // is 0 and it goes.
    const auto drop = [&](unsigned part, std::initializer_list<const char*> names) {
        if ((parts & part) == 0)
            for (const char* name : names)
                programs.clearUniform(name);
    };
    // These lists must follow uploadUniforms(): a uniform added there for an optional part needs
    // its name here too. "tmap1" is absent because every variant samples it.
    drop(BlendPart, { "tmap2", "blendFactor" });
    drop(GridPart, { "gridSize", "gridLineFactor", "gridColor" });
    drop(FogPart, { "fogColor", "fogDensity" });
    // Only grid and fog take the depth, the one use of the vertex stage's
    // model-view matrix.
    drop(GridPart | FogPart, { "modelView" });
    drop(WatcherPart,
        { "shadowCubeMap", "shadowCubeMapEnabled", "shadowCamNear", "shadowColor", "shadowCamFar", "shadowCenter",
            "cubeOrientation", "cameraHalfAngleCos", "cameraDirLocal" });
    for (unsigned i = 0; i < OrthoProjectedTextureOptions::slotCount; ++i) {
        if (parts & (FirstOrthoPart << i))
            continue;
        const std::string slot = GLSLProgramManager::uniformArrayName("projectedOrthos", static_cast<int>(i));
        for (const char* member : { ".enabled", ".tmap", ".opacity" })
            programs.clearUniform(slot + member);
    }
    for (unsigned i = 0; i < ProjectedTextureOptions::slotCount; ++i) {
        if (parts & (FirstPhotographPart << i))
            continue;
        const std::string slot = GLSLProgramManager::uniformArrayName("projectedTextures", static_cast<int>(i));
        for (const char* member : { ".enabled", ".tmatrix", ".opacity" })
            programs.clearUniform(slot + member);
        // The photograph samplers form an array of their own outside the struct, unlike the ortho
        // images' tmap member, so they are cleared separately.
        programs.clearUniform(GLSLProgramManager::uniformArrayName("projectedTextureMaps", static_cast<int>(i)));
    }
}

// Adds one bit per feature in use: two channels, fog and an image in ortho slot 1 give 1 + 8 + 32
// = 41. The values must equal the PART_ macros in the shader text, which test the same number.
// Opacity plays no role, so a used slot at opacity 0 still has its part compiled in.
unsigned GLSLDefaultTerrainSurface::shaderParts() const
{
    unsigned parts = 0;
    if (!TextureBlendSettings::instance().isSingleChannel())
        parts |= BlendPart;
    if (GridOptions::instance().enabled)
        parts |= GridPart;
    if (watcherActive())
        parts |= WatcherPart;
    if (FogSettings::instance().enabled)
        parts |= FogPart;
    OrthoProjectedTextureOptions& orthos = OrthoProjectedTextureOptions::instance();
    for (unsigned i = 0; i < OrthoProjectedTextureOptions::slotCount; ++i)
        if (orthos.getTexture(i).used)
            parts |= FirstOrthoPart << i;
    ProjectedTextureOptions& photographs = ProjectedTextureOptions::instance();
    for (unsigned i = 0; i < ProjectedTextureOptions::slotCount; ++i)
        if (photographs.getTexture(i).used)
            parts |= FirstPhotographPart << i;
    return parts;
}

std::string GLSLDefaultTerrainSurface::fragmentShaderSource(unsigned parts)
{
    const std::string text = fragmentText;
    // GLSL allows only comments and white space ahead of the version line, so the definitions are
    // inserted right after it. They must precede the remaining text, whose #if lines test the slot
    // counts and TERRAIN_PARTS.
    const std::size_t firstLineEnd = text.find('\n') + 1;
    return text.substr(0, firstLineEnd) + OrthoProjectedTextureOptions::shaderDefinitions()
        + ProjectedTextureOptions::shaderDefinitions() + "#define TERRAIN_PARTS " + std::to_string(parts) + "\n"
        + OrthoProjectedTextureOptions::shaderUniforms() + text.substr(firstLineEnd);
}

std::shared_ptr<GLSLFragmentShader> GLSLDefaultTerrainSurface::fragmentShader()
{
    const unsigned parts = shaderParts();
    // A mask seen for the first time adds an empty pointer, and the reference lets the new shader
    // be stored straight into the map. Later calls return the same object, which spares the
    // program manager a relink.
    std::shared_ptr<GLSLFragmentShader>& shader = sharedFragmentShaders()[parts];
    if (!shader)
        shader = std::make_shared<GLSLFragmentShader>("DefaultTerrainSurface", fragmentShaderSource(parts));
    return shader;
}

void GLSLDefaultTerrainSurface::releaseFragmentShader()
{
    sharedFragmentShaders().clear();
}

void GLSLDefaultTerrainSurface::uploadUniforms(GLSLProgramManager& programs)
{
    programs.setUniform1i("tmap1", 0);
    programs.setUniform1i("tmap2", 1);
    programs.setUniform1f("blendFactor", TextureBlendSettings::instance().blendFactor());

    const GridOptions& grid = GridOptions::instance();
    if (grid.enabled) {
        programs.setUniform2f("gridSize", Vector2f(grid.sizeX, grid.sizeY));
        float ppuX = 0.0f, ppuY = 0.0f;
        m_camera.getPixelsPerUnitF(ppuX, ppuY, 1.0f);
        // Dividing the line size by pixels per unit gives a width per unit of depth, which the
        // shader multiplies by the fragment's depth to keep the width steady on screen. Size 2 at
        // 1000 pixels per unit gives 0.002, so 1 unit at depth 500.
        programs.setUniform1f("gridLineFactor", grid.lineSize / std::max(ppuX, ppuY));
        programs.setUniform3f("gridColor", grid.colorRed, grid.colorGreen, grid.colorBlue);
    } else {
        // A zero size fails the shader's test gridSize.x * gridSize.y > 0, which also keeps it
        // from dividing by the zero line width.
        programs.setUniform2f("gridSize", Vector2f(0.0f, 0.0f));
        programs.setUniform1f("gridLineFactor", 0.0f);
    }

    const FogSettings& fog = FogSettings::instance();
    if (fog.enabled) {
        programs.setUniform3f("fogColor", fog.colour[0], fog.colour[1], fog.colour[2]);
        // The shader's fog share is 1 - exp(-depth * density). A sight distance of 1000 gives
        // density 0.004, so at depth 500 the share is 1 - e^-2, about 0.86.
        programs.setUniform1f("fogDensity", fog.density);
    } else {
        programs.setUniform1f("fogDensity", 0.0f);
    }

    OrthoProjectedTextureOptions& orthos = OrthoProjectedTextureOptions::instance();
    for (int i = 0; i < static_cast<int>(OrthoProjectedTextureOptions::slotCount); ++i) {
        const OrthoProjectedTextureOptions::Slot& slot = orthos.getTexture(static_cast<unsigned>(i));
        if (slot.used) {
            programs.setUniformMember1i("projectedOrthos", i, "enabled", 1);
            programs.setUniformMember1i("projectedOrthos", i, "tmap", FirstOrthoUnit + i);
            programs.setUniformMember1f("projectedOrthos", i, "opacity", slot.opacity);
        } else {
            programs.setUniformMember1i("projectedOrthos", i, "enabled", 0);
        }
    }

    ProjectedTextureOptions& photographs = ProjectedTextureOptions::instance();
    const Matrix4d toOrigin = Matrix4d::translation(Vector3d(m_renderOrigin[0], m_renderOrigin[1], m_renderOrigin[2]));
    for (int i = 0; i < static_cast<int>(ProjectedTextureOptions::slotCount); ++i) {
        const ProjectedTextureOptions::Slot& slot = photographs.getTexture(static_cast<unsigned>(i));
        if (slot.used) {
            programs.setUniformMember1i("projectedTextures", i, "enabled", 1);
            // The shader's positions are relative to the render origin, so the translation,
            // applied first, adds the origin back before the slot's matrix acts: origin x
            // 6,378,000 and relative x 137 become 6,378,137. The product is formed in double,
            // where large terms can cancel, and narrowed afterwards.
            const Matrix4d m = slot.matrix * toOrigin;
            Matrix4f mf;
            for (int k = 0; k < 16; ++k)
                mf.m[k] = static_cast<float>(m.m[k]);
            programs.setUniformMemberMatrix4("projectedTextures", i, "tmatrix", mf);
            programs.setUniformMember1f("projectedTextures", i, "opacity", slot.opacity);
            programs.setUniformElement1i("projectedTextureMaps", i, FirstProjectedUnit + i);
        } else {
            programs.setUniformMember1i("projectedTextures", i, "enabled", 0);
        }
    }

    // The cube sampler always names its own unit: a samplerCube left on
    // unit 0 beside the 2-D samplers there makes every draw call fail.
    programs.setUniform1i("shadowCubeMap", CubeMapUnit);
    // This branch leaves the function, so uniforms that do not belong to the watcher must be set
    // above it.
    if (!watcherActive()) {
        programs.setUniform1i("shadowCubeMapEnabled", 0);
        return;
    }
    const BoxMapWatcher& watcher = *m_boxMapWatcher;
    programs.setUniform1i("shadowCubeMapEnabled", 1);
    // Near and far turn a stored cube map depth back into a distance. Straight along a cube axis,
    // a stored 0 comes back as the near value and 1 as the far value.
    programs.setUniform1f("shadowCamNear", 1.0f);
    programs.setUniform4f("shadowColor", watcher.colour());
    programs.setUniform1f("shadowCamFar", watcher.farDistance());
    // Subtracted in double before narrowing, because the shader takes this centre from positions
    // that are relative to the same origin.
    const Vector3d centre = watcher.position() - Vector3d(m_renderOrigin[0], m_renderOrigin[1], m_renderOrigin[2]);
    programs.setUniform3f("shadowCenter", Vector3f(centre));
    programs.setUniformMatrix3("cubeOrientation", watcher.localFrame());
    const double degrees = 3.14159265358979323846 / 180.0;
    // The field is halved because it opens to both sides of the heading, and the shader compares
    // cosines instead of angles. A field of 90 degrees gives cos 45 = 0.707; a fragment passes
    // when its horizontal direction dotted with the heading reaches that.
    programs.setUniform1f("cameraHalfAngleCos", static_cast<float>(std::cos(0.5 * watcher.horizontalFieldOfView() * degrees)));
    const double heading = watcher.heading() * degrees;
    // Heading turns from the local y axis towards x: 0 gives (0, 1), 90 gives (1, 0).
    // cubeOrientation brings the fragment's offset into that frame first.
    programs.setUniform2f(
        "cameraDirLocal", Vector2f(static_cast<float>(std::sin(heading)), static_cast<float>(std::cos(heading))));
}
