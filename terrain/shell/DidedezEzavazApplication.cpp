/*
 * Brings the application object up and carries a scene configuration from its choice to the set-up
 * scene. setupOnce has to run before a configuration is opened, because it installs the
 * process-wide INI store that the later steps and the address helpers read. loadConfiguration
 * picks a path, openConfiguration loads it into the store and applies what the server demands, and
 * setupFromINI builds the scene from the store. When no path is at hand the network start page is
 * shown, and slotConfigDownloaded later resumes with the same two steps. The opening and opened
 * flags turn away a second configuration, and exceptions from event handlers go through notify to
 * the fatalError overloads, which do not return.
 */
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/shell/ProgramParts.h"
#include "config/NetworkSettings.h"
#include "terrain/base/WindowSettings.h"

#include "terrain/base/LogRerouting.h"
#include "terrain/network/INIFileRemoteInitializer.h"
#include "terrain/shell/ApplicationLock.h"
#include "terrain/shell/ConfigurationFileSelection.h"
#include "terrain/shell/DidedezEzavazCrashManager.h"
#include "terrain/shell/EncodingErrorDialog.h"
#include "terrain/shell/PlainSceneDefaults.h"
#include "terrain/shell/SceneFileProblem.h"
#include "terrain/shell/ShellHooks.h"
#include "terrain/ui/ErrorReportDialog.h"
#include "terrain/ui/NetworkStartPage.h"
#include "terrain/ui/SplashScreenManager.h"
#include "terrain/widget/EngineView.h"

#include "config/ApplicationIni.h"
#include "config/INIFile.h"
#include "config/INIFileWin32.h"
#include "config/IniCipherTable.h"
#include "config/IniConfigLookup.h"
#include "config/IniParameter.h"
#include "config/LanguageManager.h"
#include "config/PropertySetReader.h"
#include "config/TranslatorInstaller.h"
#include "config/UserSettingsStore.h"
#include "complexmesh/ComplexMeshPlugins.h"
#include "engine/gl/GLContextAdapterQT.h"
#include "engine/heights/TerrainException.h"
#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "config/ConfigKeys.h"
#include "terrain/network/RemoteConfigKeys.h"
#include "terrain/shell/ShellKeys.h"
#include "terrain/base/ThreadSafeMessages.h"

#include <QDir>
#include <QFileOpenEvent>
#include <QMessageBox>
#include <QSize>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

using ini_parameters::IniParameter;

// The maker's web site; a configuration names the real addresses.
const std::string kSite = "https://www.velmarok.example";

const IniParameter<bool> remoteConfigIgnore("REMOTE_CONFIG_FILE_IGNORE", false);
// Presence counts as well as value: openConfiguration tests has() first and gives up the opening
// when the key is there. The default is joined from kSite during static initialization, so these
// parameters must stay below kSite in this source file.
const IniParameter<std::string> remoteConfigForceUpdateUrl("REMOTE_CONFIG_FILE_FORCE_UPDATE_URL", kSite + "/");
const IniParameter<std::string> remoteConfigUpdateRequest(
    "REMOTE_CONFIG_FILE_UPDATE_REQUEST", kSite + "/TQ_shared/html/update_ini.html");
const IniParameter<std::string> remoteConfigUpdateCloseLinkPattern(
    "REMOTE_CONFIG_FILE_UPDATE_WINDOW_CLOSE_LINK_PATTERN", "target=\"_blank\"");
// A second name for a parameter defined elsewhere, not a copy. Only the reference is bound here,
// so the order in which source files initialize their globals does not matter.
const IniParameter<std::string>& serverCollectionId = networkServerCollectionIdKey;
const IniParameter<std::string> configSelectionUrl("HTML_CONFIG_SELECTION_URL", kSite + "/index.php?id=1235");
const IniParameter<std::string> configSelectionTitle("HTML_CONFIG_SELECTION_TITLE", "3D Velmarok");
const IniParameter<bool> configSelectionFullscreen("HTML_CONFIG_SELECTION_FULLSCREEN", true);

// Clears the opening-in-progress flag however the opening ends.
class OpeningScope {
public:
    // Keeps a reference to the caller's flag, which must therefore outlive this object.
    explicit OpeningScope(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~OpeningScope() { m_flag = false; }
    // A copy's destructor would clear the flag while the first scope is still open.
    OpeningScope(const OpeningScope&) = delete;
    OpeningScope& operator=(const OpeningScope&) = delete;

private:
    bool& m_flag;
};

// An exception from the check counts as "not writable", so loadConfiguration stops in both cases;
// the warning in the log tells the two apart.
bool homeDirectoryWritable()
{
    try {
        return isHomeDirectoryWritable();
    } catch (const std::exception& e) {
        logging::warning(logging::Important) << "the home directory's marker file could not be removed: " << e.what();
        return false;
    }
}

} // namespace

// The program's own images (":/images/..."), compiled into this static
// library; registered before the first lookup.
static void registerShellImages()
{
    // The macro declares a function of the global namespace, so this wrapper has to stay outside
    // the unnamed namespaces around it. Without the call the linker may drop the resource from a
    // static library.
    Q_INIT_RESOURCE(shellimages);
}

namespace {

// The command line as main received it, before the toolkit takes its own
// options out: what a restart after a crash runs again.
std::vector<std::string>& startArguments()
{
    // Made on first use, so startCommandLine also works before an application exists and then
    // gives an empty list.
    static std::vector<std::string> arguments;
    return arguments;
}

// Called in the constructor's initializer list, so the copy is complete before QApplication edits
// argc and argv. With "velmarok -style fusion a.tq3d" four entries are kept here, while
// QApplication leaves two. argc goes back by reference because QApplication holds on to the
// caller's variable; a temporary would dangle.
int& keepStartArguments(int& argc, char** argv)
{
    startArguments().clear();
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        startArguments().emplace_back(argv[i]);
    return argc;
}

} // namespace

const std::vector<std::string>& DidedezEzavazApplication::startCommandLine()
{
    return startArguments();
}

DidedezEzavazApplication::DidedezEzavazApplication(int& argc, char** argv)
    : QApplication(keepStartArguments(argc, argv), argv)
{
    registerShellImages();
    installProgramParts();
    // A GL view is a native window, and so are its ancestors; their
    // siblings (the explorer's pages, the panels beside the view) stay
    // painted by the toolkit instead of each becoming a native window of its
    // own, which every show, move and resize would then cost X requests and
    // round trips. What must lie over a GL view is made native on purpose
    // (the kiosk layer, the button panel, the overview map's size grip).
    setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
#ifdef VELMAROK_VERSION_TEXT
    setApplicationVersion(QStringLiteral(VELMAROK_VERSION_TEXT));
#endif
    // Parsed only after the base class has removed the toolkit's own options, so the parser does
    // not meet them.
    m_options = parseCommandLine(argc, argv);
    // A negative level becomes 0; cast directly, -1 would turn into 4294967295 with its bits all
    // set.
    logging::setLevels(static_cast<unsigned>(m_options.debugLevel < 0 ? 0 : m_options.debugLevel));
}

// Defined here because the header only forward-declares the types held by the unique_ptr members,
// and deleting them needs the complete types.
DidedezEzavazApplication::~DidedezEzavazApplication() = default;

TerrainEngineWidget* DidedezEzavazApplication::engineWidget() const
{
    return engineWidgetOf(m_engineWidget);
}

DidedezEzavazApplication* DidedezEzavazApplication::instance()
{
    // Null when there is no application object or when it is of another class.
    return qobject_cast<DidedezEzavazApplication*>(QCoreApplication::instance());
}

// The order of the steps matters: the store comes first, then the application INI, then the paths
// computed from both. The done flag is set last, so a step that throws leaves it off and a later
// call starts again from the top.
void DidedezEzavazApplication::setupOnce()
{
    if (m_setupDone)
        return;
    INIFile::setInstance(std::make_unique<INIFileWin32>());
    installIniConfigLookup();
    // Must precede setupPaths, which reads BIN_DIR_IS_WORKING_DIR and BASE_DIR from the store, so
    // that the application INI can set them. The result is ignored: a missing application INI does
    // not stop the start.
    loadApplicationIni();
    setupPaths(INIFile::instance());
    installWindowStyle();
    installIniCiphers();
    initPlatform();

    props::registerPropertySetFileHandlers();
    mesh::registerComplexMeshPlugins();

    // The language manager is given a reference to this object, so it has to exist before setup
    // and stay alive as a member.
    m_translator = std::make_unique<TranslatorInstaller>(this);
    LanguageManagement::LanguageManager::instance().setup(*m_translator);
    LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::DEFAULT);

    // Takes ownership of the hook's pointer. The base class hook returns null, which leaves the
    // lock empty.
    m_initializationLock.reset(acquireInitializationLock());
    ThreadSafeMessages::install();
    setGLContextAdapter(new GLContextAdapterQT);
    m_setupDone = true;
}

bool DidedezEzavazApplication::loadApplicationIni()
{
    return ::loadApplicationIni(INIFile::instance(), getBaseDirectory());
}

void DidedezEzavazApplication::setupPaths(INIFile& store)
{
    ::setupPaths(store, m_options, QCoreApplication::applicationFilePath().toStdString());
}

bool DidedezEzavazApplication::loadConfiguration()
{
    if (!homeDirectoryWritable()) {
        logging::error() << "no file can be written in the home directory '" << getHomeDirectory() << "'";
        EncodingErrorDialog dialog(nullptr);
        runDialog(dialog);
        return false;
    }

    std::string path;
    if (!m_options.iniFile.empty()) {
        logging::message() << "loading configuration file '" << m_options.iniFile << "'";
        path = m_options.iniFile;
    } else if (!m_fileOpenPath.empty()) {
        path = m_fileOpenPath;
    } else {
        path = QCoreApplication::applicationDirPath().toStdString() + "/default.tq3d";
        logging::message() << "no configuration file specified, trying to open default TQ3D: '" << path << "'";
        std::error_code ec;
        // With an error code, a missing or unreadable file counts as "no default" instead of
        // throwing. A default that exists but does not open also falls through to the start page.
        if (fs::is_regular_file(path, ec) && openConfiguration(QString::fromStdString(path)))
            return setupFromINI(INIFile::instance());
        logging::message() << "opening the default TQ3D failed";
        logging::message() << "no configuration file specified, showing network start page";
        return showNetworkStartPage();
    }

    // A file named by the user or the desktop has no fallback: if it does not open, start-up stops
    // and no start page appears.
    if (!openConfiguration(QString::fromStdString(path)))
        return false;
    return setupFromINI(INIFile::instance());
}

bool DidedezEzavazApplication::openConfiguration(const QString& path)
{
    // True here means that a configuration is in hand or on its way, not that this path was
    // loaded. slotConfigDownloaded therefore checks both flags itself before it calls.
    if (m_configurationOpened || m_openingConfiguration)
        return true;
    // Cleared on each return below and when an exception passes. A dialog shown meanwhile can let
    // further events in, and the flag turns their configurations away.
    OpeningScope opening(m_openingConfiguration);
    m_configurationOpened = false;

    INIFile& store = selectConfigurationFile(path.toStdString(), "config", "conf.cfg", ".cfg", ".ini", "");
    // A copy, because the remote fetch below may replace what the store holds; the name is written
    // back at the end.
    const std::string opened = keys::currentConfigFile.get(store);
    // Needs the names from the configuration just loaded, and must come before the forced-update
    // branch, which uses the instance.
    UserSettingsStore::create(keys::registryVendor.get(store), keys::registryAppName.get(store));

    if (!m_options.noRemoteIni && !remoteConfigIgnore.get(store)) {
        // A download request takes precedence over NETWORK/ACTIVE. After a successful fetch the
        // opening goes on unless an update is forced; the NETWORK/ACTIVE branch ends in false
        // whether or not its page could be shown.
        if (ini_parameters::has(store, keys::remoteConfigDownloadRequest)) {
            const QString failure = tr("Der Empfang der Konfigurationsdatei vom Server war nicht erfolgreich.");
            std::unique_ptr<INIFileRemoteInitializer> initializer;
            if (shellHooks().createRemoteInitializer)
                initializer = shellHooks().createRemoteInitializer(failure);
            // Covers both a hook that is not installed and one that returns nothing.
            if (!initializer) {
                logging::error() << "the configuration '" << opened
                                 << "' asks for its remote configuration, but there is no network client";
                return false;
            }
            if (!initializer->fetchRemoteScene()) {
                // A server away or answering wrongly is no fault of the
                // program: no error report, but the user is told that the
                // scene did not come.
                logging::error() << "the remote configuration of '" << opened << "' could not be fetched";
                if (dialogsCanBeAnswered()) {
                    SplashScreenManager::setVisible(false);
                    QMessageBox box(QMessageBox::Warning, tr("Konfiguration vom Server"), failure, QMessageBox::Ok);
                    runDialog(box);
                }
                return false;
            }
            // Asked after the fetch, so that a key delivered by the server counts too.
            if (ini_parameters::has(store, remoteConfigForceUpdateUrl)) {
                UserSettingsStore& settings = UserSettingsStore::instance();
                settings.setRecentlyOpenedFile(opened);
                // Written at once, since returning false stops this start.
                settings.save();
                const std::string address = remoteConfigForceUpdateUrl.get(store);
                logging::message() << "the configuration must be updated first: opening '" << address << "'";
                openExternalUrl(QUrl(QString::fromStdString(address)));
                return false;
            }
        } else if (networkActiveKey.get(store)) {
            const QUrl address = configurationUpdateUrl(store);
            if (shellHooks().showUpdatePage) {
                shellHooks().showUpdatePage(address, tr("3D Velmarok-Viewer"),
                    QSize(windowWidthKey.get(store), windowHeightKey.get(store)),
                    remoteConfigUpdateCloseLinkPattern.get(store));
            } else {
                logging::error() << "the configuration-update page '" << address.toString().toStdString()
                                 << "' cannot be shown: there are no HTML windows";
            }
            return false;
        }
    }

    store.setString("CURRENT_CONFIG_FILE", opened);
    // Set only here, so after a failed opening another file, such as one from the start page, can
    // still be tried.
    m_configurationOpened = true;
    return true;
}

// True means only that the page is visible. The configuration arrives later through
// slotConfigDownloaded, which hides the page; the page object is kept and reused for the next
// call.
bool DidedezEzavazApplication::showNetworkStartPage()
{
    if (!m_configSelection) {
        if (shellHooks().createStartPage)
            m_configSelection = shellHooks().createStartPage();
        if (!m_configSelection) {
            logging::error() << "no configuration file was given, \"default.tq3d\" is missing beside the program "
                                "and there is no network start page: no configuration can be opened";
            tellOnTerminal("no scene file was given, and there is no \"default.tq3d\" beside the program in "
                + QCoreApplication::applicationDirPath().toStdString()
                + ".\nUsage: velmarok [options] SCENE.tq3d (\"velmarok --help\" lists the options)");
            return false;
        }
    }
    // Connected anew after every delivery; the unique connection keeps a
    // second call from delivering twice.
    connect(m_configSelection, &NetworkStartPage::configDownloaded, this,
        &DidedezEzavazApplication::slotConfigDownloaded, Qt::UniqueConnection);
    INIFile& store = INIFile::instance();
    m_configSelection->setWindowTitle(QString::fromStdString(configSelectionTitle.get(store)));
    m_configSelection->displayUrl(networkStartPageUrl(store, QLocale::system().language()));
    // Despite the key's name the window is maximized, not full-screen; the OR keeps the state bits
    // it already has.
    if (configSelectionFullscreen.get(store))
        m_configSelection->setWindowState(m_configSelection->windowState() | Qt::WindowMaximized);
    m_configSelection->setVisible(true);
    return true;
}

void DidedezEzavazApplication::releaseInitializationLock()
{
    m_initializationLock.reset();
}

// The handlers need no return value because fatalError never returns. Qt also calls this for
// receivers living in other threads, which is why fatalError checks the thread before it touches
// widgets.
bool DidedezEzavazApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const TerrainException& e) {
        fatalError(e.displayText());
    } catch (const std::exception& e) {
        fatalError(e);
    } catch (...) {
        fatalError("An unknown exception is caught");
    }
}

// Three ways out, none returning: the dialog and then the crash manager, the dialog and then a
// plain end, or, without a dialog, a direct report.
void DidedezEzavazApplication::fatalError(const std::string& text)
{
    if (QThread::currentThread() == thread())
        SplashScreenManager::setVisible(false);
    else
        SplashScreenManager::dispose();
    // The user sees why the program ends: the error-report dialog with the
    // text, where someone can answer it (on the GUI thread only).
    static bool reporting = false;
    // The dialog runs an event loop, so a second exception can come back here through notify. The
    // flag then skips the dialog and reports directly instead of stacking another one.
    if (!reporting && QThread::currentThread() == thread() && dialogsCanBeAnswered()) {
        reporting = true;
        settleLogOutput();
        logging::LogLine(logging::LineKind::Error, logging::Important, true) << text;
        ErrorReportDialog dialog(text);
        runDialog(dialog);
        // The text was logged above, hence the call for errors already logged; the path without a
        // dialog hands over text that is not yet logged.
        if (m_crashManager)
            m_crashManager->endAfterLoggedError(text);
        endAfterFatalError(text);
    }
    if (m_crashManager)
        m_crashManager->reportFatalError(text);
    ::reportFatalError(text);
}

void DidedezEzavazApplication::fatalError(const std::exception& e)
{
    // Decides between the two endings: a problem with a scene file is explained in the user's
    // words, and anything else goes to the text overload as a program error.
    const std::optional<SceneFileProblem> problem = findSceneFileProblem(e);
    if (!problem)
        fatalError(std::string(e.what()));
    if (QThread::currentThread() == thread())
        SplashScreenManager::setVisible(false);
    else
        SplashScreenManager::dispose();
    settleLogOutput();
    logging::LogLine(logging::LineKind::Error, logging::Important, true) << problem->what();
    // The user's own file: which one, from which key, and no report to send.
    if (QThread::currentThread() == thread() && dialogsCanBeAnswered()) {
        QMessageBox box(QMessageBox::Critical, problem->title(), problem->userText(), QMessageBox::Ok);
        box.setInformativeText(
            QCoreApplication::translate("SceneFileProblem", "Der Viewer wird beendet. Einzelheiten stehen in %1.")
                .arg(QString::fromStdString(currentErrorLogPath())));
        runDialog(box);
    }
    endForUsersFile(problem->what());
}

void DidedezEzavazApplication::endForUsersFile(const std::string& text)
{
    // Nothing of the program failed: the crash handling goes (with the
    // files it prepared for a report) before the process ends.
    m_crashManager.reset();
    endAfterFatalError(text);
}

void DidedezEzavazApplication::slotConfigDownloaded(const QString& fileName)
{
    if (m_configSelection) {
        m_configSelection->hide();
        // One delivery per showing: a repeated signal finds no receiver until showNetworkStartPage
        // connects again.
        disconnect(m_configSelection, &NetworkStartPage::configDownloaded, this,
            &DidedezEzavazApplication::slotConfigDownloaded);
    }
    // Needed although openConfiguration has the same test: that one answers true, and setupFromINI
    // would then run a second time.
    if (m_openingConfiguration || m_configurationOpened)
        return;
    // The start page is hidden: a configuration that does not open or set
    // up would leave the program running without a window.
    if (!openConfiguration(fileName) || !setupFromINI(INIFile::instance())) {
        logging::error() << "the configuration '" << fileName.toStdString()
                         << "' from the start page could not be opened";
        // Only asks the event loop to end; control returns from here and the process ends once the
        // loop has unwound.
        QCoreApplication::exit(1);
    }
}

bool DidedezEzavazApplication::event(QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        // Only stored, nothing is opened here. loadConfiguration uses it when the command line
        // names no file, and a later event replaces an earlier path.
        m_fileOpenPath = static_cast<QFileOpenEvent*>(event)->file().toStdString();
        event->accept();
        return true;
    }
    return QApplication::event(event);
}

void setupPaths(INIFile& store, const ApplicationOptions& options, const std::string& programPath)
{
    // Overwrites any BASE_DIR from the application INI. For the program /opt/velmarok/bin/velmarok
    // it becomes /opt/velmarok/bin.
    if (!options.keepWorkingDirectory && store.getBoolOr(keys::binDirIsWorkingDir))
        store.setString(keys::baseDir.key(), absolutePath(fs::path(programPath).parent_path().string()));

    std::error_code ec;
    fs::path current = fs::current_path(ec);
    // The current folder may have been deleted or be unreadable; the folder noted at the start
    // then takes its place.
    setApplicationDirectory(ec ? initialWorkingDirectory() : current.string());

    // Read back from the store, so it is the program's folder when the step above replaced it and
    // the configured value otherwise.
    std::string base = store.getStringOr(keys::baseDir);
    FolderRegistry::setSearchFolder(
        std::string(), QDir::cleanPath(QString::fromStdString(absolutePath(base))).toStdString());

    std::string appData = getAppDataDirectory();
    // For a folder that already exists the call returns false without an error, so only ec is
    // tested. It is cleared on success, so an error left by current_path is not reported here. A
    // failure is logged and the set-up goes on.
    fs::create_directories(appData, ec);
    if (ec)
        logging::error() << "cannot create the per-user data folder '" << appData << "': " << ec.message();
    store.setString("APP_DATA_PATH", appData);
    store.setString("TEMP_APP_DATA_PATH", getHomeDataDirectory());
    FolderRegistry::setupFromIni();
    // The program's own sky, compass and logo, after the scene's folders.
    plainscene::addProgramImages(programPath);
}

QUrl networkStartPageUrl(const INIFile& store, QLocale::Language language)
{
    QUrl address(QString::fromStdString(configSelectionUrl.get(store)));
    if (language != QLocale::German) {
        // Starts from the items already in the address, so setQuery keeps them: for English,
        // index.php?id=1235 becomes index.php?id=1235&L=1.
        QUrlQuery query(address);
        query.addQueryItem(QStringLiteral("L"), QStringLiteral("1"));
        address.setQuery(query);
    }
    return address;
}

QUrl configurationUpdateUrl(const INIFile& store)
{
    QUrl address(QString::fromStdString(remoteConfigUpdateRequest.get(store)));
    // Items already in the configured address are kept and the four below are appended.
    QUrlQuery query(address);
    query.addQueryItem(QStringLiteral("collection"), QString::fromStdString(serverCollectionId.get(store)));
    query.addQueryItem(QStringLiteral("viewer"), QString::fromStdString(getFileVersion()));
    query.addQueryItem(QStringLiteral("os"), QString::fromStdString(getPlatformName()));
    query.addQueryItem(QStringLiteral("osversion"), QString::fromStdString(getOSVersionName()));
    address.setQuery(query);
    return address;
}

void installWindowStyle()
{
    QStyle* style = QStyleFactory::create(QStringLiteral("QtDotNetStyle"));
    // The factory returns null for a style it does not know. If Fusion is missing too, the
    // toolkit's own choice stays; otherwise setStyle takes ownership of the object.
    if (!style)
        style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (style)
        QApplication::setStyle(style);
}
