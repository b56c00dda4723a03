#include "terrain/userobjects/UserGeoObjectManager.h"

#include "foundation/Log.h"
#include "shapelib/SHPFeatureObjects.h"
#include "shapelib/SHPListView.h"

namespace ugo {

UserGroup::UserGroup(std::string name)
    : m_name(std::move(name))
{
}

UserGroup::~UserGroup() = default;

std::size_t UserGroup::objectCount() const
{
    std::size_t count = 0;
    for (const std::unique_ptr<shp::SHPShapefile>& file : m_imports)
        count += file->objects().size();
    return count;
}

void UserGroup::addImport(std::unique_ptr<shp::SHPShapefile> file)
{
    if (file)
        m_imports.push_back(std::move(file));
}

UserGeoObjectManager::UserGeoObjectManager() = default;

UserGeoObjectManager::~UserGeoObjectManager() = default;

UserGroup* UserGeoObjectManager::addGroup(const std::string& path)
{
    if (UserGroup* group = findGroup(path))
        return group;
    const std::size_t cut = path.find_last_of("/\\");
    m_groups.emplace_back(path, std::make_unique<UserGroup>(cut == std::string::npos ? path : path.substr(cut + 1)));
    return m_groups.back().second.get();
}

UserGroup* UserGeoObjectManager::findGroup(const std::string& path) const
{
    for (const auto& entry : m_groups)
        if (entry.first == path)
            return entry.second.get();
    return nullptr;
}

bool UserGeoObjectManager::importShapefile(const std::string& path, UserGroup* group)
{
    if (!group)
        return false;
    std::string error;
    std::unique_ptr<shp::SHPShapefile> file = shp::SHPShapefile::open(path, error);
    if (!file) {
        logging::error() << "shapefile import: " << error;
        return false;
    }
    group->addImport(std::move(file));
    return true;
}

UserGeoObjectManagerUIAdapter::UserGeoObjectManagerUIAdapter(UserGeoObjectManager* manager)
    : m_manager(manager)
{
}

bool UserGeoObjectManagerUIAdapter::importFromGPX(UserGroup* group, const QString& fileName)
{
    if (!group)
        return false;
    std::string error;
    std::unique_ptr<shp::SHPShapefile> file
        = shp::SHPShapefile::open(fileName.toStdString(), error, { "waypoints", "routes", "tracks" });
    if (!file) {
        logging::error() << "GPX import: " << error;
        return false;
    }
    group->addImport(std::move(file));
    return true;
}

QTreeWidgetItem* UserGeoObjectManagerUIAdapter::findListItem(const QTreeWidget* view, const QString& path)
{
    return shp::findListItem(view, path);
}

} // namespace ugo
