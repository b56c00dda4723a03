#pragma once
// The view's side of the interactive tools: the program's seven tools
// (measuring, the user's paths, points and picture points) made and put
// into the process-wide tools::ToolRegistry, and the view following the
// registry's active tool. While a tool is active its name shows over the
// view ("_ToolTitle"), its information page is shown, the camera answers
// (also where it was switched off), the vector layer's panel waits, and a
// tool that wants the mouse has it: the camera's mouse is suspended and
// its controller locked, the tool's cursor shows through the tool mouse
// mode, and the view grabs the mouse while the tool captures it. The
// measuring tool's length shows over the view and goes to the measuring
// panel when that is the measuring dialog. The engine widget owns one and
// forwards its tool slots to it.
//
//   ViewTools tools(view, hooks);   // follows the registry from here on
//   tools.initTools();              // once the datasets are loaded
//   tools.measure();                // Extras -> Messen, again to end it
//   if (tools.activeTool()) ...     // mouse routing and the frame
//   tools.releaseTools();           // the registry's tools removed
//
// The registry, the tools and their signals belong to the GUI thread, and
// so does the part.

#include "foundation/Vector.h"

#include <QtCore/qnamespace.h>

#include <functional>
#include <string>
#include <vector>

class HeightQuery;
class MeasuringDialogLink;
class QCursor;
class QWidget;
class QtCamController;
struct MouseMode;
namespace tools {
class Tool;
class ToolRegistry;
} // namespace tools

class ViewTools {
public:
    // What the part asks of the view around it. A hook left empty, or
    // answering null, stands for "none".
    struct Hooks {
        // The camera controller.
        std::function<QtCamController*()> controller;
        // The view's heights; null before the first height surface.
        std::function<HeightQuery*()> heightQuery;
        // The panel whose contents wait while a tool works (the vector
        // layer's): a layer switched off under a tool would pull its
        // target away.
        std::function<QWidget*()> shapePanel;
        // The measuring panel; when it is a MeasuringDialogLink it gets the
        // measured path and drapes the path tools' points.
        std::function<QWidget*()> measurePanel;
        // The mouse mode that shows the active tool's cursor (not while
        // Shift or Alt hand the mouse to the camera or to blending).
        std::function<MouseMode*()> toolMouseMode;
        // The camera's shown state changed (the menus follow).
        std::function<void()> flagsChanged;
    };

    // Connects the view to the registry's tool signals.
    ViewTools(QWidget& view, Hooks hooks);
    // As viewClosing.
    ~ViewTools();
    ViewTools(const ViewTools&) = delete;
    ViewTools& operator=(const ViewTools&) = delete;

    // Binds the tools' height function to the view's heights (cleared
    // without them), reads the tool settings and registers the seven tools
    // in their order; a tool whose name is registered already is dropped,
    // so a second call keeps the tools there. Connects the view to the
    // registry again after releaseTools.
    void initTools();
    // Ends the active tool (the view lets go of it as at any end), leaves
    // the registry's signals, clears the tools' hooks and removes every
    // tool from the registry.
    void releaseTools();
    bool toolsCreated() const { return m_toolsCreated; }
    // The view goes: leaves the registry's signals first, then ends the
    // active tool and removes the tools when initTools made them, without
    // touching the view any more.
    void viewClosing();

    // The tool that has the view (not owned; null: none). A tool that wants
    // the mouse suspends the camera's mouse device.
    void setActiveTool(tools::Tool* tool);
    tools::Tool* activeTool() const { return m_activeTool; }

    // ---- the registry's signals ----
    void handleToolActivated(tools::ToolRegistry* registry, tools::Tool* tool);
    void handleToolDeactivated(tools::ToolRegistry* registry, tools::Tool* tool);
    void handleToolChanged(tools::ToolRegistry* registry, tools::Tool* tool);
    void handleToolActiveChanged(tools::ToolRegistry* registry, tools::Tool* tool);
    void handleToolCursorChanged(tools::ToolRegistry* registry, tools::Tool* tool);

    // The measuring panel hook answers another panel: the path tools drape
    // through it when it is the measuring dialog, and no longer through the
    // one before.
    void measurePanelChanged();
    // "Messen": with the measuring dialog it shows the dialog and starts
    // measuring, or hides it (which ends the tool); without, it starts or
    // ends the measuring tool.
    void measure();
    // The length of the path being measured in metres, 0 without one.
    double measuredLength() const { return m_measuredLength; }

    // The cursor of a tool cursor kind 0-8; none for other kinds.
    static bool toolCursorShape(unsigned kind, Qt::CursorShape& shape);
    // The overlays over the view: the active tool's name, the measured length.
    static const char* const toolTitleOverlay;
    static const char* const measuredLengthOverlay;

private:
    void connectRegistry();
    void disconnectRegistry();
    // Clears the hooks, the overlays and the registry's tools.
    void removeTools();
    MeasuringDialogLink* measuringDialog() const;
    QtCamController* controller() const;
    MouseMode* toolMouseMode() const;
    void showToolCursor(const QCursor& cursor);
    void showToolTitle(const std::string& name);
    void removeToolTitle();
    void showToolInformation(const std::string& name);
    void measuredPathChanged(const std::vector<Vector3f>& points, bool finished);
    void showMeasuredLength();

    QWidget& m_view;
    Hooks m_hooks;
    tools::Tool* m_activeTool = nullptr;
    bool m_connected = false;
    bool m_toolsCreated = false;
    // The path tools drape through the measuring dialog.
    bool m_drapeBound = false;
    // Camera input before the active tool enabled it.
    bool m_cameraWasEnabled = true;
    double m_measuredLength = 0.0;
};
