// The engine widget and the tool registry: the registry's active tool is the
// widget's, gets the mouse (Shift and Alt keep it for the camera), draws in
// the frame and shows its cursor; the widget grabs the mouse while the tool
// captures it.
#include "terrain/widget/TerrainEngineWidget.h"

#include "config/INIFile.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/AbstractText.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "overlaylib/OverlayManager.h"
#include "overlaylib/TextBlock.h"
#include "overlaylib/TextOverlay.h"
#include "shapelib/SHPWidget.h"
#include "terrain/widget/MeasuringDialogLink.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "terrain/navigation/MouseModeManager.h"
#include "terrain/widget/tools/ChainedTool.h"
#include "terrain/widget/tools/POITool.h"
#include "terrain/widget/tools/PathTool.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/widget/tools/ToolSettings.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QVariant>

#include <cmath>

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

const char* const toolTitleName = "_ToolTitle";
const char* const measuredLengthName = "_MeasuredLength";

// Removes (deletes) the overlay of the name under the overlay root.
void removeRootOverlay(const std::string& name)
{
    OverlayManager* root = OverlayManager::instance();
    const int index = root->indexOfChild(root->getOverlay("/" + name));
    if (index >= 0)
        root->removeChild(static_cast<unsigned>(index));
}

// A text overlay under the root, inset from the view's edges, reaching
// height pixels down from the top.
TextOverlay* topOverlay(const char* name, int top, int height)
{
    removeRootOverlay(name);
    auto* overlay = new TextOverlay(OverlayManager::instance(), name);
    overlay->setAnchor(Overlay::Left, 10, Overlay::ANCHOR_PARENT);
    overlay->setAnchor(Overlay::Top, top, Overlay::ANCHOR_PARENT);
    overlay->setAnchor(Overlay::Right, 10, Overlay::ANCHOR_PARENT);
    overlay->setAnchor(Overlay::Bottom, height, Overlay::ANCHOR_PARENT | Overlay::ANCHOR_OPPOSITE);
    return overlay;
}

// The length of a path of world points in metres.
double pathLength(const std::vector<Vector3f>& points)
{
    double length = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double dx = double(points[i].x) - double(points[i - 1].x);
        const double dy = double(points[i].y) - double(points[i - 1].y);
        const double dz = double(points[i].z) - double(points[i - 1].z);
        length += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return length;
}

} // namespace

void TerrainEngineWidget::initTools()
{
    if (m_heightQuery)
        tools::PathTool::terrainHeightHook.bind(m_heightQuery.get(), &HeightQuery::getHeight);
    else
        tools::PathTool::terrainHeightHook.set(nullptr, false);
    tools::loadToolSettings();
    const bool freehand = tools::pathToolSettings().freehandMode;
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    // The placing tools get their object from the user-object layer when it
    // starts one; without a height surface they have no height query and
    // end at their first mouse event.
    const HeightQuery* heights = m_heightQuery.get();
    const bool heightChange = tools::toolTitleSettings().poiHeightChange;
    tools::Tool* created[] = { new tools::MeasureTool(freehand), new tools::UserPathCreationTool(freehand),
        new tools::UserPathEditingTool(freehand), new tools::UserPOICreationTool(nullptr, heights, heightChange),
        new tools::UserPOIPositionTool(nullptr, heights, heightChange),
        new tools::UserImagePOICreationTool(nullptr, heights, heightChange),
        new tools::UserImagePOIPositionTool(nullptr, heights, heightChange) };
    for (tools::Tool* tool : created)
        if (!registry.add(tool))
            delete tool; // a tool of that name is there already
    m_toolsCreated = true;
}

void TerrainEngineWidget::releaseTools()
{
    disconnectToolRegistry();
    tools::PathTool::pathChangedHook.set(nullptr, false);
    tools::PathTool::terrainHeightHook.set(nullptr, false);
    removeToolTitle();
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    registry.deactivate();
    while (registry.count() > 0)
        registry.removeAt(0);
    m_toolsCreated = false;
}

MeasuringDialogLink* TerrainEngineWidget::measuringDialog() const
{
    return dynamic_cast<MeasuringDialogLink*>(m_measureWidget.data());
}

void TerrainEngineWidget::setMeasureWidget(QWidget* widget)
{
    MeasuringDialogLink* before = measuringDialog();
    m_measureWidget = widget;
    MeasuringDialogLink* dialog = measuringDialog();
    if (dialog)
        tools::PathTool::drapeHook.bind(dialog, &MeasuringDialogLink::drapePoints);
    else if (before)
        tools::PathTool::drapeHook.set(nullptr, false);
}

void TerrainEngineWidget::measure()
{
    // With the measuring dialog the entry shows it and starts measuring
    // (its "Selber messen" follows the tool), and hides it again, which
    // ends the tool.
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    if (m_measureWidget && measuringDialog()) {
        if (m_measureWidget->isVisible()) {
            m_measureWidget->hide();
            return;
        }
        m_measureWidget->show();
        m_measureWidget->raise();
        if (registry.activeTool && registry.activeTool->name() == tools::MeasureTool::toolTitle())
            return;
        if (!registry.activateByName(tools::MeasureTool::toolTitle()))
            logging::warning(1) << "there is no measuring tool";
        return;
    }
    if (registry.activeTool && registry.activeTool->name() == tools::MeasureTool::toolTitle()) {
        registry.deactivate();
        return;
    }
    if (!registry.activateByName(tools::MeasureTool::toolTitle()))
        logging::warning(1) << "there is no measuring tool";
}

void TerrainEngineWidget::measuredPathChanged(const std::vector<Vector3f>& points, bool finished)
{
    m_measuredLength = pathLength(points);
    showMeasuredLength();
    if (MeasuringDialogLink* dialog = measuringDialog())
        dialog->measuredPathChanged(points, finished);
    update();
}

void TerrainEngineWidget::showMeasuredLength()
{
    QString text;
    if (m_measuredLength < 10000.0)
        text = QCoreApplication::translate("TerrainEngineWidget", "Länge: %1 m").arg(m_measuredLength, 0, 'f', 0);
    else
        text = QCoreApplication::translate("TerrainEngineWidget", "Länge: %1 km")
                   .arg(m_measuredLength / 1000.0, 0, 'f', 2);
    TextOverlay* overlay = topOverlay(measuredLengthName, 30, 60);
    const tools::ToolTitleSettings& s = tools::toolTitleSettings();
    TextBlock* block = overlay->addTextBlock(
        StdStringText(text.toLatin1().toStdString()), s.font, s.fontSize, 1, 0xFFFFFFFFu);
    block->setEffect(TextBlock::Shadow);
    block->setAlignment(TextBlock::Centred);
}

void TerrainEngineWidget::showToolTitle(const std::string& name)
{
    const tools::ToolTitleSettings& s = tools::toolTitleSettings();
    TextOverlay* overlay = topOverlay(toolTitleName, 5, 100);
    TextBlock* block = overlay->addTextBlock(StdStringText(name), s.font, s.fontSize, s.fontStyle, s.fontColor);
    block->setEffect(TextBlock::Shadow);
    block->setAlignment(TextBlock::AlignRight);
}

void TerrainEngineWidget::removeToolTitle()
{
    removeRootOverlay(toolTitleName);
    removeRootOverlay(measuredLengthName);
}

void TerrainEngineWidget::showToolInformation(const std::string& name)
{
    const std::string value = INIFile::instance().getLocalizedString(name + "/TOOL_HTMLINFO");
    SettingsCallbacks& callbacks = SettingsCallbacks::instance();
    if (value.empty()) {
        if (callbacks.setHtml)
            callbacks.setHtml(QString());
        return;
    }
    bool found = false;
    const std::string path = FolderRegistry::resolve(5, value, &found);
    if (callbacks.displayPage)
        callbacks.displayPage(QString::fromStdString(found ? path : value));
}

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

namespace {

const char* const kDisabledForTool = "velmarokDisabledForTool";

// The panel's own contents, not the windows it holds (the measuring window
// lives in the shape panel, and its "Selber messen" ends the tool). Only
// what was disabled here is enabled again.
void setPanelContentsEnabled(QWidget* panel, bool enabled)
{
    if (!panel)
        return;
    for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        if (!enabled && child->isEnabled()) {
            child->setEnabled(false);
            child->setProperty(kDisabledForTool, true);
        } else if (enabled && child->property(kDisabledForTool).toBool()) {
            child->setEnabled(true);
            child->setProperty(kDisabledForTool, QVariant());
        }
    }
}

} // namespace

void TerrainEngineWidget::handleToolActivated(tools::ToolRegistry*, tools::Tool* tool)
{
    if (!tool)
        return;
    // The camera answers while a tool is active, also where it was off.
    m_toolCameraWasEnabled = !m_camController || m_camController->isEnabled();
    if (!m_toolCameraWasEnabled) {
        m_camController->show();
        Q_EMIT flags_changed();
    }
    setActiveTool(tool);
    // The layer tree waits while a tool works on the view: a layer switched
    // off or a file closed under a tool would pull its target away.
    setPanelContentsEnabled(m_shapeWidget, false);
    if (tool->wantsMouseEvents() && m_camController)
        m_camController->setLocked(true);
    showToolTitle(tool->name());
    showToolInformation(tool->name());
    if (tool->name() == tools::MeasureTool::toolTitle()) {
        tools::PathTool::pathChangedHook.bind(this, &TerrainEngineWidget::measuredPathChanged);
        m_measuredLength = 0.0;
        showMeasuredLength();
    }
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
    setPanelContentsEnabled(m_shapeWidget, true);
    if (tool->name() == tools::MeasureTool::toolTitle())
        tools::PathTool::pathChangedHook.set(nullptr, false);
    removeToolTitle();
    if (!m_toolCameraWasEnabled && m_camController) {
        m_camController->hide();
        m_toolCameraWasEnabled = true;
        Q_EMIT flags_changed();
    }
    if (m_toolMouseMode) {
        m_toolMouseMode->enabled = false;
        m_mouseModes->applyCurrentMode();
    } else {
        setCursor(m_defaultCursor);
    }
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
        showToolCursor(QCursor(shape));
        return;
    }
    // The widget's own images, loaded once.
    static const struct {
        const char* name;
        int hotX, hotY;
    } images[] = { { "measure.png", 8, 8 }, { "blend.png", -1, -1 }, { "tour.png", 8, 8 }, { "poi.png", -1, -1 } };
    const auto& image = images[kind - 5];
    showToolCursor(loadToolCursor(image.name, image.hotX, image.hotY));
}

void TerrainEngineWidget::showToolCursor(const QCursor& cursor)
{
    // The mouse modes decide when it shows: not while Alt or Shift hand the
    // mouse to blending or the camera.
    if (!m_toolMouseMode) {
        setCursor(cursor);
        return;
    }
    m_toolMouseMode->enabled = true;
    m_toolMouseMode->setCursor(cursor);
}
