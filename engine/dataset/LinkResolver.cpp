/*
 * Answers which dataset serves a cell by asking the link tree first and the default dataset's
 * domain second. A linked cell leads to destinationDataset, which finds, checks and opens the
 * destination by name and keeps it in m_open, or notes the name in m_failed. Opening a destination
 * with its own link files builds a nested linked dataset, which gets the chain of ancestors so
 * that its own resolver can refuse a loop.
 */
#include "engine/dataset/LinkResolver.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/LinkFile.h"
#include "engine/dataset/LinkTree.h"
#include "engine/dataset/LinkedTerrainDataset.h"
#include "foundation/Log.h"

#include <algorithm>

namespace {

std::unique_ptr<TerrainDataset> makeDataset(bool linked)
{
    if (linked)
        return std::make_unique<LinkedTerrainDataset>();
    return std::make_unique<TerrainDataset>();
}

// The last part of a dataset name: the name its link files are filed under.
std::string datasetStem(const std::string& name)
{
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

LinkResolver::LinkResolver(TerrainDataset* defaultDataset, const LinkTree* tree, std::vector<std::string> ancestry)
    : m_default(defaultDataset)
    , m_tree(tree)
    , m_ancestry(std::move(ancestry))
    , m_maker(makeDataset)
{
}

LinkResolver::~LinkResolver() = default;

// Needed after the tree changes, since resolve compares with the kept cell before it looks at the
// tree.
void LinkResolver::forgetLastAnswer()
{
    std::fill(m_cachedSource, m_cachedSource + 3, 0xFFFFFFFFu);
    m_cachedDataset = nullptr;
}

TerrainDataset* LinkResolver::resolve(std::uint32_t& x, std::uint32_t& y, std::uint32_t& level, std::string& name)
{
    if (x == m_cachedSource[0] && y == m_cachedSource[1] && level == m_cachedSource[2]) {
        x = m_cachedDestination[0];
        y = m_cachedDestination[1];
        level = m_cachedDestination[2];
        return m_cachedDataset;
    }
    std::uint32_t dx, dy, dl;
    bool encrypted = false;
    // A link wins over the default domain. If its destination cannot be opened, the null is kept
    // and returned, with no fall back to the default dataset.
    if (m_tree && m_tree->lookup(x, y, level, dx, dy, dl, name, encrypted)) {
        TerrainDataset* dataset = destinationDataset(name, encrypted);
        // The source must be stored before x, y and level are overwritten. With a link from (33,
        // 21, 5) to (0, 0, 1), the first call keeps both triples and returns the second; asking
        // for (33, 21, 5) again skips the tree.
        m_cachedSource[0] = x;
        m_cachedSource[1] = y;
        m_cachedSource[2] = level;
        m_cachedDestination[0] = x = dx;
        m_cachedDestination[1] = y = dy;
        m_cachedDestination[2] = level = dl;
        m_cachedDataset = dataset;
        return dataset;
    }
    const GeoRefFactory* domain = m_default ? m_default->geoRefFactory() : nullptr;
    if (domain && domain->contains(x, y, level, true)) {
        name.clear();
        return m_default;
    }
    return nullptr;
}

TerrainDataset* LinkResolver::fail(const std::string& name)
{
    m_failed.insert(name);
    return nullptr;
}

TerrainDataset* LinkResolver::destinationDataset(const std::string& name, bool encrypted)
{
    const auto open = m_open.find(name);
    if (open != m_open.end())
        return open->second.get();
    if (m_failed.count(name))
        return nullptr;

    // Link files are filed under the bare name, so "alps/innsbruck" is looked up as "innsbruck".
    const std::vector<const vosklet::LinkFile*> linkFiles = linkFilesOf(datasetStem(name));
    std::string path;
    // Passing false for requireBoxes accepts a cell store that has no box file beside it.
    if (!linkfiles::findLinkedDataset(name, m_tree ? m_tree->destinationFolder(name) : std::string(), false, path)) {
        logging::error() << "Linked dataset " << name
                         << " was found neither beside its link file nor in the terrain dataset folders; "
                            "its cells stay empty.";
        return fail(name);
    }
    // Compared as canonical paths, because one store can be reached under several names.
    const std::string canonical = canonicalDatasetPath(path);
    if (std::find(m_ancestry.begin(), m_ancestry.end(), canonical) != m_ancestry.end()) {
        logging::error() << "Linked dataset " << name << " (" << path
                         << ".wb) links back to a dataset that links to it; its cells stay empty.";
        return fail(name);
    }

    std::unique_ptr<TerrainDataset> dataset = m_maker(!linkFiles.empty());
    if (!dataset)
        return fail(name);
    if (auto* linked = dynamic_cast<LinkedTerrainDataset*>(dataset.get())) {
        std::vector<std::string> ancestry = m_ancestry;
        ancestry.push_back(canonical);
        linked->setAncestry(std::move(ancestry));
        for (const vosklet::LinkFile* file : linkFiles)
            linked->loadLinks(file->path(), file->enciphered(), std::string());
    }
    // Must precede open: a linked dataset hands the flag to its inner store while opening.
    dataset->setEncrypted(encrypted);
    dataset->asDataset(m_default);
    if (!dataset->open(path)) {
        logging::error() << "Linked dataset " << name << " (" << path
                         << ".wb) could not be opened; its cells stay empty.";
        return fail(name);
    }
    // Callers pass channel numbers through unchanged, so the destination takes the default
    // dataset's channel list.
    if (m_default)
        dataset->selectChannels(m_default->channelNames());
    // Taken before the move, which leaves dataset null.
    TerrainDataset* result = dataset.get();
    m_open.emplace(name, std::move(dataset));
    return result;
}
