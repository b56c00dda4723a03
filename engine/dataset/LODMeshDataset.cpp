/*
 * Opens a LOD-mesh dataset and settles, while its header is being read, whether a vertex pool is
 * used and from where. open() stores the path, then runs the base opening, during which onHeader()
 * records the header's pool mode and level count and loads the pool; the box file follows last.
 * createInstantiatorForHeader() hands the pool and its base level on to the decoder. Failures
 * inside the header hook travel as exceptions, since the hook returns nothing, and open() closes
 * the dataset before passing them on.
 */
#include "engine/dataset/LODMeshDataset.h"

#include "config/ConfigKeys.h"
#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/dataset/LODMeshInstantiator.h"
#include "engine/dataset/QuadtreeDomain.h"
#include "engine/dataset/VertexPool.h"
#include "engine/geo/Datum.h"
#include "foundation/Log.h"
#include "foundation/StringConversion.h"
#include "terrain-support/BoundingBoxFile.h"

#include <cstdlib>
#include <stdexcept>

namespace {

const ini_parameters::IniParameter<bool> forceVertexPool("FORCE_VERTEX_POOL", true);
const ini_parameters::IniParameter<bool> flipTexCoordV("FLIP_LODMESH_TEXCOORD_V", true);
const ini_parameters::IniParameter<int> vertexPoolBaseLevelKey("VERTEX_POOL_BASELEVEL", 4);
const ini_parameters::IniParameter<std::string> terrainDirKey("TERRAIN_DIR", "terrain");

// A plain INI value, "" when the key is absent.
bool plainKey(const std::string& key, std::string& value)
{
    const INIFile& ini = INIFile::instance();
    if (!ini.hasKey(key))
        return false;
    value = ini.getString(key);
    return true;
}

// A decimal integer; false for any other text.
bool decimal(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol stops at the first character it cannot use, so "12x" leaves end on the x and is
    // refused. A number too large for long comes back as the nearest limit and is left to the
    // range check in configureVertexPool().
    value = std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0';
}

} // namespace

LODMeshDatasetInterface::~LODMeshDatasetInterface() = default;

// The tree exists from construction on, so boundingBoxes() has something to refer to even before
// open().
LODMeshDataset::LODMeshDataset()
    : m_boxes(std::make_unique<LODMeshBoxTree>())
{
}

LODMeshDataset::~LODMeshDataset()
{
    close();
}

bool LODMeshDataset::open(const std::string& path)
{
    // Has to precede the base opening: onHeader() runs inside it and builds the pool prefix and
    // the INI key names from the path.
    setDatasetPath(path);
    try {
        if (!GeoReferencedDataset::open(path)) {
            close();
            return false;
        }
    } catch (...) {
        close();
        throw;
    }
    if (!hasChannel(kChannel)) {
        logging::error() << "No " << kChannel << " channel in " << path << ".wb";
        close();
        return false;
    }
    if (!openBoundingBoxes(path + ".bb")) {
        close();
        return false;
    }
    return true;
}

// "/data/village" gives the name VILLAGE, and with it keys such as VILLAGE_VP_DIR. Either kind of
// slash ends the folder part.
void LODMeshDataset::setDatasetPath(const std::string& path)
{
    m_datasetPath = path;
    const std::size_t slash = path.find_last_of("/\\");
    m_datasetName = slash == std::string::npos ? path : path.substr(slash + 1);
    toUpperString(m_datasetName);
}

// Instantiators hold the raw pool pointer, so the pool is destroyed only after the base has
// closed.
void LODMeshDataset::close()
{
    GeoReferencedDataset::close();
    m_pool.reset();
    m_boxes->clear();
}

void LODMeshDataset::onHeader(TerrainQuadtreeHeader& header)
{
    if (header.channelName() != kChannel)
        return;
    // Mode and level count are stored first because configureVertexPool() reads both.
    m_vertexPoolMode = std::int32_t(header.vertexPoolLevelGiven());
    m_headerLevels = QuadtreeDomain(header, 0).levels;
    if (!configureVertexPool(header.vertexPoolBaseLevel()))
        throw std::runtime_error("loading vertex pool failed in dataset '" + m_datasetName + "'");
}

bool LODMeshDataset::using_vertex_pool() const
{
    switch (m_vertexPoolMode) {
    case 0:
        return forceVertexPool.get();
    case 1:
        return false;
    case 2:
        return true;
    default:
        throw std::runtime_error("call to LODMeshDataset::using_vertex_pool() before state is known");
    }
}

bool LODMeshDataset::readHeaderSettings(const TerrainQuadtreeHeader& header) const
{
    switch (header.textureFlipV()) {
    case 0:
        return flipTexCoordV.get();
    case 1:
        return false;
    case 2:
        return true;
    default:
        throw std::runtime_error("invalid value in header (lod_mesh_settings.texture_flip_v)");
    }
}

bool LODMeshDataset::configureVertexPool(std::uint32_t headerBaseLevel)
{
    std::string folder;
    const INIFile& ini = INIFile::instance();
    const std::string root = ini.getStringOr(keys::baseDir) + "/" + terrainDirKey.get() + "/";
    if (plainKey("VERTEX_POOL_DIR", folder))
        m_poolPrefix = root + folder + "/";
    else if (plainKey(m_datasetName + "_VP_DIR", folder))
        m_poolPrefix = root + folder + "/";
    else
        m_poolPrefix = m_datasetPath + "-";

    // Signed and 64 bits wide, so that a negative INI value and the full range of the header's
    // value both survive until the check below.
    std::int64_t level = headerBaseLevel;
    if (m_vertexPoolMode == 0) {
        std::string text;
        long parsed = 0;
        if (plainKey(m_datasetName + "_VP_BASELEVEL", text)) {
            // Text that is no number fails the opening even when FORCE_VERTEX_POOL is off, because
            // it is parsed before the use of a pool is decided.
            if (!decimal(text, parsed)) {
                logging::error() << m_datasetName << "_VP_BASELEVEL is not a decimal integer: \"" << text << "\"";
                return false;
            }
            level = parsed;
        } else {
            level = vertexPoolBaseLevelKey.get();
        }
    }
    // With 4 levels the base level may be 0 to 3, so the built-in default of 4 is refused. A level
    // count of 0 skips that bound and leaves only kMaxBaseLevel. Without a pool the level is not
    // checked.
    if (using_vertex_pool() && (level < 0 || (m_headerLevels > 0 && level >= std::int64_t(m_headerLevels))
                                   || level > std::int64_t(VertexPool::kMaxBaseLevel))) {
        logging::error() << "Vertex pool base level " << level << " of dataset '" << m_datasetName
                         << "' is outside its " << m_headerLevels << " levels";
        return false;
    }
    // A negative level gets this far only when no pool is used.
    m_vertexPoolBaseLevel = std::uint32_t(level < 0 ? 0 : level);
    // The caller (the header hook, inside the base opening) throws and the
    // opening closes the dataset: closing here would pull the channels away
    // from under the header loop.
    return openVertexPool(m_poolPrefix, m_vertexPoolBaseLevel);
}

bool LODMeshDataset::openVertexPool(const std::string& prefix, std::uint32_t baseLevel)
{
    if (!using_vertex_pool())
        return true;
    if (!m_pool)
        m_pool = std::make_unique<VertexPool>();
    if (!m_pool->read(prefix, baseLevel)) {
        logging::error() << "Error opening vertex pool " << prefix << "*.vp";
        // Dropped so that vertexPool() answers null after a failed read instead of giving out a
        // pool that did not load.
        m_pool.reset();
        return false;
    }
    return true;
}

bool LODMeshDataset::openBoundingBoxes(const std::string& file)
{
    if (!openBoundingBoxFile(*m_boxes, file)) {
        logging::error() << "Error opening LOD mesh bounding box file " << file;
        return false;
    }
    return true;
}

// Relies on onHeader() having handled this header already, since that is what sets the pool and
// base level passed here. The pool pointer is null when none was loaded.
std::unique_ptr<StreamInstantiator> LODMeshDataset::createInstantiatorForHeader(const TerrainQuadtreeHeader& header)
{
    if (header.channelName() != kChannel)
        return nullptr;
    return std::make_unique<LODMeshInstantiator>(readHeaderSettings(header), m_pool.get(), m_vertexPoolBaseLevel);
}

std::unique_ptr<StreamInstantiator> LODMeshDataset::createInstantiator(const std::string&)
{
    throw std::runtime_error("LODMeshDataset::get_instantiator(const string &): this code should never be reached");
}

std::string LODMeshDataset::mainChannelName() const
{
    return kChannel;
}

void LODMeshDataset::registerInstantiatorFactories()
{
    // The channel's instantiator comes from its header (createInstantiatorForHeader).
    registerInstantiatorFactory(kChannel, nullptr);
}

Datum LODMeshDataset::mainChannelHeader() const
{
    return Datum::defaultDatum();
}

const LODMeshBoxTree& LODMeshDataset::boundingBoxes() const
{
    return *m_boxes;
}
