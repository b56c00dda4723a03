// The network road's throughput: cells over loopback from our map server,
// and the disk cache's hit and store paths, each against the least work the
// same path must do, measured in the same run.
//
// Cold network (BM_Net_*): a store of 4096 cells of 4 KiB written by the
// store writer (a "geometry" channel, level 6), or with data:1 the cells of
// the demo relief (data/demo/demo.wb, made by scripts/run-demo; skipped
// when it is missing), served by the map server library on 127.0.0.1 (a
// free port). Every frame asks for cells no cache holds:
//   ReadStage  through the tile cache's read stage over the networked cell
//              store (a fresh cache each frame, whose pipeline workers are
//              kept by a cache that lives through the run);
//   Store      through the networked cell store alone, every read in flight
//              at once, made in one call as the read stage makes a frame's
//              (QuadtreeIO::requestCellsData);
//   Baseline   a bare client that reads the same cells' answer bodies, the
//              bytes the map server puts on the wire for them
//              (MapServer::cellAnswerBody), over a loopback TCP connection
//              from a bare sender, and decodes each (decipher, and inflate
//              when the server compressed it) with the decoder every
//              received resource goes through. It is the least work any
//              road from the server to a cell's bytes must do: the bodies
//              leave a process as they are kept (no per-request work on the
//              sender), cross one socket after a single one-byte request,
//              are cut apart by a four-byte length (no HTTP, no packet
//              header, no request per cell) and decoded on the reading
//              thread, with no queue or thread between the socket and the
//              decoded bytes;
//   LocalReads the bare reads (pread) of the same cells from the local store
//              file, in the page cache: what a local dataset's road starts
//              from, for comparison.
// latency_p50_us / latency_p99_us: request to callback of each cell;
// issue_us (Store): the time a frame's reads took to be made, the last
// request queued (the answers of the first ones arrive meanwhile);
// first_us / last_us (Store): the frame's start to its first and to its last
// callback, which split a frame into the road's start, the transfer and
// the reading thread's wake-up at the end.
//
// Disk cache (BM_DiskCache_*), 4096 cells of 4 KiB as the server sends them
// (enciphered, uncompressed):
//   Hit           the request task (read, CRC, delivery to the protocol's
//                 handler) for every cell of a filled cache, against
//   BaselineHit   a bare open, read and close of the same cache files, plus
//                 the two things a hit must do that are not the cache's own
//                 overhead: the body's decode that the protocol gives every
//                 resource it hands to a handler, from the server or from
//                 the disk, and the index file of the cache's size written
//                 after every 64th cell (the cache saves its index after
//                 every 64th completed task; a hit moves its entry in the
//                 index's order);
//   Store         reserve, write, CRC and commit of every payload into an
//                 empty cache, against
//   BaselineStore a bare create, write and close of the same payloads under
//                 the cache's file names in a fresh folder (each folder made
//                 with its first file), plus the index file written after
//                 every 64th payload (as large as the cache's at that
//                 point).
// The index writes of the baselines are the cheapest that leave what the
// cache must leave: the new generation written with its magic last, the
// previous one kept as the backup. The CPU column of the disk cache rows is
// the whole process's (the cache works on its own thread); bare_read_ms is
// the baseline's open, read and close alone, for the ratio against the file
// operation without the work every delivery or index needs.
// Each ratio line after the table gives a kind's time against its baseline
// on the same cells, as the median of repeated runs (5 unless
// --benchmark_repetitions is given). The temporary folder, the caches and
// the servers go before the program ends.

#include "bench/RatioReporter.h"
#include "config/IniCipherTable.h"
#include "config/NetworkSettings.h"
#include "foundation/Log.h"
#include "net/ChannelNames.h"
#include "net/ConnectionData.h"
#include "net/DiskCache.h"
#include "net/NetworkedQuadtreeIO.h"
#include "net/Packet.h"
#include "net/ResourceBody.h"
#include "net/ResourceHandler.h"
#include "net/ResourceIdentifier.h"
#include "net/VoskletClientProtocol.h"
#include "quadstore/QuadtreeCache.h"
#include "quadstore/StreamInstantiator.h"
#include "terrain-support/MultiIndexedIO.h"
#include "terrain-support/OpenQuadtreeIO.h"
#include "terrain-support/QuadtreeIO.h"
#include "tools/mapserver/MapServer.h"
#include "tools/storewriter/StoreWriter.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLevels = 8;
constexpr std::uint32_t kLevel = 6; // 64 x 64 cells
constexpr std::uint32_t kCellBytes = 4096;
constexpr std::uint32_t kCells = 4096;
constexpr const char* kChannel = "geometry";

// One cell of a dataset: its key and, for the disk cache, its bytes.
struct Cell {
    std::uint32_t x, y, level;
};

// The temporary folder of the run with the written store; removed at exit.
class BenchFolder {
public:
    BenchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "velmarok-netbench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("bench folder");
            std::exit(1);
        }
        m_dir = pattern;
        m_dataset = m_dir + "/cells";
        writeStore(m_dataset + ".wb");
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::string& dir() const { return m_dir; }
    const std::string& dataset() const { return m_dataset; }

    // A fresh, empty folder below the run's folder.
    std::string freshFolder(const std::string& name) const
    {
        const std::string path = m_dir + "/" + name;
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::create_directories(path, ignored);
        return path;
    }

private:
    // Every cell of level kLevel with kCellBytes bytes that do not compress
    // to nothing (the server compresses the cells it sends).
    static void writeStore(const std::string& file)
    {
        std::vector<std::uint8_t> block(16384, 0);
        std::memcpy(block.data() + 4, kChannel, std::strlen(kChannel));
        storewriter::IndexedStoreWriter writer(storewriter::IndexKind::Dense);
        writer.create(file, 16384, { { kLevels, 0, block } });
        std::vector<std::uint8_t> bytes(kCellBytes);
        std::uint32_t seed = 12345;
        for (std::uint32_t y = 0; y < 64; ++y)
            for (std::uint32_t x = 0; x < 64; ++x) {
                // Heights-like bytes: a slope with a little noise.
                for (std::uint32_t i = 0; i < kCellBytes; ++i) {
                    seed = seed * 1103515245u + 12345u;
                    bytes[i] = static_cast<std::uint8_t>((i / 64 + x + y) + ((seed >> 16) & 7));
                }
                writer.writeCell(0, x, y, kLevel, bytes.data(), kCellBytes);
            }
        if (!writer.finish())
            std::fprintf(stderr, "bench store: %s\n", writer.error().c_str());
    }

    std::string m_dir;
    std::string m_dataset;
};

const BenchFolder& benchFolder()
{
    static const BenchFolder folder;
    return folder;
}

// The demo relief, when scripts/run-demo has made it.
std::string demoDataset()
{
    const std::string path = std::string(VELMAROK_DEMO_DIR) + "/demo";
    std::error_code ignored;
    return fs::is_regular_file(path + ".wb", ignored) ? path : std::string();
}

// The cells of channel 0 of a dataset that hold data, of its levels up to
// the one with at least `wanted` cells (at most `wanted` of them).
std::vector<Cell> datasetCells(const std::string& dataset, std::uint32_t wanted)
{
    std::vector<Cell> cells;
    std::unique_ptr<MultiChannelIO> store = openQuadtreeIO(dataset + ".wb", 0, true);
    if (!store)
        return cells;
    const std::uint32_t levels = store->levelCount();
    for (std::uint32_t level = 0; level < levels && cells.size() < wanted; ++level) {
        const std::uint32_t side = 1u << level;
        for (std::uint32_t y = 0; y < side && cells.size() < wanted; ++y)
            for (std::uint32_t x = 0; x < side && cells.size() < wanted; ++x)
                if (store->hasCell(x, y, level))
                    cells.push_back(Cell { x, y, level });
    }
    return cells;
}

std::string channelOf(const std::string& dataset)
{
    std::unique_ptr<MultiChannelIO> store = openQuadtreeIO(dataset + ".wb", 0, true);
    if (!store)
        return std::string();
    std::string block(store->channelBlockSize(), '\0');
    if (block.size() < 8 || !store->readChannelBlock(reinterpret_cast<std::uint8_t*>(&block[0])))
        return std::string();
    return std::string(block.c_str() + 4);
}

// The dataset of a network benchmark: data 0 the written store, data 1 the
// demo relief.
struct NetDataset {
    explicit NetDataset(const benchmark::State& state)
    {
        if (state.range(0) == 0) {
            path = benchFolder().dataset();
            for (std::uint32_t y = 0; y < 64; ++y)
                for (std::uint32_t x = 0; x < 64; ++x)
                    cells.push_back(Cell { x, y, kLevel });
        } else {
            path = demoDataset();
            if (!path.empty())
                cells = datasetCells(path, kCells);
        }
        channel = path.empty() ? std::string() : channelOf(path);
    }
    bool usable() const { return !path.empty() && !cells.empty() && !channel.empty(); }
    std::string path;
    std::string channel;
    std::vector<Cell> cells;
};

// The map server on a free port and a streaming client connected to it.
struct Loopback {
    // The server keeps the latest events only, as the program's does on a
    // long run (a test's log of all of them is no work of the road).
    static MapServer::Options options()
    {
        MapServer::Options options;
        options.eventLogLimit = 4096;
        return options;
    }
    explicit Loopback(const std::string& dataset)
        : server(dataset, options())
    {
        voskletNet::ensureResourceCipher();
        if (!server.start())
            return;
        data.setServerName("127.0.0.1");
        data.setServerPort(server.port());
        protocol = std::make_unique<voskletNet::VoskletClientProtocol>(data, 30.0f);
        ready = protocol->connect() && protocol->startDispatching();
    }
    ~Loopback()
    {
        protocol.reset();
        server.stop();
    }
    MapServer server;
    voskletNet::ClientConnectionData data;
    std::unique_ptr<voskletNet::VoskletClientProtocol> protocol;
    bool ready = false;
};

// Answers of the cells in flight, with each cell's latency.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable done;
    std::uint32_t count = 0;
    std::uint32_t failed = 0;
    std::vector<double> latencies; // microseconds
    Clock::time_point first {};
    Clock::time_point last {};

    explicit Arrivals(std::uint32_t expected)
        : target(expected)
    {
        latencies.reserve(expected);
    }
    // The waiter is woken by the last cell only.
    void add(Clock::time_point asked, bool ok)
    {
        const Clock::time_point now = Clock::now();
        const double us = std::chrono::duration<double, std::micro>(now - asked).count();
        std::lock_guard<std::mutex> lock(mutex);
        if (count == 0)
            first = now;
        last = now;
        latencies.push_back(us);
        failed += ok ? 0 : 1;
        if (++count == target)
            done.notify_all();
    }
    bool waitForAll()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(120), [&] { return count >= target; });
    }
    const std::uint32_t target;
};

class TimedCallback : public ASyncCallback {
public:
    TimedCallback(Arrivals& arrivals, Clock::time_point asked)
        : m_arrivals(arrivals)
        , m_asked(asked)
    {
    }
    void completed(SharedByteBuffer* buffer, std::uint32_t offset) override
    {
        SharedByteBufferRef kept(buffer);
        benchmark::DoNotOptimize(kept.data() + offset);
        m_arrivals.add(m_asked, true);
    }
    void ioError(int) override { m_arrivals.add(m_asked, false); }
    void ioCanceled() override { m_arrivals.add(m_asked, false); }

private:
    Arrivals& m_arrivals;
    Clock::time_point m_asked;
};

// The trivial instantiator: the instance is the first byte of the cell.
class FirstByteInstantiator : public StreamInstantiator {
public:
    using StreamInstantiator::instantiate;
    bool instantiate(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* data, std::uint32_t size) override
    {
        instance = new std::uint8_t(size ? data[0] : 0);
        return true;
    }
    const std::uint8_t* serialize(std::uint32_t& size) override
    {
        size = 0;
        return nullptr;
    }
    void release() override
    {
        delete static_cast<std::uint8_t*>(instance);
        instance = nullptr;
    }
    std::unique_ptr<StreamInstantiator> clone() const override
    {
        return std::make_unique<FirstByteInstantiator>();
    }
    ~FirstByteInstantiator() override
    {
        if (instance)
            FirstByteInstantiator::release();
    }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size() - 1) + 0.5));
    return values[at];
}

void quietLogs()
{
    logging::setLevels(0);
}

// ---- cold network ----

// The bare reads of the same cells from the local store file.
void BM_Net_LocalReads(benchmark::State& state)
{
    const NetDataset dataset(state);
    if (!dataset.usable()) {
        state.SkipWithError("no dataset (run scripts/run-demo once for data:1)");
        return;
    }
    std::unique_ptr<MultiChannelIO> store = openQuadtreeIO(dataset.path + ".wb", 0, true);
    for (auto _ : state) {
        for (const Cell& cell : dataset.cells) {
            std::uint32_t size = 0;
            std::uint8_t* data = store->readCell(cell.x, cell.y, cell.level, size);
            benchmark::DoNotOptimize(data);
            store->releaseCellData(cell.x, cell.y, cell.level, data);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * dataset.cells.size()));
}

// A connected pair of loopback TCP sockets: the sender's end and the
// reader's.
struct LoopbackPair {
    LoopbackPair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener, 1) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener >= 0)
                ::close(listener);
            return;
        }
        reader = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (reader >= 0 && ::connect(reader, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            sender = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        const int one = 1;
        if (sender >= 0)
            setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (reader >= 0)
            setsockopt(reader, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~LoopbackPair()
    {
        if (sender >= 0)
            ::close(sender);
        if (reader >= 0)
            ::close(reader);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;
    bool ok() const { return sender >= 0 && reader >= 0; }
    int sender = -1;
    int reader = -1;
};

bool sendAll(int socket, const char* data, std::size_t size)
{
    while (size) {
        const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The bare client: the same cells' answer bodies, as the map server puts
// them on the wire, read from a bare sender over loopback and decoded.
void BM_Net_Baseline(benchmark::State& state)
{
    quietLogs();
    const NetDataset dataset(state);
    if (!dataset.usable()) {
        state.SkipWithError("no dataset (run scripts/run-demo once for data:1)");
        return;
    }
    voskletNet::ensureResourceCipher();
    // The bodies the server sends, each after its length, as one stream:
    // what a sender that keeps its answers has ready.
    std::string stream;
    {
        MapServer server(dataset.path);
        for (const Cell& cell : dataset.cells) {
            voskletNet::CellRequest request;
            request.x = cell.x;
            request.y = cell.y;
            request.level = cell.level;
            request.channel = dataset.channel;
            std::string body;
            if (!server.cellAnswerBody(voskletNet::encodeCellRequest(request), body)) {
                state.SkipWithError("the server has no body for a cell");
                return;
            }
            const std::uint32_t size = std::uint32_t(body.size());
            stream.append(reinterpret_cast<const char*>(&size), 4);
            stream += body;
        }
    }
    LoopbackPair pair;
    if (!pair.ok()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    // The sender answers every one-byte request with the whole stream; a
    // zero byte ends it.
    std::thread sender([&] {
        char go = 0;
        while (::recv(pair.sender, &go, 1, MSG_WAITALL) == 1 && go)
            if (!sendAll(pair.sender, stream.data(), stream.size()))
                return;
    });
    const voskletNet::ResourceBodySettings settings = voskletNet::ResourceBodySettings::fromConfiguration();
    std::vector<char> window(1 << 20);
    std::uint32_t failed = 0;
    for (auto _ : state) {
        const char go = 1;
        if (!sendAll(pair.reader, &go, 1)) {
            state.SkipWithError("the sender went away");
            break;
        }
        std::size_t filled = 0;
        std::size_t at = 0;
        std::size_t decoded = 0;
        bool broken = false;
        while (decoded < dataset.cells.size()) {
            // A whole body (with its length) in the window, or more bytes.
            std::uint32_t size = 0;
            if (filled - at >= 4)
                std::memcpy(&size, window.data() + at, 4);
            if (filled - at < 4 || filled - at < 4 + std::size_t(size)) {
                if (at) {
                    std::memmove(window.data(), window.data() + at, filled - at);
                    filled -= at;
                    at = 0;
                }
                if (window.size() - filled < 4 + std::size_t(size))
                    window.resize(4 + std::size_t(size) + (1 << 20));
                const ssize_t n = ::recv(pair.reader, window.data() + filled, window.size() - filled, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    broken = true;
                    break;
                }
                filled += std::size_t(n);
                continue;
            }
            SharedByteBufferRef body = SharedByteBufferRef::copyOf(window.data() + at + 4, size);
            at += 4 + std::size_t(size);
            try {
                voskletNet::decodeResourceBodyInPlace(body, "cell_request", std::string(), settings);
            } catch (const std::exception&) {
                ++failed;
            }
            benchmark::DoNotOptimize(body.data());
            ++decoded;
        }
        if (broken) {
            state.SkipWithError("the sender went away");
            break;
        }
    }
    const char stop = 0;
    sendAll(pair.reader, &stop, 1);
    sender.join();
    state.counters["failed"] = failed;
    state.counters["wire_bytes"] = double(stream.size() - 4 * dataset.cells.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * dataset.cells.size()));
}

// Every cell through the networked store, all in flight at once.
void BM_Net_Store(benchmark::State& state)
{
    quietLogs();
    const NetDataset dataset(state);
    if (!dataset.usable()) {
        state.SkipWithError("no dataset (run scripts/run-demo once for data:1)");
        return;
    }
    Loopback loopback(dataset.path);
    std::shared_ptr<voskletNet::NetworkedQuadtreeIO> store
        = loopback.ready ? loopback.protocol->createQuadtreeIO(dataset.channel) : nullptr;
    if (!store) {
        state.SkipWithError("no connection to the map server");
        return;
    }
    std::vector<double> latencies;
    std::vector<CellRead> reads;
    reads.reserve(dataset.cells.size());
    std::uint32_t failed = 0;
    double issueUs = 0;
    double firstUs = 0;
    double lastUs = 0;
    for (auto _ : state) {
        const Clock::time_point frameStart = Clock::now();
        Arrivals arrivals(std::uint32_t(dataset.cells.size()));
        reads.clear();
        for (const Cell& cell : dataset.cells)
            reads.push_back(CellRead { cell.x, cell.y, cell.level,
                std::make_unique<TimedCallback>(arrivals, Clock::now()) });
        store->requestCellsData(reads.data(), reads.size());
        for (const CellRead& refused : reads)
            if (refused.callback)
                arrivals.add(Clock::now(), false);
        issueUs += std::chrono::duration<double, std::micro>(Clock::now() - frameStart).count();
        if (!arrivals.waitForAll()) {
            state.SkipWithError("cells did not arrive");
            break;
        }
        failed += arrivals.failed;
        latencies.insert(latencies.end(), arrivals.latencies.begin(), arrivals.latencies.end());
        firstUs += std::chrono::duration<double, std::micro>(arrivals.first - frameStart).count();
        lastUs += std::chrono::duration<double, std::micro>(arrivals.last - frameStart).count();
    }
    state.counters["latency_p50_us"] = percentile(latencies, 0.5);
    state.counters["latency_p99_us"] = percentile(latencies, 0.99);
    state.counters["issue_us"] = issueUs / double(state.iterations());
    state.counters["first_us"] = firstUs / double(state.iterations());
    state.counters["last_us"] = lastUs / double(state.iterations());
    state.counters["failed"] = failed;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * dataset.cells.size()));
}

// Every cell through the tile cache's read stage over the networked store:
// a frame asks for them all and waits.
void BM_Net_ReadStage(benchmark::State& state)
{
    quietLogs();
    const NetDataset dataset(state);
    if (!dataset.usable()) {
        state.SkipWithError("no dataset (run scripts/run-demo once for data:1)");
        return;
    }
    Loopback loopback(dataset.path);
    std::shared_ptr<voskletNet::NetworkedQuadtreeIO> store
        = loopback.ready ? loopback.protocol->createQuadtreeIO(dataset.channel) : nullptr;
    if (!store) {
        state.SkipWithError("no connection to the map server");
        return;
    }
    std::unique_ptr<MultiChannelIO> local = openQuadtreeIO(dataset.path + ".wb", 0, true);
    store->setLevelCounts(local->levelCount(), local->extraLevelCount());
    std::vector<void*> slots(dataset.cells.size());
    std::uint32_t missing = 0;
    // A cache that lives through the run, asking for nothing, keeps the
    // pipeline's workers (the last cache to go ends them, and the next one
    // starts new ones): each frame measures its reads, not the start of
    // two threads, as in the program, whose caches live for its session.
    QuadtreeCache workersKept(store->levelCount(), store->extraLevelCount());
    workersKept.init(std::make_unique<FirstByteInstantiator>(), store.get());
    for (auto _ : state) {
        state.PauseTiming();
        auto cache = std::make_unique<QuadtreeCache>(store->levelCount(), store->extraLevelCount());
        cache->init(std::make_unique<FirstByteInstantiator>(), store.get());
        std::fill(slots.begin(), slots.end(), nullptr);
        state.ResumeTiming();
        cache->nextRequestFrame();
        for (std::size_t i = 0; i < dataset.cells.size(); ++i) {
            const Cell& cell = dataset.cells[i];
            cache->getNode(cell.x, cell.y, cell.level, &slots[i], 1.0f + float(i), true);
        }
        cache->completeRequests();
        state.PauseTiming();
        missing += std::uint32_t(std::count(slots.begin(), slots.end(), nullptr));
        for (void* slot : slots)
            if (slot)
                cache->releaseNode(slot, false);
        cache.reset();
        state.ResumeTiming();
    }
    state.counters["missing"] = missing;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * dataset.cells.size()));
}

// ---- disk cache ----

std::string cellName(std::uint32_t i)
{
    return std::to_string(i % 64) + " " + std::to_string(i / 64) + " " + std::to_string(kLevel) + " " + kChannel;
}

// The payloads as the server sends them: 4 KiB enciphered, uncompressed.
const std::vector<SharedByteBufferRef>& payloads()
{
    static const std::vector<SharedByteBufferRef> all = [] {
        voskletNet::ensureResourceCipher();
        std::vector<SharedByteBufferRef> out;
        std::string body(kCellBytes, '\0');
        for (std::uint32_t i = 0; i < kCells; ++i) {
            for (std::uint32_t b = 0; b < kCellBytes; ++b)
                body[b] = char((b * 7 + i) & 0xff);
            const std::string wire = voskletNet::encodeResourceBody(body, false, networkResourceKeyWordKey.get());
            out.push_back(SharedByteBufferRef::copyOf(wire.data(), std::uint32_t(wire.size())));
        }
        return out;
    }();
    return all;
}

// Counts the cells the cache delivered.
class CountingHandler : public voskletNet::ResourceHandler {
public:
    CountingHandler()
        : ResourceHandler("cell_request")
    {
    }
    bool accepts(const std::string&) const override { return true; }
    // The waiter is woken once, by the last cell (a wake-up per cell
    // would be the benchmark's own cost).
    bool handle(const std::string&, const std::string&, const SharedByteBufferRef& data, std::uint32_t) override
    {
        benchmark::DoNotOptimize(data.data());
        std::lock_guard<std::mutex> lock(m_mutex);
        if (++m_count == m_target)
            m_done.notify_all();
        return true;
    }
    void finish() override { }
    bool waitForAll()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_done.wait_for(lock, std::chrono::seconds(120), [&] { return m_count >= m_target; });
    }
    void expect(std::uint32_t target)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count = 0;
        m_target = target;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::uint32_t m_count = 0;
    std::uint32_t m_target = 0;
};

// A cache folder holding every payload, with a protocol (never connected)
// whose handler takes the deliveries.
struct FilledCache {
    FilledCache()
        : root(benchFolder().freshFolder("hitcache"))
        , cache(std::make_unique<voskletNet::DiskCache>(root, root + "/persistent"))
        , protocol(data, 30.0f)
        , handler(std::make_shared<CountingHandler>())
    {
        const std::vector<SharedByteBufferRef>& all = payloads();
        for (std::uint32_t i = 0; i < kCells; ++i)
            cache->store("cell_request", cellName(i), 1, all[i], 0);
        cache->waitUntilIdle(120.0f);
        protocol.setDiskCache(cache.get());
        protocol.registerResourceHandler(handler);
        for (std::uint32_t i = 0; i < kCells; ++i)
            files.push_back(cache->filePath(voskletNet::ResourceIdentifier("cell_request", cellName(i))));
    }
    ~FilledCache()
    {
        protocol.setDiskCache(nullptr);
        cache.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string root;
    std::unique_ptr<voskletNet::DiskCache> cache;
    voskletNet::ClientConnectionData data;
    voskletNet::VoskletClientProtocol protocol;
    std::shared_ptr<CountingHandler> handler;
    std::vector<std::string> files;
};

// The index work that the cache must do after every 64th completed task,
// done the cheapest bare way: the new generation (16 + 24 bytes per entry,
// its magic written last) written over the older of two files, whose names
// are then swapped, so that the other one keeps the previous generation.
class BareIndex {
public:
    explicit BareIndex(const std::string& root)
        : m_current(root + "/index.dat")
        , m_backup(root + "/index.bak")
    {
    }
    void save(std::uint32_t entries)
    {
        m_bytes.assign(16 + std::size_t(entries) * 24, '\x5a');
        std::memset(&m_bytes[0], 0, 4);
        const int fd = ::open(m_backup.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const std::uint32_t magic = 0xFA57F012u;
        bool written = ::pwrite(fd, m_bytes.data(), m_bytes.size(), 0) == ssize_t(m_bytes.size());
        written = written && ::ftruncate(fd, off_t(m_bytes.size())) == 0;
        written = written && ::pwrite(fd, &magic, 4, 0) == 4;
        ::close(fd);
        if (written && ::renameat2(AT_FDCWD, m_backup.c_str(), AT_FDCWD, m_current.c_str(), RENAME_EXCHANGE) != 0)
            ::rename(m_backup.c_str(), m_current.c_str());
    }

private:
    std::string m_current;
    std::string m_backup;
    std::string m_bytes;
};

// The time of the bare opens, reads and closes within a timed loop.
struct BareReadClock {
    double seconds = 0.0;
    void report(benchmark::State& state) const
    {
        if (state.iterations())
            state.counters["bare_read_ms"] = 1e3 * seconds / double(state.iterations());
    }
};

void BM_DiskCache_BaselineHit(benchmark::State& state)
{
    FilledCache filled;
    voskletNet::ensureResourceCipher();
    const voskletNet::ResourceBodySettings settings = voskletNet::ResourceBodySettings::fromConfiguration();
    BareIndex index(benchFolder().freshFolder("bareindex"));
    BareReadClock bare;
    std::uint32_t sinceSave = 0;
    for (auto _ : state) {
        for (const std::string& file : filled.files) {
            const Clock::time_point start = Clock::now();
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info { };
            if (fd < 0 || ::fstat(fd, &info) != 0) {
                state.SkipWithError("cache file missing");
                break;
            }
            voskletNet::ReceivedResource resource;
            resource.data = SharedByteBufferRef::create(std::uint32_t(info.st_size));
            const ssize_t n = ::read(fd, resource.data.data(), std::size_t(info.st_size));
            benchmark::DoNotOptimize(n);
            ::close(fd);
            bare.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            const SharedByteBufferRef body = voskletNet::decodeResourceBody(resource, settings);
            benchmark::DoNotOptimize(body.data());
            if (++sinceSave == 64) {
                sinceSave = 0;
                index.save(kCells);
            }
        }
    }
    bare.report(state);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCells));
}

void BM_DiskCache_Hit(benchmark::State& state)
{
    quietLogs();
    FilledCache filled;
    for (auto _ : state) {
        filled.handler->expect(kCells);
        for (std::uint32_t i = 0; i < kCells; ++i)
            if (!filled.cache->request("cell_request", cellName(i)))
                state.SkipWithError("cache miss");
        if (!filled.handler->waitForAll()) {
            state.SkipWithError("cells not delivered");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCells));
}

void BM_DiskCache_BaselineStore(benchmark::State& state)
{
    const std::vector<SharedByteBufferRef>& all = payloads();
    // The cache's own file names ("hhhhhhhh/llllllll"), each folder made
    // when the first file in it is written.
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < kCells; ++i)
        names.push_back(voskletNet::ResourceIdentifier("cell_request", cellName(i)).toMaskedHexString());
    BareReadClock bare;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string root = benchFolder().freshFolder("barestore");
        BareIndex index(root);
        state.ResumeTiming();
        for (std::uint32_t i = 0; i < kCells; ++i) {
            const Clock::time_point start = Clock::now();
            const std::string path = root + "/" + names[i];
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 && errno == ENOENT) {
                ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
                fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            }
            if (fd < 0) {
                state.SkipWithError("cannot write");
                break;
            }
            const ssize_t n = ::write(fd, all[i].data(), all[i].size());
            benchmark::DoNotOptimize(n);
            ::close(fd);
            bare.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            if ((i + 1) % 64 == 0)
                index.save(i + 1);
        }
    }
    bare.report(state);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCells));
}

void BM_DiskCache_Store(benchmark::State& state)
{
    quietLogs();
    const std::vector<SharedByteBufferRef>& all = payloads();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string root = benchFolder().freshFolder("store");
        auto cache = std::make_unique<voskletNet::DiskCache>(root, root + "/persistent");
        state.ResumeTiming();
        for (std::uint32_t i = 0; i < kCells; ++i)
            cache->store("cell_request", cellName(i), 1, all[i], 0);
        if (!cache->waitUntilIdle(120.0f)) {
            state.SkipWithError("stores did not finish");
            break;
        }
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCells));
}

} // namespace

BENCHMARK(BM_Net_Baseline)->ArgName("data")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Net_LocalReads)->ArgName("data")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Net_Store)->ArgName("data")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Net_ReadStage)->ArgName("data")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskCache_BaselineHit)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskCache_Hit)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskCache_BaselineStore)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskCache_Store)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// BM_Net_<kind>/data:<d> against BM_Net_Baseline/data:<d>; BM_DiskCache_<kind>
// against BM_DiskCache_Baseline<kind>.
int main(int argc, char** argv)
{
    installIniCiphers();
    std::vector<char*> args(argv, argv + argc);
    bool repetitions = false;
    for (int i = 1; i < argc; ++i)
        repetitions = repetitions || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    static char defaultRepetitions[] = "--benchmark_repetitions=5";
    static char onlyAggregates[] = "--benchmark_report_aggregates_only=true";
    if (!repetitions) {
        args.push_back(defaultRepetitions);
        args.push_back(onlyAggregates);
    }
    args.push_back(nullptr);
    int count = int(args.size()) - 1;
    auto baselineOf = [](const std::string& name) {
        const std::string net = "BM_Net_";
        const std::string disk = "BM_DiskCache_";
        const std::size_t slash = name.find('/');
        if (name.compare(0, net.size(), net) == 0 && slash != std::string::npos) {
            if (name.compare(net.size(), slash - net.size(), "Baseline") == 0)
                return std::string();
            return net + "Baseline" + name.substr(slash);
        }
        if (name.compare(0, disk.size(), disk) == 0 && name.find("Baseline") == std::string::npos) {
            const std::size_t end = name.find('/', disk.size());
            const std::string kind = name.substr(disk.size(), end == std::string::npos ? end : end - disk.size());
            return disk + "Baseline" + kind + (end == std::string::npos ? std::string() : name.substr(end));
        }
        return std::string();
    };
    return bench::runWithRatios(
        count, args.data(), bench::RatioReporter(bench::RatioReporter::Clock::Real, baselineOf));
}
