/*
 * Serves a terrain dataset and a collection of files to clients on the same machine. Loading turns
 * channel headers, index trees and files into prepared answers in m_answers and leaves the cells
 * in their stores; start then opens the listener and the accept thread. Each accepted connection
 * has a transport thread, which answers dataset cells at once through answerOnReceipt, and a
 * worker in serve for the other requests. m_mutex guards answers, events and connections,
 * m_storeMutex the stores, m_encodedMutex the finished cell answers. Ending workers wake the
 * accept thread through m_wake, and it reaps them.
 */
#include "tools/mapserver/MapServer.h"

#include "tools/mapserver/CellBodyFile.h"

#include "config/Crc32.h"
#include "config/NetworkSettings.h"
#include "foundation/Log.h"
#include "net/ConnectionData.h"
#include "net/ChannelNames.h"
#include "net/ConnectionError.h"
#include "net/HttpCodec.h"
#include "net/Packet.h"
#include "net/ResourceBody.h"
#include "net/SendReceiveThread.h"
#include "net/TransportState.h"
#include "net/MemoryIO.h"
#include "terrain-support/BoundingBoxFile.h"
#include "terrain-support/OpenQuadtreeIO.h"
#include "terrain-support/QuadtreeIO.h"
#include "terrain-support/SparseQuadtree.h"
#include "terrain-support/VersionStore.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace voskletNet;

namespace {

// The name of channel 0 by which findLODMeshDataset recognises such a store, and the one channel
// loadDataset takes from it.
constexpr const char* kLODMeshChannel = "lod_meshes";

// Index trees are built by walking the pyramid: levels up to this side are
// walked, larger datasets get no index tree.
constexpr std::uint32_t kLargestWalkedSide = 4096;

// Four bytes that the client skips, then the tree.
template <typename Tree> bool treeBody(Tree& tree, std::string& body)
{
    SharedByteBufferRef buffer = SharedByteBufferRef::copyOf("tree", 4);
    memory_io io(buffer);
    tree.resetOffsets();
    // The tree has to start directly behind the four leading bytes, hence the comparison with 4;
    // body is left alone otherwise.
    if (tree.write(io) != 4)
        return false;
    body = buffer.toString();
    return true;
}

// names and levels run in parallel, so levels needs an entry for each name; loadChannels appends
// to both together. The body is the count, then per channel the name, its levels and its extra
// levels.
std::string channelListBody(const std::vector<std::string>& names,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& levels)
{
    SharedByteBufferRef buffer = SharedByteBufferRef::create(0);
    PacketWriter writer(buffer);
    writer.writeU32(std::uint32_t(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        writer.writeString(names[i]);
        writer.writeU32(levels[i].first);
        writer.writeU32(levels[i].second);
    }
    return buffer.toString();
}

// 1 + the extra levels below for every cell of the store that holds data.
bool indexTreeBody(QuadtreeIO& store, std::string& body)
{
    const std::uint32_t levels = store.levelCount();
    const std::uint32_t extra = store.extraLevelCount();
    // Zero levels are refused before the subtraction could wrap, and more than 13 before the
    // shift. 13 levels give a side of exactly 4096.
    if (levels == 0 || levels > 13 || (std::uint32_t(1) << (levels - 1)) > kLargestWalkedSide)
        return false;
    SparseQuadtree<unsigned char, index_empty_functor> tree;
    tree.create(4, levels, extra, true);
    const std::uint32_t total = levels + extra;
    for (std::uint32_t level = 0; level < total; ++level) {
        // The extra levels keep the side of the pyramid's last level, so the same x and y address
        // the same place in all of them.
        const std::uint32_t side = std::uint32_t(1) << std::min(level, levels - 1);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                if (!store.hasCell(x, y, level))
                    continue;
                unsigned char value = 1;
                // With 5 levels and 3 extra ones, a cell at level 4 with data at levels 5 and 6
                // but not 7 gets 3. The first gap ends the count, so data at 6 without 5 leaves it
                // at 1. Cells at levels 0 to 3 get 1.
                if (level + 1 >= levels)
                    for (std::uint32_t below = level + 1; below < total && store.hasCell(x, y, below); ++below)
                        ++value;
                tree.set(x, y, level, value);
            }
    }
    return treeBody(tree, body);
}

// An empty file gives empty bytes and true. When the file cannot be opened, bytes keeps what it
// held, which loadCollection uses for its default table of contents.
bool readWholeFile(const std::filesystem::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    return bool(in) || in.eof();
}

// An empty shape table of contents: "TOC1", number 0, no name, no
// templates, a root group without shapes or groups.
std::string emptyTocBody()
{
    return std::string("TOC1") + std::string(20, '\0');
}

// The name of a channel of a cell store ("" when it does not open).
std::string channelName(const std::string& storePath, std::uint32_t channel)
{
    std::unique_ptr<MultiChannelIO> store = openQuadtreeIO(storePath, channel, true);
    if (!store)
        return std::string();
    std::string block(store->channelBlockSize(), '\0');
    // The name starts at byte 4 of the channel block, so a shorter block holds none. It ends at
    // its first zero, or at the latest at the end of the string, which has a terminator of its
    // own.
    if (block.size() < 8 || !store->readChannelBlock(reinterpret_cast<std::uint8_t*>(&block[0])))
        return std::string();
    return std::string(block.c_str() + 4);
}

} // namespace

namespace {

std::int64_t nowMs()
{
    // The steady clock does not jump when the system time is set, so idle times stay right. The
    // values mean something just as differences from one another.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long a connection must have been idle before a new client may take
// its place.
constexpr std::int64_t kReplaceableIdleMs = 1000;

} // namespace

// Lives behind a unique_ptr because its worker and the transport's filter hold references to it:
// the pointer may move into and within m_connections while the object stays where it is.
struct MapServer::Connection {
    int id = 0;
    int socket = -1;
    // Requests handed to the worker whose answers it has not yet queued:
    // while there are any, the transport thread answers nothing itself.
    std::atomic<int> withWorker { 0 };
    // Declared before the transport, so that it is destroyed after it.
    ServerConnectionData data;
    std::unique_ptr<SendReceiveThread> transport;
    std::thread worker;
    std::atomic<bool> done { false };
    // The time of the connection's start or its last whole request.
    std::atomic<std::int64_t> lastRequestMs { 0 };
    // Shut down by the accept thread (idle or replaced); its threads end.
    bool closing = false;
    // The last request's type and identifier as the transport thread read
    // them (answerOnReceipt).
    std::string requestType;
    std::string requestIdentifier;
};

// Reads no dataset yet: that waits for start or cellAnswerBody, so the owner can set answers
// first, and those take precedence over the loaded ones.
MapServer::MapServer(std::string dataset, Options options)
    : m_dataset(std::move(dataset))
    , m_options(options)
    , m_keyWord(networkResourceKeyWordKey.get())
    , m_held(options.holdAnswers)
{
    ensureResourceCipher();
}

// Finds the files beside the dataset named after it, a dash, digits and ".vp": for "maps/mesh"
// that is "maps/mesh-0.vp" or "maps/mesh-12.vp", but not "maps/mesh-a.vp".
std::vector<std::filesystem::path> MapServer::vertexPoolFiles(const std::string& dataset)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> found;
    const fs::path base(dataset);
    const std::string prefix = base.filename().string() + "-";
    const fs::path folder = base.has_parent_path() ? base.parent_path() : fs::path(".");
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The name must be longer than prefix and ending together, so at least one character is
        // left for the index and the compare and substr below stay in range.
        if (name.size() <= prefix.size() + 3 || name.compare(0, prefix.size(), prefix) != 0
            || name.compare(name.size() - 3, 3, ".vp") != 0)
            continue;
        const std::string index = name.substr(prefix.size(), name.size() - prefix.size() - 3);
        if (index.find_first_not_of("0123456789") == std::string::npos && it->is_regular_file(error))
            found.push_back(it->path());
    }
    // A directory lists its files in no fixed order. Sorting is by path text, so "mesh-10.vp"
    // comes before "mesh-2.vp".
    std::sort(found.begin(), found.end());
    return found;
}

// Takes the first store in path order, other than the dataset's own, whose channel 0 has the
// LOD-mesh name and which has a box file beside it. The result is the path without its extension,
// as loadChannels expects it, or empty when there is none.
std::string MapServer::findLODMeshDataset(const std::string& dataset)
{
    namespace fs = std::filesystem;
    const fs::path base(dataset);
    const fs::path folder = base.has_parent_path() ? base.parent_path() : fs::path(".");
    std::vector<fs::path> stores;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".wb" && it->path().stem() != base.filename() && it->is_regular_file(error))
            stores.push_back(it->path());
    std::sort(stores.begin(), stores.end());
    for (const fs::path& store : stores)
        if (channelName(store.string(), 0) == kLODMeshChannel && fs::is_regular_file(fs::path(store).replace_extension(".bb"), error))
            return (folder / store.stem()).string();
    return std::string();
}

MapServer::~MapServer()
{
    // The threads use this object, so they have to be joined before its members go.
    stop();
}

void MapServer::loadDataset()
{
    // With an empty dataset name the flag stays false here; start and cellAnswerBody set it
    // themselves once loadCollection has run as well.
    if (m_datasetLoaded || m_dataset.empty())
        return;
    // Set before the work, so a dataset that fails to load is not tried again.
    m_datasetLoaded = true;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> levels;
    loadChannels(m_dataset, std::string(), levels);
    // The LOD-mesh dataset adds its one channel to the collection.
    if (!m_options.lodMeshDataset.empty())
        loadChannels(m_options.lodMeshDataset, kLODMeshChannel, levels);
    // Made after both datasets are loaded, since the list has to name the LOD-mesh channel too.
    setDefaultAnswer(ChannelList::kResourceType, "channel_list", channelListBody(m_channels, levels));
    BoundingBoxFile boxes;
    std::string body;
    if (boxes.read(m_dataset + ".bb") && treeBody(boxes, body))
        setDefaultAnswer("", "terrain_bb_tree", body, 0, true);
}

// Registers the store's channels: header and index tree become default answers, the open store
// goes to m_stores. A non-empty only restricts this to the channel of that name. Afterwards the
// file of ready-made bodies is opened for the channels taken.
void MapServer::loadChannels(const std::string& dataset, const std::string& only,
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& levels)
{
    const std::string storePath = dataset + ".wb";
    std::error_code error;
    if (!std::filesystem::is_regular_file(storePath, error)) {
        // A missing store is reported just when a particular channel was wanted from it; without
        // one the server goes on with its other answers.
        if (!only.empty())
            logging::error() << "MapServer: no dataset at " << storePath;
        return;
    }
    std::unique_ptr<MultiChannelIO> first = openQuadtreeIO(storePath, 0, true);
    if (!first) {
        logging::error() << "MapServer: cannot open the dataset " << storePath;
        return;
    }
    const std::uint32_t channelCount = first->channelCount();
    std::vector<CellBodyFile::Channel> served;
    for (std::uint32_t c = 0; c < channelCount; ++c) {
        // Every channel gets a store object of its own. The one opened to learn the channel count
        // is reused for channel 0.
        std::unique_ptr<MultiChannelIO> store = c == 0 ? std::move(first) : openQuadtreeIO(storePath, c, true);
        if (!store)
            continue;
        std::string block(store->channelBlockSize(), '\0');
        if (block.size() < 8 || !store->readChannelBlock(reinterpret_cast<std::uint8_t*>(&block[0])))
            continue;
        const std::string name(block.c_str() + 4);
        if (!only.empty() && name != only)
            continue;
        // The dataset loaded first keeps the name. A second entry would put the name in the
        // channel list twice and replace the store in m_stores.
        if (std::find(m_channels.begin(), m_channels.end(), name) != m_channels.end()) {
            logging::warning(logging::Important)
                << "MapServer: channel " << name << " of " << storePath << " is served already";
            continue;
        }
        m_channels.push_back(name);
        levels.emplace_back(store->levelCount(), store->extraLevelCount());
        setDefaultAnswer("terrain_quadtree_header", "channel_header_" + name, block, 0, true);
        std::string tree;
        // A pyramid too large to walk still has its cells served; just the index tree is missing.
        if (indexTreeBody(*store, tree))
            setDefaultAnswer("sparse_index_tree", "node_index_" + name, tree, 0, true);
        else
            logging::warning(logging::Important) << "MapServer: no index tree for channel " << name;
        std::lock_guard<std::mutex> lock(m_storeMutex);
        // The plain pointer stays good after the move below, because m_stores then owns the store
        // and the check above rules out a second one of the same name.
        served.push_back(CellBodyFile::Channel { c, name, store.get() });
        m_stores[name] = std::move(store);
    }
    // The answer bodies of the store's cells, made once for the store.
    auto bodies = std::make_shared<CellBodyFile>();
    // Held across open, because making the file reads cells through the stores.
    std::lock_guard<std::mutex> lock(m_storeMutex);
    // Without the file nothing is entered in m_cellBodies, and encodedDatasetCell takes the cells
    // from the store instead.
    if (!bodies->open(storePath, served))
        return;
    if (dataset == m_dataset)
        m_madeCellBodies = bodies->made();
    // The channels of one store share a single file object, which lives as long as any of them
    // refers to it.
    for (const CellBodyFile::Channel& channel : served)
        m_cellBodies[channel.name] = bodies;
}

// Gathers the table of contents and the collection's files as default answers, with a list by
// which a client can compare checksums and sizes. The files are collected in a map first, so a
// later source with the same name replaces an earlier one and is listed once.
void MapServer::loadCollection()
{
    std::string toc = emptyTocBody();
    if (!m_options.tocFile.empty() && !readWholeFile(m_options.tocFile, toc))
        logging::error() << "MapServer: cannot read the table of contents " << m_options.tocFile;
    setDefaultAnswer("shapetoc", "tocfile", toc, 0, true);

    // name -> bytes, in name order.
    std::map<std::string, std::string> files;
    namespace fs = std::filesystem;
    std::error_code error;
    if (!m_options.persistentsFolder.empty() && fs::is_directory(m_options.persistentsFolder, error)) {
        const fs::path root(m_options.persistentsFolder);
        for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
            if (!it->is_regular_file(error))
                continue;
            std::string bytes;
            // The path below the folder with forward slashes: "icons/a.png" for a file in its
            // subfolder icons.
            const std::string name = it->path().lexically_relative(root).generic_string();
            if (name != ".persistent" && readWholeFile(it->path(), bytes))
                files[name] = bytes;
        }
    }
    std::string boxes;
    if (!m_dataset.empty() && readWholeFile(m_dataset + ".bb", boxes))
        files[fs::path(m_dataset + ".bb").filename().string()] = boxes;
    // What a LOD-mesh dataset reads beside its cell store: its box file and
    // the files of its vertex pool, under their file names.
    if (!m_options.lodMeshDataset.empty()) {
        const fs::path meshes(m_options.lodMeshDataset + ".bb");
        if (readWholeFile(meshes, boxes))
            files[meshes.filename().string()] = boxes;
        else
            logging::error() << "MapServer: cannot read the LOD-mesh box file " << meshes.string();
        for (const fs::path& pool : vertexPoolFiles(m_options.lodMeshDataset)) {
            std::string bytes;
            if (readWholeFile(pool, bytes))
                files[pool.filename().string()] = bytes;
        }
    }

    SharedByteBufferRef list = SharedByteBufferRef::create(0);
    PacketWriter writer(list);
    writer.writeU32(std::uint32_t(files.size()));
    for (const auto& [name, bytes] : files) {
        writer.writeString(name);
        // Checksum and size are those of the file's own bytes, before the answer is compressed and
        // enciphered.
        writer.writeU32(crc32(bytes.data(), int(bytes.size())));
        writer.writeU32(std::uint32_t(bytes.size()));
        setDefaultAnswer("persistent_resource", name, bytes, 0, true);
        const std::string suffix = ".qversion";
        // "height.qversion" carries the cell versions of channel "height"; a name that is nothing
        // but the suffix has no channel and is passed over. cellValue looks the store up by that
        // channel name.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            auto store = std::make_shared<VersionStore>();
            if (store->tryLoad((fs::path(m_options.persistentsFolder) / name).string()))
                m_versionStores[name.substr(0, name.size() - suffix.size())] = store;
        }
    }
    setDefaultAnswer("persistent_resource_list", "persistent_resource_list", list.toString());
}

// The value sent with a cell is its version plus one, so version 4 gives 5. Without a readable
// address, a version store or an entry it is 1, the same as for version 0.
std::uint32_t MapServer::cellValue(const std::string& identifier) const
{
    CellRequest request;
    if (!decodeCellRequest(identifier, request))
        return 1;
    const auto it = m_versionStores.find(request.channel);
    if (it == m_versionStores.end())
        return 1;
    // loadCollection puts VersionStore objects into this map, which is what makes the cast valid.
    const auto* store = static_cast<const VersionStore*>(it->second.get());
    std::uint16_t version = 0;
    if (!store->version(request.x, request.y, request.level, version))
        return 1;
    // Widened before the addition, so that version 65535 gives 65536 rather than 0.
    return std::uint32_t(version) + 1;
}

// Copies a cell's bytes as the store keeps them. The lock spans lookup, read and release, because
// transport threads and workers reach the same stores.
bool MapServer::readDatasetCell(const std::string& identifier, std::string& bytes)
{
    CellRequest request;
    if (!decodeCellRequest(identifier, request))
        return false;
    std::lock_guard<std::mutex> lock(m_storeMutex);
    auto it = m_stores.find(request.channel);
    // The address comes from the client, so it is checked against the pyramid before the store is
    // asked about the cell.
    if (it == m_stores.end() || !it->second->isValidAddress(request.x, request.y, request.level)
        || !it->second->hasCell(request.x, request.y, request.level))
        return false;
    std::uint32_t size = 0;
    std::uint8_t* data = it->second->readCell(request.x, request.y, request.level, size);
    if (!data)
        return false;
    bytes.assign(reinterpret_cast<const char*>(data), size);
    it->second->releaseCellData(request.x, request.y, request.level, data);
    // A cell of no bytes counts as not held.
    return size != 0;
}

// Gives a cell's body without a running server: it loads what start would load, makes the answer
// through cellAnswer as for a client, and returns the part from dataOffset on.
bool MapServer::cellAnswerBody(const std::string& identifier, std::string& body)
{
    if (!m_datasetLoaded) {
        loadDataset();
        loadCollection();
        m_datasetLoaded = true;
    }
    ResourcePacket packet;
    ReceivedResource resource;
    if (!cellAnswer(identifier, packet) || !packet.readHeader(resource))
        return false;
    body = resource.data.toString(resource.dataOffset);
    return true;
}

bool MapServer::cellAnswer(const std::string& identifier, ResourcePacket& packet)
{
    // A dataset cell's answer is made once; later answers send the same
    // bytes.
    SharedByteBufferRef payload;
    {
        // Held just for the lookup. The answer is made without it, so that one slow cell does not
        // hold up the other connections' finished ones.
        std::lock_guard<std::mutex> lock(m_encodedMutex);
        const auto it = m_cellAnswers.find(identifier);
        if (it != m_cellAnswers.end())
            payload = it->second;
    }
    if (!payload) {
        std::string encoded;
        if (!encodedDatasetCell(identifier, encoded))
            return false;
        ResourcePacket made = makeResourceAnswer("cell_request", identifier, cellValue(identifier), encoded);
        payload = made.chunk(0);
        std::lock_guard<std::mutex> lock(m_encodedMutex);
        // Two threads may make the same answer at once; emplace keeps the first, and just that one
        // is added to the byte count. Once the budget is used up, answers are still made and sent
        // but no longer kept.
        if (m_encodedBytes + payload.size() <= kEncodedCellBudget
            && m_cellAnswers.emplace(identifier, payload).second)
            m_encodedBytes += payload.size();
    }
    // Each answer gets a packet of its own around the shared payload.
    packet = ResourcePacket("res");
    packet.addChunk(payload);
    return true;
}

// Tries the file of ready-made bodies first and falls back to reading and compressing the cell
// from its store.
bool MapServer::encodedDatasetCell(const std::string& identifier, std::string& encoded)
{
    CellRequest request;
    if (decodeCellRequest(identifier, request)) {
        // Read without a lock: the map is filled while loading, before the connection threads
        // start.
        const auto file = m_cellBodies.find(request.channel);
        bool compressed = false;
        if (file != m_cellBodies.end()
            && file->second->body(request.channel, request.x, request.y, request.level, encoded, compressed)) {
            // Made once for the dataset: only enciphered here.
            encoded = encodeResourceBody(encoded, false, m_keyWord);
            return true;
        }
    }
    std::string bytes;
    if (!readDatasetCell(identifier, bytes))
        return false;
    // Counts the cells that had no ready-made body, after the store has delivered their bytes.
    ++m_compressedOnRequest;
    encoded = encodeResourceBody(bytes, true, m_keyWord);
    return true;
}

// Loads the data if that has not happened, then listens and starts the accept thread. On a running
// server it returns true and leaves the port as it was.
bool MapServer::start(int port)
{
    if (m_running)
        return true;
    if (!m_datasetLoaded) {
        loadDataset();
        loadCollection();
        m_datasetLoaded = true;
    }
    // Not blocking: the accept thread takes every waiting client in one pass.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0)
        return false;
    const int yes = 1;
    // Lets a restarted server bind its port again while connections of the previous run still
    // linger in the system.
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Bound to the loopback address, so clients on other machines cannot connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, SOMAXCONN) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Logged before the close, which may change errno.
        logging::error() << "MapServer: cannot listen on 127.0.0.1:" << port << ": " << std::strerror(errno);
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    // Read back from the socket because with port 0 the system chooses one.
    m_port = ntohs(address.sin_port);
    // A counter that poll can watch. stop and each ending worker add to it to get the accept
    // thread out of its wait.
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
        // Cleared here so that a server that was stopped can be started again.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = false;
    }
    m_running = true;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// The order matters. The flag is set and both kinds of waiting are ended: workers held at
// m_changed and the accept thread in poll. The accept thread is joined first, so that no
// connection is added while the rest are reaped. The descriptors are closed last, because an
// ending worker still writes to m_wake.
void MapServer::stop()
{
    if (!m_running)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    m_acceptThread.join();
    reapFinished(true);
    ::close(m_listen);
    ::close(m_wake);
    m_listen = m_wake = -1;
    m_running = false;
}

// Replaces what was set for this type and identifier. serve looks here before the dataset, so an
// answer set for a cell request takes the place of the dataset's cell.
void MapServer::setAnswer(
    const std::string& type, const std::string& identifier, const std::string& body, std::uint32_t value, bool compress)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers[{ type, identifier }] = Answer { body, value, compress, false };
}

// emplace leaves an existing entry alone, so an answer the owner set before loading stays in
// force.
void MapServer::setDefaultAnswer(
    const std::string& type, const std::string& identifier, const std::string& body, std::uint32_t value, bool compress)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.emplace(std::make_pair(type, identifier), Answer { body, value, compress, false });
}

// The bytes go to the socket as they are, without HTTP header, packet or encipherment; serve first
// lets the queued answers out.
void MapServer::setRawAnswer(const std::string& type, const std::string& identifier, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers[{ type, identifier }] = Answer { bytes, 0, false, true };
}

// Requests are still received and recorded while held. The workers wait before looking up an
// answer, and the transport threads leave everything to them.
void MapServer::holdAnswers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void MapServer::releaseAnswers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

std::vector<MapServer::Event> MapServer::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Oldest first: a full ring starts at its head.
    std::vector<Event> events;
    events.reserve(m_events.size());
    // With a limit of 4 and six events recorded, the slots hold 5, 6, 3, 4 and the head is 2, so
    // 3, 4 is copied and then 5, 6. Until the ring is full the head is 0 and the second insert
    // adds nothing.
    events.insert(events.end(), m_events.begin() + std::ptrdiff_t(m_eventsHead), m_events.end());
    events.insert(events.end(), m_events.begin(), m_events.begin() + std::ptrdiff_t(m_eventsHead));
    return events;
}

// The connections taken so far, closed ones included. Clients turned away because the server was
// full are not counted. The same counter hands out the ids.
int MapServer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connectionCount;
}

// A connection that has ended counts as open until the accept thread has reaped it.
int MapServer::openConnectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return openLocked();
}

int MapServer::peakOpenConnectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peakOpen;
}

// The caller holds m_mutex.
int MapServer::openLocked() const { return int(m_connections.size()); }

int MapServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The counters run on when the ring overwrites old events, so this can be more than events
    // returns.
    return m_eventCounts[Event::Request];
}

// count is a total since the server object was made, not a number of new requests, so a total
// reached earlier returns true at once. False means that the time ran out.
bool MapServer::waitForRequests(int count, float seconds) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::duration<float>(seconds), [&] {
        return m_eventCounts[Event::Request] >= count;
    });
}

// Reads the event log, so with a bounded log the oldest texts may be gone.
std::vector<std::string> MapServer::endConnectionTexts() const
{
    std::vector<std::string> texts;
    for (const Event& event : events())
        if (event.kind == Event::EndConnection)
            texts.push_back(event.identifier);
    return texts;
}

bool MapServer::waitForEvents(Event::Kind kind, int count, float seconds) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::duration<float>(seconds), [&] {
        return m_eventCounts[kind] >= count;
    });
}

std::vector<std::string> MapServer::logLines() const
{
    // Indexed by the event's kind, so the order has to follow the enumerators of Event::Kind.
    static const char* const kinds[] = { "connected", "request", "answered", "closed", "end_connection" };
    std::vector<std::string> lines;
    for (const Event& event : events()) {
        std::string line = std::string(kinds[event.kind]) + " " + std::to_string(event.connection);
        if (event.kind == Event::Request || event.kind == Event::Answered)
            line += " " + event.type + "/" + event.identifier;
        else if (event.kind == Event::EndConnection)
            line += " " + event.identifier;
        lines.push_back(line);
    }
    return lines;
}

// Decodes the header of an encoded packet, has the codec build the matching HTTP response header
// and puts its text in front of the packet. No connection is involved.
std::string MapServer::responseBytes(const std::string& packetWire, bool http11, bool keepAlive)
{
    ServerConnectionData data;
    data.setHttp(true);
    data.responseStyle = { http11, keepAlive };
    SendState send;
    send.header.decode(reinterpret_cast<const std::uint8_t*>(packetWire.data()), packetWire.size());
    data.httpCodec()->buildResponseHeader(send);
    return send.httpText + packetWire;
}

// The caller holds m_mutex and notifies m_changed after letting go of it.
void MapServer::appendEventLocked(Event::Kind kind, int connection, const std::string& type, const std::string& identifier)
{
    ++m_eventCounts[kind];
    const std::size_t limit = m_options.eventLogLimit;
    // A limit of 0 lets the log grow without end.
    if (!limit || m_events.size() < limit) {
        m_events.push_back(Event { kind, connection, type, identifier });
        return;
    }
    // A full bounded log is a ring: the oldest event's slot takes the new
    // one, its texts' storage reused (no allocation per request).
    Event& slot = m_events[m_eventsHead];
    slot.kind = kind;
    slot.connection = connection;
    slot.type.assign(type);
    slot.identifier.assign(identifier);
    m_eventsHead = (m_eventsHead + 1) % limit;
}

void MapServer::record(Event::Kind kind, int connection, const std::string& type, const std::string& identifier)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        appendEventLocked(kind, connection, type, identifier);
    }
    // Notified after the lock is released, so that a woken waiter does not run straight into it.
    m_changed.notify_all();
}

// Both events go in under one lock and with one notification, so nobody sees the request without
// its answer.
void MapServer::recordAnswered(int connection, const std::string& type, const std::string& identifier)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        appendEventLocked(Event::Request, connection, type, identifier);
        appendEventLocked(Event::Answered, connection, type, identifier);
    }
    m_changed.notify_all();
}

// Takes the ended connections, or with all set the whole list, out under the lock and ends their
// threads outside it: a worker needs m_mutex to record its closing, and joining it with the lock
// held would block both for good.
void MapServer::reapFinished(bool all)
{
    std::vector<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (all || (*it)->done.load()) {
                finished.push_back(std::move(*it));
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::unique_ptr<Connection>& connection : finished) {
        // Stopping the transport makes the worker's loop see it as failed and end. The transport
        // is destroyed after the join, because the worker uses it until then.
        connection->transport->stop();
        if (connection->worker.joinable())
            connection->worker.join();
        connection->transport.reset();
    }
}

void MapServer::acceptLoop()
{
    for (;;) {
        // While every place is taken the waiting clients stay in the backlog
        // (the listener is not watched, so that they cause no busy loop)
        // until a connection ends and the wake-up comes.
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A setting of 0 or less still admits one connection.
            full = openLocked() >= std::max(1, m_options.maxConnections);
        }
        pollfd fds[2] = { { m_wake, POLLIN, 0 }, { m_listen, short(full ? 0 : POLLIN), 0 } };
        // The timeout lets idle connections be looked for even when nothing happens: ten times a
        // second while full, else once a second.
        const int ready = ::poll(fds, 2, full ? 100 : 1000);
        if (ready < 0 && errno != EINTR)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            // Reading sets the counter back to zero; otherwise the next poll would return at once.
            [[maybe_unused]] ssize_t n = ::read(m_wake, &count, sizeof count);
        }
        // Ended connections go first, since they free places, then idle ones are shut down, and
        // newcomers are taken with what room there is.
        reapFinished(false);
        closeIdle(false);
        acceptWaiting();
    }
}

// Shuts down the connections idle beyond the timeout. With makeRoom and none of those found, the
// longest idle one goes instead, provided it has been idle for kReplaceableIdleMs. True means that
// a place will come free, not that it is free yet.
bool MapServer::closeIdle(bool makeRoom)
{
    const std::int64_t now = nowMs();
    // The timeout is in seconds: 30 becomes 30000 milliseconds.
    const std::int64_t limit = std::int64_t(double(m_options.idleTimeout) * 1000.0);
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto shut = [](Connection& connection) {
        // The transport sees the end of its stream and fails; the worker
        // notices and ends, and the next pass reaps both threads. The socket
        // stays open (the transport closes it when it is reaped).
        connection.closing = true;
        ::shutdown(connection.socket, SHUT_RDWR);
    };
    bool closed = false;
    Connection* longestIdle = nullptr;
    for (const std::unique_ptr<Connection>& connection : m_connections) {
        if (connection->closing || connection->done.load())
            continue;
        const std::int64_t last = connection->lastRequestMs.load();
        if (now - last >= limit) {
            shut(*connection);
            closed = true;
            continue;
        }
        // Of connections idle for 5000, 1500 and 800 ms the first is chosen; with 800 and 300 ms
        // there is no candidate and closeIdle returns false.
        if (now - last >= kReplaceableIdleMs && (!longestIdle || last < longestIdle->lastRequestMs.load()))
            longestIdle = connection.get();
    }
    if (!makeRoom || closed)
        return closed;
    if (!longestIdle)
        return false;
    shut(*longestIdle);
    return true;
}

// Takes clients until none is waiting or no place is left. The lock is held just for short
// stretches, since closeIdle and record take it themselves.
void MapServer::acceptWaiting()
{
    const int limit = std::max(1, m_options.maxConnections);
    for (;;) {
        bool full = false;
        bool closing = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
            full = openLocked() >= limit;
            // A connection that is shut down or finished still has its place in the list until it
            // is reaped, so full alone does not tell whether a place is coming free.
            for (const std::unique_ptr<Connection>& connection : m_connections)
                closing = closing || connection->closing || connection->done.load();
        }
        if (full) {
            // A place is being freed already: the newcomers wait for it.
            if (closing || closeIdle(true))
                return;
            // Every connection is at work: the newcomers are turned away
            // rather than left waiting without an answer.
            const int refused = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (refused < 0)
                return;
            ::close(refused);
            continue;
        }
        const int socket = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            return; // none waiting (the listener does not block)
        // Answers go out as they are written: a small one must not wait for
        // the acknowledgement of the one before it.
        const int noDelay = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        // Set before the connection is listed: left at 0, it would look idle since the start of
        // the clock and closeIdle could shut it down at once.
        connection->lastRequestMs = nowMs();
        connection->data.responseStyle = { !m_options.http10, m_options.keepAlive };
        Connection& ref = *connection;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ref.id = ++m_connectionCount;
        }
        // Recorded before the transport starts, so that it stands in the log ahead of the
        // connection's requests.
        record(Event::Connected, ref.id);
        try {
            ref.transport = std::make_unique<SendReceiveThread>(socket, ref.data);
            ref.transport->setTimeout(m_options.idleTimeout);
        } catch (const ConnectionError& error) {
            logging::error() << "MapServer: " << error.what();
            ::close(socket);
            continue;
        }
        // Without keep-alive the stream is shut down in both directions once an answer is sent.
        // The transport then fails and the worker ends as if the client had closed.
        if (!m_options.keepAlive)
            ref.transport->setSentCallback([socket] { ::shutdown(socket, SHUT_RDWR); });
        ref.transport->setGatheringWrites(true);
        // Runs on the transport thread for each received packet. True means that the answer is in
        // replies and the worker never sees the packet. Otherwise it is counted in withWorker,
        // whatever its kind, and serve counts each packet it takes in the same way.
        ref.transport->setReceiveFilter([this, &ref](ResourcePacket& packet, std::vector<ResourcePacket>& replies) {
            if (answerOnReceipt(ref, packet, replies))
                return true;
            ++ref.withWorker;
            return false;
        });
        if (!ref.transport->start())
            continue;
        ref.worker = std::thread([this, &ref] { serve(ref); });
        // Reaping happens on this thread or after it was joined, so a worker that ends before its
        // connection is listed is still found on a later pass.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.push_back(std::move(connection));
        m_peakOpen = std::max(m_peakOpen, openLocked());
    }
}
// The short way for dataset cells, on the transport thread without a hand-off to the worker. When
// it returns false it has recorded and queued nothing, so serve can deal with the packet from the
// start.
bool MapServer::answerOnReceipt(Connection& connection, ResourcePacket& packet, std::vector<ResourcePacket>& replies)
{
    // While the worker still owes answers, a reply from here would overtake them. Silence and
    // error answers are left to the worker, and so is every packet that is not a request.
    if (connection.withWorker.load() != 0 || m_options.silent || m_options.errorStatus
        || packet.identifier() != "res_req" || packet.chunkCount() == 0)
        return false;
    PacketReader reader(packet.chunk(0));
    // The connection's own texts, their storage kept from request to request.
    std::string& type = connection.requestType;
    std::string& identifier = connection.requestIdentifier;
    if (!reader.readString(type) || type != "cell_request" || !reader.readString(identifier))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An answer set by the owner comes before the dataset's cell, and a hold has to keep back
        // every answer; the worker sees to both.
        if (m_held || m_stopping || m_answers.count(AnswerKeyLess::View(type, identifier)))
            return false;
    }
    ResourcePacket answer;
    // A cell that is not held goes to the worker, which replies with an empty body.
    if (!cellAnswer(identifier, answer))
        return false;
    connection.lastRequestMs = nowMs();
    if (m_options.logRequests)
        logging::message() << "MapServer: request " << connection.id << " " << type << "/" << identifier;
    // Recorded before it is queued: the client may ask again as soon as the
    // answer is on the wire.
    recordAnswered(connection.id, type, identifier);
    replies.push_back(std::move(answer));
    return true;
}

// The worker's loop for one connection, until the transport fails or the server stops. handled has
// to follow withWorker exactly: a packet left uncounted would keep the transport thread from ever
// answering by itself again, and one released too soon would let a later answer go first.
void MapServer::serve(Connection& connection)
{
    constexpr std::size_t kAnswersPerHandOff = 64;
    // The requests that arrived are taken at once and answered in order; their
    // answers go to the transport together (one hand-off for all) before the
    // worker waits again.
    std::deque<ResourcePacket> arrived;
    std::vector<ResourcePacket> answers;
    // Requests taken and dealt with whose answers (if any) wait in answers.
    int handled = 0;
    // The request being answered (taken, its answer not yet made) stays
    // counted: the transport thread must not answer a later one before it.
    const auto flush = [&](int current) {
        try {
            connection.transport->queuePackets(answers);
        } catch (const ConnectionError&) {
            return false;
        }
        // Queued: the transport thread may answer the next ones itself.
        connection.withWorker -= handled - current;
        handled = current;
        return true;
    };
    // Bytes written to the socket directly follow what was queued before.
    const auto flushAndWait
        = [&] { return flush(1) && connection.transport->waitUntilSent(m_options.idleTimeout); };
    for (;;) {
        // Packets that arrived before the peer closed are still served: the
        // queue is emptied before the transport's failure ends the loop.
        if (arrived.empty()) {
            // Nothing is left in hand, so the finished answers go out before the worker waits; the
            // client may be waiting for them before it asks again.
            if (!flush(0))
                break;
            float budget = 0.25f;
            if (!connection.transport->receiveQueue().popAll(arrived, budget)) {
                if (connection.transport->failed())
                    break; // closed by the peer, timed out or stopped
                continue;
            }
        }
        ResourcePacket packet = std::move(arrived.front());
        arrived.pop_front();
        // Counted for packets of any kind, as the receive filter did, also for those the lines
        // below drop without an answer.
        ++handled;
        connection.lastRequestMs = nowMs();
        if (packet.identifier() == "end_connection" && packet.chunkCount() != 0) {
            PacketReader reader(packet.chunk(0));
            std::string statistics;
            if (reader.readString(statistics)) {
                logging::message() << "MapServer: end_connection " << connection.id << " " << statistics;
                record(Event::EndConnection, connection.id, std::string(), statistics);
            }
            // The message gets no answer, and it does not end the loop: the transport's failure
            // does that.
            continue;
        }
        if (packet.identifier() != "res_req" || packet.chunkCount() == 0)
            continue;
        PacketReader reader(packet.chunk(0));
        std::string type;
        std::string identifier;
        if (!reader.readString(type) || !reader.readString(identifier))
            continue;
        record(Event::Request, connection.id, type, identifier);
        if (m_options.logRequests)
            logging::message() << "MapServer: request " << connection.id << " " << type << "/" << identifier;
        // The request is recorded and then left unanswered, so the client runs into its own
        // timeout.
        if (m_options.silent)
            continue;
        Answer answer;
        std::string answerType = type;
        bool setByOwner = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_held && !answers.empty()) {
                // What was answered before the hold goes out now.
                lock.unlock();
                if (!flush(1))
                    break;
                lock.lock();
            }
            // Stopping ends the wait as well; otherwise stop could not join a worker whose answers
            // are held.
            m_changed.wait(lock, [&] { return !m_held || m_stopping; });
            if (m_stopping)
                break;
            auto it = m_answers.find(AnswerKeyLess::View(type, identifier));
            if (it != m_answers.end()) {
                // Copied, because the lock is released before the body is encoded and the owner
                // may replace the entry meanwhile.
                answer = it->second;
                setByOwner = true;
            } else if (type == "keep-alive" && m_options.handshakeNote) {
                // A keep-alive request can be used to deliver a note: the flags and the text, sent
                // under another type than the one asked for.
                SharedByteBufferRef note = SharedByteBufferRef::create(0);
                PacketWriter writer(note);
                writer.writeU32(m_options.noteFlags);
                writer.writeString(m_options.noteText);
                answer.body = note.toString();
                answerType = "note_from_server";
            }
        }
        ResourcePacket cell;
        // A request that finds no cell and no set answer still gets a reply, made from the
        // untouched Answer with its empty body, so the client is not left waiting.
        const bool datasetCell = type == "cell_request" && !setByOwner && cellAnswer(identifier, cell);
        // Bytes written straight to the socket come after the answers before.
        if ((m_options.errorStatus || answer.raw) && !flushAndWait())
            break;
        if (m_options.errorStatus) {
            // A bare HTTP response without a body; the stated length of 0 lets the client find the
            // end of it and go on using the connection.
            const std::string text = "HTTP/1.1 " + std::to_string(m_options.errorStatus)
                + " Error\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n";
            // With MSG_NOSIGNAL a client that has gone gives an error here rather than a signal
            // that would end the process.
            [[maybe_unused]] ssize_t n = ::send(connection.socket, text.data(), text.size(), MSG_NOSIGNAL);
            record(Event::Answered, connection.id, type, identifier);
            continue;
        }
        if (answer.raw) {
            [[maybe_unused]] ssize_t n
                = ::send(connection.socket, answer.body.data(), answer.body.size(), MSG_NOSIGNAL);
            record(Event::Answered, connection.id, type, identifier);
            continue;
        }
        // Recorded before it is queued: the client may ask again as soon as
        // the answer is on the wire.
        record(Event::Answered, connection.id, type, identifier);
        // The cell arrives from cellAnswer complete, often from the kept ones; other bodies are
        // compressed and enciphered for each request.
        if (datasetCell)
            answers.push_back(std::move(cell));
        else
            answers.push_back(makeResourceAnswer(
                answerType, identifier, answer.value, encodeResourceBody(answer.body, answer.compress, m_keyWord)));
        // A long run of requests does not keep its first answers back.
        if (answers.size() >= kAnswersPerHandOff && !flush(0))
            break;
    }
    // The event is in the log before done lets the accept thread reap the connection.
    record(Event::Closed, connection.id);
    connection.done = true;
    // Wakes the accept thread so that it frees the place now rather than when its poll times out.
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
}
