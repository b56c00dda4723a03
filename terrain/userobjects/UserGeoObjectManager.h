#pragma once
// The user's own objects and their files. The manager made for a folder
// owns the three user shapefiles of the base name ("userdata_POI.shp" for
// points and pictures, "userdata_PTH.shp" for paths, "userdata_CAM.shp" for
// camera positions), the index "userdata.xml" that lists them and the group
// file "userdata.grp" that keeps the tree of groups under the root named by
// GPX_TREE_ENTRY ("Eigene Touren"). At start it opens them, the user edits
// working copies ("userdata_WRK_POI.shp", ...), and every change of an object
// in the tree saves the group file and the three user shapefiles: each is
// written in full to a temporary copy ("userdata_TMP_POI.shp", ...) whose
// files are then renamed over the user's, so a failed save leaves the last
// good files as they were. It reports how opening went: 0 opened, 1 the
// group file could not be written, 2 the user shapefiles did not open.
//
//   ugo::UserGeoObjectManager manager(folder, "userdata", "Eigene Touren", "", true, owner, renderer);
//   ugo::UserGroup* tours = manager.addGroup("/Eigene Touren/Sommer");
//   tours->createObject(ugo::UserObject::LabelPOIKind, L"Gipfel");   // saved at once
//
// Imports the files are not open for (no folder) are kept per group as
// opened shapefiles, so that callers and tests see what arrived.
//
// GUI thread only.

#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPItemIconCache.h"
#include "terrain/userobjects/QtIconBuilder.h"
#include "terrain/userobjects/UserGroup.h"
#include "terrain/widget/UserObjectsAccess.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class HeightQuery;
class OGRSpatialReference;
class QWidget;
class QTreeWidget;
class QTreeWidgetItem;
namespace tools {
class Tool;
class ToolRegistry;
}
namespace shp {
class SHPListItem;
class SHPListView;
class SHPShapefile;
class SHPShapefileRenderer;
class SHPWidget;
}

namespace ugo {

class UserDataIndex;
class UserGeoObject;
class UserGeoShapeObject;
class UserPath;

class UserGeoObjectManager {
public:
    UserGeoObjectManager();
    // The user's objects in the folder under the name: the root group is
    // named gpxGroupName and can be neither removed nor renamed; its side
    // files go into the folder's "html"; an empty spatial reference
    // means none (WGS 84 in UTM zone 32 north for new files); owner is an
    // object of the main window (not owned); the user shapefiles are drawn
    // by the renderer (none: not drawn). Opens the files (see above).
    UserGeoObjectManager(const std::string& folder, const std::string& name, const std::string& gpxGroupName,
        const std::string& spatialReference, bool encipher, QObject* owner,
        shp::SHPShapefileRenderer* renderer = nullptr);
    ~UserGeoObjectManager();
    UserGeoObjectManager(const UserGeoObjectManager&) = delete;
    UserGeoObjectManager& operator=(const UserGeoObjectManager&) = delete;

    UserGroup* root() const { return m_root.get(); }
    // The group of a path of names (UTF-8) separated by "/" or "\\"; empty
    // names are skipped, a first name equal to the root's stands for the
    // root, the others are looked up from the root down. addGroup makes the
    // groups missing on the way (null when one cannot be made).
    UserGroup* addGroup(const std::string& path);
    UserGroup* findGroup(const std::string& path) const;
    // The object named by a path whose first name is the root's and whose
    // further names are groups down to the object's own (the separators as
    // above); null for a path that names only groups or a wrong root.
    UserGeoObject* findShapeObject(const std::string& path) const;
    // Where the objects keep their side files: the folder's "html"; empty
    // without a folder.
    std::string sideFileDirectory() const;
    // Adds the shapefile's objects to the group; false (with a log line)
    // when the file does not open or there is no group.
    bool importShapefile(const std::string& path, UserGroup* group);
    // Every import into the group, in order; dropped with the group.
    std::vector<const shp::SHPShapefile*> imports(const UserGroup* group) const;
    std::size_t importedObjectCount(const UserGroup* group) const;
    void addImport(UserGroup* group, std::unique_ptr<shp::SHPShapefile> file);

    const std::string& folder() const { return m_folder; }
    const std::string& name() const { return m_name; }
    const std::string& gpxGroupName() const { return m_gpxGroupName; }
    const std::string& spatialReference() const { return m_spatialReference; }
    bool enciphered() const { return m_encipher; }
    QObject* owner() const { return m_owner; }
    // How opening went (see above); the caller reads and resets it.
    int openingStatus() const { return m_openingStatus; }
    void resetOpeningStatus() { m_openingStatus = 0; }
    // Writes the group file and the three user shapefiles back (see
    // above; an added or removed object or group is saved by the event
    // loop's next turn, or at the latest when the manager ends); false
    // when one could not be written. The user is told why (in OGR's or
    // the system's words) at the first failure, once more when the next
    // saves fail too (and whenever the reason changes), and when a save
    // succeeds again; the last files saved whole stay meanwhile.
    bool saveUserShapefiles();
    int saveCount() const { return m_saves; }
    // Holds the saves of saveUserShapefiles while it lives (nested holds
    // count as one): a change asks for no save then, and the last hold to
    // go saves once when any change asked for one. For many changes in one
    // step (an import of a whole file), which would otherwise write every
    // user file again after each object.
    class SaveHold {
    public:
        explicit SaveHold(UserGeoObjectManager& manager);
        ~SaveHold();
        SaveHold(const SaveHold&) = delete;
        SaveHold& operator=(const SaveHold&) = delete;

    private:
        UserGeoObjectManager& m_manager;
    };
    // The group file: writes the tree from the root in one piece, reads it
    // (replacing the tree) at start.
    bool saveGroups();
    void loadGroups();

    enum Slot { PointSlot = 0, PathSlot = 1, CameraSlot = 2, GpsSlot = 3 };
    // The shapefile of a slot (0 to 3), null when it did not open; slot 3
    // holds the live GPS recordings (made by the installed GpsLayerMaker,
    // in the user data's spatial reference; null without one) and is never
    // saved.
    shp::SHPShapefile* userShapefile(int slot) const;
    // The files of a slot (0 to 2) and the manager's own files.
    std::string userFileName(int slot) const;
    std::string workFileName(int slot) const;
    std::string temporaryFileName(int slot) const;
    std::string indexFileName() const;
    std::string groupFileName() const;
    const UserDataIndex& index() const { return *m_index; }
    // Opens the user shapefile into the slot through its working copy,
    // converting a file of an older schema; std::runtime_error when the
    // working copy can neither be opened nor made.
    void openUserShapeFile(const std::string& userFile, const std::string& workFile, int slot);
    // Where problems found in the user's files (kept aside, read in part)
    // and failed saves are told to the user; without one they are logged
    // only. Each problem is told once.
    void setProblemReporter(std::function<void(const QString&)> reporter);
    // Problems found while opening that were not yet told.
    const QStringList& pendingProblems() const { return m_pendingProblems; }

    // The user shapefiles the objects live in (points and pictures, paths,
    // camera positions); not owned, null until set. Objects of a kind
    // whose file is missing are not made.
    void setUserShapefiles(shp::SHPShapefile* points, shp::SHPShapefile* paths, shp::SHPShapefile* cameras);
    // Those set, else the manager's own of slots 0 to 2.
    shp::SHPShapefile* pointShapefile() const { return m_pointFile ? m_pointFile : userShapefile(PointSlot); }
    shp::SHPShapefile* pathShapefile() const { return m_pathFile ? m_pathFile : userShapefile(PathSlot); }
    shp::SHPShapefile* cameraShapefile() const { return m_cameraFile ? m_cameraFile : userShapefile(CameraSlot); }

private:
    void openFiles();
    bool openFromIndex();
    void buildObjects();
    UserGroup* groupForStoredPath(const std::vector<std::wstring>& names);
    bool readGroupFile(const QByteArray& content);
    bool readOldHierarchy(const QString& fileName);
    void connectRoot();
    void releaseSlots();
    void removeLeftovers() const;
    void setAside(const std::string& path, const QString& why);
    void tell(const QString& problem);
    UserGroup* walk(const std::string& path, bool make) const;
    void refuseRootRemoval(UserObject* object, bool& allow);
    void refuseRootRename(UserObject* object, const std::wstring&, const std::wstring&, bool& allow);
    void dropImports(UserObject* object, UserGroup::StructureChangeActions action);
    // An object or group added or removed is saved once the change is
    // complete (a removal is announced before it happens).
    void saveLater(UserObject* object, UserGroup::StructureChangeActions action);

    std::unique_ptr<UserGroup> m_root;
    std::vector<std::pair<const UserGroup*, std::unique_ptr<shp::SHPShapefile>>> m_imports;
    std::string m_folder;
    std::string m_name;
    std::string m_gpxGroupName;
    std::string m_spatialReference;
    bool m_encipher = true;
    QPointer<QObject> m_owner;
    int m_openingStatus = 0;
    int m_saves = 0;
    shp::SHPShapefile* m_pointFile = nullptr;
    shp::SHPShapefile* m_pathFile = nullptr;
    shp::SHPShapefile* m_cameraFile = nullptr;
    shp::SHPShapefileRenderer* m_renderer = nullptr;
    std::unique_ptr<OGRSpatialReference> m_reference;
    std::unique_ptr<UserDataIndex> m_index;
    std::unique_ptr<shp::SHPShapefile> m_slots[4];
    std::function<void(const QString&)> m_reporter;
    QStringList m_pendingProblems;
    bool m_saveFailureTold = false;
    bool m_saveFailureRepeated = false;
    QString m_toldSaveFailure;
    QString m_groupFileError;
    bool m_rewriteAfterOpening = false;
    // While the files are read, changes are not saved.
    bool m_loading = false;
    std::unique_ptr<QObject> m_saveContext;
    bool m_savePending = false;
    // SaveHolds alive, and whether a save was asked for under them.
    int m_saveHolds = 0;
    bool m_heldSave = false;
};

// Shows the user's objects in the layer tree and carries the user's
// commands on them. Attached to a panel's tree, it puts the group tree of
// the manager under the root's top-level group (switched off at first),
// the objects of the user shapefiles under their groups, and keeps the
// tree in step with every change of the object tree: new and removed
// groups and objects, renames, moves (dropped items, moveUserObjects).
// It gives the user objects their icons (priority 20) and descriptions,
// their context menus (provideUserItemActions), F2 and Delete while no
// tool is active, and switches the tree's menus off while a tool other
// than the measuring one is active.
//
//   ugo::UserGeoObjectManagerUIAdapter adapter(&manager, heights, &engineWidget);
//   adapter.attachToListView(panel);   // the objects show in panel's tree
//
// GUI thread only.
class UserGeoObjectManagerUIAdapter : public QObject,
                                      public UserObjectsAccess,
                                      public shp::SHPListViewItemIconProvider,
                                      public ContextMenuTranslator {
    Q_OBJECT
public:
    explicit UserGeoObjectManagerUIAdapter(UserGeoObjectManager* manager);
    // The GPX group of the manager is selected; heights and the engine
    // widget are not owned.
    UserGeoObjectManagerUIAdapter(UserGeoObjectManager* manager, HeightQuery* heights, QObject* engineWidget);
    ~UserGeoObjectManagerUIAdapter() override;

    // Leaves the previous panel's list and joins the panel's (null: none);
    // the same panel again changes nothing.
    void attachToListView(shp::SHPWidget* widget) override;
    shp::SHPWidget* attachedWidget() const;
    shp::SHPListView* listView() const;
    HeightQuery* heightQuery() const { return m_heights; }
    // The moves the list asked for, in order (item paths, target path).
    const std::vector<std::pair<QStringList, QString>>& moves() const { return m_moves; }

    UserGeoObjectManager* manager() const { return m_manager; }
    // The group of the first selected entry when it is a user group's
    // entry (null for a user object's entry); without such a selection
    // the group chosen by selectUserGroup (the GPX group at first).
    UserGroup* selectedUserGroup() const;
    void selectUserGroup(UserGroup* group) { m_selectedGroup = group; }
    // Imports the GPX file into a new sub-group of the group named like the
    // file up to its first "." ("a.b.gpx": "a"), read by the program's GPX
    // driver: waypoints become labels, routes and tracks paths laid on the
    // terrain (one per segment of a track of several, after the user agreed
    // to that). What lies partly outside the terrain is left out and counted
    // in one warning; a file that does not read, a group of that name, or
    // objects that cannot be made are told in a critical box. False when
    // nothing was imported; nothing happens for an empty or missing file.
    bool importFromGPX(UserGroup* group, const QString& fileName);
    // Asks for the group (with prompting, in the group choice; else the
    // selected group) and the GPX file ("Von GPX importieren...", starting
    // in the folder of the last import), then imports it.
    bool importFromGPX(bool promptForDestination);
    // The live GPS recording of the first selected entry, or null.
    UserGeoObject* currentGPSRecord() const;
    // What the live GPS commands need of the receiver's side, installed by
    // the program; without it the commands tell the user that live GPS is
    // not available.
    struct GpsRecordingSupport {
        // A new recording (kind 8) for the group on the GPS layer, followed
        // by the view's camera controller (view null: none).
        std::function<UserGeoObject*(UserGroup& group, shp::SHPShapefile* layer, QObject* view)> makeRecording;
        std::function<void(UserGeoObject& recording)> connect;
        std::function<void(UserGeoObject& recording)> stop;
        std::function<void(UserGeoObject& recording)> properties;
    };
    static void setGpsRecordingSupport(GpsRecordingSupport support);

    // The view's imports into the selected group.
    bool hasSelectedUserGroup() const override { return selectedUserGroup() != nullptr; }
    bool importGpxIntoSelectedGroup(const QString& fileName) override;
    bool importShapefileIntoSelectedGroup(const QString& fileName) override;

    // The list entry of a path (see shp::findListItem).
    static QTreeWidgetItem* findListItem(const QTreeWidget* view, const QString& path);
    // Whether the entry or one above it is a group entry named like the root.
    bool isUserItem(const QTreeWidgetItem* item) const;
    // The first selected entry of the layer tree; nullptr without a tree, a
    // manager or a selection.
    shp::SHPListItem* firstSelectedItem() const;
    // "/" for none, else the parent's path, "/" and the entry's text.
    static QString itemPath(const QTreeWidgetItem* item);

    // The action numbers the entry's menu gets from the user objects, in
    // order (41 a separator), as provideUserItemActions adds them.
    std::vector<int> userItemActionIds(shp::SHPListItem* item) const;
    // The name dialog: empty when cancelled. A name with one of the
    // characters ./\+*? is refused in a critical box and asked again in a
    // plain input prefilled with it.
    QString askObjectName(
        const QString& caption, const QString& label, const QStringList& proposals, bool* createGroup);
    // The description with the picture block (link to link, showing image).
    static QString embedImage(const QString& description, const QString& link, const QString& image);
    // The forbidden characters of names, in the order the message names them.
    static QString forbiddenCharacters();
    // The name rules of "Umbenennen", for every place that names an
    // object: the message that refuses the name (empty, or with one of
    // the forbidden characters), empty when the name may be given.
    static QString invalidNameMessage(const QString& name);
    // The message that refuses the object's new name as taken in its group.
    static QString takenNameMessage(const QString& currentName);

    // SHPListViewItemIconProvider: the user pictures, points and paths.
    QPixmap provideIcon(const shp::SHPListView* view, const QTreeWidgetItem* item, const shp::SHPItemIconCache& icons,
        int& priority) override;
    // ContextMenuTranslator: the texts of the user object actions.
    QString text(int actionId, shp::SHPListItem* item) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The picture file the user chooses ("Bild hinzufügen...", starting in
    // the folder of the last choice, which is remembered); empty when
    // cancelled.
    static QString chooseImageFile();
    // Whether the file can be read as a picture; otherwise the user is told
    // in a warning box titled with the caption.
    static bool checkImageFile(const QString& fileName, const QString& caption);
    // The end of drawing or editing a tour: only the user path tools, and
    // only while a tour is drawn or edited, lay the tool's path onto the
    // terrain as the tour's line and store its control points.
    void onPathToolFinished(tools::Tool* tool);
    // The tour being drawn or edited; null when none.
    UserPath* editedPath() const { return m_editedPath; }
    // The object a creation tool is placing (a new point or picture); null
    // when none.
    UserGeoObject* placedObject() const { return m_placing; }
    // Runs the property editor of an object (modal, the parent its
    // window); the main window's layer installs it. Without one
    // "Eigenschaften" does nothing.
    using PropertyEditor = std::function<void(QWidget* parent, UserGeoShapeObject* object)>;
    static void setPropertyEditor(PropertyEditor editor);

public Q_SLOTS:
    // The context menu's "Von GPX importieren": into the selected group.
    bool importFromGPX() override;
    void importFromGPXWithPrompt();
    // "Nach ... kopieren": copies the selected object of another vector
    // layer into a user group the user chooses, under a name the user
    // gives: a line into a new group of that name, draped on the terrain;
    // true when copied.
    bool copyFromShapeObject();
    // "Exportieren ...": the selected objects, through the view's export
    // dialog.
    void exportShapeData();
    // "GPS aufzeichnen" of a group, and a recording's start, stop and
    // properties.
    void addUserGPSRecord();
    void connectGPS();
    void stopGPS();
    void propertiesGPS();
    // The list's drop: objects and groups named by the item paths move into
    // the group of the target path, or into the group of the object it
    // names; a group never into itself or below itself.
    void moveUserObjects(QStringList itemPaths, QString targetPath);
    void addUserGroup();
    // The creation commands of a group's menu: each asks for a name in the
    // selected group and creates the object; a point or picture is then
    // placed by the creation tools, a tour drawn with the path tools. A
    // placement ended without a point on the terrain, or a tour whose
    // drawing ends without a path, leaves nothing behind.
    void addUserPOI();
    void addUserImage();
    void addUserCameraPos();
    void addUserTour();
    void addUserArea();
    // The commands of an object's menu.
    void editUserTour();
    void moveUserPOI();
    void changeUserImage();
    void showProperties();
    void splitUserTour();
    void renameUserObject();
    void deleteUserObjects();
    void editDescription();
    void restoreCameraPos();
    void setCameraPos();
    void removeRecordingPos();
    void saveShapeFileOfCurrentItem();
    void provideUserItemInfo(QTreeWidgetItem* item, QString& itemInfo);
    void itemChecked(QTreeWidgetItem* item, int column);
    void provideUserItemActions(shp::SHPListItem* item, ContextMenuCreator* creator);
    void moveCurrentItemUp();
    void moveCurrentItemDown();

private:
    // The layer tree's current entry moved above the entry before it (up)
    // or below the next shown one (the tree's sorting switched off).
    void moveCurrentItem(bool up);
    void connectModel(bool on);
    void onStructureChanged(UserObject* object, UserGroup::StructureChangeActions action);
    void onRenamed(UserObject* object, const std::wstring& current, const std::wstring& proposed, bool& allow);
    void onToolActivated(tools::ToolRegistry* registry, tools::Tool* tool);
    void onToolDeactivated(tools::ToolRegistry* registry, tools::Tool* tool);
    void rebuildGroupItems();
    void addGroupItems(UserGroup* group, shp::SHPListView* list, QTreeWidgetItem* parent);
    QTreeWidgetItem* createObjectItem(UserGeoObject* object, QTreeWidgetItem* parent);
    void removeItem(QTreeWidgetItem* item);
    // Deletes the group entries below and at the item that hold nothing else.
    static void pruneGroupItems(QTreeWidgetItem* item);
    static bool isBelow(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor);
    void completeGroupItems(UserGroup* group);
    void registerActions(bool on);
    void deleteBelow(QTreeWidgetItem* item, const std::set<const QTreeWidgetItem*>& selected);
    void refreshSearch();
    void informRefusal(const QString& title, const QString& text);
    UserGeoObject* selectedObject() const;
    // The group of the first selected entry when that is a group entry.
    UserGroup* targetGroup() const;
    // The new object's entry becomes current, alone selected when select is
    // true, switched on when switchOn is true.
    void showNewItem(UserObject* object, bool select, bool switchOn);
    void startPlacement(UserGeoObject* object, const char* toolName, bool isNew);
    void onPlacingToolChanged(tools::Tool* tool);
    void endPlacement();
    void onTrackedRemoved(UserObject* object);
    void placementToolDeactivated(tools::Tool* tool);
    bool applyPath(UserPath* path, tools::Tool* tool);
    void onPathDrawn(tools::Tool* tool);
    void disconnectPathDrawn();
    void endPathEdit(bool finished);
    void dropUnplaced(UserGeoObject* object, UserPath* path);

    UserGeoObjectManager* m_manager;
    UserPath* m_editedPath = nullptr;
    bool m_editedPathIsNew = false;
    tools::Tool* m_pathTool = nullptr;
    UserGeoObject* m_placing = nullptr;
    tools::Tool* m_placingTool = nullptr;
    bool m_placed = false;
    UserGroup* m_selectedGroup = nullptr;
    HeightQuery* m_heights = nullptr;
    QPointer<QObject> m_engineWidget;
    QPointer<QObject> m_attached;
    QPointer<shp::SHPListView> m_listView;
    UserGroup* m_connectedRoot = nullptr;
    std::vector<std::unique_ptr<ContextMenuEntry>> m_entries;
    std::vector<int> m_entryIds;
    std::vector<std::pair<QStringList, QString>> m_moves;
};

} // namespace ugo
