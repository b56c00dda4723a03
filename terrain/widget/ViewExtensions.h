#pragma once
// What the view asks of the libraries above it, in one process-wide record
// of functions that those libraries fill in when the program starts
// (installProgramParts in the shell): the view never includes them. An empty
// function means the part is not in this build; the view then does without
// (no dialog, no export, no user objects, no map server).
//
//   viewExtensions().exportGpx = [](shp::SHPObject* object, HeightQuery* heights) { ... };
//
// The functions make or reach per-view things from the view they are given;
// they keep no state of a view themselves. GUI thread only.

#include <functional>
#include <memory>
#include <vector>

class HeightQuery;
class QDialog;
class QObject;
class QWidget;
class EngineView;
class UserObjectsPart;
namespace shp {
class SHPObject;
class SHPWidget;
}
namespace voskletNet {
class NetworkCollectionManager;
}

// The analysis dialogs over the view.
enum class AnalysisDialogKind { Flooding, Sighting, ViewLine };

struct ViewExtensions {
    // Shows the view's one dialog of the kind (made on first use, a child of
    // the view, fed the points clicked in it).
    std::function<void(EngineView& view, AnalysisDialogKind kind)> showAnalysisDialog;
    // Joins (on) or parts the shape panel's height profile and follow-path
    // player to the view.
    std::function<void(EngineView& view, shp::SHPWidget* panel, bool on)> linkShapePanels;
    // Asks for a file and writes the object into it as GPX, laid on the
    // heights (null: none).
    std::function<void(shp::SHPObject* object, HeightQuery* heights)> exportGpx;
    // Runs the export dialog and writes the objects to the file chosen in it
    // (lines laid on the heights, null: none).
    std::function<void(const std::vector<shp::SHPObject*>& objects, HeightQuery* heights)> exportVectorData;
    // The dialog that asks for a file to import ("Daten öffnen"), with the
    // filters 0 GPX, 1 NMEA and 2 ESRI shapefile in a FileChooserWidget;
    // owned by the caller.
    std::function<QDialog*(QWidget* parent)> makeImportDataDialog;
    // Opens the user's objects for the view (their errors shown to the
    // user); null when there is nothing to keep.
    std::function<std::unique_ptr<UserObjectsPart>(EngineView& view, QObject* owner)> openUserObjects;
    // Sets up the connection of the scene's map server for the view's two
    // collections (asking the user when nothing works); false: the user
    // gave up.
    std::function<bool(voskletNet::NetworkCollectionManager& main, voskletNet::NetworkCollectionManager& overview)>
        connectToMapServer;
    // Keeps the stateful connections alive; sends the usage statistics.
    std::function<void()> keepConnectionsAlive;
    std::function<void()> reportStatistics;
};

// The process-wide record, empty until the program's parts install it.
ViewExtensions& viewExtensions();
