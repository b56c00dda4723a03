#include "overlaylib/Compass.h"

#include "config/IniParameter.h"
#include "engine/Camera.h"
#include "engine/SHPIconTextureCache.h"
#include "overlaylib/DecorationQuad.h"
#include "terrain-support/TextureMap.h"

#include <GL/glew.h>

#include <algorithm>

namespace {

using ini_parameters::IniParameter;

const IniParameter<std::string> imageKey("COMPASS_IMAGE", "kompass.png");
const IniParameter<std::string> shadowImageKey("COMPASS_SHADOW_IMAGE", "kompass_shadow.png");
const IniParameter<float> shadowOpacityKey("COMPASS_SHADOW_OPACITY", 0.5f);
const IniParameter<int> shadowOffsetXKey("COMPASS_SHADOW_OFFSET_X", 4);
const IniParameter<int> shadowOffsetYKey("COMPASS_SHADOW_OFFSET_Y", 8);

constexpr double kPi = 3.14159265358979323846;

} // namespace

Compass::Compass()
    : imageFile(imageKey.get())
    , shadowImageFile(shadowImageKey.get())
    , shadowOpacity(shadowOpacityKey.get())
    , shadowOffsetX(shadowOffsetXKey.get())
    , shadowOffsetY(shadowOffsetYKey.get())
    , tilt(static_cast<float>(kTiltDegrees * kPi / 180.0))
{
}

Matrix4f Compass::rotation() const
{
    const float headingDegrees = static_cast<float>(heading * 180.0 / kPi);
    const float tiltDegrees = static_cast<float>(tilt * 180.0 / kPi);
    return Matrix4f::rotationX(tiltDegrees) * Matrix4f::rotationZ(headingDegrees);
}

void Compass::setUpCamera(Camera& camera, int x, int y, int width, int height)
{
    camera.setViewport(std::max(width, 1), std::max(height, 1), x, y, 1.0);
    camera.setLookAt(Vector3d(0.0, 0.0, 15.0), Vector3d(0.0, 0.0, -1.0), Vector3d(0.0, 1.0, 0.0));
    camera.setNearFar(1.0, 100.0);
    camera.setFieldOfView(40.0);
}

void Compass::render(int x, int y, int width, int height)
{
    shp::SHPIconTextureCache& cache = shp::SHPIconTextureCache::instance();
    float roseRect[4], shadowRect[4];
    TextureMap* rose = cache.getImage(imageFile, roseRect, 0);
    TextureMap* shadow = cache.getImage(shadowImageFile, shadowRect, 0);
    if (!rose)
        return;

    glDisable(GL_DEPTH_TEST);
    Camera camera;
    setUpCamera(camera, x, y, width, height);
    camera.apply();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixf(rotation().m);
    DecorationQuad::setDrawingState();

    if (shadow && shadow->bind() != 0) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glViewport(viewport[0] + shadowOffsetX, viewport[1] - shadowOffsetY, viewport[2], viewport[3]);
        glColor4f(1.0f, 1.0f, 1.0f, shadowOpacity);
        DecorationQuad::draw(shadowRect);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (rose->bind() != 0)
        DecorationQuad::draw(roseRect);

    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // Nothing drawn after the decorations expects the image on its faces.
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}
