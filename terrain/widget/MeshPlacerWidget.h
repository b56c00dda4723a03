#pragma once
// The explorer tab "Modell Platzierer": the models the user placed on the
// terrain, in a list with the buttons "+ Modell" (load a model file at the
// last terrain point under the mouse), "- Modell", "Hinfliegen" and the
// three placement tools "Bewegen", "Rotieren", "Skalieren" as toggle
// buttons. A listed model is in three places at once: the list, the
// identifier map and the process-wide PlaceableMeshRenderStage; adding and
// removing keep the three in step.
//
//   auto* placer = new MeshPlacerWidget;
//   placer->connectToView(engineWidget);
//
// The placer registers its three tools with the process-wide ToolRegistry
// for its lifetime; the registry owns them. GUI thread only.

#include "foundation/GeodCoord.h"

#include <QWidget>

#include <memory>
#include <vector>

class PlaceableMesh;
template <typename T> class ItemManagerWidget;
namespace tools {
class MovePlaceableMeshTool;
class PlaceableMeshTool;
class RotatePlaceableMeshTool;
class ScalePlaceableMeshTool;
class Tool;
class ToolRegistry;
} // namespace tools

class MeshPlacerWidget : public QWidget {
    Q_OBJECT
public:
    // The model dialog's filter: the usual model formats the mesh
    // readers take, every format they take, and all files.
    static QString modelFileFilter();
    explicit MeshPlacerWidget(QWidget* parent = nullptr);
    ~MeshPlacerWidget() override;

    // Wires the placer to the 3-D view: needsUpdate and flyToRequested go
    // to the view's requests role (ViewRequests, when it has it); the
    // view's coordinateCursorMove reaches handleCursorPosition and its
    // closing freeGLResources (an EngineView).
    void connectToView(QWidget* engineWidget);

    ItemManagerWidget<PlaceableMesh>* itemManager() const { return m_itemManager; }
    // Null once the registry dropped the tool.
    tools::MovePlaceableMeshTool* moveTool() const { return m_moveTool; }
    tools::RotatePlaceableMeshTool* rotateTool() const { return m_rotateTool; }
    tools::ScalePlaceableMeshTool* scaleTool() const { return m_scaleTool; }
    GeodCoordd cursorPosition() const { return m_cursorPosition; }
    double cursorHeight() const { return m_cursorHeight; }

Q_SIGNALS:
    void needsUpdate();
    void flyToRequested(GeodCoordd position);

public Q_SLOTS:
    // Asks for a model file and places it at the last cursor point,
    // selected, with the move tool active; a file that cannot be read is
    // reported and adds nothing.
    void addModel();
    void removeModel();
    void flyToSelected();
    // Hands the selected model (or none) to the three tools.
    void meshSelected();
    void handleCursorPosition(GeodCoordd position, double height);
    // Takes every model out of the list, the map and the render stage.
    void freeGLResources();

private:
    void createTools();
    void setupUi();
    void onToolRemoved(tools::ToolRegistry* registry, tools::Tool* tool);
    // Drops the own pointer that names the tool, if any.
    void forgetTool(const tools::Tool* tool);

    // Before the engine widget reports a cursor point: latitude, longitude
    // and height 0.
    double m_cursorHeight = 0.0;
    GeodCoordd m_cursorPosition { 0.0, 0.0 };
    tools::MovePlaceableMeshTool* m_moveTool = nullptr;
    tools::RotatePlaceableMeshTool* m_rotateTool = nullptr;
    tools::ScalePlaceableMeshTool* m_scaleTool = nullptr;
    std::vector<tools::PlaceableMeshTool*> m_meshTools;
    ItemManagerWidget<PlaceableMesh>* m_itemManager = nullptr;
};
