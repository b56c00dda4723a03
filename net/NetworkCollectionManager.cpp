/*
 * Brings up one server collection in two stages: a connected protocol comes first, then open runs
 * a chain of blocking downloads on it and builds the datasets from the results. The protocol is
 * shared, and init gives each dataset its own reference, so a dataset that was taken can outlive
 * this manager. Connection data is either connected at once or parked as pending until open
 * connects it. A failed step leaves open by exception, with what was built so far still in the
 * members.
 */
#include "net/NetworkCollectionManager.h"

#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/ConnectionListener.h"
#include "net/NetworkLODMeshDataset.h"
#include "net/NetworkTerrainDataset.h"
#include "net/NoteFromServerHandler.h"
#include "net/ShapeTocHandler.h"
#include "net/VoskletClientProtocol.h"

#include "foundation/Log.h"

#include <stdexcept>

namespace voskletNet {

NetworkCollectionManager::NetworkCollectionManager() = default;

NetworkCollectionManager::~NetworkCollectionManager()
{
    closeDatasets(3);
    m_protocol.reset();
}

// Has to run before a protocol is created, because the default time-out is passed to its
// constructor. The other two are read when open orders the persistent data.
void NetworkCollectionManager::init(float defaultTimeout, float resourceListTimeout, float resourceTimeout)
{
    m_defaultTimeout = defaultTimeout;
    m_resourceListTimeout = resourceListTimeout;
    m_resourceTimeout = resourceTimeout;
}

bool NetworkCollectionManager::setConnection(std::shared_ptr<ClientConnectionData> data, ConnectionListener* listener)
{
    m_pendingData = std::move(data);
    m_pendingListener = listener;
    return true;
}

bool NetworkCollectionManager::createConnection(
    std::shared_ptr<ClientConnectionData> data, ConnectionListener* listener)
{
    // The pending pair is cleared before the attempt, so a later open does not repeat one that
    // failed.
    m_pendingData.reset();
    m_pendingListener = nullptr;
    if (!data)
        return false;
    // The protocol reads its connection data until its last reference goes
    // (a dataset may hold one longer than this manager): the deleter keeps
    // the data alive until then.
    std::shared_ptr<VoskletClientProtocol> protocol(new VoskletClientProtocol(*data, m_defaultTimeout),
        [data](VoskletClientProtocol* p) { delete p; });
    // The listener is in place before connect, so it is already attached for whatever happens
    // while connecting.
    if (listener) {
        protocol->setConnectionListener(listener);
        listener->attach(protocol.get());
    }
    if (!protocol->connect())
        return false;
    m_protocol = std::move(protocol);
    m_listener = listener;
    return true;
}

void NetworkCollectionManager::registerNoteHandler()
{
    // A connection only parked by setConnection does not count yet: m_protocol stays null until
    // open creates it, and nothing would be registered.
    if (!m_protocol)
        return;
    auto notes = std::make_shared<NoteFromServerHandler>();
    // The callback holds the bare listener pointer, so the listener must live as long as notes can
    // arrive.
    if (ConnectionListener* listener = m_listener)
        setNoteCallback([listener](const NoteFromServer& note) { listener->noteFromServer(note); });
    m_protocol->registerResourceHandler(notes);
    m_protocol->registerResourceHandler(ShapeTocHandler::sharedInstance());
    ShapeTocHandler::instance()->setConnection(m_protocol.get());
}

bool NetworkCollectionManager::open()
{
    if (m_pendingData) {
        std::shared_ptr<ClientConnectionData> data = m_pendingData;
        createConnection(data, m_pendingListener);
    }
    // The result of createConnection is not looked at above; a protocol that is missing or not
    // connected shows up here.
    if (!m_protocol || !m_protocol->isConnected())
        throw ConnectionError("no connection to the server", ConnectionError::ServerNotReachable, false);
    ConnectionListener* listener = m_listener;
    if (listener)
        listener->loadingStarted(0);

    ShapeTocHandler::instance()->downloadTocFile();
    if (listener) {
        listener->tocLoaded();
        listener->loadingStarted(2);
    }
    // The terrain's box file is one of the persistent files, so they must have arrived before the
    // dataset's init reads it.
    if (!m_protocol->orderPersistentData(m_resourceListTimeout, m_resourceTimeout))
        throw ConnectionError("Fehler beim herunterladen essenzieller Daten", ConnectionError::ServerNotReachable, false);
    if (listener)
        listener->loadingStarted(1);

    // The datasets take their stores, headers and index sources from these tables, and their init
    // fails when a channel lacks its header or index source.
    m_protocol->loadChannelData();
    if (!m_protocol->orderVersionStores())
        throw ConnectionError("Fehler beim Abgleich der Versionsinformationen", ConnectionError::Generic, false);

    m_terrainDataset = std::make_unique<NetworkTerrainDataset>();
    if (listener)
        listener->loadingStarted(3);
    if (!m_terrainDataset->init(m_protocol))
        throw std::runtime_error("error opening terrain dataset");
    if (m_protocol->channelList().hasChannel(LODMeshDataset::kChannel)) {
        // The meshes fail alone: the terrain opens without them.
        m_lodMeshDataset = std::make_unique<NetworkLODMeshDataset>();
        try {
            m_lodMeshDataset->init(m_protocol);
        } catch (const std::exception& error) {
            logging::error() << "LOD-mesh dataset not opened: " << error.what();
            m_lodMeshDataset.reset();
        }
    }
    return true;
}

void NetworkCollectionManager::closeDatasets(int flags)
{
    if (flags & 1)
        m_terrainDataset.reset();
    if (flags & 2)
        m_lodMeshDataset.reset();
}

// Afterwards the member is null: terrainDataset gives null and closeDatasets no longer touches the
// dataset.
std::unique_ptr<NetworkTerrainDataset> NetworkCollectionManager::takeTerrainDataset()
{
    return std::move(m_terrainDataset);
}

std::unique_ptr<NetworkLODMeshDataset> NetworkCollectionManager::takeLODMeshDataset()
{
    return std::move(m_lodMeshDataset);
}

} // namespace voskletNet
