#include "terrain/ui/MainWidget.h"

#include "terrain/analysis/HeightProfileWidget.h"
#include "shapelib/ShapeKeys.h"
#include "terrain/base/WindowSettings.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/PropertySet.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "overlaylib/BenchmarkWidget.h"
#include "shapelib/OGR_GPX_Driver.h"
#include "shapelib/SHPSearchWidget.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "shapelib/SHPWidgetHost.h"
#include "terrain/analysis/FlightRecorderWidget.h"
#include "terrain/imagery/OrthoProjectedTextureWidget.h"
#include "terrain/imagery/ProjectedTextureWidget.h"
#include "engine/imagery/ProjectedTextureRenderStage.h"
#include "terrain/analysis/FollowPathPlayerWidget.h"
#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/ui/EngineViewLink.h"
#include "terrain/ui/ExclusiveExplorerPanelWidgetManager.h"
#include "terrain/ui/ExplorerPanel.h"
#include "terrain/ui/HtmlWindow.h"
#include "terrain/ui/IniGenerationWidget.h"
#include "terrain/ui/SHPBlendingHtmlWidgetController.h"
#include "terrain/ui/SHPHtmlWidgetPrintEventListener.h"
#include "terrain/ui/SHPListViewHtmlWidgetController.h"
#include "terrain/ui/SHPMultiHtmlWidget.h"
#include "terrain/ui/SHPHtmlWidgetWebserviceController.h"
#include "shapelib/IniParameterHtmlPage.h"
#include "engine/heights/HeightQuery.h"
#include "engine/gl/Camera.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"
#include "terrain/ui/PropertyWidget.h"
#include "terrain/ui/QIconSetUpdateJob.h"
#include "terrain/ui/SettingDialog.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/ui/TextEditorDialog.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/ui/UpdateJobRegistration.h"
#include "terrain/widget/MeshPlacerWidget.h"
#include "terrain/ui/SearchTab.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "terrain/ui/SpotFinderWidget.h"
#include "terrain/widget/EngineView.h"
#include "terrain/ui/HtmlTabWidget.h"
#include "terrain/widget/WidgetKeys.h"
#include "terrain/ui/UiKeys.h"
#include "terrain/live/dawo/DaWoLiftStateManager.h"
#include "terrain/live/rtg/RoutingWidget.h"
#include "terrain/live/zvm/ZVMWidget.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/navigation/QtCamController.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>

using ini_parameters::IniParameter;

namespace {

const IniParameter<std::string> appStyle("APPSTYLE", "windows");
const IniParameter<std::string> defaultWidgetFont("DEFAULT_WIDGET_FONT");
const IniParameter<int> outerBorderSize("OUTER_BORDER_SIZE", 3);
const IniParameter<bool> searchTab("SEARCH_TAB", true);
const IniParameter<bool> webSearchAvailable("AVAILABILITY/WEB_SEARCH", false);
const IniParameter<bool> zvmAvailable("AVAILABILITY/LQ_ZVM_FUNCTION", false);
const IniParameter<bool> routingAvailable("AVAILABILITY/LQ_ROUTING_FUNCTION", false);
const IniParameter<bool> spotFinderTab("SPOT_FINDER_TAB", false);
const IniParameter<int> benchmarkTab("BENCHMARK_TAB", 1);
// A partner's web page as an explorer tab, shown when the scene names it.
const IniParameter<std::string> partnerTabPage("SPOTFINDER/BRENVIK_LINK_PAGE", "");
const IniParameter<std::string> partnerTabCaption("SPOTFINDER/BRENVIK_TAB_CAPTION", "");
const IniParameter<bool> propertiesTab("PROPERTIES_TAB", true);
const IniParameter<bool> orthoImagesAvailable("AVAILABILITY/ORTHO_PROJECTED_TEXTURES", false);
const IniParameter<bool> iniGenerationAvailable("AVAILABILITY/INI_GENERATION_FUNCTION", false);
const IniParameter<bool> projectedPhotographsAvailable("AVAILABILITY/PROJECTED_TEXTURES", false);
const IniParameter<bool> renderOptionsMenu("RENDER_OPTIONS_MENU", false);
const IniParameter<bool> shapeCulling("SHAPE_CULLING", true);
const IniParameter<bool> shapeLineBlending("SHAPE_LINE_BLENDING", false);
const IniParameter<bool> shapeIconBlending("SHAPE_ICON_BLENDING", true);
const auto& shapeRenderModeKey = keys::shapeRenderMode;

// The parts of the shape widget that live above the vector layer: its
// height-profile panel and follow-path player. Makers installed by someone
// else stay.
void installShapeWidgetParts()
{
    shp::SHPWidgetParts& parts = shp::shapeWidgetParts();
    if (!parts.makeHeightProfile)
        parts.makeHeightProfile = [] { return new HeightProfileWidget; };
    if (!parts.makeFollowPathPlayer)
        parts.makeFollowPathPlayer = [](const QString& name, unsigned buttons) {
            return new FollowPathPlayerWidget(nullptr, nullptr, nullptr, name.toLatin1().constData(), int(buttons));
        };
    if (!parts.registerGpxDriver)
        parts.registerGpxDriver = [](HeightQuery* heights) { shp::registerGpxDriver(heights); };
    if (!parts.bindFollowPathPlayer)
        parts.bindFollowPathPlayer = [](QWidget* player, QWidget* profile, QObject* modeSource) {
            if (auto* followPath = qobject_cast<FollowPathPlayerWidget*>(player)) {
                followPath->setHeightProfileWidget(qobject_cast<HeightProfileWidget*>(profile));
                followPath->setModeSource(qobject_cast<QtCamController*>(modeSource));
            }
        };
    if (!parts.makeWebserviceView)
        parts.makeWebserviceView = [](QTabWidget* tabs, shp::SHPWidgetHost* host) -> QWidget* {
            // The page follows the view's camera; its heights come from the
            // view's terrain.
            QPointer<QObject> hostObject(host ? host->shapeHostObject() : nullptr);
            auto* engine = dynamic_cast<AbstractTerrainEngineWidget*>(host);
            auto eye = [hostObject, engine](double position[3]) {
                Camera* camera = hostObject && engine ? engine->getCamera() : nullptr;
                if (!camera)
                    return false;
                const Vector3d& p = camera->getPosition();
                position[0] = p.x;
                position[1] = p.y;
                position[2] = p.z;
                return true;
            };
            auto ground = [hostObject, host](double latitude, double longitude) {
                HeightQuery* heights = hostObject && host ? host->shapeHostHeightQuery() : nullptr;
                return heights ? double(heights->getHeight(float(latitude), float(longitude))) : 0.0;
            };
            shp::SHPAbstractHtmlWidget* view = shp::createHtmlWidget(tabs);
            auto* controller = new shp::SHPHtmlWidgetWebserviceController(eye, ground, view);
            controller->setHtmlWidget(view);
            return view;
        };
    if (!parts.makeBlendingDescription)
        parts.makeBlendingDescription = [](QTabWidget* tabs, std::shared_ptr<BlendingState> state) -> QObject* {
            shp::SHPAbstractHtmlWidget* view = shp::createHtmlWidget(tabs);
            view->setObjectName(QStringLiteral("blendingDescriptionView"));
            auto* controller = new shp::SHPBlendingHtmlWidgetController(std::move(state), view);
            controller->setHtmlWidget(view);
            const int index = tabs->addTab(view, QCoreApplication::translate("shp::SHPWidget", "Blending"));
            if (auto* multi = qobject_cast<shp::SHPMultiHtmlWidget*>(tabs))
                multi->setControllerForTab(index, controller);
            return controller;
        };
}

} // namespace

MainWidget::MainWidget(QApplication* application, const QString& version)
    : m_application(application)
    , m_version(version)
{
    logging::message() << "application version is '" << version.toStdString() << "'";
    // The layers below the window (the user objects' descriptions) edit
    // texts in the window's editor.
    if (!dialogHooks().editText)
        dialogHooks().editText = &TextEditorDialog::edit;

    QApplication::setStyle(QString::fromStdString(appStyle.get()));

    SettingsCallbacks::instance().fullscreenChanged = [this](bool full) { getFullscreenChange(full); };

    shp::settings::setLineBlending(shapeLineBlending.get());
    shp::settings::setIconBlending(shapeIconBlending.get());
    m_shapeRenderer = std::make_unique<shp::SHPShapefileRenderer>();
    m_shapeRenderer->setCullingEnabled(shapeCulling.get());
    m_shapeRenderer->setRenderMode(
        ini_parameters::has(INIFile::instance(), shapeRenderModeKey) ? shapeRenderMode(shapeRenderModeKey.get()) : 1);

    // The vector layer's panel over the renderer; it goes into the places
    // tab with the engine set-up.
    installShapeWidgetParts();
    logging::message() << "creating multi HTML widget";
    m_multiHtml = new shp::SHPMultiHtmlWidget(this);
    m_multiHtml->setObjectName(QStringLiteral("multiHtml"));
    m_multiHtml->hide();
    m_ownShapeWidget = new shp::SHPWidget(this, "shpWidget", {}, true, m_shapeRenderer.get(), m_multiHtml);
    m_ownShapeWidget->hide();
    m_shapeWidget = m_ownShapeWidget;

    const int width = windowWidthKey.get();
    windowHeightKey.get(); // read for its range check; the shell sizes the window
    const int tabs = tabWidthKey.get();

    setWindowIcon(ImageLoader::loadIcon(keys::windowIcon.get()));

    QString fontRule;
    if (ini_parameters::has(INIFile::instance(), defaultWidgetFont))
        fontRule
            = QStringLiteral("QWidget { font-family: \"%1\" } ").arg(QString::fromStdString(defaultWidgetFont.get()));

    m_coloredFrame = new QFrame(this);
    m_coloredFrame->setObjectName("ColoredFrame");
    const std::string backgroundColor = ini_parameters::getOr(INIFile::instance(), keys::windowBackgroundColor,
        m_coloredFrame->palette().color(QPalette::Window).name().toStdString());
    const QString backgroundRule = QStringLiteral("*[CustomBackgroundColor=\"true\"]{background-color: %1 }")
                                       .arg(QColor(QString::fromStdString(backgroundColor)).name());
    m_coloredFrame->setStyleSheet(backgroundRule);
    m_coloredFrame->setProperty("CustomBackgroundColor", true);

    m_innerFrame = new QFrame(m_coloredFrame);
    auto* outerLayout = new QVBoxLayout(m_coloredFrame);
    auto* innerLayout = new QHBoxLayout(m_innerFrame);
    m_mainSplitter = new QSplitter(m_innerFrame);

    setStyleSheet(backgroundRule + QStringLiteral(" ") + fontRule);
    setProperty("CustomBackgroundColor", true);

    const int border = outerBorderSize.get();
    outerLayout->setContentsMargins(border, border, border, border);
    outerLayout->addWidget(m_innerFrame);
    innerLayout->addWidget(m_mainSplitter, 0);
    // The frame fills the window from the start: left as a plain child it
    // would keep its first size of a few pixels, squeezing the explorer
    // tabs (and the forms on them) to nothing.
    setCentralWidget(m_coloredFrame);

    logging::message() << "creating explorer panel";
    m_explorerPanel = new ExplorerPanel(m_mainSplitter);

    m_splitterSizes = { tabs, width - tabs };

    LanguageManagement::LanguageManager::instance().languageChanged.connect(
        this, &MainWidget::languageChangedNotification);
}

int MainWidget::shapeRenderMode(const std::string& text)
{
    const QString mode = QString::fromStdString(text).toUpper();
    if (mode == QLatin1String("TEXTURE"))
        return 2;
    if (mode == QLatin1String("STENCIL"))
        return 3;
    if (mode == QLatin1String("FULL3D"))
        return 5;
    return 1;
}

MainWidget::~MainWidget()
{
    // Its layers leave the window's renderer while that is still there.
    if (CustomerPoiDataInterface::getInstance() && m_engineReady)
        CustomerPoiDataInterface::destroyInstance();
    LanguageManagement::LanguageManager::instance().languageChanged.disconnect(
        this, &MainWidget::languageChangedNotification);
    SettingsCallbacks& callbacks = SettingsCallbacks::instance();
    callbacks.fullscreenChanged = nullptr;
    callbacks.descriptionText = nullptr;
    callbacks.displayPage = nullptr;
    callbacks.setHtml = nullptr;
    callbacks.descriptionAction = nullptr;
    if (m_descriptionView && m_printListener)
        m_descriptionView->removeEventListener(m_printListener.get());
    // QWidget's destructor hides and deletes the children after this one
    // has run: nothing they signal on the way (the panel's hiding, the
    // height profile hiding itself as the view lets go of its path) may
    // reach this half-destroyed window.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
    // The user's files are drawn by the shape renderer, which goes with the
    // members and deletes the files still registered: the view saves and
    // lets go of its user objects first.
    if (m_view)
        m_view->releaseUserGeoObjects();
    // The panel's tree names the renderer, which goes with the members; so
    // do the search's result layer, the recorder's camera-path lines and
    // the trackers' layer.
    delete m_webSearch;
    delete m_flightRecorder;
    delete m_spotFinder;
    delete m_ownShapeWidget;
}

EngineView* MainWidget::engineView() const
{
    return m_view;
}

shp::SHPWidget* MainWidget::shapeWidget() const
{
    return m_shapeWidget.data();
}

TabContainerWidget* MainWidget::explorerTabWidget() const
{
    return m_explorerPanel->tabWidget();
}

void MainWidget::addExplorerTab(QWidget* page)
{
    // Labels are set by retranslate().
    explorerTabWidget()->addTab(page, QString());
}

void MainWidget::setupEngine(QWidget* engineWidget, QWidget* engineContainer)
{
    m_engineWidget = engineWidget;
    m_view = qobject_cast<EngineView*>(engineWidget);
    m_engineContainer = engineContainer;

    auto* containerLayout = new QVBoxLayout(engineContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->addWidget(engineWidget);
    // The help window follows the navigation mode while it shows its tips.
    if (QtCamController* controller = cameraController())
        connect(controller, &QtCamController::navigationModeChanged, this, &MainWidget::navigationModeChanged);

    createPlacesAndProfileArea();
    createDescriptionArea();
    createExplorerTabs();

    m_mainSplitter->setStretchFactor(m_mainSplitter->indexOf(m_explorerPanel), 0);
    m_mainSplitter->setStretchFactor(m_mainSplitter->indexOf(engineContainer), 1);
    m_mainSplitter->setSizes(m_splitterSizes);

    // The one settings window, kept for the window's life, needs the view's
    // settings entries; it is made after the first frame (completeWindow)
    // or when it is first asked for.
    m_settingsOffered = SettingDialog::viewEntriesPresent();

    connectActions();
    createFlashButtonsAndToolbar();
    createLiveBox();

    if (QAction* profile = action("actionHeightProfile")) {
        profile->setEnabled(true);
        connect(profile, &QAction::toggled, this, [this](bool on) {
            m_heightProfile->saveVisibilityInformation(on);
            updateExplorerPanelVisibility();
        });
        m_heightProfile->saveVisibilityInformation(profile->isChecked());
    }

    wireDescriptionActions();

    m_exclusiveManager
        = new ExclusiveExplorerPanelWidgetManager(action("actionDescription"), action("actionHeightProfile"), this);
    m_exclusiveManager->followTabs(explorerTabWidget());

    // The ski-route planner and the ski-pass statistics as tabs; without
    // their tabs they are made after the first frame (completePanels).
    if (routingAvailable.get())
        createRoutingPanel();
    if (zvmAvailable.get())
        createStatisticsPanel();
    else
        // What the panel sets for everyone else from the start: how the
        // lifts' attributes are read.
        zvm::ZVMWidget::mapLiftAttributes();

    createSpotFinder();

    if (renderOptionsMenu.get())
        createOptionsMenu(menuBar());

    // The panel's picks reach the pop-up window made with the menus.
    if (m_ownShapeWidget && m_shapeWidget == m_ownShapeWidget)
        setShapeWidget(m_ownShapeWidget);
    createLiftStateManager();

    setupCustomerPois();

    setIconSize(QSize(32, 32));
    m_engineReady = true;
    retranslate();
}

void MainWidget::createPlacesAndProfileArea()
{
    // The places tab (the layer list) and the bottom area that holds the
    // height profile: their contents arrive with the vector layers.
    m_placesPage = new QWidget;
    m_placesPage->setObjectName("places");
    addExplorerTab(m_placesPage);

    m_bottomArea = new QWidget;
    m_bottomArea->setProperty("HideWidgetOnMinimize", true);
    auto* bottomLayout = new QVBoxLayout(m_bottomArea);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    m_explorerPanel->addLowerWidget(m_bottomArea);
    // Shown while a path is profiled and the view menu's entry is on.
    m_bottomArea->hide();
    if (m_ownShapeWidget) {
        auto* placesLayout = new QVBoxLayout(m_placesPage);
        placesLayout->setContentsMargins(0, 0, 0, 0);
        placesLayout->addWidget(m_ownShapeWidget);
        m_ownShapeWidget->show();
        // The profile and the player move from the panel into the bottom area.
        if (QWidget* profile = m_ownShapeWidget->heightProfilePanel()) {
            profile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            bottomLayout->addWidget(profile);
            // The panel's profile is the window's own (installShapeWidgetParts).
            m_heightProfile = qobject_cast<HeightProfileWidget*>(profile);
            if (m_heightProfile) {
                m_heightProfile->setOwnerWidget(m_bottomArea);
                connect(m_heightProfile, &HeightProfileWidget::autoHidden, this, &MainWidget::heightProfileAutoHidden);
            }
        }
        if (QWidget* player = m_ownShapeWidget->followPathPlayer())
            bottomLayout->addWidget(player);
    }
}

void MainWidget::createExplorerTabs()
{
    QWidget* engineWidget = m_engineWidget;
    if (iniGenerationAvailable.get()) {
        // For scene authors: the layer tree's look and the icon parameters
        // as scene entries.
        m_iniGeneration = new IniGenerationWidget(explorerTabWidget(),
            m_shapeWidget ? m_shapeWidget->listView() : nullptr,
            cameraController());
        m_iniGeneration->setObjectName(QStringLiteral("iniGeneration"));
        // Its label comes with retranslate().
        explorerTabWidget()->addTab(m_iniGeneration, QString());
    }

    if (ini_parameters::has(INIFile::instance(), partnerTabPage)) {
        m_partnerTab = new HtmlTabWidget(explorerTabWidget(), partnerTabCaption, partnerTabPage);
        m_partnerTab->setObjectName(QStringLiteral("partnerPage"));
    }

    // The place search over the layer tree: names while typing, positions
    // on Enter; the panel (and through it the view) rebuilds its index.
    auto* placeSearch = new shp::SHPSearchWidget(m_shapeWidget ? m_shapeWidget->listView() : nullptr);
    if (m_shapeWidget)
        m_shapeWidget->setSearchWidget(placeSearch);
    m_searchPage = placeSearch;
    m_searchPage->setProperty("CustomBackgroundColor", false);
    m_searchPage->setObjectName("searchTab");
    if (searchTab.get())
        addExplorerTab(m_searchPage);
    else {
        m_searchPage->setParent(this);
        m_searchPage->hide();
    }

    if (webSearchAvailable.get()) {
        // The tourism search over the view's terrain, its results drawn by
        // the vector layer's renderer.
        m_webSearch = new SearchTab(nullptr, m_view, m_shapeRenderer.get());
        m_webSearch->setObjectName(QStringLiteral("webSearch"));
        addExplorerTab(m_webSearch);
    }

    if (benchmarkTab.get() != 0) {
        m_benchmarkWidget = new BenchmarkWidget(nullptr, QStringLiteral("benchmark"));
        connect(m_benchmarkWidget, &BenchmarkWidget::needsUpdate, engineWidget, QOverload<>::of(&QWidget::update));
        addExplorerTab(m_benchmarkWidget);
    }

    if (keys::recording.get()) {
        // The flight recorder over the 3-D view; its label comes with
        // retranslate().
        if (m_view) {
            m_flightRecorder = new FlightRecorderWidget(this, m_view);
            addExplorerTab(m_flightRecorder);
        }
    }

    // The draped images' panel is always made; a tab only with its switch.
    m_orthoImages = new OrthoProjectedTextureWidget;
    m_orthoImages->setObjectName(QStringLiteral("orthoImages"));
    if (orthoImagesAvailable.get()) {
        m_orthoImages->connectToView(engineWidget);
        addExplorerTab(m_orthoImages);
    } else {
        m_orthoImages->setParent(this);
        m_orthoImages->hide();
    }

    if (projectedPhotographsAvailable.get()) {
        // The aerial photographs projected from their cameras, their cones
        // drawn by the view's stage.
        m_projectedPhotographs = new ProjectedTextureWidget(m_view, &ProjectedTextureRenderStage::instance());
        m_projectedPhotographs->setObjectName(QStringLiteral("projectedPhotographs"));
        if (auto* requests = dynamic_cast<ViewRequests*>(engineWidget)) {
            connect(m_projectedPhotographs, &ProjectedTextureWidget::needsUpdate, engineWidget,
                [requests] { requests->redraw(); });
            connect(m_projectedPhotographs, &ProjectedTextureWidget::flyToRequested, engineWidget,
                [requests](const GeodCoordd& position, double height, double distance) {
                    requests->flyTo(position, height, distance);
                });
        }
        addExplorerTab(m_projectedPhotographs);
    }

    if (keys::placeableMeshes.get()) {
        // The placed models: their list and tools, on the view's redraw,
        // fly-to, cursor point and closing.
        m_meshPlacer = new MeshPlacerWidget;
        m_meshPlacer->setObjectName(QStringLiteral("meshPlacer"));
        m_meshPlacer->connectToView(engineWidget);
        // Its label comes with retranslate().
        explorerTabWidget()->addTab(m_meshPlacer, QString());
    }

    if (propertiesTab.get()) {
        // The scene's configuration (the set "GLOBAL"), to browse, describe and save.
        auto* properties = new PropertyWidget(nullptr, QStringLiteral("properties"));
        properties->loadPropertyInfos(QStringLiteral("property_infos.ini"));
        connect(properties, &PropertyWidget::needsUpdate, engineWidget, QOverload<>::of(&QWidget::update));
        properties->addPropertySet(&props::globalPropertySet());
        m_propertiesPage = properties;
        const int index = explorerTabWidget()->addTab(m_propertiesPage, QString());
        explorerTabWidget()->setTabText(index, QCoreApplication::translate("QTabWidget", "Properties"));
    }
}

void MainWidget::createSpotFinder()
{
    // The satellite trackers: their pages go to the description view,
    // which the tab keeps low; the height profile is off while it is
    // current.
    m_spotFinder = new SpotFinderWidget(this, m_view, m_shapeRenderer.get());
    m_spotFinder->setObjectName(QStringLiteral("SPOT Finder"));
    SpotFinderWidget::Host host;
    host.showPage = [this](const QString& page) {
        if (m_descriptionView)
            m_descriptionView->displayPage(page);
    };
    host.limitDescription = [this](int height) {
        if (m_multiHtml && m_multiHtml->height() > height)
            m_explorerPanel->setWidgetHeight(m_multiHtml, height);
    };
    m_spotFinder->setHost(std::move(host));
    if (spotFinderTab.get()) {
        const int index = explorerTabWidget()->addTab(m_spotFinder, QString());
        m_spotFinder->setTabIndex(index);
        auto* profileOff
            = new ExclusiveExplorerPanelWidgetManager(nullptr, action("actionHeightProfile"), m_spotFinder);
        profileOff->addExclusiveTab(index);
        profileOff->followTabs(explorerTabWidget());
        connect(explorerTabWidget(), &TabContainerWidget::currentChanged, m_spotFinder,
            &SpotFinderWidget::currentTabChanged);
    } else {
        m_spotFinder->hide();
    }
}

SettingDialog* MainWidget::settingDialog() const
{
    if (!m_settingDialog && m_settingsOffered && m_engineReady)
        const_cast<MainWidget*>(this)->makeSettingDialog();
    return m_settingDialog;
}

void MainWidget::createRoutingPanel()
{
    // The ski-route planner, on a new row of tabs; its tab hides the
    // description and the profile.
    const FlightHelpFunctions flights(cameraController());
    m_routingTab = new rtg::RoutingWidget(explorerTabWidget(), m_shapeWidget.data(), flights);
    m_routingTab->setObjectName(QStringLiteral("skiRoutes"));
    m_routingTab->hide();
    if (routingAvailable.get()) {
        explorerTabWidget()->addRowBreak();
        addExplorerTab(m_routingTab);
        m_exclusiveManager->addExclusiveTab(explorerTabWidget()->indexOf(m_routingTab));
    }
}

void MainWidget::createStatisticsPanel()
{
    // The ski-pass statistics, over the vector layer's lifts and the
    // view's camera; its tab hides the description and the profile.
    QtCamController* controller = cameraController();
    const FlightHelpFunctions flights(controller);
    m_statisticsTab = new zvm::ZVMWidget(explorerTabWidget(), m_shapeWidget.data(), controller ? &flights : nullptr);
    m_statisticsTab->setObjectName(QStringLiteral("zvmStatistics"));
    m_statisticsTab->hide();
    if (zvmAvailable.get()) {
        const int index = explorerTabWidget()->addTab(m_statisticsTab, QString());
        m_exclusiveManager->addExclusiveTab(index);
        m_statisticsTab->setTabIndex(index);
    }
}

void MainWidget::completePanels()
{
    if (!m_engineReady)
        return;
    // Hidden pages of the tab widget: no tab, no label, nothing shows.
    if (!m_routingTab)
        createRoutingPanel();
    if (!m_statisticsTab)
        createStatisticsPanel();
}

void MainWidget::completeWindow()
{
    settingDialog();
    helpWindow();
    impressumWindow();
}

HtmlWindow* MainWidget::helpWindow()
{
    if (m_helpWindow)
        return m_helpWindow;
    logging::message() << "creating help window";
    m_helpWindow = new HtmlWindow(this, true, true);
    m_helpWindow->setObjectName(QStringLiteral("helpWindow"));
    m_helpWindow->setInitialGeometry(IniParameter<int>("HELP_POSITION_X", 400).get(),
        IniParameter<int>("HELP_POSITION_Y", 300).get(), IniParameter<int>("HELP_WIDTH", 800).get(),
        IniParameter<int>("HELP_HEIGHT", 600).get(), IniParameter<bool>("HELP_ALIGN_LEFT", true).get());
    m_helpWindow->setModal(false);
    m_helpWindow->hide();
    retranslateHtmlWindows();
    return m_helpWindow;
}

HtmlWindow* MainWidget::impressumWindow()
{
    if (m_impressumWindow)
        return m_impressumWindow;
    m_impressumWindow = new HtmlWindow(this, false, false);
    m_impressumWindow->setObjectName(QStringLiteral("impressumWindow"));
    m_impressumWindow->resize(
        IniParameter<int>("IMPRESSUM_WINDOW_WIDTH", 300, ini_parameters::MinMaxValidator(200, 1440)).get(),
        IniParameter<int>("IMPRESSUM_WINDOW_HEIGHT", 200, ini_parameters::MinMaxValidator(150, 1440)).get());
    m_impressumWindow->hide();
    retranslateHtmlWindows();
    return m_impressumWindow;
}

void MainWidget::makeSettingDialog()
{
    logging::message() << "creating settings dialog";
    m_settingDialog = new SettingDialog(this);
    m_settingDialog->setObjectName(QStringLiteral("settingDialog"));
    m_settingDialog->connectEngineWidget(m_engineWidget);
    // The player's Options button opens the dialog at its follow-path page.
    QWidget* made = m_ownShapeWidget ? m_ownShapeWidget->followPathPlayer() : nullptr;
    if (auto* player = qobject_cast<FollowPathPlayerWidget*>(made))
        player->setOwner(m_settingDialog);
    connect(m_settingDialog, &SettingDialog::resetAllSettings, this, &MainWidget::resetAllSettings);
    if (QAction* marker = action("actionCentreMarker"))
        connect(m_settingDialog, &SettingDialog::poiMarkerSetVisible, marker, &QAction::setChecked);
}

void MainWidget::createDescriptionArea()
{
    // The description page: the page of the object selected anywhere, the
    // tools' information, printed with the object's height profile.
    m_descriptionView = shp::createHtmlWidget();
    m_descriptionView->setObjectName(QStringLiteral("descriptionView"));
    QPointer<shp::SHPAbstractHtmlWidget> view(m_descriptionView);
    SettingsCallbacks& callbacks = SettingsCallbacks::instance();
    callbacks.descriptionText = [view] { return view ? view->currentUrl().toString() : QString(); };
    callbacks.displayPage = [view](const QString& page) {
        if (view)
            view->displayPage(page);
    };
    callbacks.setHtml = [view](const QString& html) {
        if (view)
            view->setHtml(html);
    };
    callbacks.descriptionAction = [view] {
        if (view)
            view->refresh();
    };
    // A linked picture on an object's page opens in the view's image viewer.
    connect(m_descriptionView, &shp::SHPAbstractHtmlWidget::linkOffered, this,
        [this](const QString& url, bool& handled) {
            if (m_view) {
                QString link = url;
                m_view->handleURL(link, handled);
            }
        },
        Qt::DirectConnection);
    m_multiHtml->addTab(m_descriptionView, QCoreApplication::translate("MainWidget", "Legende"));
    if (m_ownShapeWidget) {
        m_descriptionController = new shp::SHPListViewHtmlWidgetController(m_ownShapeWidget->listView(), 0, this);
        m_descriptionController->setHtmlWidget(m_descriptionView);
        m_multiHtml->setControllerForTab(m_multiHtml->indexOf(m_descriptionView), m_descriptionController);
    }
    m_printListener = std::make_unique<shp::SHPHtmlWidgetPrintEventListener>(m_ownShapeWidget, m_descriptionView);
    m_descriptionView->addEventListener(m_printListener.get());
    m_descriptionView->displayLSPage(new shp::IniParameterHtmlPage(keys::htmlStartPage, -1, std::string()));
    m_explorerPanel->addLowerWidget(m_multiHtml);
    m_multiHtml->setVisible(true);
}

void MainWidget::wireDescriptionActions()
{
    if (QAction* description = action("actionDescription")) {
        description->setEnabled(true);
        connect(description, &QAction::toggled, m_multiHtml, &QWidget::setVisible);
    }
    if (QAction* print = action("actionPrintDescription")) {
        print->setEnabled(!m_descriptionView->pageSource().isEmpty());
        connect(m_descriptionView, &shp::SHPAbstractHtmlWidget::contentChanged, print, &QAction::setEnabled);
        connect(print, &QAction::triggered, this, &MainWidget::printHtml);
    }
}

void MainWidget::printHtml()
{
    // The page's own print command: the print listener hears it and prints
    // the object's height profile with the page.
    if (m_descriptionView)
        m_descriptionView->displayPage(QStringLiteral("javascript:window.print()"));
}

void MainWidget::printPreview()
{
    if (m_descriptionView)
        m_descriptionView->showPrintPreview();
}

void MainWidget::enableShapePicking(bool enable)
{
    if (m_shapeWidget)
        m_shapeWidget->setPickingEnabled(enable);
}

void MainWidget::languageChangedNotification(LanguageManagement::LanguageId)
{
    Q_EMIT languageChanged();
}

void MainWidget::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
}

void MainWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QMainWindow::changeEvent(event);
}

void MainWidget::setActionIconSet(QAction* action, const std::string& setName)
{
    auto* job = new ActionIconSetUpdateJob(setName, action);
    job->execute(setName);
    registerUpdateJob(job);
}

void MainWidget::addActionIfShown(QWidget* menuOrToolbar, QAction* action)
{
    if (!menuOrToolbar || !action || m_hiddenActions.count(action))
        return;
    menuOrToolbar->addAction(action);
}
