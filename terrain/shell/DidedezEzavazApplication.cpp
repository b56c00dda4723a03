#include "terrain/shell/DidedezEzavazApplication.h"

#include "terrain/shell/ApplicationLock.h"
#include "terrain/shell/DidedezEzavazCrashManager.h"
#include "engine/TerrainException.h"

#include "config/ApplicationIni.h"
#include "config/INIFile.h"
#include "config/INIFileWin32.h"
#include "config/IniCipherTable.h"
#include "config/IniConfigLookup.h"
#include "config/LanguageManager.h"
#include "config/PropertySetReader.h"
#include "config/TranslatorInstaller.h"
#include "engine/GLContextAdapterQT.h"
#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "foundation/ThreadSafeMessages.h"

#include <QDir>
#include <QFileOpenEvent>
#include <QImageReader>
#include <QStyle>
#include <QStyleFactory>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

DidedezEzavazApplication::DidedezEzavazApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
#ifdef VELMAROK_VERSION_TEXT
    setApplicationVersion(QStringLiteral(VELMAROK_VERSION_TEXT));
#endif
    m_options = parseCommandLine(argc, argv);
    logging::setLevels(static_cast<unsigned>(m_options.debugLevel < 0 ? 0 : m_options.debugLevel));
}

DidedezEzavazApplication::~DidedezEzavazApplication() = default;

DidedezEzavazApplication* DidedezEzavazApplication::instance()
{
    return qobject_cast<DidedezEzavazApplication*>(QCoreApplication::instance());
}

void DidedezEzavazApplication::setupOnce()
{
    if (m_setupDone)
        return;
    INIFile::setInstance(std::make_unique<INIFileWin32>());
    installIniConfigLookup();
    loadApplicationIni();
    setupPaths(INIFile::instance());
    installWindowStyle();
    installIniCiphers();
    initPlatform();

    // The toolkit loads its image-format plug-ins itself; say which of the
    // formats the configurations use are missing.
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const char* format : { "gif", "svg", "ico" }) {
        if (!formats.contains(QByteArray(format)))
            logging::warning(1) << "image format '" << format << "' is not available";
    }

    props::registerPropertySetFileHandlers();
    mesh::registerComplexMeshPlugins();

    m_translator = std::make_unique<TranslatorInstaller>(this);
    LanguageManagement::LanguageManager::instance().setup(*m_translator);
    LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::DEFAULT);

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
    logging::error() << "no scene configuration can be opened";
    return false;
}

void DidedezEzavazApplication::releaseInitializationLock()
{
    m_initializationLock.reset();
}

bool DidedezEzavazApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const TerrainException& e) {
        fatalError(e.displayText());
    } catch (const std::exception& e) {
        fatalError(e.what());
    } catch (...) {
        fatalError("An unknown exception is caught");
    }
}

void DidedezEzavazApplication::fatalError(const std::string& text)
{
    if (m_crashManager)
        m_crashManager->reportFatalError(text);
    ::reportFatalError(text);
}

void DidedezEzavazApplication::slotConfigDownloaded(const QString& fileName)
{
    logging::warning(1) << "cannot open the downloaded configuration '" << fileName.toStdString() << "'";
}

void DidedezEzavazApplication::slotEngineWidgetClosed() { }

bool DidedezEzavazApplication::event(QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        m_fileOpenPath = static_cast<QFileOpenEvent*>(event)->file().toStdString();
        event->accept();
        return true;
    }
    return QApplication::event(event);
}

void setupPaths(INIFile& store, const ApplicationOptions& options, const std::string& programPath)
{
    if (!options.keepWorkingDirectory && store.getBoolOr("BIN_DIR_IS_WORKING_DIR", true))
        store.setString("BASE_DIR", absolutePath(fs::path(programPath).parent_path().string()));

    std::error_code ec;
    fs::path current = fs::current_path(ec);
    setApplicationDirectory(ec ? initialWorkingDirectory() : current.string());

    std::string base = store.hasKey("BASE_DIR") ? store.getString("BASE_DIR") : std::string(".");
    FolderRegistry::setSearchFolder(
        std::string(), QDir::cleanPath(QString::fromStdString(absolutePath(base))).toStdString());

    std::string appData = getAppDataDirectory();
    fs::create_directories(appData, ec);
    if (ec)
        logging::error() << "cannot create the per-user data folder '" << appData << "': " << ec.message();
    store.setString("APP_DATA_PATH", appData);
    store.setString("TEMP_APP_DATA_PATH", getHomeDataDirectory());
    FolderRegistry::setupFromIni();
}

void installWindowStyle()
{
    QStyle* style = QStyleFactory::create(QStringLiteral("QtDotNetStyle"));
    if (!style)
        style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (style)
        QApplication::setStyle(style);
}

namespace mesh {
void registerComplexMeshPlugins() { }
} // namespace mesh
