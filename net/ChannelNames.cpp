#include "net/ChannelNames.h"

#include "net/Packet.h"

#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>

namespace voskletNet {

ChannelNameTable::ChannelNameTable()
{
    const auto add = [this](const std::string& name, std::int64_t index) {
        m_byName[name] = index;
        m_byIndex[index] = name;
    };
    add("geometry", 1);
    add("texturemap", 2);
    add("texturemap2", 3);
    add("lod_meshes", 4);
    for (int n = 3; n <= 19; ++n)
        add("texturemap" + std::to_string(n), n + 10);
}

const ChannelNameTable& ChannelNameTable::instance()
{
    static const ChannelNameTable table;
    return table;
}

std::int64_t ChannelNameTable::indexOf(const std::string& name) const
{
    auto it = m_byName.find(name);
    if (it == m_byName.end())
        throw std::out_of_range("bimap<>: invalid key");
    return it->second;
}

const std::string& ChannelNameTable::nameOf(std::int64_t index) const
{
    auto it = m_byIndex.find(index);
    if (it == m_byIndex.end())
        throw std::out_of_range("bimap<>: invalid key");
    return it->second;
}

bool ChannelList::append(const std::string& name, std::uint32_t first, std::uint32_t second)
{
    if (m_names.size() >= kMaxChannels)
        return false;
    m_names.push_back(name);
    m_values.emplace_back(first, second);
    return true;
}

void ChannelList::clear()
{
    m_names.clear();
    m_values.clear();
}

bool ChannelList::fromNetwork(const SharedByteBufferRef& body)
{
    clear();
    PacketReader reader(body);
    std::uint32_t count = 0;
    if (!reader.readU32(count) || count > kMaxChannels)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        if (!reader.readString(name) || !reader.readU32(first) || !reader.readU32(second)) {
            clear();
            return false;
        }
        append(name, first, second);
    }
    return true;
}

bool acceptChannelHeader(const SharedByteBufferRef& body, std::string& header)
{
    if (body.size() != kChannelHeaderSize)
        return false;
    header = body.toString();
    return true;
}

namespace {

// White space as the C locale has it, whatever locale the program set (an
// identifier is ASCII; it is read for every answer).
bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void skipSpace(std::string_view text, std::size_t& at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
}

// An unsigned 32-bit number in the given base; false without a digit or
// beyond 32 bits.
bool readNumber(std::string_view text, std::size_t& at, int base, std::uint32_t& value)
{
    skipSpace(text, at);
    std::uint64_t number = 0;
    std::size_t digits = 0;
    while (at < text.size()) {
        const char c = text[at];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        number = number * std::uint64_t(base) + std::uint64_t(digit);
        if (number > 0xFFFFFFFFull)
            return false;
        ++digits;
        ++at;
    }
    value = std::uint32_t(number);
    return digits > 0;
}

} // namespace

std::string encodeCellRequest(const CellRequest& request)
{
    // "X Y LEVEL CHANNEL", made in one piece (a request is sent per cell).
    char numbers[3 * 11];
    char* end = numbers;
    for (const std::uint32_t value : { request.x, request.y, request.level }) {
        end = std::to_chars(end, numbers + sizeof numbers, value).ptr;
        *end++ = ' ';
    }
    std::string text;
    text.reserve(std::size_t(end - numbers) + request.channel.size());
    text.append(numbers, end);
    text += request.channel;
    return text;
}

bool decodeCellRequest(std::string_view text, CellRequestView& request)
{
    std::size_t at = 0;
    CellRequestView read;
    if (!readNumber(text, at, 10, read.x) || !readNumber(text, at, 10, read.y) || !readNumber(text, at, 10, read.level))
        return false;
    skipSpace(text, at);
    const std::size_t from = at;
    while (at < text.size() && !isSpace(text[at]))
        ++at;
    if (at == from)
        return false;
    read.channel = text.substr(from, at - from);
    request = read;
    return true;
}

bool decodeCellRequest(const std::string& text, CellRequest& request)
{
    CellRequestView read;
    if (!decodeCellRequest(std::string_view(text), read))
        return false;
    request.x = read.x;
    request.y = read.y;
    request.level = read.level;
    request.channel.assign(read.channel);
    return true;
}

std::string encodeShapeTocDataRequest(const ShapeTocDataRequest& request)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", request.number);
    return text;
}

bool decodeShapeTocDataRequest(const std::string& text, ShapeTocDataRequest& request)
{
    std::size_t at = 0;
    std::uint32_t number = 0;
    if (!readNumber(text, at, 16, number))
        return false;
    request.number = number;
    return true;
}

} // namespace voskletNet
