// The decorations of a frame: the collision-boundary guide and the
// point-of-interest marker inside the 3-D scene, the compass and the logo
// over it after the overlay tree. GUI/GL thread only.
// GLEW before the widget header, which brings Qt's GL headers.
#include <GL/glew.h>

#include "terrain/widget/TerrainEngineWidget.h"

#include "config/IniParameter.h"
#include "foundation/Angles.h"
#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/heights/CollisionInfo.h"
#include "engine/heights/HeightQuery.h"
#include "engine/render/LoadTextureMap.h"
#include "engine/render/Terrain.h"
#include "overlaylib/Compass.h"
#include "overlaylib/LogoOverlay.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/PoiControlMode.h"
#include "terrain/widget/WidgetKeys.h"

#include <algorithm>
#include <cmath>

namespace {

using ini_parameters::IniParameter;

// Draws four extras around the 3-D scene with fixed-function OpenGL, so a GL context must be
// current. The boundary guide and the point-of-interest marker load the scene camera and draw in
// world coordinates, while the compass and the logo pass pixel rectangles to their overlay
// objects. A decoration that is switched off, or lacks an object it needs, returns before it
// draws. The guide's curves are kept between frames; the marker's corners are computed anew,
// because their size depends on the camera's distance.
const IniParameter<int> compassXKey("COMPASS_POS_X", 10);
const IniParameter<int> compassYKey("COMPASS_POS_Y", 10);
const IniParameter<int> compassWidthKey("COMPASS_SIZE_X", 100);
const IniParameter<int> compassHeightKey("COMPASS_SIZE_Y", 100);
const IniParameter<int> logoWidthKey("LOGO_SIZE_X", 128);
const IniParameter<int> logoHeightKey("LOGO_SIZE_Y", 64);
const IniParameter<int> logoDistanceXKey("LOGO_DISTANCE_X", 10);
const IniParameter<int> logoDistanceYKey("LOGO_DISTANCE_Y", 10);

// The arcs in renderEllipsoidGuide step by 0.004, which is 1 / 250, so this count and that step
// must change together.
constexpr int kGuidePoints = 250;
constexpr double kGuideRadius = 1000000.0;

} // namespace

void TerrainEngineWidget::renderCompass()
{
    if (!m_compassShown || !m_compass || getTerrains().empty())
        return;
    Vector3d forward;
    double heading = 0.0;
    getCompassHeading(forward, heading);
    m_compass->setHeading(float(heading));
    // A configured size of zero or less becomes 1; the configured position is passed on as it
    // stands.
    m_compass->render(compassXKey.get(), compassYKey.get(), std::max(1, compassWidthKey.get()),
        std::max(1, compassHeightKey.get()));
}

void TerrainEngineWidget::renderLogo()
{
    if (!m_logoShown || !m_logo)
        return;
    const int logoWidth = std::max(1, logoWidthKey.get());
    const int logoHeight = std::max(1, logoHeightKey.get());
    // The horizontal distance counts from the right edge: in a view 1000 wide with the default
    // keys, x is 1000 - 128 - 10 = 862.
    m_logo->render(width() - logoWidth - logoDistanceXKey.get(), logoDistanceYKey.get(), logoWidth, logoHeight);
}

void TerrainEngineWidget::renderEllipsoidGuide()
{
    if (!m_ellipsoidVisible || !m_camController)
        return;
    ControlMode* mode = m_camController->currentMode();
    CollisionInfo* collision = mode ? mode->collisionInfo() : nullptr;
    if (!collision)
        return;
    // Building takes 750 constrain calls, so the curves are made when one of them is empty and
    // then reused. A boundary that changes later shows up after a curve has been emptied.
    if (m_ellipsoidGuide[0].empty() || m_ellipsoidGuide[1].empty() || m_ellipsoidGuide[2].empty()) {
        // Over the boundary's centre, on the engine's sphere: a horizontal
        // ring and two vertical arcs (west to east, north to south), each
        // point laid onto the boundary.
        const Datum sphere = Datum::sphere(Datum::wgs84().semiMajorAxis());
        double latitude = 0.0, longitude = 0.0, height = 0.0;
        const Vector3d centre0 = collision->boundaryCentre(0);
        sphere.cartesianToGeodetic(centre0, latitude, longitude, height);
        const Vector3d south = sphere.southVector(latitude, longitude);
        const Vector3d east = sphere.eastVector(latitude, longitude);
        const Vector3d up = sphere.upVector(latitude, longitude);
        const Vector3d centre = centre0 + up + up * height;
        for (auto& curve : m_ellipsoidGuide)
            curve.assign(kGuidePoints, Vector3d());
        for (int i = 0; i < kGuidePoints; ++i) {
            // One step is 1.44 degrees, so the last point lies at 358.56 degrees and does not
            // repeat the first; GL_LINE_LOOP draws the closing segment.
            const double t = i * (2.0 * angles::kPi / kGuidePoints);
            m_ellipsoidGuide[0][std::size_t(i)]
                = collision->constrain(centre + (south * std::sin(t) + east * std::cos(t)) * kGuideRadius, -1);
            // s runs from -0.5 to 0.496. At i = 0 the cosine is 0 and the point starts 500000 to
            // the west (or north) of the centre; at i = 125, s is 0 and the point starts 1000000
            // straight above it. constrain then moves it onto the boundary.
            const double s = -0.5 + i * 0.004;
            const Vector3d rise = up * std::cos(s * angles::kPi);
            m_ellipsoidGuide[1][std::size_t(i)] = collision->constrain(centre + (rise + east * s) * kGuideRadius, -1);
            m_ellipsoidGuide[2][std::size_t(i)] = collision->constrain(centre + (rise + south * s) * kGuideRadius, -1);
        }
    }
    GLfloat colour[4];
    GLfloat lineWidth = 1.0f;
    // Colour and line width are context state that later drawing would inherit, so both are read
    // here and put back after the curves.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    glColor4f(1.0f, 1.0f, 0.2f, 1.0f);
    glLineWidth(2.0f);
    TerrainEngine::getCamera().apply();
    for (int curve = 0; curve < 3; ++curve) {
        glBegin(curve == 0 ? GL_LINE_LOOP : GL_LINE_STRIP);
        for (const Vector3d& point : m_ellipsoidGuide[curve])
            glVertex3d(point.x, point.y, point.z);
        glEnd();
    }
    glLineWidth(lineWidth);
    glColor4fv(colour);
}

void TerrainEngineWidget::renderPoiMarker()
{
    // The flag is set before loading, so a missing image is tried once and not again in each
    // frame. This stands before the active check, so the first call loads the texture even while
    // the marker is off.
    if (!m_poiMarkerTextureTried) {
        m_poiMarkerTextureTried = true;
        m_poiMarkerTexture
            = loadLocatedTextureMapImage(keys::mapPoiMarker.get(), TextureMap::OwnsData | TextureMap::OwnsTexture);
    }
    if (!m_poiMarkerActive || !m_poiMarkerTexture || !m_heightQuery)
        return;
    const std::vector<Terrain*> terrains = getTerrains();
    // The cast gives null in any other navigation mode, so the marker appears only while the
    // point-of-interest mode is current.
    auto* mode = m_camController ? dynamic_cast<PoiControlMode*>(m_camController->currentMode()) : nullptr;
    if (terrains.empty() || !terrains.front() || !mode)
        return;

    // A square of 20 pixels lying on the terrain at the point of interest,
    // its top edge to the north.
    const GeodCoordd poi = mode->poiPosition();
    const Datum datum = terrains.front()->getDatum();
    const Vector3d up = datum.upVector(poi.lat, poi.lon);
    const Vector3d north = datum.northVector(poi.lat, poi.lon);
    // Up cross north points west, which settles the order of the corners below.
    const Vector3d across = up.cross(north).normalized();
    const float ground = m_heightQuery->getHeight(float(poi.lat), float(poi.lon));
    const Camera& camera = TerrainEngine::getCamera();
    // A height that is not finite counts as 0, which keeps NaN out of the corners.
    Vector3d point = datum.toCartesian(poi, 0.0) + up * double(std::isfinite(ground) ? ground : 0.0f);
    // Pulled slightly toward the camera so that the terrain does not cut it.
    point = point + (camera.getPosition() - point) * 0.02;
    float pixelsX = 0.0f, pixelsY = 0.0f;
    // The distance is taken after the pull toward the camera, so the scale fits the place where
    // the square is drawn.
    camera.getPixelsPerUnitF(pixelsX, pixelsY, float((camera.getPosition() - point).length()));
    const float pixels = std::min(pixelsX, pixelsY);
    // The negated comparison also rejects NaN, which "pixels <= 0" would let through to the
    // division.
    if (!(pixels > 0.0f) || !std::isfinite(pixels))
        return;
    // Half the edge in world units: at 0.05 pixels per unit it is 200, so the square spans 400
    // units, or 20 pixels.
    const double half = 10.0 / double(pixels);
    // North-west, north-east, south-east, south-west, matching the texture coordinates below,
    // whose v = 0 lies on the north edge.
    const Vector3d corners[4] = { point + (north + across) * half, point + (north - across) * half,
        point - (north + across) * half, point + (across - north) * half };
    const float coordinates[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };

    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    // Without culling the square shows whichever way its corners wind.
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Texels with alpha of 0.1 or less are dropped entirely, so they write no depth either.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.1f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    camera.apply();
    m_poiMarkerTexture->bind();
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        glTexCoord2f(coordinates[i][0], coordinates[i][1]);
        glVertex3d(corners[i].x, corners[i].y, corners[i].z);
    }
    glEnd();
    // Fixed values are set here, not the state found on entry: culling ends up on, while lighting
    // and fog stay off. A pass that follows must enable what it needs.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_CULL_FACE);
}
