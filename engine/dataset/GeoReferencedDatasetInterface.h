#pragma once
// How the engine sees any dataset: the level-of-detail traversal requests and
// releases cells through it once per frame, the terrain stage reads channel
// names and the georeference through it.
//
// Calling order per frame: nextRequestFrame, any number of requestNode and
// releaseNode, then one completeRequests or completeRequestsAll.
//
// Threads: every operation runs on the GUI thread, which is the GL thread.

#include <cstdint>
#include <string>

class CoordinateTransform;
class GeoRefFactory;
class GeoReferencedDataset;
class PixelGeoTransform;
struct Datum;

class GeoReferencedDatasetInterface {
public:
    virtual ~GeoReferencedDatasetInterface();

    // other as a GeoReferencedDataset, null when it is none; when it is one,
    // this dataset takes its share tag.
    virtual GeoReferencedDataset* asDataset(GeoReferencedDatasetInterface* other) = 0;
    virtual void setEncrypted(bool encrypted) = 0;
    // At least one channel cache works.
    virtual bool isOpen() const = 0;
    virtual unsigned channelCount() const = 0;
    virtual bool hasChannel(const std::string& name) const = 0;
    // -1 for a name that is not a channel.
    virtual int channelIndex(const std::string& name) const = 0;
    // Asks the channel's cache for cell (x, y, level + subLevel); the cache
    // writes the instance into *target when the request completes. With
    // waitInFrame the frame's completeRequests waits for it, otherwise the
    // call returns when the cell is done. False for a channel without cache.
    virtual bool requestNode(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level,
        std::uint32_t subLevel, void** target, float priority, bool waitInFrame)
        = 0;
    // Gives back a hold on a delivered instance.
    virtual bool releaseNode(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level, void* instance)
        = 0;
    virtual void nextRequestFrame() = 0;
    // Ends the frame's requests, waiting at most timeLimit seconds (a limit
    // of 0 or less is handed to the caches unchanged); true when every
    // waited-for channel finished.
    virtual bool completeRequests(float timeLimit) = 0;
    // Ends the frame's requests, waiting without limit; true.
    virtual bool completeRequestsAll() = 0;
    // Recounts the instances held by requesters.
    virtual int pendingRequestCount() = 0;
    virtual bool hasCell(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level) = 0;
    virtual bool hasChildren(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level) = 0;
    // The named channel's extra levels when level is its last full level.
    virtual std::uint32_t extraLevelsBelow(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::string& name) const
        = 0;
    virtual int requestCount() const = 0;
    virtual GeoRefFactory* geoRefFactory() const = 0;
    // The datum stored in the main channel's header.
    virtual Datum mainChannelHeader() const = 0;
    virtual CoordinateTransform* coordinateTransform() const = 0;
    virtual PixelGeoTransform* rasterGeoreference() const = 0;
    // The cells not given yet cannot come now: the source of a channel (a
    // map server) is away. Frames that wait for them may rest until it is
    // back. Base: false.
    virtual bool sourceAway() const { return false; }
};
