/*
 * Opens a terrain dataset in two stages: the base class opens the channels, then the box file is
 * read into a factory matched to the geometry channel. The second stage needs the channel's
 * header, its cache and the georeference factory, so it cannot run before the first. A failure in
 * the second stage goes through close(), which undoes both.
 */
#include "engine/dataset/TerrainDataset.h"

#include "engine/dataset/AABBFactory.h"
#include "engine/dataset/PatchInstantiator.h"
#include "engine/dataset/TextureMapInstantiator.h"
#include "foundation/Log.h"
#include "quadstore/QuadtreeCache.h"

TerrainDatasetInterface::~TerrainDatasetInterface() = default;

TerrainDataset::TerrainDataset() = default;

TerrainDataset::~TerrainDataset()
{
    // Virtual calls in a destructor stop at this class, so this runs the close() below while the
    // base part still exists.
    close();
}

BBFactory* TerrainDataset::boundingBoxFactory() const
{
    return m_boundingBoxFactory.get();
}

bool TerrainDataset::open(const std::string& path)
{
    if (!GeoReferencedDataset::open(path))
        return false;
    if (!hasChannel(kGeometryChannel)) {
        logging::error() << "No valid geometry channel found.";
        close();
        return false;
    }
    // The suffix is appended to the same path the base class was given: "/data/alps" leads to
    // "/data/alps.bb".
    const std::string file = path + ".bb";
    if (!initBoundingBoxes(file)) {
        logging::error() << "Failed to load bounding box index " << file;
        close();
        return false;
    }
    return true;
}

void TerrainDataset::close()
{
    GeoReferencedDataset::close();
    m_boundingBoxFactory.reset();
}

// The match is exact, so "texturemap2" and "normalmap" get 0 although they have instantiators.
int TerrainDataset::channelRole(const std::string& name) const
{
    if (name == kGeometryChannel)
        return 1;
    if (name == "texturemap")
        return 2;
    return 0;
}

std::string TerrainDataset::mainChannelName() const
{
    return m_mainChannelName;
}

// Changes the reported name alone; opening, roles and bounding boxes keep using kGeometryChannel.
void TerrainDataset::setMainChannelName(const std::string& name)
{
    m_mainChannelName = name;
}

void TerrainDataset::registerInstantiatorFactories()
{
    using TextureFactory = TemplatedStreamInstantiatorFactory<TextureMapInstantiator>;
    // The lambda fetches the georeference factory when it is called, not at registration, so that
    // factory may be set later. It captures this and must not be called once the dataset is gone.
    registerInstantiatorFactory(kGeometryChannel, std::make_shared<PatchInstantiatorFactory>([this] { return geoRefFactory(); }));
    registerInstantiatorFactory("texturemap", std::make_shared<TextureFactory>());
    // Registers "texturemap2" to "texturemap19"; the first texture channel has no number, so there
    // is no "texturemap1".
    for (int i = 2; i <= 19; ++i)
        registerInstantiatorFactory("texturemap" + std::to_string(i), std::make_shared<TextureFactory>());
    registerInstantiatorFactory("normalmap", std::make_shared<TextureFactory>());
}

bool TerrainDataset::initBoundingBoxes(const std::string& file)
{
    const int geometry = channelIndex(kGeometryChannel);
    if (geometry < 0) {
        logging::error() << "Could not initialise bounding box factory: no geometry channel was found.";
        return false;
    }
    TerrainQuadtreeHeader header;
    header.clear();
    if (!copyChannelHeader(kGeometryChannel, header.data())) {
        logging::error() << "Could not initialise bounding box factory: no header for channel geometry found.";
        return false;
    }
    if (!geoRefFactory()) {
        logging::error() << "Could not initialise bounding box factory: georeference factory is not initialised.";
        return false;
    }
    // The box file must match the geometry channel's levels; a channel whose
    // cache could not be made has none to compare with.
    const QuadtreeCache* cache = channelCache(unsigned(geometry));
    if (!cache) {
        logging::error() << "Could not initialise bounding box factory: channel geometry has no cache.";
        return false;
    }
    // The old factory goes before the file is read, and the new one is stored after readFile
    // succeeds. A failed read therefore leaves no factory, not one with stale or half-read boxes.
    m_boundingBoxFactory.reset();
    auto factory = std::make_unique<AABBFactory>(header, geoRefFactory());
    if (!factory->readFile(file, cache->levelCount(), cache->extraLevelCount())) {
        logging::error() << "Failed to read bounding boxes index file " << file;
        return false;
    }
    m_boundingBoxFactory = std::move(factory);
    return true;
}
