#pragma once
// The user's own objects as the engine widget's commands use them: groups
// of objects named by paths, the import of shapefiles and GPX files into a
// group, and the group selected in the object list. A small, recording
// form of the user-object manager and its list adapter: the objects of an
// import are kept per group as opened shapefiles, so that callers and
// tests see what arrived; saving, enciphering and the group hierarchy file
// come with the full manager, which keeps these names.
//
//   ugo::UserGeoObjectManager manager;
//   ugo::UserGroup* tours = manager.addGroup("/Touren");
//   ugo::UserGeoObjectManagerUIAdapter adapter(&manager);
//   adapter.selectUserGroup(tours);
//   adapter.importFromGPX(tours, "walk.gpx");
//
// GUI thread only.

#include <QString>

#include <memory>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
namespace shp {
class SHPShapefile;
}

namespace ugo {

class UserGroup {
public:
    explicit UserGroup(std::string name);
    ~UserGroup();
    const std::string& name() const { return m_name; }
    // Every import into the group, in order.
    const std::vector<std::unique_ptr<shp::SHPShapefile>>& imports() const { return m_imports; }
    std::size_t objectCount() const;
    void addImport(std::unique_ptr<shp::SHPShapefile> file);

private:
    std::string m_name;
    std::vector<std::unique_ptr<shp::SHPShapefile>> m_imports;
};

class UserGeoObjectManager {
public:
    UserGeoObjectManager();
    ~UserGeoObjectManager();
    UserGeoObjectManager(const UserGeoObjectManager&) = delete;
    UserGeoObjectManager& operator=(const UserGeoObjectManager&) = delete;

    // Adds (or finds) the group of that name path.
    UserGroup* addGroup(const std::string& path);
    UserGroup* findGroup(const std::string& path) const;
    // Adds the shapefile's objects to the group; false (with a log line)
    // when the file does not open or there is no group.
    bool importShapefile(const std::string& path, UserGroup* group);

private:
    std::vector<std::pair<std::string, std::unique_ptr<UserGroup>>> m_groups;
};

class UserGeoObjectManagerUIAdapter {
public:
    explicit UserGeoObjectManagerUIAdapter(UserGeoObjectManager* manager);

    UserGeoObjectManager* manager() const { return m_manager; }
    // The group selected in the user-object list, or null.
    UserGroup* selectedUserGroup() const { return m_selectedGroup; }
    void selectUserGroup(UserGroup* group) { m_selectedGroup = group; }
    // Adds the waypoints, routes and tracks of the GPX file to the group;
    // false (with a log line) when it does not open or there is no group.
    bool importFromGPX(UserGroup* group, const QString& fileName);

    // The list entry of a path (see shp::findListItem).
    static QTreeWidgetItem* findListItem(const QTreeWidget* view, const QString& path);

private:
    UserGeoObjectManager* m_manager;
    UserGroup* m_selectedGroup = nullptr;
};

} // namespace ugo
