// The engine widget's display switches that the main window's menus reach
// by name (compass, position line, stereo, the render-option word), the
// camera-reset timer restarted by every input, and the close notice.
// GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewOverlays.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/gl/RenderOptions.h"
#include "terrain/widget/WidgetKeys.h"

#include <QTimer>

namespace {


} // namespace

void TerrainEngineWidget::requestFrame()
{
    if (m_initialised && m_camController)
        m_camController->requestRedraw();
    else
        update();
}

void TerrainEngineWidget::setCompassVisible(bool visible)
{
    m_overlays->setCompassShown(visible);
    Q_EMIT flags_changed();
    requestFrame();
}

void TerrainEngineWidget::setPositionDisplay(bool visible)
{
    setOSDVisible(visible);
    requestFrame();
}

void TerrainEngineWidget::setStereo(bool on)
{
    m_engine->getRenderOptions().setFlag(RenderOptions::STEREO_RENDERING, on);
    stereoSettingChanged();
    requestFrame();
}

uint TerrainEngineWidget::renderOptions()
{
    return m_engine->getRenderOptions().flags;
}

void TerrainEngineWidget::notifyImpendingClose()
{
    Q_EMIT closing();
}

void TerrainEngineWidget::createCameraResetTimer()
{
    // A kiosk's unattended view goes back to its start after the interval
    // without input; only when the scene asks for it.
    if (m_cameraResetTimer || !INIFile::instance().hasKey(keys::cameraResetInterval.key()))
        return;
    m_cameraResetTimer = new QTimer(this);
    m_cameraResetTimer->setObjectName(QStringLiteral("cameraResetTimer"));
    connect(m_cameraResetTimer, &QTimer::timeout, this, &TerrainEngineWidget::resetCamera);
    restartCameraResetTimer();
}

void TerrainEngineWidget::restartCameraResetTimer()
{
    if (!m_cameraResetTimer)
        return;
    m_cameraResetTimer->stop();
    m_cameraResetTimer->setInterval(0);
    m_cameraResetTimer->setInterval(std::max(1, keys::cameraResetInterval.get()) * 1000);
    m_cameraResetTimer->setSingleShot(false);
    m_cameraResetTimer->start();
}
