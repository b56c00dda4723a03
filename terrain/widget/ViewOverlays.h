#pragma once
// What the view draws over and into its 3-D scene besides the terrain: the
// position line (overlay "OSD": camera, point of interest or cursor in the
// user's OSD_FORMAT and OSD_HEIGHTDATUM), the general tooltip ("TOOLTIP")
// and the cursor-position tooltip ("OSDCursorPos"); the decorations (the
// compass and the logo after the overlay tree, the POI marker and the
// collision-boundary guide in the scene); and the performance display (the
// counters' names, values, graphs and the frame timeline). The engine
// widget owns one and forwards its menu slots and queries to it.
//
//   ViewOverlays overlays(view, engine, hooks);
//   overlays.createDecorations();       // once GL is started
//   overlays.setOSDInfoType(1);         // the view menu: camera position
//   overlays.initPerformanceCounters(); // at the start of every frame
//   overlays.renderOSD();               // in the overlay pass
//   overlays.renderCompass();           // after the overlay tree
//   overlays.renderLogo();
//
// The overlays live under the process's overlay root from their first use
// until exit. GUI thread only (it is the GL thread).

#include "engine/geo/Datum.h"
#include "foundation/Vector.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Compass;
class HeightQuery;
class LogoOverlay;
class QGLWidget;
class QtCamController;
class TerrainEngine;
class TextureMapImage;

class ViewOverlays {
public:
    // What the part asks of the view around it.
    struct Hooks {
        // The camera controller; null when there is none (yet).
        std::function<QtCamController*()> controller;
        // The view's heights; null before the first iso surface.
        std::function<HeightQuery*()> heightQuery;
        // The earth model a picked point is read back with.
        std::function<Datum()> pickedPointDatum;
        // The view's start-up is done: a change asks the controller for a frame.
        std::function<bool()> initialised;
        // The GL start-up is done: the depth buffer may be read.
        std::function<bool()> glStarted;
        // A display flag or setting changed (the menus follow).
        std::function<void()> flagsChanged;
        // The POI marker became active or inactive.
        std::function<void(bool)> poiMarkerActiveChanged;
        // Whether the marker is asked for changed: the overview map follows.
        std::function<void()> poiMarkerWanted;
        // The frame is a tile of a larger picture (its camera's sub-frustum
        // the tile's part): the logo goes into the picture's corner.
        std::function<bool()> pictureTile;
    };

    // Reads the shown flags (SHOW_OSD, SHOW_COMPASS, SHOW_LOGO,
    // SHOW_POIMARKER) and the position line's layout (OSD_ALIGN_BOTTOM,
    // OSD_ALIGN_WITH_MAP, OSD_POSITION_X/_Y, OSD_FONT_SIZE). A hook left
    // empty stands for "none", false or nothing to do.
    ViewOverlays(QGLWidget& view, TerrainEngine& engine, Hooks hooks);
    ~ViewOverlays();
    ViewOverlays(const ViewOverlays&) = delete;
    ViewOverlays& operator=(const ViewOverlays&) = delete;

    // ---- the position line and tooltips (ViewOverlays.cpp) ----
    // The overlay "OSD" brought up to date (hidden without terrain or while
    // switched off): the text of updateOSDText in a shadowed line, anchored
    // OSD_POSITION_X from the left and OSD_POSITION_Y from the top, or from
    // the bottom with OSD_ALIGN_BOTTOM.
    void renderOSD();
    // The line's text for the chosen information: the point of interest
    // while its marker is active in the POI mode (with the view's yaw and
    // pitch while RECORDING), the camera's position for the camera and
    // otherwise for the POI choice, empty for none; the cursor's line is
    // kept as updateCursorOSD left it.
    void updateOSDText();
    // The cursor line: the terrain point under the window pixel (x, y from
    // the top left), or "unbekannt" when the pixel shows no terrain.
    void updateCursorOSD(int x, int y);
    // The line's switch with the flags hook; setOSDShown without it.
    void setOSDVisible(bool visible);
    void setOSDShown(bool visible) { m_osdVisible = visible; }
    bool osdVisible() const { return m_osdVisible; }
    // Codes: 1 camera ("VIEWER"), 2 POI (asks for the marker, remembering
    // whether it was asked for), 3 cursor, other codes none. Written to
    // OSD_INFO_TYPE.
    void setOSDInfoType(int code);
    // Codes as CoordinateFormating takes them, written to OSD_FORMAT and
    // OSD_HEIGHTDATUM; other codes change nothing.
    void setOSDFormat(int code);
    void setOSDHeightDatum(int code);
    // The codes of the stored texts (an unreadable value reads as its default).
    int osdInfoType() const;
    int osdFormat() const;
    int osdHeightDatum() const;
    const QString& osdText() const { return m_osdText; }
    bool osdAlignBottom() const { return m_osdAlignBottom; }
    bool osdAlignWithMap() const { return m_osdAlignWithMap; }
    int osdPositionX() const { return m_osdPositionX; }
    int osdPositionY() const { return m_osdPositionY; }
    int osdFontSize() const { return m_osdFontSize; }

    // The general tooltip at screen coordinates, centred above the point
    // and kept inside the view; an empty text hides it.
    void showToolTip(int x, int y, const QString& text, const Vector4f& colour, unsigned fontSize);
    // The same at view coordinates, only while the pointer is over the view
    // and no input device steers.
    void showToolTipRelative(const QPoint& position, const QString& text, const Vector4f& colour, unsigned fontSize);
    void hideToolTip();
    bool toolTipShown() const { return m_toolTipShown; }
    QPoint toolTipPosition() const { return QPoint(m_toolTipLeft, m_toolTipTop); }
    const QString& toolTipText() const { return m_toolTipText; }
    // Where a tip of that size goes for the screen point in a view of that
    // size whose top-left corner is at origin: centred above the point,
    // inside the view, at least one line below its top edge.
    static QPoint toolTipPlace(const QPoint& screenPoint, const QSize& tip, const QPoint& origin, const QSize& view);
    // The position of the scene point in a small outlined tip at view
    // coordinates, the height on its own line.
    void showCursorPositionToolTip(int x, int y, const Vector3f& point);
    void hideCursorPositionToolTip();

    // ---- decorations (ViewOverlaysDecorations.cpp) ----
    // Makes the compass and the logo (they read their images' keys now).
    void createDecorations();
    // The images of the compass and logo shown, decoded on a thread of their
    // own (the plain icon factory's prefetch) until the first frame draws
    // them. Once the image folders are set for the session.
    void prefetchDecorationImages() const;
    Compass* compass() const { return m_compass.get(); }
    LogoOverlay* logo() const { return m_logo.get(); }
    void setCompassShown(bool shown) { m_compassShown = shown; }
    bool compassShown() const { return m_compassShown; }
    bool logoShown() const { return m_logoShown; }
    // The compass turned to the camera's heading, once a terrain is loaded.
    void renderCompass();
    void renderLogo();
    // GL window coordinates (origin bottom left): the compass at
    // COMPASS_POS_X/_Y, COMPASS_SIZE_X/_Y large; the logo LOGO_SIZE_X/_Y
    // large, LOGO_DISTANCE_X from the right edge of a view that wide and
    // LOGO_DISTANCE_Y above the bottom. Sizes are at least one pixel.
    static QRect compassViewport();
    static QRect logoViewport(int viewWidth);
    // The logo's viewport in a frame drawn with the camera's sub-frustum
    // (left, right, top, bottom as fractions of the whole picture) into a
    // viewport of the tile's size: where the logo of the whole picture lies
    // in this tile (outside the tile when it lies in another one). The
    // whole frustum gives logoViewport(viewWidth).
    static QRect logoViewportInTile(int tileWidth, int tileHeight, double left, double right, double top,
        double bottom, int viewWidth);
    // Whether the marker is asked for (the menu's switch) and whether it is
    // shown (asked for and the POI mode current). Setting it hands the
    // position line back to the camera when the marker goes while the line
    // shows the point of interest.
    void setPoiMarkerEnabled(bool enabled);
    bool poiMarkerShown() const { return m_poiMarkerShown; }
    bool poiMarkerActive() const { return m_poiMarkerActive; }
    // The controller changed its mode: the marker belongs to "NM_POI".
    void navigationModeChanged(const std::string& mode);
    void renderPoiMarker();
    // The outline of the current navigation mode's collision boundary.
    void setEllipsoidShown(bool shown) { m_ellipsoidVisible = shown; }
    bool ellipsoidVisible() const { return m_ellipsoidVisible; }
    void renderEllipsoidGuide();
    // Releases the marker's texture in the view's context (when it is there).
    void releaseGL();

    // ---- performance display (ViewOverlaysPerformance.cpp) ----
    // Brings the performance overlays up to date with the counters and
    // their display flags; at the start of every frame.
    void initPerformanceCounters();
    // The height of each of that many counter graphs in a view of that
    // height: (height - 1 - 12 graphs - 104) / graphs - 2, at most 64 (a
    // view too small for the formula gets 64 too).
    static unsigned performanceGraphHeight(int viewHeight, unsigned graphs);

private:
    QtCamController* controller() const;
    HeightQuery* heights() const;
    bool initialised() const;
    void flagsChanged() const;
    // A frame through the controller once the view is initialised.
    void requestRedrawWhenReady() const;

    QGLWidget& m_view;
    TerrainEngine& m_engine;
    Hooks m_hooks;

    bool m_osdVisible = true;
    bool m_osdAlignBottom = true;
    bool m_osdAlignWithMap = true;
    int m_osdPositionX = 0;
    int m_osdPositionY = 0;
    int m_osdFontSize = 12;
    QString m_osdText;
    // Whether the marker was asked for before the POI line asked for it.
    bool m_osdInfoPoiRemembered = true;

    bool m_toolTipShown = false;
    QString m_toolTipText;
    int m_toolTipLeft = 0;
    int m_toolTipTop = 0;

    std::unique_ptr<Compass> m_compass;
    std::unique_ptr<LogoOverlay> m_logo;
    bool m_compassShown = true;
    bool m_logoShown = false;
    bool m_poiMarkerShown = true;
    bool m_poiMarkerActive = false;
    std::unique_ptr<TextureMapImage> m_poiMarkerTexture;
    bool m_poiMarkerTextureTried = false;
    bool m_ellipsoidVisible = false;
    // The collision guide's ring and two arcs, computed on first drawing.
    std::vector<Vector3d> m_ellipsoidGuide[3];
};
