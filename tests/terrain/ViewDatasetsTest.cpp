// The engine widget's datasets part on its own: a local dataset or the map
// server's through a network source, with the overview collection's wide
// terrain; a dataset that does not open, a scene without a connection and a
// failing source leave nothing opened, an unstable connection becomes the
// user's error.
#include "tests/engine/ChannelDatasetSupport.h" // before any GL header

#include "terrain/widget/ViewDatasets.h"

#include "engine/dataset/TerrainDataset.h"
#include "engine/heights/TerrainException.h"
#include "engine/render/LODMeshRenderer.h"
#include "engine/render/Terrain.h"
#include "net/ConnectionError.h"
#include "terrain/widget/NetworkDatasetLoader.h"
#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace viewdatasetstest {

namespace {

// A source of the dataset at the path (an overview of the same one when
// asked for), or one whose opening runs `fail`.
class FakeSource : public NetworkDatasetSource {
public:
    std::string path;
    bool withOverview = false;
    std::function<void()> fail;
    int closed = 0;

    std::unique_ptr<TerrainDatasetInterface> openTerrainDataset() override
    {
        if (fail)
            fail();
        return openPath();
    }
    void closeDatasets() override { ++closed; }
    std::unique_ptr<TerrainDatasetInterface> takeOverviewTerrainDataset() override
    {
        return withOverview ? openPath() : nullptr;
    }

private:
    std::unique_ptr<TerrainDatasetInterface> openPath()
    {
        auto dataset = std::make_unique<TerrainDataset>();
        EXPECT_TRUE(dataset->open(path));
        return dataset;
    }
};

class ViewDatasetsPart : public ::testing::Test {
protected:
    std::string dataset() { return channeldataset::writeTerrain(dir, "flat", { { "geometry" }, { "texturemap" } }); }

    TempDir dir;
    // Declared before the datasets, which keep a pointer to it until they go.
    FakeSource source;
    ViewDatasets datasets;
};

TEST_F(ViewDatasetsPart, ALocalDatasetOpensAndOneThatDoesNotLeavesNothing)
{
    ViewDatasets::Opened opened;
    ASSERT_TRUE(datasets.open(dataset(), false, false, opened));
    ASSERT_NE(opened.terrain, nullptr);
    EXPECT_NE(opened.terrain->dataset(), nullptr);
    EXPECT_EQ(opened.overview, nullptr);
    EXPECT_EQ(opened.meshes, nullptr);

    ViewDatasets::Opened missing;
    EXPECT_FALSE(datasets.open(dir.path() + "/none", false, false, missing));
    EXPECT_EQ(missing.terrain, nullptr);
}

TEST_F(ViewDatasetsPart, TheMapServersDatasetComesThroughTheSourceWithItsOverview)
{
    source.path = dataset();
    datasets.setNetworkSource(&source);
    for (bool overview : { false, true }) {
        SCOPED_TRACE(overview);
        source.withOverview = overview;
        ViewDatasets::Opened opened;
        ASSERT_TRUE(datasets.open("server", false, true, opened));
        EXPECT_NE(opened.terrain, nullptr);
        EXPECT_EQ(opened.overview != nullptr, overview);
        EXPECT_EQ(opened.meshes, nullptr);
    }
}

TEST_F(ViewDatasetsPart, WithoutAConnectionOrWithAFailingSourceNothingOpens)
{
    {
        testsupport::CapturedLog log(1);
        ViewDatasets::Opened opened;
        EXPECT_FALSE(datasets.open("server", false, true, opened));
        EXPECT_EQ(opened.terrain, nullptr);
        EXPECT_NE(log.take().find("no map server connection"), std::string::npos);
    }
    source.path = dataset();
    source.fail = [] { throw std::runtime_error("the collection is broken"); };
    datasets.setNetworkSource(&source);
    testsupport::CapturedLog log(1);
    ViewDatasets::Opened opened;
    EXPECT_FALSE(datasets.open("server", false, true, opened));
    EXPECT_EQ(opened.terrain, nullptr);
    EXPECT_GE(source.closed, 1) << "what the attempt left open is dropped";
    EXPECT_NE(log.take().find("the collection is broken"), std::string::npos);
}

TEST_F(ViewDatasetsPart, AConnectionThatFailsBecomesTheUsersErrorAndItsDetailOnlyTheLogs)
{
    source.path = dataset();
    source.fail = [] {
        throw voskletNet::ConnectionError("peer said \x01nonsense", voskletNet::ConnectionError::ServerNotReachable);
    };
    datasets.setNetworkSource(&source);
    testsupport::CapturedLog log(1);
    ViewDatasets::Opened opened;
    try {
        datasets.open("server", false, true, opened);
        ADD_FAILURE() << "no TerrainException";
    } catch (const TerrainException& error) {
        EXPECT_EQ(std::string(error.what()).find("nonsense"), std::string::npos) << error.what();
    }
    EXPECT_EQ(opened.terrain, nullptr);
    const std::string text = log.take();
    EXPECT_NE(text.find("could not be loaded from the map server"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x01'), std::string::npos) << "the peer's text is escaped";
}

} // namespace

} // namespace viewdatasetstest
