// Terrain surfaces: the process-wide current surface, shaders on a driver
// without their extension, the default GLSL surface's channels, uniforms
// and shader text, and pictures of a test cell drawn by the fixed-function
// single, masked and blended surfaces and by the GLSL surface
// "DefaultTerrainSurface" at blend values 0, 0.5 and 1, with grid and fog.
// Pictures are compared with colours computed from the input textures.
#include "tests/GLTestSupport.h"
#include "tests/engine/CapturedLog.h"

#include "engine/gl/GridOptions.h"
#include "engine/gl/BiquadraticTransform.h"
#include "engine/render/BlendedTerrainSurface.h"
#include "engine/render/BoxMapWatcher.h"
#include "engine/gl/Camera.h"
#include "engine/gl/GLExtensionQuery.h"
#include "engine/gl/GLSLProgramManager.h"
#include "engine/gl/GLSLRenderProgram.h"
#include "engine/gl/GLSLShader.h"
#include "engine/render/GLSLTerrainSurface.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/CoordinateTransformFactory.h"
#include "engine/geo/GdalDriverRegistration.h"
#include "engine/gl/MaskTexture.h"
#include "engine/gl/OrthoProjectedTextureOptions.h"
#include "engine/gl/ProjectedTextureOptions.h"
#include "engine/geo/RenderSpace.h"
#include "engine/render/ShadingLanguageVersion.h"
#include "engine/render/SingleTexturedTerrainSurface.h"
#include "engine/render/TextureBlendSettings.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "engine/geo/trProjection.h"
#include "engine/render/FogSettings.h"
#include "foundation/Log.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/PixelStorage.h"
#include "engine/gl/TextureMapImage.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- bookkeeping without GL ----

struct ShaderCalls {
    // The counts live outside the shader, so a test can still read them after a surface has
    // switched shaders or gone away.
    int apply = 0;
    int restore = 0;
};

// Makes no GL calls, so the surface bookkeeping can be tested without a context. Whether the
// extension counts as present is simply the constructor argument, returned by checkSupport.
class CountingShader : public TerrainSurfaceShader {
public:
    explicit CountingShader(ShaderCalls& calls, bool supported = true)
        : m_calls(calls)
        , m_support(supported)
    {
        // Called from this constructor's body, where a virtual call reaches
        // CountingShader::checkSupport and m_support is already set. During the base class's
        // constructor neither would hold.
        initSupport();
    }
    bool checkSupport() const override { return m_support; }

protected:
    bool apply() override
    {
        ++m_calls.apply;
        return true;
    }
    bool restore() override
    {
        ++m_calls.restore;
        return true;
    }

private:
    // Held by reference, so the ShaderCalls object must outlive the shader. The tests declare
    // their counters before the surfaces for this reason.
    ShaderCalls& m_calls;
    bool m_support;
};

class CountingSurface : public TerrainSurface {
public:
    explicit CountingSurface(ShaderCalls& calls, bool supported = true)
        : m_own(calls, supported)
    {
        // The base class is constructed before m_own, so the pointer to the member is set here in
        // the body.
        m_shader = &m_own;
    }
    // m_own is destroyed before the base class's destructor runs. Deactivating here lets restore()
    // run on a live shader and keeps the process-wide current surface from pointing at a dead
    // object.
    ~CountingSurface() override { deactivate(); }
    unsigned channelCount() const override { return 1; }

private:
    CountingShader m_own;
};

// ---- test textures: smooth linear colour fields over (s, t) ----

using ColourField = std::function<std::array<double, 3>(double s, double t)>;

// Red carries s and green carries t, so a flipped or swapped axis shows as a wrong colour. At s =
// 0.25, t = 0.5 the field is (63.75, 127.5, 40).
const ColourField fieldA = [](double s, double t) { return std::array<double, 3> { 255 * s, 255 * t, 40 }; };
// Differs from fieldA in how each channel depends on position. At s = 0.25, t = 0.5 it is (127.5,
// 90, 63.75), so a half blend of the two gives (95.625, 108.75, 51.875) there.
const ColourField fieldB = [](double s, double t) {
    return std::array<double, 3> { 255 * (1 - t), 60 + 120 * s, 255 * s };
};

// n x n texels whose centres carry the field, so that linear filtering
// reproduces it inside the outer half texel.
std::shared_ptr<TextureMapImage> fieldTexture(const ColourField& field, int n = 64)
{
    auto image = std::make_shared<ImageBuffer>(n, n, PIXEL_I888);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Texel i covers i/n to (i + 1)/n, so its centre is at (i + 0.5)/n. With n = 64, texel
            // 0 stands for s = 0.0078 and its red in fieldA is 1.99, stored as 2. Row 0 holds the
            // smallest t.
            const std::array<double, 3> c = field((i + 0.5) / n, (j + 0.5) / n);
            // A field must stay within 0 to 255, because the cast to a byte would wrap a larger or
            // negative value. Rounding costs up to half a level, which the comparison tolerances
            // have to absorb.
            for (int k = 0; k < 3; ++k)
                image->row(static_cast<std::uint32_t>(j))[3 * i + k]
                    = static_cast<std::uint8_t>(std::lround(c[static_cast<std::size_t>(k)]));
        }
    return std::make_shared<TextureMapImage>(image, TextureMap::OwnsTexture);
}

// Linear mix: w = 0 gives a and w = 1 gives b. The weight is not clamped, so callers pass values
// from 0 to 1.
std::array<double, 3> mixed(const std::array<double, 3>& a, const std::array<double, 3>& b, double w)
{
    return { a[0] + (b[0] - a[0]) * w, a[1] + (b[1] - a[1]) * w, a[2] + (b[2] - a[2]) * w };
}

// The error is that of the worst channel, not a sum, and is rounded to whole levels. With a
// tolerance of 3, a channel that is off by 3.4 still passes and one that is off by 3.75 fails.
int channelError(QRgb pixel, const std::array<double, 3>& expected)
{
    const int got[3] = { qRed(pixel), qGreen(pixel), qBlue(pixel) };
    int worst = 0;
    for (int k = 0; k < 3; ++k)
        worst
            = std::max(worst, static_cast<int>(std::lround(std::abs(got[k] - expected[static_cast<std::size_t>(k)]))));
    return worst;
}

// Pixels whose colour is off by more than the tolerance, over those the
// expectation covers (expected returns false for pixels it does not judge).
struct Comparison {
    // Several tests put a lower bound on this count, because a comparison that judged no pixel at
    // all would also report zero wrong ones.
    int judged = 0;
    int wrong = 0;
    std::string firstWrong;
};

// Calls expected exactly once per pixel, row by row from the top. Callers rely on this when their
// lambdas count the pixels of a region as a side effect.
Comparison compare(const QImage& picture, int tolerance,
    const std::function<bool(int x, int y, std::array<double, 3>& expected)>& expected)
{
    Comparison result;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // Left unset here: a callback that returns true must have filled in the three channels
            // first.
            std::array<double, 3> e;
            if (!expected(x, y, e))
                continue;
            ++result.judged;
            const QRgb p = picture.pixel(x, y);
            if (channelError(p, e) > tolerance) {
                if (result.wrong++ == 0)
                    result.firstWrong = "(" + std::to_string(x) + ", " + std::to_string(y) + "): got "
                        + std::to_string(qRed(p)) + " " + std::to_string(qGreen(p)) + " " + std::to_string(qBlue(p))
                        + ", expected " + std::to_string(e[0]) + " " + std::to_string(e[1]) + " "
                        + std::to_string(e[2]);
            }
        }
    return result;
}

// Gives the file name suffix of a picture. The exact comparison works because the callers pass the
// literals 0.0, 0.5 and 1.0; every other value would be named "05".
std::string blendName(double v)
{
    return v == 0.0 ? "0" : v == 1.0 ? "1" : "05";
}

// ---- the fixed-function test cell: a quad filling the view ----

const int ffSize = 64;
// In GL's 0 to 1 range. On the picture's 0 to 255 scale, which fogged() uses, it is (51, 102,
// 229.5).
const float ffFogColour[3] = { 0.2f, 0.4f, 0.9f };
// Linear fog from 0 to 10 at an eye distance of 2.5: 75 % surface colour.
const double ffFogKeep = 0.75;

// Sets up the whole view for each picture, since resetFixedFunctionState turns fog off again after
// every draw.
void setUpFixedFunctionView()
{
    glViewport(0, 0, ffSize, ffSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The unit square fills the viewport, so a vertex's x and y are also its s and t. The depth
    // range 0 to 10 has to contain the quad at eye distance 2.5.
    glOrtho(0, 1, 0, 1, 0, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0.0f);
    glFogf(GL_FOG_END, 10.0f);
    glFogfv(GL_FOG_COLOR, ffFogColour);
    // Fog acts on drawn fragments and not on the clear colour. Pixels that the mask rejects
    // therefore stay pure black, which is what the masked comparison expects.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The quad's texture coordinates run (s, t) = (x, y) on units 0 and 1, so
// that the picture's bottom row is t = 0.
void drawFixedFunctionCell()
{
    // White leaves the texel unchanged where the texture environment multiplies it by the vertex
    // colour.
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    const float corners[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    for (const auto& c : corners) {
        // glVertex3f takes over the texture coordinates current at that moment, so both units must
        // be set before it. Unit 1 gets its coordinates even when a surface uses one channel.
        glMultiTexCoord2f(GL_TEXTURE0, c[0], c[1]);
        glMultiTexCoord2f(GL_TEXTURE1, c[0], c[1]);
        // The depth of 2.5 gives a fog factor of (10 - 2.5) / 10 = 0.75, the value of ffFogKeep.
        // Change the depth, the fog range and that constant together.
        glVertex3f(c[0], c[1], -2.5f);
    }
    glEnd();
}

void resetFixedFunctionState()
{
    // The surface goes first, so that its shader's restore step runs before the texture units are
    // cleared beneath it.
    deactivateCurrentSurface();
    // Unit 0 comes last so that it is left as the active unit, which is also GL's default.
    for (GLenum unit : { GL_TEXTURE1, GL_TEXTURE0 }) {
        glActiveTexture(unit);
        glDisable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
}

// (s, t) of the pixel centre; picture rows run top to bottom.
void pixelST(int x, int y, int size, double& s, double& t)
{
    // With size 64 the picture's top-left pixel is s = 0.0078, t = 0.9922. The bottom row, y = 63,
    // has t = 0.0078, matching the quad's t = 0 at the bottom.
    s = (x + 0.5) / size;
    t = 1.0 - (y + 0.5) / size;
}

// keep is the share of the surface colour, so the mix runs from fog towards c. A blue of 40 with
// keep 0.75 becomes 229.5 + (40 - 229.5) * 0.75 = 87.4.
std::array<double, 3> fogged(const std::array<double, 3>& c, double keep)
{
    const std::array<double, 3> fog = { ffFogColour[0] * 255.0, ffFogColour[1] * 255.0, ffFogColour[2] * 255.0 };
    return mixed(fog, c, keep);
}

// Writes a one-band byte GeoTIFF and returns false when the driver, the file or the pixel write
// fails, so that the caller can stop the test before loading it.
bool writeMask(const std::string& path, int size)
{
    registerGdalDriversOnce();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver)
        return false;
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), size, size, 1, GDT_Byte, nullptr);
    if (!dataset)
        return false;
    // One map unit per pixel, north up: the top-left corner is at (0, size) and y falls by 1 per
    // row. A mask of 16 covers 0 to 16 on both axes.
    double geoTransform[6] = { 0.0, 1.0, 0.0, static_cast<double>(size), 0.0, -1.0 };
    GDALSetGeoTransform(dataset, geoTransform);
    // Transparent left half, opaque right half.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size));
    // For size 16, columns 0 to 7 are 0 and columns 8 to 15 are 255, which puts the edge at s =
    // 0.5. All rows are equal, so the row order of the mask has no effect on the picture.
    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column)
            pixels[static_cast<std::size_t>(row * size + column)] = column < size / 2 ? 0 : 255;
    // The result is kept rather than returned at once, so that the dataset is closed after a
    // failed write too.
    const bool ok = GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, size, size, pixels.data(), size, size,
                        GDT_Byte, 0, 0)
        == CE_None;
    // Closing flushes the dataset to disk. It has to happen before MaskTexture opens the same
    // path.
    GDALClose(dataset);
    return ok;
}

// ---- the GLSL test cell: a 20 km UTM cell with a hill, seen from above ----

trProjection utm32()
{
    trProjection p;
    p.kind = trProjection::UTM;
    p.parameters.utm.zone = 32;
    p.parameters.utm.southern = 0;
    p.datum = Datum::defaultDatum();
    return p;
}

struct Cell {
    RenderSpace space { utm32(), 47.0 };
    // The corners run north-west, north-east, south-west, south-east. The middle easting is
    // 690000, a multiple of the 5000 m spacing that the grid test sets, so a grid line passes
    // through the cell's centre.
    Vector2d c0 { 680000.0, 5250000.0 }, c1 { 700000.0, 5250000.0 };
    Vector2d c2 { 680000.0, 5230000.0 }, c3 { 700000.0, 5230000.0 };
    // Side length of the cell in local units, shared by the transform and the mesh so that both
    // mean the same ground. One unit is 20000 / 256 = 78.125 m.
    static constexpr float size = 256.0f;

    std::unique_ptr<BiquadraticTransform> make() const
    {
        // The corners' render-space positions at height 0 serve as their normals, unnormalised.
        // This takes the direction away from the render space's origin as up, as cellCamera does.
        const std::array<Vector3d, 4> normals = { space.fromProjected(c0, 0.0), space.fromProjected(c1, 0.0),
            space.fromProjected(c2, 0.0), space.fromProjected(c3, 0.0) };
        return std::make_unique<BiquadraticTransform>(space, c0, c1, c2, c3, normals, 5.0f, size, size);
    }
};

// A regular grid of (n + 1) x (n + 1) vertices and 2n² triangles; n must be positive. The scene's
// n = 48 gives 2401 vertices and 4608 triangles.
struct Mesh {
    std::vector<float> positions;
    std::vector<unsigned> indices;
    explicit Mesh(int n)
    {
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const float s = static_cast<float>(i) / n, t = static_cast<float>(j) / n;
                // The height is 200 at the middle, s = t = 0.5, and falls to about 0 along all
                // four edges.
                const float z = 200.0f * std::sin(3.14159265f * s) * std::sin(3.14159265f * t);
                // y is negative because t grows southwards from the c0-c1 edge: t = 0 lies at y =
                // 0 and t = 1 at y = -256.
                positions.insert(positions.end(), { s * Cell::size, -t * Cell::size, z });
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // a and b are neighbours in row j, c and d lie below them in row j + 1. With n =
                // 48 the first square has a = 0, b = 1, c = 49, d = 50, split into (0, 1, 49) and
                // (1, 50, 49), both wound the same way.
                const unsigned a = static_cast<unsigned>(j * (n + 1) + i), b = a + 1,
                               c = a + static_cast<unsigned>(n + 1), d = c + 1;
                indices.insert(indices.end(), { a, b, c, b, d, c });
            }
    }
    void draw() const
    {
        // Attribute 0 is the vertex position. The arrays are read straight from the vectors'
        // memory, so no buffer object may be bound to the array or element target during the draw.
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, positions.data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, indices.data());
        glDisableVertexAttribArray(0);
    }
};

// Looking down on the cell from 25 km, slightly from the south, in
// coordinates relative to the render origin.
Camera cellCamera(const BiquadraticTransform& t, int size)
{
    const Vector3d centre(t.localPoint(0.5f, 0.5f, 0.0f));
    // Local points are relative to the render origin. Adding it back gives the position in render
    // space, whose direction is taken as up.
    const Vector3d up = (t.renderOrigin() + centre).normalized();
    // The edge t = 0 is the cell's northern one, so the vector from the centre to its middle
    // points north.
    const Vector3d north = (Vector3d(t.localPoint(0.5f, 0.0f, 0.0f)) - centre).normalized();
    Camera camera;
    camera.setViewport(size, size);
    // From about 25.2 km, half of 50 degrees reaches 25.2 * tan(25°) = 11.7 km to each side. The
    // cell's 10 km half width therefore fits with a margin of background around it.
    camera.setFieldOfView(50.0);
    // GlslCellScene::draw repeats these two distances when it turns depth values back into eye
    // distances. Change them in both places.
    camera.setNearFar(1000.0, 100000.0);
    // Passing north as the camera's up vector puts the t = 0 edge at the top of the picture.
    camera.setLookAt(centre + up * 25000.0 - north * 3000.0, centre, north);
    camera.update();
    return camera;
}

// Narrowing to float is tolerable because the camera works relative to the render origin. With
// coordinates of several million metres, neighbouring floats would be a quarter of a metre or more
// apart.
Matrix4f toFloat(const Matrix4d& m)
{
    Matrix4f f;
    for (int k = 0; k < 16; ++k)
        f.m[k] = static_cast<float>(m.m[k]);
    return f;
}

// Paints s into red and t into green, so the picture tells for each pixel which point of the cell
// it shows. Eight bits resolve 1/255 of the side, about 78 m on the ground.
const char* const uvFragment = R"(#version 330
in vec2 terrain_uv_coordinate;
out vec4 colour;
void main()
{
    colour = vec4(terrain_uv_coordinate, 0.0, 1.0);
}
)";

// Takes a slot of the process-wide biquadratic program registry, makes it the current one, and
// releases it on destruction. The scene creates it only once its context is valid.
struct CurrentSlot {
    unsigned slot;
    CurrentSlot()
        : slot(VertexProgramRegistry::biquadratic().allocateWidgetSlot())
    {
        VertexProgramRegistry::biquadratic().setCurrentSlot(slot);
    }
    ~CurrentSlot() { VertexProgramRegistry::biquadratic().releaseWidgetSlot(slot); }
};

// Restores the process-wide records the GLSL tests change.
struct RecordGuard {
    // The copies are taken when the guard is built, so it must be declared before the first
    // change. Restoring in the destructor also covers a test that an ASSERT ends early. The image
    // slots are not included; destroying a default surface empties those.
    GridOptions grid = GridOptions::instance();
    FogSettings fog = FogSettings::instance();
    TextureBlendSettings blend = TextureBlendSettings::instance();
    ~RecordGuard()
    {
        GridOptions::instance() = grid;
        FogSettings::instance() = fog;
        TextureBlendSettings::instance() = blend;
    }
};

} // namespace

// ---- bookkeeping ----

TEST(TerrainSurface, OneFixedFunctionSurfaceIsCurrent)
{
    ShaderCalls a, b;
    CountingSurface first(a), second(b);
    // The current surface is process-wide, so this test depends on earlier ones having deactivated
    // theirs.
    ASSERT_EQ(TerrainSurface::current(), nullptr);
    first.activate();
    EXPECT_EQ(TerrainSurface::current(), &first);
    EXPECT_EQ(a.apply, 1);
    first.activate(); // again: nothing
    EXPECT_EQ(a.apply, 1);
    EXPECT_EQ(a.restore, 0);
    second.activate(); // the current one is deactivated first
    EXPECT_EQ(a.restore, 1);
    EXPECT_EQ(b.apply, 1);
    EXPECT_EQ(TerrainSurface::current(), &second);
    first.deactivate(); // not current: nothing
    EXPECT_EQ(a.restore, 1);
    EXPECT_EQ(TerrainSurface::current(), &second);
    deactivateCurrentSurface();
    EXPECT_EQ(b.restore, 1);
    EXPECT_EQ(TerrainSurface::current(), nullptr);
    deactivateCurrentSurface(); // none: nothing
    EXPECT_FALSE(second.shader()->isBound());

    // A shader whose extension is missing is never applied, but the surface
    // still becomes current.
    ShaderCalls c;
    CountingSurface unsupported(c, false);
    unsupported.activate();
    EXPECT_EQ(c.apply, 0);
    // Without support bind() reports failure, while unbind() reports success because there is
    // nothing to undo.
    EXPECT_FALSE(unsupported.shader()->bind());
    EXPECT_TRUE(unsupported.shader()->unbind());
    EXPECT_EQ(TerrainSurface::current(), &unsupported);
    unsupported.deactivate();
    // A restore without a preceding apply would undo state that was never set, so the count must
    // stay 0.
    EXPECT_EQ(c.restore, 0);

    // Changed flag and the names of the fixed-function surfaces.
    EXPECT_FALSE(first.isChanged());
    first.markChanged();
    EXPECT_TRUE(first.isChanged());
    first.clearChanged();
    EXPECT_FALSE(first.isChanged());
    EXPECT_FALSE(first.hasCellRenderer());
}

TEST(TerrainSurface, ChannelNamesOfTheFixedFunctionSurfaces)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    SingleTexturedTerrainSurface single("texturemap");
    EXPECT_EQ(single.channelCount(), 1u);
    EXPECT_EQ(single.channelName(0), "texturemap");
    // Setting the name it already has must not mark the surface as changed; only a different name
    // does.
    single.setChannelName("texturemap");
    EXPECT_FALSE(single.isChanged());
    single.setChannelName("texturemap2");
    EXPECT_TRUE(single.isChanged());
    EXPECT_EQ(single.channelName(0), "texturemap2");

    BlendedTerrainSurface blended("a", "b", 0.25f);
    EXPECT_EQ(blended.channelCount(), 2u);
    EXPECT_EQ(blended.channelName(0), "a");
    EXPECT_EQ(blended.channelName(1), "b");
    // An index past the last channel gives an empty name rather than an error.
    EXPECT_EQ(blended.channelName(2), "");
    blended.setFirstChannelName("c");
    blended.setSecondChannelName("d");
    EXPECT_EQ(blended.channelName(0), "c");
    EXPECT_EQ(blended.channelName(1), "d");
    EXPECT_FALSE(blended.isChanged()); // the caller marks it
    EXPECT_EQ(blended.blendShader()->blendFactor, 0.25f);
}

TEST(TerrainSurface, ShadersOnADriverWithoutTheirExtensions)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    // Answers no for every extension. It is in place before the surfaces are built, because a
    // shader built with a context current may ask the driver straight away.
    GLExtensionOverride none([](const char*) { return false; });
    SingleTexturedTerrainSurface single("texturemap");
    BlendedTerrainSurface blended("a", "b", 0.5f);
    EXPECT_FALSE(single.shader()->isSupported());
    EXPECT_FALSE(blended.shader()->isSupported());
    single.activate();
    EXPECT_FALSE(single.shader()->isBound());
    glActiveTexture(GL_TEXTURE0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)); // no state was set
    blended.activate();
    EXPECT_EQ(TerrainSurface::current(), &blended);
    blended.deactivate();

    // The masked shader fails without a mask to bind.
    GLExtensionOverride all([](const char*) { return true; });
    MaskedTexturedTerrainSurface masked("texturemap", nullptr);
    masked.activate();
    EXPECT_FALSE(masked.shader()->isBound());
    masked.deactivate();
    glDisable(GL_ALPHA_TEST);
}

TEST(TerrainSurface, AShaderBuiltWhereNoContextIsCurrentAsksTheDriverAtItsFirstUse)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    // The program's loader threads build the terrain's surface.
    std::unique_ptr<SingleTexturedTerrainSurface> single;
    // A GL context is current per thread, so the new thread has none and the shader cannot query
    // the driver while it is built. The join hands the finished surface back before this thread
    // touches it.
    std::thread([&single] { single = std::make_unique<SingleTexturedTerrainSurface>("texturemap"); }).join();
    // The context must be current on this thread before isSupported(), which is where the
    // postponed query takes place.
    gl.bind();
    EXPECT_TRUE(single->shader()->isSupported());
    single->activate();
    EXPECT_TRUE(single->shader()->isBound());
    glActiveTexture(GL_TEXTURE0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    single->deactivate();
    glDisable(GL_TEXTURE_2D);
}

// ---- the GLSL default surface without drawing ----

TEST(GLSLDefaultTerrainSurface, ChannelsFollowTheBlendValue)
{
    RecordGuard guard;
    GLSLDefaultTerrainSurface surface(std::make_shared<GLSLProgramManager>());
    TextureBlendSettings& blend = TextureBlendSettings::instance();
    blend.channelA = "ortho";
    blend.channelB = "map";
    struct Case {
        float value;
        unsigned count;
        const char* first;
        float factor;
    };
    // Close to either end a single channel is left and the factor is 0, meaning that channel
    // alone. At 0.995 that is channel B, moved to index 0. In between both are used and the factor
    // equals the blend value.
    for (const Case& c : { Case { 0.005f, 1, "ortho", 0.0f }, Case { 0.995f, 1, "map", 0.0f },
             Case { 0.5f, 2, "ortho", 0.5f }, Case { 0.3f, 2, "ortho", 0.3f } }) {
        blend.blendValue = c.value;
        EXPECT_EQ(surface.channelCount(), c.count) << c.value;
        EXPECT_EQ(surface.channelName(0), c.first) << c.value;
        EXPECT_EQ(surface.channelName(1), "map") << c.value;
        EXPECT_EQ(surface.channelName(2), "") << c.value;
        // A new manager for each case, so that a value recorded for the previous case cannot
        // satisfy the checks.
        GLSLProgramManager programs;
        surface.uploadUniforms(programs);
        ASSERT_TRUE(programs.uniforms().count("blendFactor"));
        EXPECT_EQ(programs.uniforms().at("blendFactor").data.f[0], c.factor) << c.value;
    }
}

TEST(GLSLDefaultTerrainSurface, UniformsOfGridFogSlotsAndWatcher)
{
    RecordGuard guard;
    GLSLDefaultTerrainSurface surface(std::make_shared<GLSLProgramManager>());
    GridOptions::instance().enabled = false;
    FogSettings::instance().enabled = false;
    GLSLProgramManager programs;
    surface.uploadUniforms(programs);
    const auto& u = programs.uniforms();
    // Lets the test assert that a uniform was not sent at all, which differs from having been sent
    // as 0.
    auto has = [&](const std::string& name) { return u.count(name) == 1; };
    EXPECT_EQ(u.at("tmap1").data.i[0], 0);
    EXPECT_EQ(u.at("tmap2").data.i[0], 1);
    EXPECT_EQ(u.at("gridSize").data.f[0], 0.0f);
    EXPECT_EQ(u.at("gridLineFactor").data.f[0], 0.0f);
    EXPECT_FALSE(has("gridColor"));
    EXPECT_EQ(u.at("fogDensity").data.f[0], 0.0f);
    EXPECT_FALSE(has("fogColor"));
    // Slots not in use: only their enabled flag, 0.
    for (int i = 0; i < int(ProjectedTextureOptions::slotCount); ++i) {
        const std::string slot = GLSLProgramManager::uniformArrayName("projectedTextures", i);
        EXPECT_EQ(u.at(slot + ".enabled").data.i[0], 0);
        EXPECT_FALSE(has(slot + ".tmatrix"));
        EXPECT_FALSE(has(slot + ".opacity"));
        EXPECT_FALSE(has(GLSLProgramManager::uniformArrayName("projectedTextureMaps", i)));
    }
    for (int i = 0; i < int(OrthoProjectedTextureOptions::slotCount); ++i) {
        EXPECT_EQ(u.at(GLSLProgramManager::uniformArrayName("projectedOrthos", i) + ".enabled").data.i[0], 0);
        EXPECT_FALSE(has(GLSLProgramManager::uniformArrayName("projectedOrthos", i) + ".tmap"));
    }
    EXPECT_EQ(u.at("shadowCubeMapEnabled").data.i[0], 0);
    EXPECT_FALSE(has("shadowCamFar"));

    // Grid, fog, an ortho image, a photograph and an active watcher.
    GridOptions& grid = GridOptions::instance();
    grid.enabled = true;
    grid.sizeX = 500.0f;
    grid.sizeY = 250.0f;
    grid.lineSize = 3.0f;
    grid.colorGreen = 0.5f;
    FogSettings& fog = FogSettings::instance();
    fog.enabled = true;
    fog.density = 0.002f;
    fog.colour[2] = 0.75f;
    // Slot 1 is used while slot 0 stays free, and likewise photograph slot 2 without 0 and 1. The
    // texture units checked below must therefore follow from the slot index and not from the
    // number of slots in use.
    OrthoProjectedTextureOptions::instance().getTexture(1).used = true;
    OrthoProjectedTextureOptions::instance().getTexture(1).opacity = 0.25f;
    ProjectedTextureOptions::Slot& photo = ProjectedTextureOptions::instance().getTexture(2);
    photo.used = true;
    photo.opacity = 0.5f;
    photo.matrix = Matrix4d::scaling(Vector3d(2.0, 2.0, 2.0));
    BoxMapWatcher watcher;
    watcher.setEnabled(true);
    // Position and render origin differ by (0, 10000, 10000), which is what shadowCenter must
    // hold. The full coordinates would be too coarse in float.
    watcher.setPosition(Vector3d(4100000.0, 700000.0, 4800000.0));
    watcher.setFarDistance(5000.0f);
    watcher.setHeading(90.0f);
    watcher.setFieldOfView(120.0f, 180.0f);
    surface.setBoxMapWatcher(&watcher);
    surface.setRenderOrigin(4100000.0, 690000.0, 4790000.0);
    Camera camera;
    camera.setViewport(800, 600);
    camera.update();
    surface.setCamera(camera);
    float ppuX = 0.0f, ppuY = 0.0f;
    camera.getPixelsPerUnitF(ppuX, ppuY, 1.0f);

    GLSLProgramManager more;
    surface.uploadUniforms(more);
    const auto& v = more.uniforms();
    EXPECT_EQ(v.at("gridSize").data.f[0], 500.0f);
    EXPECT_EQ(v.at("gridSize").data.f[1], 250.0f);
    // Three pixels divided by the pixels per unit at distance 1 give the line's width in units at
    // that distance. The larger of the two axis resolutions is used.
    EXPECT_FLOAT_EQ(v.at("gridLineFactor").data.f[0], 3.0f / std::max(ppuX, ppuY));
    EXPECT_EQ(v.at("gridColor").data.f[1], 0.5f);
    EXPECT_EQ(v.at("fogDensity").data.f[0], 0.002f);
    EXPECT_EQ(v.at("fogColor").data.f[2], 0.75f);
    EXPECT_EQ(v.at("projectedOrthos[0].enabled").data.i[0], 0);
    EXPECT_EQ(v.at("projectedOrthos[1].enabled").data.i[0], 1);
    // The units checked here fit a layout by slot index: 0 and 1 for the channels, 2 for the
    // shadow cube map, 3 and 4 for the orthos, and the photographs from 5 on, so photograph 2 gets
    // unit 7.
    EXPECT_EQ(v.at("projectedOrthos[1].tmap").data.i[0], 4);
    EXPECT_EQ(v.at("projectedOrthos[1].opacity").data.f[0], 0.25f);
    EXPECT_EQ(v.at("projectedTextures[2].enabled").data.i[0], 1);
    EXPECT_EQ(v.at("projectedTextures[2].opacity").data.f[0], 0.5f);
    EXPECT_EQ(v.at("projectedTextureMaps[2]").data.i[0], 7);
    // tmatrix = M x T(origin): the origin lands where M puts it.
    const float* m = v.at("projectedTextures[2].tmatrix").data.f;
    EXPECT_FLOAT_EQ(m[0], 2.0f);
    // Elements 12 to 14 are the translation of a column-major matrix. M doubles the origin, so 2 *
    // 4100000 = 8200000, 2 * 690000 = 1380000 and 2 * 4790000 = 9580000.
    EXPECT_FLOAT_EQ(m[12], 8200000.0f);
    EXPECT_FLOAT_EQ(m[13], 1380000.0f);
    EXPECT_FLOAT_EQ(m[14], 9580000.0f);
    EXPECT_EQ(v.at("shadowCubeMapEnabled").data.i[0], 1);
    EXPECT_EQ(v.at("shadowCubeMap").data.i[0], 2);
    EXPECT_EQ(v.at("shadowCamNear").data.f[0], 1.0f);
    EXPECT_EQ(v.at("shadowCamFar").data.f[0], 5000.0f);
    EXPECT_EQ(v.at("shadowCenter").data.f[1], 10000.0f);
    EXPECT_EQ(v.at("shadowCenter").data.f[2], 10000.0f);
    // The field of view is 120 degrees, so its half angle is 60 degrees and the cosine 0.5. The
    // heading of 90 degrees gives the direction (sin 90°, cos 90°) = (1, 0).
    EXPECT_NEAR(v.at("cameraHalfAngleCos").data.f[0], 0.5f, 1e-6f);
    EXPECT_NEAR(v.at("cameraDirLocal").data.f[0], 1.0f, 1e-6f);
    EXPECT_NEAR(v.at("cameraDirLocal").data.f[1], 0.0f, 1e-6f);

    // A watcher that is not active gives no visibility shading.
    watcher.setEnabled(false);
    GLSLProgramManager off;
    surface.uploadUniforms(off);
    EXPECT_EQ(off.uniforms().at("shadowCubeMapEnabled").data.i[0], 0);
    EXPECT_EQ(off.uniforms().count("shadowColor"), 0u);
    // The watcher is declared after the surface and is destroyed before it, so the surface must
    // drop its pointer here.
    surface.setBoxMapWatcher(nullptr);
}

TEST(GLSLDefaultTerrainSurface, OneSharedShaderWithTheSlotCountsBehindTheVersionLine)
{
    const std::string source = GLSLDefaultTerrainSurface::fragmentShaderSource();
    // rfind with position 0 tests for a prefix. GLSL wants #version ahead of everything but
    // comments and white space, so the slot counts have to be inserted behind it.
    EXPECT_EQ(
        source.rfind("#version 330\n#define MAX_ORTHO_PROJECTED_TEXTURES 2\n#define MAX_PROJECTED_TEXTURES 6\n", 0),
        0u);
    GLSLDefaultTerrainSurface a(std::make_shared<GLSLProgramManager>());
    GLSLDefaultTerrainSurface b(std::make_shared<GLSLProgramManager>());
    const std::shared_ptr<GLSLFragmentShader> shader = a.fragmentShader();
    EXPECT_EQ(shader, b.fragmentShader());
    EXPECT_EQ(shader->name(), "DefaultTerrainSurface");
    EXPECT_EQ(shader->source(), GLSLDefaultTerrainSurface::fragmentShaderSource(a.shaderParts()));
    EXPECT_NE(shader->source().find("#define TERRAIN_PARTS " + std::to_string(a.shaderParts()) + "\n"),
        std::string::npos);

    // A part switched on takes another variant, shared again; switched off,
    // the first one comes back.
    const bool fog = FogSettings::instance().enabled;
    // Toggles fog instead of switching it on, so the test works whichever state the record is in.
    FogSettings::instance().enabled = !fog;
    // An exclusive or of 0 means equal parts: both surfaces derive them from the same process-wide
    // records and not from state of their own.
    EXPECT_EQ(a.shaderParts() ^ b.shaderParts(), 0u);
    const std::shared_ptr<GLSLFragmentShader> other = a.fragmentShader();
    EXPECT_NE(other, shader);
    EXPECT_EQ(other, b.fragmentShader());
    FogSettings::instance().enabled = fog;
    EXPECT_EQ(a.fragmentShader(), shader);
    OrthoProjectedTextureOptions::instance().getTexture(1).used = true;
    ProjectedTextureOptions::instance().getTexture(2).used = true;
    // Each image slot has its own bit, the first slot's bit shifted by the slot index. Ortho slot
    // 1 is FirstOrthoPart << 1 and photograph slot 2 is FirstPhotographPart << 2.
    EXPECT_EQ(a.shaderParts() & (GLSLDefaultTerrainSurface::FirstOrthoPart << 1),
        unsigned(GLSLDefaultTerrainSurface::FirstOrthoPart << 1));
    EXPECT_EQ(a.shaderParts() & (GLSLDefaultTerrainSurface::FirstPhotographPart << 2),
        unsigned(GLSLDefaultTerrainSurface::FirstPhotographPart << 2));
    OrthoProjectedTextureOptions::instance().getTexture(1).used = false;
    ProjectedTextureOptions::instance().getTexture(2).used = false;

    // Destroying a default surface empties the image slots.
    OrthoProjectedTextureOptions::instance().getTexture(0).used = true;
    ProjectedTextureOptions::instance().getTexture(5).used = true;
    {
        // a and b are still alive while c is destroyed, so one surface's end empties the slots
        // that the others share as well.
        GLSLDefaultTerrainSurface c(std::make_shared<GLSLProgramManager>());
    }
    EXPECT_FALSE(OrthoProjectedTextureOptions::instance().getTexture(0).used);
    EXPECT_FALSE(ProjectedTextureOptions::instance().getTexture(5).used);
}

TEST(GLSLDefaultTerrainSurface, MesaVersionTextTurnsTheGlslPathOn)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const std::string reported = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    // Starting from false shows that the following check itself turns support on.
    setGLSLSupported(false);
    EXPECT_TRUE(checkGLSLSupport("3.30", true)) << "driver reports '" << reported << "'";
    EXPECT_TRUE(isGLSLSupported());
    EXPECT_FALSE(checkGLSLSupport("3.30", false));
    EXPECT_FALSE(isGLSLSupported());
    setGLSLSupported(false);
}

// ---- pictures ----

TEST(TerrainSurfacePictures, FixedFunctionSurfacesAtThreeBlendValues)
{
    testsupport::GLTestContext gl(ffSize, ffSize);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string maskPath = QDir(dir.path()).filePath("mask.tif").toStdString();
    ASSERT_TRUE(writeMask(maskPath, 16));
    MaskTexture mask(maskPath.c_str());
    ASSERT_TRUE(mask.hasData());

    const std::shared_ptr<TextureMapImage> a = fieldTexture(fieldA), b = fieldTexture(fieldB);
    // Holds plain pointers into a and b, which are declared first and so outlive the map.
    const std::map<std::string, TextureMap*> channels = { { "texturemap", a.get() }, { "texturemap2", b.get() } };
    SingleTexturedTerrainSurface single("texturemap");
    MaskedTexturedTerrainSurface masked("texturemap", &mask);
    BlendedTerrainSurface blended("texturemap", "texturemap2", 1.0f);
    ASSERT_TRUE(single.shader()->isSupported());
    ASSERT_TRUE(blended.shader()->isSupported());

    auto draw = [&](TerrainSurface& surface) {
        setUpFixedFunctionView();
        std::vector<TextureMap*> textures;
        for (unsigned i = 0; i < surface.channelCount(); ++i)
            textures.push_back(channels.at(surface.channelName(i)));
        // Texture i goes to unit i, so the order of the surface's channel names decides which
        // texture is the first and which the second input.
        bindTextureUnits(textures);
        // Activating the current surface again does nothing. Because resetFixedFunctionState
        // deactivates it after each picture, the shader is applied anew here and picks up a
        // changed channel or blend factor.
        surface.activate();
        EXPECT_TRUE(surface.shader()->isBound());
        drawFixedFunctionCell();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const QImage picture = gl.grab();
        resetFixedFunctionState();
        return picture;
    };

    for (double v : { 0.0, 0.5, 1.0 }) {
        // Single and masked surfaces have one channel and cannot mix. They show the first texture
        // at 0 and the second at 0.5 and 1.
        const std::string channel = v < 0.5 ? "texturemap" : "texturemap2";
        const ColourField& field = v < 0.5 ? fieldA : fieldB;
        const std::string suffix = "_blend" + blendName(v);

        single.setChannelName(channel);
        const QImage singlePicture = draw(single);
        testsupport::savePicture(singlePicture, QString::fromStdString("TerrainSurface_single" + suffix));
        // Picture and texture are both 64 wide, so pixel centres fall on texel centres and
        // filtering adds no error. The tolerance is left for rounding in the texture and in the
        // fog.
        Comparison c = compare(singlePicture, 3, [&](int x, int y, std::array<double, 3>& e) {
            double s, t;
            pixelST(x, y, ffSize, s, t);
            e = fogged(field(s, t), ffFogKeep);
            return true;
        });
        EXPECT_EQ(c.wrong, 0) << "single at " << v << ": " << c.firstWrong;

        masked.setChannelName(channel);
        const QImage maskedPicture = draw(masked);
        testsupport::savePicture(maskedPicture, QString::fromStdString("TerrainSurface_masked" + suffix));
        c = compare(maskedPicture, 3, [&](int x, int y, std::array<double, 3>& e) {
            double s, t;
            pixelST(x, y, ffSize, s, t);
            // The mask's columns on either side of the edge have their centres at 7.5/16 = 0.469
            // and 8.5/16 = 0.531. Leaving out 0.4 to 0.6 covers both.
            if (std::abs(s - 0.5) < 0.1)
                return false; // the mask's edge
            e = s < 0.5 ? std::array<double, 3> { 0, 0, 0 } : fogged(field(s, t), ffFogKeep);
            return true;
        });
        EXPECT_EQ(c.wrong, 0) << "masked at " << v << ": " << c.firstWrong;
        // The skipped band takes columns 26 to 37, so 52 of 64 columns remain. That makes 3328
        // judged pixels against the required 3072.
        EXPECT_GT(c.judged, ffSize * ffSize * 3 / 4);

        // The blended surface weighs unit 0 (the source) by 1 - v.
        blended.blendShader()->blendFactor = static_cast<float>(1.0 - v);
        const QImage blendedPicture = draw(blended);
        testsupport::savePicture(blendedPicture, QString::fromStdString("TerrainSurface_blended" + suffix));
        // The expected mix uses v itself, whereas the fixed-function blendFactor is 1 - v. The
        // GLSL surface's uniform of the same name runs the other way and grows with the blend
        // value.
        c = compare(blendedPicture, 3, [&](int x, int y, std::array<double, 3>& e) {
            double s, t;
            pixelST(x, y, ffSize, s, t);
            e = fogged(mixed(fieldA(s, t), fieldB(s, t), v), ffFogKeep);
            return true;
        });
        EXPECT_EQ(c.wrong, 0) << "blended at " << v << ": " << c.firstWrong;
    }
}

// The GLSL test cell drawn by a default surface: the program manager,
// the cell and its camera, the two channel textures.
struct GlslCellScene {
    static constexpr int size = 128;
    // Declared first, so the context is created before the members that need GL and destroyed
    // after them. The same order has guard save the records before the constructor body changes
    // them.
    testsupport::GLTestContext gl { size, size };
    RecordGuard guard;
    std::unique_ptr<CurrentSlot> slot;
    const Cell cell;
    // Member initialisers run in declaration order, so cell has to stand above this line.
    std::unique_ptr<BiquadraticTransform> transform = cell.make();
    const Mesh mesh { 48 };
    Camera camera;
    std::shared_ptr<TextureMapImage> a, b;
    std::map<std::string, TextureMap*> channels;
    std::shared_ptr<GLSLProgramManager> programs = std::make_shared<GLSLProgramManager>();
    std::unique_ptr<GLSLDefaultTerrainSurface> surface;
    std::shared_ptr<GLSLFragmentShader> uvShader = std::make_shared<GLSLFragmentShader>("uv", uvFragment);

    GlslCellScene()
    {
        // Without a context the surface, slot and textures stay null. A test must check gl.valid()
        // before it calls draw().
        if (!gl.valid())
            return;
        // The shared shader of an earlier test belongs to that test's context.
        GLSLDefaultTerrainSurface::releaseFragmentShader();
        slot = std::make_unique<CurrentSlot>();
        camera = cellCamera(*transform, size);
        a = fieldTexture(fieldA);
        b = fieldTexture(fieldB);
        channels = { { "texturemap", a.get() }, { "texturemap2", b.get() } };
        surface = std::make_unique<GLSLDefaultTerrainSurface>(programs);
        surface->setCamera(camera);
        const Vector3d origin = transform->renderOrigin();
        // The camera and the cell's vertices are relative to this origin. The surface needs it for
        // data given in render space, such as the photograph's matrix.
        surface->setRenderOrigin(origin.x, origin.y, origin.z);
        GridOptions::instance().enabled = false;
        FogSettings::instance().enabled = false;
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }
    ~GlslCellScene()
    {
        // Destroyed explicitly at the start, while the context and the program manager still
        // exist. This also empties the image slots that a test has filled.
        surface.reset();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glActiveTexture(GL_TEXTURE0);
    }

    // One cell drawn by the surface (or, with a fragment shader given, by
    // that shader); the picture and, when asked, the eye depth per pixel.
    QImage draw(const std::shared_ptr<GLSLFragmentShader>& replacement, std::vector<double>* eyeDepth = nullptr)
    {
        // glClear obeys the colour mask, and the previous draw left alpha masked. Without this
        // line the alpha would not be cleared for a second picture.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The grid fades the colour's alpha, which the window never shows;
        // the picture keeps the cleared alpha so that its colours stay as drawn.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        camera.apply();
        std::vector<TextureMap*> textures;
        for (unsigned i = 0; i < surface->channelCount(); ++i)
            textures.push_back(channels.at(surface->channelName(i)));
        bindTextureUnits(textures);
        // Placed ahead of the uniform and program calls, so that a message about an unresolved
        // uniform is captured.
        enginetest::CapturedLog log;
        // In the drawing pass's order: the cell's transform and camera, then the surface.
        transform->prepareShader(programs.get());
        programs->setUniformMatrix4("modelView", toFloat(camera.getViewMatrix()));
        programs->setUniformMatrix4("modelViewProjection", toFloat(camera.getCombinedMatrix()));
        surface->activate();
        // Has to follow surface->activate(), so that the replacement takes the place of the
        // fragment shader the surface selects.
        if (replacement)
            programs->setFragmentShader(replacement);
        EXPECT_TRUE(programs->activate()) << (programs->program() ? programs->program()->log() : "");
        // The surface sends only the uniforms its shader variant has.
        if (!replacement) {
            const std::string lines = log.take();
            EXPECT_EQ(lines.find("could not be resolved"), std::string::npos) << lines;
        }
        mesh.draw();
        programs->deactivate();
        surface->deactivate();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        if (eyeDepth) {
            std::vector<float> depth(static_cast<std::size_t>(size * size));
            glReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
            const double n = 1000.0, f = 100000.0;
            eyeDepth->assign(depth.size(), 0.0);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    // glReadPixels delivers the bottom row first while the result runs from the
                    // top, so y = 0 reads row size - 1. A depth of 1 is background and becomes -1.
                    // Otherwise the perspective depth is inverted: 0 gives 1000, and 0.97 gives
                    // 2e8 / 7940, about 25190.
                    const double d = depth[static_cast<std::size_t>((size - 1 - y) * size + x)];
                    (*eyeDepth)[static_cast<std::size_t>(y * size + x)]
                        = d >= 1.0 ? -1.0 : 2.0 * n * f / (f + n - (2.0 * d - 1.0) * (f - n));
                }
        }
        return gl.grab();
    }
};

TEST(TerrainSurfacePictures, GlslDefaultSurfaceAtThreeBlendValuesWithGridAndFog)
{
    GlslCellScene scene;
    ASSERT_TRUE(scene.gl.valid()) << scene.gl.error().toStdString();
    const int size = GlslCellScene::size;
    auto draw = [&](const std::shared_ptr<GLSLFragmentShader>& replacement, std::vector<double>* eyeDepth) {
        return scene.draw(replacement, eyeDepth);
    };
    const std::shared_ptr<GLSLFragmentShader>& uvShader = scene.uvShader;

    GridOptions& grid = GridOptions::instance();
    // The grid uses the same zone as the cell, so its lines run parallel to the cell's edges, at
    // 680000, 685000 and so on up to 700000 m east.
    grid.targetProjection = GridOptions::UTM;
    grid.utmZone = 32;
    grid.southernHemisphere = false;
    grid.sizeX = grid.sizeY = 5000.0f;
    grid.lineSize = 2.0f;
    grid.colorRed = 0.0f;
    grid.colorGreen = 1.0f;
    grid.colorBlue = 0.0f;
    FogSettings& fog = FogSettings::instance();
    fog.colour[0] = 0.9f;
    fog.colour[1] = 0.9f;
    fog.colour[2] = 1.0f;
    fog.density = 2.5e-5f; // about 45 % fog at 24 km

    TextureBlendSettings& blend = TextureBlendSettings::instance();
    blend.channelA = "texturemap";
    blend.channelB = "texturemap2";
    for (double v : { 0.0, 0.5, 1.0 }) {
        blend.blendValue = static_cast<float>(v);
        const std::string suffix = "_blend" + blendName(v);

        // Where the cell's (s, t) lies in the picture.
        grid.enabled = false;
        fog.enabled = false;
        const QImage uv = draw(uvShader, nullptr);
        auto stAt = [&](int x, int y, double& s, double& t) {
            const QRgb p = uv.pixel(x, y);
            // Black marks the background. A cell pixel whose s and t both round to 0 is dropped
            // with it, which costs at most a spot at one corner.
            if (p == qRgb(0, 0, 0))
                return false;
            s = qRed(p) / 255.0;
            t = qGreen(p) / 255.0;
            return true;
        };
        auto base = [&](double s, double t) { return mixed(fieldA(s, t), fieldB(s, t), v); };

        // The blended textures alone.
        const QImage plain = draw(nullptr, nullptr);
        testsupport::savePicture(plain, QString::fromStdString("TerrainSurface_glsl" + suffix));
        Comparison c = compare(plain, 4, [&](int x, int y, std::array<double, 3>& e) {
            double s, t;
            if (!stAt(x, y, s, t))
                return false;
            e = base(s, t);
            return true;
        });
        // Requires at least a third of the picture to be cell, so that a missing or tiny cell
        // cannot pass. The check after it allows one percent of outliers.
        EXPECT_GT(c.judged, size * size / 3);
        EXPECT_LE(c.wrong, c.judged / 100) << "blend " << v << ": " << c.firstWrong;

        // Fog: each pixel moves towards the fog colour by 1 - exp(-depth x density).
        fog.enabled = true;
        std::vector<double> depth;
        const QImage fogPicture = draw(nullptr, &depth);
        testsupport::savePicture(fogPicture, QString::fromStdString("TerrainSurface_glsl_fog" + suffix));
        c = compare(fogPicture, 4, [&](int x, int y, std::array<double, 3>& e) {
            double s, t;
            const double z = depth[static_cast<std::size_t>(y * size + x)];
            if (!stAt(x, y, s, t) || z < 0.0)
                return false;
            // At a depth of 25000 the weight is 1 - exp(-0.625) = 0.465, so nearly half of the
            // colour comes from the fog.
            const double w = 1.0 - std::exp(-z * fog.density);
            e = mixed(base(s, t), { fog.colour[0] * 255.0, fog.colour[1] * 255.0, fog.colour[2] * 255.0 }, w);
            return true;
        });
        EXPECT_GT(c.judged, size * size / 3);
        EXPECT_LE(c.wrong, c.judged / 100) << "fog at blend " << v << ": " << c.firstWrong;

        // Grid: lines every 5 km, drawn towards the grid colour; the rest of
        // the picture stays as the fogged cell.
        grid.enabled = true;
        const QImage gridPicture = draw(nullptr, nullptr);
        testsupport::savePicture(gridPicture, QString::fromStdString("TerrainSurface_glsl_grid_fog" + suffix));
        int onLines = 0, towardsGreen = 0, covered = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb before = fogPicture.pixel(x, y), after = gridPicture.pixel(x, y);
                if (before == qRgb(0, 0, 0))
                    continue;
                ++covered;
                // A pixel counts as lying on a line when its three channel differences add up to
                // more than 6, which keeps small rounding differences out.
                if (std::abs(qRed(before) - qRed(after)) + std::abs(qGreen(before) - qGreen(after))
                        + std::abs(qBlue(before) - qBlue(after))
                    <= 6)
                    continue;
                ++onLines;
                // Before fog the line pulls red and blue down and green up.
                if (qRed(after) <= qRed(before) && qBlue(after) <= qBlue(before))
                    ++towardsGreen;
            }
        EXPECT_GT(onLines, covered / 50) << "blend " << v;
        EXPECT_LT(onLines, covered / 3) << "blend " << v;
        EXPECT_GE(towardsGreen, onLines * 9 / 10) << "blend " << v;
        // The line through the cell's middle (690000 m east) crosses the
        // picture's centre column region: some line pixel near the centre.
        bool centreLine = false;
        for (int y = size / 4; y < 3 * size / 4 && !centreLine; ++y)
            for (int x = size / 2 - 6; x <= size / 2 + 6; ++x)
                if (fogPicture.pixel(x, y) != gridPicture.pixel(x, y))
                    centreLine = true;
        EXPECT_TRUE(centreLine) << "blend " << v;
    }
    blend.blendValue = 0.0f;
}

TEST(TerrainSurfacePictures, GlslDefaultSurfaceDrawsAProjectedPhotograph)
{
    GlslCellScene scene;
    ASSERT_TRUE(scene.gl.valid()) << scene.gl.error().toStdString();
    // The channel names stay as the record holds them. draw() looks them up in the scene's map
    // with at(), which throws for a name that is not there.
    TextureBlendSettings::instance().blendValue = 0.0f;
    const QImage uv = scene.draw(scene.uvShader);

    // A magenta photograph thrown onto the middle 10 km x 10 km of the cell:
    // texture coordinates from the render-space position along the cell's
    // east and north directions.
    const BiquadraticTransform& t = *scene.transform;
    // The photograph's matrix works on full render-space positions, so the render origin is added
    // to the local point.
    const Vector3d centre = t.renderOrigin() + Vector3d(t.localPoint(0.5f, 0.5f, 0.0f));
    const Vector3d east
        = (Vector3d(t.localPoint(1.0f, 0.5f, 0.0f)) - Vector3d(t.localPoint(0.0f, 0.5f, 0.0f))).normalized();
    const Vector3d north
        = (Vector3d(t.localPoint(0.5f, 0.0f, 0.0f)) - Vector3d(t.localPoint(0.5f, 1.0f, 0.0f))).normalized();
    // Rows 0 and 1 produce the texture coordinates and row 3 the divisor. Row 2 stays zero.
    Matrix4d m = Matrix4d::zero();
    for (int k = 0; k < 3; ++k) {
        m(0, k) = east[static_cast<std::size_t>(k)] / 10000.0;
        m(1, k) = north[static_cast<std::size_t>(k)] / 10000.0;
    }
    // The offset puts the cell's centre at 0.5. A point 5 km further east gets 0.5 + 5000 / 10000
    // = 1, so the image spans s and t from 0.25 to 0.75 on the cell.
    m(0, 3) = 0.5 - east.dot(centre) / 10000.0;
    m(1, 3) = 0.5 - north.dot(centre) / 10000.0;
    // Keeps the homogeneous divisor at 1 for every point, which makes this a parallel projection.
    m(3, 3) = 1.0;
    ProjectedTextureOptions::Slot& photo = ProjectedTextureOptions::instance().getTexture(3);
    photo.used = true;
    photo.opacity = 1.0f;
    photo.matrix = m;
    // One colour throughout, so the picture tests where the photograph lands and not which way
    // round it lies.
    photo.texture = fieldTexture([](double, double) { return std::array<double, 3> { 255, 0, 255 }; }, 8);

    const QImage picture = scene.draw(nullptr);
    testsupport::savePicture(picture, "TerrainSurface_glsl_photograph");
    int inside = 0, outside = 0;
    const Comparison c = compare(picture, 4, [&](int x, int y, std::array<double, 3>& e) {
        const QRgb p = uv.pixel(x, y);
        if (p == qRgb(0, 0, 0))
            return false;
        const double s = qRed(p) / 255.0, tt = qGreen(p) / 255.0;
        const double ds = std::abs(s - 0.5), dt = std::abs(tt - 0.5);
        // The photograph's edge is at a distance of 0.25 from the middle. Judging below 0.2 and
        // above 0.3 leaves about 5 pixels on each side for filtering and for the coarse s and t.
        if (ds < 0.2 && dt < 0.2) {
            ++inside;
            e = { 255, 0, 255 };
            return true;
        }
        if (ds > 0.3 || dt > 0.3) {
            ++outside;
            e = fieldA(s, tt);
            return true;
        }
        return false; // near the photograph's edge
    });
    EXPECT_GT(inside, 500);
    EXPECT_GT(outside, 1000);
    EXPECT_LE(c.wrong, c.judged / 100) << c.firstWrong;
}

TEST(TerrainSurfacePictures, GlslDefaultSurfaceDrapesAnOrthoImageWithOpacityAndMatte)
{
    GlslCellScene scene;
    ASSERT_TRUE(scene.gl.valid()) << scene.gl.error().toStdString();
    TextureBlendSettings::instance().blendValue = 0.0f;
    const QImage uv = scene.draw(scene.uvShader);

    // A 2 x 2 image over the middle half of the cell (10 km x 10 km in UTM
    // 32 north): red top-left and bottom-right, black elsewhere. Its corners
    // are the corner pixels' top-left corners, so that across the image the
    // texture runs from 0 to 1 over the first pixel's start to the last one's.
    OrthoProjectedTextureOptions& orthos = OrthoProjectedTextureOptions::instance();
    // The slots are process-wide, so the test starts from empty ones and empties them again at its
    // end.
    orthos.reset();
    // Same corner order as in Cell. 685000 m east is s = 0.25 and 695000 is s = 0.75.
    const std::array<Vector2d, 4> corners { { { 685000, 5245000 }, { 695000, 5245000 }, { 685000, 5235000 },
        { 695000, 5235000 } } };
    const std::shared_ptr<CoordinateTransform> transform(CoordinateTransformFactory::instance().create(utm32()));
    // Builds a new buffer for each case, because uploadTexture takes the image over as a
    // unique_ptr.
    auto image = [] {
        auto b = std::make_unique<ImageBuffer>(2, 2, PIXEL_I888);
        const std::uint8_t pixels[] = { 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0 };
        // Copies all 12 bytes in one go, which relies on the buffer's rows of 6 bytes following
        // each other without padding.
        std::copy(pixels, pixels + 12, b->data());
        return b;
    };
    // Where a pixel of the view lies on the image (u, v); false off the cell.
    auto onImage = [&](int x, int y, double& s, double& t, double& u, double& v) {
        const QRgb p = uv.pixel(x, y);
        if (p == qRgb(0, 0, 0))
            return false;
        s = qRed(p) / 255.0;
        t = qGreen(p) / 255.0;
        // Stretches the middle half of the cell to the whole image: s = 0.25 gives u = 0, s = 0.5
        // gives 0.5 and s = 0.75 gives 1.
        u = (s - 0.25) * 2.0;
        v = (t - 0.25) * 2.0;
        return true;
    };
    const std::array<double, 3> red { 255, 0, 0 }, black { 0, 0, 0 };
    struct Case {
        float opacity;
        int matte;
        const char* name;
    };
    for (const Case& k : { Case { 1.0f, -1, "ortho" }, Case { 0.5f, -1, "ortho_half" }, Case { 1.0f, 0x000000, "ortho_matte" } }) {
        // The matte colour is set before the upload, so it is in place when the image is handed
        // over. The opacity is written to the slot after the upload.
        orthos.setMatteColour(k.matte);
        orthos.uploadTexture(0, corners, transform, image());
        orthos.getTexture(0).opacity = k.opacity;
        const QImage picture = scene.draw(nullptr);
        testsupport::savePicture(picture, QString("TerrainSurface_glsl_") + k.name);
        int squares = 0, around = 0;
        const Comparison c = compare(picture, 6, [&](int x, int y, std::array<double, 3>& e) {
            double s = 0, t = 0, u = 0, v = 0;
            if (!onImage(x, y, s, t, u, v))
                return false;
            const std::array<double, 3> ground = fieldA(s, t);
            if (u < -0.05 || u > 1.05 || v < -0.05 || v > 1.05) {
                ++around;
                e = ground;
                return true;
            }
            // The two texels have their centres at 0.25 and 0.75, and linear filtering mixes them
            // in between. Judging 0.02 to 0.2 and 0.8 to 0.98 keeps to the pure colours and clear
            // of the image's outer edge.
            const bool left = u > 0.02 && u < 0.2, right = u > 0.8 && u < 0.98;
            const bool top = v > 0.02 && v < 0.2, bottom = v > 0.8 && v < 0.98;
            if (!((left || right) && (top || bottom)))
                return false; // near a texel boundary
            ++squares;
            // Equal flags mean top-left (both true) or bottom-right (both false), the two red
            // texels. The other two corners are black.
            const bool isRed = left == top;
            const std::array<double, 3>& texel = isRed ? red : black;
            // With the black matte colour, black texels drop out and the ground shows fully.
            // Otherwise the opacity is the weight: at 0.5 a black texel over a ground red of 100
            // gives 50.
            const double weight = (k.matte == 0 && !isRed) ? 0.0 : k.opacity;
            e = mixed(ground, texel, weight);
            return true;
        });
        EXPECT_GT(squares, 200) << k.name;
        EXPECT_GT(around, 1000) << k.name;
        EXPECT_LE(c.wrong, c.judged / 100) << k.name << ": " << c.firstWrong;
    }
    orthos.reset();
}
