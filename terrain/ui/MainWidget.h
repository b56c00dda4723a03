#pragma once
// The program's main window. It is built in two steps: the constructor lays
// out the frame (a colored frame holding an inner frame holding the main
// splitter, whose left part is the explorer panel); setupEngine() then takes
// the 3D view inside its container (the splitter's right part), fills the
// explorer tabs by the scene configuration's switches and makes the menus,
// actions and toolbar. The colored frame is the window's central widget
// from the constructor on.
//
//   MainWidget window(app, version);
//   auto* container = new QWidget(window.mainSplitter());
//   window.setupEngine(view, container);
//   window.resize(WINDOW_WIDTH, WINDOW_HEIGHT);
//
// The 3D view is any QWidget. The window reaches it through the slots the
// view declares (see EngineViewLink and the table at the top of
// MainWidget.cpp) and, when it is the program's engine view, through that
// view's interface (engineView(), null for another widget); an action whose
// effect needs a part the program does not have (a view slot, a dialog, a
// panel) is disabled, never faked.
//
// Menu texts are German source texts translated in the context "MainWidget";
// the window retranslates itself on every language change.
//
// GUI thread only.

#include "config/LanguageManager.h"
#include "terrain-support/TocFile.h"

#include <QList>
#include <QRect>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <QPointer>

#include <set>
#include <string>
#include <vector>

class AdvertisementDialog;
class BenchmarkWidget;
class EngineView;
class QtCamController;
class FancyButton;
class FlashButtonManager;
class FancyImage;
class HtmlTabWidget;
class IniGenerationWidget;
class FlightRecorderWidget;
class LiveBoxWidget;
class ExclusiveExplorerPanelWidgetManager;
class ExplorerPanel;
class HeightProfileWidget;
class HtmlWindow;
class MeshPlacerWidget;
class OrthoProjectedTextureWidget;
class ProjectedTextureWidget;
class SearchTab;
namespace dawo {
class DaWoLiftStateManager;
}
class SpotFinderWidget;
class CustomerPoiWidget;
namespace rtg {
class RoutingWidget;
}
namespace zvm {
class ZVMWidget;
}
class QActionGroup;
class SettingDialog;
class QApplication;
class QFrame;
class QGridLayout;
class QImage;
class QMenu;
class QPrinter;
class QSplitter;
class QToolBar;
class TabContainerWidget;
namespace shp {
class SHPAbstractHtmlWidget;
class SHPHtmlWidgetPrintEventListener;
class SHPListViewHtmlWidgetController;
class SHPMultiHtmlWidget;
class SHPShapefileRenderer;
class SHPWidget;
} // namespace shp

class MainWidget : public QMainWindow {
    Q_OBJECT
public:
    MainWidget(QApplication* application, const QString& version);
    ~MainWidget() override;

    // The engine set-up: the view goes into the container, the explorer
    // tabs, menus, actions and toolbar are made and translated. Once.
    void setupEngine(QWidget* engineWidget, QWidget* engineContainer);
    // The kiosk layout over the 3D view (section FANCY_LAYOUT), after the
    // engine set-up and the shape widget; nothing unless
    // FANCY_LAYOUT/ENABLED is set (MainWidgetKiosk.cpp).
    void setupFancyLayout();
    // The vector-layer panel: its picks reach the pop-up window, the kiosk
    // toggles switch its layers. The window makes its own (shapeWidget,
    // object name "shpWidget", over the window's renderer) and sets it here
    // itself at the end of the engine set-up; one handed in is not owned.
    void setShapeWidget(shp::SHPWidget* shapeWidget);
    // The height-profile panel in the explorer's bottom area (made with the
    // engine; null before). The vector-layer panel carries it.
    HeightProfileWidget* heightProfilePanel() const { return m_heightProfile; }
    shp::SHPWidget* shapeWidget() const;
    // The description area below the explorer tabs (the tab "Legende" with
    // the description page, made with the engine) and its page view, which
    // shows the page of the object selected anywhere and prints with the
    // object's height profile; null before the engine set-up.
    shp::SHPMultiHtmlWidget* multiHtmlWidget() const { return m_multiHtml; }
    shp::SHPAbstractHtmlWidget* descriptionView() const { return m_descriptionView; }
    // The kiosk layout's parts (null or empty without it).
    FancyButton* fancyMenuButton() const { return m_openMenuButton; }
    FancyButton* fancyCloseMenuButton() const { return m_closeMenuButton; }
    FancyImage* fancyLogo() const { return m_logo; }
    const std::vector<FancyButton*>& fancyToggleButtons() const { return m_toggleButtons; }
    const std::vector<FancyButton*>& fancyLocationButtons() const { return m_locationButtons; }
    // The pop-up window of object pages (with ADVERTISMENT_DIALOG) and the
    // live box (with AVAILABILITY/LIVE_BOX); null otherwise.
    AdvertisementDialog* advertisementDialog() const { return m_advertisement; }
    LiveBoxWidget* liveBox() const { return m_liveBox; }
    // The vector layer's renderer, made with the window: culling from
    // SHAPE_CULLING (true), render mode from SHAPE_RENDERMODE ("EXTRUDED",
    // "TEXTURE", "STENCIL", "FULL3D", any case; 1 without the key); the
    // window also copies SHAPE_LINE_BLENDING (false) into the line objects'
    // fading switch and SHAPE_ICON_BLENDING (true) into the icons' blending
    // switch. The engine view draws it; the window owns it.
    shp::SHPShapefileRenderer* shapeRenderer() const { return m_shapeRenderer.get(); }
    // The render mode of a SHAPE_RENDERMODE text; 1 for texts it does not know.
    static int shapeRenderMode(const std::string& text);

    // Adds the action to the menu or toolbar unless it is null or hidden by
    // its feature switch.
    void addActionIfShown(QWidget* menuOrToolbar, QAction* action);
    // Binds the action's icon to the INI icon set and keeps it up to date
    // when the set's image files are updated.
    void setActionIconSet(QAction* action, const std::string& setName);

    QSplitter* mainSplitter() const { return m_mainSplitter; }
    ExplorerPanel* explorerPanel() const { return m_explorerPanel; }
    TabContainerWidget* explorerTabWidget() const;
    QFrame* coloredFrame() const { return m_coloredFrame; }
    QFrame* innerFrame() const { return m_innerFrame; }
    QWidget* engineWidget() const { return m_engineWidget; }
    // The view as the program's engine view; null when it is another widget.
    EngineView* engineView() const;
    QToolBar* toolBar() const { return m_toolBar; }
    BenchmarkWidget* benchmarkWidget() const { return m_benchmarkWidget; }
    // The tab "Modell Platzierer", made by the engine set-up when the scene
    // switches AVAILABILITY/PLACEABLE_MESHES on; null otherwise.
    MeshPlacerWidget* meshPlacer() const { return m_meshPlacer; }
    // The panel "Flugpfade" (RECORDING); null without it.
    FlightRecorderWidget* flightRecorder() const { return m_flightRecorder; }
    HtmlTabWidget* partnerTab() const { return m_partnerTab; }
    // The tab "Ini-Generierung" (AVAILABILITY/INI_GENERATION_FUNCTION), or null.
    IniGenerationWidget* iniGeneration() const { return m_iniGeneration; }
    // The panel "Georeferenzierte Bilder", made by the engine set-up; a tab
    // only under AVAILABILITY/ORTHO_PROJECTED_TEXTURES.
    OrthoProjectedTextureWidget* orthoImages() const { return m_orthoImages; }
    // The panel "Projezierte Luftbilder" (AVAILABILITY/PROJECTED_TEXTURES),
    // or null.
    ProjectedTextureWidget* projectedPhotographs() const { return m_projectedPhotographs; }
    // The tourism search's panel (AVAILABILITY/WEB_SEARCH), or null.
    SearchTab* webSearch() const { return m_webSearch; }
    // The satellite trackers' panel "SPOT Finder", made with the engine
    // set-up; a tab only under SPOT_FINDER_TAB.
    SpotFinderWidget* spotFinder() const { return m_spotFinder; }
    // The customer's hotel and tour search, the tab "Customer POIs", made
    // with the engine set-up under AVAILABILITY/CUSTOMER_POI_WIDGET; null
    // without it.
    CustomerPoiWidget* customerPois() const { return m_customerPois; }
    // The ski-pass statistics panel, a tab ("Zvemmarin") made with the
    // engine set-up under AVAILABILITY/LQ_ZVM_FUNCTION; without it a hidden
    // panel made by completePanels; null before.
    zvm::ZVMWidget* statisticsTab() const { return m_statisticsTab; }
    // The ski-route planner ("Routenplaner"), a tab made with the engine
    // set-up under AVAILABILITY/LQ_ROUTING_FUNCTION; without it a hidden
    // panel made by completePanels; null before.
    rtg::RoutingWidget* routingTab() const { return m_routingTab; }
    // The lift and slope states of the vector layer (icon kinds: lifts and
    // slopes; the DaWo provider under AVAILABILITY/DEV_DAWO_LIFT_STATE_FUNCTION),
    // made with the engine set-up; null before.
    dawo::DaWoLiftStateManager* liftStateManager() const { return m_liftStates.get(); }
    // The settings window when the view fills the settings entries, made on
    // the first call (completeWindow, "Optionen"); null otherwise
    // ("Optionen" is then disabled).
    SettingDialog* settingDialog() const;
    // What the window makes only once the view has drawn its first frame
    // (nothing of it shows before): the settings window, the help and the
    // imprint windows. After setupEngine; later calls do nothing.
    void completeWindow();
    // While the scene's second half loads (its layers, complex meshes,
    // table of contents, tools, user objects and the layer tree's item
    // states come after the view's first frame): the layer tree shows
    // "Wird geladen..." and takes no input, the place search waits, and
    // the menu entries that need what is still loading (the measuring and
    // analysis tools, Pack&Go, loading shapefiles and importing data) are
    // disabled with that hint. Off again, each becomes usable as it was
    // before; the menus' check states and whatever else the user changed
    // meanwhile stay as they are. MainWidgetSceneLoading.cpp.
    void setSceneLoading(bool loading);
    bool sceneLoading() const { return m_sceneLoading; }
    // The ski-route and ski-pass panels that the scene offers no tab for:
    // hidden, they still watch the layer tree (the pass panel's lift
    // tooltips, the route planner's highlights), so they are made before
    // the vector layers load, once the view has drawn its first frame.
    // After setupEngine; later calls do nothing.
    void completePanels();
    ExclusiveExplorerPanelWidgetManager* exclusiveManager() const { return m_exclusiveManager; }
    // [TAB_WIDTH, WINDOW_WIDTH - TAB_WIDTH], as the constructor computed them.
    const QList<int>& initialSplitterSizes() const { return m_splitterSizes; }
    bool engineReady() const { return m_engineReady; }
    bool updatesAvailable() const { return m_updatesAvailable; }
    const std::set<QAction*>& hiddenActions() const { return m_hiddenActions; }
    // The action of that object name ("actionFullscreen", ...), or null.
    QAction* action(const char* objectName) const;
    QMenu* menu(const char* objectName) const;

Q_SIGNALS:
    void languageChanged();
    void explorerPaneMinimized();
    void explorerPaneMaximized();

public Q_SLOTS:
    void SetUpdatesAvailable(bool available);

    // The menus' slots, in the order of the widget kit's table (the tests
    // read the meta-object's order); MainWidgetMenus.cpp unless said.
private Q_SLOTS:
    void closeApplication();
    // Prints the view's grabbed frame on one page, as wide as the page's
    // printable area and in the view's proportions (lower when the page is
    // too short). Nothing is printed when the print dialog is cancelled or
    // the view gives no picture (MainWidgetPrinting.cpp).
    void print3d();
    // "Beschreibung drucken": the description page runs its print command
    // ("javascript:window.print()"), which asks for a printer and prints
    // the page with the selected object's height profile.
    void printHtml();
    void changeCompassVisbility();
    void setFullscreen(bool fullscreen);
    void getFullscreenChange(bool change);
    void setExplorerPanelVisibility();
    void setToolbarVisibility(bool visible);
    void setStereoMode();
    void setOSD();
    void set3DNavMode();
    void set2DNavMode();
    void setHeliNavMode();
    void set3DMouseNavMode();
    void setSkylineNavMode();
    void resetCamera();
    void openFeedbackPage();
    void openFAQPage();
    // Refills and shows the settings window, with the view's camera controller.
    void showSettingsDialog();
    void showHelpDialog();
    void showNavigationHelpDialog();
    void showAboutDialog();
    // The description page in the toolkit's print preview.
    void printPreview();
    // The version window, modal.
    void showVersionUpdateInfoWindow();
    void resetAllSettings();
    void setPoimarkerVisible(bool showPoiMarker);
    void crashApplication();
    void throwUnhandledException();
    // The 3D mode takes touch gestures instead of the mouse (on) or the
    // mouse again (off).
    void setMultitouchMode(bool enable);
    void changeLanguage();
    // The customer's points of interest (MainWidgetCustomer.cpp): the
    // customer service's table of contents goes to the layer tree; the
    // layer tree's table goes to the customer service to be extended.
    void customerToc(shptoc::TocFile tocFile);
    void loadToc();
    // The pop-up mode of the object-page window, from its View menu action.
    void enableAdvertisementPopupMode(bool enable);
    void navigationModeChanged(std::string mode);
    void updateExplorerPanelVisibility();
    void aboutToShowNavigationMenu();
    void aboutToShowDisplayMenu();
    void optionsMenuAboutToShow();
    // Pack&Go "Eigene Daten": ask for the package file; packages are not
    // built yet, which the user is told after the choice
    // (MainWidgetPackAndGo.cpp).
    void importPackAndGoPackage();
    void exportPackAndGoPackage();
    // The current view as a KML camera position, and a view from one
    // (MainWidgetCameraFiles.cpp). A file that cannot be written or read is
    // reported in a message box; the camera then stays as it was.
    void saveCurrentCameraPosition();
    void loadCameraPosition();
    // Off: the view's mouse navigation is suspended (level 100); on: resumed.
    void enableMouseNavigation(bool enable);
    // "Objekt Auswahl": the shape widget's picking switch (clicks in the
    // view select vector objects while it is on).
    void enableShapePicking(bool enable);
    // The kiosk layout's menu button: opens the explorer panel, hides the
    // logo and the toggles. The close button and the panel's hiding go back.
    void maximizeMenuClicked();
    void minimizeMenuClicked();
    void showFancyToggleButtons(bool visible);
    // Opens FANCY_LAYOUT/LOGO_URL through the checked desktop hand-over.
    void handleFancyLogoClick();
    // The language manager's notice: emits languageChanged().
    void languageChangedNotification(LanguageManagement::LanguageId);

public Q_SLOTS:
    // The camera controller's north alignment.
    void lookNorth();
    // The height profile asks for its area (a path was profiled) or gives it up.
    void heightProfileAutoHidden(bool visible);

public:
    // The print dialog of print3d goes through a replaceable function, so
    // that tests can answer it; true prints. An empty one restores the
    // toolkit's dialog.
    using PrintDialogFunction = std::function<bool(QPrinter& printer, QWidget* parent)>;
    static void setPrintDialogHook(PrintDialogFunction hook);
    // Where the frame of that size goes on a page with that printable area.
    static QRect printTarget(const QRect& page, const QSize& frame);
    // Paints the frame onto the printer's page; false when nothing could be
    // painted.
    static bool printFrame(QPrinter& printer, const QImage& frame);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Text {
        QAction* action;
        const char* source;
        bool translate;
    };

    QAction* makeAction(const char* objectName, bool checkable, bool checked, bool shown = true);
    QMenu* makeMenu(const char* objectName, const char* text, QWidget* parent);
    void setText(QAction* action, const char* source, bool translate = true);
    // Connects the action's signal to the view's slot; disables the action
    // when the view has no such slot.
    // The developer menu's entries, each with the view's slot it calls.
    struct OptionEntry;
    static const std::vector<OptionEntry>& optionEntries();
    // The menu bar: the five menus below, in their order, and the explorer
    // bar's action.
    void connectActions();
    QMenu* createFileMenu();
    QMenu* createViewMenu();
    QMenu* createExtrasMenu();
    QMenu* createNavigationMenu();
    QMenu* createHelpMenu();
    void createLanguageActions();
    void createFlashButtonsAndToolbar();
    void createOptionsMenu(QMenuBar* menuBar);
    // The object-page window and its View menu action (MainWidgetKiosk.cpp).
    void createAdvertisementDialog(QMenu* viewMenu);
    // The live box over the view's top-right corner, wired to actionLiveBox.
    void createLiveBox();
    // The engine set-up's steps: the places tab and the bottom area with
    // the height profile and the follow-path player; the explorer tabs the
    // scene switches on (scene authors' tab, partner page, place and web
    // search, benchmark, flight recorder, draped images, photographs,
    // placed models, properties); the satellite trackers' tab.
    void createPlacesAndProfileArea();
    void createExplorerTabs();
    void createSpotFinder();
    // The kiosk layout's steps over the grid on the view (host): the
    // location buttons, the toggles with their infos, the menu's open and
    // close buttons, the logo.
    void addFancyLocationButtons(QWidget* host, QGridLayout* grid);
    void addFancyToggles(QWidget* host, QGridLayout* grid);
    void addFancyMenuButtons(QWidget* host, QGridLayout* grid);
    void addFancyLogo(QWidget* host, QGridLayout* grid);
    // MainWidgetLiftStates.cpp
    void createLiftStateManager();
    // The customer point-of-interest service with its layers over the
    // window's renderer, wired to the layer tree; ended with the window.
    void setupCustomerPois();
    // The description area: its page view, controller, print listener and
    // start page; then the View and File menu entries that work it.
    void createDescriptionArea();
    // The settings window with its connections (settingDialog()).
    void makeSettingDialog();
    // The help window and the imprint window, each made on its first call
    // (completeWindow, or the Help menu's entries).
    HtmlWindow* helpWindow();
    HtmlWindow* impressumWindow();
    // The two windows' titles in the present language.
    void retranslateHtmlWindows();
    // The ski-route planner and the ski-pass statistics panel, each with
    // its tab when the scene offers it.
    void createRoutingPanel();
    void createStatisticsPanel();
    void wireDescriptionActions();
    void retranslate();
    void setNavigationMode(QAction* modeAction, int type);
    void addExplorerTab(QWidget* page);
    void showModeDescription(const std::string& mode);
    // The engine widget's camera controller (its child "camcontroller"), null before it exists.
    QtCamController* cameraController() const;

    QApplication* m_application;
    QString m_version;

    QFrame* m_coloredFrame = nullptr;
    QFrame* m_innerFrame = nullptr;
    QSplitter* m_mainSplitter = nullptr;
    QList<int> m_splitterSizes;
    ExplorerPanel* m_explorerPanel = nullptr;

    QPointer<QWidget> m_engineWidget;
    // The same view as the program's engine view (null for another widget).
    QPointer<EngineView> m_view;
    QWidget* m_engineContainer = nullptr;
    QWidget* m_bottomArea = nullptr;
    HeightProfileWidget* m_heightProfile = nullptr; // in m_bottomArea
    QWidget* m_placesPage = nullptr;
    QWidget* m_searchPage = nullptr;
    SearchTab* m_webSearch = nullptr;
    SpotFinderWidget* m_spotFinder = nullptr;
    CustomerPoiWidget* m_customerPois = nullptr;
    zvm::ZVMWidget* m_statisticsTab = nullptr;
    rtg::RoutingWidget* m_routingTab = nullptr;
    BenchmarkWidget* m_benchmarkWidget = nullptr;
    MeshPlacerWidget* m_meshPlacer = nullptr;
    FlightRecorderWidget* m_flightRecorder = nullptr;
    HtmlTabWidget* m_partnerTab = nullptr;
    IniGenerationWidget* m_iniGeneration = nullptr;
    OrthoProjectedTextureWidget* m_orthoImages = nullptr;
    ProjectedTextureWidget* m_projectedPhotographs = nullptr;
    SettingDialog* m_settingDialog = nullptr;
    // The view fills the settings entries: settingDialog() makes the window.
    bool m_settingsOffered = false;
    QWidget* m_propertiesPage = nullptr;
    ExclusiveExplorerPanelWidgetManager* m_exclusiveManager = nullptr;

    QToolBar* m_toolBar = nullptr;
    // What setSceneLoading(true) held: the entries and panels it disabled,
    // and the tree's hint.
    bool m_sceneLoading = false;
    std::vector<QPointer<QAction>> m_heldActions;
    std::vector<QPointer<QWidget>> m_heldPanels;
    QPointer<QWidget> m_loadingHint;
    // The fly-to bar above the view; hidden for good when the kiosk layout
    // suppresses it.
    QPointer<FlashButtonManager> m_flashButtons;
    bool m_flashButtonsSuppressed = false;
    QMenu* m_optionsMenu = nullptr;
    QActionGroup* m_navigationGroup = nullptr;
    QActionGroup* m_languageGroup = nullptr;
    std::vector<QAction*> m_languageActions;
    std::vector<QAction*> m_modeActions; // by mode type 0..4
    std::vector<Text> m_texts;
    std::set<QAction*> m_hiddenActions;

    bool m_updatesAvailable = false;
    bool m_engineReady = false;
    bool m_navigationHelpShown = false;
    HtmlWindow* m_helpWindow = nullptr;
    HtmlWindow* m_impressumWindow = nullptr;
    std::unique_ptr<shp::SHPShapefileRenderer> m_shapeRenderer;

    QPointer<shp::SHPWidget> m_shapeWidget;
    QPointer<shp::SHPWidget> m_ownShapeWidget;
    shp::SHPMultiHtmlWidget* m_multiHtml = nullptr;
    shp::SHPAbstractHtmlWidget* m_descriptionView = nullptr;
    shp::SHPListViewHtmlWidgetController* m_descriptionController = nullptr;
    std::unique_ptr<shp::SHPHtmlWidgetPrintEventListener> m_printListener;
    // Leaves the layer tree's signals when it goes before the tree.
    std::unique_ptr<dawo::DaWoLiftStateManager> m_liftStates;
    AdvertisementDialog* m_advertisement = nullptr;
    LiveBoxWidget* m_liveBox = nullptr;
    FancyButton* m_openMenuButton = nullptr;
    FancyButton* m_closeMenuButton = nullptr;
    FancyImage* m_logo = nullptr;
    std::vector<FancyButton*> m_toggleButtons;
    std::vector<FancyButton*> m_locationButtons;
    bool m_fancyLayout = false;
    // The scene's own table of contents as the customer service last got
    // it, and whether the layer tree holds the customer's extension of it.
    std::unique_ptr<shptoc::TocFile> m_sceneToc;
    bool m_customerTocAttached = false;
};
