// The LOD-mesh village streamed from our map server: the server serves the
// relief and, in the same collection, the village's "lod_meshes" channel,
// with the village's box file and vertex pool among the persistent files.
// The engine widget's network branch hands the collection's LOD-mesh dataset
// to a mesh stage of its own; at rest the picture is that of the same view
// with the local village. Without its pool or its box file the LOD-mesh
// dataset stays closed and the terrain opens all the same.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/dataset/LODMeshDatasetInterface.h"
#include "engine/dataset/VertexPool.h"
#include "engine/gl/RenderOptions.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/lod/LODMeshNode.h"
#include "engine/render/LODMeshRenderer.h"
#include "net/ConnectionData.h"
#include "net/NetworkCollectionManager.h"
#include "net/NetworkLODMeshDataset.h"
#include "net/NetworkTerrainDataset.h"
#include "net/VoskletClientProtocol.h"
#include "terrain-support/BoundingBoxFile.h"
#include "terrain/network/ConnectionQtAdaptor.h"
#include "tests/engine/FaceCulling.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "tools/mapserver/MapServer.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewDatasets.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace networklodmeshpicturetest {

namespace {

namespace fs = std::filesystem;

// Holds the camera where the test puts it (the start view until then).
class VillagePose : public widgetpicture::StillMode {
public:
    void updateCamera() override
    {
        StillMode::updateCamera();
        if (posed)
            controller()->getCamera()->setLookAt(eye, target, up);
    }
    bool posed = false;
    Vector3d eye, target, up;
};

std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pixels whose grey values differ by more than 24.
int differingPixels(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 24;
    return differing;
}

class NetworkLODMeshPicture : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    void SetUp() override
    {
        village = dataDir.filePath("village").toStdString();
        QProcess maker;
        maker.start(VELMAROK_MAKEMESH, { "lodmeshes", QString::fromStdString(village), "--houses", "60" });
        ASSERT_TRUE(maker.waitForFinished(120000) && maker.exitCode() == 0) << maker.readAllStandardError().data();
        ASSERT_FALSE(relief().empty());
        poolFiles = MapServer::vertexPoolFiles(village);
        ASSERT_FALSE(poolFiles.empty());
    }

    MapServer::Options serverOptions() const
    {
        MapServer::Options options;
        options.lodMeshDataset = village;
        return options;
    }

    std::shared_ptr<voskletNet::ClientConnectionData> connectionData(int port) const
    {
        auto data = std::make_shared<voskletNet::ClientConnectionData>();
        data->setServerName("127.0.0.1");
        data->setServerPort(port);
        data->setDiskCachePath(dataDir.filePath("netcache").toStdString());
        data->setPersistentsPath(persistents().string());
        data->datasetBoundingBoxName = (persistents() / "relief.bb").string();
        return data;
    }

    fs::path persistents() const { return fs::path(dataDir.filePath("persistent").toStdString()); }

    // Looks at the village's centre from the south, `distance` metres away
    // and as high above it; the village's boxes come from the stage.
    void pose(LODMeshRenderer& stage, double distance)
    {
        auto* frame = new LODMeshFrame(stage.dataset());
        float minXY[2] = {}, maxXY[2] = {}, minZ = 0, maxZ = 0;
        ASSERT_TRUE(getBox(stage.dataset()->boundingBoxes(), 0, 0, 0, minXY, minZ, maxXY, maxZ));
        const Vector3d c(frame->originX + 0.5 * (double(minXY[0]) + maxXY[0]),
            frame->originY + 0.5 * (double(minXY[1]) + maxXY[1]), minZ);
        frame->release();
        GeodCoordd centre, from;
        ASSERT_TRUE(utmToLatLon(c.x, c.y, 32, false, centre));
        ASSERT_TRUE(utmToLatLon(c.x, c.y - distance, 32, false, from));
        const Datum datum = widget->getDatum();
        mode->target = datum.toCartesian(centre, c.z);
        mode->eye = datum.toCartesian(from, c.z + distance);
        mode->up = datum.toCartesian(centre, c.z + 1.0) - mode->target;
        mode->posed = true;
    }

    void startScene()
    {
        ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
        addController(mode = new VillagePose);
        widget->engine().getRenderOptions().setFlag(RenderOptions::RENDER_LODMESHES, true);
    }

    std::string village;
    std::vector<fs::path> poolFiles;
    VillagePose* mode = nullptr;
};

} // namespace

TEST_F(NetworkLODMeshPicture, TheVillageStreamedFromTheMapServerLooksAsTheLocalOne)
{
    // The local village over the local relief, and the same view without
    // the village: the pixels the village takes.
    QImage bare, local;
    {
        ASSERT_NO_FATAL_FAILURE(startScene());
        ASSERT_NO_FATAL_FAILURE(showRelief());
        ASSERT_TRUE(widget->engine().addLODMeshRenderer(village, Vector3d(0, 0, 0)));
        LODMeshRenderer& stage = *widget->engine().getLODMeshStages().front();
        ASSERT_NO_FATAL_FAILURE(pose(stage, 250.0));
        controller->requestRedraw();
        ASSERT_TRUE(settle(local));
        testsupport::savePicture(local, "NetworkLODMesh_local");
        {
            // The houses are closed: drawn with both sides they look the same.
            facetest::BothSides both;
            QImage bothSides;
            controller->requestRedraw();
            ASSERT_TRUE(settle(bothSides));
            testsupport::savePicture(bothSides, "NetworkLODMesh_local_both_sides");
            EXPECT_LE(facetest::differingPixels(local, bothSides), 20) << "a house shows its inside";
        }
        widget->engine().getRenderOptions().setFlag(RenderOptions::RENDER_LODMESHES, false);
        ASSERT_TRUE(settle(bare));
        testsupport::savePicture(bare, "NetworkLODMesh_localWithoutVillage");
        dropWidget();
    }
    const int villagePixels = differingPixels(bare, local);
    ASSERT_GT(villagePixels, 320 * 240 / 100) << "the village is not in the view";

    // The same from the map server.
    MapServer server(relief(), serverOptions());
    ASSERT_TRUE(server.start());
    ini.set("NETWORK/ACTIVE", "1");
    ini.set("LODMESH_BBNAME", (persistents() / "village.bb").string());
    ASSERT_NO_FATAL_FAILURE(startScene());
    ConnectionQtAdaptor* adaptor = ConnectionQtAdaptor::instance(0);
    ASSERT_TRUE(widget->datasets().mainCollection().createConnection(connectionData(server.port()), adaptor));
    ASSERT_TRUE(widget->addTerrainDataset(relief(), false));
    controller->reset();
    widget->finishInitialisation();

    // The collection's LOD meshes went to a mesh stage; the box file and
    // the vertex pool came as persistent files.
    ASSERT_EQ(widget->engine().getLODMeshStages().size(), 1u);
    LODMeshRenderer& stage = *widget->engine().getLODMeshStages().front();
    auto* meshes = dynamic_cast<voskletNet::NetworkLODMeshDataset*>(stage.dataset());
    ASSERT_NE(meshes, nullptr);
    EXPECT_TRUE(meshes->isOpen());
    EXPECT_TRUE(stage.isLoaded());
    EXPECT_EQ(widget->datasets().mainCollection().lodMeshDataset(), nullptr); // the stage owns it
    ASSERT_NE(meshes->vertexPool(), nullptr);
    EXPECT_EQ(meshes->vertexPoolPrefix(), (persistents() / "village-").string());
    EXPECT_EQ(fileBytes(persistents() / "village.bb"), fileBytes(village + ".bb"));
    for (const fs::path& pool : poolFiles)
        EXPECT_EQ(fileBytes(persistents() / pool.filename()), fileBytes(pool)) << pool;

    ASSERT_NO_FATAL_FAILURE(pose(stage, 250.0));
    QImage streamed;
    int differing = 0;
    const bool matched = QTest::qWaitFor(
        [&] {
            controller->requestRedraw();
            if (!settle(streamed, false))
                return false;
            differing = differingPixels(streamed, local);
            return differing < villagePixels / 20;
        },
        60000);
    testsupport::savePicture(streamed, "NetworkLODMesh_streamed");
    EXPECT_TRUE(matched) << differing << " pixels differ from the local view; the village takes " << villagePixels;
    EXPECT_GT(differingPixels(streamed, bare), villagePixels * 9 / 10);
    int meshCells = 0;
    for (const MapServer::Event& event : server.events())
        meshCells += event.kind == MapServer::Event::Request && event.type == "cell_request"
            && event.identifier.find("lod_meshes") != std::string::npos;
    EXPECT_GT(meshCells, 0);
    dropWidget();
}

TEST_F(NetworkLODMeshPicture, WithoutItsPoolOrBoxFileTheMeshesStayClosedAndTheTerrainOpens)
{
    MapServer server(relief(), serverOptions());
    ASSERT_TRUE(server.start());
    // The box file alone, in a folder without the pool.
    const fs::path alone = fs::path(dataDir.filePath("alone").toStdString());
    fs::create_directories(alone);
    fs::copy_file(village + ".bb", alone / "village.bb");

    struct Case {
        const char* what;
        std::string boxFile;
        bool opens;
    };
    const Case cases[] = {
        { "the server's copies", (persistents() / "village.bb").string(), true },
        { "no pool beside the box file", (alone / "village.bb").string(), false },
        { "no box file named", std::string(), false },
        { "a box file that is not there", (alone / "nothing.bb").string(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ini.set("LODMESH_BBNAME", c.boxFile);
        voskletNet::NetworkCollectionManager manager;
        manager.init(10.0f, 10.0f, 30.0f);
        ASSERT_TRUE(manager.createConnection(connectionData(server.port()), ConnectionQtAdaptor::instance(0)));
        manager.registerNoteHandler();
        ASSERT_TRUE(manager.open());
        ASSERT_NE(manager.terrainDataset(), nullptr);
        EXPECT_TRUE(manager.terrainDataset()->isOpen());
        voskletNet::NetworkLODMeshDataset* meshes = manager.lodMeshDataset();
        EXPECT_EQ(meshes && meshes->isOpen(), c.opens);
        if (c.opens) {
            ASSERT_NE(meshes->vertexPool(), nullptr);
            std::size_t present = 0;
            for (std::size_t i = 0; i < meshes->vertexPool()->cellCount(); ++i)
                present += meshes->vertexPool()->cellAt(i).present;
            EXPECT_EQ(present, poolFiles.size());
            float minXY[2] = {}, maxXY[2] = {}, minZ = 0, maxZ = 0;
            EXPECT_TRUE(getBox(meshes->boundingBoxes(), 0, 0, 0, minXY, minZ, maxXY, maxZ));
        }
    }
}

} // namespace networklodmeshpicturetest
