// The engine widget's fly-to and import commands: flights to the objects of
// the shape list, to names found in it and to typed coordinates (marked by
// a waypoint object in the list's own shapefile), and the import of GPX
// tracks and shapefiles into the user's objects.
//
// GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/TerrainEngine.h"

#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/heights/CollisionInfo.h"
#include "engine/heights/HeightQuery.h"
#include "engine/render/Terrain.h"
#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/base/CoordinateFormating.h"
#include "terrain/base/FileChooserWidget.h"
#include "terrain/widget/ShapeFlightMarker.h"
#include "terrain/widget/UserObjectsAccess.h"
#include "terrain/widget/ViewExtensions.h"
#include "config/INIFile.h"
#include "shapelib/ShapeKeys.h"
#include "terrain/widget/ViewOverlays.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <cmath>
#include <memory>

namespace {

using ini_parameters::IniParameter;

// Turns a list item, a name or typed coordinates into a camera flight, and imports files into the
// user's objects. Names and the selection go through flyToShapeItem, coordinates through
// placeWaypoint, and both paths end in the flyTo that takes position, height and distance. At most
// one waypoint is remembered: placeWaypoint removes the former one before it makes the next, using
// the waypoint and list pointers kept in the widget. The import is separate and shares none of
// this state.
const IniParameter<double> waypointSizeKey("WAYPOINT_SIZE", 300.0);
const IniParameter<double> waypointHeightKey("WAYPOINT_HEIGHT", -1.0);
const IniParameter<double> waypointHeightFactorKey("WAYPOINT_HEIGHT_FACTOR", 0.125);
const IniParameter<double> waypointDistanceKey("WAYPOINT_DISTANCE", 50000.0);
const IniParameter<double> waypointDistOutKey("WAYPOINT_DISTOUT", 100.0);
const IniParameter<std::string> waypointFontColorKey("WAYPOINT_FONT_COLOR", "#FFFFFF");
const IniParameter<int> waypointLineKey("WAYPOINT_LINE", 1);

// The feature of a waypoint: point with height, the fields in their order.
OGRFeature* waypointFeature()
{
    // The definition is reference counted. The reference taken here keeps it alive until the
    // feature holds its own; after Release it lives as long as the feature does.
    auto* definition = new OGRFeatureDefn("waypoint");
    definition->Reference();
    definition->SetGeomType(wkbPoint25D);
    const std::pair<const char*, OGRFieldType> fields[] = { { "NAME", OFTString }, { "COLOR", OFTString },
        { "SIZE", OFTReal }, { "ICON_HOEHE", OFTReal }, { "DISTANCE", OFTReal }, { "DIST_OUT", OFTReal },
        { "LINE", OFTInteger } };
    for (const auto& field : fields) {
        OGRFieldDefn column(field.first, field.second);
        // AddFieldDefn copies the column, so the local object may go out of scope.
        definition->AddFieldDefn(&column);
    }
    OGRFeature* feature = OGRFeature::CreateFeature(definition);
    definition->Release();
    return feature;
}

} // namespace

shp::SHPListView* TerrainEngineWidget::shapeListView() const
{
    shp::SHPWidget* panel = shapeWidget();
    return panel ? panel->listView() : nullptr;
}

void TerrainEngineWidget::flyTo(const GeodCoordd& position, double height, double distance)
{
    FlightHelpFunctions(m_camController.data()).flyTo(position, height, distance, nullptr);
}

void TerrainEngineWidget::flyToSlot(const GeodCoordd& position, double height, double distance)
{
    flyTo(position, height, distance);
}

// Shows the item's layer and flies to its object. An item that is not an object, such as a group,
// only gets the list refreshed; an object without a usable marker leaves the camera where it is.
void TerrainEngineWidget::flyToShapeItem(shp::SHPListItem* item)
{
    shp::SHPListView* list = shapeListView();
    if (!item || item->type() != shp::SHPListItem::ObjectType) {
        if (list)
            list->triggerUpdate();
        return;
    }
    auto* objectItem = dynamic_cast<shp::SHPObjectItem*>(item);
    if (!objectItem)
        return;
    shp::SHPObject* object = objectItem->object();
    FlightMarker marker;
    // In the scene's frame: the first terrain's datum, else the sphere.
    const Datum sceneDatum = m_engine->getTerrains().empty() ? shp::defaultShapeDatum() : m_engine->getTerrains().front()->getDatum();
    // Starts as the scene's datum and may be replaced by shapeFlightMarker. The conversion back
    // below must use this one, or latitude, longitude and height would not match the marker's
    // position.
    Datum frame = sceneDatum;
    if (object && shapeFlightMarker(*object, sceneDatum, marker, &frame)) {
        if (list) {
            list->showItemLayer(item);
            list->viewport()->update();
        }
        const double defaultDistance = keys::flyToDistance.get();
        // A marker of kind Other still has its layer shown above, but starts no flight.
        if (marker.kind != FlightMarker::Kind::Other) {
            double latitude = 0.0, longitude = 0.0, markerHeight = 0.0;
            // markerFlight fills in height and distance from the marker, the field of view and the
            // default distance. If it or the conversion fails, flyTo is not called.
            double height = 0.0, distance = 0.0;
            // Back from the scene's frame with the datum it was made in.
            if (frame.cartesianToGeodetic(marker.worldPosition, latitude, longitude, markerHeight)
                && FlightHelpFunctions::markerFlight(marker, markerHeight, getCamera()->getFieldOfView(),
                    defaultDistance, height, distance))
                flyTo(GeodCoordd(latitude, longitude), height, distance);
        }
    }
    if (list)
        list->triggerUpdate();
}

void TerrainEngineWidget::flyToSelectedShapeItem()
{
    shp::SHPListView* list = shapeListView();
    if (!list)
        return;
    const std::vector<shp::SHPListItem*> selected = list->selectedListItems();
    // With several items selected, the flight goes to the first one the list returns.
    if (!selected.empty())
        flyToShapeItem(selected.front());
}

void TerrainEngineWidget::flyTo(const QString& name)
{
    shp::SHPListView* list = shapeListView();
    shp::SHPListItem* item = list ? list->findItem(name) : nullptr;
    // The cast also covers null, so an unknown name or one that belongs to a group does nothing at
    // all, not even a list refresh.
    if (dynamic_cast<shp::SHPObjectItem*>(item))
        flyToShapeItem(item);
}

void TerrainEngineWidget::flyTo(std::string shapeName)
{
    flyTo(QString::fromStdString(shapeName));
}

// Places the waypoint without moving the camera. While a path is running the call is ignored and
// the former waypoint stays.
void TerrainEngineWidget::setPOI(const GeodCoordd& coordinates, bool active)
{
    if (m_pathRunning)
        return;
    placeWaypoint(coordinates, active);
}

void TerrainEngineWidget::flyToCoordinates(const GeodCoordd& coordinates)
{
    if (!placeWaypoint(coordinates, true))
        return;
    const double distance = keys::flyToDistance.get();
    // The height is half the distance: a configured distance of 10000 gives a flight to height
    // 5000.
    flyTo(coordinates, distance / 2.0, distance);
}

// Returns false only when the collision boundary refuses the coordinate. Without a shape list it
// still returns true, so that flyToCoordinates can fly there with no waypoint to mark the place.
bool TerrainEngineWidget::placeWaypoint(const GeodCoordd& coordinates, bool active)
{
    const double flyToDistance = keys::flyToDistance.get();
    const Datum datum = m_engine->getTerrains().empty() ? Datum::sphere(6378137.0) : m_engine->getTerrains().front()->getDatum();
    const Vector3d point = datum.toCartesian(coordinates, 0.0);
    CollisionInfo* collision = m_camController ? m_camController->modeCollisionInfo() : nullptr;
    // Tested before anything is deleted, so a refused coordinate leaves the former waypoint in
    // place. With no controller or no collision data, any coordinate is accepted.
    if (collision && !collision->isAllowed(collision->groundPoint(point), 0)) {
        QMessageBox::warning(this, QCoreApplication::translate("TerrainEngineWidget", "Ungültige Koordinate"),
            QCoreApplication::translate("TerrainEngineWidget", "Die von Ihnen angegebene Koordinate befindet sich außerhalb des verfügbaren Gebietes."),
            QMessageBox::Ok);
        return false;
    }
    const float zScale = keys::shapeZScale.get();
    shp::SHPListView* list = shapeListView();
    // Comes before the list check, so the former waypoint goes even when no new one can be made.
    deleteFlyToWaypoint();
    if (!list)
        return true;

    float terrainHeight = 0.0f;
    if (m_heightQuery)
        terrainHeight = m_heightQuery->getHeight(float(coordinates.lat), float(coordinates.lon));
    else
        logging::warning(logging::Important) << "waypoint at " << coordinates.lat << ", " << coordinates.lon
                                             << ": no heights are loaded, the waypoint stands at height 0";
    // The height enters both the name and the stored point, so a value that is not finite must be
    // replaced before either is made.
    if (!std::isfinite(terrainHeight))
        terrainHeight = 0.0f;
    const CoordinateFormating formating(m_overlays->osdHeightDatum(), osdFormat(), m_heightQuery.get());
    const QString name = formating.formatPosition(
        coordinates.lat, coordinates.lon, CoordinateFormating::separationSpaces(), 0, terrainHeight);

    double iconHeight = waypointHeightKey.get();
    // Zero or less, as in the default of -1, means the height follows the fly-to distance: 0.125 *
    // 8000 gives 1000.
    if (iconHeight <= 0.0)
        iconHeight = waypointHeightFactorKey.get() * flyToDistance;
    OGRFeature* feature = waypointFeature();
    feature->SetField("NAME", name.toUtf8().constData());
    feature->SetField("COLOR", waypointFontColorKey.get().c_str());
    feature->SetField("SIZE", waypointSizeKey.get());
    feature->SetField("ICON_HOEHE", iconHeight);
    feature->SetField("DISTANCE", waypointDistanceKey.get());
    feature->SetField("DIST_OUT", waypointDistOutKey.get());
    feature->SetField("LINE", waypointLineKey.get());
    // OGR takes x before y, hence longitude first. The height is stored divided by the shape
    // scale: 600 at a scale of 2 becomes 300. A scale of 0 skips the division.
    OGRPoint location(coordinates.lon, coordinates.lat, zScale != 0.0f ? terrainHeight / zScale : terrainHeight);
    // SetGeometry copies the point, so the local object is enough.
    feature->SetGeometry(&location);

    shp::SHPShapefile* shapefile = list->shapefile();
    auto port = std::make_unique<shp::SHPObjectPersistentDataPort>(shapefile, feature);
    auto* waypoint = new shp::SHPPoint(shapefile, port.get());
    // The name as the file stores text.
    port->setName(name.toStdWString());
    // The waypoint was built on the bare pointer and takes ownership of the port here. The name
    // has to be set before this, since port is empty after the move.
    waypoint->takePort(std::move(port));
    waypoint->setVisible(false);
    waypoint->setActive(active);
    shapefile->addObject(waypoint);
    // Both pointers are kept for deleteFlyToWaypoint: the waypoint to delete, and the list that
    // tells whether it still exists.
    m_flyToWaypoint = waypoint;
    m_waypointList = list;
    auto* item = new shp::SHPObjectItem(list, name, waypoint);
    // Hidden, so the waypoint does not show as a row in the list. The item is not remembered;
    // deleteFlyToWaypoint looks it up by its object.
    item->setHidden(true);
    return true;
}

// Safe to call with no waypoint set. Both members are cleared first, so a second call finds
// nothing left to delete.
void TerrainEngineWidget::deleteFlyToWaypoint()
{
    shp::SHPObject* waypoint = m_flyToWaypoint;
    m_flyToWaypoint = nullptr;
    // A list that went away took its shapefile and the waypoint along.
    shp::SHPListView* list = m_waypointList.data();
    m_waypointList.clear();
    if (!waypoint || !list)
        return;
    // The order matters: the list item and the shapefile both refer to the waypoint, so they go or
    // let go of it before it is deleted.
    delete list->findObjectItem(waypoint);
    list->shapefile()->removeObject(waypoint);
    delete waypoint;
}

int TerrainEngineWidget::runImportDialog(QDialog& dialog)
{
    // Blocks in the dialog's own event loop until it is closed.
    return dialog.exec();
}

void TerrainEngineWidget::importFile()
{
    const auto& makeDialog = viewExtensions().makeImportDataDialog;
    if (!makeDialog)
        return;
    // The dialog is owned here and outlives runImportDialog, so the chooser inside it can still be
    // asked for its filter and file afterwards.
    std::unique_ptr<QDialog> dialog(makeDialog(this));
    auto* chooser = dialog ? dialog->findChild<FileChooserWidget*>() : nullptr;
    if (!chooser)
        return;
    const bool accepted = runImportDialog(*dialog) == QDialog::Accepted;
    // An accepted dialog without a selected user group imports nothing and shows no message.
    if (accepted && m_userObjects && m_userObjects->hasSelectedUserGroup()) {
        // The cases follow the order of the chooser's filters: 0 is GPX, 1 is NMEA, which only
        // gets a notice, and 2 is a shapefile. Reordering the filters means changing these numbers
        // too.
        switch (chooser->selectedFilter()) {
        case 0:
            m_userObjects->importGpxIntoSelectedGroup(chooser->selectedFile());
            break;
        case 1:
            QMessageBox::information(this, QCoreApplication::translate("TerrainEngineWidget", "Daten importieren"),
                QCoreApplication::translate("TerrainEngineWidget", "NMEA-Daten können nicht importiert werden."), QMessageBox::Ok);
            break;
        case 2:
            m_userObjects->importShapefileIntoSelectedGroup(chooser->selectedFile());
            break;
        default:
            break;
        }
    }
}
