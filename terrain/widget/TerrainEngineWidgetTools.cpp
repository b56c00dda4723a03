// The engine widget and the tool registry: the registry's active tool is the
// widget's, gets the mouse (Shift and Alt keep it for the camera), draws in
// the frame and shows its cursor; the widget grabs the mouse while the tool
// captures it.
#include "terrain/widget/TerrainEngineWidget.h"

#include "foundation/FolderRegistry.h"
#include "terrain/widget/tools/ToolRegistry.h"
#include "terrain/widget/tools/ToolSettings.h"

#include <QPixmap>

namespace {

// A cursor image of the image folders with its hot spot (-1, -1: the
// middle); the arrow when the image is missing.
QCursor loadToolCursor(const char* name, int hotX, int hotY)
{
    bool found = false;
    const std::string path = FolderRegistry::resolve(0, name, &found);
    QPixmap pixmap;
    if (!found || !pixmap.load(QString::fromStdString(path)))
        return QCursor();
    return QCursor(pixmap, hotX, hotY);
}

} // namespace

void TerrainEngineWidget::connectToolRegistry()
{
    tools::loadToolSettings();
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    registry.toolActivated.connect(this, &TerrainEngineWidget::handleToolActivated);
    registry.toolDeactivated.connect(this, &TerrainEngineWidget::handleToolDeactivated);
    registry.toolChanged.connect(this, &TerrainEngineWidget::handleToolChanged);
    registry.toolActiveChanged.connect(this, &TerrainEngineWidget::handleToolActiveChanged);
    registry.toolCursorChanged.connect(this, &TerrainEngineWidget::handleToolCursorChanged);
}

void TerrainEngineWidget::disconnectToolRegistry()
{
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    registry.toolActivated.disconnect(this, &TerrainEngineWidget::handleToolActivated);
    registry.toolDeactivated.disconnect(this, &TerrainEngineWidget::handleToolDeactivated);
    registry.toolChanged.disconnect(this, &TerrainEngineWidget::handleToolChanged);
    registry.toolActiveChanged.disconnect(this, &TerrainEngineWidget::handleToolActiveChanged);
    registry.toolCursorChanged.disconnect(this, &TerrainEngineWidget::handleToolCursorChanged);
    if (m_activeTool && registry.activeTool == m_activeTool)
        m_activeTool = nullptr;
}

void TerrainEngineWidget::handleToolActivated(tools::ToolRegistry*, tools::Tool* tool)
{
    setActiveTool(tool);
    if (tool && tool->wantsMouseEvents() && m_camController)
        m_camController->setLocked(true);
    handleToolCursorChanged(nullptr, tool);
    update();
}

void TerrainEngineWidget::handleToolDeactivated(tools::ToolRegistry*, tools::Tool* tool)
{
    if (!tool)
        return;
    if (tool->wantsMouseEvents()) {
        if (m_camController)
            m_camController->setLocked(false);
        if (tool->isActive())
            releaseMouse();
    }
    if (tool == m_activeTool)
        setActiveTool(nullptr);
    setCursor(m_defaultCursor);
    update();
}

void TerrainEngineWidget::handleToolChanged(tools::ToolRegistry*, tools::Tool* tool)
{
    if (tool)
        update();
}

void TerrainEngineWidget::handleToolActiveChanged(tools::ToolRegistry*, tools::Tool* tool)
{
    if (!tool || !tool->wantsMouseEvents())
        return;
    if (tool->isActive())
        grabMouse();
    else
        releaseMouse();
}

bool TerrainEngineWidget::toolCursorShape(unsigned kind, Qt::CursorShape& shape)
{
    switch (kind) {
    case 0:
        shape = Qt::BlankCursor;
        return true;
    case 1:
        shape = Qt::ArrowCursor;
        return true;
    case 2:
        shape = Qt::CrossCursor;
        return true;
    case 3:
        shape = Qt::WaitCursor;
        return true;
    case 4:
        shape = Qt::PointingHandCursor;
        return true;
    case 5:
    case 6:
    case 7:
    case 8:
        shape = Qt::BitmapCursor;
        return true;
    default:
        return false;
    }
}

void TerrainEngineWidget::handleToolCursorChanged(tools::ToolRegistry*, tools::Tool* tool)
{
    if (!tool || !tool->wantsMouseEvents())
        return;
    const unsigned kind = tool->cursor().kind;
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (!toolCursorShape(kind, shape))
        return;
    if (shape != Qt::BitmapCursor) {
        setCursor(QCursor(shape));
        return;
    }
    // The widget's own images, loaded once.
    static const struct {
        const char* name;
        int hotX, hotY;
    } images[] = { { "measure.png", 8, 8 }, { "blend.png", -1, -1 }, { "tour.png", 8, 8 }, { "poi.png", -1, -1 } };
    const auto& image = images[kind - 5];
    setCursor(loadToolCursor(image.name, image.hotX, image.hotY));
}
