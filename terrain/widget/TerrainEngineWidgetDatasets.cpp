// Putting datasets into the engine: what the widget's datasets part
// (ViewDatasets) opens, with the masked or blended texture surface the
// configuration asks for. Runs on the shell's loader thread at start-up and
// on the GUI thread later; it touches no GL and no widget state but the
// engine's terrain list and stages, the render options and the widget's
// masks.
#include "config/NetworkSettings.h"
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/TerrainEngine.h"

#include "config/IniParameter.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/LODMeshRenderer.h"
#include "engine/render/Terrain.h"
#include "terrain/widget/ViewDatasets.h"

bool TerrainEngineWidget::connectDataset(const std::string& path, bool enciphered)
{
    const bool network = networkActiveKey.get();
    if (network) {
        m_engine->getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, true);
        Q_EMIT flags_changed();
    }
    ViewDatasets::Opened opened;
    if (!m_datasets->open(path, enciphered, network, opened))
        return false;
    if (opened.meshes)
        m_engine->addMeshStage(opened.meshes.release());
    setUpTextureSurface(*opened.terrain, opened.overview.get());
    m_engine->addTerrain(opened.terrain.release());
    if (opened.overview)
        m_engine->addTerrain(opened.overview.release());
    attachBoxMapWatcher();
    return true;
}
