#pragma once
// Opens one collection of the map server: creates the client protocol for
// a connection, attaches the connection's listener (which gives the
// protocol its disk cache), connects, and on open fetches in a fixed order
// what the network datasets need before the first cell is asked for: the
// shape table of contents, the persistent files, the channel tables and the
// version check; then it makes the network terrain dataset and, when the
// server offers "lod_meshes", the network LOD-mesh dataset.
//
//   NetworkCollectionManager manager;
//   manager.init(30, 30, 300);
//   manager.createConnection(data, listener);   // or setConnection: open connects
//   manager.registerNoteHandler();               // main collection only
//   manager.open();                              // throws on failure
//   manager.protocol()->startDispatching();
//   std::unique_ptr<NetworkTerrainDataset> terrain = manager.takeTerrainDataset();
//
// The listener hears the opening steps in the order 0, 2, 1, 3.
//
// Threads: every operation runs on the thread that opens the collection
// (the loader thread at start-up); the blocking requests wait for answers
// that the protocol's threads deliver.

#include <memory>

namespace voskletNet {

class ClientConnectionData;
class ConnectionListener;
class NetworkLODMeshDataset;
class NetworkTerrainDataset;
class VoskletClientProtocol;

class NetworkCollectionManager {
public:
    NetworkCollectionManager();
    // Deletes datasets still held, then drops the protocol reference.
    virtual ~NetworkCollectionManager();
    NetworkCollectionManager(const NetworkCollectionManager&) = delete;
    NetworkCollectionManager& operator=(const NetworkCollectionManager&) = delete;

    // The three time-outs in seconds (-1 until set).
    void init(float defaultTimeout, float resourceListTimeout, float resourceTimeout);
    float defaultTimeout() const { return m_defaultTimeout; }
    float resourceListTimeout() const { return m_resourceListTimeout; }
    float resourceTimeout() const { return m_resourceTimeout; }
    bool initialised() const { return m_defaultTimeout >= 0.0f; }

    // Keeps the connection for open to create. The manager shares the
    // connection data (the protocol reads it for its whole life); the
    // listener stays the caller's and must outlive the protocol.
    bool setConnection(std::shared_ptr<ClientConnectionData> data, ConnectionListener* listener);
    // Creates the protocol with the default time-out, attaches the listener
    // and connects. False when connect says no (no protocol is kept); a
    // ConnectionError of connect passes on.
    bool createConnection(std::shared_ptr<ClientConnectionData> data, ConnectionListener* listener);
    // The note handler (notes go to the listener) and the process-wide
    // shape handler are registered with the protocol, which owns them from
    // then on. Nothing without a protocol.
    void registerNoteHandler();
    // True; failures are thrown: ConnectionError 1 without a protocol
    // ("no connection to the server") or when the essential data did not
    // arrive ("Fehler beim herunterladen essenzieller Daten"), 0 when the
    // version check fails, std::runtime_error "error opening terrain
    // dataset". The datasets of a failed open stay until closeDatasets.
    bool open();
    // 1 deletes the terrain dataset, 2 the LOD-mesh dataset, 3 both.
    void closeDatasets(int flags);

    const std::shared_ptr<VoskletClientProtocol>& protocol() const { return m_protocol; }
    // A protocol exists or a connection waits for open.
    bool hasConnection() const { return m_protocol || m_pendingData; }
    ConnectionListener* listener() const { return m_listener; }
    NetworkTerrainDataset* terrainDataset() const { return m_terrainDataset.get(); }
    NetworkLODMeshDataset* lodMeshDataset() const { return m_lodMeshDataset.get(); }
    // Hands the datasets to their new owner (the terrain stage).
    std::unique_ptr<NetworkTerrainDataset> takeTerrainDataset();
    std::unique_ptr<NetworkLODMeshDataset> takeLODMeshDataset();

private:
    std::shared_ptr<VoskletClientProtocol> m_protocol;
    std::unique_ptr<NetworkTerrainDataset> m_terrainDataset;
    std::unique_ptr<NetworkLODMeshDataset> m_lodMeshDataset;
    ConnectionListener* m_listener = nullptr;
    float m_defaultTimeout = -1.0f;
    float m_resourceListTimeout = -1.0f;
    float m_resourceTimeout = -1.0f;
    std::shared_ptr<ClientConnectionData> m_pendingData;
    ConnectionListener* m_pendingListener = nullptr;
    // The connection data of the protocol, kept as long as it.
    std::shared_ptr<ClientConnectionData> m_data;
};

} // namespace voskletNet
