#pragma once
// A local dataset kind (terrain or LOD meshes) read over the client
// protocol instead of from files: every channel's cells come through a
// networked cell store that the protocol makes, the channel headers and the
// index sources (version store or index tree per channel) from the
// protocol's channel tables. Whether a cell exists and how many extra levels
// lie below it is answered from those index sources. Everything else
// (instantiators, tile caches, georeference, requests) is the local
// dataset's.
//
// The channel slots follow the server's channel list; names the dataset
// kind has no instantiator for leave their slot empty.
//
//   auto dataset = std::make_unique<NetworkTerrainDataset>();
//   if (!dataset->init(protocol))  // protocol streaming, tables loaded
//       ...
//
// Threads: init and close on the thread that opens the collection; the
// rest as the local datasets (GUI thread). isOpen reads the protocol's
// state without a lock.

#include "net/ChannelTables.h"

#include <memory>
#include <string>
#include <vector>

namespace voskletNet {

class VoskletClientProtocol;

template <typename Base> class NetworkGeoReferencedDataset : public Base {
public:
    NetworkGeoReferencedDataset();
    ~NetworkGeoReferencedDataset() override;

    // False without a streaming protocol (nothing logged); otherwise closes
    // what was open, keeps the protocol and loads; a failed load logs
    // "INIT FAILED" (level 1) and gives false.
    bool init(std::shared_ptr<VoskletClientProtocol> protocol);
    // Every channel of the protocol's list gets its index source; false
    // (level-1 warning) when not streaming or when one has none.
    bool receiveIndexTrees();
    const std::shared_ptr<VoskletClientProtocol>& protocol() const { return m_protocol; }

    // ---- the local dataset's steps, over the network ----
    void close() override;
    bool load() override;
    bool openChannels() override;
    bool readChannelHeaders() override;
    bool selectChannels(const std::vector<std::string>& names) override;
    bool isOpen() const override;
    bool hasCell(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level) override;
    bool hasChildren(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level) override;
    std::uint32_t extraLevelsBelow(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::string& name) const override;

protected:
    std::shared_ptr<VoskletClientProtocol> m_protocol;
    // One per channel slot: version store or index tree (at most one set).
    std::vector<ChannelTables::IndexSource> m_indexSources;
};

} // namespace voskletNet
