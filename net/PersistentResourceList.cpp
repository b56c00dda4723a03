/*
 * Holds resource entries in order and converts them between the server's big-endian body, the
 * client's little-endian file and memory. Lookups scan from the front, and addEntry and the
 * readers append without looking for duplicates, so a name can occur twice. Each reader starts by
 * emptying the list. A cut network body is reported by the return value, stream and file errors by
 * exceptions, which tryLoadFile turns into false.
 */
#include "net/PersistentResourceList.h"

#include "net/Packet.h"

#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace voskletNet {

bool PersistentResourceList::contains(const std::string& name) const
{
    for (const Entry& e : m_entries)
        if (e.name == name)
            return true;
    return false;
}

// An unknown name gives false, so a new resource has to be found with contains. Among duplicates,
// one differing entry is enough for true, even if another one matches.
bool PersistentResourceList::hasChanged(const std::string& name, std::uint32_t tag, std::uint32_t size) const
{
    for (const Entry& e : m_entries)
        if (e.name == name && (e.tag != tag || e.size != size))
            return true;
    return false;
}

// Returns a copy, which stays usable when the list changes afterwards.
PersistentResourceList::Entry PersistentResourceList::getEntry(const std::string& name) const
{
    for (const Entry& e : m_entries)
        if (e.name == name)
            return e;
    throw std::runtime_error("PersistentResourceList::getEntry: unknown entry name queried: '" + name + "'");
}

void PersistentResourceList::setEntry(const Entry& entry)
{
    for (Entry& e : m_entries)
        if (e.name == entry.name) {
            // The entry keeps its place in the order, and later duplicates of the name keep their
            // old values.
            e.tag = entry.tag;
            e.size = entry.size;
            return;
        }
    m_entries.push_back(entry);
}

void PersistentResourceList::addEntry(const std::string& name, std::uint32_t tag, std::uint32_t size)
{
    m_entries.push_back(Entry { name, tag, size });
}

bool PersistentResourceList::fromNetwork(const SharedByteBufferRef& body)
{
    clear();
    PacketReader reader(body);
    std::uint32_t count = 0;
    if (!reader.readU32(count))
        return false;
    // Every entry takes at least 12 bytes: the count reserves nothing.
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry entry;
        // The short-circuit order is the wire order: name, tag, size. A failure drops the entries
        // already read, so a cut body cannot pass for a shorter list.
        if (!reader.readString(entry.name) || !reader.readU32(entry.tag) || !reader.readU32(entry.size)) {
            clear();
            return false;
        }
        m_entries.push_back(std::move(entry));
    }
    return true;
}

namespace {

void writeLittle(std::ostream& out, std::uint32_t value)
{
    // Shifting fixes the byte order whatever the host uses: kMagic is written as 79 56 34 12.
    const char bytes[4] = { char(value), char(value >> 8), char(value >> 16), char(value >> 24) };
    out.write(bytes, 4);
}

bool readLittle(std::istream& in, std::uint32_t& value)
{
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4))
        return false;
    // Each byte is widened to unsigned before the shift, because a plain byte would be promoted to
    // int, where a high top byte shifted by 24 does not fit.
    value = std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16)
        | (std::uint32_t(bytes[3]) << 24);
    return true;
}

// A name of the given length, read in pieces: a length from a damaged file
// reserves no more than the bytes that are really there.
bool readName(std::istream& in, std::uint32_t length, std::string& name)
{
    name.clear();
    char piece[4096];
    while (length > 0) {
        // A length of 10000 is read as 4096, 4096 and 1808 bytes.
        const std::uint32_t n = length < sizeof piece ? length : std::uint32_t(sizeof piece);
        if (!in.read(piece, n))
            return false;
        name.append(piece, n);
        length -= n;
    }
    return true;
}

} // namespace

void PersistentResourceList::toBinary(std::ostream& out) const
{
    // The list may be written into a stream that already holds data, so the place of the magic is
    // remembered rather than taken to be 0.
    const std::streampos start = out.tellp();
    // Holds the place of the magic until all entries are out.
    writeLittle(out, 0);
    writeLittle(out, std::uint32_t(m_entries.size()));
    for (const Entry& e : m_entries) {
        writeLittle(out, std::uint32_t(e.name.size()));
        out.write(e.name.data(), std::streamsize(e.name.size()));
        writeLittle(out, e.tag);
        writeLittle(out, e.size);
    }
    // The magic last: a file whose writing stopped early starts with 0.
    const std::streampos end = out.tellp();
    if (start != std::streampos(-1) && end != std::streampos(-1)) {
        out.seekp(start);
        writeLittle(out, kMagic);
        // Back behind the last entry, so that further output does not overwrite the list.
        out.seekp(end);
    }
    if (!out)
        throw std::runtime_error("PersistentResourceList::toBinary: error ");
}

void PersistentResourceList::fromBinary(std::istream& in)
{
    clear();
    std::uint32_t magic = 0;
    if (!readLittle(in, magic) || magic != kMagic)
        throw std::runtime_error("PersistentResourceList::fromBinary: invalid magic bytes");
    std::uint32_t count = 0;
    if (!readLittle(in, count))
        throw std::runtime_error("PersistentResourceList::fromBinary: error reading entry count");
    // The count is not used to reserve memory: a damaged, huge count ends in a read error once the
    // bytes run out.
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry entry;
        std::uint32_t length = 0;
        if (!readLittle(in, length) || !readName(in, length, entry.name) || !readLittle(in, entry.tag)
            || !readLittle(in, entry.size))
            throw std::runtime_error("PersistentResourceList::fromBinary: error reading entry");
        m_entries.push_back(std::move(entry));
    }
}

void PersistentResourceList::saveFile(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("PersistentResourceList::saveFile: cannot open " + path);
    toBinary(out);
}

void PersistentResourceList::loadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("PersistentResourceList::loadFile: cannot open " + path);
    fromBinary(in);
}

bool PersistentResourceList::tryLoadFile(const std::string& path)
{
    // loadFile throws before fromBinary can empty the list when the file does not open, so the old
    // entries are dropped here.
    clear();
    try {
        loadFile(path);
        return true;
    } catch (const std::exception&) {
        // Removes the entries that fromBinary had appended before it met the damage.
        clear();
        return false;
    }
}

} // namespace voskletNet
