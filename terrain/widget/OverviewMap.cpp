/*
 * Keeps a tool window with the overview map over the 3-D view and decides when and where it
 * appears. layout() takes place and size from the configuration and may leave the showing pending;
 * viewShown() then completes it, while showWhenReady() does the same for a map already loaded.
 * Both go through setVisible(), the one place that reports to the visibility callback. m_visible
 * holds the wanted state, not the window's: the grab pair hides and shows the widgets behind its
 * back.
 */
#include "terrain/widget/OverviewMap.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "terrain/base/WindowSettings.h"
#include "terrain/navigation/PoiControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/MapDisplayWidget.h"
#include "terrain/widget/WidgetKeys.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGLWidget>
#include <QSizeGrip>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using ini_parameters::IniParameter;

const IniParameter<bool> mapAlignLeftKey("MAP_ALIGN_LEFT", true);
const IniParameter<int> mapPositionXKey("MAP_POSITION_X", 20);
const IniParameter<int> mapPositionYKey("MAP_POSITION_Y", 20);
const IniParameter<bool> mapSizeAbsoluteKey("MAP_SIZE_ABSOLUTE", false);
const IniParameter<int> mapSizeXKey("MAP_SIZE_X", 256);
const IniParameter<int> mapSizeYKey("MAP_SIZE_Y", 256);
const IniParameter<int> mapResolutionKey("MAP_RESOLUTION", 16);
// The literal is split because a hex escape swallows every hex digit after it, and the "be" that
// follows would count as two more.
const IniParameter<std::string> mapNameKey("MAP_NAME",
    "\xC3\x9C"
    "bersichtskarte");

} // namespace

OverviewMap::OverviewMap(QGLWidget& view, TerrainEngine& engine, std::function<void()> visibilityChanged)
    : m_view(view)
    , m_visibilityChanged(std::move(visibilityChanged))
{
    // A tool window over the view that never takes the keyboard from it.
    m_frame = new QDialog(&view, Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    m_frame->setObjectName(QStringLiteral("overview_map_frame"));
    m_frame->setAttribute(Qt::WA_ShowWithoutActivating);
    const INIFile& ini = INIFile::instance();
    // The key's own default is not used here: without an entry in the configuration the translated
    // title stands in.
    m_frame->setWindowTitle(ini.hasKey(mapNameKey.key())
            ? QString::fromStdString(mapNameKey.get())
            : QCoreApplication::translate("TerrainEngineWidget", "Übersichtskarte"));
    auto* layout = new QVBoxLayout(m_frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_map = new MapDisplayWidget(m_frame, "map_display", &view);
    m_map->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_map);
    m_frame->setSizeGripEnabled(true);
    // The grip lies over the map's GL window, so it is a window of its own
    // too: painted by the toolkit it would lie under the map, unseen and
    // out of the mouse's reach.
    if (auto* grip = m_frame->findChild<QSizeGrip*>()) {
        grip->setAttribute(Qt::WA_NativeWindow);
        grip->raise();
    }
    m_map->connectEngineWidget(&engine, &view);
    m_map->setResolution(float(mapResolutionKey.get()));
    m_map->setFollowMode(true);
    m_map->setNorthUp(true);
    m_map->setAutoZoom(true);
    m_map->updatePoiMarkerActive(false);
    m_frame->hide();
}

OverviewMap::~OverviewMap()
{
    // The map is a child of the frame and goes with it. The frame is itself a child of the view,
    // so this must run before the view deletes its children, or the frame would be deleted twice.
    delete m_frame;
}

void OverviewMap::layout()
{
    m_alignLeft = mapAlignLeftKey.get();
    m_positionX = std::min(std::max(mapPositionXKey.get(), 0), 1920);
    m_positionY = std::min(std::max(mapPositionYKey.get(), 0), 1440);
    int viewWidth = m_view.width(), viewHeight = m_view.height();
    // One side too small is enough to replace both: a view of 800 x 400 is sized by the configured
    // window, less the tab's width.
    if (viewWidth < 640 || viewHeight < 480) {
        viewWidth = windowWidthKey.get() - tabWidthKey.get();
        viewHeight = windowHeightKey.get();
    }
    const QSize size
        = frameSize(mapSizeAbsoluteKey.get(), mapSizeXKey.get(), mapSizeYKey.get(), QSize(viewWidth, viewHeight));
    m_frame->resize(size);
    // The map takes its size before it is first shown: a GL window keeps the
    // buffers of the size it is shown with on some platforms.
    m_map->resize(size);
    // Shown once the view is on the screen, where its place is known.
    m_visible = false;
    // m_visible is already false, so the later setVisible(true) does not return early. This hiding
    // is not reported to the callback.
    m_frame->hide();
    m_map->hide();
    m_showPending = keys::showMap.get();
    // A view already on the screen may send no further Show event, so the map is shown here
    // instead of waiting for one.
    if (m_showPending && m_view.isVisible()) {
        m_showPending = false;
        setVisible(true);
    }
}

void OverviewMap::viewShown()
{
    if (!m_showPending)
        return;
    // Cleared first, so a second Show event schedules nothing. With the frame as the timer's
    // context, the call is dropped if the frame is deleted before the event loop gets to it.
    m_showPending = false;
    // After the window's layout has given the view its place.
    QTimer::singleShot(0, m_frame, [this] { setVisible(true); });
}

void OverviewMap::place()
{
    if (m_visible)
        m_frame->move(position());
}

QSize OverviewMap::frameSize(bool absolute, int sizeX, int sizeY, const QSize& view)
{
    if (absolute)
        return QSize(std::max(sizeX, 1), std::max(sizeY, 1));
    // The product is formed in 64 bits so that it cannot overflow before the division: 25 percent
    // of 1366 pixels is 34150 / 100 = 341.
    return QSize(
        std::max(int(qint64(sizeX) * view.width() / 100), 1), std::max(int(qint64(sizeY) * view.height() / 100), 1));
}

QPoint OverviewMap::position() const
{
    // Aligned right, a 256 wide frame at position 20 in a 1000 wide view starts at 1000 - 20 - 256
    // = 724.
    const int x = m_alignLeft ? m_positionX : m_view.width() - m_positionX - m_frame->width();
    return m_view.mapToGlobal(QPoint(x, m_positionY));
}

void OverviewMap::setVisible(bool visible)
{
    // Hidden before it was first shown: it stays hidden.
    if (!visible)
        m_showPending = false;
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (visible) {
        // place() skips a hidden frame, so the view may have moved since; the position is worked
        // out afresh before showing.
        m_frame->move(position());
        m_frame->show();
        m_map->show();
        m_map->updateGL();
    } else {
        m_frame->hide();
        m_map->hide();
    }
    if (m_visibilityChanged)
        m_visibilityChanged();
}

bool OverviewMap::isVisible() const
{
    // Asks the window itself, so this is false during a grab although m_visible stays true.
    return m_frame->isVisible();
}

void OverviewMap::showWhenReady()
{
    if (!m_map->terrain() || m_visible || m_showPending)
        return;
    if (m_view.isVisible())
        setVisible(true);
    else
        m_showPending = true;
}

bool OverviewMap::load(const std::string& path, bool encrypted, const std::string& channel)
{
    return m_map->loadMap(path.c_str(), encrypted, channel.c_str());
}

void OverviewMap::linkPoiMode(QtCamController* controller, bool poiMarkerShown)
{
    // A missing controller, a missing mode and a mode of another type all end up as null here.
    auto* poi = controller ? dynamic_cast<PoiControlMode*>(controller->findMode("NM_POI")) : nullptr;
    if (!poi)
        return;
    if (poiMarkerShown) {
        // The unique connection keeps repeated calls from updating the marker twice for each
        // change.
        QObject::connect(poi, &PoiControlMode::poiPositionChanged, m_map, &MapDisplayWidget::updatePoiPosition,
            Qt::UniqueConnection);
        // The signal only tells of later changes, so the present position is handed over once.
        m_map->updatePoiPosition(poi->poiPosition());
    } else {
        QObject::disconnect(poi, &PoiControlMode::poiPositionChanged, m_map, &MapDisplayWidget::updatePoiPosition);
    }
}

void OverviewMap::repaint()
{
    if (m_visible && m_map->isVisible())
        m_map->updateGL();
}

void OverviewMap::hideForGrab()
{
    // Both states are read before anything is hidden: hiding the frame first would make the map
    // report itself invisible too.
    m_mapHiddenForGrab = m_map->isVisible();
    m_frameHiddenForGrab = m_frame->isVisible();
    if (m_mapHiddenForGrab)
        m_map->hide();
    if (m_frameHiddenForGrab)
        m_frame->hide();
}

void OverviewMap::restoreAfterGrab()
{
    if (m_mapHiddenForGrab)
        m_map->show();
    if (m_frameHiddenForGrab)
        m_frame->show();
    // Reset, so that a second call without a new grab shows nothing.
    m_mapHiddenForGrab = m_frameHiddenForGrab = false;
}
