/*
 * Turns cell reads into requests on a streaming connection and pairs each answer with the read
 * that waits for it. A read enters the pending map before its request goes out, and whoever takes
 * its entry out under the mutex (an answer, a cancel or a refusal) owns the callback from then on,
 * so no two of them can answer it. The callback then runs, or goes back to the caller, after the
 * entry is gone. While the connection is away, entries are flagged as held, and sendHeld sends
 * them later in their original order.
 */
#include "net/NetworkedQuadtreeIO.h"

#include "foundation/Log.h"
#include "foundation/LogRepeats.h"
#include "net/ChannelNames.h"
#include "net/ConnectionListener.h"
#include "net/VoskletClientProtocol.h"

#include <algorithm>

namespace voskletNet {

namespace {

constexpr const char* kCellRequestType = "cell_request";

} // namespace

NetworkedQuadtreeIO::NetworkedQuadtreeIO(std::string channel)
    : ResourceHandler(kCellRequestType)
    , m_channel(std::move(channel))
{
}

NetworkedQuadtreeIO::~NetworkedQuadtreeIO()
{
    // The read stage counts every accepted read until it is answered: a read
    // still pending here would never be answered otherwise.
    cancelAll();
}

// Streaming is tested twice: before anything is built, and again through isOpen once the store has
// its protocol, in case the stream ended in between. Only a store that passes both is registered,
// so a null result leaves nothing behind in the protocol.
std::shared_ptr<NetworkedQuadtreeIO> NetworkedQuadtreeIO::createFor(
    VoskletClientProtocol& protocol, const std::string& channel)
{
    if (!protocol.isStreaming())
        return nullptr;
    auto store = std::make_shared<NetworkedQuadtreeIO>(channel);
    store->setProtocol(&protocol);
    if (!store->isOpen())
        return nullptr;
    protocol.registerResourceHandler(store);
    return store;
}

// Keeps a bare pointer and takes no ownership: the protocol must outlive its use here, or be
// replaced by null first. With null, new reads are refused and isOpen turns false, while reads
// already pending stay pending.
bool NetworkedQuadtreeIO::setProtocol(VoskletClientProtocol* protocol)
{
    m_protocol.store(protocol);
    return true;
}

// The counter is changed under the same lock as the map, so it equals the number of entries over
// all cells without walking them.
std::size_t NetworkedQuadtreeIO::pendingCount() const
{
    std::lock_guard<AdaptiveMutex> lock(m_pendingMutex);
    return m_pendingCount;
}

// The caller holds m_pendingMutex. With a callback given, only that very read is taken; with null,
// the oldest read of the cell is. If reads A and B wait for one cell, the first answer takes A and
// the next one B. A cell's vector is erased with its last read, so the map holds no empty vectors.
std::unique_ptr<ASyncCallback> NetworkedQuadtreeIO::takeLocked(std::uint64_t key, const ASyncCallback* callback)
{
    const auto it = m_pending.find(key);
    if (it == m_pending.end())
        return nullptr;
    std::vector<Pending>& reads = it->second;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (callback && reads[i].callback.get() != callback)
            continue;
        std::unique_ptr<ASyncCallback> taken = std::move(reads[i].callback);
        reads.erase(reads.begin() + std::ptrdiff_t(i));
        if (reads.empty())
            m_pending.erase(it);
        --m_pendingCount;
        return taken;
    }
    return nullptr;
}

// The caller holds m_pendingMutex and must run the callbacks only after releasing it.
std::vector<NetworkedQuadtreeIO::Pending> NetworkedQuadtreeIO::takeAllLocked(bool heldOnly)
{
    std::vector<Pending> taken;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        std::vector<Pending>& reads = it->second;
        // The index stays put after an erase, because the next read has moved into that place.
        for (std::size_t i = 0; i < reads.size();) {
            if (heldOnly && !reads[i].held) {
                ++i;
                continue;
            }
            taken.push_back(std::move(reads[i]));
            reads.erase(reads.begin() + std::ptrdiff_t(i));
            --m_pendingCount;
        }
        it = reads.empty() ? m_pending.erase(it) : std::next(it);
    }
    // The map has no useful order across cells, so the sequence numbers restore the order in which
    // the reads were made.
    std::sort(taken.begin(), taken.end(),
        [](const Pending& a, const Pending& b) { return a.sequence < b.sequence; });
    return taken;
}

// ---- cell store ----

bool NetworkedQuadtreeIO::isOpen() const
{
    // Loaded once, so that the null test and the call see the same pointer even if setProtocol
    // runs in between. The other methods do the same.
    VoskletClientProtocol* protocol = m_protocol.load();
    return protocol && protocol->isStreaming();
}

// There is no synchronous path: the null pointer and the size 0 tell the caller to use
// requestCellData instead.
std::uint8_t* NetworkedQuadtreeIO::readCell(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t& size)
{
    size = 0;
    return nullptr;
}

std::uint32_t NetworkedQuadtreeIO::cellSize(std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }

bool NetworkedQuadtreeIO::supportsAsync() const { return true; }

// Callers see one kind of failure: an exception of the protocol is logged and becomes false, just
// like a plain refusal. It must be called without m_pendingMutex, since the answer may arrive, and
// lock it, during the call.
bool NetworkedQuadtreeIO::send(VoskletClientProtocol& protocol, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    CellRequest request;
    request.x = x;
    request.y = y;
    request.level = level;
    request.channel = m_channel;
    try {
        return protocol.requestCells(&request, 1);
    } catch (const std::exception& e) {
        // Shared by every store, hence the channel in the text: the same error on two channels
        // counts as two different messages.
        static logging::LogRepeats repeats;
        std::uint64_t skipped = 0;
        if (repeats.admit(m_channel + e.what(), skipped))
            logging::warning(logging::Normal) << "cell request for " << encodeCellRequest(request)
                                              << " failed: " << e.what() << logging::repeatNote(skipped);
    }
    return false;
}

// On true the caller's callback has been moved out and will be answered through the pending list;
// on false the callback is back with the caller, or was null from the start.
bool NetworkedQuadtreeIO::requestCellData(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, std::unique_ptr<ASyncCallback>& callback)
{
    if (!callback)
        return false;
    VoskletClientProtocol* protocol = m_protocol.load();
    if (!protocol)
        return false;

    // Pending before the request goes out: the answer may come before
    // requestCells returns.
    ASyncCallback* const own = callback.get();
    const std::uint64_t key = cellKey(x, y, level);
    {
        std::lock_guard<AdaptiveMutex> lock(m_pendingMutex);
        m_pending[key].push_back(Pending { x, y, level, std::move(callback), false, m_nextSequence++ });
        ++m_pendingCount;
    }
    if (send(*protocol, x, y, level))
        return true;

    // The connection is away but the session goes on: the read is held
    // until the connection is back (connectionRestored sends it).
    const bool reconnecting = protocol->isStreaming() && !protocol->isConnected();
    std::unique_lock<AdaptiveMutex> lock(m_pendingMutex);
    if (reconnecting) {
        const auto it = m_pending.find(key);
        bool found = false;
        if (it != m_pending.end())
            for (Pending& entry : it->second)
                if (entry.callback.get() == own) {
                    entry.held = true;
                    found = true;
                }
        // Released before the calls below, because sendHeld locks the same mutex.
        lock.unlock();
        if (!found)
            return true; // answered or canceled meanwhile
        reportHeldReads();
        // Back meanwhile: the restore may have looked before this read
        // was held.
        if (protocol->isConnected())
            sendHeld();
        return true;
    }
    // Refused: take the read back. An answer (or a cancel) that took it
    // already answered it: it counts as accepted.
    std::unique_ptr<ASyncCallback> back = takeLocked(key, own);
    if (!back)
        return true;
    callback = std::move(back);
    return false;
}

std::size_t NetworkedQuadtreeIO::requestCellsData(CellRead* reads, std::size_t count)
{
    VoskletClientProtocol* protocol = m_protocol.load();
    if (!protocol || count == 0)
        return 0;
    constexpr std::size_t kPart = 64;
    std::size_t accepted = 0;
    // A batch of 150 reads goes out as parts of 64, 64 and 22. A refusal in one part does not stop
    // the later ones, so the accepted reads need not be the first ones: the caller tells a refused
    // read by the callback it still holds.
    for (std::size_t first = 0; first < count; first += kPart)
        accepted += requestPart(*protocol, reads + first, std::min(kPart, count - first));
    return accepted;
}

std::size_t NetworkedQuadtreeIO::requestPart(VoskletClientProtocol& protocol, CellRead* reads, std::size_t count)
{
    // Reads without a callback are skipped, so positions in issued and in reads can differ. With
    // four reads of which the second has no callback, issued holds the indexes 0, 2 and 3.
    struct Issued {
        std::size_t index;
        const ASyncCallback* own;
        std::uint64_t key;
    };
    std::vector<Issued> issued;
    std::vector<CellRequest> requests;
    issued.reserve(count);
    requests.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!reads[i].callback)
            continue;
        issued.push_back(Issued { i, reads[i].callback.get(), cellKey(reads[i].x, reads[i].y, reads[i].level) });
        requests.push_back(CellRequest { reads[i].x, reads[i].y, reads[i].level, m_channel });
    }
    if (issued.empty())
        return 0;
    // Pending before the requests go out: an answer may come before
    // requestCellBatch returns.
    {
        std::lock_guard<AdaptiveMutex> lock(m_pendingMutex);
        for (const Issued& read : issued) {
            CellRead& cell = reads[read.index];
            m_pending[read.key].push_back(
                Pending { cell.x, cell.y, cell.level, std::move(cell.callback), false, m_nextSequence++ });
        }
        m_pendingCount += issued.size();
    }
    // Counts the requests taken from the front of the array. If the call throws it stays 0, and
    // the whole part is treated as refused below.
    std::size_t sent = 0;
    try {
        sent = protocol.requestCellBatch(requests.data(), requests.size());
    } catch (const std::exception& e) {
        static logging::LogRepeats repeats;
        std::uint64_t skipped = 0;
        if (repeats.admit(m_channel + e.what(), skipped))
            logging::warning(logging::Normal)
                << "cell requests of " << m_channel << " failed: " << e.what() << logging::repeatNote(skipped);
    }
    if (sent >= issued.size())
        return issued.size();

    // The refused ones: held while the connection is away (the session goes
    // on), else given back. One that an answer or a cancel took meanwhile
    // counts as accepted.
    const bool reconnecting = protocol.isStreaming() && !protocol.isConnected();
    std::size_t accepted = sent;
    bool held = false;
    {
        std::lock_guard<AdaptiveMutex> lock(m_pendingMutex);
        // Entries before sent are left to their answers. With sent 1 and the indexes 0, 2 and 3
        // issued, reads 2 and 3 are handled here.
        for (std::size_t j = sent; j < issued.size(); ++j) {
            const Issued& read = issued[j];
            if (reconnecting) {
                // Counted whether or not the entry is still there: it is either held now or was
                // already answered or canceled.
                ++accepted;
                const auto it = m_pending.find(read.key);
                if (it == m_pending.end())
                    continue;
                for (Pending& entry : it->second)
                    if (entry.callback.get() == read.own) {
                        entry.held = true;
                        held = true;
                    }
                continue;
            }
            std::unique_ptr<ASyncCallback> back = takeLocked(read.key, read.own);
            if (back)
                reads[read.index].callback = std::move(back);
            else
                ++accepted;
        }
    }
    // After the lock has ended, since sendHeld takes it again; the second look at the connection
    // closes the same gap as in requestCellData.
    if (held) {
        reportHeldReads();
        if (protocol.isConnected())
            sendHeld();
    }
    return accepted;
}

// Works in two steps so that the protocol is called without the lock: the held reads are copied
// out and their flags cleared, then their requests are sent one by one.
void NetworkedQuadtreeIO::sendHeld()
{
    VoskletClientProtocol* protocol = m_protocol.load();
    if (!protocol)
        return;
    struct Held {
        std::uint32_t x, y, level;
        const ASyncCallback* callback;
        std::uint64_t sequence;
    };
    std::vector<Held> held;
    {
        std::lock_guard<AdaptiveMutex> lock(m_pendingMutex);
        for (auto& [key, reads] : m_pending)
            for (Pending& entry : reads)
                if (entry.held) {
                    // Cleared before sending, so that a second sendHeld running at the same time
                    // does not send this read again.
                    entry.held = false;
                    held.push_back(Held { entry.x, entry.y, entry.level, entry.callback.get(), entry.sequence });
                }
    }
    // Sent again in the order they were made.
    std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.sequence < b.sequence; });
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (send(*protocol, held[i].x, held[i].y, held[i].level))
            continue;
        // Away again: this one and the rest wait for the next restore.
        std::lock_guard<AdaptiveMutex> lock(m_pendingMutex);
        // If the third of five sends fails, i is 2 and the reads 2, 3 and 4 are held again; the
        // first two wait for their answers. A read that was canceled meanwhile is no longer found
        // and is skipped.
        for (std::size_t j = i; j < held.size(); ++j) {
            const auto it = m_pending.find(cellKey(held[j].x, held[j].y, held[j].level));
            if (it == m_pending.end())
                continue;
            for (Pending& entry : it->second)
                if (entry.callback.get() == held[j].callback)
                    entry.held = true;
        }
        return;
    }
}

// Reads held until the connection is back, said now and then: each store
// (one per channel) counts its own repeats, so that the channels' lines do
// not take turns and each is written every time.
void NetworkedQuadtreeIO::reportHeldReads()
{
    std::uint64_t skipped = 0;
    if (m_heldRepeats.admit(m_channel, skipped))
        logging::warning(logging::Important)
            << "cell requests of " << m_channel << " wait for the connection" << logging::repeatNote(skipped);
}

void NetworkedQuadtreeIO::connectionRestored() { sendHeld(); }

// A frame that waits for its reads without limit ends: the reads are given
// up (their readers ask again once the source is back, see sourceAway).
void NetworkedQuadtreeIO::connectionStillAway()
{
    std::vector<Pending> taken;
    {
        std::lock_guard<AdaptiveMutex> lock(m_pendingMutex);
        taken = takeAllLocked(true);
    }
    for (Pending& entry : taken) {
        entry.callback->ioCanceled();
        entry.callback.reset();
    }
}

std::size_t NetworkedQuadtreeIO::heldCount() const
{
    std::lock_guard<AdaptiveMutex> lock(m_pendingMutex);
    std::size_t count = 0;
    for (const auto& [key, reads] : m_pending)
        for (const Pending& entry : reads)
            count += entry.held;
    return count;
}

bool NetworkedQuadtreeIO::hasPendingRequests()
{
    std::lock_guard<AdaptiveMutex> lock(m_pendingMutex);
    return m_pendingCount != 0;
}

void NetworkedQuadtreeIO::cancelRequests() { cancelAll(); }

// The list is emptied under the lock and the callbacks run after it, so a callback may start a new
// read here without blocking on the mutex. An answer that arrives for a canceled read finds no
// entry, and handle drops it.
void NetworkedQuadtreeIO::cancelAll()
{
    std::vector<Pending> taken;
    {
        std::lock_guard<AdaptiveMutex> lock(m_pendingMutex);
        taken = takeAllLocked(false);
    }
    for (Pending& entry : taken) {
        entry.callback->ioCanceled();
        entry.callback.reset();
    }
}

void NetworkedQuadtreeIO::releaseCellData(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*) { }

// The store does not know in advance which cells the server has, so it says yes to each; a cell
// without bytes shows up later as ioError(kEmptyAnswer).
bool NetworkedQuadtreeIO::hasCell(std::uint32_t, std::uint32_t, std::uint32_t) { return true; }

bool NetworkedQuadtreeIO::writeCell(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t)
{
    return false;
}

// With the default shape this gives 20 + 3 = 23. The two counts are read one after the other, not
// as a pair, so they should not change while the store is in use.
std::uint32_t NetworkedQuadtreeIO::totalLevels() const { return m_levels.load() + m_extraLevels.load(); }
std::uint32_t NetworkedQuadtreeIO::levelCount() const { return m_levels.load(); }
std::uint32_t NetworkedQuadtreeIO::extraLevelCount() const { return m_extraLevels.load(); }

void NetworkedQuadtreeIO::setLevelCounts(std::uint32_t levels, std::uint32_t extraLevels)
{
    if (levels == 0)
        return;
    m_levels = levels;
    m_extraLevels = extraLevels;
}
std::uint32_t NetworkedQuadtreeIO::channelBlockSize() const { return 0; }
bool NetworkedQuadtreeIO::writeChannelBlock(const std::uint8_t*) { return false; }
bool NetworkedQuadtreeIO::readChannelBlock(std::uint8_t*) { return false; }
bool NetworkedQuadtreeIO::asyncByDriver() const { return false; }
unsigned NetworkedQuadtreeIO::readsInFlightLimit() const { return kReadsInFlight; }

bool NetworkedQuadtreeIO::sourceAway() const
{
    VoskletClientProtocol* protocol = m_protocol.load();
    return protocol && protocol->isStreaming() && !protocol->isConnected();
}

// The result tells the caller whether asking again is worthwhile. Both the first and later
// failures drop the cached copy.
bool NetworkedQuadtreeIO::cellUnusable(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    CellRequest request;
    request.x = x;
    request.y = y;
    request.level = level;
    request.channel = m_channel;
    const std::string identifier = encodeCellRequest(request);
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_unusableMutex);
        // The insert reports whether the key is new, which makes the test and the record one step
        // under the lock. Keys stay for the life of the store, so a second failure counts even if
        // the cell decoded well in between.
        first = m_unusable.insert(cellKey(x, y, level)).second;
    }
    VoskletClientProtocol* protocol = m_protocol.load();
    // Damaged on the way (or on the disk): not kept, so that the next read
    // of it asks the server.
    if (protocol)
        protocol->dropCachedResource(kCellRequestType, identifier);
    if (first) {
        logging::warning(logging::Important)
            << "cell " << identifier << " from the server does not decode: dropped from the disk cache";
        return true;
    }
    logging::error() << "cell " << identifier << " from the server does not decode again";
    if (protocol)
        if (ConnectionListener* listener = protocol->connectionListener())
            listener->damagedAnswers();
    return false;
}
// The arguments are ignored: the stream is opened by the protocol, and this only says whether it
// is running.
bool NetworkedQuadtreeIO::open(const std::string&, std::uint32_t, bool) { return isOpen(); }
std::uint32_t NetworkedQuadtreeIO::channelCount() const { return 1; }
void NetworkedQuadtreeIO::setEncrypted(bool) { }

// ---- resource handler ----

bool NetworkedQuadtreeIO::accepts(const std::string& identifier) const
{
    CellRequestView request;
    return decodeCellRequest(std::string_view(identifier), request) && request.channel == m_channel;
}

// False means only that the type is not the one of this store. An answer that cannot be used still
// returns true, so it counts as dealt with.
bool NetworkedQuadtreeIO::handle(
    const std::string& resourceType, const std::string& identifier, const SharedByteBufferRef& data, std::uint32_t offset)
{
    if (resourceType != kCellRequestType)
        return false;
    CellRequestView request;
    if (!decodeCellRequest(std::string_view(identifier), request))
        return true; // not ours to answer; dropped like a late answer
    std::unique_ptr<ASyncCallback> callback;
    {
        std::lock_guard<AdaptiveMutex> lock(m_pendingMutex);
        // The null callback selects the oldest read of the cell, since an answer names the cell
        // but not the read.
        callback = takeLocked(cellKey(request.x, request.y, request.level), nullptr);
    }
    if (!callback)
        return true; // a late answer for a canceled read
    // The cell's bytes start at offset. An offset equal to the size, say 40 in a buffer of 40
    // bytes, means that only the header fields came.
    if (offset < data.size()) {
        SharedByteBufferRef answer = data;
        callback->completed(answer.get(), offset);
    } else {
        callback->ioError(kEmptyAnswer);
    }
    callback.reset();
    return true;
}

void NetworkedQuadtreeIO::finish() { cancelAll(); }

} // namespace voskletNet
