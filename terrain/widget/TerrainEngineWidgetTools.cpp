// The widget's side of its tools (ViewTools): the slots and queries the
// menus, the frame, the mouse routing and tests reach.
#include "terrain/widget/TerrainEngineWidget.h"

#include "shapelib/SHPWidget.h"
#include "terrain/widget/ViewTools.h"

// Has to run before the other methods here, which use m_tools without a null check. The hooks
// capture this and read the members at each call, so a controller, height query or panel set later
// is seen without building the tools again.
void TerrainEngineWidget::createTools()
{
    ViewTools::Hooks hooks;
    hooks.controller = [this] { return m_camController.data(); };
    hooks.heightQuery = [this] { return m_heightQuery.get(); };
    hooks.shapePanel = [this]() -> QWidget* { return shapeWidget(); };
    hooks.measurePanel = [this] { return m_measureWidget.data(); };
    hooks.toolMouseMode = [this] { return m_toolMouseMode; };
    hooks.flagsChanged = [this] { Q_EMIT flags_changed(); };
    m_tools = std::make_unique<ViewTools>(*this, std::move(hooks));
}

void TerrainEngineWidget::initTools() { m_tools->initTools(); }
void TerrainEngineWidget::releaseTools() { m_tools->releaseTools(); }
void TerrainEngineWidget::measure() { m_tools->measure(); }

void TerrainEngineWidget::setMeasureWidget(QWidget* widget)
{
    // Stored before the call, because the measurePanel hook reads m_measureWidget: in the other
    // order the tools would still get the previous panel.
    m_measureWidget = widget;
    m_tools->measurePanelChanged();
}

// ---- the registry's signals ----
void TerrainEngineWidget::handleToolActivated(tools::ToolRegistry* registry, tools::Tool* tool)
{
    // Like the four handlers below, passes registry and tool on unchanged and keeps no state in
    // the widget.
    m_tools->handleToolActivated(registry, tool);
}

void TerrainEngineWidget::handleToolDeactivated(tools::ToolRegistry* registry, tools::Tool* tool)
{
    m_tools->handleToolDeactivated(registry, tool);
}

void TerrainEngineWidget::handleToolChanged(tools::ToolRegistry* registry, tools::Tool* tool)
{
    m_tools->handleToolChanged(registry, tool);
}

void TerrainEngineWidget::handleToolActiveChanged(tools::ToolRegistry* registry, tools::Tool* tool)
{
    m_tools->handleToolActiveChanged(registry, tool);
}

void TerrainEngineWidget::handleToolCursorChanged(tools::ToolRegistry* registry, tools::Tool* tool)
{
    m_tools->handleToolCursorChanged(registry, tool);
}
