#pragma once
// The protocol object's base: it opens the transport to the map server
// (a libcurl connection, directly or through a proxy, moved by a
// SendReceiveThread), sends resource requests as "res_req" packets and
// routes each received resource to the handler registered for its type and
// identifier.
//
// Threads: requests may be sent from any thread; dispatch runs on the
// thread that takes packets from the receive queue (the dispatch thread);
// the transport may be replaced (a reconnect on the dispatch thread) while
// other threads send: each caller holds its own reference to the transport
// it uses, so a replaced one lives until its last caller is done;
// handlers may be registered from any thread, also while dispatching (the
// handler maps have their own lock, never held while a handler runs).

#include "net/ConnectionError.h"
#include "net/Packet.h"
#include "net/ResourceBody.h"
#include "net/ResourceTypeMultiplexer.h"
#include "net/SendReceiveThread.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace voskletNet {

class ConnectionData;
class ResourceHandler;

// The map server's side registers providers; the client registers none.
class ResourceProvider {
public:
    virtual ~ResourceProvider() = default;
    virtual bool hasName() const { return false; }
    virtual std::string getName() const { return std::string(); }
    virtual bool accepts(const std::string& identifier) const = 0;
};

class NetBase {
public:
    // The connection data stays the caller's and must outlive this object.
    // The body settings (key word, inflate limit) are read from the
    // configuration here.
    explicit NetBase(ConnectionData& data);
    NetBase(ConnectionData& data, const ResourceBodySettings& bodySettings);
    NetBase(const NetBase&) = delete;
    NetBase& operator=(const NetBase&) = delete;
    virtual ~NetBase();

    // Connects to host:port (through the proxy when proxyHost is not empty)
    // and starts the transport thread; an earlier transport is stopped and
    // dropped first. False, with libcurl's reason logged, when it fails.
    bool openTransport(const std::string& host, int port, const std::string& proxyHost = std::string(),
        int proxyPort = 0);
    // The wait time-out of the transport ("Invalid timeout" for values not
    // finite or not above 0; "Send/Receive thread not running." without one).
    void setTimeout(float seconds);

    // Without a started transport: "Send/Receive thread not running." (100);
    // otherwise the transport's stored error, if any.
    bool queuePacket(const ResourcePacket& packet);
    // The same for a batch (emptied), queued in order with one wake-up.
    bool queuePackets(std::vector<ResourcePacket>& packets);
    // Resource requests of one type, queued in order like their packets
    // (written out on the calling thread where the transport may send them
    // together).
    bool queueResourceRequests(const std::string& type, const std::vector<std::string>& identifiers);
    bool waitForPacket(ResourcePacket& out, float timeout);
    // Every packet received by then (at least one), appended to out.
    bool waitForPackets(std::deque<ResourcePacket>& out, float timeout);
    // Waits at most the given seconds until every packet queued so far has
    // left; false on a time-out, without a transport or when it failed.
    bool flushTransport(float seconds);

    void registerResourceHandler(const std::shared_ptr<ResourceHandler>& handler);
    virtual bool resourceReceived(const ReceivedResource& resource);
    virtual bool dispatchResource(
        const std::string& type, const std::string& identifier, const SharedByteBufferRef& data, std::uint32_t offset);
    // As dispatchResource, for a body that decodeResourceBody gave already:
    // the handler gets it as it stands.
    bool dispatchDecodedResource(const std::string& type, const std::string& identifier, const SharedByteBufferRef& body);
    virtual bool sendResourceRequest(const std::string& type, const std::string& identifier);
    // The decoded body (copy, deciphered, inflated); ConnectionError 256
    // when it does not decode.
    SharedByteBufferRef decodeResourceBody(const ReceivedResource& resource) const;
    // The same decode on a body that nothing else holds, in its own buffer.
    void decodeOwnedResourceBody(SharedByteBufferRef& body, const std::string& type, const std::string& identifier) const;
    // Tells every handler that the connection failed: types in order, named
    // handlers in name order, then unnamed ones in registration order.
    void finishAllHandlers();
    // Tells every handler that the connection is back, or that an attempt
    // to get it back failed.
    void restoreAllHandlers();
    void tellHandlersStillAway();
    // Every registered handler, in the order finishAllHandlers tells them.
    std::vector<std::shared_ptr<ResourceHandler>> allHandlers() const;

    // The filter every transport opened from now on gets (see
    // SendReceiveThread::setReceiveFilter); the current one gets it too.
    // Setting none returns once a call under way has ended.
    void setReceiveFilter(SendReceiveThread::ReceiveFilter filter);

    // The current transport (null before the first openTransport). Callers
    // that keep it while another thread may reconnect hold the shared form.
    SendReceiveThread* transport() const { return currentTransport().get(); }
    std::shared_ptr<SendReceiveThread> currentTransport() const;
    ConnectionData& connectionData() const { return m_data; }

protected:
    // The handler registered for the resource; null (with a warning, unless
    // quiet) when there is none.
    std::shared_ptr<ResourceHandler> handlerFor(
        const std::string& type, const std::string& identifier, bool quiet = false) const;
    // The handler's handle with the body at offset; false (logged) when it
    // refuses or throws.
    static bool handOver(ResourceHandler& handler, const std::string& type, const std::string& identifier,
        const SharedByteBufferRef& body, std::uint32_t offset = 0);
    const ResourceBodySettings& bodySettings() const { return m_bodySettings; }

private:
    std::shared_ptr<SendReceiveThread> startedThread() const;
    void closeTransport();

    ConnectionData& m_data;
    ResourceBodySettings m_bodySettings;
    mutable std::mutex m_handlerMutex;
    std::map<std::string, ResourceTypeMultiplexer<ResourceHandler>> m_handlers;
    std::map<std::string, ResourceTypeMultiplexer<ResourceProvider>> m_providers;
    mutable std::mutex m_transportMutex;
    std::shared_ptr<SendReceiveThread> m_thread;
    SendReceiveThread::ReceiveFilter m_receiveFilter;
    std::uint64_t m_filterGeneration = 0;
};

} // namespace voskletNet
