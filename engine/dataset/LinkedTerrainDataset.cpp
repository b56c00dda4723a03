/*
 * Presents a default dataset and the destinations its links lead to as one dataset. Opening reads
 * the link files into m_linkTree, opens the default store, and then builds the resolver and the
 * two factories that work through it. Requests for a cell go to the dataset the resolver names,
 * while channel lists, headers and level counts come from the default dataset alone. Frame and
 * completion calls run over the default dataset and the destinations opened so far. Before a
 * successful open, queries give empty, null or false answers.
 */
#include "engine/dataset/LinkedTerrainDataset.h"

#include "config/IniParameter.h"
#include "engine/geo/Datum.h"
#include "engine/gl/Engine.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/LinkFile.h"
#include "engine/dataset/LinkResolver.h"
#include "engine/dataset/LinkedAABBFactory.h"
#include "engine/dataset/LinkedGeoRefFactory.h"
#include "engine/dataset/SparseLinkTree.h"
#include "foundation/Log.h"
#include "foundation/Timer.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

// Off by default, and while it is off open refuses every linked dataset, nested destinations
// included.
const ini_parameters::IniParameter<bool> linkFileCompatHack("LINKFILE_COMPAT_HACK", false);

// Seconds on the process timer; a steady clock of its own before the engine
// has started one.
double now()
{
    // The two clocks start from different origins, so only the difference of two readings means
    // anything.
    if (TimerAPI* timer = Engine::timer())
        return timer->getTime();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// "data/alps" gives "alps", the name under which link files are registered.
std::string datasetName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool linkFileCompatibilityEnabled()
{
    // A setting that cannot be read counts as off, so a bad value does not stop the caller with an
    // exception.
    try {
        return linkFileCompatHack.get();
    } catch (const std::exception& e) {
        logging::warning(logging::Important) << "LINKFILE_COMPAT_HACK: " << e.what();
        return false;
    }
}

// Gives the loop check one spelling per store: "data/./alps" and "data/alps" end in the same path.
// The file need not exist; if the file system reports an error, the unresolved text is used.
std::string canonicalDatasetPath(const std::string& datasetPath)
{
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(datasetPath + ".wb", ec);
    return ec ? datasetPath + ".wb" : canonical.string();
}

LinkedTerrainDataset::LinkedTerrainDataset() = default;

// Torn down from user to used: the factories hold a bare pointer to the resolver, and the resolver
// holds bare pointers to the tree and the default dataset.
LinkedTerrainDataset::~LinkedTerrainDataset()
{
    m_linkedGeoRefFactory.reset();
    m_linkedBoundingBoxFactory.reset();
    m_resolver.reset();
    m_linkTree.reset();
    m_defaultDataset.reset();
}

bool LinkedTerrainDataset::loadLinks(const std::string& path, bool encrypted, const std::string& key)
{
    // Read into a tree of its own, so a file that fails to load leaves the links already held
    // untouched.
    auto tree = std::make_unique<SparseLinkTree>();
    if (!tree->readLinkFile(path, encrypted, key))
        return false;
    if (!m_linkTree) {
        m_linkTree = std::move(tree);
    } else {
        // Merged in place, because an existing resolver keeps a pointer to this tree.
        m_linkTree->mergeFrom(*tree);
    }
    // A cell asked just before may now have another destination.
    if (m_resolver)
        m_resolver->forgetLastAnswer();
    return true;
}

bool LinkedTerrainDataset::initLinkResolver(
    std::unique_ptr<TerrainDataset>&& defaultDataset, const std::string& path, bool encrypted, const std::string& key)
{
    // loadLinks comes last, so an unsuitable default dataset changes no links. On false nothing
    // has been moved yet, and the caller still owns the dataset.
    if (!defaultDataset || !defaultDataset->isOpen() || !defaultDataset->geoRefFactory()
        || !loadLinks(path, encrypted, key))
        return false;
    m_defaultDataset = std::move(defaultDataset);
    initResolver();
    return true;
}

// Expects m_defaultDataset to be set, with a georeference factory, and the links to be loaded.
void LinkedTerrainDataset::initResolver()
{
    std::vector<std::string> ancestry = m_ancestry;
    std::string store = m_defaultDataset->path();
    // canonicalDatasetPath appends ".wb" itself, so "data/alps.wb" is cut to "data/alps" first.
    // Otherwise the entry would end in ".wb.wb" and match no destination.
    if (store.size() >= 3 && store.compare(store.size() - 3, 3, ".wb") == 0)
        store.resize(store.size() - 3);
    ancestry.push_back(canonicalDatasetPath(store));
    // The old factories point to the resolver about to be replaced, so they go before it.
    m_linkedGeoRefFactory.reset();
    m_linkedBoundingBoxFactory.reset();
    m_resolver = std::make_unique<LinkResolver>(m_defaultDataset.get(), m_linkTree.get(), std::move(ancestry));
    m_linkedGeoRefFactory = std::make_unique<LinkedGeoRefFactory>(m_resolver.get());
    m_linkedBoundingBoxFactory = std::make_unique<LinkedAABBFactory>(m_resolver.get());
}

// Links are read before the store is opened, and any registered link file that fails makes the
// whole open fail. Without registered files, the link file beside the store is required and read
// as not enciphered.
bool LinkedTerrainDataset::open(const std::string& path)
{
    if (!linkFileCompatibilityEnabled())
        return false;
    const std::string name = datasetName(path);
    const std::vector<const vosklet::LinkFile*> files = linkFilesOf(name);
    if (files.empty()) {
        if (!loadLinks(path + ".tlk", false, std::string())) {
            logging::error() << "Error opening link file " << path << ".tlk";
            logging::warning(logging::Normal) << "Default linkfile not found!";
            return false;
        }
    } else {
        for (const vosklet::LinkFile* file : files)
            if (!loadLinks(file->path(), file->enciphered(), std::string()))
                return false;
    }
    auto dataset = std::make_unique<TerrainDataset>();
    dataset->setEncrypted(m_encrypted);
    if (!dataset->open(path))
        return false;
    m_defaultDataset = std::move(dataset);
    initResolver();
    return true;
}

// The default dataset comes first, then the destinations in name order. Destinations no cell has
// reached yet are absent, and a later resolve may add more, so the list should not be kept.
std::vector<TerrainDataset*> LinkedTerrainDataset::openDatasets() const
{
    std::vector<TerrainDataset*> all;
    if (!m_defaultDataset)
        return all;
    all.push_back(m_defaultDataset.get());
    if (m_resolver)
        for (const auto& destination : m_resolver->destinations())
            all.push_back(destination.second.get());
    return all;
}

bool LinkedTerrainDataset::isOpen() const
{
    return m_defaultDataset != nullptr;
}

unsigned LinkedTerrainDataset::channelCount() const
{
    return m_defaultDataset ? m_defaultDataset->channelCount() : 0;
}

bool LinkedTerrainDataset::hasChannel(const std::string& name) const
{
    return m_defaultDataset && m_defaultDataset->hasChannel(name);
}

int LinkedTerrainDataset::channelIndex(const std::string& name) const
{
    return m_defaultDataset ? m_defaultDataset->channelIndex(name) : -1;
}

bool LinkedTerrainDataset::requestNode(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level,
    std::uint32_t subLevel, void** target, float priority, bool waitInFrame)
{
    if (!m_resolver)
        return false;
    std::string name;
    // resolve rewrites x, y and level, so the request below carries the cell inside the serving
    // dataset. The channel number stays as it was.
    TerrainDataset* dataset = m_resolver->resolve(x, y, level, name);
    if (!dataset || !dataset->requestNode(channel, x, y, level, subLevel, target, priority, waitInFrame))
        return false;
    // Counted only when the serving dataset accepted the request; releaseNode mirrors this.
    ++m_requestCount;
    return true;
}

// Takes the source cell, as requestNode does, and resolves it again to reach the dataset that
// holds the node.
bool LinkedTerrainDataset::releaseNode(
    unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level, void* instance)
{
    if (!m_resolver)
        return false;
    std::string name;
    TerrainDataset* dataset = m_resolver->resolve(x, y, level, name);
    if (!dataset || !dataset->releaseNode(channel, x, y, level, instance))
        return false;
    --m_requestCount;
    return true;
}

void LinkedTerrainDataset::nextRequestFrame()
{
    for (TerrainDataset* dataset : openDatasets())
        dataset->nextRequestFrame();
}

// The datasets share one time limit. With 0.010 s given and 0.004 s spent on the default dataset,
// the first destination gets 0.006 s. Once the time is used up the rest are still called, with a
// limit of 0.
bool LinkedTerrainDataset::completeRequests(float timeLimit)
{
    if (!m_defaultDataset)
        return true;
    // Kept in double: the process timer counts from start-up, and a float
    // deadline would lose the milliseconds after a few hours.
    const double deadline = now() + double(timeLimit);
    bool result = m_defaultDataset->completeRequests(timeLimit);
    if (m_resolver)
        for (const auto& destination : m_resolver->destinations()) {
            const double remaining = deadline - now();
            // The call stands before "&& result" so that an earlier false does not skip this
            // destination.
            result = destination.second->completeRequests(remaining > 0.0 ? float(remaining) : 0.0f) && result;
        }
    return result;
}

bool LinkedTerrainDataset::completeRequestsAll()
{
    bool any = false;
    // Called before the "||" test, so that each dataset completes its requests even after one has
    // answered true.
    for (TerrainDataset* dataset : openDatasets())
        any = dataset->completeRequestsAll() || any;
    return any;
}

// Replaces the running count with the sum over the open datasets: 3 in the default and 2 in a
// destination give 5.
int LinkedTerrainDataset::pendingRequestCount()
{
    m_requestCount = 0;
    for (TerrainDataset* dataset : openDatasets()) {
        // Called for its effect: in a nested linked dataset it refreshes the number that
        // requestCount then returns.
        dataset->pendingRequestCount();
        m_requestCount += dataset->requestCount();
    }
    return m_requestCount;
}

bool LinkedTerrainDataset::hasCell(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    if (!m_defaultDataset)
        return false;
    // The default dataset is asked first, with the source cell, since resolve below overwrites the
    // coordinates.
    if (m_defaultDataset->hasCell(channel, x, y, level))
        return true;
    std::string name;
    TerrainDataset* dataset = m_resolver->resolve(x, y, level, name);
    return dataset && dataset->hasCell(channel, x, y, level);
}

bool LinkedTerrainDataset::hasChildren(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    if (!m_defaultDataset)
        return false;
    if (m_defaultDataset->hasChildren(channel, x, y, level))
        return true;
    std::string name;
    TerrainDataset* dataset = m_resolver->resolve(x, y, level, name);
    return dataset && dataset->hasChildren(channel, x, y, level);
}

std::uint32_t LinkedTerrainDataset::extraLevelsBelow(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::string& name) const
{
    if (!m_defaultDataset)
        return 0;
    // Zero from the default dataset means nothing was found there, and the serving dataset is
    // asked instead.
    if (const std::uint32_t extra = m_defaultDataset->extraLevelsBelow(x, y, level, name))
        return extra;
    // Kept apart from name, which must reach the serving dataset unchanged.
    std::string destination;
    TerrainDataset* dataset = m_resolver->resolve(x, y, level, destination);
    return dataset ? dataset->extraLevelsBelow(x, y, level, name) : 0;
}

// The running count; pendingRequestCount brings it in line with the datasets.
int LinkedTerrainDataset::requestCount() const
{
    return m_requestCount;
}

// Null until initResolver has run, and replaced when it runs again, so callers should not keep the
// pointer across a new open.
GeoRefFactory* LinkedTerrainDataset::geoRefFactory() const
{
    return m_linkedGeoRefFactory.get();
}

Datum LinkedTerrainDataset::mainChannelHeader() const
{
    return m_defaultDataset ? m_defaultDataset->mainChannelHeader() : Datum();
}

CoordinateTransform* LinkedTerrainDataset::coordinateTransform() const
{
    return m_defaultDataset ? m_defaultDataset->coordinateTransform() : nullptr;
}

PixelGeoTransform* LinkedTerrainDataset::rasterGeoreference() const
{
    return m_defaultDataset ? m_defaultDataset->rasterGeoreference() : nullptr;
}

BBFactory* LinkedTerrainDataset::boundingBoxFactory() const
{
    return m_linkedBoundingBoxFactory.get();
}

// Levels that only a destination has are not included.
std::uint32_t LinkedTerrainDataset::levelCount(const std::string& name) const
{
    return m_defaultDataset ? m_defaultDataset->levelCount(name) : 0;
}

std::vector<std::string> LinkedTerrainDataset::channelNames() const
{
    return m_defaultDataset ? m_defaultDataset->channelNames() : std::vector<std::string>();
}

// Destinations opened afterwards take over this selection through the default dataset's
// channelNames.
bool LinkedTerrainDataset::selectChannels(const std::vector<std::string>& names)
{
    return m_defaultDataset && m_defaultDataset->selectChannels(names);
}
