#include "terrain/widget/NetworkDatasetLoader.h"

#include "engine/dataset/LODMeshDatasetInterface.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "foundation/Log.h"

std::unique_ptr<TerrainDatasetInterface> NetworkDatasetLoader::open(NetworkDatasetSource& source, int* attempts)
{
    for (int attempt = 1;; ++attempt) {
        if (attempts)
            *attempts = attempt;
        try {
            return source.openTerrainDataset();
        } catch (const voskletNet::ConnectionError& error) {
            source.closeDatasets();
            if (error.detail() && attempt < kMaxAttempts) {
                logging::warning(10) << "Connection lost while loading the terrain dataset (" << error.what()
                                     << "), trying again";
                continue;
            }
            throw voskletNet::ConnectionError(
                "Unstable Connection, unable to load the terrain dataset", kUnstableConnection, 0);
        } catch (...) {
            source.closeDatasets();
            throw;
        }
    }
}

std::unique_ptr<LODMeshDatasetInterface> NetworkDatasetSource::takeLODMeshDataset()
{
    return nullptr;
}
