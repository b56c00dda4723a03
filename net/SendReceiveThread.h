#pragma once
// One thread per connection moves packets between the socket and two
// queues: the send queue, filled by any thread that makes a request, and
// the receive queue, emptied by the dispatch thread and by requests that
// wait for their answer. The receive state machine cuts the byte stream
// into packets (after the HTTP response header in the client role, out of
// the HTTP request in the server role); the send state machine writes each
// queued packet as an HTTP request (client) or as a response header and the
// packet (server).
//
// The thread waits with poll() on the socket and on an eventfd that
// queuePacket and stop signal; one started below normal waits under the
// normal policy, so that it runs as soon as it is woken. It fails with "Timeout occurred" (200) when
// for a whole time-out nothing arrives and nothing may be sent. Errors on
// the thread are stored and end it; the next queuePacket or waitForPacket
// raises a copy. Packets cross threads only through the queues.
//
// Threads: the owner starts and stops it; queuePacket, waitForPacket and
// raiseStoredError may be called from any thread; the receive and send
// steps and the transport hooks run on the thread itself.

#include "foundation/Thread.h"
#include "net/ConnectionError.h"
#include "net/Packet.h"
#include "net/SyncQueue.h"
#include "net/TransportState.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <deque>
#include <optional>
#include <string>
#include <vector>

struct pollfd;

namespace voskletNet {

class ConnectionData;

class SendReceiveThread : public Thread {
public:
    // Progress of a payload being received: kind 2 after each slice, 3 when
    // it is complete.
    using ProgressCallback = std::function<void(int kind, std::uint32_t done, std::uint32_t total)>;
    // Called on the thread after each packet has been sent.
    using SentCallback = std::function<void()>;
    // Offered every packet the thread receives, on the thread, before it is
    // queued: true when it took the packet (which is then not queued), false
    // to let it be queued as it stands. Packets it appends to replies go out
    // as if queued, in order, without waking anybody. It must not throw.
    using ReceiveFilter = std::function<bool(ResourcePacket& packet, std::vector<ResourcePacket>& replies)>;

    // Takes the connected socket (made non-blocking here); the plain-socket
    // transport closes it when the object is destroyed.
    SendReceiveThread(int socket, ConnectionData& data);
    ~SendReceiveThread() override;

    // Finite and above 0, else ConnectionError "Invalid timeout" (0).
    void setTimeout(float seconds);
    float timeout() const;
    void setProgressCallback(ProgressCallback callback);
    void setSentCallback(SentCallback callback);
    // Replaces the filter (none: every packet is queued); returns once a
    // call of the old one under way has ended, so that the old one is never
    // called after this returns. Not from within the filter.
    void setReceiveFilter(ReceiveFilter filter);
    // Batches of packets are written with gathering writes on the socket
    // itself, each packet from its own buffers (no copy into one block):
    // only for the plain-socket transport, whose send hook this bypasses.
    void setGatheringWrites(bool on) { m_gathering = on; }

    // Raises any stored error, queues the packet and wakes the thread.
    void queuePacket(const ResourcePacket& packet);
    // The packets (emptied) queued in order with one wake-up of the thread.
    void queuePackets(std::vector<ResourcePacket>& packets);
    // Resource requests of one type (see makeResourceRequest), queued in
    // order like their packets. A client that may send them together
    // writes them out here, on the calling thread: the transport's thread
    // only sends the block (no packet is made, handed over or freed per
    // request). Otherwise their packets are queued.
    void queueResourceRequests(const std::string& type, const std::vector<std::string>& identifiers);
    // Raises any stored error; then waits at most timeout seconds for a
    // received packet, in slices of 2 seconds between which a stored error
    // is raised. False when none arrived (at once for a timeout <= 0).
    bool waitForPacket(ResourcePacket& out, float timeout);
    // The same for every packet received by then (at least one), appended
    // to out in order: one hand-off for all of them.
    bool waitForPackets(std::deque<ResourcePacket>& out, float timeout);
    void raiseStoredError() const;
    bool failed() const;
    // Waits at most the given seconds until every packet queued before the
    // call has been written to the socket. False on a time-out or when the
    // thread failed or stopped first.
    bool waitUntilSent(float seconds);

    // Clears running, wakes the thread and stores "Thread not running
    // anymore." (100) unless an error is stored already (the first error
    // stays): later calls raise it.
    void requestStop() override;

    int socket() const { return m_socket.load(); }
    SyncQueue<ResourcePacket>& receiveQueue() { return m_receiveQueue; }

    // One run of the receive state machine over what the window and the
    // socket hold: true when every buffered byte was consumed, false when
    // more are needed or when the step left complete packets in the window
    // for the next (a server's step ends once it has replies to send).
    // Public for the fuzz target, which feeds it through receive().
    bool receiveStep();
    // One run of the send state machine: true when idle or a packet was
    // finished, false when the socket would block.
    bool sendStep();

protected:
    void run() override;
    void waitForSocketEvents();

    // Transport hooks. receive fills buffer[position, length) as far as the
    // socket has bytes; true when full. send writes data[position, length);
    // true when all is sent, false when the socket would block.
    virtual bool receive(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& position);
    virtual bool send(const std::uint8_t* data, std::uint32_t length, std::uint32_t& position);
    // After each received packet: sending is allowed again.
    virtual void afterPacket();

    void storeError(const ConnectionError& error);
    void setSocket(int socket);
    static void makeNonBlocking(int socket);

    ConnectionData& m_data;
    std::atomic<int> m_socket;
    std::atomic<bool> m_sendAllowed { true };
    std::atomic<bool> m_running { true };
    std::atomic<bool> m_socketValid { true };
    ReceiveState m_receive;
    SendState m_send;

private:
    // Calls take(budget) with slices of at most 2 s of the time-out until it
    // takes something (true); a stored error is raised before and after
    // each slice. False when the time-out is not positive or ran out.
    template <typename Take> bool waitInSlices(float timeout, Take take);
    // poll() on the socket and the send event; a wait that may block runs
    // under the normal policy when the thread runs under the batch one.
    int pollUnderNormalPolicy(pollfd* fds, int pollMs);
    // Whether the thread runs under the batch policy (set when it starts).
    bool m_batchPolicy = false;
    void signalSendEvent();
    void drainSendEvent();
    // Wakes the thread for a packet that found the send queue empty, when
    // the thread may be about to wait.
    void wakeForQueued();
    // Set while the thread decides whether to wait and while it waits.
    std::atomic<bool> m_mayWait { false };
    // receiveStep's work; the packets it completes wait in m_received.
    bool receivePackets();
    // Whether queued packets may go out together in one write.
    bool batchable() const;
    static std::size_t wireSize(const ResourcePacket& packet);
    // The current packet's wire bytes appended to the batch.
    void appendWire(SendState& s);
    // The batch of the current packet and the small ones queued behind it.
    void buildBatch();
    // The gathered batch of the current packet and those queued behind it.
    void buildGather();
    // Writes what is left of the gathered batch; false when the socket
    // would block.
    bool sendGather();
    // The send state back to idle and `count` more packets counted as
    // sent (waitUntilSent wakes).
    void sendDone(SendState& s, std::uint32_t count);
    void countSent(std::uint32_t count);
    // After a client's request went out on its own: a peer that takes one
    // request at a time gets the next after its answer; the sent callback.
    void requestWentOut();
    // Sends what is left of the written requests taken from the queue: all
    // together, or one at a time when the peer takes one at a time.
    bool sendWritten(SendState& s);
    // The front packets of the send queue (not written requests) while the
    // predicate accepts them, appended to out.
    template <typename Accept> void popPacketsWhile(std::vector<ResourcePacket>& out, std::size_t most, Accept accept);
    void clearGather();
    // A large payload whose next bytes are not in the window is read
    // straight into its buffer: false when the socket had none.
    bool receivePayloadDirectly();
    // Offers a completed packet to the filter; true when it took it.
    bool offerToFilter(ResourcePacket& packet);
    // The replies of the filter, queued at the end of a receive step.
    void queueReplies();
    void progress(int kind, std::uint32_t done, std::uint32_t total);
    // The packets that join a batch, taken from the queue together.
    std::vector<ResourcePacket> m_batchNext;
    std::vector<ResourcePacket> m_received;
    std::vector<ResourcePacket> m_replies;
    // The last receive step left complete packets in the window (it ended
    // early for its replies to go out).
    bool m_unparsed = false;
    std::mutex m_filterMutex;
    ReceiveFilter m_filter;
    std::atomic<bool> m_hasFilter { false };
    std::atomic<bool> m_hasProgress { false };
    std::atomic<bool> m_gathering { false };
    // The gathered batch: its packets, their response texts and headers,
    // and the pieces still to write.
    struct Piece {
        const std::uint8_t* data;
        std::size_t size;
    };
    std::vector<ResourcePacket> m_gatherPackets;
    std::string m_gatherText;
    std::vector<std::size_t> m_gatherTextEnds;
    std::vector<std::uint8_t> m_gatherHeads;
    std::vector<Piece> m_gatherPieces;
    std::size_t m_gatherAt = 0;

    // An entry of the send queue: a packet, or requests that the thread
    // that queued them wrote out already (their bytes as they go on the
    // wire; the n-th request ends at ends[n]).
    struct QueuedSend {
        QueuedSend() = default;
        QueuedSend(ResourcePacket p)
            : packet(std::move(p))
        {
        }
        ResourcePacket packet;
        std::string wire;
        std::vector<std::uint32_t> ends;
    };
    SyncQueue<QueuedSend> m_sendQueue;
    QueuedSend m_popped;
    std::vector<QueuedSend> m_poppedRun;
    // The written requests being sent (in m_send.batch): their ends, and
    // how many of them went out.
    std::vector<std::uint32_t> m_writtenEnds;
    std::size_t m_writtenDone = 0;
    SyncQueue<ResourcePacket> m_receiveQueue;
    int m_sendEvent = -1;
    bool m_sendBlocked = false;
    std::atomic<float> m_timeout { 30.0f };
    mutable std::mutex m_callbackMutex;
    ProgressCallback m_progress;
    SentCallback m_sent;
    mutable std::mutex m_errorMutex;
    std::optional<ConnectionError> m_error;
    std::atomic<bool> m_failed { false };
    bool m_ownsSocket = true;
    // Packets queued and packets sent, for waitUntilSent.
    std::mutex m_sentMutex;
    std::condition_variable m_sentCondition;
    std::atomic<std::uint64_t> m_queuedCount { 0 };
    std::uint64_t m_sentCount = 0;
    void wakeSentWaiters();

protected:
    // The libcurl transport's socket belongs to its handle.
    void releaseSocketOwnership() { m_ownsSocket = false; }
};

// The transport the client uses: a libcurl handle in connect-only mode,
// sending and receiving through it; after an answer whose server closes the
// connection, it connects afresh.
class CurlSendReceiveThread : public SendReceiveThread {
public:
    // Takes over the handle (cleaned up with the thread).
    CurlSendReceiveThread(void* curlHandle, int socket, ConnectionData& data);
    ~CurlSendReceiveThread() override;

protected:
    bool receive(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& position) override;
    bool send(const std::uint8_t* data, std::uint32_t length, std::uint32_t& position) override;
    void afterPacket() override;

private:
    void* m_curl;
};

} // namespace voskletNet
