#include "terrain/userobjects/UserGeoObjectManager.h"

#include "config/UserSettingsStore.h"
#include "foundation/Log.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/base/FileDialogHook.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <gdal_priv.h>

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

UserGeoObjectManager::UserGeoObjectManager(const std::string& folder, const std::string& name,
    const std::string& gpxGroupName, const std::string& spatialReference, bool encipher, QObject* owner)
    : m_folder(folder)
    , m_name(name)
    , m_gpxGroupName(gpxGroupName)
    , m_spatialReference(spatialReference)
    , m_encipher(encipher)
    , m_owner(owner)
{
    addGroup("/" + gpxGroupName);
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
    for (const auto& entry : m_groups)
        file.write((entry.first + "\n").c_str());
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
    auto file = std::make_unique<shp::SHPShapefile>();
    if (!file->open(path.c_str(), true, false)) {
        logging::error() << "shapefile import: cannot open " << path;
        return false;
    }
    group->addImport(std::move(file));
    return true;
}

UserGeoObjectManagerUIAdapter::UserGeoObjectManagerUIAdapter(UserGeoObjectManager* manager)
    : m_manager(manager)
{
}

UserGeoObjectManagerUIAdapter::UserGeoObjectManagerUIAdapter(
    UserGeoObjectManager* manager, HeightQuery* heights, QObject* engineWidget)
    : m_manager(manager)
    , m_heights(heights)
    , m_engineWidget(engineWidget)
{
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
            group->addImport(std::move(file));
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
    return m_selectedGroup && m_manager && m_manager->importShapefile(fileName.toStdString(), m_selectedGroup);
}

} // namespace ugo
