/*
 * Turns the scene's network settings into connection data and tries one way after another until
 * the map server connects. setupConnectionData fills the shared data objects first. Each call of
 * run then writes its way's proxy into those same objects and hands them to the managers, so run
 * does nothing before the data exist. The dialog knows this object through the constructor's
 * registration and can start further attempts on the same data. A failed attempt is reported as
 * false, whether a manager refused or a ConnectionError was thrown.
 */
#include "terrain/network/MapServerConnectionInitializer.h"

#include "terrain/network/ConnectDialog.h"
#include "terrain/network/ConnectionQtAdaptor.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/ui/SplashScreenManager.h"

#include "config/INIFile.h"
#include "config/NetworkSettings.h"
#include "config/ProxySetting.h"
#include "config/UserSettingsStore.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/NetworkCollectionManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>

namespace {

// The parameters of one connection, read with the keys of the main or of
// the overview connection.
struct ConnectionKeys {
    // These are references, so the keys must outlive the struct. It is filled by position: two
    // keys of the same type swapped in the initializer list still compile but configure the wrong
    // value.
    const ini_parameters::IniParameter<std::string>& serverName;
    const ini_parameters::IniParameter<int>& serverPort;
    const ini_parameters::IniParameter<bool>& http;
    const ini_parameters::IniParameter<bool>& stateless;
    const ini_parameters::IniParameter<std::string>& collection;
    const ini_parameters::IniParameter<std::string>& language;
    const ini_parameters::IniParameter<std::string>& diskCache;
    const ini_parameters::IniParameter<std::string>& persistents;
    // A plain name instead of a key object, because the box file is looked up directly in the INI
    // store with an empty default.
    const char* boundingBoxName;
};

// Makes a new object on each call and leaves the proxy fields alone; setProxy fills them for each
// attempt.
std::shared_ptr<voskletNet::ClientConnectionData> readConnectionData(const ConnectionKeys& keys)
{
    auto data = std::make_shared<voskletNet::ClientConnectionData>();
    data->setServerName(keys.serverName.get());
    data->setServerPort(keys.serverPort.get());
    data->setHttp(keys.http.get());
    data->setStateless(keys.stateless.get());
    data->setCollection(keys.collection.get());
    data->setLanguage(keys.language.get());
    // Relative folders lie below the base folder; absolute ones stand.
    data->setDiskCachePath(getBaseRelativePath(keys.diskCache.get()));
    data->setPersistentsPath(getBaseRelativePath(keys.persistents.get()));
    // The box file is a local file as well (usually among the persistent
    // files); empty when the scene names none.
    const std::string boxes = INIFile::instance().getStringOr(keys.boundingBoxName, std::string());
    // An empty name is kept as it is, because resolving it against the base folder could turn "no
    // box file" into a path.
    data->datasetBoundingBoxName = boxes.empty() ? boxes : getBaseRelativePath(boxes);
    return data;
}

// Overwrites all three proxy fields each time, since the attempts share one data object. After a
// proxy "p", port 8080, user "u" and password "w" (credentials "u:w"), a direct way leaves an
// empty host, port 0 and empty credentials, so nothing of the earlier attempt remains.
void setProxy(voskletNet::ClientConnectionData* data, const ProxySetting& way)
{
    // The overview's data are null while the overview is inactive.
    if (!data)
        return;
    data->proxyHost = way.useProxy ? way.host : std::string();
    data->proxyPort = way.useProxy ? int(way.port) : 0;
    data->proxyCredentials
        = way.useProxy && way.useAuthentication ? way.userName + ":" + way.password : std::string();
}

} // namespace

MapServerConnectionInitializer::MapServerConnectionInitializer(ConnectDialog* dialog,
    voskletNet::NetworkCollectionManager* mainManager, voskletNet::NetworkCollectionManager* overviewManager)
    : m_dialog(dialog)
    , m_mainManager(mainManager)
    , m_overviewManager(overviewManager)
{
    if (m_dialog)
        m_dialog->setInitializer(this);
}

MapServerConnectionInitializer::~MapServerConnectionInitializer()
{
    // Unregisters only while the dialog still points here, so another initializer registered since
    // then stays in place. The dialog must still exist at this point.
    if (m_dialog && m_dialog->initializer() == this)
        m_dialog->setInitializer(nullptr);
}

std::shared_ptr<voskletNet::ClientConnectionData> MapServerConnectionInitializer::mainConnectionData()
{
    return readConnectionData({ networkServerNameKey, networkServerPortKey, networkHttpProtocolKey,
        networkStatelessProtocolKey, networkServerCollectionIdKey, networkLanguageIdKey, networkDiskCachePathKey,
        networkDatasetPersistentsKey, "DATASET_BBNAME" });
}

std::shared_ptr<voskletNet::ClientConnectionData> MapServerConnectionInitializer::overviewConnectionData()
{
    return readConnectionData({ networkOverviewServerNameKey, networkOverviewServerPortKey,
        networkOverviewHttpProtocolKey, networkOverviewStatelessProtocolKey, networkOverviewCollectionIdKey,
        networkOverviewLanguageIdKey, networkOverviewDiskCachePathKey, networkOverviewDatasetPersistentsKey,
        kNetworkOverviewDatasetBbNameKey });
}

bool MapServerConnectionInitializer::setupConnectionData()
{
    m_mainData = mainConnectionData();
    // Drops the data of an earlier call, so an overview switched off since then is not connected.
    m_overviewData.reset();
    if (networkOverviewActiveKey.get())
        m_overviewData = overviewConnectionData();

    pushSplashMessage();
    showSplashMessage(QCoreApplication::translate("MapServerConnectionInitializer",
                          "Verbindung zum Server herstellen, Initialisierung...\nBitte haben Sie etwas Geduld"),
        Qt::AlignHCenter | Qt::AlignVCenter, Qt::black);

    const std::vector<ProxySetting> ways = UserSettingsStore::instance().proxyCandidates();

    logging::warning(logging::Important) << "Connecting to server: " << m_mainData->serverName() << ":" << m_mainData->serverPort();
    logging::warning(logging::Important) << "Collection: " << m_mainData->collection();
    logging::warning(logging::Important) << "Using http-Protocol: " << (m_mainData->http() ? 1 : 0);
    logging::warning(logging::Important) << "Using stateless-Protocol: " << (m_mainData->stateless() ? 1 : 0);

    // The first way that connects ends the search; later candidates are not tried.
    for (const ProxySetting& way : ways)
        if (run(way))
            return true;

    // Nothing worked: the user decides in the connection dialog, while
    // closing it does not end the program by itself.
    SplashScreenManager::setVisible(false);
    // The dialog may be the last open window, and closing it would otherwise make Qt quit the
    // application.
    QApplication::setQuitOnLastWindowClosed(false);
    // Without a dialog nobody can choose another way, which counts as giving up.
    const bool accepted = m_dialog && runDialog(*m_dialog) == QDialog::Accepted;
    if (accepted) {
        SplashScreenManager::setVisible(true);
        QApplication::setQuitOnLastWindowClosed(true);
        return true;
    }
    QCoreApplication::exit(1);
    return false;
}

bool MapServerConnectionInitializer::run(const ProxySetting& way)
{
    if (!m_mainData)
        return false;
    if (way.useProxy)
        logging::warning(logging::Important) << "Connecting to server using " << way.host << " and port: " << way.port;
    else
        logging::warning(logging::Important) << "Connecting without proxy";
    setProxy(m_mainData.get(), way);
    setProxy(m_overviewData.get(), way);

    if (m_dialog)
        m_dialog->addAttempt(way, QString());
    try {
        // A missing manager gives false here, without an exception and so without an error report
        // to the dialog.
        const bool connected
            = m_mainManager && m_mainManager->createConnection(m_mainData, ConnectionQtAdaptor::instance(0));
        // Reached even when the main connection returned false. An active overview that has no
        // manager or is refused fails the whole attempt, whatever the main connection gave.
        if (m_overviewData
            && !(m_overviewManager && m_overviewManager->setConnection(m_overviewData, ConnectionQtAdaptor::instance(1))))
            return false;
        // Two connections load the scene: each fills half of the progress
        // bar; one alone fills all of it.
        if (m_overviewData) {
            ConnectionQtAdaptor::instance(0)->setProgressShare(0.5f, 0.0f);
            ConnectionQtAdaptor::instance(1)->setProgressShare(0.5f, 0.5f);
        } else {
            // Set explicitly, as connectToMapServer sets the shares beforehand only for an active
            // overview.
            ConnectionQtAdaptor::instance(0)->setProgressShare(1.0f, 0.0f);
        }
        return connected;
    } catch (const voskletNet::ConnectionError& error) {
        // Only ConnectionError is turned into a failed attempt; other exceptions leave run and end
        // the caller's loop.
        ConnectDialog::reportAttemptError(m_dialog, error);
        return false;
    }
}
