// The compass and the logo, drawn over the 3-D view after the overlay tree.
// GUI/GL thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "config/IniParameter.h"
#include "overlaylib/Compass.h"
#include "overlaylib/LogoOverlay.h"

#include <algorithm>

namespace {

using ini_parameters::IniParameter;

const IniParameter<int> compassXKey("COMPASS_POS_X", 10);
const IniParameter<int> compassYKey("COMPASS_POS_Y", 10);
const IniParameter<int> compassWidthKey("COMPASS_SIZE_X", 100);
const IniParameter<int> compassHeightKey("COMPASS_SIZE_Y", 100);
const IniParameter<int> logoWidthKey("LOGO_SIZE_X", 128);
const IniParameter<int> logoHeightKey("LOGO_SIZE_Y", 64);
const IniParameter<int> logoDistanceXKey("LOGO_DISTANCE_X", 10);
const IniParameter<int> logoDistanceYKey("LOGO_DISTANCE_Y", 10);

} // namespace

void TerrainEngineWidget::renderCompass()
{
    if (!m_compassShown || !m_compass || getTerrains().empty())
        return;
    Vector3d forward;
    double heading = 0.0;
    getCompassHeading(forward, heading);
    m_compass->setHeading(float(heading));
    m_compass->render(compassXKey.get(), compassYKey.get(), std::max(1, compassWidthKey.get()),
        std::max(1, compassHeightKey.get()));
}

void TerrainEngineWidget::renderLogo()
{
    if (!m_logoShown || !m_logo)
        return;
    const int logoWidth = std::max(1, logoWidthKey.get());
    const int logoHeight = std::max(1, logoHeightKey.get());
    m_logo->render(width() - logoWidth - logoDistanceXKey.get(), logoDistanceYKey.get(), logoWidth, logoHeight);
}
