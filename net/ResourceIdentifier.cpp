/*
 * Packs a (type, name) pair into one 64-bit key and back. keyOf() builds the key and
 * identifierToString() takes it apart, so a change to the bit layout has to be made in both, and
 * in getCellRequestData(). Masks are applied only where a key leaves as text or bytes, and taken
 * off in the constructor that readMasked() goes through. A pair that cannot be packed becomes the
 * null identifier, while a key that cannot be unpacked throws. The server's note record is decoded
 * here too.
 */
#include "net/ResourceIdentifier.h"

#include "config/NetworkSettings.h"
#include "foundation/Log.h"
#include "net/Packet.h"

#include <cctype>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace voskletNet {

template <> std::string StringEncoding<CellRequest>::encode(const CellRequest& request)
{
    return encodeCellRequest(request);
}

// Turns the parser's false into an exception, which lets keyOf() decode a shape name inside an
// expression and leave the failure to the constructor's catch.
template <> CellRequest StringEncoding<CellRequest>::decode(const std::string& text)
{
    CellRequest request;
    if (!decodeCellRequest(text, request))
        throw std::runtime_error(std::string("error in ") + __PRETTY_FUNCTION__);
    return request;
}

template <> std::string StringEncoding<ShapeTocDataRequest>::encode(const ShapeTocDataRequest& request)
{
    return encodeShapeTocDataRequest(request);
}

template <> ShapeTocDataRequest StringEncoding<ShapeTocDataRequest>::decode(const std::string& text)
{
    ShapeTocDataRequest request;
    if (!decodeShapeTocDataRequest(text, request))
        throw std::runtime_error(std::string("error in ") + __PRETTY_FUNCTION__);
    return request;
}

namespace {

constexpr std::uint32_t kShapeTocKind = 1;
constexpr std::uint32_t kCustomerKind = 2;
// This is 2^23 - 1: shifted left by 8 in keyOf() it gives 2147483392, which still fits in the low
// word.
constexpr std::int64_t kMaxCustomer = 8388607;

struct Masks {
    std::uint32_t low;
    std::uint32_t high;
};

const Masks& masks()
{
    // Read on the first call and then fixed, so keys written and read back within one process use
    // the same pair even if the settings change meanwhile.
    static const Masks read { networkIdentifierMaskLowKey.get(), networkIdentifierMaskHighKey.get() };
    return read;
}

// Leading blanks, a sign and digits, as atoi reads them; false beyond the
// customer range or without a digit.
bool customerNumber(const std::string& text, std::int64_t& number)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
        value = value * 10 + (text[at] - '0');
        // Checked after each digit, so a long run of digits is refused before value can overflow;
        // 8388608 is the first number refused.
        if (value > kMaxCustomer)
            return false;
    }
    // "-0" passes as 0, while "-5" is refused. Text after the digits is ignored, so "42abc" gives
    // 42.
    if (negative && value != 0)
        return false;
    number = value;
    return digits > 0;
}

std::uint64_t keyOf(const std::string& type, const std::string& name)
{
    if (type == "cell_request") {
        CellRequest request;
        if (!decodeCellRequest(name, request))
            throw std::runtime_error("ResourceIdentifier: cannot interpret '" + name + "' as a cell request");
        const std::int64_t index = ChannelNameTable::instance().indexOf(request.channel);
        // The index has six bits (57-62); 64 would carry into bit 63, which marks a cell request.
        if (index >= 64)
            throw std::runtime_error("ResourceIdentifier: cannot map channel name '" + request.channel + "'");
        // A value too wide for its field would run into the next one and give the key of another
        // cell.
        if (request.x >= (1u << 26) || request.y >= (1u << 26) || request.level >= 32)
            throw std::runtime_error("ResourceIdentifier: cell '" + name + "' beyond the key's fields");
        // For x 3, y 5, level 2 and channel index 1 the low word is 0x14000003 (5 << 26, plus 3)
        // and the high word 0x82200000. Bit 63 keeps even a cell with all fields 0 apart from the
        // null key.
        return std::uint64_t(request.x) | (std::uint64_t(request.y) << 26) | (std::uint64_t(request.level) << 52)
            | (std::uint64_t(index) << 57) | (1ull << 63);
    }
    if (type == "shapetoc") {
        const std::uint32_t shape = name == "tocfile" ? 0 : StringEncoding<ShapeTocDataRequest>::decode(name).number;
        return std::uint64_t(shape) | (std::uint64_t(kShapeTocKind) << 48);
    }
    if (type == "Customer") {
        std::int64_t number = 0;
        if (!customerNumber(name, number))
            throw std::runtime_error("ResourceIdentifier: customer '" + name + "' out of range");
        // Customer 42 becomes 42 * 256 = 0x2A00 in the low word, with 0x00020000 as the high word.
        return std::uint64_t(std::uint32_t(number) << 8) | (std::uint64_t(kCustomerKind) << 48);
    }
    throw std::runtime_error("unknown resource type: '" + type + "'");
}

} // namespace

std::uint32_t ResourceIdentifier::lowMask()
{
    return masks().low;
}

std::uint32_t ResourceIdentifier::highMask()
{
    return masks().high;
}

ResourceIdentifier::ResourceIdentifier(const std::string& type, const std::string& name)
{
    try {
        // Packed before the strings are stored: when keyOf() throws, type and name stay empty
        // along with the null key.
        m_identifier = keyOf(type, name);
        m_type = type;
        m_name = name;
    } catch (const std::exception&) {
        m_identifier = 0;
    }
}

ResourceIdentifier::ResourceIdentifier(std::uint32_t low, std::uint32_t high, bool masked)
{
    if (masked) {
        // Exclusive-or is its own inverse, so the masking step also removes the mask.
        low ^= lowMask();
        high ^= highMask();
    }
    identifierToString(low, high, m_type, m_name);
    m_identifier = (std::uint64_t(high) << 32) | low;
}

std::uint64_t ResourceIdentifier::getIdentifier() const
{
    // No kind packs to 0, so 0 can stand for null. The hex and stream writers get their key here
    // and therefore throw for a null identifier instead of storing it.
    if (m_identifier == 0)
        throw std::runtime_error("ResourceIdentifier::getIdentifier: identifier is NULL");
    return m_identifier;
}

void ResourceIdentifier::getCellRequestData(
    std::uint32_t& x, std::uint32_t& y, std::uint32_t& level, std::uint32_t& channel) const
{
    // Both checks come before the first assignment, so the caller's variables are untouched when
    // this throws. The channel comes back as its table index, not as a name.
    const std::uint64_t key = getIdentifier();
    if (!isCellRequest())
        throw std::runtime_error("ResourceIdentifier::getCellRequestData: not a cell request");
    x = std::uint32_t(key & 0x3FFFFFF);
    y = std::uint32_t((key >> 26) & 0x3FFFFFF);
    level = std::uint32_t((key >> 52) & 0x1F);
    channel = std::uint32_t((key >> 57) & 0x3F);
}

void ResourceIdentifier::identifierToString(std::uint32_t low, std::uint32_t high, std::string& type, std::string& name)
{
    const std::uint64_t key = (std::uint64_t(high) << 32) | low;
    // Bit 63 has to be tested first: in a cell key, bits 48-62 hold parts of y, level and channel,
    // and could look like one of the other kinds.
    if (key >> 63) {
        CellRequest request;
        request.x = std::uint32_t(key & 0x3FFFFFF);
        request.y = std::uint32_t((key >> 26) & 0x3FFFFFF);
        request.level = std::uint32_t((key >> 52) & 0x1F);
        request.channel = ChannelNameTable::instance().nameOf(std::int64_t((key >> 57) & 0x3F));
        name = StringEncoding<CellRequest>::encode(request);
        type = "cell_request";
        return;
    }
    const std::uint32_t kind = std::uint32_t(key >> 48) & 0x7FFF;
    const std::uint64_t payload = key & 0xFFFFFFFFFFFFull;
    if (kind == kShapeTocKind) {
        name = payload == 0 ? std::string("tocfile") : StringEncoding<ShapeTocDataRequest>::encode({ low });
        type = "shapetoc";
        return;
    }
    if (kind == kCustomerKind) {
        // Undoes the factor of 256: 0x2A00 gives "42". The name is rebuilt from the number, so a
        // customer packed as "+42" also comes back as "42".
        name = std::to_string(payload >> 8);
        type = "Customer";
        return;
    }
    throw std::runtime_error("ResourceIdentifier::identifierToString: unknown type identifier");
}

std::string ResourceIdentifier::toMaskedHexString() const
{
    // "%08x/%08x" of the masked halves, without formatting: the disk cache
    // builds one for every read and store.
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::uint64_t key = getIdentifier();
    const std::uint32_t halves[2] = { std::uint32_t(key >> 32) ^ highMask(), std::uint32_t(key) ^ lowMask() };
    // Prefilled with the separator: the halves fill positions 0-7 and 9-16, highest digit first,
    // and position 8 keeps its '/'.
    std::string text(17, '/');
    for (int half = 0; half < 2; ++half)
        for (int digit = 0; digit < 8; ++digit)
            text[std::size_t(half * 9 + digit)] = kDigits[(halves[half] >> (28 - 4 * digit)) & 0xf];
    return text;
}

namespace {

void writeWord(std::ostream& out, std::uint32_t value)
{
    // Split by shifts, so the stored order does not depend on the host's byte order.
    const char bytes[4] = { char(value), char(value >> 8), char(value >> 16), char(value >> 24) };
    out.write(bytes, 4);
}

std::uint32_t readWord(std::istream& in)
{
    // Zeroed because a short stream fills only part of it; the missing bytes then count as 0.
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), 4);
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16)
        | (std::uint32_t(bytes[3]) << 24);
}

} // namespace

void ResourceIdentifier::writeMasked(std::ostream& out) const
{
    const std::uint64_t key = getIdentifier();
    writeWord(out, std::uint32_t(key) ^ lowMask());
    writeWord(out, std::uint32_t(key >> 32) ^ highMask());
}

void ResourceIdentifier::readMasked(std::istream& in)
{
    // Two statements fix the order, low word first as writeMasked() wrote it; calls placed in an
    // argument list could run in either order. A key that cannot be unpacked throws before the
    // assignment, leaving this object as it was.
    const std::uint32_t low = readWord(in);
    const std::uint32_t high = readWord(in);
    *this = ResourceIdentifier(low, high, true);
}

bool NoteFromServer::decode(const SharedByteBufferRef& data, std::uint32_t offset, NoteFromServer& out)
{
    const SharedByteBufferRef rest = data.slice(offset, 0);
    PacketReader reader(rest);
    std::uint32_t flags = 0;
    if (offset > data.size() || !reader.readU32(flags)) {
        logging::warning(logging::Normal) << "While decoding NoteFromServer packet: Could not read flags.";
        return false;
    }
    std::string note;
    if (!reader.readString(note)) {
        logging::warning(logging::Normal) << "While decoding NoteFromServer packet: Could not read note string.";
        return false;
    }
    // Set only after both reads succeeded, so a cut packet leaves the caller's flags as they were,
    // too.
    out.flags = flags;
    out.note = std::move(note);
    return true;
}

} // namespace voskletNet
