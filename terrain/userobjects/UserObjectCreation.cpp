// The user object adapter's commands that create the user's objects in a
// group (groups, points, pictures, camera positions, tours), place and draw
// them with the view's tools, change a picture, and open an object's
// property editor.
//
// A point or picture is created first and placed by its tool afterwards; a
// tour is created and then drawn. What the user ends without a point on the
// terrain (Escape, a click beside the relief, another tool) is removed
// again, so that no object without a place stays behind; an edited tour
// whose edit ends that way keeps its line.
//
// GUI thread only.
#include "terrain/userobjects/UserGeoObjectManager.h"

#include "config/UserSettingsStore.h"
#include "engine/gl/Camera.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPSelectionEventListener.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/ShapeKeys.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/userobjects/UserCameraPos.h"
#include "terrain/userobjects/UserGeoShapeObject.h"
#include "terrain/userobjects/UserImagePOI.h"
#include "terrain/userobjects/UserPath.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/tools/ChainedTool.h"
#include "terrain/widget/tools/POITool.h"
#include "terrain/widget/tools/PathTool.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace ugo {

namespace {

// The lookup goes by this context and the exact German source text, so a changed literal no longer
// finds its translation until the catalogue follows.
QString creationTr(const char* source)
{
    return QCoreApplication::translate("ugo::UserGeoObjectManagerUIAdapter", source);
}

QString wide(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

UserGeoObjectManagerUIAdapter::PropertyEditor& propertyEditor()
{
    // One editor for all adapters, created on first use, so it can be installed before any adapter
    // exists. It is empty until then, which showProperties tests.
    static UserGeoObjectManagerUIAdapter::PropertyEditor editor;
    return editor;
}

} // namespace

void UserGeoObjectManagerUIAdapter::setPropertyEditor(PropertyEditor editor)
{
    propertyEditor() = std::move(editor);
}

// The group in which the add commands create their object: the first selected list entry, if it is
// a group of the user's tree. The commands end without a message when this gives null.
UserGroup* UserGeoObjectManagerUIAdapter::targetGroup() const
{
    shp::SHPListView* list = m_listView.data();
    if (!list || !m_manager)
        return nullptr;
    const std::vector<shp::SHPListItem*> selected = list->selectedListItems();
    if (selected.empty() || selected.front()->type() != shp::SHPListItem::GroupType || !isUserItem(selected.front()))
        return nullptr;
    // For an item "Root/A/B" whose B is unknown, findGroup may answer with A. The comparison of
    // the parts, {Root, A} against {Root, A, B}, then refuses it; empty parts are skipped so that
    // leading slashes make no difference.
    UserGroup* group = m_manager->findGroup(itemPath(selected.front()).toStdString());
    // Only a path that names the group itself (findGroup stops at the last
    // group it finds on the way).
    if (!group
        || wide(group->namePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts)
            != itemPath(selected.front()).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        return nullptr;
    return group;
}

void UserGeoObjectManagerUIAdapter::showNewItem(UserObject* object, bool select, bool switchOn)
{
    shp::SHPListView* list = m_listView.data();
    // The entry is found by the object's name path, so the list must already show the object;
    // otherwise nothing happens.
    QTreeWidgetItem* item = list && object ? findListItem(list, wide(object->namePath())) : nullptr;
    if (!item)
        return;
    // Making an item current can select it as well. The selection is therefore cleared afterwards,
    // which leaves the current item as it is, and set again only when asked for.
    list->setCurrentItem(item);
    if (auto* entry = dynamic_cast<shp::SHPListItem*>(item); switchOn && entry && entry->isCheckItem())
        entry->setOn(true);
    list->clearSelection();
    if (select)
        item->setSelected(true);
}

// ---- groups, points, pictures, views ----

void UserGeoObjectManagerUIAdapter::addUserPOI()
{
    UserGroup* group = targetGroup();
    if (!group)
        return;
    const QString caption = creationTr("Neuen POI hinzufügen...");
    // The proposal is made unique first, so accepting it unchanged does not collide: with "Neuer
    // POI" taken, "Neuer POI (2)" is offered.
    const QString name = askObjectName(caption, creationTr("Bitte geben Sie den Namen des neuen POI's ein:"),
        { wide(group->makeUniqueName(creationTr("Neuer POI").toStdWString())) }, nullptr);
    // Only this test trims; the object gets the name as it was entered.
    if (name.trimmed().isEmpty())
        return;
    UserGeoObject* object = group->createObject(UserObject::LabelPOIKind, name.toStdWString());
    if (!object) {
        informRefusal(caption,
            creationTr("Der POI \"%1\" konnte nicht hinzugefügt werden, da er bereits existiert!").arg(name));
        return;
    }
    // The object already exists in the group at this point. If its tool ends without placing it,
    // endPlacement has it removed again.
    startPlacement(object, "Benutzer-POI erzeugen", true);
    showNewItem(object, false, true);
}

QString UserGeoObjectManagerUIAdapter::chooseImageFile()
{
    QString formats;
    // Each format is added with a leading space, giving a filter list such as " *.bmp *.png".
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        formats += QStringLiteral(" *.") + QString::fromLatin1(format);
    UserSettingsStore& store = UserSettingsStore::instance();
    const QString file = chooseFile(FileDialogKind::Open, nullptr, creationTr("Bild hinzufügen..."),
        creationTr("Bilddateien (%1)").arg(formats), QString::fromStdString(store.directory(1)));
    // Stored under the same index it was read from, so the next dialog opens in this folder. A
    // cancelled dialog leaves the remembered folder alone.
    if (!file.isEmpty())
        store.setDirectory(1, QFileInfo(file).absolutePath().toStdString());
    return file;
}

bool UserGeoObjectManagerUIAdapter::checkImageFile(const QString& fileName, const QString& caption)
{
    // Looks at the format and the reported size without decoding the whole image. A format that
    // reports no size is refused too, and a file that passes may still fail later, when the icon
    // is built.
    QImageReader reader(fileName);
    if (reader.canRead() && reader.size().isValid() && !reader.size().isEmpty())
        return true;
    logging::warning(logging::Important) << "user objects: " << fileName.toStdString()
                                         << " is no picture: " << reader.errorString().toStdString();
    QMessageBox box(QMessageBox::Warning, caption,
        creationTr("Die Datei \"%1\" konnte nicht als Bild gelesen werden.").arg(fileName), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("noPictureBox"));
    runDialog(box);
    return false;
}

void UserGeoObjectManagerUIAdapter::addUserImage()
{
    UserGroup* group = targetGroup();
    if (!group)
        return;
    const QString caption = creationTr("Bild hinzufügen...");
    const QString file = chooseImageFile();
    if (file.isEmpty() || !checkImageFile(file, caption))
        return;
    // The first proposal comes from the file, "hut.jpg" giving "hut". Each picture already in the
    // group adds one more, so a series can be continued: "Gipfel" is offered as "Gipfel (2)".
    QStringList proposals { wide(group->makeUniqueName(QFileInfo(file).completeBaseName().toStdWString())) };
    for (UserGeoObject* object : group->objects())
        if (object->type() == UserObject::ImagePOIKind)
            proposals << wide(group->makeUniqueName(object->name()));
    const QString name
        = askObjectName(caption, creationTr("Bitte geben Sie einen Namen für das Bild ein:"), proposals, nullptr);
    if (name.trimmed().isEmpty())
        return;
    // The cast of a null pointer gives null, so the one test below covers a refused creation as
    // well as an object of another class.
    auto* picture = dynamic_cast<UserImagePOI*>(group->createObject(UserObject::ImagePOIKind, name.toStdWString()));
    if (!picture) {
        informRefusal(caption,
            creationTr("Das Bild \"%1\" konnte nicht hinzugefügt werden, da es bereits existiert!").arg(name));
        return;
    }
    // The image is set before the point is placed, so that the icon and thumbnail are made before
    // the placing tool starts.
    picture->setImage(file.toStdString(), 0.0f);
    // Comes after setImage, so that a listener that looks at the shape finds the new image
    // attributes.
    if (picture->shapeObject())
        shp::SHPSelectionEventDispatcher::instance().dispatch(picture->shapeObject(), nullptr, false);
    startPlacement(picture, "Bilder-POI erzeugen", true);
    showNewItem(picture, false, true);
}

void UserGeoObjectManagerUIAdapter::addUserCameraPos()
{
    UserGroup* group = targetGroup();
    if (!group)
        return;
    const QString caption = creationTr("Neue Kameraposition hinzufügen...");
    const QString name
        = askObjectName(caption, creationTr("Bitte geben Sie den Namen der neuen Kameraposition ein:"),
            { wide(group->makeUniqueName(creationTr("Neue Kameraposition").toStdWString())) }, nullptr);
    if (name.trimmed().isEmpty())
        return;
    auto* view = dynamic_cast<UserCameraPos*>(group->createObject(UserObject::CameraPosKind, name.toStdWString()));
    if (!view) {
        informRefusal(caption,
            creationTr("Die Kameraposition \"%1\" konnte nicht hinzugefügt werden, da er bereits existiert!")
                .arg(name));
        return;
    }
    // A camera position needs no placing tool: it takes over the current view at once. Without an
    // engine view it keeps the values it was created with.
    if (auto* engine = qobject_cast<EngineView*>(m_engineWidget.data())) {
        Camera& camera = *engine->getCamera();
        const Vector3d position = camera.getPosition();
        const Vector3d direction = camera.getViewDirection();
        const Vector3d up = camera.getUpVector();
        // Position, direction and up vector belong together; the update turns the three edits into
        // one change.
        view->beginUpdate();
        view->setCameraPosition(position.x, position.y, position.z);
        view->setDirection(direction.x, direction.y, direction.z);
        view->setUp(up.x, up.y, up.z);
        view->endUpdate(true);
    }
    showNewItem(view, false, false);
}

void UserGeoObjectManagerUIAdapter::addUserArea()
{
    // What an area would become is not settled: the entry says so rather
    // than ask for a name and create nothing.
    QMessageBox box(QMessageBox::Information, creationTr("Neue Fläche hinzufügen..."),
        creationTr("Flächen sind in dieser Version nicht verfügbar."), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("areaUnavailableBox"));
    runDialog(box);
}

// ---- placing ----

void UserGeoObjectManagerUIAdapter::startPlacement(UserGeoObject* object, const char* toolName, bool isNew)
{
    // Starts the tool that puts the object onto the terrain. With isNew the object is tracked
    // until the tool ends and removed if it was not placed; without it nothing is tracked, so a
    // given-up move cannot delete an existing point.
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    auto* tool = dynamic_cast<tools::POITool*>(registry.find(tools::translatedToolText(toolName)));
    auto* target = dynamic_cast<UserGeoShapeObject*>(object);
    // Tested before anything is ended: when the tool is missing, a running tool and its object are
    // not disturbed.
    if (!tool || !target) {
        logging::warning(logging::Important)
            << "user objects: there is no tool \"" << toolName << "\"; the object stays unplaced";
        return;
    }
    // The tool running before (also this one) ends first, and with it what
    // it was placing.
    if (registry.activeTool)
        registry.deactivate();
    // Ends a placement that the deactivation above did not end already. It must come before the
    // new object is entered below, or the new object would be taken for the abandoned one.
    endPlacement();
    tool->setTarget(target);
    // A new object is placed only once its tool put it onto the terrain.
    if (isNew) {
        m_placing = object;
        m_placingTool = tool;
        m_placed = false;
        // Connected only after setTarget, so nothing that happens while the target is being set
        // can count as a placement.
        tool->changed.connect(this, &UserGeoObjectManagerUIAdapter::onPlacingToolChanged);
        object->removed.connect(this, &UserGeoObjectManagerUIAdapter::onTrackedRemoved);
    }
    // Comes last: the tool may report as soon as it is active, and the tracking has to be in place
    // by then.
    registry.activate(tool);
}

void UserGeoObjectManagerUIAdapter::onPlacingToolChanged(tools::Tool* tool)
{
    if (tool == m_placingTool)
        m_placed = true;
}

// Forgets the object being placed: kept when its tool placed it, else
// removed again.
void UserGeoObjectManagerUIAdapter::endPlacement()
{
    // The members are copied and cleared before the object is dropped, so a second call finds
    // nothing to do. That matters because both the deactivation of a tool and startPlacement lead
    // here.
    UserGeoObject* object = m_placing;
    const bool placed = m_placed;
    if (m_placingTool)
        m_placingTool->changed.disconnect(this, &UserGeoObjectManagerUIAdapter::onPlacingToolChanged);
    // Needs a living object; onTrackedRemoved sees to that by clearing m_placing when the object
    // is removed in the meantime.
    if (object)
        object->removed.disconnect(this, &UserGeoObjectManagerUIAdapter::onTrackedRemoved);
    m_placing = nullptr;
    m_placingTool = nullptr;
    m_placed = false;
    if (object && !placed)
        dropUnplaced(object, nullptr);
}

// The object is destroyed right after this signal, so the pointers to it are dropped here and the
// tools' signals disconnected. Nothing is removed again: the object has already left the tree.
void UserGeoObjectManagerUIAdapter::onTrackedRemoved(UserObject* object)
{
    if (object && object == m_placing) {
        if (m_placingTool)
            m_placingTool->changed.disconnect(this, &UserGeoObjectManagerUIAdapter::onPlacingToolChanged);
        m_placing = nullptr;
        m_placingTool = nullptr;
        m_placed = false;
    }
    if (object && object == m_editedPath) {
        if (m_pathTool)
            m_pathTool->finished.disconnect(this, &UserGeoObjectManagerUIAdapter::onPathToolFinished);
        // Finds the chain through m_pathTool and so has to run before that is cleared.
        disconnectPathDrawn();
        m_pathTool = nullptr;
        m_editedPath = nullptr;
        m_editedPathIsNew = false;
    }
}

void UserGeoObjectManagerUIAdapter::placementToolDeactivated(tools::Tool* tool)
{
    // The null test matters: with no placement running m_placingTool is null as well, and a null
    // tool would match it.
    if (tool && tool == m_placingTool)
        endPlacement();
    // An edit that was finished has already cleared m_pathTool in onPathToolFinished; one that
    // still matches here was given up.
    if (tool && tool == m_pathTool && m_editedPath)
        endPathEdit(false);
}

// An object that its tool left without a place goes again, once the tool's
// deactivation is over (the tool still closes the object's batch).
void UserGeoObjectManagerUIAdapter::dropUnplaced(UserGeoObject* object, UserPath* path)
{
    if (!object || !m_manager)
        return;
    // The path is taken now, while the object surely exists. The object may be gone when the timer
    // fires, so the pointer is then only compared with what the manager finds under this path, not
    // followed.
    const std::string namePath = QString::fromStdWString(object->namePath()).toStdString();
    QPointer<UserGeoObjectManagerUIAdapter> self(this);
    // A delay of 0 runs the function from the event loop, after the current call chain has
    // returned. With the adapter as context object the call lapses if the adapter is destroyed
    // first.
    QTimer::singleShot(0, this, [self, namePath, object, path] {
        if (!self || !self->m_manager)
            return;
        UserGeoObject* still = self->m_manager->findShapeObject(namePath);
        if (still != object)
            return;
        // A placing tool keeps a pointer to its last target. Every one that still points to this
        // object lets go of it before the object is destroyed.
        auto* target = dynamic_cast<tools::PlacementTarget*>(still);
        tools::ToolRegistry& registry = tools::ToolRegistry::instance();
        for (int i = 0; i < registry.count(); ++i)
            if (auto* poi = dynamic_cast<tools::POITool*>(registry.at(i)); poi && target && poi->target() == target)
                poi->setTarget(nullptr);
        // A tour that got its line in the meantime stays.
        if (path && !path->controlPoints().empty())
            return;
        // Reached by points, for which path is null, and by tours without control points.
        logging::message(logging::Important) << "user objects: " << namePath << " was not placed and is removed again";
        still->remove();
    });
}

// ---- tours ----

void UserGeoObjectManagerUIAdapter::addUserTour()
{
    UserGroup* group = targetGroup();
    if (!group)
        return;
    const QString caption = creationTr("Neue Tour hinzufügen...");
    // Set by the dialog when the tour is to get a group of its own; group and tour then bear the
    // same name.
    bool ownGroup = false;
    const QString name = askObjectName(caption, creationTr("Bitte geben Sie den Namen der neuen Tour ein:"),
        { wide(group->makeUniqueName(creationTr("Neue Tour").toStdWString())) }, &ownGroup);
    if (name.trimmed().isEmpty())
        return;
    if (ownGroup) {
        // The group may also be refused because of its depth or an invalid name, not just a
        // duplicate. No tour has been made by then, so nothing has to be undone.
        UserGroup* made = group->createGroup(name.toStdWString());
        if (!made) {
            informRefusal(caption,
                creationTr("Die Tour \"%1\" konnte nicht hinzugefügt werden, da sie bereits existiert!").arg(name));
            return;
        }
        group = made;
    }
    auto* path = dynamic_cast<UserPath*>(group->createObject(UserObject::PathKind, name.toStdWString()));
    if (!path)
        return;
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    tools::Tool* tool = registry.find(tools::translatedToolText("Benutzerpfad erzeugen"));
    // The previous tool and edit must be ended before m_editedPath is set: ending them acts on
    // whatever tour stands there, and a new tour without a line would be dropped at once.
    if (registry.activeTool)
        registry.deactivate();
    endPathEdit(false);
    m_editedPath = path;
    m_editedPathIsNew = true;
    showNewItem(path, true, false);
    if (!tool) {
        logging::warning(logging::Important) << "user objects: there is no tool to draw the tour";
        // Cleared because no tool will ever finish this tour; the tour itself is removed by the
        // timer.
        m_editedPath = nullptr;
        dropUnplaced(path, path);
        return;
    }
    m_pathTool = tool;
    tool->finished.connect(this, &UserGeoObjectManagerUIAdapter::onPathToolFinished);
    // In a chain of several tools the first one does the drawing, and its end gives the tour a
    // line early. With a single tool there is no such step in between, and the finished signal of
    // the whole is enough.
    if (auto* chain = dynamic_cast<tools::ChainedTool*>(tool); chain && chain->tools().size() > 1)
        chain->tools().front()->finished.connect(this, &UserGeoObjectManagerUIAdapter::onPathDrawn);
    path->removed.connect(this, &UserGeoObjectManagerUIAdapter::onTrackedRemoved);
    registry.activate(tool);
}

void UserGeoObjectManagerUIAdapter::editUserTour()
{
    shp::SHPListView* list = m_listView.data();
    if (!list || !m_manager)
        return;
    auto* path = dynamic_cast<UserPath*>(m_manager->findShapeObject(list->currentItemName().toStdString()));
    if (!path)
        return;
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    tools::Tool* tool = registry.find(tools::translatedToolText("Benutzerpfad bearbeiten"));
    auto* port = tool ? dynamic_cast<tools::PathTool::PathDataPort*>(tool->outputPort()) : nullptr;
    // All conditions are tested before the running tool is ended, so a command that cannot start
    // leaves the current work alone.
    if (!port || !port->owner)
        return;
    if (registry.activeTool)
        registry.deactivate();
    endPathEdit(false);
    m_editedPath = path;
    m_editedPathIsNew = false;
    // Switched off for the time of the edit; endPathEdit switches it on again. It therefore has to
    // follow the call above, which may have ended an edit of this same tour.
    path->setAlternateHtmlEnabled(false);
    // The tool gets the tour's stored control points before it is activated, so it starts from the
    // existing course instead of an empty one.
    port->owner->points = path->controlPoints();
    port->owner->pointsChanged = true;
    m_pathTool = tool;
    tool->finished.connect(this, &UserGeoObjectManagerUIAdapter::onPathToolFinished);
    registry.activate(tool);
}

// The tool's path (world points) as the tour's control points and, draped
// onto the terrain, its line; false (nothing changed) for fewer than two
// points.
bool UserGeoObjectManagerUIAdapter::applyPath(UserPath* path, tools::Tool* tool)
{
    auto* port = tool ? dynamic_cast<tools::PathTool::PathDataPort*>(tool->outputPort()) : nullptr;
    if (!path || !port || !port->owner || port->owner->points.size() < 2)
        return false;
    // The same points are kept in two forms: as world points for a later edit, and converted to
    // the shapefile's coordinates for the line.
    const std::vector<Vector3f> control = port->owner->points;
    std::vector<Vector3f> points;
    points.reserve(control.size());
    for (const Vector3f& p : control)
        points.push_back(path->toShapefilePoint(p.x, p.y, p.z));
    // Line and control points change together, so that listeners see one change and not a line
    // with outdated control points.
    path->beginUpdate();
    path->setPathFromControlPoints(points, m_heights, shp::settings::measurePrecisionHigh(), keys::shapeZScale.get());
    // Control points also mark a tour as drawn: dropUnplaced spares a tour that has some.
    path->setControlPoints(control);
    path->endUpdate(true);
    return true;
}

// The drawing step of a new tour is done (its double click): the tour gets
// its line at once, the editing step that follows refines it.
void UserGeoObjectManagerUIAdapter::onPathDrawn(tools::Tool* tool)
{
    // After three points and the double click the tour holds three control points. If the user
    // then gives up the editing step, the tour stays with this line. An existing tour is left
    // alone until its tool has finished.
    if (m_editedPath && m_editedPathIsNew)
        applyPath(m_editedPath, tool);
}

void UserGeoObjectManagerUIAdapter::disconnectPathDrawn()
{
    if (auto* chain = dynamic_cast<tools::ChainedTool*>(m_pathTool))
        if (!chain->tools().empty())
            chain->tools().front()->finished.disconnect(this, &UserGeoObjectManagerUIAdapter::onPathDrawn);
}

void UserGeoObjectManagerUIAdapter::onPathToolFinished(tools::Tool* tool)
{
    // Guards against a late signal after the edit was closed, and against tools other than the two
    // that draw or edit a tour.
    if (!m_editedPath || !tool
        || (tool->name() != tools::translatedToolText("Benutzerpfad erzeugen")
            && tool->name() != tools::translatedToolText("Benutzerpfad bearbeiten")))
        return;
    // Kept in a local, as endPathEdit clears the member while the tour is still needed for the
    // list below.
    UserPath* path = m_editedPath;
    const bool applied = applyPath(path, tool);
    const std::vector<Vector3f> control = applied ? path->controlPoints() : std::vector<Vector3f>();
    // A tour ended without a path is treated as the drawing given up.
    endPathEdit(control.size() >= 2);
    // Only now, after endPathEdit: the deactivation would otherwise find the tour still being
    // edited and treat the finished edit as given up.
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    if (registry.activeTool)
        registry.deactivate();
    shp::SHPListView* list = m_listView.data();
    if (!list || control.size() < 2)
        return;
    if (QTreeWidgetItem* item = findListItem(list, wide(path->namePath()))) {
        list->setCurrentItem(item);
        item->setSelected(true);
    }
    if (auto* view = qobject_cast<EngineView*>(m_engineWidget.data())) {
        HeightProfileModel& profile = view->heightProfileModel();
        // Cleared first, so that the old profile does not stay when the list has no current
        // object.
        profile.setPath(nullptr);
        if (shp::SHPObject* current = list->currentObject())
            profile.setPath(current);
    }
}

// Forgets the tour being drawn or edited. Not finished: a new tour that got
// no line goes again, an edited one keeps its line.
void UserGeoObjectManagerUIAdapter::endPathEdit(bool finished)
{
    // As in endPlacement, the state is copied and cleared first, so a repeated call ends at the
    // null test.
    UserPath* path = m_editedPath;
    const bool isNew = m_editedPathIsNew;
    if (m_pathTool)
        m_pathTool->finished.disconnect(this, &UserGeoObjectManagerUIAdapter::onPathToolFinished);
    disconnectPathDrawn();
    if (path)
        path->removed.disconnect(this, &UserGeoObjectManagerUIAdapter::onTrackedRemoved);
    m_pathTool = nullptr;
    m_editedPath = nullptr;
    m_editedPathIsNew = false;
    if (!path)
        return;
    path->setAlternateHtmlEnabled(true);
    // dropUnplaced checks the control points when its timer fires, so a new tour that already got
    // a line from the drawing step is kept here too.
    if (!finished && isNew)
        dropUnplaced(path, path);
}

// ---- changing objects ----

void UserGeoObjectManagerUIAdapter::moveUserPOI()
{
    shp::SHPListView* list = m_listView.data();
    if (!list || !m_manager)
        return;
    const std::vector<shp::SHPListItem*> selected = list->selectedListItems();
    if (selected.empty() || selected.front()->type() != shp::SHPListItem::ObjectType)
        return;
    UserGeoObject* object = m_manager->findShapeObject(list->currentItemName().toStdString());
    // Only the point kinds can be moved with this tool; tours and camera positions are left out.
    if (!object || (object->type() != UserObject::POIKind && object->type() != UserObject::LabelPOIKind
            && object->type() != UserObject::ImagePOIKind))
        return;
    // Passed as not new, so ending the tool without a click leaves the point in the tree.
    startPlacement(object, "Benutzer-POI verschieben", false);
}

void UserGeoObjectManagerUIAdapter::changeUserImage()
{
    shp::SHPListView* list = m_listView.data();
    if (!list || !m_manager)
        return;
    auto* picture = dynamic_cast<UserImagePOI*>(m_manager->findShapeObject(list->currentItemName().toStdString()));
    if (!picture)
        return;
    const QString file = chooseImageFile();
    if (file.isEmpty() || !checkImageFile(file, creationTr("Bild hinzufügen...")))
        return;
    // With angle 0 setImage returns at once for the image already shown, so choosing the same file
    // again builds nothing. The point keeps its place, as no tool is started.
    picture->setImage(file.toStdString(), 0.0f);
    if (picture->shapeObject())
        shp::SHPSelectionEventDispatcher::instance().dispatch(picture->shapeObject(), nullptr, false);
}

void UserGeoObjectManagerUIAdapter::showProperties()
{
    shp::SHPListView* list = m_listView.data();
    if (!list || !m_manager || !propertyEditor())
        return;
    auto* object = dynamic_cast<UserGeoShapeObject*>(m_manager->findShapeObject(list->currentItemName().toStdString()));
    if (!object)
        return;
    // The object is not used after this call, and the selection is read only afterwards, since
    // both may change while the editor is open.
    propertyEditor()(qobject_cast<QWidget*>(m_engineWidget.data()), object);
    const std::vector<shp::SHPListItem*> selected = list->selectedListItems();
    // Renews the icon in the list, as the edit may have changed what it shows.
    if (!selected.empty())
        list->applyItemIcon(selected.front());
}

} // namespace ugo
