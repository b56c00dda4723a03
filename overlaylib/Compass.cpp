/*
 * Draws the rose and its shadow as two textured quads sharing one modelview rotation, using
 * settings read once in the constructor. Each render call fetches both images from the icon cache,
 * sets up its own camera and the quad's draw state, then draws the shadow before the rose so that
 * the rose blends over it. Depth testing is left on and blending off afterwards, whatever they
 * were before.
 */
#include <GL/glew.h>

#include "overlaylib/Compass.h"

#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/render/SHPIconTextureCache.h"

#include <cmath>

namespace {

using ini_parameters::IniParameter;

const IniParameter<std::string> imageKey("COMPASS_IMAGE", "kompass.png");
const IniParameter<std::string> shadowImageKey("COMPASS_SHADOW_IMAGE", "kompass_shadow.png");
const IniParameter<float> shadowOpacityKey("COMPASS_SHADOW_OPACITY", 0.5f);
const IniParameter<int> shadowOffsetXKey("COMPASS_SHADOW_OFFSET_X", 4);
const IniParameter<int> shadowOffsetYKey("COMPASS_SHADOW_OFFSET_Y", 8);

} // namespace

Compass::Compass()
    : m_imageFile(imageKey.get())
    , m_shadowImageFile(shadowImageKey.get())
    , m_shadowOpacity(shadowOpacityKey.get())
    , m_shadowOffsetX(shadowOffsetXKey.get())
    , m_shadowOffsetY(shadowOffsetYKey.get())
{
}

void Compass::render(int x, int y, int width, int height)
{
    shp::SHPIconTextureCache& cache = shp::SHPIconTextureCache::instance();
    float roseRect[4] = {};
    float shadowRect[4] = {};
    TextureMap* rose = cache.getImage(m_imageFile, roseRect);
    // Leaves before any GL state is touched.
    if (!rose)
        return;
    TextureMap* shadow = cache.getImage(m_shadowImageFile, shadowRect);

    glDisable(GL_DEPTH_TEST);
    // A camera of its own: the rose's size follows the viewport's height,
    // its aspect the viewport's, so it stays round.
    Camera camera;
    camera.setViewport(width, height, x, y, 1.0);
    camera.setLookAt(Vector3d(0, 0, 15), Vector3d(0, 0, -1), Vector3d(0, 1, 0));
    camera.setNearFar(1.0, 100.0);
    camera.setFieldOfView(40.0);
    camera.apply();

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Turned by the heading about the view axis, then laid back.
    glRotatef(kTiltDegrees, 1.0f, 0.0f, 0.0f);
    // The call nearest the drawing acts on the corners first, so the rose spins in its own plane
    // before the tilt. A heading of pi/2 becomes 90 degrees.
    glRotatef(m_heading * 180.0f / float(M_PI), 0.0f, 0.0f, 1.0f);

    DecorationQuad::setDrawState();
    if (shadow) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        // Window y grows upwards, so subtracting moves the shadow down: offsets 4 and 8 turn a
        // viewport at (100, 50) into (104, 42), its size unchanged.
        glViewport(viewport[0] + m_shadowOffsetX, viewport[1] - m_shadowOffsetY, viewport[2], viewport[3]);
        glColor4f(1.0f, 1.0f, 1.0f, m_shadowOpacity);
        shadow->bind();
        m_quad.draw(shadowRect);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    // Back to opaque white, or the modulated rose would take on the shadow's opacity.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    rose->bind();
    m_quad.draw(roseRect);

    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glPopMatrix();
}
