#pragma once
// The program's application object: the toolkit application with the parsed
// command line, the start-up state and the process-wide event dispatch.
//
// Created once by startApplication, never deleted. Every exception that
// escapes an event handler ends the program with exit code 1 through the
// fatal-error path; a file-open event of the desktop is remembered as the
// configuration to open.
//
// The configuration is the file named on the command line, else the file of
// the desktop's last file-open event, else "default.tq3d" in the program's
// folder, else the one the user picks on the network start page. Opening
// goes "not opened -> opening -> opened"; once opened, later scene files
// (from the start page or a file-open event) are ignored.
//
// GUI thread only.

#include "terrain/shell/ApplicationOptions.h"

#include <QApplication>
#include <QLocale>

#include <memory>
#include <string>
#include <vector>

class ApplicationLock;
class CollisionInfo;
class DidedezEzavazCrashManager;
class Ellipsoid;
class INIFile;
class MainWidget;
class NetworkStartPage;
class QTreeWidgetItem;
class QtCamController;
class QString;
class QUrl;
class EngineView;
class TerrainEngineWidget;
class TranslatorInstaller;

class SceneFileProblem;

class DidedezEzavazApplication : public QApplication {
    Q_OBJECT
public:
    // Parses the command line and sets the log levels to its debug level.
    DidedezEzavazApplication(int& argc, char** argv);
    ~DidedezEzavazApplication() override;

    // The one-time set-up: INI store and application INI, paths, window
    // style, ciphers, platform, property-set files, mesh
    // plug-ins, translator and default language, initialization lock,
    // thread-safe messages, GL context adapter. Later calls do nothing.
    void setupOnce();
    // "app.cfg" (enciphered), else "app.ini", from the absolute BASE_DIR
    // into the process-wide INI store. True when one was loaded.
    bool loadApplicationIni();
    // BASE_DIR, application directory, search folder, APP_DATA_PATH,
    // TEMP_APP_DATA_PATH and folder registry from the store.
    void setupPaths(INIFile& store);

    // Chooses and opens the configuration, then sets the scene up. True
    // when the scene is set up or the network start page is shown; false
    // when start-up has to stop: the home directory cannot be written (after
    // the encoding-error dialog), the named configuration does not open, or
    // no configuration was named and there is neither "default.tq3d" nor a
    // start page.
    virtual bool loadConfiguration();
    // Loads the configuration into the process-wide INI store (ending the
    // process with exit code 1 when nothing usable is found), makes the
    // per-user settings store for its names and, unless no_remote_ini or
    // REMOTE_CONFIG_FILE_IGNORE, lets the server replace it (or, with
    // NETWORK/ACTIVE, shows the configuration-update page and stops). True
    // when the configuration is open, was already open or is being opened.
    bool openConfiguration(const QString& path);
    // Makes (on first use) and shows the network start page; false when
    // there is no start page to show.
    bool showNetworkStartPage();
    // The scene set-up from the opened configuration, up to the shown main
    // window; false when start-up has to stop (system check, update at
    // start, map-server connection). Any exception of a step, a failed
    // loading job among them, ends the process with exit code 1 through the
    // fatal-error path; none leaves it.
    virtual bool setupFromINI(INIFile& store);
    // The default GL format of every GL widget made afterwards: a stencil
    // buffer, sample buffers with ANTIALIASING, stereo with QUAD_BUFFER_STEREO.
    void setupGLFormat(const INIFile& store);
    // False when the user agreed to install a downloaded update and its
    // launcher started (the windows are closed then); true otherwise.
    bool runUpdateCheckAtStart();
    // Deletes the collision objects, ellipsoids, main window, engine widget
    // and navigation modes, then empties the INI store and loads the
    // application INI again; its result. Not part of the normal shut-down.
    bool teardownEngine();

    // Runner 1: every key of the store (lists folded to their base key) as
    // an entry of the property set "GLOBAL", which is emptied first.
    static void copyIntoGlobalPropertySet(INIFile& store);
    // The loading jobs. Link files, terrain datasets, iso surfaces and the
    // overview map run on a loader thread each before the first frame; the
    // others on the GUI thread in completeScene. loadTerrainDataset keeps
    // each terrain's mesh lists (TERRAIN_MESHES, TERRAIN_INSTANCED_MESHES)
    // for loadTerrainMeshes.
    void loadLinkFile(INIFile& store);
    void loadTerrainDataset(INIFile& store);
    void loadTerrainMeshes();
    void loadIsoSurfaces(INIFile& store);
    void loadLodMeshes(INIFile& store);
    void loadOverviewMap(INIFile& store);
    void loadCadMeshes(INIFile& store);
    // The layer tree's item icons and lift-state hook-up before the event
    // loop begins (the first entries may come with it), and which entries
    // the tree holds then.
    void prepareShapeList(INIFile& store);
    void loadShapefiles(INIFile& store);
    // The scene's layers that are missing or did not read, named to the
    // user, who goes on without them or ends (exit code 1, no crash report).
    void askAboutMissingLayers(const std::vector<SceneFileProblem>& problems);
    void loadComplexMeshes(INIFile& store);
    // The outer and inner collision ellipsoid and their collision objects,
    // then the navigation modes in their fixed order; the controller then
    // switches to its start mode and start camera.
    void setupControlModes(INIFile& store);

    // Platform hooks.
    virtual void releaseInitializationLock();
    virtual void initPlatform() { }
    virtual bool runSystemCheck() { return true; }
    virtual ApplicationLock* acquireApplicationLock() { return nullptr; }
    virtual ApplicationLock* acquireInitializationLock() { return nullptr; }

    // Guarded dispatch: an exception ends the program (exit code 1).
    bool notify(QObject* receiver, QEvent* event) override;

    // Ends the process with exit code 1 after logging the text, through the
    // crash manager when there is one.
    [[noreturn]] void fatalError(const std::string& text);
    // A file of the scene that is missing or does not read (in e or nested
    // in it) ends the start in the user's words, with exit code 1 and no
    // crash report; any other exception goes to fatalError.
    [[noreturn]] void fatalError(const std::exception& e);
    // Ends the process with exit code 1 after a file of the user's that
    // the scene cannot do without: the text on the terminal, no crash
    // report.
    [[noreturn]] void endForUsersFile(const std::string& text);

    const ApplicationOptions& options() const { return m_options; }
    bool setupDone() const { return m_setupDone; }
    bool configurationOpened() const { return m_configurationOpened; }
    bool openingConfiguration() const { return m_openingConfiguration; }
    const std::string& fileOpenPath() const { return m_fileOpenPath; }
    NetworkStartPage* networkStartPage() const { return m_configSelection; }
    MainWidget* mainWidget() const { return m_mainWidget; }
    EngineView* engineView() const { return m_engineWidget; }
    // The widget behind the view, for its own tests.
    TerrainEngineWidget* engineWidget() const;
    QtCamController* camController() const { return m_camController; }
    const Ellipsoid* outerEllipsoid() const { return m_outerEllipsoid; }
    const Ellipsoid* innerEllipsoid() const { return m_innerEllipsoid; }
    CollisionInfo* outerCollision() const { return m_outerCollision; }
    CollisionInfo* innerCollision() const { return m_innerCollision; }
    DidedezEzavazCrashManager* crashManager() const { return m_crashManager.get(); }
    TranslatorInstaller* translatorInstaller() const { return m_translator.get(); }
    ApplicationLock* initializationLock() const { return m_initializationLock.get(); }

    static DidedezEzavazApplication* instance();
    // The command line exactly as main received it (program first).
    static const std::vector<std::string>& startCommandLine();

public slots:
    // Opens a scene file that the start page reports and sets the scene up;
    // ends the event loop with exit code 1 when either fails. Does nothing
    // (but hide the page) while a configuration is open or being opened.
    void slotConfigDownloaded(const QString& fileName);
    // Runs teardownEngine. Nothing connects it.
    void slotEngineWidgetClosed();

    // The scene's second half, on the GUI thread once the view has drawn its
    // first frame with terrain (or a second after it was shown without
    // one): the terrains' meshes, LOD and CAD meshes, vector layers,
    // complex meshes, the shape table of contents, tools, user objects and
    // search indexes, the main window's settings window, the check of the
    // image formats, the layer tree's states; then the view is ready
    // (EngineView::setSceneReady). Once per scene; nothing after the window
    // closed. A failing step ends the program as a failed set-up does.
    void completeScene();
    bool sceneComplete() const { return m_sceneComplete; }

protected:
    bool event(QEvent* event) override;

private:
    // setupFromINI without its guard.
    bool setupScene(INIFile& store);
    // The explorer tab "Shapefile Überprüfung", filled once from the layers
    // loaded (AVAILABILITY/SHAPEFILE_VERIFICATION).
    void addShapefileVerificationTab();

    std::unique_ptr<ApplicationLock> m_initializationLock;
    ApplicationOptions m_options;
    MainWidget* m_mainWidget = nullptr;
    EngineView* m_engineWidget = nullptr;
    QtCamController* m_camController = nullptr;
    // Owned; deleted only by teardownEngine.
    Ellipsoid* m_outerEllipsoid = nullptr;
    Ellipsoid* m_innerEllipsoid = nullptr;
    CollisionInfo* m_outerCollision = nullptr;
    CollisionInfo* m_innerCollision = nullptr;
    NetworkStartPage* m_configSelection = nullptr;
    bool m_setupDone = false;
    bool m_configurationOpened = false;
    bool m_openingConfiguration = false;
    std::string m_fileOpenPath;
    std::unique_ptr<ApplicationLock> m_applicationLock;
    std::unique_ptr<DidedezEzavazCrashManager> m_crashManager;
    std::unique_ptr<TranslatorInstaller> m_translator;
    // The mesh lists named with a terrain (its index among the engine's
    // terrains), loaded after the first frame.
    struct PendingMeshLists {
        std::size_t terrain = 0;
        std::string meshes;
        std::string instanced;
    };
    std::vector<PendingMeshLists> m_pendingMeshLists;
    // The layer tree's top-level entries when the event loop began (not
    // owned; compared only).
    std::vector<QTreeWidgetItem*> m_entriesBeforeEventLoop;
    bool m_sceneComplete = false;
};

// setupPaths on a store: with keepWorkingDirectory off and
// BIN_DIR_IS_WORKING_DIR on (default), BASE_DIR becomes the absolute folder
// of programPath; then the rest as the member does.
void setupPaths(INIFile& store, const ApplicationOptions& options, const std::string& programPath);

// The network start page's address: HTML_CONFIG_SELECTION_URL, with the
// query item "L" = "1" unless the language is German.
QUrl networkStartPageUrl(const INIFile& store, QLocale::Language language);
// The configuration-update page's address: REMOTE_CONFIG_FILE_UPDATE_REQUEST
// with the items "collection", "viewer", "os" and "osversion".
QUrl configurationUpdateUrl(const INIFile& store);

// The window style named by the program (QtDotNetStyle), else Fusion.
void installWindowStyle();
