/*
 * Replaces the file-reading steps of a local dataset with data from the protocol. init stores the
 * protocol and calls the virtual load, which runs the local load, then fetches the index sources;
 * the concrete kinds add their bounding boxes after that. Stores, headers and index sources are
 * parallel arrays over the channel slots, so code that reorders or drops channels must keep them
 * in step. Cell queries look only at the index sources, not at the stores.
 */
#include "net/NetworkGeoReferencedDataset.h"

#include "config/IniParameter.h"
#include "engine/dataset/AABBFactory.h"
#include "engine/dataset/LODMeshDataset.h"
#include "engine/dataset/TerrainDataset.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "net/ConnectionData.h"
#include "net/NetworkLODMeshDataset.h"
#include "net/NetworkTerrainDataset.h"
#include "net/NetworkedQuadtreeIO.h"
#include "net/VoskletClientProtocol.h"
#include "terrain-support/BoundingBoxFile.h"
#include "terrain-support/SparseQuadtree.h"
#include "terrain-support/VersionStore.h"

#include <cstring>
#include <map>

namespace voskletNet {

// ---- the template ----

template <typename Base> NetworkGeoReferencedDataset<Base>::NetworkGeoReferencedDataset() = default;

template <typename Base> NetworkGeoReferencedDataset<Base>::~NetworkGeoReferencedDataset()
{
    // The local close while this class's members still live.
    Base::close();
}

template <typename Base> bool NetworkGeoReferencedDataset<Base>::init(std::shared_ptr<VoskletClientProtocol> protocol)
{
    if (!protocol || !protocol->isStreaming())
        return false;
    // close drops m_protocol, so the new one is stored only afterwards. The by-value parameter
    // keeps the protocol alive even when it is the one already held.
    this->close();
    m_protocol = std::move(protocol);
    // The virtual call reaches the concrete kind's load, so its bounding box step counts towards
    // success too.
    if (this->load())
        return true;
    logging::warning(logging::Important) << "INIT FAILED";
    return false;
}

template <typename Base> void NetworkGeoReferencedDataset<Base>::close()
{
    Base::close();
    m_protocol.reset();
}

template <typename Base> bool NetworkGeoReferencedDataset<Base>::load()
{
    // The index sources are fetched only after the local load succeeded, and a channel without one
    // fails the whole load.
    return Base::load() && receiveIndexTrees();
}

template <typename Base> bool NetworkGeoReferencedDataset<Base>::openChannels()
{
    if (!m_protocol || !m_protocol->isStreaming()) {
        logging::warning(logging::Important)
            << "Could not create io backends - no client connection has been initialised.";
        return false;
    }
    const ChannelList list = m_protocol->channelList().list();
    this->m_channelCount = unsigned(list.count());
    // A skipped channel keeps its slot, so slot i stays the protocol's channel i. With three names
    // of which the second has no instantiator, slots 0 and 2 get stores and slot 1 stays null.
    this->m_stores.assign(list.count(), nullptr);
    unsigned opened = 0;
    for (std::size_t i = 0; i < list.count(); ++i) {
        const std::string& name = list.names()[i];
        // The main channel's instantiator may come from its header rather
        // than from a registered factory.
        if (!this->m_factories.hasFactory(name) && name != this->mainChannelName())
            continue;
        std::shared_ptr<NetworkedQuadtreeIO> store = m_protocol->createQuadtreeIO(name);
        if (store && store->isOpen()) {
            store->setLevelCounts(list.values()[i].first, list.values()[i].second);
            this->m_stores[i] = store;
        } else {
            logging::warning(logging::Important) << "Error opening channel " << name << ". Skipping!";
            this->m_stores[i].reset();
        }
        ++opened;
    }
    return opened > 0;
}

template <typename Base> bool NetworkGeoReferencedDataset<Base>::readChannelHeaders()
{
    this->m_headers.assign(this->m_channelCount, TerrainQuadtreeHeader());
    if (this->m_channelCount == 0)
        return true;
    const ChannelTables& tables = m_protocol->channelList();
    for (unsigned i = 0; i < this->m_channelCount; ++i) {
        if (!this->m_stores[i])
            continue;
        const std::string name = tables.channelName(i);
        // A header that never arrived fails the whole read, while one that arrived but is unusable
        // costs only its own channel below.
        if (!tables.hasHeader(name)) {
            logging::warning(logging::Important) << "Error receiving header for channel " << name;
            return false;
        }
        const std::string& block = tables.header(name);
        TerrainQuadtreeHeader& header = this->m_headers[i];
        // At most kSize bytes are copied: a longer block is cut, and a shorter one leaves the rest
        // of the header as constructed.
        std::memcpy(header.data(), block.data(), std::min<std::size_t>(block.size(), TerrainQuadtreeHeader::kSize));
        if (!this->fixupHeader(header)) {
            // As the local dataset: a header that describes no raster drops
            // its channel.
            header.clear();
            logging::warning(logging::Normal) << "Error reading header for channel " << name << ". Skipping channel.";
            this->removeChannel(i);
            this->m_stores[i].reset();
        }
    }
    return true;
}

template <typename Base> bool NetworkGeoReferencedDataset<Base>::receiveIndexTrees()
{
    if (!m_protocol || !m_protocol->isStreaming()) {
        logging::warning(logging::Important)
            << "Could not receive index trees, because connection is not in streaming state.";
        return false;
    }
    const ChannelTables& tables = m_protocol->channelList();
    m_indexSources.assign(tables.channelCount(), ChannelTables::IndexSource());
    for (std::size_t i = 0; i < tables.channelCount(); ++i) {
        const std::string name = tables.channelName(i);
        // Needed for each listed channel, even one whose store slot is empty. The first gap clears
        // what was gathered, so hasCell then answers false throughout.
        if (!tables.hasIndexSource(name)) {
            logging::warning(logging::Important) << "Error receiving index for channel '" << name << "'";
            m_indexSources.clear();
            return false;
        }
        m_indexSources[i] = tables.indexSource(name);
    }
    return true;
}

template <typename Base> bool NetworkGeoReferencedDataset<Base>::selectChannels(const std::vector<std::string>& names)
{
    // The index sources move with their channels.
    std::map<std::string, ChannelTables::IndexSource> byName;
    // Collected before the local selection changes the slots, with the channel name as the key
    // that survives it: if a channel moves from slot 2 to slot 0, its source follows. Both bounds
    // are needed because the headers can exist before the index sources do.
    for (unsigned i = 0; i < this->m_headers.size() && i < m_indexSources.size(); ++i)
        if (!this->channelHeader(i).channelName().empty())
            byName[this->channelHeader(i).channelName()] = m_indexSources[i];
    // A refused selection leaves the index sources as they were.
    if (!Base::selectChannels(names))
        return false;
    // A channel whose name is not found keeps an empty source, for which hasCell answers false.
    m_indexSources.assign(this->m_channelCount, ChannelTables::IndexSource());
    for (unsigned i = 0; i < this->m_channelCount; ++i) {
        const auto it = byName.find(this->channelHeader(i).channelName());
        if (it != byName.end())
            m_indexSources[i] = it->second;
    }
    return true;
}

template <typename Base> bool NetworkGeoReferencedDataset<Base>::isOpen() const
{
    // Once the connection leaves the streaming state the dataset counts as closed, whatever the
    // local part says.
    return m_protocol && m_protocol->isStreaming() && Base::isOpen();
}

template <typename Base>
bool NetworkGeoReferencedDataset<Base>::hasCell(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    if (channel >= m_indexSources.size())
        return false;
    const ChannelTables::IndexSource& source = m_indexSources[channel];
    // The version store is asked first and its answer is final; a version of 0xFFFF counts as no
    // cell.
    if (source.second) {
        std::uint16_t version = 0;
        return source.second->version(x, y, level, version) && version != 0xFFFF;
    }
    if (source.first) {
        unsigned char value = 0;
        // In an index tree both 0 and 255 count as no cell.
        return source.first->tryGet(x, y, level, value) && value != 255 && value != 0;
    }
    return false;
}

template <typename Base>
bool NetworkGeoReferencedDataset<Base>::hasChildren(
    unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    // A cell's four children lie one level down at doubled coordinates: cell (3, 5) on level 4 has
    // (6, 10), (7, 10), (6, 11) and (7, 11) on level 5. One existing child is enough.
    return hasCell(channel, 2 * x, 2 * y, level + 1) || hasCell(channel, 2 * x + 1, 2 * y, level + 1)
        || hasCell(channel, 2 * x, 2 * y + 1, level + 1) || hasCell(channel, 2 * x + 1, 2 * y + 1, level + 1);
}

template <typename Base>
std::uint32_t NetworkGeoReferencedDataset<Base>::extraLevelsBelow(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::string& name) const
{
    const int index = this->channelIndex(name);
    if (index < 0 || std::size_t(index) >= m_indexSources.size())
        return 0;
    const ChannelTables::IndexSource& source = m_indexSources[std::size_t(index)];
    if (source.second) {
        const VersionStore::Tree& tree = *source.second->tree();
        const std::uint32_t levels = tree.levelCount();
        const std::uint32_t last = levels + tree.extraLevelCount();
        // Only the last regular level and the extra levels give a count. With 5 regular and 3
        // extra levels, level 3 gives 0 (4 < 5), level 4 gives 3 + 5 - 1 - 4 = 3, level 7 gives 0,
        // and level 8 is out of range (9 > 8). The check also keeps the unsigned subtraction from
        // wrapping.
        if (levels == 0 || level + 1 < levels || level + 1 > last)
            return 0;
        return tree.extraLevelCount() + levels - 1 - level;
    }
    if (source.first) {
        unsigned char value = 0;
        // The stored value is one more than the number of levels below: 1 gives 0 and 4 gives 3.
        // Excluding 0 prevents a wrap to a huge count.
        if (source.first->tryGet(x, y, level, value) && value != 0)
            return std::uint32_t(value) - 1;
    }
    return 0;
}

// The template's members are defined in this source file, so other sources can link only against
// the bases instantiated here; a further dataset kind needs its own line.
template class NetworkGeoReferencedDataset<TerrainDataset>;
template class NetworkGeoReferencedDataset<LODMeshDataset>;

// ---- terrain ----

NetworkTerrainDataset::NetworkTerrainDataset() = default;

// The base destructor's close does not reach this class's override, so the boxes are released
// here, before the base is torn down.
NetworkTerrainDataset::~NetworkTerrainDataset()
{
    m_networkBoxes.reset();
}

// openChannels lets this channel through even when no factory is registered for its name.
std::string NetworkTerrainDataset::mainChannelName() const
{
    return kGeometryChannel;
}

bool NetworkTerrainDataset::load()
{
    if (!NetworkGeoReferencedDataset<TerrainDataset>::load())
        return false;
    if (initBoundingBoxes())
        return true;
    // Undoes the finished load completely, including the protocol reference, so another attempt
    // has to go through init.
    close();
    return false;
}

bool NetworkTerrainDataset::initBoundingBoxes()
{
    // Requires a loaded dataset: the georeference factory must exist by now, and m_protocol is
    // used below without a check.
    if (!geoRefFactory()) {
        logging::warning(logging::Important) << "No georef factory initialised!";
        return false;
    }
    TerrainQuadtreeHeader header;
    header.clear();
    copyChannelHeader(kGeometryChannel, header.data());
    m_networkBoxes = std::make_unique<AABBFactory>(header, geoRefFactory());
    const auto levels = m_protocol->channelList().levels(kGeometryChannel);
    // Connection data of another class yields an empty file name rather than a failure.
    const auto* data = dynamic_cast<const ClientConnectionData*>(&m_protocol->connectionData());
    const std::string file = data ? data->datasetBoundingBoxName : std::string();
    // A box file that cannot be read leaves the factory without boxes; the
    // factory names the reason.
    m_networkBoxes->readFile(file, levels.first, levels.second);
    return true;
}

BBFactory* NetworkTerrainDataset::boundingBoxFactory() const
{
    return m_networkBoxes.get();
}

void NetworkTerrainDataset::close()
{
    m_networkBoxes.reset();
    NetworkGeoReferencedDataset<TerrainDataset>::close();
}

// ---- LOD meshes ----

namespace {

const ini_parameters::IniParameter<std::string> lodMeshBoxFileKey("LODMESH_BBNAME", std::string());

} // namespace

NetworkLODMeshDataset::NetworkLODMeshDataset() = default;
NetworkLODMeshDataset::~NetworkLODMeshDataset() = default;

std::string NetworkLODMeshDataset::boundingBoxFile()
{
    const std::string name = lodMeshBoxFileKey.get();
    // An empty name is returned unchanged, so callers can still tell that the key is not set.
    return name.empty() ? name : getBaseRelativePath(name);
}

bool NetworkLODMeshDataset::load()
{
    // The vertex pool's files lie beside the box file, as beside a local
    // dataset: "persistent/village.bb" gives the pool
    // "persistent/village-I.vp" and the dataset name "VILLAGE".
    std::string path = boundingBoxFile();
    const std::string suffix = ".bb";
    // Strips only a real ending: "persistent/village.bb" shrinks from 21 to 18 characters, while a
    // path that is just ".bb" or ends otherwise stays whole.
    if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
        path.resize(path.size() - suffix.size());
    // Set ahead of the load, so the path is already in place when the local dataset's load runs.
    setDatasetPath(path);
    return NetworkGeoReferencedDataset<LODMeshDataset>::load() && readBoundingBoxes();
}

bool NetworkLODMeshDataset::readBoundingBoxes()
{
    // Unlike the terrain, where an unreadable box file is tolerated, a failure here makes load and
    // therefore init fail.
    if (openBoundingBoxes(boundingBoxFile()))
        return true;
    logging::error() << "Error reading LOD mesh bounding box information.";
    return false;
}

} // namespace voskletNet
