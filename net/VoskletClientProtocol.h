#pragma once
// The client side of one connection to the map server: it connects
// (always in stateless HTTP), shakes hands, fetches the collection's fixed
// resources with blocking requests, and once dispatching has started hands
// every answer to the registered resource handlers on its dispatch thread,
// reconnecting once a second after a lost connection.
//
// Connection phases (state / connected / dispatch thread):
//   constructed          idle  false  paused
//   open, loading        2     true   paused      connect, connectWithRetry
//   streaming            2     true   dispatching startDispatching
//   transport failed     2     true   paused      the dispatch thread's wait raised
//   reconnecting         2     false  reconnecting a send failed
//   ended                4     -      stopped     destructor
//
// Requests made while disconnected are refused, not queued. The blocking
// getters read the receive queue themselves and are used only before
// dispatching starts.
//
// Once dispatching has started, the answers of handlers that take them on
// receipt (the networked cell stores) are handed over on the transport's
// thread as they arrive, without the dispatch thread.
//
// Threads: requestResource and the cell requests come from the tile
// pipeline's worker, the GUI thread and the disk cache's thread; connect
// and the blocking getters run on the caller's thread before dispatching
// (connectWithRetry also on the dispatch thread); waitForCompletedRequests
// only on the dispatch thread. state and connected are atomic.
//
// Destruction: the dispatch thread is stopped first, then the closing
// message goes out (only when dispatching had started), the disk cache is
// unlinked, the listener detached, and last the transport stopped.

#include "net/ChannelNames.h"
#include "net/ChannelTables.h"
#include "net/NetBase.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct min_max_t;
struct bb_is_empty;
struct lod_mesh_bb_t;
struct lodmesh_bb_is_empty;
template <typename Entry, typename IsEmpty> class SparseQuadtree;

namespace voskletNet {

class ClientConnectionData;
class ClientDispatchThread;
class ConnectionListener;
class DiskCache;
class NetworkedQuadtreeIO;
struct index_empty_functor;

// The trees the blocking getters fill.
using NodeIndexTree = SparseQuadtree<unsigned char, index_empty_functor>;
using TerrainBBTree = SparseQuadtree<min_max_t, bb_is_empty>;
using LODMeshBBTree = SparseQuadtree<lod_mesh_bb_t, lodmesh_bb_is_empty>;
// A channel's header block: exactly kChannelHeaderSize bytes.
struct ChannelHeaderBlock {
    std::string bytes;
};
// One persistent file as the server sends it ("persistent_resource"); an
// empty body is refused.
struct PersistentFileBody {
    SharedByteBufferRef bytes;
};
class PersistentResourceList;

// The resource type a blocking request asks for and how its answer's body
// becomes a T. Defined for ChannelList, NodeIndexTree, ChannelHeaderBlock,
// TerrainBBTree and LODMeshBBTree.
template <typename T> struct InstanceCodec {
    static std::string typeName();
    static bool decode(const SharedByteBufferRef& body, T& out);
};

template <> std::string InstanceCodec<ChannelList>::typeName();
template <> bool InstanceCodec<ChannelList>::decode(const SharedByteBufferRef&, ChannelList&);
template <> std::string InstanceCodec<NodeIndexTree>::typeName();
template <> bool InstanceCodec<NodeIndexTree>::decode(const SharedByteBufferRef&, NodeIndexTree&);
template <> std::string InstanceCodec<ChannelHeaderBlock>::typeName();
template <> bool InstanceCodec<ChannelHeaderBlock>::decode(const SharedByteBufferRef&, ChannelHeaderBlock&);
template <> std::string InstanceCodec<PersistentFileBody>::typeName();
template <> bool InstanceCodec<PersistentFileBody>::decode(const SharedByteBufferRef&, PersistentFileBody&);
template <> std::string InstanceCodec<PersistentResourceList>::typeName();
template <> bool InstanceCodec<PersistentResourceList>::decode(const SharedByteBufferRef&, PersistentResourceList&);
// The bounding-box trees have no type name: asking for it logs a level-1
// warning and gives the empty type.
template <> std::string InstanceCodec<TerrainBBTree>::typeName();
template <> bool InstanceCodec<TerrainBBTree>::decode(const SharedByteBufferRef&, TerrainBBTree&);
template <> std::string InstanceCodec<LODMeshBBTree>::typeName();
template <> bool InstanceCodec<LODMeshBBTree>::decode(const SharedByteBufferRef&, LODMeshBBTree&);

// The 40 characters that name this client to the server
// (NETWORK/CLIENT_VERSION_STRING, cut or padded with blanks to 40).
std::string clientVersionString();

class VoskletClientProtocol : public NetBase {
public:
    // The initial state is neither streaming nor ended.
    enum State : int { Idle = 0, Streaming = 2, Ended = 4 };

    // Makes and starts the dispatch thread (paused); std::runtime_error
    // "error creating dispatch thread" when it cannot start. The connection
    // data stays the caller's and must outlive the protocol.
    VoskletClientProtocol(ClientConnectionData& data, float timeout);
    VoskletClientProtocol(ClientConnectionData& data, float timeout, const ResourceBodySettings& bodySettings);
    ~VoskletClientProtocol() override;

    // ---- connection life ----
    // True; failures raise ConnectionError: 2 when the TCP connection
    // cannot be opened, 6 when the handshake is not answered in time, 256
    // for an answer that is no resource, and whatever the listener's
    // noteFromServer raises.
    bool connect();
    // Tries connect until connected or the listener sets its stop flag;
    // each failure goes to the listener's connectionLost (without a
    // listener: logged, one attempt).
    bool connectWithRetry();
    bool handshake();
    void sendKeepAlive();
    // Sends "end_connection" with the statistics when dispatching had
    // started; always ends in state 4 and returns true.
    bool disconnect();
    // The dispatch thread's step: one answer within timeout seconds,
    // counted and dispatched. ConnectionError "Not in streaming state" (0)
    // outside state 2, 256 for a packet that is no resource, and the
    // transport's stored error.
    bool waitForCompletedRequests(float timeout);

    // Blocking typed receive and request (before dispatching only). A wrong
    // answer is logged and gives false; the wait raises the transport's
    // stored error.
    template <typename T> bool receiveInstance(const std::string& identifier, float timeout, T& out)
    {
        return receiveTyped(InstanceCodec<T>::typeName(), identifier, timeout,
            [&out](const SharedByteBufferRef& body) { return InstanceCodec<T>::decode(body, out); });
    }
    template <typename T> bool requestInstance(const std::string& identifier, T& out, float timeout)
    {
        const std::string type = InstanceCodec<T>::typeName();
        if (!requestResource(type, identifier, false))
            return false;
        return receiveTyped(type, identifier, timeout,
            [&out](const SharedByteBufferRef& body) { return InstanceCodec<T>::decode(body, out); });
    }

    // ---- requests ----
    // Counted always; false when not connected; a failed send marks the
    // connection lost and asks the dispatch thread to reconnect.
    virtual bool requestResource(const std::string& type, const std::string& identifier, bool useDiskCache);
    bool requestCell(const CellRequest& request);
    // False once the session ended (level-10 warning); else each cell in
    // order, stopping at the first refused.
    bool requestCells(const std::vector<CellRequest>& requests);
    // The same for count requests from requests on (a cell store's single
    // read makes no list for it).
    bool requestCells(const CellRequest* requests, std::size_t count);
    // The cell requests of a batch, as requestCell each, with one
    // connection check and one hand-over of their packets to the transport
    // (one lock of its queue, at most one wake-up). Returns how many from
    // the first on were accepted (sent, or served by the disk cache); the
    // rest were refused: after the session ended (level-10 warning), from
    // the first that has to be sent on while not connected, and when the
    // send failed (the connection is then marked lost, as requestResource
    // does) all from the first that was to be sent on (the disk cache may
    // still answer one of those it serves: a read's answer that finds no
    // read waiting is dropped).
    virtual std::size_t requestCellBatch(const CellRequest* requests, std::size_t count);
    // "shapetoc" with the request's text (from the disk cache when it holds
    // it).
    bool requestShapeData(const ShapeTocDataRequest& request);
    // Drops the disk cache's copy of type/identifier (an answer that failed
    // its check); nothing while no disk cache is linked.
    virtual void dropCachedResource(const std::string& type, const std::string& identifier);

    // ---- streaming ----
    bool isStreaming() const { return m_state.load() == Streaming; }
    int state() const { return m_state.load(); }
    bool isConnected() const;
    bool startDispatching();
    bool triggerReconnect();
    bool dispatchingStarted() const { return m_dispatchingStarted.load(); }
    // The dispatch thread caught a connection error: handlers give up, and
    // while the session goes on the connection counts as lost and is made
    // again (with the dispatch thread's growing pauses), without waiting for
    // a request to find it lost: a view whose reads all wait for the
    // connection sends none.
    void connectionError(const ConnectionError& error);
    const ClientDispatchThread* dispatchThread() const { return m_dispatchThread.get(); }

    // A networked cell store for the channel, registered as a handler;
    // empty when not streaming or when it does not open. A factory set
    // here (tests) replaces NetworkedQuadtreeIO::createFor.
    using CellStoreFactory
        = std::function<std::shared_ptr<NetworkedQuadtreeIO>(VoskletClientProtocol&, const std::string& channel)>;
    static void setCellStoreFactory(CellStoreFactory factory);
    std::shared_ptr<NetworkedQuadtreeIO> createQuadtreeIO(const std::string& channel);

    // ---- blocking getters of the collection's fixed resources ----
    bool getChannelList(ChannelList& out);
    bool getNodeIndex(const std::string& channel, NodeIndexTree& out);
    bool getChannelHeader(const std::string& channel, ChannelHeaderBlock& out);
    bool getTerrainBBTree(TerrainBBTree& out);
    bool getLODMeshBBTree(LODMeshBBTree& out);

    // ---- the collection ----
    // Fills the channel tables (channel list, headers, index trees and
    // version stores) with blocking requests.
    virtual bool loadChannelData();
    const ChannelTables& channelList() const { return m_channelData; }
    // Synchronises the disk cache's persistent files; false (with a level-1
    // warning) when not streaming, without a disk cache or when the
    // synchronisation fails. A ConnectionError of the synchronisation marks
    // the connection lost and passes on. On success the listener hears
    // persistentDataReady.
    virtual bool orderPersistentData(float listTimeout, float resourceTimeout);
    // True when streaming with a disk cache and at least one channel; sends
    // nothing (the versions arrived as persistent ".qversion" files).
    virtual bool orderVersionStores();

    // ---- links ----
    void setConnectionListener(ConnectionListener* listener) { m_listener.store(listener); }
    ConnectionListener* connectionListener() const { return m_listener.load(); }
    DiskCache* getDiskCache() const { return m_diskCache.load(); }
    // The disk cache is the listener's; the protocol only points at it. The
    // old cache is unlinked from this protocol, the new one linked.
    void setDiskCache(DiskCache* cache);
    // A linked cache that is destroyed first calls this: the protocol stops
    // pointing at it (and does not call it back).
    void forgetDiskCache(DiskCache* cache);
    // Drops the resource from the disk cache, when there is one.
    void removeFromDiskCache(const std::string& type, const std::string& identifier);
    // Decodes the body; one that decodes is handed to the disk cache to keep
    // (when there is one and its value is not 0), then to its handler. One
    // that does not is never kept: its handler gets an empty answer.
    bool resourceReceived(const ReceivedResource& resource) override;
    float timeout() const { return m_timeout; }

    // "q" requests "r" received "c" from the disk cache "g" bytes received
    // "s" bytes sent "t" seconds since the data were made "+" connections.
    std::string statisticsText() const;

private:
    // On the transport's thread: a cell answer for a handler that takes its
    // answers on receipt is decoded, kept by the disk cache and handed over
    // at once; false (the packet goes to the dispatch thread) for anything
    // else or before dispatching started.
    bool deliverOnReceipt(const ResourcePacket& packet);
    bool receiveTyped(const std::string& type, const std::string& identifier, float timeout,
        const std::function<bool(const SharedByteBufferRef&)>& decode);
    bool sendClosingMessage(const std::string& statistics);
    void onPersistentStatus(std::uint32_t state, std::uint32_t doneBytes, std::uint32_t totalBytes);
    bool dispatchThreadRunning() const;
    void setConnected(bool connected);

    ClientConnectionData& m_clientData;
    std::atomic<DiskCache*> m_diskCache { nullptr };
    std::atomic<ConnectionListener*> m_listener { nullptr };
    const float m_timeout;
    std::unique_ptr<ClientDispatchThread> m_dispatchThread;
    std::atomic<bool> m_dispatchThreadRunning { false };
    mutable std::mutex m_connectionMutex;
    std::atomic<bool> m_connected { false };
    std::atomic<bool> m_dispatchingStarted { false };
    std::atomic<int> m_state { Idle };
    ChannelTables m_channelData;
    // Packets taken from the transport and not yet handled (dispatch thread
    // only).
    std::deque<ResourcePacket> m_dispatchBacklog;
};

} // namespace voskletNet
