// The engine widget and the vector-layer panel: the one registration that
// joins them (every signal between the panel and the widget, the shape
// renderer in the scene, the object actions in the list's menus), the
// labels of those actions, and the commands they run on the list's
// selected object: show or hide it, open its link, fly to its recording
// position, export it as GPX, show its height profile, follow it or fly
// through it.
//
// GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/SwitchedConnection.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/UserObjectsAccess.h"
#include "terrain/widget/ViewExtensions.h"
#include "terrain/navigation/FlyThroughFollowablePath.h"
#include "terrain/navigation/FollowPathControlMode.h"

#include <QAction>
#include <QTreeWidgetItemIterator>
#include <QCoreApplication>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>

namespace {

// The object actions the widget offers in the list's menus, in the order
// they are registered.
struct ShapeActionRow {
    int id;
    const char* member; // the slot's signature behind the slot code "1"
    bool isDefault; // run by a double click
    bool severalItems; // offered when several entries are selected
    const char* label; // null: the label depends on the item (35) or the menu (3)
};

const char* const kObjectActionComment = "Shapefile item action (object)";

// Labels are translated in the context "TerrainEngineWidget" ("Hinfliegen"
// in the user objects' context), those of ids 4, 6-10 and 36 with the
// comment kObjectActionComment.
const ShapeActionRow kShapeActionRows[] = {
    { 35, "1activateShapeItem()", false, false, nullptr },
    { 0, "1flyToSelectedShapeItem()", true, false, "Hinfliegen" },
    { 3, "1openSelectedLink()", false, false, nullptr },
    { 1, "1flyToRecordingPosition()", false, true, "Zur Aufnahmeposition fliegen" },
    { 4, "1deleteFlyToWaypoint()", false, false,
        "Koordinatenmarkierung ausblenden" },
    { 6, "1exportSelectedShapeItemToGPX()", false, false,
        "Nach GPX exportieren" },
    { 7, "1showSelectedShapeItemHeightProfile()", false, false,
        "Höhenprofil anzeigen" },
    { 8, "1followSelectedPath()", false, false,
        "Pfad nachfliegen" },
    { 9, "1flyThroughSelectedPath()", false, false,
        "Pfad durchfliegen" },
    { 10, "1renderSelectedPath()", false, false,
        "Pfad rendern" },
    { 36, "1importFile()", false, false,
        "Daten importieren" },
};

QString translatedLabel(int id, const char* source)
{
    if (id == 0)
        return QCoreApplication::translate("ugo::UserGeoObjectManagerUIAdapter", source);
    const bool object = id == 4 || id == 6 || id == 7 || id == 8 || id == 9 || id == 10 || id == 36;
    return QCoreApplication::translate("TerrainEngineWidget", source, object ? kObjectActionComment : nullptr);
}

// The geometry kind of an object as the shape layer numbers it (OGR's
// type code, bit 31 for 2.5-D): its feature's geometry where it has one,
// else its file's type.
unsigned shapeObjectKind(const shp::SHPObject& object)
{
    const auto* port = dynamic_cast<const shp::SHPObjectPersistentDataPort*>(object.dataPort());
    const OGRGeometry* geometry = port && port->feature() ? port->feature()->GetGeometryRef() : nullptr;
    return geometry ? unsigned(geometry->getGeometryType()) : object.getShapefileGeometryType();
}

bool isLineKind(unsigned kind)
{
    return kind == 2 || kind == 5 || kind == 0x80000002u || kind == 0x80000005u;
}

bool isPointOrAreaKind(unsigned kind)
{
    switch (kind) {
    case 1:
    case 3:
    case 6:
    case 0x80000001u:
    case 0x80000003u:
    case 0x80000006u:
        return true;
    default:
        return false;
    }
}

// The first selected entry that is an object entry, or null.
shp::SHPObjectItem* firstSelectedObjectItem(const shp::SHPListView* list)
{
    if (!list)
        return nullptr;
    const std::vector<shp::SHPListItem*> selected = list->selectedListItems();
    if (selected.empty() || selected.front()->type() != shp::SHPListItem::ObjectType)
        return nullptr;
    return dynamic_cast<shp::SHPObjectItem*>(selected.front());
}

} // namespace

void TerrainEngineWidget::setShapeWidget(shp::SHPWidget* widget)
{
    shp::SHPWidget* old = m_shapeWidget.data();
    // The waypoint lives in the old list's own shapefile.
    if (old != widget)
        deleteFlyToWaypoint();
    if (old) {
        connectShapeWidget(old, false);
        if (m_colorPickingEnabled)
            old->setColorPickingMode(false);
        if (shp::SHPListView* list = old->listView())
            for (const std::unique_ptr<ContextMenuEntry>& entry : m_shapeActionEntries)
                for (const ShapeActionRow& row : kShapeActionRows)
                    if (row.member == entry->member)
                        list->contextMenuCreator()->unregisterAction(row.id, entry.get());
    }

    // The process-wide panel's renderer joins the scene; setShapeRenderer
    // adds it once, however often the panel is registered, so that the
    // shapes are never drawn twice. Its terrain pass redraws this widget's
    // terrains into a window rectangle with the engine camera cut to it.
    // Letting go (null, at teardown) leaves the renderer alone: the main
    // window may have deleted it while its list still names it.
    shp::SHPWidget* panel = widget ? shp::SHPWidget::instance() : nullptr;
    if (shp::SHPShapefileRenderer* renderer = panel ? panel->shapeRenderer() : nullptr) {
        setShapeRenderer(renderer);
        QPointer<TerrainEngineWidget> self(this);
        renderer->setCallback([self](unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1) {
            if (self)
                self->renderTerrainsInWindow(x0, y0, x1, y1);
        });
    }

    m_shapeWidget = widget;
    if (widget) {
        widget->setEngineWidget(this);
        connectShapeWidget(widget, true);
        // The panel's GPX export writes the object laid on this widget's terrain.
        QPointer<TerrainEngineWidget> self(this);
        widget->setGpxExporter([self](shp::SHPObject* object) {
            if (const auto& exportGpx = viewExtensions().exportGpx)
                exportGpx(object, self ? self->heightQuery() : nullptr);
        });
    }
    if (m_userObjects)
        m_userObjects->attachToListView(widget);
    if (old && old != widget) {
        old->setEngineWidget(nullptr);
        old->setGpxExporter(nullptr);
    }
    if (widget)
        registerShapeActions(widget);
}

void TerrainEngineWidget::connectShapeWidget(shp::SHPWidget* widget, bool on)
{
    // Connects or disconnects the same pairs, so that a panel let go keeps
    // no connection to the widget.
    auto link = [on](auto* sender, auto signal, auto* receiver, auto slot) {
        switchConnection(on, sender, signal, receiver, slot);
    };
    shp::SHPListView* list = widget->listView();
    link(list, &shp::SHPListView::initItemPopupMenu, this, &TerrainEngineWidget::initDefaultShapeFileItemActions);
    link(list, &shp::SHPListView::execItemDefaultAction, this, &TerrainEngineWidget::execDefaultShapeFileItemAction);
    link(list, &QTreeWidget::itemSelectionChanged, this, &TerrainEngineWidget::listSelectionChanged);
    link(list, &shp::SHPListView::flyToCoordinates, this, &TerrainEngineWidget::flyToCoordinates);
    link(widget, &shp::SHPWidget::itemClicked, this, &TerrainEngineWidget::SHPListItemClicked);
    // With colour picking the view shows the panel's tooltips itself.
    if (on)
        widget->setColorPickingMode(m_colorPickingEnabled);
    // The panel's tree asks for a new frame (a box switched, a selection
    // drawn in its colour).
    link(widget, &shp::SHPWidget::needsUpdate, this, static_cast<void (QWidget::*)()>(&QWidget::update));
    // The panel's height profile and follow-path player belong to the analyses.
    if (const auto& linkPanels = viewExtensions().linkShapePanels)
        linkPanels(*this, widget, on);
    link(widget, &shp::SHPWidget::toolTipToHide, this, &TerrainEngineWidget::hideToolTip);
    link(widget, &shp::SHPWidget::relativeToolTipToShow, this, &TerrainEngineWidget::showToolTipRelative);
    link(this, &TerrainEngineWidget::blending_changed, widget, &shp::SHPWidget::textureBlendingChanged);
    // The shape panel's own follow command comes back as a flight along the object.
    link(widget, &shp::SHPWidget::followPathRequested, this,
        qOverload<shp::SHPObject*>(&TerrainEngineWidget::followPath));
}

void TerrainEngineWidget::registerShapeActions(shp::SHPWidget* widget)
{
    shp::SHPListView* list = widget->listView();
    if (!list)
        return;
    if (m_shapeActionEntries.empty()) {
        for (const ShapeActionRow& row : kShapeActionRows) {
            auto entry = std::make_unique<ContextMenuEntry>();
            entry->action = new QAction(this);
            entry->action->setObjectName(QStringLiteral("shapeAction%1").arg(row.id));
            entry->receiver = this;
            entry->member = row.member;
            entry->isDefault = row.isDefault;
            entry->severalItems = row.severalItems;
            m_shapeActionEntries.push_back(std::move(entry));
        }
    }
    ContextMenuCreator* creator = list->contextMenuCreator();
    for (std::size_t i = 0; i < m_shapeActionEntries.size(); ++i) {
        const ShapeActionRow& row = kShapeActionRows[i];
        // A command this widget lacks is not offered (a menu entry that
        // does nothing).
        if (metaObject()->indexOfSlot(row.member + 1) < 0)
            continue;
        // The link entry keeps the text the creator gives it for the item.
        creator->registerAction(row.id, m_shapeActionEntries[i].get(), row.id == 3 ? nullptr : this);
    }
}

QString TerrainEngineWidget::text(int actionId, shp::SHPListItem* item)
{
    if (actionId == 35) {
        const bool on = item && item->isOn();
        return on ? tr("Ausblenden") : tr("Einblenden");
    }
    if (actionId == 3)
        return QString();
    for (const ShapeActionRow& row : kShapeActionRows)
        if (row.id == actionId && row.label)
            return translatedLabel(row.id, row.label);
    return QString();
}

void TerrainEngineWidget::initDefaultShapeFileItemActions(shp::SHPListItem* item, ContextMenuCreator* creator)
{
    if (!creator)
        return;
    auto* objectItem = dynamic_cast<shp::SHPObjectItem*>(item);
    if (objectItem && objectItem->type() == shp::SHPListItem::ObjectType && objectItem->object()) {
        for (int id : { 0, 1, 2, 3 })
            creator->addMenuEntry(id);
        creator->addMenuEntry(ContextMenuCreator::Separator);
        const unsigned kind = shapeObjectKind(*objectItem->object());
        if (isLineKind(kind)) {
            for (int id : { 7, 8, 9, 10, 6 })
                creator->addMenuEntry(id);
        } else if (kind == 1 || kind == 0x80000001u) {
            creator->addMenuEntry(6);
        }
    }
    creator->addMenuEntry(ContextMenuCreator::Separator);
    creator->addMenuEntry(35);
}

void TerrainEngineWidget::activateShapeItem()
{
    shp::SHPListView* list = shapeListView();
    auto* item = list ? dynamic_cast<shp::SHPListItem*>(list->currentItem()) : nullptr;
    if (item && item->isCheckItem())
        item->setOn(!item->isOn());
}

void TerrainEngineWidget::openSelectedLink()
{
    shp::SHPListView* list = shapeListView();
    if (m_shapeWidget && list)
        m_shapeWidget->showObjectPage(list->currentObject());
}

void TerrainEngineWidget::flyToRecordingPosition()
{
    shp::SHPListView* list = shapeListView();
    shp::SHPObjectItem* item = firstSelectedObjectItem(list);
    if (!item || !item->object())
        return;
    list->setCurrentItem(item);
    restoreCameraPos(item->object()->dataPort());
}

void TerrainEngineWidget::exportSelectedShapeItemToGPX()
{
    shp::SHPObjectItem* item = firstSelectedObjectItem(shapeListView());
    if (item && item->object() && m_shapeWidget)
        m_shapeWidget->exportToGPX(item->object());
}

void TerrainEngineWidget::showSelectedShapeItemHeightProfile()
{
    if (QWidget* panel = window()->findChild<QWidget*>(QStringLiteral("messen")))
        panel->show();
}

void TerrainEngineWidget::followSelectedPath()
{
    m_followRequested = true;
    if (m_shapeWidget)
        m_shapeWidget->followSelectedPath();
}

void TerrainEngineWidget::followPath(shp::SHPObject* object)
{
    m_followRequested = true;
    FollowPathControlMode* mode = createFollowPathMode(object);
    if (!mode)
        return;
    if (!m_camController) {
        delete mode;
        return;
    }
    m_camController->pushMode(mode, m_camController->currentMode(), nullptr);
}

FollowPathControlMode* TerrainEngineWidget::createFollowPathMode(shp::SHPObject* object)
{
    shp::SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
    if (!port || isPointOrAreaKind(shapeObjectKind(*object)))
        return nullptr;
    auto* line = dynamic_cast<shp::SHPObjectPersistentGeometryPort*>(port->getGeometryPort());
    const OrientedBoundingBox* box = object->getBoundingBox();
    if (!line || !box)
        return nullptr;
    const Vector3f centre = box->worldCentre();
    const Vector3d worldCentre
        = Vector3d(centre.x, centre.y, centre.z) + shp::SHPShapefileRenderer::sceneOrigin();
    const double size = 2.0 * std::sqrt(double(box->halfExtents.x) * box->halfExtents.x
                                  + double(box->halfExtents.y) * box->halfExtents.y
                                  + double(box->halfExtents.z) * box->halfExtents.z);
    ControlMode* current = m_camController ? m_camController->currentMode() : nullptr;
    CollisionInfo* collision = current ? current->collisionInfo() : nullptr;
    const Datum datum = m_camController ? m_camController->datum() : getDatum();
    const Vector3d floatCentre(float(worldCentre.x), float(worldCentre.y), float(worldCentre.z));
    return followPathTo(line, floatCentre, size, collision, datum, TerrainEngine::getCamera());
}

bool TerrainEngineWidget::followPath(
    shp::SHPObjectGeometryPort* line, const Vector3f& boxCentre, double boxDiagonal, double startPosition)
{
    auto* persistent = dynamic_cast<shp::SHPObjectPersistentGeometryPort*>(line);
    if (!persistent || !m_camController)
        return false;
    ControlMode* current = m_camController->currentMode();
    CollisionInfo* collision = current ? current->collisionInfo() : nullptr;
    const Datum datum = m_camController->datum();
    const Vector3d origin = shp::SHPShapefileRenderer::sceneOrigin();
    const Vector3d centre(float(boxCentre.x + origin.x), float(boxCentre.y + origin.y), float(boxCentre.z + origin.z));
    FollowPathControlMode* mode
        = followPathTo(persistent, centre, boxDiagonal, collision, datum, TerrainEngine::getCamera());
    if (!mode)
        return false;
    if (startPosition >= 0.0)
        mode->seek(startPosition);
    m_followRequested = true;
    m_camController->pushMode(mode, current, nullptr);
    return true;
}

void TerrainEngineWidget::flyThroughSelectedPath()
{
    shp::SHPListView* list = shapeListView();
    if (!list || !m_camController)
        return;
    shp::SHPObject* object = nullptr;
    for (shp::SHPListItem* item : list->selectedListItems()) {
        if (auto* objectItem = dynamic_cast<shp::SHPObjectItem*>(item))
            object = objectItem->object();
        else if (auto* group = dynamic_cast<shp::SHPGroupItem*>(item))
            object = group->firstActiveObject();
        else
            continue;
        break;
    }
    const shp::SHPObjectGeometryPort* line
        = object && object->dataPort() ? object->dataPort()->getGeometryPort() : nullptr;
    if (!line)
        return;
    FlyThroughFollowablePath path(*line, m_heightQuery.get(), getDatum());
    if (ControlMode* mode = path.controlMode())
        m_camController->pushMode(mode, m_camController->currentMode(), nullptr);
}

HeightProfileModel& TerrainEngineWidget::heightProfileModel()
{
    if (!m_heightProfile) {
        m_heightProfile = new HeightProfileModel(this, this);
        connect(m_heightProfile, &HeightProfileModel::pathUpdate, this, &TerrainEngineWidget::pathUpdate);
    }
    return *m_heightProfile;
}

namespace {

// Ends a follow-path flight that is running, also while a turn it asked
// for runs on top of it.
void finishFollowFlight(QtCamController* controller)
{
    ControlMode* current = controller ? controller->currentMode() : nullptr;
    if (!current)
        return;
    auto following = [](ControlMode* mode) { return dynamic_cast<FollowPathControlMode*>(mode) != nullptr; };
    bool running = following(current);
    if (!running && current->isTemporary())
        running = std::any_of(controller->modeStack().begin(), controller->modeStack().end(), following);
    if (running)
        controller->finishMode(true);
}

} // namespace

void TerrainEngineWidget::listSelectionChanged()
{
    finishFollowFlight(m_camController.data());
    shp::SHPListView* list = shapeListView();
    heightProfileModel().setPath(list ? list->currentObject() : nullptr, true);
}

void TerrainEngineWidget::SHPListItemClicked(shp::SHPObject* object, Qt::MouseButton button, Vector3f position)
{
    m_followRequested = false;
    if (button != Qt::LeftButton)
        return;
    finishFollowFlight(m_camController.data());
    heightProfileModel().setPath(object, true, position.x, position.y, position.z);
}

void TerrainEngineWidget::toggleShapes(bool shapesOn)
{
    shp::SHPListView* list = shapeListView();
    if (!list)
        return;
    for (QTreeWidgetItemIterator it(list); *it; ++it)
        if (auto* item = dynamic_cast<shp::SHPListItem*>(*it); item && item->isCheckItem())
            item->setOn(shapesOn);
    update();
}

void TerrainEngineWidget::updatePathPosition(double position, int parameterType)
{
    heightProfileModel().setPathPosition(
        position, static_cast<HeightProfileModel::LineStringParameterizations>(parameterType));
}
