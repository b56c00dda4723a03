/*
 * Opens a connection through libcurl, hands it to a send/receive thread and passes received
 * resources to the handlers registered for their type. Calls that queue or wait copy the shared
 * pointer to the current thread under the transport lock and then work without the lock, so
 * closing or replacing the transport cannot destroy the thread beneath them. A received resource
 * is matched to a handler, its body is decoded and the result handed over. Handlers have a lock of
 * their own, and their handling and notification calls are made outside it. Queueing needs an open
 * transport, otherwise ConnectionError is thrown.
 */
#include "net/NetBase.h"

#include "foundation/Log.h"
#include "foundation/LogRepeats.h"
#include "foundation/PrintableBytes.h"
#include "net/ConnectionData.h"
#include "net/ResourceHandler.h"

#include <curl/curl.h>

#include <mutex>

namespace voskletNet {

namespace {

// The global set-up runs once however many threads arrive here, and its result is kept: after a
// failure each later call logs the error again and returns false without another attempt.
bool initialiseCurl()
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_NOTHING); });
    if (result != CURLE_OK) {
        logging::error() << curl_easy_strerror(result);
        return false;
    }
    return true;
}

} // namespace

NetBase::NetBase(ConnectionData& data)
    : NetBase(data, ResourceBodySettings::fromConfiguration())
{
}

NetBase::NetBase(ConnectionData& data, const ResourceBodySettings& bodySettings)
    : m_data(data)
    , m_bodySettings(bodySettings)
{
    ensureResourceCipher();
}

NetBase::~NetBase()
{
    {
        // Handlers go first, so that a resource arriving while the transport is still being
        // stopped finds none to call.
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        m_handlers.clear();
        m_providers.clear();
    }
    closeTransport();
}

void NetBase::closeTransport()
{
    std::shared_ptr<SendReceiveThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_transportMutex);
        // Moving the pointer out leaves the member null, so a second close does nothing, and
        // stop() runs without the transport lock, which other threads may need meanwhile.
        thread = std::move(m_thread);
    }
    if (thread)
        thread->stop();
}

std::shared_ptr<SendReceiveThread> NetBase::currentTransport() const
{
    std::lock_guard<std::mutex> lock(m_transportMutex);
    return m_thread;
}

bool NetBase::openTransport(const std::string& host, int port, const std::string& proxyHost, int proxyPort)
{
    // The old transport is closed before the new connection is tried, so a failed attempt leaves
    // no transport rather than the previous one.
    closeTransport();
    if (!initialiseCurl())
        return false;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    curl_easy_setopt(curl, CURLOPT_URL, host.c_str());
    curl_easy_setopt(curl, CURLOPT_PORT, long(port));
    if (!proxyHost.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxyHost.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(proxyPort));
    }
    // With this option the perform call below only sets up the connection, including any proxy,
    // and sends no request; the bytes that follow are the transport's own.
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // libcurl hands out at most its buffer size per read: as large as the
    // transport's receive window, so that one read takes what one pass can
    // cut into packets (its default of 16 KiB made four reads of it).
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, long(ReceiveState::kBufferSize));
    CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        // Tried again every second while the server is away: written once
        // in a while, with the count of the repeats.
        static logging::LogRepeats repeats;
        std::uint64_t skipped = 0;
        if (repeats.admit(host + ":" + std::to_string(port) + curl_easy_strerror(result), skipped))
            logging::error() << curl_easy_strerror(result) << logging::repeatNote(skipped);
        curl_easy_cleanup(curl);
        return false;
    }
    curl_socket_t socket = CURL_SOCKET_BAD;
    result = curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket);
    if (result != CURLE_OK || socket == CURL_SOCKET_BAD) {
        logging::error() << curl_easy_strerror(result);
        curl_easy_cleanup(curl);
        return false;
    }
    // The curl handle goes along with the socket because cleaning it up would close the
    // connection; from here on this method no longer cleans it up.
    auto thread = std::make_shared<CurlSendReceiveThread>(curl, int(socket), m_data);
    // The filter is set outside the transport lock (the filter's own lock
    // comes first in the lock order); one set meanwhile is set again.
    SendReceiveThread::ReceiveFilter filter;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_transportMutex);
        filter = m_receiveFilter;
        generation = m_filterGeneration;
    }
    // The filter is in place before the thread starts, so that the first bytes received already
    // pass through it.
    thread->setReceiveFilter(filter);
    if (!thread->start(true))
        return false;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_transportMutex);
        m_thread = thread;
        // A filter set while the thread was starting could not reach it, since m_thread did not
        // point to it yet. If the generation read above was 4 and setReceiveFilter has made it 5,
        // the newer filter is fetched here and applied below.
        changed = m_filterGeneration != generation;
        if (changed)
            filter = m_receiveFilter;
    }
    if (changed)
        thread->setReceiveFilter(std::move(filter));
    return true;
}

void NetBase::setReceiveFilter(SendReceiveThread::ReceiveFilter filter)
{
    std::shared_ptr<SendReceiveThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_transportMutex);
        // The filter is kept even without a transport, so that the next openTransport picks it up.
        m_receiveFilter = filter;
        ++m_filterGeneration;
        thread = m_thread;
    }
    // Outside the transport lock: the filter under way may need it.
    if (thread)
        thread->setReceiveFilter(std::move(filter));
}

// Gives the current thread to the calls that cannot work without one. It throws both when no
// transport is open and when the thread exists but is not started.
std::shared_ptr<SendReceiveThread> NetBase::startedThread() const
{
    std::shared_ptr<SendReceiveThread> thread = currentTransport();
    if (!thread || !thread->isStarted())
        throw ConnectionError("Send/Receive thread not running.", ConnectionError::ThreadNotRunning);
    return thread;
}

void NetBase::setTimeout(float seconds)
{
    startedThread()->setTimeout(seconds);
}

bool NetBase::queuePacket(const ResourcePacket& packet)
{
    // A missing transport shows as an exception from startedThread(), not as a false return.
    startedThread()->queuePacket(packet);
    return true;
}

bool NetBase::queuePackets(std::vector<ResourcePacket>& packets)
{
    startedThread()->queuePackets(packets);
    return true;
}

bool NetBase::queueResourceRequests(const std::string& type, const std::vector<std::string>& identifiers)
{
    startedThread()->queueResourceRequests(type, identifiers);
    return true;
}

bool NetBase::waitForPacket(ResourcePacket& out, float timeout)
{
    return startedThread()->waitForPacket(out, timeout);
}

bool NetBase::waitForPackets(std::deque<ResourcePacket>& out, float timeout)
{
    return startedThread()->waitForPackets(out, timeout);
}

bool NetBase::flushTransport(float seconds)
{
    std::shared_ptr<SendReceiveThread> thread = currentTransport();
    // Unlike the queueing calls, this returns false instead of throwing when no transport is open.
    return thread && thread->waitUntilSent(seconds);
}

void NetBase::registerResourceHandler(const std::shared_ptr<ResourceHandler>& handler)
{
    if (!handler)
        return;
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    // Handlers are grouped by type first; the group then picks one by identifier in handlerFor().
    m_handlers[handler->getType()].add(handler);
}

bool NetBase::resourceReceived(const ReceivedResource& resource)
{
    return dispatchResource(resource.type, resource.identifier, resource.data, resource.dataOffset);
}

SharedByteBufferRef NetBase::decodeResourceBody(const ReceivedResource& resource) const
{
    // The namespace has to be named, because inside the class the plain name finds this
    // one-argument member instead of the free function.
    return voskletNet::decodeResourceBody(resource, m_bodySettings);
}

void NetBase::decodeOwnedResourceBody(
    SharedByteBufferRef& body, const std::string& type, const std::string& identifier) const
{
    voskletNet::decodeResourceBodyInPlace(body, type, identifier, m_bodySettings);
}

std::shared_ptr<ResourceHandler> NetBase::handlerFor(
    const std::string& type, const std::string& identifier, bool quiet) const
{
    // The shared pointer keeps the handler alive after the lock is released, even if it is
    // unregistered before it is called.
    std::shared_ptr<ResourceHandler> handler;
    {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        auto it = m_handlers.find(type);
        if (it != m_handlers.end())
            handler = it->second.find(identifier);
    }
    if (!handler && !quiet)
        logging::warning(logging::Important) << "Could not find ResourceHandler for resource "
                                             << logging::printable(type) << "/" << logging::printable(identifier);
    return handler;
}

bool NetBase::dispatchResource(
    const std::string& type, const std::string& identifier, const SharedByteBufferRef& data, std::uint32_t offset)
{
    // The handler is looked up before decoding, so a resource nobody handles costs no decoding
    // work.
    std::shared_ptr<ResourceHandler> handler = handlerFor(type, identifier);
    if (!handler)
        return false;
    ReceivedResource resource;
    resource.type = type;
    resource.identifier = identifier;
    resource.data = data;
    resource.dataOffset = offset;
    SharedByteBufferRef body;
    bool decoded = true;
    try {
        body = decodeResourceBody(resource);
    } catch (const ConnectionError& error) {
        // Only this resource fails: its handler gets an empty answer.
        logging::error() << "resource body could not be decoded: " << error.what();
        body = SharedByteBufferRef::create(0);
        decoded = false;
    }
    // The handler is called even after a failed decoding, but the result is then false whatever it
    // returns.
    return handOver(*handler, type, identifier, body) && decoded;
}

// For bodies that are decoded already: they go to the handler as they are, without a second pass
// through the decoder.
bool NetBase::dispatchDecodedResource(
    const std::string& type, const std::string& identifier, const SharedByteBufferRef& body)
{
    std::shared_ptr<ResourceHandler> handler = handlerFor(type, identifier);
    return handler && handOver(*handler, type, identifier, body);
}

bool NetBase::handOver(ResourceHandler& handler, const std::string& type, const std::string& identifier,
    const SharedByteBufferRef& body, std::uint32_t offset)
{
    // A handler's exception ends here as a logged error and a false return, so one failing handler
    // does not stop its caller from going on to the next resource.
    try {
        if (handler.handle(type, identifier, body, offset))
            return true;
        logging::warning(logging::Important)
            << "Error handling resource " << logging::printable(type) << "/" << logging::printable(identifier);
    } catch (const std::exception& error) {
        logging::error() << "exception in resource handler for resource " << logging::printable(type) << "/"
                         << logging::printable(identifier) << ":" << logging::printable(error.what());
    } catch (...) {
        logging::error() << "Unhandled exception in resource handler for resource " << logging::printable(type) << "/"
                         << logging::printable(identifier);
    }
    return false;
}

bool NetBase::sendResourceRequest(const std::string& type, const std::string& identifier)
{
    // Goes through queuePacket(), so it too throws ConnectionError when no transport is running.
    return queuePacket(makeResourceRequest(type, identifier));
}

std::vector<std::shared_ptr<ResourceHandler>> NetBase::allHandlers() const
{
    // The list is a snapshot: a handler registered after it was taken is not told this time, while
    // one unregistered meanwhile is still told and stays alive until the caller's loop ends.
    std::vector<std::shared_ptr<ResourceHandler>> handlers;
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    for (const auto& entry : m_handlers) {
        std::vector<std::shared_ptr<ResourceHandler>> some = entry.second.all();
        handlers.insert(handlers.end(), some.begin(), some.end());
    }
    return handlers;
}

// The handlers are told outside the handler lock: they may register or
// unregister handlers themselves.
void NetBase::restoreAllHandlers()
{
    for (const std::shared_ptr<ResourceHandler>& handler : allHandlers())
        handler->connectionRestored();
}

void NetBase::tellHandlersStillAway()
{
    for (const std::shared_ptr<ResourceHandler>& handler : allHandlers())
        handler->connectionStillAway();
}

void NetBase::finishAllHandlers()
{
    for (const std::shared_ptr<ResourceHandler>& handler : allHandlers())
        handler->finish();
}

} // namespace voskletNet
