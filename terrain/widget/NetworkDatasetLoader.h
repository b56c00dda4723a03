#pragma once
// The network branch of dataset loading, as far as the engine widget needs
// it before the network client exists: a source that opens the terrain
// dataset of the map server's collection, the connection error it raises,
// and the retry rule.
//
// A connection error whose detail is set means the failing step
// differs from the previous failure's, so the whole opening runs again;
// the same step failing twice ends with "Unstable Connection, unable to
// load the terrain dataset" (code 13). A server that keeps failing at new
// steps is given at most kMaxAttempts attempts, after which the same
// code-13 error ends the loading instead of retrying for ever. A server
// that answered wrongly (see answerFault) was reached all the same: its
// error passes on as it is, at once.
//
// Whatever thread the loading runs on (the shell's loader thread at
// start-up); the source is used from that thread only.

#include "net/ConnectionError.h"

#include <memory>
#include <string>

class LODMeshDatasetInterface;
class TerrainDatasetInterface;

class NetworkDatasetSource {
public:
    virtual ~NetworkDatasetSource() = default;
    // Connects when needed and opens the collection; the returned dataset
    // belongs to the caller. Throws voskletNet::ConnectionError or another
    // std::exception.
    virtual std::unique_ptr<TerrainDatasetInterface> openTerrainDataset() = 0;
    // Drops what a failed attempt left open.
    virtual void closeDatasets() = 0;
    // The collection's LOD-mesh dataset once openTerrainDataset succeeded,
    // when it has one that opened; it belongs to the caller.
    // (None unless a source has one.)
    virtual std::unique_ptr<LODMeshDatasetInterface> takeLODMeshDataset();
    // The overview collection's terrain dataset once openTerrainDataset
    // succeeded, when the scene has an overview; it belongs to the caller.
    virtual std::unique_ptr<TerrainDatasetInterface> takeOverviewTerrainDataset();
};

class NetworkDatasetLoader {
public:
    static constexpr int kMaxAttempts = 5;
    static constexpr int kUnstableConnection = 13;

    // The opened dataset. Throws voskletNet::ConnectionError with code 13
    // when the connection proves unstable, and passes other errors on
    // (after closing what the attempt left open).
    static std::unique_ptr<TerrainDatasetInterface> open(NetworkDatasetSource& source, int* attempts = nullptr);
    // The codes of an answer that came but was wrong: not the protocol,
    // refused, missing, unexpected or damaged.
    static bool answerFault(int code);
};
