/*
 * Draws six images on the inside of a cube centred on the eye, as the background of the scene. The
 * image names come from the configuration, either ahead of time through prefetchImages or for good
 * through loadImages, and onRender fetches the textures from the icon factory by those names. It
 * then replaces the camera by one at the origin, turns the cube to the local horizon and draws two
 * triangles per face, with faceTexCoord fitting each image to its corners.
 */
#include "engine/render/SkyBox.h"

#include "config/INIFile.h"
#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/gl/EngineKeys.h"
#include "engine/gl/TextureMap.h"
#include "engine/render/SHPIconTextureCache.h"
#include "foundation/PerformanceCounter.h"

#include <GL/glew.h>

#include <utility>

namespace {

perf::TimingPerformanceCounter* renderTimer()
{
    static perf::TimingPerformanceCounter* counter = perf::getTimingCounter(
        "Rendering/Skybox rendering time", 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION);
    return counter;
}

} // namespace

SkyBox::SkyBox() = default;
SkyBox::~SkyBox() = default;

bool SkyBox::loadImages()
{
    // Read into a local list first, so that a wrong count cannot disturb the faces already held.
    std::vector<std::string> names = INIFile::instance().getList(keys::skyboxImage);
    if (names.size() != 6)
        return false;
    m_faces = std::move(names);
    return true;
}

void SkyBox::prefetchImages()
{
    std::vector<std::string> names = INIFile::instance().getList(keys::skyboxImage);
    if (names.size() == 6)
        shp::SHPIconTextureCache::instance().prefetch(std::move(names));
}

void SkyBox::onUpdate(const Camera&, const RenderOptions& options)
{
    m_options = options;
}

void SkyBox::faceTexCoord(int face, const double c[3], double& s, double& t)
{
    // Brings each coordinate from -50..50 to 0..1. On face 0 the corner x = -50, y = 50 gives x =
    // 0 and y = 1, hence s = 0 and t = 0.
    const double x = (c[0] + 50.0) / 100.0, y = (c[1] + 50.0) / 100.0, z = (c[2] + 50.0) / 100.0;
    switch (face) {
    case 0: s = 1.0 - y; t = x; break;
    case 1: s = y; t = x; break;
    case 2: s = 1.0 - y; t = 1.0 - z; break;
    case 3: s = y; t = 1.0 - z; break;
    case 4: s = x; t = 1.0 - z; break;
    default: s = 1.0 - x; t = 1.0 - z; break;
    }
}

void SkyBox::onRender(const Camera& camera, int)
{
    if (m_faces.size() != 6)
        return;
    TextureMap* textures[6];
    float rect[4];
    // All six textures are fetched before any GL state is touched, so a missing one can return at
    // once without a partial cube or an unbalanced attribute stack.
    for (int f = 0; f < 6; ++f) {
        textures[f] = shp::SHPIconTextureCache::instance().getImage(m_faces[f], rect, 0);
        if (!textures[f])
            return;
    }
    perf::TimingScope timing(renderTimer());

    // These bits cover the texture and lighting state only. Depth test, depth mask and face
    // culling are outside them and are set again by hand at the end.
    glPushAttrib(GL_TEXTURE_BIT | GL_LIGHTING_BIT);
    glDisable(GL_LIGHTING);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    // Modulating with the white colour set below shows the images unchanged.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The cube is far smaller than the scene. With neither depth test nor depth writes, whatever
    // is drawn later covers it regardless of distance.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Both faces of a pair list their corners in the same order, so they wind in opposite senses
    // as seen from the eye; culling would drop some of them.
    glDisable(GL_CULL_FACE);

    // The eye at the centre of a small cube: only the orientation counts.
    Camera sky(camera);
    double orientation[9];
    camera.getOrientation(orientation);
    sky.setPosition(Vector3d(0.0, 0.0, 0.0));
    sky.setOrientation(orientation);
    // The faces lie 50 from the eye and the corners about 87, well inside this range.
    sky.setNearFar(1.0, 1000.0);
    // Offset and focal length shrink by the same factor, which keeps their ratio: an offset of 10
    // becomes 0.01, hardly a shift against a cube of 100.
    sky.setEyeOffset(camera.getEyeOffset() / 1000.0);
    sky.setFocalLength(camera.getFocalLength() / 1000.0);
    // Loads the sky camera's matrices, so the local frame must be multiplied on afterwards.
    sky.apply();

    // Local frame at the camera's place: x south, y east, z up.
    const Datum& datum = Datum::defaultDatum();
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    datum.cartesianToGeodetic(camera.getPosition(), latitude, longitude, height);
    const Vector3d south = datum.southVector(latitude, longitude);
    const Vector3d east = datum.eastVector(latitude, longitude);
    const Vector3d up = datum.upVector(latitude, longitude);
    // Column order as GL expects it: each group of four is the world direction of one local axis,
    // so the local point (50, 0, 0) lands 50 to the south.
    const double local[16] = { south.x, south.y, south.z, 0.0, east.x, east.y, east.z, 0.0, up.x, up.y, up.z, 0.0,
        0.0, 0.0, 0.0, 1.0 };
    glMultMatrixd(local);

    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Two triangles sharing the diagonal from corner 0 to corner 3.
    static const int kTriangles[6] = { 0, 1, 3, 0, 3, 2 };
    for (int f = 0; f < 6; ++f) {
        textures[f]->bind();
        // The plane's axis: faces 0 and 1 lie across z, 2 and 3 across x,
        // 4 and 5 across y.
        const int v = (f / 2 + 2) % 3, k = f % 2;
        double corners[4][3];
        for (int j = 0; j < 4; ++j) {
            // Bit 0 of j picks the side along the next axis and bit 1 along the one after. For
            // face 3, v is 0 and k is 1: corner 1 is x = 50, y = 50, z = -50, whose texture
            // coordinates are s = 1, t = 1.
            corners[j][(v + 1) % 3] = 100.0 * (j % 2) - 50.0;
            corners[j][(v + 2) % 3] = 100.0 * (j / 2) - 50.0;
            corners[j][v] = 100.0 * k - 50.0;
        }
        glBegin(GL_TRIANGLES);
        for (int corner : kTriangles) {
            double s = 0.0, t = 0.0;
            faceTexCoord(f, corners[corner], s, t);
            glTexCoord2d(s, t);
            glVertex3dv(corners[corner]);
        }
        glEnd();
    }

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    // Set to fixed values rather than to what the caller had before.
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}
