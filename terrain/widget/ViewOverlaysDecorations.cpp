// The decorations of a frame: the collision-boundary guide and the
// point-of-interest marker inside the 3-D scene, the compass and the logo
// over it after the overlay tree. GUI/GL thread only.
// GLEW before Qt's GL headers.
#include <GL/glew.h>

#include "terrain/widget/ViewOverlays.h"
#include "terrain/widget/ViewOverlaysKeys.h"

#include "config/IniParameter.h"
#include "foundation/Angles.h"
#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/heights/CollisionInfo.h"
#include "engine/heights/HeightQuery.h"
#include "engine/render/LoadTextureMap.h"
#include "engine/render/SHPIconTextureCache.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "overlaylib/Compass.h"
#include "overlaylib/LogoOverlay.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/PoiControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/WidgetKeys.h"

#include <QGLWidget>

#include <algorithm>
#include <cmath>

namespace {

using ini_parameters::IniParameter;

// These values are read each time through viewoverlays::read, so a setting that throws on reading
// falls back to the default given here and the frame still draws.
const IniParameter<int> compassXKey("COMPASS_POS_X", 10);
const IniParameter<int> compassYKey("COMPASS_POS_Y", 10);
const IniParameter<int> compassWidthKey("COMPASS_SIZE_X", 100);
const IniParameter<int> compassHeightKey("COMPASS_SIZE_Y", 100);
const IniParameter<int> logoWidthKey("LOGO_SIZE_X", 128);
const IniParameter<int> logoHeightKey("LOGO_SIZE_Y", 64);
const IniParameter<int> logoDistanceXKey("LOGO_DISTANCE_X", 10);
const IniParameter<int> logoDistanceYKey("LOGO_DISTANCE_Y", 10);

// Tied to the step of 0.004 in renderEllipsoidGuide: 250 points times 0.004 span one whole unit of
// the arc parameter. Change both together, or the arcs stop short or run on past the horizontal.
constexpr int kGuidePoints = 250;
constexpr double kGuideRadius = 1000000.0;

} // namespace

// Until this has run both pointers are null, and the prefetch and the two render methods return
// without doing anything.
void ViewOverlays::createDecorations()
{
    m_compass = std::make_unique<Compass>();
    m_logo = std::make_unique<LogoOverlay>();
}

void ViewOverlays::prefetchDecorationImages() const
{
    if (!m_compass || !m_logo)
        return;
    std::vector<std::string> images;
    // This assignment replaces the whole list, so it has to come before the logo is appended. A
    // hidden decoration contributes no image.
    if (m_compassShown)
        images = { m_compass->imageFile(), m_compass->shadowImageFile() };
    if (m_logoShown)
        images.push_back(m_logo->imageFile());
    shp::SHPIconTextureCache::instance().prefetch(std::move(images));
}

QRect ViewOverlays::compassViewport()
{
    using viewoverlays::read;
    // The size is held to at least one pixel, since a zero or negative setting would give an empty
    // viewport. The position is taken as set.
    return QRect(read(compassXKey), read(compassYKey), std::max(1, read(compassWidthKey)),
        std::max(1, read(compassHeightKey)));
}

QRect ViewOverlays::logoViewport(int viewWidth)
{
    using viewoverlays::read;
    const int logoWidth = std::max(1, read(logoWidthKey));
    const int logoHeight = std::max(1, read(logoHeightKey));
    // Measured from the right edge: with the defaults and a view 1000 pixels wide, x is 1000 - 128
    // - 10 = 862. The y value counts up from the bottom edge, as GL viewports do.
    return QRect(viewWidth - logoWidth - read(logoDistanceXKey), read(logoDistanceYKey), logoWidth, logoHeight);
}

void ViewOverlays::setPoiMarkerEnabled(bool enabled)
{
    m_poiMarkerShown = enabled;
    QtCamController* camController = controller();
    // The marker is active only when it is switched on and the navigation mode is NM_POI; without
    // a controller it stays inactive.
    m_poiMarkerActive = enabled && camController && camController->currentModeName() == "NM_POI";
    if (m_hooks.poiMarkerActiveChanged)
        m_hooks.poiMarkerActiveChanged(m_poiMarkerActive);
    if (m_hooks.poiMarkerWanted)
        m_hooks.poiMarkerWanted();
    m_view.update();
    // Info type 2 is not kept once the marker is switched off; the display falls back to type 1.
    if (!enabled && osdInfoType() == 2)
        setOSDInfoType(1);
    requestRedrawWhenReady();
}

void ViewOverlays::navigationModeChanged(const std::string& mode)
{
    // Only the active state follows the mode. m_poiMarkerShown keeps the user's choice, so the
    // marker comes back when NM_POI is entered again.
    m_poiMarkerActive = mode == "NM_POI" && m_poiMarkerShown;
    if (m_hooks.poiMarkerActiveChanged)
        m_hooks.poiMarkerActiveChanged(m_poiMarkerActive);
    if (m_hooks.poiMarkerWanted)
        m_hooks.poiMarkerWanted();
}

void ViewOverlays::releaseGL()
{
    if (!m_poiMarkerTexture)
        return;
    // Deleting a texture needs its context current, so this is done only when GL has started and
    // the widget is valid. Otherwise just the object is dropped below.
    if (m_hooks.glStarted && m_hooks.glStarted() && m_view.isValid()) {
        m_view.makeCurrent();
        m_poiMarkerTexture->deleteTexture();
    }
    m_poiMarkerTexture.reset();
}

void ViewOverlays::renderCompass()
{
    if (!m_compassShown || !m_compass || m_engine.getTerrains().empty())
        return;
    Vector3d forward;
    double heading = 0.0;
    m_engine.getCompassHeading(forward, heading);
    m_compass->setHeading(float(heading));
    const QRect place = compassViewport();
    m_compass->render(place.x(), place.y(), place.width(), place.height());
}

// The four edges are fractions of the whole frustum, with bottom 0 and top 1. Take a 1000 by 500
// tile with left 0.5, right 1, bottom 0 and top 0.5: the picture is 2000 by 1000, the default logo
// stands at x 1862, and moved into the tile it is at 862, 10. In the tile to its left it stays at
// 1862, beyond the width, and renderLogo skips it.
QRect ViewOverlays::logoViewportInTile(int tileWidth, int tileHeight, double left, double right, double top,
    double bottom, int viewWidth)
{
    // The whole view's frustum: the logo in its corner of the view.
    if (left == 0.0 && right == 1.0 && top == 1.0 && bottom == 0.0)
        return logoViewport(viewWidth);
    // The negated comparisons also refuse NaN, and they keep the divisions below from a zero span.
    // The empty rectangle makes renderLogo draw nothing.
    if (!(right > left) || !(top > bottom) || tileWidth <= 0 || tileHeight <= 0)
        return QRect();
    // A tile of a larger picture: the logo stands in the corner of the
    // whole picture, given in this tile's window coordinates; the tiles it
    // does not reach draw it outside their viewport.
    const double pictureWidth = tileWidth / (right - left);
    const double pictureHeight = tileHeight / (top - bottom);
    const QRect inPicture = logoViewport(int(std::lround(pictureWidth)));
    return inPicture.translated(-int(std::lround(left * pictureWidth)), -int(std::lround(bottom * pictureHeight)));
}

void ViewOverlays::renderLogo()
{
    if (!m_logoShown || !m_logo)
        return;
    // A frame of a tiled picture has a part of the frustum: the logo goes
    // into the mosaic once, where the view has it, not into every tile.
    const Camera& camera = m_engine.getCamera();
    // Outside a tiled picture these full-frustum values stay as they are, so the logo is placed by
    // the width of the view.
    double left = 0.0, right = 1.0, top = 1.0, bottom = 0.0;
    if (m_hooks.pictureTile && m_hooks.pictureTile())
        camera.getSubFrustum(left, right, top, bottom);
    int tileWidth = 0, tileHeight = 0;
    camera.getViewportSize(tileWidth, tileHeight);
    const QRect place = logoViewportInTile(tileWidth, tileHeight, left, right, top, bottom, m_view.width());
    // QRect's right() and bottom() are the last pixel inside, so below zero means wholly outside.
    // A logo crossing a tile border passes with a negative origin or an overhang, and each tile it
    // touches draws its own part.
    if (place.isEmpty() || place.right() < 0 || place.bottom() < 0 || place.left() >= tileWidth
        || place.top() >= tileHeight)
        return;
    m_logo->render(place.x(), place.y(), place.width(), place.height());
}

void ViewOverlays::renderEllipsoidGuide()
{
    QtCamController* camController = controller();
    if (!m_ellipsoidVisible || !camController)
        return;
    ControlMode* mode = camController->currentMode();
    CollisionInfo* collision = mode ? mode->collisionInfo() : nullptr;
    if (!collision)
        return;
    // The curves are computed on the first frame that shows them and kept; later frames only draw
    // the stored points.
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
        // All three curves get their full size first because the loop writes by index. This also
        // makes the emptiness test above fail on the next frame.
        for (auto& curve : m_ellipsoidGuide)
            curve.assign(kGuidePoints, Vector3d());
        for (int i = 0; i < kGuidePoints; ++i) {
            // Steps of 1.44 degrees, starting in the east and turning through south. The last
            // point is at 358.56 degrees, and the line loop closes the gap.
            const double t = i * (2.0 * angles::kPi / kGuidePoints);
            m_ellipsoidGuide[0][std::size_t(i)]
                = collision->constrain(centre + (south * std::sin(t) + east * std::cos(t)) * kGuideRadius, -1);
            // s runs from -0.5 to 0.496. At i = 0 the cosine is 0, so the point lies level with
            // the centre, half a radius to the west or north; at i = 125 s is 0 and the point is
            // straight above, a full radius up.
            const double s = -0.5 + i * 0.004;
            const Vector3d rise = up * std::cos(s * angles::kPi);
            m_ellipsoidGuide[1][std::size_t(i)] = collision->constrain(centre + (rise + east * s) * kGuideRadius, -1);
            m_ellipsoidGuide[2][std::size_t(i)] = collision->constrain(centre + (rise + south * s) * kGuideRadius, -1);
        }
    }
    GLfloat colour[4];
    GLfloat lineWidth = 1.0f;
    // Colour and line width are saved here and put back at the end, so the guide leaves neither
    // changed for later drawing.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    glColor4f(1.0f, 1.0f, 0.2f, 1.0f);
    glLineWidth(2.0f);
    m_engine.getCamera().apply();
    for (int curve = 0; curve < 3; ++curve) {
        // Only the ring is closed; a loop on the arcs would draw a chord between their two ends.
        glBegin(curve == 0 ? GL_LINE_LOOP : GL_LINE_STRIP);
        for (const Vector3d& point : m_ellipsoidGuide[curve])
            glVertex3d(point.x, point.y, point.z);
        glEnd();
    }
    glLineWidth(lineWidth);
    glColor4fv(colour);
}

void ViewOverlays::renderPoiMarker()
{
    // The image is loaded on the first call, even while the marker is inactive, and tried only
    // once, so a failed load is not repeated every frame.
    if (!m_poiMarkerTextureTried) {
        m_poiMarkerTextureTried = true;
        m_poiMarkerTexture
            = loadLocatedTextureMapImage(keys::mapPoiMarker.get(), TextureMap::OwnsData | TextureMap::OwnsTexture);
    }
    HeightQuery* heightQuery = heights();
    if (!m_poiMarkerActive || !m_poiMarkerTexture || !heightQuery)
        return;
    const std::vector<Terrain*> terrains = m_engine.getTerrains();
    QtCamController* camController = controller();
    // The cast gives null for any other control mode, and then nothing is drawn even if the active
    // flag is still set.
    auto* mode = camController ? dynamic_cast<PoiControlMode*>(camController->currentMode()) : nullptr;
    if (terrains.empty() || !terrains.front() || !mode)
        return;

    // A square of 20 pixels lying on the terrain at the point of interest,
    // its top edge to the north.
    const GeodCoordd poi = mode->poiPosition();
    const Datum datum = terrains.front()->getDatum();
    const Vector3d up = datum.upVector(poi.lat, poi.lon);
    const Vector3d north = datum.northVector(poi.lat, poi.lon);
    // Up cross north points west, which fixes the order of the corners below.
    const Vector3d across = up.cross(north).normalized();
    const float ground = heightQuery->getHeight(float(poi.lat), float(poi.lon));
    const Camera& camera = m_engine.getCamera();
    // Where the height query gives no finite value, the marker lies at height 0 of the datum.
    Vector3d point = datum.toCartesian(poi, 0.0) + up * double(std::isfinite(ground) ? ground : 0.0f);
    // Pulled slightly toward the camera so that the terrain does not cut it.
    point = point + (camera.getPosition() - point) * 0.02;
    // The distance is taken after the pull toward the camera, so the scale fits the place where
    // the square is really drawn: a point 1000 units away is drawn at 980.
    float pixelsX = 0.0f, pixelsY = 0.0f;
    camera.getPixelsPerUnitF(pixelsX, pixelsY, float((camera.getPosition() - point).length()));
    const float pixels = std::min(pixelsX, pixelsY);
    // Catches zero, negative, NaN and infinite scales before the division by pixels.
    if (!(pixels > 0.0f) || !std::isfinite(pixels))
        return;
    // Half the side in scene units: at 0.5 pixels per unit, 10 pixels are 20 units and the square
    // is 40 units wide.
    const double half = 10.0 / double(pixels);
    // The order is north-west, north-east, south-east, south-west, matching the texture
    // coordinates below, so the edge with v = 0 faces north.
    const Vector3d corners[4] = { point + (north + across) * half, point + (north - across) * half,
        point - (north + across) * half, point + (across - north) * half };
    const float coordinates[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };

    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    // Seen from above the corners run clockwise, which GL's default front-face rule counts as a
    // back face, so culling has to be off.
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    // Generated coordinates would override those passed with each vertex.
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_ALPHA_TEST);
    // Nearly transparent texels are dropped altogether, so they leave no depth values around the
    // symbol.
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
    // Sets fixed values instead of restoring the caller's: culling ends up on, while lighting and
    // fog stay off, so drawing that follows must enable what it needs.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_CULL_FACE);
}
