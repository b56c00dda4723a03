#include "terrain/network/INIFileRemoteInitializer.h"

#include "terrain/network/ConnectDialog.h"
#include "terrain/network/PingCheck.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/ui/SplashScreenManager.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/NetworkSettings.h"
#include "config/ProxySetting.h"
#include "config/UserSettingsStore.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "net/AddressText.h"
#include "net/ConnectionError.h"
#include "terrain/network/RemoteConfigKeys.h"
#include "terrain/widget/WidgetKeys.h"

#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <QUrl>
#include <QUrlQuery>

#include <curl/curl.h>

#include <filesystem>
#include <fstream>

namespace {

using ini_parameters::IniParameter;

const IniParameter<std::string> remoteCollectionKey("REMOTE_CONFIG_FILE_COLLECTION", "");
const IniParameter<int> remoteConnectTimeoutKey("REMOTE_CONFIG_FILE_CONNECT_TIMEOUT", 15);
const IniParameter<int> remoteStallTimeoutKey("REMOTE_CONFIG_FILE_STALL_TIMEOUT", 30);

// A scene configuration is small; an answer beyond this is no configuration.
constexpr std::size_t kMaxSceneBytes = 16u << 20;

// Where a transfer writes, with the bytes it took so far.
struct SceneSink {
    std::ofstream file;
    std::size_t written = 0;
};

std::size_t writeSceneBlock(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* sink = static_cast<SceneSink*>(target);
    const std::size_t bytes = size * count;
    if (sink->written + bytes > kMaxSceneBytes)
        return 0; // ends the transfer with a write error
    sink->file.write(data, std::streamsize(bytes));
    if (!sink->file)
        return 0;
    sink->written += bytes;
    return bytes;
}

long remoteSeconds(const IniParameter<int>& key, long fallback)
{
    try {
        const int value = key.get();
        return value > 0 ? value : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

// A collection names a file in the maps folder: no folder of its own, no
// way out of it.
bool usableCollection(const std::string& collection)
{
    return !collection.empty() && collection.find_first_of("/\\") == std::string::npos
        && collection.find("..") == std::string::npos && collection.find('\0') == std::string::npos;
}

std::string remoteRequestHost(const std::string& request)
{
    return QUrl::fromEncoded(QByteArray::fromStdString(request)).host().toStdString();
}

unsigned remoteRequestPort(const std::string& request)
{
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(request));
    return unsigned(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

// A scene from a server never names a program that this computer starts:
// such keys keep the value of the configuration loaded before (or stay
// unset, which gives their default).
void keepLocalProgramKeys(const INIFile& local, INIFile& received)
{
    for (const std::string& key : { keys::videoRenderingBinary.name() }) {
        if (received.hasKey(key))
            logging::warning(logging::Important) << "the received configuration may not set " << key << "; the local value stays";
        received.erase(key);
        // Expanded here: the received scene's variables do not reach it.
        if (local.hasKey(key))
            received.setString(key, local.getString(key));
    }
}

} // namespace

INIFileRemoteInitializer::INIFileRemoteInitializer() = default;

INIFileRemoteInitializer::INIFileRemoteInitializer(ConnectDialog* dialog)
    : m_dialog(dialog)
{
    if (m_dialog)
        m_dialog->setInitializer(this);
    const INIFile& store = INIFile::instance();
    if (!store.hasKey(keys::remoteConfigDownloadRequest.key()))
        return;
    const std::string collection
        = store.hasKey(remoteCollectionKey.key()) ? remoteCollectionKey.get() : networkServerCollectionIdKey.get();
    if (!usableCollection(collection)) {
        logging::error() << "the remote configuration's collection '" << collection
                         << "' is no file name (empty, a path separator or \"..\"): nothing is requested";
        return;
    }
    QUrl url(QString::fromStdString(keys::remoteConfigDownloadRequest.get()));
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("collection"), QString::fromStdString(collection));
    query.addQueryItem(QStringLiteral("clientVersion"), QString::fromStdString(getFileVersion()));
    query.addQueryItem(QStringLiteral("clientLanguage"), QLocale::languageToString(QLocale::system().language()));
    query.addQueryItem(QStringLiteral("clientOSType"), QString::fromStdString(getPlatformName()));
    query.addQueryItem(QStringLiteral("clientOSVersion"), QString::fromStdString(getOSVersionName()));
    url.setQuery(query);
    m_requestUrl = url.toEncoded().toStdString();
    logging::warning(logging::Essential) << "Requesting remote tq3d by querying: " << voskletNet::withoutUserInfo(m_requestUrl);

    const std::string folder = getAppDataDirectory() + "/maps/";
    logging::warning(logging::Essential) << "Creating folder for storing downloaded tq3d: " << folder;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    logging::warning(logging::Essential) << "Folder creating state: " << (std::filesystem::is_directory(folder, error) ? 1 : 0);
    m_sceneFile = folder + collection + ".tq3d";
}

INIFileRemoteInitializer::~INIFileRemoteInitializer()
{
    if (m_dialog && m_dialog->initializer() == this)
        m_dialog->setInitializer(nullptr);
}

std::unique_ptr<INIFileRemoteInitializer> INIFileRemoteInitializer::create(const QString& failureMessage)
{
    auto dialog = std::make_unique<ConnectDialog>(nullptr, failureMessage);
    std::unique_ptr<INIFileRemoteInitializer> initializer(new INIFileRemoteInitializer(dialog.get()));
    initializer->m_ownDialog = std::move(dialog);
    return initializer;
}

bool INIFileRemoteInitializer::fetchRemoteScene()
{
    if (m_requestUrl.empty()) {
        logging::error() << "there is no request for the remote configuration";
        return false;
    }
    const std::vector<ProxySetting> ways = UserSettingsStore::instance().proxyCandidates();
    logging::warning(logging::Important) << "Try to receive remote tq3d by querying: " << voskletNet::withoutUserInfo(m_requestUrl);
    static const CURLcode started = curl_global_init(CURL_GLOBAL_ALL);
    if (started != CURLE_OK) {
        logging::error() << "libcurl cannot start: " << curl_easy_strerror(started);
        return false;
    }
    for (const ProxySetting& way : ways)
        if (run(way))
            return true;
    if (!m_dialog)
        return false;
    // Nothing worked: the user decides in the connection dialog, while
    // closing it does not end the program by itself.
    SplashScreenManager::setVisible(false);
    const bool quitOnClose = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    const bool accepted = runDialog(*m_dialog) == QDialog::Accepted;
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
    if (accepted)
        SplashScreenManager::setVisible(true);
    return accepted;
}

bool INIFileRemoteInitializer::run(const ProxySetting& way)
{
    if (m_requestUrl.empty())
        return false;
    // The row always names port 80, whatever port the request uses.
    const QString target = QString::fromStdString(remoteRequestHost(m_requestUrl)) + QStringLiteral(":80");
    if (m_dialog)
        m_dialog->addAttempt(way, target);
    if (way.useProxy)
        logging::warning(logging::Important) << "Connecting with proxy: " << way.host << ":" << way.port;
    else
        logging::warning(logging::Important) << "Connecting directly.";
    try {
        for (int pass = 0; pass < 2; ++pass) {
            if (m_dialog)
                m_dialog->setAttemptStatus(0);
            const int result = download(way);
            if (result == kCouldNotConnect) {
                if (way.useProxy) {
                    if (hostAnswers(way.host, way.port))
                        throw voskletNet::ConnectionError(
                            "Connect to proxy failed", voskletNet::ConnectionError::ProxyConnectionFailed);
                    throw voskletNet::ConnectionError(
                        "Proxy not available", voskletNet::ConnectionError::ProxyNotAvailable);
                }
                if (hostAnswers(remoteRequestHost(m_requestUrl), remoteRequestPort(m_requestUrl)))
                    throw voskletNet::ConnectionError(
                        "Connect to target server failed", voskletNet::ConnectionError::ServerNotReachable);
                throw voskletNet::ConnectionError(
                    "Server not available", voskletNet::ConnectionError::ServerNotAvailable);
            }
            if (result != 0)
                throw voskletNet::ConnectionError(
                    "Unspecified error occured", voskletNet::ConnectionError::RemoteConfigurationFailed);
            // Loaded into a store of its own: a file that does not load
            // leaves the configuration loaded before, and the last good
            // file in its place.
            INIFile received;
            if (acceptReceivedScene(received)) {
                keepLocalProgramKeys(INIFile::instance(), received);
                INIFile::instance() = received;
                if (m_dialog)
                    m_dialog->setAttemptStatus(2);
                UserSettingsStore::instance().setProxySetting(way);
                if (m_dialog)
                    m_dialog->setAttemptStatus(1);
                return true;
            }
            logging::warning(logging::Important) << "the received configuration '" << m_sceneFile << "' does not load";
            if (m_dialog) {
                if (way.useProxy)
                    m_dialog->setAttemptStatus(4, target);
                else
                    m_dialog->setAttemptStatus(3);
            }
        }
        return false;
    } catch (const voskletNet::ConnectionError& error) {
        ConnectDialog::reportAttemptError(m_dialog, error);
        return false;
    }
}

int INIFileRemoteInitializer::download(const ProxySetting& way)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return CURLE_FAILED_INIT;
    // Received beside the scene file and put in its place only when the
    // transfer succeeded: a failed or refused one leaves the file as it was.
    const std::string partial = m_sceneFile + ".part";
    SceneSink sink;
    sink.file.open(partial, std::ios::binary | std::ios::trunc);
    if (!sink.file) {
        logging::error() << "the received configuration cannot be written to '" << partial << "'";
        curl_easy_cleanup(curl);
        return CURLE_WRITE_ERROR;
    }
    curl_easy_setopt(curl, CURLOPT_URL, m_requestUrl.c_str());
    // Only web addresses: a configuration cannot make the program read
    // local files or talk other protocols.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // No transfer trace: it would write the request's credentials
    // (the Authorization header) on the error stream.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    // An error page (status 400 and above) is refused, never saved as the
    // configuration.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeSceneBlock);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxSceneBytes));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, remoteSeconds(remoteConnectTimeoutKey, 15));
    // A server that stops sending (under one byte a second for that long)
    // ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, remoteSeconds(remoteStallTimeoutKey, 30));
    if (way.useProxy) {
        curl_easy_setopt(curl, CURLOPT_PROXY, way.host.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(way.port));
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, 0L);
    }
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    sink.file.close();
    std::error_code error;
    if (result == CURLE_OK && sink.file) {
        // A redirect or any other answer but a success carries no scene
        // (a captive portal's page, an empty body): the file stays as it was.
        if (status >= 200 && status < 300)
            return int(result);
        logging::warning(logging::Important) << "the server answered the configuration request with status " << status
                            << ": the saved configuration stays";
        std::filesystem::remove(partial, error);
        return int(CURLE_HTTP_RETURNED_ERROR);
    }
    std::filesystem::remove(partial, error);
    return result == CURLE_OK ? int(CURLE_WRITE_ERROR) : int(result);
}

bool INIFileRemoteInitializer::acceptReceivedScene(INIFile& received)
{
    const std::string partial = m_sceneFile + ".part";
    std::error_code error;
    // Only a received file that reads as a scene takes the last good one's
    // place.
    if (!received.load(partial, true)) {
        std::filesystem::remove(partial, error);
        return false;
    }
    std::filesystem::rename(partial, m_sceneFile, error);
    if (error) {
        logging::error() << "the received configuration cannot be written to '" << m_sceneFile
                         << "': " << error.message();
        std::filesystem::remove(partial, error);
    }
    return true;
}

bool INIFileRemoteInitializer::hostAnswers(const std::string& host, unsigned port)
{
    std::unique_ptr<sys::PingCheck> ping;
    if (m_pingFactory) {
        ping = m_pingFactory(host, port);
    } else {
        auto system = std::make_unique<sys::PingCheckLinux>();
        system->setProbePort(port);
        ping = std::move(system);
    }
    if (!ping)
        return false;
    ping->setHost(host);
    ping->run();
    const sys::CheckResult& result = ping->result();
    return result.replied && !result.otherAddress;
}
