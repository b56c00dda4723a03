#include "terrain/widget/ViewDatasets.h"

#include "engine/dataset/LinkFile.h"
#include "engine/dataset/LinkedTerrainDataset.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/heights/TerrainException.h"
#include "engine/render/LODMeshRenderer.h"
#include "engine/render/Terrain.h"
#include "foundation/FileUpdateJob.h"
#include "foundation/Log.h"
#include "foundation/PrintableBytes.h"
#include "net/NetworkLODMeshDataset.h"
#include "net/NetworkTerrainDataset.h"
#include "net/VoskletClientProtocol.h"
#include "terrain/base/ConnectionErrorText.h"
#include "terrain/widget/NetworkDatasetLoader.h"

#include <stdexcept>

namespace {

// The part behind the last "/" or "\", the whole path without either.
std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The widget's network source: the main collection (with the note and
// shape handlers, connected again when its connection is down), then the
// overview collection when it has a connection, dispatching started on both.
class CollectionDatasetSource : public NetworkDatasetSource {
public:
    CollectionDatasetSource(voskletNet::NetworkCollectionManager& main, voskletNet::NetworkCollectionManager& overview)
        : m_main(main)
        , m_overview(overview)
    {
    }

    std::unique_ptr<TerrainDatasetInterface> openTerrainDataset() override
    {
        if (!m_handlersRegistered && m_main.protocol()) {
            m_main.registerNoteHandler();
            m_handlersRegistered = true;
        }
        if (m_main.protocol() && !m_main.protocol()->isConnected())
            m_main.protocol()->connectWithRetry();
        m_main.open();
        if (m_overview.hasConnection())
            m_overview.open();
        if (m_overview.protocol())
            m_overview.protocol()->startDispatching();
        m_main.protocol()->startDispatching();
        return m_main.takeTerrainDataset();
    }

    void closeDatasets() override
    {
        m_main.closeDatasets(3);
        m_overview.closeDatasets(3);
    }

    std::unique_ptr<TerrainDatasetInterface> takeOverviewTerrainDataset() override
    {
        if (!m_overview.hasConnection())
            return nullptr;
        return m_overview.takeTerrainDataset();
    }

    std::unique_ptr<LODMeshDatasetInterface> takeLODMeshDataset() override
    {
        // One that failed to open stays with the manager (and goes with
        // its next open or close).
        voskletNet::NetworkLODMeshDataset* meshes = m_main.lodMeshDataset();
        if (!meshes || !meshes->isOpen())
            return nullptr;
        return m_main.takeLODMeshDataset();
    }

private:
    voskletNet::NetworkCollectionManager& m_main;
    voskletNet::NetworkCollectionManager& m_overview;
    bool m_handlersRegistered = false;
};

} // namespace

ViewDatasets::Opened::Opened() = default;
ViewDatasets::Opened::~Opened() = default;
ViewDatasets::Opened::Opened(Opened&&) noexcept = default;

ViewDatasets::ViewDatasets() = default;

ViewDatasets::~ViewDatasets() = default;

void ViewDatasets::setTimeouts(float defaultTimeout, float listTimeout, float fileTimeout)
{
    m_mainCollection.init(defaultTimeout, listTimeout, fileTimeout);
    m_overviewCollection.init(defaultTimeout, listTimeout, fileTimeout);
}

bool ViewDatasets::open(const std::string& path, bool enciphered, bool network, Opened& opened)
{
    auto terrain = std::make_unique<Terrain>();
    std::unique_ptr<Terrain> overview;
    std::unique_ptr<LODMeshRenderer> meshStage;
    const std::string fileName = fileNameOf(path);

    if (!network) {
        if (!terrain->load(path, enciphered))
            return false;
        // The link files registered for the dataset, unless the stage opened
        // it with them already.
        if (!dynamic_cast<LinkedTerrainDataset*>(terrain->dataset()))
            for (const vosklet::LinkFile* link : linkFilesOf(fileName))
                if (!terrain->wrapDataset(link->path(), link->enciphered(), ""))
                    logging::error() << "Error opening link file " << link->path();
    } else {
        if (!m_networkSource && !m_mainCollection.hasConnection()) {
            logging::error() << "error opening terrain dataset: no map server connection";
            return false;
        }
        if (!m_networkSource && !m_collectionSource)
            m_collectionSource = std::make_unique<CollectionDatasetSource>(m_mainCollection, m_overviewCollection);
        NetworkDatasetSource& source = m_networkSource ? *m_networkSource : *m_collectionSource;
        try {
            std::unique_ptr<TerrainDatasetInterface> dataset = NetworkDatasetLoader::open(source);
            // The map server's pictures for the interface have come with
            // the collection: from here the buttons and labels keep the
            // pictures they show, their update jobs are dropped and new
            // ones refused (posted: this may run on the loader thread).
            FileUpdateJobRegistry::instance()->postMaskJobTypes(FileUpdateJobRegistry::interfaceImageJobType());
            if (!terrain->setDataset(dataset.release()))
                throw std::runtime_error("error adding terrain dataset");
            if (std::unique_ptr<TerrainDatasetInterface> wide = source.takeOverviewTerrainDataset()) {
                overview = std::make_unique<Terrain>();
                if (!overview->setDataset(wide.release())) {
                    logging::error() << "the overview terrain dataset cannot be shown; the scene goes on without it";
                    overview.reset();
                }
            }
            // The collection's LOD meshes get a mesh stage of their own, as
            // a local LOD-mesh dataset does.
            if (std::unique_ptr<LODMeshDatasetInterface> meshes = source.takeLODMeshDataset()) {
                meshStage = std::make_unique<LODMeshRenderer>();
                meshStage->setDataset(meshes.release());
            }
        } catch (const voskletNet::ConnectionError& error) {
            // The user reads the failure's own sentence; the client's detail
            // (which may quote the peer) goes to the log, escaped.
            logging::error() << "the terrain dataset could not be loaded from the map server (" << error.code()
                             << "): " << logging::printable(error.what());
            throw TerrainException(connectionErrorText(error.code(), false).toStdString(), false);
        } catch (const std::exception& error) {
            logging::error() << error.what();
            return false;
        }
    }
    opened.terrain = std::move(terrain);
    opened.overview = std::move(overview);
    opened.meshes = std::move(meshStage);
    return true;
}
