// The shape layer's object actions: their table and labels, the menus of
// the list's entries, and the commands they run on the list's selected
// object: show or hide it, open its link, fly to its recording position,
// export it as GPX, show its height profile, follow it or fly through it.
//
// GUI thread only.
#include "terrain/widget/ViewShapeLayer.h"

#include "engine/render/TerrainEngine.h"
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
#include "terrain/navigation/FlyThroughFollowablePath.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/HeightProfileModel.h"

#include <QAction>
#include <QCoreApplication>
#include <QTreeWidgetItemIterator>
#include <QWidget>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>

namespace viewshapelayer {

// The object actions the view offers in the list's menus, in the order
// they are registered.
struct ShapeActionRow {
    // The key that ties a row to its use elsewhere: registerActions registers the entry under it,
    // initItemActions names it to put the entry in a menu, and actionText and translatedLabel
    // choose the text by it. A changed id must change in all of them.
    int id;
    const char* member; // the slot's signature behind the slot code "1"
    bool isDefault; // run by a double click
    bool severalItems; // offered when several entries are selected
    const char* label; // null: the label depends on the item (35) or the menu (3)
};

// Qt takes this as the disambiguation part of the lookup key, so the text must match the comment
// stored in the translation files letter for letter.
const char* const kObjectActionComment = "Shapefile item action (object)";

// Labels are translated in the context "TerrainEngineWidget" (the view's
// own translations) ("Hinfliegen"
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

// The label in the table is both the lookup key and the text shown when no translation is found;
// rewording a row therefore also loses its translation until the catalogue follows.
QString translatedLabel(int id, const char* source)
{
    if (id == 0)
        return QCoreApplication::translate("ugo::UserGeoObjectManagerUIAdapter", source);
    // This list is kept by hand beside the table. Of the rows with a label only ids 0 and 1 are
    // outside it: 0 has returned above, and 1 is looked up with a null comment.
    const bool object = id == 4 || id == 6 || id == 7 || id == 8 || id == 9 || id == 10 || id == 36;
    return QCoreApplication::translate("TerrainEngineWidget", source, object ? kObjectActionComment : nullptr);
}

// The geometry kind of an object as the shape layer numbers it (OGR's
// type code, bit 31 for 2.5-D): its feature's geometry where it has one,
// else its file's type.
unsigned shapeObjectKind(const shp::SHPObject& object)
{
    // The cast yields null for a null data port as well as for one of another type, so both cases
    // fall through to the file's type.
    const auto* port = dynamic_cast<const shp::SHPObjectPersistentDataPort*>(object.dataPort());
    const OGRGeometry* geometry = port && port->feature() ? port->feature()->GetGeometryRef() : nullptr;
    return geometry ? unsigned(geometry->getGeometryType()) : object.getShapefileGeometryType();
}

// In OGR's numbering 2 is a line string and 5 a multi line string; the other two are the same
// codes with bit 31 set. A kind outside these four, such as 0 for unknown, gets no line commands
// in the menu.
bool isLineKind(unsigned kind)
{
    return kind == 2 || kind == 5 || kind == 0x80000002u || kind == 0x80000005u;
}

// Points (1), polygons (3) and multi polygons (6), flat or 2.5-D. This is not the opposite of
// isLineKind: a multi point (4) is in neither set, so createFollowPathMode does not turn it away
// here but leaves the decision to the type of its geometry port.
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
    // Only the front of the selection counts: with a group selected first and an object second the
    // result is null, not the object.
    if (selected.empty() || selected.front()->type() != shp::SHPListItem::ObjectType)
        return nullptr;
    return dynamic_cast<shp::SHPObjectItem*>(selected.front());
}

} // namespace viewshapelayer

using namespace viewshapelayer;

void ViewShapeLayer::registerActions(shp::SHPWidget* widget)
{
    shp::SHPListView* list = widget->listView();
    if (!list)
        return;
    // setShapeWidget comes here for each panel it joins. The entries are built the first time and
    // then reused, so a second panel does not add another set of actions to the view.
    if (m_actionEntries.empty()) {
        for (const ShapeActionRow& row : kShapeActionRows) {
            auto entry = std::make_unique<ContextMenuEntry>();
            entry->action = new QAction(&m_view);
            entry->action->setObjectName(QStringLiteral("shapeAction%1").arg(row.id));
            // The view, not this layer, receives the call; its slots of the same names forward
            // back here. execDefaultAction invokes the same receiver by name for a double click.
            entry->receiver = &m_view;
            entry->member = row.member;
            entry->isDefault = row.isDefault;
            entry->severalItems = row.severalItems;
            m_actionEntries.push_back(std::move(entry));
        }
    }
    ContextMenuCreator* creator = list->contextMenuCreator();
    // Entry i belongs to row i because the entries were pushed in table order, including those
    // whose slot the view lacks. Skipping a row while building them would shift every later id
    // onto the wrong action.
    for (std::size_t i = 0; i < m_actionEntries.size(); ++i) {
        // The lookup below wants the signature without the slot code, hence member + 1:
        // "1importFile()" is searched as "importFile()".
        const ShapeActionRow& row = kShapeActionRows[i];
        // A command the view lacks is not offered (a menu entry that does
        // nothing).
        if (m_view.metaObject()->indexOfSlot(row.member + 1) < 0)
            continue;
        // The link entry keeps the text the creator gives it for the item.
        creator->registerAction(row.id, m_actionEntries[i].get(), row.id == 3 ? nullptr : &m_labels);
    }
}

// Must run while the entries still exist, since the creator was given raw pointers to them; the
// destructor therefore calls it before its members go.
void ViewShapeLayer::unregisterActions(shp::SHPWidget* widget)
{
    shp::SHPListView* list = widget->listView();
    if (!list)
        return;
    // An entry does not store its id, so the id is found again through the member text. That works
    // because no two rows share a member; the comparison is of the text, not of pointers.
    for (const std::unique_ptr<ContextMenuEntry>& entry : m_actionEntries)
        for (const ShapeActionRow& row : kShapeActionRows)
            if (row.member == entry->member)
                list->contextMenuCreator()->unregisterAction(row.id, entry.get());
}

QString ViewShapeLayer::actionText(int actionId, shp::SHPListItem* item)
{
    if (actionId == 35) {
        // The label names what the command will do, not the present state: an item that is on
        // offers "Ausblenden". A null item counts as off and gives "Einblenden".
        const bool on = item && item->isOn();
        return on ? QCoreApplication::translate("TerrainEngineWidget", "Ausblenden")
                  : QCoreApplication::translate("TerrainEngineWidget", "Einblenden");
    }
    if (actionId == 3)
        return QString();
    for (const ShapeActionRow& row : kShapeActionRows)
        if (row.id == actionId && row.label)
            return translatedLabel(row.id, row.label);
    return QString();
}

void ViewShapeLayer::initItemActions(shp::SHPListItem* item, ContextMenuCreator* creator)
{
    if (!creator)
        return;
    // A null item passes the cast as null and gets only the closing separator and the show/hide
    // switch, as a group does.
    auto* objectItem = dynamic_cast<shp::SHPObjectItem*>(item);
    if (objectItem && objectItem->type() == shp::SHPListItem::ObjectType && objectItem->object()) {
        // Id 2 has no row in kShapeActionRows, so registerActions does not register an action for
        // it.
        for (int id : { 0, 1, 2, 3 })
            creator->addMenuEntry(id);
        creator->addMenuEntry(ContextMenuCreator::Separator);
        const unsigned kind = shapeObjectKind(*objectItem->object());
        // A line gets 7, 8, 9, 10 and then 6; a single point gets 6 alone; polygons and other
        // kinds get nothing between the two separators.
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

void ViewShapeLayer::activateShapeItem()
{
    // Works on the list's current item, not on the selection, so with several entries selected
    // just one is switched.
    shp::SHPListView* list = listView();
    auto* item = list ? dynamic_cast<shp::SHPListItem*>(list->currentItem()) : nullptr;
    if (item && item->isCheckItem())
        item->setOn(!item->isOn());
}

void ViewShapeLayer::openSelectedLink()
{
    shp::SHPListView* list = listView();
    if (m_panel && list)
        m_panel->showObjectPage(list->currentObject());
}

void ViewShapeLayer::flyToRecordingPosition()
{
    shp::SHPListView* list = listView();
    shp::SHPObjectItem* item = firstSelectedObjectItem(list);
    if (!item || !item->object())
        return;
    // Making the item current can change the selection and so run listSelectionChanged at once,
    // which ends a follow flight. Doing it first keeps that from happening after the camera has
    // been restored.
    list->setCurrentItem(item);
    if (m_hooks.restoreCameraPos)
        m_hooks.restoreCameraPos(item->object()->dataPort());
}

void ViewShapeLayer::exportSelectedShapeItemToGPX()
{
    shp::SHPObjectItem* item = firstSelectedObjectItem(listView());
    // The panel does the export through the exporter that setShapeWidget installed on it, which
    // supplies the view's heights.
    if (item && item->object() && m_panel)
        m_panel->exportToGPX(item->object());
}

void ViewShapeLayer::showSelectedShapeItemHeightProfile()
{
    // The panel is found by its object name anywhere below the view's window; without one nothing
    // happens. No path is set here: the profile already has it from listSelectionChanged or
    // shapeItemClicked.
    if (QWidget* panel = m_view.window()->findChild<QWidget*>(QStringLiteral("messen")))
        panel->show();
}

void ViewShapeLayer::followSelectedPath()
{
    // The panel answers with followPathRequested, which connectPanel links to
    // followPath(SHPObject*); the flight itself starts there.
    m_followRequested = true;
    if (m_panel)
        m_panel->followSelectedPath();
}

void ViewShapeLayer::followPath(shp::SHPObject* object)
{
    m_followRequested = true;
    FollowPathControlMode* mode = createFollowPathMode(object);
    if (!mode)
        return;
    QtCamController* camController = controller();
    if (!camController) {
        // The mode was never pushed, so it still belongs to this method.
        delete mode;
        return;
    }
    camController->pushMode(mode, camController->currentMode(), nullptr);
}

// Returns a new mode that the caller must push or delete, or null when the object has no data
// port, is a point or area, or lacks a persistent geometry port or a bounding box.
FollowPathControlMode* ViewShapeLayer::createFollowPathMode(shp::SHPObject* object)
{
    shp::SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
    if (!port || isPointOrAreaKind(shapeObjectKind(*object)))
        return nullptr;
    auto* line = dynamic_cast<shp::SHPObjectPersistentGeometryPort*>(port->getGeometryPort());
    const OrientedBoundingBox* box = object->getBoundingBox();
    if (!line || !box)
        return nullptr;
    const Vector3f centre = box->worldCentre();
    // The box is relative to the renderer's scene origin; adding the origin in double gives the
    // world position.
    const Vector3d worldCentre
        = Vector3d(centre.x, centre.y, centre.z) + shp::SHPShapefileRenderer::sceneOrigin();
    // The full diagonal of the box, twice the length of its half extents: half extents 3, 4 and 12
    // give 2 * 13 = 26.
    const double size = 2.0 * std::sqrt(double(box->halfExtents.x) * box->halfExtents.x
                                  + double(box->halfExtents.y) * box->halfExtents.y
                                  + double(box->halfExtents.z) * box->halfExtents.z);
    QtCamController* camController = controller();
    ControlMode* current = camController ? camController->currentMode() : nullptr;
    CollisionInfo* collision = current ? current->collisionInfo() : nullptr;
    // The controller's datum comes first, then the view's, then a default one, so a mode can be
    // made before a controller exists.
    const Datum datum = camController ? camController->datum() : (m_hooks.datum ? m_hooks.datum() : Datum());
    // Rounds to float as the other followPath does, so both hand over the same centre. At
    // earth-radius size the step is half a unit: 6378137.3 becomes 6378137.5.
    const Vector3d floatCentre(float(worldCentre.x), float(worldCentre.y), float(worldCentre.z));
    return followPathTo(line, floatCentre, size, collision, datum, m_engine.getCamera());
}

bool ViewShapeLayer::followPath(
    shp::SHPObjectGeometryPort* line, const Vector3f& boxCentre, double boxDiagonal, double startPosition)
{
    auto* persistent = dynamic_cast<shp::SHPObjectPersistentGeometryPort*>(line);
    QtCamController* camController = controller();
    if (!persistent || !camController)
        return false;
    ControlMode* current = camController->currentMode();
    CollisionInfo* collision = current ? current->collisionInfo() : nullptr;
    const Datum datum = camController->datum();
    const Vector3d origin = shp::SHPShapefileRenderer::sceneOrigin();
    const Vector3d centre(float(boxCentre.x + origin.x), float(boxCentre.y + origin.y), float(boxCentre.z + origin.z));
    FollowPathControlMode* mode = followPathTo(persistent, centre, boxDiagonal, collision, datum, m_engine.getCamera());
    if (!mode)
        return false;
    // A negative start position means no seek; 0.0 is a real position and does seek.
    if (startPosition >= 0.0)
        mode->seek(startPosition);
    // Set only once a mode exists, so a false return leaves the flag and the controller's modes as
    // they were.
    m_followRequested = true;
    camController->pushMode(mode, current, nullptr);
    return true;
}

void ViewShapeLayer::flyThroughSelectedPath()
{
    shp::SHPListView* list = listView();
    QtCamController* camController = controller();
    if (!list || !camController)
        return;
    shp::SHPObject* object = nullptr;
    // The first selected object or group decides and ends the search, even if it yields no object;
    // entries of other types are passed over.
    for (shp::SHPListItem* item : list->selectedListItems()) {
        if (auto* objectItem = dynamic_cast<shp::SHPObjectItem*>(item))
            object = objectItem->object();
        else if (auto* group = dynamic_cast<shp::SHPGroupItem*>(item))
            object = group->firstActiveObject();
        else
            continue;
        break;
    }
    // The plain geometry port is enough here, whereas the follow commands need the persistent one.
    const shp::SHPObjectGeometryPort* line
        = object && object->dataPort() ? object->dataPort()->getGeometryPort() : nullptr;
    if (!line)
        return;
    FlyThroughFollowablePath path(*line, m_hooks.heightQuery ? m_hooks.heightQuery() : nullptr,
        m_hooks.datum ? m_hooks.datum() : Datum());
    if (ControlMode* mode = path.controlMode())
        camController->pushMode(mode, camController->currentMode(), nullptr);
}

namespace viewshapelayer {

// Ends a follow-path flight that is running, also while a turn it asked
// for runs on top of it.
void finishFollowFlight(QtCamController* controller)
{
    ControlMode* current = controller ? controller->currentMode() : nullptr;
    if (!current)
        return;
    auto following = [](ControlMode* mode) { return dynamic_cast<FollowPathControlMode*>(mode) != nullptr; };
    bool running = following(current);
    // A temporary mode on top may hide the flight, so the whole stack is searched: with a follow
    // mode below a temporary turn this is true. Below a mode that is not temporary the flight is
    // left alone.
    if (!running && current->isTemporary())
        running = std::any_of(controller->modeStack().begin(), controller->modeStack().end(), following);
    if (running)
        controller->finishMode(true);
}

} // namespace viewshapelayer

void ViewShapeLayer::listSelectionChanged()
{
    // The old flight ends before the profile receives its new path, which is null when the list
    // has no current object.
    finishFollowFlight(controller());
    shp::SHPListView* list = listView();
    if (m_hooks.heightProfile)
        m_hooks.heightProfile().setPath(list ? list->currentObject() : nullptr, true);
}

void ViewShapeLayer::shapeItemClicked(shp::SHPObject* object, Qt::MouseButton button, Vector3f position)
{
    // Cleared for every button, before the left-button test, so a right click also withdraws an
    // earlier follow request.
    m_followRequested = false;
    if (button != Qt::LeftButton)
        return;
    finishFollowFlight(controller());
    if (m_hooks.heightProfile)
        m_hooks.heightProfile().setPath(object, true, position.x, position.y, position.z);
}

void ViewShapeLayer::toggleShapes(bool shapesOn)
{
    shp::SHPListView* list = listView();
    if (!list)
        return;
    // The iterator walks the whole tree, nested entries included; entries without a check box are
    // left as they are.
    for (QTreeWidgetItemIterator it(list); *it; ++it)
        if (auto* item = dynamic_cast<shp::SHPListItem*>(*it); item && item->isCheckItem())
            item->setOn(shapesOn);
    m_view.update();
}

void ViewShapeLayer::updatePathPosition(double position, int parameterType)
{
    // The integer is cast to the enumeration as it comes, so the caller must pass one of its
    // values.
    if (m_hooks.heightProfile)
        m_hooks.heightProfile().setPathPosition(
            position, static_cast<HeightProfileModel::LineStringParameterizations>(parameterType));
}
