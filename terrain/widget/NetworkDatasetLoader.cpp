/*
 * Opens a terrain dataset from a source and asks again when the connection was lost, up to
 * kMaxAttempts tries. A failed try closes the source's datasets first, so that the next one does
 * not build on what it left.
 */
#include "terrain/widget/NetworkDatasetLoader.h"

#include "engine/dataset/LODMeshDatasetInterface.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "foundation/Log.h"

// A code not listed here counts as a lost connection.
bool NetworkDatasetLoader::answerFault(int code)
{
    using voskletNet::ConnectionError;
    switch (code) {
    case ConnectionError::Incompatible:
    case ConnectionError::NotHttp:
    case ConnectionError::InvalidRequest:
    case ConnectionError::ResourceNotAvailable:
    case ConnectionError::UnexpectedHttpResponse:
    case ConnectionError::MalformedData:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<TerrainDatasetInterface> NetworkDatasetLoader::open(NetworkDatasetSource& source, int* attempts)
{
    // Left only by return or throw. The counter is written before each try, so the caller has it
    // even after an exception.
    for (int attempt = 1;; ++attempt) {
        if (attempts)
            *attempts = attempt;
        try {
            return source.openTerrainDataset();
        } catch (const voskletNet::ConnectionError& error) {
            source.closeDatasets();
            // A server that answered, but wrongly (not the protocol, a bad
            // or damaged answer), was reached: no lost connection, and no
            // reason to ask again.
            if (answerFault(error.code()))
                throw;
            // With a limit of 3, failures 1 and 2 with a non-zero detail would loop and the third
            // would throw; a zero detail throws at once.
            if (error.detail() && attempt < kMaxAttempts) {
                logging::warning(logging::Normal)
                    << "Connection lost while loading the terrain dataset (" << error.what() << "), trying again";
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

// Returns null, so a caller has to check before using the result.
std::unique_ptr<LODMeshDatasetInterface> NetworkDatasetSource::takeLODMeshDataset()
{
    return nullptr;
}

std::unique_ptr<TerrainDatasetInterface> NetworkDatasetSource::takeOverviewTerrainDataset()
{
    return nullptr;
}
