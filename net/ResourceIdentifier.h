#pragma once
// Resource identifiers: the 64-bit key under which the disk cache files a
// resource, with the (type, name) pair it packs.
//
// Cell requests (bit 63 set): x bits 0-25, y 26-51, level 52-56, channel
// index 57-62 (ChannelNameTable). Other kinds (bit 63 clear): kind in bits
// 48-62 (1 "shapetoc" with the shape id in bits 0-31, 2 "Customer" with the
// number times 256 in bits 0-31), payload bits 0-47.
//
// Stored keys are masked: each word exclusive-or'ed with its mask
// (NETWORK/IDENTIFIER_MASK_LOW and _HIGH, read once per process). Keys in
// memory and in requests are never masked.
//
// Also here: the text encodings of the two request records with their
// errors, and the server's note record.

#include "net/ChannelNames.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace voskletNet {

template <typename T> struct StringEncoding {
    // A failed conversion throws std::runtime_error "error in " and the
    // operation's signature as the compiler spells it.
    static std::string encode(const T& request);
    static T decode(const std::string& text);
};

class ResourceIdentifier {
public:
    ResourceIdentifier() = default;
    // Never fails: a type or name that cannot be packed gives the null
    // identifier.
    ResourceIdentifier(const std::string& type, const std::string& name);
    // From a raw key (unmasked first when masked is set); an unknown kind or
    // channel throws (std::runtime_error, std::out_of_range).
    ResourceIdentifier(std::uint32_t low, std::uint32_t high, bool masked);

    bool isNull() const { return m_identifier == 0; }
    // std::runtime_error "ResourceIdentifier::getIdentifier: identifier is
    // NULL" for the null key.
    std::uint64_t getIdentifier() const;
    bool isCellRequest() const { return (m_identifier >> 63) != 0; }
    void getCellRequestData(std::uint32_t& x, std::uint32_t& y, std::uint32_t& level, std::uint32_t& channel) const;
    const std::string& type() const { return m_type; }
    const std::string& name() const { return m_name; }

    static void identifierToString(std::uint32_t low, std::uint32_t high, std::string& type, std::string& name);

    // "HHHHHHHH/LLLLLLLL": the masked words in lower-case hexadecimal.
    std::string toMaskedHexString() const;
    // 8 bytes: masked low word, masked high word, little-endian.
    void writeMasked(std::ostream& out) const;
    void readMasked(std::istream& in);

    static std::uint32_t lowMask();
    static std::uint32_t highMask();

private:
    std::uint64_t m_identifier = 0;
    std::string m_type;
    std::string m_name;
};

// A message from the server for the user.
struct NoteFromServer {
    std::string note;
    std::uint32_t flags = 1;

    // Flags, length and text (big-endian) from offset; false, with a
    // level-10 warning and the note unchanged, when they are cut.
    static bool decode(const SharedByteBufferRef& data, std::uint32_t offset, NoteFromServer& out);
};

} // namespace voskletNet
