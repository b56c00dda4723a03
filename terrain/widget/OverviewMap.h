#pragma once
// The overview map beside the 3-D view: a tool window of the view holding
// the map (MapDisplayWidget), placed by MAP_ALIGN_LEFT, MAP_POSITION_X/_Y
// and sized by MAP_SIZE_ABSOLUTE, MAP_SIZE_X/_Y (pixels, or percent of the
// view), shown by SHOW_MAP once the view is on the screen and by the view
// menu; it follows the observer at every tick of the camera controller and
// marks the point of interest in the POI mode. The engine widget owns one.
//
//   OverviewMap map(view, engine, [&] { Q_EMIT view.flags_changed(); });
//   map.layout();                      // at the view's first polish
//   map.viewShown();                   // the view's Show event
//   map.setVisible(false);             // the view menu
//
// GUI thread only.

#include <QPoint>
#include <QSize>

#include <functional>
#include <string>

class MapDisplayWidget;
class QDialog;
class QGLWidget;
class QtCamController;
class TerrainEngine;

class OverviewMap {
public:
    // The frame is a child of the view; the map shares the view's GL
    // objects and flies the view's engine. visibilityChanged is called
    // after each change of setVisible.
    OverviewMap(QGLWidget& view, TerrainEngine& engine, std::function<void()> visibilityChanged);
    // Deletes the frame and the map (the map's terrain and textures go
    // while the shared contexts are there).
    ~OverviewMap();
    OverviewMap(const OverviewMap&) = delete;
    OverviewMap& operator=(const OverviewMap&) = delete;

    MapDisplayWidget* map() const { return m_map; }
    QDialog* frame() const { return m_frame; }

    // Size and place of the frame from the configuration; the map is shown
    // as SHOW_MAP says once the view is on the screen.
    void layout();
    // The view was shown: a pending SHOW_MAP shows the map once the
    // window's layout has given the view its place.
    void viewShown();
    // The view moved or changed size: a shown frame follows it.
    void place();
    // The frame's size: pixels, or percent of the view (integer division).
    static QSize frameSize(bool absolute, int sizeX, int sizeY, const QSize& view);
    // Where the frame goes on the screen: MAP_POSITION_X from the view's
    // left edge, or from its right edge less the frame's width.
    QPoint position() const;
    // Shows or hides the frame; hidden before it was first shown, it stays
    // hidden.
    void setVisible(bool visible);
    // The frame is shown.
    bool isVisible() const;
    // Shown by the user's choice or about to be shown.
    bool shownOrPending() const { return m_visible || m_showPending; }
    // The stored "shown" of the user's settings: shows a loaded map now, or
    // once the view is shown.
    void showWhenReady();
    // Opens the dataset as the map's terrain (MapDisplayWidget::loadMap).
    bool load(const std::string& path, bool encrypted, const std::string& channel);
    // The POI mode's position on the map while the marker is asked for.
    void linkPoiMode(QtCamController* controller, bool poiMarkerShown);
    // Draws the map again while it is shown (every tick of the controller).
    void repaint();
    // A picture of the view leaves the map out: hideForGrab hides what is
    // shown, restoreAfterGrab shows it again.
    void hideForGrab();
    void restoreAfterGrab();

private:
    QGLWidget& m_view;
    std::function<void()> m_visibilityChanged;
    QDialog* m_frame = nullptr;
    MapDisplayWidget* m_map = nullptr;
    bool m_visible = false;
    bool m_showPending = false;
    bool m_alignLeft = true;
    int m_positionX = 20;
    int m_positionY = 20;
    bool m_frameHiddenForGrab = false;
    bool m_mapHiddenForGrab = false;
};
