#pragma once
// The view's side of the vector layer: the one registration that joins the
// vector-layer panel (shp::SHPWidget) to the view (its list's menus, default
// action, selection, clicks, tooltips and fly-to requests, the shape
// renderer in the scene with its terrain pass, the panel's GPX export), the
// eleven object actions of the list's menus with their labels, the commands
// they run on the list's selected object (show or hide, link, recording
// position, GPX export, height profile, follow or fly through a path), the
// default action of a double click, the shape table of contents (the map
// server's or the scene's own file) and the layer's reference frame. The
// engine widget owns one; its slots of the same names forward here.
//
//   ViewShapeLayer::Hooks hooks;
//   hooks.controller = [&] { return controller; };
//   ...
//   ViewShapeLayer layer(view, engine, host, labels, std::move(hooks));
//   layer.setShapeWidget(panel);    // the main window's set-up
//   layer.initShapeToc();           // once at start-up
//   layer.setShapeWidget(nullptr);  // teardown, before the panel goes
//
// The object actions call the view's slots by name ("1followSelectedPath()"
// and so on): an action whose slot the view lacks is not offered.
//
// GUI thread only, except forwardShapeTocData: the map server's shape-data
// callback runs on the network client's threads and only hands the data to
// the GUI thread (a ThreadHandover), where shapeTocData is emitted.

#include "engine/geo/Datum.h"
#include "foundation/GeodCoord.h"
#include "foundation/ThreadHandover.h"
#include "foundation/Vector.h"
#include "terrain/widget/OwnedHook.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ContextMenuCreator;
class ContextMenuTranslator;
struct ContextMenuEntry;
class FollowPathControlMode;
class HeightProfileModel;
class HeightQuery;
class QPoint;
class QtCamController;
class QWidget;
class ShapeTerrainInfo;
class TerrainEngine;
namespace shp {
class SHPListItem;
class SHPListView;
class SHPObject;
class SHPObjectDataPort;
class SHPObjectGeometryPort;
class SHPShapefileRenderer;
class SHPWidget;
class SHPWidgetHost;
} // namespace shp

class ViewShapeLayer : public QObject {
    Q_OBJECT
public:
    // What the part asks of the view around it. A hook left empty stands
    // for "none", false or nothing to do.
    struct Hooks {
        // The camera controller; null when there is none (yet).
        std::function<QtCamController*()> controller;
        // The view's heights; null before the first iso surface.
        std::function<HeightQuery*()> heightQuery;
        // The earth model of the view.
        std::function<Datum()> datum;
        // The height profile the selection and clicks start (always
        // there: the view makes it on first use).
        std::function<HeightProfileModel&()> heightProfile;
        // Whether colour picking is on: the view then shows the panel's
        // tooltips itself.
        std::function<bool()> colorPicking;
        // The view's own menu entries for an item, and the default action
        // of a double click (the view's overridable operations, which
        // usually come back to initItemActions and execDefaultAction).
        std::function<void(shp::SHPListItem*, ContextMenuCreator*)> initItemActions;
        std::function<void(shp::SHPListItem*)> execDefaultAction;
        // The flight to a list entry, when the entry has no default action.
        std::function<void(shp::SHPListItem*)> flyToItem;
        // The list's request to mark and approach a coordinate.
        std::function<void(const GeodCoordd&)> flyToCoordinates;
        // The camera stored with a vector object.
        std::function<void(shp::SHPObjectDataPort*)> restoreCameraPos;
        // Removes the view's waypoint (it lives in the old list's shapefile).
        std::function<void()> deleteWaypoint;
        // The panel's tooltips, shown by the view.
        std::function<void()> hideToolTip;
        std::function<void(const QPoint&, const QString&, const Vector4f&, unsigned)> showToolTipRelative;
        // The view's own signal pairs with a panel (its blend value, the
        // analyses' panels), made (true) or undone (false).
        std::function<void(shp::SHPWidget*, bool)> linkPanel;
        // The user objects follow the panel (also to null).
        std::function<void(shp::SHPWidget*)> attachUserObjects;
    };

    // view: the widget the shapes are drawn in, whose slots the object
    // actions call and whose window holds the measuring panel; engine: its
    // scene, terrains and camera; host: the view as the panel's host;
    // labels: the translator registered with the actions.
    ViewShapeLayer(QWidget& view, TerrainEngine& engine, shp::SHPWidgetHost& host, ContextMenuTranslator& labels,
        Hooks hooks);
    // Takes the actions off the panel's list; setShapeWidget(nullptr)
    // before undoes the rest of the registration.
    ~ViewShapeLayer() override;
    ViewShapeLayer(const ViewShapeLayer&) = delete;
    ViewShapeLayer& operator=(const ViewShapeLayer&) = delete;

    // ---- the panel and the renderer (ViewShapeLayer.cpp) ----
    // Joins the panel (not owned; null detaches the old one): connections
    // to the list and the panel, the process-wide panel's renderer in the
    // scene with the view's terrain pass, the panel's host and GPX export,
    // the user objects and the object actions in the list's menus. A panel
    // let go keeps no connection, no action and no host.
    void setShapeWidget(shp::SHPWidget* widget);
    shp::SHPWidget* shapeWidget() const;
    shp::SHPListView* listView() const;
    // The renderer (not owned) joins the scene at priority 70, pass 0, once;
    // without a process-wide panel or terrain information the part gives
    // the layer its own (heights from the view), then sets the reference
    // frame.
    void setShapeRenderer(shp::SHPShapefileRenderer* renderer);
    shp::SHPShapefileRenderer* shapeRenderer() const { return m_renderer; }
    // The layer's reference frame at the centre of the first terrain's
    // bounds (or under the camera without a terrain); nothing without a
    // renderer or where the centre has no geodetic position.
    void updateShapeReferenceFrame();
    // The layer's terrain information, when it is the part's, stops being
    // the process-wide one.
    void releaseTerrainInfo();
    // The map server's shape data no longer comes here (a delivery in
    // progress is waited for); the destructor calls it too.
    void releaseTocHook();

    // ---- the table of contents and the default action (ViewShapeLayer.cpp) ----
    // The map server's table of contents when the server offers one and
    // AVAILABILITY/TOC_SHAPEFILE (true) allows it, else the local one.
    void initShapeToc();
    // The map server's shape data (any thread), emitted as shapeTocData.
    void forwardShapeTocData(unsigned shapeId, const std::string& data);
    // SHAPEFILE_TOC's ".toc", ".idx" and ".dat", loaded at once or, with
    // SHAPEFILE_TOC_TIMER > 0, step by step; a table that cannot be read
    // loads no records (an error line).
    void loadLocalShapeToc();
    // The item's first default action (its receiver's slot or signal
    // without arguments), else the flight to the item.
    void execDefaultAction(shp::SHPListItem* item);

    // ---- the object actions and commands (ViewShapeLayerActions.cpp) ----
    // The label of an action for the item: the table's text,
    // "Ausblenden"/"Einblenden" by the item's check box for id 35, empty
    // for the link (3) and for ids the table lacks.
    static QString actionText(int actionId, shp::SHPListItem* item);
    // The entries for the item's menu: for an object, fly, recording
    // position, 2, link, then by its kind the line commands or the GPX
    // export; for every entry the show/hide switch last.
    void initItemActions(shp::SHPListItem* item, ContextMenuCreator* creator);
    void activateShapeItem();
    void openSelectedLink();
    void flyToRecordingPosition();
    void exportSelectedShapeItemToGPX();
    void showSelectedShapeItemHeightProfile();
    void followSelectedPath();
    void followPath(shp::SHPObject* object);
    FollowPathControlMode* createFollowPathMode(shp::SHPObject* object);
    bool followPath(
        shp::SHPObjectGeometryPort* line, const Vector3f& boxCentre, double boxDiagonal, double startPosition);
    void flyThroughSelectedPath();
    void listSelectionChanged();
    void shapeItemClicked(shp::SHPObject* object, Qt::MouseButton button, Vector3f position);
    void toggleShapes(bool shapesOn);
    void updatePathPosition(double position, int parameterType);
    bool followRequested() const { return m_followRequested; }

Q_SIGNALS:
    // The map server's shape data as bytes (zeros kept).
    void shapeTocData(uint shapeId, QByteArray data);
    // The layer tree has taken the table of contents.
    void tocOpened();

private:
    void connectPanel(shp::SHPWidget* widget, bool on);
    void registerActions(shp::SHPWidget* widget);
    void unregisterActions(shp::SHPWidget* widget);
    // Slots of the list's and the panel's signals.
    void onInitItemPopupMenu(shp::SHPListItem* item, ContextMenuCreator* creator);
    void onExecItemDefaultAction(shp::SHPListItem* item);
    void onFlyToCoordinates(const GeodCoordd& coordinates);
    void onToolTipToHide();
    void onRelativeToolTipToShow(const QPoint& position, const QString& text, const Vector4f& colour, unsigned size);
    QtCamController* controller() const;

    QWidget& m_view;
    TerrainEngine& m_engine;
    shp::SHPWidgetHost& m_host;
    ContextMenuTranslator& m_labels;
    Hooks m_hooks;
    // Cleared when the panel goes first (it belongs to the main window).
    QPointer<shp::SHPWidget> m_panel;
    shp::SHPShapefileRenderer* m_renderer = nullptr;
    std::unique_ptr<ShapeTerrainInfo> m_terrainInfo;
    // Made once, registered with each list in turn (their actions are the
    // view's children).
    std::vector<std::unique_ptr<ContextMenuEntry>> m_actionEntries;
    bool m_followRequested = false;
    // Takes the map server's shape data to the GUI thread.
    ThreadHandover m_handover;
    // The map server's shape-data callback, while it points here.
    OwnedHook m_tocHook;
};
