#pragma once
// Turns a cell of a linked dataset into the dataset that serves it and the
// cell inside that dataset: a cell covered by a link goes to the link's
// destination dataset, any other cell that the default dataset's domain
// contains to the default dataset unchanged.
//
// Destination datasets are opened on the first cell that reaches them and
// stay open until the resolver goes. A destination that cannot be found or
// opened is logged once and never tried again: its cells resolve to none,
// which callers answer as a missing cell. A destination that has link files
// of its own opens as a linked dataset; a chain of linked destinations that
// comes back to a dataset already in it is refused the same way.
//
// The last answer is kept, so that the questions asked about one cell in a
// row (request, domain, boxes) walk the tree once.
//
// Threads: render thread only; resolve is not re-entrant.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class LinkTree;
class TerrainDataset;

class LinkResolver {
public:
    // Makes the dataset object for a destination: a linked one when the
    // destination has link files of its own. Tests install their own.
    using DatasetMaker = std::function<std::unique_ptr<TerrainDataset>(bool linked)>;

    // Neither is owned. ancestry: the names of the linked datasets this one
    // is a destination of, outermost first, and its own name last.
    LinkResolver(TerrainDataset* defaultDataset, const LinkTree* tree,
        std::vector<std::string> ancestry = std::vector<std::string>());
    // Deletes the open destinations.
    ~LinkResolver();
    LinkResolver(const LinkResolver&) = delete;
    LinkResolver& operator=(const LinkResolver&) = delete;

    // The dataset serving the cell (null for none); the cell is replaced by
    // the cell inside it. name is set to the destination's name for a
    // linked cell and cleared for the default dataset; a repeated question
    // leaves it as it was.
    TerrainDataset* resolve(std::uint32_t& x, std::uint32_t& y, std::uint32_t& level, std::string& name);
    // The open destination of that name, opening it on first use; null when
    // it cannot be found or opened.
    TerrainDataset* destinationDataset(const std::string& name, bool encrypted);

    // Drops the kept answer (the tree changed).
    void forgetLastAnswer();
    void setDatasetMaker(DatasetMaker maker) { m_maker = std::move(maker); }

    TerrainDataset* defaultDataset() const { return m_default; }
    const std::map<std::string, std::unique_ptr<TerrainDataset>>& destinations() const { return m_open; }
    const std::set<std::string>& failedDestinations() const { return m_failed; }

private:
    TerrainDataset* fail(const std::string& name);

    std::uint32_t m_cachedSource[3] = { 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu };
    std::uint32_t m_cachedDestination[3] = { 0, 0, 0 };
    TerrainDataset* m_cachedDataset = nullptr;
    TerrainDataset* m_default;
    const LinkTree* m_tree;
    std::vector<std::string> m_ancestry;
    std::map<std::string, std::unique_ptr<TerrainDataset>> m_open;
    std::set<std::string> m_failed;
    DatasetMaker m_maker;
};
