// The scene set-up of the application object: from an opened configuration
// to the shown main window that draws the terrain, the rest of the scene
// after the view's first frame with terrain (completeScene), the update test
// at start and the engine teardown. The loading jobs are in
// DidedezEzavazApplicationLoaders.cpp, the navigation modes in
// DidedezEzavazApplicationControlModes.cpp.
//
// The order puts the first frame early: the window is shown once the
// terrain, its heights and the overview map are loaded; the terrains' mesh
// lists, the LOD and CAD meshes, the shapefiles, the complex meshes, the
// shape table of contents, the tools, the user objects and the layer
// tree's item states follow after the first frame with terrain. Until
// they are there the main window is in its loading state (the tree and the
// entries that need them show as loading, MainWidget::setSceneLoading), so
// that nothing the user does meanwhile fails or is lost.

#include "terrain/shell/ShapeListSetup.h"
#include "terrain/analysis/MeasureWidget.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/shell/PlainSceneDefaults.h"
#include "terrain/widget/MapDisplayWidget.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/base/WindowSettings.h"

#include "engine/render/SkyBox.h"
#include "engine/render/SHPIconTextureCache.h"
#include "engine/render/TerrainEngine.h"
#include "engine/render/Terrain.h"
#include "terrain/base/LogRerouting.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/ApplicationLock.h"
#include "terrain/shell/ApplicationSingleton.h"
#include "terrain/shell/DidedezEzavazCrashManager.h"
#include "terrain/shell/StartTimes.h"
#include "terrain/shell/ThreadRunner.h"
#include "terrain/shell/UpdateChecker.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/ui/CloseEventFilter.h"
#include "terrain/ui/ExplorerPanel.h"
#include "terrain/ui/InputEventFilter.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/ShapeVerificationWidget.h"
#include "terrain/ui/AnimatedSplashScreenWidget.h"
#include "terrain/ui/SplashScreenManager.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/ui/ToolTipWidgetFilter.h"
#include "terrain/widget/EngineView.h"
#include <QAction>
#include <QFrame>

#include "config/INIBasedLanguageProvider.h"
#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/LanguageManager.h"
#include "config/PropertySet.h"
#include "config/UserSettingsStore.h"
#include "config/UserUpdateSettingsQt.h"
#include "engine/heights/CollisionInfo.h"
#include "engine/geo/Ellipsoid.h"
#include "engine/geo/GdalDriverRegistration.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/gl/RenderOptions.h"
#include "engine/heights/TerrainException.h"
#include "foundation/Environment.h"
#include "foundation/Exception.h"
#include "foundation/FileUpdateJobRegistryQt.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "overlaylib/FileScannerQT.h"
#include "overlaylib/FreeTypeFontMapper.h"
#include "config/ConfigKeys.h"
#include "terrain/shell/ShellKeys.h"
#include "terrain/widget/WidgetKeys.h"
#include "terrain/base/ThreadSafeMessages.h"

#include <QAccessible>
#include <QGLFormat>
#include <QImageReader>
#include <QSplitter>
#include <QTimer>

#include <ogr_spatialref.h>

#include <future>
#include <thread>

namespace {

using ini_parameters::IniParameter;

const IniParameter<bool> quadBufferStereo("QUAD_BUFFER_STEREO", false);
const IniParameter<bool> myTours("AVAILABILITY/MY_TOURS", true);
const IniParameter<bool> fullScreenKey("FULLSCREEN", false);
const IniParameter<bool> showControlKey("SHOW_CONTROL", false);
const IniParameter<int> tabIndexKey("TAB_INDEX", 0);
const IniParameter<bool> shapefileVerification("AVAILABILITY/SHAPEFILE_VERIFICATION", false);

// The geodesy libraries' first use, the vector drivers' registration and
// the first coordinate system (its database opened, the definition parsed),
// on a thread of its own while the GUI thread shows the splash screen
// (whose window starts the GL driver) and finishes its set-up behind it;
// the main window's shape list makes its first
// coordinate system right after. Both are safe on any thread; joined before
// the GUI thread makes its own. The UTM table, which a UTM dataset's opening
// would otherwise build on the start's road, is made here too (once per
// process, on any thread).
class GeodesyWarmUp {
public:
    GeodesyWarmUp()
        : m_thread([] {
            registerOgrDriversOnce();
            OGRSpatialReference wgs84;
            wgs84.SetWellKnownGeogCS("WGS84");
            UTMInverseTable::instance();
        })
    {
    }
    ~GeodesyWarmUp() { join(); }
    GeodesyWarmUp(const GeodesyWarmUp&) = delete;
    GeodesyWarmUp& operator=(const GeodesyWarmUp&) = delete;

    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

// The longest the scene's completion waits for the view's first frame with
// terrain (a scene on the map server may take longer for its first cells).
constexpr int kCompletionWaitMs = 1000;

bool terrainDrawn(EngineView& view)
{
    for (const Terrain* terrain : view.engine().getTerrains())
        if (terrain && terrain->getTriangleCount() > 0)
            return true;
    return false;
}

// Completes the application's scene after the view's first frame with
// terrain, or when that takes longer than kCompletionWaitMs, from the event
// loop (not inside the frame), then goes. A child of the view: gone with it.
class SceneCompletion : public QObject {
public:
    SceneCompletion(DidedezEzavazApplication* application, EngineView* view)
        : QObject(view)
        , m_application(application)
        , m_view(view)
    {
        view->frameFinished.connect(this, &SceneCompletion::onFrame);
        m_wait.setSingleShot(true);
        connect(&m_wait, &QTimer::timeout, this, &SceneCompletion::complete);
        m_wait.start(kCompletionWaitMs);
    }

private:
    void onFrame()
    {
        if (terrainDrawn(*m_view))
            complete();
    }
    void complete()
    {
        m_view->frameFinished.disconnect(this, &SceneCompletion::onFrame);
        m_wait.stop();
        QTimer::singleShot(0, m_application, [application = m_application] { application->completeScene(); });
        deleteLater();
    }

    DidedezEzavazApplication* m_application;
    EngineView* m_view;
    QTimer m_wait;
};

// The toolkit loads its image-format plug-ins itself (listing them loads
// every one); says which of the formats the configurations use are missing.
void reportMissingImageFormats()
{
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const char* format : { "gif", "svg", "ico" }) {
        if (!formats.contains(QByteArray(format)))
            logging::warning(logging::Important) << "image format '" << format << "' is not available";
    }
}

// With the start marks on: marks the view's first frame and its first
// frame with terrain, then goes.
class FirstFrameMarks : public QObject {
public:
    explicit FirstFrameMarks(EngineView* view)
        : QObject(view)
        , m_view(view)
    {
        view->frameFinished.connect(this, &FirstFrameMarks::onFrame);
    }
private:
    void onFrame()
    {
        if (m_frames++ == 0)
            starttimes::mark("the first frame");
        if (terrainDrawn(*m_view)) {
            starttimes::mark("the first frame with terrain");
            m_view->frameFinished.disconnect(this, &FirstFrameMarks::onFrame);
            deleteLater();
        }
    }

    EngineView* m_view;
    int m_frames = 0;
};

} // namespace

bool DidedezEzavazApplication::setupFromINI(INIFile& store)
{
    try {
        return setupScene(store);
    } catch (const utils::Exception& e) {
        fatalError(e.diagnosticText());
    } catch (const TerrainException& e) {
        fatalError(e.what());
    } catch (const std::exception& e) {
        fatalError(e);
    } catch (...) {
        fatalError("Unknown error occured (...)-Handler!)");
    }
}

bool DidedezEzavazApplication::setupScene(INIFile& store)
{
    rerouteLogOutput();
    // The desktop's session bus, which the first window's show would
    // connect to: without a running bus that forks a helper to start one.
    // A fork while another thread holds a lock (the geodesy library's, or
    // the allocator's in a checked build) leaves it taken in the child,
    // which then waits for it for ever, and the start with it; so the bus
    // is there before any thread of the start runs (asking the
    // accessibility bridge connects it, and later windows reuse the
    // connection).
    QAccessible::isActive();
    starttimes::mark("the session bus");
    // The system's font folders, which the font list's prefetch below
    // needs, are read while the set-up goes on.
    std::future<void> fontFolders = std::async(std::launch::async, [] { systemFontDirectories(); });
    if (!runSystemCheck())
        return false;
    m_applicationLock.reset(acquireApplicationLock());
    {
        std::vector<char*> argv;
        for (const std::string& argument : startCommandLine())
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        m_crashManager = std::make_unique<DidedezEzavazCrashManager>(
            m_applicationLock.get(), int(argv.size()) - 1, argv.data());
        // A crash before the main window shows leaves the initialization
        // lock to release as well.
        if (auto* starting = dynamic_cast<ApplicationSingleton*>(initializationLock()))
            m_crashManager->addLockFile(namedLockPath(starting->name()).toStdString());
    }

    static INIBasedLanguageProvider languages;
    LanguageManagement::LanguageManager::instance().setup(languages);
    setupPaths(store);
    // A scene that names no sky or logo shows the program's own.
    plainscene::fillDefaults(store, plainscene::programImageFolder(QCoreApplication::applicationFilePath().toStdString()));
    // The splash screen's picture is read while the settings and the
    // update check come first.
    AnimatedSplashScreenWidget::prefetchPictures();
    UserSettingsStore& settings = UserSettingsStore::create(keys::registryVendor.get(store), keys::registryAppName.get(store));
    LanguageManagement::LanguageManager::instance().setLanguage(
        static_cast<LanguageManagement::LanguageId>(settings.applyServerCollection()));

    if (!runUpdateCheckAtStart())
        return false;
    const bool useUserSettings = keys::useUserSettings.get(store);
    if (useUserSettings && !settings.successfulSession()) {
        logging::message() << "the previous session did not end cleanly: checking for updates first";
        if (!startUpdateChecker(false, nullptr))
            return false;
    }
    ThreadSafeMessages::install();

    starttimes::mark("system check, locks, settings, update check");
    // The view's font table: the font files listed and opened on a thread
    // of their own until the fonts' set-up takes them.
    FreeTypeFontMapper::prefetch(getFontDirectories(), new FileScannerQT);
    // On its own thread while the splash screen starts the GL driver.
    GeodesyWarmUp geodesy;
    SplashScreenManager::create();
    SplashScreenManager::setStaysOnTop(true);
    SplashScreenManager::setVisible(true);

    starttimes::mark("the splash screen");
    ThreadRunner::execute(this, copyIntoGlobalPropertySet);
    setupGLFormat(store);
    FileUpdateJobRegistry::setInstance(std::make_unique<FileUpdateJobRegistryQt>());
    settings.setSuccessfulSession(false);
    settings.save();
    installEventFilter(new ToolTipWidgetFilter);

    showSplashMessage(QCoreApplication::translate("QSplashScreen", "Initialisiere Benutzeroberfläche..."),
        Qt::AlignHCenter | Qt::AlignVCenter, Qt::black);
    starttimes::mark("property set, GL format, settings saved");
    geodesy.join();
    starttimes::mark("the geodesy warm-up joined");
    m_mainWidget = new MainWidget(this, QString::fromStdString(getFileVersion()));
    m_mainWidget->setWindowTitle(QString::fromStdString(keys::windowTitle.get(store)));

    starttimes::mark("the main window");
    auto* container = new QWidget;
    container->setParent(m_mainWidget->mainSplitter());
    m_engineWidget = createEngineView(container, "MainTerrainEngine");
    m_engineWidget->checkOpenGL();
    // The camera controller of the 3D view, with the widget as its parent.
    m_camController = new QtCamController(m_engineWidget, QStringLiteral("camcontroller"), m_engineWidget);
    m_engineWidget->setCamController(m_camController);
    m_mainWidget->setupEngine(m_engineWidget, container);
    m_engineWidget->setFullScreenContainers(m_mainWidget->coloredFrame(), m_mainWidget->innerFrame());
    m_engineWidget->setExplorerPanelWidget(m_mainWidget->explorerPanel());
    m_engineWidget->setShapeRenderer(m_mainWidget->shapeRenderer());
    starttimes::mark("the engine widget and its controller");
    auto* shapeList = new ShapeListSetup(m_mainWidget, m_engineWidget);
    // The measuring window, a tool window of the main window that "Messen"
    // shows; its measured path lies in a layer of its own. It lives in the
    // shape panel, which the main window deletes before the shape renderer
    // that draws the layer.
    auto* measure = new MeasureWidget(m_engineWidget, shapeList->listView(), nullptr);
    measure->setParent(m_mainWidget->shapeWidget() ? static_cast<QWidget*>(m_mainWidget->shapeWidget())
                                                   : static_cast<QWidget*>(m_mainWidget),
        Qt::Tool);
    measure->setShapefile(measure->createMeasureLayer(m_engineWidget->shapeRenderer()));
    m_engineWidget->setMeasureWidget(measure);
    // The kiosk layout over the view, when the scene asks for it; its
    // toggles switch the shape list's layers.
    starttimes::mark("the shape list and the measuring window");
    m_mainWidget->setupFancyLayout();
    // A scene on the map server connects before its datasets load; a user
    // who gives up in the connection dialog ends the program (exit code 1).
    if (!m_engineWidget->connectToMapServer())
        return false;
    m_engineWidget->createKeepAliveTimer();
    m_engineWidget->createStatisticsTimer();

    showSplashMessage(QCoreApplication::translate("QSplashScreen", "Lade Datensätze..."),
        Qt::AlignHCenter | Qt::AlignVCenter, Qt::black);
    // The sky's images and the compass's and logo's decode on threads of
    // their own while the datasets load; the first frame uploads them. The
    // image folders stay as they are from here on.
    SkyBox::prefetchImages();
    m_engineWidget->prefetchDecorationImages();
    // What the first frame draws comes first: the terrain, its heights, the
    // overview map and the fonts of the view's texts. The terrain's meshes,
    // the LOD and CAD meshes, the vector layers and the rest follow after
    // the first frame with terrain (completeScene).
    m_sceneComplete = false;
    m_pendingMeshLists.clear();
    ThreadRunner::execute(this, [this](INIFile& ini) { loadLinkFile(ini); }, "the link files");
    starttimes::mark("the link files");
    ThreadRunner::execute(this, [this](INIFile& ini) { loadTerrainDataset(ini); }, "the terrain datasets");
    starttimes::mark("the terrain datasets");
    ThreadRunner::execute(this, [this](INIFile& ini) { loadIsoSurfaces(ini); }, "the height files");
    starttimes::mark("the height files");
    ThreadRunner::execute(this, [this](INIFile& ini) { loadOverviewMap(ini); }, "the overview map");
    starttimes::mark("the overview map");
    // An overview map window without a map would cover the view.
    const bool mapOpened = m_engineWidget->overviewMap() && m_engineWidget->overviewMap()->terrain();
    plainscene::withoutOverviewMap(store, mapOpened);
    if (!mapOpened) {
        m_engineWidget->setMapVisible(false);
        // Nor does the view menu offer an empty one.
        if (QAction* map = m_mainWidget->action("actionOverviewMap")) {
            map->setChecked(false);
            map->setVisible(false);
        }
    }
    m_engineWidget->initFonts();
    starttimes::mark("fonts");

    RenderOptions options;
    options.readFromIni(store);
    m_engineWidget->engine().getRenderOptions() = options;
    setupControlModes(store);
    starttimes::mark("render options, navigation modes");

    m_mainWidget->setCentralWidget(m_mainWidget->coloredFrame());
    m_mainWidget->resize(windowWidthKey.get(store), windowHeightKey.get(store));
    m_mainWidget->setWindowState(m_mainWidget->windowState() | Qt::WindowMaximized);
    // The scene's panel first; the user's own choice, restored next, wins.
    if (showControlKey.get(store))
        m_engineWidget->setControlPanelVisible(true);
    if (useUserSettings)
        m_engineWidget->restoreViewSettings();
    starttimes::mark("window layout, view settings");

    SplashScreenManager::dispose();
    // The layer tree, the place search and the menu entries that need the
    // scene's second half show that they are loading until completeScene
    // has loaded it: the window is usable at once, and nothing the user
    // does meanwhile reaches what is not there yet.
    m_mainWidget->setSceneLoading(true);
    // Full screen before the window is first shown, so that it is mapped
    // in that state rather than changed from maximised after.
    if (fullScreenKey.get(store))
        m_engineWidget->setFullScreen(true);
    m_mainWidget->show();
    // The keys steer the view from the start, without a click first.
    m_mainWidget->activateWindow();
    m_engineWidget->setFocus(Qt::ActiveWindowFocusReason);
    starttimes::mark("the main window shown");
    releaseInitializationLock();
    m_mainWidget->explorerTabWidget()->setCurrentIndex(tabIndexKey.get(store));
    setQuitOnLastWindowClosed(true);
    startUpdateChecker(true, m_mainWidget, [window = m_mainWidget](bool available) {
        window->SetUpdatesAvailable(available);
    });
    if (!dialogHooks().installUpdate)
        dialogHooks().installUpdate = &installDownloadedUpdateWhenAgreed;

    installEventFilter(new ToolTipWidgetFilter);
    m_mainWidget->installEventFilter(new CloseEventFilter(m_engineWidget));
    if (ini_parameters::has(store, keys::cameraResetInterval))
        installEventFilter(new InputEventFilter(m_engineWidget));

    prepareShapeList(store);
    // The view draws the terrain from now on; the rest of the scene comes
    // after its first frame with terrain.
    new SceneCompletion(this, m_engineWidget);
    if (starttimes::enabled())
        new FirstFrameMarks(m_engineWidget);
    m_engineWidget->setTerrainReady(true);
    return true;
}

void DidedezEzavazApplication::completeScene()
{
    // The window may have been closed meanwhile, or the scene completed.
    if (m_sceneComplete || !m_engineWidget || !m_mainWidget)
        return;
    m_sceneComplete = true;
    starttimes::mark("the scene's completion begins");
    // The first frame took the images decoded ahead for it; what it did not
    // draw is read when asked for.
    shp::SHPIconTextureCache::instance().dropPrefetched();
    try {
        INIFile& store = INIFile::instance();
        // The hidden panels that watch the layer tree, before its layers.
        m_mainWidget->completePanels();
        loadTerrainMeshes();
        starttimes::mark("the terrain's meshes");
        loadLodMeshes(store);
        starttimes::mark("the LOD meshes");
        loadCadMeshes(store);
        starttimes::mark("the CAD meshes");
        loadShapefiles(store);
        starttimes::mark("shapefiles");
        loadComplexMeshes(store);
        starttimes::mark("complex meshes");
        // The scene's shape table of contents: the map server's, else the
        // local one.
        m_engineWidget->initShapeToc();
        m_engineWidget->initTools();
        if (myTours.get(store))
            m_engineWidget->initUserGeoObjects(m_mainWidget);
        else
            m_engineWidget->rebuildSearchIndexes();
        starttimes::mark("the shape table of contents, tools, user objects, search indexes");
        // The window's parts that nothing showed before (the settings
        // window), and which image formats are missing.
        m_mainWidget->completeWindow();
        reportMissingImageFormats();
        starttimes::mark("the settings window, image formats");
        // The layer tree as the scene wants it: checked, open and hidden
        // items.
        if (auto* shapes = m_mainWidget->findChild<ShapeListSetup*>())
            if (shp::SHPListView* tree = shapes->listView())
                tree->restoreItemStates();
        if (shapefileVerification.get(store))
            addShapefileVerificationTab();
    } catch (const utils::Exception& e) {
        fatalError(e.diagnosticText());
    } catch (const TerrainException& e) {
        fatalError(e.displayText());
    } catch (const std::exception& e) {
        fatalError(e);
    } catch (...) {
        fatalError("Unknown error occured (...)-Handler!)");
    }
    // The engine widget's last step: the whole scene is there, the view takes
    // input, and the tree, the place search and the held menu entries become
    // usable.
    m_mainWidget->setSceneLoading(false);
    m_engineWidget->setSceneReady(true);
    m_engineWidget->update();
}

void DidedezEzavazApplication::addShapefileVerificationTab()
{
    shp::SHPShapefileRenderer* renderer = m_mainWidget->shapeRenderer();
    if (!renderer)
        return;
    auto* verification = new ShapeVerificationWidget();
    m_mainWidget->explorerTabWidget()->addTab(
        verification, QCoreApplication::translate("DidedezEzavazApplication", "Shapefile Überprüfung"));
    verification->fillTable(collectShapeVerificationRecords(*renderer));
}

void DidedezEzavazApplication::copyIntoGlobalPropertySet(INIFile& store)
{
    props::PropertySet& global = props::globalPropertySet();
    global.clear();
    for (const std::string& key : store.baseKeys())
        global.setValues(key, store.getList(key));
}

void DidedezEzavazApplication::setupGLFormat(const INIFile& store)
{
    QGLFormat format = QGLFormat::defaultFormat();
    format.setStencil(true);
    if (store.getBoolOr(keys::antialiasing))
        format.setSampleBuffers(true);
    if (quadBufferStereo.get(store))
        format.setStereo(true);
    QGLFormat::setDefaultFormat(format);
}

bool DidedezEzavazApplication::runUpdateCheckAtStart()
{
    UpdateRecord update;
    if (!UserSettingsStore::instance().updateSettings().findInstallableUpdate(update))
        return true;
    if (!askInstallDownloadedUpdate(&update))
        return true;
    // The launcher takes over only when it runs; otherwise the start goes on.
    if (!UpdateChecker::launchUpdater())
        return true;
    closeAllWindows();
    return false;
}

bool DidedezEzavazApplication::teardownEngine()
{
    delete m_outerCollision;
    delete m_innerCollision;
    if (m_outerEllipsoid)
        m_outerEllipsoid->deleteQuadric();
    if (m_innerEllipsoid)
        m_innerEllipsoid->deleteQuadric();
    delete m_outerEllipsoid;
    delete m_innerEllipsoid;
    m_outerCollision = m_innerCollision = nullptr;
    m_outerEllipsoid = m_innerEllipsoid = nullptr;

    // The controller, a child of the engine widget, goes with it and takes
    // its navigation modes along.
    delete m_mainWidget;
    m_mainWidget = nullptr;
    m_camController = nullptr;
    m_engineWidget = nullptr;

    INIFile::instance().clear();
    return loadApplicationIni();
}

void DidedezEzavazApplication::slotEngineWidgetClosed()
{
    teardownEngine();
}
