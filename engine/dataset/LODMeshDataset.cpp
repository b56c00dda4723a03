#include "engine/dataset/LODMeshDataset.h"

#include "terrain-support/BoundingBoxFile.h"

namespace {

// The channel is known to the dataset; its cells get no cache until the
// mesh instantiator exists (the cache step skips a channel without one).
class LODMeshCellFactory : public StreamInstantiatorFactory {
public:
    std::unique_ptr<StreamInstantiator> create() override { return nullptr; }
};

} // namespace

LODMeshDatasetInterface::~LODMeshDatasetInterface() = default;

LODMeshDataset::LODMeshDataset()
    : m_boxes(std::make_unique<LODMeshBoxTree>())
{
}

LODMeshDataset::~LODMeshDataset()
{
    close();
}

void LODMeshDataset::registerInstantiatorFactories()
{
    registerInstantiatorFactory(kMainChannel, std::make_shared<LODMeshCellFactory>());
}

bool LODMeshDataset::readBoundingBoxFile(const std::string& path)
{
    m_boxes->clear();
    if (path.empty() || openBoundingBoxFile(*m_boxes, path))
        return !path.empty();
    m_boxes->clear();
    return false;
}

const LODMeshBoxTree& LODMeshDataset::lodMeshBoundingBoxes() const
{
    return *m_boxes;
}
