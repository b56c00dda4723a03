#pragma once
// A terrain dataset made of several: a default dataset and the destination
// datasets that link files redirect tile rectangles to. The engine sees one
// dataset; every per-cell call goes through the link resolver to the
// dataset that owns the cell (with the cell inside it), every per-dataset
// call to the default dataset, or to the default and every destination
// opened so far.
//
//   LinkedTerrainDataset linked;        // wrap an open dataset ...
//   linked.initLinkResolver(std::move(opened), "/data/alps.tlk", false, "");
//   linked.loadLinks("/data/more.tlk", false, "");   // ... more links later
//
//   LinkedTerrainDataset compat;        // or, with LINKFILE_COMPAT_HACK set,
//   compat.open("/data/alps");          // alps.wb with its registered link
//                                       // files or else alps.tlk
//
// completeRequests shares one deadline: the default dataset gets the whole
// time limit, each open destination (in name order) what is left of it.
//
// Threads: every operation on the render thread; the default and
// destination datasets' caches have their own workers, which never call
// back into this object.

#include "engine/dataset/TerrainDataset.h"

#include <memory>
#include <string>
#include <vector>

class LinkResolver;
class LinkedAABBFactory;
class LinkedGeoRefFactory;
class SparseLinkTree;

class LinkedTerrainDataset : public TerrainDataset {
public:
    LinkedTerrainDataset();
    // The factories, the resolver (with the open destinations), the tree,
    // then the default dataset.
    ~LinkedTerrainDataset() override;

    // Reads a link file into the tree (merged into the links read before;
    // the first file's trunk levels stay). False when the file does not read.
    bool loadLinks(const std::string& path, bool encrypted, const std::string& key);
    // Wraps an open dataset: reads the link file and sets up the resolver
    // and the factories. False when the dataset is missing or not open or
    // the link file does not read; the dataset is taken over only on
    // success, so a caller that failed still has its own.
    bool initLinkResolver(std::unique_ptr<TerrainDataset>&& defaultDataset, const std::string& path, bool encrypted,
        const std::string& key);

    // The datasets this one is a destination of (canonical cell-store
    // paths, outermost first); the resolver refuses to open them again.
    void setAncestry(std::vector<std::string> ancestry) { m_ancestry = std::move(ancestry); }

    LinkResolver* resolver() const { return m_resolver.get(); }
    SparseLinkTree* linkTree() const { return m_linkTree.get(); }
    TerrainDataset* defaultDataset() const { return m_defaultDataset.get(); }

    // ---- GeoReferencedDatasetInterface ----
    bool isOpen() const override;
    unsigned channelCount() const override;
    bool hasChannel(const std::string& name) const override;
    int channelIndex(const std::string& name) const override;
    bool requestNode(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t subLevel,
        void** target, float priority, bool waitInFrame) override;
    bool releaseNode(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level, void* instance) override;
    void nextRequestFrame() override;
    bool completeRequests(float timeLimit) override;
    bool completeRequestsAll() override;
    int pendingRequestCount() override;
    bool hasCell(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level) override;
    bool hasChildren(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level) override;
    std::uint32_t extraLevelsBelow(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::string& name) const override;
    int requestCount() const override;
    GeoRefFactory* geoRefFactory() const override;
    Datum mainChannelHeader() const override;
    CoordinateTransform* coordinateTransform() const override;
    PixelGeoTransform* rasterGeoreference() const override;
    BBFactory* boundingBoxFactory() const override;

    // ---- the dataset's own operations ----
    // Only with LINKFILE_COMPAT_HACK set: the link files registered for the
    // path's dataset name (or else "<path>.tlk"), then "<path>.wb" as the
    // default dataset.
    bool open(const std::string& path) override;
    std::uint32_t levelCount(const std::string& name) const override;
    std::vector<std::string> channelNames() const override;
    bool selectChannels(const std::vector<std::string>& names) override;

private:
    void initResolver();
    // The default dataset, then the open destinations in name order.
    std::vector<TerrainDataset*> openDatasets() const;

    std::unique_ptr<LinkedGeoRefFactory> m_linkedGeoRefFactory;
    std::unique_ptr<LinkedAABBFactory> m_linkedBoundingBoxFactory;
    std::unique_ptr<LinkResolver> m_resolver;
    std::unique_ptr<SparseLinkTree> m_linkTree;
    std::unique_ptr<TerrainDataset> m_defaultDataset;
    std::vector<std::string> m_ancestry;
};

// Whether LINKFILE_COMPAT_HACK is set (false also for a value that does not
// read as a boolean, with a warning).
bool linkFileCompatibilityEnabled();
// The canonical form of a dataset's cell-store path, for comparing datasets.
std::string canonicalDatasetPath(const std::string& datasetPath);
