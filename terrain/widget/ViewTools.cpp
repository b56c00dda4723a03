#include "terrain/widget/ViewTools.h"

#include "config/INIFile.h"
#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/AbstractText.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "overlaylib/OverlayManager.h"
#include "overlaylib/TextBlock.h"
#include "overlaylib/TextOverlay.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/navigation/MouseModeManager.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/MeasuringDialogLink.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "terrain/widget/tools/ChainedTool.h"
#include "terrain/widget/tools/POITool.h"
#include "terrain/widget/tools/PathTool.h"
#include "terrain/widget/tools/ToolSettings.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPixmap>
#include <QVariant>
#include <QWidget>

#include <cmath>

const char* const ViewTools::toolTitleOverlay = "_ToolTitle";
const char* const ViewTools::measuredLengthOverlay = "_MeasuredLength";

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

// The horizontal length of a path of world points in metres: along its
// points taken down to height 0, as the measuring window's
// "Horizontaldistanz:" measures it.
double pathLength(const std::vector<Vector3f>& points)
{
    const Datum& datum = shp::defaultShapeDatum();
    double length = 0.0;
    Vector3d previous;
    for (std::size_t i = 0; i < points.size(); ++i) {
        double latitude = 0.0, longitude = 0.0, height = 0.0;
        datum.cartesianToGeodetic(
            Vector3d(double(points[i].x), double(points[i].y), double(points[i].z)), latitude, longitude, height);
        const Vector3d ground = datum.toCartesian(GeodCoordd(latitude, longitude), 0.0);
        if (i > 0)
            length += (ground - previous).length();
        previous = ground;
    }
    return length;
}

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

ViewTools::ViewTools(QWidget& view, Hooks hooks)
    : m_view(view)
    , m_hooks(std::move(hooks))
{
    // The title's font before the first tool comes (other owners register
    // tools too).
    tools::loadToolSettings();
    connectRegistry();
}

ViewTools::~ViewTools()
{
    viewClosing();
}

QtCamController* ViewTools::controller() const
{
    return m_hooks.controller ? m_hooks.controller() : nullptr;
}

MouseMode* ViewTools::toolMouseMode() const
{
    return m_hooks.toolMouseMode ? m_hooks.toolMouseMode() : nullptr;
}

MeasuringDialogLink* ViewTools::measuringDialog() const
{
    QWidget* panel = m_hooks.measurePanel ? m_hooks.measurePanel() : nullptr;
    return dynamic_cast<MeasuringDialogLink*>(panel);
}

void ViewTools::connectRegistry()
{
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    registry.toolActivated.connect(this, &ViewTools::handleToolActivated);
    registry.toolDeactivated.connect(this, &ViewTools::handleToolDeactivated);
    registry.toolChanged.connect(this, &ViewTools::handleToolChanged);
    registry.toolActiveChanged.connect(this, &ViewTools::handleToolActiveChanged);
    registry.toolCursorChanged.connect(this, &ViewTools::handleToolCursorChanged);
    m_connected = true;
}

void ViewTools::disconnectRegistry()
{
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    registry.toolActivated.disconnect(this, &ViewTools::handleToolActivated);
    registry.toolDeactivated.disconnect(this, &ViewTools::handleToolDeactivated);
    registry.toolChanged.disconnect(this, &ViewTools::handleToolChanged);
    registry.toolActiveChanged.disconnect(this, &ViewTools::handleToolActiveChanged);
    registry.toolCursorChanged.disconnect(this, &ViewTools::handleToolCursorChanged);
    m_connected = false;
    if (m_activeTool && registry.activeTool == m_activeTool)
        m_activeTool = nullptr;
}

void ViewTools::initTools()
{
    HeightQuery* heights = m_hooks.heightQuery ? m_hooks.heightQuery() : nullptr;
    if (heights)
        tools::PathTool::terrainHeightHook.bind(heights, &HeightQuery::getHeight);
    else
        tools::PathTool::terrainHeightHook.set(nullptr, false);
    tools::loadToolSettings();
    const bool freehand = tools::pathToolSettings().freehandMode;
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    // The placing tools get their object from the user-object layer when it
    // starts one; without a height surface they have no height query and
    // end at their first mouse event.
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
    // After releaseTools the view follows the registry again.
    if (!m_connected)
        connectRegistry();
}

void ViewTools::removeTools()
{
    tools::PathTool::pathChangedHook.set(nullptr, false);
    tools::PathTool::terrainHeightHook.set(nullptr, false);
    removeToolTitle();
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    registry.deactivate();
    while (registry.count() > 0)
        registry.removeAt(0);
    m_toolsCreated = false;
}

void ViewTools::releaseTools()
{
    // The active tool ends while the view still listens, so that the view
    // lets go of it as at any end: the camera's mouse, lock and shown
    // state, the panel, the grab and the cursor come back.
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    if (m_connected)
        registry.deactivate();
    disconnectRegistry();
    removeTools();
    // The tools are gone: none of them may stay the view's.
    setActiveTool(nullptr);
}

void ViewTools::viewClosing()
{
    if (m_connected)
        disconnectRegistry();
    if (m_toolsCreated)
        removeTools();
    m_activeTool = nullptr;
}

void ViewTools::setActiveTool(tools::Tool* tool)
{
    m_activeTool = tool;
    if (QtCamController* camera = controller())
        camera->setMouseSuspended(tool && tool->wantsMouseEvents());
}

void ViewTools::measurePanelChanged()
{
    if (MeasuringDialogLink* dialog = measuringDialog()) {
        tools::PathTool::drapeHook.bind(dialog, &MeasuringDialogLink::drapePoints);
        m_drapeBound = true;
    } else if (m_drapeBound) {
        tools::PathTool::drapeHook.set(nullptr, false);
        m_drapeBound = false;
    }
}

void ViewTools::measure()
{
    // With the measuring dialog the entry shows it and starts measuring
    // (its "Selber messen" follows the tool), and hides it again, which
    // ends the tool.
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    QWidget* panel = m_hooks.measurePanel ? m_hooks.measurePanel() : nullptr;
    if (panel && measuringDialog()) {
        if (panel->isVisible()) {
            panel->hide();
            return;
        }
        panel->show();
        panel->raise();
        if (registry.activeTool && registry.activeTool->name() == tools::MeasureTool::toolTitle())
            return;
        if (!registry.activateByName(tools::MeasureTool::toolTitle()))
            logging::warning(logging::Important) << "there is no measuring tool";
        return;
    }
    if (registry.activeTool && registry.activeTool->name() == tools::MeasureTool::toolTitle()) {
        registry.deactivate();
        return;
    }
    if (!registry.activateByName(tools::MeasureTool::toolTitle()))
        logging::warning(logging::Important) << "there is no measuring tool";
}

void ViewTools::measuredPathChanged(const std::vector<Vector3f>& points, bool finished)
{
    // The dialog measures its draped line in full precision; the tool's
    // points are single-precision scene metres, measured only without one.
    double length = std::nan("");
    if (MeasuringDialogLink* dialog = measuringDialog()) {
        dialog->measuredPathChanged(points, finished);
        length = dialog->measuredHorizontalLength();
    }
    m_measuredLength = std::isfinite(length) ? length : pathLength(points);
    showMeasuredLength();
    m_view.update();
}

void ViewTools::showMeasuredLength()
{
    QString text;
    if (m_measuredLength < 10000.0)
        text = QCoreApplication::translate("TerrainEngineWidget", "Horizontaldistanz: %1 m")
                   .arg(m_measuredLength, 0, 'f', 0);
    else
        text = QCoreApplication::translate("TerrainEngineWidget", "Horizontaldistanz: %1 km")
                   .arg(m_measuredLength / 1000.0, 0, 'f', 2);
    TextOverlay* overlay = topOverlay(measuredLengthOverlay, 30, 60);
    const tools::ToolTitleSettings& s = tools::toolTitleSettings();
    TextBlock* block = overlay->addTextBlock(
        StdStringText(text.toLatin1().toStdString()), s.font, s.fontSize, 1, 0xFFFFFFFFu);
    block->setEffect(TextBlock::Shadow);
    block->setAlignment(TextBlock::Centred);
}

void ViewTools::showToolTitle(const std::string& name)
{
    const tools::ToolTitleSettings& s = tools::toolTitleSettings();
    TextOverlay* overlay = topOverlay(toolTitleOverlay, 5, 100);
    TextBlock* block = overlay->addTextBlock(StdStringText(name), s.font, s.fontSize, s.fontStyle, s.fontColor);
    block->setEffect(TextBlock::Shadow);
    block->setAlignment(TextBlock::AlignRight);
}

void ViewTools::removeToolTitle()
{
    removeRootOverlay(toolTitleOverlay);
    removeRootOverlay(measuredLengthOverlay);
}

void ViewTools::showToolInformation(const std::string& name)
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

void ViewTools::handleToolActivated(tools::ToolRegistry*, tools::Tool* tool)
{
    if (!tool)
        return;
    // The camera answers while a tool is active, also where it was off.
    QtCamController* camera = controller();
    m_cameraWasEnabled = !camera || camera->isEnabled();
    if (!m_cameraWasEnabled) {
        camera->show();
        if (m_hooks.flagsChanged)
            m_hooks.flagsChanged();
    }
    setActiveTool(tool);
    // The layer tree waits while a tool works on the view: a layer switched
    // off or a file closed under a tool would pull its target away.
    setPanelContentsEnabled(m_hooks.shapePanel ? m_hooks.shapePanel() : nullptr, false);
    if (tool->wantsMouseEvents() && camera)
        camera->setLocked(true);
    showToolTitle(tool->name());
    showToolInformation(tool->name());
    if (tool->name() == tools::MeasureTool::toolTitle()) {
        tools::PathTool::pathChangedHook.bind(this, &ViewTools::measuredPathChanged);
        m_measuredLength = 0.0;
        showMeasuredLength();
    }
    handleToolCursorChanged(nullptr, tool);
    m_view.update();
}

void ViewTools::handleToolDeactivated(tools::ToolRegistry*, tools::Tool* tool)
{
    if (!tool)
        return;
    QtCamController* camera = controller();
    if (tool->wantsMouseEvents()) {
        if (camera)
            camera->setLocked(false);
        if (tool->isActive())
            m_view.releaseMouse();
    }
    if (tool == m_activeTool)
        setActiveTool(nullptr);
    setPanelContentsEnabled(m_hooks.shapePanel ? m_hooks.shapePanel() : nullptr, true);
    if (tool->name() == tools::MeasureTool::toolTitle())
        tools::PathTool::pathChangedHook.set(nullptr, false);
    removeToolTitle();
    if (!m_cameraWasEnabled && camera) {
        camera->hide();
        m_cameraWasEnabled = true;
        if (m_hooks.flagsChanged)
            m_hooks.flagsChanged();
    }
    if (MouseMode* mode = toolMouseMode()) {
        mode->enabled = false;
        if (mode->manager)
            mode->manager->applyCurrentMode();
    } else {
        m_view.setCursor(QCursor());
    }
    m_view.update();
}

void ViewTools::handleToolChanged(tools::ToolRegistry*, tools::Tool* tool)
{
    if (tool)
        m_view.update();
}

void ViewTools::handleToolActiveChanged(tools::ToolRegistry*, tools::Tool* tool)
{
    if (!tool || !tool->wantsMouseEvents())
        return;
    if (tool->isActive())
        m_view.grabMouse();
    else
        m_view.releaseMouse();
}

bool ViewTools::toolCursorShape(unsigned kind, Qt::CursorShape& shape)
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

void ViewTools::handleToolCursorChanged(tools::ToolRegistry*, tools::Tool* tool)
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
    // The view's own cursor images.
    static const struct {
        const char* name;
        int hotX, hotY;
    } images[] = { { "measure.png", 8, 8 }, { "blend.png", -1, -1 }, { "tour.png", 8, 8 }, { "poi.png", -1, -1 } };
    const auto& image = images[kind - 5];
    showToolCursor(loadToolCursor(image.name, image.hotX, image.hotY));
}

void ViewTools::showToolCursor(const QCursor& cursor)
{
    // The mouse modes decide when it shows: not while Alt or Shift hand the
    // mouse to blending or the camera.
    MouseMode* mode = toolMouseMode();
    if (!mode) {
        m_view.setCursor(cursor);
        return;
    }
    mode->enabled = true;
    mode->setCursor(cursor);
}
