// The overview map over the 3-D view: a tool window of the widget holding
// the map, placed by MAP_ALIGN_LEFT, MAP_POSITION_X/_Y and sized by
// MAP_SIZE_ABSOLUTE, MAP_SIZE_X/_Y (pixels, or percent of the view), shown
// by SHOW_MAP and the view menu; it follows the observer at every tick of
// the camera controller and marks the point of interest in the POI mode.

#include "terrain/widget/TerrainEngineWidget.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "terrain/navigation/PoiControlMode.h"
#include "terrain/widget/MapDisplayWidget.h"
#include "terrain/base/WindowSettings.h"

#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace {

using ini_parameters::IniParameter;

const IniParameter<bool> mapAlignLeftKey("MAP_ALIGN_LEFT", true);
const IniParameter<int> mapPositionXKey("MAP_POSITION_X", 20);
const IniParameter<int> mapPositionYKey("MAP_POSITION_Y", 20);
const IniParameter<bool> mapSizeAbsoluteKey("MAP_SIZE_ABSOLUTE", false);
const IniParameter<int> mapSizeXKey("MAP_SIZE_X", 256);
const IniParameter<int> mapSizeYKey("MAP_SIZE_Y", 256);
const IniParameter<bool> showMapKey("SHOW_MAP", true);
const IniParameter<int> mapResolutionKey("MAP_RESOLUTION", 16);
const IniParameter<std::string> mapNameKey("MAP_NAME", "\xC3\x9C" "bersichtskarte");

} // namespace

void TerrainEngineWidget::createOverviewMap()
{
    // A tool window over the view that never takes the keyboard from it.
    m_mapFrame = new QDialog(this, Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    m_mapFrame->setObjectName(QStringLiteral("overview_map_frame"));
    m_mapFrame->setAttribute(Qt::WA_ShowWithoutActivating);
    const INIFile& ini = INIFile::instance();
    m_mapFrame->setWindowTitle(ini.hasKey(mapNameKey.key()) ? QString::fromStdString(mapNameKey.get())
                                                           : tr("Übersichtskarte"));
    auto* layout = new QVBoxLayout(m_mapFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_map = new MapDisplayWidget(m_mapFrame, "map_display", this);
    m_map->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_map);
    m_mapFrame->setSizeGripEnabled(true);
    m_map->connectEngineWidget(this, this);
    m_map->setResolution(float(mapResolutionKey.get()));
    m_map->setFollowMode(true);
    m_map->setNorthUp(true);
    m_map->setAutoZoom(true);
    m_map->updatePoiMarkerActive(false);
    m_mapFrame->hide();
}

void TerrainEngineWidget::layoutOverviewMap()
{
    m_mapAlignLeft = mapAlignLeftKey.get();
    m_mapPositionX = std::min(std::max(mapPositionXKey.get(), 0), 1920);
    m_mapPositionY = std::min(std::max(mapPositionYKey.get(), 0), 1440);
    if (!m_mapFrame)
        return;
    int viewWidth = width(), viewHeight = height();
    if (viewWidth < 640 || viewHeight < 480) {
        viewWidth = windowWidthKey.get() - tabWidthKey.get();
        viewHeight = windowHeightKey.get();
    }
    const QSize size = overviewMapSize(mapSizeAbsoluteKey.get(), mapSizeXKey.get(), mapSizeYKey.get(),
        QSize(viewWidth, viewHeight));
    m_mapFrame->resize(size);
    // The map takes its size before it is first shown: a GL window keeps the
    // buffers of the size it is shown with on some platforms.
    m_map->resize(size);
    // Shown once the view is on the screen, where its place is known.
    m_mapVisible = false;
    m_mapFrame->hide();
    m_map->hide();
    m_mapShowPending = showMapKey.get();
    if (m_mapShowPending && isVisible()) {
        m_mapShowPending = false;
        setMapVisible(true);
    }
}

void TerrainEngineWidget::overviewMapViewShown()
{
    if (!m_mapShowPending)
        return;
    m_mapShowPending = false;
    // After the window's layout has given the view its place.
    QTimer::singleShot(0, this, [this] { setMapVisible(true); });
}

void TerrainEngineWidget::placeOverviewMap()
{
    if (m_mapFrame && m_mapVisible)
        m_mapFrame->move(overviewMapPosition());
}

QSize TerrainEngineWidget::overviewMapSize(bool absolute, int sizeX, int sizeY, const QSize& view)
{
    if (absolute)
        return QSize(std::max(sizeX, 1), std::max(sizeY, 1));
    return QSize(std::max(int(qint64(sizeX) * view.width() / 100), 1),
        std::max(int(qint64(sizeY) * view.height() / 100), 1));
}

QPoint TerrainEngineWidget::overviewMapPosition() const
{
    const int frameWidth = m_mapFrame ? m_mapFrame->width() : 0;
    const int x = m_mapAlignLeft ? m_mapPositionX : width() - m_mapPositionX - frameWidth;
    return mapToGlobal(QPoint(x, m_mapPositionY));
}

void TerrainEngineWidget::setMapVisible(bool visible)
{
    // Hidden before it was first shown: it stays hidden.
    if (!visible)
        m_mapShowPending = false;
    if (visible == m_mapVisible || !m_map || !m_mapFrame)
        return;
    m_mapVisible = visible;
    if (visible) {
        m_mapFrame->move(overviewMapPosition());
        m_mapFrame->show();
        m_map->show();
        m_map->updateGL();
    } else {
        m_mapFrame->hide();
        m_map->hide();
    }
    Q_EMIT flags_changed();
}

bool TerrainEngineWidget::isMapVisible() const
{
    return m_mapFrame && m_mapFrame->isVisible();
}

bool TerrainEngineWidget::loadOverviewMap(const std::string& path, bool encrypted, const std::string& channel)
{
    return m_map && m_map->loadMap(path.c_str(), encrypted, channel.c_str());
}

void TerrainEngineWidget::linkPoiModeToMap()
{
    if (!m_map || !m_camController)
        return;
    auto* poi = dynamic_cast<PoiControlMode*>(m_camController->findMode("NM_POI"));
    if (!poi)
        return;
    if (m_poiMarkerShown) {
        connect(poi, &PoiControlMode::poiPositionChanged, m_map, &MapDisplayWidget::updatePoiPosition,
            Qt::UniqueConnection);
        m_map->updatePoiPosition(poi->poiPosition());
    } else {
        disconnect(poi, &PoiControlMode::poiPositionChanged, m_map, &MapDisplayWidget::updatePoiPosition);
    }
}

void TerrainEngineWidget::repaintOverviewMap()
{
    if (m_map && m_mapVisible && m_map->isVisible())
        m_map->updateGL();
}
