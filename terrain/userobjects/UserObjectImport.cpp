// The user object adapter's commands that bring data in from outside and
// send it out: a GPX file imported into a new group of its own, an object
// of another vector layer copied into a user group, the selected objects
// exported through the view's export dialog, and the live GPS recordings,
// which reach their receiver through the installed GpsRecordingSupport
// (without it the commands say that live GPS is not available).
//
// GUI thread only.
#include "terrain/userobjects/UserGeoObjectManager.h"

#include "config/UserSettingsStore.h"
#include "engine/heights/HeightQuery.h"
#include "engine/heights/IsoSurface.h"
#include "foundation/Log.h"
#include "shapelib/OGR_GPX_Driver.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/ShapeKeys.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/userobjects/UserObjectDefaults.h"
#include "terrain/userobjects/UserObjectDialogs.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/ViewExtensions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <ogr_feature.h>
#include <ogr_geometry.h>

namespace ugo {

namespace {

// Free functions have no tr() of their own, so the translation context is spelled out here. It has
// to match the context in the translation files, or the German source text is shown untranslated.
QString importTr(const char* source, const char* disambiguation = nullptr)
{
    return QCoreApplication::translate("ugo::UserGeoObjectManagerUIAdapter", source, disambiguation);
}

QString importWide(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// A message box without parent, named for the tests, run by the program's
// dialog runner; the button pressed.
int showImportBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton, const char* objectName)
{
    QMessageBox box(icon, caption, text, buttons);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.setObjectName(QString::fromLatin1(objectName));
    return runDialog(box);
}

// Null when there is no object, when its data port is of another kind, or when the port has no
// feature or the feature no geometry. The geometry still belongs to the feature, so callers must
// neither delete it nor keep it longer than the feature.
const OGRGeometry* geometryOf(const shp::SHPObject* object)
{
    const auto* port = object ? dynamic_cast<const shp::SHPObjectPersistentDataPort*>(object->dataPort()) : nullptr;
    return port && port->feature() ? port->feature()->GetGeometryRef() : nullptr;
}

// One support object for the whole process, created default-constructed on first use. The GPS
// commands test its single functions before calling them, so a support that is only partly filled
// in is allowed.
UserGeoObjectManagerUIAdapter::GpsRecordingSupport& installedGpsSupport()
{
    static UserGeoObjectManagerUIAdapter::GpsRecordingSupport support;
    return support;
}

void tellGpsNotAvailable(const QString& caption)
{
    showImportBox(QMessageBox::Information, caption,
        importTr("Live-GPS ist in dieser Version noch nicht verfügbar."), QMessageBox::Ok, QMessageBox::NoButton,
        "gpsNotAvailableBox");
}

} // namespace

void UserGeoObjectManagerUIAdapter::setGpsRecordingSupport(GpsRecordingSupport support)
{
    // Replaces the whole set: a function left empty in the new support is gone even if the earlier
    // one had it. The commands look the support up on each call, so the change takes effect with
    // the next command.
    installedGpsSupport() = std::move(support);
}

// ---- GPX import ----

bool UserGeoObjectManagerUIAdapter::importFromGPX(UserGroup* group, const QString& fileName)
{
    // The import proper, which the other GPX commands end in. A directory or a missing file is
    // refused here without a message.
    if (!group || fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    const QString caption = importTr("Von GPX importieren...");
    // Remembered before the file is read, so even a failed import moves the starting directory of
    // the next file dialog, which reads the same slot 0.
    UserSettingsStore::instance().setDirectory(0, QFileInfo(fileName).absolutePath().toStdString());

    // Read by the program's own GPX driver, every point on this adapter's
    // terrain; the driver's own height source comes back afterwards (the
    // file is read whole when it opens).
    OGR_GPX_Driver* driver = shp::registerGpxDriver(nullptr);
    // Fetched before setHeights() replaces it, since this is the only copy of the pointer to put
    // back.
    HeightQuery* driverHeights = driver ? driver->heights() : nullptr;
    if (driver && m_heights)
        driver->setHeights(m_heights);
    shp::SHPShapefile file;
    const bool opened = file.open(fileName.toLocal8Bit().constData(), true, false);
    // Restored before the result of open() is looked at, so the early return below also leaves the
    // driver with its own height source. When m_heights is null this merely sets the same pointer
    // again.
    if (driver)
        driver->setHeights(driverHeights);
    if (!opened) {
        logging::error() << "GPX import: " << fileName.toStdString() << " could not be read";
        showImportBox(QMessageBox::Critical, caption,
            importTr("Die Datei \"%1\" konnte nicht importiert werden!").arg(fileName), QMessageBox::Ok,
            QMessageBox::NoButton, "gpxImportFailedBox");
        return false;
    }

    // Counts the tours made of more than one segment. wkbFlatten() drops the height part of the
    // type, so lines with heights count too. Three tours with 1, 2 and 4 segments give 2, and the
    // question then uses the plural text.
    int segmented = 0;
    for (const shp::SHPObject* object : file.orderedObjects()) {
        const OGRGeometry* geometry = geometryOf(object);
        if (geometry && wkbFlatten(geometry->getGeometryType()) == wkbMultiLineString
            && geometry->toMultiLineString()->getNumGeometries() > 1)
            ++segmented;
    }
    if (segmented > 0) {
        const QString question = segmented == 1
            ? importTr("Die Datei enthält eine Tour, die aus mehreren Segmenten besteht.\nEs ist empfehlenswert diese "
                       "vor dem Import zu verbinden.\n Möchten Sie mit dem Import fortfahren?")
            : importTr("Die Datei enthält %1 Touren, die aus mehreren Segmenten bestehen.\nEs ist empfehlenswert "
                       "diese vor dem Import zu verbinden.\n Möchten Sie mit dem Import fortfahren?")
                  .arg(segmented);
        // Asked before the target group is created, so a refusal leaves the user's tree unchanged.
        // No is the default button, and any answer other than Yes ends the import.
        if (showImportBox(QMessageBox::Question, importTr("Von GPX importieren.."), question,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No, "gpxSegmentsBox")
            != QMessageBox::Yes)
            return false;
    }

    // The group is named after the file name up to its first dot, so "tour.2.gpx" gives "tour".
    const QString base = QFileInfo(fileName).fileName().section(QLatin1Char('.'), 0, 0);
    UserGroup* target = group->createGroup(base.toStdWString());
    if (!target) {
        showImportBox(QMessageBox::Critical, caption, importTr("Die Gruppe %1 konnte nicht hinzugefügt werden.").arg(base),
            QMessageBox::Ok, QMessageBox::NoButton, "gpxGroupRefusedBox");
        return false;
    }

    // Only what lies wholly on the available terrain comes in; without a
    // terrain there is nothing to bound the import by.
    const IsoSurface* terrain = m_heights ? m_heights->lowestSurface() : nullptr;
    // Stays empty when there is no height query or it has no lowest surface;
    // importShapefileObjects() then gets no bounds to test against. Otherwise the filter receives
    // y before x and narrows both to float for the surface.
    UserGroup::PointFilter inside;
    if (terrain)
        inside = [terrain](double y, double x) { return terrain->contains(GeodCoordf(float(y), float(x))); };
    // Receives the number of objects left out, which is reported further down.
    int skipped = 0;
    bool imported = target->importShapefileObjects(&file, m_heights, inside, skipped, true);
    // A failure does not return at once: the file still has to be closed and skipped objects
    // reported, so both boxes can appear for one import. The return value tells only whether the
    // objects were made; skipped ones alone do not turn it to false.
    if (!imported) {
        logging::error() << "GPX import: the objects of " << fileName.toStdString() << " could not all be made";
        showImportBox(QMessageBox::Critical, caption,
            importTr("Die Datei \"%1\" konnte nicht importiert werden!").arg(fileName), QMessageBox::Ok,
            QMessageBox::NoButton, "gpxImportFailedBox");
    }
    // Closed only now because the import above reads its objects from this file.
    file.close();
    if (skipped > 0) {
        const QString text = skipped == 1
            ? importTr("Ein Objekt wurde nicht importiert, da es zu Teilen außerhalb des verfügbaren Gebietes lag!")
            : importTr("Es wurden %1 Objekte nicht importiert, da sie zu Teilen außerhalb des verfügbaren Gebietes "
                       "lagen!")
                  .arg(skipped);
        showImportBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, QMessageBox::NoButton, "gpxSkippedBox");
    }
    return imported;
}

// Settles the destination first and the file second, then hands both to the import above. The
// destination comes from the group dialog or from the current selection.
bool UserGeoObjectManagerUIAdapter::importFromGPX(bool promptForDestination)
{
    if (!m_manager)
        return false;
    const QString caption = importTr("Von GPX importieren...");
    UserGroup* group = nullptr;
    if (promptForDestination) {
        const QString path = UserGroupSelectionDialog::selectGroup(caption,
            importTr("Bitte wählen Sie eine Gruppe aus, in welche die GPX-Daten importiert werden sollen:"),
            m_manager->root(), nullptr);
        // An empty path means the dialog was cancelled or there was no root group. Otherwise the
        // path has the form "//Root/Sub" built by the dialog and is looked up in that form.
        group = path.isEmpty() ? nullptr : m_manager->findGroup(path.toStdString());
    } else {
        group = selectedUserGroup();
    }
    // A cancelled dialog, a path that is not found and a missing selection all end here with the
    // same warning in the log and no message box.
    if (!group) {
        logging::warning(logging::Important) << "GPX import: no user group selected";
        return false;
    }
    UserSettingsStore& store = UserSettingsStore::instance();
    // Starts in the directory that the last import stored in slot 0.
    const QString file = chooseFile(FileDialogKind::Open, nullptr, caption, importTr("GPX Dateien (*.gpx)"),
        QString::fromStdString(store.directory(0)));
    if (file.isEmpty())
        return false;
    return importFromGPX(group, file);
}

bool UserGeoObjectManagerUIAdapter::importFromGPX()
{
    return importFromGPX(false);
}

void UserGeoObjectManagerUIAdapter::importFromGPXWithPrompt()
{
    importFromGPX(true);
}

bool UserGeoObjectManagerUIAdapter::importGpxIntoSelectedGroup(const QString& fileName)
{
    // Shows neither the group dialog nor the file dialog; the import itself can still ask about
    // segments and report errors.
    UserGroup* group = selectedUserGroup();
    return group && importFromGPX(group, fileName);
}

// ---- copies of other layers' objects ----

bool UserGeoObjectManagerUIAdapter::copyFromShapeObject()
{
    shp::SHPListView* list = m_listView.data();
    if (!list || !m_manager)
        return false;
    const std::vector<shp::SHPListItem*> selected = list->selectedListItems();
    // Only the first selected item is copied, however many are selected.
    auto* item = selected.empty() ? nullptr : dynamic_cast<shp::SHPObjectItem*>(selected.front());
    if (!item || item->type() != shp::SHPListItem::ObjectType || !item->object())
        return false;
    const QString entry = QString::fromStdString(keys::gpxTreeEntry.get());
    const QString caption = importTr("Nach \"%1\" kopieren...").arg(entry);
    const QString path = UserGroupSelectionDialog::selectGroup(caption,
        importTr("Bitte wählen Sie eine Gruppe aus, in welche das Objekt \"%1\" kopiert werden soll:").arg(item->text(0)),
        m_manager->root(), nullptr);
    if (path.isEmpty())
        return false;
    UserGroup* target = m_manager->findGroup(path.toStdString());
    if (!target)
        return false;
    // The proposal is made unique within the chosen group, which is why the group has to be known
    // before the name is asked for.
    const QString proposal
        = importWide(target->makeUniqueName(importTr("Neues Objekt", "inside copyFromShapeObject").toStdWString()));
    const QString name = askObjectName(
        caption, importTr("Bitte geben Sie einen neuen Namen für das kopierte Objekt ein:"), { proposal }, nullptr);
    // Trimming serves this test only: a name of nothing but blanks counts as no name, while any
    // other name is used as it was entered.
    if (name.trimmed().isEmpty())
        return false;

    shp::SHPObject* source = item->object();
    const OGRGeometry* geometry = geometryOf(source);
    // Without a geometry the type is wkbUnknown, so the object goes straight into the chosen
    // group.
    const OGRwkbGeometryType type = geometry ? wkbFlatten(geometry->getGeometryType()) : wkbUnknown;
    // Lines get a group of their own with the entered name, and the copy goes inside it. If
    // createGroup() returns null, the chosen group stays the target and the copy is still made.
    if (type == wkbLineString || type == wkbMultiLineString)
        if (UserGroup* own = target->createGroup(name.toStdWString()))
            target = own;
    UserGeoObject* made = target->createObjectFromShape(source, m_heights, true, true, true);
    if (!made) {
        logging::error() << "copy into the user objects: " << name.toStdString() << " could not be made";
        return false;
    }
    // createObjectFromShape() is not given the entered name, so it is set once the object exists.
    made->rename(name.toStdWString());
    // If the view's fly-to waypoint is the very object that was copied, it is removed after the
    // copy has succeeded. A failed copy returns earlier and leaves the waypoint in place.
    if (auto* view = qobject_cast<EngineView*>(m_engineWidget.data()))
        if (view->flyToWaypoint() == source)
            view->deleteFlyToWaypoint();
    return true;
}

// ---- export ----

void UserGeoObjectManagerUIAdapter::exportShapeData()
{
    // The export is a function that the program installs in the view extensions; if it is empty,
    // the command only logs a warning.
    const auto& exportVectorData = viewExtensions().exportVectorData;
    if (!exportVectorData) {
        logging::warning(logging::Important) << "export of vector data: not part of this program";
        return;
    }
    // Selected items that are not objects, or have none, are passed over. The list may end up
    // empty, and the export function is called all the same.
    std::vector<shp::SHPObject*> objects;
    if (shp::SHPListView* list = m_listView.data())
        for (shp::SHPListItem* item : list->selectedListItems())
            if (auto* objectItem = dynamic_cast<shp::SHPObjectItem*>(item); objectItem && objectItem->object())
                objects.push_back(objectItem->object());
    exportVectorData(objects, m_heights);
}

// ---- live GPS recordings ----

UserGeoObject* UserGeoObjectManagerUIAdapter::currentGPSRecord() const
{
    // The connect, stop and properties commands all find their recording here, through the first
    // selected item. They take no argument, so the selection decides what they act on.
    shp::SHPListItem* item = firstSelectedItem();
    if (!item || !isUserItem(item))
        return nullptr;
    UserGeoObject* object = m_manager->findShapeObject(itemPath(item).toStdString());
    // User objects of another kind give null, which makes those commands do nothing for them.
    return object && object->type() == UserObject::GpsRecordKind ? object : nullptr;
}

void UserGeoObjectManagerUIAdapter::addUserGPSRecord()
{
    shp::SHPListItem* item = firstSelectedItem();
    if (!item)
        return;
    // The selected item has to be a group itself; for anything else no group is found and the
    // command ends silently.
    UserGroup* group = m_manager->findGroup(itemPath(item).toStdString());
    if (!group)
        return;
    const QString caption = importTr("Neue GPS-Aufzeichnung hinzufügen...");
    const QString name = askObjectName(caption, importTr("Bitte geben Sie den Namen der neuen Aufzeichnung ein:"),
        { importWide(group->makeUniqueName(importTr("Neue GPS-Aufzeichnung").toStdWString())) }, nullptr);
    if (name.trimmed().isEmpty())
        return;
    // The proposed name is unique, but the user can type over it, so the final name is checked
    // again before a recording is made.
    if (group->objects().find(name.toStdWString())) {
        showImportBox(QMessageBox::Information, caption,
            importTr("Die GPS-Aufzeichnung \"%1\" konnte nicht hinzugefügt werden, da bereits ein Objekt gleichen "
                     "Names existiert!")
                .arg(name),
            QMessageBox::Ok, QMessageBox::NoButton, "gpsNameTakenBox");
        return;
    }
    const GpsRecordingSupport& gps = installedGpsSupport();
    if (!gps.makeRecording) {
        tellGpsNotAvailable(caption);
        return;
    }
    auto* view = qobject_cast<EngineView*>(m_engineWidget.data());
    // The new recording belongs to no group yet. It stays this function's to delete until
    // addObject() has accepted it.
    UserGeoObject* recording
        = gps.makeRecording(*group, m_manager->userShapefile(UserGeoObjectManager::GpsSlot), view);
    if (!recording)
        return;
    if (!group->addObject(recording, name.toStdWString(), true)) {
        delete recording;
        return;
    }
    // Has to come before connectGPS(), which is not handed the recording but looks it up through
    // the selected item.
    showNewItem(recording, true, false);
    connectGPS();
}

void UserGeoObjectManagerUIAdapter::connectGPS()
{
    UserGeoObject* recording = currentGPSRecord();
    if (!recording)
        return;
    // The reference points into the static support object, so the function is tested and called
    // without copying it.
    if (const auto& connect = installedGpsSupport().connect)
        connect(*recording);
    else
        tellGpsNotAvailable(importTr("Aufnahme starten"));
}

void UserGeoObjectManagerUIAdapter::stopGPS()
{
    UserGeoObject* recording = currentGPSRecord();
    if (!recording)
        return;
    // Without an installed stop function nothing happens and no box is shown, unlike in
    // connectGPS() and propertiesGPS().
    if (const auto& stop = installedGpsSupport().stop)
        stop(*recording);
}

void UserGeoObjectManagerUIAdapter::propertiesGPS()
{
    // Null for anything but a selected GPS recording, so the box about missing live GPS appears
    // only when a recording is selected.
    UserGeoObject* recording = currentGPSRecord();
    if (!recording)
        return;
    if (const auto& properties = installedGpsSupport().properties)
        properties(*recording);
    else
        tellGpsNotAvailable(importTr("Eigenschaften"));
}

} // namespace ugo
