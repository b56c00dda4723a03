// The scene's loading jobs: what the configuration names (link files,
// terrain datasets, iso surfaces, the overview map, the terrains' mesh
// lists and instanced mesh lists, LOD meshes, CAD meshes, shapefiles and
// complex meshes) becomes objects of the engine widget and the engine.
//
// The order differs from loading everything before the window shows: only
// what the first frame draws loads first. The link files, terrain
// datasets, iso surfaces and the overview map run on a ThreadRunner's
// worker thread, one at a time while the GUI thread waits (nothing is
// drawn yet). The terrains' mesh lists, the LOD and CAD meshes, the
// shapefiles and the complex meshes load on the GUI thread after the first
// frame with terrain (completeScene, DidedezEzavazApplicationSetup.cpp),
// followed there by the shape table of contents, the tools, the user
// objects and the layer tree's item states; until then the main window
// shows the tree and the entries that need them as loading.
//
// A missing file is logged and skipped, except: terrain datasets and their
// mesh lists that are missing or fail to open end the start-up with a
// SceneFileProblem (named to the user with its key, no crash report), and
// shapefiles that do not come are named to the user, who goes on without
// them or ends.

#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/shell/SceneFileProblem.h"
#include "terrain/shell/ShapeListSetup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include "terrain/base/DialogHooks.h"
#include "terrain/base/LogRerouting.h"
#include "terrain/shell/DidedezEzavazCrashManager.h"
#include "terrain/ui/MainWidget.h"
#include "config/NetworkSettings.h"

#include "engine/render/TerrainEngine.h"
#include "terrain/widget/EngineView.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/dataset/GeoReferencedDataset.h"
#include "engine/dataset/LinkFile.h"
#include "engine/gl/EngineKeys.h"
#include "engine/lod/LODVisitor.h"
#include "engine/render/Terrain.h"
#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "foundation/Vector.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "terrain/live/dawo/DaWoLiftStateManager.h"
#include "terrain/shell/ShellKeys.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainExceptionReasons.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

using ini_parameters::getParameterList;
using ini_parameters::IniParameter;

const IniParameter<std::string> linkFileKey("LINKFILE");
const IniParameter<bool> linkFileEncrypted("LINKFILE_ENCRYPTED", false);
const IniParameter<bool> terrainEncrypted("TERRAIN_DATASET_ENCRYPTED", false);
const IniParameter<std::string> terrainMeshes("TERRAIN_MESHES", "");
const IniParameter<std::string> terrainInstancedMeshes("TERRAIN_INSTANCED_MESHES", "");
const IniParameter<unsigned> terrainMinLevel("TERRAIN_MINLEVEL", 0u);
const IniParameter<std::string> isoSurfaceFile("ISO_SURFACE_FILE");
const IniParameter<float> isoSurfaceHeight("ISO_SURFACE_HEIGHT");
const IniParameter<bool> isoEncrypted("ISO_ENCRYPTED", false);
const IniParameter<std::string> lodMeshName("LODMESH_NAME");
const IniParameter<Vector3d> lodMeshOffset("LODMESH_OFFSET", Vector3d(0, 0, 0));
const IniParameter<std::string> overviewMapName("OVERVIEW_MAP_NAME");
const IniParameter<bool> overviewEncrypted("OVERVIEW_DATASET_ENCRYPTED", false);
const IniParameter<std::string> overviewChannel("OVERVIEW_MAP_CHANNEL", "texturemap");
const IniParameter<std::string> cadMeshFile("CADMESH_MESHFILE");
const IniParameter<std::string> cadTextureFile("CADMESH_TEXTUREFILE");
const IniParameter<std::string> shapefileKey("SHAPEFILE");
const IniParameter<bool> shapefileEncrypted("SHAPEFILE_ENCRYPTED", false);
const IniParameter<unsigned> shapefileBBoxDepth("SHAPEFILE_BBOX_DEPTH", 3u);
const IniParameter<bool> shapesActiveOnStartup("SHAPES_ACTIVE_ON_STARTUP", false);
const IniParameter<std::string> complexMeshFile("COMPLEX_MESH/FILE");
const IniParameter<Vector3d> complexMeshPosition("COMPLEX_MESH/POSITION");
const IniParameter<Vector3d> complexMeshExtent("COMPLEX_MESH/EXTENT");
const IniParameter<int> complexMeshZone("COMPLEX_MESH/UTM_ZONE", 32);
const IniParameter<Vector3f> complexMeshScale("COMPLEX_MESH/SCALE", Vector3f(1, 1, 1));
const IniParameter<Vector3f> complexMeshRotation("COMPLEX_MESH/ROTATION", Vector3f(0, 0, 0));
const IniParameter<float> complexMeshCullDistance("COMPLEX_MESH/CULL_DISTANCE", 0.0f);

// A list key with no default: empty when the store has neither KEY_0 nor KEY.
template <typename T> std::vector<T> listOf(const INIFile& store, const IniParameter<T>& parameter)
{
    return getParameterList(store, parameter, std::size_t(0));
}

// Elements 0 to count - 1 of an indexed key: KEY_i when the store has it;
// for element 0 else the plain KEY; else the fill value. A gap in the
// indexed entries does not end the list.
template <typename T>
std::vector<T> indexedList(const INIFile& store, const IniParameter<T>& parameter, const T& fill, std::size_t count)
{
    std::vector<T> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string key = parameter.key() + "_" + std::to_string(i);
        if (store.hasKey(key))
            values.push_back(parameter.parse(store.getString(key)));
        else if (i == 0 && store.hasKey(parameter.key()))
            values.push_back(parameter.parse(store.getString(parameter.key())));
        else
            values.push_back(fill);
    }
    return values;
}

// A flag list whose fill is the plain key's own value, so that KEY = 1
// makes every element true unless its KEY_i says otherwise.
std::vector<bool> flagList(const INIFile& store, const IniParameter<bool>& parameter, std::size_t count)
{
    return indexedList(store, parameter, parameter.get(store), count);
}

// The scene's key that named element i of a list key: KEY_i, or the plain
// KEY where the scene wrote that.
std::string keyOf(const INIFile& store, const std::string& key, std::size_t i)
{
    const std::string indexed = key + "_" + std::to_string(i);
    return store.hasKey(indexed) || !store.hasKey(key) ? indexed : key;
}

// A resolved path for a log line; the configured name when the folders gave
// no path at all.
std::string shown(const std::string& resolved, const std::string& name)
{
    return resolved.empty() ? name : resolved;
}

// A file named by the scene lies in the scene's folders: the name must be
// relative and must not leave them through "..". False, with the error
// line, for any other name.
bool plainSceneName(const std::string& name, const char* what, std::string& relative, std::string* problem = nullptr)
{
    if (linkfiles::normaliseDatasetName(name, relative))
        return true;
    const std::string text = std::string(what) + " name refused: '" + name
        + "' (a scene names its files relative to its own folder or the terrain folders, without \"..\")";
    logging::error() << text;
    if (problem)
        *problem = text;
    return false;
}

// The path up to its last run of "/" ("." without one).
std::string parentFolder(const std::string& path)
{
    std::size_t end = path.find_last_of('/');
    if (end == std::string::npos)
        return ".";
    while (end > 0 && path[end - 1] == '/')
        --end;
    return end == 0 ? std::string("/") : path.substr(0, end);
}

} // namespace

void DidedezEzavazApplication::loadLinkFile(INIFile& store)
{
    const std::vector<std::string> names = listOf(store, linkFileKey);
    const std::vector<bool> encrypted = flagList(store, linkFileEncrypted, names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string relative;
        if (!plainSceneName(names[i], "Link file", relative))
            continue;
        bool found = false;
        const std::string path = FolderRegistry::resolve(FolderRegistry::Terrain, relative + ".tlk", &found);
        if (found)
            registerLinkFile(path, encrypted[i], names[i]);
        else
            logging::error() << "Could not find linkfile: " << shown(path, names[i] + ".tlk");
    }
}

void DidedezEzavazApplication::loadTerrainDataset(INIFile& store)
{
    const std::vector<std::string> names = listOf(store, keys::terrainName);
    const std::size_t n = names.size();
    const std::vector<bool> encrypted = flagList(store, terrainEncrypted, n);
    const std::vector<std::string> meshes = indexedList(store, terrainMeshes, std::string(), n);
    const std::vector<std::string> instanced = indexedList(store, terrainInstancedMeshes, std::string(), n);

    LODVisitor::setMinimumLevel(terrainMinLevel.get(store));
    if (n == 0)
        throw TerrainExceptionReasons::exception(TerrainExceptionReasons::NoDataset, false);

    const bool network = networkActiveKey.get(store);
    // The scene's folder, absolute, so that the messages name it plainly.
    std::string sceneFolder
        = fs::path(absolutePath(linkfiles::folderOf(store.getString(keys::currentConfigFile)))).lexically_normal();
    while (sceneFolder.size() > 1 && sceneFolder.back() == '/')
        sceneFolder.pop_back();
    // Why each dataset was not opened; the start-up ends with them when none
    // of the scene's datasets opens (a view without terrain stays black).
    std::vector<std::string> problems;
    // The first dataset that is missing: the user's mistake, said as such
    // when none of the datasets opens.
    std::optional<SceneFileProblem> missing;
    bool opened = false;
    for (std::size_t i = 0; i < n; ++i) {
        const bool mayskip = network && names[i].empty();
        // A dataset is named relative to the terrain folders or the scene's
        // folder: no absolute name, no ".." that would leave them.
        std::string relative = names[i];
        std::string problem;
        if (!names[i].empty() && !plainSceneName(names[i], "Dataset", relative, &problem)) {
            problems.push_back(problem);
            continue;
        }
        bool found = false;
        std::string path = FolderRegistry::resolve(FolderRegistry::Terrain, relative, &found, ".wb");
        if (!found && !relative.empty()) {
            std::error_code ec;
            const std::string beside = sceneFolder + "/" + relative;
            if (fs::exists(beside + ".wb", ec)) {
                path = beside;
                found = true;
            }
        }
        // The map server serves the dataset: the name need not be a local
        // file.
        if (!found && network) {
            path = relative;
            found = true;
        }
        if (!found && !mayskip) {
            logging::error() << "Dataset not found: " << shown(path, names[i]);
            problems.push_back("Dataset not found: " + names[i] + ".wb (looked for in the terrain folders and in "
                + sceneFolder + ")");
            if (!missing)
                missing.emplace(SceneFileProblem::Missing, keyOf(store, keys::terrainName.key(), i),
                    sceneFolder + "/" + relative + ".wb", "looked for in the terrain folders and in " + sceneFolder);
            continue;
        }
        if (!m_engineWidget->addTerrainDataset(path, encrypted[i])) {
            logging::error() << "Could not open dataset " << path;
            // The box that ends the start-up names the dataset and its key;
            // the log says why it did not open.
            const std::string why = lastDatasetOpenFailure();
            throw SceneFileProblem(SceneFileProblem::Unreadable, keyOf(store, keys::terrainName.key(), i), path + ".wb",
                why.empty() ? std::string("the dataset does not open") : why);
        }
        opened = true;
        // The terrain's meshes follow its first frame (loadTerrainMeshes).
        if (!meshes[i].empty() || !instanced[i].empty())
            m_pendingMeshLists.push_back(
                { m_engineWidget->engine().getTerrains().size() - 1, meshes[i], instanced[i] });
    }
    if (!opened && !problems.empty()) {
        std::string text = "None of the scene's terrain datasets could be opened:";
        for (const std::string& problem : problems)
            text += "\n" + problem;
        if (missing) {
            logging::error() << text;
            throw *missing;
        }
        throw std::runtime_error(text);
    }
}

void DidedezEzavazApplication::loadTerrainMeshes()
{
    const std::vector<PendingMeshLists> pending = std::exchange(m_pendingMeshLists, {});
    for (const PendingMeshLists& lists : pending) {
        const auto& terrains = m_engineWidget->engine().getTerrains();
        Terrain* terrain = lists.terrain < terrains.size() ? terrains[lists.terrain] : nullptr;
        std::string meshName;
        if (!lists.meshes.empty() && plainSceneName(lists.meshes, "Mesh list", meshName)) {
            bool meshFound = false;
            const std::string meshPath = FolderRegistry::resolve(FolderRegistry::Meshes, meshName, &meshFound);
            if (meshFound) {
                // The list's first meshes stand on the terrain it was named
                // with; their files lie beside the list.
                if (!terrain || !terrain->loadMeshInstances(meshPath, parentFolder(meshPath))) {
                    logging::error() << "Could not open mesh list \"" << meshPath << "\".";
                    throw SceneFileProblem(SceneFileProblem::Unreadable, terrainMeshes.key(), meshPath);
                }
            } else {
                logging::error() << "Could not find mesh list " << shown(meshPath, lists.meshes);
            }
        }
        if (!lists.instanced.empty()) {
            // Forests and other lists of many small meshes, drawn by the
            // engine's instanced-mesh stage; their meshes lie beside the list.
            std::string listName;
            std::string listPath = lists.instanced;
            bool added = false;
            if (plainSceneName(lists.instanced, "Instanced mesh list", listName)) {
                listPath = FolderRegistry::resolve(FolderRegistry::Meshes, listName);
                added = m_engineWidget->engine().addInstancedMeshRenderer(listPath, parentFolder(listPath));
            }
            if (!added) {
                logging::error() << "Could not open instanced mesh list \"" << shown(listPath, lists.instanced)
                                 << "\".";
                std::error_code ec;
                const bool there = !listPath.empty() && fs::exists(listPath, ec);
                throw SceneFileProblem(there ? SceneFileProblem::Unreadable : SceneFileProblem::Missing,
                    terrainInstancedMeshes.key(), shown(listPath, lists.instanced));
            }
        }
    }
}

void DidedezEzavazApplication::loadIsoSurfaces(INIFile& store)
{
    const std::vector<std::string> files = listOf(store, isoSurfaceFile);
    const std::size_t n = files.size();
    if (n == 0) {
        logging::message() << "No iso files specified.";
        return;
    }
    // A file without its height is the terrain itself (level 0).
    const std::vector<float> heights = indexedList(store, isoSurfaceHeight, 0.0f, n);
    if (listOf(store, isoSurfaceHeight).size() < n)
        logging::message() << "ISO_SURFACE_HEIGHT not given for every ISO_SURFACE_FILE: those are level 0";
    const std::vector<bool> encrypted = flagList(store, isoEncrypted, n);
    const bool network = networkActiveKey.get(store);
    for (std::size_t i = 0; i < n; ++i) {
        std::string relative = files[i];
        if (!network && !plainSceneName(files[i], "Iso file", relative))
            continue;
        bool found = false;
        std::string path = FolderRegistry::resolve(FolderRegistry::Terrain, relative, &found);
        if (!found && !network) {
            // Like the terrain datasets, the file may lie beside the scene.
            std::error_code ec;
            const std::string beside = linkfiles::folderOf(store.getString(keys::currentConfigFile)) + "/" + relative;
            if (fs::is_regular_file(beside, ec)) {
                path = beside;
                found = true;
            }
        }
        if (!found && network) {
            path = files[i];
            found = true;
        }
        if (!found) {
            logging::error() << "Iso file not found: " << shown(path, files[i]);
            continue;
        }
        if (!m_engineWidget->addIsoSurface(path, heights[i], encrypted[i]))
            logging::error() << "Error loading iso surface " << files[i];
    }
}

void DidedezEzavazApplication::loadLodMeshes(INIFile& store)
{
    if (!keys::renderLodMeshes.get(store))
        return;
    const std::vector<std::string> names = listOf(store, lodMeshName);
    const std::vector<Vector3d> offsets = indexedList(store, lodMeshOffset, Vector3d(0, 0, 0), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        bool found = false;
        const std::string path = FolderRegistry::resolve(FolderRegistry::Terrain, names[i], &found, ".wb");
        if (!found)
            logging::error() << "Cound not find Lod mesh: " << shown(path, names[i]);
        else if (!m_engineWidget->engine().addLODMeshRenderer(path, offsets[i]))
            logging::warning(logging::Normal) << "Error loading lodmesh dataset " << path;
    }
}

void DidedezEzavazApplication::loadOverviewMap(INIFile& store)
{
    const std::vector<std::string> names = listOf(store, overviewMapName);
    const std::vector<bool> encrypted = flagList(store, overviewEncrypted, names.size());
    const std::vector<std::string> channels
        = indexedList(store, overviewChannel, overviewChannel.get(store), names.size());
    const std::string sceneFolder = linkfiles::folderOf(store.getString(keys::currentConfigFile));
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string relative;
        if (!plainSceneName(names[i], "Overview map", relative))
            continue;
        bool found = false;
        std::string path = FolderRegistry::resolve(FolderRegistry::OverviewMap, relative, &found, ".wb");
        if (!found) {
            // Like the terrain datasets, the map may lie beside the scene.
            std::error_code ec;
            const std::string beside = sceneFolder + "/" + relative;
            if (fs::exists(beside + ".wb", ec)) {
                path = beside;
                found = true;
            }
        }
        if (!found || !m_engineWidget->loadOverviewMap(path, encrypted[i], channels[i]))
            logging::error() << "Could not open overview map " << names[i];
    }
}

void DidedezEzavazApplication::loadCadMeshes(INIFile& store)
{
    const std::vector<std::string> meshes = listOf(store, cadMeshFile);
    const std::vector<std::string> textures = listOf(store, cadTextureFile);
    const std::size_t n = std::min(meshes.size(), textures.size());
    for (std::size_t i = 0; i < n; ++i) {
        bool meshFound = false, textureFound = false;
        const std::string mesh = FolderRegistry::resolve(FolderRegistry::CadMeshes, meshes[i], &meshFound);
        const std::string texture = FolderRegistry::resolve(FolderRegistry::CadMeshes, textures[i], &textureFound);
        if (!meshFound)
            logging::error() << "Could not load cad mesh file: " << shown(mesh, meshes[i]);
        else if (!textureFound)
            logging::error() << "Could not load cad mesh texture:" << shown(texture, textures[i]);
        else if (!m_engineWidget || !m_engineWidget->engine().addCADMeshes(mesh, texture))
            logging::error() << "Error loading CAD mesh '" << mesh << "'";
    }
}

void DidedezEzavazApplication::prepareShapeList(INIFile& store)
{
    auto* shapes = m_mainWidget ? m_mainWidget->findChild<ShapeListSetup*>() : nullptr;
    shp::SHPWidget* panel = shapes ? shapes->shapeWidget() : nullptr;
    m_entriesBeforeEventLoop.clear();
    if (!m_engineWidget || !panel || !panel->listView())
        return;
    shp::SHPListView* list = panel->listView();
    // A local scene's item icons, before the items come.
    if (!networkActiveKey.get(store))
        list->loadItemIcons();
    // Lifts and slopes show their open states on their entries and icons
    // as the entries come.
    if (dawo::DaWoLiftStateManager* states = m_mainWidget->liftStateManager()) {
        list->objectItemAdded.disconnect(states, &dawo::DaWoLiftStateManager::updateItem);
        list->objectItemAdded.connect(states, &dawo::DaWoLiftStateManager::updateItem);
    }
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        m_entriesBeforeEventLoop.push_back(list->topLevelItem(i));
}

void DidedezEzavazApplication::loadShapefiles(INIFile& store)
{
    // The files open into the places tab's layer tree, which makes them
    // with the main window's shape renderer: groups and objects with boxes
    // that show and hide them.
    auto* shapes = m_mainWidget ? m_mainWidget->findChild<ShapeListSetup*>() : nullptr;
    shp::SHPWidget* panel = shapes ? shapes->shapeWidget() : nullptr;
    if (!m_engineWidget || !panel)
        return;
    // The entries that services put into the tree since the event loop
    // began (the customer's points, say) keep their own state: they came
    // after the set-up switched the scene's groups.
    std::vector<QTreeWidgetItem*> arrived;
    if (shp::SHPListView* list = panel->listView())
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (std::find(m_entriesBeforeEventLoop.begin(), m_entriesBeforeEventLoop.end(), list->topLevelItem(i))
                == m_entriesBeforeEventLoop.end())
                arrived.push_back(list->topLevelItem(i));
    m_entriesBeforeEventLoop.clear();
    const std::vector<std::string> names = listOf(store, shapefileKey);
    if (names.empty())
        return;
    const std::size_t n = names.size();
    const std::vector<bool> enciphered = indexedList(store, shapefileEncrypted, false, n);
    const std::vector<unsigned> depths = indexedList(store, shapefileBBoxDepth, 3u, n);
    const bool active = shapesActiveOnStartup.get(store);
    m_engineWidget->updateShapeReferenceFrame();
    std::vector<SceneFileProblem> problems;
    for (std::size_t i = 0; i < n; ++i) {
        bool found = false;
        const std::string path = FolderRegistry::resolve(FolderRegistry::Shapes, names[i], &found);
        const std::string key = keyOf(store, shapefileKey.key(), i);
        if (!found) {
            logging::error() << "Unable to locate shapefile " << shown(path, names[i]) << " (" << key << ")";
            problems.emplace_back(SceneFileProblem::Missing, key, shown(path, names[i]));
            continue;
        }
        std::string why;
        shp::SHPListView* list = panel->listView();
        if (shp::SHPShapefile* file = list ? list->openShapefileFile(path, 0, enciphered[i], depths[i], &why) : nullptr)
            logging::message() << "shapefile " << path << ": " << file->objectCount() << " objects";
        else
            problems.emplace_back(SceneFileProblem::Unreadable, key, path, why);
    }
    if (!problems.empty())
        askAboutMissingLayers(problems);
    if (shp::SHPListView* list = panel->listView()) {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            auto* item = dynamic_cast<shp::SHPListItem*>(list->topLevelItem(i));
            if (item && item->type() == shp::SHPListItem::GroupType
                && std::find(arrived.begin(), arrived.end(), item) == arrived.end())
                item->setOn(active);
        }
        list->triggerUpdate();
    }
    m_engineWidget->update();
}

void DidedezEzavazApplication::askAboutMissingLayers(const std::vector<SceneFileProblem>& problems)
{
    // The scene can go on without its layers that did not come: the user
    // says whether it should.
    QString list;
    for (const SceneFileProblem& problem : problems)
        list += QStringLiteral("\n") + problem.userText();
    const QString title = QCoreApplication::translate("SceneFileProblem", "Ebenen der Szene fehlen");
    QMessageBox box(QMessageBox::Warning, title,
        QCoreApplication::translate("SceneFileProblem", "Nicht alle Ebenen der Szene konnten geladen werden:") + list,
        QMessageBox::NoButton, m_mainWidget);
    box.setInformativeText(QCoreApplication::translate(
        "SceneFileProblem", "Die Szene kann ohne diese Ebenen weiterlaufen. Einzelheiten stehen in %1.")
                               .arg(QString::fromStdString(currentErrorLogPath())));
    QPushButton* goOn
        = box.addButton(QCoreApplication::translate("SceneFileProblem", "Ohne sie fortfahren"), QMessageBox::AcceptRole);
    QPushButton* end = box.addButton(QCoreApplication::translate("SceneFileProblem", "Beenden"), QMessageBox::RejectRole);
    box.setDefaultButton(goOn);
    box.setEscapeButton(end);
    if (!dialogsCanBeAnswered()) {
        logging::warning(logging::Important) << "the scene goes on without " << problems.size() << " of its layers";
        return;
    }
    runDialog(box);
    if (box.clickedButton() != goOn) {
        std::string text = "the start was ended: the scene's layers did not all load";
        for (const SceneFileProblem& problem : problems)
            text += "; " + std::string(problem.what());
        settleLogOutput();
        logging::LogLine(logging::LineKind::Error, logging::Important, true) << text;
        endForUsersFile(text);
    }
    logging::message() << "the scene goes on without " << problems.size() << " of its layers";
}

void DidedezEzavazApplication::loadComplexMeshes(INIFile& store)
{
    try {
        const std::vector<std::string> files = listOf(store, complexMeshFile);
        const std::size_t n = files.size();
        const std::vector<Vector3d> positions = listOf(store, complexMeshPosition);
        const std::vector<Vector3d> extents = listOf(store, complexMeshExtent);
        if (positions.size() != n)
            throw std::invalid_argument("#Files != #Position");
        if (extents.size() != n)
            throw std::invalid_argument("#Files != #Extents");
        if (n == 0)
            return;
        const std::vector<int> zones = indexedList(store, complexMeshZone, complexMeshZone.defaultValue(), n);
        const std::vector<Vector3f> scales = indexedList(store, complexMeshScale, complexMeshScale.defaultValue(), n);
        const std::vector<Vector3f> rotations
            = indexedList(store, complexMeshRotation, complexMeshRotation.defaultValue(), n);
        const std::vector<float> cullDistances
            = indexedList(store, complexMeshCullDistance, complexMeshCullDistance.defaultValue(), n);
        for (std::size_t i = 0; i < n; ++i) {
            if (zones[i] > 60) {
                logging::warning(logging::Normal)
                    << "complex mesh '" << files[i] << "' has invalid utm-zone: " << zones[i];
                throw std::invalid_argument("Invalid UTM-Zone");
            }
            std::string relative;
            if (!plainSceneName(files[i], "Complex mesh", relative))
                continue;
            std::error_code ec;
            bool found = std::filesystem::is_regular_file(relative, ec);
            const std::string path
                = found ? relative : FolderRegistry::resolve(FolderRegistry::Meshes, relative, &found);
            if (!found) {
                logging::error() << "Could not open complex mesh file: " << shown(path, files[i]);
                continue;
            }
            const Vector3d scale(scales[i].x, scales[i].y, scales[i].z);
            const Vector3d rotation(rotations[i].x, rotations[i].y, rotations[i].z);
            const Vector3d extent(extents[i].x * scale.x, extents[i].y * scale.y, extents[i].z * scale.z);
            if (!m_engineWidget
                || !m_engineWidget->engine().addComplexMesh(
                    path, positions[i], extent, zones[i], false, cullDistances[i], rotation, scale, true))
                throw std::invalid_argument("cannot load complex mesh '" + path + "'");
        }
    } catch (const std::invalid_argument& e) {
        logging::error() << "Error loading complex meshes: " << e.what();
    }
}
