/*
 * Fills a sparse quadtree with links and resolves source cells through it. Reading a link file
 * starts the tree and the name tables afresh and inserts one link per source tile; merging replays
 * another tree's links through the insertion that compares priorities. Both paths store their
 * links with insertLink, which also keeps the skips of the ancestors that coveringLink follows
 * during a lookup. Links name their destination by an index into the tables, so an index is only
 * meaningful within its own tree.
 */
#include "engine/dataset/SparseLinkTree.h"

#include "config/INIFile.h"
#include "engine/dataset/LinkFile.h"
#include "foundation/Log.h"

#include <limits>

namespace {

// C++ leaves a shift of a 32-bit value by 32 or more undefined, so that case is answered with 0
// here.
std::uint32_t shiftDown(std::uint32_t value, std::uint32_t shift)
{
    return shift >= 32 ? 0 : value >> shift;
}

constexpr std::uint32_t kLevelsPerNode = 4;

} // namespace

SparseLinkTree::SparseLinkTree() = default;
SparseLinkTree::~SparseLinkTree() = default;

void SparseLinkTree::setup(std::uint32_t levels)
{
    // Only the cells go. The name tables stay, which is why readLinkFile clears them itself.
    m_tree.clear();
    if (levels >= 1 && levels <= kMaxLevels)
        m_tree.create(kLevelsPerNode, levels, 0, true);
}

std::int32_t SparseLinkTree::destinationIndex(const std::string& name, const std::string& folder)
{
    const auto it = m_indices.find(name);
    if (it != m_indices.end())
        return it->second;
    // The index is the position the name is about to take in m_names and m_folders, so both must
    // grow together. A name already known keeps the folder it was first given.
    const auto index = std::int32_t(m_names.size());
    m_indices.emplace(name, index);
    m_names.push_back(name);
    m_folders.push_back(folder);
    return index;
}

std::string SparseLinkTree::destinationFolder(const std::string& name) const
{
    const auto it = m_indices.find(name);
    return it == m_indices.end() ? std::string() : m_folders[std::size_t(it->second)];
}

bool SparseLinkTree::entry(std::uint32_t x, std::uint32_t y, std::uint32_t level, LinkEntry& out) const
{
    return m_tree.tryGet(x, y, level, out);
}

bool SparseLinkTree::insertLink(std::uint32_t sx, std::uint32_t sy, std::uint32_t sl, std::int32_t dstX,
    std::int32_t dstY, std::int32_t dstLevel, std::int32_t index, std::uint32_t priority, bool encrypted)
{
    // The skip of 0 is what marks the cell as a link. Links stored deeper in its subtree remain in
    // the tree but are hidden, because walks stop here.
    const LinkEntry link { dstX, dstY, dstLevel, index, encrypted ? 1u : 0u, 0, priority };
    if (!m_tree.set(sx, sy, sl, link))
        return false;
    // Goes from the parent (i = 1) up to the root (i = sl), keeping in each ancestor the distance
    // to its nearest link. A link at level 3 gives skips 1, 2 and 3 at levels 2, 1 and 0; a later
    // one at level 1 lowers the root's skip to 1.
    for (std::uint32_t i = 1; i <= sl; ++i) {
        const std::uint32_t ax = sx >> i, ay = sy >> i, al = sl - i;
        LinkEntry ancestor;
        if (m_tree.tryGet(ax, ay, al, ancestor)) {
            // An ancestor that is itself a link has skip 0, so this never holds for it and it goes
            // on hiding the new link.
            if (std::int32_t(i) < ancestor.skip) {
                ancestor.skip = std::int32_t(i);
                m_tree.set(ax, ay, al, ancestor);
            }
        } else {
            m_tree.set(ax, ay, al, LinkEntry { 0, 0, 0, 0, 0, std::int32_t(i), 0 });
        }
    }
    return true;
}

// Jumps from the root by the stored skips. As a skip is the distance to the nearest link, no level
// passed over can hold one. For a cell at level 5 and a root skip of 3, the next cell looked at is
// (sx >> 2, sy >> 2) at level 3.
bool SparseLinkTree::coveringLink(std::uint32_t sx, std::uint32_t sy, std::uint32_t sl, std::uint32_t& cx,
    std::uint32_t& cy, std::uint32_t& d, LinkEntry& link) const
{
    cx = cy = d = 0;
    while (m_tree.tryGet(cx, cy, d, link)) {
        if (link.skip <= 0)
            return true;
        const std::uint64_t next = std::uint64_t(d) + std::uint64_t(link.skip);
        // The nearest links lie deeper than the requested cell, so none covers it. The 64-bit sum
        // keeps this comparison from wrapping.
        if (sl < next)
            return false;
        d = std::uint32_t(next);
        cx = shiftDown(sx, sl - d);
        cy = shiftDown(sy, sl - d);
    }
    return false;
}

// Finds the covering link, then carries the cell's offset inside it over to the destination. With
// a link from (1, 0) level 1 to (3, 2) level 2, cell (5, 1) level 3 lies t = 2 levels below, so it
// maps to x = 3 * 4 + (5 - 4) = 13, y = 2 * 4 + 1 = 9, level 4. The outputs are written only on
// success.
bool SparseLinkTree::lookup(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& dstX,
    std::uint32_t& dstY, std::uint32_t& dstLevel, std::string& name, bool& encrypted) const
{
    std::uint32_t cx, cy, d;
    LinkEntry link;
    if (!coveringLink(x, y, level, cx, cy, d, link))
        return false;
    const std::uint32_t t = level - d;
    // Negative fields must be refused before the unsigned casts below, and t is limited to 32 so
    // that the shifted coordinates fit in 64 bits.
    if (t > 32 || link.dstX < 0 || link.dstY < 0 || link.dstLevel < 0 || link.destinationIndex < 0
        || std::size_t(link.destinationIndex) >= m_names.size())
        return false;
    // The same offset inside the destination, one destination level per
    // source level below the link cell.
    const std::uint64_t mx = (std::uint64_t(link.dstX) << t) + (std::uint64_t(x) - (std::uint64_t(cx) << t));
    const std::uint64_t my = (std::uint64_t(link.dstY) << t) + (std::uint64_t(y) - (std::uint64_t(cy) << t));
    const std::uint64_t ml = std::uint64_t(link.dstLevel) + t;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (mx > kMax || my > kMax || ml > kMax)
        return false;
    dstX = std::uint32_t(mx);
    dstY = std::uint32_t(my);
    dstLevel = std::uint32_t(ml);
    name = m_names[std::size_t(link.destinationIndex)];
    encrypted = link.encrypted != 0;
    return true;
}

bool SparseLinkTree::insertLinkWithPriority(std::uint32_t sx, std::uint32_t sy, std::uint32_t sl, std::int32_t dstX,
    std::int32_t dstY, std::int32_t dstLevel, std::int32_t index, std::uint32_t priority, bool encrypted)
{
    // Checked up front because splitLink does not report an insertion that fails.
    if (!m_tree.isValidKey(sx, sy, sl))
        return false;
    std::uint32_t cx, cy, d;
    LinkEntry covering;
    // With no link at or above the cell, plain insertion is enough. Finer links already inside the
    // cell are not compared by priority; the new link hides them.
    if (!coveringLink(sx, sy, sl, cx, cy, d, covering))
        return insertLink(sx, sy, sl, dstX, dstY, dstLevel, index, priority, encrypted);
    if (priority < covering.priority)
        return false;
    const LinkEntry added { dstX, dstY, dstLevel, index, encrypted ? 1u : 0u, 0, priority };
    splitLink(cx, cy, d, covering, sx, sy, sl, added);
    return true;
}

// Replaces a link by its four children, each pointing at the matching child of the destination,
// and recurses into the one that contains the new link. Splitting a root link for a new link at
// (2, 1) level 2 leaves three pieces at level 1 and three at level 2 around it. Returns 0 at the
// target cell itself and 1 after a split.
std::int32_t SparseLinkTree::splitLink(std::uint32_t cx, std::uint32_t cy, std::uint32_t d, const LinkEntry& covering,
    std::uint32_t sx, std::uint32_t sy, std::uint32_t sl, const LinkEntry& added)
{
    if (d == sl) {
        insertLink(sx, sy, sl, added.dstX, added.dstY, added.dstLevel, added.destinationIndex, added.priority,
            added.encrypted != 0);
        return 0;
    }
    // Shifting (sx, sy) by this gives its ancestor at the children's level, d + 1.
    const std::uint32_t shift = sl - d - 1;
    for (std::uint32_t j = 0; j < 2; ++j)
        for (std::uint32_t i = 0; i < 2; ++i) {
            const std::uint32_t childX = 2 * cx + i, childY = 2 * cy + j;
            LinkEntry moved = covering;
            // Unsigned arithmetic: a destination this deep cannot be
            // addressed anyway, and lookup refuses it.
            moved.dstX = std::int32_t(2u * std::uint32_t(covering.dstX) + i);
            moved.dstY = std::int32_t(2u * std::uint32_t(covering.dstY) + j);
            moved.dstLevel = covering.dstLevel + 1;
            if (shiftDown(sx, shift) == childX && shiftDown(sy, shift) == childY)
                splitLink(childX, childY, d + 1, moved, sx, sy, sl, added);
            else
                insertLink(childX, childY, d + 1, moved.dstX, moved.dstY, moved.dstLevel, moved.destinationIndex,
                    moved.priority, moved.encrypted != 0);
        }
    // A cell that still holds its old link has skip 0, which insertLink does not alter. Without
    // this change to a path cell, lookups would stop here and never reach the children.
    LinkEntry kept;
    if (m_tree.tryGet(cx, cy, d, kept)) {
        kept.skip = 1;
        m_tree.set(cx, cy, d, kept);
    }
    return 1;
}

void SparseLinkTree::mergeFrom(const SparseLinkTree& other)
{
    other.forEachLink([this, &other](std::uint32_t x, std::uint32_t y, std::uint32_t level, const LinkEntry& link,
                          const std::string& name) {
        // Indices differ between trees, so the destination is looked up again by name and added
        // here if it is new.
        const std::int32_t index = destinationIndex(name, other.destinationFolder(name));
        insertLinkWithPriority(
            x, y, level, link.dstX, link.dstY, link.dstLevel, index, link.priority, link.encrypted != 0);
    });
}

void SparseLinkTree::forEachLink(const std::function<void(std::uint32_t x, std::uint32_t y, std::uint32_t level,
        const LinkEntry& link, const std::string& name)>& visit) const
{
    visitCell(0, 0, 0, visit);
}

void SparseLinkTree::visitCell(std::uint32_t x, std::uint32_t y, std::uint32_t level,
    const std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, const LinkEntry&, const std::string&)>& visit)
    const
{
    LinkEntry cell;
    if (!entry(x, y, level, cell))
        return;
    // Descends one level at a time, as the skip tells only where the nearest links start and
    // others may lie deeper elsewhere. A missing cell has no links below it, so its branch can
    // end.
    if (cell.skip > 0) {
        for (std::uint32_t j = 0; j < 2; ++j)
            for (std::uint32_t i = 0; i < 2; ++i)
                visitCell(2 * x + i, 2 * y + j, level + 1, visit);
        return;
    }
    if (cell.destinationIndex >= 0 && std::size_t(cell.destinationIndex) < m_names.size())
        visit(x, y, level, cell, m_names[std::size_t(cell.destinationIndex)]);
}

// The file and its trunk levels are checked before setup, so a refused file leaves the tree as it
// was.
bool SparseLinkTree::readLinkFile(const std::string& path, bool enciphered, const std::string& key)
{
    INIFile file;
    if (!file.load(path, enciphered, key)) {
        logging::error() << "Error opening link-inifile " << path;
        return false;
    }
    if (!file.hasKey(linkfiles::kSourceTrunkLevels)) {
        logging::error() << "Link inifile " << path << " misses mandatory parameter src_trunklevels!";
        return false;
    }
    const std::int64_t levels = linkfiles::integer(file, linkfiles::kSourceTrunkLevels);
    if (levels <= 0 || levels > std::int64_t(kMaxLevels)) {
        logging::error() << "Link inifile " << path << " has invalid parameter src_trunklevels!";
        return false;
    }
    // One priority applies to all links of the file. The cast makes it unsigned, so -1 would count
    // as 4294967295.
    const auto priority = std::uint32_t(linkfiles::integerOr(file, linkfiles::kPriority, 0));
    setup(std::uint32_t(levels));
    m_indices.clear();
    m_names.clear();
    m_folders.clear();
    m_linksRead = 0;
    const std::string folder = linkfiles::folderOf(path);
    for (const std::string& name : file.getList(linkfiles::kDestinationDataset)) {
        // The first listing of a destination wins; its section is not inserted twice.
        if (knowsDestination(name)) {
            logging::warning(logging::Normal)
                << "Link inifile " << path << " lists destination dataset " << name << " multiple times.";
            continue;
        }
        std::string relative;
        // The normalised form serves only as a check. The name is kept as written, since the keys
        // of its section are built from it.
        if (!linkfiles::normaliseDatasetName(name, relative)) {
            logging::error() << "Link inifile " << path << " names the destination dataset \"" << name
                             << "\", which is not a dataset name relative to a data folder.";
            continue;
        }
        // The name gets its index before its section is checked, so a destination with faulty keys
        // still appears in destinationNames. The result is ignored so that the remaining
        // destinations are read.
        addDestinationLinks(name, file, destinationIndex(name, folder), priority);
    }
    return true;
}

bool SparseLinkTree::addDestinationLinks(
    const std::string& name, const INIFile& file, std::int32_t index, std::uint32_t priority)
{
    const std::string section = name + "/";
    if (!file.hasKey(section + "src_x") || !file.hasKey(section + "src_y") || !file.hasKey(section + "src_level")) {
        logging::error() << "Parameters src_x, sry_y or src_level missing.";
        return false;
    }
    const std::int64_t srcX = linkfiles::integer(file, section + "src_x");
    const std::int64_t srcY = linkfiles::integer(file, section + "src_y");
    const std::int64_t srcLevel = linkfiles::integer(file, section + "src_level");
    const std::int64_t extentX = linkfiles::integerOr(file, section + "src_extent_x", 1);
    const std::int64_t extentY = linkfiles::integerOr(file, section + "src_extent_y", 1);
    if (extentX == 0 || extentY == 0) {
        logging::error() << "Zero-extent link area.";
        return false;
    }
    if (srcLevel < 0 || srcLevel >= std::int64_t(levels())) {
        logging::error() << "Link source level " << srcLevel << " of destination dataset " << name << " lies below the "
                         << levels() << " trunk levels.";
        return false;
    }
    // Negative numbers count as the huge unsigned numbers they would be.
    const std::int64_t n = std::int64_t(1) << srcLevel;
    // A level has 2^srcLevel cells per side. At level 2, a start of 3 with extent 1 just fits,
    // while extent 2 is refused.
    if (srcX < 0 || srcY < 0 || extentX < 0 || extentY < 0 || n < srcX + extentX || n < srcY + extentY) {
        logging::error() << "Link source coordinates lie outside of the quadtree boundaries.";
        return false;
    }
    const std::int64_t dstX = linkfiles::integerOr(file, section + "dst_x", 0);
    const std::int64_t dstY = linkfiles::integerOr(file, section + "dst_y", 0);
    const std::int64_t dstLevel = linkfiles::integerOr(file, section + "dst_level", 0);
    // A yes/no value like every other of the configuration: 1/0, true/false
    // or yes/no; any other text is warned about and read as plain.
    const bool encrypted = file.getBoolOr(section + "dst_encrypted", false);
    // Limiting the level to 31 keeps the largest coordinate at 2147483647, which still fits the
    // signed fields of LinkEntry.
    if (dstX < 0 || dstY < 0 || dstLevel < 0 || dstLevel > 31 || (std::int64_t(1) << dstLevel) < dstX + extentX
        || (std::int64_t(1) << dstLevel) < dstY + extentY) {
        logging::error() << "Link destination coordinates lie outside of the quadtree boundaries.";
        return false;
    }
    const std::uint64_t tiles = std::uint64_t(extentX) * std::uint64_t(extentY);
    // The limit is shared by all destinations of a file; a single area of 512 by 512 tiles uses it
    // up. m_linksRead never passes the limit, so the unsigned subtraction cannot wrap.
    if (tiles > kMaxLinksPerFile - m_linksRead) {
        logging::error() << "Link area of destination dataset " << name << " is too large: " << tiles
                         << " tiles, a link file links at most " << kMaxLinksPerFile << ".";
        return false;
    }
    m_linksRead += tiles;
    // Each source tile gets its own link to the destination tile at the same offset, rather than
    // one link for the area.
    for (std::int64_t r = 0; r < extentY; ++r)
        for (std::int64_t c = 0; c < extentX; ++c)
            insertLink(std::uint32_t(srcX + c), std::uint32_t(srcY + r), std::uint32_t(srcLevel),
                std::int32_t(dstX + c), std::int32_t(dstY + r), std::int32_t(dstLevel), index, priority, encrypted);
    return true;
}
