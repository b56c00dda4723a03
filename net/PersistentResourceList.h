#pragma once
// The list of persistent resources: files that the server offers to every
// client and that the client mirrors in its persistents folder. The server
// sends it as "persistent_resource_list" (big-endian: count, then name,
// tag, size per entry); the client keeps its own copy in ".persistent"
// (little-endian: magic 0x12345679 written last, count, entries).

#include "terrain-support/SharedByteBuffer.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace voskletNet {

class PersistentResourceList {
public:
    static constexpr const char* kResourceName = "persistent_resource_list";
    static constexpr std::uint32_t kMagic = 0x12345679u;

    struct Entry {
        std::string name;
        std::uint32_t tag = 0;
        std::uint32_t size = 0;
        bool operator==(const Entry& other) const
        {
            return name == other.name && tag == other.tag && size == other.size;
        }
    };

    std::size_t count() const { return m_entries.size(); }
    const Entry& entry(std::size_t i) const { return m_entries[i]; }
    const std::string& name(std::size_t i) const { return m_entries[i].name; }
    std::uint32_t tag(std::size_t i) const { return m_entries[i].tag; }
    std::uint32_t size(std::size_t i) const { return m_entries[i].size; }

    bool contains(const std::string& name) const;
    // Some entry has the name and another tag or size.
    bool hasChanged(const std::string& name, std::uint32_t tag, std::uint32_t size) const;
    // The first entry of the name; std::runtime_error
    // "PersistentResourceList::getEntry: unknown entry name queried: 'NAME'".
    Entry getEntry(const std::string& name) const;
    // Overwrites the first entry of the same name, or appends.
    void setEntry(const Entry& entry);
    void addEntry(const std::string& name, std::uint32_t tag, std::uint32_t size);
    void clear() { m_entries.clear(); }

    // False, with an empty list, for a cut body.
    bool fromNetwork(const SharedByteBufferRef& body);
    // Throws std::runtime_error when the stream fails.
    void toBinary(std::ostream& out) const;
    // Throws std::runtime_error for a wrong magic or a cut file; entries read
    // before stay in the list.
    void fromBinary(std::istream& in);
    void saveFile(const std::string& path) const;
    void loadFile(const std::string& path);
    // Empty list and false for a missing or damaged file.
    bool tryLoadFile(const std::string& path);

private:
    std::vector<Entry> m_entries;
};

} // namespace voskletNet
