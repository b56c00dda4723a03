#include "terrain/network/NetworkViewExtensions.h"

#include "terrain/network/ConnectDialog.h"
#include "terrain/network/ConnectionQtAdaptor.h"
#include "terrain/network/MapServerConnectionInitializer.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "terrain/widget/ViewExtensions.h"

#include "config/NetworkSettings.h"

#include <QCoreApplication>

namespace {

bool connectToMapServer(voskletNet::NetworkCollectionManager& main, voskletNet::NetworkCollectionManager& overview)
{
    if (networkOverviewActiveKey.get()) {
        ConnectionQtAdaptor::instance(0)->setProgressShare(0.5f, 0.0f);
        ConnectionQtAdaptor::instance(1)->setProgressShare(0.5f, 0.5f);
    }
    ConnectDialog dialog(nullptr,
        QCoreApplication::translate(
            "TerrainEngineWidget", "Es konnte keine Verbindung mit dem 3D Velmarok-Server hergestellt werden."));
    MapServerConnectionInitializer initializer(&dialog, &main, &overview);
    if (!initializer.setupConnectionData())
        return false;
    // The program ends without tearing the connections down: when the window
    // closes the caches are closed (the cells received so far indexed for the
    // next start), not by static destructors after the rest has gone.
    static bool saveAtQuit = false;
    if (!saveAtQuit) {
        saveAtQuit = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
            for (int index : { 0, 1 })
                ConnectionQtAdaptor::instance(index)->closeDiskCache();
        });
    }
    return true;
}

} // namespace

void installNetworkViewExtensions()
{
    ViewExtensions& extensions = viewExtensions();
    extensions.connectToMapServer = connectToMapServer;
    // The customer's records are cached in the main connection's disk cache.
    CustomerPoiDataInterface::setDiskCacheSource([] {
        ConnectionQtAdaptor* adaptor = ConnectionQtAdaptor::instance(0);
        return adaptor ? adaptor->diskCache() : nullptr;
    });
    extensions.keepConnectionsAlive = [] {
        for (int index : { 0, 1 })
            if (ConnectionQtAdaptor* adaptor = ConnectionQtAdaptor::instance(index))
                adaptor->triggerKeepAlive();
    };
    extensions.reportStatistics = [] {
        if (ConnectionQtAdaptor* adaptor = ConnectionQtAdaptor::instance(0))
            adaptor->reportStatistics();
    };
}
