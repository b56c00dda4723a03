#include "net/ChannelTables.h"

#include "foundation/Log.h"
#include "net/DiskCache.h"
#include "net/VoskletClientProtocol.h"
#include "terrain-support/SparseQuadtree.h"
#include "terrain-support/VersionStore.h"

#include <stdexcept>

namespace voskletNet {

ChannelTables::ChannelTables() = default;
ChannelTables::~ChannelTables() = default;

void ChannelTables::clear()
{
    m_loaded = false;
    m_list.clear();
    m_headers.clear();
    m_indexTrees.clear();
    m_versionStores.clear();
}

bool ChannelTables::loadChannelData(VoskletClientProtocol& protocol)
{
    if (!protocol.getChannelList(m_list))
        logging::error() << "cannot retrieve channel list";
    if (m_list.count() == 0) {
        m_loaded = true;
        return true;
    }
    for (const std::string& name : m_list.names()) {
        ChannelHeaderBlock block;
        if (protocol.getChannelHeader(name, block))
            m_headers[name] = block.bytes;
        else
            logging::error() << "cannot retrieve TerrainQuadtreeHeader for channel '" << name << "'";

        if (DiskCache* cache = protocol.getDiskCache()) {
            auto store = std::make_shared<VersionStore>();
            if (store->tryLoad(cache->persistentPath(name + ".qversion"))) {
                try {
                    cache->setVersionStore(name, store);
                } catch (const std::exception& error) {
                    // A name the cache cannot number keeps its cells
                    // unchecked; the datasets still read the versions.
                    logging::warning(logging::Normal)
                        << "version store of channel '" << name << "' not given to the disk cache: " << error.what();
                }
                m_versionStores[name] = store;
                continue;
            }
        }
        auto tree = std::make_shared<NodeIndexTree>();
        if (protocol.getNodeIndex(name, *tree))
            m_indexTrees[name] = tree;
        else
            logging::error() << "cannot retrieve index tree for channel '" << name << "'";
    }
    m_loaded = true;
    return true;
}

std::string ChannelTables::channelName(std::size_t index) const
{
    return index < m_list.count() ? m_list.names()[index] : std::string();
}

bool ChannelTables::hasChannel(const std::string& name) const
{
    for (const std::string& listed : m_list.names())
        if (listed == name)
            return true;
    return false;
}

std::pair<std::uint32_t, std::uint32_t> ChannelTables::levels(const std::string& name) const
{
    for (std::size_t i = 0; i < m_list.count(); ++i)
        if (m_list.names()[i] == name)
            return m_list.values()[i];
    return { 0, 0 };
}

bool ChannelTables::hasHeader(const std::string& name) const
{
    return m_headers.count(name) != 0;
}

const std::string& ChannelTables::header(const std::string& name) const
{
    const auto it = m_headers.find(name);
    if (it == m_headers.end())
        throw std::runtime_error("no TerrainQuadtreeHeader available for channel '" + name + "'");
    return it->second;
}

bool ChannelTables::hasIndexSource(const std::string& name) const
{
    return m_versionStores.count(name) != 0 || m_indexTrees.count(name) != 0;
}

std::shared_ptr<NodeIndexTree> ChannelTables::indexTree(const std::string& name) const
{
    const auto it = m_indexTrees.find(name);
    if (it == m_indexTrees.end())
        throw std::runtime_error("no index tree available for channel '" + name + "'");
    return it->second;
}

std::shared_ptr<VersionStore> ChannelTables::versionStore(const std::string& name) const
{
    const auto it = m_versionStores.find(name);
    if (it == m_versionStores.end())
        throw std::runtime_error("no version store available for channel '" + name + "'");
    return it->second;
}

ChannelTables::IndexSource ChannelTables::indexSource(const std::string& name) const
{
    const auto version = m_versionStores.find(name);
    if (version != m_versionStores.end())
        return { nullptr, version->second };
    const auto tree = m_indexTrees.find(name);
    if (tree != m_indexTrees.end())
        return { tree->second, nullptr };
    throw std::runtime_error("no version store or index tree available for channel '" + name + "'");
}

void ChannelTables::setList(const ChannelList& list)
{
    m_list = list;
}

void ChannelTables::setHeader(const std::string& name, const std::string& block)
{
    m_headers[name] = block;
}

void ChannelTables::setIndexTree(const std::string& name, std::shared_ptr<NodeIndexTree> tree)
{
    m_indexTrees[name] = std::move(tree);
}

void ChannelTables::setVersionStore(const std::string& name, std::shared_ptr<VersionStore> store)
{
    m_versionStores[name] = std::move(store);
}

} // namespace voskletNet
