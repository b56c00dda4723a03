#pragma once
// The real scene configuration, fetched from the server at start-up when the
// opened configuration names a request (REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST).
// The request URL carries the collection (REMOTE_CONFIG_FILE_COLLECTION, else
// NETWORK/SERVER_COLLECTION_ID) and the client's version, language and
// operating system; the answer is written to COLLECTION.tq3d in the
// per-user "maps/" folder and loaded, as an enciphered configuration, into
// a fresh INI store that replaces the process-wide one only when it loaded.
//
// fetchRemoteScene tries the ways of the per-user settings (configured or
// saved proxy, direct, the browsers' and the environment's proxies) with
// run, each on its row of the connection dialog; the way that worked is
// saved as the user's proxy setting. A connect that fails is told apart by
// one ping of the proxy or server: answered, the connection was refused;
// silent, the host is not there. When no way works the dialog comes up
// modally; it calls run for a retry or a new proxy.
//
// The transfer is libcurl's, blocking, with a connect and a stall time-out
// (REMOTE_CONFIG_FILE_CONNECT_TIMEOUT, REMOTE_CONFIG_FILE_STALL_TIMEOUT,
// seconds) and a size limit; proxy credentials are not used. A collection
// name with a path separator or ".." is refused: nothing is requested.
//
// GUI thread only; the shell makes it through
// shellHooks().createRemoteInitializer.

#include "net/ConnectionInitializer.h"

#include <functional>
#include <memory>
#include <string>

class ConnectDialog;
class INIFile;
class QString;
namespace sys {
class PingCheck;
}

class INIFileRemoteInitializer : public ConnectionInitializer {
public:
    // Registers itself with the dialog (not owned); builds the request URL
    // and the scene file's path when the configuration names a request.
    explicit INIFileRemoteInitializer(ConnectDialog* dialog);
    ~INIFileRemoteInitializer() override;
    INIFileRemoteInitializer(const INIFileRemoteInitializer&) = delete;
    INIFileRemoteInitializer& operator=(const INIFileRemoteInitializer&) = delete;

    // The shell's default: an initializer with its own connection dialog,
    // whose error report carries the failure message.
    static std::unique_ptr<INIFileRemoteInitializer> create(const QString& failureMessage);

    // The whole fetch: true when the INI store now holds the downloaded
    // configuration (or an attempt from the dialog succeeded).
    virtual bool fetchRemoteScene();
    // One attempt through one way (at most two downloads).
    bool run(const ProxySetting& way) override;

    // Empty when the configuration names no request (or a bad collection).
    const std::string& requestUrl() const { return m_requestUrl; }
    const std::string& sceneFile() const { return m_sceneFile; }

    // The ping of a failed connect (default: the system's ping check).
    using PingFactory = std::function<std::unique_ptr<sys::PingCheck>(const std::string& host, unsigned port)>;
    void setPingFactory(PingFactory factory) { m_pingFactory = std::move(factory); }

    // The download's answers as the transfer reports them (libcurl codes).
    static constexpr int kCouldNotConnect = 7;

protected:
    // For stand-ins that fetch in their own way: no dialog, no request.
    INIFileRemoteInitializer();

private:
    // Downloads the request beside the scene file; libcurl's result code
    // (an answer other than 2xx is an error).
    int download(const ProxySetting& way);
    // Loads the downloaded file into received; one that loads takes the
    // scene file's place, one that does not is removed.
    bool acceptReceivedScene(INIFile& received);
    // Whether the host answers one ping.
    bool hostAnswers(const std::string& host, unsigned port);

    ConnectDialog* m_dialog = nullptr;
    std::unique_ptr<ConnectDialog> m_ownDialog;
    std::string m_requestUrl;
    std::string m_sceneFile;
    PingFactory m_pingFactory;
};
