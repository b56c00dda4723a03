#pragma once
// The panel of the vector layer: the layer tree (and through it the shape
// renderer), the height-profile panel and the follow-path player beside
// it, the tooltip of the 3-D view's objects, and the glue between the
// tree, the renderer and the view it serves. One exists at a time; the
// main window makes it inside its places tab:
//
//   auto* shapes = new shp::SHPWidget(mainWindow, "shpWidget", {}, true, renderer, htmlTabs);
//   shapes->setEngineWidget(engineWidget);   // an SHPWidgetHost
//
// The view is reached through SHPWidgetHost, the profile, the player, the
// GPX driver and the web-service view through the makers of
// shapeWidgetParts() (SHPWidgetHost.h): the vector layer includes nothing
// of the program above it.
//
// While it lives the widget is the process-wide terrain information of
// the vector layer (its heights come from the view) and marks the object
// selected anywhere for drawing in its selection colour. A second widget,
// or a terrain information registered by someone else, is refused with
// std::runtime_error.
//
// An object's page is its link: in the pop-up window of pages when both
// ADVERTISMENT_DIALOG and ADVERTISMENT_SHOW_EXTERNAL_LINK are on, else
// opened by the desktop's default handler, which gets only http and https
// links (anything else is refused with a log line).
//
// With TMAP_BLEND_ENABLE the full panel carries the texture-blending panel
// below the tree: a slider 0..100 (starting at TMAP_BLEND_VALUE, held to
// that range) and, when the blending state has more than one channel, the
// channel chooser (BlendLayerWidget) with, under
// AVAILABILITY/BLENDING_DESCRIPTION, the tab "Blending" of the chosen
// channel's page in the HTML tabs. The slider and the chooser reach the
// view as the signals blendValueChanged and channelChanged; the view's
// blending_changed comes back through textureBlendingChanged.
//
// GUI thread only.

#include "foundation/Vector.h"
#include "shapelib/SHPObjectRef.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class BlendingState;
class QFrame;
class QMouseEvent;
class QSlider;
class QTreeWidgetItem;
class QUrl;

namespace shp {

class BlendLayerWidget;
class SHPListView;
class SHPSearchWidget;
class SHPObjectHtmlPage;
class SHPObject;
class SHPSelectionEventViewUpdater;
class SHPShapefile;
class SHPShapefileRenderer;
class SHPToolTip;
class SHPTooltipDefaultProvider;
class SHPFieldContentMappingQt;
class SHPWidgetHost;
class SHPWidgetTerrainInfo;

class SHPWidget : public QWidget {
    Q_OBJECT
public:
    // The full panel: it makes its own layer tree over the renderer (its
    // own renderer when none is given), with the height-profile panel and
    // the follow-path player when asked for. htmlTabs (may be null) takes
    // the web-service tab.
    SHPWidget(QWidget* parent, const char* name, Qt::WindowFlags flags, bool withHeightProfile,
        SHPShapefileRenderer* renderer, QTabWidget* htmlTabs);
    // A panel over a layer tree made elsewhere (not owned; may be null).
    explicit SHPWidget(SHPListView* listView = nullptr, QWidget* parent = nullptr);
    ~SHPWidget() override;

    // The process-wide panel, or null.
    static SHPWidget* instance();

    SHPListView* listView() const { return m_listView; }
    // Opens a shapefile into the layer tree (its groups and objects), its
    // coordinates deciphered when enciphered, with a bounding-box tree of
    // that depth (0: the file's own); null (logged) when it does not open.
    SHPShapefile* openShapefile(const std::string& path, bool enciphered, unsigned bboxDepth);
    // The renderer of the list's files (null without list or renderer).
    SHPShapefileRenderer* shapeRenderer() const;

    // The view the panel serves (null: none). Nothing when it is the
    // current one. The blend slider and chooser follow it; the player
    // gets the profile and the view's camera controller, or neither
    // without a view.
    void setEngineWidget(SHPWidgetHost* engineWidget);
    SHPWidgetHost* engineWidget() const;

    // Panels the vector layer carries (not owned when handed in; each may
    // be null). A profile handed in replaces the one the panel made.
    void setFollowPathPlayer(QWidget* player);
    QWidget* followPathPlayer() const { return m_followPathPlayer; }
    void setHeightProfilePanel(QWidget* panel);
    QWidget* heightProfilePanel() const { return m_heightProfilePanel; }
    // The frame that holds the profile and the player the panel made (null
    // without them).
    QFrame* profileFrame() const { return m_profileFrame; }
    // The place search over the panel's tree (not owned; null: none).
    void setSearchWidget(SHPSearchWidget* search);
    SHPSearchWidget* searchWidget() const;
    QTabWidget* htmlTabs() const { return m_htmlTabs; }

    // Hands the blend slider and the channel chooser to an engine widget
    // (its slots setTextureBlending(int) and
    // setTextureBlendingChannels(std::string,std::string)); null detaches
    // them. A view that is an SHPWidgetHost becomes the panel's view
    // (setEngineWidget). Nothing when that widget holds them already.
    void connectBlendLayer(QObject* engineWidget);
    QObject* blendLayerTarget() const { return m_blendTarget; }
    // The slider moved / the chooser chose a pair of channels. While the
    // blending state has channels, a name it does not know is refused with
    // a log line and nothing is emitted.
    void setBlendValue(int value);
    void chooseChannels(const std::string& first, const std::string& second);
    // The view cannot blend (its dataset lacks a channel to blend to): the
    // slider is disabled and its tooltip says why; an empty text enables
    // it again without a tooltip.
    void setBlendUnavailable(const QString& why);
    // The texture-blending panel (each null without it): its frame, the
    // slider (object name "texture_blend_slider"), the channel chooser
    // (null with one channel) and the description tab's view (null
    // without it).
    QFrame* blendFrame() const { return m_blendFrame; }
    QSlider* blendSlider() const { return m_blendSlider; }
    BlendLayerWidget* blendLayerWidget() const { return m_blendLayerWidget; }
    QWidget* blendDescriptionView() const { return m_blendDescriptionView; }
    // The value textureBlendingChanged showed last (-1: none yet).
    int shownBlendValue() const { return m_shownBlendValue; }

    // Colour picking on: the view shows the tooltips, the panel's own are
    // suspended.
    void setColorPickingMode(bool on);
    // The picking switch (on at the start): off, clicks and moves in the
    // 3-D view pick no object (nothing is selected, announced, opened or
    // hovered, and no tooltip of an object shows); the tree still selects.
    // Switching it off takes away the pop-up shown.
    void setPickingEnabled(bool on);
    bool pickingEnabled() const { return m_pickingEnabled; }
    bool colorPickingMode() const { return m_colorPickingMode; }
    // True suspends the panel's own delayed tooltips, false lets them run.
    void suppressOwnToolTips(bool suppress);
    bool ownToolTipsSuppressed() const;
    SHPToolTip* toolTip() const { return m_toolTip; }
    int pickRadius() const { return m_pickRadius; }
    int dragThreshold() const { return m_dragThreshold; }
    // The tooltip's text becomes empty, then toolTipToHide.
    void hideToolTip();
    // Where the pointer was last over the view (the tooltip picks there).
    void setLastPointer(const QPoint& position) { m_lastPointer = position; }
    QPoint lastPointer() const { return m_lastPointer; }
    // Fills the tooltip of the object under the last pointer position
    // (the tooltip's delay ran out, GL selection); true when the tooltip
    // is to be shown, with an empty text when nothing is there.
    virtual bool pickAtLastPointer(QString& text, QPoint& position, Vector4f& colour, unsigned& fontSize);

    // ---- picking and hovering in the 3-D view ----
    // The view hands its presses, releases and moves over: x as in the
    // widget, y counted from the view's bottom, the world point under the
    // pointer. GL selection picks at a press with Alt held; colour picking
    // at a release that was no drag (left or right button). A picked
    // object is selected in the tree and announced (itemClicked); the
    // right button then opens the tree's menu of it, any other its page.
    // A pick that hits nothing emits noShapePicked. Moves show the
    // tooltip and, with colour picking, the label pop-up of the object
    // under the pointer.
    void mousePressed(QMouseEvent* event, int x, int y, const Vector3f& worldPos);
    void mouseReleased(QMouseEvent* event, int x, int y, const Vector3f& worldPos);
    void mouseMoved(QMouseEvent* event, int x, int y, const Vector3f& worldPos);
    // A double click on an object in the view does what a double click on
    // its entry in the tree does (fly there, by default); true when it hit
    // one.
    bool mouseDoubleClicked(QMouseEvent* event, int x, int y);
    // The object whose label pop-up shows (null: none).
    SHPObject* hoveredObject() const;
    // Makes the object the hovered one (null: none) unless the pointer
    // rests in the current pop-up's label.
    void hoverObject(SHPObject* object);
    // Whether the last pointer position lies in the object's label pop-up.
    bool pointerInLabel(SHPObject* object) const;
    QPoint pickPosition() const { return m_pickPos; }
    bool dragged() const { return m_dragged; }

    // Where a label pop-up of w x h pixels goes from its anchor at the
    // pointer (px, py; y up) in a view of viewW x viewH: the offset that
    // keeps it inside, and the scale that keeps it within the ratio of
    // the view's width and height.
    struct PopupPlacement {
        float offsetX = 0.0f;
        float offsetY = 0.0f;
        float scale = 1.0f;
    };
    static PopupPlacement popupPlacement(int px, int py, int w, int h, int viewW, int viewH, float ratio);

    // How the object under a point is looked for: colour picking or GL
    // selection, only the exclusive object when given. Tests replace it;
    // an empty function restores the renderer's picking.
    using Picker = std::function<SHPObjectRef(int x, int y, bool colour, SHPObject* exclusive)>;
    void setPicker(Picker picker) { m_picker = std::move(picker); }
    // How the tree's menu of the selection is opened at a screen position
    // (tests record it); empty: the tree's own menu.
    using MenuOpener = std::function<void(const QPoint& globalPos)>;
    void setMenuOpener(MenuOpener opener) { m_menuOpener = std::move(opener); }
    // Emits relativeToolTipToShow.
    void showToolTipText(const QPoint& position, const QString& text, const Vector4f& colour, unsigned fontSize);
    // Asks the view for a new frame.
    void requestRedraw();
    // The object marked selected last, or null.
    SHPObject* highlightedObject() const;
    SHPSelectionEventViewUpdater* viewUpdater() const { return m_viewUpdater.get(); }

    // Once per process: the GPX driver; then, with
    // AVAILABILITY/WEBSERVICE_MAP on, a tab widget and WEBSERVICE_HTMLPAGE
    // in the INI, the tab "OSM-Webservice". Returns the tab's view (null:
    // none).
    QWidget* createWebserviceTab();

    // The object as a GPX file: handed to the installed exporter (which
    // asks for the file and writes it); without one only a log line.
    virtual void exportToGPX(SHPObject* object);
    using GpxExporter = std::function<void(SHPObject* object)>;
    // An empty function uninstalls.
    void setGpxExporter(GpxExporter exporter) { m_gpxExporter = std::move(exporter); }
    bool hasGpxExporter() const { return bool(m_gpxExporter); }
    // The object's page: nothing without an object or a link (the field
    // "LINK"); with ADVERTISMENT_DIALOG and ADVERTISMENT_SHOW_EXTERNAL_LINK
    // both on, showPageRequested with the link's page (the receiver owns
    // it), else the link opened by the desktop's default handler when it
    // is an http or https address.
    virtual void showObjectPage(SHPObject* object);
    // How a link is opened (tests record it); an empty function restores
    // the desktop's default handler. Process-wide.
    using UrlOpener = std::function<bool(const QUrl& url)>;
    static void setUrlOpener(UrlOpener opener);
    // The address a link attribute stands for when the desktop may open
    // it (http or https); an invalid QUrl otherwise.
    static QUrl externalLinkUrl(const std::string& link);
    // The panel of shape commands beside the list (not owned; null: none).
    // Full screen carries it into the view's bar while it is shown.
    QWidget* shapePanel() const { return m_shapePanel; }
    void setShapePanel(QWidget* panel) { m_shapePanel = panel; }

public Q_SLOTS:
    // Asks the user for a shapefile and opens it into the layer tree.
    void openShapefile();
    // The view's blend value changed: the slider follows (silently).
    virtual void textureBlendingChanged(int value);
    // The shape panel's own command: asks for a flight along the list's
    // current object (followPathRequested).
    virtual void followSelectedPath();
    // The profile shows or hides; the frame shows only while the profile does.
    void showHeightProfilePanel(bool visible);
    // Moves the keyboard focus to the search widget.
    void toggleSearch();

Q_SIGNALS:
    void needsUpdate();
    void itemClicked(shp::SHPObject* object, Qt::MouseButton button, Vector3f position);
    void toolTipToHide();
    void relativeToolTipToShow(QPoint position, QString text, Vector4f colour, unsigned fontSize);
    void blendValueChanged(int value);
    void channelChanged(std::string first, std::string second);
    void followPathRequested(shp::SHPObject* object);

Q_SIGNALS:
    // An object was picked in the 3D view: its page (the receiver owns it).
    void showPageRequested(shp::SHPObjectHtmlPage* page);
    // A pick hit nothing.
    void noShapePicked();

private Q_SLOTS:
    // The tree's selection changed / the tree asks for a new frame.
    void listSelectionChanged();
    void listNeedsUpdate();

private:
    void registerInstance();
    void setUp(bool withHeightProfile);
    void wireHeightProfile(bool on);
    void bindPlayer();
    void attachBlendTarget(QObject* target);
    void buildBlendPanel();
    SHPObjectRef pickAt(int x, int y);
    SHPObject* objectOf(const SHPObjectRef& ref) const;
    SHPObject* exclusiveObject() const;
    bool pickUnderPointer(int x, int y);
    void openPicked(SHPObject* object, Qt::MouseButton button, const QPoint& globalPos);

    SHPListView* m_listView = nullptr;
    std::unique_ptr<SHPShapefileRenderer> m_ownedRenderer;
    bool m_ownsListView = false;
    QPointer<QWidget> m_followPathPlayer;
    QPointer<QWidget> m_heightProfilePanel;
    QPointer<QWidget> m_madeProfile;
    QFrame* m_profileFrame = nullptr;
    QPointer<SHPSearchWidget> m_searchWidget;
    QPointer<QTabWidget> m_htmlTabs;
    QPointer<QObject> m_blendTarget;
    SHPWidgetHost* m_engineWidget = nullptr;
    QPointer<QObject> m_engineObject;
    std::string m_firstChannel;
    std::string m_secondChannel;
    int m_shownBlendValue = -1;
    QFrame* m_blendFrame = nullptr;
    QSlider* m_blendSlider = nullptr;
    BlendLayerWidget* m_blendLayerWidget = nullptr;
    QPointer<QWidget> m_blendDescriptionView;
    std::shared_ptr<BlendingState> m_blendState;
    SHPToolTip* m_toolTip = nullptr;
    std::unique_ptr<SHPWidgetTerrainInfo> m_terrainInfo;
    std::unique_ptr<SHPSelectionEventViewUpdater> m_viewUpdater;
    bool m_colorPickingMode = false;
    bool m_pickingEnabled = true;
    int m_pickRadius = 6;
    int m_dragThreshold = 4;
    QPoint m_lastPointer;
    // The pointer: last press, drag state, last position in picking
    // coordinates (y up), in widget coordinates and in the world.
    QPoint m_pressPos;
    bool m_dragged = false;
    QPoint m_pickPos;
    Vector3f m_worldPos;
    // The object whose pop-up shows, by ids: it may go meanwhile.
    SHPObjectRef m_hovered;
    float m_popupRatio = 0.3f;
    Picker m_picker;
    MenuOpener m_menuOpener;
    std::unique_ptr<SHPTooltipDefaultProvider> m_tooltipProvider;
    QPointer<QWidget> m_shapePanel;
    QPointer<QWidget> m_webserviceView;
    GpxExporter m_gpxExporter;
};

} // namespace shp
