/*
 * Loads a multi-channel quadtree store and serves its cells through one cache per usable channel,
 * along with the georeference from the main channel's header. open() runs load(), whose stages
 * fill parallel arrays of stores, headers, caches and wait flags, indexed by channel number, and
 * the name lookup into them. Afterwards requestNode() and releaseNode() go to the caches while
 * m_requestCount keeps the balance, and completeRequests() works on the channels flagged for
 * waiting. An unusable channel leaves its slot without a cache, so the other indices stay put. The
 * cache group and the compressed cache are shared between datasets.
 */
#include "engine/dataset/GeoReferencedDataset.h"

#include <filesystem>
#include <system_error>

#include "engine/dataset/GeoRefFactory.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/CoordinateTransformFactory.h"
#include "engine/geo/Datum.h"
#include "engine/geo/PixelGeoTransform.h"
#include "engine/geo/trProjection.h"
#include "engine/gl/DeferredDeleteQueue.h"
#include "foundation/Log.h"
#include "quadstore/CacheBudgets.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/CacheKeeper.h"
#include "quadstore/QuadtreeCache.h"
#include "terrain-support/OpenQuadtreeIO.h"
#include "terrain-support/QuadtreeIO.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Shared by every channel cache of every dataset: the group lives while a
// cache holds it, the compressed cache until exit.
std::weak_ptr<CacheGroup>& channelCacheGroup()
{
    static std::weak_ptr<CacheGroup> group;
    return group;
}

std::shared_ptr<quadcache::CacheKeeper>& compressedCache()
{
    static std::shared_ptr<quadcache::CacheKeeper> keeper;
    return keeper;
}

// Seconds on the steady clock, so a change of the wall clock cannot stretch or shorten a deadline
// built from it.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const TerrainQuadtreeHeader& clearedHeader()
{
    static const TerrainQuadtreeHeader header;
    return header;
}

} // namespace

GeoReferencedDatasetInterface::~GeoReferencedDatasetInterface() = default;

GeoReferencedDataset::GeoReferencedDataset() = default;

GeoReferencedDataset::~GeoReferencedDataset()
{
    close();
}

// Besides casting, this takes over the other dataset's share tag. When the cast fails it returns
// null and the own tag stays as it was.
GeoReferencedDataset* GeoReferencedDataset::asDataset(GeoReferencedDatasetInterface* other)
{
    GeoReferencedDataset* dataset = dynamic_cast<GeoReferencedDataset*>(other);
    if (dataset)
        m_shareTag = dataset->m_shareTag;
    return dataset;
}

// Stores the flag and nothing else: openChannels() hands it to the stores, so it has to be set
// before open() to have an effect on them.
void GeoReferencedDataset::setEncrypted(bool encrypted)
{
    m_encrypted = encrypted;
}

// Tells whether at least one channel has a working cache, not whether a file was loaded: a load
// can succeed although no channel found an instantiator.
bool GeoReferencedDataset::isOpen() const
{
    return m_workingCaches != 0;
}

unsigned GeoReferencedDataset::channelCount() const
{
    return m_channelCount;
}

bool GeoReferencedDataset::hasChannel(const std::string& name) const
{
    return m_channelMap.count(name) != 0;
}

int GeoReferencedDataset::channelIndex(const std::string& name) const
{
    const auto it = m_channelMap.find(name);
    return it == m_channelMap.end() ? -1 : int(it->second);
}

bool GeoReferencedDataset::sourceAway() const
{
    for (const std::unique_ptr<QuadtreeCache>& cache : m_caches)
        if (cache && cache->store() && cache->store()->sourceAway())
            return true;
    return false;
}

// Null for an index out of range and for a channel that was skipped, so callers must check the
// result even for indices below channelCount().
QuadtreeCache* GeoReferencedDataset::channelCache(unsigned channel) const
{
    return channel < m_channelCount && channel < m_caches.size() ? m_caches[channel].get() : nullptr;
}

bool GeoReferencedDataset::requestNode(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level,
    std::uint32_t subLevel, void** target, float priority, bool waitInFrame)
{
    QuadtreeCache* cache = channelCache(channel);
    if (!cache)
        return false;
    // x and y are passed on unscaled: level 5 with subLevel 2 asks for cell (x, y) of level 7.
    cache->getNode(x, y, level + subLevel, target, priority, waitInFrame);
    // Marks the channel for the next finishRequests() or completeRequestsAll(), which pass over
    // channels without the flag.
    if (waitInFrame)
        m_waitFlags[channel] = true;
    ++m_requestCount;
    return true;
}

// The instance alone identifies the node; the cell coordinates are ignored. Each successful call
// takes back one count added by requestNode(), and selectChannels() refuses to work until that
// count is zero.
bool GeoReferencedDataset::releaseNode(unsigned channel, std::uint32_t, std::uint32_t, std::uint32_t, void* instance)
{
    QuadtreeCache* cache = channelCache(channel);
    if (!cache)
        return false;
    cache->releaseNode(instance, false);
    --m_requestCount;
    return true;
}

void GeoReferencedDataset::nextRequestFrame()
{
    for (const auto& cache : m_caches)
        if (cache)
            cache->nextRequestFrame();
}

bool GeoReferencedDataset::completeRequests(float timeLimit)
{
    const bool all = finishRequests(timeLimit);
    flushTextureDeletes();
    return all;
}

// Completes the flagged channels within one time limit in seconds that they share, and returns
// whether all of them finished. Unlike completeRequests() it does not flush texture deletes.
bool GeoReferencedDataset::finishRequests(float timeLimit)
{
    const double deadline = now() + timeLimit;
    // All caches are notified before the first wait, including those of channels that are not
    // flagged.
    for (const auto& cache : m_caches)
        if (cache)
            cache->notifyStages();
    bool all = true;
    for (std::size_t i = 0; i < m_caches.size() && i < m_waitFlags.size(); ++i) {
        if (!m_waitFlags[i])
            continue;
        // A positive limit shrinks as channels use it up: with 0.010 s in total and 0.004 s spent
        // on the first channel, the second gets about 0.006 s, and later ones get 0 once the
        // deadline has passed. A limit of zero or less is handed on unchanged.
        float limit = timeLimit;
        if (timeLimit > 0)
            limit = float(std::max(0.0, deadline - now()));
        // The call stands before "&& all" so that it still runs after an earlier channel has
        // failed to finish.
        if (m_caches[i])
            all = m_caches[i]->completeRequests(limit) && all;
        // Cleared even when the channel did not finish in time; another request with waitInFrame
        // is needed to have it waited for again.
        m_waitFlags[i] = false;
    }
    return all;
}

// Same sequence as completeRequests() but without a time limit, and the result is true whatever
// the caches report.
bool GeoReferencedDataset::completeRequestsAll()
{
    for (const auto& cache : m_caches)
        if (cache)
            cache->notifyStages();
    for (std::size_t i = 0; i < m_caches.size() && i < m_waitFlags.size(); ++i) {
        if (!m_waitFlags[i])
            continue;
        if (m_caches[i])
            m_caches[i]->completeRequests();
        m_waitFlags[i] = false;
    }
    flushTextureDeletes();
    return true;
}

// Not a plain query: it replaces the running m_requestCount with the sum of what the caches report
// as pending, which also changes what requestCount() returns and what selectChannels() tests.
int GeoReferencedDataset::pendingRequestCount()
{
    std::int64_t pending = 0;
    for (const auto& cache : m_caches)
        if (cache)
            pending += std::int64_t(cache->pendingCount());
    m_requestCount = std::int32_t(pending);
    return m_requestCount;
}

bool GeoReferencedDataset::hasCell(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    QuadtreeCache* cache = channelCache(channel);
    return cache && cache->hasCell(x, y, level);
}

// False for a missing channel as well as for a leaf, so false alone does not prove that the cell
// exists.
bool GeoReferencedDataset::hasChildren(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    QuadtreeCache* cache = channelCache(channel);
    return cache && !cache->isLeafCell(x, y, level);
}

std::uint32_t GeoReferencedDataset::extraLevelsBelow(
    std::uint32_t, std::uint32_t, std::uint32_t level, const std::string& name) const
{
    const int index = channelIndex(name);
    QuadtreeCache* cache = index < 0 ? nullptr : channelCache(unsigned(index));
    // Extra levels count solely below the last regular level: with levelCount() 12, level 11 gives
    // the cache's extra level count, while level 10 gives 0.
    if (!cache || cache->levelCount() != level + 1)
        return 0;
    return cache->extraLevelCount();
}

int GeoReferencedDataset::requestCount() const
{
    return m_requestCount;
}

GeoRefFactory* GeoReferencedDataset::geoRefFactory() const
{
    return m_geoRefFactory.get();
}

// Returns the datum part of the main channel's header, copied as raw bytes starting at the datum
// kind. Without such a header the result is a default-constructed Datum.
Datum GeoReferencedDataset::mainChannelHeader() const
{
    Datum datum;
    const TerrainQuadtreeHeader* header = headerByName(mainChannelName());
    if (header)
        std::memcpy(static_cast<void*>(&datum), header->data() + TerrainQuadtreeHeader::kDatumKindOffset, sizeof datum);
    return datum;
}

CoordinateTransform* GeoReferencedDataset::coordinateTransform() const
{
    return m_coordinateTransform.get();
}

PixelGeoTransform* GeoReferencedDataset::rasterGeoreference() const
{
    return m_rasterGeoreference.get();
}

namespace {

// One string per thread, so lastDatasetOpenFailure() must be called on the thread that called
// open().
std::string& datasetOpenFailure()
{
    thread_local std::string reason;
    return reason;
}

} // namespace

std::string lastDatasetOpenFailure()
{
    return datasetOpenFailure();
}

// Appends the extension itself: "alps" opens "alps.wb". The reason is emptied first so that an
// earlier failure is not reported again; it stays empty for failures that are merely logged, such
// as a missing main channel.
bool GeoReferencedDataset::open(const std::string& path)
{
    m_path = path + ".wb";
    datasetOpenFailure().clear();
    if (load())
        return true;
    clear();
    std::string& reason = datasetOpenFailure();
    logging::error() << "Failed to open dataset " << m_path << (reason.empty() ? "" : ": ") << reason;
    return false;
}

// clear() does not touch the three georeference objects, so they are released here.
void GeoReferencedDataset::close()
{
    m_geoRefFactory.reset();
    m_rasterGeoreference.reset();
    m_coordinateTransform.reset();
    clear();
}

std::uint32_t GeoReferencedDataset::levelCount(const std::string& name) const
{
    const int index = channelIndex(name);
    QuadtreeCache* cache = index < 0 ? nullptr : channelCache(unsigned(index));
    return cache ? cache->levelCount() : 0;
}

// The result is indexed by channel number; a channel without a cache keeps its place with an empty
// string.
std::vector<std::string> GeoReferencedDataset::channelNames() const
{
    std::vector<std::string> names(m_channelCount);
    for (unsigned i = 0; i < m_channelCount; ++i)
        if (channelCache(i))
            names[i] = channelHeader(i).channelName();
    return names;
}

// Reorders the channels so that each requested name the dataset has sits at its position in the
// list, with the remaining channels behind. For channels height (0) and colour (1) and the request
// {colour, normals}, colour moves to 0, slot 1 stays empty and height goes to 2, giving three
// channels. Indices obtained earlier are no longer valid afterwards.
bool GeoReferencedDataset::selectChannels(const std::vector<std::string>& names)
{
    // Outstanding requests block the change because releaseNode() finds the cache by channel
    // index, which would then name another channel.
    if (!isOpen() || m_requestCount != 0)
        return false;
    std::map<std::string, unsigned> requested;
    // emplace keeps the first position of a name that is listed twice; the later slot stays empty.
    for (unsigned i = 0; i < names.size(); ++i)
        requested.emplace(names[i], i);
    // New position of every old channel index.
    const unsigned oldCount = unsigned(m_caches.size());
    std::vector<long> position(oldCount, -1);
    unsigned next = unsigned(names.size());
    for (const auto& [name, index] : m_channelMap) {
        const auto it = requested.find(name);
        position[index] = it != requested.end() ? long(it->second) : long(next++);
    }
    // Channels outside the name lookup (a repeated name) keep what they own
    // at the end, still reachable by index only.
    for (unsigned i = 0; i < oldCount; ++i)
        if (position[i] < 0 && (m_caches[i] || m_stores[i]))
            position[i] = long(next++);

    const unsigned newCount = next;
    std::vector<std::unique_ptr<QuadtreeCache>> caches(newCount);
    std::vector<std::shared_ptr<MultiChannelIO>> stores(newCount);
    std::vector<TerrainQuadtreeHeader> headers(newCount);
    for (unsigned i = 0; i < oldCount; ++i) {
        if (position[i] < 0)
            continue;
        // Caches hold a plain pointer to their store. Moving the owning pointers leaves both
        // objects at their addresses, so that link survives the reordering.
        caches[position[i]] = std::move(m_caches[i]);
        stores[position[i]] = std::move(m_stores[i]);
        headers[position[i]] = m_headers[i];
    }
    std::map<std::string, unsigned> channelMap;
    for (const auto& [name, index] : m_channelMap)
        channelMap[name] = unsigned(position[index]);
    m_caches = std::move(caches);
    m_stores = std::move(stores);
    m_headers = std::move(headers);
    m_channelMap = std::move(channelMap);
    m_channelCount = newCount;
    m_waitFlags.assign(newCount, false);
    return true;
}

// The hook runs after the repair, so it sees repaired values, and what it changes is not checked
// again. False makes readChannelHeaders() clear the header.
bool GeoReferencedDataset::fixupHeader(TerrainQuadtreeHeader& header)
{
    if (!repairHeader(header))
        return false;
    onHeader(header);
    return true;
}

void GeoReferencedDataset::onHeader(TerrainQuadtreeHeader&) { }

std::unique_ptr<StreamInstantiator> GeoReferencedDataset::createInstantiatorForHeader(
    const TerrainQuadtreeHeader& header)
{
    return createInstantiator(header.channelName());
}

// Null when no factory is registered under the name; initChannelCaches() then leaves that channel
// without a cache.
std::unique_ptr<StreamInstantiator> GeoReferencedDataset::createInstantiator(const std::string& name)
{
    if (!m_factories.hasFactory(name))
        return nullptr;
    return m_factories.factory(name).create();
}

int GeoReferencedDataset::channelRole(const std::string& name) const
{
    return name == mainChannelName() ? 1 : 0;
}

void GeoReferencedDataset::setMainChannelName(const std::string&) { }

void GeoReferencedDataset::registerInstantiatorFactory(
    const std::string& name, std::shared_ptr<StreamInstantiatorFactory> factory)
{
    m_factories.registerFactory(name, std::move(factory));
}

bool GeoReferencedDataset::load()
{
    clear();
    registerInstantiatorFactories();
    // The order matters and the first failing stage stops the chain: names come from the headers,
    // the caches need stores and headers, and the main channel is found through the name lookup.
    // The instantiator factories must be registered before the caches are made.
    bool loaded = openChannels() && readChannelHeaders() && registerChannels() && initChannelCaches()
        && findMainChannel();
    if (loaded && !initRasterGeoreference()) {
        logging::error() << "Error initialising raster georeference.";
        loaded = false;
    }
    if (loaded && !initCoordinateTransform()) {
        logging::error() << "Error initialising coordinate transform.";
        loaded = false;
    }
    if (!loaded)
        clear();
    return loaded;
}

bool GeoReferencedDataset::openChannels()
{
    // Channel 0 is opened ahead of the loop because its store tells how many channels there are;
    // the loop then reuses it.
    std::shared_ptr<MultiChannelIO> first = openQuadtreeIO(m_path, 0, true);
    if (!first || !first->isOpen()) {
        logging::error() << "Error reading terrain quadtree " << m_path;
        std::error_code ec;
        datasetOpenFailure() = std::filesystem::exists(m_path, ec) ? "the file is not a readable cell store"
                                                                     : "the file does not exist";
        return false;
    }
    m_channelCount = first->channelCount();
    m_stores.assign(m_channelCount, nullptr);
    if (m_channelCount == 0)
        return true;
    m_stores[0] = std::move(first);
    for (unsigned i = 0; i < m_channelCount; ++i) {
        if (i > 0)
            m_stores[i] = openQuadtreeIO(m_path, i, true);
        if (m_stores[i] && m_stores[i]->isOpen()) {
            // Damage in any opened channel fails the whole dataset, whereas a channel that merely
            // does not open is skipped.
            const std::string damage = m_stores[i]->damage();
            if (!damage.empty()) {
                datasetOpenFailure() = damage;
                return false;
            }
            m_stores[i]->setEncrypted(m_encrypted);
        } else {
            logging::warning(logging::Normal)
                << "Error opening channel " << i << " of " << m_path << ". Skipping channel.";
            m_stores[i].reset();
        }
    }
    return true;
}

bool GeoReferencedDataset::readChannelHeaders()
{
    m_headers.assign(m_channelCount, TerrainQuadtreeHeader());
    for (unsigned i = 0; i < m_channelCount; ++i) {
        if (!m_stores[i])
            continue;
        TerrainQuadtreeHeader& header = m_headers[i];
        if (readHeader(*m_stores[i], header) && fixupHeader(header))
            continue;
        // A header that could not be read or describes no raster stays
        // cleared: its empty name finds no instantiator.
        header.clear();
        logging::warning(logging::Normal)
            << "Error reading header for channel " << i << " in " << m_path << ". Skipping channel.";
        removeChannel(i);
    }
    return true;
}

bool GeoReferencedDataset::registerChannels()
{
    for (unsigned i = 0; i < m_channelCount; ++i) {
        if (!m_stores[i])
            continue;
        const std::string name = m_headers[i].channelName();
        // emplace does not overwrite, so the first channel with a name keeps it. The repeated one
        // retains its store and header and can still get a cache, reachable by index.
        if (m_channelMap.emplace(name, i).second)
            continue;
        logging::warning(logging::Important) << "Channel with name " << name << " encountered twice! Skipping!";
        removeChannel(i);
    }
    return true;
}

bool GeoReferencedDataset::initChannelCaches()
{
    m_workingCaches = 0;
    m_caches.clear();
    m_caches.resize(m_channelCount);
    m_waitFlags.assign(m_channelCount, false);

    // The local pointer keeps the group alive until the caches hold it; the static one is weak and
    // would let a new group go at once.
    std::shared_ptr<CacheGroup> group = channelCacheGroup().lock();
    if (!group || !compressedCache()) {
        // Budgets are read just when one of the two shared objects has to be made, so later
        // changes do not affect those already in use.
        const CacheBudgets budgets = readCacheBudgets();
        if (!group) {
            group = makeCacheGroup(budgets);
            channelCacheGroup() = group;
        }
        if (!compressedCache())
            compressedCache() = makeCacheKeeper(budgets);
    }

    for (unsigned i = 0; i < m_channelCount; ++i) {
        m_waitFlags[i] = false;
        if (!m_stores[i])
            continue;
        const std::string name = m_headers[i].channelName();
        auto cache = std::make_unique<QuadtreeCache>(m_stores[i]->levelCount(), m_stores[i]->extraLevelCount());
        std::unique_ptr<StreamInstantiator> instantiator = createInstantiatorForHeader(m_headers[i]);
        if (!instantiator) {
            logging::warning(logging::Important)
                << "Error initialising instantiator for channel " << name << "! Skipping!";
            // The slot stays null but the store, header and name remain, so a main channel without
            // a cache can still supply the georeference.
            continue;
        }
        if (!cache->init(std::move(instantiator), m_stores[i].get(), group, compressedCache())) {
            logging::warning(logging::Important) << "Error initialising cache for channel " << name << "! Skipping!";
            continue;
        }
        m_caches[i] = std::move(cache);
        ++m_workingCaches;
    }
    return true;
}

bool GeoReferencedDataset::findMainChannel()
{
    const std::string name = mainChannelName();
    const auto it = m_channelMap.find(name);
    if (it == m_channelMap.end()) {
        logging::warning(logging::Important)
            << "The main channel (" << name << "), required for georeferencing, has not been found.";
        return false;
    }
    m_geoRefFactory.reset();
    const unsigned main = it->second;
    const std::uint32_t extraLevels = m_stores[main] ? m_stores[main]->extraLevelCount() : 0;
    // External zone files are looked up beside the dataset.
    const std::size_t slash = m_path.rfind('/');
    // "data/alps.wb" gives "data" and "alps.wb" gives ".". For "/alps.wb" the part before the
    // slash is empty, which is turned into "/" below.
    const std::string folder = slash == std::string::npos ? std::string(".") : m_path.substr(0, slash);
    m_geoRefFactory = makeGeoRefFactoryFromHeader(m_headers[main], extraLevels, folder.empty() ? "/" : folder);
    if (!m_geoRefFactory) {
        logging::error() << "Unhandled projection.";
        return false;
    }
    return true;
}

bool GeoReferencedDataset::initRasterGeoreference()
{
    if (m_headers.empty())
        return false;
    m_rasterGeoreference.reset();
    const TerrainQuadtreeHeader* header = headerByName(mainChannelName());
    if (!header)
        return false;
    const double width = header->extentX() / header->pixelSizeX();
    const double height = header->extentY() / header->pixelSizeY();
    // The size in pixels is truncated: 1001 / 2.5 = 400.4 becomes 400. Going through a signed
    // integer keeps the conversion defined for a negative quotient that fits, which a direct cast
    // to unsigned would not.
    m_rasterGeoreference = std::make_unique<PixelGeoTransform>(float(header->originX()), float(header->originY()),
        float(header->pixelSizeX()), float(header->pixelSizeY()), std::uint32_t(std::int32_t(width)),
        std::uint32_t(std::int32_t(height)));
    return true;
}

bool GeoReferencedDataset::initCoordinateTransform()
{
    if (m_headers.empty())
        return false;
    m_coordinateTransform.reset();
    const TerrainQuadtreeHeader* header = headerByName(mainChannelName());
    if (!header)
        return false;
    // This transform is separate from the one inside the factory's RenderSpace and is owned by the
    // dataset; null makes load() fail.
    m_coordinateTransform = CoordinateTransformFactory::instance().create(projectionOf(*header));
    return m_coordinateTransform != nullptr;
}

// Drops the channel's cache and its name but leaves store, header and slot in place, so no other
// index shifts. During loading it also runs before any cache exists, hence the size check.
void GeoReferencedDataset::removeChannel(unsigned i)
{
    finishRequests(0);
    pendingRequestCount();
    if (i < m_caches.size() && m_caches[i]) {
        m_caches[i]->clear();
        m_caches[i].reset();
        --m_workingCaches;
    }
    for (auto it = m_channelMap.begin(); it != m_channelMap.end(); ++it) {
        if (it->second == i) {
            m_channelMap.erase(it);
            // An index appears at most once in the lookup, so the search can stop here.
            break;
        }
    }
}

// Also works on a dataset that was never loaded, where the loops find nothing. Registered
// instantiator factories are kept.
void GeoReferencedDataset::clear()
{
    finishRequests(0);
    pendingRequestCount();
    // Caches go before the stores because they were given plain pointers to them.
    for (auto& cache : m_caches) {
        if (cache) {
            cache->clear();
            cache.reset();
        }
    }
    m_caches.clear();
    m_stores.clear();
    m_headers.clear();
    m_waitFlags.clear();
    m_channelCount = 0;
    m_workingCaches = 0;
    m_requestCount = 0;
    m_channelMap.clear();
}

// The reference points into m_headers, or to a shared cleared header when the index is out of
// range; do not keep it across clear() or selectChannels().
const TerrainQuadtreeHeader& GeoReferencedDataset::channelHeader(unsigned i) const
{
    return i < m_headers.size() ? m_headers[i] : clearedHeader();
}

// Returns the first match in channel order, whether or not that channel has a cache. The pointer
// is valid until m_headers is replaced.
const TerrainQuadtreeHeader* GeoReferencedDataset::headerByName(const std::string& name) const
{
    for (const TerrainQuadtreeHeader& header : m_headers)
        if (header.channelName() == name)
            return &header;
    return nullptr;
}

// The buffer must have room for TerrainQuadtreeHeader::kSize bytes; it is left untouched when the
// result is false.
bool GeoReferencedDataset::copyChannelHeader(const std::string& name, std::uint8_t* buffer) const
{
    const int index = channelIndex(name);
    if (index < 0 || unsigned(index) >= m_headers.size())
        return false;
    std::memcpy(buffer, m_headers[unsigned(index)].data(), TerrainQuadtreeHeader::kSize);
    return true;
}

// Null while no cache holds the group; the returned pointer itself keeps it alive.
std::shared_ptr<CacheGroup> GeoReferencedDataset::sharedCacheGroup()
{
    return channelCacheGroup().lock();
}

// Null until some dataset has reached initChannelCaches().
std::shared_ptr<quadcache::CacheKeeper> GeoReferencedDataset::sharedCompressedCache()
{
    return compressedCache();
}
