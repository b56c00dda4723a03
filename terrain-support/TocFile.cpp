/*
 * Parses a binary table of contents into templates and nested groups of shapes, and answers
 * lookups on the result. open() hands a file to readStream(), which passes one TocReader through
 * readTemplate() and the recursive readGroup(). That reader's count of bytes left is the shared
 * state that bounds each read and allocation. A failure anywhere surfaces as an exception, after
 * the half-filled table has been cleared.
 */
#include "terrain-support/TocFile.h"

#include "foundation/Log.h"
#include "foundation/StringConversion.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <stdexcept>

namespace shptoc {

namespace {

// Groups deeper than this are refused (a corrupt stream could nest without
// end otherwise).
constexpr int kMaxGroupDepth = 256;

// Reads the stream's primitives, knowing how many bytes are left.
class TocReader {
public:
    explicit TocReader(std::istream& in)
        : m_in(in)
    {
        // Measures from the current position to the end, then seeks back, so a table may start
        // partway into a stream. A stream that cannot seek fails here.
        const std::streampos here = in.tellg();
        in.seekg(0, std::ios::end);
        const std::streampos end = in.tellg();
        in.seekg(here);
        m_left = (here >= 0 && end >= here) ? std::uint64_t(end - here) : 0;
        if (!in)
            fail();
    }

    [[noreturn]] static void fail() { throw std::runtime_error("error reading from stream"); }

    void bytes(char* out, std::uint64_t n)
    {
        // Checking before reading keeps the subtraction below from wrapping around.
        if (n > m_left)
            fail();
        if (n && !m_in.read(out, std::streamsize(n)))
            fail();
        m_left -= n;
    }
    std::int32_t i32()
    {
        unsigned char b[4];
        // Assembled lowest byte first, whatever the host's byte order: 01 02 00 00 gives 1 + 2 *
        // 256 = 513.
        bytes(reinterpret_cast<char*>(b), 4);
        return std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16
            | std::uint32_t(b[3]) << 24);
    }
    std::uint32_t u32() { return std::uint32_t(i32()); }
    // A count of items each at least minBytes long; a negative count, or
    // one that the bytes left cannot hold, is a read error.
    std::uint32_t count(std::uint64_t minBytes)
    {
        const std::int32_t n = i32();
        // The product is formed in 64 bits, so it cannot overflow. With 40 bytes left and minBytes
        // 16, a count of 2 passes and 3 (48 bytes) fails.
        if (n < 0 || std::uint64_t(n) * minBytes > m_left)
            fail();
        return std::uint32_t(n);
    }
    std::string string()
    {
        const std::int32_t n = i32();
        if (n < 0)
            fail();
        // Caps the allocation at one byte more than is left. With 10 left, a length of 1000
        // allocates 11 and fails the size comparison; a length of 11 passes that but fails in
        // bytes().
        std::string s(std::size_t(std::min<std::uint64_t>(std::uint64_t(n), m_left + 1)), '\0');
        if (s.size() != std::size_t(n))
            fail();
        bytes(s.empty() ? nullptr : &s[0], s.size());
        return s;
    }

private:
    std::istream& m_in;
    std::uint64_t m_left = 0;
};

void readTemplate(TocReader& reader, ShapeTemplate& out)
{
    // A template id repeated in the stream arrives here with the earlier fields still in place;
    // the later definition replaces them.
    out.fields.clear();
    // 16 is the smallest field: a 4-byte length for an empty name plus three int32 values.
    const std::uint32_t fields = reader.count(16);
    for (std::uint32_t i = 0; i < fields; ++i) {
        std::string name = reader.string();
        const std::int32_t type = reader.i32();
        const std::int32_t width = reader.i32();
        const std::int32_t precision = reader.i32();
        out.fields[name] = std::make_tuple(type, width, precision);
    }
    out.geometryType = reader.i32();
}

void readGroup(TocReader& reader, GroupEntry& group, int depth)
{
    // The root group has depth 0, so depth 256 is still read and 257 is refused.
    if (depth > kMaxGroupDepth)
        TocReader::fail();
    const std::uint32_t shapes = reader.count(16);
    // The reservation is bounded because count() has already matched the number against the bytes
    // left.
    group.shapes.reserve(shapes);
    for (std::uint32_t i = 0; i < shapes; ++i) {
        ShapeEntry entry;
        entry.name = reader.string();
        entry.shapeId = reader.i32();
        entry.templateId = reader.i32();
        entry.checksum = reader.u32();
        group.shapes.push_back(std::move(entry));
    }
    // 12 is the smallest sub-group: an empty name's length, a zero shape count and a zero
    // sub-group count.
    const std::uint32_t subgroups = reader.count(12);
    for (std::uint32_t i = 0; i < subgroups; ++i) {
        std::string name = reader.string();
        GroupEntry sub;
        readGroup(reader, sub, depth + 1);
        // A repeated name replaces the earlier sub-group; the two are not merged.
        group.groups[name] = std::move(sub);
    }
}

} // namespace

bool GroupEntry::findShape(ShapeIdType id, ShapeEntry& out) const
{
    // If an id occurs more than once, the first match wins. out is left untouched when nothing
    // matches.
    for (const ShapeEntry& entry : shapes)
        if (entry.shapeId == id) {
            out = entry;
            return true;
        }
    for (const auto& group : groups)
        if (group.second.findShape(id, out))
            return true;
    return false;
}

ShapeEntry GroupEntry::findShapeById(ShapeIdType id) const
{
    ShapeEntry entry;
    if (!findShape(id, entry))
        throw std::runtime_error("GroupEntry::findShapeById: no shape with that identifier");
    return entry;
}

void GroupEntry::addPath(const std::vector<std::string>& path, const ShapeEntry& entry)
{
    // Walks down by pointer, since a reference could not be reseated. An empty path appends to
    // this group itself.
    GroupEntry* group = this;
    for (const std::string& name : path)
        group = &group->groups[name];
    group->shapes.push_back(entry);
}

void GroupEntry::visitShapes(
    const std::function<void(const std::vector<std::wstring>&, const ShapeEntry&)>& visit) const
{
    std::vector<std::wstring> path;
    // A std::function lets the lambda call itself by name. One path vector is shared by the whole
    // walk, so a visitor must copy it to keep it after returning.
    std::function<void(const GroupEntry&)> walk = [&](const GroupEntry& group) {
        for (const ShapeEntry& entry : group.shapes)
            visit(path, entry);
        for (const auto& sub : group.groups) {
            path.push_back(widenString(sub.first));
            walk(sub.second);
            path.pop_back();
        }
    };
    walk(*this);
}

void TocFile::clear()
{
    m_number = 0;
    trees.clear();
    name.clear();
    templates.clear();
}

void TocFile::readStream(std::istream& in)
{
    clear();
    try {
        TocReader reader(in);
        char fourcc[4];
        reader.bytes(fourcc, 4);
        const bool toc1 = std::memcmp(fourcc, "TOC1", 4) == 0;
        const bool toc2 = std::memcmp(fourcc, "TOC2", 4) == 0;
        if (!toc1 && !toc2)
            throw std::runtime_error("unknown FourCC code in stream");
        m_number = reader.i32();
        name = reader.string();
        const std::uint32_t count = reader.count(8);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::int32_t id = reader.i32();
            readTemplate(reader, templates[id]);
        }
        if (toc1) {
            readGroup(reader, trees[std::string()], 0);
        } else {
            // As with sub-groups, 12 bytes is the least that a named tree can take.
            const std::uint32_t treeCount = reader.count(12);
            for (std::uint32_t i = 0; i < treeCount; ++i) {
                std::string treeName = reader.string();
                GroupEntry tree;
                readGroup(reader, tree, 0);
                trees[treeName] = std::move(tree);
            }
        }
    } catch (...) {
        // Drops whatever was stored before the failure, then passes the original exception on.
        clear();
        throw;
    }
}

void TocFile::open(const std::string& path)
{
    // Clearing before the file is opened means that a failed open also leaves an empty table.
    clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open file '" + path + "' for reading");
    try {
        readStream(in);
    } catch (const std::exception& e) {
        throw std::runtime_error("File: '" + path + "', error: '" + e.what() + "'");
    }
}

std::uint32_t TocFile::getChecksum(ShapeIdType id) const
{
    if (trees.empty()) {
        logging::error() << "TOC contains no data!";
        return 0;
    }
    // The map is sorted by name, so the first tree is the one with the smallest name, not the
    // first in the stream: after reading "b" then "a", this searches "a".
    return trees.begin()->second.findShapeById(id).checksum;
}

std::int32_t TocFile::addTemplate(const ShapeTemplate& shapeTemplate)
{
    // Compares whole layouts in id order, so among equal templates the lowest id is returned.
    for (const auto& entry : templates)
        if (entry.second == shapeTemplate)
            return entry.first;
    const std::int32_t id = std::int32_t(templates.size());
    templates[id] = shapeTemplate;
    std::printf("Added a new template...\n");
    return id;
}

} // namespace shptoc
