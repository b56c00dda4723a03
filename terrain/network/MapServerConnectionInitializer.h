#pragma once
// Opens the connection to the map server at start-up. setupConnectionData
// reads the connection parameters from the NETWORK section of the scene
// (and the overview map's, when NETWORK/OVERVIEW_ACTIVE is set), then tries
// the ways of reaching the server in the order the per-user settings give
// them (the configured or saved proxy, the direct connection, the proxies
// of the browsers and the environment) until one connects. When none does,
// the connection dialog comes up modally: the user retries a way or enters
// a new proxy (the dialog calls run), or gives up, which asks the event loop
// to end with exit code 1.
//
//   ConnectDialog dialog(nullptr, text);
//   MapServerConnectionInitializer initializer(&dialog, &main, &overview);
//   if (!initializer.setupConnectionData())
//       return false;                       // the program ends
//
// The main connection is made at once (its manager's createConnection with
// the main connection's listener adaptor); the overview's data are handed
// to its manager, which connects when the overview collection is opened.
// The connection data live on with the managers (shared).
//
// GUI thread only; the initializer lives on the stack of the engine
// widget's connect operation.

#include "net/ConnectionInitializer.h"

#include <memory>

class ConnectDialog;
namespace voskletNet {
class ClientConnectionData;
class NetworkCollectionManager;
} // namespace voskletNet

class MapServerConnectionInitializer : public ConnectionInitializer {
public:
    // Registers itself with the dialog as its initializer. Nothing is owned.
    MapServerConnectionInitializer(ConnectDialog* dialog, voskletNet::NetworkCollectionManager* mainManager,
        voskletNet::NetworkCollectionManager* overviewManager);
    ~MapServerConnectionInitializer() override;

    // Builds the connection data and tries the ways; true once a way
    // connected (directly or from the dialog), false when the user gave up.
    bool setupConnectionData();
    // One attempt through one way.
    bool run(const ProxySetting& way) override;

    const std::shared_ptr<voskletNet::ClientConnectionData>& mainData() const { return m_mainData; }
    // Null unless NETWORK/OVERVIEW_ACTIVE is set.
    const std::shared_ptr<voskletNet::ClientConnectionData>& overviewData() const { return m_overviewData; }

    // The connection data of the main connection and of the overview
    // connection as the scene configures them (proxy not set).
    static std::shared_ptr<voskletNet::ClientConnectionData> mainConnectionData();
    static std::shared_ptr<voskletNet::ClientConnectionData> overviewConnectionData();

private:
    ConnectDialog* m_dialog;
    voskletNet::NetworkCollectionManager* m_mainManager;
    voskletNet::NetworkCollectionManager* m_overviewManager;
    std::shared_ptr<voskletNet::ClientConnectionData> m_mainData;
    std::shared_ptr<voskletNet::ClientConnectionData> m_overviewData;
};
