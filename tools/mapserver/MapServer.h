#pragma once
// A map server of the project's own, for tests and the demo: it listens on
// 127.0.0.1 only and answers the client's "res_req" packets, carried in
// HTTP GET requests, with "res" packets. Each connection runs the server
// role of the client's own transport (a plain-socket SendReceiveThread)
// and a worker that answers what arrives.
//
// What it answers: an answer set with setAnswer or setRawAnswer for the
// type and identifier; else, for "keep-alive" (the client's handshake), the
// handshake note when one is set, or an empty body; else an empty body with
// value 0. Bodies are compressed (when asked) and enciphered with the
// resource key word, as the client expects.
//
// A dataset made by makedataset ("DATASET.wb", "DATASET.bb") is served on
// start: "channel_list", each channel's "channel_header_NAME" (the 16384-byte
// channel block) and "node_index_NAME" (four bytes, then a one-byte index
// tree: 1 + the extra levels below for each cell that holds data), and
// "terrain_bb_tree" (four bytes, then the box file's tree), and every
// "cell_request" ("X Y LEVEL CHANNEL") with the cell's bytes, compressed and
// with value 1 (an absent cell or a name that does not decode gets an empty
// body). The cells' answer bodies are made once per cell store and kept
// beside it (CellBodyFile, "DATASET.wbz"): compressed where that pays, as
// stored otherwise; a server run only enciphers them, each once, keeping
// the result for later requests (up to 64 MiB in all). Where that file
// cannot be had, a cell is compressed on its first request instead. With Options::lodMeshDataset the
// LOD-mesh dataset's "lod_meshes" channel is served beside the dataset's.
// The client's closing message is logged with its statistics text.
//
// A dataset cell's answer packet is made once and kept (its bytes shared by
// every answer that sends it); a connection answers such a request on its
// transport thread as it arrives, with no hand-off to the worker, as long
// as the worker has nothing before it to answer (answers leave in the
// order of their requests) and no switch or answer of the owner's applies
// to it; everything else goes to the worker.
//
// The collection around it: "tocfile" (type "shapetoc") answers the shape
// table of contents of Options::tocFile, or an empty one; the persistent
// files are every file below Options::persistentsFolder plus the dataset's
// box file under the name "DATASET.bb" (its file name), listed as
// "persistent_resource_list" (tag: the file's CRC-32) and each served as
// "persistent_resource". A persistent "CHANNEL.qversion" version store makes
// the channel's cells carry their version + 1 as value.
//
// Test switches (MapServer::Options): silent (reads, never answers),
// request lines on the log, HTTP/1.0 answers, no keep-alive (the connection is closed after each
// answer), an error status instead of every answer, and held answers that
// wait for releaseAnswers().
//
// Connections: at most Options::maxConnections, each closed once it has
// sent no request for Options::idleTimeout; the accept thread takes every
// client waiting in the backlog at once and closes idle connections to make
// room (see the options).
//
// Threads: start, stop and the setters run on the owner's thread; each
// connection has its transport thread and its worker; the log is locked.

#include "net/Packet.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class CellBodyFile;
class MultiChannelIO;

// Test switches of the map server.
struct MapServerOptions {
    bool silent = false;
    bool http10 = false;
    bool keepAlive = true;
    int errorStatus = 0; // an HTTP status sent instead of every answer
    bool holdAnswers = false;
    // Every request is written as a message line "MapServer: request N
    // TYPE/IDENTIFIER" (N: the connection's number).
    bool logRequests = false;
    // A connection that has sent no whole request for this long is closed,
    // whether it sends nothing at all or trickles bytes that never make a
    // request.
    float idleTimeout = 30.0f;
    // At most this many connections (two threads each) are open at once.
    // When all are taken, a new client takes the place of the connection
    // that has been idle the longest, if that one has been idle for a
    // second at least; otherwise the newcomer is closed at once.
    int maxConnections = 64;
    // The answer to the handshake's keep-alive: a "note_from_server" with
    // these flags and text.
    bool handshakeNote = false;
    std::uint32_t noteFlags = 0;
    std::string noteText;
    // The collection's persistent files and shape table of contents.
    std::string persistentsFolder;
    std::string tocFile;
    // A LOD-mesh dataset (named without its suffix) served in the same
    // collection: its "lod_meshes" channel joins the channel list, its box
    // file and vertex pool files ("NAME.bb", "NAME-I.vp") the persistent
    // files.
    std::string lodMeshDataset;
    // How many events events() keeps: 0 keeps them all (tests read the whole
    // log); a long-running server keeps the latest ones only. The counts
    // behind requestCount() and the waits go on either way.
    std::size_t eventLogLimit = 0;
};

class MapServer {
public:
    using Options = MapServerOptions;

    // What arrived and what went out, in order.
    struct Event {
        enum Kind { Connected, Request, Answered, Closed, EndConnection } kind;
        int connection;
        std::string type;
        std::string identifier; // the statistics text of EndConnection
    };

    explicit MapServer(std::string dataset = std::string(), Options options = Options());
    ~MapServer();
    MapServer(const MapServer&) = delete;
    MapServer& operator=(const MapServer&) = delete;

    // Listens on 127.0.0.1:port, or on a free port for 0, after loading the
    // dataset (once). False when the port cannot be had.
    bool start(int port = 0);
    void stop();
    int port() const { return m_port; }
    const std::string& dataset() const { return m_dataset; }

    // The body of the answer to type/identifier (before compression and
    // encipherment).
    void setAnswer(const std::string& type, const std::string& identifier, const std::string& body,
        std::uint32_t value = 0, bool compress = false);
    // Bytes written as they stand, in one write, in place of the answer:
    // for answers that the server would never form by itself.
    void setRawAnswer(const std::string& type, const std::string& identifier, const std::string& bytes);
    // Answers wait from now on, until releaseAnswers().
    void holdAnswers();
    // Held answers go out now (and later ones are no longer held).
    void releaseAnswers();

    std::vector<Event> events() const;
    // Connections accepted so far.
    int connectionCount() const;
    // Connections open now (each with its two threads), and the most that
    // were open at once.
    int openConnectionCount() const;
    int peakOpenConnectionCount() const;
    int requestCount() const;
    // Waits (at most seconds) until at least count requests have arrived.
    bool waitForRequests(int count, float seconds) const;
    // As events(), one line each: "connected 1", "request 1 TYPE/ID", ...,
    // "end_connection 1 STATISTICS".
    std::vector<std::string> logLines() const;
    // The statistics texts of the closing messages received so far.
    std::vector<std::string> endConnectionTexts() const;
    // Waits (at most seconds) until at least count events of the kind
    // happened.
    bool waitForEvents(Event::Kind kind, int count, float seconds) const;

    // The LOD-mesh dataset beside a dataset: the first cell store of its
    // folder (in name order) other than the dataset's own whose channel is
    // "lod_meshes" and that has its box file; "" when there is none.
    static std::string findLODMeshDataset(const std::string& dataset);
    // The vertex pool files of a LOD-mesh dataset ("NAME-I.vp", I decimal),
    // in name order.
    static std::vector<std::filesystem::path> vertexPoolFiles(const std::string& dataset);

    // Cells compressed on their request (none while the dataset's cell
    // body file serves them).
    int compressedOnRequestCount() const { return m_compressedOnRequest.load(); }
    // Whether start made the cell body file of the dataset's store (rather
    // than reading the one made before).
    bool madeCellBodies() const { return m_madeCellBodies; }

    // The channel names of the served dataset, in channel order.
    const std::vector<std::string>& channels() const { return m_channels; }

    // The body of the answer to the "cell_request" identifier as it goes on
    // the wire (enciphered; compressed when the server compresses it); false
    // when the dataset does not hold the cell. Loads the dataset when start
    // has not yet done so.
    bool cellAnswerBody(const std::string& identifier, std::string& body);

    // The HTTP response with the packet as the client receives it: the
    // response header in the server's style and the packet's wire bytes.
    static std::string responseBytes(const std::string& packetWire, bool http11 = true, bool keepAlive = true);

private:
    struct Connection;
    struct Answer {
        std::string body;
        std::uint32_t value = 0;
        bool compress = false;
        bool raw = false;
    };

    // The dataset's and collection's answers; one the owner set stays.
    void setDefaultAnswer(const std::string& type, const std::string& identifier, const std::string& body,
        std::uint32_t value = 0, bool compress = false);
    void loadDataset();
    // The channels of a cell store (only the one named, when a name is
    // given) join the served ones; levels gets each one's level counts.
    void loadChannels(const std::string& dataset, const std::string& only,
        std::vector<std::pair<std::uint32_t, std::uint32_t>>& levels);
    void loadCollection();
    // The value a cell answer carries: version + 1 with a version store.
    std::uint32_t cellValue(const std::string& identifier) const;
    // The cell named by a "cell_request" identifier; false when it does not
    // decode or the dataset does not hold it.
    bool readDatasetCell(const std::string& identifier, std::string& bytes);
    // The wire body of a dataset cell (see cellAnswerBody).
    bool encodedDatasetCell(const std::string& identifier, std::string& encoded);
    // The "res" packet answering a dataset cell: made on its first request
    // and kept (up to kEncodedCellBudget bytes in all), shared afterwards.
    // False when the dataset does not hold the cell.
    bool cellAnswer(const std::string& identifier, voskletNet::ResourcePacket& packet);
    // The cell bodies of each served store file, by channel name.
    std::map<std::string, std::shared_ptr<CellBodyFile>> m_cellBodies;
    std::atomic<int> m_compressedOnRequest { 0 };
    static constexpr std::uint64_t kEncodedCellBudget = 64ull << 20;
    // On a connection's transport thread: answers a dataset cell's request
    // at once when nothing waits before it with the worker; false (the
    // packet goes to the worker) otherwise.
    bool answerOnReceipt(
        Connection& connection, voskletNet::ResourcePacket& packet, std::vector<voskletNet::ResourcePacket>& replies);
    void acceptLoop();
    void serve(Connection& connection);
    void record(Event::Kind kind, int connection, const std::string& type = std::string(),
        const std::string& identifier = std::string());
    // A request and its answer, recorded together.
    void recordAnswered(int connection, const std::string& type, const std::string& identifier);
    // One event into the log and its count (under m_mutex).
    void appendEventLocked(Event::Kind kind, int connection, const std::string& type, const std::string& identifier);
    void reapFinished(bool all);
    // Takes the clients waiting in the backlog while there is room.
    void acceptWaiting();
    // Closes connections idle beyond the time-out; when makeRoom is set and
    // every place is taken, also the longest-idle one (idle for the grace
    // at least). True when a connection was closed for room.
    bool closeIdle(bool makeRoom);
    // Open connections, those being closed included (under m_mutex).
    int openLocked() const;

    std::string m_dataset;
    Options m_options;
    std::uint32_t m_keyWord;
    int m_listen = -1;
    int m_wake = -1;
    int m_port = 0;
    std::thread m_acceptThread;
    bool m_running = false;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    // Keyed by (type, identifier); looked up by views of the request's texts.
    struct AnswerKeyLess {
        using is_transparent = void;
        using View = std::pair<std::string_view, std::string_view>;
        static View view(const std::pair<std::string, std::string>& key) { return { key.first, key.second }; }
        static const View& view(const View& key) { return key; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const
        {
            return view(a) < view(b);
        }
    };
    std::map<std::pair<std::string, std::string>, Answer, AnswerKeyLess> m_answers;
    bool m_held = false;
    bool m_stopping = false;
    // In order; a bounded log that is full is a ring whose oldest event
    // lies at m_eventsHead.
    std::vector<Event> m_events;
    std::size_t m_eventsHead = 0;
    int m_eventCounts[5] = {};
    std::vector<std::string> m_channels;
    bool m_datasetLoaded = false;
    // The dataset's channel stores by channel name (reads are serialised).
    std::mutex m_storeMutex;
    std::map<std::string, std::unique_ptr<MultiChannelIO>> m_stores;
    mutable std::mutex m_encodedMutex;
    std::unordered_map<std::string, SharedByteBufferRef> m_cellAnswers;
    std::uint64_t m_encodedBytes = 0;
    std::vector<std::unique_ptr<Connection>> m_connections;
    // Version stores of the channels that have a persistent ".qversion".
    std::map<std::string, std::shared_ptr<const void>> m_versionStores;
    int m_connectionCount = 0;
    int m_peakOpen = 0;
    bool m_madeCellBodies = false;
};
