// The decorations over the 3-D view after the overlay tree: the compass,
// turned with the camera heading, and the logo in the lower-right corner.
// GLEW before the widget header, which brings Qt's GL headers.
#include <GL/glew.h>

#include "terrain/widget/TerrainEngineWidget.h"

#include "config/IniParameter.h"
#include "overlaylib/Compass.h"
#include "overlaylib/LogoOverlay.h"
#include "terrain/widget/DecorationViewport.h"

#include <algorithm>

namespace {

using ini_parameters::IniParameter;

const IniParameter<int> compassPosXKey("COMPASS_POS_X", 10);
const IniParameter<int> compassPosYKey("COMPASS_POS_Y", 40);
const IniParameter<int> compassSizeXKey("COMPASS_SIZE_X", 128);
const IniParameter<int> compassSizeYKey("COMPASS_SIZE_Y", 128);
const IniParameter<int> logoSizeXKey("LOGO_SIZE_X", 160);
const IniParameter<int> logoSizeYKey("LOGO_SIZE_Y", 80);
const IniParameter<int> logoDistanceXKey("LOGO_DISTANCE_X", 10);
const IniParameter<int> logoDistanceYKey("LOGO_DISTANCE_Y", 10);

} // namespace

DecorationViewport DecorationViewport::compass()
{
    DecorationViewport v;
    v.x = compassPosXKey.get();
    v.y = compassPosYKey.get();
    v.width = std::max(compassSizeXKey.get(), 1);
    v.height = std::max(compassSizeYKey.get(), 1);
    return v;
}

DecorationViewport DecorationViewport::logo(int viewWidth)
{
    DecorationViewport v;
    v.width = std::max(logoSizeXKey.get(), 1);
    v.height = std::max(logoSizeYKey.get(), 1);
    v.x = viewWidth - v.width - logoDistanceXKey.get();
    v.y = logoDistanceYKey.get();
    return v;
}

void TerrainEngineWidget::createDecorations()
{
    m_compass = std::make_unique<Compass>();
    m_logo = std::make_unique<LogoOverlay>();
}

void TerrainEngineWidget::renderCompass()
{
    if (!m_compassShown || !m_compass || getTerrains().empty())
        return;
    Vector3d forward;
    double heading = 0.0;
    getCompassHeading(forward, heading);
    m_compass->setHeading(static_cast<float>(heading));
    const DecorationViewport v = DecorationViewport::compass();
    m_compass->render(v.x, v.y, v.width, v.height);
}

void TerrainEngineWidget::renderLogo()
{
    if (!m_logoShown || !m_logo)
        return;
    const DecorationViewport v = DecorationViewport::logo(width());
    m_logo->render(v.x, v.y, v.width, v.height);
}
