/*
 * Runs the client's side of a session with the map server: it connects and reconnects, asks for
 * resources, and passes the answers to the handlers registered for them. A request tries the disk
 * cache first, if the caller allows it, and goes to the transport when the cache does not take it.
 * Answers return by two ways: deliverOnReceipt hands them over as they arrive, for handlers that
 * agree to this, and waitForCompletedRequests takes the rest one per call. A failed send marks the
 * connection lost and leaves the reconnecting to the dispatch thread. The atomics m_state,
 * m_connected and m_dispatchingStarted decide what each call may do, so startDispatching must have
 * run before answers are delivered on receipt or a closing message is sent.
 */
#include "net/VoskletClientProtocol.h"

#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "foundation/LogRepeats.h"
#include "net/ClientDispatchThread.h"
#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/ConnectionListener.h"
#include "net/DiskCache.h"
#include "net/MemoryIO.h"
#include "net/NetworkedQuadtreeIO.h"
#include "net/PersistentResourceList.h"
#include "net/ResourceIdentifier.h"
#include "terrain-support/BoundingBoxFile.h"
#include "terrain-support/SparseQuadtree.h"

#include <chrono>
#include <stdexcept>

namespace voskletNet {

namespace {

// Who this client is: a word, a customer tag and a release tag with its
// numbers, joined by hyphens; 40 characters.
const ini_parameters::IniParameter<std::string> clientVersionStringKey(
    "NETWORK/CLIENT_VERSION_STRING", std::string("velmarok-standard-release-001-001-001-00"));

constexpr std::size_t kClientVersionLength = 40;

// How long the destructor lets the closing message travel.
constexpr float kClosingFlushSeconds = 2.0f;

// Guards the factory below. As a static inside a function it is made on first use, so a call
// during the start-up of other globals finds it constructed.
std::mutex& factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Gives the process-wide factory by reference, without locking: callers hold factoryMutex while
// they read or replace it.
VoskletClientProtocol::CellStoreFactory& cellStoreFactory()
{
    static VoskletClientProtocol::CellStoreFactory factory;
    return factory;
}

// A tree answer: four bytes the client does not read, then the tree.
template <typename Tree> bool decodeTree(const SharedByteBufferRef& body, Tree& out)
{
    SharedByteBufferRef buffer = body;
    memory_io io(buffer);
    return out.read(io, 4);
}

std::string unknownType(const char* treeName)
{
    logging::warning(logging::Important) << "UNKNOWN_TYPE: " << treeName;
    return std::string();
}

} // namespace

// ---- blocking instances ----

template <> std::string InstanceCodec<ChannelList>::typeName()
{
    return ChannelList::kResourceType;
}
template <> bool InstanceCodec<ChannelList>::decode(const SharedByteBufferRef& body, ChannelList& out)
{
    return out.fromNetwork(body);
}

template <> std::string InstanceCodec<NodeIndexTree>::typeName()
{
    return "sparse_index_tree";
}
template <> bool InstanceCodec<NodeIndexTree>::decode(const SharedByteBufferRef& body, NodeIndexTree& out)
{
    return decodeTree(body, out);
}

template <> std::string InstanceCodec<ChannelHeaderBlock>::typeName()
{
    return "terrain_quadtree_header";
}
template <> bool InstanceCodec<ChannelHeaderBlock>::decode(const SharedByteBufferRef& body, ChannelHeaderBlock& out)
{
    return acceptChannelHeader(body, out.bytes);
}

template <> std::string InstanceCodec<PersistentFileBody>::typeName()
{
    return "persistent_resource";
}
template <> bool InstanceCodec<PersistentFileBody>::decode(const SharedByteBufferRef& body, PersistentFileBody& out)
{
    // An empty body counts as a failure, so a caller never takes a file without bytes for a
    // received one.
    if (body.size() == 0)
        return false;
    out.bytes = body;
    return true;
}

template <> std::string InstanceCodec<PersistentResourceList>::typeName()
{
    return PersistentResourceList::kResourceName;
}
template <> bool InstanceCodec<PersistentResourceList>::decode(
    const SharedByteBufferRef& body, PersistentResourceList& out)
{
    // The size is tested first, so fromNetwork never sees an empty body.
    return body.size() != 0 && out.fromNetwork(body);
}

template <> std::string InstanceCodec<TerrainBBTree>::typeName()
{
    return unknownType("SparseQuadtree<min_max_t, bb_is_empty>");
}
template <> bool InstanceCodec<TerrainBBTree>::decode(const SharedByteBufferRef& body, TerrainBBTree& out)
{
    return decodeTree(body, out);
}

template <> std::string InstanceCodec<LODMeshBBTree>::typeName()
{
    return unknownType("SparseQuadtree<lod_mesh_bb_t, lodmesh_bb_is_empty>");
}
template <> bool InstanceCodec<LODMeshBBTree>::decode(const SharedByteBufferRef& body, LODMeshBBTree& out)
{
    return decodeTree(body, out);
}

// Gives exactly kClientVersionLength characters whatever is configured: a text of 3 characters
// gets 37 spaces behind it, one of 45 loses its last 5.
std::string clientVersionString()
{
    std::string text = clientVersionStringKey.get();
    text.resize(kClientVersionLength, ' ');
    return text;
}

// ---- construction ----

VoskletClientProtocol::VoskletClientProtocol(ClientConnectionData& data, float timeout)
    : VoskletClientProtocol(data, timeout, ResourceBodySettings::fromConfiguration())
{
}

// The other constructor ends here too, with body settings from the configuration. When the
// dispatch thread does not start, the constructor throws, and the destructor's closing steps do
// not run for the half-made object.
VoskletClientProtocol::VoskletClientProtocol(
    ClientConnectionData& data, float timeout, const ResourceBodySettings& bodySettings)
    : NetBase(data, bodySettings)
    , m_clientData(data)
    , m_timeout(timeout)
{
    m_dispatchThread = std::make_unique<ClientDispatchThread>(*this);
    if (!m_dispatchThread->start(true)) {
        m_dispatchThread.reset();
        throw std::runtime_error("error creating dispatch thread");
    }
    m_dispatchThreadRunning = true;
    // The filter sees packets before they are queued for the dispatch thread; true from
    // deliverOnReceipt means the packet is used up. It captures this, which is why the destructor
    // takes it away before it dismantles anything.
    setReceiveFilter(
        [this](ResourcePacket& packet, std::vector<ResourcePacket>&) { return deliverOnReceipt(packet); });
}

VoskletClientProtocol::~VoskletClientProtocol()
{
    // The dispatch thread goes first: it uses the transport, the handlers
    // and the disk cache, which the steps below take away.
    // The statistics are those of the moment the protocol closes.
    const std::string statistics = statisticsText();
    // No answer is handed over on the transport's thread from here on.
    setReceiveFilter(nullptr);
    // Cleared before the thread is stopped: from here on triggerReconnect refuses, so a send that
    // fails during the shutdown cannot ask the ending thread for a new connection.
    m_dispatchThreadRunning = false;
    if (m_dispatchThread)
        m_dispatchThread->stop();
    // Needs the listener, for its statistics report, and the transport, for the message itself;
    // both are still there at this point.
    sendClosingMessage(statistics);
    if (m_dispatchingStarted.load())
        flushTransport(m_timeout < kClosingFlushSeconds ? m_timeout : kClosingFlushSeconds);
    // Unlinked before the listener deletes it; a delivery under way ends
    // first.
    setDiskCache(nullptr);
    // The exchange makes later loads of m_listener see null before the listener is detached.
    if (ConnectionListener* listener = m_listener.exchange(nullptr))
        listener->detach();
    m_dispatchThread.reset();
    // NetBase: handlers dropped, transport stopped.
}

// ---- connection life ----

bool VoskletClientProtocol::isConnected() const
{
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    return m_connected.load();
}

void VoskletClientProtocol::setConnected(bool connected)
{
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    m_connected = connected;
}

// Returns true or throws a ConnectionError, never false. The connection counts as made only after
// the handshake, so until then requestResource on other threads sends nothing.
bool VoskletClientProtocol::connect()
{
    const std::string host = m_clientData.serverName();
    const int port = m_clientData.serverPort();
    const std::string proxyHost = m_clientData.proxyHost;
    const int proxyPort = m_clientData.proxyPort;
    // Every connection of the client tunnels in stateless HTTP. Only a
    // change is written: the transport reads these while it runs.
    if (!m_clientData.stateless())
        m_clientData.setStateless(true);
    if (!m_clientData.http())
        m_clientData.setHttp(true);

    if (!openTransport(host, port, proxyHost, proxyPort)) {
        // Static, so that the count of left-out messages carries over from one attempt to the next
        // while connectWithRetry loops.
        static logging::LogRepeats repeats;
        std::uint64_t skipped = 0;
        if (repeats.admit(host + ":" + std::to_string(port) + proxyHost + ":" + std::to_string(proxyPort), skipped)) {
            logging::LogLine line = logging::error();
            line << "could not connect to " << host << ":" << port;
            if (!proxyHost.empty())
                line << " via " << proxyHost << ":" << proxyPort;
            line << logging::repeatNote(skipped);
        }
        throw ConnectionError("TCP connection to proxy could not be established", ConnectionError::ProxyConnectionFailed);
    }
    setTimeout(m_timeout);
    // False means that no byte came back at all; an answer that came too slowly leaves handshake
    // as a Timeout error instead and passes through here.
    if (!handshake()) {
        logging::error() << "error establishing stateless connection";
        throw ConnectionError("handshake did not answer", ConnectionError::HandshakeNotAnswered);
    }
    ConnectionData::addSaturating(m_clientData.connectCount, 1);
    setConnected(true);
    return true;
}

// Tries until a connection stands or stop is set. With a listener, connectionLost is told of each
// failed attempt and is given stop; without one, the first failure ends the loop. Errors other
// than ConnectionError leave the method at once.
bool VoskletClientProtocol::connectWithRetry()
{
    if (!m_clientData.stateless())
        m_clientData.setStateless(true);
    if (!m_clientData.http())
        m_clientData.setHttp(true);
    bool stop = false;
    // Tells a connection made here from one that stood already on entry; in the latter case the
    // handlers have nothing to restore.
    bool reconnected = false;
    while (!isConnected() && !stop) {
        try {
            connect();
            reconnected = true;
        } catch (const ConnectionError& error) {
            // Reads held for the connection do not wait beyond an attempt:
            // their readers ask again later.
            tellHandlersStillAway();
            if (ConnectionListener* listener = m_listener.load()) {
                listener->connectionLost(error, stop);
            } else {
                static logging::LogRepeats repeats;
                std::uint64_t skipped = 0;
                if (repeats.admit(error.what(), skipped))
                    logging::error() << "connection attempt failed without a ConnectionListener: " << error.what()
                                     << logging::repeatNote(skipped);
                stop = true;
            }
        }
    }
    // Requests held while the server was away go out now.
    if (reconnected && isConnected())
        restoreAllHandlers();
    return isConnected();
}

// Sends a first message and waits for one resource as the answer. False stands for silence, a
// Timeout error for bytes that made no whole packet in time, and MalformedData for a packet that
// is no readable resource. connect turns stateless mode on beforehand, so a handshake started
// there sends the keep-alive request and not the version text.
bool VoskletClientProtocol::handshake()
{
    ResourcePacket version(clientVersionString());
    if (m_clientData.stateless()) {
        m_state = Streaming;
        sendResourceRequest("keep-alive", "message");
    } else {
        queuePacket(version);
    }
    ResourcePacket answer;
    // The byte count before the wait is the yardstick: if it stood at 500 and stands at 620 after
    // the time-out, 120 bytes trickled in and the server is slow; if it is still 500, the server
    // was silent.
    const std::uint64_t receivedBefore = m_clientData.bytesReceived.load();
    // Bytes that came without making an answer in time: the server answers,
    // too slowly (a trickle), which is told apart from silence.
    const auto tooSlow = [&] {
        return m_clientData.bytesReceived.load() != receivedBefore;
    };
    try {
        // A time-out can show itself in two ways, as false from here or as a Timeout error from
        // the transport; both are sorted by tooSlow into the same two outcomes.
        if (!waitForPacket(answer, m_timeout)) {
            if (tooSlow())
                throw ConnectionError("the answer to the handshake came too slowly", ConnectionError::Timeout);
            return false;
        }
    } catch (const ConnectionError& error) {
        // A server that stays silent lets the transport time out first.
        if (error.code() == ConnectionError::Timeout) {
            if (tooSlow())
                throw;
            return false;
        }
        throw;
    }
    ReceivedResource resource;
    if (!answer.isResource() || !answer.readHeader(resource))
        throw ConnectionError("answer to handshake was no resource", ConnectionError::MalformedData);
    if (ConnectionListener* listener = m_listener.load()) {
        // A resource of another type is accepted as an answer as well; it just brings no note for
        // the listener.
        if (resource.type == "note_from_server") {
            const SharedByteBufferRef body = decodeResourceBody(resource);
            NoteFromServer note;
            NoteFromServer::decode(body, 0, note);
            listener->noteFromServer(note);
        }
    } else {
        logging::error() << "executing handshake with no ConnectionListener set";
    }
    m_state = Streaming;
    return true;
}

// Passes by the disk cache on purpose: an answer from the disk would say nothing about the server.
// A send that fails marks the connection lost and asks for a reconnect, as with other requests.
void VoskletClientProtocol::sendKeepAlive()
{
    requestResource("keep-alive", "message", false);
}

// Writes the counters as one string, each number led by its letter. With 12 requests, 10 answers,
// 3 cache hits, 4096 bytes received, 512 sent, an age of 60 seconds and 1 connection it gives
// "q12r10c3g4096s512t60+1". The age comes from the wall clock, so a change of the system time
// shows in it.
std::string VoskletClientProtocol::statisticsText() const
{
    const std::int64_t now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return "q" + std::to_string(m_clientData.requestCount.load()) + "r"
        + std::to_string(m_clientData.receivedCount.load()) + "c"
        + std::to_string(m_clientData.diskCacheHitCount.load()) + "g"
        + std::to_string(m_clientData.bytesReceived.load()) + "s" + std::to_string(m_clientData.bytesSent.load())
        + "t" + std::to_string(now - m_clientData.creationTime()) + "+"
        + std::to_string(m_clientData.connectCount.load());
}

// Ends the session but stops no thread; that is left to the destructor, whose own closing message
// then does nothing because the state is already Ended.
bool VoskletClientProtocol::disconnect()
{
    return sendClosingMessage(statisticsText());
}

bool VoskletClientProtocol::sendClosingMessage(const std::string& statistics)
{
    if (m_state.load() == Ended)
        return true; // closed once already
    // Before dispatching has started no closing message is sent; the session is merely marked as
    // ended.
    if (!m_dispatchingStarted.load()) {
        m_state = Ended;
        return true;
    }
    try {
        queuePacket(makeEndConnection(statistics));
        if (ConnectionListener* listener = m_listener.load())
            listener->reportStatistics();
    } catch (const ConnectionError& error) {
        logging::error() << "Exception while disconnect: " << error.what();
    }
    // Reached after a failed send too, so the closing message is not tried a second time.
    m_state = Ended;
    return true;
}

// Handles one packet per call. If five are waiting, the first call fetches all five and handles
// one, and the next four take theirs from m_dispatchBacklog without waiting. The backlog has no
// lock here, so calls must not overlap. False means either that nothing came in time or that the
// resource could not be handled.
bool VoskletClientProtocol::waitForCompletedRequests(float timeout)
{
    if (m_state.load() != Streaming) {
        logging::warning(logging::Important)
            << "VoskletClientProtocol::waitForCompletedRequests failed: Not in streaming state";
        throw ConnectionError("Not in streaming state", ConnectionError::Generic);
    }
    // The packets waiting are taken from the transport at once and handled
    // one per call from here: one hand-off between the threads for all.
    if (m_dispatchBacklog.empty() && !waitForPackets(m_dispatchBacklog, timeout))
        return false;
    ResourcePacket packet = std::move(m_dispatchBacklog.front());
    m_dispatchBacklog.pop_front();
    ReceivedResource resource;
    if (!packet.readHeader(resource)) {
        logging::warning(logging::Normal) << "Dispatcher: Packet in Receive Queue is no resource.";
        throw ConnectionError("Non-Resource packet received", ConnectionError::MalformedData);
    }
    ConnectionData::addSaturating(m_clientData.receivedCount, 1);
    if (resourceReceived(resource))
        return true;
    logging::error() << "Error handling resource.";
    return false;
}

// Runs as the receive filter, on the transport's thread. False leaves the packet untouched for the
// queue and the dispatch thread; true means it has been dealt with, even when its body was
// damaged.
bool VoskletClientProtocol::deliverOnReceipt(const ResourcePacket& packet)
{
    // Before dispatching starts, packets must stay in the queue, because the blocking receivers
    // wait for them there.
    if (!m_dispatchingStarted.load() || m_state.load() != Streaming || !packet.isResource())
        return false;
    ReceivedResource resource;
    if (!packet.readHeader(resource))
        return false; // the dispatch thread reports it
    const std::shared_ptr<ResourceHandler> handler = handlerFor(resource.type, resource.identifier, true);
    if (!handler || !handler->takesAnswersOnReceipt())
        return false;
    // Counted only once the packet is certain to be used here. One that was refused above is
    // counted by waitForCompletedRequests, so no answer counts twice.
    ConnectionData::addSaturating(m_clientData.receivedCount, 1);
    // As resourceReceived: decoded before anything is kept. Without a disk
    // cache to keep the bytes as they came, the body is decoded where it
    // arrived, in the packet nothing else holds yet: no copy.
    DiskCache* cache = m_diskCache.load();
    SharedByteBufferRef body;
    // Tells the handler where the body begins. It stays 0 with a cache, where the body is a buffer
    // of its own; without one, the body lies inside the packet and the decoder sets its start.
    std::uint32_t offset = 0;
    try {
        body = cache ? decodeResourceBody(resource)
                     : decodeResourceBodyWhereItLies(resource, bodySettings(), offset);
    } catch (const ConnectionError& error) {
        logging::error() << "resource body could not be decoded, not cached: " << error.what();
        // The empty buffer tells the handler that this answer failed, so it does not go on waiting
        // for it. Returning false here instead would send the same damaged packet through the
        // dispatch thread again.
        handOver(*handler, resource.type, resource.identifier, SharedByteBufferRef::create(0));
        return true;
    }
    if (cache)
        cache->store(resource.type, resource.identifier, resource.value, resource.data, resource.dataOffset);
    handOver(*handler, resource.type, resource.identifier, body, offset);
    return true;
}

// Takes the next packet, whatever it is, and accepts it only when type and identifier both match
// the request. A packet that does not match is used up, not put back. An error from decoding the
// body goes on to the caller.
bool VoskletClientProtocol::receiveTyped(const std::string& type, const std::string& identifier, float timeout,
    const std::function<bool(const SharedByteBufferRef&)>& decode)
{
    ResourcePacket packet;
    if (!waitForPacket(packet, timeout)) {
        logging::error() << "Error receiving packet in receiveInstance";
        return false;
    }
    if (!packet.isResource()) {
        logging::error() << "Unexpected packet in receiveInstance.";
        return false;
    }
    ReceivedResource resource;
    if (!packet.readHeader(resource)) {
        logging::error() << "Invalid resource packet.";
        return false;
    }
    if (resource.type != type || resource.identifier != identifier) {
        logging::error() << "Received resource does not match request.";
        return false;
    }
    // A header with nothing behind it is a failure: with 20 bytes of data and an offset of 20
    // there is no body, and decode is not called.
    if (resource.dataOffset >= resource.data.size())
        return false;
    return decode(decodeResourceBody(resource));
}

// ---- requests ----

bool VoskletClientProtocol::requestResource(const std::string& type, const std::string& identifier, bool useDiskCache)
{
    // Counts the request even if it is then refused for want of a connection, so the request count
    // can exceed what was sent.
    ConnectionData::addSaturating(m_clientData.requestCount, 1);
    if (useDiskCache) {
        DiskCache* cache = m_diskCache.load();
        // Asked before the connection is looked at, so resources on the disk can still be had
        // while the server is away.
        if (cache && cache->request(type, identifier)) {
            ConnectionData::addSaturating(m_clientData.diskCacheHitCount, 1);
            return true;
        }
    }
    if (!isConnected())
        return false;
    try {
        return sendResourceRequest(type, identifier);
    } catch (const ConnectionError&) {
        // The caller gets false rather than the exception. Marking the connection lost first makes
        // further requests return early until the dispatch thread has reconnected.
        setConnected(false);
        triggerReconnect();
        return false;
    }
}

// The new cache is put in place before the old one is unlinked, so requests starting meanwhile no
// longer pick up the old one. Null just removes the cache; setting the same cache again only
// renews its link.
void VoskletClientProtocol::setDiskCache(DiskCache* cache)
{
    DiskCache* old = m_diskCache.exchange(cache);
    if (old && old != cache)
        old->setClientProtocol(nullptr);
    if (cache)
        cache->setClientProtocol(this);
}

// Clears the pointer only if it still names this cache: when A has been replaced by B, a late call
// for A leaves B in place.
void VoskletClientProtocol::forgetDiskCache(DiskCache* cache)
{
    DiskCache* expected = cache;
    m_diskCache.compare_exchange_strong(expected, nullptr);
}

void VoskletClientProtocol::removeFromDiskCache(const std::string& type, const std::string& identifier)
{
    if (DiskCache* cache = m_diskCache.load())
        cache->removeByName(type, identifier);
}

// Without a cache the base class does all the work. With one, the body is decoded as a test, the
// bytes as they arrived go into the cache, and the decoded body goes to the handler.
bool VoskletClientProtocol::resourceReceived(const ReceivedResource& resource)
{
    DiskCache* cache = m_diskCache.load();
    if (!cache)
        return NetBase::resourceReceived(resource);
    // Decoded before anything is kept: a body damaged on the way (its
    // checksum would be taken over the damage) never enters the cache, so
    // that a later run asks the server again instead of reading it back.
    SharedByteBufferRef body;
    try {
        body = decodeResourceBody(resource);
    } catch (const ConnectionError& error) {
        logging::error() << "resource body could not be decoded, not cached: " << error.what();
        // Only this resource fails: its handler gets an empty answer.
        dispatchDecodedResource(resource.type, resource.identifier, SharedByteBufferRef::create(0));
        // The handler has had its empty answer by now; false makes waitForCompletedRequests log
        // the failure.
        return false;
    }
    cache->store(resource.type, resource.identifier, resource.value, resource.data, resource.dataOffset);
    return dispatchDecodedResource(resource.type, resource.identifier, body);
}

// The encoded text serves both as the identifier sent to the server and as the key in the disk
// cache. A request that cannot be encoded gives false before it is counted.
bool VoskletClientProtocol::requestCell(const CellRequest& request)
{
    std::string text;
    try {
        text = StringEncoding<CellRequest>::encode(request);
    } catch (const std::runtime_error&) {
        return false;
    }
    return requestResource("cell_request", text, true);
}

bool VoskletClientProtocol::requestShapeData(const ShapeTocDataRequest& request)
{
    std::string text;
    try {
        text = StringEncoding<ShapeTocDataRequest>::encode(request);
    } catch (const std::runtime_error&) {
        return false;
    }
    return requestResource("shapetoc", text, true);
}

// Lets a handler that found a record damaged get rid of the stored copy; otherwise its next
// request would be answered from the disk with the same bytes.
void VoskletClientProtocol::dropCachedResource(const std::string& type, const std::string& identifier)
{
    removeFromDiskCache(type, identifier);
}

bool VoskletClientProtocol::requestCells(const std::vector<CellRequest>& requests)
{
    return requestCells(requests.data(), requests.size());
}

// Stops at the first request that fails, and those before it stay issued: if the third of five
// fails, two are under way although the result is false. An empty list gives true unless the
// session has ended.
bool VoskletClientProtocol::requestCells(const CellRequest* requests, std::size_t count)
{
    if (m_state.load() == Ended) {
        logging::warning(logging::Normal) << "Client wants to request cells, but session ended already.";
        return false;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (!requestCell(requests[i]))
            return false;
    return true;
}

// Returns how many requests from the front were accepted, so the caller can go on from that index
// later. Cache hits are served inside the loop, while the others are gathered and queued with a
// single call at the end.
std::size_t VoskletClientProtocol::requestCellBatch(const CellRequest* requests, std::size_t count)
{
    if (m_state.load() == Ended) {
        logging::warning(logging::Normal) << "Client wants to request cells, but session ended already.";
        return 0;
    }
    static const std::string type = "cell_request";
    DiskCache* cache = m_diskCache.load();
    // Read once for the whole batch; a connection lost after this point shows itself as an error
    // from queueResourceRequests.
    const bool connected = isConnected();
    std::vector<std::string> texts;
    texts.reserve(count);
    // The requests up to firstSent were all served by the disk cache.
    std::size_t firstSent = count;
    std::size_t accepted = 0;
    for (; accepted < count; ++accepted) {
        std::string text;
        try {
            text = encodeCellRequest(requests[accepted]);
        } catch (const std::exception&) {
            // Ends the batch at a request that cannot be encoded, without counting it as accepted;
            // the texts gathered before it still go out.
            break;
        }
        ConnectionData::addSaturating(m_clientData.requestCount, 1);
        if (cache && cache->request(type, text)) {
            ConnectionData::addSaturating(m_clientData.diskCacheHitCount, 1);
            continue;
        }
        // Offline, the batch ends at the first request the cache does not hold: with the first two
        // of five cached and the third not, the result is 2.
        if (!connected)
            break;
        // The value count means that nothing has been gathered yet. It cannot be mistaken for an
        // index, since accepted is below count inside the loop.
        if (firstSent == count)
            firstSent = accepted;
        texts.push_back(std::move(text));
    }
    if (texts.empty())
        return accepted;
    try {
        queueResourceRequests(type, texts);
    } catch (const ConnectionError&) {
        setConnected(false);
        triggerReconnect();
        // None of the gathered requests counts as sent. If requests 0, 1 and 3 came from the cache
        // and 2 and 4 were gathered, the result is 2, so the caller asks for 3 again along with
        // the others.
        return firstSent;
    }
    return accepted;
}

// ---- streaming ----

bool VoskletClientProtocol::dispatchThreadRunning() const
{
    return m_dispatchThread && m_dispatchThreadRunning.load() && m_dispatchThread->isStarted();
}

// From here on answers may be delivered on receipt, and closing the session sends its message.
// False when the dispatch thread is not running.
bool VoskletClientProtocol::startDispatching()
{
    if (!dispatchThreadRunning())
        return false;
    m_dispatchThread->startDispatching();
    m_dispatchingStarted = true;
    return true;
}

// Only leaves a request with the dispatch thread and returns at once; true means that the request
// was placed, not that a connection stands.
bool VoskletClientProtocol::triggerReconnect()
{
    if (!dispatchThreadRunning())
        return false;
    m_dispatchThread->requestReconnect();
    return true;
}

// Reconnects only if the session was streaming, but finishes the handlers in either case, since
// answers they wait for may be lost.
void VoskletClientProtocol::connectionError(const ConnectionError& error)
{
    logging::warning(logging::Important) << "Connection error caught: " << error.what();
    if (isStreaming()) {
        // Comes before the handlers are finished, so that what they ask for in the meantime is not
        // sent over the broken connection.
        setConnected(false);
        triggerReconnect();
    }
    finishAllHandlers();
}

// Applies to the whole process and to stores created afterwards. An empty factory brings back the
// default, NetworkedQuadtreeIO::createFor.
void VoskletClientProtocol::setCellStoreFactory(CellStoreFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    cellStoreFactory() = std::move(factory);
}

std::shared_ptr<NetworkedQuadtreeIO> VoskletClientProtocol::createQuadtreeIO(const std::string& channel)
{
    if (!isStreaming())
        return nullptr;
    // Copied under the lock and called without it: the factory may then take its time, or set
    // another factory, without blocking on the mutex.
    CellStoreFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = cellStoreFactory();
    }
    if (!factory)
        return NetworkedQuadtreeIO::createFor(*this, channel);
    return factory(*this, channel);
}

// ---- the collection ----

bool VoskletClientProtocol::loadChannelData()
{
    // Emptied first, so channels from an earlier load are gone even if this one fails.
    m_channelData.clear();
    return m_channelData.loadChannelData(*this);
}

// Needs a streaming session and a disk cache, otherwise it returns false without asking for
// anything. The cache does the synchronising and reports back through onPersistentStatus; the
// listener hears persistentDataReady only after full success.
bool VoskletClientProtocol::orderPersistentData(float listTimeout, float resourceTimeout)
{
    if (!isStreaming()) {
        logging::warning(logging::Important)
            << "Client wants to order persistent data, but we are not in streaming state!";
        return false;
    }
    DiskCache* cache = m_diskCache.load();
    if (!cache) {
        logging::warning(logging::Important) << "Client wants to order persistent data, but has no DiskCache assigned!";
        return false;
    }
    bool synchronised = false;
    try {
        synchronised = cache->synchronizePersistents(listTimeout, resourceTimeout,
            [this](const DiskCache::Progress& progress) {
                onPersistentStatus(progress.state, progress.doneBytes, progress.totalBytes);
            });
    } catch (const ConnectionError&) {
        setConnected(false);
        // The callback set by onPersistentStatus holds a bare pointer to the listener, so it must
        // not stay with the transport once the download is over. The same is done below when no
        // error was thrown.
        if (SendReceiveThread* transport = this->transport())
            transport->setProgressCallback(nullptr);
        // Passed on after the connection is marked lost; no reconnect is asked for here, so the
        // caller decides what comes next.
        throw;
    }
    if (SendReceiveThread* transport = this->transport())
        transport->setProgressCallback(nullptr);
    if (!synchronised) {
        logging::warning(logging::Important)
            << "Client wants to order persistent data, but downloading associated resources from server failed!";
        return false;
    }
    if (ConnectionListener* listener = m_listener.load())
        listener->persistentDataReady();
    return true;
}

// States below 2 are ignored. State 2 reports the range and also installs the transport's progress
// callback; higher states report the range alone, so 300 of 1000 bytes in state 3 only moves the
// range.
void VoskletClientProtocol::onPersistentStatus(std::uint32_t state, std::uint32_t doneBytes, std::uint32_t totalBytes)
{
    ConnectionListener* listener = m_listener.load();
    if (!listener || state < 2)
        return;
    listener->setDownloadRange(doneBytes, totalBytes);
    if (state != 2)
        return;
    if (SendReceiveThread* transport = this->transport())
        transport->setProgressCallback([listener](int, std::uint32_t done, std::uint32_t total) {
            listener->downloadProgress("persistent_resource", 0, done, total);
        });
}

bool VoskletClientProtocol::orderVersionStores()
{
    if (!isStreaming()) {
        logging::warning(logging::Important)
            << "Client wants to order version stores, but we are not in streaming state!";
        return false;
    }
    if (!m_diskCache.load()) {
        logging::warning(logging::Important) << "Client wants to order version stores, but has no DiskCache assigned!";
        return false;
    }
    if (m_channelData.channelCount() == 0) {
        logging::warning(logging::Important) << "Client wants to order version stores, but has no channels available!";
        return false;
    }
    return true;
}

// ---- blocking getters ----

bool VoskletClientProtocol::getChannelList(ChannelList& out)
{
    return requestInstance("channel_list", out, m_timeout);
}

bool VoskletClientProtocol::getNodeIndex(const std::string& channel, NodeIndexTree& out)
{
    // The channel's name is part of the identifier: for a channel "heights" the server is asked
    // for "node_index_heights". The wait is limited by the time-out given at construction, as in
    // the other getters here.
    return requestInstance("node_index_" + channel, out, m_timeout);
}

bool VoskletClientProtocol::getChannelHeader(const std::string& channel, ChannelHeaderBlock& out)
{
    return requestInstance("channel_header_" + channel, out, m_timeout);
}

bool VoskletClientProtocol::getTerrainBBTree(TerrainBBTree& out)
{
    return requestInstance("terrain_bb_tree", out, m_timeout);
}

bool VoskletClientProtocol::getLODMeshBBTree(LODMeshBBTree& out)
{
    return requestInstance("lodmesh_bb_tree", out, m_timeout);
}

} // namespace voskletNet
