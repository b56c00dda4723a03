#pragma once
// The cell store of one channel of a dataset streamed from the map server.
// Every asynchronous read becomes a "cell_request" resource request to the
// client protocol and stays pending until the dispatch thread hands this
// store the answer (it is also the protocol's handler of "cell_request"
// answers of its own channel). It never reads synchronously and never
// writes.
//
// Reads: an accepted read is answered exactly once: completed with the
// cell's bytes, ioError(kEmptyAnswer) for an answer without bytes, or
// ioCanceled() by cancelRequests, finish (the connection failed) or the
// destructor. A read made while the protocol is reconnecting is accepted
// and held (its request unsent) until the connection is back, or canceled
// when the next attempt to reconnect fails (about a second later), so that
// the reader waits instead of asking again and again while the server is
// away. A refused read (the protocol has ended or is not streaming) leaves
// the callback with the caller, unless an answer already took it, in which
// case the read counts as accepted.
//
// Threads: requestCellData and requestCellsData come from the tile cache's read stage, handle
// from the connection's transport thread (or the dispatch thread, the disk
// cache's thread), finish from the dispatch thread, cancelRequests from the
// store's user. The pending list has its own mutex; no callback runs and
// the protocol is never called while it is held. Pending reads are found by
// their cell (a hash map), so that an answer costs the same with thousands
// of reads in flight as with one.

#include "foundation/AdaptiveMutex.h"
#include "foundation/LogRepeats.h"
#include "net/ResourceHandler.h"
#include "terrain-support/QuadtreeIO.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace voskletNet {

class VoskletClientProtocol;

class NetworkedQuadtreeIO : public MultiChannelIO, public ResourceHandler {
public:
    // ioError code of an answer that carries no bytes.
    static constexpr int kEmptyAnswer = 1;
    // The fixed quadtree shape of streamed datasets.
    static constexpr std::uint32_t kLevelCount = 20;
    static constexpr std::uint32_t kExtraLevelCount = 3;

    explicit NetworkedQuadtreeIO(std::string channel);
    // Pending reads are answered with ioCanceled().
    ~NetworkedQuadtreeIO() override;

    // Makes the store of the channel on the protocol and registers it as a
    // "cell_request" handler there; null when the protocol is not streaming.
    static std::shared_ptr<NetworkedQuadtreeIO> createFor(VoskletClientProtocol& protocol, const std::string& channel);

    bool setProtocol(VoskletClientProtocol* protocol);
    const std::string& channel() const { return m_channel; }
    // The shape the collection's channel list gives for the channel, in
    // place of the fixed one (a level count of 0 changes nothing). Set
    // before the store is handed to a tile cache.
    void setLevelCounts(std::uint32_t levels, std::uint32_t extraLevels);
    std::size_t pendingCount() const;
    // Reads held while the connection is away.
    std::size_t heldCount() const;

    // ---- cell store ----
    bool isOpen() const override;
    std::uint8_t* readCell(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& size) override;
    std::uint32_t cellSize(std::uint32_t x, std::uint32_t y, std::uint32_t level) override;
    bool supportsAsync() const override;
    bool requestCellData(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, std::unique_ptr<ASyncCallback>& callback) override;
    // The reads of a batch pending under one lock and their requests handed
    // to the protocol in one call (VoskletClientProtocol::requestCellBatch),
    // 64 at a time so that the first go out while the rest are made; a
    // refused read is held or given back as requestCellData does.
    std::size_t requestCellsData(CellRead* reads, std::size_t count) override;
    bool hasPendingRequests() override;
    void cancelRequests() override;
    void releaseCellData(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint8_t* data) override;
    bool hasCell(std::uint32_t x, std::uint32_t y, std::uint32_t level) override;
    bool writeCell(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size) override;
    std::uint32_t totalLevels() const override;
    std::uint32_t levelCount() const override;
    std::uint32_t extraLevelCount() const override;
    std::uint32_t channelBlockSize() const override;
    bool writeChannelBlock(const std::uint8_t* data) override;
    bool readChannelBlock(std::uint8_t* buffer) override;
    bool asyncByDriver() const override;
    // The read stage keeps this many reads in flight: the requests travel
    // one after the other on the connection, and the server answers them
    // in order, so that the round trip is paid once per window. A frame's
    // reads (a few hundred for a view of a relief) fit in one window: with
    // fewer, the last ones waited for the first answers, each issued by a
    // wake-up of the read stage's worker.
    unsigned readsInFlightLimit() const override;
    static constexpr unsigned kReadsInFlight = 1024;
    // A cell that does not decode: its copy in the disk cache is dropped,
    // so that it is asked of the server again; true the first time for a
    // cell. The second time the connection's listener is told that the
    // server's answers stay damaged.
    bool cellUnusable(std::uint32_t x, std::uint32_t y, std::uint32_t level) override;
    // The session goes on but its connection is lost: reads are held.
    bool sourceAway() const override;
    bool open(const std::string& path, std::uint32_t channel, bool readOnly) override;
    std::uint32_t channelCount() const override;
    void setEncrypted(bool encrypted) override;

    // ---- resource handler ----
    bool accepts(const std::string& identifier) const override;
    bool handle(const std::string& resourceType, const std::string& identifier, const SharedByteBufferRef& data,
        std::uint32_t offset) override;
    // An answer only completes its read: taken on the transport's thread.
    bool takesAnswersOnReceipt() const override { return true; }
    void finish() override;
    // Sends the requests of the held reads.
    void connectionRestored() override;
    // Answers the held reads with ioCanceled().
    void connectionStillAway() override;

private:
    // One hand-over of requestCellsData.
    std::size_t requestPart(VoskletClientProtocol& protocol, CellRead* reads, std::size_t count);
    struct Pending {
        std::uint32_t x;
        std::uint32_t y;
        std::uint32_t level;
        std::unique_ptr<ASyncCallback> callback;
        bool held = false; // its request is not sent yet
        std::uint64_t sequence = 0; // the order the reads were made in
    };

    // Says that reads wait for the connection (now and then).
    void reportHeldReads();
    logging::LogRepeats m_heldRepeats;
    // The cells that did not decode once, for cellUnusable.
    std::mutex m_unusableMutex;
    std::set<std::uint64_t> m_unusable;

    static std::uint64_t cellKey(std::uint32_t x, std::uint32_t y, std::uint32_t level)
    {
        return std::uint64_t(level) << 58 ^ std::uint64_t(y) << 29 ^ std::uint64_t(x);
    }
    // Under m_pendingMutex: takes the read of the callback (null when an
    // answer or a cancel took it already).
    std::unique_ptr<ASyncCallback> takeLocked(std::uint64_t key, const ASyncCallback* callback);
    // Under m_pendingMutex: every pending read, the held ones only when
    // heldOnly is set, in the order they were made.
    std::vector<Pending> takeAllLocked(bool heldOnly);
    // Empties the pending list and answers each read with ioCanceled().
    void cancelAll();
    bool send(VoskletClientProtocol& protocol, std::uint32_t x, std::uint32_t y, std::uint32_t level);
    // Sends the held reads' requests; those refused again stay held.
    void sendHeld();

    const std::string m_channel;
    // Taken for a moment by the reading thread for every read and by the
    // transport's thread for every answer, often at the same time: it
    // spins a little before it sleeps.
    mutable AdaptiveMutex m_pendingMutex;
    // The reads of each cell in the order they were made.
    std::unordered_map<std::uint64_t, std::vector<Pending>> m_pending;
    std::size_t m_pendingCount = 0;
    std::uint64_t m_nextSequence = 0;
    std::atomic<VoskletClientProtocol*> m_protocol { nullptr };
    std::atomic<std::uint32_t> m_levels { kLevelCount };
    std::atomic<std::uint32_t> m_extraLevels { kExtraLevelCount };
};

} // namespace voskletNet
