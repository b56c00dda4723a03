#pragma once
// What a client protocol knows of its collection's channels: the channel
// list in the server's order (with each channel's level and extra-level
// counts), the 16384-byte header of every channel, and per channel the
// source that tells which cells exist: a version store (16-bit cell
// versions, loaded from the channel's ".qversion" persistent file) or, when
// there is none, the one-byte index tree the server sends. The version store
// always takes precedence.
//
// Threads: filled once by loadChannelData on the thread that opens the
// collection, before any network dataset reads it; read-only afterwards.

#include "net/ChannelNames.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

class VersionStore;
template <typename Entry, typename IsEmpty> class SparseQuadtree;

namespace voskletNet {

class VoskletClientProtocol;
struct index_empty_functor;
using NodeIndexTree = SparseQuadtree<unsigned char, index_empty_functor>;

class ChannelTables {
public:
    using IndexSource = std::pair<std::shared_ptr<NodeIndexTree>, std::shared_ptr<VersionStore>>;

    ChannelTables();
    ~ChannelTables();
    ChannelTables(const ChannelTables&) = delete;
    ChannelTables& operator=(const ChannelTables&) = delete;

    // Asks the protocol (blocking) for the channel list, every channel's
    // header and, for each channel without a ".qversion" file in the disk
    // cache's persistents folder, its index tree. A piece that does not
    // arrive is logged and skipped; loaded is set in every case.
    bool loadChannelData(VoskletClientProtocol& protocol);
    bool loaded() const { return m_loaded; }
    void clear();

    const ChannelList& list() const { return m_list; }
    std::size_t channelCount() const { return m_list.count(); }
    // The name at the list position; "" beyond the list.
    std::string channelName(std::size_t index) const;
    bool hasChannel(const std::string& name) const;
    // The (level count, extra-level count) the list gives for the channel;
    // (0, 0) for a name not on the list.
    std::pair<std::uint32_t, std::uint32_t> levels(const std::string& name) const;

    bool hasHeader(const std::string& name) const;
    // std::runtime_error "no TerrainQuadtreeHeader available for channel
    // 'NAME'" when absent.
    const std::string& header(const std::string& name) const;

    bool hasIndexSource(const std::string& name) const;
    // std::runtime_error "no index tree available for channel 'NAME'".
    std::shared_ptr<NodeIndexTree> indexTree(const std::string& name) const;
    // std::runtime_error "no version store available for channel 'NAME'".
    std::shared_ptr<VersionStore> versionStore(const std::string& name) const;
    // The version store alone when there is one, else the index tree alone;
    // std::runtime_error "no version store or index tree available for
    // channel 'NAME'" when neither is known.
    IndexSource indexSource(const std::string& name) const;

    // For tests and the map server's own checks: set pieces directly.
    void setList(const ChannelList& list);
    void setHeader(const std::string& name, const std::string& block);
    void setIndexTree(const std::string& name, std::shared_ptr<NodeIndexTree> tree);
    void setVersionStore(const std::string& name, std::shared_ptr<VersionStore> store);

private:
    bool m_loaded = false;
    ChannelList m_list;
    std::map<std::string, std::string> m_headers;
    std::map<std::string, std::shared_ptr<NodeIndexTree>> m_indexTrees;
    std::map<std::string, std::shared_ptr<VersionStore>> m_versionStores;
};

} // namespace voskletNet
