// The engine widget's view between runs: graphic options, shown panels, the
// camera and the follow-path distance in the per-user settings, and the
// camera reset that the idle timer and the user call. GUI thread only.
#include "config/NetworkSettings.h"
#include "terrain/widget/MapDisplayWidget.h"
#include "terrain/widget/OverviewMap.h"
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewOverlays.h"

#include "config/ConfigKeys.h"
#include "config/EngineWidgetSettings.h"
#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/UserScopeSettings.h"
#include "config/UserSettingsStore.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/heights/CollisionInfo.h"
#include "foundation/Log.h"
#include "shapelib/SHPObjectDataPort.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/PoiControlMode.h"
#include "terrain/widget/WidgetKeys.h"

#include <QSettings>

#include <cmath>
#include <optional>
#include <sstream>

namespace {

using ini_parameters::IniParameter;


// "(x, y, z)": one character, a number, one character, a number, one
// character, a number, one character, blanks skipped.
std::optional<Vector3d> parseVector(const QString& text)
{
    std::istringstream in(text.toStdString());
    in.imbue(std::locale::classic());
    char open = 0, first = 0, second = 0, close = 0;
    Vector3d v;
    if (!(in >> open >> v.x >> first >> v.y >> second >> v.z >> close))
        return std::nullopt;
    return v;
}

// The stored vector under group/key. Missing: empty. Present but not a
// vector (edited by hand, damaged): empty after a warning, so the caller
// falls back to its default instead of failing at start-up.
std::optional<Vector3d> storedVector(QSettings& settings, const char* key)
{
    settings.beginGroup(QStringLiteral("Camera"));
    const bool present = settings.childKeys().contains(QLatin1String(key));
    const QString text = present ? settings.value(QLatin1String(key)).toString() : QString();
    settings.endGroup();
    if (!present)
        return std::nullopt;
    std::optional<Vector3d> v = parseVector(text);
    if (!v)
        logging::warning(logging::Important)
            << "String conversion \"" << text.toStdString()
            << "\" to a value of type \"Vector3<float>\" failed! Camera/" << key << " is ignored.";
    return v;
}

// A stored camera vector that was never set: its squared length equals 0
// within the relative tolerance 1e-5.
bool nearlyZero(const Vector3d& v)
{
    const double squared = v.x * v.x + v.y * v.y + v.z * v.z;
    return squared == 0.0 || std::fabs(squared) <= 1e-5;
}

bool present(QSettings& settings, const char* group, const char* key)
{
    settings.beginGroup(QLatin1String(group));
    const bool has = settings.childKeys().contains(QLatin1String(key));
    settings.endGroup();
    return has;
}

} // namespace

void TerrainEngineWidget::saveViewSettings(QSettings& settings)
{
    EngineWidgetSettings view;
    view.navigationMode = m_camController ? m_camController->currentModeName() : std::string();
    view.pixelError = m_engine->getRenderOptions().pixelError;
    view.progressiveRendering = m_engine->getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING);
    view.eyeSeparation = m_engine->getEyeSeparation();
    view.focalLength = m_engine->getFocalLength();
    view.osdFormat = osdFormat();
    view.osdInfoType = osdInfoType();
    // The map as the user left it (the menu hides and shows it), or as it
    // is about to be shown; the scene's key only when there is no map.
    view.showMap = m_overviewMap ? m_overviewMap->shownOrPending() : INIFile::instance().getBoolOr(keys::showMap);
    view.showControlPanel = !m_camController || m_camController->isEnabled();
    view.showCompass = compassShown();
    view.showOsd = osdVisible();
    const Camera& camera = m_engine->getCamera();
    view.upVector = camera.getUpVector();
    view.position = camera.getPosition();
    if (width() == 0 || height() == 0) {
        logging::error() << "No window for unproject.";
    } else {
        makeCurrent();
        bool hit = false;
        const Vector3d point = camera.pickDepth(width() / 2, height() / 2, hit);
        if (hit)
            view.lookAt = point;
        else
            logging::error() << "Could not save LookAt";
    }
    const int mask = UserSettingsStore::exists() ? UserSettingsStore::instance().userSettingParams() : -1;
    // Only the widget's own keys are written or dropped; the rest of the
    // object belongs to other parts of the program.
    view.save(settings, mask);
}

void TerrainEngineWidget::restoreViewSettings()
{
    if (m_camController && m_camController->currentModeName() == "NM_BENCHMARK")
        return;
    QSettings& settings = UserSettingsStore::instance().settings();

    EngineWidgetSettings view;
    view.pixelError = m_engine->getRenderOptions().pixelError;
    view.progressiveRendering = m_engine->getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING);
    view.eyeSeparation = m_engine->getEyeSeparation();
    view.focalLength = m_engine->getFocalLength();
    view.showCompass = compassShown();
    view.showOsd = osdVisible();
    const bool networkActive = networkActiveKey.get();
    view.restore(settings, networkActive);

    m_engine->getRenderOptions().pixelError = view.pixelError;
    m_engine->getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, view.progressiveRendering);
    // Stereo values are restored as whole numbers.
    if (present(settings, "GraphicSettings", "EyeSeparation"))
        m_engine->setEyeSeparation(float(int(view.eyeSeparation)));
    if (present(settings, "GraphicSettings", "FocalLength"))
        m_engine->setFocalLength(float(int(view.focalLength)));
    if (present(settings, "GraphicSettings", "OSDFormat"))
        setOSDFormat(view.osdFormat);
    if (present(settings, "GraphicSettings", "OSDInfoType"))
        setOSDInfoType(view.osdInfoType);
    stereoSettingChanged();

    if (m_camController && present(settings, "BrowserSettings", "ShowControlPanel")) {
        if (view.showControlPanel)
            m_camController->show();
        else
            m_camController->hide();
    }
    m_overlays->setCompassShown(view.showCompass);
    if (present(settings, "BrowserSettings", "ShowMap")) {
        INIFile::instance().setString(keys::showMap.key(), view.showMap ? "1" : "0");
        // The map exists by now: it takes the stored state itself.
        if (!view.showMap)
            setMapVisible(false);
        else if (m_overviewMap)
            m_overviewMap->showWhenReady();
    }
    m_overlays->setOSDShown(view.showOsd);
    Q_EMIT flags_changed();

    const std::optional<Vector3d> up = storedVector(settings, "UpVector");
    const std::optional<Vector3d> position = up ? storedVector(settings, "Position") : std::nullopt;
    const std::optional<Vector3d> lookAt = position ? storedVector(settings, "LookAt") : std::nullopt;
    if (m_camController) {
        const CollisionInfo* collision = m_camController->modeCollisionInfo();
        // A first start (no camera key stored) and a scene that does not keep
        // the camera both simply begin at the start camera; only a stored
        // camera that is incomplete, unreadable or outside the mode's
        // permitted area is an error worth a line.
        const bool nothingStored = !present(settings, "Camera", "UpVector") && !present(settings, "Camera", "Position")
            && !present(settings, "Camera", "LookAt");
        if (lookAt && keys::saveCameraPosSetting.get() && (!collision || collision->isAllowed(*position, 0))) {
            m_camController->setCameraView(
                position->x, position->y, position->z, lookAt->x, lookAt->y, lookAt->z, up->x, up->y, up->z);
        } else {
            if (!nothingStored && keys::saveCameraPosSetting.get())
                logging::error() << "Invalid Camera Position.";
            m_camController->applyStartCamera();
        }
    }
    Q_EMIT flags_changed();

    settings.beginGroup(QStringLiteral("FollowPath"));
    if (settings.childKeys().contains(QStringLiteral("ViewDistance"))) {
        bool ok = false;
        const double distance = settings.value(QStringLiteral("ViewDistance")).toDouble(&ok);
        if (ok)
            Q_EMIT followPathDistanceChanged(float(distance));
        else
            logging::warning(logging::Important) << "FollowPath/ViewDistance is not a number and is ignored.";
    }
    settings.endGroup();

    if (networkActive) {
        m_engine->getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, true);
        Q_EMIT flags_changed();
    }
}

void TerrainEngineWidget::resetCamera()
{
    if (!m_camController)
        return;
    m_camController->reset();

    const Camera& camera = m_engine->getCamera();
    Vector3d up = camera.getUpVector();
    Vector3d position = camera.getPosition();
    // The depth of the last frame shows the view before the reset: the
    // point looked at now is the POI mode's point, else one ahead.
    Vector3d lookAt = position + camera.getViewDirection() * 1000.0;
    if (auto* poi = dynamic_cast<PoiControlMode*>(m_camController->currentMode())) {
        Vector3d eye, centre, up2;
        poi->cameraState(eye, centre, up2);
        lookAt = centre;
    }

    if (UserSettingsStore::exists()) {
        QSettings& settings = UserSettingsStore::instance().settings();
        if (auto v = storedVector(settings, "ResetUpVector"))
            up = *v;
        else if (auto w = storedVector(settings, "UpVector"))
            up = *w;
        if (auto v = storedVector(settings, "ResetPosition"))
            position = *v;
        else if (auto w = storedVector(settings, "Position"))
            position = *w;
        // The saved look-at point wins over the administrator's.
        if (auto v = storedVector(settings, "ResetLookAt"))
            lookAt = *v;
        if (auto v = storedVector(settings, "LookAt"))
            lookAt = *v;
    }

    const CollisionInfo* collision = m_camController->modeCollisionInfo();
    if (!collision || collision->isAllowed(position, 0)) {
        m_camController->setCameraView(
            position.x, position.y, position.z, lookAt.x, lookAt.y, lookAt.z, up.x, up.y, up.z);
    } else {
        logging::error() << "Invalid camera position.";
        m_camController->applyStartCamera();
    }
    Q_EMIT flags_changed();
}

void TerrainEngineWidget::restoreCameraPos(shp::SHPObjectDataPort* dataPort)
{
    if (!dataPort || !m_camController)
        return;
    const Vector3d position = dataPort->getCameraPosition();
    const Vector3d direction = dataPort->getCameraDirection();
    const Vector3d up = dataPort->getCameraUp();
    if (nearlyZero(position) || nearlyZero(direction) || nearlyZero(up))
        return;
    if (m_camController->currentMode() && m_camController->currentMode()->isTemporary())
        m_camController->finishMode(true);

    // The stored view is taken in the helicopter mode, which keeps any
    // camera it is given.
    const std::string previous = m_camController->currentModeName();
    if (previous != "NM_HELICOPTER")
        m_camController->setModeByName("NM_HELICOPTER", false, true);
    const Vector3d centre = position + direction;
    m_camController->setCameraView(
        position.x, position.y, position.z, centre.x, centre.y, centre.z, up.x, up.y, up.z);
    update();
    // The panning mode would pull the camera back to its vertical view.
    if (!previous.empty() && previous != "NM_PANNING")
        setNavigationMode(QString::fromStdString(previous));
}

void TerrainEngineWidget::setNavigationMode(const QString& mode)
{
    if (!m_camController)
        return;
    m_camController->setModeByName(mode.toStdString(), true, true);
    update();
}
