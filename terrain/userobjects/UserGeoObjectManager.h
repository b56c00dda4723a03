#pragma once
// The user's own objects as the engine widget's commands use them: the tree
// of groups under the root named by GPX_TREE_ENTRY ("Eigene Touren"), the
// import of shapefiles and GPX files into a group, and the group selected in
// the object list. The manager and its list adapter are still a small,
// recording form: the objects of an import are kept per group as opened
// shapefiles, so that callers and tests see what arrived; every change of
// an object in the tree asks for saveUserShapefiles. The manager made for a folder writes its group
// hierarchy there (the names of its groups, "<name>.groups") and reports
// how opening went: 0 opened, 1 the hierarchy could not be written, 2 the
// user shapefile "<name>.shp" there does not open. Storing the objects
// themselves (enciphered by default) comes with the full manager, which
// keeps these names.
//
//   ugo::UserGeoObjectManager manager;
//   ugo::UserGroup* tours = manager.addGroup("/Touren");   // below the root
//   ugo::UserGeoObjectManagerUIAdapter adapter(&manager);
//   adapter.selectUserGroup(tours);
//   adapter.importFromGPX(tours, "walk.gpx");
//
// GUI thread only.

#include "terrain/userobjects/QtIconBuilder.h"
#include "terrain/userobjects/UserGroup.h"
#include "terrain/widget/UserObjectsAccess.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class HeightQuery;
class QTreeWidget;
class QTreeWidgetItem;
namespace shp {
class SHPShapefile;
class SHPWidget;
}

namespace ugo {

class UserGeoObjectManager {
public:
    UserGeoObjectManager();
    // The user's objects in the folder under the name: the root group is
    // named gpxGroupName and can be neither removed nor renamed; its side
    // files go into the folder's "html"; an empty spatial reference
    // means none; owner is an object of the main window (not owned).
    UserGeoObjectManager(const std::string& folder, const std::string& name, const std::string& gpxGroupName,
        const std::string& spatialReference, bool encipher, QObject* owner);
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
    // Writes the group hierarchy back; false when it cannot be written.
    bool saveUserShapefiles();
    int saveCount() const { return m_saves; }

    // The user shapefiles the objects live in (points and pictures, paths,
    // camera positions); not owned, null until set. Objects of a kind
    // whose file is missing are not made.
    void setUserShapefiles(shp::SHPShapefile* points, shp::SHPShapefile* paths, shp::SHPShapefile* cameras);
    shp::SHPShapefile* pointShapefile() const { return m_pointFile; }
    shp::SHPShapefile* pathShapefile() const { return m_pathFile; }
    shp::SHPShapefile* cameraShapefile() const { return m_cameraFile; }

private:
    bool writeHierarchy() const;
    UserGroup* walk(const std::string& path, bool make) const;
    void refuseRootRemoval(UserObject* object, bool& allow);
    void refuseRootRename(UserObject* object, const std::wstring&, const std::wstring&, bool& allow);
    void dropImports(UserObject* object, UserGroup::StructureChangeActions action);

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
};

class UserGeoObjectManagerUIAdapter : public QObject, public UserObjectsAccess {
    Q_OBJECT
public:
    explicit UserGeoObjectManagerUIAdapter(UserGeoObjectManager* manager);
    // The GPX group of the manager is selected; heights and the engine
    // widget are not owned.
    UserGeoObjectManagerUIAdapter(UserGeoObjectManager* manager, HeightQuery* heights, QObject* engineWidget);
    ~UserGeoObjectManagerUIAdapter() override;

    // Leaves the previous panel's list and joins the panel's (null: none).
    void attachToListView(shp::SHPWidget* widget) override;
    shp::SHPWidget* attachedWidget() const;
    HeightQuery* heightQuery() const { return m_heights; }
    // The moves the list asked for, in order (item paths, target path).
    const std::vector<std::pair<QStringList, QString>>& moves() const { return m_moves; }

public Q_SLOTS:
    void moveUserObjects(QStringList itemPaths, QString targetPath);

public:
    UserGeoObjectManager* manager() const { return m_manager; }
    // The group selected in the user-object list, or null.
    UserGroup* selectedUserGroup() const { return m_selectedGroup; }
    void selectUserGroup(UserGroup* group) { m_selectedGroup = group; }
    // Adds the waypoints, routes and tracks of the GPX file to the group;
    // false (with a log line) when it does not open or there is no group.
    bool importFromGPX(UserGroup* group, const QString& fileName);
    // The command: asks for a GPX file ("Von GPX importieren...", starting
    // in the folder of the last import) and imports it into the selected
    // group. False when there is no group, the dialog was cancelled or the
    // import failed; the folder of a chosen file is remembered.
    bool importFromGPX() override;

    // The view's imports into the selected group.
    bool hasSelectedUserGroup() const override { return m_selectedGroup != nullptr; }
    bool importGpxIntoSelectedGroup(const QString& fileName) override;
    bool importShapefileIntoSelectedGroup(const QString& fileName) override;

    // The list entry of a path (see shp::findListItem).
    static QTreeWidgetItem* findListItem(const QTreeWidget* view, const QString& path);

private:
    UserGeoObjectManager* m_manager;
    UserGroup* m_selectedGroup = nullptr;
    HeightQuery* m_heights = nullptr;
    QPointer<QObject> m_engineWidget;
    QPointer<QObject> m_attached;
    std::vector<std::pair<QStringList, QString>> m_moves;
};

} // namespace ugo
