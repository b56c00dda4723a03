// Adding a terrain dataset: from a path (the shell's dataset loading) or
// through the file dialog. A terrain added while NETWORK/ACTIVE is set
// switches progressive rendering on; from the first added terrain on,
// painting waits for the scene.
//
// addTerrainDataset runs on the shell's loader thread at start-up and on
// the GUI thread later; loadTerrainDataset on the GUI thread.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/TerrainEngine.h"
#include "config/NetworkSettings.h"

#include "config/IniParameter.h"
#include "engine/gl/RenderOptions.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

bool TerrainEngineWidget::addTerrainDataset(const std::string& path, bool enciphered)
{
    if (!connectDataset(path, enciphered))
        return false;
    if (networkActiveKey.get()) {
        m_engine->getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, true);
        Q_EMIT flags_changed();
    }
    m_setupComplete = true;
    return true;
}

bool TerrainEngineWidget::loadTerrainDataset()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("*.wb"));
    if (file.isEmpty())
        return false;
    // A dataset is named by its files' common stem: "<folder>/<name>" for
    // <name>.wb and <name>.bb.
    const QFileInfo info(file);
    const QString stem = QDir(info.absolutePath()).filePath(info.completeBaseName());
    return addTerrainDataset(stem.toStdString(), false);
}
