#pragma once
// Where the view's terrains come from: a local dataset wrapped with the link
// files registered for its file name, or, in a network scene, the map
// server's terrain dataset (with the overview collection's wide terrain and
// the collection's LOD meshes) through a network source. It holds the two
// collection managers of the map server's connection. The engine widget
// owns one and adds what it opens to its engine.
//
//   ViewDatasets datasets;
//   datasets.setTimeouts(30, 30, 300);
//   ViewDatasets::Opened opened;
//   if (datasets.open(path, false, networkActive, opened))
//       engine.addTerrain(opened.terrain.release());
//
// open runs on the shell's loader thread at start-up and on the GUI thread
// later; it touches no GL.

#include "net/NetworkCollectionManager.h"

#include <memory>
#include <string>

class LODMeshRenderer;
class NetworkDatasetSource;
class Terrain;

class ViewDatasets {
public:
    ViewDatasets();
    ~ViewDatasets();
    ViewDatasets(const ViewDatasets&) = delete;
    ViewDatasets& operator=(const ViewDatasets&) = delete;

    // The map server's two collections: the main connection is created on
    // the main one before the dataset is loaded; the overview's is only set.
    voskletNet::NetworkCollectionManager& mainCollection() { return m_mainCollection; }
    voskletNet::NetworkCollectionManager& overviewCollection() { return m_overviewCollection; }
    const voskletNet::NetworkCollectionManager& mainCollection() const { return m_mainCollection; }
    const voskletNet::NetworkCollectionManager& overviewCollection() const { return m_overviewCollection; }
    // The three network time-outs of both collections, in seconds.
    void setTimeouts(float defaultTimeout, float listTimeout, float fileTimeout);
    // The map server's side of dataset loading (not owned) in place of the
    // own one over the two collections (null restores that).
    void setNetworkSource(NetworkDatasetSource* source) { m_networkSource = source; }

    struct Opened {
        Opened();
        ~Opened();
        Opened(Opened&&) noexcept;
        std::unique_ptr<Terrain> terrain;
        // A network scene's wide, coarse terrain around the main one.
        std::unique_ptr<Terrain> overview;
        // The collection's LOD meshes in a mesh stage of their own.
        std::unique_ptr<LODMeshRenderer> meshes;
    };
    // Opens the dataset at the path: the local one, or with network the
    // map server's. False (and an error line) when it does not open;
    // throws TerrainException with the connection's own sentence when the
    // connection proves unstable.
    bool open(const std::string& path, bool enciphered, bool network, Opened& opened);

private:
    NetworkDatasetSource* m_networkSource = nullptr;
    voskletNet::NetworkCollectionManager m_mainCollection;
    voskletNet::NetworkCollectionManager m_overviewCollection;
    // The own network source over the two managers, made on first use.
    std::unique_ptr<NetworkDatasetSource> m_collectionSource;
};
