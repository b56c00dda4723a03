#pragma once
// A georeferenced dataset over local cell stores: one tiled raster pyramid
// "<path>.wb" made of named channels ("geometry", "texturemap",
// "normalmap", ...). Every channel has its own cell store, its own
// 16384-byte header, its own tile cache and an instantiator made by the
// factory registered under its name. The georeference of the whole pyramid
// comes from the main channel's header: a GeoRefFactory, a raster
// georeference and a coordinate transform.
//
//   MyDataset dataset;                 // registers its instantiator factories
//   if (!dataset.open("/data/alps"))   // reads /data/alps.wb
//       ...
//   dataset.nextRequestFrame();
//   dataset.requestNode(channel, x, y, level, 0, &slot, priority, true);
//   dataset.completeRequests(0.02f);   // also runs the deferred GL deletions
//   ...
//   dataset.releaseNode(channel, x, y, level, slot);
//
// All channel caches of all datasets share one instance-cache group (kept
// while any dataset holds it) and one compressed cache (kept until exit),
// sized by INSTANCE_CACHE_NODES, INSTANCE_CACHE_SIZE_MB,
// COMPRESSED_CACHE_NODES and COMPRESSED_CACHE_SIZE_MB.
//
// Threads: open, load and close run on the loading thread, one dataset at a
// time; the per-frame operations and the queries on the GUI thread, which is
// the GL thread. The caches' workers never call into the dataset. The shared
// group and compressed cache lock themselves; the references to them are set
// without a lock because datasets are never loaded by two threads at once.

#include "engine/dataset/GeoReferencedDatasetInterface.h"
#include "engine/dataset/StreamInstantiatorFactory.h"
#include "engine/dataset/TerrainQuadtreeHeader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CacheGroup;
class MultiChannelIO;
class QuadtreeCache;

namespace quadcache {
class CacheKeeper;
}

class GeoReferencedDataset : public virtual GeoReferencedDatasetInterface {
public:
    GeoReferencedDataset();
    // close(), then the members.
    ~GeoReferencedDataset() override;
    GeoReferencedDataset(const GeoReferencedDataset&) = delete;
    GeoReferencedDataset& operator=(const GeoReferencedDataset&) = delete;

    // ---- GeoReferencedDatasetInterface ----
    GeoReferencedDataset* asDataset(GeoReferencedDatasetInterface* other) override;
    void setEncrypted(bool encrypted) override;
    bool isOpen() const override;
    // A channel's store has lost its source.
    bool sourceAway() const override;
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

    // ---- the dataset's own operations ----
    // Opens "<path>.wb" and loads it; on failure the dataset is cleared and
    // "Failed to open dataset <path>.wb" is logged, followed by the reason
    // where one is known (see lastDatasetOpenFailure). A store whose file is
    // shorter than its index says does not open: one message names it,
    // instead of a failed read for each of its cells in every frame.
    virtual bool open(const std::string& path);
    // Deletes the georeference objects, then clear().
    virtual void close();
    // Level count of the named channel's cache; 0 without one.
    virtual std::uint32_t levelCount(const std::string& name) const;
    // Per channel index: the header's name, or "" for a channel without cache.
    virtual std::vector<std::string> channelNames() const;
    // Puts the named channels at the positions of their names (other
    // channels after them, in name order); the channel count and the name
    // lookup follow the new order, so requests by index reach the channels
    // now at those positions. Names without a channel leave empty positions.
    // False, changing nothing, when the dataset is not open or requests are
    // outstanding.
    virtual bool selectChannels(const std::vector<std::string>& names);
    // repairHeader, then onHeader; false for a header that describes no
    // raster (the channel is then skipped).
    virtual bool fixupHeader(TerrainQuadtreeHeader& header);
    virtual void onHeader(TerrainQuadtreeHeader& header);
    virtual std::unique_ptr<StreamInstantiator> createInstantiatorForHeader(const TerrainQuadtreeHeader& header);
    // A new instantiator from the factory registered under the name; null
    // without one.
    virtual std::unique_ptr<StreamInstantiator> createInstantiator(const std::string& name);
    // 1 for the main channel, else 0.
    virtual int channelRole(const std::string& name) const;
    virtual std::string mainChannelName() const = 0;
    virtual void setMainChannelName(const std::string& name);
    // The load sequence over the stored path.
    virtual bool load();
    virtual bool openChannels();
    virtual bool readChannelHeaders();
    virtual void registerInstantiatorFactories() = 0;

    // Header of channel index i (a cleared header when there is none).
    const TerrainQuadtreeHeader& channelHeader(unsigned i) const;
    // The first header whose name is the text; null when none is.
    const TerrainQuadtreeHeader* headerByName(const std::string& name) const;
    // Copies the named channel's 16384 header bytes; false for a name that is
    // not a channel.
    bool copyChannelHeader(const std::string& name, std::uint8_t* buffer) const;
    // The cell-store file name: the dataset path with ".wb".
    const std::string& path() const { return m_path; }
    // The channel's cache, null when it has none.
    QuadtreeCache* channelCache(unsigned channel) const;
    // The cache group and compressed cache shared by all datasets' channels
    // (null while no dataset holds them).
    static std::shared_ptr<CacheGroup> sharedCacheGroup();
    static std::shared_ptr<quadcache::CacheKeeper> sharedCompressedCache();
    std::uint32_t shareTag() const { return m_shareTag; }

protected:
    void registerInstantiatorFactory(const std::string& name, std::shared_ptr<StreamInstantiatorFactory> factory);
    bool registerChannels();
    bool initChannelCaches();
    bool findMainChannel();
    bool initRasterGeoreference();
    bool initCoordinateTransform();
    // Ends the frame's requests like completeRequests, without running the
    // deferred GL deletions: removeChannel and clear also run on the loading
    // thread, and the GL thread's next completion deletes what they queued.
    bool finishRequests(float timeLimit);
    void removeChannel(unsigned i);
    void clear();

    std::vector<std::shared_ptr<MultiChannelIO>> m_stores;
    std::vector<TerrainQuadtreeHeader> m_headers;
    bool m_encrypted = false;
    unsigned m_channelCount = 0;
    unsigned m_workingCaches = 0;
    std::int32_t m_requestCount = 0;
    StreamInstantiatorRegistry m_factories;
    std::vector<std::unique_ptr<QuadtreeCache>> m_caches;
    std::vector<bool> m_waitFlags;
    std::map<std::string, unsigned> m_channelMap;
    std::uint32_t m_shareTag = 0;
    std::string m_path;
    std::unique_ptr<GeoRefFactory> m_geoRefFactory;
    std::unique_ptr<PixelGeoTransform> m_rasterGeoreference;
    std::unique_ptr<CoordinateTransform> m_coordinateTransform;
};

// The reason of the last dataset open that failed on this thread ("" when
// none is known), for the message that tells the user.
std::string lastDatasetOpenFailure();
