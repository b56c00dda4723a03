// The engine widget shows terrain streamed from our map server: the relief
// made by the dataset maker is served on a free port, the widget's main
// collection connects to it through the connection listener adaptor and
// loads the dataset through its network branch; once refined, the picture
// is that of the same view of the local dataset. The server stopped, the
// frames go on without it; started again on its port, refinement goes on;
// stopped once more, the view stays.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/Terrain.h"
#include "engine/render/TerrainRenderingEffect.h"
#include "net/ConnectionData.h"
#include "net/NetworkCollectionManager.h"
#include "net/NetworkTerrainDataset.h"
#include "net/VoskletClientProtocol.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/network/ConnectionQtAdaptor.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "tools/mapserver/MapServer.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewDatasets.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace networkterrainpicturetest {

namespace {

using widgetpicture::FrameGrabber;
using widgetpicture::StillMode;

// Frames on the controller's timer until the terrain is complete and the
// camera rests; the last one read back.
testing::AssertionResult restedPicture(
    TerrainEngineWidget& widget, QtCamController& controller, QImage& picture, const char* name)
{
    FrameGrabber grabber(widget);
    widget.renderingEffects().back()->traceHook = [&grabber](const char* step) { grabber.onStep(step); };
    QSignalSpy ticks(&controller, &QtCamController::controllerEventTriggered);
    const bool rested = QTest::qWaitFor(
        [&] { return !controller.redrawTimer().isActive() && grabber.frames > 0 && grabber.frames >= ticks.count(); },
        120000);
    widget.renderingEffects().back()->traceHook = nullptr;
    picture = grabber.last;
    if (!picture.isNull())
        testsupport::savePicture(picture, name);
    if (rested && !picture.isNull())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << ticks.count() << " ticks, " << grabber.frames << " frames";
}

// Share of pixels whose grey values differ by more than 24.
double differingShare(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 24;
    return double(differing) / (a.width() * a.height());
}

} // namespace

TEST(NetworkTerrainPicture, TheReliefStreamedFromTheMapServerLooksAsTheLocalOne)
{
    widgetpicture::ReliefScene scene(32);
    ASSERT_TRUE(scene.made);
    widgetpicture::setSouthView(scene.ini);

    // The local dataset first.
    QImage local;
    {
        ASSERT_NO_FATAL_FAILURE(scene.start(scene.GLStarted));
        auto* mode = new StillMode;
        scene.controller->addMode(mode);
        scene.controller->reset();
        scene.widget->setSceneReady(true);
        ASSERT_TRUE(restedPicture(*scene.widget, *scene.controller, local, "NetworkTerrain_local"));
        scene.controller.reset();
        scene.widget.reset();
    }

    // The same dataset from the map server.
    MapServer server(scene.dataset);
    ASSERT_TRUE(server.start());
    scene.ini.set("NETWORK/ACTIVE", "1");
    ASSERT_TRUE(scene.show());
    TerrainEngineWidget& widget = *scene.widget;
    ASSERT_TRUE(widget.checkOpenGL());
    QtCamController& controller = scene.attachController();

    auto data = std::make_shared<voskletNet::ClientConnectionData>();
    data->setServerName("127.0.0.1");
    data->setServerPort(server.port());
    data->setDiskCachePath(scene.dir.filePath("netcache").toStdString());
    data->setPersistentsPath(scene.dir.filePath("persistent").toStdString());
    data->datasetBoundingBoxName = scene.dir.filePath("persistent/relief.bb").toStdString();
    ConnectionQtAdaptor* adaptor = ConnectionQtAdaptor::instance(0);
    ASSERT_TRUE(widget.datasets().mainCollection().createConnection(data, adaptor));
    ASSERT_TRUE(widget.addTerrainDataset(scene.dataset, false));
    ASSERT_EQ(widget.engine().getTerrains().size(), 1u);
    auto* dataset = dynamic_cast<voskletNet::NetworkTerrainDataset*>(widget.engine().getTerrains().front()->dataset());
    ASSERT_NE(dataset, nullptr);
    EXPECT_TRUE(dataset->isOpen());
    EXPECT_NE(dataset->boundingBoxFactory(), nullptr);
    EXPECT_TRUE(widget.datasets().mainCollection().protocol()->dispatchingStarted());
    EXPECT_NE(adaptor->diskCache(), nullptr);

    // The server goes away before the first frame: the frames ask for
    // cells in vain. Started again on its port, the refinement goes on.
    const int port = server.port();
    server.stop();
    auto* mode = new StillMode;
    controller.addMode(mode);
    controller.reset();
    widget.setSceneReady(true);
    controller.requestRedraw();
    QTest::qWait(2000);
    ASSERT_TRUE(server.start(port));
    QImage streamed;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            controller.requestRedraw();
            return restedPicture(widget, controller, streamed, "NetworkTerrain_streamed")
                && differingShare(streamed, local) < 0.02;
        },
        60000));
    ASSERT_EQ(streamed.size(), local.size());
    EXPECT_GT(widgetpicture::terrainShare(streamed), 0.9);
    EXPECT_LT(widgetpicture::meanDifference(streamed, local), 3.0);
    int cells = 0;
    for (const MapServer::Event& event : server.events())
        cells += event.kind == MapServer::Event::Request && event.type == "cell_request";
    EXPECT_GT(cells, 0);

    // Stopped again, the server takes nothing from the view.
    server.stop();
    FrameGrabber grabber(widget);
    widget.renderingEffects().back()->traceHook = [&grabber](const char* step) { grabber.onStep(step); };
    widget.updateGL();
    widget.renderingEffects().back()->traceHook = nullptr;
    ASSERT_FALSE(grabber.last.isNull());
    testsupport::savePicture(grabber.last, "NetworkTerrain_serverStopped");
    EXPECT_LT(differingShare(grabber.last, local), 0.02);
}

} // namespace networkterrainpicturetest
