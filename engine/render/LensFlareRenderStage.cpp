/*
 * Builds grey sprites from distance formulas, adds an image from disk when one loads, and draws
 * them as additive quads along the line from the sun through the screen centre. The constructor
 * fills m_textures before it calls loadFlares, because the elements name their textures by index.
 * In onRender, computeIntensity projects the sun, reads back the depth around it and yields one
 * factor that scales all sprites. The scene must therefore already be in the depth buffer when the
 * stage draws.
 */
#include "engine/render/LensFlareRenderStage.h"

#include "config/INIFile.h"
#include "engine/gl/Camera.h"
#include "engine/gl/EngineKeys.h"
#include "engine/gl/TextureMap.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/render/LoadTextureMap.h"
#include "foundation/FolderRegistry.h"
#include "terrain-support/ImageBuffer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Truncation toward zero, as the edge and window rules count pixels.
int towardZero(double value)
{
    return static_cast<int>(value);
}

// A square grey image whose every pixel is the shade of its distance from
// the image's centre.
template <typename Shade> ImageBuffer* radialImage(int size, Shade shade)
{
    auto* image = new ImageBuffer(size, size, PIXEL_8);
    for (int y = 0; y < size; ++y) {
        std::uint8_t* row = image->row(y);
        for (int x = 0; x < size; ++x) {
            // The centre lies on pixel (size/2, size/2), so column 0 is size/2 away but the last
            // column only size/2 - 1.
            const float dx = float(x) - float(size) / 2.0f, dy = float(y) - float(size) / 2.0f;
            row[x] = shade(std::sqrt(dx * dx + dy * dy));
        }
    }
    return image;
}

} // namespace

// Full white inside the core, then an exponential drop, cut to 0 past outer. With inner 2 and k
// 0.15, a pixel at distance 12 gets 255 * exp(-1.5), stored as 56.
ImageBuffer* LensFlareRenderStage::makeDisc(int size, float outer, float inner, float k)
{
    return radialImage(size, [&](float d) -> std::uint8_t {
        if (d > outer)
            return 0;
        if (d < inner)
            return 255;
        return static_cast<std::uint8_t>(255.0f * std::exp(-(d - inner) * k));
    });
}

// Brightest at radius and falling off equally to both sides. With radius 30, width 2 and k 0.7,
// distances 28 and 32 both store 62, and anything farther from the ring is 0.
ImageBuffer* LensFlareRenderStage::makeRing(int size, float radius, float width, float k)
{
    return radialImage(size, [&](float d) -> std::uint8_t {
        if (d < radius - width || d > radius + width)
            return 0;
        return static_cast<std::uint8_t>(255.0f * std::exp(-std::fabs(d - radius) * k));
    });
}

LensFlareRenderStage::LensFlareRenderStage()
{
    std::fill(std::begin(m_depthSamples), std::end(m_depthSamples), 1.0f);
    const int owned = TextureMap::OwnsData | TextureMap::OwnsTexture;
    // The order of these four pushes is fixed: loadFlares refers to them as textures 0 to 3.
    m_textures.push_back(new TextureMapImage(makeDisc(64, 32.0f, 2.0f, 0.15f), owned));
    m_textures.push_back(new TextureMapImage(makeRing(128, 30.0f, 2.0f, 0.7f), owned));
    m_textures.push_back(new TextureMapImage(makeRing(32, 9.0f, 2.0f, 0.3f), owned));
    m_textures.push_back(new TextureMapImage(makeDisc(32, 15.0f, 6.0f, 0.5f), owned));
    loadFlares();
}

LensFlareRenderStage::~LensFlareRenderStage()
{
    if (!m_ownsTextures)
        return;
    std::set<TextureMap*> deleted;
    for (TextureMap* texture : m_textures)
        if (texture && deleted.insert(texture).second)
            delete texture;
}

void LensFlareRenderStage::loadFlares()
{
    const INIFile& ini = INIFile::instance();
    bool found = false;
    std::string path = FolderRegistry::resolve(FolderRegistry::Images, ini.getStringOr(keys::novaFlareImage), &found);
    if (!found)
        path = FolderRegistry::resolve(
            FolderRegistry::Images, ini.getStringOr(keys::novaFlareImage.key(), keys::kNovaFlareFallbackImage), &found);

    // A second load replaces the image of the first.
    if (m_flareImage) {
        // The pointer leaves the list before the delete, so neither the draw loop nor the
        // destructor can meet a freed texture.
        m_textures.erase(std::remove(m_textures.begin(), m_textures.end(), m_flareImage), m_textures.end());
        if (m_ownsTextures)
            delete m_flareImage;
        m_flareImage = nullptr;
    }
    if (found) {
        // The image's GL texture goes with it.
        std::unique_ptr<TextureMap> image = loadTextureMap(path, TextureMap::OwnsTexture);
        if (image) {
            m_flareImage = image.release();
            m_textures.push_back(m_flareImage);
        }
    }

    // The image was pushed last, so this is its index (4 after the four sprites). Without an image
    // the value is not used.
    const int imageIndex = int(m_textures.size()) - 1;
    m_elements.clear();
    m_elements.push_back({ 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 64.0f, 0 });
    if (m_flareImage)
        m_elements.push_back({ 1.0f, 1.0f, 0.5f, 0.5f, 0.0f, 256.0f, imageIndex });
    m_elements.push_back({ 1.0f, 0.7f, 0.3f, 0.25f, 0.0f, 128.0f, 1 });
    m_elements.push_back({ 1.0f, 0.0f, 0.2f, 0.2f, 0.05f, 64.0f, 1 });
    m_elements.push_back({ 1.0f, 1.0f, 1.0f, 0.2f, 0.2f, 32.0f, 0 });
    m_elements.push_back({ 1.0f, 0.5f, 0.5f, 0.3f, 0.4f, 64.0f, 3 });
    m_elements.push_back({ 0.0f, 0.6f, 1.0f, 0.25f, 0.8f, 18.0f, 0 });
    m_elements.push_back({ 1.0f, 1.0f, 1.0f, 0.3f, 1.6f, 128.0f, 0 });
    m_elements.push_back({ 1.0f, 0.6f, 1.0f, 0.3f, 3.2f, 64.0f, 3 });
}

void LensFlareRenderStage::onUpdate(const Camera&, const RenderOptions&)
{
}

// The first edge found outside decides alone, so beyond a corner the horizontal distance counts.
// Whole pixels are used: sx = -10.5 gives 21 / 32, about 0.66.
float LensFlareRenderStage::edgeIntensity(double sx, double sy, int width, int height)
{
    if (sx < 0.0)
        return float(std::max(0, towardZero(sx + 32.0))) / 32.0f;
    if (sy < 0.0)
        return float(std::max(0, towardZero(sy + 32.0))) / 32.0f;
    if (sx > width)
        return float(std::max(0, towardZero(32.0 - (sx - width)))) / 32.0f;
    if (sy > height)
        return float(std::max(0, towardZero(32.0 - (sy - height)))) / 32.0f;
    return 1.0f;
}

bool LensFlareRenderStage::computeIntensity(const Camera& camera, Vector3d& sun, float& intensity)
{
    // With the copy's eye at the origin, the sun vector acts as a direction and the flare does not
    // shift as the viewer travels.
    Camera flare(camera);
    flare.setPosition(Vector3d(0.0, 0.0, 0.0));
    int width = 0, height = 0;
    flare.getViewportSize(width, height);
    sun = flare.projectToWindow(Vector3d(m_sunPosition.x, m_sunPosition.y, m_sunPosition.z));
    // A sun behind the eye, at the eye (no direction) or beyond the
    // viewport's 32-pixel band draws nothing.
    if (!(sun.z < 0.0) || !(sun.x > -32.0 && sun.x < width + 32.0 && sun.y > -32.0 && sun.y < height + 32.0))
        return false;

    // This value lasts only if the sample window below is empty. A sun at x = -10 clamps both x0
    // and x1 to 0 and keeps 22 / 32; at x = -2 the window is 2 pixels wide and the depth share
    // replaces it.
    intensity = edgeIntensity(sun.x, sun.y, width, height);

    // Hidden by the scene: the share of depth samples around the sun that
    // hold geometry.
    const int x0 = std::clamp(towardZero(sun.x - 4.0), 0, width);
    const int x1 = std::clamp(towardZero(sun.x + 4.0), 0, width);
    const int y0 = std::clamp(towardZero(sun.y - 4.0), 0, height);
    const int y1 = std::clamp(towardZero(sun.y + 4.0), 0, height);
    if (x1 > x0 && y1 > y0) {
        // The limit of 9 per side keeps w * h within the 81 floats of m_depthSamples.
        const int w = std::clamp(x1 - x0, 1, 9), h = std::clamp(y1 - y0, 1, 9);
        // Rows must arrive tightly packed, since the loop below reads the first w * h floats; a
        // row length left over from other code would spread them out.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(x0, y0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, m_depthSamples);
        const int count = w * h;
        int covered = 0;
        for (int i = 0; i < count; ++i)
            if (m_depthSamples[i] < 0.999f)
                ++covered;
        // With 64 samples of which 16 are covered, the factor is 48 / 64 = 0.75.
        intensity = float(count - covered) / float(count);
    }

    // With radius 320 and fall-off 0.005, a sun 520 pixels from the centre is scaled by exp(-1),
    // about 0.37.
    const double distance = std::hypot(sun.x - width / 2.0, sun.y - height / 2.0);
    if (distance > m_fullIntensityRadius)
        intensity *= std::exp(-(float(distance) - m_fullIntensityRadius) * m_intensityFalloff);
    return true;
}

void LensFlareRenderStage::onRender(const Camera& camera, int)
{
    if (!m_flareEnabled)
        return;
    // A texture left enabled on unit 1 would also modulate the sprites. Unit 0 is active from here
    // on.
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);

    Vector3d sun;
    float intensity = 0.0f;
    if (computeIntensity(camera, sun, intensity)) {
        int width = 0, height = 0;
        camera.getViewportSize(width, height);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        // Occlusion is already part of the intensity, so the sprites skip the depth test and leave
        // the depth buffer unchanged.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);

        // Twice the vector from the sun to the centre, so position 1 is the mirror point. With
        // width 800 and sun.x = 200, ax is 400: position 0.5 lands at 400, 1 at 600 and 1.6 at
        // 840.
        const double ax = 2.0 * (width / 2.0 - sun.x), ay = 2.0 * (height / 2.0 - sun.y);
        for (const Element& e : m_elements) {
            if (e.texture < 0 || e.texture >= int(m_textures.size()))
                continue;
            const double cx = sun.x + e.position * ax, cy = sun.y + e.position * ay;
            m_textures[e.texture]->bind();
            // Intensity scales both colour and alpha, and the blend multiplies the two, so half
            // the intensity adds a quarter of the light.
            glColor4f(e.r * intensity, e.g * intensity, e.b * intensity, e.a * intensity);
            glBegin(GL_QUADS);
            glTexCoord2f(0.0f, 0.0f);
            glVertex2d(cx - e.halfSize, cy - e.halfSize);
            glTexCoord2f(1.0f, 0.0f);
            glVertex2d(cx + e.halfSize, cy - e.halfSize);
            glTexCoord2f(1.0f, 1.0f);
            glVertex2d(cx + e.halfSize, cy + e.halfSize);
            glTexCoord2f(0.0f, 1.0f);
            glVertex2d(cx - e.halfSize, cy + e.halfSize);
            glEnd();
        }

        // Fixed values are set here, not the caller's saved state: culling, depth test and depth
        // writes end up on and blending off, whatever they were before.
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_BLEND);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    glDisable(GL_TEXTURE_2D);
}
