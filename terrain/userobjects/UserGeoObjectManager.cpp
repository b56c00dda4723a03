#include "terrain/userobjects/UserGeoObjectManager.h"

#include "config/UserSettingsStore.h"
#include "foundation/Log.h"
#include "foundation/StringConversion.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/userobjects/ShapefileObjectImport.h"
#include "terrain/userobjects/UserObjectDefaults.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <gdal_priv.h>

#include <algorithm>

namespace ugo {

UserGeoObjectManager::UserGeoObjectManager()
    : m_root(std::make_unique<UserGroup>(std::wstring(), this, nullptr))
{
    installUserObjectMakers();
    m_root->removeRequested.connect(this, &UserGeoObjectManager::refuseRootRemoval);
    m_root->renameRequested.connect(this, &UserGeoObjectManager::refuseRootRename);
    m_root->structureChanged.connect(this, &UserGeoObjectManager::dropImports);
}

UserGeoObjectManager::UserGeoObjectManager(const std::string& folder, const std::string& name,
    const std::string& gpxGroupName, const std::string& spatialReference, bool encipher, QObject* owner)
    : m_folder(folder)
    , m_name(name)
    , m_gpxGroupName(gpxGroupName)
    , m_spatialReference(spatialReference)
    , m_encipher(encipher)
    , m_owner(owner)
{
    installUserObjectMakers();
    m_root = std::make_unique<UserGroup>(utf8ToWide(gpxGroupName), this, nullptr);
    m_root->removeRequested.connect(this, &UserGeoObjectManager::refuseRootRemoval);
    m_root->renameRequested.connect(this, &UserGeoObjectManager::refuseRootRename);
    m_root->structureChanged.connect(this, &UserGeoObjectManager::dropImports);
    const QString shapefile = QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(name + ".shp"));
    if (QFileInfo::exists(shapefile)) {
        GDALDataset* data = static_cast<GDALDataset*>(GDALOpenEx(shapefile.toLocal8Bit().constData(),
            GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        if (!data) {
            logging::error() << "user objects: cannot open " << shapefile.toStdString();
            m_openingStatus = 2;
            return;
        }
        GDALClose(data);
    }
    if (!writeHierarchy())
        m_openingStatus = 1;
}

bool UserGeoObjectManager::writeHierarchy() const
{
    if (m_folder.empty())
        return false;
    QSaveFile file(QDir(QString::fromStdString(m_folder)).filePath(QString::fromStdString(m_name + ".groups")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // One name path a line, parents before their children.
    std::vector<const UserGroup*> pending { m_root.get() };
    while (!pending.empty()) {
        const UserGroup* group = pending.back();
        pending.pop_back();
        file.write((wideToUtf8(group->namePath()) + "\n").c_str());
        const auto& children = group->groups().items();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return file.commit();
}

bool UserGeoObjectManager::saveUserShapefiles()
{
    ++m_saves;
    const bool written = writeHierarchy();
    if (!written)
        logging::error() << "user objects: the group hierarchy could not be written into " << m_folder;
    return written;
}

UserGeoObjectManager::~UserGeoObjectManager()
{
    // The tree first, without signals to the manager.
    if (m_root) {
        m_root->structureChanged.disconnectAll();
        m_root.reset();
    }
}

void UserGeoObjectManager::setUserShapefiles(
    shp::SHPShapefile* points, shp::SHPShapefile* paths, shp::SHPShapefile* cameras)
{
    m_pointFile = points;
    m_pathFile = paths;
    m_cameraFile = cameras;
}

UserGroup* UserGeoObjectManager::walk(const std::string& path, bool make) const
{
    std::vector<std::wstring> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t cut = std::min(path.find_first_of("/\\", start), path.size());
        if (cut > start)
            names.push_back(utf8ToWide(path.substr(start, cut - start)));
        start = cut + 1;
    }
    UserGroup* group = m_root.get();
    std::size_t first = 0;
    if (!names.empty() && names.front() == group->name())
        first = 1;
    for (std::size_t i = first; i < names.size() && group; ++i) {
        UserGroup* next = group->groups().find(names[i]);
        group = next ? next : make ? group->createGroup(names[i]) : nullptr;
    }
    return group;
}

UserGroup* UserGeoObjectManager::addGroup(const std::string& path) { return walk(path, true); }

UserGroup* UserGeoObjectManager::findGroup(const std::string& path) const { return walk(path, false); }

std::string UserGeoObjectManager::sideFileDirectory() const
{
    return m_folder.empty() ? std::string() : m_folder + "/html";
}

void UserGeoObjectManager::refuseRootRemoval(UserObject* object, bool& allow)
{
    if (object == m_root.get())
        allow = false;
}

void UserGeoObjectManager::refuseRootRename(UserObject* object, const std::wstring&, const std::wstring&, bool& allow)
{
    if (object == m_root.get())
        allow = false;
}

void UserGeoObjectManager::dropImports(UserObject* object, UserGroup::StructureChangeActions action)
{
    if (action != UserGroup::ChildRemoved || !object || object->type() != UserObject::GroupKind)
        return;
    // The group is still whole here; the imports go with it.
    m_imports.erase(std::remove_if(m_imports.begin(), m_imports.end(),
                        [object](const auto& entry) { return entry.first == object; }),
        m_imports.end());
}

std::vector<const shp::SHPShapefile*> UserGeoObjectManager::imports(const UserGroup* group) const
{
    std::vector<const shp::SHPShapefile*> files;
    for (const auto& entry : m_imports)
        if (entry.first == group)
            files.push_back(entry.second.get());
    return files;
}

std::size_t UserGeoObjectManager::importedObjectCount(const UserGroup* group) const
{
    std::size_t count = 0;
    for (const shp::SHPShapefile* file : imports(group))
        count += file->objects().size();
    return count;
}

void UserGeoObjectManager::addImport(UserGroup* group, std::unique_ptr<shp::SHPShapefile> file)
{
    if (group && file)
        m_imports.emplace_back(group, std::move(file));
}

bool UserGeoObjectManager::importShapefile(const std::string& path, UserGroup* group)
{
    if (!group)
        return false;
    auto file = std::make_unique<shp::SHPShapefile>();
    if (!file->open(path.c_str(), true, false)) {
        logging::error() << "shapefile import: cannot open " << path;
        return false;
    }
    addImport(group, std::move(file));
    return true;
}

UserGeoObjectManagerUIAdapter::UserGeoObjectManagerUIAdapter(UserGeoObjectManager* manager)
    : m_manager(manager)
{
    // New objects take their defaults from the settings from now on.
    UserObjectDefaults::read();
}

UserGeoObjectManagerUIAdapter::UserGeoObjectManagerUIAdapter(
    UserGeoObjectManager* manager, HeightQuery* heights, QObject* engineWidget)
    : m_manager(manager)
    , m_heights(heights)
    , m_engineWidget(engineWidget)
{
    UserObjectDefaults::read();
    if (manager)
        m_selectedGroup = manager->findGroup("/" + manager->gpxGroupName());
}

UserGeoObjectManagerUIAdapter::~UserGeoObjectManagerUIAdapter() = default;

void UserGeoObjectManagerUIAdapter::attachToListView(shp::SHPWidget* widget)
{
    m_attached = widget;
}

shp::SHPWidget* UserGeoObjectManagerUIAdapter::attachedWidget() const
{
    return qobject_cast<shp::SHPWidget*>(m_attached.data());
}

void UserGeoObjectManagerUIAdapter::moveUserObjects(QStringList itemPaths, QString targetPath)
{
    m_moves.emplace_back(std::move(itemPaths), std::move(targetPath));
}

bool UserGeoObjectManagerUIAdapter::importFromGPX(UserGroup* group, const QString& fileName)
{
    if (!group)
        return false;
    // A shapefile per GPX layer; each holds its own handle of the file.
    const std::string path = fileName.toStdString();
    bool any = false;
    for (const char* layerName : { "waypoints", "routes", "tracks" }) {
        auto* source = static_cast<GDALDataset*>(
            GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        if (!source) {
            logging::error() << "GPX import: cannot open " << path;
            return false;
        }
        OGRLayer* layer = source->GetLayerByName(layerName);
        if (!layer) {
            GDALClose(source);
            continue;
        }
        auto file = std::make_unique<shp::SHPShapefile>();
        // The file takes the handle over, also when the layer does not open.
        if (file->openLayer(source, layer, false)) {
            if (m_manager)
                m_manager->addImport(group, std::move(file));
            any = true;
        }
    }
    if (!any)
        logging::error() << "GPX import: no waypoints, routes or tracks in " << path;
    return any;
}

bool UserGeoObjectManagerUIAdapter::importFromGPX()
{
    if (!m_selectedGroup) {
        logging::warning(1) << "GPX import: no user group selected";
        return false;
    }
    UserSettingsStore& store = UserSettingsStore::instance();
    const QString file = chooseFile(FileDialogKind::Open, nullptr,
        QCoreApplication::translate("ugo::UserGeoObjectManagerUIAdapter", "Von GPX importieren..."),
        QCoreApplication::translate("ugo::UserGeoObjectManagerUIAdapter", "GPX Dateien (*.gpx)"),
        QString::fromStdString(store.directory(0)));
    if (file.isEmpty())
        return false;
    store.setDirectory(0, QFileInfo(file).absolutePath().toStdString());
    return importFromGPX(m_selectedGroup, file);
}

QTreeWidgetItem* UserGeoObjectManagerUIAdapter::findListItem(const QTreeWidget* view, const QString& path)
{
    return shp::findListItem(view, path);
}

bool UserGeoObjectManagerUIAdapter::importGpxIntoSelectedGroup(const QString& fileName)
{
    return m_selectedGroup && importFromGPX(m_selectedGroup, fileName);
}

bool UserGeoObjectManagerUIAdapter::importShapefileIntoSelectedGroup(const QString& fileName)
{
    if (!m_selectedGroup || !m_manager)
        return false;
    // With the user files open, the features become the user's own labels
    // and paths; before that the import is only recorded.
    if (m_manager->pointShapefile() && m_manager->pathShapefile())
        return importShapefileIntoGroup(*m_manager, *m_selectedGroup, fileName.toLocal8Bit().toStdString()) >= 0;
    return m_manager->importShapefile(fileName.toStdString(), m_selectedGroup);
}

} // namespace ugo
