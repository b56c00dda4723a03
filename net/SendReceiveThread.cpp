#include "net/SendReceiveThread.h"

#include "foundation/Log.h"
#include "foundation/NormalPolicyWhileWaiting.h"
#include "net/ConnectionData.h"
#include "net/HttpCodec.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace voskletNet {

namespace {

constexpr std::uint32_t kSendSlice = 65536;

// Packets whose wire form is smaller than this go out together with the
// small packets queued behind them, in one write of at most kBatchBytes (a
// write per packet, and for an answer a write per part of it, made the
// peer wake for every few bytes).
constexpr std::size_t kBatchPacketBytes = 65536;
constexpr std::size_t kBatchBytes = 262144;
constexpr std::size_t kBatchPackets = 4096;

// A gathered batch: at most this many packets (four pieces each, within
// the writes' limit of 1024 pieces) and about this many bytes.
constexpr std::size_t kGatherPackets = 250;
constexpr std::size_t kGatherBytes = 4u << 20;

// A payload is read straight into its buffer once this much of it has
// arrived and at least as much is still missing.
constexpr std::uint32_t kDirectReadFrom = 16384;

// A receive step ends once the filter has made this many replies, so that
// they go out while the rest of what was read waits in the window: a
// server reading a frame's requests in one read would otherwise answer the
// first of them only after it had looked up all.
constexpr std::size_t kRepliesPerStep = 16;

// Reads of one receive step while the socket has more.
constexpr std::uint32_t kReadsPerStep = 8;

// A send that wrote nothing: true when the socket only asks to wait (its
// buffer is full or a signal came), else throwSendFailure tells why.
bool sendMustWait(ssize_t n)
{
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

[[noreturn]] void throwSendFailure(int socket, ssize_t n)
{
    if (n == 0)
        throw ConnectionError("Connection was shutdown by peer (without indicating before)", ConnectionError::Generic);
    const int error = errno;
    logging::error() << "Unexpected error sending data from socket " << socket << ": ERR_UNKNOWN ("
                     << std::strerror(error) << ")";
    throw ConnectionError("ERR_UNKNOWN",
        error == ECONNRESET || error == ENETRESET || error == EPIPE ? ConnectionError::ConnectionReset
                                                                   : ConnectionError::Generic);
}

} // namespace

SendReceiveThread::SendReceiveThread(int socket, ConnectionData& data)
    : m_data(data)
    , m_socket(socket)
{
    m_sendEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_sendEvent < 0)
        throw ConnectionError(std::string("send event could not be created: ") + std::strerror(errno),
            ConnectionError::Generic);
    if (socket >= 0)
        makeNonBlocking(socket);
    m_receive.needed = m_data.http() || m_data.isServer() ? ReceiveState::kPacketStartNeeded : PacketHeader::kSize;
}

SendReceiveThread::~SendReceiveThread()
{
    // Stop and join here: the body uses members of this class.
    stop();
    if (m_sendEvent >= 0)
        ::close(m_sendEvent);
    if (m_ownsSocket && m_socket.load() >= 0)
        ::close(m_socket.load());
}

void SendReceiveThread::makeNonBlocking(int socket)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags >= 0)
        fcntl(socket, F_SETFL, flags | O_NONBLOCK);
}

void SendReceiveThread::setSocket(int socket)
{
    m_socket = socket;
    if (socket >= 0)
        makeNonBlocking(socket);
}

void SendReceiveThread::setTimeout(float seconds)
{
    if (!std::isfinite(seconds) || !(seconds > 0.0f))
        throw ConnectionError("Invalid timeout", ConnectionError::Generic);
    m_timeout = seconds;
    signalSendEvent(); // a waiting thread starts its wait again with it
}

float SendReceiveThread::timeout() const
{
    return m_timeout.load();
}

void SendReceiveThread::setProgressCallback(ProgressCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_progress = std::move(callback);
    m_hasProgress = bool(m_progress);
}

void SendReceiveThread::setSentCallback(SentCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_sent = std::move(callback);
}

void SendReceiveThread::setReceiveFilter(ReceiveFilter filter)
{
    ReceiveFilter old;
    std::lock_guard<std::mutex> lock(m_filterMutex);
    old = std::move(m_filter);
    m_filter = std::move(filter);
    m_hasFilter = bool(m_filter);
}

bool SendReceiveThread::offerToFilter(ResourcePacket& packet)
{
    if (!m_hasFilter.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(m_filterMutex);
    if (!m_filter)
        return false;
    try {
        return m_filter(packet, m_replies);
    } catch (const std::exception& error) {
        logging::error() << "receive filter failed: " << error.what();
    } catch (...) {
        logging::error() << "receive filter failed";
    }
    return false;
}

void SendReceiveThread::queueReplies()
{
    if (m_replies.empty())
        return;
    // On the thread itself: the loop sends what is queued after this step.
    m_queuedCount.fetch_add(m_replies.size());
    m_sendQueue.pushAll(m_replies);
}

void SendReceiveThread::progress(int kind, std::uint32_t done, std::uint32_t total)
{
    if (!m_hasProgress.load(std::memory_order_acquire))
        return;
    ProgressCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callback = m_progress;
    }
    if (callback)
        callback(kind, done, total);
}

// ---- stored error ----

void SendReceiveThread::storeError(const ConnectionError& error)
{
    // The first error is the cause: a later one (the stop after a failure)
    // does not replace it, nor free the text that the failing thread may
    // still be logging.
    std::lock_guard<std::mutex> lock(m_errorMutex);
    if (m_error)
        return;
    m_error = error;
    m_failed = true;
}

void SendReceiveThread::raiseStoredError() const
{
    if (!m_failed.load())
        return;
    std::lock_guard<std::mutex> lock(m_errorMutex);
    if (m_error)
        throw ConnectionError(*m_error);
}

bool SendReceiveThread::failed() const
{
    return m_failed.load();
}

// ---- queues ----

void SendReceiveThread::signalSendEvent()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_sendEvent, &one, sizeof one);
}

void SendReceiveThread::drainSendEvent()
{
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(m_sendEvent, &count, sizeof count);
}

void SendReceiveThread::queuePacket(const ResourcePacket& packet)
{
    raiseStoredError();
    // Counted before it is pushed: a waitUntilSent that may find it in the
    // queue counts it, and with it every packet before it in the queue
    // (the count may run ahead of the queue, never behind it; the queue is
    // sent in order).
    m_queuedCount.fetch_add(1);
    const bool wasEmpty = m_sendQueue.push(packet);
    if (wasEmpty)
        wakeForQueued();
}

void SendReceiveThread::wakeForQueued()
{
    // The thread empties the queue before it waits again: only a packet
    // that finds it empty may need to wake it, and only when the thread is
    // about to wait or waits. One that is at work looks at the queue again
    // before it waits: the write to the event (a system call, and a
    // wake-up of the thread's next wait for nothing) is saved. The thread
    // sets m_mayWait before it looks at the queue, the queue's lock orders
    // that look against the push, and the push comes before this load, so
    // a packet the look missed always finds the flag set.
    if (m_mayWait.load())
        signalSendEvent();
}

void SendReceiveThread::queuePackets(std::vector<ResourcePacket>& packets)
{
    raiseStoredError();
    if (packets.empty())
        return;
    m_queuedCount.fetch_add(packets.size());
    const bool wasEmpty = m_sendQueue.pushAll(packets);
    if (wasEmpty)
        wakeForQueued();
}

void SendReceiveThread::queueResourceRequests(const std::string& type, const std::vector<std::string>& identifiers)
{
    raiseStoredError();
    if (identifiers.empty())
        return;
    const bool http = m_data.http();
    if (m_data.isServer() || (http && !m_data.httpCodec()) || !batchable()) {
        std::vector<ResourcePacket> packets;
        packets.reserve(identifiers.size());
        for (const std::string& identifier : identifiers)
            packets.push_back(makeResourceRequest(type, identifier));
        queuePackets(packets);
        return;
    }
    // Blocks of at most kBatchBytes, as the thread would batch the packets.
    std::vector<QueuedSend> blocks;
    std::string wire;
    const HttpCodec::RequestParts parts = http ? m_data.httpCodec()->requestParts() : HttpCodec::RequestParts();
    for (const std::string& identifier : identifiers) {
        wire.clear();
        if (!appendResourceRequestWire(type, identifier, wire)) {
            // A header the thread refuses: its packet ends the connection
            // there, as any such packet does.
            blocks.emplace_back(makeResourceRequest(type, identifier));
            continue;
        }
        // A new block after a packet (an entry without ends) or a full one.
        if (blocks.empty() || blocks.back().ends.empty()
            || blocks.back().wire.size() + 2 * wire.size() + 512 > kBatchBytes)
            blocks.emplace_back();
        QueuedSend& block = blocks.back();
        if (http)
            HttpCodec::appendRequestText(parts, wire, block.wire);
        else
            block.wire += wire;
        block.ends.push_back(std::uint32_t(block.wire.size()));
    }
    m_queuedCount.fetch_add(identifiers.size());
    if (m_sendQueue.pushAll(blocks))
        wakeForQueued();
}

void SendReceiveThread::wakeSentWaiters()
{
    {
        std::lock_guard<std::mutex> lock(m_sentMutex);
    }
    m_sentCondition.notify_all();
}

bool SendReceiveThread::waitUntilSent(float seconds)
{
    std::unique_lock<std::mutex> lock(m_sentMutex);
    const std::uint64_t target = m_queuedCount.load();
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<float>(seconds));
    return m_sentCondition.wait_until(lock, deadline, [&] {
        return m_sentCount >= target || m_failed.load() || !m_running.load();
    }) && m_sentCount >= target;
}

template <typename Take> bool SendReceiveThread::waitInSlices(float timeout, Take take)
{
    raiseStoredError();
    if (!(timeout > 0.0f))
        return false;
    float remaining = timeout;
    while (remaining > 0.0f) {
        const float slice = remaining < 2.0f ? remaining : 2.0f;
        float budget = slice;
        if (take(budget))
            return true;
        raiseStoredError();
        remaining -= slice;
    }
    return false;
}

bool SendReceiveThread::waitForPacket(ResourcePacket& out, float timeout)
{
    return waitInSlices(timeout, [&](float& budget) { return m_receiveQueue.pop(out, budget); });
}

bool SendReceiveThread::waitForPackets(std::deque<ResourcePacket>& out, float timeout)
{
    return waitInSlices(timeout, [&](float& budget) { return m_receiveQueue.popAll(out, budget); });
}

void SendReceiveThread::requestStop()
{
    m_running = false;
    signalSendEvent();
    storeError(ConnectionError("Thread not running anymore.", ConnectionError::ThreadNotRunning));
    wakeSentWaiters();
}

// ---- the thread ----

void SendReceiveThread::run()
{
    m_batchPolicy = sched_getscheduler(0) == SCHED_BATCH;
    try {
        while (m_running.load())
            waitForSocketEvents();
    } catch (const ConnectionError& error) {
        storeError(error);
        logging::error() << "Connection Error : " << error.what();
    } catch (...) {
        storeError(ConnectionError("Unhandled exception in send_receive_thread", ConnectionError::Generic));
        logging::error() << "Unhandled exception in send_receive_thread " << static_cast<const void*>(this);
    }
    wakeSentWaiters();
}

void SendReceiveThread::waitForSocketEvents()
{
    const int socket = m_socket.load();
    if (socket < 0)
        throw ConnectionError("Invalid com socket", ConnectionError::Generic);
    m_socketValid = true;
    m_sendBlocked = false;
    for (;;) {
        // Read on every pass: a time-out set while the thread waits applies
        // to the next pass.
        const float timeout = m_timeout.load();
        const float whole = std::floor(timeout);
        const int waitMs = int(whole) * 1000 + int(std::int64_t((timeout - whole) * 1000000.0f) / 1000);
        // Set before the queue is looked at: a packet queued after the look
        // finds it set and wakes the wait (see wakeForQueued).
        m_mayWait.store(true);
        const bool wantSend = m_sendAllowed.load() && (m_send.busy || !m_sendQueue.empty());
        pollfd fds[2] = {};
        fds[0].fd = socket;
        fds[0].events = POLLIN | (wantSend && m_sendBlocked ? POLLOUT : 0);
        fds[1].fd = m_sendEvent;
        fds[1].events = POLLIN;
        // While a packet can be sent, or the window holds what the last
        // receive step left, the wait does not block.
        const bool unparsed = m_unparsed;
        const int pollMs = (wantSend && !m_sendBlocked) || unparsed ? 0 : waitMs;
        const int ready = pollUnderNormalPolicy(fds, pollMs);
        m_mayWait.store(false);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw ConnectionError(std::string("poll failed: ") + std::strerror(errno), ConnectionError::Generic);
        }
        if (!m_running.load()) {
            drainSendEvent();
            return;
        }
        if (fds[0].revents & POLLNVAL)
            throw ConnectionError("Invalid com socket", ConnectionError::Generic);
        if (fds[1].revents & POLLIN)
            drainSendEvent();
        if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) || unparsed) {
            receiveStep();
            if (!m_socketValid.load())
                return; // reconnected: the next wait takes the new socket
        }
        if (fds[0].revents & POLLOUT)
            m_sendBlocked = false;
        if (m_sendAllowed.load() && (m_send.busy || !m_sendQueue.empty()) && !m_sendBlocked) {
            m_sendBlocked = !sendStep();
            continue;
        }
        if (ready == 0 && pollMs > 0)
            throw ConnectionError("Timeout occurred", ConnectionError::Timeout);
    }
}

int SendReceiveThread::pollUnderNormalPolicy(pollfd* fds, int pollMs)
{
    if (pollMs <= 0 || !m_batchPolicy)
        return ::poll(fds, 2, pollMs);
    // A thread of the batch policy (a below-normal one) waits under the
    // normal policy, its nice value unchanged: woken by an answer or a
    // request, it runs at once instead of after the time slice of whatever
    // runs on its processor (milliseconds for every wake-up under load, on
    // the road of every cell). It works under its own policy again.
    NormalPolicyWhileWaiting waiting(true);
    return ::poll(fds, 2, pollMs);
}

bool SendReceiveThread::receiveStep()
{
    // The packets cut out of what the socket held go to the receive queue
    // together: one hand-off (and one wake-up of the reader) for all. The
    // filter's replies are queued first: they answer packets that came
    // before those the reader takes (the filter passes on every packet
    // after the first it passed on, see MapServer), and a reader that
    // answered one of those before the replies were queued put its answer
    // ahead of theirs.
    try {
        const bool consumed = receivePackets();
        queueReplies();
        m_receiveQueue.pushAll(m_received);
        return consumed;
    } catch (...) {
        queueReplies();
        m_receiveQueue.pushAll(m_received);
        throw;
    }
}

bool SendReceiveThread::receivePackets()
{
    ReceiveState& r = m_receive;
    m_unparsed = false;
    std::uint32_t reads = 0;
    for (;;) {
        if (r.state == ReceiveState::Payload && r.unreadCount() == 0) {
            // The rest of a large payload goes straight into its buffer.
            r.position = r.fill = 0;
            if (r.payloadReceived >= kDirectReadFrom && r.header.packetLength - r.payloadReceived >= kDirectReadFrom) {
                if (!receivePayloadDirectly())
                    return false;
                if (r.payloadReceived < r.header.packetLength)
                    continue;
            }
        }
        // The unread bytes move to the window's start only before a read
        // (then they are fewer than the state needs: a few bytes) or when
        // what the state needs would not fit behind them: moving them
        // whenever a quarter of the window was read moved most of every
        // read's bytes once more.
        const bool reading = r.unreadCount() < r.needed;
        if ((reading && r.position > ReceiveState::kBufferSize / 4) || r.needed > ReceiveState::kBufferSize - r.position)
            r.compact();
        if (reading) {
            receive(r.window.data(), ReceiveState::kBufferSize, r.fill);
            if (r.unreadCount() < r.needed)
                return reads > 0 && r.unreadCount() == 0; // a read on found nothing
        }
        bool passDone = false;
        while (!passDone) {
            switch (r.state) {
            case ReceiveState::StartOfConnection:
                if (m_data.isServer())
                    HttpCodec::recognisePeer(m_data, r.window.data()[r.position]);
                r.state = ReceiveState::StartOfPacket;
                break;
            case ReceiveState::StartOfPacket:
                if (!m_data.http())
                    r.state = ReceiveState::Header;
                else if (m_data.isServer())
                    r.state = ReceiveState::HttpRequest;
                else
                    r.state = ReceiveState::HttpResponseHeader;
                if (r.state == ReceiveState::Header)
                    r.needed = PacketHeader::kSize;
                if (r.unreadCount() < r.needed)
                    passDone = true;
                break;
            case ReceiveState::HttpResponseHeader:
                if (!m_data.httpCodec()->parseResponseHeader(r)) {
                    passDone = true;
                    break;
                }
                r.state = ReceiveState::Header;
                r.needed = PacketHeader::kSize;
                if (r.unreadCount() < r.needed)
                    passDone = true;
                break;
            case ReceiveState::HttpRequest:
                if (!m_data.httpCodec()->parseRequest(r)) {
                    passDone = true;
                    break;
                }
                // The header came out of the request: check it before its
                // lengths size anything.
                if (!r.header.isValid()) {
                    logging::warning(logging::Trace) << "Invalid packet header received.";
                    throw ConnectionError("Invalid packet header!", ConnectionError::MalformedData);
                }
                r.identifier.allocate(r.header.idLength);
                r.state = ReceiveState::Identifier;
                r.needed = r.header.idLength;
                break;
            case ReceiveState::Header:
                if (!r.header.decode(r.window.data() + r.position, r.unreadCount())) {
                    logging::error() << "Invalid packet header received.";
                    // A length beyond any packet: the peer's fault, told as such.
                    if (r.header.packetLength >= PacketHeader::kMaxPacketLength)
                        throw ConnectionError(std::string(kPacketTooLarge) + std::to_string(r.header.packetLength)
                                + " bytes announced",
                            ConnectionError::MalformedData);
                    throw ConnectionError("Invalid packet base header!", ConnectionError::Generic);
                }
                r.identifier.resize(r.header.idLength);
                r.position += PacketHeader::kSize;
                r.state = ReceiveState::Identifier;
                r.needed = r.header.idLength;
                passDone = true;
                break;
            case ReceiveState::Identifier:
                if (r.unreadCount() < r.header.idLength) {
                    passDone = true;
                    break;
                }
                r.identifier.resize(r.header.idLength);
                if (r.header.idLength)
                    std::memcpy(r.identifier.data(), r.window.data() + r.position, r.header.idLength);
                if (!r.header.isValid()) {
                    logging::warning(logging::Trace) << "Invalid packet header received.";
                    throw ConnectionError("Invalid packet header!", ConnectionError::MalformedData);
                }
                // Nothing is reserved for the payload here: its buffer grows
                // (by quarters) as its bytes arrive, whatever length the
                // header announces.
                r.position += r.header.idLength;
                r.payloadReceived = 0;
                r.state = ReceiveState::Payload;
                break;
            case ReceiveState::Payload: {
                const std::uint32_t missing = r.header.packetLength - r.payloadReceived;
                const std::uint32_t n = r.unreadCount() < missing ? r.unreadCount() : missing;
                if (n) {
                    if (r.payload.size() < r.payloadReceived + n)
                        r.payload.resize(r.payloadReceived + n);
                    std::memcpy(r.payload.data() + r.payloadReceived, r.window.data() + r.position, n);
                    r.payloadReceived += n;
                    r.position += n;
                }
                progress(2, r.payloadReceived, r.header.packetLength);
                if (r.payloadReceived < r.header.packetLength) {
                    r.needed = 1;
                    passDone = true;
                    break;
                }
                r.state = ReceiveState::Complete;
                break;
            }
            case ReceiveState::Complete: {
                progress(3, r.header.packetLength, r.header.packetLength);
                if (!r.payload || r.payload.size() != r.header.packetLength)
                    r.payload.resize(r.header.packetLength);
                ResourcePacket packet(r.identifier.toString());
                packet.addChunk(r.payload);
                if (!offerToFilter(packet))
                    m_received.push_back(std::move(packet));
                r.resetPacket();
                if (!m_data.http() && !m_data.isServer())
                    r.needed = PacketHeader::kSize;
                afterPacket();
                passDone = true;
                if (!m_socketValid.load())
                    return true;
                if (m_replies.size() >= kRepliesPerStep && r.unreadCount() > 0) {
                    m_unparsed = true;
                    return false;
                }
                break;
            }
            default:
                throw ConnectionError("receive state out of range", ConnectionError::Generic);
            }
        }
        if (r.fill == r.position) {
            // Read on while the socket holds more: a read that finds nothing
            // costs less than the loop's wait, which a thread below normal
            // priority makes under the normal policy. Back to the loop after
            // a few reads, or at once for replies or packets to send.
            if (++reads >= kReadsPerStep || !m_replies.empty() || (m_sendAllowed.load() && !m_sendQueue.empty()))
                return true;
            continue;
        }
        if (r.unreadCount() < r.needed && !m_running.load())
            return false;
    }
}

bool SendReceiveThread::receivePayloadDirectly()
{
    // The buffer grows to at most twice what has arrived (and never beyond
    // the announced length): a length only announced reserves nothing.
    ReceiveState& r = m_receive;
    bool any = false;
    while (r.payloadReceived < r.header.packetLength) {
        // Grown only when full, to twice what it holds.
        std::uint32_t target = r.payload.size();
        if (target <= r.payloadReceived) {
            const std::uint64_t doubled = 2ull * r.payloadReceived;
            target = doubled < r.header.packetLength ? std::uint32_t(doubled) : r.header.packetLength;
            r.payload.resize(target);
        }
        const std::uint32_t before = r.payloadReceived;
        receive(r.payload.data(), target, r.payloadReceived);
        if (r.payloadReceived == before)
            break;
        any = true;
        progress(2, r.payloadReceived, r.header.packetLength);
        if (!m_socketValid.load())
            break;
    }
    if (r.payloadReceived == r.header.packetLength) {
        r.state = ReceiveState::Complete;
        r.needed = 0;
        return true;
    }
    r.needed = 1;
    return any;
}

bool SendReceiveThread::sendStep()
{
    SendState& s = m_send;
    for (;;) {
        switch (s.state) {
        case SendState::Idle: {
            float noWait = 0.0f;
            if (!m_sendQueue.pop(m_popped, noWait))
                return true;
            s.busy = true;
            s.sent = 0;
            if (!m_popped.ends.empty()) {
                s.batch = std::move(m_popped.wire);
                m_writtenEnds = std::move(m_popped.ends);
                m_writtenDone = 0;
                m_popped = QueuedSend();
                s.state = SendState::WrittenSend;
                break;
            }
            s.current = std::move(m_popped.packet);
            s.state = SendState::HeaderCheck;
            break;
        }
        case SendState::HeaderCheck:
            if (!s.header.fromPacket(s.current)) {
                logging::warning(logging::Trace) << "Invalid packet header for current packet.";
                throw ConnectionError("Invalid packet header (too large)!", ConnectionError::Generic);
            }
            s.sent = 0;
            if (m_gathering.load() && batchable()) {
                buildGather();
                s.state = SendState::GatherSend;
                break;
            }
            if (batchable() && wireSize(s.current) < kBatchPacketBytes) {
                buildBatch();
                s.state = SendState::BatchSend;
                break;
            }
            s.state = m_data.http() ? SendState::HttpTextBuild : SendState::HeaderSend;
            if (s.state == SendState::HeaderSend)
                s.header.encode(s.headerBytes);
            break;
        case SendState::HttpTextBuild:
            if (m_data.isServer())
                m_data.httpCodec()->buildResponseHeader(s);
            else
                m_data.httpCodec()->buildRequest(s);
            s.sent = 0;
            s.state = SendState::HttpTextSend;
            break;
        case SendState::HttpTextSend:
            if (!send(reinterpret_cast<const std::uint8_t*>(s.httpText.data()), std::uint32_t(s.httpText.size()),
                    s.sent))
                return false;
            if (m_data.isServer()) {
                s.sent = 0;
                s.header.encode(s.headerBytes);
                s.state = SendState::HeaderSend;
            } else {
                s.state = SendState::Finished; // the packet travelled in the request
            }
            break;
        case SendState::HeaderSend:
            if (!send(s.headerBytes, PacketHeader::kSize, s.sent))
                return false;
            s.state = SendState::IdentifierStart;
            break;
        case SendState::IdentifierStart:
            s.sent = 0;
            s.state = SendState::IdentifierSend;
            break;
        case SendState::IdentifierSend:
            if (!send(reinterpret_cast<const std::uint8_t*>(s.current.identifier().data()),
                    std::uint32_t(s.current.identifier().size()), s.sent))
                return false;
            s.state = SendState::PayloadStart;
            break;
        case SendState::PayloadStart:
            s.chunkIndex = 0;
            s.sent = 0;
            s.state = SendState::PayloadSend;
            break;
        case SendState::PayloadSend:
            while (s.chunkIndex < s.current.chunkCount()) {
                const SharedByteBufferRef& chunk = s.current.chunk(s.chunkIndex);
                while (s.sent < chunk.size()) {
                    const std::uint32_t remaining = chunk.size() - s.sent;
                    const std::uint32_t slice = remaining < kSendSlice ? remaining : kSendSlice;
                    std::uint32_t done = 0;
                    const bool all = send(chunk.data() + s.sent, slice, done);
                    s.sent += done;
                    if (!all)
                        return false;
                }
                ++s.chunkIndex;
                s.sent = 0;
            }
            s.state = SendState::Finished;
            break;
        case SendState::BatchSend: {
            if (!send(reinterpret_cast<const std::uint8_t*>(s.batch.data()), std::uint32_t(s.batch.size()), s.sent))
                return false;
            const std::uint32_t count = s.batchCount;
            s.batch.clear();
            s.batchCount = 0;
            sendDone(s, count);
            return true;
        }
        case SendState::WrittenSend:
            return sendWritten(s);
        case SendState::GatherSend: {
            if (!sendGather())
                return false;
            const std::uint32_t count = std::uint32_t(m_gatherPackets.size());
            clearGather();
            sendDone(s, count);
            return true;
        }
        case SendState::Finished:
            requestWentOut();
            sendDone(s, 1);
            return true;
        default:
            throw ConnectionError("send state out of range", ConnectionError::Generic);
        }
    }
}

void SendReceiveThread::sendDone(SendState& s, std::uint32_t count)
{
    s.busy = false;
    s.sent = 0;
    s.chunkIndex = 0;
    s.httpText.clear();
    s.current = ResourcePacket();
    s.state = SendState::Idle;
    countSent(count);
}

void SendReceiveThread::countSent(std::uint32_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_sentMutex);
        m_sentCount += count;
    }
    m_sentCondition.notify_all();
}

void SendReceiveThread::requestWentOut()
{
    // One request at a time to a server that cannot take more on this
    // connection: an HTTP/1.0 server, or one that closes the connection
    // after its answer.
    if (!m_data.isServer() && (!m_data.serverSpeaksHttp11.load() || m_data.serverClosesConnection.load()))
        m_sendAllowed = false;
    SentCallback sent;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        sent = m_sent;
    }
    if (sent)
        sent();
}

bool SendReceiveThread::sendWritten(SendState& s)
{
    const std::size_t count = m_writtenEnds.size();
    if (batchable()) {
        // s.sent counts from the block's start, across requests.
        if (!send(reinterpret_cast<const std::uint8_t*>(s.batch.data()), std::uint32_t(s.batch.size()), s.sent))
            return false;
        const std::uint32_t left = std::uint32_t(count - m_writtenDone);
        s.batch.clear();
        m_writtenEnds.clear();
        sendDone(s, left);
        return true;
    }
    // The peer came to take one request at a time since they were written:
    // the next one, and the rest after its answer.
    if (!send(reinterpret_cast<const std::uint8_t*>(s.batch.data()), m_writtenEnds[m_writtenDone], s.sent))
        return false;
    ++m_writtenDone;
    requestWentOut();
    if (m_writtenDone < count) {
        countSent(1);
        return true;
    }
    s.batch.clear();
    m_writtenEnds.clear();
    sendDone(s, 1);
    return true;
}

template <typename Accept>
void SendReceiveThread::popPacketsWhile(std::vector<ResourcePacket>& out, std::size_t most, Accept accept)
{
    std::vector<QueuedSend>& run = m_poppedRun;
    run.clear();
    m_sendQueue.popWhile(
        run, most, [&](const QueuedSend& queued) { return queued.ends.empty() && accept(queued.packet); });
    for (QueuedSend& queued : run)
        out.push_back(std::move(queued.packet));
    run.clear();
}

// ---- batches ----

bool SendReceiveThread::batchable() const
{
    // Not when the peer takes one request at a time (an HTTP/1.0 server,
    // or one that closes the connection after its answer) or when each sent
    // packet is to be told (the server closing after every answer).
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        if (m_sent)
            return false;
    }
    return m_data.isServer() || !m_data.http()
        || (m_data.serverSpeaksHttp11.load() && !m_data.serverClosesConnection.load());
}

std::size_t SendReceiveThread::wireSize(const ResourcePacket& packet)
{
    std::size_t size = PacketHeader::kSize + packet.identifier().size();
    for (std::size_t i = 0; i < packet.chunkCount(); ++i)
        size += packet.chunk(i).size();
    return size;
}

void SendReceiveThread::appendWire(SendState& s)
{
    if (m_data.http() && !m_data.isServer()) {
        // The packet travels in the request.
        m_data.httpCodec()->appendRequest(s.current, s.batch);
        return;
    }
    if (m_data.http())
        m_data.httpCodec()->appendResponseHeader(s.header, s.batch);
    s.header.encode(s.headerBytes);
    s.batch.append(reinterpret_cast<const char*>(s.headerBytes), PacketHeader::kSize);
    s.batch += s.current.identifier();
    for (std::size_t i = 0; i < s.current.chunkCount(); ++i) {
        const SharedByteBufferRef& chunk = s.current.chunk(i);
        s.batch.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    }
}

void SendReceiveThread::buildBatch()
{
    SendState& s = m_send;
    s.batch.clear();
    s.batchCount = 0;
    s.sent = 0;
    appendWire(s);
    ++s.batchCount;
    // The small packets with sound headers queued behind it join, taken
    // under one lock; a large or unsound one waits in the queue for the
    // next step. A request's text is at most about twice its wire bytes.
    const bool request = m_data.http() && !m_data.isServer();
    std::size_t planned = s.batch.size();
    std::vector<ResourcePacket>& next = m_batchNext;
    next.clear();
    if (planned < kBatchBytes)
        popPacketsWhile(next, kBatchPackets, [&](const ResourcePacket& packet) {
            const std::size_t wire = wireSize(packet);
            const std::size_t grows = request ? 2 * wire + 512 : wire + 512;
            PacketHeader header;
            if (wire >= kBatchPacketBytes || planned + grows > kBatchBytes || !header.fromPacket(packet))
                return false;
            planned += grows;
            return true;
        });
    for (ResourcePacket& packet : next) {
        s.current = std::move(packet);
        s.header.fromPacket(s.current);
        appendWire(s);
        ++s.batchCount;
    }
    next.clear();
}

void SendReceiveThread::buildGather()
{
    SendState& s = m_send;
    clearGather();
    std::size_t bytes = wireSize(s.current);
    m_gatherPackets.push_back(std::move(s.current));
    if (bytes < kGatherBytes)
        popPacketsWhile(m_gatherPackets, kGatherPackets - 1, [&](const ResourcePacket& packet) {
            PacketHeader header;
            if (bytes >= kGatherBytes || !header.fromPacket(packet))
                return false;
            bytes += wireSize(packet);
            return true;
        });
    // The texts and headers first, each text appended to one block: the
    // pieces point into them once all are made.
    const bool http = m_data.http();
    const bool request = http && !m_data.isServer();
    std::vector<std::size_t>& textEnds = m_gatherTextEnds;
    textEnds.resize(m_gatherPackets.size());
    m_gatherHeads.resize(m_gatherPackets.size() * PacketHeader::kSize);
    for (std::size_t i = 0; i < m_gatherPackets.size(); ++i) {
        const ResourcePacket& packet = m_gatherPackets[i];
        s.header.fromPacket(packet);
        if (request)
            m_data.httpCodec()->appendRequest(packet, m_gatherText);
        else if (http)
            m_data.httpCodec()->appendResponseHeader(s.header, m_gatherText);
        textEnds[i] = m_gatherText.size();
        s.header.encode(&m_gatherHeads[i * PacketHeader::kSize]);
    }
    s.current = ResourcePacket();
    s.httpText.clear();
    const auto* text = reinterpret_cast<const std::uint8_t*>(m_gatherText.data());
    for (std::size_t i = 0; i < m_gatherPackets.size(); ++i) {
        const ResourcePacket& packet = m_gatherPackets[i];
        const std::size_t from = i ? textEnds[i - 1] : 0;
        if (textEnds[i] > from)
            m_gatherPieces.push_back(Piece { text + from, textEnds[i] - from });
        if (request)
            continue; // the packet travels in the request
        m_gatherPieces.push_back(Piece { &m_gatherHeads[i * PacketHeader::kSize], PacketHeader::kSize });
        if (!packet.identifier().empty())
            m_gatherPieces.push_back(Piece {
                reinterpret_cast<const std::uint8_t*>(packet.identifier().data()), packet.identifier().size() });
        for (std::size_t c = 0; c < packet.chunkCount(); ++c)
            if (packet.chunk(c).size())
                m_gatherPieces.push_back(Piece { packet.chunk(c).data(), packet.chunk(c).size() });
    }
    m_gatherAt = 0;
}

bool SendReceiveThread::sendGather()
{
    constexpr std::size_t kMostPieces = 1024;
    iovec pieces[kMostPieces];
    while (m_gatherAt < m_gatherPieces.size()) {
        const int socket = m_socket.load();
        if (socket < 0)
            throw ConnectionError("Invalid socket number: connection broken.", ConnectionError::Generic);
        std::size_t count = 0;
        for (std::size_t i = m_gatherAt; i < m_gatherPieces.size() && count < kMostPieces; ++i, ++count) {
            pieces[count].iov_base = const_cast<std::uint8_t*>(m_gatherPieces[i].data);
            pieces[count].iov_len = m_gatherPieces[i].size;
        }
        msghdr message {};
        message.msg_iov = pieces;
        message.msg_iovlen = count;
        const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (n <= 0 && sendMustWait(n))
            return false;
        if (n <= 0)
            throwSendFailure(socket, n);
        ConnectionData::addSaturating(m_data.bytesSent, std::uint64_t(n));
        std::size_t left = std::size_t(n);
        while (left && m_gatherAt < m_gatherPieces.size()) {
            Piece& piece = m_gatherPieces[m_gatherAt];
            if (left < piece.size) {
                piece.data += left;
                piece.size -= left;
                left = 0;
            } else {
                left -= piece.size;
                ++m_gatherAt;
            }
        }
    }
    return true;
}

void SendReceiveThread::clearGather()
{
    m_gatherPieces.clear();
    m_gatherPackets.clear();
    m_gatherText.clear();
    m_gatherTextEnds.clear();
    m_gatherHeads.clear();
    m_gatherAt = 0;
}

// ---- plain sockets ----

bool SendReceiveThread::receive(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& position)
{
    if (position >= length)
        return true;
    const int socket = m_socket.load();
    const ssize_t n = ::recv(socket, buffer + position, length - position, 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return false;
        const int error = errno;
        logging::error() << "Unexpected error receiving data from socket " << socket << ": ERR_UNKNOWN ("
                         << std::strerror(error) << ")";
        throw ConnectionError("ERR_UNKNOWN",
            error == ECONNRESET || error == ENETRESET ? ConnectionError::ConnectionReset : ConnectionError::Generic);
    }
    if (n == 0)
        throw ConnectionError("Connection was shutdown by peer (without indicating before)", ConnectionError::Generic);
    position += std::uint32_t(n);
    ConnectionData::addSaturating(m_data.bytesReceived, std::uint64_t(n));
    return position == length;
}

bool SendReceiveThread::send(const std::uint8_t* data, std::uint32_t length, std::uint32_t& position)
{
    while (position < length) {
        const int socket = m_socket.load();
        if (socket < 0)
            throw ConnectionError("Invalid socket number: connection broken.", ConnectionError::Generic);
        const ssize_t n = ::send(socket, data + position, length - position, MSG_NOSIGNAL);
        if (n <= 0 && sendMustWait(n))
            return false;
        if (n <= 0)
            throwSendFailure(socket, n);
        position += std::uint32_t(n);
        ConnectionData::addSaturating(m_data.bytesSent, std::uint64_t(n));
    }
    return true;
}

void SendReceiveThread::afterPacket()
{
}

// ---- libcurl ----

CurlSendReceiveThread::CurlSendReceiveThread(void* curlHandle, int socket, ConnectionData& data)
    : SendReceiveThread(socket, data)
    , m_curl(curlHandle)
{
    releaseSocketOwnership();
}

CurlSendReceiveThread::~CurlSendReceiveThread()
{
    stop();
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

bool CurlSendReceiveThread::receive(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& position)
{
    if (position >= length)
        return true;
    std::size_t n = 0;
    const CURLcode result = curl_easy_recv(static_cast<CURL*>(m_curl), buffer + position, length - position, &n);
    if (result == CURLE_AGAIN)
        return false;
    if (result != CURLE_OK) {
        logging::error() << "Unexpected error while CURL was receiving data from socket " << m_socket.load() << ": "
                         << curl_easy_strerror(result);
        throw ConnectionError(curl_easy_strerror(result), ConnectionError::Generic);
    }
    // libcurl reports a closed connection as success with 0 bytes.
    if (n == 0)
        throw ConnectionError("Connection was shutdown by peer (without indicating before)", ConnectionError::Generic);
    position += std::uint32_t(n);
    ConnectionData::addSaturating(m_data.bytesReceived, n);
    return position == length;
}

bool CurlSendReceiveThread::send(const std::uint8_t* data, std::uint32_t length, std::uint32_t& position)
{
    while (position < length) {
        std::size_t n = 0;
        const CURLcode result = curl_easy_send(static_cast<CURL*>(m_curl), data + position, length - position, &n);
        if (result == CURLE_AGAIN)
            return false;
        if (result != CURLE_OK) {
            logging::error() << "Unexpected error while CURL was sending data from socket " << m_socket.load() << ": "
                             << curl_easy_strerror(result);
            throw ConnectionError(curl_easy_strerror(result), ConnectionError::Generic);
        }
        position += std::uint32_t(n);
        ConnectionData::addSaturating(m_data.bytesSent, n);
    }
    return true;
}

void CurlSendReceiveThread::afterPacket()
{
    m_sendAllowed = true;
    if (!m_data.serverClosesConnection.load())
        return;
    // A fresh handle with the same options: performing the connect again on
    // the old handle would leave its connection behind in libcurl.
    CURL* curl = curl_easy_duphandle(static_cast<CURL*>(m_curl));
    if (!curl) {
        logging::error() << "could not copy the connection's libcurl handle";
        return;
    }
    m_socketValid = false;
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    CURLcode result = curl_easy_perform(curl);
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (result == CURLE_OK)
        result = curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket);
    if (result != CURLE_OK || socket == CURL_SOCKET_BAD) {
        logging::error() << curl_easy_strerror(result);
        curl_easy_cleanup(curl);
        return;
    }
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
    m_curl = curl;
    // Bytes of the old connection are dropped with it.
    m_receive.fill = 0;
    m_receive.position = 0;
    setSocket(int(socket));
}

} // namespace voskletNet
