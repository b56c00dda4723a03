#pragma once
// The fixed numbering of dataset channel names that resource identifiers
// and the disk cache use, the "channel_list" answer, the acceptance of
// channel header bodies and the text forms of the cell request and the
// shape data request, which travel as resource identifiers.

#include "terrain-support/SharedByteBuffer.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voskletNet {

// "geometry" 1, "texturemap" 2, "texturemap2" 3, "lod_meshes" 4,
// "texturemap3" .. "texturemap19" 13 .. 29; no other names.
class ChannelNameTable {
public:
    // Built on the first call (during start-up, before the network threads
    // run); never changed afterwards.
    static const ChannelNameTable& instance();

    // std::out_of_range "bimap<>: invalid key" for a name or index that is
    // not in the table.
    std::int64_t indexOf(const std::string& name) const;
    const std::string& nameOf(std::int64_t index) const;
    bool contains(const std::string& name) const { return m_byName.count(name) != 0; }

private:
    ChannelNameTable();
    std::map<std::string, std::int64_t> m_byName;
    std::map<std::int64_t, std::string> m_byIndex;
};

// The answer to "channel_list": at most 64 channels, each with its level
// count and extra-level count.
class ChannelList {
public:
    static constexpr const char* kResourceType = "channel_list";
    static constexpr std::size_t kMaxChannels = 64;

    // False, with an empty list, for a body that is cut or announces more
    // than 64 channels (refused before any entry is read).
    bool fromNetwork(const SharedByteBufferRef& body);
    // False once 64 channels are held.
    bool append(const std::string& name, std::uint32_t first, std::uint32_t second);
    void clear();

    std::size_t count() const { return m_names.size(); }
    const std::vector<std::string>& names() const { return m_names; }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values() const { return m_values; }

private:
    std::vector<std::string> m_names;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_values;
};

// A channel header answer is taken only when it is exactly one header block.
constexpr std::uint32_t kChannelHeaderSize = 16384;
bool acceptChannelHeader(const SharedByteBufferRef& body, std::string& header);

struct CellRequest {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t level = 0;
    std::string channel;
    bool operator==(const CellRequest& other) const
    {
        return x == other.x && y == other.y && level == other.level && channel == other.channel;
    }
};

struct ShapeTocDataRequest {
    std::uint32_t number = 0;
    bool operator==(const ShapeTocDataRequest& other) const { return number == other.number; }
};

// "5 7 3 geometry": x, y, level and channel with single blanks. Decoding
// reads three unsigned decimal numbers and a word; text after them is
// ignored.
std::string encodeCellRequest(const CellRequest& request);
bool decodeCellRequest(const std::string& text, CellRequest& request);
// The same without copying: the channel is a view into text.
struct CellRequestView {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t level = 0;
    std::string_view channel;
};
bool decodeCellRequest(std::string_view text, CellRequestView& request);
// Lower-case hexadecimal with at least 8 digits ("000000ff"); decoding takes
// one hexadecimal number of either case after optional white space.
std::string encodeShapeTocDataRequest(const ShapeTocDataRequest& request);
bool decodeShapeTocDataRequest(const std::string& text, ShapeTocDataRequest& request);

} // namespace voskletNet
